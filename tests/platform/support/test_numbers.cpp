// Number texts: neutral, by locale, and integer reading in a base.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "com/locale.h"
#include "support/neutralstring.h"

using VUDar400::NeutralString;
using VUDar400::SStringConvByLocale;
using VUDar400::SWCharStringConv;

namespace {

// The precision counts significant digits, not decimals: 3.14159 with 3 gives 3.14. A number with
// more integer digits than that switches to exponent form, so the 16 digits of 1234567890123456 at
// precision 15 are rounded to 1.23456789012346E+15. Small values switch too: 0.0001 is written
// out, 1e-7 becomes 1E-07. Exponents have at least two digits.
TEST(NeutralStringTest, DoublesWithPrecision) {
  struct Case {
    double value;
    int precision;
    std::u16string text;
  } cases[] = {
      {0.0, 15, u"0"},
      {12.5, 15, u"12.5"},
      {-3.25, 15, u"-3.25"},
      {0.1, 15, u"0.1"},
      {1.0 / 3.0, 15, u"0.333333333333333"},
      {2.0 / 3.0, 15, u"0.666666666666667"},
      {123456789012345.0, 15, u"123456789012345"},
      {1234567890123456.0, 15, u"1.23456789012346E+15"},
      {1.5e20, 15, u"1.5E+20"},
      {-1e-7, 15, u"-1E-07"},
      {0.0001, 15, u"0.0001"},
      {1e300, 15, u"1E+300"},
      {3.14159, 3, u"3.14"},
      {std::numeric_limits<double>::infinity(), 15, u"INF"},
      {-std::numeric_limits<double>::infinity(), 15, u"-INF"},
      {std::numeric_limits<double>::quiet_NaN(), 15, u"NAN"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(k.text, NeutralString::FromNumber(k.value, k.precision));
  }
}

TEST(NeutralStringTest, IntegersBothWays) {
  // 2147483648 alone does not fit a 32-bit int, so the lowest value is written as a difference
  // that stays in range.
  EXPECT_EQ(u"-2147483648", NeutralString::FromNumber(LONG{-2147483647 - 1}));
  EXPECT_EQ(u"4294967295", NeutralString::FromNumber(ULONG{4294967295u}));

  struct Case {
    std::u16string text;
    bool ok;
    LONG value;
  } signedCases[] = {
      {u"42", true, 42},           {u"-42", true, -42},        {u"+7", true, 7},
      {u"  12  ", true, 12},       {u"2147483647", true, 2147483647},
      {u"2147483648", false, 0},   {u"-2147483649", false, 0}, {u"", false, 0},
      {u"12a", false, 0},          {u"1.5", false, 0},         {u"1,000", false, 0},
      {u"+-1", false, 0},          {u"0x10", false, 0},        {u"\u0661", false, 0},
  };
  for (const Case& k : signedCases) {
    SCOPED_TRACE(std::string(k.text.begin(), k.text.end()));
    // No case reads as 99, so finding it afterwards proves that nothing was stored.
    LONG v = 99;
    EXPECT_EQ(k.ok, NeutralString::ToNumber(k.text, v));
    EXPECT_EQ(k.ok ? k.value : 99, v);  // a failed read leaves the value alone
  }
  ULONG u = 0;
  EXPECT_TRUE(NeutralString::ToNumber(u"4294967295", u));
  EXPECT_EQ(4294967295u, u);
  // 4294967296 is one more than 32 bits can hold. The -1 below must fail as well, not wrap round
  // to 4294967295.
  EXPECT_FALSE(NeutralString::ToNumber(u"4294967296", u));
  EXPECT_FALSE(NeutralString::ToNumber(u"-1", u));
}

// The reading is stricter than strtod, which would also take 0x1p3 and infinity. Only the spelling
// INF, with an optional sign, stands for an infinite value.
TEST(NeutralStringTest, ReadsDoubles) {
  struct Case {
    std::u16string text;
    bool ok;
    double value;
  } cases[] = {
      {u"12.5", true, 12.5},   {u"-0.25", true, -0.25}, {u"1.5E+20", true, 1.5e20}, {u"1e-3", true, 1e-3},
      {u" 3 ", true, 3.0},     {u".5", true, 0.5},      {u"+2", true, 2.0},         {u"INF", true, INFINITY},
      {u"-INF", true, -INFINITY},
      {u"12,5", false, 0},     {u"abc", false, 0},      {u"", false, 0},            {u"1.2.3", false, 0},
      {u"0x1p3", false, 0},    {u"infinity", false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text.begin(), k.text.end()));
    double v = -99;
    EXPECT_EQ(k.ok, NeutralString::ToNumber(k.text, v));
    // On failure only the result flag is checked here, so the 0 in those table rows is just a
    // filler.
    if (k.ok) {
      EXPECT_EQ(k.value, v);
    }
  }
  // A NaN is unequal even to itself, so it cannot go through the table's comparison and needs
  // isnan.
  double nan = 0;
  EXPECT_TRUE(NeutralString::ToNumber(u"NAN", nan));
  EXPECT_TRUE(std::isnan(nan));
  // What is written reads back.
  for (double d : {0.1, -1234.5678, 6.02214076e23, 1e-300, 2.0 / 3.0}) {
    double back = 0;
    // 17 significant digits identify every double, so exact equality is right here. With 15, 2.0 /
    // 3.0 would be written as 0.666666666666667 and read back as a different value.
    ASSERT_TRUE(NeutralString::ToNumber(NeutralString::FromNumber(d, 17), back));
    EXPECT_EQ(d, back);
  }
}

// The locale changes the decimal separator but adds no grouping: 1234.5 becomes 1234,5 for 1031,
// not 1.234,5. Rounding to 15 digits and the exponent form stay as in the neutral text.
TEST(SStringConvByLocaleTest, WritesTheLocaleSeparators) {
  struct Case {
    LCID locale;
    double value;
    std::u16string text;
  } cases[] = {
      {1033, 1234.5, u"1234.5"}, {2057, -0.25, u"-0.25"},          {1031, 1234.5, u"1234,5"},
      {1031, -0.25, u"-0,25"},   {1031, 1.5e20, u"1,5E+20"},       {0, 1234.5, u"1234.5"},
      {1036, 2.75, u"2,75"},     {1031, 1.0 / 3.0, u"0,333333333333333"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.locale << " " << k.value);
    EXPECT_EQ(k.text, SStringConvByLocale::ToString(k.locale, k.value));
  }
  EXPECT_EQ(u"-5", SStringConvByLocale::ToString(1031, LONG{-5}));
  EXPECT_EQ(u"1234567", SStringConvByLocale::ToString(1033, ULONG{1234567}));
}

// Reading accepts more than writing produces, as grouping separators are skipped. For 1031 the dot
// groups and the comma starts the decimals, so 1.234,5 is 1234.5. Locale 0 refuses a comma in 7,5.
TEST(SStringConvByLocaleTest, ReadsTheLocaleForms) {
  struct Case {
    LCID locale;
    std::u16string text;
    bool ok;
    double value;
  } cases[] = {
      {1033, u"1234.5", true, 1234.5},  {1033, u"1,234.5", true, 1234.5}, {1031, u"1234,5", true, 1234.5},
      {1031, u"1.234,5", true, 1234.5}, {1031, u"-0,25", true, -0.25},    {1031, u"1,5E+20", true, 1.5e20},
      {2057, u" 7.5 ", true, 7.5},      {0, u"7.5", true, 7.5},           {0, u"7,5", false, 0},
      {1033, u"abc", false, 0},         {1033, u"", false, 0},            {1033, u"12.5x", false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.locale << " " << std::string(k.text.begin(), k.text.end()));
    double v = -99;
    EXPECT_EQ(k.ok, SStringConvByLocale::FromString(k.locale, k.text, v));
    if (k.ok) {
      EXPECT_EQ(k.value, v);
    }
  }
  // Locale texts read back in their locale.
  for (LCID lcid : {1033u, 1031u, 2057u, 1036u}) {
    // The values cover a number long enough for grouping, a small negative fraction and one
    // written with an exponent.
    for (double d : {1234.5, -0.001, 1.5e20}) {
      double back = 0;
      EXPECT_TRUE(SStringConvByLocale::FromString(lcid, SStringConvByLocale::ToString(lcid, d), back)) << lcid;
      EXPECT_EQ(d, back) << lcid;
    }
  }
  LONG l = 0;
  // The same dot means different things: for 1031 it groups, giving -1234, while for 1033 it
  // starts a fraction, and 1.5 is refused for an integer, not cut to 1.
  EXPECT_TRUE(SStringConvByLocale::FromString(1031, u"-1.234", l));
  EXPECT_EQ(-1234, l);
  EXPECT_FALSE(SStringConvByLocale::FromString(1033, u"1.5", l));
  // Three thousand million is above the LONG limit of 2147483647 but fits a ULONG, as the next
  // read shows.
  EXPECT_FALSE(SStringConvByLocale::FromString(1033, u"3000000000", l));
  ULONG u = 0;
  EXPECT_TRUE(SStringConvByLocale::FromString(1033, u"3000000000", u));
  EXPECT_EQ(3000000000u, u);
  EXPECT_FALSE(SStringConvByLocale::FromString(1033, u"-1", u));
}

// Bases 2 to 36 are valid, with letters of either case as digits from 10 up, so ff in base 16 is
// 15 * 16 + 15 = 255 and z in base 36 is 35. A digit too large for the base, a base of 1 or 37 and
// a value beyond int all fail.
TEST(SWCharStringConvTest, ReadsIntegersInABase) {
  struct Case {
    std::u16string text;
    int base;
    bool ok;
    int value;
  } cases[] = {
      {u"123", 10, true, 123}, {u"-17", 10, true, -17}, {u"ff", 16, true, 255}, {u"FF", 16, true, 255},
      {u"101", 2, true, 5},    {u"z", 36, true, 35},    {u"12x", 10, false, 0}, {u"", 10, false, 0},
      {u"2", 2, false, 0},     {u"1", 1, false, 0},     {u"1", 37, false, 0},   {u"99999999999", 10, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text.begin(), k.text.end()));
    // No valid case yields -1, so it shows that a failed read left the variable alone.
    int v = -1;
    EXPECT_EQ(k.ok, SWCharStringConv::FromString(k.text, v, k.base));
    EXPECT_EQ(k.ok ? k.value : -1, v);
  }
}

}  // namespace
