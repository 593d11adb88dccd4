// Interfaces and objects the tests of the object templates are built from.
#pragma once

#include <atomic>

#include "atl/atlbase.h"

QX_INTERFACE IFoo : IUnknown {
  STDMETHOD_(LONG, Foo)() PURE;
};
inline constexpr IID IID_IFoo = {0x5B0E1C01, 0x7A21, 0x4C3E, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x01}};
QX_DECLARE_IID(IFoo, IID_IFoo)

QX_INTERFACE IBar : IUnknown {
  STDMETHOD_(LONG, Bar)() PURE;
};
inline constexpr IID IID_IBar = {0x5B0E1C02, 0x7A21, 0x4C3E, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x02}};
QX_DECLARE_IID(IBar, IID_IBar)

// IBaz derives from IFoo, so an object with both reaches IFoo two ways.
QX_INTERFACE IBaz : IFoo {
  STDMETHOD_(LONG, Baz)() PURE;
};
inline constexpr IID IID_IBaz = {0x5B0E1C03, 0x7A21, 0x4C3E, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x03}};
QX_DECLARE_IID(IBaz, IID_IBaz)

inline constexpr CLSID CLSID_TestThing = {0x5B0E1C10, 0x7A21, 0x4C3E, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x10}};
inline constexpr CLSID CLSID_TestAlone = {0x5B0E1C11, 0x7A21, 0x4C3E, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x11}};

// A counted object written by hand (no templates), whose count the tests read. It does not
// delete itself; the tests check that the count returns to 1.
class CountedFooBar : public IFoo, public IBar {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFoo)) {
      *ppv = static_cast<IFoo*>(this);
    } else if (IsEqualIID(riid, IID_IBar)) {
      *ppv = static_cast<IBar*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD_(LONG, Foo)() override { return 1; }
  STDMETHOD_(LONG, Bar)() override { return 2; }

  std::atomic<ULONG> refs{1};
};

// A free-threaded object built from the templates: IFoo, IBar and the free-threaded
// marshaler aggregated in FinalConstruct.
class ATL_NO_VTABLE CTestThing : public CComObjectRootEx<CComMultiThreadModel>,
                                 public CComCoClass<CTestThing, &CLSID_TestThing>,
                                 public IFoo,
                                 public IBar {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CTestThing)
  COM_INTERFACE_ENTRY(IFoo)
  COM_INTERFACE_ENTRY(IBar)
  COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
  END_COM_MAP()

  CTestThing() { ++live; }
  ~CTestThing() { --live; }

  HRESULT FinalConstruct() {
    if (!makeMarshaler) return S_OK;
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
  }
  void FinalRelease() {
    m_pUnkMarshaler.Release();
    ++finalReleases;
  }

  STDMETHOD_(LONG, Foo)() override { return 1; }
  STDMETHOD_(LONG, Bar)() override { return 2; }

  CComPtr<IUnknown> m_pUnkMarshaler;

  static inline std::atomic<int> live{0};
  static inline std::atomic<int> finalReleases{0};
  static inline bool makeMarshaler = true;
};

// The same shape, refusing aggregation.
class ATL_NO_VTABLE CTestAlone : public CComObjectRootEx<CComMultiThreadModel>,
                                 public CComCoClass<CTestAlone, &CLSID_TestAlone>,
                                 public IFoo {
 public:
  DECLARE_NOT_AGGREGATABLE(CTestAlone)
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CTestAlone)
  COM_INTERFACE_ENTRY(IFoo)
  END_COM_MAP()
  STDMETHOD_(LONG, Foo)() override { return 3; }
};

// An outer object that aggregates an inner one: it hands out the inner object's IFoo and
// IBar, and IMarshal if the inner object has it.
class TestOuter : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (inner == nullptr) return E_NOINTERFACE;
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }

  std::atomic<ULONG> refs{1};
  CComPtr<IUnknown> inner;  // the inner object's own (non-delegating) IUnknown
};

inline LONG ModuleLocks() { return _pAtlModule != nullptr ? _pAtlModule->GetLockCount() : -1; }
