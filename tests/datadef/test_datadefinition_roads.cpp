// The data definition on both XML roads through real text: a filled definition loading back
// equal, the document's shape, a fresh definition saving no child's content, and the summary
// view following the list a load brings.
#include <gtest/gtest.h>

#include <string>

#include "support/xml_roads.h"
#include "test_datadefinition_support.h"

using namespace datadeftest;
using namespace quodex::test::roads;

namespace {

// The names follow the order of the child elements in a saved definition, which the literal
// strings in the tests below spell out again, so a new child has to be added in each of these
// places.
constexpr const char16_t* kChildNames[] = {u"ResultFields",    u"Groups",      u"Sorts",
                                           u"FormulaFields",   u"ParameterFields", u"RecordFilter",
                                           u"GroupFilter",     u"RunningTotalFields", u"SavedDataFilter"};

// Filled builds a source with content in eight of the nine children, and Load picks the reading
// side. Each test saves its source once per road and then runs the same checks over both results,
// so a difference between the roads shows up as a failure under one trace name only.
class DataDefinitionRoadsTest : public DataDefinitionTest {
 protected:
  // Road 0 reads the DOM element held in saved and ignores xml, while any other value parses xml
  // and ignores saved. Callers pass both, which keeps their loop bodies the same for the two
  // roads.
  static HRESULT Load(int road, IUnknown* object, const Doc& saved, const std::string& xml) {
    return road == 0 ? LoadDom(object, saved.root) : LoadStream(object, xml);
  }

  // A definition with fields of every kind, a date group, a sort and a top-N sort with a
  // condition formula, and record and group filters with items.
  CComPtr<IVDMDataDefinition> Filled() {
    // The checks here are EXPECT and not ASSERT because gtest's fatal assertions work only in
    // functions returning void. A failed step is reported, but the steps after it still run.
    CComPtr<IVDMDataDefinition> definition = Definition();
    CComPtr<IVDMField> amount = TypedField(u"Amount", tvFieldValueTypeCurrencyField);
    CComPtr<IVDMField> when = TypedField(u"OrderDate", tvFieldValueTypeDateField);
    // This one group goes to three places: the Groups list, the group name field and the summary
    // field.
    CComPtr<IVDMGroup> byMonth = Group(when);
    EXPECT_EQ(byMonth->put_Options(Date(tvDateConditionMonthly)), S_OK);
    CComPtr<IVDMGroups> groups;
    EXPECT_EQ(definition->get_Groups(&groups), S_OK);
    EXPECT_EQ(groups->Add(byMonth), S_OK);

    CComPtr<IVDMField> net = FormulaField(u"Net", u"{Orders.Amount} * 0.8");
    CComPtr<IVDMParameterField> region = Create<IVDMParameterField>(CLSID_ParameterField);
    EXPECT_EQ(region->put_Name(CComBSTR(u"Region")), S_OK);
    EXPECT_EQ(region->put_DefaultValues(Values({CComVariant(u"North"), CComVariant(u"South")})), S_OK);
    CComPtr<IVDMRunningTotalField> running = Create<IVDMRunningTotalField>(CLSID_RunningTotalField);
    EXPECT_EQ(running->put_Name(CComBSTR(u"RunningAmount")), S_OK);
    EXPECT_EQ(running->put_SummarizedField(amount), S_OK);
    CComPtr<IVDMSpecialField> special = Create<IVDMSpecialField>(CLSID_SpecialField);
    EXPECT_EQ(special->put_SpecialType(tvSpecialFieldTypeRecordGroupPath), S_OK);
    CComPtr<IVDMGroupNameField> groupName = Create<IVDMGroupNameField>(CLSID_GroupNameField);
    EXPECT_EQ(groupName->put_Group(byMonth), S_OK);
    CComPtr<IVDMField> total = Summary(amount, tvSummaryOperationSum, byMonth);
    CComPtr<IVDMFields> results;
    EXPECT_EQ(definition->get_ResultFields(&results), S_OK);
    // The order is relied on outside this method: total stands at index 1, where the view test
    // looks for it, and the seven entries give the expected count of 7. The casts are needed
    // because a braced list must have a single element type.
    for (IVDMField* field : {amount.p, total.p, net.p,
                             static_cast<IVDMField*>(region.p), static_cast<IVDMField*>(running.p),
                             static_cast<IVDMField*>(special.p), static_cast<IVDMField*>(groupName.p)}) {
      EXPECT_EQ(results->Add(field), S_OK);
    }
    CComPtr<IVDMFields> list;
    EXPECT_EQ(definition->get_FormulaFields(&list), S_OK);
    EXPECT_EQ(list->Add(net), S_OK);
    // The holder is emptied before its address is passed again, since CComPtr's address-of
    // operator does not release the pointer it already holds.
    list.Release();
    EXPECT_EQ(definition->get_ParameterFields(&list), S_OK);
    EXPECT_EQ(list->Add(region), S_OK);
    list.Release();
    EXPECT_EQ(definition->get_RunningTotalFields(&list), S_OK);
    EXPECT_EQ(list->Add(running), S_OK);

    CComPtr<IVDMSorts> sorts;
    EXPECT_EQ(definition->get_Sorts(&sorts), S_OK);
    CComPtr<IVDMSort> sort = Create<IVDMSort>(CLSID_Sort);
    EXPECT_EQ(sort->put_SortField(when), S_OK);
    EXPECT_EQ(sort->put_Direction(tvSortDirectionDescendingOrder), S_OK);
    CComPtr<IVDMTopNSort> topN = Create<IVDMTopNSort>(CLSID_TopNSort);
    EXPECT_EQ(topN->put_SortField(amount), S_OK);
    EXPECT_EQ(topN->put_NIndividualGroups(5), S_OK);
    CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
    EXPECT_EQ(formula->put_Text(CComBSTR(u"{?Top}")), S_OK);
    CComPtr<IVDMTopNConditionFormulas> formulas;
    // The collection is fetched from the sort and filled in place, with no put back to topN
    // afterwards.
    EXPECT_EQ(topN->get_ConditionFormulas(&formulas), S_OK);
    EXPECT_EQ(formulas->put_Formula(tvTopNCount, formula), S_OK);
    EXPECT_EQ(sorts->Add(sort), S_OK);
    EXPECT_EQ(sorts->Add(topN), S_OK);

    CComPtr<IVDMFieldRangeFilterItem> big =
        Range(amount, tvSelectionOperationGreaterThan, Values({CComVariant(1000)}));
    CComPtr<IVDMFieldRangeFilterItem> recent =
        Range(when, tvSelectionOperationInRange, Values({CComVariant(u"2024-01-01"), CComVariant(u"2024-12-31")}));
    // A filter is a flat sequence in which the operator stands between the two conditions it
    // joins: big, "and", recent.
    EXPECT_EQ(definition->put_RecordFilter(Filter({big, Operator(u"and"), recent}, u"Orders")), S_OK);
    // A single condition needs no operator. The filter's name, "Groups", is the value the
    // round-trip test changes later to provoke a difference.
    EXPECT_EQ(definition->put_GroupFilter(Filter({Range(net, tvSelectionOperationLessThan, Values({CComVariant(5)}))},
                                                 u"Groups")),
              S_OK);
    return definition;
  }
};

TEST_F(DataDefinitionRoadsTest, AFilledDefinitionLoadsBackEqualOnBothRoads) {
  CComPtr<IVDMDataDefinition> source = Filled();
  Doc saved = SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(Doc::Attribute(saved.root, u"version"), u"2");
  // One element per child, in the children's order (a child never made as an empty one).
  std::u16string order;
  // The DOM call returns the first child through an out parameter, so a lambda wraps it to give
  // the loop its start value. The step to the next sibling is at the end of the body.
  for (CComPtr<IXMLDOMNode> node = [&] {
         CComPtr<IXMLDOMNode> f;
         saved.root->get_firstChild(&f);
         return f;
       }();
       node;) {
    // The query gives null for a node that is not an element, such as white space between tags,
    // and such a node adds nothing to the order.
    CComQIPtr<IXMLDOMElement> element(node);
    if (element) {
      CComBSTR tag;
      element->get_tagName(&tag);
      order += Held(tag).value_or(u"") + u" ";
    }
    // The sibling goes into a separate holder because node must keep its own reference until the
    // call on it has returned.
    CComPtr<IXMLDOMNode> next;
    node->get_nextSibling(&next);
    node = next;
  }
  // Each tag is followed by one space, hence the space at the end of the expected text.
  EXPECT_EQ(order,
            u"ResultFields Groups Sorts FormulaFields ParameterFields RecordFilter GroupFilter RunningTotalFields "
            u"SavedDataFilter ");
  // Filled never sets the saved-data filter, so its element is present but names no class, unlike
  // the children with content checked next.
  EXPECT_FALSE(Doc::HasAttribute(saved.Children(u"SavedDataFilter")[0], u"xsi:type"));
  EXPECT_EQ(Doc::Attribute(saved.Children(u"ResultFields")[0], u"xsi:type"), u"TalveroReports.Fields");
  EXPECT_EQ(Doc::Attribute(saved.Children(u"GroupFilter")[0], u"xsi:type"), u"TalveroReports.Filter");
  std::string xml;
  ASSERT_EQ(SaveStream(source, &xml), S_OK);

  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(road == 0 ? "document" : "stream");
    // Each road gets its own definition, because the end of the loop body alters the loaded one.
    CComPtr<IVDMDataDefinition> loaded = Definition();
    ASSERT_EQ(Load(road, loaded, saved, xml), S_OK) << xml;
    EXPECT_TRUE(Equal(loaded.p, source.p)) << Narrow(saved.xml) << "\n" << xml;
    // All seven result fields come back, but only total counts as a summary; the running total and
    // the group name field do not appear in the view.
    EXPECT_EQ(Count(Results(loaded)), 7);
    EXPECT_EQ(Count(View(loaded)), 1);
    // Every child changed shows: the loaded definition is no longer equal.
    CComPtr<IVDMFilter> filter;
    // Renaming the filter from "Groups" to "Other" must break the equality, which shows that the
    // comparison above really reaches into this child.
    ASSERT_EQ(loaded->get_GroupFilter(&filter), S_OK);
    ASSERT_EQ(filter->put_Name(CComBSTR(u"Other")), S_OK);
    EXPECT_FALSE(Equal(loaded.p, source.p));
  }
}

TEST_F(DataDefinitionRoadsTest, AFreshDefinitionSavesNoChildContentAndLoadsBackEqual) {
  CComPtr<IVDMDataDefinition> source = Definition();
  Doc saved = SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  for (const char16_t* name : kChildNames) {
    for (const CComPtr<IXMLDOMElement>& element : saved.Children(name)) {
      CComPtr<IXMLDOMNode> content;
      element->get_firstChild(&content);
      // No first child means not even a text node, so white space inside the element would fail
      // here too.
      EXPECT_FALSE(content) << Narrow(name) << " has content: " << Narrow(saved.xml);
      EXPECT_FALSE(Doc::HasAttribute(element, u"xsi:type")) << Narrow(name);
    }
  }
  std::string xml;
  ASSERT_EQ(SaveStream(source, &xml), S_OK);
  // The searched text starts inside the root's start tag and ends with its closing tag. It
  // therefore fixes the order of the nine empty elements and rules out white space or further
  // elements, while leaving open what precedes the version attribute.
  EXPECT_NE(xml.find("version=\"2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><ResultFields/><Groups/>"
                     "<Sorts/><FormulaFields/><ParameterFields/><RecordFilter/><GroupFilter/><RunningTotalFields/>"
                     "<SavedDataFilter/></Root>"),
            std::string::npos)
      << xml;

  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(road == 0 ? "document" : "stream");
    // A loaded definition that held filled children ends equal to the fresh one.
    CComPtr<IVDMDataDefinition> loaded = Filled();
    ASSERT_EQ(Load(road, loaded, saved, xml), S_OK) << xml;
    EXPECT_TRUE(Equal(loaded.p, source.p)) << Narrow(saved.xml) << "\n" << xml;
  }
}

TEST_F(DataDefinitionRoadsTest, ALoadOnEitherRoadGivesANewViewOverTheLoadedList) {
  CComPtr<IVDMDataDefinition> source = Filled();
  Doc saved = SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  std::string xml;
  ASSERT_EQ(SaveStream(source, &xml), S_OK);
  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(road == 0 ? "document" : "stream");
    CComPtr<IVDMDataDefinition> loaded = Definition();
    // The view is read before the load, so it is bound to the empty list the definition had then.
    CComPtr<IVDMFields> before = View(loaded);
    EXPECT_EQ(Count(before), 0);
    ASSERT_EQ(Load(road, loaded, saved, xml), S_OK);
    CComPtr<IVDMFields> after = View(loaded);
    // The load must bring a new list object. Had it refilled the old one, the earlier view would
    // show one summary as well instead of none.
    EXPECT_FALSE(Same(after, before));
    EXPECT_EQ(Count(after), 1);
    EXPECT_EQ(Count(before), 0) << "the old view keeps its old list";
    CComPtr<IVDMSummaryField> summary;
    ASSERT_EQ(Item(after, 0)->QueryInterface(IID_IVDMSummaryField, reinterpret_cast<void**>(&summary)), S_OK);
    // View index 0 leads to result index 1, since Filled adds amount first and total second.
    // Identity is checked, so the view has to hand out the list's own object and not a copy.
    EXPECT_TRUE(Same(Item(Results(loaded), 1), summary));
  }
}

}  // namespace
