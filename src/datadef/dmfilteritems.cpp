/*
 * Searches a filter item list for one particular object, walking up from index 0 and passing over
 * items that cannot be read.
 */
#include "datadef/dmfilteritems.h"

HRESULT CDMFilterItems::IndexOfObject(IVDMFilterItem* item, LONG* pIndex) {
  if (pIndex == nullptr) return E_POINTER;
  *pIndex = -1;
  LONG count = 0;
  const HRESULT hr = get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IVDMFilterItem> candidate;
    if (SUCCEEDED(get_Item(i, &candidate)) && IsSameObject(candidate, item)) {
      *pIndex = i;
      return S_OK;
    }
  }
  return S_FALSE;
}
