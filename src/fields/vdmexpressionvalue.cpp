/*
 * Keeps an expression as plain text and passes it through unchanged. Both text methods go through
 * get_Expression, so a change there alters all three results.
 */
#include "fields/vdmexpressionvalue.h"

#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CVDMExpressionValue::CopyOrCompare(IVDMValue* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMExpressionValue> partner;
  HRESULT hr = DM_BEGIN_VALUE_COPY_OR_COMPARE(other, equal, mode, partner);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  // A copy ends here; the lines below serve comparison only.
  if (mode == kCopy) return partner->put_Expression(m_expression);
  CComBSTR theirs;
  hr = partner->get_Expression(&theirs);
  if (FAILED(hr)) return hr;
  // The flag is only ever lowered, so a match leaves it as the opening step set it.
  if (!DMBstr::IsEqual(m_expression, theirs)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CVDMExpressionValue::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (load) {
    CComBSTR expression;
    _xml_util::ReadString(element, u"Expression", &expression);
    // Detach hands the text over without a copy and Attach takes ownership of it. An element that
    // yields no text therefore clears the old expression.
    m_expression.Attach(expression.Detach());
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    _xml_util::WriteString(element, u"Expression", m_expression, context);
  }
  return S_OK;
}

STDMETHODIMP CVDMExpressionValue::ComputeText(BSTR* pbsText) { return get_Expression(pbsText); }

STDMETHODIMP CVDMExpressionValue::DisplayText(KpLocale /*Locale*/, BSTR* pbsText) { return get_Expression(pbsText); }

STDMETHODIMP CVDMExpressionValue::get_Expression(BSTR* pVal) { return DMGetText(m_expression, pVal); }

STDMETHODIMP CVDMExpressionValue::put_Expression(BSTR newVal) { return m_expression.AssignBSTR(newVal); }
