// SAFEARRAY: a descriptor with its bounds, preceded by a header whose last four bytes hold the
// element type (FADF_HAVEVARTYPE), and the element data in a separate block. A vector
// (SafeArrayCreateVector) is one block instead: an 8-byte header, the descriptor, then the data;
// it is fixed in size (FADF_FIXEDSIZE) and marked as made so (kCreatedAsVector), so that its data
// is freed with its descriptor.
//
// The descriptor keeps the bounds in reverse order: rgsabound[cDims - 1] is dimension 1.
// Index vectors list dimension 1 first; dimension 1 varies fastest in the data.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "com/runtime_internal.h"

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kVectorHeader = 8;
constexpr ULONG kMaxLocks = 0xFFFF;
// A reserved feature bit: the descriptor and data of a vector share one block.
constexpr USHORT kCreatedAsVector = 0x2000;

size_t DescriptorSize(UINT cDims) { return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND); }
size_t HeaderSize(const SAFEARRAY* psa) { return psa->fFeatures & kCreatedAsVector ? kVectorHeader : kHeader; }

void SetVartype(SAFEARRAY* psa, VARTYPE vt) {
  DWORD v = vt;
  std::memcpy(reinterpret_cast<char*>(psa) - sizeof(DWORD), &v, sizeof v);
}

SAFEARRAY* AllocDescriptor(UINT cDims) {
  auto* block = static_cast<char*>(std::calloc(1, kHeader + DescriptorSize(cDims)));
  if (!block) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHeader);
  psa->cDims = static_cast<USHORT>(cDims);
  return psa;
}

void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<char*>(psa) - HeaderSize(psa)); }

// A vector of cElements zeroed elements in one block (the data follows the descriptor, 8-byte
// aligned as every element type needs).
SAFEARRAY* AllocVector(VARTYPE vt, USHORT features, ULONG cbElements, LONG lLbound, ULONG cElements) {
  constexpr size_t kData = kVectorHeader + sizeof(SAFEARRAY);
  static_assert(kData % alignof(VARIANT) == 0 && kData % alignof(DECIMAL) == 0);
  if (cbElements && cElements > (std::numeric_limits<size_t>::max() / 2 - kData) / cbElements) return nullptr;
  auto* block = static_cast<char*>(std::calloc(1, kData + static_cast<size_t>(cElements) * cbElements));
  if (!block) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kVectorHeader);
  psa->cDims = 1;
  psa->fFeatures = static_cast<USHORT>(features | FADF_FIXEDSIZE | kCreatedAsVector);
  psa->cbElements = cbElements;
  psa->pvData = block + kData;
  psa->rgsabound[0] = SAFEARRAYBOUND{cElements, lLbound};
  SetVartype(psa, vt);
  return psa;
}

USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
      return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
      return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
      return FADF_HAVEVARTYPE;
  }
}

// The number of elements, or false when it overflows the addressable size.
bool CountElements(const SAFEARRAY* psa, size_t* count) {
  size_t n = 1;
  for (UINT i = 0; i < psa->cDims; ++i) {
    size_t c = psa->rgsabound[i].cElements;
    if (c && n > std::numeric_limits<size_t>::max() / c) return false;
    n *= c;
  }
  if (psa->cbElements && n > (std::numeric_limits<size_t>::max() / 2) / psa->cbElements) return false;
  *count = n;
  return true;
}

size_t ElementCount(const SAFEARRAY* psa) {
  size_t n = 0;
  CountElements(psa, &n);
  return n;
}

// Releases what the elements own and zeroes them.
void ClearElements(SAFEARRAY* psa) {
  if (!psa->pvData || !(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT))) return;
  const size_t n = ElementCount(psa);
  if (psa->fFeatures & FADF_BSTR) {
    auto* p = static_cast<BSTR*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) SysFreeString(p[i]), p[i] = nullptr;
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* p = static_cast<IUnknown**>(psa->pvData);
    for (size_t i = 0; i < n; ++i) {
      if (p[i]) p[i]->Release();
      p[i] = nullptr;
    }
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* p = static_cast<VARIANT*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) VariantClear(&p[i]);
  }
}

// Copies one element into uninitialised storage, taking ownership where the kind needs it.
HRESULT CopyElement(USHORT features, ULONG cb, void* dst, const void* src) {
  if (features & FADF_BSTR) {
    BSTR s = *static_cast<const BSTR*>(src);
    BSTR c = nullptr;
    if (s) {
      c = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (!c) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(dst) = c;
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* u = *static_cast<IUnknown* const*>(src);
    if (u) u->AddRef();
    *static_cast<IUnknown**>(dst) = u;
  } else if (features & FADF_VARIANT) {
    auto* d = static_cast<VARIANT*>(dst);
    VariantInit(d);
    return VariantCopy(d, static_cast<const VARIANT*>(src));
  } else {
    std::memcpy(dst, src, cb);
  }
  return S_OK;
}

// The offset (in elements) of an index vector, or DISP_E_BADINDEX.
HRESULT OffsetOf(const SAFEARRAY* psa, const LONG* rgIndices, size_t* offset) {
  size_t off = 0, stride = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    const long long rel = static_cast<long long>(rgIndices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
    off += static_cast<size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *offset = off;
  return S_OK;
}

bool ValidArrayType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH:
    case VT_UNKNOWN: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (!ValidArrayType(vt) || cDims == 0 || cDims > 0xFFFF || !rgsabound) return nullptr;
  SAFEARRAY* psa = AllocDescriptor(cDims);
  if (!psa) return nullptr;
  psa->fFeatures = FeaturesFor(vt);
  psa->cbElements = qx_rt::ElementSize(vt);
  SetVartype(psa, vt);
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  size_t n = 0;
  if (!CountElements(psa, &n)) {
    FreeDescriptor(psa);
    return nullptr;
  }
  psa->pvData = std::calloc(n ? n : 1, psa->cbElements);
  if (!psa->pvData) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  if (!ValidArrayType(vt)) return nullptr;
  return AllocVector(vt, FeaturesFor(vt), qx_rt::ElementSize(vt), lLbound, cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  ClearElements(psa);
  if (!(psa->fFeatures & (FADF_STATIC | FADF_EMBEDDED | FADF_AUTO | kCreatedAsVector))) std::free(psa->pvData);
  psa->pvData = nullptr;
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (__atomic_add_fetch(&psa->cLocks, 1, __ATOMIC_SEQ_CST) > kMaxLocks) {
    __atomic_sub_fetch(&psa->cLocks, 1, __ATOMIC_SEQ_CST);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ULONG cur = __atomic_load_n(&psa->cLocks, __ATOMIC_SEQ_CST);
  do {
    if (cur == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &cur, cur - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) {
    *ppvData = nullptr;
    return hr;
  }
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    DWORD v;
    std::memcpy(&v, reinterpret_cast<char*>(psa) - sizeof(DWORD), sizeof v);
    *pvt = static_cast<VARTYPE>(v);
  } else if (psa->fFeatures & FADF_BSTR) {
    *pvt = VT_BSTR;
  } else if (psa->fFeatures & FADF_UNKNOWN) {
    *pvt = VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_DISPATCH) {
    *pvt = VT_DISPATCH;
  } else if (psa->fFeatures & FADF_VARIANT) {
    *pvt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  size_t off;
  HRESULT hr = OffsetOf(psa, rgIndices, &off);
  if (FAILED(hr)) return hr;
  *ppvData = static_cast<char*>(psa->pvData) + off * psa->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  size_t off;
  HRESULT hr = OffsetOf(psa, rgIndices, &off);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  hr = CopyElement(psa->fFeatures, psa->cbElements, pv, static_cast<char*>(psa->pvData) + off * psa->cbElements);
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  // Only strings and objects may be stored from NULL (as a NULL element).
  if (!pv && !(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
  size_t off;
  HRESULT hr = OffsetOf(psa, rgIndices, &off);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  void* slot = static_cast<char*>(psa->pvData) + off * psa->cbElements;
  if (psa->fFeatures & FADF_BSTR) {
    // The value is the string itself (not a pointer to a BSTR).
    auto* s = static_cast<BSTR>(pv);
    BSTR c = s ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s)) : nullptr;
    if (s && !c) {
      hr = E_OUTOFMEMORY;
    } else {
      SysFreeString(*static_cast<BSTR*>(slot));
      *static_cast<BSTR*>(slot) = c;
    }
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* u = static_cast<IUnknown*>(pv);
    if (u) u->AddRef();
    IUnknown* old = *static_cast<IUnknown**>(slot);
    *static_cast<IUnknown**>(slot) = u;
    if (old) old->Release();
  } else if (psa->fFeatures & FADF_VARIANT) {
    hr = VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(pv));
  } else {
    std::memcpy(slot, pv, psa->cbElements);
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  const size_t n = ElementCount(psa);
  SAFEARRAY* out = nullptr;
  if (psa->fFeatures & kCreatedAsVector) {
    // A vector's copy is a vector too.
    DWORD vt = 0;
    std::memcpy(&vt, reinterpret_cast<char*>(psa) - sizeof(DWORD), sizeof vt);
    out = AllocVector(static_cast<VARTYPE>(vt), psa->fFeatures & ~(FADF_STATIC | FADF_EMBEDDED | FADF_AUTO),
                      psa->cbElements, psa->rgsabound[0].lLbound, psa->rgsabound[0].cElements);
    if (!out) return E_OUTOFMEMORY;
  } else {
    out = AllocDescriptor(psa->cDims);
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(reinterpret_cast<char*>(out) - kHeader, reinterpret_cast<char*>(psa) - kHeader,
                kHeader + DescriptorSize(psa->cDims));
    out->cLocks = 0;
    out->fFeatures &= ~(FADF_STATIC | FADF_EMBEDDED | FADF_AUTO);
    out->pvData = nullptr;
    if (psa->pvData) {
      out->pvData = std::calloc(n ? n : 1, psa->cbElements ? psa->cbElements : 1);
      if (!out->pvData) {
        FreeDescriptor(out);
        return E_OUTOFMEMORY;
      }
    }
  }
  if (psa->pvData) {
    auto* dst = static_cast<char*>(out->pvData);
    auto* src = static_cast<const char*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) {
      HRESULT hr = CopyElement(psa->fFeatures, psa->cbElements, dst + i * psa->cbElements, src + i * psa->cbElements);
      if (FAILED(hr)) {
        // Elements past i are still zero, which ClearElements accepts.
        SafeArrayDestroy(out);
        return hr;
      }
    }
  }
  *ppsaOut = out;
  return S_OK;
}
