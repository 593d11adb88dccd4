// SQLFunction, SQLFunctions and SQLFunctionCatalog: the Options texts, the rules of equality,
// the six lists made on first read and the generic-function syntax that never is, clones and
// copies, and round trips of a catalogue through both XML roads (the formula syntax is the
// test stand-in of tests/support).
#include <optional>
#include <string>

#include "support/formulasyntax_standin.h"
#include "support/xml_roads.h"
#include "test_schema_support.h"

namespace schematest {
namespace {

using quodex::test::TestFormulaSyntax;
using ListGetter = HRESULT (STDMETHODCALLTYPE IVDMSQLFunctionCatalog::*)(IVDMSQLFunctions**);

// Checks single functions first and then whole catalogues, both built with Function and Catalog
// and reached through COM interfaces. The catalogue tests run over its six lists with this table
// of getters. Reading a list makes it when it is missing, while the generic-function syntax stays
// null until one is put, so the order of reads, comparisons and saves decides what a catalogue
// holds. Equal then judges content, Same judges identity, and SavedChildren shows which members
// would be written.
constexpr ListGetter kLists[] = {
    &IVDMSQLFunctionCatalog::get_ConversionFunctions, &IVDMSQLFunctionCatalog::get_NumericFunctions,
    &IVDMSQLFunctionCatalog::get_SystemFunctions,     &IVDMSQLFunctionCatalog::get_StringFunctions,
    &IVDMSQLFunctionCatalog::get_DateTimeFunctions,   &IVDMSQLFunctionCatalog::get_AggregateFunctions,
};
// This is compared as one string with the names of the saved elements, so the words must stand in
// the order in which a catalogue writes its lists.
constexpr const char* kListNames =
    "ConversionFunctions NumericFunctions SystemFunctions StringFunctions DateTimeFunctions AggregateFunctions";

class SqlFunctionTest : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    // The class is built once the base set-up has run and is dropped in TearDown before the base
    // cleans up, so it lives strictly within the base fixture's span.
    syntaxClass_.emplace();
  }
  void TearDown() override {
    syntaxClass_.reset();
    SchemaTest::TearDown();
  }

  // The defaults describe a function with one parameter and no options; callers give only the
  // members their case depends on.
  CComPtr<IVDMSQLFunction> Function(const char16_t* name, const char16_t* prefix = u"", const char16_t* suffix = u")",
                                    LONG parameters = 1, LONG options = 0) {
    CComPtr<IVDMSQLFunction> function = Create<IVDMSQLFunction>(CLSID_SQLFunction);
    EXPECT_EQ(function->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(function->put_Prefix(CComBSTR(prefix)), S_OK);
    EXPECT_EQ(function->put_Suffix(CComBSTR(suffix)), S_OK);
    EXPECT_EQ(function->put_ParameterCount(parameters), S_OK);
    EXPECT_EQ(function->put_Options(options), S_OK);
    return function;
  }

  // Calling this is not a plain read: a list the catalogue does not hold yet is made by the
  // getter.
  static CComPtr<IVDMSQLFunctions> List(IVDMSQLFunctionCatalog* catalog, ListGetter get) {
    CComPtr<IVDMSQLFunctions> list;
    EXPECT_EQ((catalog->*get)(&list), S_OK);
    return list;
  }

  // An absent syntax is not an error: the getter succeeds and the result is null, so callers must
  // test the pointer before using it.
  static CComPtr<IVDMFormulaSyntax> Generic(IVDMSQLFunctionCatalog* catalog) {
    CComPtr<IVDMFormulaSyntax> syntax;
    EXPECT_EQ(catalog->get_GenericFunctions(&syntax), S_OK);
    return syntax;
  }

  // A catalogue with functions in three lists and a generic-function syntax.
  CComPtr<IVDMSQLFunctionCatalog> Catalog() {
    CComPtr<IVDMSQLFunctionCatalog> catalog = Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
    EXPECT_EQ(catalog->put_QuoteChar(CComBSTR(u"\"")), S_OK);
    // Two reads of the getter give the same list, so UPPER lands at position 0 and TRIM at
    // position 1, the one the clone test asks for.
    EXPECT_EQ(List(catalog, &IVDMSQLFunctionCatalog::get_StringFunctions)->Add(Function(u"UPPER", u"UPPER(")), S_OK);
    EXPECT_EQ(List(catalog, &IVDMSQLFunctionCatalog::get_StringFunctions)->Add(Function(u"TRIM", u"TRIM(")), S_OK);
    EXPECT_EQ(List(catalog, &IVDMSQLFunctionCatalog::get_DateTimeFunctions)->Add(Function(u"NOW", u"NOW(", u")", 0, 1)),
              S_OK);
    // The conversion, numeric and system lists are not read here and so stay unmade; a test that
    // needs all six has to read them first.
    EXPECT_EQ(List(catalog, &IVDMSQLFunctionCatalog::get_AggregateFunctions)->Add(Function(u"SUM", u"SUM(")), S_OK);
    EXPECT_EQ(catalog->put_GenericFunctions(TestFormulaSyntax::Make(u"Generic", u"|", u"AND OR NOT")), S_OK);
    return catalog;
  }

  // Works for functions and catalogues alike because it asks only for IUnknown. It saves under
  // context flag 1, where members without content are left out.
  static std::string SavedChildren(IUnknown* object) {
    XmlDoc saved;
    ThroughDom<IUnknown>(object, 1, &saved);
    return ChildNames(saved.Child(u"Item"));
  }

 private:
  std::optional<quodex::test::TestFormulaSyntaxClass> syntaxClass_;
};

TEST_F(SqlFunctionTest, OptionsAreWrittenAsTheTextsOfTheirKnownFlags) {
  // Only bit 1 has a text here. 3 is 1 plus 2, so the 2 is lost and 1 comes back; 6 is 2 plus 4,
  // so nothing is written and 0 comes back.
  const struct {
    LONG options;
    const char16_t* text;
    LONG readBack;
  } cases[] = {{0, u"", 0}, {1, u"EmptyBracket", 1}, {3, u"EmptyBracket", 1}, {6, u"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    CComPtr<IVDMSQLFunction> function = Function(u"F", u"F(", u")", 0, c.options);
    XmlDoc saved;
    CComPtr<IVDMSQLFunction> dom = ThroughDom<IVDMSQLFunction>(function, 0, &saved);
    CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
    // Under flag 0 the Options element is present even when its text is empty, unlike the save
    // under flag 1 at the end of this test.
    EXPECT_EQ(ChildNames(item), "Name Prefix Suffix ParameterCount Options");
    CComBSTR text;
    XmlDoc::ChildOf(item, u"Options")->get_text(&text);
    EXPECT_EQ(Text(text), c.text);
    // The getter stores a new pointer in text, so the string from the Options element is freed
    // before the variable is used again.
    text.Empty();
    XmlDoc::ChildOf(item, u"ParameterCount")->get_text(&text);
    EXPECT_EQ(Text(text), u"0");
    CComPtr<IVDMSQLFunction> streamed = ThroughStream<IVDMSQLFunction>(function);
    for (IVDMSQLFunction* read : {dom.p, streamed.p}) {
      ASSERT_NE(read, nullptr);
      // No row expects -1, so an output that was not written shows up as a failure.
      LONG options = -1;
      EXPECT_EQ(read->get_Options(&options), S_OK);
      EXPECT_EQ(options, c.readBack);
    }
  }
  // A new function writes no Options text: under flag 1 no element at all.
  EXPECT_EQ(SavedChildren(Create<IVDMSQLFunction>(CLSID_SQLFunction)), "ParameterCount");
}

TEST_F(SqlFunctionTest, OptionsWordsAreReadWithCaseAndWithoutTheHeldValue) {
  // Words are separated by commas and trimmed of blanks, but matched with case. A word that is not
  // known is skipped without spoiling its neighbours, and an empty, missing or nil element gives
  // 0.
  const struct {
    const char16_t* xml;
    LONG options;
  } cases[] = {
      {u"<Root><Options>EmptyBracket</Options></Root>", 1},
      {u"<Root><Options>  EmptyBracket </Options></Root>", 1},
      {u"<Root><Options>emptybracket</Options></Root>", 0},
      {u"<Root><Options>EmptyBracket, NoSuchFlag</Options></Root>", 1},
      {u"<Root><Options>NoSuchFlag</Options></Root>", 0},
      {u"<Root><Options></Options></Root>", 0},
      {u"<Root><Name>none</Name></Root>", 0},
      {u"<Root><Options xsi:nil=\"true\"/></Root>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.xml));
    // The function starts with options 5, which includes bit 1. A result of 0 therefore shows that
    // a load replaces the held value and does not add to it.
    CComPtr<IVDMSQLFunction> function = Function(u"F", u"F(", u")", 2, 5);
    ASSERT_EQ(quodex::test::roads::LoadDomText(function, c.xml), S_OK);
    LONG options = -1;
    EXPECT_EQ(function->get_Options(&options), S_OK);
    EXPECT_EQ(options, c.options);
  }
  // The streaming road reads the words alike.
  CComPtr<IVDMSQLFunction> function = Function(u"F");
  // This function starts with options 0, so the 1 read afterwards can come only from the text.
  ASSERT_EQ(quodex::test::roads::LoadStream(function, "<Root><Options> EmptyBracket , Other</Options></Root>"), S_OK);
  LONG options = -1;
  EXPECT_EQ(function->get_Options(&options), S_OK);
  EXPECT_EQ(options, 1);
}

TEST_F(SqlFunctionTest, FunctionsCompareTextsWithCaseAndEveryOptionBit) {
  CComPtr<IVDMSQLFunction> base = Function(u"Upper", u"UPPER(", u")", 1, 1);
  // Each unequal row differs from base in exactly one member, so a failure names the member at
  // fault. The last row adds a high bit that has no text, yet it still counts in the comparison.
  const struct {
    const char* what;
    CComPtr<IVDMSQLFunction> other;
    bool equal;
  } cases[] = {
      {"same members", Function(u"Upper", u"UPPER(", u")", 1, 1), true},
      {"name in another case", Function(u"UPPER", u"UPPER(", u")", 1, 1), false},
      {"prefix in another case", Function(u"Upper", u"upper(", u")", 1, 1), false},
      {"suffix", Function(u"Upper", u"UPPER(", u" )", 1, 1), false},
      {"parameter count", Function(u"Upper", u"UPPER(", u")", 2, 1), false},
      {"a bit without a constant", Function(u"Upper", u"UPPER(", u")", 1, 1 | 0x40000000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Equal(base.p, c.other.p), c.equal);
  }
  // A copy (of either depth) carries every member, unknown bits included.
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    // The target differs from the source in every member, so a member the copy left out would make
    // the comparison below fail.
    CComPtr<IVDMSQLFunction> target = Function(u"x", u"y", u"z", 9, 0);
    // Index 5 is the row with the extra bit; keep it in step when rows are added or moved. Unlike
    // a trip through XML, a copy keeps such a bit.
    ASSERT_EQ(cases[5].other->CopyTo(target, deep), S_OK);
    EXPECT_TRUE(Equal(target.p, cases[5].other.p));
  }
}

TEST_F(SqlFunctionTest, TheListsAreMadeOnFirstReadTheSyntaxNever) {
  CComPtr<IVDMSQLFunctionCatalog> catalog = Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
  // Nothing has been read from this catalogue yet, so no list exists and the save under flag 1
  // writes no elements.
  EXPECT_EQ(SavedChildren(catalog), "");
  for (ListGetter get : kLists) {
    CComPtr<IVDMSQLFunctions> list = List(catalog, get);
    ASSERT_TRUE(list);
    EXPECT_TRUE(Same(List(catalog, get), list)) << "the same list on the next read";
  }
  EXPECT_FALSE(Generic(catalog));
  // A null output pointer is refused with an error code, whereas a missing syntax is a success
  // with a null result.
  EXPECT_EQ(catalog->get_GenericFunctions(nullptr), E_POINTER);

  // Comparing two new catalogues makes the six lists on both and no syntax.
  CComPtr<IVDMSQLFunctionCatalog> a = Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
  CComPtr<IVDMSQLFunctionCatalog> b = Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
  EXPECT_TRUE(Equal(a.p, b.p));
  // Both sides are checked, since a comparison reads the lists of the other catalogue as well as
  // its own.
  EXPECT_EQ(SavedChildren(a), kListNames);
  EXPECT_EQ(SavedChildren(b), kListNames);

  // A syntax held against none is unequal, both ways; two syntaxes compare by their texts.
  ASSERT_EQ(a->put_GenericFunctions(TestFormulaSyntax::Make(u"Generic", u"|")), S_OK);
  EXPECT_FALSE(Equal(a.p, b.p));
  // The reversed call matters because here the side without a syntax is the one asked.
  EXPECT_FALSE(Equal(b.p, a.p));
  // b receives a separate object with the same texts, so the equality that follows comes from
  // content and not from a shared pointer.
  ASSERT_EQ(b->put_GenericFunctions(TestFormulaSyntax::Make(u"Generic", u"|")), S_OK);
  EXPECT_TRUE(Equal(a.p, b.p));
  ASSERT_EQ(b->put_GenericFunctions(TestFormulaSyntax::Make(u"generic", u"|")), S_OK);
  EXPECT_FALSE(Equal(a.p, b.p));
  // The quote character compares with case; a function in one list makes the lists differ.
  ASSERT_EQ(b->put_GenericFunctions(Generic(a)), S_OK);
  ASSERT_EQ(a->put_QuoteChar(CComBSTR(u"q")), S_OK);
  ASSERT_EQ(b->put_QuoteChar(CComBSTR(u"Q")), S_OK);
  // The syntaxes agree again by now, so q against Q is the only difference left between the
  // catalogues.
  EXPECT_FALSE(Equal(a.p, b.p));
  ASSERT_EQ(b->put_QuoteChar(CComBSTR(u"q")), S_OK);
  EXPECT_TRUE(Equal(a.p, b.p));
  // The catalogues were equal one line before, so the single function in a's system list is what
  // makes them differ.
  ASSERT_EQ(List(a, &IVDMSQLFunctionCatalog::get_SystemFunctions)->Add(Function(u"USER")), S_OK);
  EXPECT_FALSE(Equal(a.p, b.p));
}

TEST_F(SqlFunctionTest, ClonesShareOrCopyTheListsAndTheSyntax) {
  CComPtr<IVDMSQLFunctionCatalog> catalog = Catalog();
  for (ListGetter get : kLists) List(catalog, get);  // lists never made are not shared: none is held
  CComPtr<IVDMSQLFunctionCatalog> shallow;
  ASSERT_EQ(catalog->Clone(VARIANT_FALSE, &shallow), S_OK);
  CComPtr<IVDMSQLFunctionCatalog> deep;
  ASSERT_EQ(catalog->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_TRUE(Equal(deep.p, catalog.p));
  for (ListGetter get : kLists) {
    // The shallow clone hands out the very lists of the source, so a change made through one would
    // show in the other; the deep clone has lists of its own.
    EXPECT_TRUE(Same(List(shallow, get), List(catalog, get)));
    EXPECT_FALSE(Same(List(deep, get), List(catalog, get)));
  }
  EXPECT_TRUE(Same(Generic(shallow), Generic(catalog)));
  // The syntax must exist before identity is compared, since a null result would also count as a
  // different object.
  ASSERT_TRUE(Generic(deep));
  EXPECT_FALSE(Same(Generic(deep), Generic(catalog)));
  CComPtr<IVDMSQLFunction> original;
  CComPtr<IVDMSQLFunction> copied;
  ASSERT_EQ(List(catalog, &IVDMSQLFunctionCatalog::get_StringFunctions)->get_Item(1, &original), S_OK);
  ASSERT_EQ(List(deep, &IVDMSQLFunctionCatalog::get_StringFunctions)->get_Item(1, &copied), S_OK);
  EXPECT_FALSE(Same(original, copied));
  EXPECT_TRUE(Equal(original.p, copied.p));
  LONG index = -1;
  // The original is not an element of the deep list, so finding it at position 1 shows that the
  // search goes by equality and not by identity.
  EXPECT_EQ(List(deep, &IVDMSQLFunctionCatalog::get_StringFunctions)->FindIndexOf(original, &index), S_OK);
  EXPECT_EQ(index, 1);

  // A copy of a catalogue without NumericFunctions and without a syntax drops the target's.
  CComPtr<IVDMSQLFunctions> held = List(deep, &IVDMSQLFunctionCatalog::get_NumericFunctions);
  // The source is a new catalogue that holds no lists and no syntax. Copying it takes these away
  // from the target instead of leaving them in place.
  ASSERT_EQ(Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog)->CopyTo(deep, VARIANT_TRUE), S_OK);
  EXPECT_FALSE(Generic(deep));
  // This read makes a new list. The reference in held keeps the old one alive, so the two cannot
  // share an address by chance.
  CComPtr<IVDMSQLFunctions> fresh = List(deep, &IVDMSQLFunctionCatalog::get_NumericFunctions);
  EXPECT_FALSE(Same(fresh, held));

  // So does a load without "GenericFunctions".
  ASSERT_EQ(quodex::test::roads::LoadDomText(catalog, u"<Root><QuoteChar>'</QuoteChar></Root>"), S_OK);
  EXPECT_FALSE(Generic(catalog));
  LONG count = -1;
  // The string list held two functions before the load. The document names none, so this read
  // finds an empty list.
  EXPECT_EQ(List(catalog, &IVDMSQLFunctionCatalog::get_StringFunctions)->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(SqlFunctionTest, ACatalogTravelsBothRoadsUnderBothFlags) {
  CComPtr<IVDMSQLFunctionCatalog> catalog = Catalog();
  // The comparison in the first pass makes the lists that Catalog left unmade, so the pass under
  // flag 1 saves a catalogue that already holds all six.
  for (LONG flags : {0, 1}) {
    SCOPED_TRACE(flags);
    XmlDoc saved;
    CComPtr<IVDMSQLFunctionCatalog> dom = ThroughDom<IVDMSQLFunctionCatalog>(catalog, flags, &saved);
    ASSERT_TRUE(dom);
    EXPECT_TRUE(Equal(dom.p, catalog.p));
    CComPtr<IXMLDOMElement> strings = XmlDoc::ChildOf(saved.Child(u"Item"), u"StringFunctions");
    ASSERT_TRUE(strings);
    // UPPER and TRIM are each written as an element named after their type, so two equal names are
    // expected.
    EXPECT_EQ(ChildNames(strings), "SQLFunction SQLFunction");
    CComPtr<IVDMFormulaSyntax> syntax = Generic(dom);
    ASSERT_TRUE(syntax);
    CComBSTR keywords;
    EXPECT_EQ(syntax->get_Keywords(&keywords), S_OK);
    // The keywords are the third text given to the syntax in Catalog; finding them again shows
    // that its content made the trip, not just an empty object.
    EXPECT_EQ(Text(keywords), u"AND OR NOT");
  }
  std::string xml;
  CComPtr<IVDMSQLFunctionCatalog> streamed = ThroughStream<IVDMSQLFunctionCatalog>(catalog, &xml);
  ASSERT_TRUE(streamed);
  EXPECT_TRUE(Equal(streamed.p, catalog.p));
  // The syntax's type name has to appear in the text, and the next check shows that the reader
  // brought back a syntax object.
  EXPECT_NE(xml.find("TalveroReports.FormulaSyntax"), std::string::npos) << xml;
  EXPECT_TRUE(Generic(streamed));
}

}  // namespace
}  // namespace schematest
