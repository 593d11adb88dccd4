// Connections: an ordered, 0-based list of connections that a client keeps, held as passed.
// FindIndexOf finds the first connection equal by value.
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

class ATL_NO_VTABLE CDMConnections
    : public CDMObjectRoot<CDMConnections>,
      public CComCoClass<CDMConnections, &CLSID_Connections>,
      public CloneableCollection<CDMConnections, IDMComPtrCollectionDispatchImpl<IVDMConnection, IVDMConnections>,
                                 IVDMConnections, IVDMConnection>,
      public ITVSAXEventHandlerImpl<CDMConnections>,
      public ITVXmlSerializeImpl<CDMConnections>,
      public ISXmlSerializableImpl<CDMConnections>,
      public IVDMObjectImpl<CDMConnections, IVDMConnections> {
 public:
  DM_DECLARE_CLASS_NAME(Connections)
  DM_DECLARE_REGISTRY(Connections, 301)
  DECLARE_AGGREGATABLE(CDMConnections)

  BEGIN_COM_MAP(CDMConnections)
    COM_INTERFACE_ENTRY(IVDMConnections)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(IVDMObject)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "Connection" per item.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"Connection")
  DM_COLLECTION_ELEMENT_MAP(CDMConnections, u"Connection")
};
