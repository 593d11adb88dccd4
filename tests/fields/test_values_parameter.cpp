// Parameter field values: the texts of discrete values and ranges, the description, and bound
// types outside the enumeration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_values_support.h"

using namespace valuetest;
using quodex::test::QuodexServerTest;

namespace {

// Checks the two texts of discrete and range values: the compute text, such as 1 to_ 10, and the
// display text, such as [1 - 10), which depends on a locale. The fixture builds a range from two
// ends and two bound types and reads both texts through IVDMValue; tables then pair inputs with
// the exact strings expected. Further tests cover the defaults of a new range, the description and
// values passed by reference. These constants keep the tables short.
constexpr auto kNoBound = tvRangeValueBoundTypeNoBound;
constexpr auto kExclusive = tvRangeValueBoundTypeExclusive;
constexpr auto kInclusive = tvRangeValueBoundTypeInclusive;

class ParameterValueTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMParameterFieldRangeValue> Range(const VARIANT& begin, TvRangeValueBoundTypeEnum lower, const VARIANT& end,
                                              TvRangeValueBoundTypeEnum upper) {
    CComPtr<IVDMParameterFieldRangeValue> range = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
    // Without an object the setters below would be called through a null pointer, so the empty
    // pointer is returned at once.
    if (!range) return range;
    EXPECT_EQ(range->put_BeginValue(begin), S_OK);
    EXPECT_EQ(range->put_EndValue(end), S_OK);
    EXPECT_EQ(range->put_LowerBoundType(lower), S_OK);
    EXPECT_EQ(range->put_UpperBoundType(upper), S_OK);
    return range;
  }
  static std::u16string Compute(IVDMValue* value) {
    CComBSTR text;
    EXPECT_EQ(value->ComputeText(&text), S_OK);
    return Text(text);
  }
  static std::u16string Display(IVDMValue* value, LCID locale) {
    CComBSTR text;
    EXPECT_EQ(value->DisplayText(static_cast<KpLocale>(locale), &text), S_OK);
    return Text(text);
  }
};

TEST_F(ParameterValueTest, ANewRangeHasEmptyEnds) {
  CComPtr<IVDMParameterFieldRangeValue> range = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
  // Empty ends contribute no text, so the separator alone is left, with its spaces. In the display
  // text a missing bound is drawn with a round bracket.
  EXPECT_EQ(Compute(range), u" to ");
  EXPECT_EQ(Display(range, 0), u"( - )");
  // Starts with a bound type other than the expected one, so the getter must have written the
  // answer.
  TvRangeValueBoundTypeEnum bound = kInclusive;
  EXPECT_EQ(range->get_LowerBoundType(&bound), S_OK);
  EXPECT_EQ(bound, kNoBound);
  EXPECT_EQ(range->get_UpperBoundType(nullptr), E_POINTER);
}

TEST_F(ParameterValueTest, RangeTextsMarkEachEndByItsBoundType) {
  struct Case {
    TvRangeValueBoundTypeEnum lower, upper;
    std::u16string compute, display;
  };
  // The compute text marks an exclusive end with an underscore on its side of "to"; inclusive and
  // unbounded ends look alike. The display text uses a square bracket for inclusive and a round
  // one otherwise, so there exclusive and unbounded look alike. The value 7 gives the same texts
  // as no bound.
  const std::vector<Case> cases = {
      {kInclusive, kExclusive, u"1 to_ 10", u"[1 - 10)"},
      {kInclusive, kInclusive, u"1 to 10", u"[1 - 10]"},
      {kExclusive, kInclusive, u"1 _to 10", u"(1 - 10]"},
      {kExclusive, kExclusive, u"1 _to_ 10", u"(1 - 10)"},
      {kNoBound, kNoBound, u"1 to 10", u"(1 - 10)"},
      {static_cast<TvRangeValueBoundTypeEnum>(7), kExclusive, u"1 to_ 10", u"(1 - 10)"},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMParameterFieldRangeValue> range = Range(Typed(VT_I4, 1), c.lower, Typed(VT_I4, 10), c.upper);
    EXPECT_EQ(Compute(range), c.compute) << c.lower << " " << c.upper;
    EXPECT_EQ(Display(range, 1033), c.display) << c.lower << " " << c.upper;
  }
}

TEST_F(ParameterValueTest, TheTypeOfBeginValueAloneDecidesTheQuotingOfTheDisplayText) {
  struct Case {
    const char* what;
    CComVariant begin, end;
    std::u16string compute, display;
  };
  // The compute text quotes each string end by itself and doubles inner quotes, a"b becoming
  // "a""b". In the display text a string at the beginning puts quotes around both ends, even
  // around the integer 5, and an empty beginning leaves even the string z without them. A NULL
  // string still counts as a string.
  const std::vector<Case> cases = {
      {"string to integer: both quoted", Str(u"a\"b"), Typed(VT_I4, 5), u"\"a\"\"b\" to 5", u"[\"a\"\"b\" - \"5\"]"},
      {"empty to string: neither", CComVariant(), Str(u"z"), u" to \"z\"", u"[ - z]"},
      {"NULL string to NULL string", NullString(), NullString(), u"\"\" to \"\"", u"[\"\" - \"\"]"},
      {"decimals in the locale", Typed(VT_R8, 1.5), Typed(VT_R8, 2.25), u"1.5 to 2.25", u"[1,5 - 2,25]"},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMParameterFieldRangeValue> range = Range(c.begin, kInclusive, c.end, kInclusive);
    EXPECT_EQ(Compute(range), c.compute) << c.what;
    // With this locale the decimal sign of the display text is a comma, 1,5, while the compute
    // text keeps the point, 1.5.
    EXPECT_EQ(Display(range, 1031), c.display) << c.what;
  }
}

TEST_F(ParameterValueTest, ADiscreteValueHasTheTextsOfItsValueAndNotOfItsDescription) {
  CComPtr<IVDMParameterFieldDiscreteValue> discrete =
      Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
  EXPECT_EQ(discrete->put_Description(CComBSTR(u"Nothing at all")), S_OK);
  // VT_NULL separates the two texts: the compute text is Date(0, 0, 0) and the display text is
  // empty. Neither may fall back on the description.
  EXPECT_EQ(discrete->put_Value(Null()), S_OK);
  EXPECT_EQ(Compute(discrete), u"Date(0, 0, 0)");
  EXPECT_EQ(Display(discrete, 1033), u"");
  EXPECT_EQ(discrete->put_Value(Typed(VT_R8, 2.5)), S_OK);
  EXPECT_EQ(Compute(discrete), u"2.5");
  EXPECT_EQ(Display(discrete, 1031), u"2,5");
  CComBSTR description;
  EXPECT_EQ(discrete->get_Description(&description), S_OK);
  EXPECT_EQ(Text(description), u"Nothing at all");
  EXPECT_EQ(discrete->put_Description(CComBSTR(u"")), S_OK);
  EXPECT_EQ(discrete->get_Description(&description), S_OK);
  EXPECT_EQ(description.m_str, nullptr) << "an empty description reads as NULL";
}

TEST_F(ParameterValueTest, AByReferenceValueIsStoredByValue) {
  LONG number = 41;
  CComVariant reference;
  reference.vt = VT_BYREF | VT_I4;
  reference.plVal = &number;
  CComPtr<IVDMParameterFieldDiscreteValue> discrete =
      Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
  CComPtr<IVDMParameterFieldRangeValue> range = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
  CComPtr<IVDMConstantValue> constant = Create<IVDMConstantValue>(CLSID_ConstantValue);
  EXPECT_EQ(discrete->put_Value(reference), S_OK);
  EXPECT_EQ(range->put_EndValue(reference), S_OK);
  EXPECT_EQ(constant->put_Value(reference), S_OK);
  // Changed after the three setters ran. Reading 41 with a plain VT_I4 shows that each setter took
  // the number at the time of the call and kept no address.
  number = 42;
  CComVariant a, b, c;
  EXPECT_EQ(discrete->get_Value(&a), S_OK);
  EXPECT_EQ(range->get_EndValue(&b), S_OK);
  EXPECT_EQ(constant->get_Value(&c), S_OK);
  for (const CComVariant* read : {&a, &b, &c}) {
    EXPECT_EQ(read->vt, VT_I4);
    EXPECT_EQ(read->lVal, 41);
  }
  EXPECT_EQ(constant->get_Value(nullptr), E_POINTER);
}

}  // namespace
