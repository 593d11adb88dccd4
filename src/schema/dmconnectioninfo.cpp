/*
 * Holds the logon data and attributes of one database connection and copies, compares, saves,
 * loads and matches them. Copying and comparing reach the other info only through its interface,
 * while this side is mostly read from its fields. The attribute bag is the state to watch:
 * get_Attributes makes it on demand, whereas copying, saving and IsMatch take this info's bag as
 * held, so whether the getter has run changes what they see.
 */
#include "schema/dmconnectioninfo.h"

#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/passwordscrambler.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "schema/connectioninfomatcher.h"

// Comparing stops at the first difference, so the bags are not made when the names or passwords
// already differ. *equal is only ever lowered to false here; a full match leaves the value it had
// after the opening step.
HRESULT CDMConnectionInfo::CopyOrCompare(IVDMConnectionInfo* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    CComBSTR text;
    if (FAILED(hr = other->get_UserName(&text))) return hr;
    if (!DMBstr::IsEqual(m_userName, text)) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    // A getter overwrites the pointer it is given, so the user name must be freed first or it
    // would leak.
    text.Empty();
    if (FAILED(hr = other->get_Password(&text))) return hr;
    if (!DMBstr::IsEqual(m_password, text)) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    CComPtr<IVDMPropertyBag> mine;
    CComPtr<IVDMPropertyBag> theirs;
    if (FAILED(hr = get_Attributes(&mine))) return hr;
    if (FAILED(hr = other->get_Attributes(&theirs))) return hr;
    if (!ObjectsEqual<IVDMPropertyBag>(mine, theirs)) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    TvConnectionInfoKindEnum kind = tvConnectionInfoKindUnknown;
    if (FAILED(hr = other->get_Kind(&kind))) return hr;
    if (kind != m_kind) *equal = VARIANT_FALSE;
    return S_OK;
  }

  if (FAILED(hr = other->put_UserName(m_userName))) return hr;
  if (FAILED(hr = other->put_Password(m_password))) return hr;
  CComPtr<IVDMPropertyBag> bag(m_attributes);
  if (deep && bag) {
    CComPtr<IVDMPropertyBag> clone;
    if (FAILED(hr = bag->Clone(VARIANT_TRUE, &clone))) return hr;
    bag = clone;
  }
  if (FAILED(hr = other->put_Attributes(bag))) return hr;
  return other->put_Kind(m_kind);
}

HRESULT CDMConnectionInfo::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  constexpr LPCOLESTR kKind = u"Kind";
  if (load) {
    ReadString(element, u"UserName", &m_userName);
    ReadEncryptedString(element, u"Password", &m_password);
    // The bag is released first because QueryInterface writes straight into the raw pointer
    // without releasing what it held; this also keeps an old bag from surviving a document without
    // the element.
    m_attributes.Release();
    CComPtr<IUnknown> bag;
    ReadObject(element, u"Attributes", &bag, nullptr, context);
    if (bag) bag->QueryInterface(IID_IVDMPropertyBag, reinterpret_cast<void**>(&m_attributes));
    CComBSTR kind;
    ReadString(element, kKind, &kind);
    m_kind = static_cast<TvConnectionInfoKindEnum>(
        TextToValue(g_ConnectionInfoKindEnumTagMap, kind, static_cast<LONG>(m_kind)));
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"UserName", m_userName, context);
  WriteEncryptedString(element, u"Password", m_password, context);
  WriteObject(element, u"Attributes", static_cast<IUnknown*>(m_attributes.p), context);
  CComBSTR kind;
  DM_CHECK_HRESULT(ValueToText(g_ConnectionInfoKindEnumTagMap, static_cast<LONG>(m_kind), &kind));
  WriteString(element, kKind, kind, context);
  return S_OK;
}

STDMETHODIMP CDMConnectionInfo::get_Attributes(IVDMPropertyBag** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_attributes, CLSID_PropertyBag, u"PropertyBag", ppVal);
}

STDMETHODIMP CDMConnectionInfo::put_Attributes(IVDMPropertyBag* newVal) {
  m_attributes = newVal;
  return S_OK;
}

STDMETHODIMP CDMConnectionInfo::get_Kind(TvConnectionInfoKindEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_kind;
  return S_OK;
}

// Stored without a check; a value outside the tag map shows up only when PersistDom looks for its
// text.
STDMETHODIMP CDMConnectionInfo::put_Kind(TvConnectionInfoKindEnum newVal) {
  m_kind = newVal;
  return S_OK;
}

STDMETHODIMP CDMConnectionInfo::IsMatch(IVDMConnectionInfo* info, VARIANT_BOOL completeMatching, VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (info == nullptr) return S_OK;
  return DMComBoundary([&]() -> HRESULT {
    TvConnectionInfoKindEnum theirKind = tvConnectionInfoKindUnknown;
    HRESULT hr = info->get_Kind(&theirKind);
    if (FAILED(hr)) return hr;
    CComPtr<IVDMPropertyBag> theirs;
    if (FAILED(hr = info->get_Attributes(&theirs))) return hr;
    // Read after the argument's getter: an info matched with itself has made its bag there.
    if (!m_attributes || !theirs) return S_OK;
    // Any nonzero value asks for complete matching, so a caller passing 1 gets the same as
    // VARIANT_TRUE (-1).
    const ConnectionInfoMatcher matcher(completeMatching != VARIANT_FALSE);
    if (matcher.Match(m_kind, m_attributes, theirKind, theirs)) *pVal = VARIANT_TRUE;
    return S_OK;
  });
}
