// Field value types (TvFieldValueTypeEnum) and the VARIANT types their values travel as.
#pragma once

#include "com/com.h"
#include "quodex_i.h"

class FieldUtil {
 public:
  // The VARIANT type of a value of the given field value type; VT_ERROR for a value type that
  // has no VARIANT form (OLE objects, charts, "same as input", pointers, unknown).
  static VARTYPE FieldValueTypeToVarType(TvFieldValueTypeEnum valueType);
  // The field value type of a VARIANT type; unknown (255) for a type that no field holds.
  // Every date VARIANT maps to date-time, every decimal to decimal, every double to number.
  static TvFieldValueTypeEnum VarTypeToFieldValueType(VARTYPE vt);
  // Integers of every width, number, currency and the decimal kinds.
  static bool IsNumericValueType(TvFieldValueTypeEnum valueType);
  // Date, time and date-time.
  static bool IsDateTimeValueType(TvFieldValueTypeEnum valueType);
  // The default byte length of a value of the type; 0 for types without a fixed length.
  static LONG GetValueTypeSize(TvFieldValueTypeEnum valueType);
  static bool IsEmptyOrNull(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_NULL; }
};
