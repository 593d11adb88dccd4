/*
 * Searches the list in order by display name; FindField takes the index from Find and hands out
 * the field there.
 */
#include "fields/dmfields.h"

#include "foundation/dmbstr_x.h"

STDMETHODIMP CDMFields::Find(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale,
                             LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  // Tested after -1 is stored, so a caller that passes a NULL name still reads an index meaning
  // none.
  if (FieldName == nullptr) return E_POINTER;
  LONG count = 0;
  HRESULT hr = get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IVDMField> field;
    if (FAILED(hr = get_Item(i, &field))) return hr;
    if (!field) continue;
    CComBSTR name;
    if (FAILED(hr = field->get_DisplayName(DisplayNameType, Locale, &name))) return hr;
    if (name.Length() != 0 && DMBstr::IsEqual(name, FieldName, DMBstr::caseInsensitive)) {
      *pVal = i;
      return S_OK;
    }
  }
  return S_OK;
}

STDMETHODIMP CDMFields::FindField(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale,
                                  IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  LONG index = -1;
  const HRESULT hr = Find(FieldName, DisplayNameType, Locale, &index);
  if (FAILED(hr)) return hr;
  // Find reports a missing name with S_OK, so only the index tells whether there is a field to
  // fetch.
  if (index >= 0) get_Item(index, ppVal);
  return S_OK;
}
