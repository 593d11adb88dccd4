// Dates: the DATE scale (days from 30 December 1899, the fraction the time of day counted
// forward also for negative days), calendar fields, date texts of a locale and their reading.
#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "com/convert_internal.h"

namespace qx_cv {
namespace {

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const long long kEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

double DateFromDaysAndSeconds(long long days, int seconds) {
  double t = seconds / 86400.0;
  return days >= 0 ? static_cast<double>(days) + t : static_cast<double>(days) - t;
}

void Pad(std::u16string& out, long long v, int width) {
  std::u16string digits = IntText(v);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += u'0';
  out += digits;
}

// Formats with an ICU-syntax pattern (the letters the locale patterns use).
void FormatPattern(const std::u16string& pattern, const DateParts& p, const qx::LocaleFormats& f, std::u16string& out) {
  size_t i = 0;
  const size_t n = pattern.size();
  while (i < n) {
    char16_t c = pattern[i];
    if (c == u'\'') {
      ++i;
      if (i < n && pattern[i] == u'\'') {
        out += u'\'';
        ++i;
        continue;
      }
      while (i < n) {
        if (pattern[i] == u'\'') {
          if (i + 1 < n && pattern[i + 1] == u'\'') {
            out += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += pattern[i++];
      }
      continue;
    }
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
      out += c;
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && pattern[i] == c) ++i;
    int count = static_cast<int>(i - start);
    switch (c) {
      case u'y':
      case u'Y':
        // Four-digit year patterns write the year as it is: "1/1/100".
        if (count == 2)
          Pad(out, p.year % 100, 2);
        else
          Pad(out, p.year, 1);
        break;
      case u'M':
      case u'L':
        if (count >= 4)
          out += f.monthNames[p.month - 1];
        else if (count == 3)
          out += f.monthAbbrevs[p.month - 1];
        else
          Pad(out, p.month, count);
        break;
      case u'd':
        Pad(out, p.day, count);
        break;
      case u'H':
        Pad(out, p.hour, count);
        break;
      case u'k':
        Pad(out, p.hour == 0 ? 24 : p.hour, count);
        break;
      case u'h':
        Pad(out, p.hour % 12 == 0 ? 12 : p.hour % 12, count);
        break;
      case u'K':
        Pad(out, p.hour % 12, count);
        break;
      case u'm':
        Pad(out, p.minute, count);
        break;
      case u's':
        Pad(out, p.second, count);
        break;
      case u'a':
      case u'b':
      case u'B':
        out += p.hour < 12 ? f.amDesignator : f.pmDesignator;
        break;
      default:
        break;  // eras, week days and zones do not occur in the platform's short forms
    }
  }
}

// --- Reading --------------------------------------------------------------------------------

struct Token {
  enum Kind { Num, Month, Am, Pm, Colon, Sep, Tee } kind;
  int value = 0;   // number value, month 1..12
  int digits = 0;  // digit count of a number
};

bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000);
}

// True when the locale's short date separates its parts with "." ("dd.MM.yyyy").
bool DotSeparatesDates(const std::u16string& pattern) {
  bool quoted = false;
  for (char16_t c : pattern) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u'.') return true;
  }
  return false;
}

// A "." separates the parts of a date only where the locale's dates use it; elsewhere it
// separates hours and minutes as ":" does ("2.5" is 2:05 in English).
bool Tokenize(std::u16string_view s, const qx::LocaleFormats& f, std::vector<Token>& out) {
  static const qx::LocaleFormats* english = qx::GetLocaleFormats(0x0409);
  const bool dotDates = DotSeparatesDates(f.shortDatePattern);
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (IsBlank(c) || c == 0x3000 || c == u',') {
      ++i;
      continue;
    }
    if (c >= u'0' && c <= u'9') {
      long long v = 0;
      int digits = 0;
      while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        if (v < 100000) v = v * 10 + (s[i] - u'0');
        ++digits;
        ++i;
      }
      out.push_back({Token::Num, static_cast<int>(v), digits});
      continue;
    }
    if (c == u':' || (c == u'.' && !dotDates)) {
      out.push_back({Token::Colon});
      ++i;
      continue;
    }
    if (c == u'/' || c == u'-' || c == u'.') {
      out.push_back({Token::Sep, c});
      ++i;
      continue;
    }
    if (IsLetter(c)) {
      size_t start = i;
      while (i < s.size() && IsLetter(s[i])) ++i;
      std::u16string_view word = s.substr(start, i - start);
      if (word.size() == 1 && (word[0] == u'T' || word[0] == u't')) {
        out.push_back({Token::Tee});
        continue;
      }
      if (i < s.size() && s[i] == u'.') ++i;  // "Mär." / "a.m" abbreviations
      bool found = false;
      const qx::LocaleFormats* sets[] = {&f, english};
      for (const qx::LocaleFormats* set : sets) {
        if (!set || found) continue;
        if (!set->amDesignator.empty() && EqualNoCase(word, set->amDesignator)) {
          out.push_back({Token::Am});
          found = true;
        } else if (!set->pmDesignator.empty() && EqualNoCase(word, set->pmDesignator)) {
          out.push_back({Token::Pm});
          found = true;
        }
        for (int m = 0; m < 12 && !found; ++m) {
          if (EqualNoCase(word, set->monthNames[m]) || EqualNoCase(word, set->monthAbbrevs[m])) {
            out.push_back({Token::Month, m + 1});
            found = true;
          }
        }
      }
      if (!found) return false;
      continue;
    }
    return false;
  }
  return true;
}

// The two-digit year window: 00-49 are 2000-2049 and 50-99 are 1950-1999, the platform's
// default. Dates read from text and system times of years below 100 both use it.
constexpr int kLastWindowedYear = 2049;
int WindowedYear(int y) { return 1900 + y <= kLastWindowedYear - 100 ? 2000 + y : 1900 + y; }

int TwoDigitYear(int y, int digits) { return digits <= 2 ? WindowedYear(y) : y; }

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

// The Hijri year, month and day of the calendar fields (the time stays).
bool ToHijri(DateParts& p) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(
      icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale("@calendar=islamic-civil"), err));
  if (U_FAILURE(err) || !cal) return false;
  cal->setTime(static_cast<UDate>(kEpoch + p.days) * 86400000.0, err);
  int y = cal->get(UCAL_YEAR, err), m = cal->get(UCAL_MONTH, err) + 1, d = cal->get(UCAL_DATE, err);
  if (U_FAILURE(err) || y < 1) return false;  // before the calendar's first year
  p.year = y;
  p.month = m;
  p.day = d;
  return true;
}

bool ValidDate(int y, int m, int d) { return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m); }

}  // namespace

bool DateToParts(double date, DateParts& p) {
  if (!(date > kDateMin && date < kDateMax)) return false;
  double whole = std::trunc(date);
  double frac = std::fabs(date - whole);
  long long days = static_cast<long long>(whole);
  long long secs = std::llround(frac * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    ++days;  // the next calendar day, also for negative days
  }
  int y, m, d;
  CivilFromDays(kEpoch + days, y, m, d);
  if (y < 100 || y > 9999) return false;
  p.year = y;
  p.month = m;
  p.day = d;
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  p.days = days;
  p.seconds = static_cast<int>(secs);
  p.dayOfWeek = static_cast<int>(((kEpoch + days + 4) % 7 + 7) % 7);  // 1 January 1970 was a Thursday
  return true;
}

bool PartsToDate(int year, int month, int day, int hour, int minute, int second, double& out) {
  if (!ValidDate(year, month, day)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  long long days = DaysFromCivil(year, month, day) - kEpoch;
  out = DateFromDaysAndSeconds(days, hour * 3600 + minute * 60 + second);
  return true;
}

HRESULT FormatDate(double date, const qx::LocaleFormats& f, ULONG flags, std::u16string& out) {
  DateParts p;
  if (!DateToParts(date, p)) return E_INVALIDARG;
  // The calendar of the text: the Buddhist era counts 543 years more; the Hijri calendar is the
  // tabular Islamic one. Without these flags (or with VAR_CALENDAR_GREGORIAN) the Gregorian.
  // LOCALE_USE_NLS and LOCALE_NOUSEROVERRIDE change nothing: the texts are the locale's own
  // forms, and no user settings override them here.
  if (flags & VAR_CALENDAR_THAI) {
    p.year += 543;
  } else if (flags & VAR_CALENDAR_HIJRI) {
    if (!ToHijri(p)) return E_INVALIDARG;
  }
  bool timeOnly = (flags & VAR_TIMEVALUEONLY) != 0 || ((flags & VAR_DATEVALUEONLY) == 0 && p.days == 0);
  bool dateOnly = !timeOnly && ((flags & VAR_DATEVALUEONLY) != 0 || p.seconds == 0);
  out.clear();
  if (timeOnly)
    FormatPattern(f.timePattern, p, f, out);
  else if (dateOnly)
    FormatPattern(f.shortDatePattern, p, f, out);
  else
    FormatPattern(f.dateTimePattern, p, f, out);
  return S_OK;
}

HRESULT ParseDate(std::u16string_view text, const qx::LocaleFormats& f, ULONG flags, double& out) {
  std::vector<Token> toks;
  if (!Tokenize(text, f, toks) || toks.empty()) return DISP_E_TYPEMISMATCH;

  // The time: a number followed by ":" starts hours:minutes[:seconds]; a number directly
  // followed by AM/PM is an hour alone. The designator may stand before or after the time.
  int hour = -1, minute = 0, second = 0;
  int ampm = 0;  // 1 AM, 2 PM
  std::vector<Token> dateToks;
  for (size_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (t.kind == Token::Am || t.kind == Token::Pm) {
      if (ampm) return DISP_E_TYPEMISMATCH;
      ampm = t.kind == Token::Am ? 1 : 2;
      continue;
    }
    if (t.kind == Token::Tee) continue;  // ISO 8601: date "T" time
    bool startsTime = t.kind == Token::Num && hour < 0 &&
                      ((i + 1 < toks.size() && toks[i + 1].kind == Token::Colon) ||
                       (i + 1 < toks.size() && (toks[i + 1].kind == Token::Am || toks[i + 1].kind == Token::Pm)));
    if (startsTime) {
      hour = t.value;
      if (t.digits > 2) return DISP_E_TYPEMISMATCH;
      size_t j = i + 1;
      if (j < toks.size() && toks[j].kind == Token::Colon) {
        if (j + 1 >= toks.size() || toks[j + 1].kind != Token::Num || toks[j + 1].digits > 2) return DISP_E_TYPEMISMATCH;
        minute = toks[j + 1].value;
        j += 2;
        if (j < toks.size() && toks[j].kind == Token::Colon) {
          if (j + 1 >= toks.size() || toks[j + 1].kind != Token::Num || toks[j + 1].digits > 2)
            return DISP_E_TYPEMISMATCH;
          second = toks[j + 1].value;
          j += 2;
          // Fractions of a second ("09:07:00.5") are no part of a date text.
          if (j < toks.size() && (toks[j].kind == Token::Colon || (toks[j].kind == Token::Sep && toks[j].value == u'.')))
            return DISP_E_TYPEMISMATCH;
        }
      }
      i = j - 1;
      continue;
    }
    dateToks.push_back(t);
  }
  if (ampm) {
    // An hour above 12 keeps its value whatever the designator says ("13:00 AM" is 13:00).
    if (hour < 0) return DISP_E_TYPEMISMATCH;
    if (ampm == 1 && hour == 12) hour = 0;
    if (ampm == 2 && hour < 12) hour += 12;
  }
  if (hour > 23 || minute > 59 || second > 59) return DISP_E_TYPEMISMATCH;

  // The date: numbers and at most one month name, with separators between them.
  std::vector<Token> nums;
  int monthWord = 0;
  for (size_t i = 0; i < dateToks.size(); ++i) {
    const Token& t = dateToks[i];
    if (t.kind == Token::Num) {
      nums.push_back(t);
    } else if (t.kind == Token::Month) {
      if (monthWord) return DISP_E_TYPEMISMATCH;
      monthWord = t.value;
    } else if (t.kind == Token::Sep) {
      // Separators stand between the parts; only a "." may end the date ("5.3.2024.").
      if (i == 0 || (i + 1 == dateToks.size() && t.value != u'.')) return DISP_E_TYPEMISMATCH;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
  }

  int year = 0, month = 0, day = 0;
  bool haveDate = !nums.empty() || monthWord;
  if (haveDate) {
    auto isYear = [](const Token& t) { return t.digits >= 3 || t.value > 31; };
    // The first reading that makes a valid date wins.
    struct Reading {
      const Token *y, *m, *d;  // a NULL year is the current year, a NULL day the first
    };
    std::vector<Reading> readings;
    Token monthToken{Token::Num, monthWord, 2};
    if (monthWord) {
      if (nums.size() == 1) {
        // "Jan 5" is a day of this year, "Jan 35" and "Jan 2024" the first of a year.
        if (!isYear(nums[0])) readings.push_back({nullptr, &monthToken, &nums[0]});
        readings.push_back({&nums[0], &monthToken, nullptr});
      } else if (nums.size() == 2) {
        size_t yi = isYear(nums[0]) ? 0 : 1;
        readings.push_back({&nums[yi], &monthToken, &nums[1 - yi]});
      }
    } else if (nums.size() == 3) {
      const Token *a = &nums[0], *b = &nums[1], *c = &nums[2];
      // The locale's order first; where it cannot hold the numbers, year-month-day, then the
      // order of the other day-month form.
      if (isYear(*a)) {
        readings = {{a, b, c}, {a, c, b}};
      } else if (f.dateOrder == qx::DateOrder::DMY) {
        readings = {{c, b, a}, {a, b, c}, {c, a, b}};
      } else if (f.dateOrder == qx::DateOrder::YMD) {
        readings = {{a, b, c}, {c, a, b}, {c, b, a}};
      } else {
        readings = {{c, a, b}, {a, b, c}, {c, b, a}};
      }
    } else if (nums.size() == 2) {
      const Token *a = &nums[0], *b = &nums[1];
      // Month and day of this year in the locale's order, then the other; where neither holds,
      // a month and a year ("30 2" is February 2030).
      if (!isYear(*a) && !isYear(*b)) {
        if (f.dateOrder == qx::DateOrder::DMY)
          readings = {{nullptr, b, a}, {nullptr, a, b}};
        else
          readings = {{nullptr, a, b}, {nullptr, b, a}};
      }
      readings.push_back({b, a, nullptr});
      readings.push_back({a, b, nullptr});
    }
    bool ok = false;
    for (const Reading& r : readings) {
      if (r.m->digits > 2 || (r.d && r.d->digits > 2)) continue;
      int y = r.y ? TwoDigitYear(r.y->value, r.y->digits) : CurrentYear();
      int d = r.d ? r.d->value : 1;
      if (ValidDate(y, r.m->value, d)) {
        year = y;
        month = r.m->value;
        day = d;
        ok = true;
        break;
      }
    }
    if (!ok) return DISP_E_TYPEMISMATCH;
  } else if (hour < 0) {
    return DISP_E_TYPEMISMATCH;
  }
  if (hour < 0) hour = 0;

  long long days = haveDate ? DaysFromCivil(year, month, day) - kEpoch : 0;
  int seconds = hour * 3600 + minute * 60 + second;
  if (flags & VAR_TIMEVALUEONLY) days = 0;
  if (flags & VAR_DATEVALUEONLY) seconds = 0;
  out = DateFromDaysAndSeconds(days, seconds);
  return S_OK;
}

}  // namespace qx_cv

using namespace qx_cv;

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return FALSE;
  DateParts p;
  if (!DateToParts(vtime, p)) return FALSE;
  lpSystemTime->wYear = static_cast<WORD>(p.year);
  lpSystemTime->wMonth = static_cast<WORD>(p.month);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(p.dayOfWeek);
  lpSystemTime->wDay = static_cast<WORD>(p.day);
  lpSystemTime->wHour = static_cast<WORD>(p.hour);
  lpSystemTime->wMinute = static_cast<WORD>(p.minute);
  lpSystemTime->wSecond = static_cast<WORD>(p.second);
  lpSystemTime->wMilliseconds = 0;
  return TRUE;
}

INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
  if (!lpSystemTime || !pvtime) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  // Years below 100 are two-digit years (0-29: 2000s, 30-99: 1900s); a day of 0 is the last
  // day of the month before and days past a month's end run into the next month, as the
  // platform does; months, hours, minutes and seconds must be in range. Milliseconds and the
  // day of the week are ignored.
  int year = st.wYear;
  if (year > 9999) return FALSE;
  if (year < 100) year = TwoDigitYear(year, 2);
  if (st.wMonth < 1 || st.wMonth > 12 || st.wDay > 31) return FALSE;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) return FALSE;
  long long days = DaysFromCivil(year, st.wMonth, 1) + st.wDay - 1 - kEpoch;
  double d = DateFromDaysAndSeconds(days, st.wHour * 3600 + st.wMinute * 60 + st.wSecond);
  if (!(d > kDateMin && d < kDateMax)) return FALSE;
  *pvtime = d;
  return TRUE;
}

HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut) {
  return Guarded([&]() -> HRESULT {
    if (!pdateOut) return E_INVALIDARG;
    const qx::LocaleFormats* f = qx::GetLocaleFormats(lcid);
    if (!f) return E_INVALIDARG;
    double d;
    HRESULT hr = ParseDate(strIn ? std::u16string_view(strIn) : std::u16string_view(), *f, dwFlags, d);
    if (FAILED(hr)) return hr;
    *pdateOut = d;
    return S_OK;
  });
}

HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&]() -> HRESULT {
    if (!pbstrOut) return E_INVALIDARG;
    const qx::LocaleFormats* f = qx::GetLocaleFormats(lcid);
    if (!f) return E_INVALIDARG;
    std::u16string text;
    HRESULT hr = FormatDate(dateIn, *f, dwFlags, text);
    if (FAILED(hr)) return hr;
    return MakeBstr(text, pbstrOut);
  });
}
