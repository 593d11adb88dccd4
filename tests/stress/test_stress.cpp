// Many threads at once on the registered server: eight workers, each for a bounded time, make
// their own objects of every family, fill them, clone and compare them, save them and load them
// back on both XML roads and provoke an error, while two more threads register the server and
// read and write the registry file. Run under ThreadSanitizer by the tsan preset; the time each
// thread runs is QUODEX_STRESS_SECONDS (default 2).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/quodex_server.h"
#include "support/xml_roads.h"

namespace {

namespace roads = quodex::test::roads;
using Clock = std::chrono::steady_clock;

// The failures of every thread, gathered for the test's own thread to report.
class Failures {
 public:
  // Keeps only the first 20 texts but counts every failure, so a fault that repeats each round
  // can't grow the list without end: 500 failures are reported as 500 with 20 lines of detail.
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (list_.size() < 20) list_.push_back(what);
    ++count_;
  }
  // Returns `ok` unchanged so a caller can stop when going on makes no sense, as Exercise does
  // when the object wasn't made. It takes no lock itself; Add does.
  bool Check(bool ok, const std::string& what) {
    if (!ok) Add(what);
    return ok;
  }
  std::string Report() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = std::to_string(count_) + " failures";
    for (const std::string& line : list_) text += "\n  " + line;
    return text;
  }
  bool None() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ == 0;
  }

 private:
  // Guards both the list and the count. It isn't recursive, so a method holding it must not call
  // another one that locks.
  std::mutex mutex_;
  std::vector<std::string> list_;
  size_t count_ = 0;
};

// Unset, zero, negative or unreadable values all end up as 2 seconds, since atof yields 0 for text
// that isn't a number. Fractions work: "0.5" gives 500 ms.
std::chrono::milliseconds RunTime() {
  const char* seconds = std::getenv("QUODEX_STRESS_SECONDS");
  const double s = seconds != nullptr ? std::atof(seconds) : 2.0;
  return std::chrono::milliseconds(static_cast<long>((s > 0 ? s : 2.0) * 1000));
}

// The HRESULT is dropped, so a failed creation shows only as a null pointer.
template <class I>
CComPtr<I> New(REFCLSID clsid) {
  CComPtr<I> object;
  ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
  return object;
}

// Strict on purpose of the checks built on it: a missing interface, any result other than S_OK, or
// an untouched out-parameter all count as unequal.
bool Equal(IUnknown* a, IUnknown* b) {
  CComPtr<IVDMObject> left = roads::As<IVDMObject>(a);
  VARIANT_BOOL equal = VARIANT_FALSE;
  return left && left->Equals(b, &equal) == S_OK && equal == VARIANT_TRUE;
}

// Widening char by char is enough here because decimal digits and the minus sign are ASCII.
std::u16string Number(int n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// The makers of one object of each family, filled with a few members; `n` varies the texts.
CComPtr<IVDMField> DBField(const std::u16string& name, const char16_t* alias) {
  CComPtr<IVDMDBField> field = New<IVDMDBField>(CLSID_DBField);
  field->put_Name(CComBSTR(name.c_str()));
  field->put_TableAlias(CComBSTR(alias));
  // Every field starts as a number; MetaData changes the type afterwards for its text column.
  field->put_Type(tvFieldValueTypeNumberField);
  return CComPtr<IVDMField>(field);
}

// Puts three kinds of field into one collection: database, formula and special. The remainder
// keeps the name short and repeating, so n = 3005 gives "Amount5".
CComPtr<IUnknown> Fields(int n) {
  CComPtr<IVDMFields> fields = New<IVDMFields>(CLSID_Fields);
  fields->Add(DBField(u"Amount" + Number(n % 10), u"O"));
  CComPtr<IVDMFormulaField> formula = New<IVDMFormulaField>(CLSID_FormulaField);
  formula->put_Name(CComBSTR(u"Total"));
  formula->put_Text(CComBSTR(u"{O.Price} * {O.Quantity}"));
  fields->Add(roads::As<IVDMField>(formula));
  CComPtr<IVDMSpecialField> special = New<IVDMSpecialField>(CLSID_SpecialField);
  special->put_SpecialType(tvSpecialFieldTypePrintDate);
  fields->Add(roads::As<IVDMField>(special));
  return CComPtr<IUnknown>(fields);
}

// Three variant types side by side: a 32-bit integer, a string and a double. 2.5 has an exact
// binary form, so turning it into text and back loses nothing.
CComPtr<IUnknown> Values(int n) {
  CComPtr<IVDMValues> values = New<IVDMValues>(CLSID_Values);
  values->Add(CComVariant(n));
  values->Add(CComVariant(u"text"));
  values->Add(CComVariant(2.5));
  return CComPtr<IUnknown>(values);
}

CComPtr<IUnknown> Bag(int n) {
  CComPtr<IVDMPropertyBag> bag = New<IVDMPropertyBag>(CLSID_PropertyBag);
  // The name holds a space, which an XML element name may not contain, so it can't serve unchanged
  // as a tag when the bag is saved.
  bag->put_StringValue(CComBSTR(u"Server Name"), CComBSTR(u"db01"));
  // The temporary string from Number lives until the end of the whole statement, so c_str() stays
  // valid while the CComBSTR copies it.
  bag->put_StringValue(CComBSTR(u"Port"), CComBSTR(Number(1000 + n).c_str()));
  return CComPtr<IUnknown>(bag);
}

// The number is ignored here and in several makers below; the parameter remains because
// Family::make calls every maker with one int.
CComPtr<IUnknown> Strings(int) {
  CComPtr<IVDMStrings> strings = New<IVDMStrings>(CLSID_Strings);
  for (const char16_t* text : {u"alpha", u"beta", u"gamma"}) strings->Add(CComBSTR(text));
  return CComPtr<IUnknown>(strings);
}

// The connection info and the field list are fetched from the table and filled through the
// returned pointers; nothing is put back afterwards. Each field gets the table's own alias.
CComPtr<IVDMTable> Table(const char16_t* name, const char16_t* alias, std::initializer_list<const char16_t*> fields) {
  CComPtr<IVDMTable> table = New<IVDMTable>(CLSID_Table);
  table->put_Name(CComBSTR(name));
  table->put_Alias(CComBSTR(alias));
  CComPtr<IVDMConnectionInfo> info;
  table->get_ConnectionInfo(&info);
  info->put_Kind(tvConnectionInfoKindSQL);
  info->put_Password(CComBSTR(u"pw"));
  CComPtr<IVDMFields> list;
  table->get_DataFields(&list);
  for (const char16_t* field : fields) list->Add(DBField(field, alias));
  return table;
}

CComPtr<IUnknown> Database(int) {
  CComPtr<IVDMDatabase> database = New<IVDMDatabase>(CLSID_Database);
  CComPtr<IVDMTables> tables;
  database->get_Tables(&tables);
  tables->Add(Table(u"Orders", u"O", {u"OrderId", u"CustomerId"}));
  tables->Add(Table(u"Customers", u"C", {u"CustomerId", u"Region"}));
  CComPtr<IVDMTableLink> link = New<IVDMTableLink>(CLSID_TableLink);
  // The link names its two ends by alias text, so "O" and "C" must match the aliases given to the
  // tables above.
  link->put_SourceTableAlias(CComBSTR(u"O"));
  link->put_TargetTableAlias(CComBSTR(u"C"));
  CComPtr<IVDMStrings> names;
  link->get_SourceFieldNames(&names);
  names->Add(CComBSTR(u"CustomerId"));
  CComPtr<IVDMTableLinks> links;
  database->get_TableLinks(&links);
  links->Add(link);
  return CComPtr<IUnknown>(database);
}

// The deepest nesting of the plain lists: a list holds a connection, which holds tables, which
// hold fields, so cloning and loading must recurse through all of them.
CComPtr<IUnknown> Connections(int) {
  CComPtr<IVDMConnection> connection = New<IVDMConnection>(CLSID_Connection);
  connection->put_Name(CComBSTR(u"Sales"));
  connection->put_Location(CComBSTR(u"db01"));
  CComPtr<IVDMTables> tables;
  connection->get_Tables(&tables);
  tables->Add(Table(u"Orders", u"O", {u"OrderId"}));
  CComPtr<IVDMConnections> list = New<IVDMConnections>(CLSID_Connections);
  list->Add(connection);
  return CComPtr<IUnknown>(list);
}

CComPtr<IUnknown> Directory(int) {
  CComPtr<IVDMConnectionDirectory> directory = New<IVDMConnectionDirectory>(CLSID_ConnectionDirectory);
  directory->put_Name(CComBSTR(u"Data sources"));
  CComPtr<IVDMDirectoryItem> server = New<IVDMDirectoryItem>(CLSID_DirectoryItem);
  server->put_Name(CComBSTR(u"Main server"));
  server->put_Type(tvDirectoryItemTypeServer);
  // Created from a different class than the server node but used through the same interface, so
  // the tree mixes two item classes.
  CComPtr<IVDMDirectoryItem> sales = New<IVDMDirectoryItem>(CLSID_ConnectionDirectoryItem);
  sales->put_Name(CComBSTR(u"Sales"));
  sales->put_Type(tvDirectoryItemTypeConnection);
  sales->put_Password(CComBSTR(u"hidden"));
  CComPtr<IVDMDirectoryItems> children;
  server->get_Children(&children);
  children->Add(sales);
  CComPtr<IVDMDirectoryItems> roots;
  directory->get_Roots(&roots);
  roots->Add(server);
  return CComPtr<IUnknown>(directory);
}

CComPtr<IUnknown> Functions(int) {
  CComPtr<IVDMSQLFunctionCatalog> catalog = New<IVDMSQLFunctionCatalog>(CLSID_SQLFunctionCatalog);
  // A double quote must be escaped inside a double-quoted XML attribute, and so must survive both
  // roads as the same single character.
  catalog->put_QuoteChar(CComBSTR(u"\""));
  CComPtr<IVDMSQLFunctions> list;
  catalog->get_StringFunctions(&list);
  CComPtr<IVDMSQLFunction> upper = New<IVDMSQLFunction>(CLSID_SQLFunction);
  upper->put_Name(CComBSTR(u"UPPER"));
  upper->put_Prefix(CComBSTR(u"UPPER("));
  upper->put_Suffix(CComBSTR(u")"));
  upper->put_ParameterCount(1);
  list->Add(upper);
  return CComPtr<IUnknown>(catalog);
}

CComPtr<IUnknown> CustomFunctions(int n) {
  CComPtr<IVDMCustomFunction> function = New<IVDMCustomFunction>(CLSID_CustomFunction);
  function->put_Name(CComBSTR((u"Discount" + Number(n % 10)).c_str()));
  function->put_Text(CComBSTR(u"Function (x As Number) x * 0.9"));
  CComPtr<IVDMCustomFunctions> list = New<IVDMCustomFunctions>(CLSID_CustomFunctions);
  list->Add(function);
  return CComPtr<IUnknown>(list);
}

CComPtr<IUnknown> Filter(int n) {
  CComPtr<IVDMFieldRangeFilterItem> item = New<IVDMFieldRangeFilterItem>(CLSID_FieldRangeFilterItem);
  // The item reads as O.Amount greater than n, so the limit differs from round to round while the
  // rest stays fixed.
  item->put_RangeField(DBField(u"Amount", u"O"));
  item->put_Operation(tvSelectionOperationGreaterThan);
  CComPtr<IVDMValues> values = New<IVDMValues>(CLSID_Values);
  values->Add(CComVariant(n));
  item->put_Values(values);
  CComPtr<IVDMFilter> filter = New<IVDMFilter>(CLSID_Filter);
  filter->put_Name(CComBSTR(u"Large"));
  CComPtr<IVDMFilterItems> items;
  filter->get_FilterItems(&items);
  // The list takes the general item interface, so the range item is asked for that one first.
  items->Add(roads::As<IVDMFilterItem>(item));
  return CComPtr<IUnknown>(filter);
}

CComPtr<IUnknown> Groups(int) {
  CComPtr<IVDMGroup> group = New<IVDMGroup>(CLSID_Group);
  group->put_ConditionField(DBField(u"Region", u"C"));
  // Unlike a table's connection info, the options object is made separately here and handed to the
  // group.
  CComPtr<IVDMGroupOptions> options = New<IVDMGroupOptions>(CLSID_GroupOptions);
  group->put_Options(options);
  CComPtr<IVDMGroups> groups = New<IVDMGroups>(CLSID_Groups);
  groups->Add(group);
  return CComPtr<IUnknown>(groups);
}

CComPtr<IUnknown> Sorts(int) {
  CComPtr<IVDMSort> sort = New<IVDMSort>(CLSID_Sort);
  sort->put_SortField(DBField(u"OrderId", u"O"));
  sort->put_Direction(tvSortDirectionDescendingOrder);
  CComPtr<IVDMSorts> sorts = New<IVDMSorts>(CLSID_Sorts);
  sorts->Add(sort);
  return CComPtr<IUnknown>(sorts);
}

// The same field object is passed to the results, the group and the sort, so one field is reached
// along three paths when the definition is cloned, compared or saved. The sort's direction is left
// at its default, while Sorts sets one.
CComPtr<IUnknown> Definition(int) {
  CComPtr<IVDMDataDefinition> definition = New<IVDMDataDefinition>(CLSID_DataDefinition);
  CComPtr<IVDMField> region = DBField(u"Region", u"C");
  CComPtr<IVDMFields> results;
  definition->get_ResultFields(&results);
  results->Add(region);
  CComPtr<IVDMGroup> group = New<IVDMGroup>(CLSID_Group);
  group->put_ConditionField(region);
  CComPtr<IVDMGroups> groups;
  definition->get_Groups(&groups);
  groups->Add(group);
  CComPtr<IVDMSort> sort = New<IVDMSort>(CLSID_Sort);
  sort->put_SortField(region);
  CComPtr<IVDMSorts> sorts;
  definition->get_Sorts(&sorts);
  sorts->Add(sort);
  return CComPtr<IUnknown>(definition);
}

CComPtr<IUnknown> Totaller(int n) {
  CComPtr<IVDMTotallerNode> root = New<IVDMTotallerNode>(CLSID_TotallerNode);
  root->put_Name(CComBSTR(u"all"));
  // Only the root's count follows n, for example 13 for n = 3; the two children stay at 5 each.
  root->put_RecordCount(10 + n);
  CComPtr<IVDMTotallerNodes> children;
  root->get_Children(&children);
  for (const char16_t* name : {u"Oslo", u"Bergen"}) {
    CComPtr<IVDMTotallerNode> child = New<IVDMTotallerNode>(CLSID_TotallerNode);
    child->put_Name(CComBSTR(name));
    child->put_RecordCount(5);
    CComPtr<IVDMGroupPath> path;
    child->get_GroupPath(&path);
    path->Add(CComVariant(1));
    children->Add(child);
  }
  return CComPtr<IUnknown>(root);
}

CComPtr<IUnknown> Record(int n) {
  CComPtr<IVDMRecord> record = New<IVDMRecord>(CLSID_Record);
  record->Add(CComVariant(n));
  record->Add(CComVariant(u"row"));
  return CComPtr<IUnknown>(record);
}

// Describes a number column followed by a string column, the same order in which Batch fills its
// rows. ExerciseCursors relies on this when it uses the result as its rowset's metadata.
CComPtr<IUnknown> MetaData(int n) {
  CComPtr<IVDMRowsetMetaData> metaData = New<IVDMRowsetMetaData>(CLSID_RowsetMetaData);
  CComPtr<IVDMFields> fields;
  metaData->get_DataFields(&fields);
  fields->Add(DBField(u"Key", u"O"));
  CComPtr<IVDMField> text = DBField(u"Text" + Number(n % 10), u"O");
  text->put_Type(tvFieldValueTypeStringField);
  fields->Add(text);
  return CComPtr<IUnknown>(metaData);
}

// A batch of rows written through its cursor.
CComPtr<IVDMRecordBatch> Batch(int rows, LONG key) {
  CComPtr<IVDMRecordBatch> batch = New<IVDMRecordBatch>(CLSID_RecordBatch);
  batch->put_FirstRecordKey(key);
  CComPtr<IVDMCursor> cursor;
  batch->CreateCursor(tvCursorTypeReadAndWrite, 0, &cursor);
  CComPtr<IVDMRecord> record;
  // Fetched once, before any row exists, and used for every row: after each AddNew the same
  // pointer stands for the new current row. Batch(20, 300) thus writes 300 to 319 in the first
  // column, starting at the batch's first key.
  cursor->get_CurrentRecord(&record);
  for (int i = 0; i < rows; ++i) {
    cursor->AddNew();
    record->Add(CComVariant(static_cast<int>(key) + i));
    record->Add(CComVariant(u"value"));
  }
  return batch;
}

// The rows a cursor walks from the first, summing the first column.
long Walk(IVDMCursor* cursor, long* sum) {
  CComPtr<IVDMRecord> record;
  cursor->get_CurrentRecord(&record);
  long rows = 0;
  *sum = 0;
  // Anything but S_OK ends the walk, so the end of the rows and a failed move look alike here. The
  // caller tells them apart by the number of rows returned.
  for (HRESULT hr = cursor->MoveFirst(); hr == S_OK; hr = cursor->MoveNext(nullptr)) {
    // Declared inside the loop so that each get_Item writes into an empty variant and the
    // destructor frees the value before the next row.
    CComVariant value;
    record->get_Item(0, &value);
    // A value of another type is skipped but its row still counts, so a changed column type shows
    // up as a wrong sum with the right number of rows.
    if (value.vt == VT_I4) *sum += value.lVal;
    ++rows;
  }
  return rows;
}

// `make` must return an object of class `clsid`: Exercise creates an empty object from that id and
// loads into it what was saved from the made one. The name is used only in failure texts.
struct Family {
  const char* name;
  CLSID clsid;
  std::function<CComPtr<IUnknown>(int)> make;
};

const std::vector<Family>& Families() {
  // Initialised once even when several workers arrive together, as the language guarantees for
  // local statics. It is const afterwards, so all threads read it without a lock. A new family
  // needs only a maker and a row here.
  static const std::vector<Family> families = {
      {"fields", CLSID_Fields, Fields},        {"values", CLSID_Values, Values},
      {"property bag", CLSID_PropertyBag, Bag}, {"strings", CLSID_Strings, Strings},
      {"database", CLSID_Database, Database},  {"connections", CLSID_Connections, Connections},
      {"directory", CLSID_ConnectionDirectory, Directory}, {"SQL functions", CLSID_SQLFunctionCatalog, Functions},
      {"filter", CLSID_Filter, Filter},        {"groups", CLSID_Groups, Groups},
      {"sorts", CLSID_Sorts, Sorts},           {"totaller tree", CLSID_TotallerNode, Totaller},
      {"data definition", CLSID_DataDefinition, Definition},
      {"custom functions", CLSID_CustomFunctions, CustomFunctions},
      {"record", CLSID_Record, Record},        {"rowset metadata", CLSID_RowsetMetaData, MetaData},
  };
  return families;
}

// One round on one object: a deep clone equal to it, then both roads through text to new objects
// of its class, each equal to it.
void Exercise(const Family& family, int n, Failures& failures) {
  const std::string name = family.name;
  CComPtr<IUnknown> object = family.make(n);
  if (!failures.Check(object != nullptr, name + ": not made")) return;
  CComPtr<IVDMObject> clone;
  failures.Check(roads::As<IVDMObject>(object)->Clone(VARIANT_TRUE, &clone) == S_OK && Equal(object, clone),
                 name + ": deep clone");

  roads::Doc saved = roads::SaveDom(object);
  // A new, empty object, so equality with the original has to come from what was loaded. The
  // checks run left to right, and a failed save is never loaded.
  CComPtr<IUnknown> fromDom = New<IUnknown>(family.clsid);
  failures.Check(saved.hr == S_OK && roads::LoadDom(fromDom, saved.root) == S_OK && Equal(object, fromDom),
                 name + ": document road");

  std::string xml;
  CComPtr<IUnknown> fromStream = New<IUnknown>(family.clsid);
  failures.Check(roads::SaveStream(object, &xml) == S_OK && roads::LoadStream(fromStream, xml) == S_OK &&
                     Equal(object, fromStream),
                 name + ": streaming road\n" + xml);
}

// Batches, their cursors, a composite cursor over two of them, and a rowset of the two written
// as a document.
void ExerciseCursors(int n, Failures& failures) {
  // The two batches form one unbroken run of 30 keys: for n = 3, 300 to 319 and then 320 to 329.
  // The expected sum below depends on these sizes and starting keys.
  CComPtr<IVDMRecordBatch> first = Batch(20, n * 100);
  CComPtr<IVDMRecordBatch> second = Batch(10, n * 100 + 20);
  CComPtr<IVDMRecordBatch> clone;
  VARIANT_BOOL equal = VARIANT_FALSE;
  const HRESULT cloned = first->Clone(VARIANT_TRUE, &clone);
  // E_POINTER stands in when there is no clone to compare, so the message always has two result
  // codes to show.
  const HRESULT compared = clone ? first->Equals(clone, &equal) : E_POINTER;
  failures.Check(SUCCEEDED(cloned) && compared == S_OK && equal == VARIANT_TRUE,
                 "record batch: deep clone " + std::to_string(cloned) + " " + std::to_string(compared));
  CComPtr<IVDMCompositeCursor> composite = New<IVDMCompositeCursor>(CLSID_CompositeCursor);
  // Plain pointers are enough for the loop because `first` and `second` hold the batches until the
  // function returns.
  for (IVDMRecordBatch* batch : {first.p, second.p}) {
    CComPtr<IVDMCursor> cursor;
    batch->CreateCursor(tvCursorTypeReadOnly, 0, &cursor);
    composite->Add(cursor);
  }
  long sum = 0;
  const long rows = Walk(composite, &sum);
  // Thirty rows each contribute n * 100, plus the offsets 0 to 29, which add up to 435. For n = 2
  // that is 6000 + 435 = 6435. The L suffixes make the arithmetic long, the type Walk sums in.
  const long expected = 30L * n * 100 + (29L * 30) / 2;
  CComPtr<IVDMRowset> rowset = New<IVDMRowset>(CLSID_Rowset);
  rowset->put_MetaData(roads::As<IVDMRowsetMetaData>(MetaData(n)));
  CComPtr<IVDMRecordBatches> batches;
  rowset->get_RecordBatches(&batches);
  batches->Add(first);
  batches->Add(second);
  CComPtr<IVDMRowset> rowsetClone;
  // Reset because it still holds the first comparison's result; a leftover VARIANT_TRUE would let
  // an Equals that wrote nothing pass.
  equal = VARIANT_FALSE;
  failures.Check(SUCCEEDED(rowset->Clone(VARIANT_TRUE, &rowsetClone)) && rowsetClone &&
                     rowset->Equals(rowsetClone, &equal) == S_OK && equal == VARIANT_TRUE,
                 "rowset: deep clone");
  CComBSTR document;
  // Checks only that a document comes out and isn't empty; its content isn't compared.
  failures.Check(rowset->get_XMLData(&document) == S_OK && document.Length() > 0, "rowset: its document");
  // The row count catches a lost or extra row, the sum a wrong or repeated one that leaves the
  // count at 30.
  failures.Check(rows == 30 && sum == expected, "composite cursor: " + std::to_string(rows) + " rows, sum " +
                                                    std::to_string(sum) + " not " + std::to_string(expected));
}

// A failing call leaves this thread's error information, with its text from the string table.
void ExerciseError(Failures& failures) {
  CComPtr<IVDMPropertyBag> bag = New<IVDMPropertyBag>(CLSID_PropertyBag);
  CComVariant null;
  // Setting the tag directly is fine on a fresh variant, which owns nothing that would need
  // freeing.
  null.vt = VT_NULL;
  // Clears whatever an earlier call left on this thread, so a description found afterwards must
  // come from the call below.
  SetErrorInfo(0, nullptr);
  const HRESULT hr = bag->put_Item(CComBSTR(u"v"), null);
  CComPtr<IErrorInfo> info;
  CComBSTR description;
  // GetErrorInfo also removes the object from the thread, so it can be fetched only once per
  // failure. The information is kept per thread, so errors provoked by the other workers don't
  // appear here.
  const bool described = GetErrorInfo(0, &info) == S_OK && info && info->GetDescription(&description) == S_OK &&
                         description.Length() > 0;
  failures.Check(hr == E_INVALIDARG && described, "error information of a failed call");
}

class StressTest : public quodex::test::QuodexServerTest {};

TEST_F(StressTest, EightThreadsUseTheirOwnObjectsWhileTwoUseTheRegistry) {
  Failures failures;
  // One deadline for all ten threads, taken before the first one starts. The steady clock isn't
  // moved by changes to the system time.
  const Clock::time_point end = Clock::now() + RunTime();
  std::vector<std::thread> threads;
  // One slot per worker, sized before any thread starts and never resized, so each worker can
  // write its own element without a lock. The test's thread reads them only after the joins.
  std::vector<long> rounds(8, 0);

  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it; everything else is by
    // reference and outlives the threads, which are joined before the test returns.
    threads.emplace_back([&, t] {
      ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // The deadline is tested after a round, so each worker completes at least one however short
      // the time, and a round already begun runs to its end.
      do {
        // Round 5 of thread 3 gets 3005. Past 1000 rounds a thread reaches its neighbour's
        // numbers, which does no harm: they only vary contents, and no object is shared.
        const int n = t * 1000 + static_cast<int>(rounds[t]);
        // The COM pointers live inside the called functions, so all are released before this
        // thread calls CoUninitialize. Keep new ones out of the thread body's own scope.
        for (const Family& family : Families()) Exercise(family, n, failures);
        ExerciseCursors(n, failures);
        ExerciseError(failures);
        ++rounds[t];
      } while (Clock::now() < end);
      ::CoUninitialize();
    });
  }

  // One thread registers the server again and again; the other reads what registration wrote and
  // writes and reads keys of its own.
  OLECHAR clsidText[40] = {};
  // The text form of a GUID with braces is 38 characters, 39 with the terminator, so 40 is enough.
  StringFromGUID2(CLSID_Database, clsidText, 40);
  const std::u16string serverKey = u"CLSID\\" + std::u16string(clsidText) + u"\\InprocServer32";
  const std::u16string library(server().path().begin(), server().path().end());
  threads.emplace_back([&] {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    do {
      // Runs while the workers create objects and the next thread reads these keys. That reader
      // expects a complete path every time, so registering again must not remove or blank the key
      // even briefly.
      failures.Check(server().Register() == S_OK, "registering the server");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // registration is rare; others run between
    } while (Clock::now() < end);
    ::CoUninitialize();
  });
  threads.emplace_back([&] {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int i = 0;
    do {
      CLSID clsid{};
      failures.Check(CLSIDFromProgID(u"TalveroReports.Database", &clsid) == S_OK && clsid == CLSID_Database,
                     "the ProgID's class");
      // Starts null so the close below is skipped when the open fails.
      HKEY key = nullptr;
      OLECHAR path[4096] = {};
      // Counted in bytes, not characters, and overwritten by the query with the length it read, so
      // it is set anew each round.
      DWORD size = sizeof(path);
      // The null value name asks for the key's default value. The checks run in order, so the
      // query happens only with an open key.
      failures.Check(RegOpenKeyExW(HKEY_CLASSES_ROOT, serverKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS &&
                         RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) ==
                             ERROR_SUCCESS &&
                         std::u16string(path) == library,
                     "the server's path as registered");
      if (key != nullptr) RegCloseKey(key);
      key = nullptr;
      // Creates the key on the first round and opens the existing one on later rounds.
      failures.Check(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QuodexStress", 0, nullptr, 0, KEY_ALL_ACCESS,
                                     nullptr, &key, nullptr) == ERROR_SUCCESS,
                     "creating a key");
      // Incremented before use, so the values run 1, 2, 3 and so on. A value left from the round
      // before can't match, nor can the 0 that `read` starts with.
      const DWORD written = static_cast<DWORD>(++i);
      DWORD read = 0;
      // The path query left its own length here, so it must be set back to the 4 bytes of a DWORD.
      size = sizeof(read);
      DWORD type = 0;
      failures.Check(RegSetValueExW(key, u"Round", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written),
                                    sizeof(written)) == ERROR_SUCCESS &&
                         RegQueryValueExW(key, u"Round", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) ==
                             ERROR_SUCCESS &&
                         type == REG_DWORD && read == written,
                     "a value written and read back");
      RegCloseKey(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    // Runs once after the loop, so the key persists between rounds but isn't left in the registry
    // when the test ends.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\QuodexStress");
    ::CoUninitialize();
  });

  // Every thread must be joined before the results are read: the joins make the unlocked `rounds`
  // safe to read and keep the captured locals alive long enough.
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(failures.None()) << failures.Report();
  for (int t = 0; t < 8; ++t) EXPECT_GT(rounds[t], 0) << "thread " << t;
  // Printed for information only, to show how much work fitted into the time; nothing is checked
  // against it.
  std::printf("rounds per thread:");
  for (long r : rounds) std::printf(" %ld", r);
  std::printf("\n");
}

}  // namespace
