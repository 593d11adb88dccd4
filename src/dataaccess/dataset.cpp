/*
 * Holds a data set's three child collections, tables, table links and rowsets, and copies,
 * compares and persists them as one unit. Each of these operations takes the children in the same
 * sequence. The getters, which comparison also goes through, share one macro that is given the
 * field, class id and member name.
 */
#include "dataaccess/dataset.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDataSet::CopyOrCompare(IVDMDataSet* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Any result other than S_OK, a success code such as S_FALSE included, ends the call here and
  // goes to the caller.
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    // Comparison reads both sides through their getters, while the copy below takes this object's
    // fields directly, so a child that is null here is handed on as null.
    compare.Children(this, &CDataSet::get_Tables, other, &IVDMDataSet::get_Tables)
        .Children(this, &CDataSet::get_TableLinks, other, &IVDMDataSet::get_TableLinks)
        .Children(this, &CDataSet::get_Rowsets, other, &IVDMDataSet::get_Rowsets);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  copy.Child(other, &IVDMDataSet::put_Tables, m_tables.p)
      .Child(other, &IVDMDataSet::put_TableLinks, m_tableLinks.p)
      .Child(other, &IVDMDataSet::put_Rowsets, m_rowsets.p);
  return copy.Result();
}

HRESULT CDataSet::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // The version is written only when saving; the three members below go through the same calls in
  // both directions, told apart by load.
  if (!load) WriteVersion(element, kPersistVersion, context);
  PersistObjectMember(element, load, u"Tables", m_tables, context);
  PersistObjectMember(element, load, u"TableLinks", m_tableLinks, context);
  PersistObjectMember(element, load, u"Rowsets", m_rowsets, context);
  return S_OK;
}

STDMETHODIMP CDataSet::get_Tables(IVDMTables** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tables, CLSID_Tables, u"Tables", ppVal);
}

STDMETHODIMP CDataSet::put_Tables(IVDMTables* newVal) {
  // Keeps the caller's object itself, not a copy; null is accepted and leaves the member empty.
  m_tables = newVal;
  return S_OK;
}

STDMETHODIMP CDataSet::get_TableLinks(IVDMTableLinks** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_tableLinks, CLSID_TableLinks, u"TableLinks", ppVal);
}

STDMETHODIMP CDataSet::put_TableLinks(IVDMTableLinks* newVal) {
  m_tableLinks = newVal;
  return S_OK;
}

STDMETHODIMP CDataSet::get_Rowsets(IVDMRowsets** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_rowsets, CLSID_Rowsets, u"Rowsets", ppVal);
}

STDMETHODIMP CDataSet::put_Rowsets(IVDMRowsets* newVal) {
  m_rowsets = newVal;
  return S_OK;
}
