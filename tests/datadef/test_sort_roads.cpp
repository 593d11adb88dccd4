// Sorts, top-N sorts and sort lists on both XML roads through real text: full round trips, a
// condition-formula map written only when it has entries, the document road's boolean and
// integer readings, and a list of both kinds told apart by their types.
#include <gtest/gtest.h>

#include <string>

#include "support/quodex_server.h"
#include "support/xml_roads.h"
#include "test_sort_support.h"

using namespace quodex::test::roads;

namespace {

// Saves sorts to XML and loads them back on two roads, the document model (SaveDom, LoadDom,
// LoadDomText) and the stream (SaveStream, LoadStream), checking both the written elements and the
// reloaded objects. FullTopN supplies a richly set source, and Equal on the typed interface then
// shows whether a setting was lost on the way. Loops over road reuse one saved document for road 0
// and one saved text for road 1, so a single set of expectations binds both. Where a test is about
// what a load replaces, its target is filled with other content first.
class SortRoadsTest : public sorttest::SortFixture {
 protected:
  CComPtr<IVDMTopNSort> FullTopN() {
    CComPtr<IVDMTopNSort> topN = TopN();
    EXPECT_EQ(topN->put_SortField(Field(u"Amount")), S_OK);
    EXPECT_EQ(topN->put_Direction(tvSortDirectionBottomNOrder), S_OK);
    EXPECT_EQ(topN->put_DiscardOthers(VARIANT_TRUE), S_OK);
    EXPECT_EQ(topN->put_NIndividualGroups(-3), S_OK);
    // The angle brackets would be read as markup if they were written raw, so the round trip of
    // this name also depends on escaping in both directions.
    EXPECT_EQ(topN->put_NotInTopBottomName(CComBSTR(u"All the <rest>")), S_OK);
    EXPECT_EQ(topN->put_WithTies(VARIANT_TRUE), S_OK);
    // The formula goes into the map that the getter hands out; there is no separate step to give
    // it back to the sort. This single entry is why the old map counts 1 after a load.
    EXPECT_EQ(FormulasOf(topN)->put_Formula(tvTopNCount, Formula(u"{@N}")), S_OK);
    return topN;
  }

  // Reading the property makes a map when the sort holds none, so this call can change what the
  // sort holds. An empty map is still written as no object.
  static CComPtr<IVDMTopNConditionFormulas> FormulasOf(IVDMTopNSort* sort) {
    CComPtr<IVDMTopNConditionFormulas> formulas;
    EXPECT_EQ(sort->get_ConditionFormulas(&formulas), S_OK);
    return formulas;
  }
  // The count starts at -1 so that a getter which leaves it untouched cannot pass for an empty
  // map.
  static LONG CountOf(IVDMDataConditionFormulas* formulas) {
    LONG count = -1;
    EXPECT_EQ(formulas->get_Count(&count), S_OK);
    return count;
  }
  // The children are pasted in as raw markup, so they must already be escaped. The root declares
  // the xsi prefix, which lets them carry xsi:type.
  static std::u16string TopNXml(const std::u16string& children) {
    return u"<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"2\">" + children + u"</Root>";
  }
};

TEST_F(SortRoadsTest, ATopNSortRoundTripsOnBothRoadsWithItsFieldAndFormulas) {
  CComPtr<IVDMTopNSort> source = FullTopN();

  Doc saved = SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(Doc::Attribute(saved.root, u"version"), u"2");
  // The elements are walked sibling by sibling instead of looked up by name, so a swapped, absent
  // or additional element fails the test.
  const char16_t* const order[] = {u"SortField",          u"Direction",         u"DiscardOthers", u"NIndividualGroups",
                                   u"NotInTopBottomName", u"ConditionFormulas", u"WithTies"};
  CComPtr<IXMLDOMNode> child;
  saved.root->get_firstChild(&child);
  for (const char16_t* name : order) {
    // This check has to stop the test, because the next lines call through child, which is null
    // once the siblings run out.
    ASSERT_TRUE(child) << Narrow(name);
    CComBSTR tag;
    child->get_nodeName(&tag);
    EXPECT_EQ(Text(tag), name);
    // The sibling arrives in its own pointer, since child must stay alive during the call; the
    // assignment then releases the old node and holds the new one.
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = next;
  }
  EXPECT_FALSE(child) << "nothing after WithTies";
  EXPECT_EQ(Doc::ChildText(saved.root, u"Direction"), u"BottomNOrder");
  EXPECT_EQ(Doc::ChildText(saved.root, u"DiscardOthers"), u"true");
  EXPECT_EQ(Doc::Attribute(saved.Children(u"SortField")[0], u"xsi:type"), u"TalveroReports.DBField");
  EXPECT_EQ(Doc::Attribute(saved.Children(u"ConditionFormulas")[0], u"xsi:type"),
            u"TalveroReports.TopNConditionFormulas");

  CComPtr<IVDMTopNSort> fromDom = TopN();
  ASSERT_EQ(LoadDom(fromDom, saved.root), S_OK);
  EXPECT_TRUE(Equal<IVDMSort>(fromDom, source));

  std::string xml;
  ASSERT_EQ(SaveStream(source, &xml), S_OK);
  // The adjacent literals join into one search text, so this also fixes the order of the three
  // elements and allows no white space between them.
  EXPECT_NE(xml.find("<Direction>BottomNOrder</Direction><DiscardOthers>true</DiscardOthers>"
                     "<NIndividualGroups>-3</NIndividualGroups>"),
            std::string::npos)
      << xml;
  CComPtr<IVDMTopNSort> fromStream = TopN();
  ASSERT_EQ(LoadStream(fromStream, xml), S_OK);
  EXPECT_TRUE(Equal<IVDMSort>(fromStream, source));
}

TEST_F(SortRoadsTest, AnEmptyOrUnreadMapIsWrittenAsNoObjectAndLoadsBackAsNone) {
  CComPtr<IVDMTopNSort> source = TopN();
  // Reading the map before the save makes an empty one, so the checks below cover a map that
  // exists but has no entries.
  ASSERT_EQ(CountOf(FormulasOf(source)), 0) << "read, and left empty";

  Doc saved = SaveDom(source);
  const auto maps = saved.Children(u"ConditionFormulas");
  ASSERT_EQ(maps.size(), 1u);
  CComPtr<IXMLDOMNode> inside;
  maps[0]->get_firstChild(&inside);
  EXPECT_FALSE(inside) << Narrow(saved.xml);
  EXPECT_FALSE(Doc::HasAttribute(maps[0], u"xsi:type"));
  // Without flags the element is written empty; with the skip-empty flag it is left out
  // altogether, hence 1 element above and 0 here.
  Doc skipping = SaveDom(source, quodex::host::kPersistSkipEmpty);
  EXPECT_EQ(skipping.Children(u"ConditionFormulas").size(), 0u);

  std::string xml;
  ASSERT_EQ(SaveStream(source, &xml), S_OK);
  EXPECT_NE(xml.find("<ConditionFormulas/>"), std::string::npos) << xml;

  // The map held before a load is let go: the loaded sort holds none until it is read.
  for (int road = 0; road < 2; ++road) {
    CComPtr<IVDMTopNSort> target = FullTopN();
    // Holding the old map keeps it alive through the load, so that its identity can be compared
    // and its entry counted afterwards. A load that cleared the map in place would return the same
    // object and take the formula away from this holder too.
    CComPtr<IVDMTopNConditionFormulas> before = FormulasOf(target);
    ASSERT_EQ(road == 0 ? LoadDom(target, saved.root) : LoadStream(target, xml), S_OK) << "road " << road;
    CComPtr<IVDMTopNConditionFormulas> after = FormulasOf(target);
    EXPECT_FALSE(AtlIsSameObject(after, before)) << "road " << road;
    EXPECT_EQ(CountOf(after), 0) << "road " << road;
    EXPECT_EQ(CountOf(before), 1) << "the old map is not emptied";
  }
}

TEST_F(SortRoadsTest, DocumentReadingsOfBooleansIntegersAndTexts) {
  struct Case {
    const char* what;
    std::u16string children;
    HRESULT hr;
    VARIANT_BOOL discard;
    LONG groups;
  };
  // The boolean text is matched without regard to case, but a number is not taken as true. Absent
  // elements overwrite the members with false and 0 instead of leaving them alone. After the
  // failed load the sort can still be read, and its count is 5, not the 0 that an absent element
  // gives.
  const Case cases[] = {
      {"TRUE reads true", u"<DiscardOthers>TRUE</DiscardOthers><NIndividualGroups>7</NIndividualGroups>", S_OK,
       VARIANT_TRUE, 7},
      {"1 reads false", u"<DiscardOthers>1</DiscardOthers><NIndividualGroups>7</NIndividualGroups>", S_OK,
       VARIANT_FALSE, 7},
      {"missing elements read false and 0", u"", S_OK, VARIANT_FALSE, 0},
      {"a non-integer count fails the load", u"<DiscardOthers>true</DiscardOthers><NIndividualGroups>five</NIndividualGroups>",
       DISP_E_TYPEMISMATCH, VARIANT_TRUE, 5},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMTopNSort> sort = TopN();
    EXPECT_EQ(LoadDomText(sort, TopNXml(c.children)), c.hr) << c.what;
    VARIANT_BOOL discard = VARIANT_FALSE;
    // No row expects -1, so a getter that writes nothing is noticed.
    LONG groups = -1;
    sort->get_DiscardOthers(&discard);
    sort->get_NIndividualGroups(&groups);
    EXPECT_EQ(discard, c.discard) << c.what;
    EXPECT_EQ(groups, c.groups) << c.what;
  }

  // A direction text the tag map does not know keeps the direction; a missing name empties it.
  CComPtr<IVDMTopNSort> sort = TopN();
  // An unknown direction is no error, unlike an unreadable integer: the load succeeds and the sort
  // stays at TopNOrder. The variable below starts at another direction, so the value must come
  // from the getter.
  ASSERT_EQ(LoadDomText(sort, TopNXml(u"<Direction>Sideways</Direction>")), S_OK);
  TvSortDirectionEnum direction = tvSortDirectionAscendingOrder;
  sort->get_Direction(&direction);
  EXPECT_EQ(direction, tvSortDirectionTopNOrder);
  CComBSTR name(u"stale");
  sort->get_NotInTopBottomName(&name);
  EXPECT_EQ(name.m_str, nullptr);
}

TEST_F(SortRoadsTest, ASortWithoutAFieldKeepsItsDirectionOnBothRoads) {
  CComPtr<IVDMSort> source = Sort(nullptr, tvSortDirectionDescendingOrder);
  Doc saved = SaveDom(source);
  EXPECT_EQ(Doc::ChildText(saved.root, u"Direction"), u"DescendingOrder");
  std::string xml;
  ASSERT_EQ(SaveStream(source, &xml), S_OK);
  for (int road = 0; road < 2; ++road) {
    // The target begins with a field and the opposite direction, so the load has to remove the one
    // and replace the other; a load that skipped the empty field would leave Old in place.
    CComPtr<IVDMSort> target = Sort(Field(u"Old"), tvSortDirectionAscendingOrder);
    ASSERT_EQ(road == 0 ? LoadDom(target, saved.root) : LoadStream(target, xml), S_OK) << "road " << road;
    CComPtr<IVDMField> field;
    target->get_SortField(&field);
    EXPECT_FALSE(field) << "road " << road;
    EXPECT_TRUE(Equal<IVDMSort>(target, source)) << "road " << road;
  }
}

TEST_F(SortRoadsTest, ASortListOfBothKindsRoundTripsInOrderOnBothRoads) {
  CComPtr<IVDMSorts> sorts = Create<IVDMSorts>(CLSID_Sorts);
  ASSERT_EQ(sorts->Add(Sort(Field(u"Region"), tvSortDirectionDescendingOrder)), S_OK);
  ASSERT_EQ(sorts->Add(FullTopN()), S_OK);

  Doc saved = SaveDom(sorts);
  const auto items = saved.Children(u"Sort");
  ASSERT_EQ(items.size(), 2u) << Narrow(saved.xml);
  // Both items use the element name Sort, so xsi:type is what tells a plain sort from a top-N sort
  // on loading.
  EXPECT_EQ(Doc::Attribute(items[0], u"xsi:type"), u"TalveroReports.Sort");
  EXPECT_EQ(Doc::Attribute(items[1], u"xsi:type"), u"TalveroReports.TopNSort");
  std::string xml;
  ASSERT_EQ(SaveStream(sorts, &xml), S_OK);

  for (int road = 0; road < 2; ++road) {
    CComPtr<IVDMSorts> loaded = Create<IVDMSorts>(CLSID_Sorts);
    // The list already holds one item before the load. A load that appended would end with 3 items
    // instead of the 2 expected below.
    ASSERT_EQ(loaded->Add(TopN()), S_OK);
    ASSERT_EQ(road == 0 ? LoadDom(loaded, saved.root) : LoadStream(loaded, xml), S_OK) << "road " << road;
    LONG count = 0;
    ASSERT_EQ(loaded->get_Count(&count), S_OK);
    ASSERT_EQ(count, 2) << "road " << road;
    CComPtr<IVDMSort> first;
    CComPtr<IVDMSort> second;
    loaded->get_Item(0, &first);
    loaded->get_Item(1, &second);
    // The plain sort must not answer to the top-N interface; this catches a load that makes the
    // right number of items but of the wrong class.
    EXPECT_FALSE(As<IVDMTopNSort>(first)) << "road " << road;
    EXPECT_TRUE(As<IVDMTopNSort>(second)) << "road " << road;
    EXPECT_TRUE(Equal<IVDMSorts>(loaded, sorts)) << "road " << road;
  }
}

}  // namespace
