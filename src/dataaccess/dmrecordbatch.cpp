#include "dmrecordbatch.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "dmrecordbatchcursor.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/idmcomptrcollectionimpl.h"

namespace {

// Guards every batch's list of bound rows, so that a record and its batch may go on two
// threads at once. No value is freed while it is held (a release may call back).
std::mutex g_boundRows;

// The current record of a cursor; raised when it cannot be had.
CComPtr<IVDMRecord> CurrentRecordOf(IVDMCursor* cursor) {
  CComPtr<IVDMRecord> record;
  DM_CHECK_HRESULT(cursor->get_CurrentRecord(&record));
  if (!record) DM_THROW_ERROR(E_POINTER, nullptr);
  return record;
}

}  // namespace

void CDMRecordBatch::FinalRelease() noexcept {
  if (FAILED(DetachAll())) {
    // Out of memory: the records are left without values.
    std::lock_guard<std::mutex> lock(g_boundRows);
    while (m_bound != nullptr) Unlink(*m_bound);
  }
  m_store.Clear();
  CDMObjectRoot<CDMRecordBatch>::FinalRelease();
}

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
  // AddRecord and AppendRecord keep the count within a LONG.
  *pVal = static_cast<LONG>(m_store.Rows());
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
    m_store.ReserveRows(static_cast<size_t>(MaxCapacity));
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatch::RemoveAll() {
  const HRESULT hr = DetachAll();
  if (FAILED(hr)) return hr;
  m_store.Clear();
  return S_OK;
}

HRESULT CDMRecordBatch::BindRow(LONG index, DMBatchRow& row) noexcept {
  if (!IsRow(index)) return E_INVALIDARG;
  // A move along this batch: the caller holds the batch, so no other thread unbinds the row.
  if (row.m_batch == this) {
    row.m_index = static_cast<size_t>(index);
    return S_OK;
  }
  VariantVectorPtr previous;
  std::lock_guard<std::mutex> lock(g_boundRows);
  if (row.m_batch != nullptr) row.m_batch->Unlink(row);
  Link(row);
  row.m_index = static_cast<size_t>(index);
  previous.swap(row.m_detached);
  return S_OK;
}

void CDMRecordBatch::Unbind(DMBatchRow& row) noexcept {
  std::lock_guard<std::mutex> lock(g_boundRows);
  if (row.m_batch != nullptr) row.m_batch->Unlink(row);
}

HRESULT CDMRecordBatch::DeleteRecord(LONG index) noexcept {
  if (!IsRow(index)) return E_INVALIDARG;
  const size_t row = static_cast<size_t>(index);
  // The row's values, taken out first: the records that show the row keep them, and the
  // others are freed once the row is gone.
  VariantVectorPtr values;
  return DMComBoundary([&]() -> HRESULT {
    {
      values = std::make_shared<DMVariantVector>();
      values->reserve(m_store.Length(row));
      std::lock_guard<std::mutex> lock(g_boundRows);
      m_store.TakeCells(row, *values);
      for (DMBatchRow* bound = m_bound; bound != nullptr;) {
        DMBatchRow* next = bound->m_next;
        if (bound->m_index == row) {
          Unlink(*bound);
          bound->m_detached = values;
        } else if (bound->m_index > row) {
          --bound->m_index;
        }
        bound = next;
      }
    }
    m_store.EraseRow(row);  // empty now: takes no memory
    return S_OK;
  });
}

HRESULT CDMRecordBatch::AddRecord() noexcept {
  VARIANT* cells = nullptr;
  return AppendRecord(0, &cells);
}

HRESULT CDMRecordBatch::AppendRecord(size_t width, VARIANT** cells) noexcept {
  return DMComBoundary([&]() -> HRESULT {
    if (m_store.Rows() >= static_cast<size_t>(kDMCollectionCapacityLimit)) return E_OUTOFMEMORY;
    *cells = m_store.AppendRow(width);
    return S_OK;
  });
}

HRESULT CDMRecordBatch::DetachAll() noexcept {
  return DMComBoundary([&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(g_boundRows);
    // One vector per row shown, all made before any record changes.
    std::vector<std::pair<size_t, VariantVectorPtr>> shown;
    const auto valuesOf = [&shown](size_t row) -> VariantVectorPtr* {
      for (auto& [index, values] : shown)
        if (index == row) return &values;
      return nullptr;
    };
    for (DMBatchRow* bound = m_bound; bound != nullptr; bound = bound->m_next) {
      if (valuesOf(bound->m_index) != nullptr) continue;
      auto values = std::make_shared<DMVariantVector>();
      values->reserve(m_store.Length(bound->m_index));
      shown.emplace_back(bound->m_index, std::move(values));
    }
    for (auto& [index, values] : shown) m_store.TakeCells(index, *values);
    while (m_bound != nullptr) {
      DMBatchRow& bound = *m_bound;
      Unlink(bound);
      bound.m_detached = *valuesOf(bound.m_index);
    }
    return S_OK;
  });
}

void CDMRecordBatch::Link(DMBatchRow& row) noexcept {
  row.m_batch = this;
  row.m_rows = &m_store;
  row.m_previous = nullptr;
  row.m_next = m_bound;
  if (m_bound != nullptr) m_bound->m_previous = &row;
  m_bound = &row;
}

void CDMRecordBatch::Unlink(DMBatchRow& row) noexcept {
  (row.m_previous != nullptr ? row.m_previous->m_next : m_bound) = row.m_next;
  if (row.m_next != nullptr) row.m_next->m_previous = row.m_previous;
  row.m_batch = nullptr;
  row.m_previous = row.m_next = nullptr;
}
