// Clone, copy-to, equals and class name: the four methods that lead every dual interface, the
// internal interface IVDMObject over them, and the per-class CopyOrCompare behind all three.
//
// A class T with the public interface I writes one operation of its own:
//
//   HRESULT CopyOrCompare(I* other, BOOL deep, VARIANT_BOOL* equal, int mode);
//
// whose contract is:
//   1. a NULL other gives E_POINTER;
//   2. mode 1 (kCompare) compares: a NULL equal gives E_POINTER; *equal starts VARIANT_TRUE,
//      members are compared in the class's order (copy reads members directly, a comparison
//      reads both sides through their getters), *equal becomes VARIANT_FALSE at the first
//      difference and the comparison stops; S_OK unless reading a member failed;
//   3. mode 0 (kCopy) copies this object's members into other: simple members by value, object
//      members by a clone of the same depth when deep is set and shared otherwise (NULL stays
//      NULL); an equal pointer given in this mode receives VARIANT_TRUE;
//   4. any other mode asserts "false" and gives E_INVALIDARG.
// DM_BEGIN_COPY_OR_COMPARE(other, equal, mode) does steps 1, 2 (its start) and 4: it returns
// S_OK when the class goes on with its members and otherwise the code to return.
//
// CopyOrCompare may raise a _com_error (ObjectsEqual does when an Equals fails): CopyTo and
// Equals turn it into their result.
//
// CopyTo and Equals each count one level of the calling thread's object nesting
// (objectnesting.h) around CopyOrCompare, and Clone goes through CopyTo: a tree deeper than
// kMaxObjectNesting, or an object that holds itself, fails with PERSIST_E_NESTING_TOO_DEEP
// instead of recursing without end.
#pragma once

#include <type_traits>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "dm_error_x.h"
#include "dmboundary.h"
#include "internal_i.h"
#include "objectnesting.h"
#include "support/sassert.h"

// The empty helper base of Cloneable with the identity and equality helpers every class uses.
class CloneableUtil {
  // What an interface's Clone hands out (decltype only).
  template <class C, class R>
  static R* CloneResultOf(HRESULT (STDMETHODCALLTYPE C::*)(VARIANT_BOOL, R**));

 public:
  static constexpr int kCopy = 0;
  static constexpr int kCompare = 1;

  // COM identity: true when both are NULL or both have the same IUnknown.
  static BOOL IsSameObject(IUnknown* a, IUnknown* b) noexcept { return AtlIsSameObject(a, b) ? TRUE : FALSE; }

  // True for the same object (two NULL pointers included), false when exactly one is NULL,
  // otherwise the verdict of a's Equals with b. A failing Equals is raised as a _com_error.
  template <class I>
  static BOOL ObjectsEqual(I* a, I* b) {
    if (IsSameObject(a, b)) return TRUE;
    if (a == nullptr || b == nullptr) return FALSE;
    VARIANT_BOOL equal = VARIANT_FALSE;
    DM_CHECK_HRESULT(a->Equals(b, &equal));
    return equal != VARIANT_FALSE ? TRUE : FALSE;
  }

  // An object member as a copy puts it: the object itself for a shallow copy, its deep clone
  // asked for I for a deep one (Clone may hand out a base interface of I); NULL stays NULL. A
  // failing clone gives its code, a clone that answers no object E_POINTER.
  template <class I>
  static HRESULT ForCopy(I* object, BOOL deep, CComPtr<I>& out) {
    using Cloned = std::remove_pointer_t<decltype(CloneResultOf(&I::Clone))>;
    out.Release();
    if (object == nullptr || !deep) {
      out = object;
      return S_OK;
    }
    CComPtr<Cloned> clone;
    HRESULT hr = object->Clone(VARIANT_TRUE, &clone);
    if (FAILED(hr)) return hr;
    if (!clone) return E_POINTER;
    return clone->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&out));
  }

  // The opening checks of every CopyOrCompare (see the contract above).
  static HRESULT BeginCopyOrCompare(const void* other, VARIANT_BOOL* equal, int mode, const char* sourceFile,
                                    int line) noexcept {
    if (other == nullptr) return E_POINTER;
    switch (mode) {
      case kCompare:
        if (equal == nullptr) return E_POINTER;
        *equal = VARIANT_TRUE;
        return S_OK;
      case kCopy:
        if (equal != nullptr) *equal = VARIANT_TRUE;
        return S_OK;
      default:
        if (VUDar400::ShouldAssert()) VUDar400::SAssert(sourceFile, line, "false");
        return E_INVALIDARG;
    }
  }
};

#define DM_BEGIN_COPY_OR_COMPARE(other, equal, mode) \
  CloneableUtil::BeginCopyOrCompare((other), (equal), (mode), __FILE_NAME__, __LINE__)

// The four leading methods of the dual interface I of class T, over Base (the dual-interface
// implementation of I). T supplies CopyOrCompare and ProgIDText (DM_DECLARE_CLASS_NAME).
template <class T, class Base, class I>
class ATL_NO_VTABLE Cloneable : public Base, public CloneableUtil {
 public:
  // A new plain instance of T (never aggregated, never through the COM runtime) into which
  // this object is copied with the depth asked for.
  STDMETHOD(Clone)(VARIANT_BOOL DeepClone, I** ppVal) override {
    if (ppVal == nullptr) return E_POINTER;
    *ppVal = nullptr;
    CComObject<T>* object = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    CComPtr<I> clone(static_cast<I*>(object));
    hr = Self()->CopyTo(clone, DeepClone);
    if (FAILED(hr)) return hr;
    *ppVal = clone.Detach();
    return hr;
  }

  // Copying onto this very object does nothing.
  STDMETHOD(CopyTo)(I* target, VARIANT_BOOL DeepCopy) override {
    if (IsSameObject(Derived()->GetControllingUnknown(), target)) return S_OK;
    DMNestingLevel level;
    if (!level.Entered()) return DMNestingLevel::TooDeep();
    return DMComBoundary([&]() -> HRESULT {
      return Derived()->CopyOrCompare(target, DeepCopy != VARIANT_FALSE ? TRUE : FALSE, nullptr, kCopy);
    });
  }

  // Always deep; an object equals itself without a comparison.
  STDMETHOD(Equals)(I* other, VARIANT_BOOL* pvbEquals) override {
    if (pvbEquals == nullptr) return E_POINTER;
    if (IsSameObject(Derived()->GetControllingUnknown(), other)) {
      *pvbEquals = VARIANT_TRUE;
      return S_OK;
    }
    DMNestingLevel level;
    if (!level.Entered()) return DMNestingLevel::TooDeep();
    return DMComBoundary([&]() -> HRESULT { return Derived()->CopyOrCompare(other, TRUE, pvbEquals, kCompare); });
  }

  STDMETHOD(get_ClassName)(BSTR* pbsClassName) override {
    if (pbsClassName == nullptr) return E_POINTER;
    *pbsClassName = SysAllocString(T::ProgIDText());
    return *pbsClassName != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  T* Derived() noexcept { return static_cast<T*>(this); }
  I* Self() noexcept { return static_cast<I*>(Derived()); }
};

// IVDMObject over the dual interface I of class T: each operation is the dual one reached
// through I, and passes its code through unchanged. Target (I unless given) is the interface a
// target of CopyTo and a partner of Equals are asked for: a field kind clones through
// IVDMField but copies to and compares with fields of its own kind only.
template <class T, class I, class Target = I>
class ATL_NO_VTABLE IVDMObjectImpl : public IVDMObject {
 public:
  STDMETHOD(Clone)(VARIANT_BOOL deep, IVDMObject** ppClone) override {
    if (ppClone == nullptr) return E_POINTER;
    *ppClone = nullptr;
    CComPtr<I> clone;
    HRESULT hr = Self()->Clone(deep, &clone);
    if (FAILED(hr)) return hr;
    return clone->QueryInterface(__uuidof(IVDMObject), reinterpret_cast<void**>(ppClone));
  }

  // A target of another class does not give Target: it reaches CopyOrCompare as NULL (E_POINTER).
  STDMETHOD(CopyTo)(IUnknown* target, VARIANT_BOOL deep) override {
    CComPtr<Target> typed;
    if (target != nullptr) target->QueryInterface(__uuidof(Target), reinterpret_cast<void**>(&typed));
    return Self()->CopyTo(typed, deep);
  }

  STDMETHOD(Equals)(IUnknown* other, VARIANT_BOOL* pvbEquals) override {
    CComPtr<Target> typed;
    if (other != nullptr) other->QueryInterface(__uuidof(Target), reinterpret_cast<void**>(&typed));
    return Self()->Equals(typed, pvbEquals);
  }

 private:
  I* Self() noexcept { return static_cast<I*>(static_cast<T*>(this)); }
};

// The child that a copy gives its target: a deep clone of the held child (NULL for none) or,
// for a shallow copy, the held child itself. A failing Clone is returned.
template <class I>
HRESULT DMChildForCopy(I* child, BOOL deep, CComPtr<I>& out) {
  out.Release();
  if (!deep || child == nullptr) {
    out = child;
    return S_OK;
  }
  return child->Clone(VARIANT_TRUE, &out);
}
