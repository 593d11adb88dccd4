// Comparisons: texts in a locale (ICU collation) and VARIANT values.
#include <unicode/coll.h>
#include <unicode/uchar.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "com/convert_internal.h"

namespace qx_cv {
namespace {

std::mutex g_collMutex;
std::map<std::pair<std::string, ULONG>, std::unique_ptr<icu::Collator>> g_collators;  // never erased

// The collator of a locale for the comparison flags; NULL when ICU has none.
const icu::Collator* CollatorFor(const std::string& icuName, ULONG flags) {
  const ULONG relevant = flags & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | NORM_IGNOREWIDTH);
  std::lock_guard<std::mutex> lock(g_collMutex);
  auto key = std::make_pair(icuName, relevant);
  auto it = g_collators.find(key);
  if (it != g_collators.end()) return it->second.get();
  UErrorCode err = U_ZERO_ERROR;
  icu::Locale loc = icuName == "root" ? icu::Locale::getRoot() : icu::Locale(icuName.c_str());
  std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(loc, err));
  if (U_FAILURE(err) || !coll) return nullptr;
  // Case-sensitive comparisons tell case apart (tertiary strength); ignoring case leaves
  // accents (secondary); ignoring non-spacing marks leaves base letters, with case kept
  // through the case level unless case is ignored too. Width (full-width forms) is a
  // tertiary difference: ignoring it alone leaves accents and, through the case level, case.
  if (relevant & NORM_IGNORENONSPACE) {
    coll->setStrength(icu::Collator::PRIMARY);
    if (!(relevant & NORM_IGNORECASE)) coll->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, err);
  } else if (relevant & NORM_IGNORECASE) {
    coll->setStrength(icu::Collator::SECONDARY);
  } else if (relevant & NORM_IGNOREWIDTH) {
    coll->setStrength(icu::Collator::SECONDARY);
    coll->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, err);
  } else {
    coll->setStrength(icu::Collator::TERTIARY);
  }
  if (relevant & NORM_IGNORESYMBOLS) coll->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, err);
  err = U_ZERO_ERROR;
  const icu::Collator* result = coll.get();
  g_collators.emplace(key, std::move(coll));
  return result;
}

HRESULT Ordinal(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    UChar32 x = a[i], y = b[i];
    if (ignoreCase) {
      x = u_foldCase(x, U_FOLD_CASE_DEFAULT);
      y = u_foldCase(y, U_FOLD_CASE_DEFAULT);
    }
    if (x != y) return x < y ? VARCMP_LT : VARCMP_GT;
  }
  if (a.size() == b.size()) return VARCMP_EQ;
  return a.size() < b.size() ? VARCMP_LT : VARCMP_GT;
}

}  // namespace

HRESULT CompareText(std::u16string_view a, std::u16string_view b, LCID lcid, ULONG flags) {
  if (lcid == LOCALE_NEUTRAL) return Ordinal(a, b, (flags & NORM_IGNORECASE) != 0);
  // Each thread remembers its collators by LCID and flags (the default LCIDs while the user's
  // default locale stays the same).
  struct Entry {
    unsigned generation;
    const icu::Collator* collator;
  };
  thread_local std::map<std::pair<LCID, ULONG>, Entry> cache;
  const unsigned generation = qx::LocaleGeneration();
  const auto key = std::make_pair(lcid, flags);
  const icu::Collator* coll = nullptr;
  auto it = cache.find(key);
  if (it != cache.end() && (it->second.generation == generation || qx::ResolveLcid(lcid) == lcid)) {
    coll = it->second.collator;
  } else {
    std::string name = qx::IcuLocaleNameFromLcid(lcid);
    if (name.empty()) return E_INVALIDARG;
    coll = CollatorFor(name, flags);
    if (!coll) return E_INVALIDARG;
    cache[key] = Entry{generation, coll};
  }
  UErrorCode err = U_ZERO_ERROR;
  UCollationResult r = coll->compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), err);
  if (U_FAILURE(err)) return E_INVALIDARG;
  return r == UCOL_LESS ? VARCMP_LT : (r == UCOL_EQUAL ? VARCMP_EQ : VARCMP_GT);
}

}  // namespace qx_cv

using namespace qx_cv;

namespace {

// Locale 0 compares the strings' bytes over their byte lengths (an odd trailing byte counts),
// the code units case-folded first with NORM_IGNORECASE.
HRESULT CompareBytes(BSTR left, BSTR right, bool ignoreCase) {
  auto bytesOf = [ignoreCase](BSTR b) {
    std::string bytes;
    if (!b) return bytes;
    const UINT n = SysStringByteLen(b);
    bytes.assign(reinterpret_cast<const char*>(b), n);
    if (ignoreCase) {
      for (UINT i = 0; i + 1 < n; i += 2) {
        char16_t c = static_cast<char16_t>(u_foldCase(b[i / 2], U_FOLD_CASE_DEFAULT));
        std::memcpy(&bytes[i], &c, 2);
      }
    }
    return bytes;
  };
  const std::string l = bytesOf(left), r = bytesOf(right);
  const size_t n = std::min(l.size(), r.size());
  const int c = n ? std::memcmp(l.data(), r.data(), n) : 0;
  if (c != 0) return c < 0 ? VARCMP_LT : VARCMP_GT;
  if (l.size() == r.size()) return VARCMP_EQ;
  return l.size() < r.size() ? VARCMP_LT : VARCMP_GT;
}

}  // namespace

HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags) {
  return Guarded([&]() -> HRESULT {
    if (lcid == LOCALE_NEUTRAL) return CompareBytes(bstrLeft, bstrRight, (dwFlags & NORM_IGNORECASE) != 0);
    // A NULL string equals the empty one, and the empty string is less than any other.
    std::u16string_view l = bstrLeft ? std::u16string_view(bstrLeft, SysStringLen(bstrLeft)) : std::u16string_view();
    std::u16string_view r = bstrRight ? std::u16string_view(bstrRight, SysStringLen(bstrRight)) : std::u16string_view();
    if (l.empty() || r.empty()) {
      if (l.empty() && r.empty()) return VARCMP_EQ;
      return l.empty() ? VARCMP_LT : VARCMP_GT;
    }
    return CompareText(l, r, lcid, dwFlags);
  });
}

namespace {

enum class Kind { Empty, Null, Integer, Float, Exact, Text, Refused, Other };

Kind KindOf(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: return Kind::Empty;
    case VT_NULL: return Kind::Null;
    case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_BOOL: return Kind::Integer;
    // Integer types the platform's comparison does not take.
    case VT_I1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT: return Kind::Refused;
    case VT_R4: case VT_R8: case VT_DATE: return Kind::Float;
    case VT_CY: case VT_DECIMAL: return Kind::Exact;
    case VT_BSTR: return Kind::Text;
    default: return Kind::Other;
  }
}

i128 IntegerOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    case VT_I4: case VT_INT: return v.lVal;
    case VT_I8: return v.llVal;
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: case VT_UINT: return v.ulVal;
    case VT_UI8: return v.ullVal;
    case VT_BOOL: return v.boolVal;
    default: return 0;
  }
}

bool DecOf(const VARIANT& v, Dec& out) {
  if (v.vt == VT_CY) {
    out = CyToDec(v.cyVal.int64);
    return true;
  }
  if (v.vt == VT_DECIMAL) return DecFromDECIMAL(v.decVal, out);
  out = IntToDec(IntegerOf(v));
  return true;
}

double DoubleOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_R4: return v.fltVal;
    case VT_R8: case VT_DATE: return v.dblVal;
    case VT_CY: return static_cast<double>(v.cyVal.int64) / 10000.0;
    case VT_DECIMAL: {
      Dec d;
      double r = 0;
      if (DecFromDECIMAL(v.decVal, d)) NumberToDouble(DecToNumber(d), r);
      return r;
    }
    default: return static_cast<double>(IntegerOf(v));
  }
}

// A decimal, or a floating value as the decimal of its 15 (VT_R4: 7) significant digits;
// false when that decimal does not exist (too large, not a number).
bool DecOfFloat(const VARIANT& v, Dec& out) {
  switch (v.vt) {
    case VT_DECIMAL: return DecFromDECIMAL(v.decVal, out);
    case VT_R4: return SUCCEEDED(DoubleToDec(v.fltVal, 7, out));
    case VT_R8: case VT_DATE: return SUCCEEDED(DoubleToDec(v.dblVal, 15, out));
    default: return false;
  }
}

template <class T>
HRESULT Order(T a, T b) {
  if (a < b) return VARCMP_LT;
  if (a == b) return VARCMP_EQ;
  return VARCMP_GT;
}

}  // namespace

HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags) {
  return Guarded([&]() -> HRESULT {
    if (!pvarLeft || !pvarRight) return E_INVALIDARG;
    VARIANT l, r;
    if (!ByValue(pvarLeft, l) || !ByValue(pvarRight, r)) return E_INVALIDARG;
    if ((l.vt & VT_ARRAY) || (r.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    Kind kl = KindOf(l.vt), kr = KindOf(r.vt);
    if (kl == Kind::Refused || kr == Kind::Refused) return DISP_E_BADVARTYPE;
    if (kl == Kind::Null || kr == Kind::Null) return VARCMP_NULL;
    if (kl == Kind::Other || kr == Kind::Other) {
      VARTYPE bad = kl == Kind::Other ? l.vt : r.vt;
      bool known = bad == VT_ERROR || bad == VT_DISPATCH || bad == VT_UNKNOWN || bad == VT_RECORD || bad == VT_VARIANT;
      return known ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    }
    // Texts: with each other by the locale's collation (VT_EMPTY counts as the empty text);
    // a number is less than any text.
    if (kl == Kind::Text || kr == Kind::Text) {
      if ((kl == Kind::Text || kl == Kind::Empty) && (kr == Kind::Text || kr == Kind::Empty))
        return VarBstrCmp(kl == Kind::Text ? l.bstrVal : nullptr, kr == Kind::Text ? r.bstrVal : nullptr, lcid, dwFlags);
      return kl == Kind::Text ? VARCMP_GT : VARCMP_LT;
    }
    if (kl == Kind::Float || kr == Kind::Float) {
      // A decimal against a floating value compares at decimal precision (the floating value
      // taken at its 15 or 7 digits), a float against a double at float precision.
      if (l.vt == VT_DECIMAL || r.vt == VT_DECIMAL) {
        Dec a, b;
        if (DecOfFloat(l, a) && DecOfFloat(r, b)) {
          int c = CompareDec(a, b);
          return c < 0 ? VARCMP_LT : (c == 0 ? VARCMP_EQ : VARCMP_GT);
        }
      } else if ((l.vt == VT_R4) != (r.vt == VT_R4) && kl == Kind::Float && kr == Kind::Float) {
        return Order(static_cast<float>(DoubleOf(l)), static_cast<float>(DoubleOf(r)));
      }
      return Order(DoubleOf(l), DoubleOf(r));
    }
    if (kl == Kind::Exact || kr == Kind::Exact) {
      Dec a, b;
      if (!DecOf(l, a) || !DecOf(r, b)) return E_INVALIDARG;
      int c = CompareDec(a, b);
      return c < 0 ? VARCMP_LT : (c == 0 ? VARCMP_EQ : VARCMP_GT);
    }
    return Order(IntegerOf(l), IntegerOf(r));
  });
}
