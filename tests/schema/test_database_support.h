// What the tests of links, joins, databases and connections share: makers of string lists,
// table links, field links and table joins, a database of the typical road (a table, a
// procedure and a command table with fields of several kinds, a connection info with
// attributes and a password, links and joins between them), and the walk that collects every
// object reachable from a database.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "test_schema_support.h"

namespace schematest {

using Names = std::initializer_list<const char16_t*>;

// The text of the first child element of that name ("" when there is none).
inline std::u16string ChildText(IXMLDOMElement* parent, const OLECHAR* name) {
  CComPtr<IXMLDOMElement> child = XmlDoc::ChildOf(parent, name);
  if (!child) return u"";
  CComBSTR text;
  child->get_text(&text);
  return Text(text);
}

// The password of the typical road's connection info: it must never appear in a document.
inline constexpr const char16_t* kTypicalPassword = u"s3cr3t-Pa55";

class LinkTest : public SchemaTest {
 protected:
  CComPtr<IVDMStrings> Strings(Names names) {
    CComPtr<IVDMStrings> list = Create<IVDMStrings>(CLSID_Strings);
    for (const char16_t* name : names) EXPECT_EQ(list->Add(CComBSTR(name)), S_OK);
    return list;
  }

  CComPtr<IVDMTableLink> Link(const char16_t* source, const char16_t* target, Names sourceFields = {},
                              Names targetFields = {}, TvTableJoinTypeEnum type = tvTableJoinTypeEqualJoin) {
    CComPtr<IVDMTableLink> link = Create<IVDMTableLink>(CLSID_TableLink);
    EXPECT_EQ(link->put_SourceTableAlias(source != nullptr ? CComBSTR(source) : CComBSTR()), S_OK);
    EXPECT_EQ(link->put_TargetTableAlias(target != nullptr ? CComBSTR(target) : CComBSTR()), S_OK);
    if (sourceFields.size() != 0) {
      EXPECT_EQ(link->put_SourceFieldNames(Strings(sourceFields)), S_OK);
    }
    if (targetFields.size() != 0) {
      EXPECT_EQ(link->put_TargetFieldNames(Strings(targetFields)), S_OK);
    }
    EXPECT_EQ(link->put_JoinType(type), S_OK);
    return link;
  }

  CComPtr<IVDMTableLinks> Links(std::initializer_list<IVDMTableLink*> links) {
    CComPtr<IVDMTableLinks> list = Create<IVDMTableLinks>(CLSID_TableLinks);
    for (IVDMTableLink* link : links) EXPECT_EQ(list->Add(link), S_OK);
    return list;
  }

  CComPtr<IVDMDBField> DBField(const char16_t* name, const char16_t* tableAlias = nullptr) {
    CComPtr<IVDMDBField> field = Create<IVDMDBField>(CLSID_DBField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    if (tableAlias != nullptr) {
      EXPECT_EQ(field->put_TableAlias(CComBSTR(tableAlias)), S_OK);
    }
    return field;
  }

  CComPtr<IVDMFieldLink> FieldLink(IVDMField* from, IVDMField* to,
                                   TvFieldLinkOperatorEnum op = tvFieldLinkOperatorEqualLink) {
    CComPtr<IVDMFieldLink> link = Create<IVDMFieldLink>(CLSID_FieldLink);
    EXPECT_EQ(link->put_FromField(from), S_OK);
    EXPECT_EQ(link->put_ToField(to), S_OK);
    EXPECT_EQ(link->put_LinkOperator(op), S_OK);
    return link;
  }

  CComPtr<IVDMTableJoin> Join(const char16_t* source, const char16_t* target,
                              std::initializer_list<IVDMFieldLink*> links = {},
                              TvTableJoinOperatorEnum op = tvTableJoinOperatorInnerJoin,
                              TvTableJoinEnforcedEnum enforced = tvTableJoinEnforcedNotEnforced) {
    CComPtr<IVDMTableJoin> join = Create<IVDMTableJoin>(CLSID_TableJoin);
    EXPECT_EQ(join->put_SourceTableAlias(CComBSTR(source)), S_OK);
    EXPECT_EQ(join->put_TargetTableAlias(CComBSTR(target)), S_OK);
    if (links.size() != 0) {
      CComPtr<IVDMFieldLinks> list;
      EXPECT_EQ(join->get_FieldLinks(&list), S_OK);
      for (IVDMFieldLink* link : links) EXPECT_EQ(list->Add(link), S_OK);
    }
    EXPECT_EQ(join->put_JoinOperator(op), S_OK);
    EXPECT_EQ(join->put_EnforceJoin(enforced), S_OK);
    return join;
  }

  // The database of the typical road: the table Orders (O), the procedure CustomersByRegion
  // (C) and the command table OpenItems (I), each with database fields of its own; Orders
  // also holds a formula and a special field, and its connection info a kind, attributes, a
  // user name and kTypicalPassword. Links O -> C and I -> O by field names; joins O -> C and
  // I -> O over the tables' own field objects.
  CComPtr<IVDMDatabase> TypicalDatabase() {
    CComPtr<IVDMDatabase> database = Create<IVDMDatabase>(CLSID_Database);
    CComPtr<IVDMTables> tables;
    EXPECT_EQ(database->get_Tables(&tables), S_OK);

    CComPtr<IVDMTable> orders = NamedTable<IVDMTable>(CLSID_Table, u"Orders", u"O");
    CComPtr<IVDMConnectionInfo> info;
    EXPECT_EQ(orders->get_ConnectionInfo(&info), S_OK);
    EXPECT_EQ(info->put_Kind(tvConnectionInfoKindSQL), S_OK);
    EXPECT_EQ(info->put_UserName(CComBSTR(u"reporter")), S_OK);
    EXPECT_EQ(info->put_Password(CComBSTR(kTypicalPassword)), S_OK);
    CComPtr<IVDMPropertyBag> attributes;
    EXPECT_EQ(info->get_Attributes(&attributes), S_OK);
    Fill(attributes, {{u"Server Name", u"db01"}, {u"Database", u"Sales"}});
    CComPtr<IVDMDBField> orderId = DBField(u"OrderId", u"O");
    CComPtr<IVDMDBField> customerRef = DBField(u"CustomerId", u"O");
    CComPtr<IVDMFormulaField> total = Create<IVDMFormulaField>(CLSID_FormulaField);
    EXPECT_EQ(total->put_Name(CComBSTR(u"Total")), S_OK);
    EXPECT_EQ(total->put_Text(CComBSTR(u"{O.Price} * {O.Quantity}")), S_OK);
    CComPtr<IVDMSpecialField> printDate = Create<IVDMSpecialField>(CLSID_SpecialField);
    EXPECT_EQ(printDate->put_SpecialType(tvSpecialFieldTypePrintDate), S_OK);
    AddFields(orders, {orderId, customerRef, total, printDate});
    EXPECT_EQ(tables->Add(orders), S_OK);

    CComPtr<IVDMProcedure> customers = NamedTable<IVDMProcedure>(CLSID_Procedure, u"CustomersByRegion", u"C");
    CComPtr<IVDMDBField> customerId = DBField(u"CustomerId", u"C");
    AddFields(customers, {customerId, DBField(u"Region", u"C")});
    CComPtr<IVDMFields> parameters;
    EXPECT_EQ(customers->get_Parameters(&parameters), S_OK);
    EXPECT_EQ(parameters->Add(DBField(u"RegionCode")), S_OK);
    EXPECT_EQ(tables->Add(customers), S_OK);

    CComPtr<IVDMCommandTable> items = NamedTable<IVDMCommandTable>(CLSID_CommandTable, u"OpenItems", u"I");
    EXPECT_EQ(items->put_CommandText(CComBSTR(u"SELECT OrderId, Sku FROM Items WHERE Open = 1")), S_OK);
    CComPtr<IVDMDBField> itemOrder = DBField(u"OrderId", u"I");
    AddFields(items, {itemOrder, DBField(u"Sku", u"I")});
    EXPECT_EQ(tables->Add(items), S_OK);

    CComPtr<IVDMTableLinks> links;
    EXPECT_EQ(database->get_TableLinks(&links), S_OK);
    EXPECT_EQ(links->Add(Link(u"O", u"C", {u"CustomerId"}, {u"CustomerId"}, tvTableJoinTypeLeftOuterJoin)), S_OK);
    EXPECT_EQ(links->Add(Link(u"I", u"O", {u"OrderId"}, {u"OrderId"})), S_OK);

    CComPtr<IVDMTableJoins> joins;
    EXPECT_EQ(database->get_TableJoins(&joins), S_OK);
    EXPECT_EQ(joins->Add(Join(u"O", u"C", {FieldLink(customerRef, customerId)}, tvTableJoinOperatorLeftOuterJoin,
                              tvTableJoinEnforcedFrom)),
              S_OK);
    EXPECT_EQ(joins->Add(Join(u"I", u"O",
                              {FieldLink(itemOrder, orderId),
                               FieldLink(total, printDate, tvFieldLinkOperatorGreaterThanLink)})),
              S_OK);
    return database;
  }

  static void AddFields(IVDMTable* table, std::initializer_list<IVDMField*> fields) {
    CComPtr<IVDMFields> list;
    EXPECT_EQ(table->get_DataFields(&list), S_OK);
    for (IVDMField* field : fields) EXPECT_EQ(list->Add(field), S_OK);
  }

  // Every object reachable from the database through its lists and their items' object
  // members (tables, connection infos, bags, field lists, fields, links, name lists, joins,
  // field links and their fields), by identity. Reading through the getters makes children
  // never made; both sides of a comparison of identities are walked alike.
  static std::set<IUnknown*> Reachable(IVDMDatabase* database) {
    std::set<IUnknown*> seen;
    Walk(seen, database);
    return seen;
  }

 private:
  static bool Visit(std::set<IUnknown*>& seen, IUnknown* object) {
    if (object == nullptr) return false;
    CComPtr<IUnknown> identity;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    return seen.insert(identity.p).second;  // the objects stay alive in the walked tree
  }

  template <class List, class Item>
  static void WalkItems(std::set<IUnknown*>& seen, List* list, void (*walkItem)(std::set<IUnknown*>&, Item*)) {
    if (!Visit(seen, list)) return;
    LONG count = 0;
    list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<Item> item;
      list->get_Item(i, &item);
      walkItem(seen, item);
    }
  }

  static void WalkField(std::set<IUnknown*>& seen, IVDMField* field) {
    if (!Visit(seen, field)) return;
    CComPtr<IVDMPropertyBag> bag;
    field->get_Attributes(&bag);
    Visit(seen, bag);
  }

  static void WalkTable(std::set<IUnknown*>& seen, IVDMTable* table) {
    if (!Visit(seen, table)) return;
    CComPtr<IVDMConnectionInfo> info;
    table->get_ConnectionInfo(&info);
    if (Visit(seen, info)) {
      CComPtr<IVDMPropertyBag> bag;
      info->get_Attributes(&bag);
      Visit(seen, bag);
    }
    CComPtr<IVDMFields> fields;
    table->get_DataFields(&fields);
    WalkItems<IVDMFields, IVDMField>(seen, fields, &WalkField);
    CComPtr<IVDMPropertyBag> bag;
    table->get_Attributes(&bag);
    Visit(seen, bag);
    CComPtr<IVDMProcedure> procedure = As<IVDMProcedure>(table);
    if (procedure) {
      CComPtr<IVDMFields> parameters;
      procedure->get_Parameters(&parameters);
      WalkItems<IVDMFields, IVDMField>(seen, parameters, &WalkField);
    }
  }

  static void WalkLink(std::set<IUnknown*>& seen, IVDMTableLink* link) {
    if (!Visit(seen, link)) return;
    CComPtr<IVDMStrings> names;
    link->get_SourceFieldNames(&names);
    Visit(seen, names);
    names.Release();
    link->get_TargetFieldNames(&names);
    Visit(seen, names);
  }

  static void WalkFieldLink(std::set<IUnknown*>& seen, IVDMFieldLink* link) {
    if (!Visit(seen, link)) return;
    CComPtr<IVDMField> field;
    link->get_FromField(&field);
    WalkField(seen, field);
    field.Release();
    link->get_ToField(&field);
    WalkField(seen, field);
  }

  static void WalkJoin(std::set<IUnknown*>& seen, IVDMTableJoin* join) {
    if (!Visit(seen, join)) return;
    CComPtr<IVDMFieldLinks> links;
    join->get_FieldLinks(&links);
    WalkItems<IVDMFieldLinks, IVDMFieldLink>(seen, links, &WalkFieldLink);
  }

  static void Walk(std::set<IUnknown*>& seen, IVDMDatabase* database) {
    if (!Visit(seen, database)) return;
    CComPtr<IVDMTables> tables;
    database->get_Tables(&tables);
    WalkItems<IVDMTables, IVDMTable>(seen, tables, &WalkTable);
    CComPtr<IVDMTableLinks> links;
    database->get_TableLinks(&links);
    WalkItems<IVDMTableLinks, IVDMTableLink>(seen, links, &WalkLink);
    CComPtr<IVDMTableJoins> joins;
    database->get_TableJoins(&joins);
    WalkItems<IVDMTableJoins, IVDMTableJoin>(seen, joins, &WalkJoin);
  }
};

}  // namespace schematest
