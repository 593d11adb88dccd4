// The typical road end to end: a database of a table, a procedure and a command table with
// fields of several kinds, a connection info with attributes and a password, and links and
// joins between the tables; deep-cloned, saved and loaded on both roads through real XML; and
// built by a script client through IDispatch by name.
#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/dispatch_call.h"
#include "test_database_support.h"

namespace schematest {
namespace {

using quodex::test::DispatchCall;

class DatabaseRoadTest : public LinkTest {};

bool Contains(const std::string& text, const std::u16string& what) {
  return text.find(std::string(what.begin(), what.end())) != std::string::npos;
}

TEST_F(DatabaseRoadTest, ADeepCloneEqualsTheDatabaseAndSharesNoObjectWithIt) {
  CComPtr<IVDMDatabase> database = TypicalDatabase();
  CComPtr<IVDMDatabase> clone;
  ASSERT_EQ(database->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_TRUE(Equal(database.p, clone.p));

  const std::set<IUnknown*> mine = Reachable(database);
  const std::set<IUnknown*> theirs = Reachable(clone);
  // The joins' field links hold the tables' own fields; the clone's hold detached clones: six
  // fields, each with its attribute bag, stand alone in the clone.
  EXPECT_GT(mine.size(), 40u);
  EXPECT_EQ(theirs.size(), mine.size() + 12);
  std::vector<IUnknown*> shared;
  std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(shared));
  EXPECT_TRUE(shared.empty()) << shared.size() << " objects are shared";

  // A shallow clone shares the lists themselves.
  CComPtr<IVDMDatabase> shallow;
  ASSERT_EQ(database->Clone(VARIANT_FALSE, &shallow), S_OK);
  const std::set<IUnknown*> shallowSet = Reachable(shallow);
  shared.clear();
  std::set_intersection(mine.begin(), mine.end(), shallowSet.begin(), shallowSet.end(), std::back_inserter(shared));
  EXPECT_EQ(shared.size(), mine.size() - 1) << "all but the database itself";
}

TEST_F(DatabaseRoadTest, TheDocumentRoadSavesAndLoadsAnEqualDatabaseWithThePasswordScrambled) {
  CComPtr<IVDMDatabase> database = TypicalDatabase();
  XmlDoc saved;
  CComPtr<IVDMDatabase> loaded = ThroughDom<IVDMDatabase>(database, 0, &saved);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(Equal(database.p, loaded.p));
  EXPECT_TRUE(Equal(loaded.p, database.p));

  const std::u16string xml = saved.Xml();
  EXPECT_EQ(xml.find(kTypicalPassword), std::u16string::npos) << Narrow(xml.c_str());
  EXPECT_NE(xml.find(u"<Password"), std::u16string::npos);
  EXPECT_NE(xml.find(u"TalveroReports.CommandTable"), std::u16string::npos);
  EXPECT_NE(xml.find(u"TalveroReports.FieldLink"), std::u16string::npos);

  // What was loaded answers as it was built: the password in clear, the joins' fields.
  CComPtr<IVDMTables> tables;
  ASSERT_EQ(loaded->get_Tables(&tables), S_OK);
  CComPtr<IVDMTable> orders;
  ASSERT_EQ(tables->FindTableByAlias(CComBSTR(u"o"), &orders), S_OK);
  ASSERT_TRUE(orders);
  CComPtr<IVDMConnectionInfo> info;
  ASSERT_EQ(orders->get_ConnectionInfo(&info), S_OK);
  CComBSTR password;
  ASSERT_EQ(info->get_Password(&password), S_OK);
  EXPECT_EQ(Text(password), kTypicalPassword);
  CComPtr<IVDMTableLinks> links;
  ASSERT_EQ(loaded->get_TableLinks(&links), S_OK);
  LONG index = -1;
  EXPECT_EQ(links->Find(CComBSTR(u"C"), CComBSTR(u"O"), VARIANT_TRUE, &index), S_OK);
  EXPECT_EQ(index, 0);
}

TEST_F(DatabaseRoadTest, TheStreamingRoadSavesAndLoadsAnEqualDatabaseWithThePasswordScrambled) {
  CComPtr<IVDMDatabase> database = TypicalDatabase();
  std::string xml;
  CComPtr<IVDMDatabase> loaded = ThroughStream<IVDMDatabase>(database, &xml);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(Equal(database.p, loaded.p));
  EXPECT_FALSE(Contains(xml, kTypicalPassword)) << xml;
  EXPECT_TRUE(Contains(xml, u"<Password"));
  EXPECT_TRUE(Contains(xml, u"LeftOuterJoin"));
  EXPECT_TRUE(Contains(xml, u"GreaterThan"));

  // After the comparison made the children never made on either side, both save alike.
  EXPECT_EQ(quodex::test::Write(loaded), quodex::test::Write(database));
}

TEST_F(DatabaseRoadTest, AScriptClientBuildsADatabaseByName) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.Database", &clsid), S_OK);
  CComPtr<IDispatch> database = Create<IDispatch>(clsid);
  ASSERT_TRUE(database);
  DispatchCall db(database);
  CComVariant tables, links;
  ASSERT_EQ(db.Invoke(u"Tables", DISPATCH_PROPERTYGET, {}, &tables), S_OK);
  ASSERT_EQ(db.Invoke(u"TableLinks", DISPATCH_PROPERTYGET, {}, &links), S_OK);
  ASSERT_EQ(tables.vt, VT_DISPATCH);
  ASSERT_EQ(links.vt, VT_DISPATCH);

  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.Table", &clsid), S_OK);
  for (const char16_t* alias : {u"Orders", u"Customers"}) {
    CComPtr<IDispatch> table = Create<IDispatch>(clsid);
    DispatchCall t(table);
    ASSERT_EQ(t.Invoke(u"Alias", DISPATCH_PROPERTYPUT, {CComVariant(alias)}, nullptr), S_OK);
    ASSERT_EQ(DispatchCall(tables.pdispVal).Invoke(u"Add", DISPATCH_METHOD, {CComVariant(table)}, nullptr), S_OK);
  }
  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.TableLink", &clsid), S_OK);
  CComPtr<IDispatch> link = Create<IDispatch>(clsid);
  DispatchCall l(link);
  ASSERT_EQ(l.Invoke(u"SourceTableAlias", DISPATCH_PROPERTYPUT, {CComVariant(u"Orders")}, nullptr), S_OK);
  ASSERT_EQ(l.Invoke(u"TargetTableAlias", DISPATCH_PROPERTYPUT, {CComVariant(u"Customers")}, nullptr), S_OK);
  ASSERT_EQ(l.Invoke(u"JoinType", DISPATCH_PROPERTYPUT, {CComVariant(2)}, nullptr), S_OK);
  CComVariant names;
  ASSERT_EQ(l.Invoke(u"SourceFieldNames", DISPATCH_PROPERTYGET, {}, &names), S_OK);
  ASSERT_EQ(DispatchCall(names.pdispVal).Invoke(u"Add", DISPATCH_METHOD, {CComVariant(u"CustomerId")}, nullptr), S_OK);
  ASSERT_EQ(DispatchCall(links.pdispVal).Invoke(u"Add", DISPATCH_METHOD, {CComVariant(link)}, nullptr), S_OK);

  // Walking the tables with _NewEnum gives them in order.
  CComVariant enumerator;
  ASSERT_EQ(DispatchCall(tables.pdispVal).Invoke(u"_NewEnum", DISPATCH_PROPERTYGET, {}, &enumerator), S_OK);
  ASSERT_TRUE(enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH);
  CComPtr<IEnumVARIANT> walk = As<IEnumVARIANT>(enumerator.punkVal);
  ASSERT_TRUE(walk);
  std::vector<std::u16string> aliases;
  for (;;) {
    CComVariant item;
    ULONG fetched = 0;
    if (walk->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
    ASSERT_EQ(item.vt, VT_DISPATCH);
    CComVariant alias;
    ASSERT_EQ(DispatchCall(item.pdispVal).Invoke(u"Alias", DISPATCH_PROPERTYGET, {}, &alias), S_OK);
    aliases.push_back(Text(alias.bstrVal));
  }
  EXPECT_EQ(aliases, (std::vector<std::u16string>{u"Orders", u"Customers"}));

  // Find in either direction; a miss answers -1.
  DispatchCall list(links.pdispVal);
  CComVariant found;
  const CComVariant source(u"customers");
  const CComVariant target(u"ORDERS");
  ASSERT_EQ(list.Invoke(u"Find", DISPATCH_METHOD, {source, target, CComVariant(true)}, &found), S_OK);
  ASSERT_EQ(found.vt, VT_I4);
  EXPECT_EQ(found.lVal, 0);
  found.Clear();
  // The miss's S_FALSE stays inside the call: Invoke itself succeeds.
  ASSERT_EQ(list.Invoke(u"Find", DISPATCH_METHOD, {source, target, CComVariant(false)}, &found), S_OK);
  ASSERT_EQ(found.vt, VT_I4);
  EXPECT_EQ(found.lVal, -1);

  // What the script built is what a client of the interfaces sees.
  CComPtr<IVDMDatabase> typed = As<IVDMDatabase>(database);
  CComPtr<IVDMDatabase> expected = Create<IVDMDatabase>(CLSID_Database);
  CComPtr<IVDMTables> expectedTables;
  ASSERT_EQ(expected->get_Tables(&expectedTables), S_OK);
  CComPtr<IVDMTable> orders = Create<IVDMTable>(CLSID_Table);
  ASSERT_EQ(orders->put_Alias(CComBSTR(u"Orders")), S_OK);
  CComPtr<IVDMTable> customers = Create<IVDMTable>(CLSID_Table);
  ASSERT_EQ(customers->put_Alias(CComBSTR(u"Customers")), S_OK);
  ASSERT_EQ(expectedTables->Add(orders), S_OK);
  ASSERT_EQ(expectedTables->Add(customers), S_OK);
  ASSERT_EQ(expected->put_TableLinks(
                Links({Link(u"Orders", u"Customers", {u"CustomerId"}, {}, tvTableJoinTypeRightOuterJoin)})),
            S_OK);
  EXPECT_TRUE(Equal(typed.p, expected.p));
}

}  // namespace
}  // namespace schematest
