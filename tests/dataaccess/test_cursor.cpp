// RecordBatchCursor through the registered server: moves over batches of 0, 1 and 3 rows, the
// current record that follows them, AddNew and Delete, current records that outlive their row,
// cursor or batch, a cursor made without a batch, and a script client by name.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "dataaccess/dmrecordbatchcursor.h"
#include "support/dispatch_call.h"
#include "test_batch_support.h"

using namespace datest;
using quodex::test::DispatchCall;

namespace {

// Fixture whose helpers read a cursor back through its public getters. Numbered and Shown belong
// together: one stores ten times the row number and the other divides it out again.
class CursorTest : public DataAccessTest {
 protected:
  // count rows, row i holding the one value 10 * i.
  CComPtr<IVDMRecordBatch> Numbered(int count) {
    // With a count of 0 the vector stays empty and the batch is made without rows.
    std::vector<Row> rows;
    // Row 2 holds 20, for instance, which Shown turns back into 2.
    for (int i = 0; i < count; ++i) rows.push_back({I4(10 * i)});
    return MakeBatch(rows);
  }

  // The row the record shows (its value / 10), or -1 when it shows no values.
  static LONG Shown(IVDMRecord* record) {
    // Only the first value is read, and as a long without a type check, so this suits rows from
    // Numbered. Those values are never negative, so -1 cannot be mistaken for a row.
    Row values = ValuesOf(record);
    if (values.empty()) return -1;
    return values[0].lVal / 10;
  }

  static LONG Position(IVDMCursor* cursor) {
    // The seed is a position no test here expects, so a getter that answered S_OK without writing
    // would be noticed.
    LONG position = 12345;
    EXPECT_EQ(cursor->get_CurrentRecordNumber(&position), S_OK);
    return position;
  }

  static bool AtEnd(IVDMCursor* cursor) {
    // The test is against VARIANT_FALSE because VARIANT_TRUE is -1, not 1; any other nonzero value
    // also counts as the end.
    VARIANT_BOOL eof = 7;
    EXPECT_EQ(cursor->get_IsEOF(&eof), S_OK);
    return eof != VARIANT_FALSE;
  }

  static LONG Count(IVDMCursor* cursor) {
    // No batch has -1 rows, so an unwritten result also differs from an expected count of 0.
    LONG count = -1;
    EXPECT_EQ(cursor->get_RecordCount(&count), S_OK);
    return count;
  }
};

enum class Op { First, Last, Next, Previous, MoveTo };

// One call and the whole state expected after it. The tables fill the members in this order; moves
// other than MoveTo ignore index and write 0 there.
struct Step {
  Op op;
  LONG index;  // MoveTo's
  HRESULT hr;
  // May lie outside the rows: -1 before the first, and 3 or even 4 for a batch of three.
  LONG position;
  // True off either end, so at -1 as well as past the last row.
  bool eof;
  LONG shown;  // the row the current record shows, -1 for none
};

// The steps run in order on one cursor, each starting where the one before left it. Inserting a
// step changes what the later ones must expect.
struct Sequence {
  const char* name;
  int rows;
  std::vector<Step> steps;
};

// MoveNext and MovePrevious shift the position even when they leave the rows, while a refused
// MoveTo keeps it. Over three rows, MoveLast gives 2 and two MoveNext calls give 3 and 4, so two
// MovePrevious calls are needed to get back to 2. The record shows row 2 all that time.
TEST_F(CursorTest, MovesAnswerOnARowAndOffEitherEndAndTheRecordFollowsOnlyOntoRows) {
  const std::vector<Sequence> sequences = {
      {"no rows",
       0,
       {{Op::First, 0, S_FALSE, 0, true, -1},
        {Op::Last, 0, S_FALSE, 0, true, -1},
        {Op::MoveTo, 0, S_FALSE, 0, true, -1},
        {Op::MoveTo, -1, E_INVALIDARG, 0, true, -1},
        {Op::Next, 0, S_FALSE, 1, true, -1},
        {Op::Previous, 0, S_FALSE, 0, true, -1},
        {Op::Previous, 0, S_FALSE, -1, true, -1}}},
      {"one row",
       1,
       {{Op::Next, 0, S_FALSE, 1, true, -1},  // a new cursor stands on row 0 unbound: Next leaves it
        {Op::Previous, 0, S_OK, 0, false, 0},
        {Op::Previous, 0, S_FALSE, -1, true, 0},
        {Op::Next, 0, S_OK, 0, false, 0},
        {Op::MoveTo, 1, S_FALSE, 0, false, 0},
        {Op::Last, 0, S_OK, 0, false, 0}}},
      {"three rows",
       3,
       {{Op::Last, 0, S_OK, 2, false, 2},
        {Op::Next, 0, S_FALSE, 3, true, 2},
        {Op::Next, 0, S_FALSE, 4, true, 2},
        {Op::Previous, 0, S_FALSE, 3, true, 2},
        {Op::Previous, 0, S_OK, 2, false, 2},
        {Op::MoveTo, 1, S_OK, 1, false, 1},
        {Op::MoveTo, 3, S_FALSE, 1, false, 1},
        {Op::MoveTo, -1, E_INVALIDARG, 1, false, 1},
        {Op::First, 0, S_OK, 0, false, 0},
        {Op::Previous, 0, S_FALSE, -1, true, 0},
        {Op::Next, 0, S_OK, 0, false, 0},
        {Op::Next, 0, S_OK, 1, false, 1}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    CComPtr<IVDMRecordBatch> batch = Numbered(s.rows);
    CComPtr<IVDMCursor> cursor = CursorOf(batch);
    // Fetched once, before the first move, so that every later check sees the moves through this
    // same pointer.
    CComPtr<IVDMRecord> record = CurrentOf(cursor);
    EXPECT_EQ(Position(cursor), 0);
    // Position 0 is the start even when there is no row; only the end flag tells an empty batch
    // apart.
    EXPECT_EQ(AtEnd(cursor), s.rows == 0);
    EXPECT_EQ(Shown(record), -1) << "a new cursor's record shows nothing";
    EXPECT_EQ(Count(cursor), s.rows);
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& step = s.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      // Neither VARIANT_TRUE nor VARIANT_FALSE, so the flag check below also proves that the move
      // wrote its result.
      VARIANT_BOOL flag = 7;
      // No step expects E_FAIL, so an operation the switch did not handle would fail the
      // comparison.
      HRESULT hr = E_FAIL;
      switch (step.op) {
        case Op::First: hr = cursor->MoveFirst(); break;
        case Op::Last: hr = cursor->MoveLast(); break;
        case Op::Next: hr = cursor->MoveNext(&flag); break;
        case Op::Previous: hr = cursor->MovePrevious(&flag); break;
        case Op::MoveTo: hr = cursor->MoveTo(step.index, 0); break;
      }
      EXPECT_EQ(hr, step.hr);
      if (step.op == Op::Next || step.op == Op::Previous) {
        // The flag repeats what the result code says. S_FALSE is a success code too, so SUCCEEDED
        // alone could not tell a move onto a row from one off the end.
        EXPECT_EQ(flag, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
      }
      EXPECT_EQ(Position(cursor), step.position);
      EXPECT_EQ(AtEnd(cursor), step.eof);
      // Off the rows the record keeps its last binding: with one row, stepping back to -1 still
      // shows row 0.
      EXPECT_EQ(Shown(record), step.shown);
    }
    CComPtr<IVDMRecord> same = CurrentOf(cursor);
    EXPECT_EQ(same.p, record.p) << "one current record for the cursor's life";
  }
}

// StepPosition is called directly, since walking a cursor to the limits of LONG would take over
// two billion moves.
TEST_F(CursorTest, ThePositionStopsAtEitherEndOfItsRange) {
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  struct Case {
    LONG from;
    int delta;
    bool moves;
    LONG to;
  };
  // The first two cases would overflow a signed LONG, so the step is refused. The next two step
  // away from a limit, and the last is the ordinary step from before the first row onto row 0.
  for (const Case& c : {Case{kMax, 1, false, kMax}, Case{kMin, -1, false, kMin}, Case{kMax, -1, true, kMax - 1},
                        Case{kMin, 1, true, kMin + 1}, Case{-1, 1, true, 0}}) {
    // Starts equal to the old position, so a refused step must leave it at c.from: from kMax with
    // delta 1, it is still kMax.
    LONG next = c.from;
    EXPECT_EQ(CDMRecordBatchCursor::StepPosition(c.from, c.delta, &next), c.moves) << c.from << " " << c.delta;
    EXPECT_EQ(next, c.to);
  }
}

// The rows hold 0, 10 and 20. Deleting at position 2 falls back to 1, the new last row; deleting
// at 0 stays at 0, where the next row has moved up; deleting the only row leaves -1.
TEST_F(CursorTest, DeleteLeavesTheCursorOnTheRowNowThereOrOffTheBatch) {
  CComPtr<IVDMRecordBatch> batch = Numbered(3);
  CComPtr<IVDMCursor> cursor = CursorOf(batch);
  CComPtr<IVDMRecord> record = CurrentOf(cursor);
  ASSERT_EQ(cursor->MoveLast(), S_OK);
  EXPECT_EQ(cursor->Delete(), S_OK) << "the last of three rows";
  EXPECT_EQ(Position(cursor), 1);
  EXPECT_EQ(Shown(record), 1);
  ASSERT_EQ(cursor->MoveFirst(), S_OK);
  EXPECT_EQ(cursor->Delete(), S_OK);
  EXPECT_EQ(Position(cursor), 0);
  EXPECT_EQ(Shown(record), 1) << "row 1 moved up to position 0";
  // S_FALSE is still a success: the row is gone, as the count of 0 below confirms, but no row is
  // left to stand on.
  EXPECT_EQ(cursor->Delete(), S_FALSE) << "the only row";
  EXPECT_EQ(Position(cursor), -1);
  EXPECT_EQ(Count(cursor), 0);

  // Clears the thread's error object, so whatever is found below must come from this failing
  // Delete and not from an earlier call.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(cursor->Delete(), E_INVALIDARG) << "no row at the position";
  CComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
  EXPECT_TRUE(info) << "with error information";
  EXPECT_EQ(Position(cursor), -1);
}

TEST_F(CursorTest, AddNewAppendsARowThatTheCurrentRecordWrites) {
  // Both cursor types must give the same results: the read-only type adds rows and writes values
  // as well.
  for (TvCursorTypeEnum type : {tvCursorTypeReadAndWrite, tvCursorTypeReadOnly}) {
    SCOPED_TRACE(type);
    CComPtr<IVDMRecordBatch> batch = Numbered(1);
    CComPtr<IVDMCursor> cursor = CursorOf(batch, type);
    CComPtr<IVDMRecord> record = CurrentOf(cursor);
    // Appends after the one existing row and binds the record to the new one, so the Add calls
    // below fill the batch's row 1.
    ASSERT_EQ(cursor->AddNew(), S_OK);
    EXPECT_EQ(Position(cursor), 1);
    EXPECT_EQ(Shown(record), -1) << "the new row is empty";
    EXPECT_EQ(record->Add(Str(u"x")), S_OK);
    EXPECT_EQ(record->Add(I4(2)), S_OK);
    EXPECT_TRUE(SameRows(RowsOf(batch), {{I4(0)}, {Str(u"x"), I4(2)}}));

    // Writes through the record land in the batch's row.
    ASSERT_EQ(cursor->MoveFirst(), S_OK);
    EXPECT_EQ(record->put_Item(0, Str(u"changed")), S_OK);
    EXPECT_TRUE(SameRows(RowsOf(batch), {{Str(u"changed")}, {Str(u"x"), I4(2)}}));
  }
}

// Each part first binds the record to a row and then takes that row away in a different manner, so
// the move at the start of each part is needed.
TEST_F(CursorTest, ACurrentRecordKeepsTheRowItShowedAfterTheRowGoes) {
  CComPtr<IVDMRecordBatch> batch = MakeBatch({{Str(u"a0"), Str(u"a1")}, {Str(u"b0")}});
  CComPtr<IVDMCursor> cursor = CursorOf(batch);
  CComPtr<IVDMCursor> other = CursorOf(batch);
  CComPtr<IVDMRecord> record = CurrentOf(cursor);

  // Deleted through another cursor of the batch.
  ASSERT_EQ(cursor->MoveFirst(), S_OK);
  // Both cursors now stand on row 0 of the same batch, and the record belongs to the one that does
  // not delete.
  ASSERT_EQ(other->MoveFirst(), S_OK);
  ASSERT_EQ(other->Delete(), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {Str(u"a0"), Str(u"a1")}));
  // Writing still succeeds, but the batch check below finds only the other row, so the values went
  // to the row that the record alone now holds.
  EXPECT_EQ(record->put_Item(1, Str(u"detached")), S_OK);
  EXPECT_EQ(record->Add(I4(3)), S_OK);
  EXPECT_TRUE(SameRows(RowsOf(batch), {{Str(u"b0")}}));

  // The batch emptied.
  ASSERT_EQ(cursor->MoveFirst(), S_OK);
  // The record was just bound again to row 0, which is b0 now that the first row is gone.
  ASSERT_EQ(batch->RemoveAll(), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {Str(u"b0")}));
  EXPECT_EQ(record->RemoveAll(), S_OK);
  EXPECT_EQ(record->Add(Str(u"alone")), S_OK);

  // Cursor and batch released.
  ASSERT_EQ(cursor->AddNew(), S_OK);
  ASSERT_EQ(record->Add(Str(u"last")), S_OK);
  // Release also clears each smart pointer, so nothing is released a second time at the end of the
  // test. From here on only the record keeps its row alive.
  cursor.Release();
  other.Release();
  batch.Release();
  EXPECT_TRUE(SameRow(ValuesOf(record), {Str(u"last")}));
  EXPECT_EQ(record->put_Item(0, Str(u"still")), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {Str(u"still")}));
}

// Source and target are the same row here, so a copy that cleared the target before reading the
// source would lose both values.
TEST_F(CursorTest, CopyingBetweenTwoRecordsOnOneRowKeepsItsValues) {
  CComPtr<IVDMRecordBatch> batch = MakeBatch({{Str(u"v0"), I4(1)}});
  CComPtr<IVDMCursor> first = CursorOf(batch), second = CursorOf(batch);
  ASSERT_EQ(first->MoveFirst(), S_OK);
  ASSERT_EQ(second->MoveFirst(), S_OK);
  CComPtr<IVDMRecord> a = CurrentOf(first), b = CurrentOf(second);
  EXPECT_EQ(a->CopyTo(b, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(SameRows(RowsOf(batch), {{Str(u"v0"), I4(1)}}));
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(a->Equals(b, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  // Into a Record and back onto another row.
  CComPtr<IVDMRecord> kept = MakeRecord();
  ASSERT_EQ(a->CopyTo(kept, VARIANT_FALSE), S_OK);
  // Moves only the second cursor, so b now writes to the new row 1 while a still shows row 0.
  ASSERT_EQ(second->AddNew(), S_OK);
  ASSERT_EQ(kept->CopyTo(b, VARIANT_FALSE), S_OK);
  EXPECT_TRUE(SameRows(RowsOf(batch), {{Str(u"v0"), I4(1)}, {Str(u"v0"), I4(1)}}));
}

TEST_F(CursorTest, TheCurrentRecordsNameAndItsUnboundClone) {
  CComPtr<IVDMRecordBatch> batch = Numbered(2);
  CComPtr<IVDMCursor> cursor = CursorOf(batch);
  CComPtr<IVDMRecord> record = CurrentOf(cursor);
  CComBSTR name;
  ASSERT_EQ(record->get_ClassName(&name), S_OK);
  EXPECT_EQ(std::u16string(name.m_str), u"TalveroReport.Record");

  ASSERT_EQ(cursor->MoveLast(), S_OK);
  CComPtr<IVDMRecord> clone;
  // The record is bound to row 1 at this point, yet even a deep clone starts without a row.
  ASSERT_EQ(record->Clone(VARIANT_TRUE, &clone), S_OK);
  LONG count = -1;
  EXPECT_EQ(clone->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0) << "a clone shows no row";
  EXPECT_EQ(clone->Add(I4(5)), S_OK) << "and ignores writes";
  CComVariant five = I4(5);
  EXPECT_EQ(clone->Insert(0, &five), S_OK);
  EXPECT_EQ(clone->EnsureCapacity(10), S_OK);
  EXPECT_EQ(clone->RemoveAll(), S_OK);
  CComVariant out;
  // The readers and Remove do report an error, with different codes: get_Item answers
  // DISP_E_BADINDEX, BindItem and Remove answer E_INVALIDARG.
  EXPECT_EQ(clone->get_Item(0, &out), DISP_E_BADINDEX);
  EXPECT_EQ(clone->BindItem(0, &out), E_INVALIDARG);
  EXPECT_EQ(clone->Remove(0), E_INVALIDARG);
  EXPECT_EQ(clone->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  CComPtr<IUnknown> enumerator;
  ASSERT_EQ(clone->get__NewEnum(&enumerator), S_OK);
  CComQIPtr<IEnumVARIANT> values(enumerator);
  ASSERT_TRUE(values);
  // The seed shows that Next writes a count of 0 even when it has nothing to hand out.
  ULONG fetched = 9;
  EXPECT_EQ(values->Next(1, &out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  CComPtr<IVDMObject> object;
  EXPECT_EQ(record->QueryInterface(IID_IVDMObject, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
}

// Moves answer as they do on an empty batch, including E_INVALIDARG for a negative index. AddNew
// and Delete need a batch to change, so they fail with E_UNEXPECTED.
TEST_F(CursorTest, ACursorMadeWithoutABatchMovesNowhere) {
  CComPtr<IVDMCursor> cursor = Create<IVDMCursor>(CLSID_RecordBatchCursor);
  ASSERT_TRUE(cursor);
  VARIANT_BOOL flag = 7;
  EXPECT_EQ(Count(cursor), 0);
  EXPECT_TRUE(AtEnd(cursor));
  EXPECT_EQ(cursor->MoveFirst(), S_FALSE);
  EXPECT_EQ(cursor->MoveLast(), S_FALSE);
  EXPECT_EQ(cursor->MoveNext(&flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // The moved flag is optional here, unlike the results of the getters below, which answer
  // E_POINTER for null.
  EXPECT_EQ(cursor->MovePrevious(nullptr), S_FALSE);
  EXPECT_EQ(cursor->MoveTo(0, 0), S_FALSE);
  EXPECT_EQ(cursor->MoveTo(-1, 0), E_INVALIDARG);
  EXPECT_EQ(cursor->AddNew(), E_UNEXPECTED);
  EXPECT_EQ(cursor->Delete(), E_UNEXPECTED);
  EXPECT_EQ(Shown(CurrentOf(cursor)), -1);
  EXPECT_EQ(cursor->reserved1(), S_OK);
  EXPECT_EQ(cursor->reserved10(), S_OK);
  VARIANT_BOOL known = VARIANT_FALSE;
  EXPECT_EQ(cursor->get_IsTotalRecordKnown(&known), S_OK);
  EXPECT_EQ(known, VARIANT_TRUE);

  CComQIPtr<ISupportErrorInfo> support(cursor);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVDMCursor), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

  // Each lambda has its own type; the unary plus turns it into a plain function pointer, which
  // gives the list one element type to loop over.
  for (auto* call : {+[](IVDMCursor* c) { return c->get_CurrentRecord(nullptr); },
                     +[](IVDMCursor* c) { return c->get_RecordCount(nullptr); },
                     +[](IVDMCursor* c) { return c->get_IsTotalRecordKnown(nullptr); },
                     +[](IVDMCursor* c) { return c->get_CurrentRecordNumber(nullptr); },
                     +[](IVDMCursor* c) { return c->get_IsEOF(nullptr); }}) {
    EXPECT_EQ(call(cursor), E_POINTER);
  }
}

TEST_F(CursorTest, AScriptClientWalksABatchByName) {
  CComPtr<IVDMRecordBatch> batch = MakeBatch({{Str(u"a"), I4(1)}, {Str(u"b"), I4(2)}});
  DispatchCall batchCall(batch);
  // Owns the cursor reference and is declared before cursorCall, so it stays alive for the whole
  // walk.
  CComVariant cursor;
  ASSERT_EQ(batchCall.Invoke(u"CreateCursor", DISPATCH_METHOD, {I4(tvCursorTypeReadOnly)}, &cursor), S_OK)
      << "the reserved argument left out";
  ASSERT_EQ(cursor.vt, VT_DISPATCH);
  DispatchCall cursorCall(cursor.pdispVal);
  CComVariant ignored;
  // Needed before the loop: a new cursor already stands on row 0 with an unbound record, so
  // starting with MoveNext would skip the first row.
  ASSERT_EQ(cursorCall.Invoke(u"MoveFirst", DISPATCH_METHOD, {}, &ignored), S_OK);

  std::vector<std::u16string> texts;
  std::vector<LONG> numbers;
  for (;;) {
    CComVariant record;
    ASSERT_EQ(cursorCall.Invoke(u"CurrentRecord", DISPATCH_PROPERTYGET, {}, &record), S_OK);
    ASSERT_EQ(record.vt, VT_DISPATCH);
    DispatchCall recordCall(record.pdispVal);
    // Both variants are cleared at the end of each pass. If text held the row's own string, that
    // would free it under the batch, which the last check of the test would meet.
    CComVariant text, number;
    // BindItem's view reaches a script client as a copy of its own, which it clears.
    ASSERT_EQ(recordCall.Invoke(u"BindItem", DISPATCH_METHOD, {I4(0)}, &text), S_OK);
    ASSERT_EQ(recordCall.Invoke(u"Item", DISPATCH_PROPERTYGET, {I4(1)}, &number), S_OK);
    ASSERT_EQ(text.vt, VT_BSTR);
    ASSERT_EQ(number.vt, VT_I4);
    texts.push_back(text.bstrVal);
    numbers.push_back(number.lVal);
    CComVariant more;
    // SUCCEEDED lets S_FALSE through, the answer to stepping off the last row; the returned
    // boolean ends the loop instead.
    ASSERT_TRUE(SUCCEEDED(cursorCall.Invoke(u"MoveNext", DISPATCH_METHOD, {}, &more)));
    ASSERT_EQ(more.vt, VT_BOOL);
    if (more.boolVal == VARIANT_FALSE) break;
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(numbers, (std::vector<LONG>{1, 2}));
  EXPECT_TRUE(SameRows(RowsOf(batch), {{Str(u"a"), I4(1)}, {Str(u"b"), I4(2)}})) << "the views were not freed";
}

}  // namespace
