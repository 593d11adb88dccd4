// The object framework, white-box: method boundaries, the CopyOrCompare contract, identity and
// equality helpers, children made on first read, text getters, reserved methods, and a class
// that refuses aggregation.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "foundation/cloneable.h"
#include "com/com.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "support/quodex_server.h"
#include "support/sassert.h"
#include "support/temp_registry.h"

using quodex::test::TestDataSetWrapper;

// A minimal interface with an Equals, to drive ObjectsEqual.
namespace framework_test {
struct IComparable : IUnknown {
  // The answer comes back in result and a failure in the return code, and ObjectsEqual has to keep
  // the two apart.
  virtual HRESULT STDMETHODCALLTYPE Equals(IComparable* other, VARIANT_BOOL* result) = 0;
};
inline constexpr IID IID_IComparable = {0x6c1a7d0e, 0x2b7f, 0x4f0e, {0x9a, 0x51, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
}  // namespace framework_test
QX_DECLARE_IID(framework_test::IComparable, framework_test::IID_IComparable)

namespace {

using framework_test::IComparable;

// A missing error object gives a marker text, so it cannot be mistaken for an error object whose
// description is empty.
std::u16string DescriptionOf(IErrorInfo* info) {
  if (info == nullptr) return u"<no error information>";
  CComBSTR text;
  info->GetDescription(&text);
  return text.m_str != nullptr ? std::u16string(text.m_str) : std::u16string();
}

// GetErrorInfo takes the object off the thread, so a second call finds nothing. A test that needs
// both the object and its description must keep the returned pointer.
CComPtr<IErrorInfo> TakeErrorInfo() {
  CComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  return info;
}

// Leaves error information with this description on the thread.
void SetStaleErrorInfo(LPCOLESTR description) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  // The object is filled through ICreateErrorInfo, but SetErrorInfo takes IErrorInfo, so the other
  // interface has to be queried first.
  CComQIPtr<IErrorInfo> info(create);
  SetErrorInfo(0, info);
}

// ---------------------------------------------------------------------------------------------
// Method boundaries

TEST(MethodBoundary, EveryExceptionBecomesACode) {
  // The lambdas capture nothing and therefore convert to plain function pointers. Note that
  // std::out_of_range is expected as E_OUTOFMEMORY, the same code as a failed allocation, while a
  // thrown int gives E_FAIL.
  struct Case {
    const char* what;
    void (*raise)();
    HRESULT expected;
  } cases[] = {
      {"a COM error", [] { throw _com_error(E_INVALIDARG); }, E_INVALIDARG},
      {"a failed allocation", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {"another standard exception", [] { throw std::out_of_range("index"); }, E_OUTOFMEMORY},
      {"something else", [] { throw 42; }, E_FAIL},
  };
  // Both boundaries must translate an exception to the same code. They differ in what they do with
  // the thread's error information, which the next test covers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DMComBoundary([&]() -> HRESULT {
                c.raise();
                return S_OK;
              }),
              c.expected);
    EXPECT_EQ(DMComBoundaryCodeOnly([&]() -> HRESULT {
                c.raise();
                return S_OK;
              }),
              c.expected);
  }
  // A success code other than S_OK passes through unchanged, so methods may return S_FALSE from
  // inside a boundary.
  EXPECT_EQ(DMComBoundary([] { return S_FALSE; }), S_FALSE);
}

TEST(MethodBoundary, ComErrorHandsItsErrorInformationToTheThread) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(u"inner trouble"));
  CComQIPtr<IErrorInfo> raised(create);

  // With an older error object already on the thread, the check below proves that the boundary
  // replaces it and does not merely fill an empty slot.
  SetStaleErrorInfo(u"stale");
  // The last argument makes _com_error take its own reference, so raised stays valid for the
  // comparison and for the second throw further down.
  EXPECT_EQ(DMComBoundary([&]() -> HRESULT { throw _com_error(E_ACCESSDENIED, raised, true); }), E_ACCESSDENIED);
  EXPECT_EQ(TakeErrorInfo().p, raised.p);

  // A standard exception clears what an earlier failure left behind.
  SetStaleErrorInfo(u"stale");
  EXPECT_EQ(DMComBoundary([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(TakeErrorInfo().p, nullptr);

  // The persistence interfaces return the code alone.
  SetStaleErrorInfo(u"stale");
  EXPECT_EQ(DMComBoundaryCodeOnly([&]() -> HRESULT { throw _com_error(E_ACCESSDENIED, raised, true); }), E_ACCESSDENIED);
  // The old description is still there: this boundary neither publishes the error object of the
  // exception nor clears the thread's slot.
  EXPECT_EQ(DescriptionOf(TakeErrorInfo()), u"stale");
}

// ---------------------------------------------------------------------------------------------
// CopyOrCompare, identity, equality

TEST(CopyOrCompareContract, OpeningChecks) {
  // Serves just as a non-null address; the opening checks are handed it as an untyped pointer.
  int other = 0;
  // The rows fix the order of the checks. A null other wins over a bad mode, so mode 5 without
  // other gives E_POINTER and no assertion, while mode 2 with other gives E_INVALIDARG and one
  // assertion. Where the checks pass and a result pointer is given, the result is preset to
  // VARIANT_TRUE, even for a copy.
  struct Case {
    const char* what;
    const void* other;
    // Whether the call gets a result pointer. Without one, a compare fails with E_POINTER, but a
    // copy succeeds.
    bool withEqual;
    int mode;
    HRESULT expected;
    VARIANT_BOOL equalAfter;  // where withEqual
    bool asserts;
  } cases[] = {
      {"copy without other", nullptr, false, 0, E_POINTER, 0, false},
      {"compare without other", nullptr, true, 1, E_POINTER, 7, false},
      {"bad mode without other", nullptr, true, 5, E_POINTER, 7, false},
      {"compare without a result", &other, false, 1, E_POINTER, 0, false},
      {"compare", &other, true, 1, S_OK, VARIANT_TRUE, false},
      {"copy", &other, false, 0, S_OK, 0, false},
      {"copy with a result", &other, true, 0, S_OK, VARIANT_TRUE, false},
      {"bad mode", &other, true, 2, E_INVALIDARG, 7, true},
      {"negative mode", &other, false, -1, E_INVALIDARG, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, so the expected count of 0 or 1 concerns that row alone.
    VUDar400::SAssertCapture asserts;
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a row that expects 7 afterwards
    // proves that the failing check left the result untouched.
    VARIANT_BOOL equal = 7;
    EXPECT_EQ(DM_BEGIN_COPY_OR_COMPARE(c.other, c.withEqual ? &equal : nullptr, c.mode), c.expected);
    if (c.withEqual) {
      EXPECT_EQ(equal, c.equalAfter);
    }
    EXPECT_EQ(asserts.Count(), c.asserts ? 1u : 0u);
    if (c.asserts) {
      EXPECT_TRUE(asserts.Saw("false"));
      // The assertion must name the file that uses the macro, without its folder, and not the
      // header that defines it.
      EXPECT_EQ(asserts.Records()[0].sourceFile, "test_framework.cpp");
    }
  }
}

// A test object whose Equals gives a preset answer. It implements IDispatch beside IComparable
// just to have two interface pointers with different addresses for one identity, so the IDispatch
// methods are stubs that return E_NOTIMPL.
class ATL_NO_VTABLE Comparable : public CComObjectRootEx<CComMultiThreadModel>, public IComparable, public IDispatch {
 public:
  BEGIN_COM_MAP(Comparable)
    COM_INTERFACE_ENTRY(IComparable)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  STDMETHOD(Equals)(IComparable*, VARIANT_BOOL* result) override {
    // Counted before the failure check, so calls that fail are counted too.
    ++calls;
    // On failure the result is left unwritten, so the caller has to look at the return code first.
    if (FAILED(result_)) return result_;
    *result = verdict;
    return S_OK;
  }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // CreateInstance of CComObject hands out an object with a reference count of zero. The CComPtr
  // made on return takes the first reference, and from then on the object lives as long as its
  // pointers do.
  static CComPtr<IComparable> Make(VARIANT_BOOL verdict, HRESULT result = S_OK) {
    CComObject<Comparable>* object = nullptr;
    EXPECT_EQ(CComObject<Comparable>::CreateInstance(&object), S_OK);
    object->verdict = verdict;
    object->result_ = result;
    return CComPtr<IComparable>(object);
  }
  // The cast is unchecked, so it is valid just for pointers that came from Make.
  static Comparable* From(IComparable* p) { return static_cast<Comparable*>(p); }

  // Returned whatever the other object is. Two objects with different verdicts therefore show
  // which side was asked.
  VARIANT_BOOL verdict = VARIANT_FALSE;
  // A failure code here makes Equals fail before it writes a result.
  HRESULT result_ = S_OK;
  int calls = 0;
};

TEST(Identity, IsSameObjectComparesCOMIdentity) {
  CComPtr<IComparable> a = Comparable::Make(VARIANT_TRUE);
  CComPtr<IComparable> b = Comparable::Make(VARIANT_TRUE);
  CComQIPtr<IDispatch> aAsDispatch(a);
  ASSERT_TRUE(aAsDispatch);
  EXPECT_TRUE(CloneableUtil::IsSameObject(nullptr, nullptr));
  EXPECT_FALSE(CloneableUtil::IsSameObject(a, nullptr));
  EXPECT_FALSE(CloneableUtil::IsSameObject(nullptr, a));
  // The two pointers have different addresses because each points to its own base of the object. A
  // plain pointer comparison would give false here.
  EXPECT_TRUE(CloneableUtil::IsSameObject(a, aAsDispatch)) << "two interfaces of one object";
  EXPECT_FALSE(CloneableUtil::IsSameObject(a, b));
}

TEST(Identity, ObjectsEqual) {
  CComPtr<IComparable> yes = Comparable::Make(VARIANT_TRUE);
  CComPtr<IComparable> no = Comparable::Make(VARIANT_FALSE);
  EXPECT_TRUE(CloneableUtil::ObjectsEqual<IComparable>(nullptr, nullptr));
  EXPECT_FALSE(CloneableUtil::ObjectsEqual<IComparable>(yes, nullptr));
  EXPECT_FALSE(CloneableUtil::ObjectsEqual<IComparable>(nullptr, yes));
  // This object would answer VARIANT_FALSE if it were asked, so a true result and a call count of
  // 0 show that identity is checked first.
  EXPECT_TRUE(CloneableUtil::ObjectsEqual<IComparable>(no, no)) << "the same object, without asking it";
  EXPECT_EQ(Comparable::From(no)->calls, 0);
  EXPECT_TRUE(CloneableUtil::ObjectsEqual<IComparable>(yes, no));
  // Swapping the arguments turns the answer round: the first argument is the one whose Equals is
  // called.
  EXPECT_FALSE(CloneableUtil::ObjectsEqual<IComparable>(no, yes));
  // One call for each object in total; the null cases and the same-object case have added none.
  EXPECT_EQ(Comparable::From(yes)->calls, 1);
  EXPECT_EQ(Comparable::From(no)->calls, 1);

  CComPtr<IComparable> failing = Comparable::Make(VARIANT_TRUE, E_ACCESSDENIED);
  try {
    CloneableUtil::ObjectsEqual<IComparable>(failing, yes);
    // Reached just when no exception was thrown, which would mean that the failure code had been
    // swallowed.
    ADD_FAILURE() << "a failing Equals is raised";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_ACCESSDENIED);
  }
}

// ---------------------------------------------------------------------------------------------
// Children made on first read

// A class object for the wrapper class that counts what it makes, or fails with a code.
class ATL_NO_VTABLE CountingFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CountingFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** ppv) override {
    // Counts attempts, not successes: a creation that fails with failWith is included.
    ++made;
    if (FAILED(failWith)) {
      *ppv = nullptr;
      return failWith;
    }
    // The real creator makes the object, so the child has the interfaces that the getter asks for.
    return TestDataSetWrapper::Creator::CreateInstance(outer, iid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
  int made = 0;
  HRESULT failWith = S_OK;
};

class ChildMadeOnFirstRead : public ::testing::Test {
 protected:
  // The class object is found only under CLSCTX_REMOTE_SERVER: a creation that does not ask
  // with CLSCTX_ALL does not reach it.
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A new CComObject has a reference count of zero. The AddRef that follows keeps the raw
    // pointer factory_ usable until TearDown gives that reference back.
    ASSERT_EQ(CComObject<CountingFactory>::CreateInstance(&factory_), S_OK);
    factory_->AddRef();
    ASSERT_EQ(CoRegisterClassObject(CLSID_AdoNetDataSetWrapper, static_cast<IClassFactory*>(factory_),
                                    CLSCTX_REMOTE_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  void TearDown() override {
    // The registration is withdrawn while COM is still initialized and before the fixture drops
    // its own reference to the factory.
    CoRevokeClassObject(cookie_);
    factory_->Release();
    CoUninitialize();
  }

  HRESULT Get(IVDMAdoNetDataSetWrapper** ppVal) {
    // The macro fills member_ when it is empty and hands out its content. The name passed here
    // ends up in the error description when the creation fails.
    return DM_GET_CHILD_MADE_ON_FIRST_READ(member_, CLSID_AdoNetDataSetWrapper, u"AdoNetDataSetWrapper", ppVal);
  }

  // As a member it exists before SetUp runs and is destroyed after TearDown, so it spans the whole
  // registration of the class object.
  quodex::test::TempRegistry registry_;
  CComObject<CountingFactory>* factory_ = nullptr;
  DWORD cookie_ = 0;
  // Stands for the member variable of a real class that holds its child. It is empty at the start
  // of each test, because each test gets a new fixture object.
  CComPtr<IVDMAdoNetDataSetWrapper> member_;
};

TEST_F(ChildMadeOnFirstRead, IsMadeOnceEvenWhenTheFirstReadHasNoOutPointer) {
  // The child is created before the out pointer is checked, so this call fails with E_POINTER and
  // still leaves member_ filled.
  EXPECT_EQ(Get(nullptr), E_POINTER);
  ASSERT_TRUE(member_) << "the child is made all the same";
  EXPECT_EQ(factory_->made, 1);

  CComPtr<IVDMAdoNetDataSetWrapper> first;
  CComPtr<IVDMAdoNetDataSetWrapper> second;
  ASSERT_EQ(Get(&first), S_OK);
  ASSERT_EQ(Get(&second), S_OK);
  EXPECT_EQ(first.p, member_.p);
  EXPECT_EQ(second.p, member_.p);
  // Still 1 after three reads: the later ones were answered from member_.
  EXPECT_EQ(factory_->made, 1);
}

TEST_F(ChildMadeOnFirstRead, FailedCreationNamesThePropertyInItsError) {
  factory_->failWith = E_OUTOFMEMORY;
  // Clears the thread first, so the error information found below can come from the failing read
  // alone.
  SetErrorInfo(0, nullptr);
  IVDMAdoNetDataSetWrapper* out = reinterpret_cast<IVDMAdoNetDataSetWrapper*>(1);
  EXPECT_EQ(Get(&out), E_OUTOFMEMORY);
  // A failed creation must leave the member empty, because an empty member is what makes the next
  // read try again.
  EXPECT_FALSE(member_);
  CComPtr<IErrorInfo> info = TakeErrorInfo();
  ASSERT_TRUE(info);
  // The description is the system's message for the code, then a dash and the property name.
  const std::u16string expected = std::u16string(_com_error(E_OUTOFMEMORY).ErrorMessage()) + u" - AdoNetDataSetWrapper";
  EXPECT_EQ(DescriptionOf(info), expected);

  // The next read tries again.
  factory_->failWith = S_OK;
  CComPtr<IVDMAdoNetDataSetWrapper> child;
  EXPECT_EQ(Get(&child), S_OK);
  EXPECT_TRUE(child);
  // One failed attempt and one successful attempt.
  EXPECT_EQ(factory_->made, 2);
}

// ---------------------------------------------------------------------------------------------
// Text getters and reserved methods

TEST(TextGetter, GivesNullForAnEmptyTextAndACopyOtherwise) {
  CComBSTR empty(u"");
  CComBSTR text(u"Orders");
  // A non-null start value, so a null afterwards proves that the getter wrote to the out pointer.
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(DMGetText(nullptr, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(DMGetText(empty, &out), S_OK);
  EXPECT_EQ(out, nullptr) << "never an empty string";
  ASSERT_EQ(DMGetText(text, &out), S_OK);
  // The caller owns the result and frees it below. Handing out the member's own string would lead
  // to it being freed twice.
  EXPECT_NE(out, text.m_str) << "a new copy";
  EXPECT_EQ(std::u16string(out, SysStringLen(out)), u"Orders");
  SysFreeString(out);
  EXPECT_EQ(DMGetText(text, nullptr), E_POINTER);
}

// The method names run from reserved1 to reserved10 because the macros below are given the count
// 10 and must override all ten. If one were left out, the blocks would stay abstract and could not
// be created in the test.
struct IReservedBlocks : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE reserved1() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE reserved10() = 0;
};

// The blocks live on the stack, so AddRef and Release return a constant and delete nothing.
struct ReservedBlock : IReservedBlocks {
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOTIMPL; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};
struct OkBlock : ReservedBlock {
  DM_RESERVED_METHODS(10)
};
struct NotImplBlock : ReservedBlock {
  DM_RESERVED_METHODS_NOTIMPL(10)
};

TEST(ReservedMethods, DoNothingAndReturnTheirBlocksCode) {
  OkBlock ok;
  NotImplBlock notImpl;
  using Method = HRESULT (IReservedBlocks::*)();
  // Pointers to the interface's methods, so a call through them is dispatched virtually and
  // reaches the override that the macro generated in each block.
  const Method methods[] = {&IReservedBlocks::reserved1, &IReservedBlocks::reserved2, &IReservedBlocks::reserved3,
                            &IReservedBlocks::reserved4, &IReservedBlocks::reserved5, &IReservedBlocks::reserved6,
                            &IReservedBlocks::reserved7, &IReservedBlocks::reserved8, &IReservedBlocks::reserved9,
                            &IReservedBlocks::reserved10};
  for (Method m : methods) {
    EXPECT_EQ((static_cast<IReservedBlocks&>(ok).*m)(), S_OK);
    EXPECT_EQ((static_cast<IReservedBlocks&>(notImpl).*m)(), E_NOTIMPL);
  }
}

// ---------------------------------------------------------------------------------------------
// A class built on the framework that refuses aggregation (as Alert and Alerts do).

class ATL_NO_VTABLE CNotAggregatable : public CDMObjectRoot<CNotAggregatable>,
                                       public CComCoClass<CNotAggregatable, &CLSID_Alerts>,
                                       public IVDMObject {
 public:
  // Makes _CreatorClass a creator that fails with CLASS_E_NOAGGREGATION when an outer object is
  // given and creates normally when it is null. The test below takes both roads through one
  // factory.
  DECLARE_NOT_AGGREGATABLE(CNotAggregatable)
  DM_DECLARE_REGISTRY(Alerts, 301)
  BEGIN_COM_MAP(CNotAggregatable)
    COM_INTERFACE_ENTRY(IVDMObject)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()
  STDMETHOD(Clone)(VARIANT_BOOL, IVDMObject**) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IUnknown*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(Equals)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

TEST(Creation, ACreatorThatRefusesAggregationGivesNoAggregationAndNoObject) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CComPtr<IClassFactory> factory;
  // ATL's class factory receives the creator function of the objects it makes through the argument
  // that otherwise carries the outer object. That is why a function pointer is cast to void* here.
  ASSERT_EQ(CNotAggregatable::_ClassFactoryCreatorClass::CreateInstance(
                reinterpret_cast<void*>(&CNotAggregatable::_CreatorClass::CreateInstance), IID_IClassFactory,
                reinterpret_cast<void**>(&factory)),
            S_OK);
  CComPtr<IVDMObject> plain;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVDMObject, reinterpret_cast<void**>(&plain)), S_OK);
  CComPtr<IMarshal> marshal;
  EXPECT_EQ(plain->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK)
      << "the free-threaded marshaler is made in FinalConstruct";

  CComObject<Comparable>* outer = nullptr;
  ASSERT_EQ(CComObject<Comparable>::CreateInstance(&outer), S_OK);
  // The outer object starts with a reference count of zero. Holding its IUnknown keeps it alive
  // during the call and destroys it on release.
  CComPtr<IUnknown> holdOuter(outer->GetUnknown());
  // Starts as non-null, so the later check shows that a refused creation also clears the out
  // pointer.
  IUnknown* inner = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(factory->CreateInstance(outer->GetUnknown(), IID_IUnknown, reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  // Released by hand, because the destructors of these smart pointers would run after
  // CoUninitialize.
  marshal.Release();
  plain.Release();
  factory.Release();
  holdOuter.Release();
  CoUninitialize();
}

TEST(Creation, DeclaredRegistryRunsTheClassScriptWithItsProgId) {
  quodex::test::TempRegistry registry;
  // The text form of a GUID has 38 characters and a terminator, so 64 is ample.
  OLECHAR clsid[64];
  StringFromGUID2(CLSID_Alerts, clsid, 64);
  ASSERT_EQ(CNotAggregatable::UpdateRegistry(TRUE), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"TalveroReports.Alerts\\CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
  OLECHAR text[64] = {};
  // The registry call counts in bytes, so this is the size of the array and not its 64 characters.
  DWORD size = sizeof(text);
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), std::u16string(clsid));
  RegCloseKey(key);
  ASSERT_EQ(CNotAggregatable::UpdateRegistry(FALSE), S_OK);
  // Unregistering must remove the ProgID key itself and not just the CLSID key below it.
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"TalveroReports.Alerts", 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace
