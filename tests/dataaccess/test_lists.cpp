// The record, batch and rowset lists and the rowset metadata: what the items' own rules make of
// the collection family, the metadata's field list, copies, comparisons and both XML roads.
#include <gtest/gtest.h>

#include <string>

#include "support/dispatch_call.h"
#include "support/xml_roads.h"
#include "test_batch_support.h"

using namespace datest;
namespace roads = quodex::test::roads;

namespace {

class ListsTest : public DataAccessTest {
 protected:
  // Not a passive read: asking metadata without a list makes one and stores it. A test that needs
  // the unread state must not call this first.
  static CComPtr<IVDMFields> FieldsOf(IVDMRowsetMetaData* metaData) {
    CComPtr<IVDMFields> fields;
    EXPECT_EQ(metaData->get_DataFields(&fields), S_OK);
    return fields;
  }
  // Goes through IDispatch so that one helper serves the differently typed lists. A result that is
  // not a VT_I4 gives -1, so a failed call cannot pass for an empty list.
  static LONG CountOf(IDispatch* list) {
    CComVariant count;
    EXPECT_EQ(quodex::test::DispatchCall(list).Invoke(u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    return count.vt == VT_I4 ? count.lVal : -1;
  }

  CComPtr<IVDMRowsetMetaData> NewMetaData() { return Create<IVDMRowsetMetaData>(CLSID_RowsetMetaData); }
  CComPtr<IVDMRecordBatches> BatchList(std::initializer_list<CComPtr<IVDMRecordBatch>> batches) {
    CComPtr<IVDMRecordBatches> list = Create<IVDMRecordBatches>(CLSID_RecordBatches);
    // The loop borrows raw pointers; the smart pointers in the initializer list keep the batches
    // alive until the call ends.
    for (IVDMRecordBatch* batch : batches) EXPECT_EQ(list->Add(batch), S_OK);
    return list;
  }
  CComPtr<IVDMField> NamedField(const OLECHAR* name, TvFieldValueTypeEnum type) {
    CComPtr<IVDMField> field = Create<IVDMField>(CLSID_DBField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_Type(type), S_OK);
    return field;
  }
};

TEST_F(ListsTest, EachListHasItsNameAndTheFamilysIndexRules) {
  struct Case {
    const CLSID* clsid;
    const char16_t* progId;
  };
  for (const Case& c : {Case{&CLSID_Records, u"TalveroReports.Records"},
                        Case{&CLSID_RecordBatches, u"TalveroReports.RecordBatches"},
                        Case{&CLSID_Rowsets, u"TalveroReports.Rowsets"}}) {
    CComPtr<IDispatch> list = Create<IDispatch>(*c.clsid);
    ASSERT_TRUE(list);
    CComVariant name;
    EXPECT_EQ(quodex::test::DispatchCall(list).Invoke(u"ClassName", DISPATCH_PROPERTYGET, {}, &name), S_OK);
    EXPECT_EQ(roads::Text(name.bstrVal), c.progId);
    // Zeroed first, so a failed lookup leaves a value that matches none of the expected classes.
    CLSID byName{};
    EXPECT_EQ(CLSIDFromProgID(c.progId, &byName), S_OK);
    EXPECT_TRUE(IsEqualCLSID(byName, *c.clsid));
    EXPECT_EQ(CountOf(list), 0);
  }
  CComPtr<IVDMRowsets> rowsets = Create<IVDMRowsets>(CLSID_Rowsets);
  ASSERT_EQ(rowsets->Add(Create<IVDMRowset>(CLSID_Rowset)), S_OK);
  CComPtr<IVDMRowset> item;
  // Reading and removing refuse a bad index with different codes: DISP_E_BADINDEX here,
  // E_INVALIDARG below.
  EXPECT_EQ(rowsets->get_Item(-1, &item), DISP_E_BADINDEX);
  CComPtr<IVDMRecords> records = Create<IVDMRecords>(CLSID_Records);
  ASSERT_EQ(records->Add(MakeRecord({I4(1)})), S_OK);
  // With one record the sole valid index is 0, so 1 is the first one past the end.
  EXPECT_EQ(records->Remove(1), E_INVALIDARG);
  EXPECT_EQ(records->Remove(0), S_OK);
}

TEST_F(ListsTest, BatchListsCopyAndCompareBatchByBatch) {
  CComPtr<IVDMRecordBatches> source = BatchList({MakeBatch({{I4(1)}, {Str(u"x")}}, 0), MakeBatch({{I4(2)}}, 100)});
  CComPtr<IVDMRecordBatches> deep;
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_TRUE(Equal(deep, source));
  for (LONG i = 0; i < 2; ++i) {
    CComPtr<IVDMRecordBatch> mine, theirs;
    source->get_Item(i, &mine);
    deep->get_Item(i, &theirs);
    // Compares pointers: a deep copy must hold batch objects of its own, while the next line
    // requires the same rows in them.
    EXPECT_NE(mine, theirs) << "new batches";
    EXPECT_TRUE(SameRows(RowsOf(theirs), RowsOf(mine)));
  }
  CComPtr<IVDMRecordBatches> shallow;
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &shallow), S_OK);
  CComPtr<IVDMRecordBatch> a, b;
  source->get_Item(1, &a);
  shallow->get_Item(1, &b);
  // The shallow copy is a new list around the same batch objects, so index 1 gives the identical
  // pointer.
  EXPECT_EQ(a, b);

  // Empty batches compare by their keys.
  EXPECT_TRUE(Equal(BatchList({MakeBatch({}, 4)}), BatchList({MakeBatch({}, 4)})));
  EXPECT_FALSE(Equal(BatchList({MakeBatch({}, 4)}), BatchList({MakeBatch({}, 5)})));
  // The keys are left at their default on both sides, so the differing rows, 1 against 2, decide
  // the result.
  EXPECT_FALSE(Equal(BatchList({MakeBatch({{I4(1)}})}), BatchList({MakeBatch({{I4(2)}})})));
  EXPECT_TRUE(Equal(source, source));
}

TEST_F(ListsTest, TheMetaDataMakesItsFieldListOnFirstRead) {
  CComPtr<IVDMRowsetMetaData> metaData = NewMetaData();
  CComPtr<IVDMFields> fields = FieldsOf(metaData);
  ASSERT_TRUE(fields);
  EXPECT_EQ(CountOf(fields), 0);
  EXPECT_EQ(FieldsOf(metaData), fields) << "the same list on every read";
  // Putting null drops the stored list; it does not leave the metadata without one for good, as
  // the next read makes another.
  ASSERT_EQ(metaData->put_DataFields(nullptr), S_OK);
  CComPtr<IVDMFields> again = FieldsOf(metaData);
  // The comparison is sound because fields still holds the first list. Had that been released, the
  // new list could have been given the same address.
  EXPECT_TRUE(again && again != fields);
  EXPECT_EQ(metaData->get_DataFields(nullptr), E_POINTER);
  CComBSTR name;
  EXPECT_EQ(metaData->get_ClassName(&name), S_OK);
  EXPECT_EQ(roads::Text(name), u"TalveroReports.RowsetMetaData");
}

TEST_F(ListsTest, MetaDataCopiesAndComparisons) {
  // Comparing two new objects makes both lists; a shallow copy then shares the list.
  CComPtr<IVDMRowsetMetaData> a = NewMetaData();
  CComPtr<IVDMRowsetMetaData> b = NewMetaData();
  EXPECT_TRUE(Equal(a, b));
  CComPtr<IVDMRowsetMetaData> shallow = NewMetaData();
  // Must follow the comparison: with a still unread, the copy would get no list and the two reads
  // below would make two different ones.
  ASSERT_EQ(a->CopyTo(shallow, VARIANT_FALSE), S_OK);
  EXPECT_EQ(FieldsOf(shallow), FieldsOf(a));

  // Goes into the list that a already holds, so a now has one field and b none.
  ASSERT_EQ(FieldsOf(a)->Add(NamedField(u"id", tvFieldValueTypeInt32sField)), S_OK);
  EXPECT_FALSE(Equal(a, b));
  CComPtr<IVDMRowsetMetaData> deep;
  ASSERT_EQ(a->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_NE(FieldsOf(deep), FieldsOf(a));
  EXPECT_TRUE(Equal(deep, a));

  // A copy of an object that never read its list gives the target none.
  CComPtr<IVDMRowsetMetaData> unread = NewMetaData();
  // Keeps b's old list alive, so that the pointer comparison below cannot be fooled by a reused
  // address.
  CComPtr<IVDMFields> before = FieldsOf(b);
  ASSERT_EQ(unread->CopyTo(b, VARIANT_TRUE), S_OK);
  EXPECT_NE(FieldsOf(b), before);
  EXPECT_EQ(CountOf(FieldsOf(b)), 0);
}

TEST_F(ListsTest, MetaDataWithTwoFieldsRoundTripsOnBothRoads) {
  CComPtr<IVDMRowsetMetaData> metaData = NewMetaData();
  // Both adds reach the same stored list even though it is fetched anew each time, which gives the
  // count of 2 checked after loading.
  ASSERT_EQ(FieldsOf(metaData)->Add(NamedField(u"id", tvFieldValueTypeInt32sField)), S_OK);
  ASSERT_EQ(FieldsOf(metaData)->Add(NamedField(u"name", tvFieldValueTypeStringField)), S_OK);

  roads::Doc saved = roads::SaveDom(metaData);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  ASSERT_EQ(saved.Children(u"DataFields").size(), 1u);
  CComPtr<IVDMRowsetMetaData> fromDom = NewMetaData();
  // Reading first gives the target a list to lose; holding on to it makes the later pointer
  // comparison valid.
  CComPtr<IVDMFields> old = FieldsOf(fromDom);
  ASSERT_EQ(roads::LoadDom(fromDom, saved.root), S_OK);
  EXPECT_NE(FieldsOf(fromDom), old);
  EXPECT_EQ(CountOf(FieldsOf(fromDom)), 2);
  EXPECT_TRUE(Equal(fromDom, metaData));

  std::string xml;
  ASSERT_EQ(roads::SaveStream(metaData, &xml), S_OK);
  EXPECT_NE(xml.find("DataFields"), std::string::npos) << xml;
  CComPtr<IVDMRowsetMetaData> fromStream = NewMetaData();
  ASSERT_EQ(roads::LoadStream(fromStream, xml), S_OK);
  EXPECT_TRUE(Equal(fromStream, metaData)) << xml;

  // An element without "DataFields" leaves no list: the next read makes an empty one.
  ASSERT_EQ(roads::LoadDomText(fromDom, u"<Root version=\"2\"/>"), S_OK);
  EXPECT_EQ(CountOf(FieldsOf(fromDom)), 0);
}

TEST_F(ListsTest, ARecordsListRoundTripsOnBothRoads) {
  CComPtr<IVDMRecords> records = Create<IVDMRecords>(CLSID_Records);
  ASSERT_EQ(records->Add(MakeRecord({I4(1), Str(u"one")})), S_OK);
  // The second record differs from the first in its value types and their order, so a loader that
  // carried types over from record to record would be noticed.
  ASSERT_EQ(records->Add(MakeRecord({Str(u"two"), CComVariant(2.5)})), S_OK);
  // Returns nothing, as the ASSERT macros require. A failed one leaves just this lambda, and the
  // test carries on.
  const auto check = [&](IVDMRecords* loaded) {
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(loaded->Equals(records, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    CComPtr<IVDMRecord> second;
    ASSERT_EQ(loaded->get_Item(1, &second), S_OK);
    EXPECT_TRUE(SameRow(ValuesOf(second), {Str(u"two"), CComVariant(2.5)}));
  };

  roads::Doc saved = roads::SaveDom(records);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(saved.Children(u"Record").size(), 2u) << "one element per record, no container";
  CComPtr<IVDMRecords> fromDom = Create<IVDMRecords>(CLSID_Records);
  // A record that loading must discard. Were the loaded ones appended, the list would hold 9,
  // "one", "two", and index 1 would give the "one" record instead of "two".
  ASSERT_EQ(fromDom->Add(MakeRecord({I4(9)})), S_OK);
  ASSERT_EQ(roads::LoadDom(fromDom, saved.root), S_OK);
  check(fromDom);

  std::string xml;
  ASSERT_EQ(roads::SaveStream(records, &xml), S_OK);
  CComPtr<IVDMRecords> fromStream = Create<IVDMRecords>(CLSID_Records);
  ASSERT_EQ(roads::LoadStream(fromStream, xml), S_OK);
  check(fromStream);
}

TEST_F(ListsTest, ABatchListPersistedOnItsOwnCarriesNoRows) {
  CComPtr<IVDMRecordBatches> batches = BatchList({MakeBatch({{I4(1)}}, 0)});
  roads::Doc saved = roads::SaveDom(batches);
  ASSERT_EQ(saved.hr, S_OK);
  std::vector<CComPtr<IXMLDOMElement>> items = saved.Children(u"RecordBatch");
  ASSERT_EQ(items.size(), 1u);
  // The item is written without a type name. On loading its place in the list survives, so the
  // count is 1, but the item there is null.
  EXPECT_EQ(roads::Doc::Attribute(items[0], u"xsi:type"), u"") << roads::Narrow(saved.xml);
  CComPtr<IVDMRecordBatches> loaded = Create<IVDMRecordBatches>(CLSID_RecordBatches);
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  ASSERT_EQ(CountOf(loaded), 1);
  CComPtr<IVDMRecordBatch> item;
  // An empty place is not an error: the call succeeds and hands back null, so callers have to
  // check the pointer as well as the result.
  EXPECT_EQ(loaded->get_Item(0, &item), S_OK);
  EXPECT_EQ(item, nullptr);

  std::string xml;
  ASSERT_EQ(roads::SaveStream(batches, &xml), S_OK);
  CComPtr<IVDMRecordBatches> streamed = Create<IVDMRecordBatches>(CLSID_RecordBatches);
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  ASSERT_EQ(CountOf(streamed), 1) << xml;
  // Empties the pointer before its address is taken again, since the expectation above does not
  // stop the test if an item did come back.
  item.Release();
  EXPECT_EQ(streamed->get_Item(0, &item), S_OK);
  EXPECT_EQ(item, nullptr);
}

}  // namespace
