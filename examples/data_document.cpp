// Builds a data document: a database of two joined tables with database and formula fields, and
// a data definition over it with a group and its sort, a summary and a record filter with its
// display text. Saves the document through the document object model and through the streaming
// writer, loads each back and compares it with the original through Equals, and deep-copies it
// to show the copy's definition using the copy's own fields. With --show it also prints the
// document the streaming writer wrote.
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

// Makes a database field, ties it to its table by alias and puts it into the given list after both
// properties are set. BuildDatabase keeps the returned pointer where the join's link needs that
// very object as one of its ends, and drops it where the field is merely a member of its table.
static CComPtr<IVDMDBField> DBField(const char16_t* name, const char16_t* alias, IVDMFields* list) {
  CComPtr<IVDMDBField> field;
  Check(field.CoCreateInstance(CLSID_DBField), "creating a database field");
  Check(field->put_Name(CComBSTR(name)), "naming the field");
  Check(field->put_TableAlias(CComBSTR(alias)), "giving the field its table");
  Check(list->Add(field), "adding the field");
  return field;
}

// The table joins the collection while it still has no fields, and the caller fills the returned
// list afterwards. This relies on get_DataFields handing out the table's own list: with a detached
// copy, the fields added later would not reach the database.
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

// Orders (O) joined to Customers (C) on CustomerId.
static CComPtr<IVDMDatabase> BuildDatabase() {
  CComPtr<IVDMDatabase> database;
  Check(database.CoCreateInstance(CLSID_Database), "creating the database");
  CComPtr<IVDMTables> tables;
  Check(database->get_Tables(&tables), "reading the tables");
  // Positions count from here on: Orders is table 0 with OrderId 0 and CustomerId 1, Customers is
  // table 1 with CustomerId 0 and Region 1. BuildDefinition and CopyIsRelinked look fields up by
  // these numbers through FieldOf, so adding tables or fields in another order changes what they
  // get.
  CComPtr<IVDMFields> orders = AddTable(tables, u"Orders", u"O");
  DBField(u"OrderId", u"O", orders);
  CComPtr<IVDMDBField> orderCustomer = DBField(u"CustomerId", u"O", orders);
  CComPtr<IVDMFields> customers = AddTable(tables, u"Customers", u"C");
  CComPtr<IVDMDBField> customerId = DBField(u"CustomerId", u"C", customers);
  DBField(u"Region", u"C", customers);

  // The link points at two field objects, not at names, which is why both CustomerId fields were
  // kept above. They share their name and differ by table alias, O against C.
  CComPtr<IVDMFieldLink> on;
  Check(on.CoCreateInstance(CLSID_FieldLink), "creating a field link");
  // The query to IVDMField makes a temporary smart pointer that lives until the end of the
  // statement, long enough for the call.
  Check(on->put_FromField(CComQIPtr<IVDMField>(orderCustomer.p)), "linking from Orders");
  Check(on->put_ToField(CComQIPtr<IVDMField>(customerId.p)), "linking to Customers");
  Check(on->put_LinkOperator(tvFieldLinkOperatorEqualLink), "linking on equal values");
  // Unlike the link, the join names its two sides by alias, so these texts must match the aliases
  // given to AddTable. The link's from and to fields follow the same direction, Orders to
  // Customers.
  CComPtr<IVDMTableJoin> join;
  Check(join.CoCreateInstance(CLSID_TableJoin), "creating a join");
  Check(join->put_SourceTableAlias(CComBSTR(u"O")), "joining from Orders");
  Check(join->put_TargetTableAlias(CComBSTR(u"C")), "joining to Customers");
  // With a left outer join, an order without a matching customer still yields a record.
  Check(join->put_JoinOperator(tvTableJoinOperatorLeftOuterJoin), "choosing the join");
  CComPtr<IVDMFieldLinks> links;
  Check(join->get_FieldLinks(&links), "reading the join's links");
  // The link goes into the list the join already owns, and the join below goes into the database's
  // own list in the same way; neither list is created here.
  Check(links->Add(on), "adding the field link");
  CComPtr<IVDMTableJoins> joins;
  Check(database->get_TableJoins(&joins), "reading the joins");
  Check(joins->Add(join), "adding the join");
  return database;
}

// Walks from the database to one field by zero-based positions: (0, 0) is OrderId and (1, 1) is
// Region. The result stands for the object held by that database, so CopyIsRelinked can compare it
// by identity; a lookup that fails ends the program in Check.
static CComPtr<IVDMField> FieldOf(IVDMDatabase* database, LONG table, LONG index) {
  CComPtr<IVDMTables> tables;
  Check(database->get_Tables(&tables), "reading the tables");
  CComPtr<IVDMTable> item;
  Check(tables->get_Item(table, &item), "reading a table");
  CComPtr<IVDMFields> fields;
  Check(item->get_DataFields(&fields), "reading the fields");
  CComPtr<IVDMField> field;
  Check(fields->get_Item(index, &field), "reading a field");
  return field;
}

// Over the database: OrderId and Total as results, grouped by Region in descending order, the
// sum of Total per region, and only the orders whose Total is above 100.
static CComPtr<IVDMDataDefinition> BuildDefinition(IVDMDatabase* database) {
  // The definition is built from the database's own field objects, not from new ones with equal
  // names. That sharing is what a deep copy has to reproduce inside itself.
  CComPtr<IVDMField> orderId = FieldOf(database, 0, 0);
  CComPtr<IVDMField> region = FieldOf(database, 1, 1);
  CComPtr<IVDMDataDefinition> definition;
  Check(definition.CoCreateInstance(CLSID_DataDefinition), "creating the data definition");
  CComPtr<IVDMFormulaField> formula;
  Check(formula.CoCreateInstance(CLSID_FormulaField), "creating a formula field");
  Check(formula->put_Name(CComBSTR(u"Total")), "naming the formula");
  Check(formula->put_Text(CComBSTR(u"{O.Price} * {O.Quantity}")), "writing the formula");
  // A second interface on the same formula object. The formula list, the results, the summary and
  // the filter below are all handed this one object, so they refer to one Total and not to
  // look-alikes.
  CComQIPtr<IVDMField> total(formula.p);
  CComPtr<IVDMFields> formulas;
  Check(definition->get_FormulaFields(&formulas), "reading the formula fields");
  Check(formulas->Add(total), "adding the formula field");
  CComPtr<IVDMFields> results;
  Check(definition->get_ResultFields(&results), "reading the result fields");
  // OrderId has to stay the first result field, since CopyIsRelinked reads item 0 of the copy's
  // results and compares it with OrderId.
  Check(results->Add(orderId), "adding a result field");
  Check(results->Add(total), "adding a result field");

  CComPtr<IVDMGroup> group;
  Check(group.CoCreateInstance(CLSID_Group), "creating a group");
  // The group and the sort below take the same Region field, so the descending order applies to
  // the field the records are grouped by.
  Check(group->put_ConditionField(region), "grouping by Region");
  CComPtr<IVDMGroups> groups;
  Check(definition->get_Groups(&groups), "reading the groups");
  Check(groups->Add(group), "adding the group");
  CComPtr<IVDMSort> sort;
  Check(sort.CoCreateInstance(CLSID_Sort), "creating a sort");
  Check(sort->put_SortField(region), "sorting by Region");
  Check(sort->put_Direction(tvSortDirectionDescendingOrder), "sorting downwards");
  CComPtr<IVDMSorts> sorts;
  Check(definition->get_Sorts(&sorts), "reading the sorts");
  Check(sorts->Add(sort), "adding the sort");

  // The summary combines three settings: what to add up, how, and over which records. The group
  // must exist before this point because the summary refers to that object. Two orders of 120 and
  // 150 in one region would sum to 270 for that region.
  CComPtr<IVDMSummaryField> sum;
  Check(sum.CoCreateInstance(CLSID_SummaryField), "creating a summary");
  Check(sum->put_SummarizedField(total), "summarising Total");
  Check(sum->put_Operation(tvSummaryOperationSum), "summing");
  Check(sum->put_Group(group), "summing per region");
  // Being a field itself, the summary goes in as the third result, after OrderId at 0 and Total at
  // 1.
  Check(results->Add(CComQIPtr<IVDMField>(sum.p)), "adding the summary");

  // The filter item takes its bounds as a list of values, even for a comparison that needs a
  // single one.
  CComPtr<IVDMValues> limit;
  Check(limit.CoCreateInstance(CLSID_Values), "creating the filter's values");
  Check(limit->Add(CComVariant(100)), "adding the limit");
  CComPtr<IVDMFieldRangeFilterItem> above;
  Check(above.CoCreateInstance(CLSID_FieldRangeFilterItem), "creating a filter item");
  Check(above->put_RangeField(total), "filtering on Total");
  Check(above->put_Operation(tvSelectionOperationGreaterThan), "keeping the larger totals");
  // Together with the greater-than operation this makes the bound strict: a Total of 100 is left
  // out, one of 100.01 is kept.
  Check(above->put_Inclusive(VARIANT_FALSE), "leaving the limit out");
  Check(above->put_Values(limit), "giving the limit");
  CComPtr<IVDMFilter> filter;
  // The record filter belongs to the definition and is fetched, not created, so adding to its
  // items changes the definition directly.
  Check(definition->get_RecordFilter(&filter), "reading the record filter");
  CComPtr<IVDMFilterItems> items;
  Check(filter->get_FilterItems(&items), "reading the filter's items");
  Check(items->Add(CComQIPtr<IVDMFilterItem>(above.p)), "adding the filter item");
  CComBSTR text;
  // Computed after the item is in place, so that the text takes in the condition on Total.
  Check(filter->ComputeText(&text), "computing the filter's text");
  std::printf("built a data definition: the formula Total, 2 result fields and a summary (Sum of Total per Region), "
              "grouped and sorted by Region, record filter \"%s\"\n",
              example::Utf8(text).c_str());
  return definition;
}

// A deep copy of the document: its definition's first result field is the copy's own OrderId.
static bool CopyIsRelinked(IVDMDataDocument* document) {
  CComPtr<IVDMDocument> cloned;
  Check(document->Clone(VARIANT_TRUE, &cloned), "deep-copying the document");
  // Clone hands back the general document interface, while the database and the definition are
  // reached through the data document's. A copy without that interface leaves the pointer null,
  // which the next line turns into an error exit.
  CComQIPtr<IVDMDataDocument> copy(cloned.p);
  if (!copy) Check(E_NOINTERFACE, "reading the copy as a data document");
  CComPtr<IVDMDatabase> database;
  Check(copy->get_Database(&database), "reading the copy's database");
  CComPtr<IVDMDataDefinition> definition;
  Check(copy->get_DataDefinition(&definition), "reading the copy's definition");
  CComPtr<IVDMFields> results;
  Check(definition->get_ResultFields(&results), "reading the copy's result fields");
  CComPtr<IVDMField> result;
  Check(results->get_Item(0, &result), "reading a result field");
  CComPtr<IVDMDatabase> original;
  Check(document->get_Database(&original), "reading the database");
  // Compares object identity, not contents: the two OrderId fields carry the same name and alias,
  // so a comparison by value could not tell whose field the definition uses.
  const bool own = AtlIsSameObject(result, FieldOf(database, 0, 0)) != FALSE;
  const bool theOriginals = AtlIsSameObject(result, FieldOf(original, 0, 0)) != FALSE;
  std::printf("deep copy: its definition's OrderId is the copy's own table field: %s, the original's: %s\n",
              own ? "yes" : "no", theOriginals ? "yes" : "no");
  // Both answers are needed. A copy that shared its database with the original would pass the
  // first test, since both lookups would then find the same object, and fail the second.
  return own && !theOriginals;
}

// Both roads end here. Objects that differ give VARIANT_FALSE and let the program go on, whereas a
// comparison that itself fails ends it in Check.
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
  // Creating an element does not attach it. Without this step the object would be saved into a
  // loose element and the document's text would lack it.
  Check(document->putref_documentElement(root), "setting the root");
  CComPtr<ISPersistXmlContext> saving;
  // Saving walks objects that already exist, so this context gets no object factory; the loading
  // context further down does.
  Check(quodex::host::CreatePersistXmlContext(0, nullptr, &saving), "creating a context");
  Check(CComQIPtr<ISPersistXml>(object)->Save(root, 0, saving), "saving through the document");
  CComBSTR text;
  Check(document->get_xml(&text), "writing the document");

  // A separate document parsed from the text alone, so the loaded object can draw on nothing but
  // what was written.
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
  // Here the outer object is made by its class id and Load fills it in, while on the streaming
  // road the reader makes that object too.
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
  Check(quodex::host::SerializeToXml(u"Document", CComQIPtr<ITVXmlSerialize>(object), xml), "writing");
  quodex::host::SaxReader reader;
  CComPtr<I> loaded;
  // The reader returns the object as the requested interface through an untyped pointer, and the
  // smart pointer takes over the reference and releases it.
  Check(reader.ReadObject(*xml, __uuidof(I), reinterpret_cast<void**>(&loaded)), "reading");
  const VARIANT_BOOL equal = Equal(object, loaded.p);
  std::printf("  streaming road: wrote %zu bytes, read them back, Equals the original: %s\n", xml->size(),
              example::YesNo(equal));
  return equal;
}

int main(int argc, char** argv) {
  const bool show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
  Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
  bool equal = false;
  {
    // The objects live in this block so that their smart pointers release them before
    // CoUninitialize; the result is declared outside it to outlast them.
    CComPtr<IVDMDatabase> database = BuildDatabase();
    std::printf("built a database: Orders (O) left-outer-joined to Customers (C) on CustomerId, "
                "four database fields\n");
    CComPtr<IVDMDataDocument> document;
    Check(document.CoCreateInstance(CLSID_DataDocument), "creating the data document");
    Check(document->put_Database(database), "giving the document its database");
    // The definition is built over the same database object the document was just given, so its
    // fields belong to the document's own tables.
    Check(document->put_DataDefinition(BuildDefinition(database)), "giving the document its definition");
    std::printf("the data document holds both\n");
    std::string xml;
    // The streaming road runs only if the document road gave an equal object. Otherwise the text
    // stays empty and --show has nothing to print.
    equal = ThroughDocument(document.p, CLSID_DataDocument) == VARIANT_TRUE &&
            ThroughStream(document.p, &xml) == VARIANT_TRUE;
    // The call stands left of the operator so that the deep copy is checked and reported even
    // after a road has failed.
    equal = CopyIsRelinked(document) && equal;
    if (show) std::printf("\n%s\n", xml.c_str());
  }
  CoUninitialize();
  return equal ? 0 : 1;
}
