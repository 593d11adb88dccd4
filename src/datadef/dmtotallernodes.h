// TotallerNodes: the ordered, 0-based list of a totaller node's children, the library's
// cloneable collection over IVDMTotallerNode items ("TotallerNode" elements on both roads).
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/xmlserializablevector.h"
#include "internal_i.h"
#include "quodex_i.h"

// Joins the library's collection, persistence and object bases into one list class and adds no
// data or methods of its own. The collection base is told the item and list interfaces, and the
// two macros at the end give both roads the item's element name, which must stay the same in each.
// ATL_NO_VTABLE means that the constructor must not call virtual methods; such work belongs in
// FinalConstruct.
class ATL_NO_VTABLE CDMTotallerNodes
    : public CDMObjectRoot<CDMTotallerNodes>,
      public CComCoClass<CDMTotallerNodes, &CLSID_TotallerNodes>,
      public CloneableCollection<CDMTotallerNodes,
                                 IDMComPtrCollectionDispatchImpl<IVDMTotallerNode, IVDMTotallerNodes>,
                                 IVDMTotallerNodes, IVDMTotallerNode>,
      public ITVSAXEventHandlerImpl<CDMTotallerNodes>,
      public ITVXmlSerializeImpl<CDMTotallerNodes>,
      public ISXmlSerializableImpl<CDMTotallerNodes>,
      public IVDMObjectImpl<CDMTotallerNodes, IVDMTotallerNodes> {
 public:
  // DECLARE_AGGREGATABLE lets the list be created alone or inside an outer object. In the map
  // below, the first entry also serves as the object's identity, so it must remain a plain
  // interface entry.
  DM_DECLARE_CLASS_NAME(TotallerNodes)
  DM_DECLARE_REGISTRY(TotallerNodes, 301)
  DECLARE_AGGREGATABLE(CDMTotallerNodes)

  BEGIN_COM_MAP(CDMTotallerNodes)
    COM_INTERFACE_ENTRY(IVDMTotallerNodes)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"TotallerNode")
  DM_COLLECTION_ELEMENT_MAP(CDMTotallerNodes, u"TotallerNode")
};
