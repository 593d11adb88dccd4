// The two texts of a value held in a VARIANT: its literal in the report formula language and
// its display text in a locale. The value classes and the filter texts use them.
#pragma once

#include <string>

#include "com/com.h"

// The formula literal of the value (numbers always language-neutral):
//   VT_EMPTY                      the empty text
//   VT_NULL                       Date(0, 0, 0), the null date
//   8-, 16-, 32- and 64-bit integers (VT_INT and VT_UINT too)   decimal digits
//   VT_R4, VT_R8, VT_CY, VT_DECIMAL   the value as a double in FormatDouble's neutral form
//   VT_DATE                       Date(y, m, d), Time(h, m, s) on the zero date 30 December
//                                 1899, else DateTime(y, m, d, h, m, s); whole seconds
//   VT_BSTR                       the text in double quotes, inner double quotes doubled
//   VT_BOOL                       true or false
//   anything else                 the display text in locale 1033
// E_POINTER for a NULL out; *out is NULL first. A DATE that is no valid date gives S_OK and a
// NULL text; a DECIMAL that does not convert to a double gives that conversion's code.
HRESULT ComputeVariantText(const VARIANT& value, BSTR* out);

// The display text of the value in the locale (0: the language-neutral form): the empty text
// for VT_EMPTY and VT_NULL, a copy of a string (NULL stays NULL), for 64-bit integers (and
// VT_INT, VT_UINT) their decimal text, and VariantUtil::FormatVariant for everything else.
// E_POINTER for a NULL out; a failure of the formatting is returned with *out untouched.
HRESULT GetVariantDisplayText(LCID locale, const VARIANT& value, BSTR* out);

// The text in double quotes with every double quote in it doubled; NULL or empty gives two
// double quotes. Raises std::bad_alloc when memory runs out.
std::u16string QuoteFormulaText(const OLECHAR* text);
