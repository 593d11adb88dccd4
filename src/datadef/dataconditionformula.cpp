/*
 * Keeps one formula as a syntax, a text and a null treatment, and copies, compares and persists
 * them in that order. CopyOrCompare works on the other object through its interface and on this
 * one through its members. The enum values go to documents as tag texts through the tag maps,
 * while the formula text is stored as it is.
 */
#include "datadef/dataconditionformula.h"

#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kSyntaxElement = u"Syntax";
constexpr LPCOLESTR kTextElement = u"Text";
constexpr LPCOLESTR kNullTreatmentElement = u"FormulaNullTreatment";

}  // namespace

HRESULT CDataConditionFormula::CopyOrCompare(IVDMDataConditionFormula* other, BOOL /*deep*/, VARIANT_BOOL* equal,
                                             int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero;
    // A getter that fails makes the whole comparison fail with its code; it is not reported as a
    // difference.
    hr = other->get_Syntax(&syntax);
    if (FAILED(hr)) return hr;
    // The first difference settles the answer, so the text is fetched only when the syntaxes
    // agree.
    if (syntax != m_syntax) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    CComBSTR text;
    hr = other->get_Text(&text);
    if (FAILED(hr)) return hr;
    if (!DMBstr::IsEqual(text, m_text, DMBstr::caseSensitive)) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    TvFormulaNullTreatmentEnum treatment = tvTreatNullAsException;
    hr = other->get_FormulaNullTreatment(&treatment);
    if (FAILED(hr)) return hr;
    // Last test: equal is only ever lowered here, so the "equal" outcome is the value present
    // after DM_BEGIN_COPY_OR_COMPARE.
    if (treatment != m_nullTreatment) *equal = VARIANT_FALSE;
    return S_OK;
  }

  hr = other->put_Syntax(m_syntax);
  if (FAILED(hr)) return hr;
  // A failure here leaves the other object with the new syntax and its former text and null
  // treatment, since nothing is rolled back.
  hr = other->put_Text(m_text);
  if (FAILED(hr)) return hr;
  return other->put_FormulaNullTreatment(m_nullTreatment);
}

HRESULT CDataConditionFormula::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    // The member is passed as both target and fallback: a text that cannot be mapped leaves its
    // present value.
    ReadEnumText(element, kSyntaxElement, m_syntax, g_FormulaSyntaxEnumTagMap);
    ReadString(element, kTextElement, &m_text.m_str);
    ReadEnumText(element, kNullTreatmentElement, m_nullTreatment, g_FormulaNullTreatmentEnumTagMap);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteEnumText(element, kSyntaxElement, m_syntax, g_FormulaSyntaxEnumTagMap, context);
  WriteString(element, kTextElement, m_text, context);
  WriteEnumText(element, kNullTreatmentElement, m_nullTreatment, g_FormulaNullTreatmentEnumTagMap, context);
  return S_OK;
}

STDMETHODIMP CDataConditionFormula::get_Syntax(TvFormulaSyntaxEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_syntax;
  return S_OK;
}

STDMETHODIMP CDataConditionFormula::put_Syntax(TvFormulaSyntaxEnum newVal) {
  m_syntax = newVal;
  return S_OK;
}

STDMETHODIMP CDataConditionFormula::get_Text(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Null is a valid answer, returned with S_OK, which keeps it apart from the null that goes with
  // E_OUTOFMEMORY below. A held text is duplicated by length, so embedded null characters survive,
  // and the caller must free the copy.
  if (!m_text) return S_OK;
  *pVal = ::SysAllocStringLen(m_text, m_text.Length());
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDataConditionFormula::put_Text(BSTR newVal) { return m_text.AssignBSTR(newVal); }

STDMETHODIMP CDataConditionFormula::get_FormulaNullTreatment(TvFormulaNullTreatmentEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_nullTreatment;
  return S_OK;
}

STDMETHODIMP CDataConditionFormula::put_FormulaNullTreatment(TvFormulaNullTreatmentEnum newVal) {
  m_nullTreatment = newVal;
  return S_OK;
}
