// DataDocument: the root object a client creates, fills, clones and saves. It joins a database
// and a data definition under the document header (ivdmdocumentimpl.h). Its deep copy clones
// the database and rebuilds the data definition with every field reference re-pointed at the
// copy's own objects (FieldUtil::DeepCopyDataDocument).
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "datadef/ivdmdatadocumentimpl.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMDataDocument : public CDMObjectRoot<CDMDataDocument>,
                                      public CComCoClass<CDMDataDocument, &CLSID_DataDocument>,
                                      public IVDMDataDocumentImpl<CDMDataDocument, IVDMDataDocument>,
                                      public ITVSAXEventHandlerImpl<CDMDataDocument>,
                                      public ITVXmlSerializeImpl<CDMDataDocument>,
                                      public ISXmlSerializableImpl<CDMDataDocument>,
                                      public IVDMObjectImpl<CDMDataDocument, IVDMDocument> {
 public:
  DM_DECLARE_CLASS_NAME(DataDocument)
  DM_DECLARE_REGISTRY(DataDocument, 300)
  DECLARE_AGGREGATABLE(CDMDataDocument)

  BEGIN_COM_MAP(CDMDataDocument)
    COM_INTERFACE_ENTRY(IVDMDataDocument)
    COM_INTERFACE_ENTRY(IVDMDocument)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The data definition, then the database, then the header.
  void FinalRelease() noexcept;

  // Three layers: the other object must be a data document (a copy onto another document
  // fails with E_NOINTERFACE, a comparison answers FALSE); then the header; then the database
  // and the data definition. A shallow copy shares both; a deep one clones the database and
  // fills a new data definition re-linked to it (none when this document never made one).
  HRESULT CopyOrCompare(IVDMDocument* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", the header's children, then "Database" and "DataDefinition"
  // (a child never made is written as no object; a load releases each before reading it).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMDataDocument)
    DM_ELEMENT_CHAIN(DataDocumentBase)
  DM_END_ELEMENT_MAP()

 private:
  HRESULT DeepCopyChildren(IVDMDataDocument* other);
};
