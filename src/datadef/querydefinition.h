// QueryDefinition: what describes one query against a database: the connection info to run it
// on, the tables it reads and the joins between them, the data definition (result fields,
// groups, sorts, filters), the SQL text, free attributes, a saved result set held as text and
// the options. The library holds, copies, compares and persists it; it never runs the query.
// Registered under its class identifier only.
//
// A deep copy clones each child by its own deep Clone: the cloned data definition keeps
// pointing at the source's field objects, not at the cloned tables' (no field re-linking).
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

class ATL_NO_VTABLE CQueryDefinition
    : public CDMObjectRoot<CQueryDefinition>,
      public CComCoClass<CQueryDefinition, &CLSID_QueryDefinition>,
      public Cloneable<CQueryDefinition,
                       IDispatchImpl<IVDMQueryDefinition, &IID_IVDMQueryDefinition, &LIBID_TalveroReportsQuodexLib,
                                     12, 0>,
                       IVDMQueryDefinition>,
      public ITVSAXEventHandlerImpl<CQueryDefinition>,
      public ITVXmlSerializeImpl<CQueryDefinition>,
      public ISXmlSerializableImpl<CQueryDefinition>,
      public IVDMObjectImpl<CQueryDefinition, IVDMQueryDefinition> {
 public:
  DM_DECLARE_CLASS_NAME(QueryDefinition)
  DM_DECLARE_REGISTRY(QueryDefinition, 300)
  DECLARE_AGGREGATABLE(CQueryDefinition)

  BEGIN_COM_MAP(CQueryDefinition)
    COM_INTERFACE_ENTRY(IVDMQueryDefinition)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The members in the reverse of their order, then the marshaler.
  void FinalRelease() noexcept;

  // The eight members in their order. Copy works on the children as held: a shallow copy puts
  // the same child (NULL included), a deep one its deep Clone (NULL putting NULL); the texts are
  // put in either mode. Compare reads both sides' children through their getters (an absent
  // child is made empty on both) and compares them with ObjectsEqual, the texts with case (NULL
  // equals empty). The first failure ends either.
  HRESULT CopyOrCompare(IVDMQueryDefinition* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, then one child element per member ("Attributes" for the
  // property bag, "Options" for the options). Saving makes no child: one never made is written
  // as an empty element, which reads back as none. A load releases each child before it reads
  // its element; without the element the child stays absent until its next read makes it.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CQueryDefinition)
    DM_ELEMENT_OBJECT(u"ConnectionInfo", m_connectionInfo)
    DM_ELEMENT_OBJECT(u"Tables", m_tables)
    DM_ELEMENT_OBJECT(u"TableJoins", m_tableJoins)
    DM_ELEMENT_OBJECT(u"DataDefinition", m_dataDefinition)
    DM_ELEMENT_ENTRY(u"SQL", m_sql, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"Attributes", m_attributes)
    DM_ELEMENT_ENTRY(u"SavedResultSet", m_savedResultSet, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"Options", m_options)
  DM_END_ELEMENT_MAP()

  // IVDMQueryDefinition. Each object getter makes its child when it is absent (a failure is
  // returned with the context "ConnectionInfo", "Tables", "TableJoins", "DataDefinition",
  // "PropertyBag" or "QueryDefinitionOptions" and nothing is stored); each put stores the
  // pointer as given, NULL included. The text getters give NULL for an empty text.
  STDMETHOD(get_ConnectionInfo)(IVDMConnectionInfo** ppVal) override;
  STDMETHOD(put_ConnectionInfo)(IVDMConnectionInfo* newVal) override;
  STDMETHOD(get_Tables)(IVDMTables** ppVal) override;
  STDMETHOD(put_Tables)(IVDMTables* newVal) override;
  STDMETHOD(get_TableJoins)(IVDMTableJoins** ppVal) override;
  STDMETHOD(put_TableJoins)(IVDMTableJoins* newVal) override;
  STDMETHOD(get_DataDefinition)(IVDMDataDefinition** ppVal) override;
  STDMETHOD(put_DataDefinition)(IVDMDataDefinition* newVal) override;
  STDMETHOD(get_SQL)(BSTR* pVal) override { return DMGetText(m_sql, pVal); }
  STDMETHOD(put_SQL)(BSTR newVal) override { return m_sql.AssignBSTR(newVal); }
  STDMETHOD(get_Attributes)(IVDMPropertyBag** ppVal) override;
  STDMETHOD(put_Attributes)(IVDMPropertyBag* newVal) override;
  STDMETHOD(get_SavedResultSet)(BSTR* pVal) override { return DMGetText(m_savedResultSet, pVal); }
  STDMETHOD(put_SavedResultSet)(BSTR newVal) override { return m_savedResultSet.AssignBSTR(newVal); }
  STDMETHOD(get_Options)(IVDMQueryDefinitionOptions** ppVal) override;
  STDMETHOD(put_Options)(IVDMQueryDefinitionOptions* newVal) override;

 protected:
  CComPtr<IVDMConnectionInfo> m_connectionInfo;
  CComPtr<IVDMTables> m_tables;
  CComPtr<IVDMTableJoins> m_tableJoins;
  CComPtr<IVDMDataDefinition> m_dataDefinition;
  CComBSTR m_sql;
  CComPtr<IVDMPropertyBag> m_attributes;
  CComBSTR m_savedResultSet;
  CComPtr<IVDMQueryDefinitionOptions> m_options;
};
