// What the tests of the group-name and summary fields share: the field fixture, makers of
// groups, options and the two fields, and name readers. Groups get their Options put
// explicitly after their ConditionField, replacing the default options a Group makes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_field_support.h"

namespace fieldtest {

inline constexpr KpLocale kEnglish = static_cast<KpLocale>(1033);
inline constexpr HRESULT kNestingTooDeep = static_cast<HRESULT>(0x8004D820);

// A name, or the failing code as text, so that a table row shows what came instead.
struct NameResult {
  HRESULT hr;
  std::u16string text;
};

class GroupFieldTest : public FieldTest {
 protected:
  CComPtr<IVDMDBField> TypedField(const OLECHAR* name, TvFieldValueTypeEnum type, const OLECHAR* alias = nullptr) {
    CComPtr<IVDMDBField> field = DBField(name, alias);
    EXPECT_EQ(field->put_Type(type), S_OK);
    return field;
  }

  CComPtr<IVDMGroupOptions> PlainOptions() { return Create<IVDMGroupOptions>(CLSID_GroupOptions); }
  CComPtr<IVDMGroupOptions> DateOptions(TvDateConditionEnum condition) {
    CComPtr<IVDMDateGroupOptions> options = Create<IVDMDateGroupOptions>(CLSID_DateGroupOptions);
    EXPECT_EQ(options->put_DateCondition(condition), S_OK);
    return CComPtr<IVDMGroupOptions>(options);
  }

  CComPtr<IVDMGroup> Group(IVDMField* conditionField, IVDMGroupOptions* options) {
    CComPtr<IVDMGroup> group = Create<IVDMGroup>(CLSID_Group);
    EXPECT_EQ(group->put_ConditionField(conditionField), S_OK);
    EXPECT_EQ(group->put_Options(options), S_OK);
    return group;
  }

  CComPtr<IVDMGroupNameField> GroupName(IVDMGroup* group) {
    CComPtr<IVDMGroupNameField> field = Create<IVDMGroupNameField>(CLSID_GroupNameField);
    EXPECT_EQ(field->put_Group(group), S_OK);
    return field;
  }

  CComPtr<IVDMSummaryField> Summary(IVDMField* summarized, TvSummaryOperationEnum operation,
                                    IVDMGroup* group = nullptr, IVDMGroup* secondGroup = nullptr) {
    CComPtr<IVDMSummaryField> field = Create<IVDMSummaryField>(CLSID_SummaryField);
    EXPECT_EQ(field->put_SummarizedField(summarized), S_OK);
    EXPECT_EQ(field->put_Operation(operation), S_OK);
    EXPECT_EQ(field->put_Group(group), S_OK);
    EXPECT_EQ(field->put_SecondGroup(secondGroup), S_OK);
    return field;
  }

  static NameResult DisplayName(IVDMField* field, TvFieldDisplayNameTypeEnum type, KpLocale locale) {
    CComBSTR name;
    const HRESULT hr = field->get_DisplayName(type, locale, &name);
    return {hr, Show(name)};
  }
  static std::u16string ShortName(IVDMField* field, KpLocale locale = kpLocaleNeutral) {
    CComBSTR name;
    EXPECT_EQ(field->get_ShortName(locale, &name), S_OK);
    return Show(name);
  }

  // The description of the thread's error information; fails the test when there is none.
  static std::u16string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
    if (!info) {
      ADD_FAILURE() << "no error information";
      return u"";
    }
    CComBSTR description;
    info->GetDescription(&description);
    return Show(description);
  }
};

}  // namespace fieldtest
