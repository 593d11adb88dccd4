// An IEnumVARIANT over a live source rather than a snapshot: each Next asks a cursor for the
// next item at the moment of the call, so the enumerator shows the source as it stands then
// and never reads an item that is gone. The cursor is a copyable value type with
//
//   HRESULT Next(VARIANT* item);  // S_OK with *item (initialised, empty) filled; S_FALSE at the end
//   void Reset();                 // back to the first item
//
// that holds whatever keeps its source alive (a counted reference). Clone copies the cursor.
#pragma once

#include <utility>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"

template <class Cursor>
class ATL_NO_VTABLE CDMLiveEnumVARIANT : public CComObjectRootEx<CComMultiThreadModel>, public IEnumVARIANT {
 public:
  BEGIN_COM_MAP(CDMLiveEnumVARIANT)
    COM_INTERFACE_ENTRY(IEnumVARIANT)
  END_COM_MAP()

  // A new enumerator starting with the cursor, handed out as IUnknown.
  static HRESULT Create(Cursor cursor, IUnknown** ppUnk) noexcept {
    if (ppUnk == nullptr) return E_POINTER;
    *ppUnk = nullptr;
    CComObject<CDMLiveEnumVARIANT>* object = nullptr;
    const HRESULT hr = CComObject<CDMLiveEnumVARIANT>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->m_cursor = std::move(cursor);
    return object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
  }

  // Fewer items than asked give S_FALSE; a failure of the cursor clears what this call fetched.
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    if (pCeltFetched != nullptr) *pCeltFetched = 0;
    if (rgVar == nullptr || (celt > 1 && pCeltFetched == nullptr)) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < celt) {
      VariantInit(&rgVar[fetched]);
      const HRESULT hr = m_cursor.Next(&rgVar[fetched]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i <= fetched; ++i) VariantClear(&rgVar[i]);
        return hr;
      }
      if (hr != S_OK) break;
      ++fetched;
    }
    if (pCeltFetched != nullptr) *pCeltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }

  STDMETHOD(Skip)(ULONG celt) override {
    for (ULONG i = 0; i < celt; ++i) {
      CComVariant item;
      const HRESULT hr = m_cursor.Next(&item);
      if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    }
    return S_OK;
  }

  STDMETHOD(Reset)() override {
    m_cursor.Reset();
    return S_OK;
  }

  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    CComPtr<IUnknown> clone;
    HRESULT hr = S_OK;
    try {
      hr = Create(m_cursor, &clone);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    return clone->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(ppEnum));
  }

 private:
  Cursor m_cursor;
};
