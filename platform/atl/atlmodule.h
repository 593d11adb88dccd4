// The server module: lock count, the object map with its class-object cache, registration.
#pragma once

#include <new>

#include "com/com.h"
#include "com/typeinfo.h"
#include "atl/atlsync.h"
#include "atl/registrar.h"

// Creates an object: pv is the outer unknown (instance creators) or the instance creator
// (class-object creators).
using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, LPVOID* ppv);
using _ATL_DESCRIPTIONFUNC = LPCOLESTR();
struct _ATL_CATMAP_ENTRY {
  int iType;
  const GUID* pcatid;
};
using _ATL_CATMAPFUNC = const _ATL_CATMAP_ENTRY*();

// One creatable class of the module, in the fields' order: class identifier, registration
// function, class-object creator, instance creator, the cached class object, the
// registration cookie (out-of-process servers only), description, category map and the
// hook called with true at Init and false at Term.
struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
  _ATL_CREATORFUNC* pfnGetClassObject;
  _ATL_CREATORFUNC* pfnCreateInstance;
  IUnknown* pCF;
  DWORD dwRegister;
  _ATL_DESCRIPTIONFUNC* pfnGetObjectDescription;
  _ATL_CATMAPFUNC* pfnGetCategoryMap;
  void (*pfnObjectMain)(bool bStarting);
};

class CAtlModule;
// The module of the binary being built. Hidden, so that every server (and every program)
// keeps its own.
__attribute__((visibility("hidden"))) inline CAtlModule* _pAtlModule = nullptr;

// The lock count and the module's critical section; the module of a binary is its single
// global instance (it registers itself as _pAtlModule).
class CAtlModule {
 public:
  CAtlModule() noexcept {
    m_csObjMap.Init();
    _pAtlModule = this;
  }
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;
  virtual ~CAtlModule() {
    Term();
    if (_pAtlModule == this) _pAtlModule = nullptr;
    m_csObjMap.Term();
  }

  virtual LONG Lock() noexcept { return InterlockedIncrement(&m_nLockCnt); }
  virtual LONG Unlock() noexcept { return InterlockedDecrement(&m_nLockCnt); }
  virtual LONG GetLockCount() noexcept { return __atomic_load_n(&m_nLockCnt, __ATOMIC_SEQ_CST); }

  HINSTANCE GetModuleInstance() const noexcept { return m_hInst; }
  HINSTANCE GetResourceInstance() const noexcept { return m_hInst; }
  const GUID* GetTypeLibId() const noexcept { return m_pLibID; }

  // Runs registry script nResID of this module with the replacements given and MODULE (the
  // full path of the module's file).
  HRESULT UpdateRegistryFromResource(int nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries = nullptr) noexcept {
    OLECHAR path[kPathChars];
    HRESULT hr = ModulePath(path, kPathChars);
    if (FAILED(hr)) return hr;
    size_t count = 0;
    for (const _ATL_REGMAP_ENTRY* e = pMapEntries; e != nullptr && e->szKey != nullptr; ++e) ++count;
    _ATL_REGMAP_ENTRY* all = new (std::nothrow) _ATL_REGMAP_ENTRY[count + 2];
    if (all == nullptr) return E_OUTOFMEMORY;
    all[0] = {u"MODULE", path};
    for (size_t i = 0; i < count; ++i) all[i + 1] = pMapEntries[i];
    all[count + 1] = {nullptr, nullptr};
    hr = AtlRegistryRunResource(m_hInst, nResID, all, bRegister);
    delete[] all;
    return hr;
  }

  // Registers the type library the module's file carries, under the file's path.
  HRESULT RegisterTypeLib() noexcept {
    OLECHAR path[kPathChars];
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadOwnTypeLib(path, &lib);
    if (FAILED(hr)) return hr;
    hr = ::RegisterTypeLib(lib, path, nullptr);
    lib->Release();
    return hr;
  }
  // Removes the registration of the type library the module's file carries.
  HRESULT UnRegisterTypeLib() noexcept {
    OLECHAR path[kPathChars];
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadOwnTypeLib(path, &lib);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
      hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
      lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    return hr;
  }

  // Registers a function that Term calls (last registered first), for example to release
  // cached type information. E_OUTOFMEMORY when it cannot be kept.
  HRESULT AddTermFunc(void (*pFunc)(void* pv), void* pv) noexcept {
    TermFunc* node = new (std::nothrow) TermFunc{pFunc, pv, nullptr};
    if (node == nullptr) return E_OUTOFMEMORY;
    m_csObjMap.Lock();
    node->next = m_pTermFuncs;
    m_pTermFuncs = node;
    m_csObjMap.Unlock();
    return S_OK;
  }

  // Calls and forgets the registered termination functions.
  void Term() noexcept {
    m_csObjMap.Lock();
    TermFunc* list = m_pTermFuncs;
    m_pTermFuncs = nullptr;
    m_csObjMap.Unlock();
    while (list != nullptr) {
      TermFunc* next = list->next;
      list->pFunc(list->pv);
      delete list;
      list = next;
    }
  }

  // The critical section that guards the creation of class objects.
  CComCriticalSection m_csObjMap;

 protected:
  LONG m_nLockCnt = 0;
  HINSTANCE m_hInst = nullptr;
  const GUID* m_pLibID = nullptr;

  // The longest path of the module's file, in characters with the terminating NUL.
  static constexpr DWORD kPathChars = 4096;

  // The full path of the module's file.
  HRESULT ModulePath(OLECHAR* path, DWORD size) const noexcept {
    const DWORD n = GetModuleFileNameW(m_hInst, path, size);
    if (n == 0 || n >= size) return E_FAIL;
    path[n] = 0;
    return S_OK;
  }

  // Loads the type library the module's file carries; path receives the file's path.
  HRESULT LoadOwnTypeLib(OLECHAR (&path)[kPathChars], ITypeLib** lib) const noexcept {
    HRESULT hr = ModulePath(path, kPathChars);
    if (FAILED(hr)) return hr;
    return ::LoadTypeLib(path, lib);
  }

 private:
  struct TermFunc {
    void (*pFunc)(void* pv);
    void* pv;
    TermFunc* next;
  };
  TermFunc* m_pTermFuncs = nullptr;
};

// A server module with an object map.
class CComModule : public CAtlModule {
 public:
  // The map ends with an entry whose class identifier is NULL.
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr) noexcept {
    m_pObjMap = p;
    m_hInst = h;
    m_pLibID = plibid;
    HRESULT hr = m_csObjMap.Init();
    if (FAILED(hr)) return hr;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e != nullptr && e->pclsid != nullptr; ++e) {
      if (e->pfnObjectMain != nullptr) e->pfnObjectMain(true);
    }
    return S_OK;
  }

  // Releases every cached class object and calls each entry's hook with false.
  void Term() noexcept {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e != nullptr && e->pclsid != nullptr; ++e) {
      IUnknown* cf = __atomic_exchange_n(&e->pCF, static_cast<IUnknown*>(nullptr), __ATOMIC_ACQ_REL);
      if (cf != nullptr) cf->Release();
      if (e->pfnObjectMain != nullptr) e->pfnObjectMain(false);
    }
    m_pObjMap = nullptr;
    CAtlModule::Term();
  }

  _ATL_OBJMAP_ENTRY* GetObjectMap() const noexcept { return m_pObjMap; }

  // The class object of rclsid asked for riid. It is made once, under the module's critical
  // section with a second test inside, and kept until Term.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e != nullptr && e->pclsid != nullptr; ++e) {
      if (!IsEqualCLSID(*e->pclsid, rclsid)) continue;
      IUnknown* cf = __atomic_load_n(&e->pCF, __ATOMIC_ACQUIRE);
      if (cf == nullptr) {
        HRESULT hr = m_csObjMap.Lock();
        if (FAILED(hr)) return hr;
        cf = __atomic_load_n(&e->pCF, __ATOMIC_ACQUIRE);
        if (cf == nullptr) {
          hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                    reinterpret_cast<void**>(&cf));
          if (SUCCEEDED(hr) && cf != nullptr) __atomic_store_n(&e->pCF, cf, __ATOMIC_RELEASE);
        }
        m_csObjMap.Unlock();
        if (FAILED(hr)) return hr;
        if (cf == nullptr) return E_UNEXPECTED;
      }
      return cf->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  // Each entry (or only pCLSID) in map order: its UpdateRegistry(TRUE); the first failure
  // stops the loop and is returned. Then, with bRegTypeLib, the module's type library.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) noexcept {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e != nullptr && e->pclsid != nullptr; ++e) {
      if (pCLSID != nullptr && !IsEqualCLSID(*pCLSID, *e->pclsid)) continue;
      HRESULT hr = e->pfnUpdateRegistry != nullptr ? e->pfnUpdateRegistry(TRUE) : S_OK;
      if (FAILED(hr)) return hr;
    }
    return bRegTypeLib ? RegisterTypeLib() : S_OK;
  }
  // Each entry (or only pCLSID) in map order: its UpdateRegistry(FALSE), stopping at the
  // first failure; then, with bUnRegTypeLib, the module's type library.
  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) noexcept {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e != nullptr && e->pclsid != nullptr; ++e) {
      if (pCLSID != nullptr && !IsEqualCLSID(*pCLSID, *e->pclsid)) continue;
      HRESULT hr = e->pfnUpdateRegistry != nullptr ? e->pfnUpdateRegistry(FALSE) : S_OK;
      if (FAILED(hr)) return hr;
    }
    return bUnRegTypeLib ? UnRegisterTypeLib() : S_OK;
  }

  // S_OK when no object and no server lock is alive.
  HRESULT DllCanUnloadNow() noexcept { return GetLockCount() == 0 ? S_OK : S_FALSE; }

 protected:
  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
};

// The object map: BEGIN_OBJECT_MAP(ObjectMap) OBJECT_ENTRY(CLSID_X, CX) ... END_OBJECT_MAP()
#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class_)                                                                          \
  {&clsid,         class_::UpdateRegistry, class_::_ClassFactoryCreatorClass::CreateInstance,                \
   class_::_CreatorClass::CreateInstance, nullptr, 0, class_::GetObjectDescription, class_::GetCategoryMap, \
   class_::ObjectMain},
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};
