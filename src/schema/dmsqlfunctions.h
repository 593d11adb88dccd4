// SQLFunctions: an ordered, 0-based list of SQL functions, one of the six groups of an SQL
// function catalogue. Functions are held as passed; FindIndexOf finds the first function equal
// by value.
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

class ATL_NO_VTABLE CDMSQLFunctions
    : public CDMObjectRoot<CDMSQLFunctions>,
      public CComCoClass<CDMSQLFunctions, &CLSID_SQLFunctions>,
      public CloneableCollection<CDMSQLFunctions, IDMComPtrCollectionDispatchImpl<IVDMSQLFunction, IVDMSQLFunctions>,
                                 IVDMSQLFunctions, IVDMSQLFunction>,
      public ITVSAXEventHandlerImpl<CDMSQLFunctions>,
      public ITVXmlSerializeImpl<CDMSQLFunctions>,
      public ISXmlSerializableImpl<CDMSQLFunctions>,
      public IVDMObjectImpl<CDMSQLFunctions, IVDMSQLFunctions> {
 public:
  DM_DECLARE_CLASS_NAME(SQLFunctions)
  DM_DECLARE_REGISTRY(SQLFunctions, 300)
  DECLARE_AGGREGATABLE(CDMSQLFunctions)

  BEGIN_COM_MAP(CDMSQLFunctions)
    COM_INTERFACE_ENTRY(IVDMSQLFunctions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "SQLFunction" per item.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"SQLFunction")
  DM_COLLECTION_ELEMENT_MAP(CDMSQLFunctions, u"SQLFunction")
};
