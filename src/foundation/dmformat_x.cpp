/*
 * Converts numbers, decimals and dates to text and back, where locale 0 selects fixed neutral
 * rules and another locale hands the work to the support library or the platform. Most conversions
 * to text build a string and pass it to ToBstr, which allocates the BSTR the caller then owns;
 * decimals come straight from the platform's BSTR functions. Conversions from text parse into a
 * local and store it only after success. The functions share no state and need no order of calls.
 */
#include "foundation/dmformat_x.h"

#include <cmath>
#include <exception>
#include <string>

#include "support/neutralstring.h"
#include "support/sassert.h"
#include "support/sdatetime.h"

namespace {

using VUDar400::SWCharString;

// English (United Kingdom): the fixed locale of neutral decimal texts.
constexpr LCID kDecimalNeutralLcid = 2057;

// Writes out only after the allocation succeeded, which is how callers keep their old value on
// failure.
HRESULT ToBstr(const std::u16string& text, BSTR* out) {
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (b == nullptr) return E_OUTOFMEMORY;
  *out = b;
  return S_OK;
}

// The buffer must have room for size + 1 characters, since the NUL may land at index size: "12345"
// with size 3 becomes "123" with the NUL at index 3.
void CopyToBuffer(const std::u16string& text, OLECHAR* buffer, size_t size) {
  if (buffer == nullptr) return;
  const size_t n = text.size() < size ? text.size() : size;
  text.copy(buffer, n);
  buffer[n] = 0;
}

// Cuts trailing zeros of the fraction, and the "." when nothing else is left of it. An
// exponent is kept whole: only the mantissa before it is trimmed.
void TrimNeutralFraction(std::u16string& text) {
  // Without a "." there is no fraction, and trimming would damage whole numbers such as "100".
  const size_t dot = text.find(u'.');
  if (dot == std::u16string::npos) return;
  size_t exponent = text.find_first_of(u"Ee", dot);
  if (exponent == std::u16string::npos) exponent = text.size();
  // Walks back from the exponent, or from the end of the text, over the zeros. "1.500E+20" loses
  // "00" and becomes "1.5E+20"; "3.000" loses its "." as well and becomes "3".
  size_t end = exponent;
  while (end > dot + 1 && text[end - 1] == u'0') --end;
  if (end == dot + 1) end = dot;
  text.erase(end, exponent - end);
}

}  // namespace

HRESULT FormatDouble(LCID locale, double value, BSTR* text) {
  S_ASSERT(text != NULL);
  if (text == nullptr) return E_POINTER;
  try {
    std::u16string result;
    if (locale != 0) {
      result = VUDar400::SStringConvByLocale::ToString(locale, value, 15);
    } else if (std::isinf(value) && value > 0) {
      result = u"INF";
    } else if (!std::isfinite(value)) {
      result = u"-INF";
    } else {
      result = VUDar400::NeutralString::FromNumber(value, 15);
      TrimNeutralFraction(result);
    }
    // A failed BSTR allocation is reported as E_OUTOFMEMORY through the return value, while an
    // exception thrown during the formatting becomes E_FAIL.
    return ToBstr(result, text);
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT FormatDoubleToBuffer(LCID locale, double value, OLECHAR* buffer, size_t size) {
  S_ASSERT(buffer != NULL);
  if (buffer == nullptr) return E_POINTER;
  BSTR text = nullptr;
  HRESULT hr = FormatDouble(locale, value, &text);
  if (SUCCEEDED(hr)) CopyToBuffer(std::u16string(text, SysStringLen(text)), buffer, size);
  // On failure text is still NULL, which SysFreeString accepts, so one call serves both outcomes.
  SysFreeString(text);
  return hr;
}

void FormatLong(LONG value, OLECHAR* buffer, size_t size) {
  CopyToBuffer(VUDar400::NeutralString::FromNumber(value), buffer, size);
}

void FormatULong(ULONG value, OLECHAR* buffer, size_t size) {
  CopyToBuffer(VUDar400::NeutralString::FromNumber(value), buffer, size);
}

BSTR LongToBstr(LONG value) {
  OLECHAR buffer[34];
  // The size passed is one less than the array because the NUL is not counted. The longest value,
  // "-2147483648", takes 11 characters.
  FormatLong(value, buffer, 33);
  return SysAllocString(buffer);
}

namespace DMFormat {

namespace {

// Shared body of LongToText and ULongToText; T selects the ToString overload, so signed and
// unsigned values keep their own range.
template <class T>
HRESULT ToText(LCID locale, T value, BSTR* text) {
  S_ASSERT(text != NULL);
  if (text == nullptr) return E_POINTER;
  try {
    return ToBstr(VUDar400::SStringConvByLocale::ToString(locale, value), text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

template <class T>
HRESULT FromText(LCID locale, const OLECHAR* text, T* value) {
  S_ASSERT(value != NULL);
  if (value == nullptr) return E_POINTER;
  if (text == nullptr) return E_FAIL;
  try {
    // Parsed into a local because FromString may have touched its target before it reports
    // failure; the caller's value changes only on success.
    T result{};
    if (!VUDar400::SStringConvByLocale::FromString(locale, text, result)) return E_FAIL;
    *value = result;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT LongToText(LCID locale, LONG value, BSTR* text) { return ToText(locale, value, text); }
HRESULT ULongToText(LCID locale, ULONG value, BSTR* text) { return ToText(locale, value, text); }
HRESULT TextToLong(LCID locale, const OLECHAR* text, LONG* value) { return FromText(locale, text, value); }
HRESULT TextToULong(LCID locale, const OLECHAR* text, ULONG* value) { return FromText(locale, text, value); }
HRESULT TextToDouble(LCID locale, const OLECHAR* text, double* value) { return FromText(locale, text, value); }

HRESULT DecimalToText(LCID locale, const DECIMAL& value, BSTR* text) {
  S_ASSERT(text != NULL);
  if (text == nullptr) return E_POINTER;
  BSTR neutral = nullptr;
  // The neutral text is needed for other locales too: GetNumberFormatW accepts only digits, a
  // leading minus and a "." as the decimal point, which this locale produces.
  HRESULT hr = VarBstrFromDec(&value, kDecimalNeutralLcid, 0, &neutral);
  if (FAILED(hr)) return hr;
  if (locale == 0) {
    *text = neutral;
    return S_OK;
  }
  OLECHAR formatted[257];
  // The count of 256 leaves one element of the array spare. A result of 0 means failure, including
  // a text too long for the buffer, and leads to the platform's own conversion at the end.
  const int n = GetNumberFormatW(locale, 0, neutral, nullptr, formatted, 256);
  SysFreeString(neutral);
  if (n > 0) {
    BSTR b = SysAllocString(formatted);
    if (b == nullptr) return E_OUTOFMEMORY;
    *text = b;
    return S_OK;
  }
  return VarBstrFromDec(&value, locale, 0, text);
}

HRESULT TextToDecimal(LCID locale, const OLECHAR* text, DECIMAL* value) {
  S_ASSERT(value != NULL);
  if (value == nullptr) return E_POINTER;
  if (text == nullptr) return E_FAIL;
  DECIMAL result{};
  // Locale 0 reads with the same fixed locale that DecimalToText writes with, so neutral texts
  // convert back regardless of the user's settings.
  HRESULT hr = VarDecFromStr(text, locale == 0 ? kDecimalNeutralLcid : locale, 0, &result);
  if (SUCCEEDED(hr)) *value = result;
  return hr;
}

namespace {

// The language-neutral date pattern of the support library.
constexpr const char16_t* kNeutralDatePattern = u"yyyy'-'M'-'d'T'H':'m':'s'.'S";

// Reads the fields of the neutral date form "%d-%u-%uT%u:%u:%u.%u" as the C library's scanf
// would: each number may follow blanks, the literal characters must match exactly, and the
// reading stops at the first mismatch, leaving the fields not read at 0. False when a number
// is too large for its field.
bool ScanNeutralDate(const OLECHAR* p, SYSTEMTIME& st) {
  // Fields and separators run in parallel: separators[i] must follow fields[i], and the seventh
  // field has none. "2024-3-5" fills year, month and day, then stops at the NUL with the time
  // fields still 0.
  WORD* const fields[] = {&st.wYear, &st.wMonth, &st.wDay, &st.wHour, &st.wMinute, &st.wSecond, &st.wMilliseconds};
  const OLECHAR separators[] = {u'-', u'-', u'T', u':', u':', u'.'};
  for (int i = 0; i < 7; ++i) {
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    bool negative = false;
    // A plus sign is accepted before each number but a minus only before the year; elsewhere a "-"
    // ends the reading at the digit test below.
    if (*p == u'+' || (i == 0 && *p == u'-')) negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9') return true;
    unsigned long number = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
      number = number * 10 + static_cast<unsigned long>(*p - u'0');
      // Checked after each digit, so number never gets beyond 655359 and cannot overflow, and the
      // cast to WORD below loses nothing.
      if (number > 0xFFFF) return false;
    }
    // A year before year 0 is no date of the DATE scale.
    if (negative && number != 0) return false;
    *fields[i] = static_cast<WORD>(number);
    if (i == 6 || *p != separators[i]) return true;
    ++p;
  }
  return true;
}

bool IsMidnight(const VUDar400::SDateTime& dt) {
  return dt.GetHour() == 0 && dt.GetMinute() == 0 && dt.GetSecond() == 0;
}

}  // namespace

HRESULT DateToText(LCID locale, DATE value, int dateKind, BSTR* text) {
  S_ASSERT(text != NULL);
  if (text == nullptr) return E_POINTER;
  try {
    using VUDar400::SLocale;
    using VUDar400::STimeZone;
    const VUDar400::SDateTime dt = VUDar400::sicDATEToSDateTime(value);
    // An invalid date is not an error: callers must be ready for S_OK with a NULL text.
    if (!dt.IsValid()) {
      *text = nullptr;
      return S_OK;
    }
    std::u16string result;
    if (locale == 0) {
      result = dt.Format(kNeutralDatePattern, STimeZone::TZ_Local);
    } else {
      // Any kind outside the three named ones is treated as automatic, not just kDateKindAuto.
      if (dateKind != kDateKindDateTime && dateKind != kDateKindDate && dateKind != kDateKindTime) {
        // 30 December 1899 is day 0 of the DATE scale, so a value such as 0.25 carries only a
        // time, 6:00, and is written without a date.
        const bool noDate = (dt.GetYear() == 0 && dt.GetMonth() == 0 && dt.GetDay() == 0) ||
                            (dt.GetYear() == 1899 && dt.GetMonth() == 12 && dt.GetDay() == 30);
        if (noDate) {
          if (IsMidnight(dt)) {
            *text = nullptr;
            return S_OK;
          }
          dateKind = kDateKindTime;
        } else {
          dateKind = IsMidnight(dt) ? kDateKindDate : kDateKindDateTime;
        }
      }
      if (dateKind == kDateKindDate) {
        result = SLocale::FormatDate(locale, dt.GetDate());
      } else {
        result = SLocale::FormatDateTime(locale, dt, STimeZone::TZ_Local);
        if (dateKind == kDateKindTime) {
          // The time is obtained by cutting everything through the first blank of the date and
          // time text; a text without a blank is kept whole.
          const size_t blank = result.find(u' ');
          if (blank != std::u16string::npos) result.erase(0, blank + 1);
        }
      }
    }
    return ToBstr(result, text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TextToDate(LCID locale, const OLECHAR* text, DATE* value) {
  S_ASSERT(value != NULL);
  if (value == nullptr) return E_POINTER;
  // An empty text is refused here because ScanNeutralDate would accept it and leave all fields at
  // 0.
  if (text == nullptr || *text == 0) return E_FAIL;
  DATE result = 0;
  if (locale != 0) {
    HRESULT hr = VarDateFromStr(text, locale, 0, &result);
    if (SUCCEEDED(hr)) *value = result;
    return hr;
  }
  SYSTEMTIME st{};
  if (!ScanNeutralDate(text, st)) return E_FAIL;
  // ScanNeutralDate checks only that numbers fit their fields; impossible dates such as month 13
  // are rejected by this call.
  if (!SystemTimeToVariantTime(&st, &result)) return E_FAIL;
  *value = result;
  return S_OK;
}

}  // namespace DMFormat
