/*
 * Converts VARIANT values to and from text, reads them as numbers or booleans, and compares them.
 * Comparison and the number getters first strip by-reference forms with Dereference; the getters
 * then share ReadNumber, which sends strings through StringToFieldValue with locale 0 and other
 * types through NumberOf. Text conversion rests largely on DMFormat. Locale 0 uses fixed words for
 * booleans, while other locales load them from resources, so SetBoolStringIds must run before
 * those are used.
 */
#include "foundation/variantutil_x.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "atl/atlbase.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmformat_x.h"
#include "internal_i.h"
#include "support/sassert.h"
#include "support/sresmanager.h"
#include "support/strace.h"
#include "support/swcharstring.h"

// Shared by the whole process; 0 means not yet set, which the boolean conversions assert against
// when the locale is not 0.
UINT VariantUtil::sm_nIDS_TRUE = 0;
UINT VariantUtil::sm_nIDS_FALSE = 0;

namespace {

using VUDar400::SResManager;

// The support library's per-thread locale for the duration of a lookup.
class ThreadLocaleScope {
 public:
  explicit ThreadLocaleScope(LCID locale) : m_ok(SUCCEEDED(SResManager::ThreadInitialize(locale, &m_cookie))) {}
  ~ThreadLocaleScope() {
    // Ends only what was begun: after a failed ThreadInitialize there is no valid cookie to hand
    // back.
    if (m_ok) SResManager::ThreadUninitialize(m_cookie);
  }
  // A copy would hand the same cookie back twice.
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

 private:
  // Must be declared before m_ok. Members are initialised in declaration order, and the
  // initialiser of m_ok fills the cookie; in the other order the 0 here would overwrite it.
  ULONG m_cookie = 0;
  bool m_ok;
};

// The string resource of an id in a locale (NULL when there is none).
BSTR LoadText(LCID locale, UINT id) {
  ThreadLocaleScope scope(locale);
  BSTR text = nullptr;
  try {
    // A raised error becomes a NULL text, so callers need no handler of their own. A text that is
    // returned belongs to the caller.
    DMError::LoadResString(locale, id, &text);
  } catch (const _com_error&) {
    text = nullptr;
  }
  return text;
}

// Only the text is folded, so word must be given in lower case. Folding covers just A to Z, which
// keeps the result independent of any locale.
bool EqualsAsciiNoCase(const OLECHAR* text, const char* word) {
  for (; *text != 0 && *word != 0; ++text, ++word) {
    OLECHAR c = *text;
    if (c >= u'A' && c <= u'Z') c = static_cast<OLECHAR>(c - u'A' + u'a');
    if (c != static_cast<OLECHAR>(*word)) return false;
  }
  // Both must end together, otherwise "tru" or "trues" would match "true".
  return *text == 0 && *word == 0;
}

bool EqualsExactly(const OLECHAR* text, const char16_t* word) {
  return std::u16string_view(text) == std::u16string_view(word);
}

// A NULL text also ends in E_OUTOFMEMORY, because SysAllocString returns NULL for it; callers with
// a text that may be NULL check it first.
HRESULT NewBstr(const OLECHAR* text, BSTR* out) {
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The out value of StringToFieldValue gets a new value.
HRESULT Replace(VARIANT* out, const VARIANT& value) {
  // The old value is freed before the bitwise copy, so out must hold an initialised VARIANT. The
  // copy takes over whatever value owns; on failure ownership stays with the caller.
  HRESULT hr = VariantClear(out);
  if (FAILED(hr)) return hr;
  *out = value;
  return S_OK;
}

// Both bounds are included, and a NaN fits no range.
bool Fits(double d, double lo, double hi) { return !std::isnan(d) && d >= lo && d <= hi; }

// A 32-bit integer (or a narrower one) read from a text. A text that is a number but does not
// fit the type gives DISP_E_OVERFLOW, never a number cut to the type's width.
HRESULT ReadInteger(VARTYPE vt, const OLECHAR* text, LCID locale, VARIANT& result) {
  // The unsigned cases set only hi and leave lo at 0, so a negative number counts as out of range
  // for them.
  double lo = 0, hi = 0;
  switch (vt) {
    case VT_I1: lo = SCHAR_MIN; hi = SCHAR_MAX; break;
    case VT_UI1: hi = UCHAR_MAX; break;
    case VT_I2: lo = SHRT_MIN; hi = SHRT_MAX; break;
    case VT_UI2: hi = USHRT_MAX; break;
    case VT_I4: lo = INT32_MIN; hi = INT32_MAX; break;
    default: hi = UINT32_MAX; break;
  }
  HRESULT hr;
  // VT_UI4 needs its own reader, since values above 2147483647 do not fit the LONG used for the
  // other types.
  if (vt == VT_UI4) {
    ULONG u = 0;
    hr = DMFormat::TextToULong(locale, text, &u);
    if (SUCCEEDED(hr)) {
      result.vt = VT_UI4;
      result.ulVal = u;
      return S_OK;
    }
  } else {
    LONG l = 0;
    hr = DMFormat::TextToLong(locale, text, &l);
    if (SUCCEEDED(hr)) {
      // Checked before the narrowing casts: "300" read as VT_UI1 gives 300 > 255 and overflows
      // instead of becoming 44.
      if (l < lo || l > hi) return DISP_E_OVERFLOW;
      result.vt = vt;
      switch (vt) {
        case VT_I1: result.cVal = static_cast<CHAR>(l); break;
        case VT_UI1: result.bVal = static_cast<BYTE>(l); break;
        case VT_I2: result.iVal = static_cast<SHORT>(l); break;
        case VT_UI2: result.uiVal = static_cast<USHORT>(l); break;
        default: result.lVal = l; break;
      }
      return S_OK;
    }
  }
  // Not a 32-bit integer: a number beyond the type's range is an overflow.
  double d = 0;
  // Reading again as a double tells a number that is too large from a text that is no number.
  // "3000000000" for VT_I4 is above 2147483647 and gives DISP_E_OVERFLOW; "abc" fails here too and
  // keeps the first error.
  if (SUCCEEDED(DMFormat::TextToDouble(locale, text, &d)) && !Fits(d, lo, hi)) return DISP_E_OVERFLOW;
  return hr;
}

}  // namespace

void VariantUtil::SetBoolStringIds(UINT trueId, UINT falseId) {
  sm_nIDS_TRUE = trueId;
  sm_nIDS_FALSE = falseId;
}

// The 64-bit integers, VT_INT, VT_UINT, VT_BOOL, VT_CY and VT_DATE are left out. AreEqual relies
// on this list, so a VT_I8 never equals a VT_I4 there, even with the same number.
bool VariantUtil::IsNumericVarType(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4: return true;
    default: return false;
  }
}

// The result is a shallow view: strings, arrays and objects are neither copied nor given a
// reference. It must not be cleared and must not outlive the source. A null reference asserts and
// gives VT_EMPTY.
VARIANT VariantUtil::Dereference(const VARIANT& value) {
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  const VARIANT* v = &value;
  // Follows one VARIANT level only; the inner value may itself refer to a plain type, which the
  // code below resolves.
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (v->pvarVal == nullptr) {
      S_ASSERT(false);
      return result;
    }
    v = v->pvarVal;
  }
  if ((v->vt & VT_BYREF) == 0) return *v;
  const VARTYPE type = static_cast<VARTYPE>(v->vt & ~VT_BYREF);
  if (v->byref == nullptr) {
    S_ASSERT(false);
    return result;
  }
  // Arrays are handled before the switch because their type still carries VT_ARRAY and would match
  // none of its cases.
  if ((type & VT_ARRAY) != 0) {
    result.vt = type;
    result.parray = *v->pparray;
    return result;
  }
  switch (type) {
    case VT_I1: result.cVal = *v->pcVal; break;
    case VT_UI1: result.bVal = *v->pbVal; break;
    case VT_I2: result.iVal = *v->piVal; break;
    case VT_UI2: result.uiVal = *v->puiVal; break;
    case VT_BOOL: result.boolVal = *v->pboolVal; break;
    case VT_I4: result.lVal = *v->plVal; break;
    case VT_UI4: result.ulVal = *v->pulVal; break;
    case VT_INT: result.intVal = *v->pintVal; break;
    case VT_UINT: result.uintVal = *v->puintVal; break;
    case VT_ERROR: result.scode = *v->pscode; break;
    case VT_I8: result.llVal = *v->pllVal; break;
    case VT_UI8: result.ullVal = *v->pullVal; break;
    case VT_R4: result.fltVal = *v->pfltVal; break;
    case VT_R8: result.dblVal = *v->pdblVal; break;
    case VT_DATE: result.date = *v->pdate; break;
    case VT_CY: result.cyVal = *v->pcyVal; break;
    case VT_BSTR: result.bstrVal = *v->pbstrVal; break;
    case VT_DISPATCH: result.pdispVal = *v->ppdispVal; break;
    case VT_UNKNOWN: result.punkVal = *v->ppunkVal; break;
    case VT_DECIMAL: result.decVal = *v->pdecVal; break;  // overwrites vt, set below
    default: S_ASSERT(false); return result;
  }
  result.vt = type;
  return result;
}

// True with a null *out means that the value holds a null object, so callers must test the pointer
// as well. False means no object, or one without the interface. A pointer handed out carries a
// reference that the caller releases.
bool VariantUtil::QueryObject(const VARIANT& value, REFIID iid, void** out) {
  if (out == nullptr) return false;
  *out = nullptr;
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (v->pvarVal == nullptr) return false;
    v = v->pvarVal;
  }
  IUnknown* object = nullptr;
  switch (v->vt) {
    case VT_DISPATCH:
    // Both types keep their pointer in the same union slot, and IDispatch derives from IUnknown,
    // so punkVal serves for either.
    case VT_UNKNOWN: object = v->punkVal; break;
    case VT_BYREF | VT_DISPATCH:
    case VT_BYREF | VT_UNKNOWN:
      if (v->ppunkVal == nullptr) return false;
      object = *v->ppunkVal;
      break;
    default: return false;
  }
  if (object == nullptr) return true;
  return SUCCEEDED(object->QueryInterface(iid, out)) && *out != nullptr;
}

// The caller frees the text. S_OK may come with a NULL text, for a null BSTR or when the boolean's
// resource cannot be loaded.
HRESULT VariantUtil::FormatVariant(const VARIANT* value, BSTR* text, LCID locale, int dateKind) {
  if (value == nullptr || text == nullptr) return E_POINTER;
  *text = nullptr;
  switch (value->vt) {
    case VT_BSTR:
      S_TRACE(VUDar400::STRACE_INFO,
              u"TO ENHANCE: VariantUtil::FormatVariant - for better performance, we should avoid using this function "
              u"if the field value is a VT_BSTR in the 1st place\n");
      S_ASSERT(false);
      return value->bstrVal != nullptr ? NewBstr(value->bstrVal, text) : S_OK;
    case VT_BOOL:
      if (locale == 0) return NewBstr(value->boolVal != 0 ? u"1" : u"0", text);
      S_ASSERT(sm_nIDS_TRUE != 0 && sm_nIDS_FALSE != 0);
      *text = LoadText(locale, value->boolVal != 0 ? sm_nIDS_TRUE : sm_nIDS_FALSE);
      return S_OK;
    case VT_EMPTY: return E_INVALIDARG;
    case VT_I1: return DMFormat::LongToText(locale, value->cVal, text);
    case VT_I2: return DMFormat::LongToText(locale, value->iVal, text);
    case VT_I4: return DMFormat::LongToText(locale, value->lVal, text);
    // Unsigned types take the unsigned formatter, so that 4294967295 in a VT_UI4 does not come out
    // as -1.
    case VT_UI1: return DMFormat::ULongToText(locale, value->bVal, text);
    case VT_UI2: return DMFormat::ULongToText(locale, value->uiVal, text);
    case VT_UI4: return DMFormat::ULongToText(locale, value->ulVal, text);
    case VT_R4: return FormatDouble(locale, value->fltVal, text);
    case VT_R8: return FormatDouble(locale, value->dblVal, text);
    case VT_CY: return VarBstrFromCy(value->cyVal, locale, 0, text);
    case VT_DATE: return DMFormat::DateToText(locale, value->date, dateKind, text);
    case VT_DECIMAL: return DMFormat::DecimalToText(locale, value->decVal, text);
    default: S_ASSERT(false); return NewBstr(u"", text);
  }
}

// value must be initialised, because Replace clears it. A text that cannot be converted leaves the
// old value in place.
HRESULT VariantUtil::StringToFieldValue(VARTYPE vt, const OLECHAR* text, VARIANT* value, LCID locale) {
  S_ASSERT_EXPR(text != nullptr && value != nullptr, "valueStr != NULL && pFieldVal != NULL");
  if (value == nullptr) return E_POINTER;
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  switch (vt) {
    case VT_EMPTY: return Replace(value, result);
    case VT_BSTR: {
      S_TRACE(VUDar400::STRACE_INFO,
              u"TO ENHANCE: VariantUtil::StringToFieldValue - for better performance, we should avoid using this "
              u"function if the field value is a VT_BSTR \n");
      result.vt = VT_BSTR;
      // A NULL text gives a VT_BSTR with a null pointer; only a failed allocation of an actual
      // text is an error.
      if (text != nullptr && (result.bstrVal = SysAllocString(text)) == nullptr) return E_OUTOFMEMORY;
      HRESULT hr = Replace(value, result);
      // Replace takes the string over only on success, so it must be freed here otherwise.
      if (FAILED(hr)) SysFreeString(result.bstrVal);
      return hr;
    }
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4: {
      HRESULT hr = ReadInteger(vt, text, locale, result);
      return SUCCEEDED(hr) ? Replace(value, result) : hr;
    }
    case VT_R4:
    case VT_R8: {
      double d = 0;
      HRESULT hr = DMFormat::TextToDouble(locale, text, &d);
      if (FAILED(hr)) return hr;
      if (vt == VT_R4) {
        // A finite number beyond the float range, such as 1e39, is refused, while an infinity read
        // from the text passes through as one.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
        result.fltVal = static_cast<FLOAT>(d);
      } else {
        result.dblVal = d;
      }
      result.vt = vt;
      return Replace(value, result);
    }
    case VT_DATE: {
      DATE d = 0;
      HRESULT hr = DMFormat::TextToDate(locale, text, &d);
      if (FAILED(hr)) return hr;
      result.vt = VT_DATE;
      result.date = d;
      return Replace(value, result);
    }
    case VT_DECIMAL: {
      DECIMAL d{};
      HRESULT hr = DMFormat::TextToDecimal(locale, text, &d);
      if (FAILED(hr)) return hr;
      result.decVal = d;
      // The type is set after decVal because a DECIMAL overlays the whole VARIANT, vt included;
      // the other order would wipe the type.
      result.vt = VT_DECIMAL;
      return Replace(value, result);
    }
    case VT_BOOL: {
      if (text == nullptr) return E_FAIL;
      bool known = false;
      bool truth = false;
      // Locale 0 accepts a fixed set of words, whatever the user's language. Any other text, such
      // as "2", stays unknown and is tried as a number further down.
      if (locale == 0) {
        if (EqualsExactly(text, u"1") || EqualsExactly(text, u"-1") || EqualsAsciiNoCase(text, "true") ||
            EqualsAsciiNoCase(text, "yes")) {
          known = truth = true;
        } else if (EqualsExactly(text, u"0") || EqualsAsciiNoCase(text, "false") || EqualsAsciiNoCase(text, "no")) {
          known = true;
        }
      } else {
        S_ASSERT(sm_nIDS_TRUE != 0 && sm_nIDS_FALSE != 0);
        CComBSTR trueText, falseText;
        trueText.Attach(LoadText(locale, sm_nIDS_TRUE));
        falseText.Attach(LoadText(locale, sm_nIDS_FALSE));
        // The length test keeps a resource that failed to load from matching an empty text.
        if (trueText.Length() != 0 && VUDar400::SCompareNoCase(text, VUDar400::SView(trueText)) == 0) {
          known = truth = true;
        } else if (falseText.Length() != 0 && VUDar400::SCompareNoCase(text, VUDar400::SView(falseText)) == 0) {
          known = true;
        } else {
          // When neither resource word matches, the system's own conversion for the locale has a
          // try before the numeric fallback.
          CComVariant source(text);
          // A copy that could not be allocated shows only in the type, so it is tested before use.
          if (source.vt != VT_BSTR) return E_OUTOFMEMORY;
          VARIANT converted;
          VariantInit(&converted);
          if (SUCCEEDED(VariantChangeTypeEx(&converted, &source, locale, 0, VT_BOOL))) {
            known = true;
            truth = converted.boolVal != 0;
          }
          VariantClear(&converted);
        }
      }
      // Last resort: any number counts, with 0 as false and the rest as true, so "0.0" is false
      // and "2.5" is true. A text that is no number returns the error of the numeric reader.
      if (!known) {
        double d = 0;
        HRESULT hr = DMFormat::TextToDouble(locale, text, &d);
        if (FAILED(hr)) {
          S_ASSERT(false);
          return hr;
        }
        truth = d != 0;
      }
      result.vt = VT_BOOL;
      result.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
      return Replace(value, result);
    }
    default: S_ASSERT(false); return S_OK;
  }
}

namespace {

// Compares shape first, then raw contents. That suits elements without pointers, and AreEqual
// calls it for byte arrays only.
bool SameBytes(SAFEARRAY* a, SAFEARRAY* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  if (a->cDims != b->cDims || a->cbElements != b->cbElements) return false;
  // Starts the product of the dimensions at 1, or at 0 for an array with none. A 2 by 3 byte array
  // gives 1 * 2 * 3 = 6 bytes.
  size_t count = a->cDims != 0 ? 1 : 0;
  for (USHORT i = 0; i < a->cDims; ++i) {
    // Lower bounds count too: an array indexed 0 to 2 differs from one indexed 1 to 3 with the
    // same bytes.
    if (a->rgsabound[i].cElements != b->rgsabound[i].cElements || a->rgsabound[i].lLbound != b->rgsabound[i].lLbound)
      return false;
    count *= a->rgsabound[i].cElements;
  }
  const size_t bytes = count * a->cbElements;
  // Empty arrays of the same shape are equal whatever their data pointers hold, so this comes
  // before the pointer test.
  if (bytes == 0) return true;
  if (a->pvData == nullptr || b->pvData == nullptr) return a->pvData == b->pvData;
  return std::memcmp(a->pvData, b->pvData, bytes) == 0;
}

// COM promises a stable pointer per object only for IUnknown, so two interface pointers must both
// be asked for it before they can be compared.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua != nullptr && ua == ub;
}

// If both objects offer IVDMObject, Equals decides, and a failed call counts as unequal. If
// neither does, identity decides. If only one does, they differ; a null pointer counts as not
// offering it, so two nulls are equal.
bool ObjectsAreEqual(IUnknown* a, IUnknown* b) {
  CComPtr<IVDMObject> oa, ob;
  if (a != nullptr) a->QueryInterface(__uuidof(IVDMObject), reinterpret_cast<void**>(&oa));
  if (b != nullptr) b->QueryInterface(__uuidof(IVDMObject), reinterpret_cast<void**>(&ob));
  if (oa != nullptr && ob != nullptr) {
    VARIANT_BOOL equal = VARIANT_FALSE;
    return SUCCEEDED(oa->Equals(b, &equal)) && equal != VARIANT_FALSE;
  }
  if (oa == nullptr && ob == nullptr) return SameObject(a, b);
  return false;
}

}  // namespace

bool VariantUtil::AreEqual(const VARIANT& a0, const VARIANT& b0) {
  // These are borrowed views of the arguments, so nothing is cleared on the way out.
  const VARIANT a = Dereference(a0);
  const VARIANT b = Dereference(b0);
  const bool aObject = a.vt == VT_DISPATCH || a.vt == VT_UNKNOWN;
  const bool bObject = b.vt == VT_DISPATCH || b.vt == VT_UNKNOWN;
  // Stands before the type comparison so that a VT_DISPATCH and a VT_UNKNOWN holding the same
  // object can be equal.
  if (aObject && bObject) return ObjectsAreEqual(a.punkVal, b.punkVal);
  if (a.vt == b.vt) {
    switch (a.vt) {
      case VT_EMPTY:
      case VT_NULL: return true;
      case VT_I1:
      // Signed and unsigned types of one width share storage, and with equal types comparing the
      // bits is enough.
      case VT_UI1: return a.bVal == b.bVal;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: return a.uiVal == b.uiVal;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR: return a.ulVal == b.ulVal;
      case VT_I8:
      case VT_UI8: return a.ullVal == b.ullVal;
      case VT_R4: return a.fltVal == b.fltVal;
      case VT_R8: return a.dblVal == b.dblVal;
      case VT_DATE: return a.date == b.date;
      case VT_CY: return a.cyVal.int64 == b.cyVal.int64;
      case VT_DECIMAL:
        return a.decVal.signscale == b.decVal.signscale && a.decVal.Hi32 == b.decVal.Hi32 &&
               a.decVal.Lo64 == b.decVal.Lo64;
      case VT_BSTR:
        if (a.bstrVal == b.bstrVal) return true;
        if (a.bstrVal == nullptr || b.bstrVal == nullptr) return false;
        // Length plus memcmp compares past embedded zero characters, where a zero-ended comparison
        // would stop. A null BSTR is not equal to an empty one.
        return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
               std::memcmp(a.bstrVal, b.bstrVal, SysStringLen(a.bstrVal) * sizeof(OLECHAR)) == 0;
      case VT_ARRAY | VT_UI1: return SameBytes(a.parray, b.parray);
      default: S_ASSERT(false); return false;
    }
  }
  // Different numeric types meet as doubles, which hold each 32-bit integer exactly: VT_I2 5
  // equals VT_R8 5.0. A VT_R4 0.1 differs from a VT_R8 0.1, since widening keeps the float's
  // rounding.
  if (IsNumericVarType(a.vt) && IsNumericVarType(b.vt)) {
    double da = 0, db = 0;
    return GetDoubleValue(a, &da) == S_OK && GetDoubleValue(b, &db) == S_OK && da == db;
  }
  return false;
}

namespace {

// None stands for VT_EMPTY and VT_NULL, which the getters read as 0 or false; Unknown stands for
// types with no number.
enum class NumberKind { None, Integer, Unsigned, Floating, Text, Unknown };

// The number a value holds; for a string (Text) the field value read from it.
struct Number {
  // kind tells which of the other fields is valid. text stays uninitialised unless kind is Text,
  // and needs no clearing because the getters ask only for VT_I4, VT_R8 and VT_BOOL, which own
  // nothing.
  NumberKind kind = NumberKind::Unknown;
  LONGLONG i = 0;
  ULONGLONG u = 0;
  double d = 0;
  VARIANT text;
};

// Signed and unsigned values stay in separate 64-bit fields, so a VT_UI8 above the signed range
// keeps its value and each getter can check its own limits.
HRESULT NumberOf(const VARIANT& v, Number& n) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: n.kind = NumberKind::None; return S_OK;
    case VT_I1: n.kind = NumberKind::Integer; n.i = v.cVal; return S_OK;
    case VT_I2: n.kind = NumberKind::Integer; n.i = v.iVal; return S_OK;
    case VT_I4: n.kind = NumberKind::Integer; n.i = v.lVal; return S_OK;
    case VT_INT: n.kind = NumberKind::Integer; n.i = v.intVal; return S_OK;
    case VT_I8: n.kind = NumberKind::Integer; n.i = v.llVal; return S_OK;
    // VARIANT_TRUE is -1, so GetLongValue gives -1 for a true value.
    case VT_BOOL: n.kind = NumberKind::Integer; n.i = v.boolVal; return S_OK;
    case VT_UI1: n.kind = NumberKind::Unsigned; n.u = v.bVal; return S_OK;
    case VT_UI2: n.kind = NumberKind::Unsigned; n.u = v.uiVal; return S_OK;
    case VT_UI4: n.kind = NumberKind::Unsigned; n.u = v.ulVal; return S_OK;
    case VT_UINT: n.kind = NumberKind::Unsigned; n.u = v.uintVal; return S_OK;
    case VT_UI8: n.kind = NumberKind::Unsigned; n.u = v.ullVal; return S_OK;
    case VT_R4: n.kind = NumberKind::Floating; n.d = v.fltVal; return S_OK;
    case VT_R8: n.kind = NumberKind::Floating; n.d = v.dblVal; return S_OK;
    // The conversion may fail, and its result goes back to the getter in place of S_OK.
    case VT_DECIMAL: n.kind = NumberKind::Floating; return VarR8FromDec(&v.decVal, &n.d);
    default: n.kind = NumberKind::Unknown; return S_OK;
  }
}

// What the Get*Value functions read from value: a string is read as a field value of type vt
// into n.text; any other value gives its number.
HRESULT ReadNumber(const VARIANT& value, VARTYPE vt, Number& n) {
  const VARIANT v = VariantUtil::Dereference(value);
  if (v.vt != VT_BSTR) return NumberOf(v, n);
  // A null string is an error here, unlike VT_EMPTY, which reads as 0.
  if (v.bstrVal == nullptr) return E_POINTER;
  n.kind = NumberKind::Text;
  // Needed first, because StringToFieldValue clears its output before storing into it.
  VariantInit(&n.text);
  return VariantUtil::StringToFieldValue(vt, v.bstrVal, &n.text, 0);
}

}  // namespace

// When it returns a failure, *pVal keeps its old value.
HRESULT VariantUtil::GetLongValue(const VARIANT& value, LONG* pVal) {
  S_ASSERT(pVal != NULL);
  if (pVal == nullptr) return E_POINTER;
  Number n;
  HRESULT hr = ReadNumber(value, VT_I4, n);
  if (FAILED(hr)) return hr;
  switch (n.kind) {
    case NumberKind::Text: *pVal = n.text.lVal; return hr;
    case NumberKind::None: *pVal = 0; return S_OK;
    case NumberKind::Integer:
      if (n.i < INT32_MIN || n.i > INT32_MAX) return DISP_E_OVERFLOW;
      *pVal = static_cast<LONG>(n.i);
      return S_OK;
    case NumberKind::Unsigned:
      // Without this check 3000000000 would turn into a negative LONG.
      if (n.u > INT32_MAX) return DISP_E_OVERFLOW;
      *pVal = static_cast<LONG>(n.u);
      return S_OK;
    case NumberKind::Floating: {
      // The fraction is dropped towards zero before the range test, so -1.9 gives -1 and
      // 2147483647.9 still fits as 2147483647. A NaN fails Fits and reports an overflow.
      const double t = std::trunc(n.d);
      if (!Fits(t, INT32_MIN, INT32_MAX)) return DISP_E_OVERFLOW;
      *pVal = static_cast<LONG>(t);
      return S_OK;
    }
    default: S_ASSERT(false); return S_OK;
  }
}

HRESULT VariantUtil::GetDoubleValue(const VARIANT& value, double* pVal) {
  S_ASSERT(pVal != NULL);
  if (pVal == nullptr) return E_POINTER;
  Number n;
  HRESULT hr = ReadNumber(value, VT_R8, n);
  if (FAILED(hr)) return hr;
  switch (n.kind) {
    case NumberKind::Text: *pVal = n.text.dblVal; return hr;
    case NumberKind::None: *pVal = 0; return S_OK;
    // 64-bit integers beyond 2^53 may be rounded, here and in the unsigned case.
    case NumberKind::Integer: *pVal = static_cast<double>(n.i); return S_OK;
    case NumberKind::Unsigned: *pVal = static_cast<double>(n.u); return S_OK;
    case NumberKind::Floating: *pVal = n.d; return S_OK;
    default: S_ASSERT(false); return S_OK;
  }
}

// Any non-zero number is true, 0.5 included, since no truncation takes place. Strings follow the
// locale 0 rules, so "yes" is true and "0" is false.
HRESULT VariantUtil::GetBoolValue(const VARIANT& value, VARIANT_BOOL* pVal) {
  S_ASSERT(pVal != NULL);
  if (pVal == nullptr) return E_POINTER;
  Number n;
  HRESULT hr = ReadNumber(value, VT_BOOL, n);
  if (FAILED(hr)) return hr;
  bool truth = false;
  switch (n.kind) {
    // Normalises the result, so callers see only VARIANT_TRUE or VARIANT_FALSE.
    case NumberKind::Text: *pVal = n.text.boolVal != 0 ? VARIANT_TRUE : VARIANT_FALSE; return hr;
    case NumberKind::None: break;
    case NumberKind::Integer: truth = n.i != 0; break;
    case NumberKind::Unsigned: truth = n.u != 0; break;
    case NumberKind::Floating: truth = n.d != 0; break;
    default: S_ASSERT(false); return S_OK;
  }
  *pVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
