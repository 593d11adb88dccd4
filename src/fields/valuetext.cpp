#include "fields/valuetext.h"

#include <string>

#include "atl/atlbase.h"
#include "atl/comdef.h"
#include "foundation/dmboundary.h"
#include "foundation/dmformat_x.h"
#include "foundation/tokeniterator.h"
#include "foundation/variantutil_x.h"

namespace {

// The locale of the literal of a type without one of its own.
constexpr LCID kLiteralFallbackLocale = 1033;
// English (United Kingdom): the fixed locale of the neutral decimal text of a 64-bit integer.
constexpr LCID kNeutralIntegerLocale = 2057;
// Buffers of the number texts: integers and doubles (plus the terminating NUL).
constexpr size_t kIntegerChars = 32;
constexpr size_t kDoubleChars = 68;

// A new BSTR holding the text; raises E_OUTOFMEMORY when it cannot be allocated.
BSTR NewText(const std::u16string& text) {
  BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  return result;
}

bool IsWideInteger(VARTYPE vt) noexcept { return vt == VT_I8 || vt == VT_UI8 || vt == VT_INT || vt == VT_UINT; }

// The decimal text of a 64-bit integer (or VT_INT, VT_UINT) as the platform writes it in the
// locale; locale 0 gives the neutral text.
HRESULT WideIntegerText(LCID locale, const VARIANT& value, BSTR* out) {
  CComVariant text;
  HRESULT hr = VariantChangeTypeEx(&text, &value, locale == 0 ? kNeutralIntegerLocale : locale, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *out = text.bstrVal;
  text.vt = VT_EMPTY;
  return S_OK;
}

std::u16string IntegerText(LONG value) {
  OLECHAR buffer[kIntegerChars + 1];
  FormatLong(value, buffer, kIntegerChars);
  return buffer;
}

std::u16string UnsignedText(ULONG value) {
  OLECHAR buffer[kIntegerChars + 1];
  FormatULong(value, buffer, kIntegerChars);
  return buffer;
}

HRESULT DoubleText(double value, BSTR* out) {
  OLECHAR buffer[kDoubleChars + 1];
  buffer[0] = 0;
  HRESULT hr = FormatDoubleToBuffer(0, value, buffer, kDoubleChars);
  if (FAILED(hr)) return hr;
  *out = NewText(buffer);
  return S_OK;
}

// Date(y, m, d), Time(h, m, s) or DateTime(y, m, d, h, m, s); NULL for a DATE that is no date.
HRESULT DateText(DATE date, BSTR* out) {
  SYSTEMTIME time{};
  if (!VariantTimeToSystemTime(date, &time)) return S_OK;
  const auto number = [](WORD n) { return IntegerText(n); };
  std::u16string text;
  if (time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0) {
    text = u"Date(" + number(time.wYear) + u", " + number(time.wMonth) + u", " + number(time.wDay) + u")";
  } else if (time.wYear == 1899 && time.wMonth == 12 && time.wDay == 30) {
    text = u"Time(" + number(time.wHour) + u", " + number(time.wMinute) + u", " + number(time.wSecond) + u")";
  } else {
    text = u"DateTime(" + number(time.wYear) + u", " + number(time.wMonth) + u", " + number(time.wDay) + u", " +
           number(time.wHour) + u", " + number(time.wMinute) + u", " + number(time.wSecond) + u")";
  }
  *out = NewText(text);
  return S_OK;
}

}  // namespace

std::u16string QuoteFormulaText(const OLECHAR* text) {
  TokenIterator quoting;
  quoting.m_quote = u"\"";
  quoting.m_escapedQuote = u"\"\"";
  std::u16string result = u"\"\"";  // kept for a NULL text
  quoting.QuoteValue(text, result);
  return result;
}

HRESULT ComputeVariantText(const VARIANT& value, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    switch (value.vt) {
      case VT_EMPTY: *out = NewText(u""); return S_OK;
      case VT_NULL: *out = NewText(u"Date(0, 0, 0)"); return S_OK;
      case VT_I1: *out = NewText(IntegerText(value.cVal)); return S_OK;
      case VT_I2: *out = NewText(IntegerText(value.iVal)); return S_OK;
      case VT_I4: *out = NewText(IntegerText(value.lVal)); return S_OK;
      case VT_UI1: *out = NewText(UnsignedText(value.bVal)); return S_OK;
      case VT_UI2: *out = NewText(UnsignedText(value.uiVal)); return S_OK;
      case VT_UI4: *out = NewText(UnsignedText(value.ulVal)); return S_OK;
      case VT_I8:
      case VT_UI8:
      case VT_INT:
      case VT_UINT: return WideIntegerText(0, value, out);
      case VT_R4: return DoubleText(value.fltVal, out);
      case VT_R8: return DoubleText(value.dblVal, out);
      case VT_CY: {
        CComVariant number;
        HRESULT hr = VariantChangeType(&number, &value, 0, VT_R8);
        if (FAILED(hr)) return hr;
        return DoubleText(number.dblVal, out);
      }
      case VT_DECIMAL: {
        double number = 0;
        HRESULT hr = VarR8FromDec(&value.decVal, &number);
        if (FAILED(hr)) return hr;
        return DoubleText(number, out);
      }
      case VT_DATE: return DateText(value.date, out);
      case VT_BSTR: *out = NewText(QuoteFormulaText(value.bstrVal)); return S_OK;
      case VT_BOOL: *out = NewText(value.boolVal != 0 ? u"true" : u"false"); return S_OK;
      default: return GetVariantDisplayText(kLiteralFallbackLocale, value, out);
    }
  });
}

HRESULT GetVariantDisplayText(LCID locale, const VARIANT& value, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  BSTR text = nullptr;
  HRESULT hr = S_OK;
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      text = SysAllocString(u"");
      if (text == nullptr) return E_OUTOFMEMORY;
      break;
    case VT_BSTR:
      if (value.bstrVal != nullptr) {
        text = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
        if (text == nullptr) return E_OUTOFMEMORY;
      }
      break;
    default:
      hr = IsWideInteger(value.vt) ? WideIntegerText(locale, value, &text)
                                   : VariantUtil::FormatVariant(&value, &text, locale);
      if (FAILED(hr)) return hr;
      break;
  }
  *out = text;
  return hr;
}
