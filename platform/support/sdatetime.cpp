// Date-time values and their texts, through ICU's date formats in a fixed zone (the fields are
// wall-clock time already, so no zone conversion may move them).
#include "support/sdatetime.h"

#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "com/locale.h"
#include "support/support_internal.h"

namespace VUDar400 {

// Turns DATE numbers into calendar fields and fields into text. sicDATEToSDateTime splits the day
// count and hands the fields to the SDateTime constructor, whose range checks decide whether the
// value is valid. For text, ToUDate turns fields into an ICU instant, FormatFor supplies a
// formatter kept per thread, and FormatWith runs it. Instant and formatter must both use GMT and
// the same proleptic calendar, or the printed fields would differ from the stored ones. The zone
// arguments are ignored, and a failure to format gives an empty text.
const STimeZone STimeZone::TZ_Local{0};

namespace {

constexpr double kMinDate = -657434.0;   // 1 January 100
constexpr double kMaxDate = 2958466.0;   // 1 January 10000 (exclusive)
constexpr long long kMsPerDay = 86400000LL;
// Added to a DATE day to get days since 1970: DATE day 25569 becomes 0, which is 1 January 1970.
constexpr long long kZeroDayFrom1970 = -25569;  // 30 December 1899

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
long long DaysFromCivil(int y, int m, int d) {
  // January and February count as the end of the preceding year, so a leap day is the last day of
  // its counting year and shifts no later month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down to their
  // 400-year era.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  // Days since 1 March: 1 January gives (153 * 10 + 2) / 5 = 306. For 1970 that leads to era 4,
  // year 369 of the era and a result of 0.
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reverses DaysFromCivil. For -25569 the era is 4, yoe 299, doy 304 and mp 9, which gives 30
// December 1899.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, so the last day of a leap year does not spill
  // into the next one.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Milliseconds since the ICU epoch (UTC) of fields that are shown in GMT.
UDate ToUDate(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  // Year 0 marks a time without a date; it is placed on the zero day because month 0 and day 0
  // have no place in the day calculation.
  if (year == 0) {
    year = 1899;
    month = 12;
    day = 30;
  }
  const long long days = DaysFromCivil(year, month, day);
  const long long ms = days * kMsPerDay + ((hour * 60LL + minute) * 60LL + second) * 1000LL + millisecond;
  return static_cast<UDate>(ms);
}

// A date format for a pattern and locale in GMT on the proleptic Gregorian calendar, with the
// platform's AM/PM texts; made once per thread and kept (formats are not thread-safe).
icu::SimpleDateFormat* FormatFor(std::u16string_view pattern, const icu::Locale& locale,
                                 const qx::LocaleFormats* formats) {
  // The map owns the formatters, so a returned pointer stays good for the calling thread until it
  // ends and must not be deleted or passed to another thread.
  thread_local std::map<std::u16string, std::unique_ptr<icu::SimpleDateFormat>> cache;
  std::u16string key(pattern);
  // The separator keeps pattern, locale name and AM/PM texts apart, so different combinations do
  // not run together into one key.
  key += u'\x1F';
  const char* name = locale.getName();
  while (*name != 0) key += static_cast<char16_t>(*name++);
  key += u'\x1F';
  if (formats != nullptr) key += std::u16string(formats->amDesignator) + u'\x1F' + formats->pmDesignator;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();

  UErrorCode status = U_ZERO_ERROR;
  auto symbols = std::make_unique<icu::DateFormatSymbols>(locale, status);
  if (U_FAILURE(status)) return nullptr;
  // With no AM text the locale's own ICU symbols stay in place.
  if (formats != nullptr && !formats->amDesignator.empty()) {
    const icu::UnicodeString ampm[2] = {
        icu::UnicodeString(reinterpret_cast<const UChar*>(formats->amDesignator.data()),
                           static_cast<int32_t>(formats->amDesignator.size())),
        icu::UnicodeString(reinterpret_cast<const UChar*>(formats->pmDesignator.data()),
                           static_cast<int32_t>(formats->pmDesignator.size()))};
    symbols->setAmPmStrings(ampm, 2);
  }
  const icu::UnicodeString icuPattern(reinterpret_cast<const UChar*>(pattern.data()),
                                      static_cast<int32_t>(pattern.size()));
  auto format = std::make_unique<icu::SimpleDateFormat>(icuPattern, symbols.release(), status);  // adopts
  if (U_FAILURE(status)) return nullptr;
  // The calendar takes ownership of its zone, while getGMT returns a shared object, hence the
  // clone.
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), locale, status);
  if (U_FAILURE(status)) return nullptr;
  // ICU otherwise uses the Julian calendar for dates before October 1582, and early dates would
  // print shifted against DaysFromCivil.
  calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);  // proleptic
  format->adoptCalendar(calendar.release());
  icu::SimpleDateFormat* result = format.get();
  cache.emplace(std::move(key), std::move(format));
  return result;
}

SWCharString FormatWith(std::u16string_view pattern, const icu::Locale& locale, const qx::LocaleFormats* formats,
                        UDate when) {
  icu::SimpleDateFormat* format = FormatFor(pattern, locale, formats);
  if (format == nullptr) return SWCharString();
  icu::UnicodeString text;
  format->format(when, text);
  // The length is passed along because ICU's buffer need not end with a null character.
  return SWCharString(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<size_t>(text.length()));
}


}  // namespace

SDateTime::SDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const bool noDate = year == 0 && month == 0 && day == 0;
  // The month is tested before DaysInMonth is called, which relies on that order.
  const bool dateOk = noDate || (year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                                 day <= DaysInMonth(year, month));
  const bool timeOk = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
                      millisecond >= 0 && millisecond <= 999;
  // Leaves the defaults in place: not valid, with every field 0.
  if (!dateOk || !timeOk) return;
  m_valid = true;
  m_year = year;
  m_month = month;
  m_day = day;
  m_hour = hour;
  m_minute = minute;
  m_second = second;
  m_millisecond = millisecond;
}

SWCharString SDateTime::Format(std::u16string_view pattern, const STimeZone& /*zone*/) const {
  if (!m_valid) return SWCharString();
  try {
    return FormatWith(pattern, icu::Locale::getRoot(), nullptr,
                      ToUDate(m_year, m_month, m_day, m_hour, m_minute, m_second, m_millisecond));
  } catch (...) {
    return SWCharString();
  }
}

SDateTime sicDATEToSDateTime(DATE value) {
  if (!std::isfinite(value) || value < kMinDate || value >= kMaxDate) return SDateTime();
  // Truncation, not rounding down, keeps the time counting forward: -1.25 is day -1 (29 December
  // 1899) at 06:00.
  const double dayPart = std::trunc(value);
  long long day = static_cast<long long>(dayPart);
  long long ms = std::llround(std::fabs(value - dayPart) * static_cast<double>(kMsPerDay));
  // A fraction of 0.9999999999 rounds to 86400000 ms, which is no valid time of day, so it becomes
  // 00:00 of the following day.
  if (ms >= kMsPerDay) {  // rounded up to the next midnight
    ms -= kMsPerDay;
    ++day;
  }
  int year = 0, month = 0, dayOfMonth = 0;
  // Day 0 keeps year, month and day at 0, so 0.5 becomes 12:00 without a date.
  if (day != 0) CivilFromDays(day + kZeroDayFrom1970, year, month, dayOfMonth);
  // The carry above can push the last moment of 31 December 9999 into year 10000.
  if (year > 9999) return SDateTime();
  const int hour = static_cast<int>(ms / 3600000);
  const int minute = static_cast<int>(ms / 60000 % 60);
  const int second = static_cast<int>(ms / 1000 % 60);
  const int millisecond = static_cast<int>(ms % 1000);
  return SDateTime(year, month, dayOfMonth, hour, minute, second, millisecond);
}

SWCharString SLocale::FormatDateTime(LCID locale, const SDateTime& value, const STimeZone& /*zone*/) {
  if (!value.IsValid()) return SWCharString();
  const qx::LocaleFormats* formats = qx::GetLocaleFormats(locale);
  if (formats == nullptr) return SWCharString();
  try {
    return FormatWith(formats->dateTimePattern, support_internal::IcuLocale(locale), formats,
                      ToUDate(value.GetYear(), value.GetMonth(), value.GetDay(), value.GetHour(), value.GetMinute(),
                              value.GetSecond(), value.GetMillisecond()));
  } catch (...) {
    return SWCharString();
  }
}

SWCharString SLocale::FormatDate(LCID locale, const SDate& date) {
  // Borrows the constructor's range checks; an all-zero date passes them and prints as 30 December
  // 1899.
  const SDateTime value(date.year, date.month, date.day, 0, 0, 0);
  if (!value.IsValid()) return SWCharString();
  const qx::LocaleFormats* formats = qx::GetLocaleFormats(locale);
  if (formats == nullptr) return SWCharString();
  try {
    return FormatWith(formats->shortDatePattern, support_internal::IcuLocale(locale), formats,
                      ToUDate(value.GetYear(), value.GetMonth(), value.GetDay(), 0, 0, 0, 0));
  } catch (...) {
    return SWCharString();
  }
}

}  // namespace VUDar400
