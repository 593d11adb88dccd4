/*
 * Looks up tables by alias: one method searches in index order for the position, and the other
 * turns that position into the table.
 */
#include "schema/dmtables.h"

#include "foundation/dmbstr_x.h"

STDMETHODIMP CDMTables::FindByAlias(BSTR AliasName, LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  if (AliasName == nullptr) return S_OK;
  LONG count = 0;
  HRESULT hr = get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IVDMTable> table;
    // A failure ends the search, so a match further on is not reported.
    if (FAILED(hr = get_Item(i, &table))) return hr;
    if (!table) continue;
    CComBSTR alias;
    if (FAILED(hr = table->get_Alias(&alias))) return hr;
    // The length test keeps an empty name from matching a table without an alias.
    if (alias.Length() != 0 && DMBstr::IsEqual(alias, AliasName, DMBstr::caseInsensitive)) {
      *pVal = i;
      return S_OK;
    }
  }
  return S_OK;
}

STDMETHODIMP CDMTables::FindTableByAlias(BSTR AliasName, IVDMTable** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  LONG index = -1;
  const HRESULT hr = FindByAlias(AliasName, &index);
  if (FAILED(hr)) return hr;
  // Nothing found: the item getter refuses -1 and leaves the result NULL.
  get_Item(index, ppVal);
  return S_OK;
}
