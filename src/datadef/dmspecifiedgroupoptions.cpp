/*
 * Holds the filter list and the settings for records that no filter selects, and copies, compares
 * and persists them after the group options base has handled its own part. The list is made lazily
 * by its getter; copying and saving use the held pointer instead, so an absent list stays absent.
 * FinalConstruct supplies the default name, which a later load or put replaces.
 */
#include "datadef/dmspecifiedgroupoptions.h"

#include "foundation/dm_error_x.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr UINT kOthersStringId = 101;
constexpr LPCOLESTR kNameElement = u"UnspecifiedValuesName";
constexpr LPCOLESTR kTypeElement = u"UnspecifiedValuesType";
constexpr LPCOLESTR kFiltersElement = u"SpecifiedValueFilters";

}  // namespace

HRESULT CDMSpecifiedGroupOptions::FinalConstruct() noexcept {
  const HRESULT hr = CDMObjectRoot<CDMSpecifiedGroupOptions>::FinalConstruct();
  if (FAILED(hr)) return hr;
  return DMComBoundaryCodeOnly([&]() -> HRESULT {
    // Loads straight into the raw string pointer, which is still NULL in a new object, so no
    // earlier string is lost.
    DMError::LoadResString(0, kOthersStringId, &m_unspecifiedValuesName.m_str);
    return S_OK;
  });
}

HRESULT CDMSpecifiedGroupOptions::CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  CComPtr<IVDMSpecifiedGroupOptions> specified;
  hr = AsOwnKind(other, specified, equal, mode);
  // Here S_FALSE is the answer for a comparison with another kind, already settled as unequal, and
  // is reported as S_OK.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  hr = CopyOrCompareBase(specified, deep, equal, mode);
  if (FAILED(hr)) return hr;

  if (mode == kCopy) {
    hr = specified->put_UnspecifiedValuesName(m_unspecifiedValuesName);
    if (FAILED(hr)) return hr;
    hr = specified->put_UnspecifiedValuesType(m_unspecifiedValuesType);
    if (FAILED(hr)) return hr;
    CComPtr<IVDMFilters> filters = m_specifiedValueFilters;
    if (deep && m_specifiedValueFilters) {
      // The pointer must be empty before its address goes to Clone, otherwise the reference to the
      // held list would be overwritten and leaked.
      filters.Release();
      hr = m_specifiedValueFilters->Clone(VARIANT_TRUE, &filters);
      if (FAILED(hr)) return hr;
    }
    return specified->put_SpecifiedValueFilters(filters);
  }

  // The base may already have found a difference. Leaving here, or after the name or type, also
  // avoids the filter getters below, which would create lists just to compare them.
  if (*equal == VARIANT_FALSE) return S_OK;
  CComBSTR name;
  hr = specified->get_UnspecifiedValuesName(&name);
  if (FAILED(hr)) return hr;
  if (!DMBstr::IsEqual(name, m_unspecifiedValuesName, DMBstr::caseSensitive)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  TvUnspecifiedValuesTypeEnum type = tvUnspecifiedValuesTypeMergeValues;
  hr = specified->get_UnspecifiedValuesType(&type);
  if (FAILED(hr)) return hr;
  if (type != m_unspecifiedValuesType) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  CComPtr<IVDMFilters> mine;
  CComPtr<IVDMFilters> theirs;
  // Uses the getter rather than the member, so a list not yet made is compared as a new one; a
  // NULL member alone is therefore no difference.
  hr = get_SpecifiedValueFilters(&mine);
  if (FAILED(hr)) return hr;
  hr = specified->get_SpecifiedValueFilters(&theirs);
  if (FAILED(hr)) return hr;
  if (!ObjectsEqual<IVDMFilters>(mine, theirs)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMSpecifiedGroupOptions::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  PersistDomBase(element, load, context);
  if (load) {
    ReadString(element, kNameElement, &m_unspecifiedValuesName.m_str);
    ReadEnumText(element, kTypeElement, m_unspecifiedValuesType, g_UnspecifiedValuesTypeEnumTagMap);
    // Dropping the old list first means that a missing element leaves NULL, and the getter makes a
    // fresh list later. It also keeps QueryInterface from overwriting a live reference.
    m_specifiedValueFilters.Release();
    CComPtr<IUnknown> object;
    ReadObject(element, kFiltersElement, &object, nullptr, context);
    // An object that is not a filter list leaves the member NULL, and the load still succeeds.
    if (object) object->QueryInterface(IID_IVDMFilters, reinterpret_cast<void**>(&m_specifiedValueFilters));
    return S_OK;
  }
  WriteString(element, kNameElement, m_unspecifiedValuesName, context);
  WriteEnumText(element, kTypeElement, m_unspecifiedValuesType, g_UnspecifiedValuesTypeEnumTagMap, context);
  WriteObject(element, kFiltersElement, static_cast<IUnknown*>(m_specifiedValueFilters), context);
  return S_OK;
}

STDMETHODIMP CDMSpecifiedGroupOptions::get_UnspecifiedValuesName(BSTR* pVal) {
  return DMGetText(m_unspecifiedValuesName, pVal);
}

STDMETHODIMP CDMSpecifiedGroupOptions::put_UnspecifiedValuesName(BSTR newVal) {
  return m_unspecifiedValuesName.AssignBSTR(newVal);
}

STDMETHODIMP CDMSpecifiedGroupOptions::get_UnspecifiedValuesType(TvUnspecifiedValuesTypeEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_unspecifiedValuesType;
  return S_OK;
}

STDMETHODIMP CDMSpecifiedGroupOptions::put_UnspecifiedValuesType(TvUnspecifiedValuesTypeEnum newVal) {
  m_unspecifiedValuesType = newVal;
  return S_OK;
}

STDMETHODIMP CDMSpecifiedGroupOptions::get_SpecifiedValueFilters(IVDMFilters** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_specifiedValueFilters, CLSID_Filters, u"Filters", ppVal);
}

STDMETHODIMP CDMSpecifiedGroupOptions::put_SpecifiedValueFilters(IVDMFilters* newVal) {
  // The smart pointer takes its own reference and releases the old list. The list is shared with
  // the caller, so later changes to it show here too.
  m_specifiedValueFilters = newVal;
  return S_OK;
}
