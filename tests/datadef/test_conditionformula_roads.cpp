// Condition formulas and their maps on both XML roads through real text: the map's "Formula"
// items in ascending id, the formula's children, the load rules of the document road (missing
// children fail, unknown ids are skipped, the first of one id wins) and the skip rules of the
// streaming reader, read from small hand-written inputs.
#include <gtest/gtest.h>

#include <string>

#include "support/quodex_server.h"
#include "support/xml_roads.h"

using quodex::test::QuodexServerTest;
using namespace quodex::test::roads;

namespace {

// The type text expected on every saved "Value". Value() and the streaming write test spell the
// same text out in their own literals, so a change of the name has to reach all three places.
constexpr const char16_t* kFormulaType = u"TalveroReports.DataConditionFormula";

class ConditionFormulaRoadsTest : public QuodexServerTest {
 protected:
  // Sets all three properties, so a test never depends on what a new formula starts with. The
  // helper uses EXPECT because gtest's ASSERT macros return without a value and do not compile in
  // a function that returns one.
  CComPtr<IVDMDataConditionFormula> Formula(LPCOLESTR text, TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero,
                                            TvFormulaNullTreatmentEnum treatment = tvTreatNullAsException) {
    CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
    EXPECT_EQ(formula->put_Syntax(syntax), S_OK);
    EXPECT_EQ(formula->put_Text(CComBSTR(text)), S_OK);
    EXPECT_EQ(formula->put_FormulaNullTreatment(treatment), S_OK);
    return formula;
  }
  CComPtr<IVDMGroupOptionsConditionFormulas> GroupMap() {
    return Create<IVDMGroupOptionsConditionFormulas>(CLSID_GroupOptionsConditionFormulas);
  }
  CComPtr<IVDMTopNConditionFormulas> TopNMap() { return Create<IVDMTopNConditionFormulas>(CLSID_TopNConditionFormulas); }

  static LONG Count(IVDMDataConditionFormulas* map) {
    // Starts at -1, which no map can report, so a get_Count that writes nothing is not taken for
    // an empty map.
    LONG count = -1;
    EXPECT_EQ(map->get_Count(&count), S_OK);
    return count;
  }
  // The text of the formula of id; "(none)" without an entry, "(NULL)" for a NULL entry.
  static std::u16string TextAt(IVDMDataConditionFormulas* map, LONG id) {
    CComPtr<IVDMDataConditionFormula> formula;
    // The result is checked before the pointer: only S_OK together with a null pointer means an
    // entry that holds NULL. The lookup takes a raw id, so it also works for ids without a name,
    // such as 9.
    if (map->get_InternalItem(id, &formula) != S_OK) return u"(none)";
    if (!formula) return u"(NULL)";
    CComBSTR text;
    EXPECT_EQ(formula->get_Text(&text), S_OK);
    return Text(text);
  }
  // A map element of "Formula" items written by hand: each item is its inner markup.
  static std::u16string MapXml(std::initializer_list<std::u16string> items) {
    // The root declares the xsi prefix because the items made by Value() carry an xsi:type
    // attribute; without the declaration a namespace-aware parser would refuse the text. Items are
    // pasted in unescaped, which lets a case leave out, repeat or reorder "ID" and "Value".
    std::u16string xml = u"<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"2\">";
    for (const std::u16string& item : items) xml += u"<Formula>" + item + u"</Formula>";
    return xml + u"</Root>";
  }
  // Only "Text" is written, with neither "Syntax" nor "FormulaNullTreatment", so the cases built
  // from it also rely on those children being optional. The text is not escaped and must not
  // contain markup characters.
  static std::u16string Value(const std::u16string& text) {
    return u"<Value xsi:type=\"TalveroReports.DataConditionFormula\" version=\"2\"><Text>" + text + u"</Text></Value>";
  }
  static std::string Utf8(const std::u16string& text) { return Narrow(text); }
};

TEST_F(ConditionFormulaRoadsTest, TheDocumentRoadWritesFormulaItemsInAscendingIdAndReadsThemBack) {
  CComPtr<IVDMGroupOptionsConditionFormulas> map = GroupMap();
  // GroupName (id 1) goes in before SortDirection (id 0), so items written in the order of
  // insertion would fail the checks below. The quotes, the ampersand and the angle brackets
  // survive only if saving escapes them and loading undoes it.
  ASSERT_EQ(map->put_Formula(tvGroupName, Formula(u"{T.name} & \"<x>\"", tvFormulaSyntaxBasic)), S_OK);
  ASSERT_EQ(map->put_Formula(tvSortDirection, Formula(u"crAscending", tvFormulaSyntaxSQL, tvTreatNullAsDefaultValue)),
            S_OK);

  Doc saved = SaveDom(map);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(Doc::Attribute(saved.root, u"version"), u"2");
  const auto items = saved.Children(u"Formula");
  // This has to be an ASSERT: the lines below index the items, and a shorter list would be read
  // past its end.
  ASSERT_EQ(items.size(), 2u) << Narrow(saved.xml);
  EXPECT_EQ(Doc::ChildText(items[0], u"ID"), u"SortDirection");
  EXPECT_EQ(Doc::ChildText(items[1], u"ID"), u"GroupName");
  const auto values = saved.Children(u"Value", items[0]);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(Doc::Attribute(values[0], u"xsi:type"), kFormulaType);
  EXPECT_EQ(Doc::Attribute(values[0], u"version"), u"2");
  EXPECT_EQ(Doc::ChildText(values[0], u"Syntax"), u"SQL");
  EXPECT_EQ(Doc::ChildText(values[0], u"Text"), u"crAscending");
  EXPECT_EQ(Doc::ChildText(values[0], u"FormulaNullTreatment"), u"Default");
  ASSERT_EQ(saved.Children(u"Syntax", values[0]).size(), 1u);

  // Loading empties the map first.
  CComPtr<IVDMGroupOptionsConditionFormulas> loaded = GroupMap();
  // Id 9 is in neither the saved map nor the set of named ids. If loading merged instead of
  // replacing, the count below would be 3 (two loaded, one old) and the text "old" would still be
  // found.
  ASSERT_EQ(loaded->put_InternalItem(9, Formula(u"old")), S_OK);
  ASSERT_EQ(LoadDom(loaded, saved.root), S_OK);
  EXPECT_EQ(Count(loaded), 2);
  EXPECT_EQ(TextAt(loaded, 9), u"(none)");
  EXPECT_TRUE(Equal(loaded, map));
}

TEST_F(ConditionFormulaRoadsTest, TheStreamingRoadWritesFormulaItemsInAscendingIdAndReadsThemBack) {
  CComPtr<IVDMGroupOptionsConditionFormulas> map = GroupMap();
  ASSERT_EQ(map->put_Formula(tvGroupName, Formula(u"{T.name}", tvFormulaSyntaxBasic)), S_OK);
  ASSERT_EQ(map->put_Formula(tvSortDirection, Formula(u"x < 3", tvFormulaSyntaxSQL, tvTreatNullAsDefaultValue)), S_OK);

  std::string xml;
  ASSERT_EQ(SaveStream(map, &xml), S_OK);
  // The search text runs from "ID" straight into "Value" and so fixes their order. The streaming
  // reader depends on it, since it drops a value that comes before the ID of its entry.
  const size_t first = xml.find("<Formula><ID>SortDirection</ID><Value xsi:type=\"TalveroReports.DataConditionFormula\"");
  const size_t second = xml.find("<Formula><ID>GroupName</ID>");
  // Both positions are checked against npos before they are compared. npos is the largest size_t,
  // so a missing second item alone would still satisfy the "less than" check.
  EXPECT_NE(first, std::string::npos) << xml;
  EXPECT_NE(second, std::string::npos) << xml;
  EXPECT_LT(first, second) << xml;
  // One search string pins three things at once: the order of the children, no white space between
  // them, and the "<" of the formula escaped as "&lt;".
  EXPECT_NE(xml.find("<Syntax>SQL</Syntax><Text>x &lt; 3</Text><FormulaNullTreatment>Default</FormulaNullTreatment>"),
            std::string::npos)
      << xml;

  CComPtr<IVDMGroupOptionsConditionFormulas> loaded = GroupMap();
  ASSERT_EQ(loaded->put_InternalItem(9, Formula(u"old")), S_OK);
  ASSERT_EQ(LoadStream(loaded, xml), S_OK);
  EXPECT_EQ(Count(loaded), 2);
  EXPECT_TRUE(Equal(loaded, map));
}

TEST_F(ConditionFormulaRoadsTest, NullEntriesAndIdsWithoutTextDoNotComeBackOnEitherRoad) {
  CComPtr<IVDMTopNConditionFormulas> map = TopNMap();
  // Only put_InternalItem can file a formula under an id without a text; put_Formula is used here
  // with the named ids. The map then holds two entries, one with an unknown id and one that is
  // NULL.
  ASSERT_EQ(map->put_InternalItem(7, Formula(u"unnamed")), S_OK);
  ASSERT_EQ(map->put_Formula(tvTopNCount, nullptr), S_OK);

  // Document road: both are written (an empty "ID", an empty "Value"); only the NULL entry of
  // a known id comes back.
  Doc saved = SaveDom(map);
  const auto items = saved.Children(u"Formula");
  ASSERT_EQ(items.size(), 2u) << Narrow(saved.xml);
  // The item of the named id comes first although it was put last, because its id is lower than 7.
  EXPECT_EQ(Doc::ChildText(items[0], u"ID"), u"Count");
  EXPECT_EQ(saved.Children(u"Value", items[0]).size(), 1u);
  EXPECT_EQ(Doc::ChildText(items[1], u"ID"), u"");
  CComPtr<IVDMTopNConditionFormulas> fromDom = TopNMap();
  ASSERT_EQ(LoadDom(fromDom, saved.root), S_OK);
  // Of the two items written, the one with the empty "ID" matches no known id and is skipped
  // without failing the load, which leaves one entry.
  EXPECT_EQ(Count(fromDom), 1);
  EXPECT_EQ(TextAt(fromDom, tvTopNCount), u"(NULL)");

  // Streaming road: the NULL entry is not written, the unnamed one is written with an empty
  // "ID" and skipped on reading.
  std::string xml;
  ASSERT_EQ(SaveStream(map, &xml), S_OK);
  EXPECT_EQ(xml.find("<ID>Count</ID>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Formula><ID/>"), std::string::npos) << xml;
  CComPtr<IVDMTopNConditionFormulas> fromStream = TopNMap();
  ASSERT_EQ(LoadStream(fromStream, xml), S_OK);
  EXPECT_EQ(Count(fromStream), 0);
}

TEST_F(ConditionFormulaRoadsTest, DocumentLoadRules) {
  // Result and contents are expected separately, because a load that fails can still leave entries
  // in the map.
  struct Case {
    const char* what;
    std::u16string xml;
    HRESULT hr;
    LONG count;
    std::u16string sortDirection;  // the text filed under id 0
    std::u16string groupName;      // under id 1
  };
  // A missing child and an unknown id are treated differently. In the second case "kept" is filed,
  // the next item has no "ID" and ends the load with E_UNEXPECTED, and "after" is never reached:
  // count 1. In the fourth, "groupname" (wrong case), the empty ID and "Count" (a name from the
  // TopN map) are passed over, and the load goes on to "known".
  const Case cases[] = {
      {"the first of two entries with one id wins",
       MapXml({u"<ID>SortDirection</ID>" + Value(u"first"), u"<ID>SortDirection</ID>" + Value(u"second")}), S_OK, 1,
       u"first", u"(none)"},
      {"an entry without ID fails the load and keeps the entries before it",
       MapXml({u"<ID>GroupName</ID>" + Value(u"kept"), Value(u"lost"), u"<ID>SortDirection</ID>" + Value(u"after")}),
       E_UNEXPECTED, 1, u"(none)", u"kept"},
      {"an entry without Value fails the load", MapXml({u"<ID>GroupName</ID>"}), E_UNEXPECTED, 0, u"(none)",
       u"(none)"},
      {"ids the tag map does not know are skipped",
       MapXml({u"<ID>groupname</ID>" + Value(u"case"), u"<ID/>" + Value(u"empty"), u"<ID>Count</ID>" + Value(u"other"),
               u"<ID>GroupName</ID>" + Value(u"known")}),
       S_OK, 1, u"(none)", u"known"},
      {"an empty Value is a NULL entry", MapXml({u"<ID>SortDirection</ID><Value/>"}), S_OK, 1, u"(NULL)", u"(none)"},
  };
  for (const Case& c : cases) {
    // Each case gets a new map, so entries left behind by a failed load cannot leak into the next
    // case.
    CComPtr<IVDMGroupOptionsConditionFormulas> map = GroupMap();
    EXPECT_EQ(LoadDomText(map, c.xml), c.hr) << c.what;
    EXPECT_EQ(Count(map), c.count) << c.what;
    EXPECT_EQ(TextAt(map, tvSortDirection), c.sortDirection) << c.what;
    EXPECT_EQ(TextAt(map, tvGroupName), c.groupName) << c.what;
  }
}

TEST_F(ConditionFormulaRoadsTest, TheStreamingReaderFilesAValueOnlyUnderAKnownIdOfItsOwnEntry) {
  // There is no expected result in this table: the streaming reader returns S_OK for each of these
  // inputs, including those with a missing "ID" or "Value" that fail on the document road.
  struct Case {
    const char* what;
    std::u16string xml;
    LONG count;
    std::u16string sortDirection;
    std::u16string groupName;
  };
  // The reader has to forget the current id at the start of each entry. With "GroupName" and
  // "named" in one entry and a bare value in the next, the second value belongs to no id and is
  // dropped: count 1. An unknown ID must not turn into 0 either, because 0 is SortDirection and
  // the value would show up there.
  const Case cases[] = {
      {"a value before any ID is skipped", MapXml({Value(u"orphan")}), 0, u"(none)", u"(none)"},
      {"a value under an unknown ID is not filed under 0",
       MapXml({u"<ID>Bogus</ID>" + Value(u"bogus"), u"<ID/>" + Value(u"empty")}), 0, u"(none)", u"(none)"},
      {"a value without an ID of its own does not land on the previous id",
       MapXml({u"<ID>GroupName</ID>" + Value(u"named"), Value(u"follows")}), 1, u"(none)", u"named"},
      {"an ID without a Value does not carry over to the next entry",
       MapXml({u"<ID>GroupName</ID>", Value(u"orphan")}), 0, u"(none)", u"(none)"},
      {"the first of two entries with one id wins",
       MapXml({u"<ID>SortDirection</ID>" + Value(u"first"), u"<ID>SortDirection</ID>" + Value(u"second")}), 1,
       u"first", u"(none)"},
      {"the ID may follow the Value inside its entry", MapXml({Value(u"early") + u"<ID>GroupName</ID>"}), 0, u"(none)",
       u"(none)"},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMGroupOptionsConditionFormulas> map = GroupMap();
    // The old entry sits under an id that the cases also load. If the reader did not empty the map
    // first, "held before" would show in the cases that expect "(none)" for GroupName.
    ASSERT_EQ(map->put_InternalItem(tvGroupName, Formula(u"held before")), S_OK);
    EXPECT_EQ(LoadStream(map, Utf8(c.xml)), S_OK) << c.what;
    EXPECT_EQ(Count(map), c.count) << c.what;
    EXPECT_EQ(TextAt(map, tvSortDirection), c.sortDirection) << c.what;
    EXPECT_EQ(TextAt(map, tvGroupName), c.groupName) << c.what;
  }
}

TEST_F(ConditionFormulaRoadsTest, AFormulaKeepsItsSyntaxAndTreatmentForUnknownTextsAndSkipsEmptyChildrenOnRequest) {
  CComPtr<IVDMDataConditionFormula> formula = Formula(u"held", tvFormulaSyntaxBasic, tvTreatNullAsDefaultValue);
  // Three kinds of unusable input in one text: a "Syntax" in the wrong case, an empty
  // "FormulaNullTreatment" and no "Text" at all. The first two leave the held value alone, while
  // the missing text clears it.
  ASSERT_EQ(LoadDomText(formula, u"<Root><Syntax>talvero</Syntax><FormulaNullTreatment/></Root>"), S_OK);
  // Both variables start with values other than the expected ones, so a getter that writes nothing
  // makes the checks fail.
  TvFormulaSyntaxEnum syntax = tvFormulaSyntaxSQL;
  TvFormulaNullTreatmentEnum treatment = tvTreatNullAsException;
  CComBSTR text(u"stale");
  formula->get_Syntax(&syntax);
  formula->get_FormulaNullTreatment(&treatment);
  formula->get_Text(&text);
  EXPECT_EQ(syntax, tvFormulaSyntaxBasic) << "an unknown text keeps the value (texts are case-sensitive)";
  EXPECT_EQ(treatment, tvTreatNullAsDefaultValue);
  EXPECT_EQ(text.Length(), 0u) << "a missing Text empties the text";

  // A value without a tag text is written without text, or not at all under skip-empty.
  ASSERT_EQ(formula->put_Syntax(static_cast<TvFormulaSyntaxEnum>(9)), S_OK);
  ASSERT_EQ(formula->put_Text(CComBSTR()), S_OK);
  Doc plain = SaveDom(formula);
  ASSERT_EQ(plain.Children(u"Syntax").size(), 1u);
  EXPECT_EQ(Doc::ChildText(plain.root, u"Syntax"), u"");
  EXPECT_EQ(plain.Children(u"Text").size(), 1u);
  Doc skipping = SaveDom(formula, quodex::host::kPersistSkipEmpty);
  EXPECT_EQ(skipping.Children(u"Syntax").size(), 0u) << Narrow(skipping.xml);
  EXPECT_EQ(skipping.Children(u"Text").size(), 0u);
  // Skip-empty works child by child: the null treatment still has a text and is written even
  // though its two neighbours are left out.
  EXPECT_EQ(Doc::ChildText(skipping.root, u"FormulaNullTreatment"), u"Default");
}

}  // namespace
