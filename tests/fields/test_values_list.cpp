// The value list: Add wrapping plain values, AddRangeValue, the IsNoValue flag through every
// operation, and clone, copy and compare carrying the flag.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_values_support.h"

using namespace valuetest;
using quodex::test::QuodexServerTest;

namespace {

// Drives a value list through its COM interface and checks the items, the count and the IsNoValue
// flag after the operations. The flag is a state beside the items: setting it true empties the
// list, Add, AddRangeValue and RemoveAll clear it, and Insert, put_Item, Remove and EnsureCapacity
// leave it alone. A flagged list with items is therefore made by setting the flag first and
// inserting afterwards, an order several tests rely on. The helpers check each HRESULT with
// EXPECT, so a test runs on after a failed call and reports the later differences too.
class ValuesTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMValues> List() { return Create<IVDMValues>(CLSID_Values); }

  // A list of the plain values, added one by one.
  CComPtr<IVDMValues> ListOf(std::initializer_list<CComVariant> values) {
    CComPtr<IVDMValues> list = List();
    for (const CComVariant& value : values) EXPECT_EQ(list->Add(value), S_OK);
    return list;
  }
  static LONG Count(IVDMValues* list) {
    // Starts at -1, which no list can have as its count, so a getter that writes nothing is not
    // taken for an empty list.
    LONG count = -1;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    return count;
  }
  static bool IsNoValue(IVDMValues* list) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(list->get_IsNoValue(&flag), S_OK);
    // Compares with false instead of VARIANT_TRUE, so any non-zero answer counts as set.
    return flag != VARIANT_FALSE;
  }
  static CComPtr<IVDMValue> Item(IVDMValues* list, LONG index) {
    CComPtr<IVDMValue> item;
    EXPECT_EQ(list->get_Item(index, &item), S_OK);
    return item;
  }
  static std::u16string ComputeText(IVDMValue* value) {
    CComBSTR text;
    EXPECT_EQ(value->ComputeText(&text), S_OK);
    return Text(text);
  }
  static std::u16string ClassOf(IVDMValue* value) {
    CComBSTR name;
    EXPECT_EQ(value->get_ClassName(&name), S_OK);
    return Text(name);
  }
};

TEST_F(ValuesTest, AddWrapsPlainValuesIntoNewConstantValues) {
  LONG referenced = 7;
  CComVariant reference;
  // The variant holds the address of the local variable. Copying it into the argument list copies
  // that address, so Add itself receives a reference.
  reference.vt = VT_BYREF | VT_I4;
  reference.plVal = &referenced;
  CComPtr<IVDMValues> list = ListOf({Typed(VT_I4, 5), Str(u"a"), CComVariant(), Null(), reference});
  ASSERT_EQ(Count(list), 5);
  // A string gets quotes in its compute text, an empty variant gives no text, VT_NULL gives
  // Date(0, 0, 0), and the reference gives the number it points to.
  const std::vector<std::u16string> texts = {u"5", u"\"a\"", u"", u"Date(0, 0, 0)", u"7"};
  for (LONG i = 0; i < 5; ++i) {
    CComPtr<IVDMValue> item = Item(list, i);
    EXPECT_EQ(ClassOf(item), u"TalveroReports.ConstantValue") << i;
    EXPECT_EQ(ComputeText(item), texts[static_cast<size_t>(i)]) << i;
  }
  // Changed after Add: had the list kept the address, the value read below would be 8 and its type
  // would still carry VT_BYREF.
  referenced = 8;
  CComVariant held;
  EXPECT_EQ(CComQIPtr<IVDMConstantValue>(Item(list, 4))->get_Value(&held), S_OK);
  EXPECT_EQ(held.vt, VT_I4) << "the referenced value, taken by value";
  EXPECT_EQ(held.lVal, 7);
}

TEST_F(ValuesTest, AddAppendsAValueObjectItselfAndRefusesOtherObjects) {
  CComPtr<IVDMParameterFieldDiscreteValue> discrete =
      Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
  CComPtr<IVDMValues> list = List();
  EXPECT_EQ(list->Add(Object(discrete)), S_OK);
  CComVariant unknown;
  unknown.vt = VT_UNKNOWN;
  // Detach hands the reference over to the variant, whose destructor releases it. Without Detach
  // the temporary pointer would release the same reference a second time.
  unknown.punkVal = Create<IVDMExpressionValue>(CLSID_ExpressionValue).Detach();
  EXPECT_EQ(list->Add(unknown), S_OK) << "VT_UNKNOWN as well";
  ASSERT_EQ(Count(list), 2);
  EXPECT_TRUE(AtlIsSameObject(Item(list, 0), discrete));
  EXPECT_EQ(discrete->put_Value(Typed(VT_I4, 12)), S_OK);
  EXPECT_EQ(ComputeText(Item(list, 0)), u"12") << "a change made afterwards shows through the list";

  struct Case {
    const char* what;
    CComVariant value;
  };
  // The first object is a value list: it supports IDispatch but is not a value itself. The second
  // has the type of an object and no pointer.
  const std::vector<Case> refused = {{"an object that is no value", Object(List())},
                                     {"a NULL object", Object(nullptr)}};
  for (const Case& c : refused) {
    // Set anew for each case, so that the clearing done by the refused Add can be seen. It also
    // empties the list, which is why the count is 0 below although two items were added above.
    EXPECT_EQ(list->put_IsNoValue(VARIANT_TRUE), S_OK);
    // Removes the error object of this thread. GetErrorInfo would otherwise return S_OK for one
    // left by an earlier call; now it can only come from this Add.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(list->Add(c.value), E_INVALIDARG) << c.what;
    EXPECT_FALSE(IsNoValue(list)) << c.what << ": the flag is cleared even so";
    EXPECT_EQ(Count(list), 0) << c.what;
    CComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << c.what;
  }
}

TEST_F(ValuesTest, AddRangeValueAppendsANewRange) {
  CComPtr<IVDMValues> list = List();
  EXPECT_EQ(list->put_IsNoValue(VARIANT_TRUE), S_OK);
  EXPECT_EQ(list->AddRangeValue(Typed(VT_I4, 1), tvRangeValueBoundTypeInclusive, Typed(VT_I4, 10),
                                tvRangeValueBoundTypeExclusive),
            S_OK);
  EXPECT_FALSE(IsNoValue(list));
  ASSERT_EQ(Count(list), 1);
  CComPtr<IVDMValue> range = Item(list, 0);
  EXPECT_EQ(ClassOf(range), u"TalveroReports.ParameterFieldRangeValue");
  // The underscore after "to" marks the exclusive upper end; the inclusive lower end has no mark.
  EXPECT_EQ(ComputeText(range), u"1 to_ 10");
}

TEST_F(ValuesTest, IsNoValueChangesOnlyWithTheOperationsThatSetIt) {
  struct Step {
    const char* what;
    std::function<HRESULT(IVDMValues*)> operation;
    bool isNoValue;
    LONG count;
  };
  // Lambdas below capture this pointer by reference, so it must be declared before the table and
  // outlive its use.
  CComPtr<IVDMValue> spare = Create<IVDMValue>(CLSID_ConstantValue);
  // The rows run in order on one list, and each expected state builds on the row before. Three
  // adds give 3 items, setting the flag gives 0, and Insert brings 1 while the flag stays true. A
  // row added or moved changes the counts of those after it, up to the next one that empties the
  // list.
  const std::vector<Step> steps = {
      {"Add", [](IVDMValues* l) { return l->Add(Typed(VT_I4, 1)); }, false, 1},
      {"Add", [](IVDMValues* l) { return l->Add(Typed(VT_I4, 2)); }, false, 2},
      {"Add", [](IVDMValues* l) { return l->Add(Typed(VT_I4, 3)); }, false, 3},
      {"IsNoValue true empties", [](IVDMValues* l) { return l->put_IsNoValue(VARIANT_TRUE); }, true, 0},
      {"Insert", [&](IVDMValues* l) { return l->Insert(0, spare); }, true, 1},
      {"Item put", [&](IVDMValues* l) { return l->put_Item(0, spare); }, true, 1},
      {"EnsureCapacity", [](IVDMValues* l) { return l->EnsureCapacity(10); }, true, 1},
      {"Insert", [](IVDMValues* l) { return l->Insert(1, nullptr); }, true, 2},
      {"Remove", [](IVDMValues* l) { return l->Remove(1); }, true, 1},
      {"IsNoValue false keeps the items", [](IVDMValues* l) { return l->put_IsNoValue(VARIANT_FALSE); }, false, 1},
      {"IsNoValue with any non-zero", [](IVDMValues* l) { return l->put_IsNoValue(1); }, true, 0},
      {"AddRangeValue", [](IVDMValues* l) {
         // A range with two empty ends and no bounds is still an item, so the count rises to 1,
         // and the flag set by the row before is cleared.
         return l->AddRangeValue(CComVariant(), tvRangeValueBoundTypeNoBound, CComVariant(),
                                 tvRangeValueBoundTypeNoBound);
       }, false, 1},
      {"IsNoValue true", [](IVDMValues* l) { return l->put_IsNoValue(VARIANT_TRUE); }, true, 0},
      {"RemoveAll", [](IVDMValues* l) { return l->RemoveAll(); }, false, 0},
  };
  CComPtr<IVDMValues> list = List();
  EXPECT_FALSE(IsNoValue(list)) << "a new list";
  for (const Step& step : steps) {
    EXPECT_EQ(step.operation(list), S_OK) << step.what;
    EXPECT_EQ(IsNoValue(list), step.isNoValue) << step.what;
    EXPECT_EQ(Count(list), step.count) << step.what;
  }
  EXPECT_EQ(list->get_IsNoValue(nullptr), E_POINTER);
}

TEST_F(ValuesTest, CopyCloneAndEqualsCarryTheFlag) {
  CComPtr<IVDMValues> flagged = List();
  EXPECT_EQ(flagged->put_IsNoValue(VARIANT_TRUE), S_OK);
  EXPECT_EQ(flagged->Insert(0, Create<IVDMValue>(CLSID_ConstantValue)), S_OK);
  EXPECT_EQ(flagged->Insert(1, Create<IVDMValue>(CLSID_ExpressionValue)), S_OK);

  CComPtr<IVDMValues> target = ListOf({Typed(VT_I4, 9)});
  // The source has two items and the flag, but the target ends with 0 items: the flag is carried
  // over and the items are not. Clone behaves the same way below.
  EXPECT_EQ(flagged->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(IsNoValue(target));
  EXPECT_EQ(Count(target), 0) << "the flag empties the target";

  CComPtr<IVDMValues> clone;
  EXPECT_EQ(flagged->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_TRUE(IsNoValue(clone));
  EXPECT_EQ(Count(clone), 0);
  EXPECT_EQ(flagged->Clone(VARIANT_TRUE, nullptr), E_POINTER);

  CComPtr<IVDMValues> a = ListOf({Typed(VT_I4, 1), Str(u"x")});
  CComPtr<IVDMValues> b = ListOf({Typed(VT_I4, 1), Str(u"x")});
  EXPECT_TRUE(AreEqual<IVDMValues>(a, b));
  // Empties b, which is then filled with the very items of a. The contents are thus the same and
  // the flag alone can make the lists unequal.
  EXPECT_EQ(b->put_IsNoValue(VARIANT_TRUE), S_OK);
  EXPECT_EQ(b->Insert(0, Item(a, 0)), S_OK);
  EXPECT_EQ(b->Insert(1, Item(a, 1)), S_OK);
  EXPECT_FALSE(AreEqual<IVDMValues>(a, b)) << "equal items, different flags";
  EXPECT_FALSE(AreEqual<IVDMValues>(a, ListOf({Str(u"x"), Typed(VT_I4, 1)}))) << "another order";
  EXPECT_TRUE(AreEqual<IVDMValues>(List(), List()));
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(a->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(a->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);

  // Copying a flagged list onto itself keeps its items.
  EXPECT_EQ(b->CopyTo(b, VARIANT_TRUE), S_OK);
  // An ordinary copy of a flagged list leaves its target with 0 items, as shown above; on itself
  // that would destroy the content.
  EXPECT_EQ(Count(b), 2);
  EXPECT_TRUE(IsNoValue(b));
}

TEST_F(ValuesTest, DeepCopiesCloneTheItemsAndShallowOnesShareThem) {
  CComPtr<IVDMValues> list = ListOf({Typed(VT_I4, 1)});
  EXPECT_EQ(list->AddRangeValue(Str(u"a"), tvRangeValueBoundTypeInclusive, Str(u"m"), tvRangeValueBoundTypeInclusive),
            S_OK);
  for (VARIANT_BOOL deep : {VARIANT_TRUE, VARIANT_FALSE}) {
    CComPtr<IVDMValues> clone;
    ASSERT_EQ(list->Clone(deep, &clone), S_OK);
    ASSERT_EQ(Count(clone), 2);
    EXPECT_TRUE(AreEqual<IVDMValues>(clone, list));
    // For a deep clone !deep is false, so the items must be other objects; for a shallow one it is
    // true and they must be the same. The lists compare as equal in both cases, because Equals
    // looks at content.
    for (LONG i = 0; i < 2; ++i) EXPECT_EQ(AtlIsSameObject(Item(clone, i), Item(list, i)), !deep) << i;
  }
}

TEST_F(ValuesTest, AListHoldingANullItemClones) {
  CComPtr<IVDMValues> list = ListOf({Typed(VT_I4, 1)});
  // Insert accepts a null item, so cloning, the deep kind above all, has to pass over it without
  // calling it, and Equals has to match null with null.
  EXPECT_EQ(list->Insert(0, nullptr), S_OK);
  for (VARIANT_BOOL deep : {VARIANT_TRUE, VARIANT_FALSE}) {
    CComPtr<IVDMValues> clone;
    ASSERT_EQ(list->Clone(deep, &clone), S_OK);
    ASSERT_EQ(Count(clone), 2);
    CComPtr<IVDMValue> first;
    EXPECT_EQ(clone->get_Item(0, &first), S_OK);
    EXPECT_FALSE(first);
    EXPECT_EQ(ComputeText(Item(clone, 1)), u"1");
    EXPECT_TRUE(AreEqual<IVDMValues>(clone, list));
  }
}

TEST_F(ValuesTest, FindIndexOfLooksForTheSameObject) {
  CComPtr<IVDMValues> list = ListOf({Typed(VT_I4, 1), Typed(VT_I4, 2)});
  CComPtr<IVDMValue> second = Item(list, 1);
  // Has the same content as the second item but is another object, so a search by content would
  // find it at 1 instead of giving -1.
  CComPtr<IVDMValue> copy;
  EXPECT_EQ(second->Clone(VARIANT_TRUE, &copy), S_OK);
  LONG index = -2;
  EXPECT_EQ(list->FindIndexOf(second, &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list->FindIndexOf(copy, &index), S_OK) << "not found by identity is still S_OK";
  EXPECT_EQ(index, -1);
}

TEST_F(ValuesTest, TheCollectionMethodsKeepTheirIndexRules) {
  CComPtr<IVDMValues> list = ListOf({Typed(VT_I4, 1)});
  CComPtr<IVDMValue> item;
  // With one item, index 0 alone is valid for reading, replacing and removing, while Insert also
  // takes 1, the count. A bad index gives DISP_E_BADINDEX from the Item property but E_INVALIDARG
  // from Remove and Insert.
  EXPECT_EQ(list->get_Item(-1, &item), DISP_E_BADINDEX);
  EXPECT_EQ(list->put_Item(1, nullptr), DISP_E_BADINDEX);
  EXPECT_EQ(list->Remove(1), E_INVALIDARG);
  EXPECT_EQ(list->Insert(2, nullptr), E_INVALIDARG);
  // Inserts the object that is already at index 0, so the list now holds it twice. That makes the
  // 2 elements the enumerator delivers.
  EXPECT_EQ(list->Insert(1, Item(list, 0)), S_OK) << "at the count appends";
  EXPECT_EQ(list->EnsureCapacity(-1), E_INVALIDARG);

  CComPtr<IUnknown> unknown;
  ASSERT_EQ(list->get__NewEnum(&unknown), S_OK);
  CComQIPtr<IEnumVARIANT> items(unknown);
  ASSERT_TRUE(items);
  EXPECT_EQ(list->RemoveAll(), S_OK);
  CComVariant next[3];
  ULONG fetched = 0;
  // Asks for 3 elements where 2 exist, so Next fills two and reports S_FALSE. The enumerator keeps
  // them although the list is already empty.
  EXPECT_EQ(items->Next(3, next, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u) << "the snapshot taken before RemoveAll";
  EXPECT_EQ(next[0].vt, VT_DISPATCH);
}

}  // namespace
