// com_client PROGID LIBRARY: a second process for the runtime tests. It creates the class by
// its ProgID, uses it, releases it and checks that CoFreeUnusedLibraries unloads LIBRARY.
// Prints one line per step; exits 0 when every step worked.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "com/com.h"
#include "testserver/testserver.h"

namespace {

std::u16string Wide(const char* s) {
  std::u16string out;
  while (*s) out += static_cast<char16_t>(static_cast<unsigned char>(*s++));  // ASCII arguments
  return out;
}

bool Loaded(const char* library) {
  void* h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

int Fail(const char* step, HRESULT hr) {
  std::printf("FAILED %s: 0x%08X\n", step, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* library = argv[2];
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(Wide(argv[1]).c_str(), &clsid);
  if (FAILED(hr)) return Fail("CLSIDFromProgID", hr);
  std::printf("progid resolved\n");
  if (Loaded(library)) return Fail("library loaded before creation", E_UNEXPECTED);
  ITestWidget* widget = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestWidget, reinterpret_cast<void**>(&widget));
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  LONG sum = 0;
  hr = widget->Add(40, 2, &sum);
  if (FAILED(hr) || sum != 42) return Fail("Add", FAILED(hr) ? hr : E_UNEXPECTED);
  std::printf("created, 40 + 2 = %d\n", static_cast<int>(sum));
  CoFreeUnusedLibraries();
  if (!Loaded(library)) return Fail("library unloaded while in use", E_UNEXPECTED);
  widget->Release();
  CoFreeUnusedLibraries();
  if (Loaded(library)) return Fail("library still loaded after CoFreeUnusedLibraries", E_UNEXPECTED);
  std::printf("unloaded\n");
  CoUninitialize();
  return 0;
}
