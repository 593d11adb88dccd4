// PropertyBags: an ordered, 0-based list of property bags for clients that pass several bags
// as one object. No object of the library holds one; the class is registered without a
// ProgID (clients create it by its class identifier), yet its ClassName, persistence ProgID
// and streaming type name are "TalveroReports.PropertyBags". Items are held as passed (not
// copied); FindIndexOf finds the first bag equal by value.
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

class ATL_NO_VTABLE CPropertyBags
    : public CDMObjectRoot<CPropertyBags>,
      public CComCoClass<CPropertyBags, &CLSID_PropertyBags>,
      public CloneableCollection<CPropertyBags, IDMComPtrCollectionDispatchImpl<IVDMPropertyBag, IVDMPropertyBags>,
                                 IVDMPropertyBags, IVDMPropertyBag>,
      public ITVSAXEventHandlerImpl<CPropertyBags>,
      public ITVXmlSerializeImpl<CPropertyBags>,
      public ISXmlSerializableImpl<CPropertyBags>,
      public IVDMObjectImpl<CPropertyBags, IVDMPropertyBags> {
 public:
  DM_DECLARE_CLASS_NAME(PropertyBags)
  DM_DECLARE_REGISTRY(PropertyBags, 300)
  DECLARE_AGGREGATABLE(CPropertyBags)

  BEGIN_COM_MAP(CPropertyBags)
    COM_INTERFACE_ENTRY(IVDMPropertyBags)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "PropertyBag" per item.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"PropertyBag")
  DM_COLLECTION_ELEMENT_MAP(CPropertyBags, u"PropertyBag")
};
