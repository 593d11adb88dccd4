// The registered server for tests that reach the objects as clients do.
//
//   class MyTest : public quodex::test::QuodexServerTest {};
//   TEST_F(MyTest, Something) {
//     CComPtr<IVDMAdoNetDataSet> data = Create<IVDMAdoNetDataSet>(CLSID_AdoNetDataSet);
//     ...
//   }
//
// Each test gets a fresh temporary registry in which libquodex.so is registered
// (DllRegisterServer), a multithreaded apartment on the test's thread and, in the process class
// table, the test stand-in for the .NET data-set wrapper class (TestDataSetWrapper). At the end
// of the test the server must answer DllCanUnloadNow with S_OK: every object the test made has
// been released.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <type_traits>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "support/temp_registry.h"

namespace quodex::test {

// The full path of libquodex.so as built.
const char* QuodexLibraryPath();

// libquodex.so, loaded (dlopen) from a path, with its exported functions.
class QuodexLibrary {
 public:
  explicit QuodexLibrary(const std::string& path = QuodexLibraryPath());
  ~QuodexLibrary();
  QuodexLibrary(const QuodexLibrary&) = delete;
  QuodexLibrary& operator=(const QuodexLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& path() const { return path_; }
  // The library's module handle (the base address of the loaded object).
  HMODULE module() const { return module_; }

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const { return getClassObject_(clsid, iid, ppv); }
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }
  HRESULT Register() const { return register_(); }
  HRESULT Unregister() const { return unregister_(); }

 private:
  std::string path_;
  void* handle_ = nullptr;
  HMODULE module_ = nullptr;
  PFN_DllGetClassObject getClassObject_ = nullptr;
  PFN_DllCanUnloadNow canUnloadNow_ = nullptr;
  PFN_DllRegisterServer register_ = nullptr;
  PFN_DllRegisterServer unregister_ = nullptr;
};

// A stand-in for the .NET wrapper of an ADO.NET data set: it holds an XML text and an optional
// data-set object. Clone copies the text; Equals compares the texts. Every call is counted and
// Clone, Equals and Xml can be told to fail.
class ATL_NO_VTABLE TestDataSetWrapper : public CComObjectRootEx<CComMultiThreadModel>,
                                         public IVDMAdoNetDataSetWrapper {
 public:
  BEGIN_COM_MAP(TestDataSetWrapper)
    COM_INTERFACE_ENTRY(IVDMAdoNetDataSetWrapper)
  END_COM_MAP()

  TestDataSetWrapper() { ++live; }
  ~TestDataSetWrapper() { --live; }

  // A new wrapper holding the text.
  static CComPtr<IVDMAdoNetDataSetWrapper> Make(LPCOLESTR xml = nullptr);
  // The implementation behind a wrapper made here.
  static TestDataSetWrapper* From(IVDMAdoNetDataSetWrapper* wrapper) { return static_cast<TestDataSetWrapper*>(wrapper); }

  STDMETHOD(Clone)(VARIANT_BOOL DeepClone, IVDMAdoNetDataSetWrapper** ppVal) override;
  STDMETHOD(CopyTo)(IVDMAdoNetDataSetWrapper* target, VARIANT_BOOL DeepCopy) override;
  STDMETHOD(Equals)(IVDMAdoNetDataSetWrapper* other, VARIANT_BOOL* pvbEquals) override;
  STDMETHOD(get_ClassName)(BSTR* pbsClassName) override;
  STDMETHOD(get_DotNetDataSet)(IUnknown** ppDataSet) override;
  STDMETHOD(put_DotNetDataSet)(IUnknown* pDataSet) override;
  STDMETHOD(get_Xml)(BSTR* pbsXml) override;
  STDMETHOD(put_Xml)(BSTR bsXml) override;

  CComBSTR xml;
  CComPtr<IUnknown> dataSet;
  int cloneCalls = 0;
  int equalsCalls = 0;
  int lastCloneDepth = 0;  // the DeepClone argument of the last Clone
  HRESULT cloneResult = S_OK;
  HRESULT equalsResult = S_OK;
  HRESULT xmlResult = S_OK;

  // Wrappers alive in the process.
  static inline std::atomic<int> live{0};
  using Creator = CComCreator<CComObject<TestDataSetWrapper>>;
};

// Puts TestDataSetWrapper into the process class table under CLSID_AdoNetDataSetWrapper for as
// long as it lives.
class TestWrapperClass {
 public:
  TestWrapperClass();
  ~TestWrapperClass();
  TestWrapperClass(const TestWrapperClass&) = delete;
  TestWrapperClass& operator=(const TestWrapperClass&) = delete;

 private:
  IUnknown* factory_ = nullptr;
  DWORD cookie_ = 0;
};

// The fixture: see the top of this file.
// Whether a's Equals with b answers VARIANT_TRUE (b a pointer or smart pointer of a type
// Equals takes); fails the test when the call fails.
template <class I, class B>
bool Equal(I* a, const B& b) {
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(a->Equals(b, &equal), S_OK);
  return equal == VARIANT_TRUE;
}
template <class P, class B>
  requires(!std::is_pointer_v<P>)
bool Equal(const P& a, const B& b) {
  return Equal(a.p, b);
}

class QuodexServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new object of the class through CoCreateInstance (in-process), asked for I; fails the
  // test when it cannot be made.
  template <class I>
  CComPtr<I> Create(REFCLSID clsid) {
    CComPtr<I> object;
    const HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I),
                                          reinterpret_cast<void**>(&object));
    EXPECT_EQ(hr, S_OK) << "creating the object";
    return object;
  }

  // Equal (below) for the tests of every fixture.
  template <class I, class B>
  static bool Equal(I* a, const B& b) {
    return quodex::test::Equal(a, b);
  }
  template <class P, class B>
    requires(!std::is_pointer_v<P>)
  static bool Equal(const P& a, const B& b) {
    return quodex::test::Equal(a.p, b);
  }

  const QuodexLibrary& server() const { return *library_; }

  // Set to false by a test that checks DllCanUnloadNow itself at its end.
  bool checkUnloadAtEnd_ = true;

 private:
  std::optional<TempRegistry> registry_;
  std::optional<QuodexLibrary> library_;
  std::optional<TestWrapperClass> wrapperClass_;
  bool comInitialized_ = false;
};

}  // namespace quodex::test
