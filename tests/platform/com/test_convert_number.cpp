// Decimals, currency and double texts of the Var* functions, and GetNumberFormatW.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "test_convert_util.h"

using namespace convert_test;

namespace {

constexpr LCID kNeutral = 0, kUS = 1033, kGB = 2057, kDE = 1031, kES = 1034;

// The value is (Hi32 * 2^64 + Lo64) / 10^scale, negated by the sign byte, so MakeDec(150, 0, 2,
// false) is 1.50. The scale is not checked, which lets a test build a decimal that the conversions
// must refuse.
DECIMAL MakeDec(ULONGLONG lo, ULONG hi, BYTE scale, bool neg) {
  DECIMAL d;
  std::memset(&d, 0, sizeof d);
  d.Lo64 = lo;
  d.Hi32 = hi;
  d.scale = scale;
  d.sign = neg ? DECIMAL_NEG : 0;
  return d;
}

// Each row gives the mantissa and scale expected after parsing: "1.50" is 15 with scale 1, while
// "1.5" in German is 15 with scale 0 because "." only separates groups there. For
// 7922816251426433759354395033.55, scale 1 would need 79228162514264337593543950335.5, which
// rounds to 2^96 and does not fit, so the result drops to scale 0 and ends in 034.
TEST(Decimal, FromTextIsExactAndDropsTheZerosThatEndTheFraction) {
  struct Case {
    const char16_t* text;
    LCID lcid;
    HRESULT hr;
    ULONGLONG lo;
    ULONG hi;
    BYTE scale;
    bool neg;
  } cases[] = {
      {u"1.50", kUS, S_OK, 15, 0, 1, false},
      {u"1,50", kDE, S_OK, 15, 0, 1, false},
      {u"1,2300", kES, S_OK, 123, 0, 2, false},
      {u"4294967296.0", kNeutral, S_OK, 4294967296ull, 0, 0, false},
      {u"100", kUS, S_OK, 100, 0, 0, false},  // zeros of the integer part stay
      {u"-0.5", kGB, S_OK, 5, 0, 1, true},
      {u"0.00", kNeutral, S_OK, 0, 0, 0, false},
      {u"1,234.5", kUS, S_OK, 12345, 0, 1, false},
      {u"1e3", kUS, S_OK, 1000, 0, 0, false},
      // 2^96 - 1 is the largest magnitude
      {u"79228162514264337593543950335", kUS, S_OK, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu, 0, false},
      {u"79228162514264337593543950336", kUS, DISP_E_OVERFLOW, 0, 0, 0, false},
      // more places than fit: rounded half to even at the largest scale that fits
      {u"7922816251426433759354395033.55", kUS, S_OK, 0x9999999999999999ull + 1, 0x19999999u, 0, false},
      {u"0.12345678901234567890123456785", kUS, S_OK, 0, 0, 28, false},  // checked below
      {u"abc", kUS, DISP_E_TYPEMISMATCH, 0, 0, 0, false},
      {u"1.5", kDE, S_OK, 15, 0, 0, false},
  };
  for (const Case& c : cases) {
    DECIMAL d;
    // The filler makes a field that the conversion forgets to write differ from the expected
    // value, where zeroed memory could match by chance.
    std::memset(&d, 0xCC, sizeof d);
    HRESULT hr = VarDecFromStr(c.text, c.lcid, 0, &d);
    EXPECT_EQ(hr, c.hr) << U8(c.text);
    if (hr != S_OK || c.hr != S_OK) continue;
    EXPECT_EQ(d.scale, c.scale) << U8(c.text);
    EXPECT_EQ(d.sign, c.neg ? DECIMAL_NEG : 0) << U8(c.text);
    // The mantissa of the 28-place row is not in the table; its digits are checked through the
    // text conversion after the loop.
    if (c.scale == 28) continue;
    EXPECT_EQ(d.Lo64, c.lo) << U8(c.text);
    EXPECT_EQ(d.Hi32, c.hi) << U8(c.text);
  }
  // 29 significant places: the last one goes, half to even (…785 -> …78, …775 -> …78).
  DECIMAL a, b;
  // The two inputs together pin the rounding: rounding halves up would turn the first into ...679,
  // and cutting the digit off would leave the second at ...677. Only half to even gives ...678 for
  // both.
  ASSERT_EQ(VarDecFromStr(u"0.12345678901234567890123456785", kUS, 0, &a), S_OK);
  ASSERT_EQ(VarDecFromStr(u"0.12345678901234567890123456775", kUS, 0, &b), S_OK);
  Bstr ta, tb;
  ASSERT_EQ(VarBstrFromDec(&a, kUS, 0, &ta), S_OK);
  ASSERT_EQ(VarBstrFromDec(&b, kUS, 0, &tb), S_OK);
  EXPECT_EQ(ta.u8(), "0.1234567890123456789012345678");
  EXPECT_EQ(tb.u8(), "0.1234567890123456789012345678");
}

TEST(Decimal, ToTextAndToDouble) {
  struct Case {
    DECIMAL d;
    const char* us;
    const char* de;
    double r8;
  } cases[] = {
      {MakeDec(150, 0, 2, false), "1.5", "1,5", 1.5},
      {MakeDec(5, 0, 1, true), "-0.5", "-0,5", -0.5},
      {MakeDec(1, 0, 28, false), "0.0000000000000000000000000001", "0,0000000000000000000000000001", 1e-28},
      {MakeDec(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu, 0, false), "79228162514264337593543950335",
       "79228162514264337593543950335", 79228162514264337593543950335.0},
      {MakeDec(12345678901234567ull, 0, 17, false), "0.12345678901234567", "0,12345678901234567", 0.12345678901234567},
      {MakeDec(0, 0, 3, false), "0", "0", 0.0},
      {MakeDec(1000, 0, 0, false), "1000", "1000", 1000.0},
  };
  // The double is compared exactly, without a tolerance, so a result one step away from the
  // nearest double fails. Starting r8 at -1 also exposes an output that was not written in the row
  // whose value is zero.
  for (const Case& c : cases) {
    Bstr us, de;
    ASSERT_EQ(VarBstrFromDec(&c.d, kUS, 0, &us), S_OK);
    ASSERT_EQ(VarBstrFromDec(&c.d, kDE, 0, &de), S_OK);
    EXPECT_EQ(us.u8(), c.us);
    EXPECT_EQ(de.u8(), c.de);
    double r8 = -1;
    ASSERT_EQ(VarR8FromDec(&c.d, &r8), S_OK);
    EXPECT_EQ(r8, c.r8) << c.us << ": the nearest double";
  }
  // A scale of 28 is the largest a DECIMAL may have, so 29 is the first that both conversions must
  // reject.
  DECIMAL bad = MakeDec(1, 0, 29, false);
  Bstr b;
  double r8;
  EXPECT_EQ(VarBstrFromDec(&bad, kUS, 0, &b), E_INVALIDARG);
  EXPECT_EQ(VarR8FromDec(&bad, &r8), E_INVALIDARG);
}

// The raw integer counts ten-thousandths, so 15000 is 1.5 and trailing zeros are dropped.
// INT64_MIN has no positive counterpart in 64 bits, so its row catches a conversion that simply
// negates the value before writing the digits.
TEST(Currency, ToTextHasUpToFourPlaces) {
  struct Case {
    LONGLONG cy;
    LCID lcid;
    const char* text;
  } cases[] = {
      {12345, kUS, "1.2345"}, {12345, kDE, "1,2345"},  {15000, kGB, "1.5"},  {10000, kUS, "1"},
      {-5, kUS, "-0.0005"},   {0, kUS, "0"},           {INT64_MAX, kUS, "922337203685477.5807"},
      {INT64_MIN, kNeutral, "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    CY cy;
    cy.int64 = c.cy;
    Bstr b;
    ASSERT_EQ(VarBstrFromCy(cy, c.lcid, 0, &b), S_OK);
    EXPECT_EQ(b.u8(), c.text);
  }
}

TEST(Double, TextsBothWays) {
  struct Case {
    const char16_t* text;
    LCID lcid;
    HRESULT hr;
    double value;
  } cases[] = {
      {u"1.5", kUS, S_OK, 1.5},         {u"1,5", kDE, S_OK, 1.5},          {u"-1.5E-07", kGB, S_OK, -1.5e-7},
      {u"1.7976931348623157E+308", kUS, S_OK, 1.7976931348623157e308}, {u"1E+309", kUS, DISP_E_OVERFLOW, 0},
      // the 15-digit text of the largest doubles reads back as the largest; beyond it overflows
      {u"1.79769313486232E+308", kUS, S_OK, DBL_MAX},   {u"-1,79769313486232E+308", kDE, S_OK, -DBL_MAX},
      {u"1.797693134862319E+308", kGB, S_OK, DBL_MAX},  {u"1.797693134862321E+308", kUS, DISP_E_OVERFLOW, 0},
      {u"1.79769313486233E+308", kUS, DISP_E_OVERFLOW, 0},
      {u"1E-400", kUS, S_OK, 0.0},      {u"0.1", kNeutral, S_OK, 0.1},     {u"x", kUS, DISP_E_TYPEMISMATCH, 0},
  };
  // Underflow and overflow differ: "1E-400" succeeds with 0, while "1E+309" fails. The text
  // 1.79769313486232E+308 lies slightly above DBL_MAX, about 1.79769313486231571E+308, yet must be
  // accepted because it is what DBL_MAX itself is written as.
  for (const Case& c : cases) {
    double d = -99;
    EXPECT_EQ(VarR8FromStr(c.text, c.lcid, 0, &d), c.hr) << U8(c.text);
    if (c.hr == S_OK) {
      EXPECT_EQ(d, c.value) << U8(c.text);
    }
  }
  Bstr b;
  // The sum is stored as about 0.30000000000000004; at 15 significant digits the error disappears
  // and "0,3" remains.
  ASSERT_EQ(VarBstrFromR8(0.1 + 0.2, kDE, 0, &b), S_OK);
  EXPECT_EQ(b.u8(), "0,3");
  Bstr b2;
  EXPECT_EQ(VarBstrFromR8(1.0, 0x1234, 0, &b2), E_INVALIDARG);
  EXPECT_EQ(b2.b, nullptr);
}

// Doubles write 15 and floats 7 significant digits, rounded half away from zero, as plain
// decimals while the digits with the zeros before them fit those places.
TEST(Double, TextsArePlainDecimalsWhileTheDigitsFit) {
  // The choice of form counts the zeros after the decimal point together with the digits. 1E-15
  // has 14 zeros and one digit, 15 places in all, and stays plain; 5.6789E-12 has 11 zeros and
  // five digits, 16 places, and takes an exponent. For floats the limit is 7, so 1.5E-07 with six
  // zeros and two digits is already too long.
  struct Case {
    double value;
    bool isFloat;
    const char* text;  // in locales 0, 1033 and 2057; 1031 and 1034 write "," instead of "."
  } cases[] = {
      {5.6789e-5, false, "0.000056789"},
      {1e-5, false, "0.00001"},
      {1.5e-7, false, "0.00000015"},
      {1e-15, false, "0.000000000000001"},
      {1e-16, false, "1E-16"},
      {5.6789e-12, false, "5.6789E-12"},
      {-2.5e-300, false, "-2.5E-300"},
      {123456789012345.0, false, "123456789012345"},
      {1e15, false, "1E+15"},
      {1234567890123456.0, false, "1.23456789012346E+15"},
      {1000000000000005.0, false, "1.00000000000001E+15"},  // an exact half rounds away from zero
      {DBL_MAX, false, "1.79769313486232E+308"},
      {654322.23456, true, "654322.3"},  // the float is 654322.25
      {0.1, true, "0.1"},
      {0.0001, true, "0.0001"},
      {1.5e-7, true, "1.5E-07"},
      {12345678.0, true, "1.234568E+07"},
      {-0.5, true, "-0.5"},
  };
  for (const Case& c : cases) {
    for (LCID lcid : {kNeutral, kUS, kGB, kDE, kES}) {
      std::string expected = c.text;
      // A plain character swap is enough because these texts hold no group separators; the only
      // "." is the decimal one.
      if (lcid == kDE || lcid == kES) std::replace(expected.begin(), expected.end(), '.', ',');
      Var src, dst;
      // Doubles are tested through both VarBstrFromR8 and VariantChangeTypeEx, which must write
      // the same text; floats go through the VARIANT route alone.
      if (c.isFloat) {
        src->vt = VT_R4;
        src->fltVal = static_cast<float>(c.value);
      } else {
        src->vt = VT_R8;
        src->dblVal = c.value;
        Bstr b;
        ASSERT_EQ(VarBstrFromR8(c.value, lcid, 0, &b), S_OK);
        EXPECT_EQ(b.u8(), expected) << c.value << " lcid " << lcid;
      }
      ASSERT_EQ(VariantChangeTypeEx(&dst, &src, lcid, 0, VT_BSTR), S_OK);
      EXPECT_EQ(B8(dst->bstrVal), expected) << c.value << " lcid " << lcid;
    }
  }
  // What the platform writes reads back: the neighbours of the largest double share its text.
  for (double d : {DBL_MAX, std::nextafter(DBL_MAX, 0.0), -DBL_MAX}) {
    Bstr b;
    ASSERT_EQ(VarBstrFromR8(d, kDE, 0, &b), S_OK);
    double back = 0;
    ASSERT_EQ(VarR8FromStr(b.b, kDE, 0, &back), S_OK) << b.u8();
    // The round trip does not return the same bits for the neighbour of DBL_MAX: its 15-digit text
    // reads back as DBL_MAX, so only the sign is taken from d.
    EXPECT_EQ(back, d > 0 ? DBL_MAX : -DBL_MAX) << b.u8();
  }
}

// The value is rounded as decimal text, not as a double: "1.005" becomes 1.01, although the
// nearest double lies just below 1.005 and would round to 1.00. The sign is decided after
// rounding, so "-0.001" loses it.
TEST(NumberFormat, LocaleDefaults) {
  struct Case {
    LCID lcid;
    const char16_t* value;
    const char* text;
  } cases[] = {
      {kUS, u"1234567.891", "1,234,567.89"},
      {kGB, u"1234567.891", "1,234,567.89"},
      {kDE, u"1234567.891", "1.234.567,89"},
      {kNeutral, u"1234567.891", "1,234,567.89"},
      {kUS, u"-1234.5", "-1,234.50"},
      {kUS, u"0.5", "0.50"},
      {kUS, u".5", "0.50"},
      {kUS, u"1.005", "1.01"},      // the digits round half up
      {kUS, u"999.995", "1,000.00"},
      {kUS, u"-0.001", "0.00"},     // no sign on a zero
      {kUS, u"123", "123.00"},
      {0x4009, u"12345678", "1,23,45,678.00"},  // en-IN groups 3;2
  };
  for (const Case& c : cases) {
    char16_t buf[64];
    int n = GetNumberFormatW(c.lcid, 0, c.value, nullptr, buf, 64);
    EXPECT_EQ(U8(buf), c.text) << U8(c.value);
    // The expected texts are ASCII, so their byte count equals the number of UTF-16 units: "0.50"
    // has four and the call returns 5.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)) + 1) << "the length with the terminating NUL";
  }
}

TEST(NumberFormat, CallersFormat) {
  // The separators are writable arrays because NUMBERFMTW holds non-const pointers to them, and
  // they must outlive every call that uses the format.
  char16_t dec[] = u",", thou[] = u" ";
  // The numbers in a format are the fraction digits, the leading zero, the grouping and, last, the
  // negative order. Grouping 0 writes no separators and 32 writes a group of three, then groups of
  // two, so 1234567 becomes "12 34 567,00". Negative orders 0, 2, 3 and 4 give "(5,0)", "- 5,0",
  // "5,0-" and "5,0 -".
  struct Case {
    NUMBERFMTW fmt;
    const char16_t* value;
    const char* text;
  } cases[] = {
      {{0, 1, 3, dec, thou, 1}, u"1234567.5", "1 234 568"},
      {{3, 1, 0, dec, thou, 1}, u"1234.5", "1234,500"},
      {{2, 0, 3, dec, thou, 1}, u"0.25", ",25"},
      {{2, 1, 32, dec, thou, 1}, u"1234567", "12 34 567,00"},
      {{1, 1, 3, dec, thou, 0}, u"-5", "(5,0)"},
      {{1, 1, 3, dec, thou, 2}, u"-5", "- 5,0"},
      {{1, 1, 3, dec, thou, 3}, u"-5", "5,0-"},
      {{1, 1, 3, dec, thou, 4}, u"-5", "5,0 -"},
  };
  // The locale is US throughout, so the comma and the blank in the results can only come from the
  // caller's format.
  for (const Case& c : cases) {
    char16_t buf[64];
    ASSERT_GT(GetNumberFormatW(kUS, 0, c.value, &c.fmt, buf, 64), 0) << U8(c.value);
    EXPECT_EQ(U8(buf), c.text) << U8(c.value);
  }
}

TEST(NumberFormat, Failures) {
  // Eight units hold "1.00" with its terminator but not the 13 that "1,234,567.00" needs, so only
  // the long value fails for lack of room.
  char16_t buf[8];
  struct Case {
    LCID lcid;
    DWORD flags;
    const char16_t* value;
    int cch;
    DWORD error;
  } cases[] = {
      {kUS, 0, u"abc", 8, ERROR_INVALID_PARAMETER},     {kUS, 0, u"1e5", 8, ERROR_INVALID_PARAMETER},
      {kUS, 0, u" 1", 8, ERROR_INVALID_PARAMETER},      {kUS, 0, u"-", 8, ERROR_INVALID_PARAMETER},
      {kUS, 0, u"1234567", 8, ERROR_INSUFFICIENT_BUFFER}, {0x1234, 0, u"1", 8, ERROR_INVALID_PARAMETER},
      {kUS, 0x8, u"1", 8, ERROR_INVALID_FLAGS},
  };
  for (const Case& c : cases) {
    // Clears the code left by the previous row, which could otherwise make a call that sets no
    // error appear to pass.
    SetLastError(0);
    EXPECT_EQ(GetNumberFormatW(c.lcid, c.flags, c.value, nullptr, buf, c.cch), 0) << U8(c.value);
    EXPECT_EQ(GetLastError(), c.error) << U8(c.value);
  }
  EXPECT_EQ(GetNumberFormatW(kUS, 0, u"1234567", nullptr, nullptr, 0), 13) << "the size asked for";
  char16_t dec[] = u".", thou[] = u",";
  NUMBERFMTW fmt = {2, 1, 3, dec, thou, 1};
  SetLastError(0);
  // The format itself is valid, so the failure comes from joining a flag about locale settings
  // with a format that replaces them.
  EXPECT_EQ(GetNumberFormatW(kUS, LOCALE_NOUSEROVERRIDE, u"1", &fmt, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  // The orders run from 0 to 4, so 5 is the first value out of range; the rest of the format stays
  // valid.
  fmt.NegativeOrder = 5;
  EXPECT_EQ(GetNumberFormatW(kUS, 0, u"1", &fmt, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
