// CommandTable: a table defined by an SQL command text: the members of a procedure
// (ivdmprocedureimpl.h), then CommandText, which compares with case.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "schema/ivdmprocedureimpl.h"

// Holds the one member the class adds to a procedure. A member added here takes part in copying,
// comparing and persistence only once CopyOrCompare, PersistDom and the element map each name it.
struct CVDMCommandTableData {
  CComBSTR m_commandText;
};

// ATL_NO_VTABLE leaves the vtable pointer unset while this class's own constructor runs, so
// virtual calls must not be made there; the most derived ATL object class sets it afterwards.
// CopyOrCompare takes an IVDMTable, the interface given to IVDMObjectImpl, and so has to find out
// itself whether the other object is a command table.
class ATL_NO_VTABLE CVDMCommandTable : public CDMObjectRoot<CVDMCommandTable>,
                                       public CComCoClass<CVDMCommandTable, &CLSID_CommandTable>,
                                       public IVDMProcedureImpl<CVDMCommandTable, IVDMCommandTable>,
                                       public CVDMCommandTableData,
                                       public ITVSAXEventHandlerImpl<CVDMCommandTable>,
                                       public ITVXmlSerializeImpl<CVDMCommandTable>,
                                       public ISXmlSerializableImpl<CVDMCommandTable>,
                                       public IVDMObjectImpl<CVDMCommandTable, IVDMTable> {
 public:
  DM_DECLARE_CLASS_NAME(CommandTable)
  DM_DECLARE_REGISTRY(CommandTable, 301)
  DECLARE_AGGREGATABLE(CVDMCommandTable)

  BEGIN_COM_MAP(CVDMCommandTable)
    COM_INTERFACE_ENTRY(IVDMCommandTable)
    COM_INTERFACE_ENTRY(IVDMProcedure)
    COM_INTERFACE_ENTRY(IVDMTable)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The other object must be a command table (E_NOINTERFACE in a copy, false in a comparison);
  // then the procedure's members and the command text.
  HRESULT CopyOrCompare(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The procedure's children, then "CommandText".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // The SAX road chains to the procedure's entries and adds its own. The element name must stay
  // the same as in PersistDom, or text saved by one road would not be found by the other.
  DM_BEGIN_ELEMENT_MAP(CVDMCommandTable)
    DM_ELEMENT_CHAIN(ProcedureBase)
    DM_ELEMENT_ENTRY(u"CommandText", m_commandText, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMCommandTable
  STDMETHOD(get_CommandText)(BSTR* pVal) override { return DMGetText(m_commandText, pVal); }
  // CopyOrCompare also stores the text through this setter on the target, so a failed assignment
  // here becomes the result of the copy.
  STDMETHOD(put_CommandText)(BSTR newVal) override { return m_commandText.AssignBSTR(newVal); }

  // Reserved methods 25 down to 16, each given S_OK as its result.
  DM_RESERVED_METHOD(25, S_OK)
  DM_RESERVED_METHOD(24, S_OK)
  DM_RESERVED_METHOD(23, S_OK)
  DM_RESERVED_METHOD(22, S_OK)
  DM_RESERVED_METHOD(21, S_OK)
  DM_RESERVED_METHOD(20, S_OK)
  DM_RESERVED_METHOD(19, S_OK)
  DM_RESERVED_METHOD(18, S_OK)
  DM_RESERVED_METHOD(17, S_OK)
  DM_RESERVED_METHOD(16, S_OK)
};
