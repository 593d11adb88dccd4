// RecordBatch through the registered server: its members, copies and clones (which answer
// S_FALSE when complete), comparisons row by row, blobs, and its NULL class name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_batch_support.h"

using namespace datest;

namespace {

class BatchTest : public DataAccessTest {};

const std::vector<Row> kRows = {{Str(u"one"), I4(1), Null()}, {Str(u""), CComVariant(2.5)}, {}};

TEST_F(BatchTest, MembersAndTheirCodes) {
  CComPtr<IVDMRecordBatch> batch = MakeBatch(kRows, -40);
  LONG value = 0;
  EXPECT_EQ(batch->get_FirstRecordKey(&value), S_OK);
  EXPECT_EQ(value, -40);
  EXPECT_EQ(batch->get_RecordCount(&value), S_OK);
  EXPECT_EQ(value, 3);
  for (LONG capacity : {0, -5, 100}) EXPECT_EQ(batch->EnsureCapacity(capacity), S_OK) << capacity;
  EXPECT_TRUE(SameRows(RowsOf(batch), kRows)) << "EnsureCapacity makes no rows";

  CComBSTR name(u"set");
  EXPECT_EQ(batch->get_ClassName(&name), S_OK);
  EXPECT_EQ(name.m_str, nullptr) << "a batch has no class name";

  EXPECT_EQ(batch->get_FirstRecordKey(nullptr), E_POINTER);
  EXPECT_EQ(batch->get_RecordCount(nullptr), E_POINTER);
  EXPECT_EQ(batch->get_ClassName(nullptr), E_POINTER);
  EXPECT_EQ(batch->CreateCursor(tvCursorTypeReadOnly, 0, nullptr), E_POINTER);
  EXPECT_EQ(batch->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);

  EXPECT_EQ(batch->RemoveAll(), S_OK);
  EXPECT_EQ(batch->get_RecordCount(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(batch->get_FirstRecordKey(&value), S_OK);
  EXPECT_EQ(value, -40) << "the key stays";
}

TEST_F(BatchTest, ACopyReplacesTheTargetsRowsAndAnswersSFalse) {
  CComPtr<IVDMRecordBatch> source = MakeBatch(kRows, 17);
  for (VARIANT_BOOL deep : {VARIANT_TRUE, VARIANT_FALSE}) {
    SCOPED_TRACE(deep);
    CComPtr<IVDMRecordBatch> target = MakeBatch({{I4(9)}, {I4(8)}, {I4(7)}, {I4(6)}}, 3);
    EXPECT_EQ(source->CopyTo(target, deep), S_FALSE) << "a complete copy";
    LONG key = 0;
    target->get_FirstRecordKey(&key);
    EXPECT_EQ(key, 17);
    EXPECT_TRUE(SameRows(RowsOf(target), kRows));
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(target->Equals(source, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);

    // The copy's rows are its own.
    CComPtr<IVDMCursor> cursor = CursorOf(target);
    ASSERT_EQ(cursor->MoveFirst(), S_OK);
    ASSERT_EQ(CurrentOf(cursor)->put_Item(0, Str(u"changed")), S_OK);
    EXPECT_TRUE(SameRows(RowsOf(source), kRows));
  }
  EXPECT_EQ(source->CopyTo(source, VARIANT_TRUE), S_OK) << "onto itself: nothing to do";
  EXPECT_TRUE(SameRows(RowsOf(source), kRows));
}

TEST_F(BatchTest, AClonesCodeIsSFalseAndItEqualsItsSource) {
  const std::vector<std::vector<Row>> cases = {kRows, {}, {{Blob({1, 2, 3}), Blob({})}, {Blob({0})}}};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    CComPtr<IVDMRecordBatch> source = MakeBatch(cases[i], 5);
    CComPtr<IVDMRecordBatch> clone;
    EXPECT_EQ(source->Clone(VARIANT_TRUE, &clone), S_FALSE);
    ASSERT_TRUE(clone);
    EXPECT_FALSE(AtlIsSameObject(clone, source));
    EXPECT_TRUE(SameRows(RowsOf(clone), cases[i]));
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(source->Equals(clone, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
  }

  // Through IVDMObject as well.
  CComPtr<IVDMRecordBatch> source = MakeBatch(kRows);
  CComQIPtr<IVDMObject> object(source);
  ASSERT_TRUE(object);
  CComPtr<IVDMObject> clone;
  EXPECT_TRUE(SUCCEEDED(object->Clone(VARIANT_TRUE, &clone)));
  ASSERT_TRUE(clone);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(object->Equals(clone, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(BatchTest, BatchesCompareByKeyCountAndRowsInOrder) {
  struct Case {
    const char* name;
    std::vector<Row> a;
    LONG keyA;
    std::vector<Row> b;
    LONG keyB;
    VARIANT_BOOL expected;
  };
  const std::vector<Case> cases = {
      {"the same rows", kRows, 1, kRows, 1, VARIANT_TRUE},
      {"another key", kRows, 1, kRows, 2, VARIANT_FALSE},
      {"another count", kRows, 1, {kRows[0], kRows[1]}, 1, VARIANT_FALSE},
      {"another value", {{I4(1)}, {I4(2)}}, 0, {{I4(1)}, {I4(3)}}, 0, VARIANT_FALSE},
      {"rows in another order", {{I4(1)}, {I4(2)}}, 0, {{I4(2)}, {I4(1)}}, 0, VARIANT_FALSE},
      {"VT_EMPTY and VT_NULL match", {{CComVariant()}}, 0, {{Null()}}, 0, VARIANT_TRUE},
      {"other blob bytes", {{Blob({1, 2})}}, 0, {{Blob({1, 3})}}, 0, VARIANT_FALSE},
      {"two empty batches, one key", {}, 4, {}, 4, VARIANT_TRUE},
      {"two empty batches, two keys", {}, 4, {}, 5, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IVDMRecordBatch> a = MakeBatch(c.a, c.keyA), b = MakeBatch(c.b, c.keyB);
    VARIANT_BOOL equal = 7;
    EXPECT_EQ(a->Equals(b, &equal), S_OK);
    EXPECT_EQ(equal, c.expected);
    equal = 7;
    EXPECT_EQ(b->Equals(a, &equal), S_OK);
    EXPECT_EQ(equal, c.expected) << "the other way round";
  }
}

}  // namespace
