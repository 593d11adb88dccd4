// Filters: an ordered list of filters held as passed (NULL included), as specified group
// options hold theirs. FindIndexOf finds the first filter equal by value.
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

class ATL_NO_VTABLE CDMFilters
    : public CDMObjectRoot<CDMFilters>,
      public CComCoClass<CDMFilters, &CLSID_Filters>,
      public CloneableCollection<CDMFilters, IDMComPtrCollectionDispatchImpl<IVDMFilter, IVDMFilters>, IVDMFilters,
                                 IVDMFilter>,
      public ITVSAXEventHandlerImpl<CDMFilters>,
      public ITVXmlSerializeImpl<CDMFilters>,
      public ISXmlSerializableImpl<CDMFilters>,
      public IVDMObjectImpl<CDMFilters, IVDMFilters> {
 public:
  DM_DECLARE_CLASS_NAME(Filters)
  DM_DECLARE_REGISTRY(Filters, 301)
  DECLARE_AGGREGATABLE(CDMFilters)

  BEGIN_COM_MAP(CDMFilters)
    COM_INTERFACE_ENTRY(IVDMFilters)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "Filter" per filter.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"Filter")
  DM_COLLECTION_ELEMENT_MAP(CDMFilters, u"Filter")
};
