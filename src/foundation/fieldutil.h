// Field value types (TvFieldValueTypeEnum) and the VARIANT types their values travel as.
#pragma once

#include "com/com.h"

class FieldUtil {
 public:
  // The VARIANT type of a value of the given field value type; VT_ERROR for a value type that
  // has no VARIANT form (OLE objects, charts, "same as input", pointers, unknown).
  static VARTYPE FieldValueTypeToVarType(LONG valueType);
  // The field value type of a VARIANT type; 255 (unknown) for a type that no field holds.
  // Every date VARIANT maps to date-time, every decimal to decimal, every double to number.
  static LONG VarTypeToFieldValueType(VARTYPE vt);
  // Integers of every width, number, currency and the decimal kinds.
  static bool IsNumericValueType(LONG valueType);
  // Date, time and date-time.
  static bool IsDateTimeValueType(LONG valueType);
  // The default byte length of a value of the type; 0 for types without a fixed length.
  static LONG GetValueTypeSize(LONG valueType);
  static bool IsEmptyOrNull(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_NULL; }
};
