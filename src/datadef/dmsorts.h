// Sorts: the data definition's ordered list of sorts, Sort and TopNSort items side by side;
// the item order is the sort order of the report. Every item is written as an element "Sort"
// told apart by its "xsi:type" on the document road, and by its type name on the streaming
// road.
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

class ATL_NO_VTABLE CDMSorts
    : public CDMObjectRoot<CDMSorts>,
      public CComCoClass<CDMSorts, &CLSID_Sorts>,
      public CloneableCollection<CDMSorts, IDMComPtrCollectionDispatchImpl<IVDMSort, IVDMSorts>, IVDMSorts, IVDMSort>,
      public ITVSAXEventHandlerImpl<CDMSorts>,
      public ITVXmlSerializeImpl<CDMSorts>,
      public ISXmlSerializableImpl<CDMSorts>,
      public IVDMObjectImpl<CDMSorts, IVDMSorts> {
 public:
  DM_DECLARE_CLASS_NAME(Sorts)
  DM_DECLARE_REGISTRY(Sorts, 301)
  DECLARE_AGGREGATABLE(CDMSorts)

  BEGIN_COM_MAP(CDMSorts)
    COM_INTERFACE_ENTRY(IVDMSorts)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Sort")
  DM_COLLECTION_ELEMENT_MAP(CDMSorts, u"Sort")
};
