// Number and date texts of field values: language-neutral (locale 0) or in a locale.
//
// Each conversion returns S_OK, E_FAIL when a text does not convert, E_POINTER (after an
// assertion naming the parameter) for a NULL out value, or the code of the platform's
// conversion it relies on. On failure the out value keeps what it held.
#pragma once

#include <cstddef>

#include "com/com.h"

// Text of a double. Locale 0: the shortest neutral form with 15 significant digits, "." as the
// decimal separator, no trailing fraction zeros ("12.5", "3", "1.5E+20"), "INF" for +infinity
// and "-INF" for every other value that is not finite. Another locale: the locale's form.
HRESULT FormatDouble(LCID locale, double value, BSTR* text);
// FormatDouble into a caller's buffer of size + 1 characters: at most size characters of the
// text, then a NUL.
HRESULT FormatDoubleToBuffer(LCID locale, double value, OLECHAR* buffer, size_t size);
// Neutral decimal text of a 32-bit integer into a buffer of size + 1 characters (at most size
// characters, then a NUL); 32 characters always suffice.
void FormatLong(LONG value, OLECHAR* buffer, size_t size);
void FormatULong(ULONG value, OLECHAR* buffer, size_t size);
// Decimal text of a 32-bit integer as a new BSTR; NULL when it cannot be allocated.
BSTR LongToBstr(LONG value);

namespace DMFormat {

// How a date is written by locale.
enum DateKind : int {
  kDateKindAuto = 0,      // a time when the date part is empty or the zero day, else date or both
  kDateKindDateTime = 1,  // the locale's date and time
  kDateKindDate = 2,      // the locale's date
  kDateKindTime = 3,      // the locale's time
};

HRESULT LongToText(LCID locale, LONG value, BSTR* text);
HRESULT ULongToText(LCID locale, ULONG value, BSTR* text);
HRESULT TextToLong(LCID locale, const OLECHAR* text, LONG* value);
HRESULT TextToULong(LCID locale, const OLECHAR* text, ULONG* value);
HRESULT TextToDouble(LCID locale, const OLECHAR* text, double* value);

// Neutral: the platform's text in English (United Kingdom). By locale: that text in the
// locale's number format, or the platform's text in the locale when that fails.
HRESULT DecimalToText(LCID locale, const DECIMAL& value, BSTR* text);
HRESULT TextToDecimal(LCID locale, const OLECHAR* text, DECIMAL* value);

// Neutral: "year-month-dayThour:minute:second.fraction" without leading zeros (the date kind
// does not apply). By locale: see DateKind. S_OK with a NULL text for a DATE that is no valid
// date, and for an automatic date whose date part is empty and whose time is 0:00:00.
HRESULT DateToText(LCID locale, DATE value, int dateKind, BSTR* text);
// Neutral: the form DateToText writes (fields missing at the end count as 0). By locale: the
// platform's reading of dates in the locale.
HRESULT TextToDate(LCID locale, const OLECHAR* text, DATE* value);

}  // namespace DMFormat
