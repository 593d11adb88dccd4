// DataSet: the three collections made on first read, copies and comparisons, both XML roads
// through real text with filled and fresh rowsets, and a script client by name.
#include <functional>
#include <string>

#include "support/class_that_fails.h"
#include "support/dispatch_call.h"
#include "test_rowsetwrite_support.h"

namespace dstest {
namespace {

using namespace rwtest;
using quodex::test::ClassThatFails;
using quodex::test::DispatchCall;
using quodex::test::ErrorDescription;
namespace roads = quodex::test::roads;

// The tag names of the element's child elements, joined by spaces.
std::string ChildNames(IXMLDOMElement* element) { return quodex::test::XmlDoc::ChildElementNames(element); }

// A template because the collection interfaces are matched only by having get_Count. Callers pass
// the raw pointer, as in tables.p, since List cannot be deduced from a CComPtr.
template <class List>
LONG CountOf(List* list) {
  // No collection has -1 items, so a count that was never written cannot pass for an empty one.
  LONG count = -1;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  return count;
}

// Compares COM identity: only the pointers obtained for IUnknown are sure to be equal for one
// object, whatever interfaces the callers hold. Two nulls count as the same, so callers that need
// an object check for null as well.
bool Same(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> ia, ib;
  if (a != nullptr) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia));
  if (b != nullptr) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib));
  return ia == ib;
}

// Builds data sets and sends them through either XML road. The helpers return values, which rules
// out the ASSERT macros, so a failed step is recorded and the test goes on with what it got.
class DataSetTest : public RowsetWriteTest {
 protected:
  CComPtr<IVDMDataSet> NewDataSet() { return Create<IVDMDataSet>(CLSID_DataSet); }

  CComPtr<IVDMTable> Table(const OLECHAR* alias) {
    CComPtr<IVDMTable> table = Create<IVDMTable>(CLSID_Table);
    EXPECT_EQ(table->put_Alias(CComBSTR(alias)), S_OK);
    return table;
  }

  // Two tables, a link from Orders to Customers and one filled rowset per table, the orders'
  // with a blob column.
  CComPtr<IVDMDataSet> TwoTables() {
    CComPtr<IVDMDataSet> data = NewDataSet();
    CComPtr<IVDMTables> tables;
    // The getter hands out the collection the data set itself holds, so adding to it changes the
    // data set and no put is needed.
    EXPECT_EQ(data->get_Tables(&tables), S_OK);
    EXPECT_EQ(tables->Add(Table(u"Orders")), S_OK);
    EXPECT_EQ(tables->Add(Table(u"Customers")), S_OK);
    // The link refers to its tables by alias only, so these strings must match the two aliases
    // added above.
    CComPtr<IVDMTableLink> link = Create<IVDMTableLink>(CLSID_TableLink);
    EXPECT_EQ(link->put_SourceTableAlias(CComBSTR(u"Orders")), S_OK);
    EXPECT_EQ(link->put_TargetTableAlias(CComBSTR(u"Customers")), S_OK);
    CComPtr<IVDMTableLinks> links;
    EXPECT_EQ(data->get_TableLinks(&links), S_OK);
    EXPECT_EQ(links->Add(link), S_OK);
    CComPtr<IVDMRowsets> rowsets;
    EXPECT_EQ(data->get_Rowsets(&rowsets), S_OK);
    // The blob contains 0x00 and 0xFF, bytes that would not survive being handled as plain text.
    // This rowset is added first, so it is item 0 when a test looks for the orders.
    EXPECT_EQ(rowsets->Add(MakeRowset({{u"Id", tvFieldValueTypeInt32sField, 4},
                                       {u"Scan", tvFieldValueTypeBlobField, 16}},
                                      {{{{I4(1), Blob({0x00, 0xFF, 0x10})}, {I4(2), Blob({0x7F})}}, 0}})),
              S_OK);
    // The ampersand and the angle brackets are markup in XML, so these names come back intact only
    // if saving escapes them.
    EXPECT_EQ(rowsets->Add(MakeRowset({{u"Name", tvFieldValueTypeStringField, 20}},
                                      {{{{Str(u"Ann & Co")}, {Str(u"<Bob>")}}, 0}})),
              S_OK);
    return data;
  }

  // The data set saved on the document road and loaded into a new one.
  CComPtr<IVDMDataSet> ThroughDom(IVDMDataSet* data, roads::Doc* saved = nullptr) {
    // The saved document is handed out through the optional argument, for tests that also look at
    // its elements and attributes.
    roads::Doc doc = roads::SaveDom(data);
    EXPECT_EQ(doc.hr, S_OK);
    CComPtr<IVDMDataSet> loaded = NewDataSet();
    EXPECT_EQ(roads::LoadDom(loaded, doc.root), S_OK);
    if (saved != nullptr) *saved = doc;
    return loaded;
  }

  // The same round trip over the streaming road. The XML text goes to the optional argument and is
  // printed if loading fails.
  CComPtr<IVDMDataSet> ThroughStream(IVDMDataSet* data, std::string* xml = nullptr) {
    std::string text;
    EXPECT_EQ(roads::SaveStream(data, &text), S_OK);
    CComPtr<IVDMDataSet> loaded = NewDataSet();
    EXPECT_EQ(roads::LoadStream(loaded, text), S_OK) << text;
    if (xml != nullptr) *xml = text;
    return loaded;
  }
};

TEST_F(DataSetTest, EachCollectionIsMadeEmptyOnFirstReadAndKept) {
  CComPtr<IVDMDataSet> data = NewDataSet();
  CComPtr<IVDMTables> tables1, tables2;
  ASSERT_EQ(data->get_Tables(&tables1), S_OK);
  ASSERT_EQ(data->get_Tables(&tables2), S_OK);
  // The null check matters because Same would also accept two null pointers.
  EXPECT_TRUE(tables1 && Same(tables1, tables2));
  EXPECT_EQ(CountOf(tables1.p), 0);
  EXPECT_EQ(data->get_Rowsets(nullptr), E_POINTER);

  // A put replaces the collection; NULL makes the next read make a fresh one.
  CComPtr<IVDMRowsets> mine = Create<IVDMRowsets>(CLSID_Rowsets);
  // The data set keeps this very object and not a copy, which the identity check below confirms.
  ASSERT_EQ(data->put_Rowsets(mine), S_OK);
  CComPtr<IVDMRowsets> held;
  ASSERT_EQ(data->get_Rowsets(&held), S_OK);
  EXPECT_TRUE(Same(held, mine));
  ASSERT_EQ(data->put_Rowsets(nullptr), S_OK);
  // The address operator of CComPtr exposes the raw pointer, so the old reference must be given up
  // before held is filled again.
  held.Release();
  ASSERT_EQ(data->get_Rowsets(&held), S_OK);
  // The variable mine still holds the old collection, so a new one cannot happen to get the same
  // address.
  EXPECT_TRUE(held && !Same(held, mine));

  CComBSTR name;
  EXPECT_EQ(data->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.DataSet");
}

TEST_F(DataSetTest, ComparisonsMakeTheCollectionsCopiesShareOrCloneWhatIsHeld) {
  // Two new data sets are equal, and the comparison made all three collections of both.
  CComPtr<IVDMDataSet> a = NewDataSet();
  CComPtr<IVDMDataSet> b = NewDataSet();
  // Comparing is not free of side effects: it reads all three collections on both sides, and a
  // read makes whatever is not there yet.
  EXPECT_TRUE(Equal(a, b));
  for (IVDMDataSet* side : {a.p, b.p}) {
    // With this flag a collection that was never made leaves no element, while an empty one that
    // exists does. The names therefore show which collections were made.
    roads::Doc doc = roads::SaveDom(side, quodex::host::kPersistSkipEmpty);
    EXPECT_EQ(ChildNames(doc.root), "Tables TableLinks Rowsets");
  }

  // Each collection alone makes a difference, in both directions.
  const std::function<void(IVDMDataSet*)> changes[] = {
      [this](IVDMDataSet* d) {
        // The results are not checked here; a change that failed would leave the data sets equal
        // and fail the comparison in the loop below.
        CComPtr<IVDMTables> t;
        d->get_Tables(&t);
        t->Add(Table(u"Extra"));
      },
      [this](IVDMDataSet* d) {
        CComPtr<IVDMTableLinks> l;
        d->get_TableLinks(&l);
        // The link has no aliases set, but one more item is enough to make the collections differ.
        l->Add(Create<IVDMTableLink>(CLSID_TableLink));
      },
      [this](IVDMDataSet* d) {
        CComPtr<IVDMRowsets> r;
        d->get_Rowsets(&r);
        r->Add(Create<IVDMRowset>(CLSID_Rowset));
      },
  };
  CComPtr<IVDMDataSet> source = TwoTables();
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    CComPtr<IVDMDataSet> other;
    // A new clone for each pass keeps the changes from adding up. It must be deep: a shallow one
    // shares the collections, so the change would reach the source too and both would stay equal.
    ASSERT_EQ(source->Clone(VARIANT_TRUE, &other), S_OK);
    EXPECT_TRUE(Equal(source, other));
    changes[i](other);
    EXPECT_FALSE(Equal(source, other));
    EXPECT_FALSE(Equal(other, source));
  }

  CComPtr<IVDMTables> tables;
  CComPtr<IVDMTableLinks> links;
  CComPtr<IVDMRowsets> rowsets;
  ASSERT_EQ(source->get_Tables(&tables), S_OK);
  ASSERT_EQ(source->get_TableLinks(&links), S_OK);
  ASSERT_EQ(source->get_Rowsets(&rowsets), S_OK);
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMDataSet> clone;
    ASSERT_EQ(source->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &clone), S_OK);
    EXPECT_TRUE(Equal(source, clone));
    CComPtr<IVDMTables> t;
    CComPtr<IVDMTableLinks> l;
    CComPtr<IVDMRowsets> r;
    ASSERT_EQ(clone->get_Tables(&t), S_OK);
    ASSERT_EQ(clone->get_TableLinks(&l), S_OK);
    ASSERT_EQ(clone->get_Rowsets(&r), S_OK);
    // A shallow clone holds the same collection objects as the source, a deep one holds its own.
    EXPECT_EQ(Same(t, tables), !deep);
    EXPECT_EQ(Same(l, links), !deep);
    EXPECT_EQ(Same(r, rowsets), !deep);
    CComPtr<IVDMRowset> mine, theirs;
    ASSERT_EQ(rowsets->get_Item(0, &mine), S_OK);
    ASSERT_EQ(r->get_Item(0, &theirs), S_OK);
    // A deep clone goes below the collections: the rowsets inside are new objects too, so changing
    // one leaves the source alone.
    EXPECT_EQ(Same(mine, theirs), !deep);
  }

  // A data set that never read its Rowsets copies it as NULL: the target drops its own and
  // makes an empty one on its next read.
  CComPtr<IVDMDataSet> partial = NewDataSet();
  // Reading Tables makes that collection only; TableLinks and Rowsets stay unmade in this data
  // set.
  CComPtr<IVDMTables> partialTables;
  ASSERT_EQ(partial->get_Tables(&partialTables), S_OK);
  // Starts with all three collections filled, so finding only Tables afterwards proves that the
  // copy dropped the other two.
  CComPtr<IVDMDataSet> target = TwoTables();
  ASSERT_EQ(partial->CopyTo(target, VARIANT_TRUE), S_OK);
  // Has to come before the get_Rowsets call below, which would make the missing collection and add
  // its element.
  roads::Doc doc = roads::SaveDom(target, quodex::host::kPersistSkipEmpty);
  EXPECT_EQ(ChildNames(doc.root), "Tables");
  CComPtr<IVDMRowsets> made;
  ASSERT_EQ(target->get_Rowsets(&made), S_OK);
  EXPECT_EQ(CountOf(made.p), 0);
}

TEST_F(DataSetTest, ACollectionThatCannotBeMadeIsNamedInTheError) {
  // Pairs the class whose creation is made to fail with the getter that needs it and the ending
  // the error description must have.
  struct Case {
    const CLSID* failing;
    std::function<HRESULT(IVDMDataSet*)> read;
    std::string context;
  };
  const Case cases[] = {
      {&CLSID_Tables, [](IVDMDataSet* d) { CComPtr<IVDMTables> l; return d->get_Tables(&l); }, " - Tables"},
      {&CLSID_TableLinks, [](IVDMDataSet* d) { CComPtr<IVDMTableLinks> l; return d->get_TableLinks(&l); },
       " - TableLinks"},
      {&CLSID_Rowsets, [](IVDMDataSet* d) { CComPtr<IVDMRowsets> l; return d->get_Rowsets(&l); }, " - Rowsets"},
  };
  // One data set serves all cases. A collection made at the end of one case stays, so the next
  // case fails only for its own class.
  CComPtr<IVDMDataSet> data = NewDataSet();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    {
      // Lives only inside these braces, so the read after them can create the class again.
      ClassThatFails failing(*c.failing);
      // Removes any earlier error object, so the description below belongs to this failed read.
      SetErrorInfo(0, nullptr);
      EXPECT_EQ(c.read(data), E_ACCESSDENIED);
      const std::string description = ErrorDescription();
      // The length is tested first because the subtraction is unsigned and would wrap for a short
      // description. It must be strictly longer than the ending: the ending for Tables has 9
      // characters, so at least 10 are needed, with some text before it.
      EXPECT_TRUE(description.size() > c.context.size() &&
                  description.compare(description.size() - c.context.size(), c.context.size(), c.context) == 0)
          << description;
      VARIANT_BOOL equal = VARIANT_TRUE;
      // Comparing has to make the missing collection as well, so it passes on the same error and
      // does not merely answer that the two differ.
      EXPECT_EQ(data->Equals(NewDataSet(), &equal), E_ACCESSDENIED);
    }
    // Nothing was kept: the next read tries again.
    EXPECT_EQ(c.read(data), S_OK);
  }
}

TEST_F(DataSetTest, TablesLinksAndFilledRowsetsComeBackEqualOnBothRoadsInTheirOrder) {
  CComPtr<IVDMDataSet> source = TwoTables();
  // Set in the other order: the saved order stays Tables, TableLinks, Rowsets.
  CComPtr<IVDMDataSet> data = NewDataSet();
  CComPtr<IVDMRowsets> rowsets;
  CComPtr<IVDMTableLinks> links;
  CComPtr<IVDMTables> tables;
  ASSERT_EQ(source->get_Rowsets(&rowsets), S_OK);
  ASSERT_EQ(source->get_TableLinks(&links), S_OK);
  ASSERT_EQ(source->get_Tables(&tables), S_OK);
  // The puts run in reverse, so an order taken from the calls would show up in the saved names.
  // The collections are shared with source, not copied.
  ASSERT_EQ(data->put_Rowsets(rowsets), S_OK);
  ASSERT_EQ(data->put_TableLinks(links), S_OK);
  ASSERT_EQ(data->put_Tables(tables), S_OK);

  roads::Doc saved;
  CComPtr<IVDMDataSet> viaDom = ThroughDom(data, &saved);
  EXPECT_EQ(ChildNames(saved.root), "Tables TableLinks Rowsets");
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  EXPECT_TRUE(Equal(data, viaDom));
  EXPECT_TRUE(Equal(viaDom, data));

  std::string xml;
  CComPtr<IVDMDataSet> viaStream = ThroughStream(data, &xml);
  // Widening byte by byte is right only for ASCII, which the values from TwoTables are.
  EXPECT_EQ(ChildNames(roads::ParseXml(std::u16string(xml.begin(), xml.end())).root), "Tables TableLinks Rowsets");
  EXPECT_TRUE(Equal(data, viaStream));

  // The blob came back byte for byte.
  CComPtr<IVDMRowsets> readRowsets;
  // Looks at the blob itself in the loaded data set, so the check does not rest on the comparison
  // alone.
  ASSERT_EQ(viaStream->get_Rowsets(&readRowsets), S_OK);
  CComPtr<IVDMRowset> orders;
  ASSERT_EQ(readRowsets->get_Item(0, &orders), S_OK);
  CComPtr<IVDMRecordBatches> batches;
  ASSERT_EQ(orders->get_RecordBatches(&batches), S_OK);
  CComPtr<IVDMRecordBatch> batch;
  ASSERT_EQ(batches->get_Item(0, &batch), S_OK);
  EXPECT_TRUE(SameRows(RowsOf(batch), {{I4(1), Blob({0x00, 0xFF, 0x10})}, {I4(2), Blob({0x7F})}}));
}

TEST_F(DataSetTest, NewAndFreshContentSavesAndLoads) {
  // A new data set writes its version and no collection content, and reads back empty.
  CComPtr<IVDMDataSet> fresh = NewDataSet();
  roads::Doc saved;
  // The data set is saved before anything reads its collections, so none of the three has been
  // made yet.
  CComPtr<IVDMDataSet> loaded = ThroughDom(fresh, &saved);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  for (const OLECHAR* name : {u"Tables", u"TableLinks", u"Rowsets"}) {
    SCOPED_TRACE(Narrow(name));
    auto children = saved.Children(name);
    ASSERT_EQ(children.size(), 1u);
    // Without the skip flag an unmade collection is still written as one empty element; the
    // missing type attribute marks that no object was there.
    EXPECT_FALSE(roads::Doc::HasAttribute(children[0], u"xsi:type"));
    EXPECT_EQ(ChildNames(children[0]), "");
  }
  CComPtr<IVDMTables> tables;
  // Nothing was loaded for Tables, so this read makes the empty collection.
  ASSERT_EQ(loaded->get_Tables(&tables), S_OK);
  EXPECT_EQ(CountOf(tables.p), 0);
  // The argument is evaluated first, so the stream is also written before Equal makes the
  // collections of the fresh data set.
  EXPECT_TRUE(Equal(fresh, ThroughStream(fresh)));

  // A rowset that is not filled yet travels too.
  CComPtr<IVDMDataSet> data = NewDataSet();
  CComPtr<IVDMRowsets> rowsets;
  ASSERT_EQ(data->get_Rowsets(&rowsets), S_OK);
  // This rowset gets neither fields nor batches, so the round trip covers its unfilled state.
  ASSERT_EQ(rowsets->Add(Create<IVDMRowset>(CLSID_Rowset)), S_OK);
  // Both round trips finish before the loop body runs, so both save the data set before Equal
  // makes its other two collections.
  for (CComPtr<IVDMDataSet> back : {ThroughDom(data), ThroughStream(data)}) {
    CComPtr<IVDMRowsets> read;
    ASSERT_EQ(back->get_Rowsets(&read), S_OK);
    EXPECT_EQ(CountOf(read.p), 1);
    EXPECT_TRUE(Equal(data, back));
  }
}

TEST_F(DataSetTest, AChildOfTheWrongKindLoadsAsNull) {
  CComPtr<IVDMDataSet> source = TwoTables();
  roads::Doc saved = roads::SaveDom(source);
  auto tables = saved.Children(u"Tables");
  ASSERT_EQ(tables.size(), 1u);
  // Names a class that exists but is of another kind, so the element no longer describes something
  // that can serve as Tables.
  ASSERT_EQ(tables[0]->setAttribute(CComBSTR(u"xsi:type"), CComVariant(u"TalveroReports.TableLinks")), S_OK);
  CComBSTR text;
  ASSERT_EQ(saved.doc->get_xml(&text), S_OK);
  CComPtr<IVDMDataSet> loaded = NewDataSet();
  // The load as a whole succeeds on this road. The source had two tables, so the count of 0 below
  // means the child was dropped and the read made an empty collection.
  ASSERT_EQ(roads::LoadDomText(loaded, Text(text)), S_OK);
  CComPtr<IVDMTables> read;
  ASSERT_EQ(loaded->get_Tables(&read), S_OK);
  EXPECT_EQ(CountOf(read.p), 0);
  CComPtr<IVDMTableLinks> links;
  ASSERT_EQ(loaded->get_TableLinks(&links), S_OK);
  // The neighbouring element is unaffected: the one link from TwoTables is still there.
  EXPECT_EQ(CountOf(links.p), 1);

  // On the streaming road the value event fails with the request's code.
  std::string xml;
  ASSERT_EQ(roads::SaveStream(source, &xml), S_OK);
  // The quotes are part of the search text, so only a whole attribute value matches.
  const std::string type = "\"TalveroReports.Tables\"";
  const size_t at = xml.find(type);
  // Stops here if the type was not found, because replacing at npos would throw.
  ASSERT_NE(at, std::string::npos) << xml;
  xml.replace(at, type.size(), "\"TalveroReports.TableLinks\"");
  // Here the wrong kind fails the whole load, where the document road only loses that child.
  EXPECT_EQ(roads::LoadStream(NewDataSet(), xml), E_NOINTERFACE);
}

TEST_F(DataSetTest, AScriptClientWalksTheRowsetsByName) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.DataSet", &clsid), S_OK);
  // Only IDispatch is requested, so all later access has to go through member names, as it would
  // from a script.
  CComPtr<IDispatch> data = Create<IDispatch>(clsid);
  ASSERT_TRUE(data);
  DispatchCall d(data);
  CComVariant tables, rowsets;
  ASSERT_EQ(d.Invoke(u"Tables", DISPATCH_PROPERTYGET, {}, &tables), S_OK);
  ASSERT_EQ(d.Invoke(u"Rowsets", DISPATCH_PROPERTYGET, {}, &rowsets), S_OK);
  ASSERT_EQ(tables.vt, VT_DISPATCH);
  ASSERT_EQ(rowsets.vt, VT_DISPATCH);
  CComVariant count;
  ASSERT_EQ(DispatchCall(tables.pdispVal).Invoke(u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 0);

  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.Rowset", &clsid), S_OK);
  // The two sizes differ, so they identify the rowsets and their order when they are read back.
  for (LONG size : {10, 20}) {
    CComPtr<IDispatch> rowset = Create<IDispatch>(clsid);
    ASSERT_EQ(DispatchCall(rowset).Invoke(u"BatchSize", DISPATCH_PROPERTYPUT, {CComVariant(size)}, nullptr), S_OK);
    ASSERT_EQ(DispatchCall(rowsets.pdispVal).Invoke(u"Add", DISPATCH_METHOD, {CComVariant(rowset)}, nullptr), S_OK);
  }
  CComVariant enumerator;
  ASSERT_EQ(DispatchCall(rowsets.pdispVal).Invoke(u"_NewEnum", DISPATCH_PROPERTYGET, {}, &enumerator), S_OK);
  // Either type will do: IDispatch derives from IUnknown and both pointers share the variant's
  // storage, so punkVal can be read in both cases.
  ASSERT_TRUE(enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH);
  CComPtr<IEnumVARIANT> walk = roads::As<IEnumVARIANT>(enumerator.punkVal);
  ASSERT_TRUE(walk);
  std::vector<LONG> sizes;
  for (;;) {
    // Declared inside the loop, so each pass gives Next an empty variant and releases the rowset
    // afterwards.
    CComVariant item;
    ULONG fetched = 0;
    // Past the last item Next no longer answers S_OK, which ends the walk.
    if (walk->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
    ASSERT_EQ(item.vt, VT_DISPATCH);
    CComVariant size;
    ASSERT_EQ(DispatchCall(item.pdispVal).Invoke(u"BatchSize", DISPATCH_PROPERTYGET, {}, &size), S_OK);
    sizes.push_back(size.lVal);
  }
  // The enumerator returns the rowsets in the order they were added, each with the size that was
  // set by name.
  EXPECT_EQ(sizes, (std::vector<LONG>{10, 20}));
}

}  // namespace
}  // namespace dstest
