// Tables: the ordered, 0-based list of table objects (tables, procedures and command tables,
// mixed) of a database, a connection, a query definition or a data set. Items are held as
// passed and persist as "Table" elements typed by their own class, so a list keeps the class
// of every item. FindIndexOf finds the first table equal by value; FindByAlias the first whose
// alias equals a name ignoring case, which is how links, joins and fields name their tables.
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

class ATL_NO_VTABLE CDMTables
    : public CDMObjectRoot<CDMTables>,
      public CComCoClass<CDMTables, &CLSID_Tables>,
      public CloneableCollection<CDMTables, IDMComPtrCollectionDispatchImpl<IVDMTable, IVDMTables>, IVDMTables,
                                 IVDMTable>,
      public ITVSAXEventHandlerImpl<CDMTables>,
      public ITVXmlSerializeImpl<CDMTables>,
      public ISXmlSerializableImpl<CDMTables>,
      public IVDMObjectImpl<CDMTables, IVDMTables> {
 public:
  DM_DECLARE_CLASS_NAME(Tables)
  DM_DECLARE_REGISTRY(Tables, 301)
  DECLARE_AGGREGATABLE(CDMTables)

  BEGIN_COM_MAP(CDMTables)
    COM_INTERFACE_ENTRY(IVDMTables)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Table")
  DM_COLLECTION_ELEMENT_MAP(CDMTables, u"Table")

  // The index of the first table, in index order, whose alias equals AliasName ignoring case;
  // -1 and S_OK when none does. A NULL or empty name finds nothing; NULL items and tables
  // without an alias are skipped. Failures of Count, Item and an item's Alias are handed back
  // (the index is then -1).
  STDMETHOD(FindByAlias)(BSTR AliasName, LONG* pVal) override;
  // The table FindByAlias finds, or NULL and S_OK.
  STDMETHOD(FindTableByAlias)(BSTR AliasName, IVDMTable** ppVal) override;
};
