#include "support/quodex_server.h"

#include <dlfcn.h>

namespace quodex::test {

const char* QuodexLibraryPath() { return QUODEX_LIBRARY_PATH; }

// ---------------------------------------------------------------------------------------------

QuodexLibrary::QuodexLibrary(const std::string& path) : path_(path) {
  // RTLD_NOW resolves undefined functions at load time, so a missing one fails here and not in the
  // middle of a test.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load " << path_ << ": " << dlerror();
    return;
  }
  getClassObject_ = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
  canUnloadNow_ = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
  register_ = reinterpret_cast<PFN_DllRegisterServer>(dlsym(handle_, "DllRegisterServer"));
  unregister_ = reinterpret_cast<PFN_DllRegisterServer>(dlsym(handle_, "DllUnregisterServer"));
  // One missing export makes loaded() false. Callers must check loaded() first, because the
  // forwarding methods call these pointers without a test.
  if (!getClassObject_ || !canUnloadNow_ || !register_ || !unregister_) {
    ADD_FAILURE() << path_ << " lacks an exported function of an in-process server";
    dlclose(handle_);
    handle_ = nullptr;
    return;
  }
  // The module is looked up by an address inside it, without adding a reference, so the single
  // dlclose in the destructor balances the dlopen.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(getClassObject_), &module_);
}

QuodexLibrary::~QuodexLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

// ---------------------------------------------------------------------------------------------

CComPtr<IVDMAdoNetDataSetWrapper> TestDataSetWrapper::Make(LPCOLESTR text) {
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper;
  EXPECT_EQ(Creator::CreateInstance(nullptr, __uuidof(IVDMAdoNetDataSetWrapper), reinterpret_cast<void**>(&wrapper)),
            S_OK);
  if (wrapper && text != nullptr) From(wrapper)->xml = text;
  return wrapper;
}

STDMETHODIMP TestDataSetWrapper::Clone(VARIANT_BOOL DeepClone, IVDMAdoNetDataSetWrapper** ppVal) {
  // Counted before any check, so failing calls count too. A deep clone records -1, the value of
  // VARIANT_TRUE.
  ++cloneCalls;
  lastCloneDepth = DeepClone;
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  if (FAILED(cloneResult)) return cloneResult;
  CComPtr<IVDMAdoNetDataSetWrapper> clone = Make(xml);
  if (!clone) return E_OUTOFMEMORY;
  // The clone shares the data-set object at either depth; only the text is copied.
  From(clone)->dataSet = dataSet;
  *ppVal = clone.Detach();
  return S_OK;
}

STDMETHODIMP TestDataSetWrapper::CopyTo(IVDMAdoNetDataSetWrapper* target, VARIANT_BOOL) {
  if (target == nullptr) return E_POINTER;
  // Going through put_Xml lets the target's own xmlResult fail the copy. The data-set object is
  // not carried over.
  return target->put_Xml(xml);
}

STDMETHODIMP TestDataSetWrapper::Equals(IVDMAdoNetDataSetWrapper* other, VARIANT_BOOL* pvbEquals) {
  ++equalsCalls;
  if (pvbEquals == nullptr || other == nullptr) return E_POINTER;
  if (FAILED(equalsResult)) return equalsResult;
  // The other text is fetched through its getter, so the other wrapper's xmlResult can fail the
  // comparison, while this one's has no effect.
  CComBSTR theirs;
  HRESULT hr = other->get_Xml(&theirs);
  if (FAILED(hr)) return hr;
  *pvbEquals = xml == theirs ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP TestDataSetWrapper::get_ClassName(BSTR* pbsClassName) {
  if (pbsClassName == nullptr) return E_POINTER;
  *pbsClassName = SysAllocString(u"Orvanti.Kestrune.DataSetConversion.AdoNetDataSetWrapper");
  return S_OK;
}

STDMETHODIMP TestDataSetWrapper::get_DotNetDataSet(IUnknown** ppDataSet) { return dataSet.CopyTo(ppDataSet); }

STDMETHODIMP TestDataSetWrapper::put_DotNetDataSet(IUnknown* pDataSet) {
  dataSet = pDataSet;
  return S_OK;
}

STDMETHODIMP TestDataSetWrapper::get_Xml(BSTR* pbsXml) {
  if (pbsXml == nullptr) return E_POINTER;
  *pbsXml = nullptr;
  if (FAILED(xmlResult)) return xmlResult;
  return xml.CopyTo(pbsXml);
}

STDMETHODIMP TestDataSetWrapper::put_Xml(BSTR bsXml) {
  // A forced failure leaves the old text in place.
  if (FAILED(xmlResult)) return xmlResult;
  xml = bsXml;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------

TestWrapperClass::TestWrapperClass() {
  auto* factory = new CComObjectNoLock<CComClassFactory>();
  factory->SetVoid(reinterpret_cast<void*>(&TestDataSetWrapper::Creator::CreateInstance));
  factory->AddRef();
  factory_ = factory;
  EXPECT_EQ(CoRegisterClassObject(CLSID_AdoNetDataSetWrapper, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie_),
            S_OK);
}

TestWrapperClass::~TestWrapperClass() {
  if (cookie_ != 0) CoRevokeClassObject(cookie_);
  factory_->Release();
}

// ---------------------------------------------------------------------------------------------

void QuodexServerTest::SetUp() {
  // The temporary registry must exist before DllRegisterServer writes its entries.
  registry_.emplace();
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE, for a thread already initialised, also counts as success and needs its own
  // CoUninitialize.
  comInitialized_ = SUCCEEDED(init);
  library_.emplace();
  // A failed assertion leaves SetUp at once, but the framework still calls TearDown, which
  // therefore checks what was set up.
  ASSERT_TRUE(library_->loaded());
  ASSERT_EQ(library_->Register(), S_OK) << "DllRegisterServer";
  wrapperClass_.emplace();
}

void QuodexServerTest::TearDown() {
  wrapperClass_.reset();
  if (library_ && library_->loaded() && checkUnloadAtEnd_) {
    // EXPECT, unlike ASSERT, lets the rest of the clean-up run when objects are still alive. The
    // question must be put before the library is closed.
    EXPECT_EQ(library_->CanUnloadNow(), S_OK) << "an object or a server lock of the test is still alive";
  }
  library_.reset();
  if (comInitialized_) CoUninitialize();
  registry_.reset();
}

}  // namespace quodex::test
