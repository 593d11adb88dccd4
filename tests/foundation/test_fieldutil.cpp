// Field value types and the VARIANT types of their values.
#include <gtest/gtest.h>

#include "foundation/fieldutil.h"

namespace {

// The cast makes no range check, so the tables below can pass numbers outside the known value
// types, such as -1 and 101, and pin down what the helpers answer for them.
TvFieldValueTypeEnum T(LONG value) { return static_cast<TvFieldValueTypeEnum>(value); }

TEST(FieldUtil, ValueTypeToVarType) {
  struct Case {
    LONG valueType;
    VARTYPE vt;
  };
  // Several value types share one VARTYPE: 9, 10 and 15 give VT_DATE, and 11, 12 and 13 give
  // VT_BSTR. VT_ERROR is the answer where no mapping applies, both for 19 and 23 to 25 and for
  // numbers such as -1 or 100.
  const Case cases[] = {
      {0, VT_I1},     {1, VT_UI1},          {2, VT_I2},           {3, VT_UI2},          {4, VT_I4},
      {5, VT_UI4},    {6, VT_R8},           {7, VT_R8},           {8, VT_BOOL},         {9, VT_DATE},
      {10, VT_DATE},  {11, VT_BSTR},        {12, VT_BSTR},        {13, VT_BSTR},        {14, VT_ARRAY | VT_UI1},
      {15, VT_DATE},  {16, VT_DECIMAL},     {17, VT_DECIMAL},     {18, VT_DECIMAL},     {19, VT_ERROR},
      {20, VT_ARRAY | VT_UI1}, {21, VT_ARRAY | VT_UI1}, {22, VT_ARRAY | VT_UI1}, {23, VT_ERROR}, {24, VT_ERROR},
      {25, VT_ERROR}, {100, VT_ERROR},      {101, VT_ERROR},      {255, VT_ERROR},      {-1, VT_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(c.vt, FieldUtil::FieldValueTypeToVarType(T(c.valueType))) << c.valueType;
}

TEST(FieldUtil, VarTypeToValueType) {
  struct Case {
    VARTYPE vt;
    LONG valueType;
  };
  // 255 is the fallback. Flags count as part of the type: VT_ARRAY | VT_UI1 gives 14 but VT_ARRAY
  // | VT_I4 gives 255, and VT_BYREF | VT_I4 gives 255 although plain VT_I4 gives 4.
  const Case cases[] = {
      {VT_I1, 0},       {VT_UI1, 1},         {VT_I2, 2},          {VT_UI2, 3},   {VT_I4, 4},
      {VT_UI4, 5},      {VT_R4, 6},          {VT_R8, 6},          {VT_CY, 7},    {VT_BOOL, 8},
      {VT_DATE, 15},    {VT_BSTR, 11},       {VT_DECIMAL, 16},    {VT_ARRAY | VT_UI1, 14},
      {VT_EMPTY, 255},  {VT_NULL, 255},      {VT_ERROR, 255},     {VT_I8, 255},  {VT_UI8, 255},
      {VT_DISPATCH, 255}, {VT_UNKNOWN, 255}, {VT_VARIANT, 255},   {VT_ARRAY | VT_I4, 255},
      {VT_BYREF | VT_I4, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valueType, static_cast<LONG>(FieldUtil::VarTypeToFieldValueType(c.vt))) << c.vt;
}

TEST(FieldUtil, RoundTripKeepsOnlyTheTypesAVariantCanTell) {
  // Value types whose VARIANT type maps back to themselves; the others collapse (time and
  // date to date-time, currency to number, the 64-bit integers to decimal, pictures to blob).
  for (LONG t = 0; t <= 25; ++t) {
    // For example, 7 goes to VT_R8 and comes back as 6, since VT_R8 does not tell 6 and 7 apart.
    const LONG back = FieldUtil::VarTypeToFieldValueType(FieldUtil::FieldValueTypeToVarType(T(t)));
    switch (t) {
      case 7: EXPECT_EQ(6, back); break;
      case 9: case 10: EXPECT_EQ(15, back); break;
      case 12: case 13: EXPECT_EQ(11, back); break;
      case 17: case 18: EXPECT_EQ(16, back); break;
      case 20: case 21: case 22: EXPECT_EQ(14, back); break;
      case 19: case 23: case 24: case 25: EXPECT_EQ(255, back); break;
      default: EXPECT_EQ(t, back) << t;
    }
  }
}

TEST(FieldUtil, Classification) {
  // The range starts below 0 and ends above 255, so both predicates are also checked to be false
  // outside the known types.
  for (LONG t = -1; t <= 256; ++t) {
    const bool numeric = (t >= 0 && t <= 7) || (t >= 16 && t <= 18);
    const bool dateTime = t == 9 || t == 10 || t == 15;
    EXPECT_EQ(numeric, FieldUtil::IsNumericValueType(T(t))) << t;
    EXPECT_EQ(dateTime, FieldUtil::IsDateTimeValueType(T(t))) << t;
  }
  EXPECT_TRUE(FieldUtil::IsEmptyOrNull(VT_EMPTY));
  EXPECT_TRUE(FieldUtil::IsEmptyOrNull(VT_NULL));
  EXPECT_FALSE(FieldUtil::IsEmptyOrNull(VT_I4));
  // The whole VARTYPE is compared, so a by-reference flag on VT_EMPTY makes the answer false.
  EXPECT_FALSE(FieldUtil::IsEmptyOrNull(VT_BYREF | VT_EMPTY));
}

TEST(FieldUtil, DefaultByteLengths) {
  struct Case {
    LONG valueType;
    LONG size;
  };
  // The size cannot be derived from the VARTYPE: 9 and 15 both map to VT_DATE but take 4 and 8
  // bytes, and 11 has a default of 512 where 12 and 13 give 0.
  const Case cases[] = {
      {0, 1},  {1, 1},  {2, 2},  {3, 2},  {8, 2},  {4, 4},   {5, 4},  {9, 4},   {10, 4},  {6, 8},
      {7, 8},  {15, 8}, {16, 8}, {17, 8}, {18, 8}, {11, 512}, {12, 0}, {13, 0}, {14, 0},  {19, 0},
      {20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0}, {25, 0},  {100, 0}, {255, 0}, {-1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.size, FieldUtil::GetValueTypeSize(T(c.valueType))) << c.valueType;
}

}  // namespace
