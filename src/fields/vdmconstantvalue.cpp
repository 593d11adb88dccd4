/*
 * Holds one VARIANT and works out both texts from it on each call, so a newly put value shows at
 * once.
 */
#include "fields/vdmconstantvalue.h"

#include "fields/valuetext.h"
#include "foundation/persistdom.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"

HRESULT CVDMConstantValue::CopyOrCompare(IVDMValue* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMConstantValue> partner;
  HRESULT hr = DM_BEGIN_VALUE_COPY_OR_COMPARE(other, equal, mode, partner);
  // S_FALSE means the opening step has already settled the call, so it becomes S_OK and the held
  // values are not visited.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  return CopyOrCompareHeldValue(partner.p, m_value, equal, mode);
}

HRESULT CVDMConstantValue::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (load) {
    _xml_util::ReadVariant(element, u"Value", &m_value, nullptr, context);
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    _xml_util::WriteVariant(element, u"Value", m_value, context);
  }
  return S_OK;
}

// A held string a"b comes out here as "a""b", while DisplayText gives it back unquoted as a"b.
STDMETHODIMP CVDMConstantValue::ComputeText(BSTR* pbsText) { return ComputeVariantText(m_value, pbsText); }

STDMETHODIMP CVDMConstantValue::DisplayText(KpLocale Locale, BSTR* pbsText) {
  return GetVariantDisplayText(static_cast<LCID>(Locale), m_value, pbsText);
}

STDMETHODIMP CVDMConstantValue::get_Value(VARIANT* pVal) { return DMGetHeldValue(m_value, pVal); }

STDMETHODIMP CVDMConstantValue::put_Value(VARIANT newVal) { return DMPutHeldValue(m_value, newVal); }
