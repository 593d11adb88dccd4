// CompositeCursor through the registered server: moves and record numbers across children of
// batch cursors (empty and NULL children among them), children of unknown size, failing
// children, the forwarding record, and a script client.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/dispatch_call.h"
#include "test_batch_support.h"

using namespace datest;

namespace {

// A cursor of `size` records that fetches as it goes: its count is the number of records it has
// reached, and the total becomes known (RecordCount S_OK instead of S_FALSE) once it ran past
// its last record or moved to it with MoveLast. Its current record is NULL.
class ATL_NO_VTABLE GrowingCursor : public CComObjectRootEx<CComMultiThreadModel>, public IVDMCursor {
 public:
  BEGIN_COM_MAP(GrowingCursor)
    COM_INTERFACE_ENTRY(IVDMCursor)
  END_COM_MAP()

  static CComPtr<IVDMCursor> Make(LONG size, GrowingCursor** impl = nullptr) {
    CComObject<GrowingCursor>* cursor = nullptr;
    EXPECT_EQ(CComObject<GrowingCursor>::CreateInstance(&cursor), S_OK);
    cursor->size = size;
    if (impl != nullptr) *impl = cursor;
    return CComPtr<IVDMCursor>(cursor);
  }

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  STDMETHOD(get_CurrentRecord)(IVDMRecord** ppVal) override {
    *ppVal = nullptr;
    return S_OK;
  }
  STDMETHOD(MoveFirst)() override { return Go(0); }
  STDMETHOD(MoveLast)() override {
    known = true;
    fetched = size;
    return Go(size - 1);
  }
  STDMETHOD(MoveNext)(VARIANT_BOOL* ok) override { return Flag(Go(position + 1), ok); }
  STDMETHOD(MovePrevious)(VARIANT_BOOL* ok) override { return Flag(Go(position - 1), ok); }
  STDMETHOD(MoveTo)(LONG index, LONG) override { return Go(index); }
  STDMETHOD(AddNew)() override { return E_NOTIMPL; }
  STDMETHOD(Delete)() override { return E_NOTIMPL; }
  STDMETHOD(get_RecordCount)(LONG* pVal) override {
    *pVal = fetched;
    return known ? S_OK : S_FALSE;
  }
  STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* pVal) override {
    *pVal = known ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(get_CurrentRecordNumber)(LONG* pVal) override {
    *pVal = position;
    return S_OK;
  }
  STDMETHOD(get_IsEOF)(VARIANT_BOOL* pVal) override {
    *pVal = position >= size || position < 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(reserved10)() override { return S_OK; }
  STDMETHOD(reserved9)() override { return S_OK; }
  STDMETHOD(reserved8)() override { return S_OK; }
  STDMETHOD(reserved7)() override { return S_OK; }
  STDMETHOD(reserved6)() override { return S_OK; }
  STDMETHOD(reserved5)() override { return S_OK; }
  STDMETHOD(reserved4)() override { return S_OK; }
  STDMETHOD(reserved3)() override { return S_OK; }
  STDMETHOD(reserved2)() override { return S_OK; }
  STDMETHOD(reserved1)() override { return S_OK; }

  LONG size = 0;
  LONG fetched = 0;
  LONG position = -1;
  bool known = false;
  HRESULT failMoves = S_OK;  // a failure every move answers with, error information set

 private:
  HRESULT Go(LONG index) {
    if (FAILED(failMoves)) {
      CComPtr<ICreateErrorInfo> create;
      CreateErrorInfo(&create);
      create->SetDescription(const_cast<LPOLESTR>(u"the child cannot move"));
      CComQIPtr<IErrorInfo> info(create);
      SetErrorInfo(0, info);
      return failMoves;
    }
    if (index >= size) {
      known = true;
      fetched = size;
      position = size;
      return S_FALSE;
    }
    if (index < 0) {
      position = -1;
      return S_FALSE;
    }
    position = index;
    if (index + 1 > fetched) fetched = index + 1;
    return S_OK;
  }
  static HRESULT Flag(HRESULT hr, VARIANT_BOOL* ok) {
    if (ok != nullptr) *ok = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
};

class CompositeCursorTest : public DataAccessTest {
 protected:
  // A batch of `count` one-value rows numbered from `first`.
  CComPtr<IVDMRecordBatch> Numbered(LONG first, LONG count) {
    std::vector<Row> rows;
    for (LONG i = 0; i < count; ++i) rows.push_back({I4(first + i)});
    return MakeBatch(rows);
  }

  // A composite over batch cursors of these sizes, numbered across; -1 adds a NULL child.
  CComPtr<IVDMCompositeCursor> Composite(const std::vector<LONG>& sizes) {
    CComPtr<IVDMCompositeCursor> composite = Create<IVDMCompositeCursor>(CLSID_CompositeCursor);
    LONG next = 0;
    for (LONG size : sizes) {
      if (size < 0) {
        EXPECT_EQ(composite->Add(nullptr), S_OK);
        continue;
      }
      batches_.push_back(Numbered(next, size));
      next += size;
      EXPECT_EQ(composite->Add(CursorOf(batches_.back())), S_OK);
    }
    return composite;
  }

  // The number shown by the composite's record, or -1 when it shows none.
  static LONG Shown(IVDMCompositeCursor* composite) {
    CComPtr<IVDMRecord> record = CurrentOf(composite);
    CComVariant value;
    if (record->get_Item(0, &value) != S_OK || value.vt != VT_I4) return -1;
    return value.lVal;
  }

  static LONG Active(IVDMCompositeCursor* composite) {
    LONG index = -2;
    EXPECT_EQ(composite->get_ActiveCursorIndex(&index), S_OK);
    return index;
  }

  static LONG Number(IVDMCompositeCursor* composite) {
    LONG number = -2;
    EXPECT_EQ(composite->get_CurrentRecordNumber(&number), S_OK);
    return number;
  }

  static VARIANT_BOOL Eof(IVDMCompositeCursor* composite) {
    VARIANT_BOOL eof = 0;
    EXPECT_EQ(composite->get_IsEOF(&eof), S_OK);
    return eof;
  }

  void TearDown() override {
    batches_.clear();  // before the fixture checks that every object is gone
    DataAccessTest::TearDown();
  }

  std::vector<CComPtr<IVDMRecordBatch>> batches_;
};

TEST_F(CompositeCursorTest, WithoutChildrenEveryMoveFallsOffTheEnd) {
  CComPtr<IVDMCompositeCursor> composite = Composite({});
  EXPECT_EQ(composite->MoveFirst(), S_FALSE);
  EXPECT_EQ(composite->MoveLast(), S_FALSE);
  EXPECT_EQ(composite->MoveTo(0, 0), S_FALSE);
  LONG count = -1;
  EXPECT_EQ(composite->get_RecordCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Eof(composite), VARIANT_TRUE);
  EXPECT_EQ(Number(composite), 0);
  EXPECT_EQ(Active(composite), -1);
  VARIANT_BOOL known = 0;
  EXPECT_EQ(composite->get_IsTotalRecordKnown(&known), S_OK);
  EXPECT_EQ(known, VARIANT_TRUE);
}

// Children of 2, 0 and 3 records (and the same with a NULL child in place of the empty one):
// the moves pass over the child without records, and record numbers run across.
TEST_F(CompositeCursorTest, MovesRunAcrossChildrenPassingOverEmptyAndNullOnes) {
  for (LONG middle : {0, -1}) {
    SCOPED_TRACE(middle == 0 ? "empty child" : "NULL child");
    batches_.clear();
    CComPtr<IVDMCompositeCursor> composite = Composite({2, middle, 3});
    LONG count = -1;
    EXPECT_EQ(composite->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 5);

    // Never moved: MoveNext has nothing to move on from.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(composite->MoveNext(&ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);

    ASSERT_EQ(composite->MoveFirst(), S_OK);
    EXPECT_EQ(Shown(composite), 0);
    EXPECT_EQ(Active(composite), 0);
    const LONG activeAt[] = {0, 2, 2, 2};
    for (LONG expected = 1; expected <= 4; ++expected) {
      ok = VARIANT_FALSE;
      ASSERT_EQ(composite->MoveNext(&ok), S_OK) << expected;
      EXPECT_EQ(ok, VARIANT_TRUE);
      EXPECT_EQ(Shown(composite), expected);
      EXPECT_EQ(Number(composite), expected);
      EXPECT_EQ(Active(composite), activeAt[expected - 1]);
    }
    EXPECT_EQ(composite->MoveNext(&ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(Active(composite), -1);
    EXPECT_EQ(Eof(composite), VARIANT_TRUE);
    EXPECT_EQ(Number(composite), 0);
    // The record still shows the last child's record.
    EXPECT_EQ(Shown(composite), 4);

    // Backwards from the last record to the first, then once more before it.
    ASSERT_EQ(composite->MoveLast(), S_OK);
    EXPECT_EQ(Shown(composite), 4);
    for (LONG expected = 3; expected >= 0; --expected) {
      ASSERT_EQ(composite->MovePrevious(&ok), S_OK) << expected;
      EXPECT_EQ(Shown(composite), expected);
    }
    EXPECT_EQ(composite->MovePrevious(&ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(Active(composite), 0);  // child 0 stays active before its first record

    // MoveTo finds the child that holds the number.
    ASSERT_EQ(composite->MoveTo(4, 0), S_OK);
    EXPECT_EQ(Active(composite), 2);
    EXPECT_EQ(Shown(composite), 4);
    EXPECT_EQ(Number(composite), 4);
    ASSERT_EQ(composite->MoveTo(1, 0), S_OK);
    EXPECT_EQ(Active(composite), 0);
    EXPECT_EQ(Shown(composite), 1);
    EXPECT_EQ(composite->MoveTo(5, 0), S_FALSE);
    EXPECT_EQ(Active(composite), -1);
    EXPECT_EQ(composite->MoveTo(-1, 0), E_INVALIDARG);
  }
}

TEST_F(CompositeCursorTest, ChildrenOfUnknownSizeAreDrivenForwardWhenTheirSizeIsNeeded) {
  CComPtr<IVDMCompositeCursor> composite = Composite({2});
  GrowingCursor* growing = nullptr;
  ASSERT_EQ(composite->Add(GrowingCursor::Make(3, &growing)), S_OK);
  batches_.push_back(Numbered(5, 2));
  ASSERT_EQ(composite->Add(CursorOf(batches_.back())), S_OK);

  LONG count = -1;
  EXPECT_EQ(composite->get_RecordCount(&count), S_FALSE);  // the growing child answers S_FALSE
  EXPECT_EQ(count, 4);
  VARIANT_BOOL known = VARIANT_TRUE;
  EXPECT_EQ(composite->get_IsTotalRecordKnown(&known), S_OK);
  EXPECT_EQ(known, VARIANT_FALSE);

  // Record 3 lies in the growing child, which holds none yet: the probe finds it.
  ASSERT_EQ(composite->MoveTo(3, 0), S_OK);
  EXPECT_EQ(Active(composite), 1);
  EXPECT_EQ(growing->position, 1);
  EXPECT_EQ(Number(composite), 3);

  // Record 6 lies past it: the probe runs the growing child to its end, and the last child
  // holds it.
  ASSERT_EQ(composite->MoveTo(6, 0), S_OK);
  EXPECT_TRUE(growing->known);
  EXPECT_EQ(Active(composite), 2);
  EXPECT_EQ(Shown(composite), 6);
  EXPECT_EQ(Number(composite), 6);
  EXPECT_EQ(composite->get_RecordCount(&count), S_OK);
  EXPECT_EQ(count, 7);
}

TEST_F(CompositeCursorTest, RecordNumberMovesEarlierChildrenOfUnknownSizeToTheirEnd) {
  CComPtr<IVDMCompositeCursor> composite = Create<IVDMCompositeCursor>(CLSID_CompositeCursor);
  GrowingCursor* growing = nullptr;
  ASSERT_EQ(composite->Add(GrowingCursor::Make(3, &growing)), S_OK);
  batches_.push_back(Numbered(3, 2));
  ASSERT_EQ(composite->Add(CursorOf(batches_.back())), S_OK);
  ASSERT_EQ(composite->MoveLast(), S_OK);  // from the last child: the growing one is untouched
  EXPECT_FALSE(growing->known);
  EXPECT_EQ(Number(composite), 4);
  EXPECT_TRUE(growing->known);
}

TEST_F(CompositeCursorTest, AFailingChildReachesTheCallerWithItsCodeAndErrorInformation) {
  CComPtr<IVDMCompositeCursor> composite = Create<IVDMCompositeCursor>(CLSID_CompositeCursor);
  GrowingCursor* growing = nullptr;
  ASSERT_EQ(composite->Add(GrowingCursor::Make(3, &growing)), S_OK);
  growing->failMoves = E_ACCESSDENIED;
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(composite->MoveFirst(), E_ACCESSDENIED);
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComBSTR description;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_EQ(std::u16string(description ? description.m_str : u""), u"the child cannot move");
}

TEST_F(CompositeCursorTest, ChangingTheChildrenLeavesTheActiveChildMoving) {
  CComPtr<IVDMCompositeCursor> composite = Composite({3, 2});
  ASSERT_EQ(composite->MoveFirst(), S_OK);
  ASSERT_EQ(composite->Remove(0), S_OK);
  EXPECT_EQ(Active(composite), 0);
  ASSERT_EQ(composite->MoveNext(nullptr), S_OK);
  EXPECT_EQ(Shown(composite), 1);  // still the removed child's records

  CComPtr<IVDMCursor> child;
  ASSERT_EQ(composite->get_Item(0, &child), S_OK);
  LONG index = -2;
  EXPECT_EQ(composite->FindIndexOf(child, &index), S_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(composite->FindIndexOf(nullptr, &index), S_OK);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(composite->get_Item(1, &child), DISP_E_BADINDEX);
  EXPECT_EQ(composite->Remove(1), E_INVALIDARG);
  EXPECT_EQ(composite->Insert(2, nullptr), E_INVALIDARG);
  EXPECT_EQ(composite->Insert(1, nullptr), S_OK);
  EXPECT_EQ(composite->AddNew(), E_NOTIMPL);
  EXPECT_EQ(composite->Delete(), E_NOTIMPL);
}

TEST_F(CompositeCursorTest, TheForwardingRecordWithoutAnInnerRecord) {
  CComPtr<IVDMCompositeCursor> composite = Composite({});
  CComPtr<IVDMRecord> record = CurrentOf(composite);
  CComPtr<IVDMRecord> again = CurrentOf(composite);
  EXPECT_EQ(record.p, again.p);

  CComBSTR name;
  EXPECT_EQ(record->get_ClassName(&name), S_OK);
  EXPECT_EQ(std::u16string(name.m_str), u"TalveroReport.Record");
  CComPtr<IVDMRecord> clone;
  CComPtr<IVDMRecord> other = MakeRecord();
  CComVariant value(1);
  CComPtr<IUnknown> enumerator;
  VARIANT_BOOL equal = VARIANT_TRUE;
  LONG count = -1;
  CComVariant bound(7);
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
    HRESULT expected;
  };
  const std::vector<Case> cases = {
      {"Clone", [&] { return record->Clone(VARIANT_TRUE, &clone); }, E_POINTER},
      {"CopyTo", [&] { return record->CopyTo(other, VARIANT_TRUE); }, E_POINTER},
      {"Equals", [&] { return record->Equals(other, &equal); }, S_OK},
      {"Equals NULL out", [&] { return record->Equals(other, nullptr); }, E_POINTER},
      {"Count", [&] { return record->get_Count(&count); }, S_OK},
      {"Item get", [&] { return record->get_Item(0, &value); }, E_INVALIDARG},
      {"Item put", [&] { return record->put_Item(0, value); }, E_INVALIDARG},
      {"_NewEnum", [&] { return record->get__NewEnum(&enumerator); }, E_INVALIDARG},
      {"Add", [&] { return record->Add(value); }, E_NOTIMPL},
      {"Insert", [&] { return record->Insert(0, &value); }, E_NOTIMPL},
      {"Remove", [&] { return record->Remove(0); }, E_NOTIMPL},
      {"RemoveAll", [&] { return record->RemoveAll(); }, E_NOTIMPL},
      {"EnsureCapacity", [&] { return record->EnsureCapacity(4); }, E_NOTIMPL},
      {"BindItem", [&] { return record->BindItem(0, &bound); }, S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.call;
  EXPECT_EQ(equal, VARIANT_FALSE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bound.vt, VT_EMPTY);
  EXPECT_FALSE(enumerator);
}

TEST_F(CompositeCursorTest, TheForwardingRecordWritesIntoTheActiveChildsBatch) {
  CComPtr<IVDMCompositeCursor> composite = Composite({1, 2});
  ASSERT_EQ(composite->MoveTo(2, 0), S_OK);
  CComPtr<IVDMRecord> record = CurrentOf(composite);
  ASSERT_EQ(record->put_Item(0, CComVariant(u"written")), S_OK);
  EXPECT_TRUE(SameRows(RowsOf(batches_[1]), {{I4(1)}, {Str(u"written")}}));

  // A copy between the forwarding record and the record it forwards to leaves the row alone.
  CComPtr<IVDMCursor> child;
  ASSERT_EQ(composite->get_Item(1, &child), S_OK);
  CComPtr<IVDMRecord> inner = CurrentOf(child);
  EXPECT_EQ(record->CopyTo(inner, VARIANT_TRUE), S_OK);
  EXPECT_EQ(inner->CopyTo(record, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(SameRows(RowsOf(batches_[1]), {{I4(1)}, {Str(u"written")}}));
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(record->Equals(inner, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(CompositeCursorTest, TheForwardingRecordOutlivesEverythingElse) {
  CComPtr<IVDMRecord> record;
  {
    CComPtr<IVDMCompositeCursor> composite = Composite({2});
    ASSERT_EQ(composite->MoveLast(), S_OK);
    record = CurrentOf(composite);
    batches_.clear();
  }
  EXPECT_TRUE(SameRow(ValuesOf(record), {I4(1)}));
  EXPECT_EQ(record->put_Item(0, CComVariant(9)), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(record), {I4(9)}));
}

TEST_F(CompositeCursorTest, ErrorInformationIsSupportedForTheCursorInterfaceOnly) {
  CComPtr<IVDMCompositeCursor> composite = Composite({});
  CComQIPtr<ISupportErrorInfo> support(composite);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVDMCursor), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVDMCompositeCursor), S_FALSE);
  CComQIPtr<IVDMObject> noObject(composite);
  EXPECT_FALSE(noObject);
}

TEST_F(CompositeCursorTest, AScriptClientWalksTheRecordsByName) {
  CComPtr<IDispatch> composite = Create<IDispatch>(CLSID_CompositeCursor);
  ASSERT_TRUE(composite);
  quodex::test::DispatchCall call(composite);
  for (LONG first : {0, 2}) {
    batches_.push_back(Numbered(first, 2));
    CComPtr<IVDMCursor> cursor = CursorOf(batches_.back());
    CComVariant child(static_cast<IDispatch*>(cursor.p));
    ASSERT_EQ(call.Invoke(u"Add", DISPATCH_METHOD, {child}, nullptr), S_OK);
  }
  std::vector<LONG> seen;
  CComVariant more;
  ASSERT_EQ(call.Invoke(u"MoveFirst", DISPATCH_METHOD, {}, nullptr), S_OK);
  do {
    CComVariant record;
    ASSERT_EQ(call.Invoke(u"CurrentRecord", DISPATCH_PROPERTYGET, {}, &record), S_OK);
    ASSERT_EQ(record.vt, VT_DISPATCH);
    CComVariant value;
    ASSERT_EQ(quodex::test::DispatchCall(record.pdispVal).Invoke(u"Item", DISPATCH_PROPERTYGET, {CComVariant(0)}, &value),
              S_OK);
    seen.push_back(value.lVal);
    more.Clear();
    call.Invoke(u"MoveNext", DISPATCH_METHOD, {}, &more);
  } while (more.vt == VT_BOOL && more.boolVal == VARIANT_TRUE);
  EXPECT_EQ(seen, (std::vector<LONG>{0, 1, 2, 3}));
}

}  // namespace
