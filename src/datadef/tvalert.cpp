/*
 * Implements the copying, comparing, saving and loading of an alert, the setters with some logic,
 * and the splitting of the formula text into its brace parts. CopyOrCompare reads this object's
 * fields directly where it can but reaches the other alert through IVDMAlert, since that is all it
 * knows of it. PersistDom serves both directions with the same element names, so a change to one
 * branch needs its match in the other.
 */
#include "datadef/tvalert.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kName = u"Name";
constexpr LPCOLESTR kEnable = u"Enable";
constexpr LPCOLESTR kConditionFilter = u"ConditionFilter";
constexpr LPCOLESTR kMessage = u"Message";
constexpr LPCOLESTR kMessageFormula = u"MessageFormula";

}  // namespace

HRESULT CVDMAlert::CopyOrCompare(IVDMAlert* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  // The test is for S_OK and not for failure, so another success code also ends the call and is
  // returned as it is.
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    IVDMAlert* self = this;
    DMCompareSteps compare(equal);
    compare.Text(m_name, other, &IVDMAlert::get_Name, DMBstr::caseSensitive)
        .Flag(m_enable, other, &IVDMAlert::get_Enable)
        .Children(self, &IVDMAlert::get_ConditionFilter, other, &IVDMAlert::get_ConditionFilter)
        .Text(m_message, other, &IVDMAlert::get_Message, DMBstr::caseSensitive)
        .Children(self, &IVDMAlert::get_MessageFormula, other, &IVDMAlert::get_MessageFormula);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  copy.Put(other, &IVDMAlert::put_Name, m_name.m_str)
      .Put(other, &IVDMAlert::put_Enable, m_enable ? VARIANT_TRUE : VARIANT_FALSE)
      .Child(other, &IVDMAlert::put_ConditionFilter, m_conditionFilter.p)
      .Put(other, &IVDMAlert::put_Message, m_message.m_str);
  if (FAILED(hr = copy.Result())) return hr;

  // A formula clones through IVDMField: the clone is asked for IVDMFormulaField.
  CComPtr<IVDMFormulaField> formula;
  // If this fails, the four properties put above stay in the other alert; nothing is rolled back.
  if (FAILED(hr = CloneableUtil::ForCopy(m_messageFormula.p, deep, formula))) return hr;
  return other->put_MessageFormula(formula);
}

HRESULT CVDMAlert::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, kName, &m_name.m_str);
    ReadBool(element, kEnable, &m_enable);
    ReadObjectMember(element, kConditionFilter, m_conditionFilter, context);
    ReadString(element, kMessage, &m_message.m_str);
    ReadObjectMember(element, kMessageFormula, m_messageFormula, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, kName, m_name, context);
  WriteBool(element, kEnable, m_enable);
  WriteObject(element, kConditionFilter, static_cast<IUnknown*>(m_conditionFilter.p), context);
  WriteString(element, kMessage, m_message, context);
  WriteObject(element, kMessageFormula, static_cast<IUnknown*>(m_messageFormula.p), context);
  return S_OK;
}

STDMETHODIMP CVDMAlert::get_Enable(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_enable ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CVDMAlert::put_Enable(VARIANT_BOOL newVal) {
  // Any nonzero value counts as true: 1 is stored as true and read back through get_Enable as
  // VARIANT_TRUE, which is -1.
  m_enable = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CVDMAlert::put_ConditionFilter(IVDMFilter* newVal) {
  // The smart pointer releases the old filter and adds a reference to the new one, so the alert
  // shares the caller's object; NULL clears it.
  m_conditionFilter = newVal;
  return S_OK;
}

STDMETHODIMP CVDMAlert::put_MessageFormula(IVDMFormulaField* newVal) {
  m_messageFormula = newVal;
  return S_OK;
}

STDMETHODIMP CVDMAlert::ParseMessageFormula(IVDMStrings** ppVal) {
  // This stands before the pointer check, so a call without a formula succeeds even when ppVal is
  // null.
  if (!m_messageFormula) {
    if (ppVal != nullptr) *ppVal = nullptr;
    return S_OK;
  }
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IVDMStrings> entries;
    DM_CHECK_HR(::CoCreateInstance(CLSID_Strings, nullptr, CLSCTX_ALL, IID_IVDMStrings,
                                   reinterpret_cast<void**>(&entries)),
                u"Strings");
    CComBSTR text;
    HRESULT hr = m_messageFormula->get_Text(&text);
    if (FAILED(hr)) return hr;

    const OLECHAR* chars = text.m_str;
    // A null text has length 0, so the loop ends at once and the caller gets an empty list, not
    // NULL.
    const UINT length = text.Length();
    UINT open = 0;
    // For "a{x}{}{y" the first pair is at 1 and 3 and adds "x", the pair at 4 and 5 is empty, and
    // the brace at 6 finds no partner before length 8, which ends the scan. For "{a{b}" the entry
    // is "a{b", since an inner opening brace is ordinary text.
    while (true) {
      while (open < length && chars[open] != u'{') ++open;
      if (open >= length) break;
      UINT close = open + 1;
      while (close < length && chars[close] != u'}') ++close;
      if (close >= length) break;  // no closing brace: the scan ends here
      // An empty pair gives no entry (the list would refuse the empty text it makes).
      if (close > open + 1) {
        const CComBSTR entry(static_cast<int>(close - open - 1), chars + open + 1);
        // On failure *ppVal is still NULL, and the smart pointer releases the partly filled list.
        if (FAILED(hr = entries->Add(entry))) return hr;
      }
      open = close + 1;
    }
    *ppVal = entries.Detach();
    return S_OK;
  });
}
