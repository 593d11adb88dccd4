// The special types: what setting each one names the field, and a type the field does not know.
#include <gtest/gtest.h>

#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Show;

namespace {

// Drives special fields through their COM interface to pin down what a put of the special type
// changes. A number from the known range overwrites name, value type and length together, while a
// number outside it resets only the name and leaves the other two as they were. Both tests
// therefore give the field other values before the put under test, so that a value left over from
// earlier can be told from one the put wrote. Each table row and each unknown number gets its own
// field, so nothing carries over between them.
class SpecialFieldTest : public FieldTest {};

TEST_F(SpecialFieldTest, EachSpecialTypeGivesItsNameValueTypeAndLength) {
  struct Row {
    int type;
    const char16_t* name;
    TvFieldValueTypeEnum valueType;
    LONG length;
  };
  constexpr TvFieldValueTypeEnum u32 = tvFieldValueTypeInt32uField, text = tvFieldValueTypeStringField,
                                 date = tvFieldValueTypeDateField, time = tvFieldValueTypeTimeField;
  // Types 0 and 8 both give "RecordNumber", so the name alone does not identify the type. That is
  // why each row also reads the number back.
  const Row rows[] = {
      {0, u"RecordNumber", u32, 4},       {1, u"GroupPath", text, 512},
      {2, u"PrintDate", date, 4},          {3, u"PrintTime", time, 4},
      {4, u"ModificationDate", date, 4},   {5, u"ModificationTime", time, 4},
      {6, u"DataDate", date, 4},           {7, u"DataTime", time, 4},
      {8, u"RecordNumber", u32, 4},        {9, u"PageNumber", u32, 4},
      {10, u"GroupNumber", u32, 4},        {11, u"TotalPageCount", u32, 4},
      {12, u"ReportTitle", text, 512},     {13, u"ReportComments", text, 512},
      {14, u"RecordSelection", text, 512}, {15, u"GroupSelection", text, 512},
      {16, u"FileName", text, 512},        {17, u"FileAuthor", text, 512},
      {18, u"FileCreationDate", date, 4},  {19, u"PageNofM", text, 512},
      {20, u"ReportPath", text, 512},      {21, u"RecordGroupNamePath", text, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    // Set over another type first: every member follows the last one.
    CComPtr<IVDMSpecialField> field = Special(row.type == 9 ? tvSpecialFieldTypeReportTitle : tvSpecialFieldTypePageNumber);
    ASSERT_EQ(field->put_SpecialType(static_cast<TvSpecialFieldTypeEnum>(row.type)), S_OK);
    TvSpecialFieldTypeEnum special = tvSpecialFieldTypeRecordKey;
    CComBSTR name, formula;
    TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
    // No row expects -1, so a get_Length that returned S_OK without writing its output would still
    // fail.
    LONG length = -1;
    EXPECT_EQ(field->get_SpecialType(&special), S_OK);
    EXPECT_EQ(field->get_Name(&name), S_OK);
    EXPECT_EQ(field->get_Type(&type), S_OK);
    EXPECT_EQ(field->get_Length(&length), S_OK);
    EXPECT_EQ(field->get_FormulaForm(&formula), S_OK);
    EXPECT_EQ(special, row.type);
    EXPECT_EQ(Show(name), row.name);
    EXPECT_EQ(Show(formula), row.name) << "no braces";
    EXPECT_EQ(type, row.valueType);
    EXPECT_EQ(length, row.length);
  }
}

TEST_F(SpecialFieldTest, AnUnknownTypeRenamesTheFieldAndKeepsTypeAndLength) {
  // 22 is the first number past the table's last row, and -1 is what a field reports before any
  // type was put.
  for (int unknown : {30, -1, 22}) {
    CComPtr<IVDMSpecialField> field = Create<IVDMSpecialField>(CLSID_SpecialField);
    // These two puts must precede put_SpecialType, since a known type would overwrite them. 99 is
    // neither of the table's lengths (4 and 512), so finding it afterwards shows that the length
    // was left alone.
    ASSERT_EQ(field->put_Type(tvFieldValueTypeCurrencyField), S_OK);
    ASSERT_EQ(field->put_Length(99), S_OK);
    ASSERT_EQ(field->put_SpecialType(static_cast<TvSpecialFieldTypeEnum>(unknown)), S_OK);
    CComBSTR name;
    TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
    LONG length = 0;
    TvSpecialFieldTypeEnum special = tvSpecialFieldTypeRecordKey;
    field->get_Name(&name);
    field->get_Type(&type);
    field->get_Length(&length);
    field->get_SpecialType(&special);
    EXPECT_EQ(Show(name), u"SpecialField") << unknown;
    EXPECT_EQ(type, tvFieldValueTypeCurrencyField);
    EXPECT_EQ(length, 99);
    // The unknown number is stored as given, neither refused nor replaced by a default.
    EXPECT_EQ(special, unknown);
  }
  CComPtr<IVDMSpecialField> fresh = Create<IVDMSpecialField>(CLSID_SpecialField);
  TvSpecialFieldTypeEnum special = tvSpecialFieldTypeRecordKey;
  EXPECT_EQ(fresh->get_SpecialType(&special), S_OK);
  EXPECT_EQ(special, -1);
  EXPECT_EQ(fresh->get_SpecialType(nullptr), E_POINTER);
}

}  // namespace
