// Object root, interface table, plain and aggregated objects, creators and the class factory.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "atl_test_util.h"

namespace {

// Creates objects through the template creators, alone and inside an outer object, and checks
// their identity, reference counts and lifetime. The fixture records the module's lock count and
// the number of live test objects before each test and requires both to be back afterwards, so a
// leaked or doubly released reference shows up even where a test does not look for it. Tests
// compare against these starting values and not against zero. SetUp also turns the marshaler on
// again, because one test switches that static flag off.
class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTestThing::makeMarshaler = true;
    locks_ = ModuleLocks();
    live_ = CTestThing::live;
  }
  void TearDown() override {
    EXPECT_EQ(ModuleLocks(), locks_);
    EXPECT_EQ(CTestThing::live, live_);
  }
  LONG locks_ = 0;
  int live_ = 0;
};

TEST_F(ObjectsTest, PlainObjectLivesWhileReferencedAndHoldsTheModuleLock) {
  CComPtr<IFoo> foo;
  ASSERT_EQ(CTestThing::_CreatorClass::CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
  EXPECT_EQ(CTestThing::live, live_ + 1);
  EXPECT_EQ(ModuleLocks(), locks_ + 1);
  EXPECT_EQ(foo->Foo(), 1);

  CComPtr<IBar> bar;
  EXPECT_EQ(foo.QueryInterface(&bar), S_OK);
  EXPECT_EQ(bar->Bar(), 2);
  EXPECT_TRUE(AtlIsSameObject(foo, bar));

  // IUnknown is the table's first interface, whichever interface asks.
  CComPtr<IUnknown> u1, u2;
  EXPECT_EQ(foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1)), S_OK);
  EXPECT_EQ(bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2)), S_OK);
  EXPECT_EQ(u1.p, u2.p);
  // IFoo is the first entry of the CTestThing table, so its pointer also serves as the object's
  // IUnknown.
  EXPECT_EQ(u1.p, static_cast<IUnknown*>(foo.p));

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(foo->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(foo->QueryInterface(IID_IBar, nullptr), E_POINTER);

  // The counter is static and keeps its value between tests, so only the difference counts.
  const int releasesBefore = CTestThing::finalReleases;
  foo.Release();
  bar.Release();
  u1.Release();
  // Four pointers refer to the object: foo, bar, u1 and u2. Three are released, and the last keeps
  // it alive.
  EXPECT_EQ(CTestThing::live, live_ + 1);
  u2.Release();
  EXPECT_EQ(CTestThing::live, live_);
  EXPECT_EQ(CTestThing::finalReleases, releasesBefore + 1);
}

TEST_F(ObjectsTest, InterfaceTableIsListedInOrder) {
  const _ATL_INTMAP_ENTRY* e = CTestThing::_GetEntries();
  std::vector<IID> ids;
  // The End entry is tested before its piid could be read, so the loop collects just the real
  // interfaces.
  for (; e->kind != _ATL_INTMAP_ENTRY::End; ++e) ids.push_back(*e->piid);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_TRUE(IsEqualIID(ids[0], IID_IFoo));
  EXPECT_TRUE(IsEqualIID(ids[1], IID_IBar));
  EXPECT_TRUE(IsEqualIID(ids[2], IID_IMarshal));
}

// An object whose IFoo is reached both directly and through IBaz.
class ATL_NO_VTABLE CTwoPaths : public CComObjectRootEx<CComMultiThreadModel>, public IBaz, public IBar {
 public:
  // IFoo is not a direct base here, so its entry names IBaz as the path for the cast. IBaz and
  // IBar each bring their own IUnknown, and the first entry, IBaz, decides which one stands for
  // the object.
  BEGIN_COM_MAP(CTwoPaths)
  COM_INTERFACE_ENTRY(IBaz)
  COM_INTERFACE_ENTRY2(IFoo, IBaz)
  COM_INTERFACE_ENTRY_IID(IID_IBar, IBar)
  END_COM_MAP()
  STDMETHOD_(LONG, Foo)() override { return 10; }
  STDMETHOD_(LONG, Baz)() override { return 11; }
  STDMETHOD_(LONG, Bar)() override { return 12; }
};

TEST_F(ObjectsTest, EntryThroughABaseAndByIdentifier) {
  CComObject<CTwoPaths>* obj = nullptr;
  ASSERT_EQ(CComObject<CTwoPaths>::CreateInstance(&obj), S_OK);
  // CreateInstance returns a count of zero; this pointer takes the first reference, and the object
  // is destroyed when the last pointer goes.
  CComPtr<IUnknown> keep(obj->GetUnknown());
  CComPtr<IFoo> foo;
  ASSERT_EQ(keep->QueryInterface(IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
  EXPECT_EQ(foo.p, static_cast<IFoo*>(static_cast<IBaz*>(obj)));
  EXPECT_EQ(foo->Foo(), 10);
  CComPtr<IBar> bar;
  ASSERT_EQ(keep->QueryInterface(IID_IBar, reinterpret_cast<void**>(&bar)), S_OK);
  EXPECT_EQ(bar->Bar(), 12);
}

TEST_F(ObjectsTest, MarshalerAnswersIMarshalForThePlainObject) {
  CComPtr<IFoo> foo;
  ASSERT_EQ(CTestThing::CreateInstance(&foo), S_OK);
  CComPtr<IMarshal> marshal;
  ASSERT_EQ(foo.QueryInterface(&marshal), S_OK);
  // The marshaler is aggregated with the object: its IUnknown is the object's.
  EXPECT_TRUE(AtlIsSameObject(marshal, foo));
}

TEST_F(ObjectsTest, WithoutMarshalerIMarshalIsNoInterface) {
  // Must be set before the object is created, because FinalConstruct reads it once. Without a
  // marshaler m_pUnkMarshaler stays null, and the table's IMarshal entry then answers
  // E_NOINTERFACE.
  CTestThing::makeMarshaler = false;
  CComPtr<IFoo> foo;
  ASSERT_EQ(CTestThing::CreateInstance(&foo), S_OK);
  CComPtr<IMarshal> marshal;
  EXPECT_EQ(foo.QueryInterface(&marshal), E_NOINTERFACE);
  EXPECT_EQ(marshal.p, nullptr);
}

TEST_F(ObjectsTest, AggregatedObjectDelegatesIdentityAndCounts) {
  TestOuter outer;
  // The inner object has to be asked for IUnknown, because the pointer returned is its own
  // non-delegating one. It goes straight into outer.inner, through which the outer object forwards
  // requests.
  ASSERT_EQ(CTestThing::_CreatorClass::CreateInstance(static_cast<IUnknown*>(&outer), IID_IUnknown,
                                                      reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  EXPECT_EQ(CTestThing::live, live_ + 1);
  EXPECT_EQ(ModuleLocks(), locks_ + 1);
  EXPECT_EQ(outer.refs, 1u);  // creating the inner object keeps no reference on the outer one

  // The inner object's own IUnknown is not the outer one and answers IUnknown with itself.
  EXPECT_NE(outer.inner.p, static_cast<IUnknown*>(&outer));
  CComPtr<IUnknown> innerAgain;
  EXPECT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerAgain)), S_OK);
  EXPECT_EQ(innerAgain.p, outer.inner.p);
  innerAgain.Release();

  {
    CComPtr<IFoo> foo;
    ASSERT_EQ(outer.QueryInterface(IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
    // The request runs from the outer object to the inner one, but the IFoo handed back counts on
    // the outer object: 1 + 1 = 2.
    EXPECT_EQ(outer.refs, 2u);  // the reference went to the outer object
    EXPECT_EQ(foo->Foo(), 1);
    CComPtr<IUnknown> identity;
    EXPECT_EQ(foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asked through an inner interface, identity is the outer object's, so a client cannot tell
    // that two objects are involved.
    EXPECT_EQ(identity.p, static_cast<IUnknown*>(&outer));
    identity.Release();
    CComPtr<IBar> bar;
    EXPECT_EQ(foo.QueryInterface(&bar), S_OK);  // through the outer object
    // The initial reference, foo and bar. `identity` was released above, so it does not count
    // here.
    EXPECT_EQ(outer.refs, 3u);
    // The marshaler was aggregated with the controlling (outer) unknown.
    CComPtr<IMarshal> marshal;
    ASSERT_EQ(foo.QueryInterface(&marshal), S_OK);
    EXPECT_TRUE(AtlIsSameObject(marshal, static_cast<IUnknown*>(&outer)));
  }
  EXPECT_EQ(outer.refs, 1u);
  // outer.inner holds the only reference on the inner object itself, so releasing it destroys that
  // object. The interface pointers went first, when the block ended.
  outer.inner.Release();
  EXPECT_EQ(CTestThing::live, live_);
}

TEST_F(ObjectsTest, AggregationRefusedWithNullOutPointer) {
  TestOuter outer;
  IUnknown* out = reinterpret_cast<IUnknown*>(&outer);  // garbage that must be cleared
  EXPECT_EQ(CTestAlone::_CreatorClass::CreateInstance(static_cast<IUnknown*>(&outer), IID_IUnknown,
                                                      reinterpret_cast<void**>(&out)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  CComPtr<IFoo> plain;
  EXPECT_EQ(CTestAlone::_CreatorClass::CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&plain)), S_OK);
  EXPECT_EQ(plain->Foo(), 3);

  out = reinterpret_cast<IUnknown*>(&outer);
  // CTestThing itself can be aggregated; here the wrapper around its plain creator refuses the
  // outer object.
  EXPECT_EQ(CComAggregateCreator<CComCreator<CComObject<CTestThing>>>::CreateInstance(
                static_cast<IUnknown*>(&outer), IID_IUnknown, reinterpret_cast<void**>(&out)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  void* failed = &outer;
  // This creator makes nothing and returns the code given as its template argument, after clearing
  // the pointer.
  EXPECT_EQ(CComFailCreator<E_ACCESSDENIED>::CreateInstance(nullptr, IID_IUnknown, &failed), E_ACCESSDENIED);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(CComCreator<CComObject<CTestThing>>::CreateInstance(nullptr, IID_IFoo, nullptr), E_POINTER);
}

// FinalConstruct that fails, throws, or takes and drops a reference on itself.
enum class Construct { Ok, Fail, ThrowComError, ThrowBadAlloc, ThrowOther, SelfRef };
// The fixture does not reset this, so a test that changes it sets it back to Ok at its end.
inline Construct g_construct = Construct::Ok;
inline int g_fragileLive = 0;

// Counts its live instances, so a test can tell whether an object that failed in FinalConstruct
// was really destroyed. FinalConstruct reads g_construct when it runs, so the mode has to be
// chosen before the object is created.
class ATL_NO_VTABLE CFragile : public CComObjectRootEx<CComMultiThreadModel>, public IFoo {
 public:
  DECLARE_AGGREGATABLE(CFragile)
  BEGIN_COM_MAP(CFragile)
  COM_INTERFACE_ENTRY(IFoo)
  END_COM_MAP()
  CFragile() { ++g_fragileLive; }
  ~CFragile() { --g_fragileLive; }
  HRESULT FinalConstruct() {
    switch (g_construct) {
      case Construct::Ok: return S_OK;
      case Construct::Fail: return E_ACCESSDENIED;
      case Construct::ThrowComError: throw _com_error(E_INVALIDARG);
      case Construct::ThrowBadAlloc: throw std::bad_alloc();
      case Construct::ThrowOther: throw std::runtime_error("x");
      case Construct::SelfRef: {
        // The count is still zero at this point unless the creator guards it. Without a guard this
        // pair would go 0, 1, 0 and destroy the object in the middle of its own construction.
        IUnknown* self = GetControllingUnknown();
        self->AddRef();
        self->Release();
        return S_OK;
      }
    }
    return S_OK;
  }
  STDMETHOD_(LONG, Foo)() override { return 4; }
};

TEST_F(ObjectsTest, FinalConstructFailuresDestroyTheObject) {
  struct Case {
    Construct how;
    HRESULT hr;
  } cases[] = {{Construct::Fail, E_ACCESSDENIED},
               {Construct::ThrowComError, E_INVALIDARG},
               {Construct::ThrowBadAlloc, E_OUTOFMEMORY},
               {Construct::ThrowOther, E_FAIL}};
  // Each failure is run through three ways of creating: the creator alone, the creator with an
  // outer object, and CComObject directly. A _com_error gives its own code, bad_alloc gives
  // E_OUTOFMEMORY and another exception gives E_FAIL, so no exception reaches the caller.
  for (const Case& c : cases) {
    g_construct = c.how;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CFragile::_CreatorClass::CreateInstance(nullptr, IID_IFoo, &out), c.hr);
    EXPECT_EQ(out, nullptr);
    TestOuter outer;
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CFragile::_CreatorClass::CreateInstance(static_cast<IUnknown*>(&outer), IID_IUnknown, &out), c.hr);
    EXPECT_EQ(out, nullptr);
    CComObject<CFragile>* direct = reinterpret_cast<CComObject<CFragile>*>(1);
    EXPECT_EQ(CComObject<CFragile>::CreateInstance(&direct), c.hr);
    EXPECT_EQ(direct, nullptr);
    // Zero after all three attempts: constructors and destructors balance even where
    // FinalConstruct threw.
    EXPECT_EQ(g_fragileLive, 0);
  }
  g_construct = Construct::Ok;
}

TEST_F(ObjectsTest, ReferenceTakenInFinalConstructDoesNotDestroy) {
  g_construct = Construct::SelfRef;
  CComPtr<IFoo> foo;
  EXPECT_EQ(CFragile::_CreatorClass::CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
  EXPECT_EQ(g_fragileLive, 1);
  EXPECT_EQ(foo->Foo(), 4);
  // One Release destroys the object, so protecting it during FinalConstruct left no extra
  // reference behind.
  foo.Release();
  EXPECT_EQ(g_fragileLive, 0);
  g_construct = Construct::Ok;
}

TEST_F(ObjectsTest, ClassFactoryCreatesAndLocks) {
  CComPtr<IClassFactory> factory;
  // The creator's first argument carries the function the factory will call for new objects, cast
  // to void*. The factory itself does not know the class.
  ASSERT_EQ(CComCreator<CComObject<CComClassFactory>>::CreateInstance(
                reinterpret_cast<void*>(&CTestThing::_CreatorClass::CreateInstance), IID_IClassFactory,
                reinterpret_cast<void**>(&factory)),
            S_OK);
  // Taken after the factory exists, because the factory is a counted object that holds a module
  // lock too.
  const LONG withFactory = ModuleLocks();

  CComPtr<IFoo> foo;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
  EXPECT_EQ(foo->Foo(), 1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFoo, nullptr), E_POINTER);

  // With an outer unknown only IUnknown may be asked for.
  TestOuter outer;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(static_cast<IUnknown*>(&outer), IID_IFoo, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(static_cast<IUnknown*>(&outer), IID_IUnknown,
                                    reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  // Destroys the aggregated object and gives back its lock, so that the count below covers just
  // foo and LockServer.
  outer.inner.Release();

  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(ModuleLocks(), withFactory + 2);  // the object and the lock
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  foo.Release();
  EXPECT_EQ(ModuleLocks(), withFactory);
}

TEST_F(ObjectsTest, CachedObjectCountsOnlyReferencesBeyondTheCache) {
  IUnknown* cached = nullptr;
  ASSERT_EQ(CComCreator<CComObjectCached<CComClassFactory>>::CreateInstance(
                reinterpret_cast<void*>(&CTestThing::_CreatorClass::CreateInstance), IID_IUnknown,
                reinterpret_cast<void**>(&cached)),
            S_OK);
  // The first reference, which belongs to the cache, takes no module lock. Otherwise a module that
  // caches its class objects could never be unloaded.
  EXPECT_EQ(ModuleLocks(), locks_);
  {
    CComPtr<IClassFactory> user;
    EXPECT_EQ(cached->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&user)), S_OK);
    // The second reference is a client's, so the module is now locked. The lock goes again when
    // `user` is released and the count returns to one.
    EXPECT_EQ(ModuleLocks(), locks_ + 1);
  }
  EXPECT_EQ(ModuleLocks(), locks_);
  // The cache's reference is the last one and destroys the factory. The fixture then checks that
  // this left the lock count unchanged.
  cached->Release();
}

}  // namespace
