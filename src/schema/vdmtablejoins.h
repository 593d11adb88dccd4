// TableJoins: the ordered, 0-based list of the table joins of a database or a query
// definition, held as passed. FindIndexOf finds the first join equal by value.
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

class ATL_NO_VTABLE CVDMTableJoins
    : public CDMObjectRoot<CVDMTableJoins>,
      public CComCoClass<CVDMTableJoins, &CLSID_TableJoins>,
      public CloneableCollection<CVDMTableJoins, IDMComPtrCollectionDispatchImpl<IVDMTableJoin, IVDMTableJoins>,
                                 IVDMTableJoins, IVDMTableJoin>,
      public ITVSAXEventHandlerImpl<CVDMTableJoins>,
      public ITVXmlSerializeImpl<CVDMTableJoins>,
      public ISXmlSerializableImpl<CVDMTableJoins>,
      public IVDMObjectImpl<CVDMTableJoins, IVDMTableJoins> {
 public:
  DM_DECLARE_CLASS_NAME(TableJoins)
  DM_DECLARE_REGISTRY(TableJoins, 300)
  DECLARE_AGGREGATABLE(CVDMTableJoins)

  BEGIN_COM_MAP(CVDMTableJoins)
    COM_INTERFACE_ENTRY(IVDMTableJoins)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "TableJoin" per join.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"TableJoin")
  DM_COLLECTION_ELEMENT_MAP(CVDMTableJoins, u"TableJoin")
};
