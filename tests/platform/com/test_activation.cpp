/*
 * Exercises how a class identifier or ProgID becomes a live object, along two routes. One goes
 * through the process table, where a test registers its own class object; the other goes through
 * registry entries that name a server library, which is loaded on demand and dropped once unused.
 * Tests that need the server registered do it themselves, either in this process by calling the
 * library's own entry point or through the registration program in a child process. Whether the
 * library is currently loaded is state shared by the whole process, so a test has to release its
 * objects and unload the server before it ends.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com/com.h"
#include "run_program.h"
#include "testserver/testserver.h"

namespace {

// RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
// load it. A handle obtained this way still adds a reference; without the dlclose the probe itself
// would keep the server loaded and the later unload checks would fail.
bool ServerLoaded() {
  void* h = dlopen(QX_TESTSERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// Loads the library just long enough to call its registration entry point. The result is stored
// before dlclose because reg points into the library. A library that does not load and a missing
// entry point both give E_FAIL.
HRESULT RegisterServer() {
  void* h = dlopen(QX_TESTSERVER_PATH, RTLD_NOW);
  if (!h) return E_FAIL;
  auto reg = reinterpret_cast<PFN_DllRegisterServer>(dlsym(h, "DllRegisterServer"));
  HRESULT hr = reg ? reg() : E_FAIL;
  dlclose(h);
  return hr;
}

// A class object of the test's own, for the process table.
class LocalFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so Release only counts and never deletes. The count
  // starts at 1 for the test's own hold; 2 therefore means that one other holder exists.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // The counter rises before the aggregation check, so a refused request counts as well.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    ++created;
    if (outer) return CLASS_E_NOAGGREGATION;
    return QueryInterface(riid, ppv);  // the factory stands in for the object
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  ULONG refs = 1;
  int created = 0;
};

// Same identifier as the text {11111111-2222-3333-4444-555555555555} used for a registry key
// below: the first two bytes of the last array form the group 4444, the other six the final group.
constexpr CLSID kLocalClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

TEST(Activation, ProcessTableComesFirstAndRevokingReleases) {
  LocalFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kLocalClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  EXPECT_EQ(factory.refs, 2u);

  IUnknown* obj = nullptr;
  ASSERT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
  // The factory hands out itself as the created object, so equal addresses prove that the request
  // reached the registered instance.
  EXPECT_EQ(obj, static_cast<IUnknown*>(&factory));
  // Gives back the reference taken by QueryInterface; otherwise the count after revoking would be
  // 2 instead of 1.
  obj->Release();
  EXPECT_EQ(factory.created, 1);
  // obj still holds the old address here. The factory returns without touching *ppv when it
  // refuses aggregation, so the null checked next has to come from CoCreateInstance itself.
  EXPECT_EQ(CoCreateInstance(kLocalClass, &factory, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(obj, nullptr);
  // Registered for in-process use only: a local-server request does not see it.
  EXPECT_EQ(CoGetClassObject(kLocalClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&obj)),
            REGDB_E_CLASSNOTREG);

  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1u);
  // A cookie is good for one revocation; using it again is an invalid argument.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)),
            REGDB_E_CLASSNOTREG);
}

TEST(Activation, UnregisteredClassesAndProgIDs) {
  // A non-null start value, never dereferenced, so that the null check below shows the failed call
  // cleared the pointer.
  IUnknown* obj = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(kTestWidgetProgID, &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  LPOLESTR progid = nullptr;
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestWidget, &progid), REGDB_E_CLASSNOTREG);

  // A class whose server file is missing.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string missing = u"/nonexistent/libnothing.so";
  // A null value name writes the key's default value. The size is in bytes and includes the
  // terminating NUL: 26 characters give (26 + 1) * 2 = 54.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                 static_cast<DWORD>((missing.size() + 1) * 2));
  RegCloseKey(key);
  // The class is found now, so the error is the loader's and no longer REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
}

TEST(Activation, RegisteredServerIsLoadedOnceCreatedByProgIDAndUnloaded) {
  // The load and unload checks below mean something only if nothing has left the server loaded
  // before.
  ASSERT_FALSE(ServerLoaded());
  ASSERT_EQ(RegisterServer(), S_OK);
  ASSERT_FALSE(ServerLoaded());

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"QUODEXTEST.widget", &clsid), S_OK);  // ProgIDs ignore case too
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestWidget));
  ASSERT_EQ(CLSIDFromString(kTestWidgetProgID, &clsid), S_OK);  // a ProgID is accepted there too
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestWidget));
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestWidget, &progid), S_OK);
  EXPECT_EQ(std::u16string(progid), kTestWidgetProgID);
  // The returned text belongs to the caller and comes from the COM task allocator.
  CoTaskMemFree(progid);

  // Two objects, so that one can outlive the other in the unload checks.
  ITestWidget *a = nullptr, *b = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestWidget, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, reinterpret_cast<void**>(&b)),
            S_OK);
  EXPECT_NE(a, b);
  LONG sum = 0;
  ASSERT_EQ(a->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
  EXPECT_TRUE(ServerLoaded());

  // The server finds its own file.
  BSTR path = nullptr;
  ASSERT_EQ(a->get_ModulePath(&path), S_OK);
  char real[4096];
  // Resolves symbolic links and relative parts, since the server reports its path in resolved
  // form. The comparison widens one byte to one code unit, which is exact for ASCII paths.
  ASSERT_NE(realpath(QX_TESTSERVER_PATH, real), nullptr);
  EXPECT_EQ(std::u16string(path), std::u16string(real, real + std::strlen(real)));
  SysFreeString(path);

  IUnknown* none = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&none)),
            E_NOINTERFACE);
  EXPECT_EQ(CoCreateInstance(clsid, a, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&none)),
            CLASS_E_NOAGGREGATION);

  a->Release();
  // Unloading happens on this request. It must spare the library while b lives, because b's code
  // is inside it.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());  // b still lives
  b->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());

  // Loaded again on the next request.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestWidget, reinterpret_cast<void**>(&a)), S_OK);
  EXPECT_TRUE(ServerLoaded());
  a->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

TEST(Activation, RegsvrRegistersForASecondProcessAndUnregisters) {
  std::string out;
  ASSERT_EQ(RunProgram({QX_REGSVR_PATH, QX_TESTSERVER_PATH}, &out), 0) << out;
  EXPECT_NE(out.find("DllRegisterServer"), std::string::npos) << out;
  EXPECT_NE(out.find("succeeded"), std::string::npos) << out;

  // The second process creates the class by its ProgID, uses it and unloads the server.
  out.clear();
  // RunProgram appends to its output, hence the clearing before each run: text left from an
  // earlier run could satisfy these searches.
  EXPECT_EQ(RunProgram({QX_COM_CLIENT_PATH, "QuodexTest.Widget", QX_TESTSERVER_PATH}, &out), 0) << out;
  EXPECT_NE(out.find("40 + 2 = 42"), std::string::npos) << out;
  EXPECT_NE(out.find("unloaded"), std::string::npos) << out;

  // This process sees the registration too.
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(kTestWidgetProgID, &clsid), S_OK);

  out.clear();
  ASSERT_EQ(RunProgram({QX_REGSVR_PATH, "-u", QX_TESTSERVER_PATH}, &out), 0) << out;
  // The same lookup succeeded a moment ago in this process, so this also shows that a change made
  // by another process is noticed.
  EXPECT_EQ(CLSIDFromProgID(kTestWidgetProgID, &clsid), CO_E_CLASSSTRING);
  out.clear();
  EXPECT_EQ(RunProgram({QX_COM_CLIENT_PATH, "QuodexTest.Widget", QX_TESTSERVER_PATH}, &out), 1) << out;
}

TEST(Activation, RegsvrReportsFailures) {
  std::string out;
  EXPECT_EQ(RunProgram({QX_REGSVR_PATH, "/nonexistent/libnothing.so"}, &out), 1);
  // The Win32 error 126 (0x7E) as an HRESULT: 0x80070000 | 0x7E.
  EXPECT_NE(out.find("0x8007007E"), std::string::npos) << out;
  EXPECT_NE(out.find("The specified module could not be found."), std::string::npos) << out;

  out.clear();
  EXPECT_EQ(RunProgram({QX_REGSVR_PATH}, &out), 2);  // usage

  // A damaged registry makes registration fail with its code and message.
  char file[4096];
  // Overwrites the registry file itself, so this step comes last in the test.
  QxRegistryFilePath(file, sizeof file);
  if (FILE* f = std::fopen(file, "w")) {
    std::fputs("not a registry\n", f);
    std::fclose(f);
  }
  out.clear();
  EXPECT_EQ(RunProgram({QX_REGSVR_PATH, QX_TESTSERVER_PATH}, &out), 1);
  EXPECT_NE(out.find("0x800703F7"), std::string::npos) << out;  // ERROR_REGISTRY_CORRUPT
  EXPECT_NE(out.find("The registry is corrupted."), std::string::npos) << out;
}

}  // namespace
