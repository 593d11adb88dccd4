// Helpers of the conversion tests: an owning VARIANT, readable texts, a pinned user locale and
// dispatch objects with a Value property.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "com/com.h"
#include "counted_object.h"
#include "com/utf.h"
#include "com/locale.h"

namespace convert_test {

// UTF-8 of a UTF-16 text, for messages and comparisons.
inline std::string U8(std::u16string_view s) { return qx::ToUtf8(s); }
// UTF-8 of a BSTR (its length prefix counts), "(null)" for NULL.
inline std::string B8(BSTR b) { return b ? U8(std::u16string_view(b, SysStringLen(b))) : std::string("(null)"); }

// A VARIANT that clears itself.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  VARIANT* operator&() { return &v; }
  VARIANT* operator->() { return &v; }

  static void Text(Var& x, const char16_t* s) {
    x.v.vt = VT_BSTR;
    x.v.bstrVal = SysAllocString(s);
  }
};

// Takes over a BSTR result and frees it.
struct Bstr {
  BSTR b = nullptr;
  ~Bstr() { SysFreeString(b); }
  BSTR* operator&() { return &b; }
  std::string u8() const { return B8(b); }
};

// Pins the user's default locale for the life of a test, then returns to the environment.
class PinnedUserLocale {
 public:
  explicit PinnedUserLocale(const char* name) { qx::SetUserDefaultLocaleName(name); }
  ~PinnedUserLocale() { qx::SetUserDefaultLocaleName(nullptr); }
};

// Sets or removes an environment variable for the life of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An object whose Value property (DISPID_VALUE) is a given VARIANT; it counts the calls.
class ValueObject final : public CountedDispatch {
 public:
  VARIANT value;
  HRESULT invokeResult = S_OK;
  int invokes = 0;
  bool valueIsSelf = false;  // the Value property returns the object itself

  ValueObject() { VariantInit(&value); }
  ~ValueObject() { VariantClear(&value); }

  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    ++invokes;
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !params || params->cArgs != 0 || !result)
      return DISP_E_MEMBERNOTFOUND;
    if (FAILED(invokeResult)) return invokeResult;
    if (valueIsSelf) {
      result->vt = VT_DISPATCH;
      result->pdispVal = this;
      AddRef();
      return S_OK;
    }
    return VariantCopy(result, &value);
  }
};

// An object that offers IUnknown only.
class PlainObject final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }
  ULONG refs() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace convert_test
