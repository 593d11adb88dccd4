// Date-time values from DATEs and their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/sdatetime.h"

using VUDar400::SDate;
using VUDar400::SDateTime;
using VUDar400::sicDATEToSDateTime;
using VUDar400::SLocale;
using VUDar400::STimeZone;

namespace {

// Checks validity first, so an invalid value gives one fixed word instead of whatever its fields
// hold. The zero day prints as 0000-00-00.
std::string Fields(const SDateTime& t) {
  if (!t.IsValid()) return "invalid";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.GetYear(), t.GetMonth(), t.GetDay(),
                t.GetHour(), t.GetMinute(), t.GetSecond(), t.GetMillisecond());
  return buf;
}

// The whole part of a DATE counts days from 30 December 1899 and the fraction is the time of day,
// counted forward even for negative values. So -1.25 is day -1, 29 December, plus a quarter of a
// day: 06:00.
TEST(SDateTimeTest, FieldsOfDates) {
  struct Case {
    double date;
    const char* fields;
  } cases[] = {
      {45352.0, "2024-03-01 00:00:00.000"},
      {45352.5, "2024-03-01 12:00:00.000"},
      {45352.75, "2024-03-01 18:00:00.000"},
      {1.0, "1899-12-31 00:00:00.000"},
      {2.0, "1900-01-01 00:00:00.000"},
      {60.0, "1900-02-28 00:00:00.000"},
      {61.0, "1900-03-01 00:00:00.000"},  // 1900 is no leap year
      {0.0, "0000-00-00 00:00:00.000"},   // the zero day: no date
      {0.5, "0000-00-00 12:00:00.000"},
      {-0.25, "0000-00-00 06:00:00.000"},
      {-1.0, "1899-12-29 00:00:00.000"},
      {-1.25, "1899-12-29 06:00:00.000"},  // negative dates: the time counts forward
      {-1.75, "1899-12-29 18:00:00.000"},
      {36526.0 + 1.0 / 86400.0, "2000-01-01 00:00:01.000"},
      {45352.0 + 0.9999999999, "2024-03-02 00:00:00.000"},  // rounds up to the next midnight
      {-1.9999999999, "0000-00-00 00:00:00.000"},  // up to the zero day
      {2958465.0 + 86399999.0 / 86400000.0, "9999-12-31 23:59:59.999"},
      {-657434.0, "0100-01-01 00:00:00.000"},
      {2958466.0, "invalid"},
      {-657435.0, "invalid"},
      {std::numeric_limits<double>::quiet_NaN(), "invalid"},
      {std::numeric_limits<double>::infinity(), "invalid"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.date);
    EXPECT_EQ(k.fields, Fields(sicDATEToSDateTime(k.date)));
  }
  // Taken from a value at noon, to show that the date part comes out unaffected by the time.
  const SDate d = sicDATEToSDateTime(45352.5).GetDate();
  EXPECT_EQ(2024, d.year);
  EXPECT_EQ(3, d.month);
  EXPECT_EQ(1, d.day);
}

// Year, month and day all zero mean a time without a date and are accepted, but a partly zero date
// such as 0, 1, 0 is not. Hour 24 is refused, not carried into the next day, and a
// default-constructed value is invalid.
TEST(SDateTimeTest, ConstructedValuesAreChecked) {
  EXPECT_TRUE(SDateTime(2024, 2, 29, 23, 59, 59).IsValid());
  EXPECT_TRUE(SDateTime(0, 0, 0, 12, 0, 0).IsValid());
  EXPECT_FALSE(SDateTime(2023, 2, 29, 0, 0, 0).IsValid());
  EXPECT_FALSE(SDateTime(2024, 13, 1, 0, 0, 0).IsValid());
  EXPECT_FALSE(SDateTime(2024, 1, 1, 24, 0, 0).IsValid());
  EXPECT_FALSE(SDateTime(0, 1, 0, 0, 0, 0).IsValid());
  EXPECT_FALSE(SDateTime().IsValid());
}

TEST(SDateTimeTest, FormatByPattern) {
  const std::u16string neutral = u"yyyy'-'M'-'d'T'H':'m':'s'.'S";
  // Single pattern letters give unpadded numbers, and a single S gives tenths cut off, not
  // rounded: 250 ms becomes 2.
  EXPECT_EQ(u"2024-3-1T14:5:9.2", SDateTime(2024, 3, 1, 14, 5, 9, 250).Format(neutral, STimeZone::TZ_Local));
  // The fields of the zero day are all 0, yet its text shows the real day that DATE 0 stands for.
  EXPECT_EQ(u"1899-12-30T12:0:0.0", sicDATEToSDateTime(0.5).Format(neutral, STimeZone::TZ_Local));
  EXPECT_EQ(u"0100-01-01", SDateTime(100, 1, 1, 0, 0, 0).Format(u"yyyy-MM-dd", STimeZone::TZ_Local));
  // Dates before the Gregorian reform keep the proleptic calendar.
  EXPECT_EQ(u"1500-03-01", SDateTime(1500, 3, 1, 0, 0, 0).Format(u"yyyy-MM-dd", STimeZone::TZ_Local));
  EXPECT_EQ(u"", SDateTime().Format(neutral, STimeZone::TZ_Local));
}

TEST(SDateTimeTest, WallClockTimesAreNotMovedByTheLocalZone) {
  // 02:30 does not exist in central Europe on 31 March 2024; the fields stay as they are.
  const char* old = std::getenv("TZ");
  // Copied because setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  // In this zone clocks jump from 02:00 to 03:00 that night, so a detour through local time would
  // shift 02:30 to another hour.
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(u"2024-03-31 02:30:00",
            SDateTime(2024, 3, 31, 2, 30, 0).Format(u"yyyy-MM-dd HH:mm:ss", STimeZone::TZ_Local));
  // A variable that was not set before is removed again, since an empty TZ is not the same as
  // none.
  if (old != nullptr) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
}

TEST(SLocaleTest, DateAndTimeTexts) {
  // The fifth of March shows the order of day and month, and 14:30 tells a 12-hour clock from a
  // 24-hour one.
  const SDateTime afternoon(2024, 3, 5, 14, 30, 0);
  struct Case {
    LCID locale;
    std::u16string dateTime;
    std::u16string date;
  } cases[] = {
      {1033, u"3/5/2024 2:30:00 PM", u"3/5/2024"},
      {2057, u"05/03/2024 14:30:00", u"05/03/2024"},
      {1031, u"05.03.2024 14:30:00", u"05.03.2024"},
      {0, u"03/05/2024 14:30:00", u"03/05/2024"},
  };
  // Locale 0 has a form of its own: month first and zero-padded like 03/05/2024, but with a
  // 24-hour clock, unlike 1033.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.locale);
    EXPECT_EQ(k.dateTime, SLocale::FormatDateTime(k.locale, afternoon, STimeZone::TZ_Local));
    EXPECT_EQ(k.date, SLocale::FormatDate(k.locale, afternoon.GetDate()));
  }
  // A time without a date: the text after the first blank is the time.
  const std::u16string noon = SLocale::FormatDateTime(1033, sicDATEToSDateTime(0.5), STimeZone::TZ_Local);
  // Only the first blank separates date and time, as the time itself holds another one before PM.
  EXPECT_EQ(u"12:00:00 PM", noon.substr(noon.find(u' ') + 1));
  EXPECT_EQ(u"", SLocale::FormatDateTime(1033, SDateTime(), STimeZone::TZ_Local));
  // SDate is a plain aggregate that accepts 30 February, so the check has to happen while
  // formatting.
  EXPECT_EQ(u"", SLocale::FormatDate(1033, SDate{2024, 2, 30}));
}

}  // namespace
