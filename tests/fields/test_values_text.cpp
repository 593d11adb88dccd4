// The two texts of constant and expression values: the formula literal of every VARIANT type
// and the display text in the neutral form and in locales.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_values_support.h"

using namespace valuetest;
using quodex::test::QuodexServerTest;

namespace {

// Each text is asked of a newly created constant value, so nothing cached or left over from one
// case can reach the next. The helpers check the HRESULT themselves and hand back only the text,
// which leaves the tests free to compare whole tables.
class ValueTextTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMConstantValue> Constant(const VARIANT& value) {
    CComPtr<IVDMConstantValue> constant = Create<IVDMConstantValue>(CLSID_ConstantValue);
    if (constant) {
      EXPECT_EQ(constant->put_Value(value), S_OK);
    }
    return constant;
  }
  std::u16string ComputeText(const VARIANT& value) {
    CComBSTR text;
    EXPECT_EQ(Constant(value)->ComputeText(&text), S_OK);
    return Text(text);
  }
  std::u16string DisplayText(const VARIANT& value, LCID locale) {
    CComBSTR text;
    // The tests work with numeric LCIDs, and the cast hands the number on unchanged as the
    // interface's enumeration.
    EXPECT_EQ(Constant(value)->DisplayText(static_cast<KpLocale>(locale), &text), S_OK);
    return Text(text);
  }
};

// One row of the table: what names the row in a failure message, since all rows share one EXPECT.
struct TextCase {
  const char* what;
  CComVariant value;
  std::u16string text;
};

TEST_F(ValueTextTest, ComputeTextIsTheFormulaLiteralOfEveryType) {
  const double inf = std::numeric_limits<double>::infinity();
  // A currency is an integer scaled by 10000, so 12345 reads 1.2345. Doubles drop trailing zeros,
  // hence -12.50 gives -12.5. A date without a time becomes Date, a time on 30 December 1899
  // becomes Time, and anything with both becomes DateTime; day zero at midnight still counts as a
  // Date. For the string, each inner quote is doubled and one more is put at either end, so "abc"
  // with its quotes ends up with three on each side.
  const std::vector<TextCase> cases = {
      {"empty", CComVariant(), u""},
      {"null: the null date", Null(), u"Date(0, 0, 0)"},
      {"I1", Typed(VT_I1, -128), u"-128"},
      {"UI1", Typed(VT_UI1, 255), u"255"},
      {"I2", Typed(VT_I2, -32768), u"-32768"},
      {"UI2", Typed(VT_UI2, 65535), u"65535"},
      {"I4", Typed(VT_I4, INT32_MIN), u"-2147483648"},
      {"UI4", Typed(VT_UI4, UINT32_MAX), u"4294967295"},
      {"INT", Typed(VT_INT, -7), u"-7"},
      {"UINT", Typed(VT_UINT, 7u), u"7"},
      {"I8 lowest", Typed(VT_I8, INT64_MIN), u"-9223372036854775808"},
      {"I8 highest", Typed(VT_I8, INT64_MAX), u"9223372036854775807"},
      {"UI8 highest", Typed(VT_UI8, UINT64_MAX), u"18446744073709551615"},
      {"R8 2.5", Typed(VT_R8, 2.5), u"2.5"},
      {"R8 2.0", Typed(VT_R8, 2.0), u"2"},
      {"R8 -0.125", Typed(VT_R8, -0.125), u"-0.125"},
      {"R8 +infinity", Typed(VT_R8, inf), u"INF"},
      {"R8 -infinity", Typed(VT_R8, -inf), u"-INF"},
      {"R8 NaN has no literal of its own", Typed(VT_R8, std::nan("")), u"-INF"},
      {"R4 widened", Typed(VT_R4, 0.75f), u"0.75"},
      {"CY as a double", Typed(VT_CY, 12345), u"1.2345"},
      {"DECIMAL as a double", Decimal(u"-12.50"), u"-12.5"},
      {"date at midnight", Typed(VT_DATE, MakeDate(2004, 5, 9)), u"Date(2004, 5, 9)"},
      {"time on the zero date", Typed(VT_DATE, MakeDate(1899, 12, 30, 14, 30, 0)), u"Time(14, 30, 0)"},
      {"date and time", Typed(VT_DATE, MakeDate(2004, 5, 9, 14, 30, 5)), u"DateTime(2004, 5, 9, 14, 30, 5)"},
      {"the zero date itself", Typed(VT_DATE, 0.0), u"Date(1899, 12, 30)"},
      {"a date before the zero date", Typed(VT_DATE, MakeDate(1850, 1, 2, 3, 4, 5)), u"DateTime(1850, 1, 2, 3, 4, 5)"},
      {"string, quotes doubled", Str(u"\"abc\""), u"\"\"\"abc\"\"\""},
      {"empty string", Str(u""), u"\"\""},
      {"NULL string", NullString(), u"\"\""},
      {"true", Typed(VT_BOOL, true), u"true"},
      {"false", Typed(VT_BOOL, false), u"false"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ComputeText(c.value), c.text) << c.what;
}

TEST_F(ValueTextTest, ADateOutsideTheDateRangeHasANullLiteral) {
  // The text starts out filled, so a null afterwards proves that the call wrote to the out
  // pointer.
  CComBSTR text(u"stale");
  // An automation date counts days and ends with the year 9999, below three million, so 1e12 has
  // no calendar date. The call still succeeds and reports this through the null text.
  EXPECT_EQ(Constant(Typed(VT_DATE, 1e12))->ComputeText(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
}

TEST_F(ValueTextTest, DisplayTextFollowsTheLocale) {
  struct Case {
    const char* what;
    CComVariant value;
    std::u16string neutral, us, german;
  };
  // The neutral form writes date parts without padding and booleans as 1 or 0. The locales change
  // the decimal sign and the order of the date, while integers get no thousands separators in any
  // column. The boolean words are the same in the German column as in the American one.
  const std::vector<Case> cases = {
      {"empty", CComVariant(), u"", u"", u""},
      {"null", Null(), u"", u"", u""},
      {"string as it stands", Str(u"a \"b\""), u"a \"b\"", u"a \"b\"", u"a \"b\""},
      {"I4", Typed(VT_I4, -42), u"-42", u"-42", u"-42"},
      {"UI4", Typed(VT_UI4, UINT32_MAX), u"4294967295", u"4294967295", u"4294967295"},
      {"I8", Typed(VT_I8, INT64_MIN), u"-9223372036854775808", u"-9223372036854775808", u"-9223372036854775808"},
      {"UI8", Typed(VT_UI8, UINT64_MAX), u"18446744073709551615", u"18446744073709551615", u"18446744073709551615"},
      {"R8", Typed(VT_R8, 2.5), u"2.5", u"2.5", u"2,5"},
      {"boolean: strings 134 and 135 in a locale", Typed(VT_BOOL, true), u"1", u"True", u"True"},
      {"false", Typed(VT_BOOL, false), u"0", u"False", u"False"},
      {"date", Typed(VT_DATE, MakeDate(2004, 5, 9)), u"2004-5-9T0:0:0.0", u"5/9/2004", u"09.05.2004"},
  };
  for (const Case& c : cases) {
    // 0 is the neutral form, 1033 American English and 1031 German.
    EXPECT_EQ(DisplayText(c.value, 0), c.neutral) << c.what;
    EXPECT_EQ(DisplayText(c.value, 1033), c.us) << c.what;
    EXPECT_EQ(DisplayText(c.value, 1031), c.german) << c.what;
  }
}

TEST_F(ValueTextTest, ANullStringStaysNullInTheDisplayText) {
  CComBSTR text(u"stale");
  // The two texts differ here: ComputeText turns a NULL string into a quoted literal, while the
  // display text passes the null on with S_OK.
  EXPECT_EQ(Constant(NullString())->DisplayText(kpLocaleNeutral, &text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
}

TEST_F(ValueTextTest, TextsRefuseANullOutPointer) {
  CComPtr<IVDMConstantValue> constant = Constant(Typed(VT_I4, 1));
  EXPECT_EQ(constant->ComputeText(nullptr), E_POINTER);
  EXPECT_EQ(constant->DisplayText(kpLocaleNeutral, nullptr), E_POINTER);
  CComPtr<IVDMExpressionValue> expression = Create<IVDMExpressionValue>(CLSID_ExpressionValue);
  EXPECT_EQ(expression->ComputeText(nullptr), E_POINTER);
}

TEST_F(ValueTextTest, AnExpressionIsItsOwnTextInEveryLocale) {
  CComPtr<IVDMExpressionValue> expression = Create<IVDMExpressionValue>(CLSID_ExpressionValue);
  CComBSTR text(u"stale");
  EXPECT_EQ(expression->ComputeText(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr) << "a new expression has none";
  EXPECT_EQ(expression->put_Expression(CComBSTR(u"{Orders.Amount} * 2.5")), S_OK);
  EXPECT_EQ(expression->ComputeText(&text), S_OK);
  EXPECT_EQ(Text(text), u"{Orders.Amount} * 2.5");
  // 1024 stands for the user's default locale. Even under 1031 the 2.5 inside the expression keeps
  // its point, because the expression is treated as text and not as a number.
  for (LCID locale : {0u, 1033u, 1031u, 1024u}) {
    EXPECT_EQ(expression->DisplayText(static_cast<KpLocale>(locale), &text), S_OK);
    EXPECT_EQ(Text(text), u"{Orders.Amount} * 2.5") << locale;
  }
  // The empty text is accepted by the setter; the difference shows only on reading, where callers
  // must be ready for a null BSTR together with S_OK.
  EXPECT_EQ(expression->put_Expression(CComBSTR(u"")), S_OK);
  EXPECT_EQ(expression->get_Expression(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr) << "an empty expression reads as NULL";
}

}  // namespace
