/*
 * Copies, compares and persists the options of a date group. The part shared by all group options
 * goes first through the base, and the date condition follows as the one value added here.
 */
#include "datadef/dmdategroupoptions.h"

#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kDateConditionElement = u"DateCondition";

}  // namespace

HRESULT CDMDateGroupOptions::CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  CComPtr<IVDMDateGroupOptions> date;
  hr = AsOwnKind(other, date, equal, mode);
  // S_FALSE means the other object is of another kind and the comparison already has its answer,
  // so the caller gets S_OK.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  hr = CopyOrCompareBase(date, deep, equal, mode);
  if (FAILED(hr)) return hr;
  if (mode == kCopy) return date->put_DateCondition(m_dateCondition);
  // The base has already found a difference, which the date condition could not undo.
  if (*equal == VARIANT_FALSE) return S_OK;
  TvDateConditionEnum condition = tvDateConditionDaily;
  hr = date->get_DateCondition(&condition);
  if (FAILED(hr)) return hr;
  if (condition != m_dateCondition) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMDateGroupOptions::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  PersistDomBase(element, load, context);
  if (load) {
    ReadEnumText(element, kDateConditionElement, m_dateCondition, g_DateConditionEnumTagMap);
  } else {
    WriteEnumText(element, kDateConditionElement, m_dateCondition, g_DateConditionEnumTagMap, context);
  }
  return S_OK;
}

// Rejects a null pointer with E_POINTER; otherwise it cannot fail.
STDMETHODIMP CDMDateGroupOptions::get_DateCondition(TvDateConditionEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_dateCondition;
  return S_OK;
}

STDMETHODIMP CDMDateGroupOptions::put_DateCondition(TvDateConditionEnum newVal) {
  m_dateCondition = newVal;
  return S_OK;
}
