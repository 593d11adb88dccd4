// VariantChangeTypeEx: numbers, texts, booleans, NULL and EMPTY, objects, references and
// in-place conversion, in locales 0, 1033, 2057 and 1031.
#include <cmath>
#include <limits>

#include "test_convert_util.h"

using namespace convert_test;

namespace {

constexpr LCID kNeutral = 0, kUS = 1033, kGB = 2057, kDE = 1031;

// The integer value of a converted VARIANT of any integer type.
long double NumberOf(const VARIANT& v) {
  // The wide return type matters for 64-bit values: where long double has a 64-bit significand,
  // 18446744073709551615 keeps its last digit, while a double would round it to 2^64.
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    case VT_I4: case VT_INT: return v.lVal;
    case VT_I8: return v.llVal;
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: case VT_UINT: return v.ulVal;
    case VT_UI8: return v.ullVal;
    case VT_R4: return v.fltVal;
    case VT_R8: case VT_DATE: return v.dblVal;
    case VT_CY: return v.cyVal.int64;  // in units of 1/10000
    case VT_BOOL: return v.boolVal;
    // NaN equals nothing, itself included, so a result of an unexpected type fails every
    // comparison instead of passing as some number. VT_DECIMAL ends up here too and needs its own
    // check.
    default: return std::numeric_limits<long double>::quiet_NaN();
  }
}

// The value is looked at only when the conversion succeeds; in rows that expect a failure it is a
// filler.
struct TextCase {
  const char16_t* text;
  LCID lcid;
  VARTYPE vt;
  HRESULT hr;
  long double value;  // for VT_CY in units of 1/10000
};

TEST(ChangeType, TextToNumbers) {
  const TextCase cases[] = {
      // ranges: a value that does not fit overflows, never wraps
      {u"255", kUS, VT_UI1, S_OK, 255},
      {u"300", kUS, VT_UI1, DISP_E_OVERFLOW, 0},
      {u"-1", kUS, VT_UI1, DISP_E_OVERFLOW, 0},
      {u"-128", kUS, VT_I1, S_OK, -128},
      {u"128", kUS, VT_I1, DISP_E_OVERFLOW, 0},
      {u"32767", kUS, VT_I2, S_OK, 32767},
      {u"32768", kUS, VT_I2, DISP_E_OVERFLOW, 0},
      {u"-2147483648", kUS, VT_I4, S_OK, -2147483648.0L},
      {u"2147483648", kUS, VT_I4, DISP_E_OVERFLOW, 0},
      {u"4294967295", kUS, VT_UI4, S_OK, 4294967295.0L},
      {u"4294967296", kUS, VT_UI4, DISP_E_OVERFLOW, 0},
      {u"9223372036854775807", kUS, VT_I8, S_OK, 9223372036854775807.0L},
      {u"18446744073709551615", kUS, VT_UI8, S_OK, 18446744073709551615.0L},
      {u"18446744073709551616", kUS, VT_UI8, DISP_E_OVERFLOW, 0},
      {u"1e400", kUS, VT_R8, DISP_E_OVERFLOW, 0},
      {u"1e39", kUS, VT_R4, DISP_E_OVERFLOW, 0},
      // rounding half to even
      {u"2.5", kUS, VT_I4, S_OK, 2},
      {u"3.5", kUS, VT_I4, S_OK, 4},
      {u"-2.5", kUS, VT_I4, S_OK, -2},
      {u"2.5000001", kUS, VT_I4, S_OK, 3},
      {u"0.5", kUS, VT_UI1, S_OK, 0},
      {u"255.5", kUS, VT_UI1, DISP_E_OVERFLOW, 0},
      {u"254.5", kUS, VT_UI1, S_OK, 254},
      {u"1.00005", kUS, VT_CY, S_OK, 10000},
      {u"1.00015", kUS, VT_CY, S_OK, 10002},
      {u"1.23456", kUS, VT_CY, S_OK, 12346},
      // forms: blanks, signs, parentheses, currency, exponents, hexadecimal and octal
      {u" 42 ", kUS, VT_I4, S_OK, 42},
      {u"+7", kUS, VT_I4, S_OK, 7},
      {u"(5)", kUS, VT_I4, S_OK, -5},
      {u"5-", kUS, VT_I4, S_OK, -5},
      {u"$5.25", kUS, VT_CY, S_OK, 52500},
      {u"1.5E+2", kUS, VT_I4, S_OK, 150},
      {u"1e3", kUS, VT_I2, S_OK, 1000},
      {u"&HFF", kUS, VT_I4, S_OK, 255},
      {u"&HFFFF", kUS, VT_I2, S_OK, -1},
      {u"&H10000", kUS, VT_I2, DISP_E_OVERFLOW, 0},
      {u"&O17", kUS, VT_I4, S_OK, 15},
      // separators of the locale: groups are skipped in the integer part
      {u"1,234.5", kUS, VT_R8, S_OK, 1234.5},
      {u"1,234.5", kGB, VT_R8, S_OK, 1234.5},
      {u"1,234.5", kNeutral, VT_R8, S_OK, 1234.5},
      {u"1.234,5", kDE, VT_R8, S_OK, 1234.5},
      {u"2,5", kDE, VT_I4, S_OK, 2},
      {u"2,5", kUS, VT_I4, S_OK, 25},
      {u"1.5", kDE, VT_R8, S_OK, 15},
      {u"0,1", kDE, VT_R8, S_OK, 0.1},
      // not numbers
      {u"", kUS, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"   ", kUS, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"abc", kUS, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"12a", kUS, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"1.2.3", kUS, VT_R8, DISP_E_TYPEMISMATCH, 0},
      {u"--1", kUS, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"(5", kUS, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"1e", kUS, VT_R8, DISP_E_TYPEMISMATCH, 0},
  };
  for (const TextCase& c : cases) {
    Var src, dst;
    Var::Text(src, c.text);
    HRESULT hr = VariantChangeTypeEx(&dst, &src, c.lcid, 0, c.vt);
    EXPECT_EQ(hr, c.hr) << U8(c.text) << " lcid " << c.lcid << " vt " << c.vt;
    // The second condition keeps an unexpected success from being compared with a filler value,
    // which would only add a misleading message.
    if (SUCCEEDED(hr) && hr == c.hr) {
      EXPECT_EQ(dst->vt, c.vt) << U8(c.text);
      // Floating results may differ by a few units in the last place; integers and currency have
      // to match exactly.
      if (c.vt == VT_R8 || c.vt == VT_R4)
        EXPECT_DOUBLE_EQ(static_cast<double>(NumberOf(dst.v)), static_cast<double>(c.value)) << U8(c.text);
      else
        EXPECT_EQ(NumberOf(dst.v), c.value) << U8(c.text);
    } else if (FAILED(hr)) {
      // The constructor of Var left the destination as VT_EMPTY, so any other type here means that
      // a failed call wrote to it.
      EXPECT_EQ(dst->vt, VT_EMPTY) << "the destination is left as it was: " << U8(c.text);
    }
  }
}

struct NumberCase {
  double value;
  VARTYPE vt;
  HRESULT hr;
  long double expected;
};

// The limits apply to the rounded value: -0.5 becomes 0 and fits a byte, -0.6 becomes -1 and
// overflows. Currency multiplies by 10000 first, so 9e14 becomes 9e18 and fits 64 bits, while 1e15
// becomes 1e19 and does not. A boolean is not rounded at all: 0.25 is true because it is not zero.
// NaN is reported as an overflow.
TEST(ChangeType, DoublesToIntegersRoundHalfToEvenAndOverflow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const NumberCase cases[] = {
      {2.5, VT_I4, S_OK, 2},           {3.5, VT_I4, S_OK, 4},          {-2.5, VT_I2, S_OK, -2},
      {-3.5, VT_I8, S_OK, -4},         {2.4999, VT_I4, S_OK, 2},       {0.5, VT_UI1, S_OK, 0},
      {-0.5, VT_UI1, S_OK, 0},         {-0.6, VT_UI1, DISP_E_OVERFLOW, 0},
      {255.5, VT_UI1, DISP_E_OVERFLOW, 0},                             {254.5, VT_UI1, S_OK, 254},
      {1e10, VT_I4, DISP_E_OVERFLOW, 0},                               {2147483647.4, VT_I4, S_OK, 2147483647},
      {9.3e18, VT_I8, DISP_E_OVERFLOW, 0},                             {1.8e19, VT_UI8, S_OK, 1.8e19L},
      {nan, VT_I4, DISP_E_OVERFLOW, 0},                                {1.00004, VT_CY, S_OK, 10000},
      {1.00006, VT_CY, S_OK, 10001},
      {9e14, VT_CY, S_OK, 9e18L},       {1e15, VT_CY, DISP_E_OVERFLOW, 0},
      {3e38, VT_R4, S_OK, 3e38f},       {1e39, VT_R4, DISP_E_OVERFLOW, 0},
      {2958465.5, VT_DATE, S_OK, 2958465.5}, {2958466.0, VT_DATE, DISP_E_OVERFLOW, 0},
      {-657435.0, VT_DATE, DISP_E_OVERFLOW, 0}, {0.25, VT_BOOL, S_OK, -1}, {0.0, VT_BOOL, S_OK, 0},
  };
  for (const NumberCase& c : cases) {
    Var src, dst;
    src->vt = VT_R8;
    src->dblVal = c.value;
    HRESULT hr = VariantChangeTypeEx(&dst, &src, kUS, 0, c.vt);
    EXPECT_EQ(hr, c.hr) << c.value << " to vt " << c.vt;
    if (SUCCEEDED(hr) && hr == c.hr) {
      EXPECT_EQ(dst->vt, c.vt);
      // The expected value is narrowed to float first, since 3e38 has no exact float and the wider
      // value would not match.
      if (c.vt == VT_R4)
        EXPECT_FLOAT_EQ(dst->fltVal, static_cast<float>(c.expected));
      else
        EXPECT_EQ(NumberOf(dst.v), c.expected) << c.value << " to vt " << c.vt;
    }
  }
}

TEST(ChangeType, IntegersBetweenWidthsCheckTheRange) {
  struct Case {
    VARTYPE from;
    LONGLONG value;
    VARTYPE to;
    HRESULT hr;
  } cases[] = {
      {VT_I4, 200, VT_UI1, S_OK},          {VT_I4, 256, VT_UI1, DISP_E_OVERFLOW}, {VT_I2, -1, VT_UI4, DISP_E_OVERFLOW},
      {VT_I4, -1, VT_UI8, DISP_E_OVERFLOW}, {VT_I8, 1LL << 40, VT_I4, DISP_E_OVERFLOW},
      {VT_I2, -129, VT_I1, DISP_E_OVERFLOW}, {VT_I8, 1LL << 40, VT_R8, S_OK}, {VT_I4, 7, VT_CY, S_OK},
      {VT_I8, 1LL << 62, VT_CY, DISP_E_OVERFLOW},
  };
  for (const Case& c : cases) {
    Var src, dst;
    src->vt = c.from;
    // This writes all eight bytes of the union, so the narrower types are corrected below. For a
    // VT_I4 of -1 only the low four bytes stay set, and code that read eight bytes by mistake
    // would see 4294967295 instead of -1.
    src->llVal = c.value;
    if (c.from == VT_I4) src->llVal = static_cast<LONG>(c.value) & 0xFFFFFFFFLL;  // keep the upper bytes clean
    if (c.from == VT_I2) {
      src->llVal = 0;
      src->iVal = static_cast<SHORT>(c.value);
    }
    HRESULT hr = VariantChangeTypeEx(&dst, &src, kUS, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.value << " " << c.from << " to " << c.to;
    if (SUCCEEDED(hr)) {
      // NumberOf returns currency in its raw units, so an expected 7 has to be 70000 for that
      // target.
      long double expected = c.to == VT_CY ? c.value * 10000.0L : static_cast<long double>(c.value);
      EXPECT_EQ(NumberOf(dst.v), expected);
    }
  }
}

// Sets the integer field of the type's width, the other bytes zero.
void SetInteger(VARIANT& v, VARTYPE vt, long long value) {
  // Clearing comes first because the narrow fields share these bytes and overwrite only part of
  // them. Signed and unsigned fields of one width share their bits as well: writing -1 through
  // uiVal stores 0xFFFF, which iVal reads as -1. Currency takes the default branch, since its
  // 64-bit count lies in the same place as llVal.
  v.llVal = 0;
  v.vt = vt;
  switch (vt) {
    case VT_I1: case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_I2: case VT_UI2: case VT_BOOL: v.uiVal = static_cast<USHORT>(value); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: v.ulVal = static_cast<ULONG>(value); break;
    default: v.llVal = value; break;
  }
}

// Between signed and unsigned types of one width the bits are kept; a boolean true is all bits
// set for an unsigned type and -1 as a decimal; currency and 64-bit integers round half to even
// and check the currency's range.
TEST(ChangeType, SameWidthKeepsTheBitsAndCurrencyRoundsToEven) {
  // Currency rows show rounding on the ten-thousandths: -25000 is -2.5 and goes to the even -2,
  // while -25001 is past the half and goes to -3. The largest currency, 922337203685477.5807,
  // rounds up to ...478 as an integer, but that integer cannot go back: times 10000 it is
  // 9223372036854780000, above INT64_MAX. The 64-bit pair is the exception to keeping bits, so -1
  // as VT_I8 does not become a VT_UI8.
  struct Case {
    VARTYPE from;
    long long value;  // the bits, for VT_CY in units of 1/10000
    VARTYPE to;
    HRESULT hr;
    long double expected;  // for VT_CY in units of 1/10000
  } cases[] = {
      {VT_I1, -1, VT_UI1, S_OK, 255},
      {VT_UI1, 255, VT_I1, S_OK, -1},
      {VT_I2, -1, VT_UI2, S_OK, 65535},
      {VT_UI2, 65535, VT_I2, S_OK, -1},
      {VT_UI2, 32768, VT_I2, S_OK, -32768},
      {VT_I4, -1, VT_UI4, S_OK, 4294967295.0L},
      {VT_UI4, 4294967295LL, VT_I4, S_OK, -1},
      {VT_INT, -2, VT_UINT, S_OK, 4294967294.0L},
      {VT_UI4, 4294967295LL, VT_INT, S_OK, -1},
      {VT_I8, -1, VT_UI8, DISP_E_OVERFLOW, 0},  // 64 bits and other widths check the range
      {VT_UI4, 4294967295LL, VT_I2, DISP_E_OVERFLOW, 0},
      {VT_BOOL, -1, VT_UI1, S_OK, 255},
      {VT_BOOL, -1, VT_UI2, S_OK, 65535},
      {VT_BOOL, -1, VT_UI4, S_OK, 4294967295.0L},
      {VT_BOOL, -1, VT_UI8, S_OK, 18446744073709551615.0L},
      {VT_BOOL, -1, VT_I1, S_OK, -1},
      {VT_CY, 25000, VT_I8, S_OK, 2},
      {VT_CY, 35000, VT_I8, S_OK, 4},
      {VT_CY, -25000, VT_I8, S_OK, -2},
      {VT_CY, -25001, VT_I8, S_OK, -3},
      {VT_CY, INT64_MAX, VT_I8, S_OK, 922337203685478.0L},
      {VT_CY, INT64_MIN, VT_I8, S_OK, -922337203685478.0L},
      {VT_I8, 922337203685477LL, VT_CY, S_OK, 9223372036854770000.0L},
      {VT_I8, 922337203685478LL, VT_CY, DISP_E_OVERFLOW, 0},
      {VT_I8, -922337203685477LL, VT_CY, S_OK, -9223372036854770000.0L},
      {VT_I8, -922337203685478LL, VT_CY, DISP_E_OVERFLOW, 0},
      {VT_UI8, 922337203685478LL, VT_CY, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    Var src, dst;
    SetInteger(src.v, c.from, c.value);
    HRESULT hr = VariantChangeTypeEx(&dst, &src, kUS, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.value << " vt " << c.from << " to " << c.to;
    if (SUCCEEDED(hr) && hr == c.hr) {
      EXPECT_EQ(NumberOf(dst.v), c.expected) << c.value << " vt " << c.from << " to " << c.to;
    }
  }
  // A boolean becomes the decimal -1 whatever non-zero value it holds.
  for (SHORT b : {-1, 1, 5}) {
    Var src, dst;
    SetInteger(src.v, VT_BOOL, b);
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_DECIMAL), S_OK);
    // The raw values 1 and 5 are there to show that the number is not copied: 5 copied as it
    // stands would give 5 here, and without the sign.
    EXPECT_EQ(dst->decVal.Lo64, 1u) << b;
    EXPECT_EQ(dst->decVal.sign, DECIMAL_NEG) << b;
    EXPECT_EQ(dst->decVal.scale, 0) << b;
  }
}

TEST(ChangeType, NumbersToTextUseFifteenDigitsAndTheLocalesSeparator) {
  struct Case {
    double value;
    const char* us;  // locales 0, 1033 and 2057 write "."
    const char* de;
  } cases[] = {
      {0.1 + 0.2, "0.3", "0,3"},
      {1e20, "1E+20", "1E+20"},
      {1.5e-7, "0.00000015", "0,00000015"},
      {-1234.5678, "-1234.5678", "-1234,5678"},
      {123456789012345678.0, "1.23456789012346E+17", "1,23456789012346E+17"},
      {1e15, "1E+15", "1E+15"},
      {100000000000000.0, "100000000000000", "100000000000000"},
      {0.0001, "0.0001", "0,0001"},
      {2.0 / 3.0, "0.666666666666667", "0,666666666666667"},
      {-0.0, "0", "0"},
  };
  for (const Case& c : cases) {
    for (LCID lcid : {kNeutral, kUS, kGB, kDE}) {
      Var src, dst;
      src->vt = VT_R8;
      src->dblVal = c.value;
      ASSERT_EQ(VariantChangeTypeEx(&dst, &src, lcid, 0, VT_BSTR), S_OK);
      // The string field may be read only once the type is known to be VT_BSTR, hence the
      // assertion before the comparison.
      ASSERT_EQ(dst->vt, VT_BSTR);
      EXPECT_EQ(B8(dst->bstrVal), lcid == kDE ? c.de : c.us) << c.value << " lcid " << lcid;
      // and the text reads back in the same locale
      Var back;
      ASSERT_EQ(VariantChangeTypeEx(&back, &dst, lcid, 0, VT_R8), S_OK) << B8(dst->bstrVal);
      // The comparison is with the number the text stands for, not with c.value, because 15 digits
      // can lose the end of a double: 2.0 / 3.0 comes back as 0.666666666666667. The US text is
      // used since stod expects "." in the C locale.
      EXPECT_DOUBLE_EQ(back->dblVal, std::stod(c.us)) << B8(dst->bstrVal);
    }
  }
  struct Other {
    VARTYPE vt;
    LONGLONG bits;
    const char* us;
    const char* de;
  } others[] = {
      {VT_I4, -42, "-42", "-42"},
      {VT_UI8, -1, "18446744073709551615", "18446744073709551615"},
      {VT_I8, INT64_MIN, "-9223372036854775808", "-9223372036854775808"},
      {VT_CY, 12345, "1.2345", "1,2345"},
      {VT_CY, 15000, "1.5", "1,5"},
      {VT_CY, 10000, "1", "1"},
      {VT_CY, -5, "-0.0005", "-0,0005"},
  };
  for (const Other& o : others) {
    for (LCID lcid : {kUS, kDE}) {
      Var src, dst;
      src->vt = o.vt;
      // Setting all eight bytes suits the 64-bit types and currency; -1 then reads as
      // 18446744073709551615 for VT_UI8. The VT_I4 case narrows the value so that its upper bytes
      // are zero.
      src->llVal = o.bits;
      if (o.vt == VT_I4) src->llVal = static_cast<ULONG>(o.bits);
      ASSERT_EQ(VariantChangeTypeEx(&dst, &src, lcid, 0, VT_BSTR), S_OK);
      EXPECT_EQ(B8(dst->bstrVal), lcid == kDE ? o.de : o.us);
    }
  }
  Var f, t;
  f->vt = VT_R4;
  // Widened to double, 0.1f is about 0.100000001490116 at 15 digits, so the text "0.1" shows that
  // the float's own shorter limit was applied.
  f->fltVal = 0.1f;
  ASSERT_EQ(VariantChangeTypeEx(&t, &f, kUS, 0, VT_BSTR), S_OK);
  EXPECT_EQ(B8(t->bstrVal), "0.1") << "floats use 7 digits";
}

TEST(ChangeType, Booleans) {
  // VT_BOOL to text: the number without flags, the words with the flags.
  struct ToText {
    VARIANT_BOOL b;
    USHORT flags;
    LCID lcid;
    const char* text;
  } toText[] = {
      {VARIANT_TRUE, 0, kUS, "-1"},
      {VARIANT_FALSE, 0, kUS, "0"},
      {VARIANT_TRUE, VARIANT_ALPHABOOL, kDE, "True"},
      {VARIANT_FALSE, VARIANT_ALPHABOOL, kUS, "False"},
      {VARIANT_TRUE, VARIANT_LOCALBOOL, kDE, "Wahr"},
      {VARIANT_FALSE, VARIANT_LOCALBOOL, kDE, "Falsch"},
      {VARIANT_TRUE, VARIANT_LOCALBOOL, kGB, "True"},
  };
  // The two flags differ in German: VARIANT_ALPHABOOL writes the English "True" whatever the
  // locale, and VARIANT_LOCALBOOL writes "Wahr". With neither flag the text is the number -1 or 0.
  for (const ToText& c : toText) {
    Var src, dst;
    src->vt = VT_BOOL;
    src->boolVal = c.b;
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, c.lcid, c.flags, VT_BSTR), S_OK);
    EXPECT_EQ(B8(dst->bstrVal), c.text);
  }
  // Text to VT_BOOL: the words (the locale's with VARIANT_LOCALBOOL) or any number.
  struct FromText {
    const char16_t* text;
    USHORT flags;
    LCID lcid;
    HRESULT hr;
    VARIANT_BOOL b;
  } fromText[] = {
      {u"True", 0, kUS, S_OK, VARIANT_TRUE},
      {u" false ", 0, kUS, S_OK, VARIANT_FALSE},
      {u"TRUE", 0, kDE, S_OK, VARIANT_TRUE},
      {u"wahr", VARIANT_LOCALBOOL, kDE, S_OK, VARIANT_TRUE},
      {u"#TRUE#", 0, kUS, S_OK, VARIANT_TRUE},
      {u" #false# ", 0, kDE, S_OK, VARIANT_FALSE},
      {u"#TRUE", 0, kUS, DISP_E_TYPEMISMATCH, 0},
      {u"Falsch", VARIANT_LOCALBOOL, kDE, S_OK, VARIANT_FALSE},
      {u"Wahr", 0, kDE, DISP_E_TYPEMISMATCH, 0},
      {u"-1", 0, kUS, S_OK, VARIANT_TRUE},
      {u"0", 0, kUS, S_OK, VARIANT_FALSE},
      {u"2.5", 0, kUS, S_OK, VARIANT_TRUE},
      {u"0.0", 0, kUS, S_OK, VARIANT_FALSE},
      {u"0,0", 0, kDE, S_OK, VARIANT_FALSE},
      {u"yes", 0, kUS, DISP_E_TYPEMISMATCH, 0},
      {u"", 0, kUS, DISP_E_TYPEMISMATCH, 0},
  };
  // The English words are accepted in German without a flag, but "Wahr" needs VARIANT_LOCALBOOL.
  // Case and surrounding blanks do not matter, and the # signs must stand on both sides. Other
  // text is parsed as a number by the locale's rules, so "2.5" is true and "0,0" in German is
  // false.
  for (const FromText& c : fromText) {
    Var src, dst;
    Var::Text(src, c.text);
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, c.lcid, c.flags, VT_BOOL), c.hr) << U8(c.text);
    if (c.hr == S_OK) {
      EXPECT_EQ(dst->boolVal, c.b) << U8(c.text);
    }
  }
  // VT_BOOL is the 16-bit integer -1 or 0; an unsigned type takes its bits.
  struct ToNumber {
    VARTYPE vt;
    HRESULT hr;
    long double value;
  } toNumber[] = {{VT_I4, S_OK, -1}, {VT_I1, S_OK, -1}, {VT_R8, S_OK, -1}, {VT_CY, S_OK, -10000},
                  {VT_UI1, S_OK, 255}, {VT_UI4, S_OK, 4294967295.0L}};
  for (const ToNumber& c : toNumber) {
    Var src, dst;
    src->vt = VT_BOOL;
    src->boolVal = VARIANT_TRUE;
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, c.vt), c.hr) << c.vt;
    if (c.hr == S_OK) {
      EXPECT_EQ(NumberOf(dst.v), c.value) << c.vt;
    }
  }
  Var n, b;
  n->vt = VT_I4;
  n->lVal = 5;
  ASSERT_EQ(VariantChangeTypeEx(&b, &n, kUS, 0, VT_BOOL), S_OK);
  EXPECT_EQ(b->boolVal, VARIANT_TRUE) << "true is -1, whatever the number";
}

TEST(ChangeType, NullAndEmpty) {
  const VARTYPE targets[] = {VT_I2, VT_I4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_BOOL, VT_DECIMAL, VT_UI1, VT_I8};
  for (VARTYPE vt : targets) {
    // New variants in each round keep the result for one target type from hiding what happens with
    // the next.
    Var null, dst;
    null->vt = VT_NULL;
    EXPECT_EQ(VariantChangeTypeEx(&dst, &null, kUS, 0, vt), DISP_E_TYPEMISMATCH) << vt;
    EXPECT_EQ(dst->vt, VT_EMPTY);
    Var empty, zero;
    // The source was only initialised, which makes it VT_EMPTY; each target then receives its own
    // zero value, unlike VT_NULL, which these targets refuse.
    EXPECT_EQ(VariantChangeTypeEx(&zero, &empty, kUS, 0, vt), S_OK) << vt;
    EXPECT_EQ(zero->vt, vt);
    if (vt == VT_BSTR) {
      ASSERT_NE(zero->bstrVal, nullptr) << "an empty string, not NULL";
      EXPECT_EQ(SysStringLen(zero->bstrVal), 0u);
    } else if (vt == VT_DECIMAL) {
      // NumberOf has no case for decimals and would return NaN, so the mantissa is read directly.
      EXPECT_EQ(zero->decVal.Lo64, 0u);
    } else {
      EXPECT_EQ(NumberOf(zero.v), 0) << vt;
    }
  }
  // NULL becomes NULL only, not even EMPTY; every value becomes NULL.
  Var null, dst;
  null->vt = VT_NULL;
  EXPECT_EQ(VariantChangeTypeEx(&dst, &null, kUS, 0, VT_NULL), S_OK);
  EXPECT_EQ(dst->vt, VT_NULL);
  // Gives the destination a type of its own before the failing call. It would otherwise still be
  // VT_NULL from the line above, and the check below could not name a value set on purpose.
  dst->vt = VT_I2;
  EXPECT_EQ(VariantChangeTypeEx(&dst, &null, kUS, 0, VT_EMPTY), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dst->vt, VT_I2) << "the destination is left as it was";
  Var empty;
  // EMPTY has a zero for numbers and texts but no object to stand for it, so the conversion fails
  // instead of giving a null pointer.
  EXPECT_EQ(VariantChangeTypeEx(&dst, &empty, kUS, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  Var i4, text, r8;
  i4->vt = VT_I4;
  Var::Text(text, u"x");
  r8->vt = VT_R8;
  for (VARIANT* v : {&empty.v, &i4.v, &text.v, &r8.v}) {
    Var result;
    EXPECT_EQ(VariantChangeTypeEx(&result, v, kUS, 0, VT_NULL), S_OK) << v->vt;
    EXPECT_EQ(result->vt, VT_NULL);
  }
}

TEST(ChangeType, DecimalsConvertExactly) {
  struct Case {
    const char16_t* text;
    LCID lcid;
    VARTYPE vt;
    HRESULT hr;
    const char* back;  // the result as text in 1033
  } cases[] = {
      {u"79228162514264337593543950335", kUS, VT_DECIMAL, S_OK, "79228162514264337593543950335"},
      {u"79228162514264337593543950336", kUS, VT_DECIMAL, DISP_E_OVERFLOW, nullptr},
      {u"-0.0000000000000000000000000001", kUS, VT_DECIMAL, S_OK, "-0.0000000000000000000000000001"},
      {u"1234567890,123456789", kDE, VT_DECIMAL, S_OK, "1234567890.123456789"},
      {u"2.5", kUS, VT_I4, S_OK, "2"},
  };
  // The result is always read back as US text, so the German input with its comma must return with
  // a point; this shows that the decimal itself carries no locale.
  for (const Case& c : cases) {
    Var src, dst;
    Var::Text(src, c.text);
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, c.lcid, 0, c.vt), c.hr) << U8(c.text);
    if (c.hr != S_OK) continue;
    Var text;
    ASSERT_EQ(VariantChangeTypeEx(&text, &dst, kUS, 0, VT_BSTR), S_OK);
    EXPECT_EQ(B8(text->bstrVal), c.back);
  }
  // Doubles become decimals of their 15-digit text; decimals round half to even to integers.
  Var r8, dec;
  r8->vt = VT_R8;
  // The double nearest to 0.1 has a long binary tail, and converting it exactly would fill the
  // mantissa. Going by the 15-digit text gives 1 with scale 1.
  r8->dblVal = 0.1;
  ASSERT_EQ(VariantChangeTypeEx(&dec, &r8, kUS, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(dec->decVal.scale, 1);
  EXPECT_EQ(dec->decVal.Lo64, 1u);
  // The largest decimal is about 7.9e28, so 1e30 cannot be held at any scale.
  r8->dblVal = 1e30;
  EXPECT_EQ(VariantChangeTypeEx(&dec, &r8, kUS, 0, VT_DECIMAL), DISP_E_OVERFLOW);
  Var half, i4;
  Var::Text(half, u"-3.5");
  // Source and destination are the same variant here, so the string is replaced by its decimal.
  // The next step rounds -3.5 to the even neighbour -4.
  ASSERT_EQ(VariantChangeTypeEx(&half, &half, kUS, 0, VT_DECIMAL), S_OK);
  ASSERT_EQ(VariantChangeTypeEx(&i4, &half, kUS, 0, VT_I4), S_OK);
  EXPECT_EQ(i4->lVal, -4);
  Var cy, fromCy;
  cy->vt = VT_CY;
  cy->cyVal.int64 = -12345;
  // Currency keeps its four places: -12345 units become the mantissa 12345 with scale 4 and the
  // sign set, which is -1.2345.
  ASSERT_EQ(VariantChangeTypeEx(&fromCy, &cy, kUS, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(fromCy->decVal.scale, 4);
  EXPECT_EQ(fromCy->decVal.sign, DECIMAL_NEG);
  EXPECT_EQ(fromCy->decVal.Lo64, 12345u);
}

TEST(ChangeType, ReferencesAndInPlace) {
  // A VT_BYREF source is read through its reference and left unchanged.
  LONG n = 42;
  Var ref, text;
  ref->vt = VT_BYREF | VT_I4;
  ref->plVal = &n;
  ASSERT_EQ(VariantChangeTypeEx(&text, &ref, kUS, 0, VT_BSTR), S_OK);
  EXPECT_EQ(B8(text->bstrVal), "42");
  EXPECT_EQ(ref->vt, VT_BYREF | VT_I4);

  // The test owns this string. Clearing a VT_BYREF variant does not free what it points at, so it
  // has to be freed by hand once the conversions are done.
  BSTR s = SysAllocString(u"12,5");
  Var sref, dbl;
  sref->vt = VT_BYREF | VT_BSTR;
  sref->pbstrVal = &s;
  ASSERT_EQ(VariantChangeTypeEx(&dbl, &sref, kDE, 0, VT_R8), S_OK);
  EXPECT_EQ(dbl->dblVal, 12.5);
  Var copy;
  ASSERT_EQ(VariantChangeTypeEx(&copy, &sref, kDE, 0, VT_BSTR), S_OK);
  // Both the copy and the original are freed separately, so sharing one pointer would free the
  // same string twice.
  EXPECT_NE(copy->bstrVal, s) << "a by-reference string is copied";
  EXPECT_EQ(B8(copy->bstrVal), "12,5");
  SysFreeString(s);

  Var inner, outer, fromInner;
  inner->vt = VT_R8;
  inner->dblVal = 2.5;
  // The reference leads to a whole variant, whose own type decides the conversion: the inner
  // double 2.5 is found first and then rounded to the even 2.
  outer->vt = VT_BYREF | VT_VARIANT;
  outer->pvarVal = &inner.v;
  ASSERT_EQ(VariantChangeTypeEx(&fromInner, &outer, kUS, 0, VT_I4), S_OK);
  EXPECT_EQ(fromInner->lVal, 2);

  // A reference that points nowhere has to be reported as a type mismatch, not followed. Both
  // kinds are tried, one to a plain value and one to a variant, and the shared destination must
  // still be empty after the two failures.
  Var nullRef, out;
  nullRef->vt = VT_BYREF | VT_I4;
  nullRef->plVal = nullptr;
  EXPECT_EQ(VariantChangeTypeEx(&out, &nullRef, kUS, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  Var nullVarRef;
  nullVarRef->vt = VT_BYREF | VT_VARIANT;
  nullVarRef->pvarVal = nullptr;
  EXPECT_EQ(VariantChangeTypeEx(&out, &nullVarRef, kUS, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out->vt, VT_EMPTY);

  // In place: the source becomes the result; on failure it stays as it was.
  Var v;
  Var::Text(v, u"12");
  ASSERT_EQ(VariantChangeTypeEx(&v, &v, kUS, 0, VT_I4), S_OK);
  EXPECT_EQ(v->vt, VT_I4);
  EXPECT_EQ(v->lVal, 12);
  ASSERT_EQ(VariantChangeTypeEx(&v, &v, kUS, 0, VT_BSTR), S_OK);
  EXPECT_EQ(B8(v->bstrVal), "12");
  Var bad;
  Var::Text(bad, u"abc");
  // Keeping the pointer lets the test check that the very same string is still held after the
  // failure; comparing the text alone would also accept a replacement.
  BSTR before = bad->bstrVal;
  EXPECT_EQ(VariantChangeTypeEx(&bad, &bad, kUS, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad->vt, VT_BSTR);
  EXPECT_EQ(bad->bstrVal, before);

  // A destination that holds a value has it released (the leak checker watches).
  Var held, one;
  // The destination owns a string when the call begins. Overwriting it with the double without
  // clearing it first would leak that string, though every check here would still pass.
  Var::Text(held, u"old text");
  one->vt = VT_I4;
  one->lVal = 1;
  ASSERT_EQ(VariantChangeTypeEx(&held, &one, kUS, 0, VT_R8), S_OK);
  EXPECT_EQ(held->dblVal, 1.0);
  // The destination may be the variant a by-reference source points into.
  Var target, alias;
  Var::Text(target, u"7");
  alias->vt = VT_BYREF | VT_BSTR;
  alias->pbstrVal = &target->bstrVal;
  // The source reads the string that the destination owns, so the result must be worked out before
  // the destination is cleared; the other order would read freed memory. Afterwards the alias
  // points at a field that no longer holds a string and must not be read again.
  ASSERT_EQ(VariantChangeTypeEx(&target, &alias, kUS, 0, VT_I2), S_OK);
  EXPECT_EQ(target->vt, VT_I2);
  EXPECT_EQ(target->iVal, 7);
}

TEST(ChangeType, ObjectsGiveTheirValueProperty) {
  ValueObject obj;
  obj.value.vt = VT_BSTR;
  obj.value.bstrVal = SysAllocString(u"42");
  {
    // The inner block makes these variants release their references before the count is checked
    // after it.
    Var src, dst;
    src->vt = VT_DISPATCH;
    src->pdispVal = &obj;
    // Storing the pointer in the variant does not count as a reference, so this call supplies the
    // one that the destructor of src will release.
    obj.AddRef();
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_I4), S_OK);
    EXPECT_EQ(dst->lVal, 42);
    // A single conversion asks for the value once. The object answers with the string "42", which
    // is then converted to the integer like any other text.
    EXPECT_EQ(obj.invokes, 1);
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_BSTR), S_OK);
    EXPECT_EQ(B8(dst->bstrVal), "42");
    // VARIANT_NOVALUEPROP: the object is not asked.
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kUS, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    // The count still stands at the two earlier conversions, which proves that the flag stopped
    // the call before it reached the object.
    EXPECT_EQ(obj.invokes, 2);
    // The value property's failure is reported.
    obj.invokeResult = DISP_E_MEMBERNOTFOUND;
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_I4), DISP_E_MEMBERNOTFOUND);
    obj.invokeResult = S_OK;
    // An object whose value is the object again does not loop.
    obj.valueIsSelf = true;
    // The object hands out a new reference to itself with this answer. The conversion has to give
    // up and also release that reference, or the counts below would be one too high.
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_I4), DISP_E_TYPEMISMATCH);
    obj.valueIsSelf = false;
    // Between object types by QueryInterface.
    Var unk;
    ASSERT_EQ(VariantChangeTypeEx(&unk, &src, kUS, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(unk->vt, VT_UNKNOWN);
    EXPECT_EQ(unk->punkVal, static_cast<IUnknown*>(&obj));
    // The three references are the object's first one, the one in src and the one in unk. A higher
    // count would mean that one of the failed conversions above kept a reference.
    EXPECT_EQ(obj.refs(), 3u);
    Var disp;
    ASSERT_EQ(VariantChangeTypeEx(&disp, &unk, kUS, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(disp->pdispVal, &obj);
    // In place, the reference moves over.
    ASSERT_EQ(VariantChangeTypeEx(&disp, &disp, kUS, 0, VT_UNKNOWN), S_OK);
    // The fourth reference belongs to disp. Converting it in place takes the new interface and
    // gives up the old one, so the count does not grow.
    EXPECT_EQ(obj.refs(), 4u);
  }
  EXPECT_EQ(obj.refs(), 1u) << "every reference the conversions took was released";

  PlainObject plain;
  {
    Var src, dst;
    src->vt = VT_UNKNOWN;
    src->punkVal = &plain;
    plain.AddRef();
    // The failure from QueryInterface is passed on as it is when an interface was asked for. For a
    // number or a text the missing IDispatch means there is no value to read, which is a type
    // mismatch.
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeTypeEx(&dst, &src, kUS, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  }
  // The object lives on the stack and its Release only counts down, so the count can still be read
  // here; 1 means that the failed conversions kept nothing.
  EXPECT_EQ(plain.refs(), 1u);

  // A null object has no value to ask for, so it cannot become a number, but it can change into
  // the other object type and stays null.
  Var nullObj, dst;
  nullObj->vt = VT_DISPATCH;
  nullObj->pdispVal = nullptr;
  EXPECT_EQ(VariantChangeTypeEx(&dst, &nullObj, kUS, 0, VT_I4), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeTypeEx(&dst, &nullObj, kUS, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dst->vt, VT_UNKNOWN);
  EXPECT_EQ(dst->punkVal, nullptr);
  Var i4;
  i4->vt = VT_I4;
  EXPECT_EQ(VariantChangeTypeEx(&dst, &i4, kUS, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
}

// An error code converts only to its own type, so it cannot slip into a number or a text. The
// targets show two kinds of refusal: 15 is not a variant type at all and gives DISP_E_BADVARTYPE,
// while VT_VARIANT and by-reference types exist but cannot be produced.
TEST(ChangeType, TypesThatDoNotConvert) {
  Var err, dst;
  err->vt = VT_ERROR;
  err->scode = DISP_E_PARAMNOTFOUND;
  EXPECT_EQ(VariantChangeTypeEx(&dst, &err, kUS, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeTypeEx(&dst, &err, kUS, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeTypeEx(&dst, &err, kUS, 0, VT_ERROR), S_OK);
  EXPECT_EQ(dst->scode, DISP_E_PARAMNOTFOUND);
  Var i4;
  i4->vt = VT_I4;
  EXPECT_EQ(VariantChangeTypeEx(&dst, &i4, kUS, 0, VT_ERROR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeTypeEx(&dst, &i4, kUS, 0, 15), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeTypeEx(&dst, &i4, kUS, 0, VT_VARIANT), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeTypeEx(&dst, &i4, kUS, 0, VT_BYREF | VT_I4), DISP_E_TYPEMISMATCH);
  Var array;
  array->vt = VT_ARRAY | VT_I4;
  // The variant owns the array and destroys it when cleared, which is why the copy made below
  // needs an array of its own.
  array->parray = SafeArrayCreateVector(VT_I4, 0, 2);
  EXPECT_EQ(VariantChangeTypeEx(&dst, &array, kUS, 0, VT_I4), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeTypeEx(&dst, &array, kUS, 0, VT_ARRAY | VT_I4), S_OK);
  EXPECT_NE(dst->parray, array->parray) << "the same array type is copied";
  // A text conversion in a locale that does not exist.
  Var text;
  Var::Text(text, u"1");
  // The locale is looked up only when text is involved: the same unknown LCID fails here but does
  // no harm when an integer becomes a double.
  EXPECT_EQ(VariantChangeTypeEx(&dst, &text, 0x1234, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeTypeEx(&dst, &i4, 0x1234, 0, VT_R8), S_OK) << "no text, no locale needed";
}

// VariantChangeType converts in the user's default locale.
TEST(ChangeType, WithoutLocaleUsesTheUsersDefault) {
  // German is pinned because it makes the outcome depend on the locale: "1,5" is 1.5 there but
  // would read as 15 in US English. The destructor drops the pin at the end of the test, so later
  // tests follow the environment again.
  PinnedUserLocale pin("de_DE");
  Var src, dst;
  Var::Text(src, u"1,5");
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_R8), S_OK);
  EXPECT_EQ(dst->dblVal, 1.5);
  ASSERT_EQ(VariantChangeTypeEx(&dst, &src, LOCALE_USER_DEFAULT, 0, VT_R8), S_OK);
  EXPECT_EQ(dst->dblVal, 1.5);
}

}  // namespace
