/*
 * Searches the collection by index through its own get_Count and get_Item, matching each condition
 * field's display text against a name, so list order decides between groups with equal texts.
 */
#include "datadef/dmgroups.h"

#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"

HRESULT CDMGroups::FindGroup(BSTR name, TvFieldDisplayNameTypeEnum form, KpLocale locale, IVDMGroup** ppGroup) {
  return DMComBoundary([&]() -> HRESULT {
    // Keeps the match across iterations and also ends the loop; Detach later hands its reference
    // to the caller.
    CComPtr<IVDMGroup> found;
    LONG count = 0;
    HRESULT hr = get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count && !found; ++i) {
      CComPtr<IVDMGroup> group;
      hr = get_Item(i, &group);
      if (FAILED(hr)) return hr;
      CComPtr<IVDMField> field;
      if (group) {
        hr = group->get_ConditionField(&field);
        if (FAILED(hr)) return hr;
      }
      if (!field) continue;
      CComBSTR text;
      hr = field->get_DisplayName(form, locale, &text);
      if (FAILED(hr)) return hr;
      if (DMBstr::IsEqual(text, name, DMBstr::caseSensitive)) found = group;
    }
    if (ppGroup == nullptr) return E_POINTER;
    *ppGroup = found.Detach();
    return S_OK;
  });
}
