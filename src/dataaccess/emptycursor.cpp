#include "dataaccess/emptycursor.h"

HRESULT CEmptyCursor::Create(IVDMCursor** ppCursor) noexcept {
  if (ppCursor == nullptr) return E_POINTER;
  *ppCursor = nullptr;
  CComObject<CEmptyCursor>* cursor = nullptr;
  HRESULT hr = CComObject<CEmptyCursor>::CreateInstance(&cursor);
  if (FAILED(hr)) return hr;
  cursor->AddRef();
  *ppCursor = cursor;
  return S_OK;
}

STDMETHODIMP CEmptyCursor::get_CurrentRecord(IVDMRecord** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  return S_FALSE;
}

STDMETHODIMP CEmptyCursor::MoveNext(VARIANT_BOOL* pvbOk) {
  if (pvbOk != nullptr) *pvbOk = VARIANT_FALSE;
  return S_FALSE;
}

STDMETHODIMP CEmptyCursor::MovePrevious(VARIANT_BOOL* pvbOk) {
  if (pvbOk != nullptr) *pvbOk = VARIANT_FALSE;
  return S_FALSE;
}

STDMETHODIMP CEmptyCursor::get_RecordCount(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  return S_OK;
}

STDMETHODIMP CEmptyCursor::get_IsTotalRecordKnown(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CEmptyCursor::get_CurrentRecordNumber(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  return S_OK;
}

STDMETHODIMP CEmptyCursor::get_IsEOF(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}
