// The storage of a batch row made in one allocation (DMMakeRow): its values start in the room
// beside the vector and behave as any vector's when the row grows, is copied or swapped, and a
// record that shows the row keeps it after the batch is gone.
#include <gtest/gtest.h>

#include "dataaccess/dmrecordbatch.h"
#include "dataaccess/dmrowallocator.h"
#include "test_batch_support.h"

using namespace datest;

namespace {

class RowStorageTest : public DataAccessTest {};

Row Values(const DMRowVector& row) { return Row(row.begin(), row.end()); }

TEST_F(RowStorageTest, ARowsValuesStayTheirsThroughGrowthCopiesAndSwaps) {
  VariantVectorPtr row = DMMakeRow(3);
  ASSERT_EQ(row->size(), 3u);
  for (const CComVariant& value : *row) EXPECT_EQ(value.vt, VT_EMPTY);
  (*row)[0] = Str(u"first");
  (*row)[2] = I4(7);
  const Row made = {Str(u"first"), CComVariant(), I4(7)};
  const CComVariant* room = row->data();

  DMRowVector copy(*row);
  EXPECT_TRUE(SameRow(Values(copy), made));
  EXPECT_NE(copy.data(), room) << "a copy has storage of its own";
  EXPECT_FALSE(copy.get_allocator() == row->get_allocator());

  row->push_back(Blob({1, 2}));
  EXPECT_NE(row->data(), room) << "grown past its room";
  EXPECT_TRUE(SameRow(Values(*row), {Str(u"first"), CComVariant(), I4(7), Blob({1, 2})}));
  row->pop_back();
  row->shrink_to_fit();
  EXPECT_EQ(row->data(), room) << "the room, free again, takes the values back";
  EXPECT_TRUE(SameRow(Values(*row), made));

  DMRowVector taken;
  taken.swap(*row);
  EXPECT_TRUE(row->empty());
  row->push_back(I4(1));  // the row, now without a room, goes to the heap
  EXPECT_TRUE(SameRow(Values(taken), made));
  taken.swap(*row);
  EXPECT_TRUE(SameRow(Values(*row), made));
  EXPECT_EQ(row->data(), room);

  *row = copy;  // a copy assigned keeps the row's own storage
  EXPECT_TRUE(SameRow(Values(*row), made));
  EXPECT_EQ(row->data(), room);
}

TEST_F(RowStorageTest, ARecordKeepsAnAppendedRowAfterTheBatchGoesAndGrowsIt) {
  CComObject<CDMRecordBatch>* made = nullptr;
  ASSERT_EQ(CComObject<CDMRecordBatch>::CreateInstance(&made), S_OK);
  CComPtr<IVDMRecordBatch> batch(made);
  for (LONG k = 0; k < 2; ++k) {
    VariantVectorPtr row = DMMakeRow(2);
    (*row)[0] = I4(k);
    (*row)[1] = Str(k == 0 ? u"zero" : u"one");
    ASSERT_EQ(made->AppendRecord(row), S_OK);
  }
  CComPtr<IVDMCursor> cursor = CursorOf(batch);
  ASSERT_EQ(cursor->MoveFirst(), S_OK);
  CComPtr<IVDMRecord> record = CurrentOf(cursor);
  EXPECT_EQ(record->Add(Blob({9})), S_OK);
  EXPECT_EQ(record->Remove(0), S_OK);
  EXPECT_TRUE(SameRows(RowsOf(batch), {{Str(u"zero"), Blob({9})}, {I4(1), Str(u"one")}}));

  cursor.Release();
  made = nullptr;
  batch.Release();
  EXPECT_EQ(record->Add(I4(5)), S_OK);
  CComVariant null = Null();
  EXPECT_EQ(record->Insert(0, &null), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {Null(), Str(u"zero"), Blob({9}), I4(5)}));
  EXPECT_EQ(record->RemoveAll(), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {}));
}

}  // namespace
