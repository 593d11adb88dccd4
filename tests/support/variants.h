// Values for tests: VARIANTs of one type (the value cast to the member of that type; a bool is
// stored as VARIANT_TRUE or VARIANT_FALSE, any other value given for VT_BOOL as it is, so that a
// test can build a boolean the platform would not make itself) and dates of a calendar time.
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "atl/ccomvariant.h"
#include "com/com.h"

namespace quodex::test {

// The date of a calendar day and time; fails the test when it is no date.
inline DATE MakeDate(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&time, &date));
  return date;
}

template <class T>
CComVariant Typed(VARTYPE vt, T value) {
  CComVariant v;
  v.vt = vt;
  switch (vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(value); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
    case VT_I4: v.lVal = static_cast<LONG>(value); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(value); break;
    case VT_INT: v.intVal = static_cast<INT>(value); break;
    case VT_UINT: v.uintVal = static_cast<UINT>(value); break;
    case VT_I8: v.llVal = static_cast<LONGLONG>(value); break;
    case VT_UI8: v.ullVal = static_cast<ULONGLONG>(value); break;
    case VT_R4: v.fltVal = static_cast<FLOAT>(value); break;
    case VT_R8: v.dblVal = static_cast<DOUBLE>(value); break;
    case VT_DATE: v.date = static_cast<DATE>(value); break;
    case VT_CY: v.cyVal.int64 = static_cast<LONGLONG>(value); break;
    case VT_ERROR: v.scode = static_cast<SCODE>(value); break;
    case VT_BOOL:
      if constexpr (std::is_same_v<T, bool>) {
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        v.boolVal = static_cast<VARIANT_BOOL>(value);
      }
      break;
    default: ADD_FAILURE() << "no typed form for " << vt;
  }
  return v;
}

}  // namespace quodex::test
