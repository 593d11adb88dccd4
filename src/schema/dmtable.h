// Table: one table of a database, with its columns (DataFields), connection info and
// attributes; the members are those every table object shares (idmtableimpl.h).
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
#include "schema/idmtableimpl.h"

class ATL_NO_VTABLE CDMTable : public CDMObjectRoot<CDMTable>,
                               public CComCoClass<CDMTable, &CLSID_Table>,
                               public IVDMTableImpl<CDMTable, IVDMTable>,
                               public ITVSAXEventHandlerImpl<CDMTable>,
                               public ITVXmlSerializeImpl<CDMTable>,
                               public ISXmlSerializableImpl<CDMTable>,
                               public IVDMObjectImpl<CDMTable, IVDMTable> {
 public:
  DM_DECLARE_CLASS_NAME(Table)
  DM_DECLARE_REGISTRY(Table, 301)
  DECLARE_AGGREGATABLE(CDMTable)

  BEGIN_COM_MAP(CDMTable)
    COM_INTERFACE_ENTRY(IVDMTable)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The shared members only, with any table object as it is passed: a table equals a
  // procedure with the same table members (while the procedure, asking for its own interface,
  // finds the table different), and copies those members onto one.
  HRESULT CopyOrCompare(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMTable)
    DM_ELEMENT_CHAIN(TableBase)
  DM_END_ELEMENT_MAP()
};
