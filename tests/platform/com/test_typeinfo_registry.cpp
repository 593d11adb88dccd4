// Type libraries in the registry: RegisterTypeLib, UnRegisterTypeLib, LoadRegTypeLib and
// loading from a module file. Every test runs against its own empty registry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "typeinfo_test_util.h"

namespace typeinfo_test {
namespace {

std::u16string GuidText(REFGUID g) {
  OLECHAR buf[40];
  EXPECT_EQ(StringFromGUID2(g, buf, 40), 39);
  return buf;
}

// The REG_SZ value of a key under HKEY_CLASSES_ROOT; "<missing>" when the key or value is absent.
std::u16string Value(const std::u16string& key, const char16_t* name = nullptr) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<missing>";
  OLECHAR buf[1024] = {};
  DWORD size = sizeof buf - sizeof(OLECHAR), type = 0;
  const LONG rc = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return u"<missing>";
  return buf;
}

bool KeyExists(const std::u16string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

void SetValue(const std::u16string& key, const std::u16string& text) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR))),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

bool ModuleLoaded() {
  void* h = dlopen(QX_TYPEINFO_TESTLIB_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

const std::u16string kLibKey = u"TypeLib\\" + GuidText(LIBID_QxTypeInfoTestLib);

void RegisterTestLib() {
  ITypeLib* tl = nullptr;
  ASSERT_EQ(LoadTypeLib(TestLibPath().c_str(), &tl), S_OK);
  EXPECT_EQ(RegisterTypeLib(tl, TestLibPath().c_str(), nullptr), S_OK);
  tl->Release();
}

TEST(TypeLibRegistry, RegisterWritesTheLibraryAndItsAutomationInterfaces) {
  RegisterTestLib();
  const std::u16string path = TestLibPath();
  const std::u16string folder = path.substr(0, path.find_last_of(u'/'));
  const std::u16string ver = kLibKey + u"\\3.1";
  EXPECT_EQ(Value(ver), u"Type information test library");
  EXPECT_EQ(Value(ver + u"\\0\\linux64"), path);
  EXPECT_EQ(Value(ver + u"\\FLAGS"), u"0");
  EXPECT_EQ(Value(ver + u"\\HELPDIR"), folder);

  struct Itf {
    const IID* iid;
    const char16_t* name;  // nullptr: not registered
  };
  const Itf itfs[] = {
      {&IID_ITiWidget, u"ITiWidget"},
      {&IID_ITiGadget, u"ITiGadget"},
      {&IID_ITiCustom, u"ITiCustom"},
      {&IID_ITiInternal, nullptr},  // neither dual nor oleautomation
  };
  for (const Itf& i : itfs) {
    const std::u16string key = u"Interface\\" + GuidText(*i.iid);
    if (!i.name) {
      EXPECT_FALSE(KeyExists(key));
      continue;
    }
    EXPECT_EQ(Value(key), i.name);
    EXPECT_EQ(Value(key + u"\\ProxyStubClsid32"), u"{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(Value(key + u"\\TypeLib"), GuidText(LIBID_QxTypeInfoTestLib));
    EXPECT_EQ(Value(key + u"\\TypeLib", u"Version"), u"3.1");
  }

  // A help folder given is written as it is.
  ITypeLib* tl = nullptr;
  ASSERT_EQ(LoadTypeLib(path.c_str(), &tl), S_OK);
  EXPECT_EQ(RegisterTypeLib(tl, path.c_str(), u"/usr/share/help"), S_OK);
  EXPECT_EQ(RegisterTypeLib(tl, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLib(nullptr, path.c_str(), nullptr), E_INVALIDARG);
  tl->Release();
  EXPECT_EQ(Value(ver + u"\\HELPDIR"), u"/usr/share/help");
}

TEST(TypeLibRegistry, LoadRegTypeLibPicksTheVersionAndLocale) {
  RegisterTestLib();
  struct Case {
    WORD major, minor;
    LCID lcid;
    HRESULT hr;
  };
  const Case cases[] = {
      {3, 1, 0, S_OK},
      {3, 0, 0, S_OK},       // a higher minor version of the same major serves
      {3, 1, 0x409, S_OK},   // falls back to the neutral locale
      {3, 2, 0, TYPE_E_LIBNOTREGISTERED},
      {2, 1, 0, TYPE_E_LIBNOTREGISTERED},
      {4, 0, 0, TYPE_E_LIBNOTREGISTERED},
  };
  for (const Case& c : cases) {
    ITypeLib* tl = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadRegTypeLib(LIBID_QxTypeInfoTestLib, c.major, c.minor, c.lcid, &tl), c.hr)
        << c.major << "." << c.minor << " " << c.lcid;
    if (c.hr != S_OK) {
      EXPECT_EQ(tl, nullptr);
      continue;
    }
    TLIBATTR* a = nullptr;
    ASSERT_EQ(tl->GetLibAttr(&a), S_OK);
    EXPECT_TRUE(IsEqualGUID(a->guid, LIBID_QxTypeInfoTestLib));
    EXPECT_EQ(a->wMinorVerNum, 1);
    tl->ReleaseTLibAttr(a);
    tl->Release();
  }
  ITypeLib* tl = nullptr;
  EXPECT_EQ(LoadRegTypeLib(IID_ITiWidget, 3, 1, 0, &tl), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(LIBID_QxTypeInfoTestLib, 3, 1, 0, nullptr), E_INVALIDARG);
}

TEST(TypeLibRegistry, RegisteredLibraryServesDispatchThroughTheLoadedModule) {
  RegisterTestLib();
  ASSERT_FALSE(ModuleLoaded());
  ITypeLib* tl = nullptr;
  ASSERT_EQ(LoadRegTypeLib(LIBID_QxTypeInfoTestLib, 3, 1, 0, &tl), S_OK);
  EXPECT_TRUE(ModuleLoaded());
  ITypeInfo* ti = nullptr;
  ASSERT_EQ(tl->GetTypeInfoOfGuid(IID_ITiWidget, &ti), S_OK);
  tl->Release();  // the type information keeps its library, and the library its module
  EXPECT_TRUE(ModuleLoaded());

  Widget w;
  std::u16string name = u"Add";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(ti->GetIDsOfNames(names, 1, &id), S_OK);
  Var args[] = {Var::I4(2), Var::I4(40)};
  DISPPARAMS dp{&args[0].get(), nullptr, 2, 0};
  Var result;
  ASSERT_EQ(ti->Invoke(static_cast<ITiWidget*>(&w), id, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.get().lVal, 42);
  ti->Release();
  EXPECT_FALSE(ModuleLoaded());  // the last reference closed the module it opened
}

TEST(TypeLibRegistry, UnregisterRemovesOnlyWhatTheLibraryWrote) {
  RegisterTestLib();
  // Another version of the same library and an interface of another library stay.
  SetValue(kLibKey + u"\\2.0\\0\\linux64", u"/elsewhere/lib.so");
  const std::u16string foreign = u"Interface\\{11111111-2222-3333-4444-555555555555}";
  SetValue(foreign, u"IForeign");
  SetValue(foreign + u"\\TypeLib", u"{AAAAAAAA-2222-3333-4444-555555555555}");

  ASSERT_EQ(UnRegisterTypeLib(LIBID_QxTypeInfoTestLib, 3, 1, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(kLibKey + u"\\3.1"));
  EXPECT_TRUE(KeyExists(kLibKey + u"\\2.0\\0\\linux64"));
  for (const IID* iid : {&IID_ITiWidget, &IID_ITiGadget, &IID_ITiCustom})
    EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(*iid)));
  EXPECT_TRUE(KeyExists(foreign));
  ITypeLib* tl = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_QxTypeInfoTestLib, 3, 1, 0, &tl), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(UnRegisterTypeLib(LIBID_QxTypeInfoTestLib, 3, 1, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);

  // With the last version gone the library's key goes too.
  RegisterTestLib();
  ASSERT_EQ(UnRegisterTypeLib(LIBID_QxTypeInfoTestLib, 2, 0, 0, SYS_WIN64), S_OK);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_QxTypeInfoTestLib, 3, 1, 0, SYS_WIN64), S_OK);
  EXPECT_FALSE(KeyExists(kLibKey));
}

TEST(TypeLibRegistry, LoadingFailures) {
  ITypeLib* tl = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadTypeLib(u"/nonexistent/libnothing.so", &tl), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(tl, nullptr);
  EXPECT_EQ(LoadTypeLib(nullptr, &tl), E_INVALIDARG);
  EXPECT_EQ(LoadTypeLib(TestLibPath().c_str(), nullptr), E_INVALIDARG);

  // A module that carries no type library (the platform library itself).
  HMODULE platform = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&SysAllocString), &platform));
  OLECHAR platformPath[PATH_MAX];
  ASSERT_GT(GetModuleFileNameW(platform, platformPath, PATH_MAX), 0u);
  EXPECT_EQ(LoadTypeLib(platformPath, &tl), TYPE_E_CANTLOADLIBRARY);

  // A registration that names a missing file, or a file that holds another library.
  const std::u16string other = u"TypeLib\\{ABCDEF01-2345-6789-ABCD-EF0123456789}\\1.0\\0\\linux64";
  SetValue(other, u"/nonexistent/libnothing.so");
  const GUID otherLib = {0xABCDEF01, 0x2345, 0x6789, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
  EXPECT_EQ(LoadRegTypeLib(otherLib, 1, 0, 0, &tl), TYPE_E_CANTLOADLIBRARY);
  SetValue(other, TestLibPath());
  EXPECT_EQ(LoadRegTypeLib(otherLib, 1, 0, 0, &tl), TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(ModuleLoaded());

  // LoadTypeLibEx with REGKIND_REGISTER registers what it loaded.
  ASSERT_EQ(LoadTypeLibEx(TestLibPath().c_str(), REGKIND_REGISTER, &tl), S_OK);
  tl->Release();
  EXPECT_EQ(Value(kLibKey + u"\\3.1\\0\\linux64"), TestLibPath());
}

}  // namespace
}  // namespace typeinfo_test
