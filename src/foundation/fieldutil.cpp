#include "foundation/fieldutil.h"

VARTYPE FieldUtil::FieldValueTypeToVarType(TvFieldValueTypeEnum valueType) {
  switch (valueType) {
    case tvFieldValueTypeInt8sField: return VT_I1;
    case tvFieldValueTypeInt8uField: return VT_UI1;
    case tvFieldValueTypeInt16sField: return VT_I2;
    case tvFieldValueTypeInt16uField: return VT_UI2;
    case tvFieldValueTypeInt32sField: return VT_I4;
    case tvFieldValueTypeInt32uField: return VT_UI4;
    case tvFieldValueTypeNumberField:
    case tvFieldValueTypeCurrencyField: return VT_R8;
    case tvFieldValueTypeBooleanField: return VT_BOOL;
    case tvFieldValueTypeDateField:
    case tvFieldValueTypeTimeField:
    case tvFieldValueTypeDateTimeField: return VT_DATE;
    case tvFieldValueTypeStringField:
    case tvFieldValueTypeTransientMemoField:
    case tvFieldValueTypePersistentMemoField: return VT_BSTR;
    case tvFieldValueTypeBlobField:
    case tvFieldValueTypeBitmapField:
    case tvFieldValueTypeIconField:
    case tvFieldValueTypePictureField: return VT_ARRAY | VT_UI1;
    case tvFieldValueTypeDecimalField:
    case tvFieldValueTypeInt64sField:
    case tvFieldValueTypeInt64uField: return VT_DECIMAL;
    default: return VT_ERROR;
  }
}

TvFieldValueTypeEnum FieldUtil::VarTypeToFieldValueType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return tvFieldValueTypeInt8sField;
    case VT_UI1: return tvFieldValueTypeInt8uField;
    case VT_I2: return tvFieldValueTypeInt16sField;
    case VT_UI2: return tvFieldValueTypeInt16uField;
    case VT_I4: return tvFieldValueTypeInt32sField;
    case VT_UI4: return tvFieldValueTypeInt32uField;
    case VT_R4:
    case VT_R8: return tvFieldValueTypeNumberField;
    case VT_CY: return tvFieldValueTypeCurrencyField;
    case VT_BOOL: return tvFieldValueTypeBooleanField;
    case VT_DATE: return tvFieldValueTypeDateTimeField;
    case VT_BSTR: return tvFieldValueTypeStringField;
    case VT_DECIMAL: return tvFieldValueTypeDecimalField;
    case VT_ARRAY | VT_UI1: return tvFieldValueTypeBlobField;
    default: return tvFieldValueTypeUnknownField;
  }
}

bool FieldUtil::IsNumericValueType(TvFieldValueTypeEnum valueType) {
  return (valueType >= tvFieldValueTypeInt8sField && valueType <= tvFieldValueTypeCurrencyField) ||
         (valueType >= tvFieldValueTypeDecimalField && valueType <= tvFieldValueTypeInt64uField);
}

bool FieldUtil::IsDateTimeValueType(TvFieldValueTypeEnum valueType) {
  return valueType == tvFieldValueTypeDateField || valueType == tvFieldValueTypeTimeField ||
         valueType == tvFieldValueTypeDateTimeField;
}

LONG FieldUtil::GetValueTypeSize(TvFieldValueTypeEnum valueType) {
  switch (valueType) {
    case tvFieldValueTypeInt8sField:
    case tvFieldValueTypeInt8uField: return 1;
    case tvFieldValueTypeInt16sField:
    case tvFieldValueTypeInt16uField:
    case tvFieldValueTypeBooleanField: return 2;
    case tvFieldValueTypeInt32sField:
    case tvFieldValueTypeInt32uField:
    case tvFieldValueTypeDateField:
    case tvFieldValueTypeTimeField: return 4;
    case tvFieldValueTypeNumberField:
    case tvFieldValueTypeCurrencyField:
    case tvFieldValueTypeDateTimeField:
    case tvFieldValueTypeDecimalField:
    case tvFieldValueTypeInt64sField:
    case tvFieldValueTypeInt64uField: return 8;
    case tvFieldValueTypeStringField: return 512;
    default: return 0;
  }
}
