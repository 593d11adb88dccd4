// FieldLinks: the ordered, 0-based list of the field links of a table join, held as passed;
// their order matters to a comparison. FindIndexOf finds the first link equal by value.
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

class ATL_NO_VTABLE CVDMFieldLinks
    : public CDMObjectRoot<CVDMFieldLinks>,
      public CComCoClass<CVDMFieldLinks, &CLSID_FieldLinks>,
      public CloneableCollection<CVDMFieldLinks, IDMComPtrCollectionDispatchImpl<IVDMFieldLink, IVDMFieldLinks>,
                                 IVDMFieldLinks, IVDMFieldLink>,
      public ITVSAXEventHandlerImpl<CVDMFieldLinks>,
      public ITVXmlSerializeImpl<CVDMFieldLinks>,
      public ISXmlSerializableImpl<CVDMFieldLinks>,
      public IVDMObjectImpl<CVDMFieldLinks, IVDMFieldLinks> {
 public:
  DM_DECLARE_CLASS_NAME(FieldLinks)
  DM_DECLARE_REGISTRY(FieldLinks, 300)
  DECLARE_AGGREGATABLE(CVDMFieldLinks)

  BEGIN_COM_MAP(CVDMFieldLinks)
    COM_INTERFACE_ENTRY(IVDMFieldLinks)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "FieldLink" per link.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"FieldLink")
  DM_COLLECTION_ELEMENT_MAP(CVDMFieldLinks, u"FieldLink")
};
