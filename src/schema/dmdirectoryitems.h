// DirectoryItems: the ordered, 0-based list of directory items that holds the children of an
// item and the roots of a connection directory. Items are held as passed (plain and connection
// directory items alike, through their IVDMDirectoryItem face); FindIndexOf finds the first
// item equal by value, which compares items member by member and so makes the empty children
// of both sides, as comparing does.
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

class ATL_NO_VTABLE CDMDirectoryItems
    : public CDMObjectRoot<CDMDirectoryItems>,
      public CComCoClass<CDMDirectoryItems, &CLSID_DirectoryItems>,
      public CloneableCollection<CDMDirectoryItems,
                                 IDMComPtrCollectionDispatchImpl<IVDMDirectoryItem, IVDMDirectoryItems>,
                                 IVDMDirectoryItems, IVDMDirectoryItem>,
      public ITVSAXEventHandlerImpl<CDMDirectoryItems>,
      public ITVXmlSerializeImpl<CDMDirectoryItems>,
      public ISXmlSerializableImpl<CDMDirectoryItems>,
      public IVDMObjectImpl<CDMDirectoryItems, IVDMDirectoryItems> {
 public:
  DM_DECLARE_CLASS_NAME(DirectoryItems)
  DM_DECLARE_REGISTRY(DirectoryItems, 301)
  DECLARE_AGGREGATABLE(CDMDirectoryItems)

  BEGIN_COM_MAP(CDMDirectoryItems)
    COM_INTERFACE_ENTRY(IVDMDirectoryItems)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "Item" per item, each
  // typed by its own class, so that reading recreates every item in its class.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"Item")
  DM_COLLECTION_ELEMENT_MAP(CDMDirectoryItems, u"Item")
};
