// DirectoryItem: a plain node of the directory of data sources a server offers (a server, a
// folder, a service, a report ...), with the members every directory item shares
// (idmdirectoryitemimpl.h).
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

class ATL_NO_VTABLE CDMDirectoryItem : public CDMObjectRoot<CDMDirectoryItem>,
                                       public CComCoClass<CDMDirectoryItem, &CLSID_DirectoryItem>,
                                       public IVDMDirectoryItemImpl<CDMDirectoryItem, IVDMDirectoryItem>,
                                       public ITVSAXEventHandlerImpl<CDMDirectoryItem>,
                                       public ITVXmlSerializeImpl<CDMDirectoryItem>,
                                       public ISXmlSerializableImpl<CDMDirectoryItem>,
                                       public IVDMObjectImpl<CDMDirectoryItem, IVDMDirectoryItem> {
 public:
  DM_DECLARE_CLASS_NAME(DirectoryItem)
  DM_DECLARE_REGISTRY(DirectoryItem, 301)
  DECLARE_AGGREGATABLE(CDMDirectoryItem)

  BEGIN_COM_MAP(CDMDirectoryItem)
    COM_INTERFACE_ENTRY(IVDMDirectoryItem)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The shared members only, with any directory item as it is passed: a plain item copies
  // them onto a connection directory item (whose Connection stays) and can equal one, while
  // the connection item, asking for its own interface, finds the plain item different.
  HRESULT CopyOrCompare(IVDMDirectoryItem* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children only; a connection item's "Connection" is not read.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMDirectoryItem)
    DM_ELEMENT_CHAIN(DirectoryItemBase)
  DM_END_ELEMENT_MAP()
};
