// The module: object map, class-object cache, lock count, registration loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "atl_test_util.h"

// The test program's module (every binary has one).
CComModule g_testModule;

namespace {

// Atomic because several threads would run the creator at once if the class-object cache did not
// hold them back.
std::atomic<int> g_factoryCreations{0};
std::vector<int> g_hookCalls;  // +1 for ObjectMain(true), -1 for false
std::vector<int> g_registryCalls;
HRESULT g_registryResult[2] = {S_OK, S_OK};

// The standard cached class factory, counted and slowed down to widen the race window.
HRESULT CountingClassObjectCreator(void* pv, REFIID riid, LPVOID* ppv) {
  ++g_factoryCreations;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return CComCreator<CComObjectCached<CComClassFactory>>::CreateInstance(pv, riid, ppv);
}

void Hook(bool starting) { g_hookCalls.push_back(starting ? 1 : -1); }

// N tells the map entries apart in g_registryCalls, and the sign tells registering from
// unregistering. N also selects the result at N - 1, so it must be 1 or 2.
template <int N>
HRESULT UpdateRegistryN(BOOL bRegister) {
  g_registryCalls.push_back(bRegister ? N : -N);
  return g_registryResult[N - 1];
}

// Not const, because the module stores the cached class object in pCF and SetUp replaces a
// function pointer. The first entry is written out to plug in the counting creator, the registry
// stub and the hook; the all-null entry ends the map.
_ATL_OBJMAP_ENTRY g_map[] = {
    {&CLSID_TestThing, &UpdateRegistryN<1>, &CountingClassObjectCreator, &CTestThing::_CreatorClass::CreateInstance,
     nullptr, 0, &CTestThing::GetObjectDescription, &CTestThing::GetCategoryMap, &Hook},
    OBJECT_ENTRY(CLSID_TestAlone, CTestAlone)
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};

// Starts the shared module on g_map before each test and checks after Term that nothing is left
// cached or locked. A test that calls Term itself calls Init again, so that it leaves the module
// started as it found it.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_factoryCreations = 0;
    g_hookCalls.clear();
    g_registryCalls.clear();
    g_registryResult[0] = g_registryResult[1] = S_OK;
    // OBJECT_ENTRY filled in the class's own registration function; the stub replaces it so that
    // the calls are recorded.
    g_map[1].pfnUpdateRegistry = &UpdateRegistryN<2>;
    ASSERT_EQ(_pAtlModule, &g_testModule);
    ASSERT_EQ(g_testModule.Init(g_map, nullptr, nullptr), S_OK);
  }
  void TearDown() override {
    g_testModule.Term();
    EXPECT_EQ(g_map[0].pCF, nullptr);
    EXPECT_EQ(g_testModule.GetLockCount(), 0);
    EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_OK);
  }
};

TEST_F(ModuleTest, SameClassObjectTwiceAndInstancesThroughIt) {
  // The one entry comes from Init in SetUp.
  EXPECT_EQ(g_hookCalls, std::vector<int>{1});
  CComPtr<IClassFactory> a, b;
  ASSERT_EQ(g_testModule.GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(g_testModule.GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a.p, b.p);
  EXPECT_EQ(g_factoryCreations, 1);

  CComPtr<IFoo> foo;
  EXPECT_EQ(a->CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo)), S_OK);
  EXPECT_EQ(foo->Foo(), 1);
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_FALSE);
  a.Release();
  b.Release();
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_FALSE);  // the object still lives
  foo.Release();
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_OK);  // the cache alone holds no lock

  // A server lock keeps the module.
  ASSERT_EQ(g_testModule.GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&a)), S_OK);
  // The lock is counted in the module and not in the factory reference, so it outlives the release
  // of `a`. Unlocking therefore works through a class object fetched again.
  a->LockServer(TRUE);
  a.Release();
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_FALSE);
  ASSERT_EQ(g_testModule.GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&a)), S_OK);
  a->LockServer(FALSE);
  a.Release();
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, ClassObjectErrors) {
  // A non-null start value shows that the failing call clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(g_testModule.GetClassObject(CLSID_NULL, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_testModule.GetClassObject(CLSID_TestThing, IID_IClassFactory, nullptr), E_POINTER);
  out = reinterpret_cast<void*>(1);
  // The class is in the map, so the failure is about the interface and not
  // CLASS_E_CLASSNOTAVAILABLE.
  EXPECT_EQ(g_testModule.GetClassObject(CLSID_TestThing, IID_IFoo, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ModuleTest, RefusingClassThroughItsClassObject) {
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(g_testModule.GetClassObject(CLSID_TestAlone, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  TestOuter outer;
  void* out = reinterpret_cast<void*>(1);
  // IUnknown is the one interface a factory allows with an outer object, so the refusal here comes
  // from the class and not from that rule.
  EXPECT_EQ(factory->CreateInstance(static_cast<IUnknown*>(&outer), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ModuleTest, ConcurrentFirstRequestsMakeOneClassObject) {
  constexpr int kThreads = 8;
  // Releases all eight threads together. With the 20 ms pause in the creator, the others arrive
  // while the first is still making the class object.
  std::latch start(kThreads);
  std::vector<IUnknown*> got(kThreads, nullptr);
  std::vector<HRESULT> results(kThreads, E_FAIL);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes its own element and the vectors are not resized, so no lock is needed.
      results[i] = g_testModule.GetClassObject(CLSID_TestThing, IID_IUnknown, reinterpret_cast<void**>(&got[i]));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_factoryCreations, 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], S_OK);
    EXPECT_EQ(got[i], got[0]);
    // Every successful request returned its own reference, even though the pointers are equal.
    if (got[i] != nullptr) got[i]->Release();
  }
}

TEST_F(ModuleTest, TermReleasesClassObjectsAndCallsHooks) {
  CComPtr<IUnknown> cf;
  ASSERT_EQ(g_testModule.GetClassObject(CLSID_TestThing, IID_IUnknown, reinterpret_cast<void**>(&cf)), S_OK);
  // After this the cache holds the class object alone, so Term has the last reference to drop.
  cf.Release();
  ASSERT_NE(g_map[0].pCF, nullptr);
  g_testModule.Term();
  EXPECT_EQ(g_map[0].pCF, nullptr);
  EXPECT_EQ(g_hookCalls, (std::vector<int>{1, -1}));
  ASSERT_EQ(g_testModule.Init(g_map, nullptr, nullptr), S_OK);
}

TEST_F(ModuleTest, RegistrationLoopsInMapOrderAndStopsAtFirstFailure) {
  EXPECT_EQ(g_testModule.RegisterServer(), S_OK);
  EXPECT_EQ(g_registryCalls, (std::vector<int>{1, 2}));
  g_registryCalls.clear();
  EXPECT_EQ(g_testModule.UnregisterServer(), S_OK);
  // Unregistering walks the map in the same order as registering, not in reverse.
  EXPECT_EQ(g_registryCalls, (std::vector<int>{-1, -2}));

  g_registryCalls.clear();
  g_registryResult[0] = E_ACCESSDENIED;
  EXPECT_EQ(g_testModule.RegisterServer(), E_ACCESSDENIED);
  // The second entry is not reached once the first has failed.
  EXPECT_EQ(g_registryCalls, std::vector<int>{1});

  g_registryCalls.clear();
  g_registryResult[0] = S_OK;
  // With a class identifier only the matching entry is registered.
  EXPECT_EQ(g_testModule.RegisterServer(FALSE, &CLSID_TestAlone), S_OK);
  EXPECT_EQ(g_registryCalls, std::vector<int>{2});
}

TEST_F(ModuleTest, TermFunctionsRunOnceLastFirst) {
  std::vector<int> calls;
  // A lambda without captures converts to a plain function pointer, so the vector travels through
  // pv. `calls` has to stay alive until Term has run.
  g_testModule.AddTermFunc([](void* pv) { static_cast<std::vector<int>*>(pv)->push_back(1); }, &calls);
  g_testModule.AddTermFunc([](void* pv) { static_cast<std::vector<int>*>(pv)->push_back(2); }, &calls);
  g_testModule.Term();
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  // The first Term emptied the list, so a second one runs nothing.
  g_testModule.Term();
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  ASSERT_EQ(g_testModule.Init(g_map, nullptr, nullptr), S_OK);
}

}  // namespace
