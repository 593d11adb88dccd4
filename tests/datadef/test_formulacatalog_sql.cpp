// The formula syntax as the SQL function catalogue's GenericFunctions: copied, compared and
// persisted on both roads inside the catalogue, and a group inside itself failing there too.
#include <gtest/gtest.h>

#include <string>

#include "foundation/objectnesting.h"
#include "foundation/persistdom.h"
#include "support/quodex_server.h"
#include "support/xml_roads.h"

using quodex::test::QuodexServerTest;
namespace roads = quodex::test::roads;
using roads::As;

namespace {

// Builds a small formula syntax tree, puts it in an SQL function catalogue as the generic
// functions, and tests the tree through the catalogue by saving, loading, cloning and comparing.
// The syntax holds the same group object that the test keeps, so a test can alter the tree after
// the catalogue has taken it. One test changes a function's template that way, and the other adds
// the top group to itself. The second must empty its groups before it ends, because a group that
// holds itself is not let go by its last outside pointer.
class SqlGenericFunctionsTest : public QuodexServerTest {
 protected:
  // A syntax whose Functions hold a function and a group holding a function; the Functions
  // group into functions.
  CComPtr<IVDMFormulaSyntax> Generic(CComPtr<IVDMFormulaFunctionGroup>& functions) {
    CComPtr<IVDMFormulaFunction> upper = Create<IVDMFormulaFunction>(CLSID_FormulaFunction);
    upper->put_Name(CComBSTR(u"Upper"));
    upper->put_Template(CComBSTR(u"{fn UCASE(%s)}"));
    CComPtr<IVDMFormulaFunction> now = Create<IVDMFormulaFunction>(CLSID_FormulaFunction);
    now->put_Name(CComBSTR(u"Now"));
    now->put_Template(CComBSTR(u"{fn NOW()}"));
    CComPtr<IVDMFormulaFunctionGroup> dates = Create<IVDMFormulaFunctionGroup>(CLSID_FormulaFunctionGroup);
    dates->put_Name(CComBSTR(u"Dates"));
    dates->Add(now);
    CComPtr<IVDMFormulaFunctionGroup> groups = Create<IVDMFormulaFunctionGroup>(CLSID_FormulaFunctionGroup);
    groups->put_Name(CComBSTR(u"Generic"));
    groups->Add(upper);
    groups->Add(dates);
    // Hands out the very group that the syntax receives below, not a copy.
    functions = groups;
    CComPtr<IVDMFormulaSyntax> syntax = Create<IVDMFormulaSyntax>(CLSID_FormulaSyntax);
    syntax->put_Name(CComBSTR(u"SQL"));
    syntax->put_Keywords(CComBSTR(u"SELECT FROM WHERE"));
    syntax->put_Functions(groups);
    return syntax;
  }

  CComPtr<IVDMSQLFunctionCatalog> Catalog(IVDMFormulaSyntax* generic) {
    CComPtr<IVDMSQLFunctionCatalog> catalog = Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
    // EXPECT is used because an ASSERT macro returns without a value and so cannot stand in a
    // function that returns the catalogue.
    EXPECT_EQ(catalog->put_QuoteChar(CComBSTR(u"\"")), S_OK);
    EXPECT_EQ(catalog->put_GenericFunctions(generic), S_OK);
    return catalog;
  }


  static CComPtr<IVDMFormulaSyntax> GenericOf(IVDMSQLFunctionCatalog* catalog) {
    CComPtr<IVDMFormulaSyntax> syntax;
    EXPECT_EQ(catalog->get_GenericFunctions(&syntax), S_OK);
    return syntax;
  }
};

TEST_F(SqlGenericFunctionsTest, GenericFunctionsRoundTripAndCompareInsideTheCatalogue) {
  CComPtr<IVDMFormulaFunctionGroup> groups;
  CComPtr<IVDMSQLFunctionCatalog> catalog = Catalog(Generic(groups));

  const roads::Doc saved = roads::SaveDom(catalog);
  ASSERT_EQ(saved.hr, S_OK);
  const auto generic = saved.Children(u"GenericFunctions");
  ASSERT_EQ(generic.size(), 1u);
  EXPECT_EQ(roads::Doc::Attribute(generic[0], u"xsi:type"), u"TalveroReports.FormulaSyntax");
  EXPECT_EQ(saved.Children(u"Functions", generic[0]).size(), 1u);
  CComPtr<IVDMSQLFunctionCatalog> loaded = Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  EXPECT_TRUE(Equal(catalog, loaded));

  std::string xml;
  ASSERT_EQ(roads::SaveStream(catalog, &xml), S_OK);
  CComPtr<IVDMSQLFunctionCatalog> streamed = Create<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  EXPECT_TRUE(Equal(catalog, streamed)) << xml;

  // A deep clone holds its own syntax and trees and equals the source until a template changes.
  CComPtr<IVDMSQLFunctionCatalog> deep, shallow;
  ASSERT_EQ(catalog->Clone(VARIANT_TRUE, &deep), S_OK);
  ASSERT_EQ(catalog->Clone(VARIANT_FALSE, &shallow), S_OK);
  // A comparison alone could not tell the clones apart, since both equal the source here; identity
  // shows that deep made its own syntax and shallow shares it.
  EXPECT_FALSE(AtlIsSameObject(GenericOf(deep), GenericOf(catalog)));
  EXPECT_TRUE(AtlIsSameObject(GenericOf(shallow), GenericOf(catalog)));
  EXPECT_TRUE(Equal(catalog, deep));
  CComPtr<IDispatch> upper;
  // Item 0 is Upper, which Generic adds before the Dates group.
  ASSERT_EQ(groups->get_Item(0, &upper), S_OK);
  ASSERT_EQ(As<IVDMFormulaFunction>(upper)->put_Template(CComBSTR(u"UPPER(%s)")), S_OK);
  // The template changed from {fn UCASE(%s)} to UPPER(%s) in the tree that catalog and shallow
  // share. The deep clone and the loaded catalogue keep the old template in their own trees, so
  // only shallow still equals catalog.
  EXPECT_FALSE(Equal(catalog, deep));
  EXPECT_FALSE(Equal(catalog, loaded));
  EXPECT_TRUE(Equal(catalog, shallow));
}

TEST_F(SqlGenericFunctionsTest, AGroupInsideItselfFailsThroughTheCatalogue) {
  CComPtr<IVDMFormulaFunctionGroup> groups;
  CComPtr<IVDMSQLFunctionCatalog> catalog = Catalog(Generic(groups));
  // Add accepts the group itself; the error appears only when a clone, save or comparison walks
  // down the tree.
  ASSERT_EQ(groups->Add(groups), S_OK);
  CComPtr<IVDMSQLFunctionCatalog> clone;
  EXPECT_EQ(catalog->Clone(VARIANT_TRUE, &clone), PERSIST_E_NESTING_TOO_DEEP);
  EXPECT_EQ(clone.p, nullptr);
  EXPECT_EQ(roads::SaveDom(catalog).hr, PERSIST_E_OBJECT_CONTAINS_ITSELF);
  std::string xml;
  EXPECT_EQ(roads::SaveStream(catalog, &xml), PERSIST_E_OBJECT_CONTAINS_ITSELF);
  // The other catalogue needs its own loop. Both trees then hold Upper, Dates and themselves in
  // the same order, so no difference ends the comparison before the nesting limit does.
  CComPtr<IVDMFormulaFunctionGroup> otherGroups;
  CComPtr<IVDMSQLFunctionCatalog> other = Catalog(Generic(otherGroups));
  ASSERT_EQ(otherGroups->Add(otherGroups), S_OK);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(other->Equals(catalog, &equal), PERSIST_E_NESTING_TOO_DEEP);
  // Breaks both loops, so that the groups can be released.
  otherGroups->RemoveAll();
  groups->RemoveAll();
}

}  // namespace
