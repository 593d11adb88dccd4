// regsvr [-u] LIBRARY: registers or unregisters an in-process server by calling its
// DllRegisterServer or DllUnregisterServer. Exit status 0 on success, 1 when the library or
// the call failed, 2 for a wrong command line.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "com/com.h"

namespace {

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string MessageOf(HRESULT hr) {
  LPWSTR text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::u16string s = n ? std::u16string(text, n) : u"";
  LocalFree(text);
  while (!s.empty() && (s.back() == u'\n' || s.back() == u'\r')) s.pop_back();
  return s.empty() ? "Unknown error" : Narrow(s);
}

int Usage() {
  std::fprintf(stderr, "usage: regsvr [-u] LIBRARY\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 && !library) {
      unregister = true;
    } else if (!library && argv[i][0] != '-') {
      library = argv[i];
    } else {
      return Usage();
    }
  }
  if (!library) return Usage();

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const HRESULT hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n0x%08X %s\n", library, dlerror(), static_cast<unsigned>(hr),
                 MessageOf(hr).c_str());
    return 1;
  }
  auto fn = reinterpret_cast<PFN_DllRegisterServer>(dlsym(handle, entry));
  if (!fn) {
    const HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    std::fprintf(stderr, "regsvr: %s has no entry point %s\n0x%08X %s\n", library, entry, static_cast<unsigned>(hr),
                 MessageOf(hr).c_str());
    dlclose(handle);
    return 1;
  }

  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const HRESULT hr = fn();
  if (SUCCEEDED(init)) CoUninitialize();

  char registry[4096];
  const char* where = QxRegistryFilePath(registry, sizeof registry) < sizeof registry ? registry : "?";
  if (FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s in %s failed (registry %s)\n0x%08X %s\n", entry, library, where,
                 static_cast<unsigned>(hr), MessageOf(hr).c_str());
    dlclose(handle);
    return 1;
  }
  std::printf("%s in %s succeeded (registry %s).\n", entry, library, where);
  dlclose(handle);
  return 0;
}
