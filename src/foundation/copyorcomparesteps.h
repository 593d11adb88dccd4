// The steps of a class's CopyOrCompare (cloneable.h) written as one chain per mode, so that a
// class states only its members and their order:
//
//   if (mode == kCompare) {
//     DMCompareSteps compare(equal);
//     compare.Text(m_name, other, &IVDMThing::get_Name, DMBstr::caseInsensitive)
//         .Value(m_kind, other, &IVDMThing::get_Kind)
//         .Children(self, &IVDMThing::get_Parts, other, &IVDMThing::get_Parts);
//     return compare.Result();
//   }
//   DMCopySteps copy(deep);
//   copy.Put(other, &IVDMThing::put_Name, m_name.m_str)
//       .Put(other, &IVDMThing::put_Kind, m_kind)
//       .Child(other, &IVDMThing::put_Parts, m_parts.p);
//   return copy.Result();
//
// A comparison stops at the first difference (*equal becomes VARIANT_FALSE, the result stays
// S_OK) or at the first failing getter (its code); a copy stops at the first failing put or
// clone (its code), leaving the members copied before it in place. Both may raise a _com_error
// from a failing Equals (ObjectsEqual), which CopyTo and Equals turn into their result.
#pragma once

#include <type_traits>

#include "atl/atlbase.h"
#include "cloneable.h"
#include "com/com.h"
#include "dmbstr_x.h"

class DMCompareSteps {
 public:
  // equal is the comparison's result, already VARIANT_TRUE (DM_BEGIN_COPY_OR_COMPARE).
  explicit DMCompareSteps(VARIANT_BOOL* equal) noexcept : m_equal(equal) {}

  // This object's text against the other's, read through its getter (NULL equals empty).
  template <class B>
  DMCompareSteps& Text(BSTR mine, B* other, HRESULT (STDMETHODCALLTYPE B::*get)(BSTR*), int options) {
    if (!Going()) return *this;
    CComBSTR theirs;
    if (Read((other->*get)(&theirs))) Differ(!DMBstr::IsEqual(mine, theirs, options));
    return *this;
  }

  // A plain value (an enumeration, a number) against the other's.
  template <class V, class B>
  DMCompareSteps& Value(std::type_identity_t<V> mine, B* other, HRESULT (STDMETHODCALLTYPE B::*get)(V*)) {
    if (!Going()) return *this;
    V theirs{};
    if (Read((other->*get)(&theirs))) Differ(!(mine == theirs));
    return *this;
  }

  // A boolean member against the other's VARIANT_BOOL: both set or both clear.
  template <class B>
  DMCompareSteps& Flag(bool mine, B* other, HRESULT (STDMETHODCALLTYPE B::*get)(VARIANT_BOOL*)) {
    if (!Going()) return *this;
    VARIANT_BOOL theirs = VARIANT_FALSE;
    if (Read((other->*get)(&theirs))) Differ(mine != (theirs != VARIANT_FALSE));
    return *this;
  }

  // A held object (NULL allowed) against the other's, read through its getter, by ObjectsEqual.
  template <class C, class B>
  DMCompareSteps& Object(C* mine, B* other, HRESULT (STDMETHODCALLTYPE B::*get)(C**)) {
    if (!Going()) return *this;
    CComPtr<C> theirs;
    if (Read((other->*get)(&theirs))) Differ(!CloneableUtil::ObjectsEqual<C>(mine, theirs));
    return *this;
  }

  // Both sides' children through their own getters (which make a child made on first read on
  // either side), by ObjectsEqual.
  template <class C, class A, class B>
  DMCompareSteps& Children(A* self, HRESULT (STDMETHODCALLTYPE A::*getMine)(C**), B* other,
                           HRESULT (STDMETHODCALLTYPE B::*getTheirs)(C**)) {
    if (!Going()) return *this;
    CComPtr<C> mine;
    if (Read((self->*getMine)(&mine))) Object<C>(mine, other, getTheirs);
    return *this;
  }

  // S_OK, or the code of the getter that failed.
  HRESULT Result() const noexcept { return m_hr; }

 private:
  bool Going() const noexcept { return m_hr == S_OK && *m_equal != VARIANT_FALSE; }
  bool Read(HRESULT hr) noexcept {
    if (FAILED(hr)) m_hr = hr;
    return SUCCEEDED(hr);
  }
  void Differ(bool differs) noexcept {
    if (differs) *m_equal = VARIANT_FALSE;
  }

  VARIANT_BOOL* m_equal;
  HRESULT m_hr = S_OK;
};

class DMCopySteps {
 public:
  explicit DMCopySteps(BOOL deep) noexcept : m_deep(deep != FALSE) {}

  // A value through the other's put.
  template <class V, class B>
  DMCopySteps& Put(B* other, HRESULT (STDMETHODCALLTYPE B::*put)(V), std::type_identity_t<V> value) {
    if (SUCCEEDED(m_hr)) Done((other->*put)(value));
    return *this;
  }

  // A held child through the other's put: the same child for a shallow copy, its deep clone
  // for a deep one, NULL when none is held (a copy never makes a child).
  template <class C, class B>
  DMCopySteps& Child(B* other, HRESULT (STDMETHODCALLTYPE B::*put)(C*), C* held) {
    if (FAILED(m_hr)) return *this;
    CComPtr<C> child(held);
    if (m_deep && held != nullptr) {
      child.Release();
      if (!Done(held->Clone(VARIANT_TRUE, &child))) return *this;
    }
    Done((other->*put)(child));
    return *this;
  }

  // S_OK, or the code of the put or clone that failed.
  HRESULT Result() const noexcept { return m_hr; }

 private:
  bool Done(HRESULT hr) noexcept {
    if (FAILED(hr)) m_hr = hr;
    return SUCCEEDED(hr);
  }

  bool m_deep;
  HRESULT m_hr = S_OK;
};
