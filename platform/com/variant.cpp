// VARIANT lifetime: initialisation, clearing and (deep) copies.
#include <cstring>

#include "com/runtime_internal.h"

namespace qx_rt {

ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

bool IsValidVariantType(VARTYPE vt) {
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) return ElementSize(base) != 0;
  if (vt & VT_BYREF) return ElementSize(base) != 0;
  return base == VT_EMPTY || base == VT_NULL || (base != VT_VARIANT && ElementSize(base) != 0);
}

}  // namespace qx_rt

using qx_rt::IsValidVariantType;

void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  const VARTYPE vt = pvarg->vt;
  switch (vt) {  // the values that own nothing, as most do, need no further look
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8:
    case VT_UI8: case VT_INT: case VT_UINT:
      VariantInit(pvarg);
      return S_OK;
    default:
      break;
  }
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      if (pvarg->punkVal) pvarg->punkVal->Release();
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

namespace {

// Fills out (uninitialised) with an owned copy of src, which is not by reference.
HRESULT CopyValue(VARIANT& out, const VARIANT& src) {
  std::memcpy(&out, &src, sizeof(VARIANT));
  const VARTYPE vt = src.vt;
  if (vt & VT_BYREF) return S_OK;
  if (vt & VT_ARRAY) {
    out.parray = nullptr;
    HRESULT hr = SafeArrayCopy(src.parray, &out.parray);
    if (FAILED(hr)) {
      VariantInit(&out);
      return hr;
    }
  } else if (vt == VT_BSTR) {
    if (src.bstrVal) {
      out.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src.bstrVal), SysStringByteLen(src.bstrVal));
      if (!out.bstrVal) {
        VariantInit(&out);
        return E_OUTOFMEMORY;
      }
    }
  } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if (out.punkVal) out.punkVal->AddRef();
  }
  return S_OK;
}

// Fills out (uninitialised) with an owned copy of the value src refers to.
HRESULT CopyIndirect(VARIANT& out, const VARIANT& src) {
  if (!(src.vt & VT_BYREF)) return CopyValue(out, src);
  const VARTYPE vt = src.vt & ~VT_BYREF;
  if (!src.byref) return E_INVALIDARG;
  VariantInit(&out);
  if (vt == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    if (inner.vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    if (!IsValidVariantType(inner.vt)) return DISP_E_BADVARTYPE;
    return CopyIndirect(out, inner);
  }
  if (vt & VT_ARRAY) {
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayCopy(*src.pparray, &copy);
    if (FAILED(hr)) return hr;
    out.parray = copy;
  } else if (vt == VT_BSTR) {
    BSTR s = *src.pbstrVal;
    if (s) {
      out.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (!out.bstrVal) return E_OUTOFMEMORY;
    } else {
      out.bstrVal = nullptr;
    }
  } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    out.punkVal = *src.ppunkVal;
    if (out.punkVal) out.punkVal->AddRef();
  } else if (vt == VT_DECIMAL) {
    out.decVal = *src.pdecVal;  // overlays vt; set below
  } else {
    std::memcpy(&out.llVal, src.byref, qx_rt::ElementSize(vt));
  }
  out.vt = vt;
  return S_OK;
}

// Replaces dest with the prepared value, clearing what dest held.
HRESULT Assign(VARIANT* dest, VARIANT& value) {
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  std::memcpy(dest, &value, sizeof(VARIANT));
  return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  VARIANT value;
  HRESULT hr = CopyValue(value, *pvargSrc);
  if (FAILED(hr)) return hr;
  return Assign(pvargDest, value);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvarDest == pvargSrc && !(pvargSrc->vt & VT_BYREF)) return S_OK;
  VARIANT value;
  HRESULT hr = CopyIndirect(value, *pvargSrc);
  if (FAILED(hr)) return hr;
  return Assign(pvarDest, value);
}
