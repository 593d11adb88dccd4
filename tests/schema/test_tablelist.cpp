// Tables: the search by alias, and lists of mixed classes on both XML roads.
#include <string>
#include <vector>

#include "test_schema_support.h"

namespace schematest {
namespace {

// Pins two things about lists of tables: how a table is found by its alias, and that a list mixing
// tables, procedures and command tables keeps class and order through both XML roads. The search
// tests compare the index from FindByAlias with the object from FindTableByAlias, so the two must
// agree. The round-trip test also relies on lists comparing item by item in order.
class TableListTest : public SchemaTest {
 protected:
  // Uses EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
  CComPtr<IVDMTables> List(std::initializer_list<const char16_t*> aliases) {
    CComPtr<IVDMTables> list = Create<IVDMTables>(CLSID_Tables);
    for (const char16_t* alias : aliases) EXPECT_EQ(list->Add(NamedTable<IVDMTable>(CLSID_Table, u"T", alias)), S_OK);
    return list;
  }
};

TEST_F(TableListTest, FindByAliasIgnoresCaseAndTakesTheFirstMatch) {
  struct Case {
    const char* what;
    std::vector<const char16_t*> aliases;  // NULL: a table without an alias
    const char16_t* search;
    LONG index;
  };
  // A NULL or empty search finds nothing, even when tables without an alias are in the list. This
  // differs from Find on table links, where a missing alias matches a missing one.
  const Case cases[] = {
      {"an empty list", {}, u"Orders", -1},
      {"another case", {u"Orders", u"Customers"}, u"customers", 1},
      {"a prefix only", {u"Orders", u"Customers"}, u"Cust", -1},
      {"two equal aliases", {u"A", u"A"}, u"a", 0},
      {"a NULL alias", {nullptr, u"Orders"}, nullptr, -1},
      {"an empty alias", {nullptr, u"", u"Orders"}, u"", -1},
      {"after tables without an alias", {nullptr, u"", u"Orders"}, u"ORDERS", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IVDMTables> list = Create<IVDMTables>(CLSID_Tables);
    for (const char16_t* alias : c.aliases) ASSERT_EQ(list->Add(NamedTable<IVDMTable>(CLSID_Table, u"T", alias)), S_OK);
    CComBSTR search(c.search);
    // Starts at -2, so that the -1 of a miss has to be written by the call.
    LONG index = -2;
    // A miss is reported as S_OK with index -1, so the return code alone does not tell whether an
    // alias was found.
    EXPECT_EQ(list->FindByAlias(search, &index), S_OK);
    EXPECT_EQ(index, c.index);
    CComPtr<IVDMTable> found;
    EXPECT_EQ(list->FindTableByAlias(search, &found), S_OK);
    // Stays NULL when no match is expected. The comparison below then requires that
    // FindTableByAlias found no object either.
    CComPtr<IVDMTable> item;
    if (c.index >= 0) {
      ASSERT_EQ(list->get_Item(c.index, &item), S_OK);
    }
    EXPECT_TRUE(Same(found, item));
  }

  // NULL items are skipped; a NULL out pointer is refused.
  CComPtr<IVDMTables> list = List({u"A"});
  // The NULL item goes in at the front and moves table A from index 0 to 1. The search has to step
  // over it and still count it.
  ASSERT_EQ(list->Insert(0, nullptr), S_OK);
  LONG index = -2;
  EXPECT_EQ(list->FindByAlias(CComBSTR(u"a"), &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list->FindByAlias(CComBSTR(u"a"), nullptr), E_POINTER);
  EXPECT_EQ(list->FindTableByAlias(CComBSTR(u"a"), nullptr), E_POINTER);
}

TEST_F(TableListTest, MixedClassesRoundTripKeepingClassAndOrder) {
  CComPtr<IVDMTables> list = Create<IVDMTables>(CLSID_Tables);
  ASSERT_EQ(list->Add(NamedTable<IVDMTable>(CLSID_Table, u"Orders", u"O")), S_OK);
  CComPtr<IVDMProcedure> procedure = NamedTable<IVDMProcedure>(CLSID_Procedure, u"Sales", u"S");
  ASSERT_EQ(list->Add(procedure), S_OK);
  CComPtr<IVDMCommandTable> command = NamedTable<IVDMCommandTable>(CLSID_CommandTable, u"Open", u"C");
  ASSERT_EQ(command->put_CommandText(CComBSTR(u"SELECT 1")), S_OK);
  ASSERT_EQ(list->Add(command), S_OK);
  const char16_t* const classes[] = {u"TalveroReports.Table", u"TalveroReports.Procedure",
                                     u"TalveroReports.CommandTable"};

  // Only one of saved and xml is filled in each pass, so the element names are taken from the one
  // that belongs to the road under test.
  for (const bool road : {false, true}) {
    SCOPED_TRACE(road ? "streaming" : "document");
    XmlDoc saved;
    std::string xml;
    CComPtr<IVDMTables> read = road ? ThroughStream<IVDMTables>(list, &xml) : ThroughDom<IVDMTables>(list, 0, &saved);
    ASSERT_TRUE(read);
    // All three elements carry the same name, so the name cannot tell the classes apart. The loop
    // below checks the class of each item instead.
    EXPECT_EQ(ChildNames(road ? ParseStream(xml).root : saved.Child(u"Item")), "Table Table Table");
    LONG count = 0;
    ASSERT_EQ(read->get_Count(&count), S_OK);
    ASSERT_EQ(count, 3);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMTable> item;
      ASSERT_EQ(read->get_Item(i, &item), S_OK);
      CComBSTR name;
      EXPECT_EQ(item->get_ClassName(&name), S_OK);
      EXPECT_EQ(Text(name), classes[i]);
    }
    EXPECT_TRUE(Equal(list.p, read.p));
  }

  // Lists compare in order.
  CComPtr<IVDMTables> reordered = Create<IVDMTables>(CLSID_Tables);
  // The copy is a list of its own: removing and adding items below changes only reordered, and
  // list stays as the reference.
  ASSERT_EQ(list->CopyTo(reordered, VARIANT_FALSE), S_OK);
  EXPECT_TRUE(Equal(list.p, reordered.p));
  ASSERT_EQ(reordered->Remove(0), S_OK);
  // Orders moves from index 0 to 2. The content is equal item for item, yet the lists differ
  // because the positions do.
  ASSERT_EQ(reordered->Add(NamedTable<IVDMTable>(CLSID_Table, u"Orders", u"O")), S_OK);
  EXPECT_FALSE(Equal(list.p, reordered.p));
  LONG index = -2;
  // The probe differs from the moved table only in case, so it is found by value at its new index
  // 2.
  EXPECT_EQ(reordered->FindIndexOf(NamedTable<IVDMTable>(CLSID_Table, u"ORDERS", u"o"), &index), S_OK);
  EXPECT_EQ(index, 2);
}

}  // namespace
}  // namespace schematest
