// Field values (VARIANTs) as display text and back, in a locale or language-neutral (locale 0);
// comparison of values; values read as numbers or booleans; by-reference values taken apart.
#pragma once

#include "com/com.h"

class VariantUtil {
 public:
  // The string ids of the texts of true and false (set once when the library loads).
  static void SetBoolStringIds(UINT trueId, UINT falseId);

  // VT_I1, VT_I2, VT_I4, VT_UI1, VT_UI2, VT_UI4, VT_R4, VT_R8 and VT_DECIMAL.
  static bool IsNumericVarType(VARTYPE vt);

  // A by-value view of the value: a reference to a VARIANT is followed once, a reference to a
  // scalar, string, object, decimal or array becomes the by-value type holding the referenced
  // data. Strings and objects are shared, not copied: the result must not be cleared. Any
  // other reference asserts and gives VT_EMPTY.
  static VARIANT Dereference(const VARIANT& value);

  // For an object value (also by reference): true when the object is NULL (*out = NULL) or
  // answers to the interface (*out = the counted interface). False for every other value.
  static bool QueryObject(const VARIANT& value, REFIID iid, void** out);

  // *text = the text of the value; see DMFormat for the numbers and dates. Booleans are "1" and
  // "0" in locale 0, otherwise the locale's string resources of true and false. E_POINTER for a
  // NULL value or out; E_INVALIDARG for VT_EMPTY; an empty text for a type without a text.
  static HRESULT FormatVariant(const VARIANT* value, BSTR* text, LCID locale, int dateKind = 0);

  // The value of the text as the VARIANT type. The out value must be initialised; on success it
  // is cleared and receives the value, on failure it keeps what it held. A number that does not
  // fit the type gives DISP_E_OVERFLOW. VT_NULL and types without a text form assert and leave
  // the out value unchanged (S_OK).
  static HRESULT StringToFieldValue(VARTYPE vt, const OLECHAR* text, VARIANT* value, LCID locale);

  // Whether two values are equal: objects by their own deep comparison (or identity), values of
  // one type by value (strings exactly, byte arrays by their bytes, currency and decimals bit
  // for bit), numbers of different types as doubles.
  static bool AreEqual(const VARIANT& a, const VARIANT& b);

  // The value as a number or a boolean: integers, booleans, doubles and decimals by value (a
  // double truncated towards zero for an integer), strings by their neutral text, VT_EMPTY and
  // VT_NULL as 0. A number that does not fit a 32-bit integer gives DISP_E_OVERFLOW. Other
  // types assert and leave the out value unchanged (S_OK).
  static HRESULT GetLongValue(const VARIANT& value, LONG* out);
  static HRESULT GetDoubleValue(const VARIANT& value, double* out);
  static HRESULT GetBoolValue(const VARIANT& value, VARIANT_BOOL* out);

 private:
  static UINT sm_nIDS_TRUE;
  static UINT sm_nIDS_FALSE;
};
