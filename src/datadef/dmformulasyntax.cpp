/*
 * Holds a formula syntax: three texts and two function groups, one for functions and one for
 * operators. Copying, comparing, loading and saving each take the texts first and then the groups.
 * Both groups go through the same helpers, GroupForCopy when copying and ReadGroup when loading.
 * Unlike a text, a group may be shared with other owners, since the setters and a shallow copy
 * keep the very object they are given.
 */
#include "datadef/dmformulasyntax.h"

#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kNameElement = u"Name";
constexpr LPCOLESTR kCaretElement = u"Caret";
constexpr LPCOLESTR kKeywordsElement = u"Keywords";
constexpr LPCOLESTR kFunctionsElement = u"Functions";
constexpr LPCOLESTR kOperatorsElement = u"Operators";

// The group to put into a copy: a clone for a deep copy (NULL stays NULL), else the same group.
HRESULT GroupForCopy(IVDMFormulaFunctionGroup* group, BOOL deep, CComPtr<IVDMFormulaFunctionGroup>& out) {
  // CopyOrCompare passes the same variable for both groups, so the functions group must be
  // released here before Clone writes the operators group over it.
  out.Release();
  if (!deep || group == nullptr) {
    out = group;
    return S_OK;
  }
  return group->Clone(VARIANT_TRUE, &out);
}

// The group of a child element, kept when the object read answers IVDMFormulaFunctionGroup.
void ReadGroup(IXMLDOMElement* element, LPCOLESTR name, ISPersistXmlContext* context,
               CComPtr<IVDMFormulaFunctionGroup>& member) {
  // Clearing the member first means that a missing element leaves no group, not the one held
  // before the load. It also empties the pointer that the query below writes to.
  member.Release();
  CComPtr<IUnknown> object;
  _xml_util::ReadObject(element, name, &object, nullptr, context);
  if (object && FAILED(object->QueryInterface(IID_IVDMFormulaFunctionGroup, reinterpret_cast<void**>(&member))))
    member.Release();
}

}  // namespace

STDMETHODIMP CDMFormulaSyntax::get_Name(BSTR* pVal) { return DMGetText(m_name, pVal); }

STDMETHODIMP CDMFormulaSyntax::put_Name(BSTR newVal) { return m_name.AssignBSTR(newVal); }

STDMETHODIMP CDMFormulaSyntax::get_Caret(BSTR* pVal) { return DMGetText(m_caret, pVal); }

STDMETHODIMP CDMFormulaSyntax::put_Caret(BSTR newVal) { return m_caret.AssignBSTR(newVal); }

STDMETHODIMP CDMFormulaSyntax::get_Keywords(BSTR* pVal) { return DMGetText(m_keywords, pVal); }

STDMETHODIMP CDMFormulaSyntax::put_Keywords(BSTR newVal) { return m_keywords.AssignBSTR(newVal); }

// The caller receives its own reference, or NULL when no group is set. No group is made on demand,
// so a reader has to expect NULL.
STDMETHODIMP CDMFormulaSyntax::get_Functions(IVDMFormulaFunctionGroup** pVal) { return m_functions.CopyTo(pVal); }

// The assignment takes a reference to the new group and releases the old one. NULL is accepted and
// clears the group.
STDMETHODIMP CDMFormulaSyntax::put_Functions(IVDMFormulaFunctionGroup* newVal) {
  m_functions = newVal;
  return S_OK;
}

STDMETHODIMP CDMFormulaSyntax::get_Operators(IVDMFormulaFunctionGroup** pVal) { return m_operators.CopyTo(pVal); }

STDMETHODIMP CDMFormulaSyntax::put_Operators(IVDMFormulaFunctionGroup* newVal) {
  m_operators = newVal;
  return S_OK;
}

HRESULT CDMFormulaSyntax::CopyOrCompare(IVDMFormulaSyntax* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCopy) {
    // The chain stops at the first setter that fails, and hr then holds that setter's code. Texts
    // already set in the other syntax stay set.
    if (FAILED(hr = other->put_Name(m_name)) || FAILED(hr = other->put_Caret(m_caret)) ||
        FAILED(hr = other->put_Keywords(m_keywords)))
      return hr;
    CComPtr<IVDMFormulaFunctionGroup> group;
    // With a shallow copy both syntaxes hold the same group afterwards, so a later change to its
    // items shows in both. A deep copy gives the other syntax a subtree of its own.
    if (FAILED(hr = GroupForCopy(m_functions, deep, group)) || FAILED(hr = other->put_Functions(group))) return hr;
    if (FAILED(hr = GroupForCopy(m_operators, deep, group))) return hr;
    return other->put_Operators(group);
  }

  // A difference is a valid answer and not a failure, so every mismatch sets the flag and still
  // returns S_OK. Failing getters return their own code instead.
  const auto differ = [equal] {
    *equal = VARIANT_FALSE;
    return S_OK;
  };
  CComBSTR text;
  if (FAILED(hr = other->get_Name(&text))) return hr;
  if (!DMBstr::IsEqual(m_name, text)) return differ();
  // text is reused for three getters, each of which writes a raw string into it, so it is emptied
  // in between to free the previous one.
  text.Empty();
  if (FAILED(hr = other->get_Caret(&text))) return hr;
  if (!DMBstr::IsEqual(m_caret, text)) return differ();
  text.Empty();
  if (FAILED(hr = other->get_Keywords(&text))) return hr;
  if (!DMBstr::IsEqual(m_keywords, text)) return differ();

  CComPtr<IVDMFormulaFunctionGroup> mine, theirs;
  if (FAILED(hr = get_Functions(&mine)) || FAILED(hr = other->get_Functions(&theirs))) return hr;
  if (!ObjectsEqual<IVDMFormulaFunctionGroup>(mine, theirs)) return differ();
  // Both pointers are reused for the operators and must be empty before their addresses are passed
  // again, or the references to the functions groups would leak.
  mine.Release();
  theirs.Release();
  if (FAILED(hr = get_Operators(&mine)) || FAILED(hr = other->get_Operators(&theirs))) return hr;
  if (!ObjectsEqual<IVDMFormulaFunctionGroup>(mine, theirs)) return differ();
  return S_OK;
}

HRESULT CDMFormulaSyntax::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, kNameElement, &m_name);
    ReadString(element, kCaretElement, &m_caret);
    ReadString(element, kKeywordsElement, &m_keywords);
    ReadGroup(element, kFunctionsElement, context, m_functions);
    ReadGroup(element, kOperatorsElement, context, m_operators);
    return S_OK;
  }
  // Only saving deals with the version; the load branch above does not look at it.
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, kNameElement, m_name, context);
  WriteString(element, kCaretElement, m_caret, context);
  WriteString(element, kKeywordsElement, m_keywords, context);
  WriteObject(element, kFunctionsElement, static_cast<IUnknown*>(m_functions.p), context);
  WriteObject(element, kOperatorsElement, static_cast<IUnknown*>(m_operators.p), context);
  return S_OK;
}
