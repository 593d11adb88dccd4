// Database: the schema side of a report's data source: its tables (tables, procedures and
// command tables), the links between them and the joins between them. It holds no connection
// of its own (each table carries its connection info) and never looks into its lists: nothing
// checks that links and joins name its tables or that the three lists agree.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMDatabase
    : public CDMObjectRoot<CDMDatabase>,
      public CComCoClass<CDMDatabase, &CLSID_Database>,
      public Cloneable<CDMDatabase,
                       IDispatchImpl<IVDMDatabase, &IID_IVDMDatabase, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMDatabase>,
      public ITVSAXEventHandlerImpl<CDMDatabase>,
      public ITVXmlSerializeImpl<CDMDatabase>,
      public ISXmlSerializableImpl<CDMDatabase>,
      public IVDMObjectImpl<CDMDatabase, IVDMDatabase> {
 public:
  DM_DECLARE_CLASS_NAME(Database)
  DM_DECLARE_REGISTRY(Database, 301)
  DECLARE_AGGREGATABLE(CDMDatabase)

  BEGIN_COM_MAP(CDMDatabase)
    COM_INTERFACE_ENTRY(IVDMDatabase)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // In the order Tables, TableLinks, TableJoins. Compare: each side's list through its getter
  // (which makes it), by the lists' Equals. Copy: the held lists (shared by a shallow copy,
  // cloned by a deep one, NULL when none is held), so a copy never makes the source's lists.
  HRESULT CopyOrCompare(IVDMDatabase* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", then the object elements "Tables", "TableLinks", "TableJoins"
  // (a list never made is written as no object). Loading releases each list and keeps the one
  // read only when it answers the list's interface; without its element a list stays empty.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMDatabase)
    DM_ELEMENT_OBJECT(u"Tables", m_tables)
    DM_ELEMENT_OBJECT(u"TableLinks", m_tableLinks)
    DM_ELEMENT_OBJECT(u"TableJoins", m_tableJoins)
  DM_END_ELEMENT_MAP()

  // IVDMDatabase. Each list is made empty on first read (a failure to make it is wrapped as
  // "... - Tables", "... - TableLinks" or "... - TableJoins"); a put replaces the held list,
  // and NULL makes the next read make a fresh one.
  STDMETHOD(get_Tables)(IVDMTables** ppVal) override;
  STDMETHOD(put_Tables)(IVDMTables* newVal) override;
  STDMETHOD(get_TableLinks)(IVDMTableLinks** ppVal) override;
  STDMETHOD(put_TableLinks)(IVDMTableLinks* newVal) override;
  STDMETHOD(get_TableJoins)(IVDMTableJoins** ppVal) override;
  STDMETHOD(put_TableJoins)(IVDMTableJoins* newVal) override;

 protected:
  // The three lists, each made on first read.
  CComPtr<IVDMTableLinks> m_tableLinks;
  CComPtr<IVDMTables> m_tables;
  CComPtr<IVDMTableJoins> m_tableJoins;
};
