// FilterItems: the items of a filter in textual order, field range items and operator items
// held as passed (NULL included); nothing checks their kind or their order. FindIndexOf finds
// the first item equal by value, IndexOfObject the very same object.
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

class ATL_NO_VTABLE CDMFilterItems
    : public CDMObjectRoot<CDMFilterItems>,
      public CComCoClass<CDMFilterItems, &CLSID_FilterItems>,
      public CloneableCollection<CDMFilterItems, IDMComPtrCollectionDispatchImpl<IVDMFilterItem, IVDMFilterItems>,
                                 IVDMFilterItems, IVDMFilterItem>,
      public ITVSAXEventHandlerImpl<CDMFilterItems>,
      public ITVXmlSerializeImpl<CDMFilterItems>,
      public ISXmlSerializableImpl<CDMFilterItems>,
      public IVDMObjectImpl<CDMFilterItems, IVDMFilterItems> {
 public:
  DM_DECLARE_CLASS_NAME(FilterItems)
  DM_DECLARE_REGISTRY(FilterItems, 301)
  DECLARE_AGGREGATABLE(CDMFilterItems)

  BEGIN_COM_MAP(CDMFilterItems)
    COM_INTERFACE_ENTRY(IVDMFilterItems)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "FilterItem" per item.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"FilterItem")
  DM_COLLECTION_ELEMENT_MAP(CDMFilterItems, u"FilterItem")

  // The index of the first item that is the same COM object as item (by IUnknown identity),
  // read through the list's own interface: S_OK, or S_FALSE and -1 when there is none (an
  // empty list included). E_POINTER for a NULL index; a failing Count is returned.
  HRESULT IndexOfObject(IVDMFilterItem* item, LONG* pIndex);
};
