// CComVariant: a VARIANT that clears itself.
#pragma once

#include <new>
#include <utility>

#include "com/com.h"
#include "atl/ccombstr.h"
#include "atl/comdef.h"

// Owns whatever its VARIANT base holds: strings, object references and arrays are copied in,
// handed over by moves without copying, and released by the destructor. Constructors bring the raw
// memory to a valid state first, and copying assignments build the new value before clearing the
// old one, so a failed copy leaves the variant as it was. Copy and ChangeType report failure as an
// HRESULT, while copying constructors and assignments throw std::bad_alloc or _com_error. Plain
// numbers go through SetTo on construction and through Assign afterwards.
class CComVariant : public VARIANT {
 public:
  CComVariant() noexcept { ::VariantInit(this); }
  CComVariant(const VARIANT& src) {
    ::VariantInit(this);
    // The base must be VT_EMPTY by now, because Copy clears the old contents before writing the
    // new ones; uninitialised memory would be read as a type tag and a pointer to free.
    CopyOrThrow(&src);
  }
  CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
  CComVariant(CComVariant&& src) noexcept {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&src), sizeof(VARIANT));
    // The bytes were taken without AddRef or a string copy, so the source must give up ownership
    // here; otherwise both destructors would release the same contents.
    src.vt = VT_EMPTY;
  }
  CComVariant(LPCOLESTR lpszSrc) {
    ::VariantInit(this);
    *this = lpszSrc;
  }
  CComVariant(const CComBSTR& bstrSrc) {
    ::VariantInit(this);
    *this = bstrSrc;
  }
  // VARIANT_TRUE is -1, not 1, so the bool is mapped rather than stored as it is.
  CComVariant(bool bSrc) noexcept { SetTo(VT_BOOL, &VARIANT::boolVal, bSrc ? VARIANT_TRUE : VARIANT_FALSE); }
  CComVariant(char cSrc) noexcept { SetTo(VT_I1, &VARIANT::cVal, cSrc); }
  CComVariant(BYTE nSrc) noexcept { SetTo(VT_UI1, &VARIANT::bVal, nSrc); }
  CComVariant(short nSrc) noexcept { SetTo(VT_I2, &VARIANT::iVal, nSrc); }
  CComVariant(unsigned short nSrc) noexcept { SetTo(VT_UI2, &VARIANT::uiVal, nSrc); }
  // vtSrc: VT_I4 (default), VT_INT or VT_ERROR.
  CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) noexcept {
    ::VariantInit(this);
    // Any other vtSrc falls back to VT_I4, for instance VT_UI1 or VT_BSTR. The tag must describe a
    // plain 32-bit value, since VT_BSTR here would make the destructor free nSrc as if it were a
    // pointer.
    vt = (vtSrc == VT_INT || vtSrc == VT_ERROR) ? vtSrc : static_cast<VARTYPE>(VT_I4);
    lVal = nSrc;
  }
  // vtSrc: VT_UI4 (default) or VT_UINT.
  CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) noexcept {
    ::VariantInit(this);
    vt = vtSrc == VT_UINT ? vtSrc : static_cast<VARTYPE>(VT_UI4);
    ulVal = nSrc;
  }
  // long is stored as 64 bits whatever its width on the platform, so a long and an int of equal
  // value get different types (VT_I8 and VT_I4) and operator== reports them as different.
  CComVariant(long nSrc) noexcept { SetTo(VT_I8, &VARIANT::llVal, static_cast<LONGLONG>(nSrc)); }
  CComVariant(long long nSrc) noexcept { SetTo(VT_I8, &VARIANT::llVal, static_cast<LONGLONG>(nSrc)); }
  CComVariant(unsigned long nSrc) noexcept { SetTo(VT_UI8, &VARIANT::ullVal, static_cast<ULONGLONG>(nSrc)); }
  CComVariant(unsigned long long nSrc) noexcept { SetTo(VT_UI8, &VARIANT::ullVal, static_cast<ULONGLONG>(nSrc)); }
  CComVariant(float fltSrc) noexcept { SetTo(VT_R4, &VARIANT::fltVal, fltSrc); }
  // vtSrc: VT_R8 (default) or VT_DATE.
  CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) noexcept {
    ::VariantInit(this);
    vt = vtSrc == VT_DATE ? vtSrc : static_cast<VARTYPE>(VT_R8);
    dblVal = dblSrc;
  }
  CComVariant(CY cySrc) noexcept { SetTo(VT_CY, &VARIANT::cyVal, cySrc); }
  CComVariant(IDispatch* pSrc) noexcept {
    ::VariantInit(this);
    *this = pSrc;
  }
  CComVariant(IUnknown* pSrc) noexcept {
    ::VariantInit(this);
    *this = pSrc;
  }
  // A copy of the array, typed VT_ARRAY with the array's element type.
  CComVariant(const SAFEARRAY* pSrc) {
    ::VariantInit(this);
    *this = pSrc;
  }
  // Narrow texts and other pointers would silently become VT_BOOL; they are refused.
  CComVariant(const char*) = delete;
  CComVariant(const void*) = delete;
  ~CComVariant() { ::VariantClear(this); }

  CComVariant& operator=(const CComVariant& src) {
    // Copying onto itself would be harmless but wasteful; Copy makes the same test for callers
    // that reach it directly.
    if (this != &src) CopyOrThrow(&src);
    return *this;
  }
  CComVariant& operator=(const VARIANT& src) {
    if (static_cast<const VARIANT*>(this) != &src) CopyOrThrow(&src);
    return *this;
  }
  CComVariant& operator=(CComVariant&& src) noexcept {
    // Without this test a self-move would free the contents and then mark the variant VT_EMPTY,
    // losing the value.
    if (this != &src) {
      ::VariantClear(this);
      std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&src), sizeof(VARIANT));
      src.vt = VT_EMPTY;
    }
    return *this;
  }
  CComVariant& operator=(LPCOLESTR lpszSrc) {
    BSTR copy = nullptr;
    if (lpszSrc != nullptr) {
      // The copy is made before the old value is cleared, for two reasons: a throw leaves the
      // variant unchanged, and lpszSrc may point into the string this variant holds. A null
      // lpszSrc gives VT_BSTR with a null bstrVal, not VT_EMPTY.
      copy = ::SysAllocString(lpszSrc);
      if (copy == nullptr) throw std::bad_alloc();
    }
    ::VariantClear(this);
    vt = VT_BSTR;
    bstrVal = copy;
    return *this;
  }
  CComVariant& operator=(const char*) = delete;
  CComVariant& operator=(const void*) = delete;
  CComVariant& operator=(const CComBSTR& bstrSrc) {
    BSTR copy = bstrSrc.Copy();
    // A null copy is a failure only if there was text to copy; a null source string is stored as a
    // null VT_BSTR.
    if (bstrSrc.m_str != nullptr && copy == nullptr) throw std::bad_alloc();
    ::VariantClear(this);
    vt = VT_BSTR;
    bstrVal = copy;
    return *this;
  }
  CComVariant& operator=(bool bSrc) noexcept { return Assign(VT_BOOL, &VARIANT::boolVal, bSrc ? VARIANT_TRUE : VARIANT_FALSE); }
  CComVariant& operator=(char cSrc) noexcept { return Assign(VT_I1, &VARIANT::cVal, cSrc); }
  CComVariant& operator=(BYTE nSrc) noexcept { return Assign(VT_UI1, &VARIANT::bVal, nSrc); }
  CComVariant& operator=(short nSrc) noexcept { return Assign(VT_I2, &VARIANT::iVal, nSrc); }
  CComVariant& operator=(unsigned short nSrc) noexcept { return Assign(VT_UI2, &VARIANT::uiVal, nSrc); }
  // The result is VT_I4 even if the variant held VT_INT or VT_ERROR before; those tags can be
  // chosen only in the constructor. In the same way, assigning a double to a VT_DATE variant turns
  // it into VT_R8.
  CComVariant& operator=(int nSrc) noexcept { return Assign(VT_I4, &VARIANT::lVal, nSrc); }
  CComVariant& operator=(unsigned int nSrc) noexcept { return Assign(VT_UI4, &VARIANT::ulVal, nSrc); }
  CComVariant& operator=(long nSrc) noexcept { return Assign(VT_I8, &VARIANT::llVal, static_cast<LONGLONG>(nSrc)); }
  CComVariant& operator=(long long nSrc) noexcept { return Assign(VT_I8, &VARIANT::llVal, static_cast<LONGLONG>(nSrc)); }
  CComVariant& operator=(unsigned long nSrc) noexcept {
    return Assign(VT_UI8, &VARIANT::ullVal, static_cast<ULONGLONG>(nSrc));
  }
  CComVariant& operator=(unsigned long long nSrc) noexcept {
    return Assign(VT_UI8, &VARIANT::ullVal, static_cast<ULONGLONG>(nSrc));
  }
  CComVariant& operator=(float fltSrc) noexcept { return Assign(VT_R4, &VARIANT::fltVal, fltSrc); }
  CComVariant& operator=(double dblSrc) noexcept { return Assign(VT_R8, &VARIANT::dblVal, dblSrc); }
  CComVariant& operator=(CY cySrc) noexcept { return Assign(VT_CY, &VARIANT::cyVal, cySrc); }
  CComVariant& operator=(IDispatch* pSrc) noexcept {
    // AddRef comes before the clear because pSrc may be the very object held here, with this
    // variant owning its last reference; clearing first could destroy it.
    if (pSrc != nullptr) pSrc->AddRef();
    ::VariantClear(this);
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    return *this;
  }
  CComVariant& operator=(IUnknown* pSrc) noexcept {
    if (pSrc != nullptr) pSrc->AddRef();
    ::VariantClear(this);
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    return *this;
  }
  CComVariant& operator=(const SAFEARRAY* pSrc) {
    if (pSrc == nullptr) {
      ::VariantClear(this);
      // A null array does not throw: the variant becomes an error value that carries E_INVALIDARG.
      vt = VT_ERROR;
      scode = E_INVALIDARG;
      return *this;
    }
    SAFEARRAY* src = const_cast<SAFEARRAY*>(pSrc);
    VARTYPE elem = VT_EMPTY;
    HRESULT hr = ::SafeArrayGetVartype(src, &elem);
    SAFEARRAY* copy = nullptr;
    // Both calls run before the old contents are cleared, so a failure throws with the variant
    // intact, and pSrc may be the array it already holds.
    if (SUCCEEDED(hr)) hr = ::SafeArrayCopy(src, &copy);
    if (FAILED(hr)) {
      if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
      throw _com_error(hr);
    }
    ::VariantClear(this);
    // The tag combines the array flag with the element type: for VT_I4 elements, 0x2000 | 3 gives
    // 0x2003.
    vt = static_cast<VARTYPE>(VT_ARRAY | elem);
    parray = copy;
    return *this;
  }

  // Same type and same value. Texts compare by their characters (NULL equals empty), object
  // pointers by identity of the pointer, other types through VarCmp.
  bool operator==(const VARIANT& other) const noexcept {
    // The same object equals itself at once, even where the value comparison would say no, as with
    // a NaN in VT_R8.
    if (static_cast<const VARIANT*>(this) == &other) return true;
    if (vt != other.vt) return false;
    switch (vt) {
      case VT_EMPTY:
      case VT_NULL: return true;
      case VT_BOOL: return boolVal == other.boolVal;
      case VT_I1: return cVal == other.cVal;
      case VT_UI1: return bVal == other.bVal;
      case VT_I2: return iVal == other.iVal;
      case VT_UI2: return uiVal == other.uiVal;
      case VT_I4:
      case VT_INT:
      case VT_ERROR: return lVal == other.lVal;
      case VT_UI4:
      case VT_UINT: return ulVal == other.ulVal;
      case VT_I8: return llVal == other.llVal;
      case VT_UI8: return ullVal == other.ullVal;
      case VT_R4: return fltVal == other.fltVal;
      case VT_R8:
      case VT_DATE: return dblVal == other.dblVal;
      case VT_CY: return cyVal.int64 == other.cyVal.int64;
      case VT_UNKNOWN:
      // Both pointer members share the same storage in the union, so comparing punkVal also serves
      // VT_DISPATCH.
      case VT_DISPATCH: return punkVal == other.punkVal;
      case VT_BSTR: {
        // SysStringLen gives 0 for a null BSTR, so null and empty texts match and the loop never
        // touches a null pointer. The stored length also lets characters after an embedded zero
        // take part.
        const UINT na = ::SysStringLen(bstrVal);
        const UINT nb = ::SysStringLen(other.bstrVal);
        if (na != nb) return false;
        for (UINT i = 0; i < na; ++i) {
          if (bstrVal[i] != other.bstrVal[i]) return false;
        }
        return true;
      }
      default:
        // Anything but VARCMP_EQ counts as different, including an error for types VarCmp can't
        // compare.
        return ::VarCmp(const_cast<VARIANT*>(static_cast<const VARIANT*>(this)), const_cast<VARIANT*>(&other),
                        LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    }
  }
  bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }

  HRESULT Clear() noexcept { return ::VariantClear(this); }
  HRESULT Copy(const VARIANT* pSrc) noexcept {
    if (pSrc == nullptr) return E_POINTER;
    if (pSrc == static_cast<const VARIANT*>(this)) return S_OK;
    VARIANT tmp;
    ::VariantInit(&tmp);
    // Copying into a temporary keeps the old value on failure, and lets pSrc refer to something
    // owned by this variant, such as an element of its array.
    HRESULT hr = ::VariantCopy(&tmp, pSrc);
    if (FAILED(hr)) return hr;
    ::VariantClear(this);
    // The temporary's contents now belong to this variant, so tmp must not be cleared afterwards.
    std::memcpy(static_cast<VARIANT*>(this), &tmp, sizeof(VARIANT));
    return S_OK;
  }
  // A copy of the text held (VT_BSTR only); DISP_E_TYPEMISMATCH for other types.
  HRESULT CopyTo(BSTR* pstrDest) const noexcept {
    if (pstrDest == nullptr) return E_POINTER;
    *pstrDest = nullptr;
    if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    // A null string is valid empty text, so this succeeds and leaves the destination null.
    if (bstrVal == nullptr) return S_OK;
    *pstrDest = ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstrVal), ::SysStringByteLen(bstrVal));
    return *pstrDest != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Takes over the contents of pSrc, which is left VT_EMPTY.
  HRESULT Attach(VARIANT* pSrc) noexcept {
    if (pSrc == nullptr) return E_INVALIDARG;
    if (pSrc == static_cast<VARIANT*>(this)) return S_OK;
    HRESULT hr = ::VariantClear(this);
    // A failed clear stops before the transfer, so pSrc keeps its contents and its ownership.
    if (FAILED(hr)) return hr;
    std::memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
    pSrc->vt = VT_EMPTY;
    return S_OK;
  }
  // Hands the contents to pDest (whose old contents are cleared); this one is left VT_EMPTY.
  HRESULT Detach(VARIANT* pDest) noexcept {
    if (pDest == nullptr) return E_POINTER;
    if (pDest == static_cast<VARIANT*>(this)) return S_OK;
    HRESULT hr = ::VariantClear(pDest);
    if (FAILED(hr)) return hr;
    std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return S_OK;
  }
  // Converts pSrc (this one when NULL) to vtNew into this variant; unchanged on failure.
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) noexcept {
    if (pSrc == nullptr) pSrc = this;
    VARIANT tmp;
    ::VariantInit(&tmp);
    // The result goes to a temporary because pSrc may be this variant, which must survive a failed
    // conversion.
    HRESULT hr = ::VariantChangeType(&tmp, pSrc, 0, vtNew);
    if (FAILED(hr)) return hr;
    ::VariantClear(this);
    std::memcpy(static_cast<VARIANT*>(this), &tmp, sizeof(VARIANT));
    return S_OK;
  }

 private:
  template <class F, class V>
  void SetTo(VARTYPE t, F VARIANT::*field, V value) noexcept {
    ::VariantInit(this);
    vt = t;
    this->*field = value;
  }
  template <class F, class V>
  CComVariant& Assign(VARTYPE t, F VARIANT::*field, V value) noexcept {
    // With an equal tag the clear is skipped, which holds because callers pass only types that own
    // nothing. Using this for VT_BSTR or an interface type would leak the old value.
    if (vt != t) {
      ::VariantClear(this);
      vt = t;
    }
    this->*field = value;
    return *this;
  }
  void CopyOrThrow(const VARIANT* pSrc) {
    HRESULT hr = Copy(pSrc);
    if (FAILED(hr)) {
      if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
      throw _com_error(hr);
    }
  }
};

// Arrays of CComVariant are used as arrays of VARIANT.
static_assert(sizeof(CComVariant) == sizeof(VARIANT));
