// A class whose every creation fails, for tests of children made on first read, and the
// description of the thread's error information.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "support/xmldoc.h"

namespace quodex::test {

// While it lives, the process class table answers for one class with a factory whose every
// creation fails with E_ACCESSDENIED.
class ClassThatFails {
 public:
  explicit ClassThatFails(REFCLSID clsid) {
    auto* factory = new CComObjectNoLock<CComClassFactory>();
    factory->SetVoid(reinterpret_cast<void*>(&Fail));
    factory->AddRef();
    factory_ = factory;
    EXPECT_EQ(CoRegisterClassObject(clsid, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_), S_OK);
  }
  ~ClassThatFails() {
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
    factory_->Release();
  }
  ClassThatFails(const ClassThatFails&) = delete;
  ClassThatFails& operator=(const ClassThatFails&) = delete;

 private:
  static HRESULT STDMETHODCALLTYPE Fail(void*, REFIID, void** ppv) {
    *ppv = nullptr;
    return E_ACCESSDENIED;
  }
  IUnknown* factory_ = nullptr;
  DWORD cookie_ = 0;
};

// The description of the thread's error information, or "(none)".
inline std::string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "(none)";
  CComBSTR description;
  info->GetDescription(&description);
  return Narrow(description);
}

}  // namespace quodex::test
