// Fixture of the group and group-options tests: the filter fixture with typed fields, the four
// kinds of options, condition formulas, groups, and a class whose creation is refused.
#pragma once

#include <gtest/gtest.h>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "test_filter_support.h"

namespace grouptest {

// Puts a class object for the class identifier whose every creation fails with E_OUTOFMEMORY
// into the process class table (ahead of the registered server) for as long as it lives.
class RefusedClass {
 public:
  explicit RefusedClass(REFCLSID clsid) {
    auto* factory = new CComObjectNoLock<CComClassFactory>();
    factory->SetVoid(reinterpret_cast<void*>(&Refuse));
    factory_ = factory;
    EXPECT_EQ(CoRegisterClassObject(clsid, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_), S_OK);
  }
  ~RefusedClass() {
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
  }
  RefusedClass(const RefusedClass&) = delete;
  RefusedClass& operator=(const RefusedClass&) = delete;

 private:
  static HRESULT Refuse(void*, REFIID, void** ppv) {
    *ppv = nullptr;
    return E_OUTOFMEMORY;
  }
  CComPtr<IUnknown> factory_;
  DWORD cookie_ = 0;
};

class GroupTest : public filtertest::FilterTest {
 protected:
  CComPtr<IVDMField> TypedField(const OLECHAR* name, TvFieldValueTypeEnum type) {
    CComPtr<IVDMField> field = DBField(name);
    EXPECT_EQ(field->put_Type(type), S_OK);
    return field;
  }

  CComPtr<IVDMGroupOptions> Plain() { return Create<IVDMGroupOptions>(CLSID_GroupOptions); }
  CComPtr<IVDMDateGroupOptions> Date(TvDateConditionEnum condition = tvDateConditionDaily) {
    CComPtr<IVDMDateGroupOptions> options = Create<IVDMDateGroupOptions>(CLSID_DateGroupOptions);
    EXPECT_EQ(options->put_DateCondition(condition), S_OK);
    return options;
  }
  CComPtr<IVDMBooleanGroupOptions> Boolean(TvBooleanConditionEnum condition = tvBooleanConditionToYes) {
    CComPtr<IVDMBooleanGroupOptions> options = Create<IVDMBooleanGroupOptions>(CLSID_BooleanGroupOptions);
    EXPECT_EQ(options->put_BooleanCondition(condition), S_OK);
    return options;
  }
  CComPtr<IVDMSpecifiedGroupOptions> Specified() {
    return Create<IVDMSpecifiedGroupOptions>(CLSID_SpecifiedGroupOptions);
  }

  // The options' map (made on first read) with a formula of that text under the id.
  CComPtr<IVDMGroupOptionsConditionFormulas> AddFormula(IVDMGroupOptions* options, const OLECHAR* text,
                                                        TvGroupOptionsConditionFormulaTypeEnum id =
                                                            tvGroupName) {
    CComPtr<IVDMDataConditionFormula> formula = Create<IVDMDataConditionFormula>(CLSID_DataConditionFormula);
    EXPECT_EQ(formula->put_Text(CComBSTR(text)), S_OK);
    CComPtr<IVDMGroupOptionsConditionFormulas> map = Formulas(options);
    EXPECT_EQ(map->put_Formula(id, formula), S_OK);
    return map;
  }
  static CComPtr<IVDMGroupOptionsConditionFormulas> Formulas(IVDMGroupOptions* options) {
    CComPtr<IVDMGroupOptionsConditionFormulas> map;
    EXPECT_EQ(options->get_ConditionFormulas(&map), S_OK);
    return map;
  }

  // Two filters of one range item each, over the field.
  CComPtr<IVDMFilters> TwoFilters(IVDMField* field) {
    CComPtr<IVDMFilters> filters = Create<IVDMFilters>(CLSID_Filters);
    CComPtr<IVDMFieldRangeFilterItem> low =
        Range(field, tvSelectionOperationLessThan, Values({CComVariant(100)}));
    CComPtr<IVDMFieldRangeFilterItem> band =
        Range(field, tvSelectionOperationInRange, Values({CComVariant(100), CComVariant(500)}), false);
    EXPECT_EQ(filters->Add(Filter({low}, u"Low")), S_OK);
    EXPECT_EQ(filters->Add(Filter({band}, u"Middle")), S_OK);
    return filters;
  }

  CComPtr<IVDMGroup> Group(IVDMField* field = nullptr) {
    CComPtr<IVDMGroup> group = Create<IVDMGroup>(CLSID_Group);
    if (field != nullptr) {
      EXPECT_EQ(group->put_ConditionField(field), S_OK);
    }
    return group;
  }
  static CComPtr<IVDMGroupOptions> OptionsOf(IVDMGroup* group) {
    CComPtr<IVDMGroupOptions> options;
    EXPECT_EQ(group->get_Options(&options), S_OK);
    return options;
  }
  static CComPtr<IVDMField> FieldOf(IVDMGroup* group) {
    CComPtr<IVDMField> field;
    EXPECT_EQ(group->get_ConditionField(&field), S_OK);
    return field;
  }
  // The ClassName of the options; "none" for NULL.
  static std::u16string KindOf(IVDMGroupOptions* options) {
    if (options == nullptr) return u"none";
    CComBSTR name;
    EXPECT_EQ(options->get_ClassName(&name), S_OK);
    return filtertest::Held(name).value_or(u"");
  }
  static TvDateConditionEnum DateConditionOf(IVDMGroupOptions* options) {
    CComQIPtr<IVDMDateGroupOptions> date(options);
    TvDateConditionEnum condition = static_cast<TvDateConditionEnum>(-1);
    if (date) {
      EXPECT_EQ(date->get_DateCondition(&condition), S_OK);
    }
    return condition;
  }
};

}  // namespace grouptest
