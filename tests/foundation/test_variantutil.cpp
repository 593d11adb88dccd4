// Number and date texts of field values, and the variant utilities built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/dmformat_x.h"

namespace {

constexpr LCID kNeutral = 0;
constexpr LCID kEnUs = 1033;
constexpr LCID kEnGb = 2057;
constexpr LCID kDeDe = 1031;

std::u16string Take(BSTR b) {
  std::u16string t = b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(u"<NULL>");
  SysFreeString(b);
  return t;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::u16string DoubleText(LCID locale, double value) {
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, FormatDouble(locale, value, &text));
  return Take(text);
}

DATE MakeDate(WORD y, WORD m, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = m;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  return date;
}

TEST(FormatDouble, NeutralTexts) {
  struct Case {
    double value;
    const char16_t* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {12.5, u"12.5"},
      {3.0, u"3"},
      {100.0, u"100"},
      {0.0, u"0"},
      {-2.25, u"-2.25"},
      {0.1, u"0.1"},
      {1.0 / 3.0, u"0.333333333333333"},
      {123456789.125, u"123456789.125"},
      // Exponents are kept whole: the trim works on the digits before the exponent only.
      {1.5e20, u"1.5E+20"},
      {1e20, u"1E+20"},
      {-2.5e-10, u"-2.5E-10"},
      {1e100, u"1E+100"},
      {inf, u"INF"},
      {-inf, u"-INF"},
      {std::numeric_limits<double>::quiet_NaN(), u"-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(c.text), DoubleText(kNeutral, c.value)) << c.value;
}

TEST(FormatDouble, LocaleTexts) {
  struct Case {
    LCID locale;
    double value;
    const char16_t* text;
  };
  const Case cases[] = {
      {kEnUs, 12.5, u"12.5"},  {kEnGb, 12.5, u"12.5"},     {kDeDe, 12.5, u"12,5"},
      {kDeDe, -0.25, u"-0,25"}, {kEnUs, 3.0, u"3"},       {kDeDe, 1.5e20, u"1,5E+20"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(c.text), DoubleText(c.locale, c.value)) << c.locale << " " << c.value;
}

TEST(FormatDouble, NullOutAndBuffer) {
  EXPECT_EQ(E_POINTER, FormatDouble(kNeutral, 1.0, nullptr));
  OLECHAR buffer[8];
  EXPECT_EQ(S_OK, FormatDoubleToBuffer(kNeutral, 12.5, buffer, 7));
  EXPECT_EQ(u"12.5", std::u16string(buffer));
  // At most size characters are copied, then a NUL.
  EXPECT_EQ(S_OK, FormatDoubleToBuffer(kNeutral, 1.0 / 3.0, buffer, 7));
  EXPECT_EQ(u"0.33333", std::u16string(buffer));
  EXPECT_EQ(E_POINTER, FormatDoubleToBuffer(kNeutral, 1.0, nullptr, 7));
}

TEST(FormatLong, NeutralIntegerTexts) {
  OLECHAR buffer[33];
  FormatLong(std::numeric_limits<LONG>::min(), buffer, 32);
  EXPECT_EQ(u"-2147483648", std::u16string(buffer));
  FormatULong(std::numeric_limits<ULONG>::max(), buffer, 32);
  EXPECT_EQ(u"4294967295", std::u16string(buffer));
  FormatLong(-5, buffer, 1);
  EXPECT_EQ(u"-", std::u16string(buffer));
  EXPECT_EQ(u"2147483647", Take(LongToBstr(std::numeric_limits<LONG>::max())));
  EXPECT_EQ(u"0", Take(LongToBstr(0)));
}

TEST(DMFormat, IntegerTextsBothWays) {
  for (LCID locale : {kNeutral, kEnUs, kEnGb, kDeDe}) {
    for (LONG value : {0, 7, -7, 1234567, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}) {
      BSTR text = nullptr;
      ASSERT_EQ(S_OK, DMFormat::LongToText(locale, value, &text));
      LONG back = 0;
      EXPECT_EQ(S_OK, DMFormat::TextToLong(locale, text, &back)) << Narrow(Take(SysAllocString(text)));
      EXPECT_EQ(value, back);
      SysFreeString(text);
    }
    for (ULONG value : {0u, 42u, 4294967295u}) {
      BSTR text = nullptr;
      ASSERT_EQ(S_OK, DMFormat::ULongToText(locale, value, &text));
      ULONG back = 0;
      EXPECT_EQ(S_OK, DMFormat::TextToULong(locale, text, &back));
      EXPECT_EQ(value, back);
      SysFreeString(text);
    }
  }
}

TEST(DMFormat, ReadingFailuresKeepTheValue) {
  struct Case {
    LCID locale;
    const char16_t* text;
  };
  const Case cases[] = {{kNeutral, u"abc"}, {kNeutral, u"4x"},  {kNeutral, u""},     {kNeutral, nullptr},
                        {kNeutral, u"1.5"}, {kEnUs, u"abc"},    {kDeDe, u"12abc"}, {kNeutral, u"99999999999"}};
  for (const Case& c : cases) {
    LONG l = 77;
    EXPECT_EQ(E_FAIL, DMFormat::TextToLong(c.locale, c.text, &l));
    EXPECT_EQ(77, l);
  }
  ULONG u = 77;
  EXPECT_EQ(E_FAIL, DMFormat::TextToULong(kNeutral, u"-1", &u));
  EXPECT_EQ(77u, u);
  double d = 7.5;
  EXPECT_EQ(E_FAIL, DMFormat::TextToDouble(kNeutral, u"1,5", &d));
  EXPECT_EQ(E_FAIL, DMFormat::TextToDouble(kEnUs, u"x", &d));
  EXPECT_EQ(7.5, d);
  EXPECT_EQ(E_POINTER, DMFormat::TextToLong(kNeutral, u"1", nullptr));
  EXPECT_EQ(E_POINTER, DMFormat::LongToText(kNeutral, 1, nullptr));
}

TEST(DMFormat, DoubleReadingByLocale) {
  struct Case {
    LCID locale;
    const char16_t* text;
    double value;
  };
  const Case cases[] = {{kNeutral, u"2.5", 2.5},  {kNeutral, u"-1.5E+20", -1.5e20}, {kEnUs, u"2.5", 2.5},
                        {kEnGb, u"2.5", 2.5},     {kDeDe, u"2,5", 2.5},             {kNeutral, u"INF", INFINITY}};
  for (const Case& c : cases) {
    double d = 0;
    EXPECT_EQ(S_OK, DMFormat::TextToDouble(c.locale, c.text, &d)) << c.locale << " " << Narrow(c.text);
    EXPECT_EQ(c.value, d);
  }
}

TEST(DMFormat, DecimalTexts) {
  DECIMAL dec{};
  ASSERT_EQ(S_OK, DMFormat::TextToDecimal(kNeutral, u"1234.5", &dec));
  struct Case {
    LCID locale;
    const char16_t* text;
  };
  // Neutral: the platform's text in English (United Kingdom); by locale: the locale's number
  // format with its default fraction digits.
  const Case cases[] = {{kNeutral, u"1234.5"}, {kEnUs, u"1,234.50"}, {kEnGb, u"1,234.50"}, {kDeDe, u"1.234,50"}};
  for (const Case& c : cases) {
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, DMFormat::DecimalToText(c.locale, dec, &text));
    EXPECT_EQ(std::u16string(c.text), Take(text)) << c.locale;
  }
  DECIMAL de{};
  ASSERT_EQ(S_OK, DMFormat::TextToDecimal(kDeDe, u"2,25", &de));
  double d = 0;
  ASSERT_EQ(S_OK, VarR8FromDec(&de, &d));
  EXPECT_EQ(2.25, d);
  DECIMAL keep = dec;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, DMFormat::TextToDecimal(kNeutral, u"abc", &keep));
  EXPECT_EQ(0, std::memcmp(&keep, &dec, sizeof dec));
}

TEST(DMFormat, NeutralDates) {
  struct Case {
    DATE date;
    const char16_t* text;
  };
  const Case cases[] = {
      {MakeDate(2024, 3, 1, 14, 30, 5), u"2024-3-1T14:30:5.0"},
      {MakeDate(2024, 3, 1), u"2024-3-1T0:0:0.0"},
      {MakeDate(1999, 12, 31, 23, 59, 59), u"1999-12-31T23:59:59.0"},
      {MakeDate(812, 1, 2, 3, 4, 5), u"0812-1-2T3:4:5.0"},
      // A time alone shows the zero day of the scale.
      {0.5, u"1899-12-30T12:0:0.0"},
  };
  for (const Case& c : cases) {
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, DMFormat::DateToText(kNeutral, c.date, DMFormat::kDateKindAuto, &text));
    const std::u16string written = Take(text);
    EXPECT_EQ(std::u16string(c.text), written);
    DATE back = -1;
    EXPECT_EQ(S_OK, DMFormat::TextToDate(kNeutral, written.c_str(), &back)) << Narrow(written);
    EXPECT_DOUBLE_EQ(c.date, back);
  }
}

TEST(DMFormat, NeutralDateReading) {
  struct Case {
    const char16_t* text;
    HRESULT hr;
    DATE date;
  };
  const Case cases[] = {
      {u"2024-3-1", S_OK, MakeDate(2024, 3, 1)},
      {u"2024-03-01T07:08", S_OK, MakeDate(2024, 3, 1, 7, 8)},
      {u" 2024- 3- 1T 1: 2: 3.0", S_OK, MakeDate(2024, 3, 1, 1, 2, 3)},
      {u"2024-3-1 12:00", S_OK, MakeDate(2024, 3, 1)},
      {u"", E_FAIL, 0},
      {u"2024", E_FAIL, 0},
      {u"2024-13-1", E_FAIL, 0},
      {u"2024-2-32", E_FAIL, 0},
      {u"yesterday", E_FAIL, 0},
      {u"2024-3-1T25:0:0.0", E_FAIL, 0},
      {u"2024-99999-1", E_FAIL, 0},
  };
  for (const Case& c : cases) {
    DATE d = -7;
    EXPECT_EQ(c.hr, DMFormat::TextToDate(kNeutral, c.text, &d)) << Narrow(c.text);
    EXPECT_DOUBLE_EQ(c.hr == S_OK ? c.date : -7, d) << Narrow(c.text);
  }
  DATE d = 3;
  EXPECT_EQ(E_FAIL, DMFormat::TextToDate(kNeutral, nullptr, &d));
  EXPECT_EQ(E_POINTER, DMFormat::TextToDate(kNeutral, u"2024-1-1", nullptr));
}

TEST(DMFormat, LocaleDateKinds) {
  const DATE noon = 0.5;  // 30 December 1899, 12:00
  const DATE day = MakeDate(2024, 3, 1);
  const DATE both = MakeDate(2024, 3, 1, 14, 30, 5);
  struct Case {
    LCID locale;
    DATE date;
    int kind;
    const char16_t* text;
  };
  const Case cases[] = {
      {kEnUs, noon, DMFormat::kDateKindAuto, u"12:00:00 PM"},
      {kEnUs, day, DMFormat::kDateKindAuto, u"3/1/2024"},
      {kEnUs, both, DMFormat::kDateKindAuto, u"3/1/2024 2:30:05 PM"},
      {kEnUs, 0.0, DMFormat::kDateKindAuto, u"<NULL>"},
      {kEnUs, both, DMFormat::kDateKindDate, u"3/1/2024"},
      {kEnUs, both, DMFormat::kDateKindTime, u"2:30:05 PM"},
      {kEnUs, day, DMFormat::kDateKindDateTime, u"3/1/2024 12:00:00 AM"},
      {kEnGb, both, DMFormat::kDateKindAuto, u"01/03/2024 14:30:05"},
      {kEnGb, noon, DMFormat::kDateKindAuto, u"12:00:00"},
      {kDeDe, both, DMFormat::kDateKindAuto, u"01.03.2024 14:30:05"},
      {kDeDe, day, DMFormat::kDateKindAuto, u"01.03.2024"},
      {kDeDe, 0.0, DMFormat::kDateKindTime, u"00:00:00"},
      // Not a date of the scale.
      {kDeDe, 1e10, DMFormat::kDateKindAuto, u"<NULL>"},
  };
  for (const Case& c : cases) {
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, DMFormat::DateToText(c.locale, c.date, c.kind, &text));
    EXPECT_EQ(std::u16string(c.text), Take(text)) << c.locale << " " << c.date << " kind " << c.kind;
  }
}

TEST(DMFormat, LocaleDateReading) {
  struct Case {
    LCID locale;
    const char16_t* text;
    DATE date;
  };
  const Case cases[] = {
      {kEnUs, u"3/1/2024", MakeDate(2024, 3, 1)},
      {kEnUs, u"3/1/2024 2:30:05 PM", MakeDate(2024, 3, 1, 14, 30, 5)},
      {kEnGb, u"01/03/2024 14:30:05", MakeDate(2024, 3, 1, 14, 30, 5)},
      {kDeDe, u"01.03.2024", MakeDate(2024, 3, 1)},
      {kEnUs, u"2024-03-01T14:30:05", MakeDate(2024, 3, 1, 14, 30, 5)},
  };
  for (const Case& c : cases) {
    DATE d = 0;
    EXPECT_EQ(S_OK, DMFormat::TextToDate(c.locale, c.text, &d)) << c.locale << " " << Narrow(c.text);
    EXPECT_DOUBLE_EQ(c.date, d) << c.locale << " " << Narrow(c.text);
  }
  DATE d = 5;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, DMFormat::TextToDate(kEnUs, u"no date", &d));
  EXPECT_EQ(5, d);
}

}  // namespace
