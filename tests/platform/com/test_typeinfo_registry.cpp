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

// COM lets a client keep type information after the object that gave it is gone, and so after
// its server is unloaded: the type library must not read the server's memory then.
TEST(TypeLibRegistry, TypeInformationOutlivesTheModuleThatDescribedIt) {
  ASSERT_FALSE(ModuleLoaded());
  void* server = dlopen(QX_TYPEINFO_TESTLIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(server, nullptr);
  ITypeLib* tl = nullptr;
  ASSERT_EQ(LoadTypeLib(TestLibPath().c_str(), &tl), S_OK);  // over the loaded module
  ITypeInfo* gadget = nullptr;
  ITypeInfo* colours = nullptr;
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(tl->GetTypeInfoOfGuid(IID_ITiGadget, &gadget), S_OK);
  ASSERT_EQ(tl->GetTypeInfoOfGuid(GUID_TiColorEnum, &colours), S_OK);
  ASSERT_EQ(tl->GetTypeInfoOfGuid(CLSID_TiWidget, &coclass), S_OK);
  const UINT count = tl->GetTypeInfoCount();
  tl->Release();  // the type information keeps the library
  dlclose(server);
  ASSERT_FALSE(ModuleLoaded());  // the type library did not pin the server

  ASSERT_EQ(gadget->GetContainingTypeLib(&tl, nullptr), S_OK);
  EXPECT_EQ(tl->GetTypeInfoCount(), count);
  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(tl->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(name), u"QxTypeInfoTestLib");
  EXPECT_EQ(Text(doc), u"Type information test library");
  SysFreeString(name);
  SysFreeString(doc);
  TLIBATTR* la = nullptr;
  ASSERT_EQ(tl->GetLibAttr(&la), S_OK);
  EXPECT_TRUE(IsEqualGUID(la->guid, LIBID_QxTypeInfoTestLib));
  EXPECT_EQ(la->wMajorVerNum, 3);
  tl->ReleaseTLibAttr(la);
  ITypeInfo* widget = nullptr;
  ASSERT_EQ(tl->GetTypeInfoOfGuid(IID_ITiWidget, &widget), S_OK);
  tl->Release();

  // Documentation of a type and of a member, the latter found through the base interface.
  struct Doc {
    ITypeInfo* ti;
    MEMBERID memid;
    const char16_t* name;
    const char16_t* doc;
  };
  const Doc docs[] = {
      {gadget, MEMBERID_NIL, u"ITiGadget", u"A widget with more"},
      {gadget, 20, u"Extra", u"Only on gadgets"},
      {gadget, 2, u"Add", u"Adds two numbers"},
      {widget, 7, u"Fail", u"Fails with error information"},
      {colours, MEMBERID_NIL, u"TiColorEnum", u"Colours"},
      {colours, 0x40000000, u"tcRed", u"Red colour"},
      {coclass, MEMBERID_NIL, u"TiWidget", u"The test widget class"},
  };
  for (const Doc& d : docs) {
    ASSERT_EQ(d.ti->GetDocumentation(d.memid, &name, &doc, nullptr, nullptr), S_OK) << d.memid;
    EXPECT_EQ(Text(name), d.name);
    EXPECT_EQ(Text(doc), d.doc);
    SysFreeString(name);
    SysFreeString(doc);
  }

  // Names of members and parameters, both ways.
  BSTR names[4] = {};
  UINT got = 0;
  ASSERT_EQ(gadget->GetNames(9, names, 4, &got), S_OK);
  ASSERT_EQ(got, 4u);
  EXPECT_EQ(Text(names[0]), u"Describe");
  EXPECT_EQ(Text(names[2]), u"style");
  for (UINT i = 0; i < got; ++i) SysFreeString(names[i]);
  std::u16string add = u"ADD", b = u"b";
  LPOLESTR lookup[] = {add.data(), b.data()};
  MEMBERID ids[2] = {};
  ASSERT_EQ(gadget->GetIDsOfNames(lookup, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);

  // Type attributes: identifiers, kinds and counts.
  struct Attr {
    ITypeInfo* ti;
    const GUID* guid;
    TYPEKIND kind;
    WORD funcs, vars, impls;
  };
  const Attr attrs[] = {
      {gadget, &IID_ITiGadget, TKIND_DISPATCH, 2, 0, 1},
      {colours, &GUID_TiColorEnum, TKIND_ENUM, 0, 3, 0},
      {coclass, &CLSID_TiWidget, TKIND_COCLASS, 0, 0, 2},
  };
  for (const Attr& a : attrs) {
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(a.ti->GetTypeAttr(&ta), S_OK);
    EXPECT_TRUE(IsEqualGUID(ta->guid, *a.guid));
    EXPECT_EQ(ta->typekind, a.kind);
    EXPECT_EQ(ta->cFuncs, a.funcs);
    EXPECT_EQ(ta->cVars, a.vars);
    EXPECT_EQ(ta->cImplTypes, a.impls);
    a.ti->ReleaseTypeAttr(ta);
  }
  for (ITypeInfo* ti : {gadget, widget, colours, coclass}) ti->Release();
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
