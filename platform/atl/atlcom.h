// The object templates: object root, interface table, plain, cached and aggregated objects,
// their creators, the class factory and the coclass helper.
//
// A class declares itself like this:
//
//   class ATL_NO_VTABLE CThing : public CComObjectRootEx<CComMultiThreadModel>,
//                                public CComCoClass<CThing, &CLSID_Thing>,
//                                public IDispatchImpl<IThing, &IID_IThing, &LIBID_Lib, 12, 0> {
//    public:
//     DECLARE_AGGREGATABLE(CThing)            // or DECLARE_NOT_AGGREGATABLE(CThing)
//     static HRESULT UpdateRegistry(BOOL b);  // or DECLARE_REGISTRY_RESOURCEID(301)
//     BEGIN_COM_MAP(CThing)
//       COM_INTERFACE_ENTRY(IThing)
//       COM_INTERFACE_ENTRY(IDispatch)
//       COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
//     END_COM_MAP()
//     HRESULT FinalConstruct();  // optional
//     void FinalRelease();       // optional
//   };
//
// and is created with CComObject<CThing>::CreateInstance, CThing::_CreatorClass or, from
// the module's object map, OBJECT_ENTRY(CLSID_Thing, CThing).
#pragma once

#include <memory>
#include <new>

#include "com/com.h"
#include "atl/atlsync.h"
#include "atl/atlmodule.h"
#include "atl/ccomptr.h"
#include "atl/comdef.h"

#define ATL_NO_VTABLE

// ---------------------------------------------------------------------------------------------
// The interface table

// Called for a function entry with the object (the table's class), the asked identifier,
// the out pointer and the entry's data word.
using _ATL_CREATORARGFUNC = HRESULT(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR dw);

struct _ATL_INTMAP_ENTRY {
  enum Kind : int { End = 0, Offset = 1, Func = 2 };
  const IID* piid;  // NULL for a function entry that is asked for every identifier
  DWORD_PTR dw;     // Offset: the interface's offset in the object; Func: passed on
  _ATL_CREATORARGFUNC* pFunc;
  Kind kind;
};

// The offset of base class (interface) B inside an object of class D.
#define _ATL_PACKING 8
#define offsetofclass(base, derived)                                                                        \
  (reinterpret_cast<DWORD_PTR>(static_cast<base*>(reinterpret_cast<derived*>(_ATL_PACKING))) - _ATL_PACKING)
#define offsetofclass2(base, path, derived)                                                         \
  (reinterpret_cast<DWORD_PTR>(static_cast<base*>(static_cast<path*>(reinterpret_cast<derived*>( \
       _ATL_PACKING)))) -                                                                           \
   _ATL_PACKING)

// Answers riid through the inner unknown held in member M of class T (an aggregated object,
// for example the free-threaded marshaler); E_NOINTERFACE while it is NULL.
template <class T, auto M>
HRESULT AtlAggregateDelegate(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) noexcept {
  IUnknown* inner = static_cast<T*>(pv)->*M;
  if (inner == nullptr) return E_NOINTERFACE;
  return inner->QueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------------------------
// Object root

// The count an object carries while it is being destroyed, so that an AddRef/Release pair
// in FinalRelease cannot destroy it a second time.
constexpr LONG kAtlDestroyingRef = -(0x7FFFFFFF / 2);

class CComObjectRootBase {
 public:
  CComObjectRootBase() noexcept = default;
  CComObjectRootBase(const CComObjectRootBase&) = delete;
  CComObjectRootBase& operator=(const CComObjectRootBase&) = delete;

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  HRESULT _AtlFinalConstruct() { return S_OK; }
  void _AtlFinalRelease() {}
  void SetVoid(void*) {}
  static void ObjectMain(bool) {}

  // Looks riid up in the table pEntries of the object pThis. IUnknown is answered by the
  // table's first entry. A reference is added to what is handed out.
  static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                        void** ppvObject) noexcept {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pThis == nullptr || pEntries == nullptr) return E_INVALIDARG;
    if (IsEqualIID(iid, IID_IUnknown)) {
      if (pEntries->kind != _ATL_INTMAP_ENTRY::Offset) return E_NOINTERFACE;
      IUnknown* unk = reinterpret_cast<IUnknown*>(static_cast<char*>(pThis) + pEntries->dw);
      unk->AddRef();
      *ppvObject = unk;
      return S_OK;
    }
    for (; pEntries->kind != _ATL_INTMAP_ENTRY::End; ++pEntries) {
      const bool blind = pEntries->piid == nullptr;
      if (!blind && !IsEqualIID(*pEntries->piid, iid)) continue;
      if (pEntries->kind == _ATL_INTMAP_ENTRY::Offset) {
        IUnknown* unk = reinterpret_cast<IUnknown*>(static_cast<char*>(pThis) + pEntries->dw);
        unk->AddRef();
        *ppvObject = unk;
        return S_OK;
      }
      HRESULT hr = pEntries->pFunc(pThis, iid, ppvObject, pEntries->dw);
      if (hr == S_OK) return S_OK;
      if (FAILED(hr)) *ppvObject = nullptr;
      if (!blind && FAILED(hr)) return hr;
    }
    return E_NOINTERFACE;
  }

  // The count of a plain object; the outer unknown of an aggregated one.
  LONG m_dwRef = 0;
  IUnknown* m_pOuterUnknown = nullptr;

  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) { return m_pOuterUnknown->QueryInterface(iid, ppvObject); }
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  using _ThreadModel = ThreadModel;
  using _CritSec = typename ThreadModel::AutoCriticalSection;
  using _AutoDelCritSec = typename ThreadModel::AutoDeleteCriticalSection;

  ULONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
  // The creators hold one reference while FinalConstruct runs, so that an AddRef/Release
  // pair inside it (an aggregated object asking its outer object) cannot destroy it.
  void InternalFinalConstructAddRef() noexcept { InternalAddRef(); }
  void InternalFinalConstructRelease() noexcept { InternalRelease(); }

  // Sets up the object's critical section; its failure fails the creation.
  HRESULT _AtlInitialConstruct() noexcept { return m_critsec.Init(); }

  void Lock() noexcept { m_critsec.Lock(); }
  void Unlock() noexcept { m_critsec.Unlock(); }

  class ObjectLock {
   public:
    explicit ObjectLock(CComObjectRootEx* p) noexcept : m_p(p) {
      if (m_p != nullptr) m_p->Lock();
    }
    ~ObjectLock() {
      if (m_p != nullptr) m_p->Unlock();
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

   private:
    CComObjectRootEx* m_p;
  };

 private:
  _AutoDelCritSec m_critsec;
};

// Declares the interface table of class x. The entries are seen by QueryInterface in the
// order written; _GetEntries() lists them (ending with an End entry).
#define BEGIN_COM_MAP(x)                                                                          \
 public:                                                                                          \
  using _ComMapClass = x;                                                                         \
  IUnknown* _GetRawUnknown() noexcept {                                                           \
    return reinterpret_cast<IUnknown*>(reinterpret_cast<char*>(this) + _GetEntries()->dw);        \
  }                                                                                               \
  IUnknown* GetUnknown() noexcept { return _GetRawUnknown(); }                                    \
  /* The outer unknown when the object is aggregated, else its own. */                            \
  IUnknown* GetControllingUnknown() noexcept {                                                    \
    return this->m_pOuterUnknown != nullptr ? this->m_pOuterUnknown : _GetRawUnknown();           \
  }                                                                                               \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) noexcept {                        \
    return CComObjectRootBase::InternalQueryInterface(this, _GetEntries(), iid, ppvObject);       \
  }                                                                                               \
  static const _ATL_INTMAP_ENTRY* _GetEntries() noexcept {                                        \
    static const _ATL_INTMAP_ENTRY _entries[] = {
#define COM_INTERFACE_ENTRY(x) {&__uuidof(x), offsetofclass(x, _ComMapClass), nullptr, _ATL_INTMAP_ENTRY::Offset},
#define COM_INTERFACE_ENTRY_IID(iid, x) {&iid, offsetofclass(x, _ComMapClass), nullptr, _ATL_INTMAP_ENTRY::Offset},
// Interface x reached through base x2 (for an interface that several bases derive from).
#define COM_INTERFACE_ENTRY2(x, x2) \
  {&__uuidof(x), offsetofclass2(x, x2, _ComMapClass), nullptr, _ATL_INTMAP_ENTRY::Offset},
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2) \
  {&iid, offsetofclass2(x, x2, _ComMapClass), nullptr, _ATL_INTMAP_ENTRY::Offset},
// iid answered by the aggregated object whose inner unknown is the member punk (a data
// member name: IUnknown* or CComPtr<IUnknown>).
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                                 \
  {&iid, 0, &AtlAggregateDelegate<_ComMapClass, &_ComMapClass::punk>, _ATL_INTMAP_ENTRY::Func},
// iid answered by func(pThis, iid, ppv, dw).
#define COM_INTERFACE_ENTRY_FUNC(iid, dw, func) {&iid, dw, func, _ATL_INTMAP_ENTRY::Func},
#define END_COM_MAP()                                                   \
  { nullptr, 0, nullptr, _ATL_INTMAP_ENTRY::End }                       \
  }                                                                     \
  ;                                                                     \
  return _entries;                                                      \
  }                                                                     \
  STDMETHOD_(ULONG, AddRef)() = 0;                                      \
  STDMETHOD_(ULONG, Release)() = 0;                                     \
  STDMETHOD(QueryInterface)(REFIID, void**) = 0;

// ---------------------------------------------------------------------------------------------
// Objects

inline void AtlModuleLock() noexcept {
  if (_pAtlModule != nullptr) _pAtlModule->Lock();
}
inline void AtlModuleUnlock() noexcept {
  if (_pAtlModule != nullptr) _pAtlModule->Unlock();
}

// The end of an object's life, from the destructor of the class that owns its count: the
// count is set far below zero so that references taken and dropped in FinalRelease cannot
// destroy it a second time, then the class's FinalRelease and the map's own release run.
template <class T>
void AtlDestroyObject(T* p) {
  p->m_dwRef = kAtlDestroyingRef;
  p->FinalRelease();
  p->_AtlFinalRelease();
}

// A plain (not aggregated) object; it holds the module's lock count while it lives.
template <class Base>
class CComObject : public Base {
 public:
  using _BaseClass = Base;
  explicit CComObject(void* = nullptr) { AtlModuleLock(); }
  virtual ~CComObject() {
    AtlDestroyObject(this);
    AtlModuleUnlock();
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  // A new object with a count of 0 whose FinalConstruct has run.
  static HRESULT CreateInstance(CComObject<Base>** pp) noexcept;
};

// Like CComObject, without the module's lock count.
template <class Base>
class CComObjectNoLock : public Base {
 public:
  using _BaseClass = Base;
  explicit CComObjectNoLock(void* = nullptr) {}
  virtual ~CComObjectNoLock() { AtlDestroyObject(this); }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
};

// The object kept in the module's class-object cache: the cache's own reference does not
// count as a lock; every further reference does.
template <class Base>
class CComObjectCached : public Base {
 public:
  using _BaseClass = Base;
  explicit CComObjectCached(void* = nullptr) {}
  virtual ~CComObjectCached() { AtlDestroyObject(this); }
  STDMETHOD_(ULONG, AddRef)() override {
    ULONG l = this->InternalAddRef();
    if (l == 2) AtlModuleLock();
    return l;
  }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l = this->InternalRelease();
    if (l == 0) {
      delete this;
    } else if (l == 1) {
      AtlModuleUnlock();
    }
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
};

// The object inside an aggregate: its IUnknown methods go to the outer unknown.
template <class Base>
class CComContainedObject : public Base {
 public:
  using _BaseClass = Base;
  explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
  STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->OuterQueryInterface(iid, ppvObject);
  }
};

// An aggregated object: its own (non-delegating) IUnknown counts the references the outer
// object holds; every other interface comes from the contained object.
template <class contained>
class CComAggObject : public IUnknown,
                      public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  using _BaseClass = contained;
  explicit CComAggObject(void* pv) : m_contained(pv) { AtlModuleLock(); }
  virtual ~CComAggObject() {
    this->m_dwRef = kAtlDestroyingRef;
    FinalRelease();
    AtlModuleUnlock();
  }

  HRESULT _AtlInitialConstruct() noexcept {
    HRESULT hr = m_contained._AtlInitialConstruct();
    if (SUCCEEDED(hr)) hr = CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>::_AtlInitialConstruct();
    return hr;
  }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  HRESULT _AtlFinalConstruct() { return m_contained._AtlFinalConstruct(); }
  void FinalRelease() {
    m_contained.FinalRelease();
    m_contained._AtlFinalRelease();
  }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppvObject);
  }

  CComContainedObject<contained> m_contained;
};

// ---------------------------------------------------------------------------------------------
// Creators

// Allocates a T1 (constructed with pv), runs its construction steps and asks it for riid;
// any failure destroys it and leaves *ppv NULL. No exception leaves it.
template <class T1>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    T1* p = nullptr;
    HRESULT hr = S_OK;
    try {
      p = new (std::nothrow) T1(pv);
      if (p == nullptr) return E_OUTOFMEMORY;
      p->SetVoid(pv);
      p->InternalFinalConstructAddRef();
      hr = p->_AtlInitialConstruct();
      if (SUCCEEDED(hr)) hr = p->FinalConstruct();
      if (SUCCEEDED(hr)) hr = p->_AtlFinalConstruct();
      p->InternalFinalConstructRelease();
      if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    } catch (const _com_error& e) {
      hr = e.Error();
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    } catch (...) {
      hr = E_FAIL;
    }
    if (FAILED(hr)) {
      *ppv = nullptr;
      delete p;
    }
    return hr;
  }
};

// Creates with T1 when there is no outer unknown, else with T2.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv) noexcept {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

// Always fails with hr and a NULL out pointer.
template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, LPVOID* ppv) noexcept {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return hr;
  }
};

// Refuses an outer unknown with CLASS_E_NOAGGREGATION, else creates with T1.
template <class T1>
class CComAggregateCreator {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv) noexcept {
    if (pv != nullptr) {
      if (ppv != nullptr) *ppv = nullptr;
      return CLASS_E_NOAGGREGATION;
    }
    return T1::CreateInstance(nullptr, riid, ppv);
  }
};

// Every creator protects FinalConstruct (see InternalFinalConstructAddRef).
#define DECLARE_PROTECT_FINAL_CONSTRUCT()
#define DECLARE_AGGREGATABLE(x) \
 public:                        \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x) \
 public:                            \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_ONLY_AGGREGATABLE(x) \
 public:                             \
  using _CreatorClass = CComCreator2<CComFailCreator<E_FAIL>, CComCreator<CComAggObject<x>>>;
#define DECLARE_CLASSFACTORY() \
 public:                       \
  using _ClassFactoryCreatorClass = CComCreator<CComObjectCached<CComClassFactory>>;
// UpdateRegistry runs the module's registry script id.
#define DECLARE_REGISTRY_RESOURCEID(id)                                                       \
  static HRESULT UpdateRegistry(BOOL bRegister) noexcept {                                    \
    return _pAtlModule != nullptr ? _pAtlModule->UpdateRegistryFromResource(id, bRegister) : E_UNEXPECTED; \
  }
#define DECLARE_NO_REGISTRY() \
  static HRESULT UpdateRegistry(BOOL) noexcept { return S_OK; }

template <class Base>
HRESULT CComObject<Base>::CreateInstance(CComObject<Base>** pp) noexcept {
  if (pp == nullptr) return E_POINTER;
  *pp = nullptr;
  CComObject<Base>* p = nullptr;
  HRESULT hr = S_OK;
  try {
    p = new (std::nothrow) CComObject<Base>();
    if (p == nullptr) return E_OUTOFMEMORY;
    p->SetVoid(nullptr);
    p->InternalFinalConstructAddRef();
    hr = p->_AtlInitialConstruct();
    if (SUCCEEDED(hr)) hr = p->FinalConstruct();
    if (SUCCEEDED(hr)) hr = p->_AtlFinalConstruct();
    p->InternalFinalConstructRelease();
  } catch (const _com_error& e) {
    hr = e.Error();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    delete p;
    return hr;
  }
  *pp = p;
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Class factory

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  // With an outer unknown only IUnknown may be asked for (else CLASS_E_NOAGGREGATION).
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override {
    if (ppvObj == nullptr) return E_POINTER;
    *ppvObj = nullptr;
    if (m_pfnCreateInstance == nullptr) return E_UNEXPECTED;
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
  }
  // Moves the module's lock count.
  STDMETHOD(LockServer)(BOOL fLock) override {
    if (fLock) {
      AtlModuleLock();
    } else {
      AtlModuleUnlock();
    }
    return S_OK;
  }
  // The instance creator, handed over by the class-object creator.
  void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

  _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

// The class-level statics the object map needs: class identifier, the standard class
// factory, aggregatable creation, no description, no categories, an empty hook.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)
  static const CLSID& GetObjectCLSID() { return *pclsid; }
  static LPCOLESTR GetObjectDescription() { return nullptr; }
  static const _ATL_CATMAP_ENTRY* GetCategoryMap() { return nullptr; }

  // Creates an instance through T's creator and asks it for Q.
  template <class Q>
  static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) noexcept {
    return T::_CreatorClass::CreateInstance(punkOuter, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) noexcept {
    return T::_CreatorClass::CreateInstance(nullptr, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
};

// ISupportErrorInfo for one interface: S_OK for *piid, S_FALSE for every other. A class lists
// it in its COM map with COM_INTERFACE_ENTRY(ISupportErrorInfo).
template <const IID* piid>
class ATL_NO_VTABLE ISupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override {
    return IsEqualIID(riid, *piid) ? S_OK : S_FALSE;
  }
};
