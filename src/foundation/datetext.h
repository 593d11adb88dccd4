// The text of a date in documents: "year-month-dayThour:minute:second.milliseconds", the
// milliseconds rounded, kept and written with three digits (".005" for 5 ms), so no reader can
// take them for a decimal fraction. Both XML roads write dates with it; their readers take the
// digits as milliseconds, so the ".0" of older documents still reads as 0.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "com/com.h"

namespace quodex {

inline constexpr long long kMillisecondsPerDay = 86400000LL;

// The calendar day of a date and the milliseconds into it, rounded; a rounding up to a whole
// day moves to the next calendar day. False for a value that is no date (not finite or beyond
// the calendar).
inline bool SplitDateTime(DATE value, SYSTEMTIME& day, long long& ms) {
  if (!std::isfinite(value)) return false;
  double whole = std::trunc(value);
  ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMillisecondsPerDay));
  if (ms >= kMillisecondsPerDay) {
    ms -= kMillisecondsPerDay;
    whole += 1;  // the next calendar day, whatever the sign
  }
  day = SYSTEMTIME{};
  return ::VariantTimeToSystemTime(whole, &day) != 0;
}

// False for a value that is no date (not finite or beyond the calendar).
inline bool DateTimeText(DATE value, std::string& text) {
  SYSTEMTIME day{};
  long long ms = 0;
  if (!SplitDateTime(value, day, ms)) return false;
  const long long seconds = ms / 1000;
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%d-%u-%uT%u:%u:%u.%03u", static_cast<int>(day.wYear),
                              static_cast<unsigned>(day.wMonth), static_cast<unsigned>(day.wDay),
                              static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                              static_cast<unsigned>(seconds % 60), static_cast<unsigned>(ms % 1000));
  text.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return true;
}

}  // namespace quodex
