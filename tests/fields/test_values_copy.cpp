// Clone, copy and compare of the four value classes: only within a class, members compared in
// their own way, objects in VARIANTs shared whatever the depth.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_values_support.h"

using namespace valuetest;
using quodex::test::QuodexServerTest;

namespace {

// Builds constant, expression, discrete and range values through small factory helpers, then runs
// Clone, CopyTo and Equals on them and checks both the HRESULT and the answer. Two factory calls
// with the same arguments give separate objects with the same content, so a test can change one
// member, or copy one object onto another, and compare again. The comparisons are made as
// IVDMValue, whichever class lies behind the pointer. The fixture holds no data, so no test
// depends on what another left behind.
class ValueCopyTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMValue> Make(REFCLSID clsid) { return Create<IVDMValue>(clsid); }

  CComPtr<IVDMValue> Constant(const VARIANT& value) {
    CComPtr<IVDMConstantValue> constant = Create<IVDMConstantValue>(CLSID_ConstantValue);
    EXPECT_EQ(constant->put_Value(value), S_OK);
    return CComPtr<IVDMValue>(constant);
  }
  CComPtr<IVDMValue> Expression(const OLECHAR* text) {
    CComPtr<IVDMExpressionValue> expression = Create<IVDMExpressionValue>(CLSID_ExpressionValue);
    // A null text is passed on as a CComBSTR without a string, whereas u"" becomes an allocated
    // string of length zero. The comparison of a null with an empty expression needs this
    // difference to reach the setter.
    EXPECT_EQ(expression->put_Expression(text != nullptr ? CComBSTR(text) : CComBSTR()), S_OK);
    return CComPtr<IVDMValue>(expression);
  }
  CComPtr<IVDMParameterFieldDiscreteValue> Discrete(const OLECHAR* description, const VARIANT& value) {
    CComPtr<IVDMParameterFieldDiscreteValue> discrete =
        Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
    EXPECT_EQ(discrete->put_Description(description != nullptr ? CComBSTR(description) : CComBSTR()), S_OK);
    EXPECT_EQ(discrete->put_Value(value), S_OK);
    return discrete;
  }
  // Sets all five members, so that a change of a single one can be told from this base. The two
  // bound types differ, which makes a swap of lower and upper visible.
  CComPtr<IVDMParameterFieldRangeValue> Range() {
    CComPtr<IVDMParameterFieldRangeValue> range = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
    EXPECT_EQ(range->put_Description(CComBSTR(u"Some")), S_OK);
    EXPECT_EQ(range->put_LowerBoundType(tvRangeValueBoundTypeInclusive), S_OK);
    EXPECT_EQ(range->put_UpperBoundType(tvRangeValueBoundTypeExclusive), S_OK);
    EXPECT_EQ(range->put_BeginValue(Typed(VT_I4, 1)), S_OK);
    EXPECT_EQ(range->put_EndValue(Str(u"z")), S_OK);
    return range;
  }
  static CComPtr<IVDMValue> Clone(IVDMValue* value, VARIANT_BOOL deep = VARIANT_TRUE) {
    CComPtr<IVDMValue> clone;
    EXPECT_EQ(value->Clone(deep, &clone), S_OK);
    return clone;
  }
};

TEST_F(ValueCopyTest, ValuesOfDifferentClassesNeitherCopyNorCompare) {
  const CLSID classes[] = {CLSID_ConstantValue, CLSID_ExpressionValue, CLSID_ParameterFieldDiscreteValue,
                           CLSID_ParameterFieldRangeValue};
  for (const CLSID& from : classes) {
    for (const CLSID& to : classes) {
      // Of the 16 ordered pairs the 4 with equal classes are left out. The remaining 12 hold each
      // pair of classes in both directions.
      if (IsEqualGUID(from, to)) continue;
      CComPtr<IVDMValue> source = Make(from);
      CComPtr<IVDMValue> target = Make(to);
      EXPECT_EQ(source->CopyTo(target, VARIANT_TRUE), E_NOINTERFACE);
      // Starts as true, so that the false expected below must have been written by Equals. A
      // foreign class is an error for CopyTo but a plain answer, S_OK with false, for Equals.
      VARIANT_BOOL equal = VARIANT_TRUE;
      EXPECT_EQ(source->Equals(target, &equal), S_OK);
      EXPECT_EQ(equal, VARIANT_FALSE);

      // The same through IVDMObject: the target gives IVDMValue, the class asks for more.
      CComPtr<IVDMObject> object;
      ASSERT_EQ(source->QueryInterface(IID_IVDMObject, reinterpret_cast<void**>(&object)), S_OK);
      EXPECT_EQ(object->CopyTo(target, VARIANT_TRUE), E_NOINTERFACE);
      // Set back to true, because the call through IVDMValue left it false and would hide an
      // Equals that writes nothing.
      equal = VARIANT_TRUE;
      EXPECT_EQ(object->Equals(target, &equal), S_OK);
      EXPECT_EQ(equal, VARIANT_FALSE);
    }
  }
}

TEST_F(ValueCopyTest, NullPartnersAreRefused) {
  for (const CLSID& clsid : {CLSID_ConstantValue, CLSID_ExpressionValue, CLSID_ParameterFieldDiscreteValue,
                             CLSID_ParameterFieldRangeValue}) {
    CComPtr<IVDMValue> value = Make(clsid);
    VARIANT_BOOL equal = VARIANT_TRUE;
    EXPECT_EQ(value->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
    EXPECT_EQ(value->Equals(nullptr, &equal), E_POINTER);
    // The partner is valid here, even the object itself, so the missing result pointer alone
    // causes the refusal.
    EXPECT_EQ(value->Equals(value, nullptr), E_POINTER);
    CComBSTR name;
    EXPECT_EQ(value->get_ClassName(&name), S_OK);
    // rfind with position 0 can match at the start and nowhere else, which makes this a test for
    // the prefix.
    EXPECT_EQ(Text(name).rfind(u"TalveroReports.", 0), 0u);
  }
}

TEST_F(ValueCopyTest, ConstantsCompareByValueAndShareHeldObjects) {
  // Numbers compare across their types, 1 as VT_I4 with 1.0 as VT_R8, but the number 1 does not
  // equal the string "1".
  EXPECT_TRUE(AreEqual<IVDMValue>(Constant(Typed(VT_I4, 1)), Constant(Typed(VT_R8, 1.0))));
  EXPECT_FALSE(AreEqual<IVDMValue>(Constant(Typed(VT_I4, 1)), Constant(Str(u"1"))));
  EXPECT_FALSE(AreEqual<IVDMValue>(Constant(Str(u"a")), Constant(Str(u"A"))));
  // In a constant a NULL string and an empty one differ, whereas expression texts and descriptions
  // treat them as equal.
  EXPECT_FALSE(AreEqual<IVDMValue>(Constant(NullString()), Constant(Str(u""))));
  EXPECT_TRUE(AreEqual<IVDMValue>(Constant(CComVariant()), Make(CLSID_ConstantValue)));

  CComPtr<IVDMValue> held = Expression(u"x");
  CComPtr<IVDMValue> constant = Constant(Object(held));
  for (VARIANT_BOOL deep : {VARIANT_TRUE, VARIANT_FALSE}) {
    CComPtr<IVDMValue> clone = Clone(constant, deep);
    CComVariant inside;
    EXPECT_EQ(CComQIPtr<IVDMConstantValue>(clone)->get_Value(&inside), S_OK);
    // Fatal, because pdispVal is a member of a union and may be read as an object pointer only
    // with this type.
    ASSERT_EQ(inside.vt, VT_DISPATCH);
    EXPECT_TRUE(AtlIsSameObject(inside.pdispVal, held)) << "deep " << deep;
    EXPECT_TRUE(AreEqual<IVDMValue>(clone, constant));
  }
}

TEST_F(ValueCopyTest, ExpressionsCompareWithCaseAndANullTextEqualsAnEmptyOne) {
  EXPECT_TRUE(AreEqual<IVDMValue>(Expression(u"{a} + 1"), Expression(u"{a} + 1")));
  EXPECT_FALSE(AreEqual<IVDMValue>(Expression(u"{a} + 1"), Expression(u"{A} + 1")));
  EXPECT_TRUE(AreEqual<IVDMValue>(Expression(nullptr), Expression(u"")));
  // The old text shows that CopyTo replaces what the target held. ComputeText of an expression
  // gives the text itself, so it serves to read the result.
  CComPtr<IVDMValue> target = Expression(u"old");
  EXPECT_EQ(Expression(u"new")->CopyTo(target, VARIANT_FALSE), S_OK);
  CComBSTR text;
  EXPECT_EQ(target->ComputeText(&text), S_OK);
  EXPECT_EQ(Text(text), u"new");
}

TEST_F(ValueCopyTest, DescriptionsCompareWithCaseBeforeTheValue) {
  const CComVariant five = Typed(VT_I4, 5);
  EXPECT_FALSE(AreEqual<IVDMValue>(Discrete(u"Five", five), Discrete(u"five", five)));
  EXPECT_TRUE(AreEqual<IVDMValue>(Discrete(nullptr, five), Discrete(u"", five)));
  EXPECT_FALSE(AreEqual<IVDMValue>(Discrete(u"Five", five), Discrete(u"Five", Typed(VT_I4, 6))));

  // Both members of the target differ beforehand, the value even in its type, string against
  // integer. Equality after the copy therefore needs both to have been taken over.
  CComPtr<IVDMParameterFieldDiscreteValue> target = Discrete(u"other", Str(u"x"));
  EXPECT_EQ(Discrete(u"Five", five)->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(AreEqual<IVDMValue>(target, Discrete(u"Five", five)));
}

TEST_F(ValueCopyTest, RangesCompareEveryMemberAndKeepABoundTypeOutsideTheEnumeration) {
  // Each row changes one member of a fresh Range(). The changes of text are of case alone, "Some"
  // to "some" and "z" to "Z", so a comparison that ignored case would fail here.
  const std::vector<std::pair<const char*, std::function<void(IVDMParameterFieldRangeValue*)>>> changes = {
      {"description", [](IVDMParameterFieldRangeValue* r) { r->put_Description(CComBSTR(u"some")); }},
      {"lower bound", [](IVDMParameterFieldRangeValue* r) { r->put_LowerBoundType(tvRangeValueBoundTypeNoBound); }},
      {"upper bound", [](IVDMParameterFieldRangeValue* r) { r->put_UpperBoundType(tvRangeValueBoundTypeInclusive); }},
      {"begin", [](IVDMParameterFieldRangeValue* r) { r->put_BeginValue(Typed(VT_I4, 2)); }},
      {"end", [](IVDMParameterFieldRangeValue* r) { r->put_EndValue(Str(u"Z")); }},
  };
  CComPtr<IVDMParameterFieldRangeValue> range = Range();
  EXPECT_TRUE(AreEqual<IVDMValue>(range, Range()));
  for (const auto& [what, change] : changes) {
    CComPtr<IVDMParameterFieldRangeValue> other = Range();
    change(other);
    EXPECT_FALSE(AreEqual<IVDMValue>(range, other)) << what;
    EXPECT_EQ(other->CopyTo(range, VARIANT_TRUE), S_OK);
    EXPECT_TRUE(AreEqual<IVDMValue>(range, other)) << what << " copied";
    // The copy above left this row's change in range. Without a new base the next row would differ
    // in two members: after "description" the range would hold "some", and the "lower bound" row
    // could pass on the description alone.
    range = Range();
  }

  // The setter accepts 7 as it stands, and the clone must give back the same 7, neither refused
  // nor replaced by a known bound type.
  EXPECT_EQ(range->put_LowerBoundType(static_cast<TvRangeValueBoundTypeEnum>(7)), S_OK);
  CComQIPtr<IVDMParameterFieldRangeValue> clone(Clone(range));
  TvRangeValueBoundTypeEnum bound = tvRangeValueBoundTypeNoBound;
  EXPECT_EQ(clone->get_LowerBoundType(&bound), S_OK);
  EXPECT_EQ(bound, 7);
  EXPECT_TRUE(AreEqual<IVDMValue>(clone, range));
  // Changes the clone alone. The original still has 7, so the two now differ, which also shows
  // that the clone has a bound type of its own.
  EXPECT_EQ(clone->put_LowerBoundType(tvRangeValueBoundTypeInclusive), S_OK);
  EXPECT_FALSE(AreEqual<IVDMValue>(clone, range));
}

TEST_F(ValueCopyTest, CopyingOntoItselfChangesNothing) {
  CComPtr<IVDMParameterFieldRangeValue> range = Range();
  // Source and target are one object here, so a copy that cleared its target first would lose the
  // members it is about to read. The comparison is with a new Range(), since comparing with itself
  // would prove nothing.
  EXPECT_EQ(range->CopyTo(range, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(AreEqual<IVDMValue>(range, Range()));
}

}  // namespace
