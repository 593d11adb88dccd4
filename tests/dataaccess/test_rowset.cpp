// Rowset: its defaults, IsTotalRecordKnown, the children made on first read, copies and
// comparisons, and a script client reaching it by ProgID.
#include <gtest/gtest.h>

#include <functional>

#include "support/dispatch_call.h"
#include "test_batch_support.h"

using namespace datest;
using quodex::test::DispatchCall;

namespace {

class RowsetTest : public DataAccessTest {
 protected:
  CComPtr<IVDMRowset> NewRowset() { return Create<IVDMRowset>(CLSID_Rowset); }

  static CComPtr<IVDMRowsetMetaData> MetaOf(IVDMRowset* rowset) {
    CComPtr<IVDMRowsetMetaData> metaData;
    EXPECT_EQ(rowset->get_MetaData(&metaData), S_OK);
    return metaData;
  }
  static CComPtr<IVDMRecordBatches> BatchesOf(IVDMRowset* rowset) {
    CComPtr<IVDMRecordBatches> batches;
    EXPECT_EQ(rowset->get_RecordBatches(&batches), S_OK);
    return batches;
  }
};

TEST_F(RowsetTest, ANewRowsetHasItsDefaults) {
  CComPtr<IVDMRowset> rowset = NewRowset();
  LONG value = 99;
  EXPECT_EQ(rowset->get_TotalRecordCount(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(rowset->get_FirstRecordKey(&value), S_OK);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(rowset->get_BatchSize(&value), S_OK);
  EXPECT_EQ(value, 100);
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(rowset->get_IsRecordKeyConsecutive(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(rowset->get_IsTotalRecordKnown(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  CComBSTR name;
  EXPECT_EQ(rowset->get_ClassName(&name), S_OK);
  EXPECT_EQ(quodex::test::Text(name), u"TalveroReports.Rowset");

  for (auto get : {&IVDMRowset::get_TotalRecordCount, &IVDMRowset::get_FirstRecordKey, &IVDMRowset::get_BatchSize})
    EXPECT_EQ((rowset->*get)(nullptr), E_POINTER);
  EXPECT_EQ(rowset->get_IsTotalRecordKnown(nullptr), E_POINTER);
  EXPECT_EQ(rowset->get_IsRecordKeyConsecutive(nullptr), E_POINTER);
}

TEST_F(RowsetTest, TheTotalIsUnknownOnlyForTheLargestCountAndMinusOne) {
  CComPtr<IVDMRowset> rowset = NewRowset();
  const std::pair<LONG, VARIANT_BOOL> cases[] = {{2147483647, VARIANT_FALSE}, {-1, VARIANT_FALSE},
                                                 {0, VARIANT_TRUE},           {2147483646, VARIANT_TRUE},
                                                 {-2, VARIANT_TRUE},          {-2147483647 - 1, VARIANT_TRUE}};
  for (auto [count, known] : cases) {
    ASSERT_EQ(rowset->put_TotalRecordCount(count), S_OK);
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(rowset->get_IsTotalRecordKnown(&flag), S_OK);
    EXPECT_EQ(flag, known) << count;
  }
  // Any nonzero value is TRUE; zero and negative batch sizes are taken.
  ASSERT_EQ(rowset->put_IsRecordKeyConsecutive(5), S_OK);
  VARIANT_BOOL flag = 0;
  rowset->get_IsRecordKeyConsecutive(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  ASSERT_EQ(rowset->put_BatchSize(-3), S_OK);
  LONG size = 0;
  rowset->get_BatchSize(&size);
  EXPECT_EQ(size, -3);
}

TEST_F(RowsetTest, ChildrenAreMadeOnFirstReadAndAPutOfNullMakesANewOne) {
  CComPtr<IVDMRowset> rowset = NewRowset();
  CComPtr<IVDMRowsetMetaData> metaData = MetaOf(rowset);
  CComPtr<IVDMRecordBatches> batches = BatchesOf(rowset);
  ASSERT_TRUE(metaData && batches);
  EXPECT_EQ(MetaOf(rowset), metaData) << "the same object on every read";
  EXPECT_EQ(BatchesOf(rowset), batches);
  LONG count = -1;
  EXPECT_EQ(batches->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(rowset->put_MetaData(nullptr), S_OK);
  ASSERT_EQ(rowset->put_RecordBatches(nullptr), S_OK);
  EXPECT_TRUE(MetaOf(rowset) && MetaOf(rowset) != metaData);
  EXPECT_TRUE(BatchesOf(rowset) && BatchesOf(rowset) != batches);
  EXPECT_EQ(rowset->get_MetaData(nullptr), E_POINTER);
  EXPECT_EQ(rowset->get_RecordBatches(nullptr), E_POINTER);
}

TEST_F(RowsetTest, NewRowsetsCompareEqualAndThenHoldTheirChildren) {
  CComPtr<IVDMRowset> a = NewRowset();
  CComPtr<IVDMRowset> b = NewRowset();
  EXPECT_TRUE(Equal(a, b));
  // The comparison made both children: a shallow copy now shares them.
  CComPtr<IVDMRowset> copy = NewRowset();
  ASSERT_EQ(a->CopyTo(copy, VARIANT_FALSE), S_OK);
  EXPECT_EQ(MetaOf(copy), MetaOf(a));
  EXPECT_EQ(BatchesOf(copy), BatchesOf(a));
}

TEST_F(RowsetTest, ShallowCopiesShareTheChildrenAndDeepCopiesCloneThem) {
  CComPtr<IVDMRowset> source = NewRowset();
  ASSERT_EQ(source->put_TotalRecordCount(7), S_OK);
  ASSERT_EQ(source->put_FirstRecordKey(3), S_OK);
  ASSERT_EQ(source->put_IsRecordKeyConsecutive(VARIANT_FALSE), S_OK);
  ASSERT_EQ(source->put_BatchSize(20), S_OK);
  ASSERT_EQ(BatchesOf(source)->Add(MakeBatch({{I4(1)}, {I4(2)}}, 5)), S_OK);
  CComPtr<IVDMFields> fields;
  ASSERT_EQ(MetaOf(source)->get_DataFields(&fields), S_OK);
  ASSERT_EQ(fields->Add(Create<IVDMField>(CLSID_DBField)), S_OK);

  CComPtr<IVDMRowset> shallow;
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_EQ(MetaOf(shallow), MetaOf(source));
  EXPECT_EQ(BatchesOf(shallow), BatchesOf(source));
  EXPECT_TRUE(Equal(shallow, source));

  CComPtr<IVDMRowset> deep;
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_NE(MetaOf(deep), MetaOf(source));
  EXPECT_NE(BatchesOf(deep), BatchesOf(source));
  EXPECT_TRUE(Equal(deep, source));
  LONG value = 0;
  deep->get_BatchSize(&value);
  EXPECT_EQ(value, 20);

  // A deep copy of a rowset that never read its children leaves the target none: the target
  // then makes new ones on its next read rather than keeping its own.
  CComPtr<IVDMRowset> unread = NewRowset();
  CComPtr<IVDMRowset> target = NewRowset();
  CComPtr<IVDMRowsetMetaData> targetMeta = MetaOf(target);
  CComPtr<IVDMRecordBatches> targetBatches = BatchesOf(target);
  ASSERT_EQ(unread->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_NE(MetaOf(target), targetMeta);
  EXPECT_NE(BatchesOf(target), targetBatches);
}

TEST_F(RowsetTest, EachMemberTakesPartInTheComparison) {
  const std::function<void(IVDMRowset*)> changes[] = {
      [](IVDMRowset* r) { r->put_TotalRecordCount(1); },
      [](IVDMRowset* r) { r->put_FirstRecordKey(0); },
      [](IVDMRowset* r) { r->put_IsRecordKeyConsecutive(VARIANT_FALSE); },
      [](IVDMRowset* r) { r->put_BatchSize(10); },
      [](IVDMRowset* r) {
        CComPtr<IVDMFields> fields;
        MetaOf(r)->get_DataFields(&fields);
        fields->Add(nullptr);
      },
      [this](IVDMRowset* r) { BatchesOf(r)->Add(MakeBatch({{I4(1)}})); },
  };
  int i = 0;
  for (const auto& change : changes) {
    CComPtr<IVDMRowset> a = NewRowset();
    CComPtr<IVDMRowset> b = NewRowset();
    change(b);
    EXPECT_FALSE(Equal(a, b)) << "change " << i;
    EXPECT_FALSE(Equal(b, a)) << "change " << i;
    ++i;
  }
  // Truth values, not their bits.
  CComPtr<IVDMRowset> a = NewRowset();
  CComPtr<IVDMRowset> b = NewRowset();
  b->put_IsRecordKeyConsecutive(1);
  EXPECT_TRUE(Equal(a, b));
}

TEST_F(RowsetTest, AScriptClientCreatesARowsetByProgIdAndReadsItByName) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.Rowset", &clsid), S_OK);
  CComPtr<IDispatch> rowset = Create<IDispatch>(clsid);
  ASSERT_TRUE(rowset);
  DispatchCall call(rowset);
  const std::pair<const char16_t*, CComVariant> defaults[] = {{u"TotalRecordCount", I4(0)},
                                                              {u"FirstRecordKey", I4(-1)},
                                                              {u"BatchSize", I4(100)},
                                                              {u"IsRecordKeyConsecutive", CComVariant(true)},
                                                              {u"IsTotalRecordKnown", CComVariant(true)}};
  for (const auto& [name, expected] : defaults) {
    CComVariant value;
    EXPECT_EQ(call.Invoke(name, DISPATCH_PROPERTYGET, {}, &value), S_OK) << quodex::test::Narrow(name);
    EXPECT_TRUE(Same(value, expected)) << quodex::test::Narrow(name) << ": " << Describe(value);
  }
  CComVariant metaData;
  ASSERT_EQ(call.Invoke(u"MetaData", DISPATCH_PROPERTYGET, {}, &metaData), S_OK);
  ASSERT_EQ(metaData.vt, VT_DISPATCH);
  CComVariant fields;
  ASSERT_EQ(DispatchCall(metaData.pdispVal).Invoke(u"DataFields", DISPATCH_PROPERTYGET, {}, &fields), S_OK);
  ASSERT_EQ(fields.vt, VT_DISPATCH);
  CComVariant count;
  ASSERT_EQ(DispatchCall(fields.pdispVal).Invoke(u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_TRUE(Same(count, I4(0)));
}

}  // namespace
