// Connection: a place tables are read from: its name, its location (a URI, for instance),
// whether its tables have been fetched from the server yet, the tables that belong to it and
// the links between them. The library never opens it: it only holds and persists what callers
// put into it. Connection directory items carry one; clients keep several in Connections.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMConnection
    : public CDMObjectRoot<CDMConnection>,
      public CComCoClass<CDMConnection, &CLSID_Connection>,
      public Cloneable<CDMConnection,
                       IDispatchImpl<IVDMConnection, &IID_IVDMConnection, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMConnection>,
      public ITVSAXEventHandlerImpl<CDMConnection>,
      public ITVXmlSerializeImpl<CDMConnection>,
      public ISXmlSerializableImpl<CDMConnection>,
      public IVDMObjectImpl<CDMConnection, IVDMConnection> {
 public:
  DM_DECLARE_CLASS_NAME(Connection)
  DM_DECLARE_REGISTRY(Connection, 301)
  DECLARE_AGGREGATABLE(CDMConnection)

  BEGIN_COM_MAP(CDMConnection)
    COM_INTERFACE_ENTRY(IVDMConnection)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: Name and Location with case (NULL equals empty), TablesFetched, then both sides'
  // table lists and table-link lists through the getters (which make them), by their Equals.
  // Copy: the same members; the held lists are shared by a shallow copy and cloned by a deep
  // one, and a list never made is not made by a copy (the target then holds none).
  HRESULT CopyOrCompare(IVDMConnection* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "Name", "Location", "TablesFetched" ("true" or "false"), then
  // the object elements "Tables" and "Links" (the table links; a list never made is written as
  // no object). Loading keeps a list read only when it answers the list's interface; without
  // its element a list stays empty until its next read.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMConnection)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Location", m_location, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"TablesFetched", m_tablesFetched, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_OBJECT(u"Tables", m_tables)
    DM_ELEMENT_OBJECT(u"Links", m_tableLinks)
  DM_END_ELEMENT_MAP()

  // IVDMConnection. The texts are stored up to their first NUL.
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override;
  STDMETHOD(get_Location)(BSTR* pVal) override { return DMGetText(m_location, pVal); }
  STDMETHOD(put_Location)(BSTR newVal) override;
  STDMETHOD(get_TablesFetched)(VARIANT_BOOL* pVal) override;
  // Any non-zero value sets the flag.
  STDMETHOD(put_TablesFetched)(VARIANT_BOOL newVal) override;
  // Each list is made empty on first read (a failure to make it is wrapped as "... - Tables"
  // or "... - TableLinks"); a put replaces the held list, and NULL makes the next read make a
  // fresh one.
  STDMETHOD(get_Tables)(IVDMTables** ppVal) override;
  STDMETHOD(put_Tables)(IVDMTables* newVal) override;
  STDMETHOD(get_TableLinks)(IVDMTableLinks** ppVal) override;
  STDMETHOD(put_TableLinks)(IVDMTableLinks* newVal) override;

  DM_RESERVED_METHODS(5)

 protected:
  CComBSTR m_name;
  CComBSTR m_location;
  bool m_tablesFetched = false;
  CComPtr<IVDMTables> m_tables;          // made on first read
  CComPtr<IVDMTableLinks> m_tableLinks;  // made on first read
};
