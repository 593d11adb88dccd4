/*
 * Copies, compares and persists the three lists of a report's schema and hands them out, treating
 * each list as a whole. Reading a list through its getter makes and keeps an empty one, so
 * comparing can change both objects, while copying and saving work on the held pointers and make
 * nothing on this side.
 */
#include "schema/dmdatabase.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMDatabase::CopyOrCompare(IVDMDatabase* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    compare.Children(this, &CDMDatabase::get_Tables, other, &IVDMDatabase::get_Tables)
        .Children(this, &CDMDatabase::get_TableLinks, other, &IVDMDatabase::get_TableLinks)
        .Children(this, &CDMDatabase::get_TableJoins, other, &IVDMDatabase::get_TableJoins);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  copy.Child(other, &IVDMDatabase::put_Tables, m_tables.p)
      .Child(other, &IVDMDatabase::put_TableLinks, m_tableLinks.p)
      .Child(other, &IVDMDatabase::put_TableJoins, m_tableJoins.p);
  return copy.Result();
}

HRESULT CDMDatabase::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // The version is only written; loading does not look at it here.
  if (!load) WriteVersion(element, kPersistVersion, context);
  // One call per list serves both directions, which keeps the element names the same for loading
  // and saving; the element map in the header must use these names too.
  PersistObjectMember(element, load, u"Tables", m_tables, context);
  PersistObjectMember(element, load, u"TableLinks", m_tableLinks, context);
  PersistObjectMember(element, load, u"TableJoins", m_tableJoins, context);
  return S_OK;
}

STDMETHODIMP CDMDatabase::get_Tables(IVDMTables** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tables, CLSID_Tables, u"Tables", ppVal);
}

// Holds the caller's list itself, not a clone, so later changes through either reference are seen
// by both.
STDMETHODIMP CDMDatabase::put_Tables(IVDMTables* newVal) {
  m_tables = newVal;
  return S_OK;
}

STDMETHODIMP CDMDatabase::get_TableLinks(IVDMTableLinks** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tableLinks, CLSID_TableLinks, u"TableLinks", ppVal);
}

STDMETHODIMP CDMDatabase::put_TableLinks(IVDMTableLinks* newVal) {
  m_tableLinks = newVal;
  return S_OK;
}

STDMETHODIMP CDMDatabase::get_TableJoins(IVDMTableJoins** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tableJoins, CLSID_TableJoins, u"TableJoins", ppVal);
}

STDMETHODIMP CDMDatabase::put_TableJoins(IVDMTableJoins* newVal) {
  m_tableJoins = newVal;
  return S_OK;
}
