#include "dmrecordbatch.h"

#include <memory>
#include <new>
#include <utility>

#include "dmrecordbatchcursor.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/idmcomptrcollectionimpl.h"

namespace {

// The current record of a cursor; raised when it cannot be had.
CComPtr<IVDMRecord> CurrentRecordOf(IVDMCursor* cursor) {
  CComPtr<IVDMRecord> record;
  DM_CHECK_HRESULT(cursor->get_CurrentRecord(&record));
  if (!record) DM_THROW_ERROR(E_POINTER, nullptr);
  return record;
}

}  // namespace

HRESULT CDMRecordBatch::CopyOrCompare(IVDMRecordBatch* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  if (mode == kCompare) return CompareWith(other, equal);
  return CopyInto(other);
}

HRESULT CDMRecordBatch::CopyInto(IVDMRecordBatch* other) {
  HRESULT hr = other->put_FirstRecordKey(m_firstRecordKey);
  if (FAILED(hr)) return hr;
  DM_CHECK_HRESULT(other->RemoveAll());
  LONG count = 0;
  DM_CHECK_HRESULT(get_RecordCount(&count));
  DM_CHECK_HRESULT(other->EnsureCapacity(count));
  CComPtr<IVDMCursor> target;
  DM_CHECK_HRESULT(other->CreateCursor(tvCursorTypeReadAndWrite, 0, &target));
  CComPtr<IVDMCursor> source;
  hr = CreateCursor(tvCursorTypeReadOnly, 0, &source);
  if (FAILED(hr)) return hr;
  CComPtr<IVDMRecord> from = CurrentRecordOf(source);
  CComPtr<IVDMRecord> to = CurrentRecordOf(target);
  // The walk ends with the move that leaves the batch: S_FALSE after a complete copy.
  for (hr = source->MoveFirst(); hr == S_OK; hr = source->MoveNext(nullptr)) {
    DM_CHECK_HRESULT(target->AddNew());
    DM_CHECK_HRESULT(from->CopyTo(to, VARIANT_TRUE));
  }
  DM_CHECK_HRESULT(hr);
  return hr;
}

HRESULT CDMRecordBatch::CompareWith(IVDMRecordBatch* other, VARIANT_BOOL* equal) {
  LONG key = 0;
  DM_CHECK_HRESULT(other->get_FirstRecordKey(&key));
  LONG mine = 0;
  LONG theirs = 0;
  DM_CHECK_HRESULT(get_RecordCount(&mine));
  DM_CHECK_HRESULT(other->get_RecordCount(&theirs));
  if (key != m_firstRecordKey || mine != theirs) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  // Same key, no rows on either side: equal (an empty batch equals its clone).
  if (mine == 0) return S_OK;

  CComPtr<IVDMCursor> theirCursor;
  DM_CHECK_HRESULT(other->CreateCursor(tvCursorTypeReadOnly, 0, &theirCursor));
  CComPtr<IVDMCursor> myCursor;
  DM_CHECK_HRESULT(CreateCursor(tvCursorTypeReadOnly, 0, &myCursor));
  CComPtr<IVDMRecord> myRecord = CurrentRecordOf(myCursor);
  CComPtr<IVDMRecord> theirRecord = CurrentRecordOf(theirCursor);
  HRESULT theirMove = theirCursor->MoveFirst();
  DM_CHECK_HRESULT(theirMove);
  HRESULT myMove = myCursor->MoveFirst();
  DM_CHECK_HRESULT(myMove);
  if (myMove != S_OK && theirMove != S_OK) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  while (myMove == S_OK && theirMove == S_OK) {
    VARIANT_BOOL same = VARIANT_FALSE;
    DM_CHECK_HRESULT(myRecord->Equals(theirRecord, &same));
    if (same == VARIANT_FALSE) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    myMove = myCursor->MoveNext(nullptr);
    DM_CHECK_HRESULT(myMove);
    theirMove = theirCursor->MoveNext(nullptr);
    DM_CHECK_HRESULT(theirMove);
  }
  VARIANT_BOOL myEnd = VARIANT_FALSE;
  VARIANT_BOOL theirEnd = VARIANT_FALSE;
  DM_CHECK_HRESULT(myCursor->get_IsEOF(&myEnd));
  DM_CHECK_HRESULT(theirCursor->get_IsEOF(&theirEnd));
  if (myEnd == VARIANT_FALSE || theirEnd == VARIANT_FALSE) *equal = VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMRecordBatch::get_ClassName(BSTR* pbsClassName) {
  if (pbsClassName == nullptr) return E_POINTER;
  *pbsClassName = nullptr;
  return S_OK;
}

STDMETHODIMP CDMRecordBatch::get_FirstRecordKey(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_firstRecordKey;
  return S_OK;
}

STDMETHODIMP CDMRecordBatch::put_FirstRecordKey(LONG newVal) {
  m_firstRecordKey = newVal;
  return S_OK;
}

STDMETHODIMP CDMRecordBatch::get_RecordCount(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  // AddRecord and EnsureCapacity keep the count within a LONG.
  *pVal = static_cast<LONG>(m_rows.size());
  return S_OK;
}

STDMETHODIMP CDMRecordBatch::CreateCursor(TvCursorTypeEnum /*CursorType*/, LONG /*reserved*/, IVDMCursor** ppCursor) {
  if (ppCursor == nullptr) return E_POINTER;
  *ppCursor = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    CComObject<CDMRecordBatchCursor>* cursor = nullptr;
    DM_CHECK_HRESULT(CComObject<CDMRecordBatchCursor>::CreateInstance(&cursor));
    CComPtr<IVDMCursor> held(cursor);
    cursor->SetBatch(this);
    *ppCursor = held.Detach();
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatch::EnsureCapacity(LONG MaxCapacity) {
  if (MaxCapacity < 1) return S_OK;
  if (MaxCapacity >= kDMCollectionCapacityLimit) return E_OUTOFMEMORY;
  return DMComBoundary([&]() -> HRESULT {
    m_rows.reserve(static_cast<size_t>(MaxCapacity));
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatch::RemoveAll() {
  // The rows are let go after the batch is empty; a current record may keep its own.
  std::vector<VariantVectorPtr> old;
  old.swap(m_rows);
  return S_OK;
}

HRESULT CDMRecordBatch::GetRecordValues(LONG index, VariantVectorPtr* row) noexcept {
  if (row == nullptr) return E_POINTER;
  if (!IsRow(index)) return E_INVALIDARG;
  *row = m_rows[static_cast<size_t>(index)];
  return S_OK;
}

HRESULT CDMRecordBatch::DeleteRecord(LONG index) noexcept {
  if (!IsRow(index)) return E_INVALIDARG;
  VariantVectorPtr old = std::move(m_rows[static_cast<size_t>(index)]);
  m_rows.erase(m_rows.begin() + index);
  return S_OK;
}

HRESULT CDMRecordBatch::AddRecord() noexcept {
  return DMComBoundary([&]() -> HRESULT {
    if (m_rows.size() >= static_cast<size_t>(kDMCollectionCapacityLimit)) return E_OUTOFMEMORY;
    m_rows.push_back(std::make_shared<DMVariantVector>());
    return S_OK;
  });
}

HRESULT CDMRecordBatch::AppendRecord(VariantVectorPtr& row) noexcept {
  return DMComBoundary([&]() -> HRESULT {
    if (m_rows.size() >= static_cast<size_t>(kDMCollectionCapacityLimit)) return E_OUTOFMEMORY;
    m_rows.push_back(std::move(row));
    return S_OK;
  });
}
