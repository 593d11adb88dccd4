// The data document's deep copy: every reference of the copied data definition re-pointed at
// the copy's own objects.
#include <set>

#include "foundation/fieldutil.h"
#include "test_datadocument_support.h"
#include "support/xml_roads.h"

namespace {

using datadoctest::DataDocumentTest;
using datadoctest::ReferenceWalk;
using datadoctest::Same;
namespace roads = quodex::test::roads;

// Builds data documents in memory, deep-clones them and checks that each copy equals its source
// while its references lead to objects of its own. Most tests start from Rich and pass its
// document to DeepClone, which also checks the returned HRESULT; Reached and ReferenceWalk then
// supply the object identities to compare. The tests read columns, groups, sorts, result fields
// and running totals by index, so the order in which Rich adds them is a contract with the tests.
// Smaller documents built in place cover filter headers, top-N formulas, references that cannot be
// resolved, an unread definition and a summary chain that loops.
constexpr HRESULT kNotFound = TYPE_E_ELEMENTNOTFOUND;
// The top bit of the literal is set, so as a signed 32-bit HRESULT it is negative and FAILED is
// true for it; the cast makes that conversion explicit.
constexpr HRESULT kNestingTooDeep = static_cast<HRESULT>(0x8004D820);

class RelinkTest : public DataDocumentTest {
 protected:
  // A report over two tables whose aliases differ only in case, with fields of every kind, a
  // running total among the result fields and one whose evaluate condition is a field, groups
  // on a database and a formula field (one with specified options), sorts on a summary, on an
  // orphan summary and a top-N sort with a formula, and the three filters with range items.
  CComPtr<IVDMDataDocument> Rich() {
    CComPtr<IVDMDataDocument> doc = Document();
    EXPECT_EQ(doc->put_Name(CComBSTR(u"Sales")), S_OK);
    // Orders must be added first: tests take table 0 of the copy as the home of the copied
    // columns, with Amount at 0, Region at 1 and Quantity at 2.
    CComPtr<IVDMTable> orders = AddTable(doc, u"Orders", {u"Amount", u"Region", u"Quantity"});
    // An alias lookup that ignored case could land on this table, where Amount, Region and
    // Quantity have no match because its one column is Other.
    AddTable(doc, u"ORDERS", {u"Other"});
    CComPtr<IVDMFields> columns = ColumnsOf(orders);
    CComPtr<IVDMField> amount = At<IVDMFields, IVDMField>(columns, 0);
    CComPtr<IVDMField> region = At<IVDMFields, IVDMField>(columns, 1);
    CComPtr<IVDMField> quantity = At<IVDMFields, IVDMField>(columns, 2);

    CComPtr<IVDMDataDefinition> d = DefinitionOf(doc);
    CComPtr<IVDMField> margin = FormulaField(u"Margin", u"{Orders.Amount} * 0.1");
    Add(Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_FormulaFields).p, margin.p);
    CComPtr<IVDMField> regionParameter = Parameter(u"PickRegion", region);
    Add(Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_ParameterFields).p, regionParameter.p);

    CComPtr<IVDMGroup> byRegion = Group(region);
    CComPtr<IVDMGroup> byMargin = Group(margin);
    CComPtr<IVDMSpecifiedGroupOptions> specified = Specified();
    // The filters are built on amount, so the options of a group carry references to a table
    // column too, not only its condition field.
    EXPECT_EQ(specified->put_SpecifiedValueFilters(TwoFilters(amount)), S_OK);
    EXPECT_EQ(byRegion->put_Options(specified), S_OK);
    CComPtr<IVDMGroups> groups = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_Groups);
    // byRegion becomes group 0 and byMargin group 1; the tests compare the groups of the copied
    // summaries with these positions.
    Add(groups.p, byRegion.p);
    Add(groups.p, byMargin.p);

    // Running totals: the first uses the second, which stands after it in its list.
    CComPtr<IVDMField> total2 = RunningTotal(u"Total2", quantity, region);
    // total2 has to exist before this line because total1 summarizes it, although the list below
    // holds them the other way round.
    CComPtr<IVDMField> total1 = RunningTotal(u"Total1", total2);
    CComPtr<IVDMFields> totals = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_RunningTotalFields);
    // With total1 at 0 and total2 at 1, a copy that goes through the list once from the front
    // meets a reference to a total it has not reached yet.
    Add(totals.p, total1.p);
    Add(totals.p, total2.p);

    CComPtr<IVDMField> sumByRegion = Summary(amount, tvSummaryOperationSum, byRegion);
    // This summary is not added to the result fields below. The second sort is what holds it, so a
    // copy cannot find its counterpart by searching the copied results.
    CComPtr<IVDMField> orphan = Summary(margin, tvSummaryOperationMaximum, byMargin);
    CComPtr<IVDMFields> results = Results(d);
    CComPtr<IVDMField> printDate = Special(tvSpecialFieldTypePrintDate);
    // Group-name fields are cloned whole, not re-linked: this one's group stands on its own.
    CComPtr<IVDMField> regionName = GroupName(Group(DBField(u"Region")));
    // The positions are fixed by this list: amount 0, region 1, margin 2, regionParameter 3,
    // sumByRegion 4, total1 5, printDate 6, regionName 7. Inserting a field before the end shifts
    // the indexes 4 to 7 that the tests use.
    for (IVDMField* f : {amount.p, region.p, margin.p, regionParameter.p, sumByRegion.p, total1.p, printDate.p,
                         regionName.p})
      Add(results.p, f);

    CComPtr<IVDMSorts> sorts = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_Sorts);
    // Sort 0 refers to a summary that is also a result field, sort 1 to one that is not, and sort
    // 2 to a running total, so each takes a different route to its counterpart.
    Add(sorts.p, Sort(sumByRegion).p);
    Add(sorts.p, Sort(orphan).p);
    Add(sorts.p, TopN(total1, u"5").p);

    // The three filters refer to different kinds of field: a table column here, a summary in the
    // group filter and a parameter in the saved-data filter.
    CComPtr<IVDMFilter> record = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_RecordFilter);
    EXPECT_EQ(Get<IVDMFilter>(record.p, &IVDMFilter::get_FilterItems)
                  ->Add(Range(amount, tvSelectionOperationGreaterThan, Values({CComVariant(10)}))),
              S_OK);
    CComPtr<IVDMFilter> group = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_GroupFilter);
    EXPECT_EQ(Get<IVDMFilter>(group.p, &IVDMFilter::get_FilterItems)
                  ->Add(Range(sumByRegion, tvSelectionOperationLessThan, Values({CComVariant(99)}))),
              S_OK);
    CComPtr<IVDMFilter> saved = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_SavedDataFilter);
    EXPECT_EQ(Get<IVDMFilter>(saved.p, &IVDMFilter::get_FilterItems)->Add(Range(regionParameter, 0)), S_OK);
    return doc;
  }

  // The HRESULT is checked with EXPECT, so the helper still returns after a mismatch. The pointer
  // starts out null and stays null if the clone writes nothing, which is why callers assert on the
  // result before they use it.
  static CComPtr<IVDMDataDocument> DeepClone(IVDMDataDocument* doc, HRESULT expected = S_OK) {
    CComPtr<IVDMDocument> clone;
    EXPECT_EQ(doc->Clone(VARIANT_TRUE, &clone), expected);
    return CComQIPtr<IVDMDataDocument>(clone);
  }

  // The identities of every object the data definition reaches.
  static std::set<IUnknown*> Reached(IVDMDataDefinition* d) {
    // The set holds bare addresses without references, because each id is released at the end of
    // its visit. The document must stay alive as long as the set is in use, or a freed address
    // could be reused by an unrelated object.
    std::set<IUnknown*> reached;
    ReferenceWalk([&](IUnknown* o, const std::string&) {
      CComPtr<IUnknown> id;
      // COM guarantees a stable pointer per object only for IUnknown; two other interface pointers
      // of one object may differ, so comparing them directly would miss a shared object.
      o->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
      reached.insert(id.p);
    }).Definition(d);
    return reached;
  }
};

TEST_F(RelinkTest, ARichReportClonesEqualAndSavesTheSameTextOnBothRoads) {
  CComPtr<IVDMDataDocument> doc = Rich();
  CComPtr<IVDMDataDocument> copy = DeepClone(doc);
  ASSERT_TRUE(copy);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(copy->Equals(doc, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  // Comparing saved text is a check that does not rest on Equals: a member that is saved but not
  // compared would show up here.
  const roads::Doc saved = roads::SaveDom(doc);
  const roads::Doc savedCopy = roads::SaveDom(copy);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_TRUE(savedCopy.xml == saved.xml) << roads::Narrow(savedCopy.xml);
  std::string streamed;
  std::string streamedCopy;
  ASSERT_EQ(roads::SaveStream(doc, &streamed), S_OK);
  ASSERT_EQ(roads::SaveStream(copy, &streamedCopy), S_OK);
  EXPECT_TRUE(streamedCopy == streamed) << streamedCopy;

  // And the saved copy loads back equal on both roads.
  CComPtr<IVDMDataDocument> loaded = Document();
  // The text comes from the copy, but the result is compared with the source, so a loss in either
  // the clone or the save and load breaks the equality.
  ASSERT_EQ(roads::LoadDom(loaded, savedCopy.root), S_OK);
  EXPECT_EQ(loaded->Equals(doc, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  CComPtr<IVDMDataDocument> streamedBack = Document();
  ASSERT_EQ(roads::LoadStream(streamedBack, streamedCopy), S_OK);
  EXPECT_EQ(streamedBack->Equals(doc, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(RelinkTest, NoReferenceOfTheCopyLeadsIntoTheSource) {
  CComPtr<IVDMDataDocument> doc = Rich();
  CComPtr<IVDMDataDocument> copy = DeepClone(doc);
  ASSERT_TRUE(copy);
  // doc stays in scope to the end of the test, so the addresses collected here remain valid while
  // the copy is walked.
  const std::set<IUnknown*> source = Reached(DefinitionOf(doc));
  CComPtr<IVDMTables> tables = TablesOf(copy);
  CComPtr<IVDMFields> copiedColumns = ColumnsOf(At<IVDMTables, IVDMTable>(tables, 0));
  int databaseFields = 0;
  ReferenceWalk([&](IUnknown* o, const std::string& role) {
    CComPtr<IUnknown> id;
    o->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    // One shared object is enough to fail; the role tells by which path the walk got to it.
    EXPECT_EQ(source.count(id.p), 0u) << role << " is the source's";
    // Being absent from the source is not enough for a database field: a stray clone would pass
    // that check, so the field must also be the very object that stands in the copied table.
    if (CComQIPtr<IVDMDBField> dbField(o); dbField) {
      ++databaseFields;
      LONG index = -1;
      EXPECT_EQ(copiedColumns->FindIndexOf(CComQIPtr<IVDMField>(o), &index), S_OK);
      // A failing ASSERT returns from the lambda alone, so the walk goes on with the next object.
      // It also keeps a negative index from reaching At.
      ASSERT_GE(index, 0) << role;
      EXPECT_TRUE(Same(At<IVDMFields, IVDMField>(copiedColumns, index), o)) << role << " is no copied column";
    }
  }).Definition(DefinitionOf(copy));
  // Without this count, a walk that met no database field would pass, since the column checks
  // above would never have run.
  EXPECT_GE(databaseFields, 3);
}

TEST_F(RelinkTest, EachReferenceIsTheCopysOwnObject) {
  CComPtr<IVDMDataDocument> doc = Rich();
  CComPtr<IVDMDataDocument> copy = DeepClone(doc);
  ASSERT_TRUE(copy);
  CComPtr<IVDMDataDefinition> d = DefinitionOf(copy);
  CComPtr<IVDMFields> results = Results(d);
  CComPtr<IVDMGroups> groups = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_Groups);
  CComPtr<IVDMSorts> sorts = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_Sorts);
  CComPtr<IVDMFields> totals = Get<IVDMDataDefinition>(d.p, &IVDMDataDefinition::get_RunningTotalFields);
  CComPtr<IVDMFields> columns = ColumnsOf(At<IVDMTables, IVDMTable>(TablesOf(copy), 0));

  // A group on a database field: the copied table's field.
  CComPtr<IVDMGroup> byRegion = At<IVDMGroups, IVDMGroup>(groups, 0);
  // Column 1 is Region, the field Rich used as the condition of its first group.
  EXPECT_TRUE(Same(Get<IVDMGroup>(byRegion.p, &IVDMGroup::get_ConditionField), At<IVDMFields, IVDMField>(columns, 1)));
  // A sort on a summary of the result fields: the copy's result field; on an orphan summary:
  // a rebuilt summary whose group is the copy's group.
  CComPtr<IVDMField> sumByRegion = At<IVDMFields, IVDMField>(results, 4);
  EXPECT_TRUE(Same(Get<IVDMSort>(At<IVDMSorts, IVDMSort>(sorts, 0).p, &IVDMSort::get_SortField), sumByRegion));
  // The copied summary and the copied group list must meet in one object. A group cloned
  // separately for the summary would be equal but would fail here.
  EXPECT_TRUE(Same(Get<IVDMSummaryField>(sumByRegion.p, &IVDMSummaryField::get_Group), byRegion));
  CComPtr<IVDMField> orphan = Get<IVDMSort>(At<IVDMSorts, IVDMSort>(sorts, 1).p, &IVDMSort::get_SortField);
  EXPECT_TRUE(
      Same(Get<IVDMSummaryField>(orphan.p, &IVDMSummaryField::get_Group), At<IVDMGroups, IVDMGroup>(groups, 1)));
  // Running totals referred to from before their list: the copy's running totals.
  CComPtr<IVDMField> total1 = At<IVDMFields, IVDMField>(totals, 0);
  CComPtr<IVDMField> total2 = At<IVDMFields, IVDMField>(totals, 1);
  // The result field, the sort and the summarized field of total1 are separate references to
  // running totals, and each has to end at the object in the list rather than at a clone of its
  // own.
  EXPECT_TRUE(Same(At<IVDMFields, IVDMField>(results, 5), total1));
  EXPECT_TRUE(Same(Get<IVDMRunningTotalField>(total1.p, &IVDMRunningTotalField::get_SummarizedField), total2));
  EXPECT_TRUE(Same(Get<IVDMSort>(At<IVDMSorts, IVDMSort>(sorts, 2).p, &IVDMSort::get_SortField), total1));
  CComVariant condition;
  ASSERT_EQ(CComQIPtr<IVDMRunningTotalField>(total2)->get_EvaluateCondition(&condition), S_OK);
  // A VARIANT is a union, so pdispVal may be read only once the type is known to be VT_DISPATCH.
  ASSERT_EQ(condition.vt, VT_DISPATCH);
  // Rich passed region as the third argument of Total2, so the condition must be column 1 of the
  // copied Orders table.
  EXPECT_TRUE(Same(condition.pdispVal, At<IVDMFields, IVDMField>(columns, 1)));
}

TEST_F(RelinkTest, SpecialAndGroupNameFieldsAreClones) {
  CComPtr<IVDMDataDocument> doc = Rich();
  CComPtr<IVDMDataDocument> copy = DeepClone(doc);
  ASSERT_TRUE(copy);
  // Positions 6 and 7 are the print-date and group-name fields of Rich. Both checks are needed: a
  // shared object would pass Equals, and an unrelated one would pass the identity check.
  for (LONG index : {6, 7}) {
    CComPtr<IVDMField> original = Item(Results(DefinitionOf(doc)), index);
    CComPtr<IVDMField> cloned = Item(Results(DefinitionOf(copy)), index);
    EXPECT_FALSE(Same(original, cloned)) << index;
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(cloned->Equals(original, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE) << index;
  }
}

TEST_F(RelinkTest, ARecordFilterKeepsItsHeaderAndItsItemsPointAtTheCopy) {
  CComPtr<IVDMDataDocument> doc = Document();
  CComPtr<IVDMTable> table = AddTable(doc, u"Orders", {u"Amount", u"Region"});
  CComPtr<IVDMFilter> filter = Get<IVDMDataDefinition>(DefinitionOf(doc).p, &IVDMDataDefinition::get_RecordFilter);
  ASSERT_EQ(filter->put_Name(CComBSTR(u"Big")), S_OK);
  ASSERT_EQ(filter->put_FreeEditingText(CComBSTR(u"{Orders.Amount} > 10")), S_OK);
  ASSERT_EQ(filter->put_FormulaNullTreatment(static_cast<TvFormulaNullTreatmentEnum>(1)), S_OK);
  CComPtr<IVDMFilterItems> items = Get<IVDMFilter>(filter.p, &IVDMFilter::get_FilterItems);
  // Item i is built on column i, so the loop at the end can use one index for both lists.
  for (LONG i : {0, 1}) Add(items.p, Range(At<IVDMFields, IVDMField>(ColumnsOf(table), i), 0).p);

  CComPtr<IVDMDataDocument> copy = DeepClone(doc);
  ASSERT_TRUE(copy);
  CComPtr<IVDMFilter> copied = Get<IVDMDataDefinition>(DefinitionOf(copy).p, &IVDMDataDefinition::get_RecordFilter);
  CComBSTR name, text;
  // Starts at zero, so the value 1 read below can only come from the copied filter.
  TvFormulaNullTreatmentEnum treatment{};
  EXPECT_EQ(copied->get_Name(&name), S_OK);
  EXPECT_EQ(copied->get_FreeEditingText(&text), S_OK);
  EXPECT_EQ(copied->get_FormulaNullTreatment(&treatment), S_OK);
  EXPECT_EQ(roads::Text(name), u"Big");
  EXPECT_EQ(roads::Text(text), u"{Orders.Amount} > 10");
  EXPECT_EQ(treatment, 1);
  CComPtr<IVDMFilterItems> copiedItems = Get<IVDMFilter>(copied.p, &IVDMFilter::get_FilterItems);
  CComPtr<IVDMFields> columns = ColumnsOf(At<IVDMTables, IVDMTable>(TablesOf(copy), 0));
  LONG count = 0;
  ASSERT_EQ(copiedItems->get_Count(&count), S_OK);
  // The exact count comes first so that the indexed reads below stay in range and a duplicated
  // item is noticed.
  ASSERT_EQ(count, 2);
  for (LONG i : {0, 1}) {
    CComPtr<IVDMFilterItem> item = At<IVDMFilterItems, IVDMFilterItem>(copiedItems, i);
    EXPECT_TRUE(Same(Get<IVDMFieldRangeFilterItem>(item.p, &IVDMFieldRangeFilterItem::get_RangeField),
                     At<IVDMFields, IVDMField>(columns, i)))
        << i;
  }
}

TEST_F(RelinkTest, AReferenceWithoutCounterpartFailsAndTheTargetKeepsNoNewDefinition) {
  struct Case {
    const char* what;
    bool missingAlias;
  };
  for (const Case& c :
       {Case{"a database field of a missing alias", true}, Case{"a summary of a foreign group", false}}) {
    SCOPED_TRACE(c.what);
    CComPtr<IVDMDataDocument> doc = Document();
    CComPtr<IVDMTable> table = AddTable(doc, u"Orders", {u"Amount"});
    CComPtr<IVDMField> amount = At<IVDMFields, IVDMField>(ColumnsOf(table), 0);
    // In the first case the alias Nowhere has no table in the document. In the second, amount does
    // have a counterpart, but the group was never added to the document's groups, so the group is
    // what cannot be resolved.
    CComPtr<IVDMField> field = c.missingAlias ? DBField(u"Lost", u"Nowhere")
                                              : Summary(amount, tvSummaryOperationSum, Group(DBField(u"X")));
    Add(Results(DefinitionOf(doc)).p, field.p);

    CComPtr<IVDMDataDocument> clone = DeepClone(doc, kNotFound);
    EXPECT_FALSE(clone);
    // Failing with the right code is not enough; a description of the error must be left as well.
    EXPECT_NE(datadeftest::ErrorDescription(), "(none)");

    CComPtr<IVDMDataDocument> target = Document();
    // Reading the definition before the copy pins down the object the target owns, so that
    // replacing it during the failed CopyTo would be seen.
    CComPtr<IVDMDataDefinition> before = DefinitionOf(target);
    EXPECT_EQ(doc->CopyTo(target, VARIANT_TRUE), kNotFound);
    EXPECT_TRUE(Same(DefinitionOf(target), before));
  }
}

TEST_F(RelinkTest, ATopNFormulaChangedInTheCopyLeavesTheSourcesAlone) {
  CComPtr<IVDMDataDocument> doc = Document();
  CComPtr<IVDMTable> table = AddTable(doc, u"Orders", {u"Amount"});
  Add(Get<IVDMDataDefinition>(DefinitionOf(doc).p, &IVDMDataDefinition::get_Sorts).p,
      TopN(At<IVDMFields, IVDMField>(ColumnsOf(table), 0), u"5").p);
  CComPtr<IVDMDataDocument> copy = DeepClone(doc);
  ASSERT_TRUE(copy);
  // Walks from the document to the count formula of its first sort on each call, so source and
  // copy are read by the same path and nothing is cached between the change and the check.
  auto formulaOf = [&](IVDMDataDocument* d) {
    CComPtr<IVDMSort> sort =
        At<IVDMSorts, IVDMSort>(Get<IVDMDataDefinition>(DefinitionOf(d).p, &IVDMDataDefinition::get_Sorts), 0);
    CComPtr<IVDMTopNConditionFormulas> formulas = Get<IVDMTopNSort>(sort.p, &IVDMTopNSort::get_ConditionFormulas);
    CComPtr<IVDMDataConditionFormula> formula;
    EXPECT_EQ(formulas->get_Formula(tvTopNCount, &formula), S_OK);
    return formula;
  };
  ASSERT_EQ(formulaOf(copy)->put_Text(CComBSTR(u"10")), S_OK);
  CComBSTR text;
  // If the two documents shared the formula object, this would read the 10 just written to the
  // copy instead of 5.
  ASSERT_EQ(formulaOf(doc)->get_Text(&text), S_OK);
  EXPECT_EQ(roads::Text(text), u"5");
}

TEST_F(RelinkTest, AFreshDocumentClonesWithoutADataDefinition) {
  CComPtr<IVDMDataDocument> doc = Document();
  // DefinitionOf must not be called on either document before the comparison: a first read makes a
  // definition, and the case of having none would be lost.
  CComPtr<IVDMDataDocument> copy = DeepClone(doc);
  ASSERT_TRUE(copy);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(copy->Equals(doc, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  // The copy's definition is made on its first read, empty.
  EXPECT_EQ(Count(Results(DefinitionOf(copy))), 0);
}

TEST_F(RelinkTest, DeepCopyDataDocumentRefusesNullArguments) {
  CComPtr<IVDMDataDefinition> d = Definition();
  CComPtr<IVDMDatabase> db = Create<IVDMDatabase>(CLSID_Database);
  // Each call has exactly one null among otherwise usable arguments, so a missing check on one of
  // them cannot hide behind another.
  EXPECT_EQ(FieldUtil::DeepCopyDataDocument(nullptr, d, db), E_POINTER);
  EXPECT_EQ(FieldUtil::DeepCopyDataDocument(d, nullptr, db), E_POINTER);
  EXPECT_EQ(FieldUtil::DeepCopyDataDocument(d, Definition(), nullptr), E_POINTER);
}

}  // namespace

namespace {

TEST_F(RelinkTest, ASummaryChainThatLoopsFailsWithTheNestingGuard) {
  CComPtr<IVDMDataDocument> doc = Document();
  CComPtr<IVDMSummaryField> a = Create<IVDMSummaryField>(CLSID_SummaryField);
  CComPtr<IVDMSummaryField> b = Create<IVDMSummaryField>(CLSID_SummaryField);
  ASSERT_EQ(b->put_SummarizedField(CComQIPtr<IVDMField>(a.p)), S_OK);
  // The second put closes the loop, a to b and back to a. Its result is kept and not asserted
  // here, because leaving the test at this point would skip the cleanup below.
  const HRESULT looped = a->put_SummarizedField(CComQIPtr<IVDMField>(b.p));
  if (SUCCEEDED(looped)) {
    CComPtr<IVDMSorts> sorts = Get<IVDMDataDefinition>(DefinitionOf(doc).p, &IVDMDataDefinition::get_Sorts);
    // The sort is what makes the chain part of the document; without it the clone would never
    // follow the loop.
    Add(sorts.p, Sort(CComQIPtr<IVDMField>(a.p)).p);
    // DeepClone itself compares the code, so the returned pointer is not needed. Following a, b,
    // a, b has no natural end, and the copy must stop with this error.
    DeepClone(doc, kNestingTooDeep);
  }
  // Cutting the loop lets both go.
  ASSERT_EQ(a->put_SummarizedField(nullptr), S_OK);
  ASSERT_EQ(b->put_SummarizedField(nullptr), S_OK);
  // Checked last, after both links are cut, so a refused put is reported without leaving two
  // objects that hold each other.
  EXPECT_TRUE(SUCCEEDED(looped)) << std::hex << looped;
}

}  // namespace
