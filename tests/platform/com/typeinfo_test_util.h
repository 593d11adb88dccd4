// Helpers of the type-information tests: the test widget that implements the interfaces of
// typeinfo_test.idl, VARIANT makers and a fixture that loads the test type library.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "com/com.h"
#include "com/typeinfo.h"
#include "typeinfo_test_i.h"

namespace typeinfo_test {

// Goes by the BSTR's stored length, so embedded NULs survive; a null BSTR reads as an empty
// string.
inline std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// An owned VARIANT.
class Var {
 public:
  Var() { VariantInit(&v_); }
  ~Var() { VariantClear(&v_); }
  // VariantCopy clears its destination first, so v_ must be initialised before the call. Each copy
  // then owns its own string or reference, which lets vectors of Var copy their elements and every
  // destructor clear its own.
  Var(const Var& o) {
    VariantInit(&v_);
    VariantCopy(&v_, &o.v_);
  }
  Var& operator=(const Var&) = delete;
  // Lets a Var be passed directly where a VARIANT* is expected, for example as the result of
  // Invoke. The address of the Var itself is therefore not available through a plain &.
  VARIANT* operator&() { return &v_; }
  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }

  static Var I4(LONG x) {
    Var r;
    r.v_.vt = VT_I4;
    r.v_.lVal = x;
    return r;
  }
  static Var R8(double x) {
    Var r;
    r.v_.vt = VT_R8;
    r.v_.dblVal = x;
    return r;
  }
  static Var Bool(bool x) {
    Var r;
    r.v_.vt = VT_BOOL;
    r.v_.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
  }
  static Var Str(const char16_t* s) {
    Var r;
    r.v_.vt = VT_BSTR;
    r.v_.bstrVal = SysAllocString(s);
    return r;
  }
  // The reference added here is the one the destructor's clear releases, so the caller keeps its
  // own. With VT_DISPATCH as vt the pointer must really be an IDispatch.
  static Var Unk(IUnknown* p, VARTYPE vt = VT_UNKNOWN) {
    Var r;
    r.v_.vt = vt;
    r.v_.punkVal = p;
    if (p) p->AddRef();
    return r;
  }
  // The conventional mark for an optional argument left out; Scale records the type and code it
  // receives, so a test can see it arrive.
  static Var Missing() {
    Var r;
    r.v_.vt = VT_ERROR;
    r.v_.scode = DISP_E_PARAMNOTFOUND;
    return r;
  }
  // A reference to a value the caller owns (VT_BYREF | vt); clearing it frees nothing.
  static Var Ref(VARTYPE vt, void* p) {
    Var r;
    r.v_.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    r.v_.byref = p;
    return r;
  }

 private:
  // Must stay the only data member, with no virtual functions in the class: tests pass an array of
  // Var as an array of VARIANT by taking the address of the first one's value.
  VARIANT v_;
};

// The widget: ITiGadget (and so ITiWidget) and ITiCustom. It lives on the test's stack;
// its count shows whether the dispatch machinery released what it took.
class Widget final : public ITiGadget, public ITiCustom {
 public:
  // put_Item stored copies that the map owns, and VARIANT has no destructor of its own to free
  // them.
  ~Widget() {
    for (auto& [k, v] : items_) VariantClear(&v);
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IUnknown is answered through the ITiGadget base whichever interface is asked, since COM
    // identity needs one IUnknown pointer per object and a direct cast would be ambiguous between
    // the two bases.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITiWidget || riid == IID_ITiGadget) {
      *ppv = static_cast<ITiGadget*>(this);
    } else if (riid == IID_ITiCustom) {
      *ppv = static_cast<ITiCustom*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  // Does not delete at zero because the widget is not on the heap. The count starts at 1, so
  // refs() is 1 again once every reference taken has been returned.
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }
  // The four IDispatch methods are stubs: calls come through ITypeInfo::Invoke, which calls the
  // interface's methods directly.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  STDMETHODIMP get_Name(BSTR* p) override {
    *p = name_.empty() ? nullptr : SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    return S_OK;
  }
  STDMETHODIMP put_Name(BSTR b) override {
    name_ = Text(b);
    return S_OK;
  }
  STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
    lastA_ = a;
    lastB_ = b;
    *sum = a + b;
    return S_OK;
  }
  // Gives factor * 2 plus the offset when that is a double: 3 with offset 0.5 gives 6.5, and 3
  // with the offset left out gives 6. The offset's type and code are kept so tests can check what
  // was passed for it.
  STDMETHODIMP Scale(double factor, VARIANT offset, double* result) override {
    lastOffsetVt_ = offset.vt;
    lastOffsetScode_ = offset.vt == VT_ERROR ? offset.scode : S_OK;
    *result = factor * 2 + (offset.vt == VT_R8 ? offset.dblVal : 0);
    return S_OK;
  }
  STDMETHODIMP get_Item(LONG index, VARIANT* p) override {
    auto it = items_.find(index);
    if (it == items_.end()) return DISP_E_BADINDEX;
    // The caller gets its own copy to clear. p must hold a valid VARIANT on entry, since the copy
    // clears it first.
    return VariantCopy(p, &it->second);
  }
  STDMETHODIMP put_Item(LONG index, VARIANT v) override {
    // An index not seen before gets a zeroed VARIANT, which is VT_EMPTY, so the clear below is
    // valid for new and old slots alike. The argument v stays the caller's, because a copy is
    // stored.
    VARIANT& slot = items_[index];
    VariantClear(&slot);
    return VariantCopy(&slot, &v);
  }
  STDMETHODIMP SetFlag(VARIANT_BOOL f) override {
    flag_ = f;
    return S_OK;
  }
  STDMETHODIMP get_Flag(VARIANT_BOOL* p) override {
    *p = flag_;
    return S_OK;
  }
  // Without another widget it returns itself; either way the result carries a reference that the
  // caller must release.
  STDMETHODIMP Echo(ITiWidget* other, ITiWidget** result) override {
    *result = other ? other : static_cast<ITiWidget*>(this);
    (*result)->AddRef();
    return S_OK;
  }
  STDMETHODIMP Fail(BSTR description) override {
    ICreateErrorInfo* cei = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&cei))) {
      cei->SetSource(const_cast<LPOLESTR>(u"Widget"));
      cei->SetDescription(description);
      IErrorInfo* ei = nullptr;
      if (SUCCEEDED(cei->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&ei)))) {
        // The error object keeps its own reference once set, so both local pointers are released.
        // E_ACCESSDENIED is returned even if no error object could be made.
        SetErrorInfo(0, ei);
        ei->Release();
      }
      cei->Release();
    }
    return E_ACCESSDENIED;
  }
  STDMETHODIMP Twice(LONG* p) override {
    *p *= 2;
    return S_OK;
  }
  STDMETHODIMP Describe(TiColorEnum color, BSTR style, double weight, BSTR* text) override {
    // Only the last decimal digit of the colour is written: 1073741824 gives 4, so with style "x"
    // and weight 1.5 the text is "4/x/1.5". Weights other than 1.5 and 2 show as "?".
    std::u16string s = std::u16string(1, static_cast<char16_t>(u'0' + color % 10)) + u"/" + Text(style) + u"/";
    s += weight == 1.5 ? u"1.5" : (weight == 2.0 ? u"2" : u"?");
    *text = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return S_OK;
  }
  STDMETHODIMP Locale(LONG lcid, LONG* p) override {
    *p = lcid;
    return S_OK;
  }
  STDMETHODIMP Secret() override { return S_OK; }
  STDMETHODIMP NoId(LONG* calls) override {
    *calls = ++noIdCalls_;
    return S_OK;
  }
  STDMETHODIMP Sum(SAFEARRAY* values, LONG* sum) override {
    *sum = 0;
    // The upper bound starts below the lower one, so if neither can be read the loop does not run
    // and the sum stays 0.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(values, 1, &lo);
    SafeArrayGetUBound(values, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
      LONG x = 0;
      if (FAILED(SafeArrayGetElement(values, &i, &x))) return E_FAIL;
      *sum += x;
    }
    return S_OK;
  }
  STDMETHODIMP Peek(VARIANT* v, BSTR* type) override {
    std::u16string s;
    // Writes the type in decimal, last digit first, each put in front of the others. VT_I4 gives
    // "3", and VT_BYREF | VT_I4 is 16384 + 3 and gives "16387"; testing after the insert makes 0
    // come out as "0".
    for (VARTYPE vt = v->vt;; vt /= 10) {
      s.insert(s.begin(), static_cast<char16_t>(u'0' + vt % 10));
      if (vt < 10) break;
    }
    if (v->vt == VT_I4) ++v->lVal;  // the caller's own VARIANT changes
    *type = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return S_OK;
  }
  STDMETHODIMP Handle(void* p, void** pp) override {
    *pp = p;
    return S_OK;
  }
  STDMETHODIMP put_Tag(LONG index, BSTR value) override {
    tagIndex_ = index;
    tag_ = Text(value);
    return S_OK;
  }
  // The result still belongs to items_: a caller that cleared it would free contents that put_Item
  // or the destructor frees again.
  STDMETHODIMP View(LONG index, VARIANT* p) override {
    auto it = items_.find(index);
    if (it == items_.end()) return DISP_E_BADINDEX;
    *p = it->second;  // the 16 bytes as they stand: no copy
    return S_OK;
  }
  STDMETHODIMP Extra(LONG* p) override {
    *p = 77;
    return S_OK;
  }
  STDMETHODIMP Unknown(IUnknown* punk, IUnknown** ppunk) override {
    *ppunk = punk;
    if (punk) punk->AddRef();
    return S_OK;
  }
  STDMETHODIMP Ping(LONG* p) override {
    *p = 5;
    return S_OK;
  }

  ULONG refs() const { return refs_; }
  // These fields are public so that tests can read what a call received; -1 and VT_ILLEGAL below
  // show that the member was not reached.
  LONG lastA_ = 0, lastB_ = 0, noIdCalls_ = 0, tagIndex_ = -1;
  std::u16string tag_;
  VARTYPE lastOffsetVt_ = VT_ILLEGAL;
  HRESULT lastOffsetScode_ = S_OK;

 private:
  std::atomic<ULONG> refs_{1};
  std::u16string name_;
  VARIANT_BOOL flag_ = VARIANT_FALSE;
  std::map<LONG, VARIANT> items_;
};

// Widens byte by byte without decoding, so it suits ASCII text.
inline std::u16string Utf16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

inline std::u16string TestLibPath() { return Utf16(QX_TYPEINFO_TESTLIB_PATH); }

// Loads the test type library and the type information of ITiGadget.
class TypeInfoTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves the function at once with the later pointers still null, which is why
  // TearDown checks each one.
  void SetUp() override {
    ASSERT_EQ(LoadTypeLib(TestLibPath().c_str(), &lib_), S_OK);
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_ITiGadget, &gadget_), S_OK);
  }
  void TearDown() override {
    if (gadget_) gadget_->Release();
    if (lib_) lib_->Release();
  }

  // The returned pointer is borrowed: infos_ releases it when the fixture is destroyed, so tests
  // must not. On failure it is null, which Released accepts.
  ITypeInfo* Info(REFGUID guid) {
    ITypeInfo* ti = nullptr;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, &ti), S_OK);
    infos_.emplace_back(ti);
    return ti;
  }

  DISPID IdOf(const char16_t* name) {
    // GetIDsOfNames takes pointers to writable characters, so the name is copied into a string of
    // its own. The lookup on ITiGadget also finds members inherited from ITiWidget.
    std::u16string n(name);
    LPOLESTR names[] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(gadget_->GetIDsOfNames(names, 1, &id), S_OK) << "no member " << std::string(n.begin(), n.end());
    return id;
  }

  // Invokes a member of the widget: positional arguments in the caller's order, named ones with
  // their dispatch ids.
  HRESULT Call(DISPID id, WORD flags, std::vector<Var> positional, std::vector<std::pair<DISPID, Var>> named = {},
               VARIANT* result = nullptr, UINT* argErr = nullptr, EXCEPINFO* excep = nullptr) {
    // DISPPARAMS wants the named arguments first and the positional ones after them in reverse.
    // Positional 2, 40 with one named x becomes x, 40, 2, with three arguments of which one is
    // named; an index returned in argErr refers to this order. The entries are plain copies of the
    // structures, still owned by the Var parameters, so they are not cleared here.
    std::vector<VARIANT> rgvarg;
    std::vector<DISPID> ids;
    for (auto& [nid, v] : named) {
      rgvarg.push_back(v.get());
      ids.push_back(nid);
    }
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) rgvarg.push_back(it->get());
    DISPPARAMS dp{rgvarg.empty() ? nullptr : rgvarg.data(), ids.empty() ? nullptr : ids.data(),
                  static_cast<UINT>(rgvarg.size()), static_cast<UINT>(ids.size())};
    return gadget_->Invoke(static_cast<ITiGadget*>(&widget_), id, flags, &dp, result, excep, argErr);
  }

  ITypeLib* lib_ = nullptr;
  ITypeInfo* gadget_ = nullptr;
  Widget widget_;

 private:
  // Owns one reference and can only be moved. When the vector grows, the move leaves null in the
  // old element, so its destructor does not release the pointer a second time.
  struct Released {
    explicit Released(ITypeInfo* p) : p(p) {}
    Released(Released&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    ~Released() {
      if (p) p->Release();
    }
    ITypeInfo* p;
  };
  std::vector<Released> infos_;
};

}  // namespace typeinfo_test
