// Builds a database of two joined tables with database and formula fields, saves it through
// the document object model and through the streaming writer, loads each document back into a
// new database and compares it with the original through Equals. With --show it also prints
// the document the streaming writer wrote.
#include <cstring>

#include "example.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

using example::Check;

// Sets the name and the table alias before the field enters the list. The pointer is returned for
// the two CustomerId fields, which the join's link refers to as objects; the other callers ignore
// it.
static CComPtr<IVDMDBField> DBField(const char16_t* name, const char16_t* alias, IVDMFields* list) {
  CComPtr<IVDMDBField> field;
  Check(field.CoCreateInstance(CLSID_DBField), "creating a database field");
  Check(field->put_Name(CComBSTR(name)), "naming the field");
  Check(field->put_TableAlias(CComBSTR(alias)), "giving the field its table");
  Check(list->Add(field), "adding the field");
  return field;
}

// Returns the field list of a table that is already in the database but still empty. The caller's
// later additions count because the list is the table's own, not a copy.
static CComPtr<IVDMFields> AddTable(IVDMTables* tables, const char16_t* name, const char16_t* alias) {
  CComPtr<IVDMTable> table;
  Check(table.CoCreateInstance(CLSID_Table), "creating a table");
  Check(table->put_Name(CComBSTR(name)), "naming the table");
  Check(table->put_Alias(CComBSTR(alias)), "giving the table an alias");
  Check(tables->Add(table), "adding the table");
  CComPtr<IVDMFields> fields;
  Check(table->get_DataFields(&fields), "reading the table's fields");
  return fields;
}

// Orders (O) joined to Customers (C) on CustomerId, with a formula field on Orders.
static CComPtr<IVDMDatabase> BuildDatabase() {
  CComPtr<IVDMDatabase> database;
  Check(database.CoCreateInstance(CLSID_Database), "creating the database");
  CComPtr<IVDMTables> tables;
  Check(database->get_Tables(&tables), "reading the tables");
  CComPtr<IVDMFields> orders = AddTable(tables, u"Orders", u"O");
  DBField(u"OrderId", u"O", orders);
  CComPtr<IVDMDBField> orderCustomer = DBField(u"CustomerId", u"O", orders);
  // The formula goes into the Orders list next to the database fields, as its third entry after
  // OrderId and CustomerId. The table's list therefore mixes two classes of field, and both roads
  // have to bring back the right class for each entry.
  CComPtr<IVDMFormulaField> total;
  Check(total.CoCreateInstance(CLSID_FormulaField), "creating a formula field");
  Check(total->put_Name(CComBSTR(u"Total")), "naming the formula");
  Check(total->put_Text(CComBSTR(u"{O.Price} * {O.Quantity}")), "writing the formula");
  // The list takes fields through their common interface, so the formula is queried for it; the
  // temporary pointer lives until the call is done.
  Check(orders->Add(CComQIPtr<IVDMField>(total.p)), "adding the formula field");
  CComPtr<IVDMFields> customers = AddTable(tables, u"Customers", u"C");
  CComPtr<IVDMDBField> customerId = DBField(u"CustomerId", u"C", customers);
  DBField(u"Region", u"C", customers);

  // The condition of the join: two field objects and an operator. The fields are told apart by
  // their table, as both are called CustomerId.
  CComPtr<IVDMFieldLink> on;
  Check(on.CoCreateInstance(CLSID_FieldLink), "creating a field link");
  Check(on->put_FromField(CComQIPtr<IVDMField>(orderCustomer.p)), "linking from Orders");
  Check(on->put_ToField(CComQIPtr<IVDMField>(customerId.p)), "linking to Customers");
  Check(on->put_LinkOperator(tvFieldLinkOperatorEqualLink), "linking on equal values");
  CComPtr<IVDMTableJoin> join;
  Check(join.CoCreateInstance(CLSID_TableJoin), "creating a join");
  // The join itself refers to its tables by alias, so O and C must be spelled as in the AddTable
  // calls.
  Check(join->put_SourceTableAlias(CComBSTR(u"O")), "joining from Orders");
  Check(join->put_TargetTableAlias(CComBSTR(u"C")), "joining to Customers");
  Check(join->put_JoinOperator(tvTableJoinOperatorLeftOuterJoin), "choosing the join");
  CComPtr<IVDMFieldLinks> links;
  Check(join->get_FieldLinks(&links), "reading the join's links");
  // The link is added to the list the join owns, and the finished join then to the database's
  // list.
  Check(links->Add(on), "adding the field link");
  CComPtr<IVDMTableJoins> joins;
  Check(database->get_TableJoins(&joins), "reading the joins");
  Check(joins->Add(join), "adding the join");
  return database;
}

// Turns the comparison's out parameter into a result. Unequal objects give VARIANT_FALSE, but a
// failing comparison ends the program.
template <class I>
static VARIANT_BOOL Equal(I* a, I* b) {
  VARIANT_BOOL equal = VARIANT_FALSE;
  Check(a->Equals(b, &equal), "comparing");
  return equal;
}

// The document road: saved into a document's root element, written as text, parsed again and
// loaded into a new object of the class through the host's object factory.
template <class I>
static VARIANT_BOOL ThroughDocument(I* object, REFCLSID clsid) {
  CComPtr<IXMLDOMDocument> document;
  Check(document.CoCreateInstance(CLSID_FreeThreadedDOMDocument40), "creating a document");
  CComPtr<IXMLDOMElement> root;
  Check(document->createElement(CComBSTR(u"Document"), &root), "creating the root");
  // The element must be attached to the document before its text is taken, or the saved database
  // would not be part of it.
  Check(document->putref_documentElement(root), "setting the root");
  CComPtr<ISPersistXmlContext> saving;
  // No object factory is passed for saving, which works on existing objects; the loading context
  // below is given one.
  Check(quodex::host::CreatePersistXmlContext(0, nullptr, &saving), "creating a context");
  Check(CComQIPtr<ISPersistXml>(object)->Save(root, 0, saving), "saving through the document");
  CComBSTR text;
  Check(document->get_xml(&text), "writing the document");

  // Parsing into a second document makes the text the sole link between the original and the
  // loaded object.
  CComPtr<IXMLDOMDocument> parsed;
  Check(parsed.CoCreateInstance(CLSID_FreeThreadedDOMDocument40), "creating a document");
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(parsed->loadXML(text, &ok), "parsing the document");
  CComPtr<IXMLDOMElement> parsedRoot;
  Check(parsed->get_documentElement(&parsedRoot), "reading the root");
  CComPtr<ISPersistXmlObjectFactory> factory;
  Check(quodex::host::CreatePersistXmlObjectFactory(&factory), "creating the object factory");
  CComPtr<ISPersistXmlContext> loading;
  Check(quodex::host::CreatePersistXmlContext(0, factory, &loading), "creating a context");
  CComPtr<I> loaded;
  // The outer object is created empty by class id, and Load then fills it from the parsed root.
  Check(loaded.CoCreateInstance(clsid), "creating an object");
  Check(CComQIPtr<ISPersistXml>(loaded)->Load(parsedRoot, loading), "loading through the document");
  const VARIANT_BOOL equal = Equal(object, loaded.p);
  std::printf("  document road: saved %u characters, loaded them back, Equals the original: %s\n", text.Length(),
              example::YesNo(equal));
  return equal;
}

// The streaming road: written by the host's streaming writer, read back by its reader, which
// makes the object from the document's type.
template <class I>
static VARIANT_BOOL ThroughStream(I* object, std::string* xml) {
  // The text is left in the caller's string, which main needs for --show.
  Check(quodex::host::SerializeToXml(u"Document", CComQIPtr<ITVXmlSerialize>(object), xml), "writing");
  quodex::host::SaxReader reader;
  CComPtr<I> loaded;
  // The reader creates the object itself and hands it over through an untyped pointer; the smart
  // pointer then owns that reference.
  Check(reader.ReadObject(*xml, __uuidof(I), reinterpret_cast<void**>(&loaded)), "reading");
  const VARIANT_BOOL equal = Equal(object, loaded.p);
  std::printf("  streaming road: wrote %zu bytes, read them back, Equals the original: %s\n", xml->size(),
              example::YesNo(equal));
  return equal;
}

int main(int argc, char** argv) {
  // The option is recognised only as the first argument and in this exact spelling.
  const bool show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
  Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
  bool equal = false;
  {
    // The inner block releases the database before CoUninitialize is called, while the result
    // declared above it survives for the exit code.
    CComPtr<IVDMDatabase> database = BuildDatabase();
    std::printf("built a database: Orders (O) left-outer-joined to Customers (C) on CustomerId, "
                "four database fields and the formula Total\n");
    std::string xml;
    // A mismatch on the document road skips the streaming road, and the text for --show then
    // remains empty.
    equal = ThroughDocument(database.p, CLSID_Database) == VARIANT_TRUE &&
            ThroughStream(database.p, &xml) == VARIANT_TRUE;
    if (show) std::printf("\n%s\n", xml.c_str());
  }
  CoUninitialize();
  return equal ? 0 : 1;
}
