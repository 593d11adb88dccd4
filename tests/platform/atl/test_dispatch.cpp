// IDispatchImpl over a registered type library, and the module's type-library registration.
#include <gtest/gtest.h>

#include "atl_test_util.h"
#include "support/temp_registry.h"

// Calls a small dual interface by name and by number through IDispatch, using type information
// built by hand as static tables. The fixture attaches those tables to this binary as a
// type-library resource, starts the shared module with that library's identifier and creates one
// object. A call then runs from Invoke through the type information to a thunk, which unpacks the
// arguments and calls the real member. Name lookup fails until the module has registered the
// library, and loaded type information is kept until the module terminates, so the order of Init,
// RegisterServer and Term matters.
extern CComModule g_testModule;

QX_INTERFACE ICalc : IDispatch {
  STDMETHOD(get_Value)(LONG * pVal) PURE;
  STDMETHOD(Add)(LONG a, LONG b, LONG * pResult) PURE;
};
inline constexpr IID IID_ICalc = {0x5B0E1C20, 0x7A21, 0x4C3E, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x20}};
inline constexpr GUID LIBID_TestCalc = {0x5B0E1C21, 0x7A21, 0x4C3E, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x21}};
QX_DECLARE_IID(ICalc, IID_ICalc)

namespace {

// The type information the IDL compiler would generate for ICalc.
HRESULT ValueThunk(void* instance, typelib::Args& args, VARIANT* result) {
  LONG ret{};
  // The member's own failure goes into callResult while the thunk still returns S_OK. That keeps
  // it apart from a failure to fetch arguments, and Invoke reports it as DISP_E_EXCEPTION.
  args.callResult = static_cast<ICalc*>(instance)->get_Value(&ret);
  if (FAILED(args.callResult)) return S_OK;
  // A caller that does not want the value may pass no result.
  if (result) {
    result->vt = VT_I4;
    result->lVal = ret;
  }
  return S_OK;
}
// Arguments are fetched by their position in the declaration, so 0 is `a` and 1 is `b` although
// DISPPARAMS holds them reversed. The lVal reads rely on Get having delivered the declared VT_I4.
// The third parameter is the return value: it is not fetched, and a local takes its place.
HRESULT AddThunk(void* instance, typelib::Args& args, VARIANT* result) {
  typelib::ArgValue a0, a1;
  if (HRESULT hr = args.Get(0, a0); FAILED(hr)) return hr;
  if (HRESULT hr = args.Get(1, a1); FAILED(hr)) return hr;
  LONG ret{};
  args.callResult = static_cast<ICalc*>(instance)->Add(a0.v.lVal, a1.v.lVal, &ret);
  if (FAILED(args.callResult)) return S_OK;
  if (result) {
    result->vt = VT_I4;
    result->lVal = ret;
  }
  return S_OK;
}
const typelib::Param kAddParams[] = {
    {u"a", VT_I4, PARAMFLAG_FIN, false, nullptr, u"long", {VT_EMPTY, 0, 0, nullptr}},
    {u"b", VT_I4, PARAMFLAG_FIN, false, nullptr, u"long", {VT_EMPTY, 0, 0, nullptr}},
    {u"pResult", VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, true, nullptr, u"long*", {VT_EMPTY, 0, 0, nullptr}},
};
// The 7 and 8 match the vtable slots: IUnknown has three methods and IDispatch four, so get_Value
// is slot 7 and Add slot 8. Reordering ICalc means changing these too. The parameter count 3
// includes the return value.
const typelib::Func kFuncs[] = {
    {u"Value", 1, INVOKE_PROPERTYGET, 0, 7, u"The value", nullptr, 0, &ValueThunk},
    {u"Add", 2, INVOKE_FUNC, 0, 8, u"Adds two numbers", kAddParams, 3, &AddThunk},
};
const typelib::Type kTypes[] = {
    {TKIND_DISPATCH, u"ICalc", &IID_ICalc, u"A calculator",
     static_cast<WORD>(TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION), &IID_IDispatch,
     u"IDispatch", kFuncs, 2, nullptr, 0, nullptr, 0, 9},
};
// The version 12, 0 is repeated in the IDispatchImpl arguments of CCalc, and the two must agree
// for the library to be found. The trailing 1 is the length of kTypes.
const typelib::Library kLibrary = {u"TestCalcLib", &LIBID_TestCalc, 12, 0, 0, u"Test calculator", 0, kTypes, 1};

// Supplies just the two members of ICalc; IDispatchImpl answers the IDispatch methods from the
// type library. The class has no class identifier, because the fixture creates it directly and not
// through a class object.
class ATL_NO_VTABLE CCalc : public CComObjectRootEx<CComMultiThreadModel>,
                            public IDispatchImpl<ICalc, &IID_ICalc, &LIBID_TestCalc, 12, 0> {
 public:
  BEGIN_COM_MAP(CCalc)
  COM_INTERFACE_ENTRY(ICalc)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  STDMETHOD(get_Value)(LONG* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = 42;
    return S_OK;
  }
  STDMETHOD(Add)(LONG a, LONG b, LONG* pResult) override {
    // Gives the tests a failure that comes from the member itself and not from argument handling.
    if (a < 0) return E_INVALIDARG;
    *pResult = a + b;
    return S_OK;
  }
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Finds the module that contains AddThunk, whichever binary the tests are linked into. The
    // handle is taken without a reference, so it needs no FreeLibrary.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&AddThunk), &self_));
    const ModuleResource resources[] = {{u"TYPELIB", 1, &kLibrary, sizeof kLibrary}};
    ASSERT_EQ(RegisterModuleResources(self_, resources, 1), S_OK);
    ASSERT_EQ(g_testModule.Init(map_, self_, &LIBID_TestCalc), S_OK);
    CComObject<CCalc>* obj = nullptr;
    ASSERT_EQ(CComObject<CCalc>::CreateInstance(&obj), S_OK);
    // CreateInstance returns the object with a count of zero. AddRef makes the first reference and
    // Attach takes it over without adding another.
    obj->AddRef();
    disp_.Attach(static_cast<IDispatch*>(obj));
  }
  // Undoes SetUp in reverse: the object goes before the module that counts it, and the resource
  // goes after the module has dropped its type information.
  void TearDown() override {
    disp_.Release();
    g_testModule.Term();
    UnregisterModuleResources(self_);
  }

  DISPID IdOf(const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // A value that is no member's id, so a failed lookup cannot pass for a real one.
    DISPID id = -99;
    EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    return id;
  }

  // As a member it exists before SetUp runs and is destroyed after TearDown, so it spans the
  // module's registration work.
  quodex::test::TempRegistry registry_;
  HMODULE self_ = nullptr;
  // Just the terminating entry: the module has no classes here, and RegisterServer deals with the
  // type library alone.
  _ATL_OBJMAP_ENTRY map_[1] = {{nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};
  CComPtr<IDispatch> disp_;
};

TEST_F(DispatchTest, TypeInfoCount) {
  UINT count = 0;
  EXPECT_EQ(disp_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(disp_->GetTypeInfoCount(nullptr), E_POINTER);
}

TEST_F(DispatchTest, CallsByNameOnceTheLibraryIsRegistered) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add")};
  DISPID id = 0;
  // The resource is attached to the binary already, but loading goes through the registry and so
  // fails before RegisterServer.
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);

  ASSERT_EQ(g_testModule.RegisterServer(TRUE), S_OK);
  EXPECT_EQ(IdOf(u"Add"), 2);  // a failed load is not cached
  // The member is declared as "Value", so the lookup ignores case.
  EXPECT_EQ(IdOf(u"value"), 1);

  // The string shows that arguments are converted to the declared type: "4" becomes the long 4 and
  // the sum is 7.
  CComVariant args[2] = {CComVariant(3), CComVariant(u"4")};  // reversed order: Add(4, 3)
  DISPPARAMS params = {args, nullptr, 2, 0};
  CComVariant result;
  EXPECT_EQ(disp_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 7);

  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  result.Clear();
  EXPECT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 42);

  // The member's failure comes back as an exception.
  CComVariant bad[2] = {CComVariant(1), CComVariant(-1)};
  // In reversed order the -1 is the first parameter, `a`, which Add refuses.
  DISPPARAMS badParams = {bad, nullptr, 2, 0};
  EXCEPINFO info{};
  EXPECT_EQ(disp_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &badParams, &result, &info, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, E_INVALIDARG);
  // The strings in EXCEPINFO belong to the caller. SysFreeString accepts null, so unset ones need
  // no check.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);

  // The interface identifier of Invoke is reserved and must be IID_NULL.
  EXPECT_EQ(disp_->Invoke(2, IID_IUnknown, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(disp_->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(g_testModule.UnregisterServer(TRUE), S_OK);
}

TEST_F(DispatchTest, TypeInfoIsLoadedOnceAndReleasedAtTermination) {
  ASSERT_EQ(g_testModule.RegisterServer(TRUE), S_OK);
  CComPtr<ITypeInfo> a, b;
  ASSERT_EQ(disp_->GetTypeInfo(0, 0, &a), S_OK);
  ASSERT_EQ(disp_->GetTypeInfo(0, 0, &b), S_OK);
  EXPECT_EQ(a.p, b.p);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(a->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualIID(attr->guid, IID_ICalc));
  a->ReleaseTypeAttr(attr);
  CComPtr<ITypeInfo> none;
  EXPECT_EQ(disp_->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);
  EXPECT_EQ(disp_->GetTypeInfo(0, 0, nullptr), E_POINTER);
  // The test's own references go first, so the lookup after unregistration depends on the module's
  // cache and not on these pointers.
  a.Release();
  b.Release();

  // Unregistered, the cached information still serves until the module terminates.
  ASSERT_EQ(g_testModule.UnregisterServer(TRUE), S_OK);
  HKEY hk = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"TypeLib\\{5B0E1C21-7A21-4C3E-9A11-203344556621}", 0, KEY_READ, &hk),
            ERROR_SUCCESS);
  EXPECT_EQ(IdOf(u"Add"), 2);
  // Term drops the cached type information while the object stays alive. After Init the same
  // object has to load it again, which now fails because the library is no longer registered.
  g_testModule.Term();
  ASSERT_EQ(g_testModule.Init(map_, self_, &LIBID_TestCalc), S_OK);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add")};
  DISPID id = 0;
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace
