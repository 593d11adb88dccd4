/*
 * Adds the boolean condition to what the group options base copies, compares and persists. In both
 * CopyOrCompare and PersistDom the base part runs first and BooleanCondition follows, through the
 * other object's interface or the DOM element.
 */
#include "datadef/vdmbooleangroupoptions.h"

#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kBooleanConditionElement = u"BooleanCondition";

}  // namespace

HRESULT CVDMBooleanGroupOptions::CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  CComPtr<IVDMBooleanGroupOptions> boolean;
  hr = AsOwnKind(other, boolean, equal, mode);
  // S_FALSE means the other object is of another kind and the comparison is already answered, so
  // the caller sees S_OK; real failures pass through unchanged.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  hr = CopyOrCompareBase(boolean, deep, equal, mode);
  if (FAILED(hr)) return hr;
  // A copy ends here, so the lines below, which read *equal, serve the comparison only.
  if (mode == kCopy) return boolean->put_BooleanCondition(m_booleanCondition);
  // A difference found by the base is final, and the condition need not be fetched.
  if (*equal == VARIANT_FALSE) return S_OK;
  TvBooleanConditionEnum condition = tvBooleanConditionToYes;
  hr = boolean->get_BooleanCondition(&condition);
  if (FAILED(hr)) return hr;
  if (condition != m_booleanCondition) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CVDMBooleanGroupOptions::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  PersistDomBase(element, load, context);
  if (load) {
    ReadEnumText(element, kBooleanConditionElement, m_booleanCondition, g_BooleanConditionEnumTagMap);
  } else {
    WriteEnumText(element, kBooleanConditionElement, m_booleanCondition, g_BooleanConditionEnumTagMap, context);
  }
  return S_OK;
}

STDMETHODIMP CVDMBooleanGroupOptions::get_BooleanCondition(TvBooleanConditionEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_booleanCondition;
  return S_OK;
}

STDMETHODIMP CVDMBooleanGroupOptions::put_BooleanCondition(TvBooleanConditionEnum newVal) {
  m_booleanCondition = newVal;
  return S_OK;
}
