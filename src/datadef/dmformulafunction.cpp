/*
 * Holds the two texts of a formula function and copies, compares, loads and saves them. The other
 * function is reached only through its interface, so each text passes through the same getters and
 * setters that outside callers use.
 */
#include "datadef/dmformulafunction.h"

#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// Load and save share these names, and the element map in the header repeats them as literals, so
// a renamed element has to change in both places.
constexpr LPCOLESTR kNameElement = u"Name";
constexpr LPCOLESTR kTemplateElement = u"Template";

}  // namespace

STDMETHODIMP CDMFormulaFunction::get_Name(BSTR* pVal) { return DMGetText(m_name, pVal); }

STDMETHODIMP CDMFormulaFunction::put_Name(BSTR newVal) { return m_name.AssignBSTR(newVal); }

STDMETHODIMP CDMFormulaFunction::get_Template(BSTR* pVal) { return DMGetText(m_template, pVal); }

STDMETHODIMP CDMFormulaFunction::put_Template(BSTR newVal) { return m_template.AssignBSTR(newVal); }

HRESULT CDMFormulaFunction::CopyOrCompare(IVDMFormulaFunction* other, BOOL, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCopy) {
    if (FAILED(hr = other->put_Name(m_name))) return hr;
    return other->put_Template(m_template);
  }

  CComBSTR name;
  if (FAILED(hr = other->get_Name(&name))) return hr;
  // A different name settles the result, and the template is then not fetched. A difference is an
  // answer, not a failure, hence S_OK.
  if (!DMBstr::IsEqual(m_name, name)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  CComBSTR text;
  if (FAILED(hr = other->get_Template(&text))) return hr;
  if (!DMBstr::IsEqual(m_template, text)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMFormulaFunction::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, kNameElement, &m_name);
    ReadString(element, kTemplateElement, &m_template);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, kNameElement, m_name, context);
  WriteString(element, kTemplateElement, m_template, context);
  return S_OK;
}
