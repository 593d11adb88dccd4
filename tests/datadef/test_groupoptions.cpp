// Group options of the four kinds: defaults and kind interfaces, copies and comparisons between
// every pair of kinds, condition formulas made on first read and shared or cloned by copies,
// the unspecified-values name, filter lists that were never read, failed creations.
#include <gtest/gtest.h>

#include <string>

#include "support/xml_roads.h"
#include "test_group_support.h"

using namespace grouptest;
using filtertest::Held;
using filtertest::Show;

namespace {

// The values index kKindNames, so both lists must keep the same order. Only kPlain can act as the
// source of a copy into another kind in the tests below.
enum Kind { kPlain, kDate, kBoolean, kSpecified };
const char* const kKindNames[] = {"plain", "date", "boolean", "specified"};

// Make returns the common IVDMGroupOptions pointer for whichever kind is asked, so the tests can
// loop over the kinds without a branch for each.
class GroupOptionsTest : public GroupTest {
 protected:
  // Options of the kind with one formula of that text; `variant` sets the kind's own members
  // away from their defaults (plain options have none).
  CComPtr<IVDMGroupOptions> Make(Kind kind, const OLECHAR* formula, int variant = 0) {
    CComPtr<IVDMGroupOptions> options;
    switch (kind) {
      case kPlain:
        options = Plain();
        break;
      case kDate:
        // The raw pointer converts to the base interface, and the assignment takes a reference of
        // its own before the temporary returned by Date drops its one at the end of the statement.
        options = Date(variant ? tvDateConditionQuarterly : tvDateConditionDaily).p;
        break;
      case kBoolean:
        options = Boolean(variant ? tvBooleanConditionEveryNo : tvBooleanConditionToYes).p;
        break;
      case kSpecified: {
        CComPtr<IVDMSpecifiedGroupOptions> specified = Specified();
        // Both values differ from the defaults "Others" and MergeValues, so a copy or comparison
        // that loses either member shows up.
        if (variant) {
          EXPECT_EQ(specified->put_UnspecifiedValuesName(CComBSTR(u"Rest")), S_OK);
          EXPECT_EQ(specified->put_UnspecifiedValuesType(tvUnspecifiedValuesTypeDiscardValues), S_OK);
        }
        options = specified.p;
        break;
      }
    }
    // Adding a formula reads the map and so makes it. Options from Make therefore already hold a
    // map; a test that needs options whose map was never read has to start from Plain() or
    // Specified().
    AddFormula(options, formula);
    return options;
  }
};

// Each row creates one kind through the base interface and then asks it for the three special
// ones. The plain row's own interface is not among those three, so all its queries must fail. Of
// the twelve answers three are S_OK and nine are E_NOINTERFACE.
TEST_F(GroupOptionsTest, EachKindStartsWithItsDefaultsAndAnswersOnlyItsOwnInterface) {
  struct Row {
    CLSID clsid;
    const char16_t* className;
    IID own;
  };
  const Row rows[] = {
      {CLSID_GroupOptions, u"TalveroReports.GroupOptions", IID_IVDMGroupOptions},
      {CLSID_DateGroupOptions, u"TalveroReports.DateGroupOptions", IID_IVDMDateGroupOptions},
      {CLSID_BooleanGroupOptions, u"TalveroReports.BooleanGroupOptions", IID_IVDMBooleanGroupOptions},
      {CLSID_SpecifiedGroupOptions, u"TalveroReports.SpecifiedGroupOptions", IID_IVDMSpecifiedGroupOptions},
  };
  const IID kinds[] = {IID_IVDMDateGroupOptions, IID_IVDMBooleanGroupOptions, IID_IVDMSpecifiedGroupOptions};
  for (const Row& row : rows) {
    CComPtr<IVDMGroupOptions> options = Create<IVDMGroupOptions>(row.clsid);
    ASSERT_TRUE(options);
    EXPECT_EQ(KindOf(options), row.className);
    for (const IID& kind : kinds) {
      // A new pointer for each query, so the reference of one answer is released before the next
      // query writes its result.
      CComPtr<IUnknown> answer;
      const HRESULT hr = options->QueryInterface(kind, reinterpret_cast<void**>(&answer));
      EXPECT_EQ(hr, kind == row.own ? S_OK : E_NOINTERFACE) << Show(Held(CComBSTR(row.className)));
    }
    EXPECT_EQ(options->reserved1(), S_OK);
    EXPECT_EQ(options->reserved2(), S_OK);
    EXPECT_EQ(options->reserved3(), S_OK);
    EXPECT_EQ(options->get_ConditionFormulas(nullptr), E_POINTER);
  }

  EXPECT_EQ(DateConditionOf(Date()), tvDateConditionDaily);
  TvBooleanConditionEnum boolean{};
  EXPECT_EQ(Create<IVDMBooleanGroupOptions>(CLSID_BooleanGroupOptions)->get_BooleanCondition(&boolean), S_OK);
  EXPECT_EQ(boolean, tvBooleanConditionToYes);
  CComPtr<IVDMSpecifiedGroupOptions> specified = Specified();
  CComBSTR name;
  // Starts at a value other than the expected default, so a getter that returned S_OK without
  // writing anything would be noticed.
  TvUnspecifiedValuesTypeEnum type = tvUnspecifiedValuesTypeSeparateValues;
  EXPECT_EQ(specified->get_UnspecifiedValuesName(&name), S_OK);
  EXPECT_EQ(Show(Held(name)), Show(u"Others"));
  EXPECT_EQ(specified->get_UnspecifiedValuesType(&type), S_OK);
  EXPECT_EQ(type, tvUnspecifiedValuesTypeMergeValues);
  // Frees "Others" first: the getter below receives the bare address of the string and would
  // overwrite the pointer without releasing it.
  name.Empty();
  EXPECT_EQ(specified->put_UnspecifiedValuesName(CComBSTR(u"")), S_OK);
  EXPECT_EQ(specified->get_UnspecifiedValuesName(&name), S_OK);
  EXPECT_EQ(Show(Held(name)), "NULL") << "an empty name is handed out as NULL";
}

// Copies and comparisons between every pair of kinds. Only plain options cross kinds: they copy
// their formulas alone into any kind and compare by their formulas alone; the other kinds copy
// into another kind with E_NOINTERFACE, changing nothing, and never equal another kind.
TEST_F(GroupOptionsTest, EveryKindCopiedIntoAndComparedWithEveryOther) {
  const Kind kinds[] = {kPlain, kDate, kBoolean, kSpecified};
  for (Kind from : kinds) {
    for (Kind to : kinds) {
      const std::string what = std::string(kKindNames[from]) + " into " + kKindNames[to];
      // Seven of the sixteen pairs cross: plain into all four kinds, and date, boolean and
      // specified each into itself. The direction matters, since plain into date crosses but date
      // into plain does not.
      const bool crosses = from == kPlain || from == to;

      // Equal formulas, the target's own members away from their defaults.
      CComPtr<IVDMGroupOptions> source = Make(from, u"{@A}");
      CComPtr<IVDMGroupOptions> sameFormulas = Make(to, u"{@A}", 1);
      // A plain source ignores the target's own members, so it is equal even to a Quarterly date
      // target. A date source of the same kind is Daily here and differs. Plain with plain stays
      // equal because the variant changes nothing there.
      EXPECT_EQ(Equal(source.p, sameFormulas.p), from == kPlain) << what;
      EXPECT_EQ(Equal(source.p, Make(to, u"{@A}").p), crosses) << what;
      // Differing formula text makes the two unequal in every pair, whether or not the kinds
      // cross.
      EXPECT_FALSE(Equal(source.p, Make(to, u"{@B}").p)) << what;

      CComPtr<IVDMGroupOptions> target = Make(to, u"{@B}", 1);
      CComPtr<IVDMGroupOptions> before;
      // The snapshot has to be deep. A shallow clone would share the target's map, and a change
      // made inside that map would appear on both sides and go unnoticed.
      ASSERT_EQ(target->Clone(VARIANT_TRUE, &before), S_OK);
      const HRESULT hr = source->CopyTo(target, VARIANT_FALSE);
      if (!crosses) {
        EXPECT_EQ(hr, E_NOINTERFACE) << what;
        EXPECT_TRUE(Equal(target.p, before.p)) << what << ": the target is unchanged";
        continue;
      }
      EXPECT_EQ(hr, S_OK) << what;
      EXPECT_TRUE(AtlIsSameObject(Formulas(target), Formulas(source))) << what << ": a shallow copy shares the map";
      if (from == to) {
        EXPECT_TRUE(Equal(target.p, source.p)) << what;
      } else {
        // Only the formulas came: the target's own members are those it held.
        ASSERT_EQ(before->put_ConditionFormulas(Formulas(source)), S_OK);
        // The snapshot now joins the target's old members with the source's map, so equality
        // proves both halves at once. Plain into date, for example, must leave Quarterly with
        // {@A}.
        EXPECT_TRUE(Equal(target.p, before.p)) << what;
      }
    }
  }
}

// Reading the map creates it, and a comparison counts as a read. The test shows this side effect
// through a later shallow copy, which passes on whatever map the source holds at that moment.
TEST_F(GroupOptionsTest, AComparisonMakesTheMapsThatACopyThenShares) {
  const Kind kinds[] = {kPlain, kDate, kBoolean, kSpecified};
  for (Kind kind : kinds) {
    CComPtr<IVDMGroupOptions> a = Make(kind, u"x");
    CComPtr<IVDMGroupOptions> b = Make(kind, u"x");
    // Putting NULL takes away the map that Make filled with "x", so whatever map turns up later
    // was made afterwards.
    ASSERT_EQ(a->put_ConditionFormulas(nullptr), S_OK);
    ASSERT_EQ(b->put_ConditionFormulas(nullptr), S_OK);
    EXPECT_TRUE(Equal(a.p, b.p)) << kKindNames[kind];
    // A copy takes the map as held: a map the comparison made reaches the target itself.
    CComPtr<IVDMGroupOptions> copy = Make(kind, u"y");
    ASSERT_EQ(a->CopyTo(copy, VARIANT_FALSE), S_OK);
    // Must come after the copy. Reading the map earlier would create it by itself and hide whether
    // the comparison had done so.
    CComPtr<IVDMGroupOptionsConditionFormulas> made = Formulas(a);
    EXPECT_TRUE(AtlIsSameObject(Formulas(copy), made)) << kKindNames[kind];
    LONG count = -1;
    EXPECT_EQ(made->get_Count(&count), S_OK);
    // Zero formulas confirm a newly made map and not the one that held "x".
    EXPECT_EQ(count, 0);
  }
  // Without a comparison no map is held, and the copy puts none.
  CComPtr<IVDMGroupOptions> unread = Plain();
  CComPtr<IVDMGroupOptions> copy = Make(kPlain, u"y");
  ASSERT_EQ(unread->CopyTo(copy, VARIANT_FALSE), S_OK);
  // This read makes the map of the unread options only now, after the copy, so it cannot be the
  // object the target holds.
  EXPECT_FALSE(AtlIsSameObject(Formulas(copy), Formulas(unread)));
}

TEST_F(GroupOptionsTest, ADeepCloneHoldsAnEqualMapOfItsOwnAndAShallowOneTheSameMap) {
  // Quarterly is not the default, so a clone that dropped the condition would come back as Daily.
  CComPtr<IVDMGroupOptions> source = Make(kDate, u"{@Period}", 1);
  CComPtr<IVDMGroupOptions> deep;
  CComPtr<IVDMGroupOptions> shallow;
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &deep), S_OK);
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_EQ(KindOf(deep), u"TalveroReports.DateGroupOptions");
  EXPECT_EQ(DateConditionOf(deep), tvDateConditionQuarterly);
  // Identity and content are checked apart: the deep clone must hold another object with equal
  // formulas, the shallow one the very same object.
  EXPECT_FALSE(AtlIsSameObject(Formulas(deep), Formulas(source)));
  EXPECT_TRUE(Equal(Formulas(deep).p, Formulas(source).p));
  EXPECT_TRUE(AtlIsSameObject(Formulas(shallow), Formulas(source)));
  EXPECT_TRUE(Equal(deep.p, source.p));

  // The same holds for the filter list of specified options.
  CComPtr<IVDMSpecifiedGroupOptions> specified = Specified();
  ASSERT_EQ(specified->put_SpecifiedValueFilters(TwoFilters(DBField(u"Amount"))), S_OK);
  CComPtr<IVDMGroupOptions> specifiedDeep;
  CComPtr<IVDMGroupOptions> specifiedShallow;
  ASSERT_EQ(specified->Clone(VARIANT_TRUE, &specifiedDeep), S_OK);
  ASSERT_EQ(specified->Clone(VARIANT_FALSE, &specifiedShallow), S_OK);
  CComPtr<IVDMFilters> held;
  CComPtr<IVDMFilters> deepList;
  CComPtr<IVDMFilters> shallowList;
  ASSERT_EQ(specified->get_SpecifiedValueFilters(&held), S_OK);
  // Clone hands out the base interface, so the list is reached through a query for the specified
  // one. The temporary pointer lives until the statement ends, which covers the call.
  ASSERT_EQ(CComQIPtr<IVDMSpecifiedGroupOptions>(specifiedDeep)->get_SpecifiedValueFilters(&deepList), S_OK);
  ASSERT_EQ(CComQIPtr<IVDMSpecifiedGroupOptions>(specifiedShallow)->get_SpecifiedValueFilters(&shallowList), S_OK);
  EXPECT_FALSE(AtlIsSameObject(deepList, held));
  EXPECT_TRUE(Equal(deepList.p, held.p));
  EXPECT_TRUE(AtlIsSameObject(shallowList, held));
}

// The name is tested alone over the table, then type and filters one at a time. A NULL name equals
// an empty one, in line with an empty name being handed out as NULL.
TEST_F(GroupOptionsTest, SpecifiedOptionsCompareTheirNameCaseSensitivelyThenTheirTypeAndFilters) {
  struct Row {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Row rows[] = {
      {u"Others", u"others", false},
      {u"Others", u"Others", true},
      {nullptr, u"", true},
      {nullptr, u"Others", false},
  };
  for (const Row& row : rows) {
    CComPtr<IVDMSpecifiedGroupOptions> a = Specified();
    CComPtr<IVDMSpecifiedGroupOptions> b = Specified();
    // A default CComBSTR holds NULL, which lets the table pass a NULL name as distinct from an
    // empty string.
    ASSERT_EQ(a->put_UnspecifiedValuesName(row.a ? CComBSTR(row.a) : CComBSTR()), S_OK);
    ASSERT_EQ(b->put_UnspecifiedValuesName(row.b ? CComBSTR(row.b) : CComBSTR()), S_OK);
    EXPECT_EQ(Equal(a.p, b.p), row.equal) << Show(filtertest::Text(row.a ? row.a : u"(null)")) << " with "
                                          << Show(filtertest::Text(row.b));
    // The reverse order must give the same answer, as both sides are of one kind.
    EXPECT_EQ(Equal(b.p, a.p), row.equal);
  }
  CComPtr<IVDMSpecifiedGroupOptions> a = Specified();
  CComPtr<IVDMSpecifiedGroupOptions> b = Specified();
  ASSERT_EQ(b->put_UnspecifiedValuesType(tvUnspecifiedValuesTypeSeparateValues), S_OK);
  EXPECT_FALSE(Equal(a.p, b.p)) << "the type";
  // Puts the type back to its default so that the filter list is the only difference left for the
  // next check.
  ASSERT_EQ(b->put_UnspecifiedValuesType(tvUnspecifiedValuesTypeMergeValues), S_OK);
  ASSERT_EQ(b->put_SpecifiedValueFilters(TwoFilters(DBField(u"Amount"))), S_OK);
  EXPECT_FALSE(Equal(a.p, b.p)) << "the filters";
  ASSERT_EQ(a->put_SpecifiedValueFilters(TwoFilters(DBField(u"Amount"))), S_OK);
  EXPECT_TRUE(Equal(a.p, b.p)) << "equal filters in distinct lists";
}

TEST_F(GroupOptionsTest, FiltersNeverReadAreNotCopiedAndAComparisonMakesThem) {
  CComPtr<IVDMSpecifiedGroupOptions> unread = Specified();
  CComPtr<IVDMSpecifiedGroupOptions> target = Specified();
  // The target begins with two filters, so the saved form tells whether the copy took them away or
  // left them standing.
  ASSERT_EQ(target->put_SpecifiedValueFilters(TwoFilters(DBField(u"Amount"))), S_OK);
  ASSERT_EQ(unread->CopyTo(target, VARIANT_TRUE), S_OK);
  // Saving makes no list: the target's element stands without an object.
  quodex::test::roads::Doc saved = quodex::test::roads::SaveDom(target);
  ASSERT_EQ(saved.hr, S_OK);
  // The saved XML is examined because calling get_SpecifiedValueFilters would make the missing
  // list and destroy the state under test.
  auto lists = saved.Children(u"SpecifiedValueFilters");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_FALSE(quodex::test::roads::Doc::HasAttribute(lists[0], u"xsi:type")) << quodex::test::roads::Narrow(saved.xml);

  CComPtr<IVDMSpecifiedGroupOptions> other = Specified();
  // Besides being equal, both options now hold a list, because the comparison reads it on each
  // side.
  EXPECT_TRUE(Equal(unread.p, other.p));
  CComPtr<IVDMGroupOptions> copy = Create<IVDMGroupOptions>(CLSID_SpecifiedGroupOptions);
  ASSERT_EQ(unread->CopyTo(copy, VARIANT_FALSE), S_OK);
  CComPtr<IVDMFilters> made;
  CComPtr<IVDMFilters> copied;
  // Read only after the copy, since an earlier read would make the list and prove nothing about
  // the comparison.
  ASSERT_EQ(unread->get_SpecifiedValueFilters(&made), S_OK);
  ASSERT_EQ(CComQIPtr<IVDMSpecifiedGroupOptions>(copy)->get_SpecifiedValueFilters(&copied), S_OK);
  EXPECT_TRUE(AtlIsSameObject(made, copied)) << "the comparison made the list the shallow copy shared";
}

TEST_F(GroupOptionsTest, FailedCreationsOfTheMapAndOfTheFilterList) {
  CComPtr<IVDMSpecifiedGroupOptions> options = Specified();
  {
    // Lives to the end of this block. Its destructor withdraws the refusing class object, so
    // creations work again afterwards.
    RefusedClass refused(CLSID_GroupOptionsConditionFormulas);
    // Clears what earlier calls may have left on this thread; otherwise the S_FALSE below could
    // not be trusted to speak of this failure.
    SetErrorInfo(0, nullptr);
    CComPtr<IVDMGroupOptionsConditionFormulas> map;
    EXPECT_EQ(options->get_ConditionFormulas(&map), E_OUTOFMEMORY);
    EXPECT_FALSE(map);
    CComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE) << "no error information of its own";
    // The missing result pointer is reported before the maps are read, or the refused class would
    // give E_OUTOFMEMORY here too.
    EXPECT_EQ(options->Equals(Specified().p, nullptr), E_POINTER);
    VARIANT_BOOL equal = VARIANT_TRUE;
    EXPECT_EQ(options->Equals(Specified().p, &equal), E_OUTOFMEMORY)
        << "a comparison reads the maps";
  }
  {
    RefusedClass refused(CLSID_Filters);
    CComPtr<IVDMFilters> filters;
    EXPECT_EQ(options->get_SpecifiedValueFilters(&filters), E_OUTOFMEMORY);
    EXPECT_FALSE(filters);
    CComPtr<IErrorInfo> info;
    // Unlike the map, a failed filter list does set error information, and its description has to
    // mention Filters.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR description;
    info->GetDescription(&description);
    EXPECT_NE(Held(description).value_or(u"").find(u"Filters"), std::u16string::npos) << Show(Held(description));
  }
  CComPtr<IVDMFilters> filters;
  // The earlier failure is not remembered: the next read tries the creation again.
  EXPECT_EQ(options->get_SpecifiedValueFilters(&filters), S_OK) << "made once the class is back";
  EXPECT_TRUE(filters);
}

}  // namespace
