// Records: an ordered list of records for callers; the library itself neither makes nor reads
// one. Each record persists as a "Record" element holding the record's own object element.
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

class ATL_NO_VTABLE CDMRecords
    : public CDMObjectRoot<CDMRecords>,
      public CComCoClass<CDMRecords, &CLSID_Records>,
      public CloneableCollection<CDMRecords, IDMComPtrCollectionDispatchImpl<IVDMRecord, IVDMRecords>, IVDMRecords, IVDMRecord>,
      public ITVSAXEventHandlerImpl<CDMRecords>,
      public ITVXmlSerializeImpl<CDMRecords>,
      public ISXmlSerializableImpl<CDMRecords>,
      public IVDMObjectImpl<CDMRecords, IVDMRecords> {
 public:
  DM_DECLARE_CLASS_NAME(Records)
  DM_DECLARE_REGISTRY(Records, 301)
  DECLARE_AGGREGATABLE(CDMRecords)

  BEGIN_COM_MAP(CDMRecords)
    COM_INTERFACE_ENTRY(IVDMRecords)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Record")
  DM_COLLECTION_ELEMENT_MAP(CDMRecords, u"Record")
};
