// ConnectionInfos: an ordered, 0-based list of connection infos, one per database connection
// of a report, that a client keeps; nothing in the library holds one. Items are held as passed;
// FindIndexOf finds the first info equal by value.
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

class ATL_NO_VTABLE CDMConnectionInfos
    : public CDMObjectRoot<CDMConnectionInfos>,
      public CComCoClass<CDMConnectionInfos, &CLSID_ConnectionInfos>,
      public CloneableCollection<CDMConnectionInfos,
                                 IDMComPtrCollectionDispatchImpl<IVDMConnectionInfo, IVDMConnectionInfos>,
                                 IVDMConnectionInfos, IVDMConnectionInfo>,
      public ITVSAXEventHandlerImpl<CDMConnectionInfos>,
      public ITVXmlSerializeImpl<CDMConnectionInfos>,
      public ISXmlSerializableImpl<CDMConnectionInfos>,
      public IVDMObjectImpl<CDMConnectionInfos, IVDMConnectionInfos> {
 public:
  DM_DECLARE_CLASS_NAME(ConnectionInfos)
  DM_DECLARE_REGISTRY(ConnectionInfos, 301)
  DECLARE_AGGREGATABLE(CDMConnectionInfos)

  BEGIN_COM_MAP(CDMConnectionInfos)
    COM_INTERFACE_ENTRY(IVDMConnectionInfos)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "ConnectionInfo" per item.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"ConnectionInfo")
  DM_COLLECTION_ELEMENT_MAP(CDMConnectionInfos, u"ConnectionInfo")
};
