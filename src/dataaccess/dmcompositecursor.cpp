#include "dataaccess/dmcompositecursor.h"

#include "dataaccess/emptycursor.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"

HRESULT CCompositeCursor::FinalConstruct() noexcept {
  HRESULT hr = CDMObjectRoot<CCompositeCursor>::FinalConstruct();
  if (FAILED(hr)) return hr;
  hr = CComObject<CCompositeCursorRecord>::CreateInstance(&m_record);
  if (FAILED(hr)) return hr;
  m_record->AddRef();
  return S_OK;
}

void CCompositeCursor::FinalRelease() noexcept {
  if (m_record != nullptr) m_record->Release();
  m_record = nullptr;
  m_active.Release();
  CollRemoveAll();
  CDMObjectRoot<CCompositeCursor>::FinalRelease();
}

void CCompositeCursor::Deactivate() noexcept {
  m_active.Release();
  m_activeIndex = -1;
}

bool CCompositeCursor::ActivateCursor(LONG i) {
  if (i == m_activeIndex && m_active) return true;
  Deactivate();
  // The forwarding record keeps its inner record when no child becomes active.
  if (!IsIndex(i)) return false;
  CComPtr<IVDMCursor> child(ChildAt(i));
  if (!child) DM_CHECK_HR(CEmptyCursor::Create(&child), u"EmptyCursor");
  m_active = child;
  m_activeIndex = i;
  CComPtr<IVDMRecord> record;
  DM_CHECK_HRESULT(m_active->get_CurrentRecord(&record));
  m_record->SetInner(record);
  return true;
}

bool CCompositeCursor::ActiveAtEnd() {
  VARIANT_BOOL eof = VARIANT_TRUE;
  DM_CHECK_HRESULT(m_active->get_IsEOF(&eof));
  return eof != VARIANT_FALSE;
}

bool CCompositeCursor::CrossTo(LONG step) {
  for (LONG i = m_activeIndex + step;; i += step) {
    if (!ActivateCursor(i)) return false;
    DM_CHECK_HRESULT(step > 0 ? m_active->MoveFirst() : m_active->MoveLast());
    if (!ActiveAtEnd()) return true;
  }
}

STDMETHODIMP CCompositeCursor::get_CurrentRecord(IVDMRecord** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  m_record->AddRef();
  *ppVal = m_record;
  return S_OK;
}

STDMETHODIMP CCompositeCursor::MoveFirst() {
  return DMComBoundary([&]() -> HRESULT {
    for (LONG i = 0;; ++i) {
      if (!ActivateCursor(i)) return S_FALSE;
      DM_CHECK_HRESULT(m_active->MoveFirst());
      if (!ActiveAtEnd()) return S_OK;
    }
  });
}

STDMETHODIMP CCompositeCursor::MoveLast() {
  return DMComBoundary([&]() -> HRESULT {
    for (LONG i = CollCount() - 1;; --i) {
      if (!ActivateCursor(i)) return S_FALSE;
      DM_CHECK_HRESULT(m_active->MoveLast());
      if (!ActiveAtEnd()) return S_OK;
    }
  });
}

STDMETHODIMP CCompositeCursor::MoveNext(VARIANT_BOOL* pvbOk) {
  return DMComBoundary([&]() -> HRESULT {
    if (pvbOk != nullptr) *pvbOk = VARIANT_FALSE;
    // A composite that was never moved has no child to move on from.
    if (!ActivateCursor(m_activeIndex)) return S_FALSE;
    VARIANT_BOOL ok = VARIANT_FALSE;
    DM_CHECK_HRESULT(m_active->MoveNext(&ok));
    const bool moved = ok != VARIANT_FALSE || CrossTo(+1);
    if (pvbOk != nullptr) *pvbOk = moved ? VARIANT_TRUE : VARIANT_FALSE;
    return moved ? S_OK : S_FALSE;
  });
}

STDMETHODIMP CCompositeCursor::MovePrevious(VARIANT_BOOL* pvbOk) {
  return DMComBoundary([&]() -> HRESULT {
    if (pvbOk != nullptr) *pvbOk = VARIANT_FALSE;
    if (!ActivateCursor(m_activeIndex)) return S_FALSE;
    VARIANT_BOOL ok = VARIANT_FALSE;
    DM_CHECK_HRESULT(m_active->MovePrevious(&ok));
    // Before the first record of child 0 the composite stays on child 0.
    const bool moved = ok != VARIANT_FALSE || (m_activeIndex > 0 && CrossTo(-1));
    if (pvbOk != nullptr) *pvbOk = moved ? VARIANT_TRUE : VARIANT_FALSE;
    return moved ? S_OK : S_FALSE;
  });
}

STDMETHODIMP CCompositeCursor::MoveTo(LONG Index, LONG /*reserved*/) {
  if (Index < 0) return E_INVALIDARG;
  return DMComBoundary([&]() -> HRESULT {
    LONG total = 0;
    const LONG children = CollCount();
    for (LONG i = 0; i < children; ++i) {
      IVDMCursor* child = ChildAt(i);
      if (child == nullptr) continue;  // counts 0 records and is never probed
      const LONG base = total;
      LONG count = 0;
      DM_CHECK_HRESULT(child->get_RecordCount(&count));
      if (Index - base < count) {
        DM_CHECK_HRESULT(child->MoveTo(Index - base, 0));
        ActivateCursor(i);
        return S_OK;
      }
      VARIANT_BOOL known = VARIANT_TRUE;
      child->get_IsTotalRecordKnown(&known);
      if (known == VARIANT_FALSE) {
        // A child that fetches as it goes is asked to go there; its answer shows in its position.
        child->MoveTo(Index - base, 0);
        LONG number = -1;
        DM_CHECK_HRESULT(child->get_CurrentRecordNumber(&number));
        if (number == Index - base) {
          ActivateCursor(i);
          return S_OK;
        }
        DM_CHECK_HRESULT(child->get_RecordCount(&count));
      }
      total = base + count;
    }
    Deactivate();
    return S_FALSE;
  });
}

STDMETHODIMP CCompositeCursor::get_RecordCount(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    LONG total = 0;
    HRESULT result = S_OK;
    const LONG children = CollCount();
    for (LONG i = 0; i < children; ++i) {
      IVDMCursor* child = ChildAt(i);
      if (child == nullptr) continue;
      LONG count = 0;
      HRESULT hr = child->get_RecordCount(&count);
      DM_CHECK_HRESULT(hr);
      if (hr == S_FALSE) result = S_FALSE;
      total += count;
    }
    *pVal = total;
    return result;
  });
}

STDMETHODIMP CCompositeCursor::get_IsTotalRecordKnown(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    *pVal = VARIANT_TRUE;
    const LONG children = CollCount();
    for (LONG i = 0; i < children; ++i) {
      IVDMCursor* child = ChildAt(i);
      if (child == nullptr) continue;
      VARIANT_BOOL known = VARIANT_TRUE;
      DM_CHECK_HRESULT(child->get_IsTotalRecordKnown(&known));
      if (known == VARIANT_FALSE) {
        *pVal = VARIANT_FALSE;
        break;
      }
    }
    return S_OK;
  });
}

STDMETHODIMP CCompositeCursor::get_CurrentRecordNumber(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    *pVal = 0;
    if (!IsIndex(m_activeIndex)) return S_OK;
    // The earlier children's counts, each made final first; their failures are not examined.
    LONG number = 0;
    for (LONG i = 0; i < m_activeIndex; ++i) {
      IVDMCursor* child = ChildAt(i);
      if (child == nullptr) continue;
      VARIANT_BOOL known = VARIANT_TRUE;
      child->get_IsTotalRecordKnown(&known);
      if (known == VARIANT_FALSE) child->MoveLast();
      LONG count = 0;
      child->get_RecordCount(&count);
      number += count;
    }
    if (IVDMCursor* active = ChildAt(m_activeIndex)) {
      LONG own = 0;
      active->get_CurrentRecordNumber(&own);
      number += own;
    }
    *pVal = number;
    return S_OK;
  });
}

STDMETHODIMP CCompositeCursor::get_IsEOF(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!m_active) {
    *pVal = VARIANT_TRUE;
    return S_OK;
  }
  return m_active->get_IsEOF(pVal);
}

STDMETHODIMP CCompositeCursor::get_ActiveCursorIndex(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_activeIndex;
  return S_OK;
}
