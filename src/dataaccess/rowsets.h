// Rowsets: the ordered list of rowsets that a data set holds. Each rowset persists as a
// "Rowset" element holding the rowset's own object element.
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

// Declares a COM collection of IVDMRowset pointers by composition: CloneableCollection supplies
// the list behind IVDMRowsets, and the other bases add SAX, XML and object support on top of it.
// The COM map decides what QueryInterface hands out, so a new base interface also needs an entry
// there. The DOM macro and the element map name the same element and must change together.
// ATL_NO_VTABLE rules out virtual calls from a constructor.
class ATL_NO_VTABLE CRowsets
    : public CDMObjectRoot<CRowsets>,
      public CComCoClass<CRowsets, &CLSID_Rowsets>,
      public CloneableCollection<CRowsets, IDMComPtrCollectionDispatchImpl<IVDMRowset, IVDMRowsets>, IVDMRowsets, IVDMRowset>,
      public ITVSAXEventHandlerImpl<CRowsets>,
      public ITVXmlSerializeImpl<CRowsets>,
      public ISXmlSerializableImpl<CRowsets>,
      public IVDMObjectImpl<CRowsets, IVDMRowsets> {
 public:
  DM_DECLARE_CLASS_NAME(Rowsets)
  DM_DECLARE_REGISTRY(Rowsets, 301)
  DECLARE_AGGREGATABLE(CRowsets)

  BEGIN_COM_MAP(CRowsets)
    COM_INTERFACE_ENTRY(IVDMRowsets)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Rowset")
  DM_COLLECTION_ELEMENT_MAP(CRowsets, u"Rowset")
};
