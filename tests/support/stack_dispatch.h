// The IUnknown and IDispatch parts of a test object that lives on the test's stack and derives
// from I (IDispatch or a dual interface): a reference count the test can read (nothing is ever
// deleted through it) and no type information (Invoke answers E_NOTIMPL unless the object
// answers it). The object answers QueryInterface itself.
#pragma once

#include <atomic>

#include "com/com.h"

namespace quodex::test {

template <class I = IDispatch>
class StackDispatch : public I {
 public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  ULONG refs() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace quodex::test
