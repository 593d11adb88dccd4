// CustomFunction and CustomFunctions through the registered server: formula texts compared
// without regard to carriage returns, copies, Find by name and FindIndexOf by value, both XML
// roads through real text, and a script client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistcontext.h"
#include "support/dispatch_call.h"
#include "support/quodex_server.h"
#include "support/xml_roads.h"

using quodex::test::DispatchCall;
using quodex::test::QuodexServerTest;
namespace roads = quodex::test::roads;

namespace {

// A text of a table row: NULL, or the characters given.
struct OptText {
  // The pointer is borrowed, not owned; the rows use string literals, which outlive the tables.
  // NULL and u"" are different inputs and must stay apart.
  const OLECHAR* text;
  // Makes a new string on each call. For u"" that is an allocated string of length 0, for NULL a
  // null pointer. Find shows the difference: it answers S_FALSE to the first and E_INVALIDARG to
  // the second.
  CComBSTR Make() const { return text != nullptr ? CComBSTR(text) : CComBSTR(); }
};

class CustomFunctionTest : public QuodexServerTest {
 protected:
  // A null name or text is put as a NULL string, not as an empty one. All three properties are set
  // on each call, so functions made with equal arguments hold equal values.
  CComPtr<IVDMCustomFunction> Function(const OLECHAR* name, const OLECHAR* text = nullptr,
                                       TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero) {
    CComPtr<IVDMCustomFunction> function = Create<IVDMCustomFunction>(CLSID_CustomFunction);
    EXPECT_EQ(function->put_Name(name != nullptr ? CComBSTR(name) : CComBSTR()), S_OK);
    EXPECT_EQ(function->put_Text(text != nullptr ? CComBSTR(text) : CComBSTR()), S_OK);
    EXPECT_EQ(function->put_Syntax(syntax), S_OK);
    return function;
  }

  // A list of functions with these names; NULL in the names adds a NULL item.
  CComPtr<IVDMCustomFunctions> List(std::vector<const OLECHAR*> names, bool nullItems = false) {
    CComPtr<IVDMCustomFunctions> list = Create<IVDMCustomFunctions>(CLSID_CustomFunctions);
    for (const OLECHAR* name : names) {
      // A null name adds a NULL item only when nullItems is set; otherwise it makes a function
      // whose name is NULL. Items are added in the order of the names, so the position in the
      // argument is the index in the list.
      if (name == nullptr && nullItems) {
        EXPECT_EQ(list->Add(nullptr), S_OK);
      } else {
        EXPECT_EQ(list->Add(Function(name, u"text")), S_OK);
      }
    }
    return list;
  }



  static std::u16string NameOf(IVDMCustomFunctions* list, LONG index) {
    CComPtr<IVDMCustomFunction> item;
    EXPECT_EQ(list->get_Item(index, &item), S_OK);
    CComBSTR name;
    // For a NULL item the name stays unset, so such an item reads the same as a function with a
    // NULL name.
    if (item) item->get_Name(&name);
    return roads::Text(name);
  }
};

TEST_F(CustomFunctionTest, TextsCompareWithoutCarriageReturnsAndWithCase) {
  struct Row {
    OptText a, b;
    bool equal;
  } rows[] = {
      {{u"x = 1;\r\ny = 2;\r\n"}, {u"x = 1;\ny = 2;\n"}, true},  // CR-LF against LF
      {{u"Left(s, 1)"}, {u"left(s, 1)"}, false},                // case counts
      {{nullptr}, {u""}, true},                                  // no text and an empty one
      {{u"abs(x)\r"}, {u"abs(x)"}, true},                        // a trailing carriage return
      {{u"a\r\nb"}, {u"ab"}, false},                             // the line feed counts
      {{u"\r\r"}, {nullptr}, false},  // carriage returns alone are a text, an empty one is none
      {{u"a\tb"}, {u"a b"}, false},                              // tabs and blanks count
  };
  // Each text is stripped of carriage returns only. "a\r\nb" becomes "a\nb", three characters, and
  // so differs from the two of "ab", while "abs(x)\r" becomes "abs(x)". The row with "\r\r"
  // against NULL is the exception to remember: a text made of nothing but carriage returns does
  // not equal a missing one.
  for (const Row& row : rows) {
    // Both functions have the same name and syntax, which leaves the text to decide the result.
    CComPtr<IVDMCustomFunction> a = Function(u"f"), b = Function(u"f");
    ASSERT_EQ(a->put_Text(row.a.Make()), S_OK);
    ASSERT_EQ(b->put_Text(row.b.Make()), S_OK);
    EXPECT_EQ(Equal(a, b), row.equal) << roads::Narrow(roads::Text(row.a.Make()));
    // The comparison is run both ways round because the carriage returns may be on either side,
    // and code that skips them on one side only would pass in one direction.
    EXPECT_EQ(Equal(b, a), row.equal) << roads::Narrow(roads::Text(row.b.Make()));
  }

  // A function with an empty text equals its clone, and a copy of it.
  CComPtr<IVDMCustomFunction> empty = Function(u"f", u"");
  CComPtr<IVDMCustomFunction> clone;
  ASSERT_EQ(empty->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_TRUE(Equal(empty, clone));
  EXPECT_TRUE(Equal(clone, empty));
  CComBSTR text(u"stale");
  ASSERT_EQ(empty->get_Text(&text), S_OK);
  // An empty text reads back as a null string, in line with the row above that treats no text and
  // an empty one as equal.
  EXPECT_EQ(text.m_str, nullptr);
}

TEST_F(CustomFunctionTest, NameAndSyntaxCountAndACopyTakesAllThree) {
  CComPtr<IVDMCustomFunction> f = Function(u"Tax", u"x * 0.2", tvFormulaSyntaxBasic);
  // Each of the two unequal functions differs in a single property, here the case of one letter in
  // the name. Equality is stricter than Find, which would match "tax" with "Tax".
  EXPECT_FALSE(Equal(f, Function(u"tax", u"x * 0.2", tvFormulaSyntaxBasic)));
  EXPECT_FALSE(Equal(f, Function(u"Tax", u"x * 0.2", tvFormulaSyntaxTalvero)));
  EXPECT_TRUE(Equal(f, Function(u"Tax", u"x * 0.2", tvFormulaSyntaxBasic)));

  // The target differs from the source in name, text and syntax, so a property that CopyTo missed
  // would keep its old value and be noticed.
  CComPtr<IVDMCustomFunction> target = Function(u"other", u"1", tvFormulaSyntaxSQL);
  ASSERT_EQ(f->CopyTo(target, VARIANT_FALSE), S_OK);
  CComBSTR name, text;
  TvFormulaSyntaxEnum syntax = tvFormulaSyntaxSQL;
  target->get_Name(&name);
  target->get_Text(&text);
  target->get_Syntax(&syntax);
  EXPECT_EQ(roads::Text(name), u"Tax");
  EXPECT_EQ(roads::Text(text), u"x * 0.2");
  EXPECT_EQ(syntax, tvFormulaSyntaxBasic);

  // A new function: no name, no text, the Talvero syntax; a reserved method does nothing.
  CComPtr<IVDMCustomFunction> fresh = Create<IVDMCustomFunction>(CLSID_CustomFunction);
  // The variable still holds Basic from the check above, so the getter must really write for
  // Talvero to appear.
  fresh->get_Syntax(&syntax);
  EXPECT_EQ(syntax, tvFormulaSyntaxTalvero);
  EXPECT_EQ(fresh->reserved3(), S_OK);
  EXPECT_EQ(fresh->get_Syntax(nullptr), E_POINTER);
  EXPECT_EQ(fresh->get_Name(nullptr), E_POINTER);
}

TEST_F(CustomFunctionTest, FindFoldsOnlyTheLettersAToZ) {
  // A NULL item, an item without a name, two of one name, one with a letter beyond Z.
  CComPtr<IVDMCustomFunctions> list = List({nullptr, u"", u"MixedCase", u"mixedcase", u"\u00C4rger"}, true);
  // Indices in the list: 0 is the NULL item, 1 the empty name, 2 "MixedCase", 3 "mixedcase", 4 the
  // umlaut name. "MIXEDCASE" fits 2 and 3, and the lower index wins. In the umlaut rows the
  // letters "rger" fold, but U+00C4 and U+00E4 stay different, so only the capital umlaut finds
  // item 4.
  struct Row {
    OptText name;
    HRESULT hr;
    LONG index;
  } rows[] = {
      {{u"MIXEDCASE"}, S_OK, 2},     // capitals against mixed case, the lower of two
      {{u"mixedCASE"}, S_OK, 2},
      {{u"missing"}, S_FALSE, -1},
      {{u""}, S_FALSE, -1},          // never matches, not even the item without a name
      {{nullptr}, E_INVALIDARG, -1},
      {{u"\u00C4RGER"}, S_OK, 4},
      {{u"\u00E4rger"}, S_FALSE, -1},  // an umlaut is not folded
      {{u"Mixed"}, S_FALSE, -1},       // a prefix is not a match
  };
  for (const Row& row : rows) {
    // 99 is neither a valid index nor -1, so the check proves that Find writes the index on each
    // outcome, the E_INVALIDARG one included.
    LONG index = 99;
    EXPECT_EQ(list->Find(row.name.Make(), &index), row.hr) << roads::Narrow(roads::Text(row.name.Make()));
    EXPECT_EQ(index, row.index) << roads::Narrow(roads::Text(row.name.Make()));
  }
  EXPECT_EQ(list->Find(CComBSTR(u"x"), nullptr), E_POINTER);

  CComPtr<IVDMCustomFunctions> empty = List({});
  LONG index = 99;
  EXPECT_EQ(empty->Find(CComBSTR(u"x"), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  // Find has just left -1 here. Without the reset, a FindIndexOf that wrote nothing would pass the
  // check below.
  index = 99;
  EXPECT_EQ(empty->FindIndexOf(Function(u"x"), &index), S_FALSE);
  EXPECT_EQ(index, -1);
}

TEST_F(CustomFunctionTest, FindIndexOfFindsAnEqualFunctionBeforeTheObjectItself) {
  CComPtr<IVDMCustomFunction> f = Function(u"Net", u"x - tax(x)");
  CComPtr<IVDMCustomFunction> clone;
  ASSERT_EQ(f->Clone(VARIANT_TRUE, &clone), S_OK);
  // The list ends up as "Gross" at 0, the clone at 1 and f itself at 2. Searching for f gives 1,
  // because items are compared by value and the first equal one is taken.
  CComPtr<IVDMCustomFunctions> list = List({u"Gross"});
  ASSERT_EQ(list->Add(clone), S_OK);
  ASSERT_EQ(list->Add(f), S_OK);
  LONG index = -1;
  EXPECT_EQ(list->FindIndexOf(f, &index), S_OK);
  EXPECT_EQ(index, 1);
  // The name matches two items but the text does not, so a name alone is not enough here.
  EXPECT_EQ(list->FindIndexOf(Function(u"Net", u"x"), &index), S_FALSE);
  EXPECT_EQ(index, -1);

  // A deep copy of the list clones the items, a shallow one shares them; both equal it.
  CComPtr<IVDMCustomFunctions> deep, shallow;
  ASSERT_EQ(list->Clone(VARIANT_TRUE, &deep), S_OK);
  ASSERT_EQ(list->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_TRUE(Equal(list, deep));
  EXPECT_TRUE(Equal(list, shallow));
  CComPtr<IVDMCustomFunction> deepItem, shallowItem;
  // Index 2 is the place of f itself, so the identity checks tell whether a copy holds the same
  // object or one of its own.
  deep->get_Item(2, &deepItem);
  shallow->get_Item(2, &shallowItem);
  EXPECT_FALSE(AtlIsSameObject(deepItem, f));
  EXPECT_TRUE(AtlIsSameObject(shallowItem, f));
  // The change goes through f, which both the list and its shallow copy hold, so these two stay
  // equal. The deep copy has its own clone with the old text and falls behind.
  ASSERT_EQ(f->put_Text(CComBSTR(u"changed")), S_OK);
  EXPECT_FALSE(Equal(list, deep));
  EXPECT_TRUE(Equal(list, shallow));
}

TEST_F(CustomFunctionTest, AFunctionRoundTripsOnBothRoadsInItsDocumentShape) {
  // The line break is a bare line feed because XML parsing turns CR-LF into a line feed; this text
  // can therefore be compared exactly after the trip.
  CComPtr<IVDMCustomFunction> f = Function(u"Tax", u"if x > 0 then\nx * 0.2", tvFormulaSyntaxBasic);
  const roads::Doc saved = roads::SaveDom(f);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  for (const OLECHAR* name : {u"Name", u"Text", u"Syntax"}) {
    EXPECT_EQ(saved.Children(name).size(), 1u) << roads::Narrow(name);
  }
  EXPECT_EQ(roads::Doc::ChildText(saved.root, u"Syntax"), u"Basic");
  EXPECT_EQ(roads::Doc::ChildText(saved.root, u"Text"), u"if x > 0 then\nx * 0.2");
  // The receiver starts with other values in all three properties, so equality after loading shows
  // that each one was read.
  CComPtr<IVDMCustomFunction> loaded = Function(u"old", u"old", tvFormulaSyntaxSQL);
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  EXPECT_TRUE(Equal(f, loaded));

  std::string xml;
  ASSERT_EQ(roads::SaveStream(f, &xml), S_OK);
  EXPECT_NE(xml.find("<Syntax>Basic</Syntax>"), std::string::npos) << xml;
  CComPtr<IVDMCustomFunction> streamed = Function(u"old", u"old", tvFormulaSyntaxSQL);
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  EXPECT_TRUE(Equal(f, streamed));
}

TEST_F(CustomFunctionTest, ASyntaxWithoutTextSavesEmptyAndTheLoaderKeepsItsOwn) {
  CComPtr<IVDMCustomFunction> f = Function(u"Odd", u"1");
  // 7 is accepted and handed back by the getter although no text belongs to it; only saving
  // reveals the gap.
  ASSERT_EQ(f->put_Syntax(static_cast<TvFormulaSyntaxEnum>(7)), S_OK);
  TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero;
  f->get_Syntax(&syntax);
  EXPECT_EQ(syntax, 7);

  const roads::Doc saved = roads::SaveDom(f);
  ASSERT_EQ(saved.Children(u"Syntax").size(), 1u);
  EXPECT_EQ(roads::Doc::ChildText(saved.root, u"Syntax"), u"");
  const roads::Doc lean = roads::SaveDom(f, quodex::host::kPersistSkipEmpty);
  EXPECT_TRUE(lean.Children(u"Syntax").empty());

  // The receiver holds Basic here and SQL on the streaming road below. Neither is the default or
  // the saved 7, so seeing them again means the loader left the held value alone.
  CComPtr<IVDMCustomFunction> loaded = Function(u"x", u"y", tvFormulaSyntaxBasic);
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  loaded->get_Syntax(&syntax);
  EXPECT_EQ(syntax, tvFormulaSyntaxBasic);
  CComBSTR name;
  loaded->get_Name(&name);
  // The name still arrives, so an empty "Syntax" does not stop the other children from being read.
  EXPECT_EQ(roads::Text(name), u"Odd");

  std::string xml;
  ASSERT_EQ(roads::SaveStream(f, &xml), S_OK);
  CComPtr<IVDMCustomFunction> streamed = Function(u"x", u"y", tvFormulaSyntaxSQL);
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  streamed->get_Syntax(&syntax);
  EXPECT_EQ(syntax, tvFormulaSyntaxSQL) << xml;
}

TEST_F(CustomFunctionTest, AListLoadsBackAsExactlyTheFunctionsSaved) {
  CComPtr<IVDMCustomFunctions> list = Create<IVDMCustomFunctions>(CLSID_CustomFunctions);
  ASSERT_EQ(list->Add(Function(u"First", u"1", tvFormulaSyntaxSQL)), S_OK);
  ASSERT_EQ(list->Add(Function(u"Second", u"a\nb")), S_OK);

  const roads::Doc saved = roads::SaveDom(list);
  ASSERT_EQ(saved.hr, S_OK);
  const auto items = saved.Children(u"CustomFunction");
  ASSERT_EQ(items.size(), 2u);
  // Counts all children of the root, not just the functions: the list element contains its items
  // and nothing else.
  EXPECT_EQ(quodex::test::XmlDoc::ChildCount(saved.root), 2);
  EXPECT_EQ(roads::Doc::Attribute(items[0], u"xsi:type"), u"TalveroReports.CustomFunction");
  EXPECT_EQ(roads::Doc::ChildText(items[0], u"Name"), u"First");
  EXPECT_EQ(roads::Doc::ChildText(items[1], u"Name"), u"Second");

  // Three items are held before two are loaded. Appending would give five and overwriting in place
  // three, so only a list emptied first can equal the saved one.
  CComPtr<IVDMCustomFunctions> loaded = List({u"a", u"b", u"c"});
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  EXPECT_TRUE(Equal(list, loaded));

  std::string xml;
  ASSERT_EQ(roads::SaveStream(list, &xml), S_OK);
  CComPtr<IVDMCustomFunctions> streamed = List({u"a", u"b", u"c"});
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  EXPECT_TRUE(Equal(list, streamed)) << xml;
  LONG count = 0;
  streamed->get_Count(&count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(NameOf(streamed, 1), u"Second");
}

TEST_F(CustomFunctionTest, AScriptClientFindsAFunctionAndReadsItsText) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.CustomFunctions", &clsid), S_OK);
  CComPtr<IDispatch> list;
  ASSERT_EQ(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&list)),
            S_OK);
  for (const OLECHAR* name : {u"Gross", u"Net"}) {
    // The name is compared as a string object, since comparing two literal pointers would not
    // compare characters. "Net" gets the longer text, which the last check looks for.
    CComPtr<IVDMCustomFunction> f = Function(name, name == std::u16string(u"Net") ? u"x - tax(x)" : u"x");
    CComVariant ignored;
    ASSERT_EQ(DispatchCall(list).Invoke(u"Add", DISPATCH_METHOD, {CComVariant(f)}, &ignored), S_OK);
  }
  CComVariant index;
  // A script sees the index as the result of the call rather than through an out pointer. "NET"
  // finds "Net" at index 1, with letters folded as in a direct call.
  ASSERT_EQ(DispatchCall(list).Invoke(u"Find", DISPATCH_METHOD, {CComVariant(u"NET")}, &index), S_OK);
  ASSERT_EQ(index.vt, VT_I4);
  EXPECT_EQ(index.lVal, 1);
  CComVariant item;
  ASSERT_EQ(DispatchCall(list).Invoke(u"Item", DISPATCH_PROPERTYGET, {index}, &item), S_OK);
  // The type tag is asserted before the matching union member is used; reading pdispVal from a
  // variant of another type would treat unrelated bytes as a pointer.
  ASSERT_EQ(item.vt, VT_DISPATCH);
  CComVariant text;
  ASSERT_EQ(DispatchCall(item.pdispVal).Invoke(u"Text", DISPATCH_PROPERTYGET, {}, &text), S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(roads::Text(text.bstrVal), u"x - tax(x)");
}

}  // namespace
