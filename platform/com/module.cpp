// Modules: handles (the base address of a loaded object), their file names, and the resource
// tables that modules hand to the platform.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/runtime_internal.h"

namespace {

HMODULE ProgramHandle() {
  // The program headers lie inside the program's own mapping.
  Dl_info info{};
  // The kernel passes the address of the program headers in the auxiliary vector, and dladdr turns
  // an address inside a mapping into the base of the object holding it. No name is needed, which
  // matters because the program may be listed without one.
  const auto phdr = reinterpret_cast<const void*>(getauxval(AT_PHDR));
  if (phdr && dladdr(phdr, &info) && info.dli_fbase) return info.dli_fbase;
  return nullptr;
}

// Carries the search into VisitObject and the result back. A non-null wanted takes precedence and
// name is then ignored.
struct ObjectQuery {
  HMODULE wanted = nullptr;       // by base address
  std::string name;               // or by file name (full path or last component)
  HMODULE found = nullptr;
  std::string path;
};

// The base address of a loaded object: where its first loadable segment (offset 0) is mapped.
HMODULE BaseOf(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    // Adding p_vaddr makes this work for both kinds of object: a position-independent one loaded
    // at 0x7f0000000000 with p_vaddr 0 gives that address, while a fixed one has dlpi_addr 0 and
    // p_vaddr 0x400000 and gives 0x400000.
    if (ph.p_type == PT_LOAD && ph.p_offset == 0) return reinterpret_cast<HMODULE>(info->dlpi_addr + ph.p_vaddr);
  }
  return reinterpret_cast<HMODULE>(info->dlpi_addr);
}

// Callback for dl_iterate_phdr: 0 goes on to the next object, 1 ends the walk, so the first match
// wins.
int VisitObject(dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<ObjectQuery*>(data);
  const HMODULE base = BaseOf(info);
  const std::string path = info->dlpi_name ? info->dlpi_name : "";
  if (q->wanted) {
    if (base != q->wanted) return 0;
  } else {
    if (path.empty()) return 0;
    // For "/usr/lib/libx.so" both the whole path and "libx.so" match. The comparison is exact,
    // including case and extension.
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (path != q->name && last != q->name) return 0;
  }
  q->found = base;
  q->path = path;
  return 1;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// Only the type text is copied and folded. The data pointer still refers to the module's own
// memory, so the entry must be unregistered before that memory goes away.
struct ResourceEntry {
  std::u16string foldedType;
  int id;
  const void* data;
  SIZE_T size;
};

struct ResourceTable {
  std::mutex mutex;
  std::map<HMODULE, std::vector<ResourceEntry>> modules;
};

ResourceTable& TheResources() {
  static auto* table = new ResourceTable;  // never destroyed: modules unregister in their own destructors
  return *table;
}

}  // namespace

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (!phModule) return FALSE;
  *phModule = nullptr;
  // Modules are not counted here: a handle stays valid while the object stays loaded.
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    // With this flag lpModuleName is not text but any address inside the wanted module.
    Dl_info info{};
    if (!lpModuleName || !dladdr(lpModuleName, &info) || !info.dli_fbase) return FALSE;
    *phModule = info.dli_fbase;
    return TRUE;
  }
  if (!lpModuleName) {
    *phModule = ProgramHandle();
    return *phModule != nullptr;
  }
  ObjectQuery q;
  q.name = qx_rt::ToUtf8(lpModuleName);
  dl_iterate_phdr(VisitObject, &q);
  *phModule = q.found;
  return q.found != nullptr;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (!lpFilename || nSize == 0) return 0;
  std::string path;
  if (!hModule || hModule == ProgramHandle()) {
    path = ProgramPath();
  } else {
    ObjectQuery q;
    q.wanted = hModule;
    dl_iterate_phdr(VisitObject, &q);
    if (!q.found) return 0;
    path = q.path.empty() ? ProgramPath() : q.path;
    // realpath allocates the result with malloc, hence the free. If it fails, the path reported by
    // the loader is kept.
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  if (path.empty()) return 0;
  const std::u16string wide = qx_rt::ToUtf16(path);
  // Equality counts as too small because the NUL needs a place. A path of 10 units with nSize 10
  // yields 9 units, a NUL and the result 10; with nSize 11 it fits and also returns 10, now below
  // nSize.
  if (wide.size() >= nSize) {
    // Truncated to the buffer, NUL included, as the platform does.
    std::memcpy(lpFilename, wide.data(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    return nSize;
  }
  std::memcpy(lpFilename, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(wide.size());
}

HRESULT RegisterModuleResources(HMODULE hModule, const ModuleResource* resources, SIZE_T count) {
  if (!hModule || (!resources && count)) return E_INVALIDARG;
  try {
    // The list is completed before the lock is taken, so a null type or an allocation failure
    // leaves an earlier registration untouched.
    std::vector<ResourceEntry> entries;
    entries.reserve(count);
    for (SIZE_T i = 0; i < count; ++i) {
      if (!resources[i].type) return E_INVALIDARG;
      entries.push_back(
          ResourceEntry{qx_rt::FoldAscii(resources[i].type), resources[i].id, resources[i].data, resources[i].size});
    }
    ResourceTable& t = TheResources();
    std::lock_guard lock(t.mutex);
    // Registering again replaces the module's whole table. A count of 0 still creates an entry, so
    // later lookups report a missing type, not missing data.
    t.modules[hModule] = std::move(entries);
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

void UnregisterModuleResources(HMODULE hModule) {
  ResourceTable& t = TheResources();
  std::lock_guard lock(t.mutex);
  t.modules.erase(hModule);
}

HRESULT FindModuleResource(HMODULE hModule, const char16_t* type, int id, const void** data, SIZE_T* size) {
  if (!type || !data) return E_INVALIDARG;
  *data = nullptr;
  if (size) *size = 0;
  if (!hModule) hModule = ProgramHandle();
  try {
    const std::u16string folded = qx_rt::FoldAscii(type);
    ResourceTable& t = TheResources();
    std::lock_guard lock(t.mutex);
    auto it = t.modules.find(hModule);
    if (it == t.modules.end()) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    bool typeSeen = false;
    for (const auto& e : it->second) {
      // Both sides were folded by FoldAscii, so plain inequality ignores case. With duplicate type
      // and id the first registered entry wins.
      if (e.foldedType != folded) continue;
      typeSeen = true;
      if (e.id == id) {
        *data = e.data;
        if (size) *size = e.size;
        return S_OK;
      }
    }
    // If only id 1 of a type is registered, asking for id 2 gives ERROR_RESOURCE_NOT_FOUND; asking
    // for another type gives ERROR_RESOURCE_TYPE_NOT_FOUND.
    return HRESULT_FROM_WIN32(typeSeen ? ERROR_RESOURCE_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}
