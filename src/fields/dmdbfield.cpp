/*
 * Adds a table alias to the shared field behaviour. The alias is copied, compared and persisted
 * after the shared members, and is put before the name to form the long name.
 */
#include "fields/dmdbfield.h"

#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMDBField::CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMDBField> field;
  HRESULT hr = CopyOrCompareField(other, deep, equal, mode, field);
  // An empty pointer means the shared part has already settled the outcome, so its code is final.
  if (!field) return hr;
  if (mode == kCopy) return field->put_TableAlias(m_tableAlias);
  CComBSTR mine;
  CComBSTR theirs;
  if (FAILED(hr = get_TableAlias(&mine)) || FAILED(hr = field->get_TableAlias(&theirs))) return hr;
  // Only a mismatch is written, so this step cannot turn an earlier unequal result into an equal
  // one.
  if (!DMBstr::IsEqual(mine, theirs, DMBstr::caseInsensitive)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMDBField::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistFieldDom(element, load, context);
  _xml_util::PersistStringMember(element, load, u"TableAlias", m_tableAlias, context);
  return S_OK;
}

STDMETHODIMP CDMDBField::get_LongName(KpLocale, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Avoids a leading separator: alias "Orders" and name "ID" give "Orders.ID", an empty alias
  // gives "ID".
  if (m_tableAlias.Length() == 0) return get_Name(pVal);
  return DMComBoundary([&]() -> HRESULT {
    *pVal = DMBstr::Concat(m_tableAlias, kSeparator, m_name);
    return S_OK;
  });
}

STDMETHODIMP CDMDBField::get_IsRecurring(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDMDBField::get_TableAlias(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return m_tableAlias.CopyTo(pVal);
}

STDMETHODIMP CDMDBField::put_TableAlias(BSTR newVal) { return m_tableAlias.AssignBSTR(newVal); }
