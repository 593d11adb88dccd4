// ConnectionDirectoryItem: a node of the directory of data sources that stands for a
// connection: the members every directory item shares (idmdirectoryitemimpl.h) and the
// Connection, with the tables and table links of the data source. It stands in a
// DirectoryItems list through its IVDMDirectoryItem face.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "schema/idmdirectoryitemimpl.h"

class ATL_NO_VTABLE CDMConnectionDirectoryItem
    : public CDMObjectRoot<CDMConnectionDirectoryItem>,
      public CComCoClass<CDMConnectionDirectoryItem, &CLSID_ConnectionDirectoryItem>,
      public IVDMDirectoryItemImpl<CDMConnectionDirectoryItem, IVDMConnectionDirectoryItem>,
      public ITVSAXEventHandlerImpl<CDMConnectionDirectoryItem>,
      public ITVXmlSerializeImpl<CDMConnectionDirectoryItem>,
      public ISXmlSerializableImpl<CDMConnectionDirectoryItem>,
      public IVDMObjectImpl<CDMConnectionDirectoryItem, IVDMDirectoryItem> {
 public:
  DM_DECLARE_CLASS_NAME(ConnectionDirectoryItem)
  DM_DECLARE_REGISTRY(ConnectionDirectoryItem, 301)
  DECLARE_AGGREGATABLE(CDMConnectionDirectoryItem)

  BEGIN_COM_MAP(CDMConnectionDirectoryItem)
    COM_INTERFACE_ENTRY(IVDMConnectionDirectoryItem)
    COM_INTERFACE_ENTRY(IVDMDirectoryItem)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The other object must be a connection directory item (a plain item: E_NOINTERFACE in a
  // copy, which then changes nothing, and false in a comparison); then the shared members and
  // the Connection (shared by a shallow copy, cloned by a deep one; compared by content, both
  // sides read through their getters).
  HRESULT CopyOrCompare(IVDMDirectoryItem* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then "Connection" (an object element; one never made is written as
  // no object).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMConnectionDirectoryItem)
    DM_ELEMENT_CHAIN(DirectoryItemBase)
    DM_ELEMENT_OBJECT(u"Connection", m_connection)
  DM_END_ELEMENT_MAP()

  // IVDMConnectionDirectoryItem. Made empty on first read; a failure to make it is wrapped as
  // "... - Connection". A put replaces the held connection; NULL makes the next read make a
  // fresh one.
  STDMETHOD(get_Connection)(IVDMConnection** ppVal) override;
  STDMETHOD(put_Connection)(IVDMConnection* newVal) override;

 protected:
  CComPtr<IVDMConnection> m_connection;  // made on first read
};
