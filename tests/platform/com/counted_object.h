// A plain COM object whose reference count the tests can read.
#pragma once

#include "com/com.h"
#include "support/stack_dispatch.h"

// An IDispatch on the test's stack whose reference count the tests can read (StackDispatch)
// and that answers IUnknown and IDispatch.
class CountedDispatch : public quodex::test::StackDispatch<IDispatch> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
};

class CountedObject final : public CountedDispatch {};
