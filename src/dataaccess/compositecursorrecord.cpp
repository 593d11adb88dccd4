/*
 * Hands record calls to m_inner, the record last passed to SetInner, and returns its HRESULT
 * unchanged. Since m_inner is tested on each call, a change of inner record takes effect with the
 * next call. With none set, get_Count and Equals still succeed, get_Item and put_Item fail with
 * E_INVALIDARG, and the calls that would change the size fail with E_NOTIMPL.
 */
#include "dataaccess/compositecursorrecord.h"

STDMETHODIMP CCompositeCursorRecord::Clone(VARIANT_BOOL DeepClone, IVDMRecord** ppVal) {
  return m_inner ? m_inner->Clone(DeepClone, ppVal) : E_POINTER;
}

STDMETHODIMP CCompositeCursorRecord::CopyTo(IVDMRecord* target, VARIANT_BOOL DeepCopy) {
  return m_inner ? m_inner->CopyTo(target, DeepCopy) : E_POINTER;
}

STDMETHODIMP CCompositeCursorRecord::Equals(IVDMRecord* other, VARIANT_BOOL* pvbEquals) {
  // The inner record checks pvbEquals itself when there is one; without one the answer is false
  // for whatever other is, even this same object.
  if (m_inner) return m_inner->Equals(other, pvbEquals);
  if (pvbEquals == nullptr) return E_POINTER;
  *pvbEquals = VARIANT_FALSE;
  return S_OK;
}

// Not forwarded, so the name stays the same whichever record is active or when there is none.
STDMETHODIMP CCompositeCursorRecord::get_ClassName(BSTR* pbsClassName) {
  if (pbsClassName == nullptr) return E_POINTER;
  *pbsClassName = SysAllocString(u"TalveroReport.Record");
  return *pbsClassName != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCompositeCursorRecord::get_Count(LONG* pVal) {
  if (m_inner) return m_inner->get_Count(pVal);
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  return S_OK;
}

STDMETHODIMP CCompositeCursorRecord::get_Item(LONG Index, VARIANT* pVal) {
  return m_inner ? m_inner->get_Item(Index, pVal) : E_INVALIDARG;
}

STDMETHODIMP CCompositeCursorRecord::put_Item(LONG Index, VARIANT newVal) {
  return m_inner ? m_inner->put_Item(Index, newVal) : E_INVALIDARG;
}

STDMETHODIMP CCompositeCursorRecord::get__NewEnum(IUnknown** pVal) {
  if (m_inner) return m_inner->get__NewEnum(pVal);
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Unlike get_Count, which reports 0, enumeration fails here, so callers must not take an empty
  // record to be enumerable.
  return E_INVALIDARG;
}

STDMETHODIMP CCompositeCursorRecord::Add(VARIANT val) { return m_inner ? m_inner->Add(val) : E_NOTIMPL; }

STDMETHODIMP CCompositeCursorRecord::Insert(LONG Index, VARIANT* Value) {
  return m_inner ? m_inner->Insert(Index, Value) : E_NOTIMPL;
}

STDMETHODIMP CCompositeCursorRecord::Remove(LONG Index) { return m_inner ? m_inner->Remove(Index) : E_NOTIMPL; }

STDMETHODIMP CCompositeCursorRecord::RemoveAll() { return m_inner ? m_inner->RemoveAll() : E_NOTIMPL; }

STDMETHODIMP CCompositeCursorRecord::EnsureCapacity(LONG MaxCapacity) {
  return m_inner ? m_inner->EnsureCapacity(MaxCapacity) : E_NOTIMPL;
}

STDMETHODIMP CCompositeCursorRecord::BindItem(LONG Index, VARIANT* pVal) {
  if (m_inner) return m_inner->BindItem(Index, pVal);
  if (pVal == nullptr) return E_POINTER;
  pVal->vt = VT_EMPTY;
  return S_OK;
}

STDMETHODIMP CCompositeCursorRecord::GetStorageIdentity(void** ppIdentity) {
  if (ppIdentity == nullptr) return E_POINTER;
  *ppIdentity = nullptr;
  // The query gives null both without an inner record and for one that lacks ITVRecordStorage;
  // either way the result is S_OK with the null identity set above.
  CComQIPtr<ITVRecordStorage> storage(m_inner);
  return storage ? storage->GetStorageIdentity(ppIdentity) : S_OK;
}
