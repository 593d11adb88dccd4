// ISPersistXmlContentReference for a class T with the public interface I (connection info,
// database field, property bag): lets a caller's serialization context tell whether two
// objects hold the same content, so that a document can reference content it already holds.
// The library itself never calls it.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"

template <class T, class I>
class ATL_NO_VTABLE ISPersistXmlContentReferenceImpl : public ISPersistXmlContentReference {
 public:
  // S_FALSE for an object of another class; otherwise both objects' Equals must say equal.
  STDMETHOD(IsSameContent)(IUnknown* pOther, VARIANT_BOOL* pvbSame) override {
    if (pvbSame == nullptr) return E_POINTER;
    *pvbSame = VARIANT_FALSE;
    if (pOther == nullptr) return E_INVALIDARG;
    CComPtr<I> other;
    if (FAILED(pOther->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&other))) || !other) return S_FALSE;
    I* self = static_cast<I*>(static_cast<T*>(this));
    VARIANT_BOOL equal = VARIANT_FALSE;
    HRESULT hr = self->Equals(other, &equal);
    if (FAILED(hr)) return hr;
    if (equal == VARIANT_FALSE) return S_OK;
    equal = VARIANT_FALSE;
    hr = other->Equals(self, &equal);
    if (FAILED(hr)) return hr;
    *pvbSame = equal != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // A deep clone of the object.
  STDMETHOD(GetContent)(IUnknown** ppContent) override {
    if (ppContent == nullptr) return E_POINTER;
    *ppContent = nullptr;
    CComPtr<I> clone;
    HRESULT hr = static_cast<I*>(static_cast<T*>(this))->Clone(VARIANT_TRUE, &clone);
    if (FAILED(hr)) return hr;
    if (!clone) return E_UNEXPECTED;
    return clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppContent));
  }

  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved7)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved8)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved9)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved10)() override { return E_NOTIMPL; }
};
