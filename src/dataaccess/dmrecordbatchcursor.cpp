#include "dmrecordbatchcursor.h"

#include <limits>

#include "dmrecordbatch.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"

HRESULT CDMRecordBatchCursor::FinalConstruct() noexcept {
  HRESULT hr = CDMObjectRoot<CDMRecordBatchCursor>::FinalConstruct();
  if (FAILED(hr)) return hr;
  CComObject<CDMCachedRecord>* record = nullptr;
  hr = CComObject<CDMCachedRecord>::CreateInstance(&record);
  if (FAILED(hr)) return hr;
  m_currentRecord = static_cast<IVDMRecord*>(record);
  m_record = record;
  return S_OK;
}

// The current record goes first, then the batch.
void CDMRecordBatchCursor::FinalRelease() noexcept {
  m_record = nullptr;
  m_currentRecord.Release();
  m_batch = nullptr;
  m_batchRef.Release();
  CDMObjectRoot<CDMRecordBatchCursor>::FinalRelease();
}

void CDMRecordBatchCursor::SetBatch(CDMRecordBatch* batch) noexcept {
  m_batch = batch;
  m_batchRef = static_cast<IVDMRecordBatch*>(batch);
}

LONG CDMRecordBatchCursor::Count() {
  if (m_batch == nullptr) return 0;
  LONG count = 0;
  DM_CHECK_HRESULT(m_batch->get_RecordCount(&count));
  return count;
}

void CDMRecordBatchCursor::BindCurrent() {
  if (m_batch == nullptr) DM_THROW_ERROR(E_UNEXPECTED, nullptr);
  DM_CHECK_HRESULT(m_record->Bind(m_batch, m_position));
}

STDMETHODIMP CDMRecordBatchCursor::get_CurrentRecord(IVDMRecord** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_currentRecord.CopyTo(ppVal);
}

STDMETHODIMP CDMRecordBatchCursor::MoveFirst() {
  return DMComBoundary([&]() -> HRESULT {
    if (Count() < 1) return S_FALSE;
    m_position = 0;
    BindCurrent();
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatchCursor::MoveLast() {
  return DMComBoundary([&]() -> HRESULT {
    const LONG count = Count();
    if (count < 1) return S_FALSE;
    m_position = count - 1;
    BindCurrent();
    return S_OK;
  });
}

bool CDMRecordBatchCursor::StepPosition(LONG position, int delta, LONG* next) noexcept {
  if (delta > 0 && position == std::numeric_limits<LONG>::max()) return false;
  if (delta < 0 && position == std::numeric_limits<LONG>::min()) return false;
  *next = delta > 0 ? position + 1 : position - 1;
  return true;
}

HRESULT CDMRecordBatchCursor::Step(int delta, VARIANT_BOOL* pvbOk) {
  if (pvbOk != nullptr) *pvbOk = VARIANT_FALSE;
  return DMComBoundary([&]() -> HRESULT {
    const LONG count = Count();
    if (!StepPosition(m_position, delta, &m_position)) return S_FALSE;
    if (m_position < 0 || m_position >= count) return S_FALSE;
    BindCurrent();
    if (pvbOk != nullptr) *pvbOk = VARIANT_TRUE;
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatchCursor::MoveNext(VARIANT_BOOL* pvbOk) { return Step(1, pvbOk); }

STDMETHODIMP CDMRecordBatchCursor::MovePrevious(VARIANT_BOOL* pvbOk) { return Step(-1, pvbOk); }

STDMETHODIMP CDMRecordBatchCursor::MoveTo(LONG Index, LONG /*reserved*/) {
  if (Index < 0) return E_INVALIDARG;
  return DMComBoundary([&]() -> HRESULT {
    // A count that cannot be read counts as none.
    LONG count = 0;
    if (m_batch != nullptr && FAILED(m_batch->get_RecordCount(&count))) count = 0;
    if (Index >= count) return S_FALSE;
    m_position = Index;
    BindCurrent();
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatchCursor::AddNew() {
  return DMComBoundary([&]() -> HRESULT {
    if (m_batch == nullptr) DM_THROW_ERROR(E_UNEXPECTED, nullptr);
    DM_CHECK_HRESULT(m_batch->AddRecord());
    m_position = Count() - 1;
    BindCurrent();
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatchCursor::Delete() {
  return DMComBoundary([&]() -> HRESULT {
    if (m_batch == nullptr) DM_THROW_ERROR(E_UNEXPECTED, nullptr);
    LONG count = Count();
    if (m_position < 0 || m_position >= count) DM_THROW_ERROR(E_INVALIDARG, nullptr);
    DM_CHECK_HRESULT(m_batch->DeleteRecord(m_position));
    count = Count();
    if (m_position >= count) m_position = count - 1;
    if (m_position < 0 || m_position >= count) return S_FALSE;
    BindCurrent();
    return S_OK;
  });
}

STDMETHODIMP CDMRecordBatchCursor::get_RecordCount(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (m_batch == nullptr) return S_OK;
  return m_batch->get_RecordCount(pVal);
}

STDMETHODIMP CDMRecordBatchCursor::get_IsTotalRecordKnown(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDMRecordBatchCursor::get_CurrentRecordNumber(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_position;
  return S_OK;
}

STDMETHODIMP CDMRecordBatchCursor::get_IsEOF(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    const LONG count = Count();
    *pVal = m_position < 0 || m_position >= count ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}
