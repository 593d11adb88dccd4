#include "foundation/fieldutil.h"

// Values of TvFieldValueTypeEnum.
namespace {
enum : LONG {
  kInt8s = 0,
  kInt8u = 1,
  kInt16s = 2,
  kInt16u = 3,
  kInt32s = 4,
  kInt32u = 5,
  kNumber = 6,
  kCurrency = 7,
  kBoolean = 8,
  kDate = 9,
  kTime = 10,
  kString = 11,
  kTransientMemo = 12,
  kPersistentMemo = 13,
  kBlob = 14,
  kDateTime = 15,
  kDecimal = 16,
  kInt64s = 17,
  kInt64u = 18,
  kBitmap = 20,
  kIcon = 21,
  kPicture = 22,
  kUnknown = 255,
};
}  // namespace

VARTYPE FieldUtil::FieldValueTypeToVarType(LONG valueType) {
  switch (valueType) {
    case kInt8s: return VT_I1;
    case kInt8u: return VT_UI1;
    case kInt16s: return VT_I2;
    case kInt16u: return VT_UI2;
    case kInt32s: return VT_I4;
    case kInt32u: return VT_UI4;
    case kNumber:
    case kCurrency: return VT_R8;
    case kBoolean: return VT_BOOL;
    case kDate:
    case kTime:
    case kDateTime: return VT_DATE;
    case kString:
    case kTransientMemo:
    case kPersistentMemo: return VT_BSTR;
    case kBlob:
    case kBitmap:
    case kIcon:
    case kPicture: return VT_ARRAY | VT_UI1;
    case kDecimal:
    case kInt64s:
    case kInt64u: return VT_DECIMAL;
    default: return VT_ERROR;
  }
}

LONG FieldUtil::VarTypeToFieldValueType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return kInt8s;
    case VT_UI1: return kInt8u;
    case VT_I2: return kInt16s;
    case VT_UI2: return kInt16u;
    case VT_I4: return kInt32s;
    case VT_UI4: return kInt32u;
    case VT_R4:
    case VT_R8: return kNumber;
    case VT_CY: return kCurrency;
    case VT_BOOL: return kBoolean;
    case VT_DATE: return kDateTime;
    case VT_BSTR: return kString;
    case VT_DECIMAL: return kDecimal;
    case VT_ARRAY | VT_UI1: return kBlob;
    default: return kUnknown;
  }
}

bool FieldUtil::IsNumericValueType(LONG valueType) {
  return (valueType >= kInt8s && valueType <= kCurrency) || (valueType >= kDecimal && valueType <= kInt64u);
}

bool FieldUtil::IsDateTimeValueType(LONG valueType) {
  return valueType == kDate || valueType == kTime || valueType == kDateTime;
}

LONG FieldUtil::GetValueTypeSize(LONG valueType) {
  switch (valueType) {
    case kInt8s:
    case kInt8u: return 1;
    case kInt16s:
    case kInt16u:
    case kBoolean: return 2;
    case kInt32s:
    case kInt32u:
    case kDate:
    case kTime: return 4;
    case kNumber:
    case kCurrency:
    case kDateTime:
    case kDecimal:
    case kInt64s:
    case kInt64u: return 8;
    case kString: return 512;
    default: return 0;
  }
}
