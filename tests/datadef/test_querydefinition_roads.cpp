// Query definitions and their options on both XML roads through real text: a filled query
// definition loading back equal, a fresh one saving empty elements and making no child, a
// missing "Options" element, and the options' boolean texts.
#include <gtest/gtest.h>

#include <string>

#include "support/xml_roads.h"
#include "test_querydefinition_support.h"

using namespace querydeftest;
namespace roads = quodex::test::roads;

namespace {

// The elements in the order in which a query definition writes them. The tests compare this list
// by position, so a new or moved element has to be entered at its place. "SQL" and
// "SavedResultSet" are texts, the other six are child objects.
constexpr const char16_t* kElements[] = {u"ConnectionInfo", u"Tables",     u"TableJoins",     u"DataDefinition",
                                         u"SQL",            u"Attributes", u"SavedResultSet", u"Options"};

// The names of the root's child elements, in order.
std::vector<std::u16string> ChildNames(const roads::Doc& doc) {
  // Walks from the first child along the siblings; a root without children gives an empty list.
  // Nodes of other kinds are not filtered out, so stray text would show up as an extra name and
  // fail a comparison.
  std::vector<std::u16string> names;
  CComPtr<IXMLDOMNode> node;
  doc.root->get_firstChild(&node);
  while (node) {
    CComBSTR name;
    node->get_nodeName(&name);
    names.push_back(roads::Text(name));
    // Declared inside the loop so that it is null again each time it serves as an out parameter;
    // at the last sibling it stays null and ends the loop.
    CComPtr<IXMLDOMNode> next;
    node->get_nextSibling(&next);
    node = next;
  }
  return names;
}

// Whether the element holds no object: no "xsi:type" and no child nodes.
bool IsEmptyElement(IXMLDOMElement* element) {
  CComPtr<IXMLDOMNode> child;
  element->get_firstChild(&child);
  // Other attributes do not count, so an element that only carries a nil mark is still taken as
  // empty.
  return !child && !roads::Doc::HasAttribute(element, u"xsi:type");
}

// Adds nothing to the fixture; the separate name gives the XML tests a suite of their own.
class QueryDefinitionRoadsTest : public QueryDefinitionTest {};

TEST_F(QueryDefinitionRoadsTest, AFilledQueryDefinitionLoadsBackEqualOnBothRoads) {
  CComPtr<IVDMQueryDefinition> source = Filled();

  roads::Doc saved = roads::SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  EXPECT_EQ(ChildNames(saved), std::vector<std::u16string>(std::begin(kElements), std::end(kElements)));
  // The classes without ProgID are written under their ProgID texts all the same.
  EXPECT_EQ(roads::Doc::Attribute(saved.Children(u"Options")[0], u"xsi:type"),
            u"TalveroReports.QueryDefinitionOptions");
  EXPECT_EQ(roads::Doc::Attribute(saved.Children(u"TableJoins")[0], u"xsi:type"), u"TalveroReports.TableJoins");
  EXPECT_EQ(roads::Doc::Attribute(saved.Children(u"Attributes")[0], u"xsi:type"), u"TalveroReports.PropertyBag");
  // Each road loads into a new, empty query definition, so whatever makes it equal to the source
  // must have come through the XML.
  CComPtr<IVDMQueryDefinition> fromDom = Query();
  ASSERT_EQ(roads::LoadDom(fromDom, saved.root), S_OK);
  EXPECT_TRUE(Equal(fromDom, source)) << roads::Narrow(saved.xml);

  std::string xml;
  ASSERT_EQ(roads::SaveStream(source, &xml), S_OK);
  // The DOM checks above say nothing about the streamed text, so the type of the options is looked
  // up in it separately.
  EXPECT_NE(xml.find("<Options xsi:type=\"TalveroReports.QueryDefinitionOptions\""), std::string::npos) << xml;
  CComPtr<IVDMQueryDefinition> fromStream = Query();
  ASSERT_EQ(roads::LoadStream(fromStream, xml), S_OK);
  EXPECT_TRUE(Equal(fromStream, source)) << xml;

  // The loaded objects are what they were: the options read back both flags, the join its link.
  for (IVDMQueryDefinition* loaded : {fromDom.p, fromStream.p}) {
    // Fresh options have both flags false, so reading true from both shows that the values were
    // loaded and not made on this read.
    CComPtr<IVDMQueryDefinitionOptions> options;
    ASSERT_EQ(loaded->get_Options(&options), S_OK);
    EXPECT_TRUE(Flag(options, &IVDMQueryDefinitionOptions::get_EnableAsyncQuery));
    EXPECT_TRUE(Flag(options, &IVDMQueryDefinitionOptions::get_EnableSelectDistinctRecords));
    CComPtr<IVDMTableJoins> joins;
    ASSERT_EQ(loaded->get_TableJoins(&joins), S_OK);
    LONG count = 0;
    EXPECT_EQ(joins->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
  }
}

TEST_F(QueryDefinitionRoadsTest, AFreshQueryDefinitionSavesEmptyElementsMakesNoChildAndLoadsBackWithNone) {
  CComPtr<IVDMQueryDefinition> fresh = Query();
  // Nothing may read a child or compare before this save, since either would make children and
  // fill the elements.
  roads::Doc saved = roads::SaveDom(fresh);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  EXPECT_EQ(ChildNames(saved), std::vector<std::u16string>(std::begin(kElements), std::end(kElements)));
  // This loop includes the two texts: an unset text is also written as an element without content.
  for (const char16_t* name : kElements) EXPECT_TRUE(IsEmptyElement(saved.Children(name)[0])) << roads::Narrow(name);

  // Under the skip-empty flag nothing but the version is written.
  roads::Doc skipped = roads::SaveDom(fresh, 1);
  ASSERT_EQ(skipped.hr, S_OK);
  EXPECT_TRUE(ChildNames(skipped).empty()) << roads::Narrow(skipped.xml);

  // Saving made no child, and a filled query definition loading the document holds none.
  CComPtr<IVDMQueryDefinition> loaded = Filled();
  // The target starts with all members filled, so empty elements in the document must actively
  // remove what it held.
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  for (IVDMQueryDefinition* query : {fresh.p, loaded.p}) {
    // A second save looks at both objects without making anything: the fresh one after being
    // saved, the other after its load.
    roads::Doc again = roads::SaveDom(query);
    for (const char16_t* name : kElements) EXPECT_TRUE(IsEmptyElement(again.Children(name)[0])) << roads::Narrow(name);
  }
  CComBSTR sql(u"stale");
  EXPECT_EQ(loaded->get_SQL(&sql), S_OK);
  EXPECT_EQ(sql.m_str, nullptr);
  // The comparison comes last because it makes the children on both sides, after which the saves
  // above could no longer show them missing.
  EXPECT_TRUE(Equal(loaded, fresh));
}

TEST_F(QueryDefinitionRoadsTest, ADocumentWithoutOptionsLeavesThemUnsetUntilTheNextRead) {
  CComPtr<IVDMQueryDefinition> query = Filled();
  CComPtr<IVDMQueryDefinitionOptions> before;
  // Keeps the old options alive through the load, so the new object cannot take over their address
  // and the identity check below stays meaningful.
  ASSERT_EQ(query->get_Options(&before), S_OK);
  // The document names only the SQL. Members it leaves out are reset and do not keep their earlier
  // values, as the options show.
  ASSERT_EQ(roads::LoadDomText(query, u"<Root version=\"2\"><SQL>SELECT 2</SQL></Root>"), S_OK);
  // Checked through a save because get_Options, called next, would make the object whose absence
  // is being tested.
  EXPECT_TRUE(IsEmptyElement(roads::SaveDom(query).Children(u"Options")[0])) << "no options are held";

  CComPtr<IVDMQueryDefinitionOptions> options;
  ASSERT_EQ(query->get_Options(&options), S_OK);
  EXPECT_FALSE(Same(options, before));
  EXPECT_FALSE(Flag(options, &IVDMQueryDefinitionOptions::get_EnableAsyncQuery));
  EXPECT_FALSE(Flag(options, &IVDMQueryDefinitionOptions::get_EnableSelectDistinctRecords));
  CComBSTR sql;
  EXPECT_EQ(query->get_SQL(&sql), S_OK);
  EXPECT_EQ(Held(sql), u"SELECT 2");
}

TEST_F(QueryDefinitionRoadsTest, OptionsWriteTrueOrFalseAndReadTrueOnlyForTrueInAnyCase) {
  CComPtr<IVDMQueryDefinitionOptions> options = Options();
  // Only one flag is set, so a single save shows both texts, "true" and "false".
  ASSERT_EQ(options->put_EnableAsyncQuery(VARIANT_TRUE), S_OK);
  roads::Doc saved = roads::SaveDom(options);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(ChildNames(saved), (std::vector<std::u16string>{u"AsyncQuery", u"SelectDistinctRecords"}));
  EXPECT_EQ(roads::Doc::ChildText(saved.root, u"AsyncQuery"), u"true");
  EXPECT_EQ(roads::Doc::ChildText(saved.root, u"SelectDistinctRecords"), u"false");
  std::string xml;
  ASSERT_EQ(roads::SaveStream(options, &xml), S_OK);
  CComPtr<IVDMQueryDefinitionOptions> streamed = Options();
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  EXPECT_TRUE(Equal(streamed, options)) << xml;

  struct Case {
    const char16_t* text;
    bool value;
  };
  // "TRUE" is accepted because case is ignored, while "1" reads as false, although XML Schema
  // counts it as a true boolean. The null text stands for a document in which the element is left
  // out.
  const Case cases[] = {{u"true", true}, {u"TRUE", true}, {u"1", false}, {u"false", false}, {nullptr, false}};
  for (const Case& c : cases) {
    const std::u16string element =
        c.text != nullptr ? u"<AsyncQuery>" + std::u16string(c.text) + u"</AsyncQuery>" : u"";
    CComPtr<IVDMQueryDefinitionOptions> read = Options();
    // The flag starts true, so each expected false must be written by the load, even when the
    // element is absent.
    ASSERT_EQ(read->put_EnableAsyncQuery(VARIANT_TRUE), S_OK);
    const std::u16string xml = u"<Root>" + element + u"<SelectDistinctRecords>True</SelectDistinctRecords></Root>";
    ASSERT_EQ(roads::LoadDomText(read, xml), S_OK);
    EXPECT_EQ(Flag(read, &IVDMQueryDefinitionOptions::get_EnableAsyncQuery), c.value) << roads::Narrow(element);
    // The second element is "True" in every document, which adds a third spelling and shows that a
    // false or missing first element does not disturb its neighbour.
    EXPECT_TRUE(Flag(read, &IVDMQueryDefinitionOptions::get_EnableSelectDistinctRecords));
  }
}

}  // namespace
