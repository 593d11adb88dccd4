// IDispatchImpl: the IDispatch part of a dual interface, served by the interface's type
// information from the registered type library (loaded once and cached).
#pragma once

#include <mutex>

#include "com/com.h"
#include "com/typeinfo.h"
#include "atl/atlmodule.h"

// The type information of interface *piid in type library *plibid, version major.minor.
// Loaded on first use through LoadRegTypeLib and ITypeLib::GetTypeInfoOfGuid and kept until
// the module terminates (a load that failed is tried again next time).
template <const IID* piid, const GUID* plibid, WORD wMajor, WORD wMinor>
class CComTypeInfoHolder {
 public:
  // The cached type information (no reference added), or the failure of loading it.
  static HRESULT GetTI(ITypeInfo** ppInfo) noexcept {
    *ppInfo = __atomic_load_n(&s_info, __ATOMIC_ACQUIRE);
    if (*ppInfo != nullptr) return S_OK;
    std::lock_guard<std::mutex> guard(s_mutex);
    *ppInfo = __atomic_load_n(&s_info, __ATOMIC_ACQUIRE);
    if (*ppInfo != nullptr) return S_OK;
    ITypeLib* lib = nullptr;
    HRESULT hr = ::LoadRegTypeLib(*plibid, wMajor, wMinor, LOCALE_NEUTRAL, &lib);
    if (FAILED(hr)) return hr;
    ITypeInfo* info = nullptr;
    hr = lib->GetTypeInfoOfGuid(*piid, &info);
    lib->Release();
    if (FAILED(hr)) return hr;
    if (info == nullptr) return E_UNEXPECTED;
    if (_pAtlModule != nullptr) _pAtlModule->AddTermFunc(&Cleanup, nullptr);
    __atomic_store_n(&s_info, info, __ATOMIC_RELEASE);
    *ppInfo = info;
    return S_OK;
  }

 private:
  static void Cleanup(void*) noexcept {
    std::lock_guard<std::mutex> guard(s_mutex);
    ITypeInfo* info = __atomic_exchange_n(&s_info, static_cast<ITypeInfo*>(nullptr), __ATOMIC_ACQ_REL);
    if (info != nullptr) info->Release();
  }
  static inline ITypeInfo* s_info = nullptr;
  static inline std::mutex s_mutex;
};

template <class T, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0>
class ATL_NO_VTABLE IDispatchImpl : public T {
 public:
  using _tihclass = CComTypeInfoHolder<piid, plibid, wMajor, wMinor>;

  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT itinfo, LCID, ITypeInfo** pptinfo) override {
    if (pptinfo == nullptr) return E_POINTER;
    *pptinfo = nullptr;
    if (itinfo != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = nullptr;
    HRESULT hr = _tihclass::GetTI(&info);
    if (FAILED(hr)) return hr;
    info->AddRef();
    *pptinfo = info;
    return S_OK;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgdispid) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = _tihclass::GetTI(&info);
    if (FAILED(hr)) return hr;
    return info->GetIDsOfNames(rgszNames, cNames, rgdispid);
  }
  STDMETHOD(Invoke)(DISPID dispidMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pdispparams,
                    VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = _tihclass::GetTI(&info);
    if (FAILED(hr)) return hr;
    return info->Invoke(static_cast<T*>(this), dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
  }
};
