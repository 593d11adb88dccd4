/*
 * Stores a formula function as two strings and a syntax value, and gives them out through plain
 * accessors. CopyOrCompare reads or writes the other object through its interface, so that object
 * need not be this class. PersistDom uses the same three element names for loading and saving,
 * which keeps the two directions in step.
 */
#include "datadef/customfunction.h"

#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/textutil.h"
#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kNameElement = u"Name";
constexpr LPCOLESTR kTextElement = u"Text";
constexpr LPCOLESTR kSyntaxElement = u"Syntax";

// An empty text counts as none, as the getter hands it out.
const OLECHAR* TextOrNull(BSTR text) noexcept { return SysStringLen(text) != 0 ? text : nullptr; }

}  // namespace

STDMETHODIMP CCustomFunction::get_Name(BSTR* pVal) { return DMGetText(m_name, pVal); }

STDMETHODIMP CCustomFunction::put_Name(BSTR newVal) { return m_name.AssignBSTR(newVal); }

STDMETHODIMP CCustomFunction::get_Text(BSTR* pVal) { return DMGetText(m_text, pVal); }

STDMETHODIMP CCustomFunction::put_Text(BSTR newVal) { return m_text.AssignBSTR(newVal); }

STDMETHODIMP CCustomFunction::get_Syntax(TvFormulaSyntaxEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_syntax;
  return S_OK;
}

STDMETHODIMP CCustomFunction::put_Syntax(TvFormulaSyntaxEnum newVal) {
  m_syntax = newVal;
  return S_OK;
}

HRESULT CCustomFunction::CopyOrCompare(IVDMCustomFunction* other, BOOL, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCopy) {
    // The first failing put ends the copy, and values already put stay in the other object: if
    // put_Text fails, it has the new name with its old text.
    if (FAILED(hr = other->put_Name(m_name)) || FAILED(hr = other->put_Text(m_text))) return hr;
    return other->put_Syntax(m_syntax);
  }

  CComBSTR name;
  if (FAILED(hr = other->get_Name(&name))) return hr;
  // From here on equal is written only on a difference; with no difference it keeps the value it
  // had after DM_BEGIN_COPY_OR_COMPARE.
  if (!DMBstr::IsEqual(m_name, name)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  CComBSTR text;
  if (FAILED(hr = other->get_Text(&text))) return hr;
  // Carriage returns do not count, so "a\r\nb" equals "a\nb"; both sides go through TextOrNull, so
  // null and empty text compare alike.
  if (!TextEqualSkippingReturns(TextOrNull(text), TextOrNull(m_text))) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero;
  if (FAILED(hr = other->get_Syntax(&syntax))) return hr;
  if (syntax != m_syntax) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CCustomFunction::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, kNameElement, &m_name);
    ReadString(element, kTextElement, &m_text);
    ReadEnumText(element, kSyntaxElement, m_syntax, g_FormulaSyntaxEnumTagMap);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, kNameElement, m_name, context);
  WriteString(element, kTextElement, m_text, context);
  WriteEnumText(element, kSyntaxElement, m_syntax, g_FormulaSyntaxEnumTagMap, context);
  return S_OK;
}
