// CComEnum: an enumerator object over an array of items (IEnumVARIANT and the like), with
// the standard Next/Skip/Reset/Clone contract.
//
//   using EnumType = CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>>;
//   EnumType* e; EnumType::CreateInstance(&e);
//   e->Init(items, items + n, nullptr, AtlFlagTakeOwnership);  // items from new VARIANT[n]
#pragma once

#include <new>

#include "com/com.h"
#include "atl/atlcom.h"

// Copy policies: init prepares an uninitialised item, copy fills it from another, destroy
// frees what it holds.
template <class T>
class _Copy {
 public:
  static HRESULT copy(T* p1, const T* p2) noexcept {
    *p1 = *p2;
    return S_OK;
  }
  static void init(T*) noexcept {}
  static void destroy(T*) noexcept {}
};

template <>
class _Copy<VARIANT> {
 public:
  static HRESULT copy(VARIANT* p1, const VARIANT* p2) noexcept {
    p1->vt = VT_EMPTY;
    return ::VariantCopy(p1, p2);
  }
  static void init(VARIANT* p) noexcept { ::VariantInit(p); }
  static void destroy(VARIANT* p) noexcept { ::VariantClear(p); }
};

enum CComEnumFlags {
  AtlFlagNoCopy = 0,        // use the caller's items; pUnk keeps them alive
  AtlFlagTakeOwnership = 2, // take over an array made with new T[]; destroyed with the enumerator
  AtlFlagCopy = 3,          // make an own copy of the items
};

template <class Base, const IID* piid, class T, class Copy, class ThreadModel = CComObjectThreadModel>
class ATL_NO_VTABLE CComEnum : public Base, public CComObjectRootEx<ThreadModel> {
 public:
  using _CComEnum = CComEnum<Base, piid, T, Copy, ThreadModel>;

  BEGIN_COM_MAP(_CComEnum)
  COM_INTERFACE_ENTRY_IID(*piid, Base)
  END_COM_MAP()

  CComEnum() noexcept = default;
  ~CComEnum() { FreeOwned(); }

  // Sets the items [begin, end). With AtlFlagCopy the enumerator copies them; with
  // AtlFlagTakeOwnership it takes over the array; with AtlFlagNoCopy it holds pUnk, which
  // keeps the caller's items alive.
  HRESULT Init(T* begin, T* end, IUnknown* pUnk, CComEnumFlags flags = AtlFlagNoCopy) noexcept {
    if (begin == nullptr && end != nullptr) return E_INVALIDARG;
    if (end < begin) return E_INVALIDARG;
    FreeOwned();
    m_spUnk = pUnk;
    if (flags == AtlFlagCopy) {
      const size_t n = static_cast<size_t>(end - begin);
      T* items = new (std::nothrow) T[n > 0 ? n : 1];
      if (items == nullptr) return E_OUTOFMEMORY;
      for (size_t i = 0; i < n; ++i) {
        Copy::init(&items[i]);
        HRESULT hr = Copy::copy(&items[i], &begin[i]);
        if (FAILED(hr)) {
          for (size_t k = 0; k <= i; ++k) Copy::destroy(&items[k]);
          delete[] items;
          return hr;
        }
      }
      m_begin = items;
      m_end = items + n;
      m_owned = true;
    } else {
      m_begin = begin;
      m_end = end;
      m_owned = flags == AtlFlagTakeOwnership;
    }
    m_iter = m_begin;
    return S_OK;
  }

  // Copies up to celt items into rgelt (uninitialised on entry); S_FALSE when fewer were
  // left. pceltFetched may be NULL only when celt is 1.
  STDMETHOD(Next)(ULONG celt, T* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    if (rgelt == nullptr || (celt > 1 && pceltFetched == nullptr)) return E_POINTER;
    const ULONG remaining = static_cast<ULONG>(m_end - m_iter);
    const ULONG n = celt < remaining ? celt : remaining;
    for (ULONG i = 0; i < n; ++i) {
      Copy::init(&rgelt[i]);
      HRESULT hr = Copy::copy(&rgelt[i], &m_iter[i]);
      if (FAILED(hr)) {
        for (ULONG k = 0; k <= i; ++k) {
          Copy::destroy(&rgelt[k]);
          Copy::init(&rgelt[k]);
        }
        return hr;
      }
    }
    m_iter += n;
    if (pceltFetched != nullptr) *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }

  // Moves on by celt items; S_FALSE (at the end) when fewer were left.
  STDMETHOD(Skip)(ULONG celt) override {
    const ULONG remaining = static_cast<ULONG>(m_end - m_iter);
    if (celt > remaining) {
      m_iter = m_end;
      return S_FALSE;
    }
    m_iter += celt;
    return S_OK;
  }

  STDMETHOD(Reset)() override {
    m_iter = m_begin;
    return S_OK;
  }

  // A new enumerator over the same items at the same position; it keeps this one's items
  // alive.
  STDMETHOD(Clone)(Base** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    CComObject<_CComEnum>* p = nullptr;
    HRESULT hr = CComObject<_CComEnum>::CreateInstance(&p);
    if (FAILED(hr)) return hr;
    p->AddRef();
    hr = p->Init(m_begin, m_end, m_owned ? this->GetUnknown() : m_spUnk.p, AtlFlagNoCopy);
    if (SUCCEEDED(hr)) {
      p->m_iter = p->m_begin + (m_iter - m_begin);
      hr = p->_InternalQueryInterface(*piid, reinterpret_cast<void**>(ppEnum));
    }
    p->Release();
    return hr;
  }

  T* m_begin = nullptr;
  T* m_end = nullptr;
  T* m_iter = nullptr;
  CComPtr<IUnknown> m_spUnk;

 private:
  void FreeOwned() noexcept {
    if (m_owned) {
      for (T* p = m_begin; p != m_end; ++p) Copy::destroy(p);
      delete[] m_begin;
    }
    m_owned = false;
    m_begin = m_end = m_iter = nullptr;
  }
  bool m_owned = false;
};

// The enumerator of VARIANTs.
using CComEnumVARIANT = CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>;
