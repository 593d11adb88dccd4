// Activation: the process-wide class table, in-process servers found through the registry,
// ProgIDs, and unloading of servers that are no longer used.
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "com/runtime_internal.h"

namespace {

// Finds a class object by CLSID and builds instances from it. CoCreateInstance asks
// CoGetClassObject for the factory; that looks first in the table filled by CoRegisterClassObject,
// then reads the server path from the registry, loads the library and calls its DllGetClassObject.
// Two process-wide states, the class table and the list of loaded libraries, each have their own
// mutex. Acquire and Done must bracket a call into a server, because CoFreeUnusedLibraries unloads
// only libraries whose busy count is zero. ProgID lookups share the registry reader but touch
// neither state.
struct ClassEntry {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // counted
  DWORD context;
  DWORD flags;
  bool used;  // a REGCLS_SINGLEUSE object that was handed out once
};

struct ClassTable {
  std::mutex mutex;
  std::vector<ClassEntry> entries;
  // The first cookies are 1, 2, 3; 0 is not issued unless the counter wraps.
  DWORD nextCookie = 1;
};

struct Library {
  std::string path;
  void* handle;
  PFN_DllGetClassObject getClassObject;
  PFN_DllCanUnloadNow canUnloadNow;
  int busy;  // calls into DllGetClassObject in progress
};

struct Libraries {
  std::recursive_mutex mutex;  // a server's static initialisation may call back into activation
  // Held by pointer so that a Library* given out by Acquire stays valid when the vector grows or
  // other entries are erased.
  std::vector<std::unique_ptr<Library>> loaded;
};

// Never destroyed: servers may still call the runtime while the process exits.
ClassTable& TheClassTable() {
  static auto* table = new ClassTable;
  return *table;
}
Libraries& TheLibraries() {
  static auto* libs = new Libraries;
  return *libs;
}

std::u16string GuidText(REFGUID g) {
  OLECHAR buf[40];
  StringFromGUID2(g, buf, 40);
  return buf;
}

// Expands %NAME% references from the environment (REG_EXPAND_SZ).
std::u16string ExpandEnvironment(const std::u16string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t end;
    // An empty pair "%%" is not a reference. When a name is unset, only its opening "%" is copied
    // and scanning resumes behind it, so the closing "%" may open the next reference: with A
    // unset, "%A%B%" becomes "%A" followed by the value of B.
    if (s[i] == u'%' && (end = s.find(u'%', i + 1)) != std::u16string::npos && end > i + 1) {
      const std::string name = qx_rt::ToUtf8(std::u16string_view(s).substr(i + 1, end - i - 1));
      if (const char* v = std::getenv(name.c_str())) {
        out += qx_rt::ToUtf16(v);
        i = end + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// The default value of HKEY_CLASSES_ROOT\<path> as text. ERROR_FILE_NOT_FOUND when the key or
// value is missing or is not a text; other registry errors pass through.
LONG ReadDefaultText(const std::u16string& path, std::u16string* out) {
  qx_rt::RegistryReadScope once;
  HKEY key;
  LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0, size = 0;
  rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
  // The extra unit keeps the buffer non-empty for a value of size 0, so the second query still
  // gets a real data pointer.
  std::vector<BYTE> data(size + sizeof(OLECHAR), 0);
  if (rc == ERROR_SUCCESS) rc = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_FILE_NOT_FOUND;
  // Integer division drops an odd trailing byte: 5 bytes give 2 code units.
  std::u16string text(size / sizeof(OLECHAR), u'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(OLECHAR));
  // The stored size usually counts the terminator; cutting at the first NUL removes it and
  // anything behind it.
  if (size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  *out = type == REG_EXPAND_SZ ? ExpandEnvironment(text) : text;
  return ERROR_SUCCESS;
}

// Only a missing key or value becomes the caller's notFound code; access denied (5), for instance,
// is passed on as 0x80070005.
HRESULT RegistryFailure(LONG rc, HRESULT notFound) {
  return (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) ? notFound : HRESULT_FROM_WIN32(static_cast<ULONG>(rc));
}

// Loads the server once and marks it busy; the caller calls Done when its call returned.
HRESULT Acquire(const std::string& path, Library** out) {
  Libraries& libs = TheLibraries();
  std::lock_guard lock(libs.mutex);
  for (auto& lib : libs.loaded) {
    if (lib->path == path) {
      ++lib->busy;
      *out = lib.get();
      return S_OK;
    }
  }
  // RTLD_NOW makes unresolved functions fail here instead of in a later call; RTLD_LOCAL keeps one
  // server's exports from being bound by another. Static initialisers run in this call with the
  // mutex held, which is why it must be recursive.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  // Another path to an already loaded file: keep one entry per loaded object.
  for (auto& lib : libs.loaded) {
    if (lib->handle == handle) {
      // dlopen counted this handle once more; giving that count back leaves one per entry,
      // matching the single dlclose in CoFreeUnusedLibraries.
      dlclose(handle);
      ++lib->busy;
      *out = lib.get();
      return S_OK;
    }
  }
  auto get = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
  if (!get) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto lib = std::make_unique<Library>();
  lib->path = path;
  lib->handle = handle;
  lib->getClassObject = get;
  // May be null, as the export is optional; such a server is never unloaded by
  // CoFreeUnusedLibraries.
  lib->canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
  lib->busy = 1;
  *out = lib.get();
  libs.loaded.push_back(std::move(lib));
  return S_OK;
}

void Done(Library* lib) {
  Libraries& libs = TheLibraries();
  std::lock_guard lock(libs.mutex);
  --lib->busy;
}

// The class object from the process table, or nullptr.
IUnknown* FromTable(REFCLSID rclsid, DWORD context) {
  ClassTable& t = TheClassTable();
  std::lock_guard lock(t.mutex);
  for (auto& e : t.entries) {
    if (!e.used && (e.context & context) && IsEqualCLSID(e.clsid, rclsid)) {
      // The entry is only marked, not erased, so its cookie can still be revoked and the table's
      // reference released then.
      if (e.flags == REGCLS_SINGLEUSE) e.used = true;
      // Counted under the lock, so a concurrent revoke cannot drop the last reference before the
      // caller has its own.
      e.object->AddRef();
      return e.object;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  ClassTable& t = TheClassTable();
  pUnk->AddRef();
  std::lock_guard lock(t.mutex);
  const DWORD cookie = t.nextCookie++;
  // Duplicates are accepted: with two usable entries for one CLSID and context, FromTable returns
  // the older until it is revoked or used up.
  t.entries.push_back(ClassEntry{cookie, rclsid, pUnk, dwClsContext, flags, false});
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  ClassTable& t = TheClassTable();
  IUnknown* object = nullptr;
  {
    std::lock_guard lock(t.mutex);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
      if (it->cookie == dwRegister) {
        // The table's reference passes to this local, to be released below.
        object = it->object;
        t.entries.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();  // outside the lock: the object may call the runtime as it goes
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // A table hit is final: if QueryInterface fails, its error is returned and the registry is not
  // tried.
  if (IUnknown* object = FromTable(rclsid, dwClsContext)) {
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::u16string path;
  LONG rc = ReadDefaultText(u"CLSID\\" + GuidText(rclsid) + u"\\InprocServer32", &path);
  if (rc != ERROR_SUCCESS) return RegistryFailure(rc, REGDB_E_CLASSNOTREG);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  Library* lib = nullptr;
  HRESULT hr = Acquire(qx_rt::ToUtf8(path), &lib);
  if (FAILED(hr)) return hr;
  // Runs without the libraries' mutex, so other threads can activate meanwhile; the busy count
  // alone keeps the code loaded.
  hr = lib->getClassObject(rclsid, riid, ppv);
  Done(lib);
  if (FAILED(hr) && *ppv) *ppv = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // The instance must hold its own references; the factory is needed only for this one call.
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  const std::u16string progid(lpszProgID);
  // A backslash would lead the lookup into a nested key: "A\B" would read A\B\CLSID.
  if (progid.empty() || progid.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
  std::u16string text;
  LONG rc = ReadDefaultText(progid + u"\\CLSID", &text);
  if (rc != ERROR_SUCCESS) return RegistryFailure(rc, CO_E_CLASSSTRING);
  // Parsed into a local, so the caller's value stays CLSID_NULL on failure.
  CLSID clsid;
  if (text.empty() || text[0] != u'{' || FAILED(IIDFromString(text.c_str(), &clsid))) return CO_E_CLASSSTRING;
  *lpclsid = clsid;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string text;
  LONG rc = ReadDefaultText(u"CLSID\\" + GuidText(clsid) + u"\\ProgID", &text);
  if (rc != ERROR_SUCCESS) return RegistryFailure(rc, REGDB_E_CLASSNOTREG);
  if (text.empty()) return REGDB_E_CLASSNOTREG;
  // The caller owns the text and frees it with CoTaskMemFree. The extra unit holds the terminator:
  // "A.B" takes 4 units, 8 bytes.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  *lplpszProgID = out;
  return S_OK;
}

void CoFreeUnusedLibraries() {
  Libraries& libs = TheLibraries();
  std::lock_guard lock(libs.mutex);
  for (auto it = libs.loaded.begin(); it != libs.loaded.end();) {
    Library& lib = **it;
    // The busy test comes first, so a server with a DllGetClassObject call in progress is not even
    // asked.
    if (lib.busy == 0 && lib.canUnloadNow && lib.canUnloadNow() == S_OK) {
      // Must precede the erase, which destroys the Library that lib refers to.
      dlclose(lib.handle);
      it = libs.loaded.erase(it);
    } else {
      ++it;
    }
  }
}
