// What every value class shares: IVDMValueImpl, the dual interface I of the class (I derives
// from IVDMValue) over the library's type information with the five reserved methods of
// IVDMValue; the opening of its CopyOrCompare; and how it holds a VARIANT.
//
//   class CVDMThingValue : ...,
//       public Cloneable<CVDMThingValue, IVDMValueImpl<IVDMThingValue>, IVDMValue>, ...
//
// Clone, CopyTo, Equals and ClassName come from Cloneable with IVDMValue as their interface;
// the class supplies ComputeText and DisplayText.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmproperty.h"
#include "foundation/variantutil_x.h"
#include "quodex_i.h"

template <class I>
class ATL_NO_VTABLE IVDMValueImpl : public IDispatchImpl<I, &__uuidof(I), &LIBID_TalveroReportsQuodexLib, 12, 0> {
 public:
  DM_RESERVED_METHODS(5)
};

// The opening of a value class's CopyOrCompare: the checks of DM_BEGIN_COPY_OR_COMPARE, then
// the other object asked for the class's own interface J into partner. S_OK: the class goes on
// with partner. S_FALSE: a comparison with an object of another class, *equal is FALSE and
// the class returns S_OK. Any other code is returned as it is (E_NOINTERFACE for a copy into
// an object of another class).
template <class J>
HRESULT BeginValueCopyOrCompare(IUnknown* other, VARIANT_BOOL* equal, int mode, CComPtr<J>& partner,
                                const char* sourceFile, int line) {
  HRESULT hr = CloneableUtil::BeginCopyOrCompare(other, equal, mode, sourceFile, line);
  if (hr != S_OK) return hr;
  partner.Release();
  if (SUCCEEDED(other->QueryInterface(__uuidof(J), reinterpret_cast<void**>(&partner))) && partner) return S_OK;
  partner.Release();
  if (mode == CloneableUtil::kCopy) return E_NOINTERFACE;
  *equal = VARIANT_FALSE;
  return S_FALSE;
}

#define DM_BEGIN_VALUE_COPY_OR_COMPARE(other, equal, mode, partner) \
  BeginValueCopyOrCompare((other), (equal), (mode), (partner), __FILE_NAME__, __LINE__)

// The held VARIANT of a value against its partner's Value: a copy puts it, a comparison reads
// the partner's and compares them by VariantUtil::AreEqual.
template <class J>
HRESULT CopyOrCompareHeldValue(J* partner, const VARIANT& mine, VARIANT_BOOL* equal, int mode) {
  if (mode == CloneableUtil::kCopy) return partner->put_Value(mine);
  CComVariant theirs;
  const HRESULT hr = partner->get_Value(&theirs);
  if (FAILED(hr)) return hr;
  if (!VariantUtil::AreEqual(mine, theirs)) *equal = VARIANT_FALSE;
  return S_OK;
}

// The getter of a held VARIANT: E_POINTER for a NULL out, else a copy by VariantCopy (strings
// duplicated, objects add-referenced) whose failure is returned.
inline HRESULT DMGetHeldValue(const VARIANT& member, VARIANT* pVal) noexcept {
  if (pVal == nullptr) return E_POINTER;
  VariantInit(pVal);
  return VariantCopy(pVal, &member);
}

// The setter: any VARTYPE is stored; a by-reference value is stored as a by-value copy of what
// it refers to. The old value is cleared first; the result is that of the copy.
inline HRESULT DMPutHeldValue(CComVariant& member, const VARIANT& newVal) noexcept {
  const VARIANT value = VariantUtil::Dereference(newVal);
  member.Clear();
  return VariantCopy(&member, &value);
}
