/*
 * Implements a connection record that holds two texts, a flag and two child lists, and can copy,
 * compare and persist itself. CopyOrCompare and PersistDom each walk the same five members, so a
 * new member has to be added to both, and to the element map of the class. The list getters create
 * a missing list, whereas copying and saving use the held pointers directly and so leave the
 * object unchanged.
 */
#include "schema/dmconnection.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmboundary.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMConnection::CopyOrCompare(IVDMConnection* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Anything but S_OK is handed straight back, success codes such as S_FALSE included, so the
  // steps below run only after a plain S_OK.
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    // The lists go through the getters on both sides, so comparing can create lists in either
    // object, and a list never made is compared as a fresh one.
    DMCompareSteps compare(equal);
    compare.Text(m_name, other, &IVDMConnection::get_Name, DMBstr::caseSensitive)
        .Text(m_location, other, &IVDMConnection::get_Location, DMBstr::caseSensitive)
        .Flag(m_tablesFetched, other, &IVDMConnection::get_TablesFetched)
        .Children(this, &CDMConnection::get_Tables, other, &IVDMConnection::get_Tables)
        .Children(this, &CDMConnection::get_TableLinks, other, &IVDMConnection::get_TableLinks);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  // Values are written through the other object's public setters, so the target may be any
  // implementation of the interface.
  copy.Put(other, &IVDMConnection::put_Name, m_name.m_str)
      .Put(other, &IVDMConnection::put_Location, m_location.m_str)
      .Put(other, &IVDMConnection::put_TablesFetched, m_tablesFetched ? VARIANT_TRUE : VARIANT_FALSE)
      .Child(other, &IVDMConnection::put_Tables, m_tables.p)
      .Child(other, &IVDMConnection::put_TableLinks, m_tableLinks.p);
  return copy.Result();
}

HRESULT CDMConnection::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // Loading does not look at the version that saving writes. Element names must stay the same in
  // both branches; note that the table links are stored under "Links".
  if (load) {
    ReadString(element, u"Name", &m_name);
    ReadString(element, u"Location", &m_location);
    ReadBool(element, u"TablesFetched", &m_tablesFetched);
    ReadObjectMember(element, u"Tables", m_tables, context);
    ReadObjectMember(element, u"Links", m_tableLinks, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"Name", m_name, context);
  WriteString(element, u"Location", m_location, context);
  WriteBool(element, u"TablesFetched", m_tablesFetched);
  WriteObject(element, u"Tables", static_cast<IUnknown*>(m_tables.p), context);
  WriteObject(element, u"Links", static_cast<IUnknown*>(m_tableLinks.p), context);
  return S_OK;
}

STDMETHODIMP CDMConnection::put_Name(BSTR newVal) {
  return DMComBoundary([&]() -> HRESULT {
    // The cast selects assignment from a NUL-terminated string, so the BSTR's own length is
    // ignored: "ab", NUL, "cd" is stored as "ab". NULL clears the text.
    m_name = static_cast<LPCOLESTR>(newVal);
    return S_OK;
  });
}

STDMETHODIMP CDMConnection::put_Location(BSTR newVal) {
  return DMComBoundary([&]() -> HRESULT {
    m_location = static_cast<LPCOLESTR>(newVal);
    return S_OK;
  });
}

STDMETHODIMP CDMConnection::get_TablesFetched(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_tablesFetched ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMConnection::put_TablesFetched(VARIANT_BOOL newVal) {
  // Normalises the value: 1 is stored as true and reads back as VARIANT_TRUE, which is -1.
  m_tablesFetched = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMConnection::get_Tables(IVDMTables** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tables, CLSID_Tables, u"Tables", ppVal);
}

STDMETHODIMP CDMConnection::put_Tables(IVDMTables* newVal) {
  // The smart pointer takes its own reference on the new list and releases the old one; the caller
  // keeps its reference.
  m_tables = newVal;
  return S_OK;
}

STDMETHODIMP CDMConnection::get_TableLinks(IVDMTableLinks** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tableLinks, CLSID_TableLinks, u"TableLinks", ppVal);
}

STDMETHODIMP CDMConnection::put_TableLinks(IVDMTableLinks* newVal) {
  m_tableLinks = newVal;
  return S_OK;
}
