// Number and date texts of field values, and the variant utilities built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "atl/atlbase.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmformat_x.h"
#include "foundation/variantutil_x.h"
#include "internal_i.h"
#include "support/sassert.h"
#include "support/sresmanager.h"
#include "support/stack_dispatch.h"
#include "support/variants.h"

namespace {

// Checks the conversions between values and texts at two levels: the number and date functions
// called directly, and VariantUtil, which works on whole VARIANTs. The table tests compare the
// HRESULT or the resulting value row by row, and the reading tests start the out value at a marker
// to show that a failed read leaves it alone. Texts come back as BSTRs that the test owns and
// frees, usually through Take. The VariantUtilTest cases share one string collection with the
// words for true and false, installed once by the suite setup and removed by its teardown.
// SAssertCapture counts the assertions a call raises, so a test can demand a certain number or
// none.
constexpr LCID kNeutral = 0;
// These locales differ where the tests need it: US dates put the month first and use a 12-hour
// clock, UK and German dates put the day first, and German writes a comma where the English ones
// write a decimal point.
constexpr LCID kEnUs = 1033;
constexpr LCID kEnGb = 2057;
constexpr LCID kDeDe = 1031;

// Frees the BSTR it is given, so the caller must not touch the pointer afterwards. A null BSTR
// becomes the text <NULL>, which lets the tables tell a null result from an empty one.
std::u16string Take(BSTR b) {
  std::u16string t = b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(u"<NULL>");
  SysFreeString(b);
  return t;
}

// Cuts each UTF-16 unit down to one char. That is enough for the ASCII texts in these failure
// messages, but other characters would come out garbled.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// EXPECT_EQ is needed here because ASSERT_EQ cannot be used in a function that returns a value. If
// the call fails and leaves the pointer null, the result reads <NULL> and the caller's comparison
// fails as well.
std::u16string DoubleText(LCID locale, double value) {
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, FormatDouble(locale, value, &text));
  return Take(text);
}

using quodex::test::MakeDate;

TEST(FormatDouble, NeutralTexts) {
  struct Case {
    double value;
    const char16_t* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Trimming has to stop at the decimal point: 3.0 loses its whole fraction, but 100.0 keeps both
  // zeros. One third shows where the digits end, after fifteen of them.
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
  // Only the decimal separator follows the locale. In German 1.5e20 becomes 1,5E+20, with the same
  // exponent as in the neutral form.
  const Case cases[] = {
      {kEnUs, 12.5, u"12.5"},  {kEnGb, 12.5, u"12.5"},     {kDeDe, 12.5, u"12,5"},
      {kDeDe, -0.25, u"-0,25"}, {kEnUs, 3.0, u"3"},       {kDeDe, 1.5e20, u"1,5E+20"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(c.text), DoubleText(c.locale, c.value)) << c.locale << " " << c.value;
}

TEST(FormatDouble, NullOutAndBuffer) {
  EXPECT_EQ(E_POINTER, FormatDouble(kNeutral, 1.0, nullptr));
  // The size passed below is 7 for an array of 8, because the size leaves out the closing NUL. One
  // third therefore arrives as 0.33333, seven characters, and the NUL takes the eighth place.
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
  // The smallest LONG has no positive counterpart in 32 bits, so code that simply negates the
  // value before writing its digits would fail on it.
  FormatLong(std::numeric_limits<LONG>::min(), buffer, 32);
  EXPECT_EQ(u"-2147483648", std::u16string(buffer));
  FormatULong(std::numeric_limits<ULONG>::max(), buffer, 32);
  EXPECT_EQ(u"4294967295", std::u16string(buffer));
  // With room for one character only the minus sign arrives. The NUL must still follow it, or the
  // string built from the buffer would run on into the digits of the previous text.
  FormatLong(-5, buffer, 1);
  EXPECT_EQ(u"-", std::u16string(buffer));
  // LongToBstr hands out a new BSTR, and Take frees it.
  EXPECT_EQ(u"2147483647", Take(LongToBstr(std::numeric_limits<LONG>::max())));
  EXPECT_EQ(u"0", Take(LongToBstr(0)));
}

// Writes each integer and reads it back in the same locale without looking at the text between.
// The writer may use any form as long as the reader of that locale accepts it, also at both ends
// of the range.
TEST(DMFormat, IntegerTextsBothWays) {
  for (LCID locale : {kNeutral, kEnUs, kEnGb, kDeDe}) {
    for (LONG value : {0, 7, -7, 1234567, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}) {
      BSTR text = nullptr;
      ASSERT_EQ(S_OK, DMFormat::LongToText(locale, value, &text));
      LONG back = 0;
      // Take frees its argument, so the message works on a copy. The text itself is freed once,
      // after the comparison.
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
  // The last row is a valid number that needs more than 32 bits. At this level it gives the same
  // E_FAIL as a text that is no number, while StringToFieldValue reports such a number as an
  // overflow.
  const Case cases[] = {{kNeutral, u"abc"}, {kNeutral, u"4x"},  {kNeutral, u""},     {kNeutral, nullptr},
                        {kNeutral, u"1.5"}, {kEnUs, u"abc"},    {kDeDe, u"12abc"}, {kNeutral, u"99999999999"}};
  for (const Case& c : cases) {
    // The marker 77 shows that nothing is written on failure, not even the part that could be
    // read, such as the 12 of 12abc.
    LONG l = 77;
    EXPECT_EQ(E_FAIL, DMFormat::TextToLong(c.locale, c.text, &l));
    EXPECT_EQ(77, l);
  }
  ULONG u = 77;
  // A negative text must be refused for an unsigned value and not wrapped around to 4294967295.
  EXPECT_EQ(E_FAIL, DMFormat::TextToULong(kNeutral, u"-1", &u));
  EXPECT_EQ(77u, u);
  double d = 7.5;
  // The neutral form knows only the point as decimal separator, so the comma is an error and does
  // not end the number after the 1.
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
  // INF is the text that FormatDouble writes for infinity, so the neutral reader has to take it
  // back.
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
  // The decimal is compared as a double. 2.25 has an exact binary form, so the exact comparison
  // below is sound.
  double d = 0;
  ASSERT_EQ(S_OK, VarR8FromDec(&de, &d));
  EXPECT_EQ(2.25, d);
  // The target of the failed read starts as a copy of a valid decimal. Comparing all its bytes
  // afterwards shows that sign, scale and mantissa were all left alone.
  DECIMAL keep = dec;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, DMFormat::TextToDecimal(kNeutral, u"abc", &keep));
  EXPECT_EQ(0, std::memcmp(&keep, &dec, sizeof dec));
}

TEST(DMFormat, NeutralDates) {
  struct Case {
    DATE date;
    const char16_t* text;
  };
  // The year is filled up to four digits, so 812 becomes 0812, while months, days, hours, minutes
  // and seconds stay unpadded. Reading the text back must give the same date.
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
    // Times are fractions of a day, and one second (1/86400) has no exact binary form. The
    // comparison therefore allows the few units of rounding that EXPECT_DOUBLE_EQ accepts.
    EXPECT_DOUBLE_EQ(c.date, back);
  }
}

TEST(DMFormat, NeutralDateReading) {
  struct Case {
    const char16_t* text;
    HRESULT hr;
    DATE date;
  };
  // The reader is more lenient than the writer: leading zeros, blanks before a number and missing
  // seconds are accepted. A time counts only after a T, so 2024-3-1 12:00 gives the day alone. A
  // month, day or hour out of range fails the whole text.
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
    // The marker -7 is no date of the table. A failing row must leave it in place, which the
    // conditional in the second check expects.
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
  // The automatic kind chooses the parts by the value: 0.5 has no day and shows only its time, a
  // whole number shows only its date, and other values show both. 0.0 has neither part and gives a
  // null text, yet the explicit time kind writes it as midnight.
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
    // The start value is a pointer that must not be used. DateToText has to overwrite it even when
    // there is no text, since Take would otherwise read and free a bad address.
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
  // The same day is 3/1 in the US and 01/03 in the UK, so a reader that ignored the locale would
  // turn 1 March into 3 January. The last row shows that a year-first text with a T is read under
  // a locale too.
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
  // With a locale a text that is no date gives DISP_E_TYPEMISMATCH, while the neutral reader
  // answers E_FAIL. Both leave the out value as it was.
  EXPECT_EQ(DISP_E_TYPEMISMATCH, DMFormat::TextToDate(kEnUs, u"no date", &d));
  EXPECT_EQ(5, d);
}

// ---------------------------------------------------------------------------------------------
// VariantUtil

// A string collection of its own (English texts and German ones for true and false) serves
// the texts of true and false while the tests of VariantUtil run.
class VariantUtilTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The files are written before the collection is
  // requested, and the collection in use is remembered before it is replaced, so that the teardown
  // can put it back.
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, VUDar400::SResManager::Initialize());
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal. The unique folder keeps runs at the same time apart.
    char pattern[] = "/tmp/qx_values_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    s_folder = pattern;
    // Each line holds an id, a tab and the text. The ids must match those given to
    // SetBoolStringIds below, and the file with de in its name supplies the German words that the
    // kDeDe rows expect.
    std::ofstream(s_folder / "values_test.strings") << "134\tTrue\n135\tFalse\n";
    std::ofstream(s_folder / "values_test.de.strings") << "134\tWahr\n135\tFalsch\n";
    s_previous = DMError::GetResourceCollection();
    const std::string folder = s_folder.string();
    s_strings = VUDar400::SResManager::GetCollection(u"values_test", std::u16string(folder.begin(), folder.end()), nullptr);
    ASSERT_TRUE(s_strings);
    DMError::SetResourceCollection(s_strings.get());
    VariantUtil::SetBoolStringIds(134, 135);
  }
  // Puts the previous collection back first, so that DMError is no longer set to the one about to
  // be let go. Both pointers are static and would otherwise live until the program ends, so they
  // are reset before the manager is terminated.
  static void TearDownTestSuite() {
    DMError::SetResourceCollection(s_previous.get());
    s_previous.Reset();
    s_strings.Reset();
    VUDar400::SResManager::Terminate();
    std::filesystem::remove_all(s_folder);
  }

  // The text starts as an invalid pointer. After a failure the function returns before Take can
  // free it, and after S_OK FormatVariant must have replaced it. The text <failed> equals no
  // expected text, so an error shows up in the comparison.
  static std::u16string Format(const VARIANT& v, LCID locale, int kind = 0) {
    BSTR text = reinterpret_cast<BSTR>(1);
    const HRESULT hr = VariantUtil::FormatVariant(&v, &text, locale, kind);
    if (hr != S_OK) return u"<failed>";
    return Take(text);
  }

  // These are static because the suite setup and teardown run without a fixture object, while each
  // test gets an object of its own.
  static inline std::filesystem::path s_folder;
  static inline VUDar400::SResCollectionPtr s_strings;
  static inline VUDar400::SResCollectionPtr s_previous;
};

CComVariant Decimal(const char16_t* text) {
  CComVariant v;
  DECIMAL d{};
  // The locale is fixed at 2057, so the point is the decimal separator whatever locale the test
  // itself is about.
  EXPECT_EQ(S_OK, VarDecFromStr(text, 2057, 0, &d));
  // A DECIMAL fills the whole VARIANT, and its reserved first word lies over vt. The assignment
  // therefore overwrites the type, and vt must be set after it.
  v.decVal = d;
  v.vt = VT_DECIMAL;
  return v;
}

// A decimal of a mantissa and a scale (text drops the zeros that end a fraction).
CComVariant ScaledDecimal(ULONGLONG mantissa, BYTE scale) {
  CComVariant v;
  DECIMAL d{};
  // The value is the mantissa divided by ten to the power of the scale, so (10, 1) is 1.0 and
  // (100, 2) is 1.00: the same number in different bytes.
  d.Lo64 = mantissa;
  d.scale = scale;
  // As in Decimal, this assignment overwrites vt, so the type has to follow.
  v.decVal = d;
  v.vt = VT_DECIMAL;
  return v;
}

using quodex::test::Typed;

CComVariant Blob(std::initializer_list<BYTE> bytes) {
  CComVariant v;
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  EXPECT_NE(nullptr, sa);
  void* data = nullptr;
  SafeArrayAccessData(sa, &data);
  // An empty list may have a null begin pointer, which memcpy must not be given even for zero
  // bytes.
  if (bytes.size() != 0) std::memcpy(data, bytes.begin(), bytes.size());
  SafeArrayUnaccessData(sa);
  // From here the variant owns the array and destroys it when it is cleared, so the callers have
  // nothing to free.
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = sa;
  return v;
}

TEST_F(VariantUtilTest, FormatVariantTexts) {
  struct Case {
    CComVariant value;
    LCID locale;
    const char16_t* text;
  };
  // A currency is an integer in units of 1/10000, so 123400 stands for 12.34. In German the
  // decimal gets a grouping point and two fraction digits, while currency and integers get no
  // grouping. The boolean row with 1 shows that a value other than VARIANT_TRUE also counts as
  // true.
  const Case cases[] = {
      {Typed(VT_I1, -5), kNeutral, u"-5"},
      {Typed(VT_I2, -1234), kDeDe, u"-1234"},
      {Typed(VT_I4, 2147483647), kEnUs, u"2147483647"},
      {Typed(VT_UI1, 200), kNeutral, u"200"},
      {Typed(VT_UI2, 65535), kEnGb, u"65535"},
      {Typed(VT_UI4, 4000000000u), kNeutral, u"4000000000"},
      {Typed(VT_R4, 0.5), kNeutral, u"0.5"},
      {Typed(VT_R8, 12.5), kNeutral, u"12.5"},
      {Typed(VT_R8, 12.5), kDeDe, u"12,5"},
      {Typed(VT_R8, 1.5e20), kNeutral, u"1.5E+20"},
      {Typed(VT_CY, 123400), kNeutral, u"12.34"},
      {Typed(VT_CY, 123400), kDeDe, u"12,34"},
      {Decimal(u"1234.5"), kNeutral, u"1234.5"},
      {Decimal(u"1234.5"), kDeDe, u"1.234,50"},
      {Typed(VT_DATE, MakeDate(2024, 3, 1, 14, 30, 5)), kNeutral, u"2024-3-1T14:30:5.0"},
      {Typed(VT_DATE, MakeDate(2024, 3, 1, 14, 30, 5)), kDeDe, u"01.03.2024 14:30:05"},
      {Typed(VT_DATE, MakeDate(1899, 12, 30, 12, 0, 0)), kEnUs, u"12:00:00 PM"},
      {Typed(VT_DATE, MakeDate(2024, 3, 1)), kEnUs, u"3/1/2024"},
      {Typed(VT_BOOL, VARIANT_TRUE), kNeutral, u"1"},
      {Typed(VT_BOOL, VARIANT_FALSE), kNeutral, u"0"},
      {Typed(VT_BOOL, 1), kNeutral, u"1"},
      {Typed(VT_BOOL, VARIANT_TRUE), kEnUs, u"True"},
      {Typed(VT_BOOL, VARIANT_FALSE), kEnGb, u"False"},
      {Typed(VT_BOOL, VARIANT_TRUE), kDeDe, u"Wahr"},
      {Typed(VT_BOOL, VARIANT_FALSE), kDeDe, u"Falsch"},
  };
  // These types all have a text, so the whole table must pass without a single assertion.
  VUDar400::SAssertCapture asserts;
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(c.text), Format(c.value, c.locale)) << "vt " << c.value.vt << " locale " << c.locale;
  EXPECT_EQ(0u, asserts.Count());
}

TEST_F(VariantUtilTest, FormatVariantSpecialTypes) {
  VUDar400::SAssertCapture asserts;
  CComVariant empty;
  BSTR text = reinterpret_cast<BSTR>(1);
  // An empty variant is an error, not an empty text. The out pointer must still be set to null, so
  // that a caller who frees it after the failure does no harm.
  EXPECT_EQ(E_INVALIDARG, VariantUtil::FormatVariant(&empty, &text, kNeutral));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(E_POINTER, VariantUtil::FormatVariant(nullptr, &text, kNeutral));
  EXPECT_EQ(E_POINTER, VariantUtil::FormatVariant(&empty, nullptr, kNeutral));
  // Bad arguments are reported by the HRESULT alone. The types without a text, further down, do it
  // the other way round and succeed with an assertion.
  EXPECT_EQ(0u, asserts.Count());

  // A string is copied, with an assertion that asks callers not to format strings.
  CComVariant str(u"abc");
  EXPECT_EQ(u"abc", Format(str, kDeDe));
  EXPECT_TRUE(asserts.Saw("false"));
  asserts.Clear();
  CComVariant nullStr;
  nullStr.vt = VT_BSTR;
  nullStr.bstrVal = nullptr;
  EXPECT_EQ(u"<NULL>", Format(nullStr, kNeutral));
  EXPECT_EQ(1u, asserts.Count());
  asserts.Clear();

  // Types without a text give an empty text after an assertion.
  CComVariant null;
  null.vt = VT_NULL;
  EXPECT_EQ(u"", Format(null, kNeutral));
  EXPECT_EQ(u"", Format(Typed(VT_ERROR, 5), kEnUs));
  EXPECT_EQ(u"", Format(Typed(VT_I8, 5), kEnUs));
  LONG l = 5;
  CComVariant byRef;
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &l;
  EXPECT_EQ(u"", Format(byRef, kNeutral));
  // One assertion for each of the four calls since the last Clear: VT_NULL, VT_ERROR, VT_I8 and
  // the reference.
  EXPECT_EQ(4u, asserts.Count());
  // The variant only borrows the local variable, so it is emptied by hand and its destructor has
  // nothing left to deal with.
  byRef.vt = VT_EMPTY;
}

TEST_F(VariantUtilTest, BooleanTextsWithoutStringIdsAssert) {
  // The ids are shared by the whole suite, so the last line has to restore them or later tests
  // would find no words for true and false. The checks between use EXPECT, which lets a failing
  // test still reach that line.
  VariantUtil::SetBoolStringIds(0, 0);
  VUDar400::SAssertCapture asserts;
  EXPECT_EQ(u"<NULL>", Format(Typed(VT_BOOL, VARIANT_TRUE), kEnUs));
  EXPECT_TRUE(asserts.Saw("sm_nIDS_TRUE != 0 && sm_nIDS_FALSE != 0"));
  asserts.Clear();
  // The neutral form writes 1 and 0 without looking up words, so it works without the ids.
  EXPECT_EQ(u"1", Format(Typed(VT_BOOL, VARIANT_TRUE), kNeutral));
  EXPECT_EQ(0u, asserts.Count());
  VariantUtil::SetBoolStringIds(134, 135);
}

// Three threads format booleans in different locales at the same time. If the language of the
// words were state shared between threads, one of them would now and then get the word of another,
// such as Wahr where True is expected.
TEST_F(VariantUtilTest, BooleanTextsPerThreadLocale) {
  // The threads only count their mismatches. The one check happens after all joins, when no thread
  // can change the counter any more.
  std::atomic<int> wrong{0};
  auto run = [&](LCID locale, const char16_t* yes, const char16_t* no) {
    for (int i = 0; i < 200; ++i) {
      if (Format(Typed(VT_BOOL, VARIANT_TRUE), locale) != yes) ++wrong;
      if (Format(Typed(VT_BOOL, VARIANT_FALSE), locale) != no) ++wrong;
    }
  };
  std::thread a(run, kEnUs, u"True", u"False");
  std::thread b(run, kDeDe, u"Wahr", u"Falsch");
  std::thread c(run, kNeutral, u"1", u"0");
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(0, wrong.load());
}

// One call of StringToFieldValue with the result and the value it must leave. Failing rows expect
// the marker made by Unchanged.
struct ReadCase {
  VARTYPE vt;
  const char16_t* text;
  LCID locale;
  HRESULT hr;
  CComVariant expected;  // VT_ERROR 12345: the out value stays as it was
};

// No row of the ReadCase table asks for VT_ERROR, so a write to the out value would show as a
// change of type.
CComVariant Unchanged() { return Typed(VT_ERROR, 12345); }

TEST_F(VariantUtilTest, StringToFieldValueCases) {
  // A number out of range and a text that is no number are told apart: 300 for a VT_UI1 is an
  // overflow, abc is E_FAIL. The locale decides what a point means: 1.234 is 1234 in German, while
  // the neutral form refuses 1.5 for an integer.
  const ReadCase cases[] = {
      // Integers: a number that does not fit the type is an overflow, never a wrapped value.
      {VT_UI1, u"255", kNeutral, S_OK, Typed(VT_UI1, 255)},
      {VT_UI1, u"300", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      {VT_UI1, u"-1", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      {VT_I1, u"-128", kNeutral, S_OK, Typed(VT_I1, -128)},
      {VT_I1, u"128", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      {VT_I2, u"-32769", kEnUs, DISP_E_OVERFLOW, Unchanged()},
      {VT_I2, u"-32768", kEnUs, S_OK, Typed(VT_I2, -32768)},
      {VT_UI2, u"65535", kNeutral, S_OK, Typed(VT_UI2, 65535)},
      {VT_UI2, u"70000", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      {VT_I4, u"2147483647", kNeutral, S_OK, Typed(VT_I4, 2147483647)},
      {VT_I4, u"3000000000", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      {VT_I4, u"-3000000000", kDeDe, DISP_E_OVERFLOW, Unchanged()},
      {VT_I4, u"1.234", kDeDe, S_OK, Typed(VT_I4, 1234)},
      {VT_I4, u"1,234", kEnUs, S_OK, Typed(VT_I4, 1234)},
      {VT_I4, u"12", kEnGb, S_OK, Typed(VT_I4, 12)},
      {VT_I4, u"abc", kNeutral, E_FAIL, Unchanged()},
      {VT_I4, u"1.5", kNeutral, E_FAIL, Unchanged()},
      {VT_I4, u"", kNeutral, E_FAIL, Unchanged()},
      {VT_UI4, u"4294967295", kNeutral, S_OK, Typed(VT_UI4, 4294967295u)},
      {VT_UI4, u"4294967296", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      {VT_UI4, u"-1", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      {VT_UI4, u"-1", kEnUs, DISP_E_OVERFLOW, Unchanged()},
      // Doubles.
      {VT_R8, u"2.5", kNeutral, S_OK, Typed(VT_R8, 2.5)},
      {VT_R8, u"2,5", kDeDe, S_OK, Typed(VT_R8, 2.5)},
      {VT_R8, u"2.5", kEnGb, S_OK, Typed(VT_R8, 2.5)},
      {VT_R8, u"1.5E+20", kNeutral, S_OK, Typed(VT_R8, 1.5e20)},
      {VT_R8, u"2,5", kNeutral, E_FAIL, Unchanged()},
      {VT_R4, u"0.5", kNeutral, S_OK, Typed(VT_R4, 0.5f)},
      {VT_R4, u"1E+40", kNeutral, DISP_E_OVERFLOW, Unchanged()},
      // Booleans, neutral: words, then numbers.
      {VT_BOOL, u"Yes", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"TRUE", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"-1", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"1", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"no", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_FALSE)},
      {VT_BOOL, u"False", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_FALSE)},
      {VT_BOOL, u"0", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_FALSE)},
      {VT_BOOL, u"2.5", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"0.0", kNeutral, S_OK, Typed(VT_BOOL, VARIANT_FALSE)},
      {VT_BOOL, u"wahr", kNeutral, E_FAIL, Unchanged()},
      // By locale: the locale's texts of true and false, then the platform's reading, then
      // numbers.
      {VT_BOOL, u"TRUE", kEnUs, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"false", kEnGb, S_OK, Typed(VT_BOOL, VARIANT_FALSE)},
      {VT_BOOL, u"wahr", kDeDe, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"FALSCH", kDeDe, S_OK, Typed(VT_BOOL, VARIANT_FALSE)},
      {VT_BOOL, u"0", kEnUs, S_OK, Typed(VT_BOOL, VARIANT_FALSE)},
      {VT_BOOL, u"2,5", kDeDe, S_OK, Typed(VT_BOOL, VARIANT_TRUE)},
      {VT_BOOL, u"maybe", kEnUs, E_FAIL, Unchanged()},
      // Dates and decimals.
      {VT_DATE, u"2024-3-1T14:30:5.0", kNeutral, S_OK, Typed(VT_DATE, MakeDate(2024, 3, 1, 14, 30, 5))},
      {VT_DATE, u"3/1/2024", kEnUs, S_OK, Typed(VT_DATE, MakeDate(2024, 3, 1))},
      {VT_DATE, u"01/03/2024", kEnGb, S_OK, Typed(VT_DATE, MakeDate(2024, 3, 1))},
      {VT_DATE, u"01.03.2024 14:30:05", kDeDe, S_OK, Typed(VT_DATE, MakeDate(2024, 3, 1, 14, 30, 5))},
      {VT_DATE, u"", kNeutral, E_FAIL, Unchanged()},
      {VT_DECIMAL, u"1234.5", kNeutral, S_OK, Decimal(u"1234.5")},
      {VT_DECIMAL, u"1234,5", kDeDe, S_OK, Decimal(u"1234.5")},
  };
  for (const ReadCase& c : cases) {
    // A new capture for each row keeps the assertions of one row out of the count of the next.
    VUDar400::SAssertCapture asserts;
    CComVariant out = Unchanged();
    const HRESULT hr = VariantUtil::StringToFieldValue(c.vt, c.text, &out, c.locale);
    const std::string what = "vt " + std::to_string(c.vt) + " '" + Narrow(c.text) + "' locale " + std::to_string(c.locale);
    EXPECT_EQ(c.hr, hr) << what;
    // The type needs its own check because AreEqual compares numbers across types: a VT_I4 of 1
    // equals a VT_R8 of 1.0, so a value of the wrong type could pass the next line.
    EXPECT_EQ(c.expected.vt, out.vt) << what;
    EXPECT_TRUE(VariantUtil::AreEqual(c.expected, out)) << what;
    // Only a boolean text that is not a number asserts.
    EXPECT_EQ(c.vt == VT_BOOL && FAILED(c.hr) ? 1u : 0u, asserts.Count()) << what;
  }
}

TEST_F(VariantUtilTest, StringToFieldValueStringsAndOtherTypes) {
  VUDar400::SAssertCapture asserts;
  CComVariant out(u"old");
  EXPECT_EQ(S_OK, VariantUtil::StringToFieldValue(VT_BSTR, u"new", &out, kDeDe));
  ASSERT_EQ(VT_BSTR, out.vt);
  EXPECT_EQ(u"new", std::u16string(out.bstrVal));
  // For a string a null text is stored as a null BSTR with S_OK, but it raises an assertion. For
  // VT_I4, at the end of this test, a null text is a failure.
  EXPECT_EQ(S_OK, VariantUtil::StringToFieldValue(VT_BSTR, nullptr, &out, kNeutral));
  ASSERT_EQ(VT_BSTR, out.vt);
  EXPECT_EQ(nullptr, out.bstrVal);
  EXPECT_TRUE(asserts.Saw("valueStr != NULL && pFieldVal != NULL"));
  asserts.Clear();

  out = u"text";
  // Asking for VT_EMPTY clears the old value, and the text plays no part.
  EXPECT_EQ(S_OK, VariantUtil::StringToFieldValue(VT_EMPTY, u"1", &out, kNeutral));
  EXPECT_EQ(VT_EMPTY, out.vt);

  // VT_NULL and types without a text form assert and leave the value.
  for (VARTYPE vt : {VT_NULL, VT_DISPATCH, VT_CY, VT_I8, VT_ERROR}) {
    // Set again on each pass, so that a value written for one type could not be taken for the
    // result of the next.
    out = Unchanged();
    EXPECT_EQ(S_OK, VariantUtil::StringToFieldValue(vt, u"1", &out, kNeutral));
    EXPECT_TRUE(VariantUtil::AreEqual(Unchanged(), out)) << vt;
  }
  // One assertion for each of the five types. The S_OK alone does not tell the caller that nothing
  // was stored.
  EXPECT_EQ(5u, asserts.Count());
  asserts.Clear();

  EXPECT_EQ(E_POINTER, VariantUtil::StringToFieldValue(VT_I4, u"1", nullptr, kNeutral));
  EXPECT_EQ(1u, asserts.Count());
  out = Unchanged();
  EXPECT_EQ(E_FAIL, VariantUtil::StringToFieldValue(VT_I4, nullptr, &out, kNeutral));
  EXPECT_TRUE(VariantUtil::AreEqual(Unchanged(), out));
}

TEST_F(VariantUtilTest, TextsReadBackInEveryLocale) {
  // The values lie close to the limits of the small types or have awkward texts: 2.5e-7 needs an
  // exponent, and 0.1 has no exact binary form but must still return as the same value.
  const CComVariant values[] = {
      Typed(VT_I1, -100),   Typed(VT_UI1, 250),    Typed(VT_I2, -30000), Typed(VT_UI2, 60000),
      Typed(VT_I4, -7654321), Typed(VT_UI4, 4000000000u), Typed(VT_R8, -1234.5625), Typed(VT_R8, 0.1),
      Typed(VT_R8, 2.5e-7), Typed(VT_R4, 0.25f), Typed(VT_BOOL, VARIANT_TRUE), Typed(VT_BOOL, VARIANT_FALSE),
      Typed(VT_DATE, MakeDate(2024, 3, 1, 14, 30, 5)), Typed(VT_DATE, MakeDate(1999, 12, 31)), Decimal(u"-98765.4321"),
  };
  for (LCID locale : {kNeutral, kEnUs, kEnGb, kDeDe}) {
    for (const CComVariant& v : values) {
      // Decimals by locale are written with the locale's fraction digits, so only the neutral
      // form gives them back exactly.
      if (v.vt == VT_DECIMAL && locale != kNeutral) continue;
      BSTR text = nullptr;
      ASSERT_EQ(S_OK, VariantUtil::FormatVariant(&v, &text, locale)) << v.vt;
      // The CComBSTR takes over the text and frees it at the end of each pass, so the text must
      // not be freed separately.
      CComBSTR owned;
      owned.Attach(text);
      CComVariant back;
      EXPECT_EQ(S_OK, VariantUtil::StringToFieldValue(v.vt, text, &back, locale))
          << "vt " << v.vt << " locale " << locale << " '" << Narrow(std::u16string(text)) << "'";
      EXPECT_TRUE(VariantUtil::AreEqual(v, back))
          << "vt " << v.vt << " locale " << locale << " '" << Narrow(std::u16string(text)) << "'";
    }
  }
}

// An object of the library: compares by its key through IVDMObject.
class KeyedObject final : public IVDMObject {
 public:
  explicit KeyedObject(int key) : m_key(key) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IVDMObject) {
      *ppv = static_cast<IVDMObject*>(this);
      // The reference belongs to the pointer handed out, and whoever asked for it has to release
      // it.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // Only counts and never deletes, because the objects live on the stack of the test. The count
  // shows at the end whether the code under test released what it took.
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
  STDMETHODIMP Clone(VARIANT_BOOL, IVDMObject**) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IUnknown*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP Equals(IUnknown* other, VARIANT_BOOL* equal) override {
    if (m_failEquals) return E_FAIL;
    CComPtr<IVDMObject> o;
    // The CComPtr gives back the reference from QueryInterface on return, so a comparison leaves
    // the count as it was. The cast on the next line holds only while KeyedObject is the one class
    // here that answers to IVDMObject.
    if (other == nullptr || FAILED(other->QueryInterface(IID_IVDMObject, reinterpret_cast<void**>(&o)))) return E_NOINTERFACE;
    *equal = static_cast<KeyedObject*>(o.p)->m_key == m_key ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  ULONG refs() const { return m_refs; }
  // Makes Equals fail before it writes its result, so a test can see what the caller does with an
  // error.
  bool m_failEquals = false;

 private:
  int m_key;
  // Starts at 1 for the test that owns the object, and the tests expect to find exactly 1 again at
  // the end.
  ULONG m_refs = 1;
};

// A plain COM object with two interfaces (IUnknown and IDispatch through different pointers).
class PlainObject final : public quodex::test::StackDispatch<IDispatch> {
 public:
  // The pointer for IUnknown differs from the one for IDispatch, though both belong to one object.
  // Comparing the raw pointers would call them different; COM identity requires asking both for
  // IUnknown and comparing those answers.
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) *ppv = static_cast<IUnknown*>(&m_identity);
    else if (iid == IID_IDispatch) *ppv = static_cast<IDispatch*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  IUnknown* Identity() { return &m_identity; }

 private:
  // Passes all three calls on to the owner, so both pointers share one reference count and answer
  // to the same interfaces. The raw owner pointer stays valid because this is a member of the
  // owner.
  struct Identity final : IUnknown {
    PlainObject* owner;
    explicit Identity(PlainObject* o) : owner(o) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override { return owner->QueryInterface(iid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner->Release(); }
  } m_identity{this};
};

CComVariant Unknown(IUnknown* p) {
  CComVariant v;
  v.vt = VT_UNKNOWN;
  v.punkVal = p;
  // The variant releases the object when it is cleared, so it needs a reference of its own.
  // Without this the count would fall below what the test started with.
  if (p != nullptr) p->AddRef();
  return v;
}

CComVariant Dispatch(IDispatch* p) {
  CComVariant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = p;
  // As in Unknown, this balances the release when the variant is cleared.
  if (p != nullptr) p->AddRef();
  return v;
}

CComVariant Str(const char16_t* s) {
  CComVariant v;
  v.vt = VT_BSTR;
  // Null stays a null BSTR and does not become an empty one, since AreEqual is expected to tell
  // the two apart.
  v.bstrVal = s != nullptr ? SysAllocString(s) : nullptr;
  return v;
}

TEST_F(VariantUtilTest, AreEqualValues) {
  CComVariant null;
  null.vt = VT_NULL;
  CComVariant same = Str(u"same");
  // The variables behind the references are declared before the table, because the rows hold
  // pointers to them and not their values.
  LONG l = 7;
  CComVariant refI4;
  refI4.vt = VT_BYREF | VT_I4;
  refI4.plVal = &l;
  CComVariant inner = Typed(VT_I4, 7);
  CComVariant refVariant;
  refVariant.vt = VT_BYREF | VT_VARIANT;
  refVariant.pvarVal = &inner;
  struct Case {
    CComVariant a;
    CComVariant b;
    bool equal;
  };
  // Numbers are compared by value across types, so a VT_I1 of -1 differs from a VT_UI1 of 255
  // although the bits are the same. Dates, currencies and booleans do not equal a plain number,
  // even with the same value inside. Two decimals of 1 with different scales are expected to
  // differ, yet a decimal of 1 equals the integer 1.
  const Case cases[] = {
      {CComVariant(), CComVariant(), true},
      {null, null, true},
      {CComVariant(), null, false},
      {Typed(VT_I4, 1), Typed(VT_R8, 1.0), true},
      {Typed(VT_I4, 1), Str(u"1"), false},
      {Str(nullptr), Str(u""), false},
      {Str(nullptr), Str(nullptr), true},
      {Str(u"abc"), Str(u"abc"), true},
      {Str(u"abc"), Str(u"ABC"), false},
      {Str(u"abc"), Str(u"abcd"), false},
      {same, same, true},
      {Typed(VT_UI1, 200), Typed(VT_I2, 200), true},
      {Typed(VT_R4, 0.5f), Typed(VT_R8, 0.5), true},
      {Typed(VT_UI4, 4000000000u), Typed(VT_R8, 4e9), true},
      {Typed(VT_I1, -1), Typed(VT_UI1, 255), false},
      {Typed(VT_R8, NAN), Typed(VT_R8, NAN), false},
      {Typed(VT_DATE, 45352.5), Typed(VT_DATE, 45352.5), true},
      {Typed(VT_DATE, 45352.5), Typed(VT_R8, 45352.5), false},
      {Typed(VT_CY, 10000), Typed(VT_CY, 10000), true},
      {Typed(VT_CY, 10000), Typed(VT_R8, 1.0), false},
      {Typed(VT_BOOL, VARIANT_TRUE), Typed(VT_BOOL, VARIANT_TRUE), true},
      {Typed(VT_BOOL, VARIANT_TRUE), Typed(VT_I2, -1), false},
      {Typed(VT_I8, 1LL << 40), Typed(VT_I8, 1LL << 40), true},
      {Typed(VT_ERROR, 5), Typed(VT_ERROR, 5), true},
      {Decimal(u"1.0"), Decimal(u"1.0"), true},
      {ScaledDecimal(10, 1), ScaledDecimal(100, 2), false},
      {Decimal(u"1.5"), Typed(VT_R8, 1.5), true},
      {Decimal(u"1.00"), Typed(VT_I4, 1), true},
      {refI4, Typed(VT_I4, 7), true},
      {refVariant, Typed(VT_R8, 7.0), true},
      {Blob({1, 2, 3}), Blob({1, 2, 3}), true},
      {Blob({}), Blob({}), true},
      {Blob({1, 2, 3}), Blob({1, 2, 4}), false},
      {Blob({1, 2, 3}), Blob({1, 2}), false},
  };
  VUDar400::SAssertCapture asserts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].equal, VariantUtil::AreEqual(cases[i].a, cases[i].b)) << "case " << i;
    // The swapped call checks that the answer does not depend on which side holds the reference,
    // the null or the wider type.
    EXPECT_EQ(cases[i].equal, VariantUtil::AreEqual(cases[i].b, cases[i].a)) << "case " << i;
  }
  EXPECT_EQ(0u, asserts.Count());
  refI4.vt = VT_EMPTY;
  refVariant.vt = VT_EMPTY;
}

TEST_F(VariantUtilTest, AreEqualBlobsAndTheirCopies) {
  CComVariant blob = Blob({9, 8, 7, 6});
  CComVariant copy;
  ASSERT_EQ(S_OK, VariantCopy(&copy, &blob));
  // Makes sure that the copy has an array of its own. Otherwise equal pointers could make the next
  // check pass without any bytes being compared.
  ASSERT_NE(blob.parray, copy.parray);
  EXPECT_TRUE(VariantUtil::AreEqual(blob, copy));
  CComVariant nullArray;
  nullArray.vt = VT_ARRAY | VT_UI1;
  nullArray.parray = nullptr;
  EXPECT_FALSE(VariantUtil::AreEqual(blob, nullArray));
  EXPECT_TRUE(VariantUtil::AreEqual(nullArray, nullArray));
  // The same bytes with another lower bound are another array.
  CComVariant shifted;
  shifted.vt = VT_ARRAY | VT_UI1;
  // Four elements from index 1 to 4 instead of 0 to 3. The bytes copied in below are the same, so
  // the lower bound is the only difference.
  shifted.parray = SafeArrayCreateVector(VT_UI1, 1, 4);
  std::memcpy(shifted.parray->pvData, blob.parray->pvData, 4);
  EXPECT_FALSE(VariantUtil::AreEqual(blob, shifted));
  nullArray.vt = VT_EMPTY;

  // Arrays of other elements are not compared.
  VUDar400::SAssertCapture asserts;
  CComVariant ints;
  ints.vt = VT_ARRAY | VT_I4;
  ints.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  // Even an array compared with itself is unequal when its elements are not bytes, so false here
  // means not comparable and comes with an assertion.
  EXPECT_FALSE(VariantUtil::AreEqual(ints, ints));
  EXPECT_TRUE(asserts.Saw("false"));
}

TEST_F(VariantUtilTest, AreEqualObjects) {
  KeyedObject a(1), b(1), c(2);
  PlainObject p, q;
  {
    // Two separate objects with key 1 are equal, so the answer comes from their Equals method and
    // not from their addresses.
    EXPECT_TRUE(VariantUtil::AreEqual(Unknown(&a), Unknown(&b)));
    EXPECT_FALSE(VariantUtil::AreEqual(Unknown(&a), Unknown(&c)));
    // One object of the library and one other: unequal, even the same key does not matter.
    EXPECT_FALSE(VariantUtil::AreEqual(Unknown(&a), Dispatch(&p)));
    // Plain objects: only the same COM object, through whichever interface.
    EXPECT_TRUE(VariantUtil::AreEqual(Dispatch(&p), Unknown(p.Identity())));
    EXPECT_FALSE(VariantUtil::AreEqual(Dispatch(&p), Dispatch(&q)));
    EXPECT_TRUE(VariantUtil::AreEqual(Unknown(nullptr), Dispatch(nullptr)));
    EXPECT_FALSE(VariantUtil::AreEqual(Unknown(nullptr), Dispatch(&p)));
    EXPECT_FALSE(VariantUtil::AreEqual(Unknown(&a), Typed(VT_I4, 1)));
    a.m_failEquals = true;
    // The keys still match, so the false comes from the failing Equals: an error counts as
    // unequal.
    EXPECT_FALSE(VariantUtil::AreEqual(Unknown(&a), Unknown(&b)));
    // An object by reference is compared as the object.
    IUnknown* punk = &b;
    CComVariant ref;
    ref.vt = VT_BYREF | VT_UNKNOWN;
    ref.ppunkVal = &punk;
    EXPECT_TRUE(VariantUtil::AreEqual(ref, Unknown(&b)));
    ref.vt = VT_EMPTY;
  }
  // Counts back at 1 prove that each reference taken in the comparisons was released, also on the
  // path where Equals failed.
  EXPECT_EQ(1u, a.refs());
  EXPECT_EQ(1u, b.refs());
  EXPECT_EQ(1u, c.refs());
  EXPECT_EQ(1u, p.refs());
  EXPECT_EQ(1u, q.refs());
}

TEST_F(VariantUtilTest, NumbersOfValues) {
  struct Case {
    CComVariant value;
    HRESULT longHr;
    LONG longValue;
    HRESULT doubleHr;
    double doubleValue;
    VARIANT_BOOL boolValue;
  };
  // Start values that occur nowhere else in the table. Rows that expect a failure name them as the
  // result, which shows that the out value was not written.
  const LONG kKeep = 4711;
  const double kKeepD = 47.11;
  // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2. 0.5 gives the integer 0 but the
  // boolean true, so the boolean must not be taken from the integer. Values beyond the range of a
  // LONG are an overflow there, though still valid as doubles.
  const Case cases[] = {
      {Typed(VT_R8, 2.9), S_OK, 2, S_OK, 2.9, VARIANT_TRUE},
      {Typed(VT_R8, -2.9), S_OK, -2, S_OK, -2.9, VARIANT_TRUE},
      {Typed(VT_R8, 0.5), S_OK, 0, S_OK, 0.5, VARIANT_TRUE},
      {Typed(VT_R8, 0.0), S_OK, 0, S_OK, 0.0, VARIANT_FALSE},
      {Typed(VT_R4, 7.75f), S_OK, 7, S_OK, 7.75, VARIANT_TRUE},
      {Typed(VT_R8, 1e20), DISP_E_OVERFLOW, kKeep, S_OK, 1e20, VARIANT_TRUE},
      {Typed(VT_I1, -3), S_OK, -3, S_OK, -3.0, VARIANT_TRUE},
      {Typed(VT_UI2, 65535), S_OK, 65535, S_OK, 65535.0, VARIANT_TRUE},
      {Typed(VT_UI4, 4000000000u), DISP_E_OVERFLOW, kKeep, S_OK, 4e9, VARIANT_TRUE},
      {Typed(VT_I8, -5), S_OK, -5, S_OK, -5.0, VARIANT_TRUE},
      {Typed(VT_I8, 1LL << 40), DISP_E_OVERFLOW, kKeep, S_OK, 1099511627776.0, VARIANT_TRUE},
      {Typed(VT_BOOL, VARIANT_TRUE), S_OK, -1, S_OK, -1.0, VARIANT_TRUE},
      {Typed(VT_BOOL, VARIANT_FALSE), S_OK, 0, S_OK, 0.0, VARIANT_FALSE},
      {Decimal(u"2.5"), S_OK, 2, S_OK, 2.5, VARIANT_TRUE},
      {CComVariant(), S_OK, 0, S_OK, 0.0, VARIANT_FALSE},
      {Str(u"12"), S_OK, 12, S_OK, 12.0, VARIANT_TRUE},
      {Str(u"2.5"), E_FAIL, kKeep, S_OK, 2.5, VARIANT_TRUE},
      {Str(u"x"), E_FAIL, kKeep, E_FAIL, kKeepD, VARIANT_FALSE},
      {Str(nullptr), E_POINTER, kKeep, E_POINTER, kKeepD, VARIANT_FALSE},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    LONG l = kKeep;
    EXPECT_EQ(c.longHr, VariantUtil::GetLongValue(c.value, &l)) << "case " << i;
    EXPECT_EQ(c.longValue, l) << "case " << i;
    double d = kKeepD;
    EXPECT_EQ(c.doubleHr, VariantUtil::GetDoubleValue(c.value, &d)) << "case " << i;
    EXPECT_DOUBLE_EQ(c.doubleValue, d) << "case " << i;
    // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so a successful call that wrote nothing would
    // fail the comparison.
    VARIANT_BOOL b = 5;
    const HRESULT hr = VariantUtil::GetBoolValue(c.value, &b);
    // The boolean column is compared only after success, so for rows whose text cannot be read its
    // value has no effect.
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(c.boolValue, b) << "case " << i;
    }
  }
  CComVariant null;
  null.vt = VT_NULL;
  LONG l = kKeep;
  // VT_NULL reads as 0 and does so with success, the same as an empty variant in the table.
  EXPECT_EQ(S_OK, VariantUtil::GetLongValue(null, &l));
  EXPECT_EQ(0, l);
  VARIANT_BOOL b = VARIANT_TRUE;
  EXPECT_EQ(S_OK, VariantUtil::GetBoolValue(Str(u"no"), &b));
  EXPECT_EQ(VARIANT_FALSE, b);
  EXPECT_EQ(E_FAIL, VariantUtil::GetBoolValue(Str(u"maybe"), &b));
  // Still the value from the call before, as the failed call must not write.
  EXPECT_EQ(VARIANT_FALSE, b);
  LONG referenced = 99;
  CComVariant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &referenced;
  EXPECT_EQ(S_OK, VariantUtil::GetLongValue(ref, &l));
  EXPECT_EQ(99, l);
  ref.vt = VT_EMPTY;
}

TEST_F(VariantUtilTest, NumbersOfOtherTypesAssertAndKeepTheValue) {
  VUDar400::SAssertCapture asserts;
  for (const CComVariant& v : {Typed(VT_CY, 10000), Typed(VT_DATE, 2.0), Typed(VT_ERROR, 1), Unknown(nullptr)}) {
    LONG l = 5;
    // These types return S_OK without storing anything, so a caller that does not preset its
    // variable would go on with an undefined value.
    EXPECT_EQ(S_OK, VariantUtil::GetLongValue(v, &l));
    EXPECT_EQ(5, l);
    double d = 5;
    EXPECT_EQ(S_OK, VariantUtil::GetDoubleValue(v, &d));
    EXPECT_EQ(5, d);
    VARIANT_BOOL b = 5;
    EXPECT_EQ(S_OK, VariantUtil::GetBoolValue(v, &b));
    EXPECT_EQ(5, b);
  }
  // Four values through three functions each make twelve assertions, one for each call.
  EXPECT_EQ(12u, asserts.Count());
  asserts.Clear();
  EXPECT_EQ(E_POINTER, VariantUtil::GetLongValue(Typed(VT_I4, 1), nullptr));
  EXPECT_EQ(E_POINTER, VariantUtil::GetDoubleValue(Typed(VT_I4, 1), nullptr));
  EXPECT_EQ(E_POINTER, VariantUtil::GetBoolValue(Typed(VT_I4, 1), nullptr));
  EXPECT_EQ(3u, asserts.Count());
  EXPECT_TRUE(asserts.Saw("pVal != NULL"));
}

TEST(VariantUtil, NumericTypes) {
  // Walks through all type numbers below 80, so the types missing from the list are checked for
  // false as well. VT_I8 is one of them, although GetLongValue and GetDoubleValue do read it.
  for (VARTYPE vt = 0; vt < 80; ++vt) {
    const bool numeric = vt == VT_I2 || vt == VT_I4 || vt == VT_R4 || vt == VT_R8 || vt == VT_DECIMAL ||
                         vt == VT_I1 || vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4;
    EXPECT_EQ(numeric, VariantUtil::IsNumericVarType(vt)) << vt;
  }
  // The flags must not be masked off: a reference to a number or an array of bytes is not itself a
  // number.
  EXPECT_FALSE(VariantUtil::IsNumericVarType(VT_BYREF | VT_I4));
  EXPECT_FALSE(VariantUtil::IsNumericVarType(VT_ARRAY | VT_UI1));
}

TEST(VariantUtil, DereferenceEveryKindOfReference) {
  CHAR c = -3;
  BYTE by = 200;
  SHORT s = -300;
  USHORT us = 60000;
  LONG l = -70000;
  ULONG ul = 4000000000u;
  LONGLONG ll = -(1LL << 40);
  FLOAT f = 0.25f;
  DOUBLE d = 2.5;
  DATE date = 45352.5;
  VARIANT_BOOL vb = VARIANT_TRUE;
  CY cy;
  cy.int64 = 12345;
  DECIMAL dec = Decimal(u"-12.75").decVal;
  // The decimal comes out of a variant, where this word lies over vt and still holds the type
  // number. It is cleared to leave a plain DECIMAL.
  dec.wReserved = 0;
  BSTR bstr = SysAllocString(u"text");
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, 3);
  struct Case {
    VARTYPE vt;
    void* pointer;
  };
  const Case cases[] = {{VT_I1, &c},   {VT_UI1, &by},   {VT_I2, &s},      {VT_UI2, &us},  {VT_I4, &l},
                        {VT_UI4, &ul}, {VT_I8, &ll},    {VT_R4, &f},      {VT_R8, &d},    {VT_DATE, &date},
                        {VT_BOOL, &vb}, {VT_CY, &cy},   {VT_DECIMAL, &dec}, {VT_BSTR, &bstr},
                        {VT_ARRAY | VT_UI1, &sa}};
  VUDar400::SAssertCapture asserts;
  for (const Case& k : cases) {
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | k.vt;
    // All pointer members of a VARIANT share the same storage, so the untyped one can be set for
    // each type in the table.
    ref.byref = k.pointer;
    // The result shares strings and arrays with the source, so it is never cleared here. Clearing
    // it would free the BSTR and the array that the test frees at the end.
    const VARIANT v = VariantUtil::Dereference(ref);
    ASSERT_EQ(k.vt, v.vt);
    VARIANT expected;
    VariantInit(&expected);
    // The platform's own function gives the value to compare with. Unlike Dereference it copies
    // strings and arrays, so its result does have to be cleared.
    ASSERT_EQ(S_OK, VariantCopyInd(&expected, &ref)) << k.vt;
    // For strings and arrays the pointers themselves are compared, because equal contents would
    // also pass if Dereference had made a copy.
    if (k.vt == VT_BSTR) EXPECT_EQ(bstr, v.bstrVal);  // shared, not copied
    else if (k.vt == (VT_ARRAY | VT_UI1)) EXPECT_EQ(sa, v.parray);
    else EXPECT_TRUE(VariantUtil::AreEqual(expected, v)) << k.vt;
    VariantClear(&expected);
    // A reference to a VARIANT that holds the reference is followed once.
    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &ref;
    // Two steps are followed here: from outer to ref, and from ref to the value.
    EXPECT_EQ(k.vt, VariantUtil::Dereference(outer).vt);
  }
  EXPECT_EQ(0u, asserts.Count());
  // A by-value VARIANT is handed back as it is, also behind a reference.
  VARIANT plain;
  VariantInit(&plain);
  plain.vt = VT_I4;
  plain.lVal = 42;
  VARIANT outer;
  VariantInit(&outer);
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &plain;
  VARIANT r = VariantUtil::Dereference(outer);
  EXPECT_EQ(VT_I4, r.vt);
  EXPECT_EQ(42, r.lVal);
  // A reference to a reference to a VARIANT, and references of other types, give VT_EMPTY.
  VARIANT twice;
  VariantInit(&twice);
  twice.vt = VT_BYREF | VT_VARIANT;
  twice.pvarVal = &outer;
  // This chain runs from twice over outer to plain. The second reference to a VARIANT is where
  // following stops, and the result is empty instead of 42.
  EXPECT_EQ(VT_EMPTY, VariantUtil::Dereference(twice).vt);
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = VT_BYREF | VT_RECORD;
  odd.byref = &l;
  EXPECT_EQ(VT_EMPTY, VariantUtil::Dereference(odd).vt);
  // One assertion for the doubled reference and one for the record; the valid dereferences before
  // them raised none.
  EXPECT_EQ(2u, asserts.Count());
  SysFreeString(bstr);
  SafeArrayDestroy(sa);
}

TEST(VariantUtil, QueryObject) {
  KeyedObject keyed(1);
  PlainObject plain;
  {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(VariantUtil::QueryObject(Typed(VT_I4, 1), IID_IUnknown, &out));
    // A null object counts as success with a null result, so a caller has to check the pointer as
    // well as the return value.
    EXPECT_TRUE(VariantUtil::QueryObject(Unknown(nullptr), IID_IVDMObject, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(VariantUtil::QueryObject(Unknown(&keyed), IID_IVDMObject, &out));
    EXPECT_EQ(static_cast<IVDMObject*>(&keyed), out);
    // A pointer handed out carries a reference of its own, which the test must give back for the
    // counts at the end to be right.
    static_cast<IUnknown*>(out)->Release();
    EXPECT_FALSE(VariantUtil::QueryObject(Dispatch(&plain), IID_IVDMObject, &out));
    // The previous call left a pointer in this variable, so the failed query must have reset it to
    // null.
    EXPECT_EQ(nullptr, out);
    IDispatch* pdisp = &plain;
    CComVariant ref;
    ref.vt = VT_BYREF | VT_DISPATCH;
    ref.ppdispVal = &pdisp;
    EXPECT_TRUE(VariantUtil::QueryObject(ref, IID_IUnknown, &out));
    // The object was passed in as IDispatch, but the result is its separate IUnknown pointer. That
    // shows a real QueryInterface and not just a cast of the stored pointer.
    EXPECT_EQ(plain.Identity(), out);
    static_cast<IUnknown*>(out)->Release();
    CComVariant inner = Unknown(&keyed);
    CComVariant refVariant;
    refVariant.vt = VT_BYREF | VT_VARIANT;
    refVariant.pvarVal = &inner;
    EXPECT_TRUE(VariantUtil::QueryObject(refVariant, IID_IVDMObject, &out));
    static_cast<IUnknown*>(out)->Release();
    ref.vt = VT_EMPTY;
    refVariant.vt = VT_EMPTY;
  }
  // Checked after the block, when the variants in it have released their references.
  EXPECT_EQ(1u, keyed.refs());
  EXPECT_EQ(1u, plain.refs());
}

}  // namespace
