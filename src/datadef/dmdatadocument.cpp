/*
 * Ends, copies, compares and persists a document made of a header, a database and a data
 * definition. Each operation hands the header to the shared document base first and then treats
 * the two children, except the final release, which drops the children before it. The database
 * comes before the data definition in a copy, because the definition's field references are
 * re-pointed at the database the copy already holds.
 */
#include "datadef/dmdatadocument.h"

#include "foundation/dm_error_x.h"
#include "foundation/fieldutil.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

void CDMDataDocument::FinalRelease() noexcept {
  m_dataDefinition.Release();
  m_database.Release();
  ReleaseDocument();
  CDMObjectRoot<CDMDataDocument>::FinalRelease();
}

HRESULT CDMDataDocument::CopyOrCompare(IVDMDocument* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  CComQIPtr<IVDMDataDocument> document(other);
  if (!document) {
    if (mode == kCopy) return E_NOINTERFACE;
    *equal = VARIANT_FALSE;
    return S_OK;
  }

  if (mode == kCompare) {
    // A failure and a settled FALSE both leave here, so the children are read only while the
    // headers are equal.
    if (FAILED(hr = CompareDocument(other, equal)) || *equal == VARIANT_FALSE) return hr;
    DMCompareSteps compare(equal);
    IVDMDataDocument* self = this;
    compare.Children(self, &IVDMDataDocument::get_Database, document.p, &IVDMDataDocument::get_Database)
        .Children(self, &IVDMDataDocument::get_DataDefinition, document.p, &IVDMDataDocument::get_DataDefinition);
    return compare.Result();
  }

  if (FAILED(hr = CopyDocument(other, deep))) return hr;
  if (deep) return DeepCopyChildren(document);
  if (FAILED(hr = document->put_Database(m_database))) return hr;
  return document->put_DataDefinition(m_dataDefinition);
}

HRESULT CDMDataDocument::DeepCopyChildren(IVDMDataDocument* other) {
  CComPtr<IVDMDatabase> database;
  if (m_database) DM_CHECK_HRESULT(m_database->Clone(VARIANT_TRUE, &database));
  DM_CHECK_HRESULT(other->put_Database(database));
  // A document that never made its data definition gives the copy none.
  if (!m_dataDefinition) return S_OK;
  CComPtr<IVDMDataDefinition> definition;
  DM_CHECK_HR(::CoCreateInstance(CLSID_DataDefinition, nullptr, CLSCTX_ALL, IID_IVDMDataDefinition,
                                 reinterpret_cast<void**>(&definition)),
              u"DataDefinition");
  CComPtr<IVDMDatabase> copied;
  // Read back from the copy because the local pointer is NULL when this document has no database.
  DM_CHECK_HRESULT(other->get_Database(&copied));
  DM_CHECK_HRESULT(FieldUtil::DeepCopyDataDocument(m_dataDefinition, definition, copied));
  // Attached only once it is filled, so a failure above leaves the copy with its new database but
  // no half-built definition.
  return other->put_DataDefinition(definition);
}

HRESULT CDMDataDocument::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  PersistDocumentDom(element, load, context);
  if (load) {
    ReadObjectMember(element, u"Database", m_database, context);
    ReadObjectMember(element, u"DataDefinition", m_dataDefinition, context);
    return S_OK;
  }
  // The members are written as held, not through the getters, so a save makes no child.
  WriteObject(element, u"Database", static_cast<IUnknown*>(m_database.p), context);
  WriteObject(element, u"DataDefinition", static_cast<IUnknown*>(m_dataDefinition.p), context);
  return S_OK;
}
