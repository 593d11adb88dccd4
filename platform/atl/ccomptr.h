// CComPtr and CComQIPtr: counted interface pointers.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "com/com.h"

// True when both pointers name the same COM object (or both are NULL): the IUnknown of each
// is compared.
inline bool AtlIsSameObject(IUnknown* a, IUnknown* b) noexcept {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  IUnknown* ua = nullptr;
  IUnknown* ub = nullptr;
  // COM requires an object to answer IID_IUnknown with the same pointer whichever interface is
  // asked, so these results can be compared where a and b cannot. Each successful query adds a
  // reference, released below.
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  // A failed query leaves its pointer NULL; without the NULL test two failures would count as the
  // same object.
  const bool same = ua != nullptr && ua == ub;
  if (ua != nullptr) ua->Release();
  if (ub != nullptr) ub->Release();
  return same;
}

// Holds either NULL or a pointer on which it owns one reference: copying adds a reference, moving
// hands it over and leaves the source NULL.
template <class T>
class CComPtr {
 public:
  using _PtrClass = T;
  T* p = nullptr;

  CComPtr() noexcept = default;
  CComPtr(T* lp) noexcept : p(lp) {
    if (p != nullptr) p->AddRef();
  }
  CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
  CComPtr(CComPtr&& lp) noexcept : p(lp.p) { lp.p = nullptr; }
  template <class Q, class = std::enable_if_t<std::is_convertible_v<Q*, T*> && !std::is_same_v<Q, T>>>
  CComPtr(const CComPtr<Q>& lp) noexcept : CComPtr(static_cast<T*>(lp.p)) {}
  ~CComPtr() {
    if (p != nullptr) p->Release();
  }

  T* operator=(T* lp) noexcept {
    if (lp != p) {
      // The new object gains its reference before the old one loses its own, since releasing the
      // old object may drop the last other reference to lp. Assigning the pointer already held
      // changes no count.
      if (lp != nullptr) lp->AddRef();
      T* old = p;
      p = lp;
      if (old != nullptr) old->Release();
    }
    return p;
  }
  T* operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
  T* operator=(CComPtr&& lp) noexcept {
    // Without this test a self-move would set p to NULL and release the object. std::addressof is
    // needed because this class's operator& would empty lp.
    if (this != std::addressof(lp)) {
      T* old = p;
      p = lp.p;
      lp.p = nullptr;
      if (old != nullptr) old->Release();
    }
    return p;
  }

  // Lends the pointer without AddRef, so the result must not be released and is only sure to stay
  // valid while a reference is held.
  operator T*() const noexcept { return p; }
  T& operator*() const noexcept { return *p; }
  T* operator->() const noexcept { return p; }
  // The address of the held pointer for an out parameter; a pointer held before is
  // released first so that it cannot leak.
  T** operator&() noexcept {
    Release();
    return &p;
  }
  bool operator!() const noexcept { return p == nullptr; }
  // Compares addresses only; two interfaces of one object may differ here, and IsEqualObject
  // settles that case.
  bool operator==(T* lp) const noexcept { return p == lp; }
  bool operator!=(T* lp) const noexcept { return p != lp; }
  bool operator<(T* lp) const noexcept { return p < lp; }

  void Release() noexcept {
    T* old = p;
    if (old != nullptr) {
      // Cleared before the call, because the object's destruction may run code that reaches this
      // pointer again.
      p = nullptr;
      old->Release();
    }
  }
  // Takes over the caller's reference without AddRef; the caller must not release it afterwards.
  void Attach(T* p2) noexcept {
    if (p != p2) {
      T* old = p;
      p = p2;
      if (old != nullptr) old->Release();
    } else if (p2 != nullptr) {
      // Attaching the pointer already held: the reference handed over is surplus.
      p2->Release();
    }
  }
  // The reference passes to the caller, who must release it.
  T* Detach() noexcept {
    T* pt = p;
    p = nullptr;
    return pt;
  }
  HRESULT CopyTo(T** ppT) const noexcept {
    if (ppT == nullptr) return E_POINTER;
    *ppT = p;
    // This reference belongs to the receiver. A NULL pointer is copied as NULL, still with S_OK.
    if (p != nullptr) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    if (pp == nullptr) return E_POINTER;
    *pp = nullptr;
    if (p == nullptr) return E_POINTER;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
  bool IsEqualObject(IUnknown* pOther) const noexcept { return AtlIsSameObject(p, pOther); }

  HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    // The call below writes straight into p, so a pointer still held would be overwritten and its
    // reference leaked.
    Release();
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
  }
  HRESULT CoCreateInstance(LPCOLESTR szProgID, IUnknown* pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(szProgID, &clsid);
    if (FAILED(hr)) {
      Release();
      return hr;
    }
    return CoCreateInstance(clsid, pUnkOuter, dwClsContext);
  }
};

// A counted pointer that asks for its interface (piid) when given any other interface.
template <class T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(std::nullptr_t) noexcept {}
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
  CComQIPtr(CComQIPtr&& lp) noexcept : CComPtr<T>(std::move(lp)) {}
  CComQIPtr(const CComPtr<T>& lp) noexcept : CComPtr<T>(lp.p) {}
  // The query itself supplies the reference. Its result is not reported, so callers test for NULL
  // to learn whether the interface was found.
  CComQIPtr(IUnknown* lp) noexcept {
    if (lp != nullptr) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
  }

  T* operator=(T* lp) noexcept { return CComPtr<T>::operator=(lp); }
  T* operator=(const CComQIPtr& lp) noexcept { return CComPtr<T>::operator=(lp.p); }
  T* operator=(CComQIPtr&& lp) noexcept { return CComPtr<T>::operator=(std::move(lp)); }
  T* operator=(const CComPtr<T>& lp) noexcept { return CComPtr<T>::operator=(lp.p); }
  // Without this overload nullptr would be ambiguous between T* and IUnknown*.
  T* operator=(std::nullptr_t) noexcept { return CComPtr<T>::operator=(static_cast<T*>(nullptr)); }
  T* operator=(IUnknown* lp) noexcept {
    T* found = nullptr;
    if (lp != nullptr) lp->QueryInterface(*piid, reinterpret_cast<void**>(&found));
    // Attach, because the query already added the reference. If it found the pointer already held,
    // the count goes from 1 to 2 and Attach brings it back to 1. A NULL or unsupported lp leaves
    // this pointer empty.
    this->Attach(found);
    return this->p;
  }
};

// For IUnknown every pointer already is one; no query is needed.
template <>
class CComQIPtr<IUnknown, &IID_IUnknown> : public CComPtr<IUnknown> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(std::nullptr_t) noexcept {}
  // In the general template the T* and IUnknown* constructors would have the same signature for
  // this type, hence the specialisation.
  CComQIPtr(IUnknown* lp) noexcept : CComPtr<IUnknown>(lp) {}
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<IUnknown>(lp.p) {}
  CComQIPtr(CComQIPtr&& lp) noexcept : CComPtr<IUnknown>(std::move(lp)) {}
  CComQIPtr(const CComPtr<IUnknown>& lp) noexcept : CComPtr<IUnknown>(lp.p) {}
  IUnknown* operator=(IUnknown* lp) noexcept { return CComPtr<IUnknown>::operator=(lp); }
  IUnknown* operator=(const CComQIPtr& lp) noexcept { return CComPtr<IUnknown>::operator=(lp.p); }
  IUnknown* operator=(CComQIPtr&& lp) noexcept { return CComPtr<IUnknown>::operator=(std::move(lp)); }
  IUnknown* operator=(const CComPtr<IUnknown>& lp) noexcept { return CComPtr<IUnknown>::operator=(lp.p); }
  IUnknown* operator=(std::nullptr_t) noexcept { return CComPtr<IUnknown>::operator=(static_cast<IUnknown*>(nullptr)); }
};
