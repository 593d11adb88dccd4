// Sorts and top-N sorts through the registered server: their defaults, the copy and compare
// matrix of the two classes, deep and shallow clones of a top-N sort with its field and
// condition formulas, and a script client walking a top-N sort by name through IDispatch.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/quodex_server.h"
#include "support/xml_roads.h"
#include "test_sort_support.h"

using quodex::test::roads::As;
using quodex::test::roads::Text;

namespace {

// Creates sorts and top-N sorts, changes, copies or clones them, and reads the results back
// through small static readers that also check each HRESULT. FullTopN provides a top-N sort whose
// scalar members all differ from the defaults, so a member dropped on the way becomes visible.
// Reading is not always neutral: the formula map comes into being on its first read, so FormulasOf
// and CountFormulaOf can change the state of a sort. Tests about an unread map therefore depend on
// when those readers are called.
class SortTest : public sorttest::SortFixture {
 protected:
  // A top-N sort with every member set and one formula in its map.
  CComPtr<IVDMTopNSort> FullTopN() {
    CComPtr<IVDMTopNSort> topN = TopN();
    EXPECT_EQ(topN->put_SortField(Field(u"Amount")), S_OK);
    // This and the values below avoid the defaults: groups are 12 and not 5, the name is Rest and
    // not Others, and both booleans are true and not false. A member reset to its default by a
    // copy would thus differ.
    EXPECT_EQ(topN->put_Direction(tvSortDirectionBottomNPercentage), S_OK);
    EXPECT_EQ(topN->put_DiscardOthers(VARIANT_TRUE), S_OK);
    EXPECT_EQ(topN->put_NIndividualGroups(12), S_OK);
    EXPECT_EQ(topN->put_NotInTopBottomName(CComBSTR(u"Rest")), S_OK);
    EXPECT_EQ(topN->put_WithTies(VARIANT_TRUE), S_OK);
    CComPtr<IVDMTopNConditionFormulas> formulas;
    EXPECT_EQ(topN->get_ConditionFormulas(&formulas), S_OK);
    // The formula goes straight into the map the sort handed out. No put_ConditionFormulas
    // follows, because the sort keeps that same map.
    EXPECT_EQ(formulas->put_Formula(tvTopNCount, Formula(u"{@N}")), S_OK);
    return topN;
  }

  // Returns null for a sort without a field; the getter still has to report S_OK then.
  static CComPtr<IVDMField> FieldOf(IVDMSort* sort) {
    CComPtr<IVDMField> field;
    EXPECT_EQ(sort->get_SortField(&field), S_OK);
    return field;
  }
  static TvSortDirectionEnum DirectionOf(IVDMSort* sort) {
    // Starting from -1 keeps a getter that writes nothing from passing as a direction whose value
    // is zero.
    TvSortDirectionEnum direction = static_cast<TvSortDirectionEnum>(-1);
    EXPECT_EQ(sort->get_Direction(&direction), S_OK);
    return direction;
  }
  static LONG GroupsOf(IVDMTopNSort* sort) {
    LONG groups = -1;
    EXPECT_EQ(sort->get_NIndividualGroups(&groups), S_OK);
    return groups;
  }
  static CComPtr<IVDMTopNConditionFormulas> FormulasOf(IVDMTopNSort* sort) {
    CComPtr<IVDMTopNConditionFormulas> formulas;
    EXPECT_EQ(sort->get_ConditionFormulas(&formulas), S_OK);
    return formulas;
  }
  // Callers that use the result directly need a sort whose map holds a count formula, as the one
  // from FullTopN does.
  static CComPtr<IVDMDataConditionFormula> CountFormulaOf(IVDMTopNSort* sort) {
    CComPtr<IVDMDataConditionFormula> formula;
    EXPECT_EQ(FormulasOf(sort)->get_InternalItem(tvTopNCount, &formula), S_OK);
    return formula;
  }
};

TEST_F(SortTest, NewSortsAndTopNSortsHoldTheirDefaults) {
  CComPtr<IVDMSort> sort = Create<IVDMSort>(CLSID_Sort);
  EXPECT_EQ(FieldOf(sort).p, nullptr);
  EXPECT_EQ(DirectionOf(sort), tvSortDirectionAscendingOrder);
  CComBSTR name;
  ASSERT_EQ(sort->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.Sort");

  CComPtr<IVDMTopNSort> topN = TopN();
  EXPECT_EQ(FieldOf(topN).p, nullptr);
  EXPECT_EQ(DirectionOf(topN), tvSortDirectionTopNOrder);
  EXPECT_EQ(GroupsOf(topN), 5);
  CComBSTR others;
  ASSERT_EQ(topN->get_NotInTopBottomName(&others), S_OK);
  EXPECT_EQ(Text(others), u"Others");
  // Both flags start as the opposite of the expected default, so a getter that returns S_OK
  // without writing fails the checks below.
  VARIANT_BOOL discard = VARIANT_TRUE;
  VARIANT_BOOL ties = VARIANT_TRUE;
  ASSERT_EQ(topN->get_DiscardOthers(&discard), S_OK);
  ASSERT_EQ(topN->get_WithTies(&ties), S_OK);
  EXPECT_EQ(discard, VARIANT_FALSE);
  EXPECT_EQ(ties, VARIANT_FALSE);
  // The string must be released before its address is passed again; the getter overwrites the
  // pointer, and the earlier class name would leak.
  name.Empty();
  ASSERT_EQ(topN->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.TopNSort");

  // The map is made on first read and kept; booleans store whether the value is nonzero.
  CComPtr<IVDMTopNConditionFormulas> formulas = FormulasOf(topN);
  ASSERT_TRUE(formulas);
  LONG count = -1;
  formulas->get_Count(&count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(AtlIsSameObject(FormulasOf(topN), formulas));
  // VARIANT_TRUE is -1, so storing the 1 unchanged would read back as 1 and fail the comparison.
  ASSERT_EQ(topN->put_WithTies(1), S_OK);
  ASSERT_EQ(topN->get_WithTies(&ties), S_OK);
  EXPECT_EQ(ties, VARIANT_TRUE);
  ASSERT_EQ(topN->put_ConditionFormulas(nullptr), S_OK);
  // formulas still holds a reference to the old map, so the new one cannot occupy the same address
  // and look identical.
  EXPECT_FALSE(AtlIsSameObject(FormulasOf(topN), formulas)) << "after a NULL put the next read makes a new map";

  EXPECT_EQ(sort->get_Direction(nullptr), E_POINTER);
  EXPECT_EQ(sort->get_SortField(nullptr), E_POINTER);
  EXPECT_EQ(topN->get_NIndividualGroups(nullptr), E_POINTER);
  EXPECT_EQ(topN->get_DiscardOthers(nullptr), E_POINTER);
  EXPECT_EQ(topN->get_ConditionFormulas(nullptr), E_POINTER);
}

TEST_F(SortTest, ASortCopiesIntoAndComparesWithATopNSortThroughFieldAndDirectionOnly) {
  CComPtr<IVDMField> field = Field(u"Amount");
  CComPtr<IVDMSort> sort = Sort(field, tvSortDirectionDescendingOrder);

  // Sort -> TopNSort: the field and direction arrive, the top-N members stay.
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    CComPtr<IVDMTopNSort> topN = TopN();
    // 9 is neither the default 5 nor a value a plain sort could supply, so reading 9 after the
    // copy shows that the member was neither reset nor overwritten.
    ASSERT_EQ(topN->put_NIndividualGroups(9), S_OK);
    ASSERT_EQ(sort->CopyTo(topN, deep), S_OK);
    EXPECT_EQ(DirectionOf(topN), tvSortDirectionDescendingOrder);
    EXPECT_EQ(GroupsOf(topN), 9);
    CComPtr<IVDMField> copied = FieldOf(topN);
    ASSERT_TRUE(copied);
    // The expected identity depends on the mode: a shallow copy holds the very same field, a deep
    // copy holds another object.
    EXPECT_EQ(AtlIsSameObject(copied, field), deep == VARIANT_FALSE) << "deep " << deep;
    EXPECT_TRUE(Equal(sort, topN)) << "a Sort compares only field and direction";
    EXPECT_FALSE(Equal(topN, sort)) << "a TopNSort equals only another TopNSort";
  }

  // TopNSort -> Sort fails and copies nothing; so does the internal interface.
  CComPtr<IVDMSort> target = Sort(nullptr, tvSortDirectionAscendingOrder);
  // The source has a field and a different direction, while the target has no field and ascending
  // order. A copy that wrote something before failing would change one of the two values checked
  // below.
  CComPtr<IVDMTopNSort> full = FullTopN();
  EXPECT_EQ(full->CopyTo(target, VARIANT_TRUE), E_NOINTERFACE);
  EXPECT_EQ(As<IVDMObject>(full)->CopyTo(target, VARIANT_TRUE), E_NOINTERFACE);
  EXPECT_EQ(FieldOf(target).p, nullptr);
  EXPECT_EQ(DirectionOf(target), tvSortDirectionAscendingOrder);

  // Sort against Sort: equal distinct fields match; another field, no field, or another
  // direction does not.
  EXPECT_TRUE(Equal(sort, Sort(Field(u"Amount"), tvSortDirectionDescendingOrder)));
  // The field name is the same and only the second argument differs, so a comparison by name alone
  // would wrongly match.
  EXPECT_FALSE(Equal(sort, Sort(Field(u"Amount", u"Items"), tvSortDirectionDescendingOrder)));
  EXPECT_FALSE(Equal(sort, Sort(nullptr, tvSortDirectionDescendingOrder)));
  EXPECT_FALSE(Equal(sort, Sort(field, tvSortDirectionAscendingOrder)));
  // Two missing fields count as equal, whereas one missing field against a present one does not.
  EXPECT_TRUE(Equal(Sort(nullptr, tvSortDirectionTopNOrder), Sort(nullptr, tvSortDirectionTopNOrder)));
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(sort->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(sort->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
}

TEST_F(SortTest, TopNSortsCompareMemberByMember) {
  struct Case {
    const char* what;
    std::function<void(IVDMTopNSort*)> change;
    bool equal;
  };
  // Each row makes one change to the second of two sorts from FullTopN, for example 12 groups to
  // 11 or Rest to rest. The unchanged row is the control: without it, a comparison that always
  // said no would satisfy the remaining rows.
  const Case cases[] = {
      {"unchanged", [](IVDMTopNSort*) {}, true},
      {"direction", [](IVDMTopNSort* s) { s->put_Direction(tvSortDirectionTopNOrder); }, false},
      {"field", [&](IVDMTopNSort* s) { s->put_SortField(Field(u"Other")); }, false},
      {"discard others", [](IVDMTopNSort* s) { s->put_DiscardOthers(VARIANT_FALSE); }, false},
      {"groups", [](IVDMTopNSort* s) { s->put_NIndividualGroups(11); }, false},
      {"name differs in case", [](IVDMTopNSort* s) { s->put_NotInTopBottomName(CComBSTR(u"rest")); }, false},
      {"with ties", [](IVDMTopNSort* s) { s->put_WithTies(VARIANT_FALSE); }, false},
      {"formula text", [&](IVDMTopNSort* s) { CountFormulaOf(s)->put_Text(CComBSTR(u"{@M}")); }, false},
      {"no formulas", [](IVDMTopNSort* s) { s->put_ConditionFormulas(nullptr); }, false},
  };
  for (const Case& c : cases) {
    // A fresh pair for each row keeps the changes from adding up, so a difference is due to that
    // row alone.
    CComPtr<IVDMTopNSort> a = FullTopN();
    CComPtr<IVDMTopNSort> b = FullTopN();
    c.change(b);
    EXPECT_EQ(Equal(a, b), c.equal) << c.what;
    // Both directions are tried because the answer comes from the object that is asked, and a
    // check made on one side only would not be symmetric.
    EXPECT_EQ(Equal(b, a), c.equal) << c.what << " (reversed)";
  }

  // A NULL name equals an empty one; a map never read equals one read and left empty.
  CComPtr<IVDMTopNSort> a = TopN();
  CComPtr<IVDMTopNSort> b = TopN();
  // CComBSTR() holds a null pointer, while CComBSTR(u"") holds an allocated string of length zero.
  ASSERT_EQ(a->put_NotInTopBottomName(CComBSTR()), S_OK);
  ASSERT_EQ(b->put_NotInTopBottomName(CComBSTR(u"")), S_OK);
  // Called only for its side effect: a now has an empty map while b still has none.
  FormulasOf(a);
  EXPECT_TRUE(Equal(a, b));
  EXPECT_TRUE(Equal(b, a));
}

TEST_F(SortTest, ADeepCloneOfATopNSortHoldsNewFieldAndFormulasAShallowOneTheSame) {
  CComPtr<IVDMTopNSort> source = FullTopN();
  CComPtr<IVDMSort> deepClone;
  CComPtr<IVDMSort> shallowClone;
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &deepClone), S_OK);
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &shallowClone), S_OK);
  // Clone hands back the base sort interface, so the top-N interface has to be queried before
  // those members can be read.
  CComPtr<IVDMTopNSort> deep = As<IVDMTopNSort>(deepClone);
  CComPtr<IVDMTopNSort> shallow = As<IVDMTopNSort>(shallowClone);
  ASSERT_TRUE(deep);
  ASSERT_TRUE(shallow);
  EXPECT_TRUE(Equal(deep, source));
  EXPECT_TRUE(Equal(shallow, source));

  EXPECT_FALSE(AtlIsSameObject(FieldOf(deep), FieldOf(source)));
  EXPECT_FALSE(AtlIsSameObject(FormulasOf(deep), FormulasOf(source)));
  // A new map could still hold the source's formula objects, so the formula inside is compared by
  // identity as well.
  EXPECT_FALSE(AtlIsSameObject(CountFormulaOf(deep), CountFormulaOf(source)));
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(CountFormulaOf(deep)->Equals(CountFormulaOf(source), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  EXPECT_TRUE(AtlIsSameObject(FieldOf(shallow), FieldOf(source)));
  // With one shared map, a formula changed through either sort is seen through both.
  EXPECT_TRUE(AtlIsSameObject(FormulasOf(shallow), FormulasOf(source)));

  // A top-N sort whose map was never read clones without one: both then compare equal.
  CComPtr<IVDMTopNSort> bare = TopN();
  CComPtr<IVDMSort> bareClone;
  ASSERT_EQ(bare->Clone(VARIANT_TRUE, &bareClone), S_OK);
  EXPECT_TRUE(Equal(bareClone, bare));
}

// Invokes a property get by name through IDispatch.
HRESULT GetByName(IDispatch* object, LPCOLESTR name, VARIANT* result, VARIANT* argument = nullptr) {
  // GetIDsOfNames takes an array of non-const strings, hence the cast.
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  // An unknown name ends here with the lookup's own error, and Invoke is never called with an
  // invalid id.
  if (FAILED(hr)) return hr;
  // The fields are the argument array, the named ids, the argument count and the named count. With
  // an argument the counts are 1 and 0; without one the array is null and both are 0.
  DISPPARAMS params = {argument, nullptr, argument != nullptr ? 1u : 0u, 0};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, result, nullptr, nullptr);
}

TEST_F(SortTest, AScriptClientReadsTheCountFormulaOfATopNSortByName) {
  CComPtr<IVDMTopNSort> topN = FullTopN();
  CComPtr<IDispatch> script = As<IDispatch>(topN);
  ASSERT_TRUE(script);

  CComVariant formulas;
  ASSERT_EQ(GetByName(script, u"ConditionFormulas", &formulas), S_OK);
  // The type is checked before the pointer is used, since pdispVal means something only for
  // VT_DISPATCH.
  ASSERT_EQ(formulas.vt, VT_DISPATCH);
  // A plain number stands in for the enumerator, as a script would pass it; the identity check at
  // the end shows that 0 selects the same formula as tvTopNCount.
  CComVariant id(0);
  CComVariant formula;
  ASSERT_EQ(GetByName(formulas.pdispVal, u"Formula", &formula, &id), S_OK);
  ASSERT_EQ(formula.vt, VT_DISPATCH);
  CComVariant text;
  ASSERT_EQ(GetByName(formula.pdispVal, u"Text", &text), S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(Text(text.bstrVal), u"{@N}");
  // The route by name must end at the object the sort itself holds, not at a copy with the same
  // text.
  EXPECT_TRUE(AtlIsSameObject(formula.pdispVal, CountFormulaOf(topN)));
}

}  // namespace
