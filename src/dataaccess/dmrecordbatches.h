// RecordBatches: the batches of a rowset's rows, in row order. A batch has no persistence of its
// own, so a list persisted by itself carries no rows: each batch becomes an empty "RecordBatch"
// element and reads back as a NULL item. Rows travel in the rowset's own format instead.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/xmlserializablevector.h"
#include "internal_i.h"
#include "quodex_i.h"

// The document road's item policy: a batch, having no ISPersistXml, is written as the empty
// element of a missing object instead of failing the save.
class CRecordBatchItemSerializer : public CAtlComPointerSerializer<IVDMRecordBatch> {
 public:
  static void Write(IXMLDOMElement* element, ISPersistXmlContext* context, IVDMRecordBatch*) {
    _xml_util::WriteObjectElement(element, nullptr, context);
  }
};

class ATL_NO_VTABLE CDMRecordBatches
    : public CDMObjectRoot<CDMRecordBatches>,
      public CComCoClass<CDMRecordBatches, &CLSID_RecordBatches>,
      public CloneableCollection<CDMRecordBatches, IDMComPtrCollectionDispatchImpl<IVDMRecordBatch, IVDMRecordBatches>, IVDMRecordBatches, IVDMRecordBatch>,
      public ITVSAXEventHandlerImpl<CDMRecordBatches>,
      public ITVXmlSerializeImpl<CDMRecordBatches>,
      public ISXmlSerializableImpl<CDMRecordBatches>,
      public IVDMObjectImpl<CDMRecordBatches, IVDMRecordBatches> {
 public:
  DM_DECLARE_CLASS_NAME(RecordBatches)
  DM_DECLARE_REGISTRY(RecordBatches, 301)
  DECLARE_AGGREGATABLE(CDMRecordBatches)

  BEGIN_COM_MAP(CDMRecordBatches)
    COM_INTERFACE_ENTRY(IVDMRecordBatches)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    CXmlSerializableVector<IVDMRecordBatch, CRecordBatchItemSerializer> items(m_coll);
    if (load) {
      _xml_util::ReadContainer(element, nullptr, u"RecordBatch", items, context);
    } else {
      _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
      _xml_util::WriteContainer(element, nullptr, u"RecordBatch", items, context);
    }
    return S_OK;
  }
  DM_COLLECTION_ELEMENT_MAP(CDMRecordBatches, u"RecordBatch")
};
