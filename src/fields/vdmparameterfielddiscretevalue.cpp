/*
 * Pairs a held VARIANT with the description from the base class. Copying, comparing, loading and
 * saving handle the description first and then the value, while the two texts are built from the
 * value alone.
 */
#include "fields/vdmparameterfielddiscretevalue.h"

#include "fields/valuetext.h"
#include "foundation/persistdom.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"

HRESULT CVDMParameterFieldDiscreteValue::CopyOrCompare(IVDMValue* other, BOOL /*deep*/, VARIANT_BOOL* equal,
                                                       int mode) {
  CComPtr<IVDMParameterFieldDiscreteValue> partner;
  HRESULT hr = DM_BEGIN_VALUE_COPY_OR_COMPARE(other, equal, mode, partner);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  hr = CopyOrCompareDescription(partner, equal, mode);
  // S_FALSE ends the call as a success before the value is looked at. When copying, a failure
  // further on does not undo a description already passed to the partner.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  return CopyOrCompareHeldValue(partner.p, m_value, equal, mode);
}

HRESULT CVDMParameterFieldDiscreteValue::PersistDom(IXMLDOMElement* element, BOOL load,
                                                    ISPersistXmlContext* context) {
  if (load) {
    PersistDescriptionDom(element, load, context);
    _xml_util::ReadVariant(element, u"Value", &m_value, nullptr, context);
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    PersistDescriptionDom(element, load, context);
    _xml_util::WriteVariant(element, u"Value", m_value, context);
  }
  return S_OK;
}

// The text carries the type: the string 5 gives "5" in quotes, the integer 5 gives bare 5.
STDMETHODIMP CVDMParameterFieldDiscreteValue::ComputeText(BSTR* pbsText) {
  return ComputeVariantText(m_value, pbsText);
}

STDMETHODIMP CVDMParameterFieldDiscreteValue::DisplayText(KpLocale Locale, BSTR* pbsText) {
  return GetVariantDisplayText(static_cast<LCID>(Locale), m_value, pbsText);
}
