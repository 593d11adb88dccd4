// What the name builders of the fields that name groups (group-name and summary fields) share:
// the display name of a field they show, and the date grouping of a group.
#pragma once

#include "atl/atlbase.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "foundation/dm_error_x.h"
#include "foundation/objectnesting.h"
#include "quodex_i.h"

namespace DMFieldNameText {

// The field's display name of the form in the locale. A failure gives no text, except objects
// whose names lead back into themselves (PERSIST_E_NESTING_TOO_DEEP), which is raised with its
// error information so that the whole name fails.
inline CComBSTR DisplayNameOf(IVDMField* field, TvFieldDisplayNameTypeEnum form, KpLocale locale) {
  CComBSTR text;
  if (field == nullptr) return text;
  const HRESULT hr = field->get_DisplayName(form, locale, &text);
  if (hr == PERSIST_E_NESTING_TOO_DEEP) throw DMError::MakeComError(hr);
  if (FAILED(hr)) text.Empty();
  return text;
}

// True, with the date condition of the group's options, when the condition field holds dates,
// times or date-times and the options are date options; false otherwise (a failing read
// included). The condition is not checked against the known values.
inline bool DateConditionOf(IVDMField* conditionField, IVDMGroup* group, TvDateConditionEnum* condition) {
  if (conditionField == nullptr || group == nullptr) return false;
  TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
  if (FAILED(conditionField->get_Type(&type))) return false;
  if (type != tvFieldValueTypeDateField && type != tvFieldValueTypeTimeField && type != tvFieldValueTypeDateTimeField)
    return false;
  CComPtr<IVDMGroupOptions> options;
  if (FAILED(group->get_Options(&options)) || !options) return false;
  CComQIPtr<IVDMDateGroupOptions> dateOptions(options);
  return dateOptions && SUCCEEDED(dateOptions->get_DateCondition(condition));
}

}  // namespace DMFieldNameText
