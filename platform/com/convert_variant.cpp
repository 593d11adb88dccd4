// VariantChangeType and VariantChangeTypeEx: conversions between the VARIANT types.
#include <cfloat>
#include <cmath>

#include "com/convert_internal.h"

namespace qx_cv {
namespace {

// Converts a VARIANT value to another type by way of wide integers, parsed numbers, decimals or
// text. VariantChangeTypeEx resolves references, has Coerce build a separate result, and replaces
// the destination only once that has succeeded. Coerce settles arrays, equal types, NULL, EMPTY,
// objects and errors first, in an order that matters, then picks the To... function for the target
// type. Those functions try IntegerValue first and handle the other source types in a switch. This
// limit ends the recursion of Coerce when an object's value is again an object.
constexpr int kMaxValueDepth = 8;  // objects whose value is an object again

struct IntType {
  int bits;
  bool isSigned;
};
// VT_BOOL is left out on purpose: as a target it has its own rules in ToBool, and as a source
// KeepsBits tests for it separately.
bool IntTypeOf(VARTYPE vt, IntType& t) {
  switch (vt) {
    case VT_I1: t = {8, true}; return true;
    case VT_I2: t = {16, true}; return true;
    case VT_I4: case VT_INT: t = {32, true}; return true;
    case VT_I8: t = {64, true}; return true;
    case VT_UI1: t = {8, false}; return true;
    case VT_UI2: t = {16, false}; return true;
    case VT_UI4: case VT_UINT: t = {32, false}; return true;
    case VT_UI8: t = {64, false}; return true;
    default: return false;
  }
}

// The integer a VARIANT of an integer type holds. VT_BOOL counts as the 16-bit integer it is
// (-1 or 0), as the platform converts it.
bool IntegerValue(const VARIANT& v, i128& out) {
  // An empty VARIANT counts as 0, so it becomes 0 in the numeric types and false as a boolean. The
  // 128-bit result holds the whole range of both VT_I8 and VT_UI8, so callers can compare limits
  // without wrapping.
  switch (v.vt) {
    case VT_EMPTY: out = 0; return true;
    case VT_BOOL: out = v.boolVal; return true;
    case VT_I1: out = v.cVal; return true;
    case VT_I2: out = v.iVal; return true;
    case VT_I4: case VT_INT: out = v.lVal; return true;
    case VT_I8: out = v.llVal; return true;
    case VT_UI1: out = v.bVal; return true;
    case VT_UI2: out = v.uiVal; return true;
    case VT_UI4: case VT_UINT: out = v.ulVal; return true;
    case VT_UI8: out = v.ullVal; return true;
    default: return false;
  }
}

HRESULT Formats(LCID lcid, const qx::LocaleFormats*& f) {
  f = qx::GetLocaleFormats(lcid);
  return f ? S_OK : E_INVALIDARG;
}

std::u16string_view TextOf(const VARIANT& v) {
  // A null BSTR reads as empty text. The length comes from the BSTR itself, so embedded null
  // characters stay in. The view borrows the string and must not outlive the VARIANT.
  return v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string_view();
}

HRESULT ParseText(const VARIANT& v, LCID lcid, Number& n) {
  const qx::LocaleFormats* f;
  HRESULT hr = Formats(lcid, f);
  if (FAILED(hr)) return hr;
  return ParseNumber(TextOf(v), *f, n);
}

// Between signed and unsigned integers of the same width, and from a boolean to an unsigned
// integer, the platform keeps the bits: -1 as VT_I4 is 4294967295 as VT_UI4, true is 255 as
// VT_UI1. The result is the value of those bits in the target type.
bool KeepsBits(const VARIANT& v, IntType t, i128 value, i128& out) {
  IntType from;
  if (v.vt == VT_BOOL) {
    // False and signed targets need no bit handling; ToInteger's range check covers them.
    if (t.isSigned || value >= 0) return false;
  } else if (!IntTypeOf(v.vt, from) || from.bits != t.bits || from.isSigned == t.isSigned || t.bits == 64) {
    return false;
  }
  const i128 modulus = i128(1) << t.bits;
  // The % operator keeps the sign of the dividend, hence the added modulus: for 32 bits, -1 %
  // 4294967296 is -1, and adding the modulus gives 4294967295.
  value = ((value % modulus) + modulus) % modulus;  // the bits as an unsigned number
  // The way back for a signed target: 4294967295 is above 2147483647, so subtracting 4294967296
  // yields -1.
  if (t.isSigned && value > IntMax(t.bits, true)) value -= modulus;
  out = value;
  return true;
}

HRESULT ToInteger(const VARIANT& v, IntType t, LCID lcid, i128& out) {
  i128 iv;
  if (IntegerValue(v, iv)) {
    // Must come before the range check, which would reject -1 as VT_UI4. Values that do not keep
    // their bits must fit: 300 to VT_UI1 overflows.
    if (KeepsBits(v, t, iv, out)) return S_OK;
    if (iv < IntMin(t.bits, t.isSigned) || iv > IntMax(t.bits, t.isSigned)) return DISP_E_OVERFLOW;
    out = iv;
    return S_OK;
  }
  switch (v.vt) {
    case VT_R4: return DoubleToInt(v.fltVal, t.bits, t.isSigned, out);
    case VT_R8: case VT_DATE: return DoubleToInt(v.dblVal, t.bits, t.isSigned, out);
    case VT_CY: return NumberToInt(DecToNumber(CyToDec(v.cyVal.int64)), t.bits, t.isSigned, out);
    case VT_DECIMAL: {
      Dec d;
      if (!DecFromDECIMAL(v.decVal, d)) return E_INVALIDARG;
      return NumberToInt(DecToNumber(d), t.bits, t.isSigned, out);
    }
    case VT_BSTR: {
      Number n;
      HRESULT hr = ParseText(v, lcid, n);
      if (FAILED(hr)) return hr;
      return NumberToInt(n, t.bits, t.isSigned, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToDouble(const VARIANT& v, LCID lcid, double& out) {
  i128 iv;
  if (IntegerValue(v, iv)) {
    // Integers beyond 53 significant bits may lose their low digits here.
    out = static_cast<double>(iv);
    return S_OK;
  }
  switch (v.vt) {
    case VT_R4: out = v.fltVal; return S_OK;
    case VT_R8: case VT_DATE: out = v.dblVal; return S_OK;
    case VT_CY: return NumberToDouble(DecToNumber(CyToDec(v.cyVal.int64)), out);
    case VT_DECIMAL: {
      Dec d;
      if (!DecFromDECIMAL(v.decVal, d)) return E_INVALIDARG;
      return NumberToDouble(DecToNumber(d), out);
    }
    case VT_BSTR: {
      Number n;
      HRESULT hr = ParseText(v, lcid, n);
      if (FAILED(hr)) return hr;
      return NumberToDouble(n, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToCy(const VARIANT& v, LCID lcid, LONGLONG& out) {
  i128 iv;
  if (IntegerValue(v, iv)) {
    // Currency is stored as a 64-bit count of ten-thousandths, so the limit is divided before the
    // value is scaled. The largest whole amount is 922337203685477; one more would no longer fit
    // in the cast below.
    if (iv > IntMax(64, true) / 10000 || iv < IntMin(64, true) / 10000) return DISP_E_OVERFLOW;
    out = static_cast<LONGLONG>(iv * 10000);
    return S_OK;
  }
  switch (v.vt) {
    case VT_R4: return DoubleToCy(v.fltVal, out);
    case VT_R8: case VT_DATE: return DoubleToCy(v.dblVal, out);
    case VT_DECIMAL: {
      Dec d;
      if (!DecFromDECIMAL(v.decVal, d)) return E_INVALIDARG;
      return NumberToCy(DecToNumber(d), out);
    }
    case VT_BSTR: {
      Number n;
      HRESULT hr = ParseText(v, lcid, n);
      if (FAILED(hr)) return hr;
      return NumberToCy(n, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToDec(const VARIANT& v, LCID lcid, Dec& out) {
  // Tested before IntegerValue, which would hand on the raw 16 bits: a boolVal of 5 becomes -1
  // here, but stays 5 in ToInteger.
  if (v.vt == VT_BOOL) {
    // Any boolean that is not false is -1, whatever 16-bit value it holds.
    out = IntToDec(v.boolVal != 0 ? -1 : 0);
    return S_OK;
  }
  i128 iv;
  if (IntegerValue(v, iv)) {
    out = IntToDec(iv);
    return S_OK;
  }
  switch (v.vt) {
    // The 7 and 15 match the ones ToText passes to DoubleText; keep the two places in step.
    case VT_R4: return DoubleToDec(v.fltVal, 7, out);
    case VT_R8: case VT_DATE: return DoubleToDec(v.dblVal, 15, out);
    case VT_CY: out = CyToDec(v.cyVal.int64); return S_OK;
    case VT_BSTR: {
      Number n;
      HRESULT hr = ParseText(v, lcid, n);
      if (FAILED(hr)) return hr;
      return TextNumberToDec(n, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Any nonzero number is true, including fractions such as 0.5 that an integer conversion might
// lose. Text is compared with the boolean words first and parsed as a number only if none matches,
// so "12" also works.
HRESULT ToBool(const VARIANT& v, LCID lcid, USHORT flags, VARIANT_BOOL& out) {
  i128 iv;
  if (IntegerValue(v, iv)) {
    out = iv != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  switch (v.vt) {
    case VT_R4: out = v.fltVal != 0.0f ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case VT_R8: case VT_DATE: out = v.dblVal != 0.0 ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case VT_CY: out = v.cyVal.int64 != 0 ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case VT_DECIMAL: {
      Dec d;
      if (!DecFromDECIMAL(v.decVal, d)) return E_INVALIDARG;
      out = d.mant != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_BSTR: {
      // Looked up even when only the English words would be needed, so an unknown locale fails for
      // every text.
      const qx::LocaleFormats* f;
      HRESULT hr = Formats(lcid, f);
      if (FAILED(hr)) return hr;
      std::u16string_view text = Trim(TextOf(v));
      // The English words and their literal forms "#TRUE#" and "#FALSE#" always; the locale's
      // words with VARIANT_LOCALBOOL.
      if (EqualNoCase(text, u"True") || EqualNoCase(text, u"#TRUE#") ||
          ((flags & VARIANT_LOCALBOOL) && EqualNoCase(text, f->trueText))) {
        out = VARIANT_TRUE;
        return S_OK;
      }
      if (EqualNoCase(text, u"False") || EqualNoCase(text, u"#FALSE#") ||
          ((flags & VARIANT_LOCALBOOL) && EqualNoCase(text, f->falseText))) {
        out = VARIANT_FALSE;
        return S_OK;
      }
      Number n;
      hr = ParseNumber(TextOf(v), *f, n);
      if (FAILED(hr)) return hr;
      // Relies on ParseNumber leaving no digits for a zero value.
      out = !n.digits.empty() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// The flags of VarBstrFromDate that the flags of VariantChangeTypeEx stand for.
ULONG DateTextFlags(USHORT flags) {
  // The two flag sets use different bits; LOCALE_NOUSEROVERRIDE does not even fit in a USHORT.
  // Flags without a counterpart, such as VARIANT_ALPHABOOL, are dropped.
  ULONG out = 0;
  if (flags & VARIANT_NOUSEROVERRIDE) out |= LOCALE_NOUSEROVERRIDE;
  if (flags & VARIANT_USE_NLS) out |= LOCALE_USE_NLS;
  if (flags & VARIANT_CALENDAR_HIJRI) out |= VAR_CALENDAR_HIJRI;
  if (flags & VARIANT_CALENDAR_THAI) out |= VAR_CALENDAR_THAI;
  if (flags & VARIANT_CALENDAR_GREGORIAN) out |= VAR_CALENDAR_GREGORIAN;
  return out;
}

HRESULT ToText(const VARIANT& v, LCID lcid, USHORT flags, std::u16string& out) {
  if (v.vt == VT_EMPTY) {
    out.clear();
    return S_OK;
  }
  // Must precede IntegerValue, which turns a boolean into number text: without either flag, true
  // becomes "-1".
  if (v.vt == VT_BOOL && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
    const qx::LocaleFormats* f;
    HRESULT hr = Formats(lcid, f);
    if (FAILED(hr)) return hr;
    // The locale's words win when both flags are set.
    if (flags & VARIANT_LOCALBOOL)
      out = v.boolVal ? f->trueText : f->falseText;
    else
      out = v.boolVal ? u"True" : u"False";
    return S_OK;
  }
  i128 iv;
  if (IntegerValue(v, iv)) {
    out = IntText(iv);
    return S_OK;
  }
  // Looked up only now, so integers and empty values convert to text even for an unknown locale.
  const qx::LocaleFormats* f;
  HRESULT hr = Formats(lcid, f);
  if (FAILED(hr)) return hr;
  switch (v.vt) {
    case VT_R4: out = DoubleText(v.fltVal, 7, *f); return S_OK;
    case VT_R8: out = DoubleText(v.dblVal, 15, *f); return S_OK;
    case VT_CY: out = DecText(CyToDec(v.cyVal.int64), *f); return S_OK;
    case VT_DATE: return FormatDate(v.dblVal, *f, DateTextFlags(flags), out);
    case VT_DECIMAL: {
      Dec d;
      if (!DecFromDECIMAL(v.decVal, d)) return E_INVALIDARG;
      out = DecText(d, *f);
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// These are the types Coerce recognises as plain values. Being listed does not mean convertible:
// VT_NULL and VT_ERROR are accepted here and then mostly refused by later rules.
bool IsScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_BOOL: case VT_DECIMAL: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

bool IsObject(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// Converts the by-value source into out (VT_EMPTY on entry; owns its value on success).
HRESULT Coerce(const VARIANT& src, VARIANT& out, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  const VARTYPE svt = src.vt;
  if ((svt & VT_ARRAY) || (vt & VT_ARRAY)) {
    // An array converts only to exactly its own type, as a copy; its elements are not converted.
    if (svt == vt) return VariantCopy(&out, &src);
    return DISP_E_TYPEMISMATCH;
  }
  // Known but unsupported types give a type mismatch, unknown type numbers a bad type. This comes
  // before the equal-type copy, so even VT_RECORD to VT_RECORD is refused.
  if (!IsScalar(svt) && !IsObject(svt)) return svt == VT_RECORD || svt == VT_VARIANT ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  if (!IsScalar(vt) && !IsObject(vt))
    return vt == VT_RECORD || vt == VT_VARIANT ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;

  // Later code relies on equal types being gone: ToText, for example, has no case for VT_BSTR, nor
  // ToCy one for VT_CY.
  if (svt == vt) return VariantCopy(&out, &src);
  // Every value becomes NULL; NULL becomes nothing else, not even EMPTY.
  if (vt == VT_NULL) {
    out.vt = VT_NULL;
    return S_OK;
  }
  if (svt == VT_NULL) return DISP_E_TYPEMISMATCH;
  // Nothing to store, since out is already VT_EMPTY on entry. Objects end here too, without their
  // Value property being read.
  if (vt == VT_EMPTY) return S_OK;

  if (IsObject(vt)) {
    if (!IsObject(svt)) return DISP_E_TYPEMISMATCH;
    void* p = nullptr;
    // A null object pointer converts to a null pointer of the other interface type. Otherwise the
    // reference that QueryInterface returns passes to out.
    if (src.punkVal) {
      HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
      if (FAILED(hr)) return hr;
    }
    out.vt = vt;
    out.punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (IsObject(svt)) {
    // An object becomes a value through its Value property (DISPID_VALUE).
    if (svt != VT_DISPATCH || (flags & VARIANT_NOVALUEPROP) || !src.pdispVal || depth >= kMaxValueDepth)
      return DISP_E_TYPEMISMATCH;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = src.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
      // The property may return a reference, so it is resolved like the original source. The
      // nested call gets the same target type and flags.
      VARIANT view;
      if (!ByValue(&value, view))
        hr = DISP_E_TYPEMISMATCH;
      else
        hr = Coerce(view, out, lcid, flags, vt, depth + 1);
    }
    // Cleared only after the nested Coerce, because view borrows what value owns; out holds its
    // own copy by then.
    VariantClear(&value);
    return hr;
  }
  // Error codes have already been copied to VT_ERROR or turned into NULL or EMPTY; no other
  // conversion exists for them. From here on the source is a plain value.
  if (svt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

  HRESULT hr;
  IntType it;
  if (IntTypeOf(vt, it)) {
    i128 v;
    hr = ToInteger(src, it, lcid, v);
    if (FAILED(hr)) return hr;
    // The casts lose nothing, since ToInteger has already made the value fit the target's width
    // and sign.
    switch (vt) {
      case VT_I1: out.cVal = static_cast<CHAR>(v); break;
      case VT_I2: out.iVal = static_cast<SHORT>(v); break;
      case VT_I4: case VT_INT: out.lVal = static_cast<LONG>(v); break;
      case VT_I8: out.llVal = static_cast<LONGLONG>(v); break;
      case VT_UI1: out.bVal = static_cast<BYTE>(v); break;
      case VT_UI2: out.uiVal = static_cast<USHORT>(v); break;
      case VT_UI4: case VT_UINT: out.ulVal = static_cast<ULONG>(v); break;
      default: out.ullVal = static_cast<ULONGLONG>(v); break;
    }
    out.vt = vt;
    return S_OK;
  }
  switch (vt) {
    case VT_R4: {
      double d;
      hr = ToDouble(src, lcid, d);
      if (FAILED(hr)) return hr;
      // Finite values beyond the float range overflow, such as 1e39, while infinities and NaN pass
      // through to the cast.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: {
      hr = ToDouble(src, lcid, out.dblVal);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_DATE: {
      double d;
      if (svt == VT_BSTR) {
        const qx::LocaleFormats* f;
        hr = Formats(lcid, f);
        if (SUCCEEDED(hr)) hr = ParseDate(TextOf(src), *f, 0, d);
      } else {
        hr = ToDouble(src, lcid, d);
        // Written as a negated range so that NaN, which fails every comparison, is rejected too.
        // Both limits are exclusive.
        if (SUCCEEDED(hr) && !(d > kDateMin && d < kDateMax)) hr = DISP_E_OVERFLOW;
      }
      if (FAILED(hr)) return hr;
      out.date = d;
      break;
    }
    case VT_CY: {
      hr = ToCy(src, lcid, out.cyVal.int64);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_DECIMAL: {
      Dec d;
      hr = ToDec(src, lcid, d);
      if (FAILED(hr)) return hr;
      // In the platform's layout a DECIMAL overlaps the vt field, so vt has to be written after
      // this assignment, as happens below the switch.
      out.decVal = DecToDECIMAL(d);
      break;
    }
    case VT_BOOL: {
      hr = ToBool(src, lcid, flags, out.boolVal);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_BSTR: {
      std::u16string text;
      hr = ToText(src, lcid, flags, text);
      if (FAILED(hr)) return hr;
      // The new string belongs to out, and VariantClear frees it once vt says VT_BSTR.
      hr = MakeBstr(text, &out.bstrVal);
      if (FAILED(hr)) return hr;
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // Set last: while a conversion can still fail, out stays VT_EMPTY, and clearing it does not
  // treat a half-written field as an owned value.
  out.vt = vt;
  return S_OK;
}

}  // namespace
}  // namespace qx_cv

using namespace qx_cv;

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  // A conversion yields a value and cannot produce a reference.
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
  VARIANT view;
  if (!ByValue(pvarSrc, view)) return DISP_E_TYPEMISMATCH;  // a reference to nothing
  // The result is built apart and owns its value, so that the source (also when it is the
  // destination, or when the destination holds what the source refers to) stays intact until
  // the conversion has succeeded. On failure the destination is left as it was.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  try {
    hr = Coerce(view, result, lcid, wFlags, vt, 0);
  } catch (...) {
    // Keeps C++ exceptions, such as a failed string allocation, from crossing the API boundary.
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // Clearing can fail, for example on a locked array. The new value is then released and the error
  // returned in place of the conversion's success.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  // The struct copy above moved ownership to the destination, so clearing result here would free
  // its value twice.
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
