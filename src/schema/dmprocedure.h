// Procedure: a stored procedure of a database: the members of a table (idmtableimpl.h) and its
// parameters (ivdmprocedureimpl.h).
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
#include "schema/ivdmprocedureimpl.h"

class ATL_NO_VTABLE CDMProcedure : public CDMObjectRoot<CDMProcedure>,
                                   public CComCoClass<CDMProcedure, &CLSID_Procedure>,
                                   public IVDMProcedureImpl<CDMProcedure, IVDMProcedure>,
                                   public ITVSAXEventHandlerImpl<CDMProcedure>,
                                   public ITVXmlSerializeImpl<CDMProcedure>,
                                   public ISXmlSerializableImpl<CDMProcedure>,
                                   public IVDMObjectImpl<CDMProcedure, IVDMTable> {
 public:
  DM_DECLARE_CLASS_NAME(Procedure)
  DM_DECLARE_REGISTRY(Procedure, 301)
  DECLARE_AGGREGATABLE(CDMProcedure)

  BEGIN_COM_MAP(CDMProcedure)
    COM_INTERFACE_ENTRY(IVDMProcedure)
    COM_INTERFACE_ENTRY(IVDMTable)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The other object must be a procedure (a plain table: E_NOINTERFACE in a copy, which then
  // changes nothing, and false in a comparison); then the table's members and the parameters.
  HRESULT CopyOrCompare(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMProcedure)
    DM_ELEMENT_CHAIN(ProcedureBase)
  DM_END_ELEMENT_MAP()
};
