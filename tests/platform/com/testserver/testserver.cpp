// A minimal in-process server: a class factory and one class, registered under its class
// identifier and the ProgID "QuodexTest.Widget". It counts its objects and server locks so that
// DllCanUnloadNow tells the truth.
#include <atomic>
#include <new>
#include <string>

#include "testserver/testserver.h"

namespace {

// Counts live widgets together with references held on the factory; DllCanUnloadNow needs both
// this and the lock count at zero. ModulePath also uses its address to find the module it lies in.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// Looks the module up by an address inside it, which gives this library's file and not the host
// program's. The lookup takes no reference on the module, so there is none to give back. An empty
// string means failure.
std::u16string ModulePath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&g_objects), &self))
    return {};
  WCHAR buf[4096];
  DWORD n = GetModuleFileNameW(self, buf, 4096);
  // A length of 4096 means the path filled the buffer and may be cut short, so it counts as a
  // failure just like 0.
  return (n == 0 || n >= 4096) ? std::u16string() : std::u16string(buf, n);
}

class Widget final : public ITestWidget {
 public:
  Widget() { ++g_objects; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITestWidget) {
      *ppv = static_cast<ITestWidget*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Add(LONG a, LONG b, LONG* result) override {
    if (!result) return E_POINTER;
    *result = a + b;
    return S_OK;
  }
  STDMETHODIMP get_ModulePath(BSTR* path) override {
    if (!path) return E_POINTER;
    const std::u16string p = ModulePath();
    *path = SysAllocStringLen(p.data(), static_cast<UINT>(p.size()));
    return *path ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Private, so a widget cannot be placed on the stack or deleted from outside; it goes through
  // Release, which keeps g_objects right.
  ~Widget() { --g_objects; }
  std::atomic<ULONG> refs_{1};
};

// The one factory is a static object and is never deleted. Its references are added to g_objects,
// so a client that holds the factory keeps the module from reporting that it can unload. The 2 and
// 1 returned are fixed values, not real counts.
class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    ++g_objects;
    return 2;
  }
  STDMETHODIMP_(ULONG) Release() override {
    --g_objects;
    return 1;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* w = new (std::nothrow) Widget;
    if (!w) return E_OUTOFMEMORY;
    // A new widget starts with one reference. If the interface is found the count goes to 2 and
    // the Release below leaves the caller's 1; if not, that Release takes it to 0 and deletes the
    // widget, with *ppv already null.
    HRESULT hr = w->QueryInterface(riid, ppv);
    w->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};

Factory g_factory;

std::u16string ClsidText() {
  // A GUID in braces takes 38 characters and a terminator, 39 in all, so 40 is enough.
  OLECHAR buf[40];
  StringFromGUID2(CLSID_TestWidget, buf, 40);
  return buf;
}

LONG SetDefault(const std::u16string& path, const std::u16string& value) {
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size is in bytes and includes the terminator: "Widget Class" has 12 characters, so 13 * 2
  // = 26 bytes are written.
  rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return rc;
}

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<ULONG>(rc)); }

}  // namespace

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

QX_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_TestWidget)) return CLASS_E_CLASSNOTAVAILABLE;
  // The reference handed out here raises g_objects, so the module counts as in use until the
  // client releases the factory.
  return g_factory.QueryInterface(riid, ppv);
}

QX_EXPORT HRESULT DllCanUnloadNow() { return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE; }

QX_EXPORT HRESULT DllRegisterServer() {
  const std::u16string module = ModulePath();
  if (module.empty()) return E_UNEXPECTED;
  const std::u16string clsid = u"CLSID\\" + ClsidText();
  LONG rc = QxRegistryBeginBatch();  // one write of the registry for the whole registration
  if (rc != ERROR_SUCCESS) return FromWin32(rc);
  rc = SetDefault(clsid, u"Widget Class");
  if (rc == ERROR_SUCCESS) rc = SetDefault(clsid + u"\\InprocServer32", module);
  if (rc == ERROR_SUCCESS) rc = SetDefault(clsid + u"\\ProgID", kTestWidgetProgID);
  if (rc == ERROR_SUCCESS) rc = SetDefault(std::u16string(kTestWidgetProgID) + u"\\CLSID", ClsidText());
  // The batch is ended even after a failed step, since it was begun successfully. A failed step
  // skips the later ones, so rc still holds the first error, and that error takes precedence over
  // the result of ending the batch.
  const LONG written = QxRegistryEndBatch();
  return FromWin32(rc != ERROR_SUCCESS ? rc : written);
}

QX_EXPORT HRESULT DllUnregisterServer() {
  // Both trees are deleted before either result is examined, so a failure on the first does not
  // keep the second. A key that is already absent counts as success, which lets the call be
  // repeated.
  LONG rc1 = RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + ClsidText()).c_str());
  LONG rc2 = RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestWidgetProgID);
  if (rc1 != ERROR_SUCCESS && rc1 != ERROR_FILE_NOT_FOUND) return FromWin32(rc1);
  if (rc2 != ERROR_SUCCESS && rc2 != ERROR_FILE_NOT_FOUND) return FromWin32(rc2);
  return S_OK;
}
