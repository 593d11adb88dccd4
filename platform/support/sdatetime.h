// Date-time values of the support library: calendar fields (local wall-clock time) taken from an
// Automation DATE, and their texts.
#pragma once

#include "support/slocaleid.h"
#include "support/swcharstring.h"

namespace VUDar400 {

// A time zone in which date-time fields are given and shown. DATE values carry no zone: their
// fields are the local wall-clock time, so TZ_Local shows them as they are.
class QX_PLATFORM_API STimeZone {
 public:
  static const STimeZone TZ_Local;

  bool operator==(const STimeZone& other) const { return m_id == other.m_id; }

 private:
  explicit constexpr STimeZone(int id) : m_id(id) {}
  int m_id;
};

// A calendar date; year, month and day are all 0 for "no date".
struct SDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

class QX_PLATFORM_API SDateTime {
 public:
  // An invalid value.
  SDateTime() = default;
  // Fields of the proleptic Gregorian calendar (years 100 to 9999); year, month and day all 0
  // is a time without a date. Fields out of range give an invalid value.
  SDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);

  bool IsValid() const { return m_valid; }
  int GetYear() const { return m_year; }
  int GetMonth() const { return m_month; }
  int GetDay() const { return m_day; }
  int GetHour() const { return m_hour; }
  int GetMinute() const { return m_minute; }
  int GetSecond() const { return m_second; }
  int GetMillisecond() const { return m_millisecond; }
  SDate GetDate() const { return SDate{m_year, m_month, m_day}; }

  // The text of the value by an ICU date pattern ("yyyy'-'M'-'d'T'H':'m':'s'.'S"), with the
  // root locale's symbols. A value without a date shows 30 December 1899, the zero day of the
  // DATE scale. Empty for an invalid value.
  SWCharString Format(std::u16string_view pattern, const STimeZone& zone) const;

 private:
  bool m_valid = false;
  int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0, m_millisecond = 0;
};

// The fields of a DATE (days since 30 December 1899; the fraction is the time of day, counted
// forward from midnight also for negative values), rounded to the millisecond. A value whose
// day is the zero day has no date (year, month and day 0). Invalid for values outside 1 January
// 100 to 31 December 9999 and for values that are not numbers.
QX_PLATFORM_API SDateTime sicDATEToSDateTime(DATE value);

// Locale texts of dates and times: the locale's short date, its time with seconds, and both
// joined by one blank, in the platform's forms ("3/5/2024 2:30:00 PM", "05.03.2024 14:30:00").
// Locale 0 is the neutral form ("03/05/2024 14:30:00"), 1024 the user's default locale.
class QX_PLATFORM_API SLocale {
 public:
  static SWCharString FormatDateTime(LCID locale, const SDateTime& value, const STimeZone& zone);
  // A date without a date ("no date") shows the zero day of the DATE scale.
  static SWCharString FormatDate(LCID locale, const SDate& date);
};

}  // namespace VUDar400
