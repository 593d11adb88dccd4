// Copying and comparing filter items, filters and their lists: within a kind only, the case
// rules of each text, lists made on first read by a comparison, deep and shallow copies, and
// the two searches of the item list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datadef/dmfilteritems.h"
#include "test_filter_support.h"

using namespace filtertest;

namespace {

class FilterCopyTest : public FilterTest {
 protected:
  // Whether the saved element of child holds an object (a list that was made).
  static bool HoldsChild(IUnknown* object, const OLECHAR* child) {
    quodex::test::XmlDoc doc = quodex::test::XmlDoc::New();
    CComQIPtr<ISPersistXml> persist(object);
    EXPECT_EQ(persist->Save(doc.root, 0, nullptr), S_OK);
    CComPtr<IXMLDOMElement> element = doc.Child(child);
    return element && quodex::test::XmlDoc::HasAttribute(element, u"xsi:type");
  }

  CComPtr<IVDMFieldRangeFilterItem> Sample() {
    return Range(DBField(u"Amount"), tvSelectionOperationOneOf, Values({CComVariant(1), CComVariant(2)}));
  }
};

TEST_F(FilterCopyTest, ItemsOfTheOtherKindAreRefused) {
  CComPtr<IVDMFieldRangeFilterItem> range = Sample();
  CComPtr<IVDMOperatorFilterItem> op = Operator(u"and");
  EXPECT_EQ(range->CopyTo(op, VARIANT_TRUE), E_NOINTERFACE);
  EXPECT_EQ(op->CopyTo(range, VARIANT_FALSE), E_NOINTERFACE);
  EXPECT_FALSE(Equal(range.p, op.p));
  EXPECT_FALSE(Equal(op.p, range.p));
  EXPECT_EQ(range->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(range->Equals(nullptr, &equal), E_POINTER);
}

TEST_F(FilterCopyTest, OperatorsCompareIgnoringCaseAndFilterTextsRespectingIt) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool operatorsEqual;
    bool namesEqual;
  };
  const Case cases[] = {
      {u"and", u"AND", true, false}, {u"Or", u"oR", true, false}, {u"and", u"or", false, false},
      {nullptr, u"", true, true},    {u"A", u"A", true, true},
  };
  for (const Case& c : cases) {
    const std::string what = (c.a ? Narrow(c.a) : "NULL") + " / " + Narrow(c.b);
    EXPECT_EQ(Equal(Operator(c.a).p, Operator(c.b).p), c.operatorsEqual) << what;
    CComPtr<IVDMFilter> named = Create<IVDMFilter>(CLSID_Filter);
    CComPtr<IVDMFilter> other = Create<IVDMFilter>(CLSID_Filter);
    ASSERT_EQ(named->put_Name(CComBSTR(c.a)), S_OK);
    ASSERT_EQ(other->put_Name(CComBSTR(c.b)), S_OK);
    EXPECT_EQ(Equal(named.p, other.p), c.namesEqual) << what;
    CComPtr<IVDMFilter> typed = Create<IVDMFilter>(CLSID_Filter);
    CComPtr<IVDMFilter> otherTyped = Create<IVDMFilter>(CLSID_Filter);
    ASSERT_EQ(typed->put_FreeEditingText(CComBSTR(c.a)), S_OK);
    ASSERT_EQ(otherTyped->put_FreeEditingText(CComBSTR(c.b)), S_OK);
    EXPECT_EQ(Equal(typed.p, otherTyped.p), c.namesEqual) << what;
  }
}

TEST_F(FilterCopyTest, EachMemberTakesPartInTheComparison) {
  CComPtr<IVDMField> amount = DBField(u"Amount");
  const std::vector<std::pair<const char*, std::function<void(IVDMFieldRangeFilterItem*)>>> rangeChanges = {
      {"field", [&](IVDMFieldRangeFilterItem* i) { i->put_RangeField(DBField(u"Region")); }},
      {"no field", [&](IVDMFieldRangeFilterItem* i) { i->put_RangeField(nullptr); }},
      {"inclusive", [&](IVDMFieldRangeFilterItem* i) { i->put_Inclusive(VARIANT_FALSE); }},
      {"operation", [&](IVDMFieldRangeFilterItem* i) { i->put_Operation(tvSelectionOperationNotOneOf); }},
      {"values", [&](IVDMFieldRangeFilterItem* i) { i->put_Values(Values({CComVariant(1)})); }},
  };
  for (const auto& [what, change] : rangeChanges) {
    CComPtr<IVDMFieldRangeFilterItem> a = Range(amount, tvSelectionOperationOneOf, Values({CComVariant(1), CComVariant(2)}));
    CComPtr<IVDMFieldRangeFilterItem> b = Range(DBField(u"Amount"), tvSelectionOperationOneOf, Values({CComVariant(1), CComVariant(2)}));
    EXPECT_TRUE(Equal(a.p, b.p)) << what;
    change(b);
    EXPECT_FALSE(Equal(a.p, b.p)) << what;
  }
  // Any nonzero Inclusive is true.
  CComPtr<IVDMFieldRangeFilterItem> a = Sample();
  CComPtr<IVDMFieldRangeFilterItem> b = Sample();
  ASSERT_EQ(b->put_Inclusive(static_cast<VARIANT_BOOL>(1)), S_OK);
  EXPECT_TRUE(Equal(a.p, b.p));

  const std::vector<std::pair<const char*, std::function<void(IVDMFilter*)>>> filterChanges = {
      {"treatment", [](IVDMFilter* f) { f->put_FormulaNullTreatment(tvTreatNullAsDefaultValue); }},
      {"no items", [](IVDMFilter* f) { f->put_FilterItems(nullptr); }},
      {"item order", [&](IVDMFilter* f) {
         CComPtr<IVDMFilterItems> items;
         f->get_FilterItems(&items);
         CComPtr<IVDMFilterItem> first;
         items->get_Item(0, &first);
         items->Remove(0);
         items->Add(first);
       }},
  };
  for (const auto& [what, change] : filterChanges) {
    CComPtr<IVDMFilter> x = Filter({Sample(), Operator(u"and"), Range(amount, tvSelectionOperationIsNull)}, u"F");
    CComPtr<IVDMFilter> y = Filter({Sample(), Operator(u"AND"), Range(amount, tvSelectionOperationIsNull)}, u"F");
    EXPECT_TRUE(Equal(x.p, y.p)) << what;
    change(y);
    EXPECT_FALSE(Equal(x.p, y.p)) << what;
  }
}

TEST_F(FilterCopyTest, AMissingListEqualsAnEmptyOneAndTheComparisonMakesBoth) {
  CComPtr<IVDMFilter> bare = Create<IVDMFilter>(CLSID_Filter);
  CComPtr<IVDMFilter> emptyList = Create<IVDMFilter>(CLSID_Filter);
  ASSERT_EQ(emptyList->put_FilterItems(Create<IVDMFilterItems>(CLSID_FilterItems)), S_OK);
  CComPtr<IVDMFilter> other = Create<IVDMFilter>(CLSID_Filter);
  EXPECT_FALSE(HoldsChild(bare, u"FilterItems"));
  EXPECT_TRUE(Equal(bare.p, emptyList.p));
  EXPECT_TRUE(HoldsChild(bare, u"FilterItems"));
  EXPECT_FALSE(HoldsChild(other, u"FilterItems"));
  EXPECT_TRUE(Equal(emptyList.p, other.p));
  EXPECT_TRUE(HoldsChild(other, u"FilterItems"));

  CComPtr<IVDMFieldRangeFilterItem> noValues = Range(DBField(u"Amount"), tvSelectionOperationEqual);
  CComPtr<IVDMFieldRangeFilterItem> emptyValues =
      Range(DBField(u"Amount"), tvSelectionOperationEqual, Create<IVDMValues>(CLSID_Values));
  EXPECT_FALSE(HoldsChild(noValues, u"Values"));
  EXPECT_TRUE(Equal(noValues.p, emptyValues.p));
  EXPECT_TRUE(HoldsChild(noValues, u"Values"));
}

TEST_F(FilterCopyTest, ADeepCopySharesNothingAndAShallowOneSharesTheChildren) {
  CComPtr<IVDMFieldRangeFilterItem> range = Sample();
  CComPtr<IVDMFilter> filter = Filter({range, Operator(u"or"), Range(DBField(u"Region"), tvSelectionOperationIsNull)}, u"F");
  ASSERT_EQ(filter->put_FreeEditingText(CComBSTR(u"free")), S_OK);
  ASSERT_EQ(filter->put_FormulaNullTreatment(tvTreatNullAsDefaultValue), S_OK);
  CComPtr<IVDMFilterItems> items;
  ASSERT_EQ(filter->get_FilterItems(&items), S_OK);
  CComPtr<IVDMField> field;
  CComPtr<IVDMValues> values;
  ASSERT_EQ(range->get_RangeField(&field), S_OK);
  ASSERT_EQ(range->get_Values(&values), S_OK);

  for (VARIANT_BOOL deep : {VARIANT_TRUE, VARIANT_FALSE}) {
    CComPtr<IVDMFilter> copy;
    ASSERT_EQ(filter->Clone(deep, &copy), S_OK);
    EXPECT_TRUE(Equal(filter.p, copy.p));
    EXPECT_EQ(ComputeText(copy.p), ComputeText(filter.p));
    CComPtr<IVDMFilterItems> copiedItems;
    ASSERT_EQ(copy->get_FilterItems(&copiedItems), S_OK);
    CComPtr<IVDMFilterItem> first;
    ASSERT_EQ(copiedItems->get_Item(0, &first), S_OK);
    CComQIPtr<IVDMFieldRangeFilterItem> copiedRange(first);
    ASSERT_TRUE(copiedRange);
    CComPtr<IVDMField> copiedField;
    CComPtr<IVDMValues> copiedValues;
    ASSERT_EQ(copiedRange->get_RangeField(&copiedField), S_OK);
    ASSERT_EQ(copiedRange->get_Values(&copiedValues), S_OK);
    const bool shared = deep == VARIANT_FALSE;
    EXPECT_EQ(CloneableUtil::IsSameObject(items, copiedItems) != FALSE, shared);
    EXPECT_EQ(CloneableUtil::IsSameObject(range, copiedRange) != FALSE, shared);
    EXPECT_EQ(CloneableUtil::IsSameObject(field, copiedField) != FALSE, shared);
    EXPECT_EQ(CloneableUtil::IsSameObject(values, copiedValues) != FALSE, shared);
  }

  // A shallow copy of the item itself shares its field and list; a source without a list
  // leaves the target without one.
  CComPtr<IVDMFilterItem> itemCopy;
  ASSERT_EQ(range->Clone(VARIANT_FALSE, &itemCopy), S_OK);
  CComQIPtr<IVDMFieldRangeFilterItem> rangeCopy(itemCopy);
  CComPtr<IVDMField> sharedField;
  ASSERT_EQ(rangeCopy->get_RangeField(&sharedField), S_OK);
  EXPECT_TRUE(CloneableUtil::IsSameObject(field, sharedField));
  CComPtr<IVDMFieldRangeFilterItem> target = Sample();
  ASSERT_EQ(Range(nullptr, tvSelectionOperationLike, nullptr, false)->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_FALSE(HoldsChild(target, u"Values"));
  EXPECT_FALSE(HoldsChild(target, u"RangeField"));
  TvSelectionOperationEnum operation{};
  VARIANT_BOOL inclusive = VARIANT_TRUE;
  EXPECT_EQ(target->get_Operation(&operation), S_OK);
  EXPECT_EQ(operation, tvSelectionOperationLike);
  EXPECT_EQ(target->get_Inclusive(&inclusive), S_OK);
  EXPECT_EQ(inclusive, VARIANT_FALSE);
}

TEST_F(FilterCopyTest, IndexOfObjectFindsTheSameObjectAndFindIndexOfAnEqualOne) {
  CComObject<CDMFilterItems>* list = nullptr;
  ASSERT_EQ(CComObject<CDMFilterItems>::CreateInstance(&list), S_OK);
  CComPtr<IVDMFilterItems> held(list);
  LONG index = 7;
  EXPECT_EQ(list->IndexOfObject(nullptr, &index), S_FALSE) << "an empty list";
  EXPECT_EQ(index, -1);

  CComPtr<IVDMFieldRangeFilterItem> member = Sample();
  CComPtr<IVDMOperatorFilterItem> op = Operator(u"and");
  ASSERT_EQ(held->Add(op), S_OK);
  ASSERT_EQ(held->Add(member), S_OK);
  CComPtr<IVDMFilterItem> twin;
  ASSERT_EQ(member->Clone(VARIANT_TRUE, &twin), S_OK);

  EXPECT_EQ(list->IndexOfObject(twin, &index), S_FALSE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(held->FindIndexOf(twin, &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list->IndexOfObject(member, &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(held->FindIndexOf(Operator(u"OR"), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(list->IndexOfObject(member, nullptr), E_POINTER);
}

}  // namespace
