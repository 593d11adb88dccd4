// TableJoin: how two tables, named by their aliases, are joined: the join operator, the side
// that enforces the join and the ordered field links (vdmfieldlink.h) that pair a field of one
// table with a field of the other. Unlike a table link (dmtablelink.h), which names its fields,
// a join holds the field objects themselves. Nothing checks the aliases or the fields.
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
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMTableJoin
    : public CDMObjectRoot<CVDMTableJoin>,
      public CComCoClass<CVDMTableJoin, &CLSID_TableJoin>,
      public Cloneable<CVDMTableJoin,
                       IDispatchImpl<IVDMTableJoin, &IID_IVDMTableJoin, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMTableJoin>,
      public ITVSAXEventHandlerImpl<CVDMTableJoin>,
      public ITVXmlSerializeImpl<CVDMTableJoin>,
      public ISXmlSerializableImpl<CVDMTableJoin>,
      public IVDMObjectImpl<CVDMTableJoin, IVDMTableJoin> {
 public:
  DM_DECLARE_CLASS_NAME(TableJoin)
  DM_DECLARE_REGISTRY(TableJoin, 300)
  DECLARE_AGGREGATABLE(CVDMTableJoin)

  BEGIN_COM_MAP(CVDMTableJoin)
    COM_INTERFACE_ENTRY(IVDMTableJoin)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: the aliases ignoring case (NULL equals empty), both field-link lists through the
  // getters (which make them), link by link in order, then the operator and the enforcement.
  // Copy: the aliases, the held list (shared by a shallow copy, cloned by a deep one, NULL when
  // none is held), the operator and the enforcement.
  HRESULT CopyOrCompare(IVDMTableJoin* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "SourceTableAlias", "TargetTableAlias", "FieldLinks" (a list
  // never made is written as no object and not made for saving), "JoinOperator", "EnforceJoin"
  // (their texts; none for a value outside the tag map). Loading keeps a list read only when it
  // is a field-link list, and an enumeration for a missing or unknown text.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMTableJoin)
    DM_ELEMENT_ENTRY(u"SourceTableAlias", m_sourceAlias, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"TargetTableAlias", m_targetAlias, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"FieldLinks", m_fieldLinks)
    DM_ELEMENT_ENUM(u"JoinOperator", m_joinOperator, _xml_util::g_TableJoinOperatorEnumTagMap)
    DM_ELEMENT_ENUM(u"EnforceJoin", m_enforceJoin, _xml_util::g_TableJoinEnforcedEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMTableJoin
  STDMETHOD(get_SourceTableAlias)(BSTR* pVal) override { return DMGetText(m_sourceAlias, pVal); }
  STDMETHOD(put_SourceTableAlias)(BSTR newVal) override { return m_sourceAlias.AssignBSTR(newVal); }
  STDMETHOD(get_TargetTableAlias)(BSTR* pVal) override { return DMGetText(m_targetAlias, pVal); }
  STDMETHOD(put_TargetTableAlias)(BSTR newVal) override { return m_targetAlias.AssignBSTR(newVal); }
  // Made empty on first read; a failure to make it is wrapped as "... - FieldLinks".
  STDMETHOD(get_FieldLinks)(IVDMFieldLinks** ppVal) override;
  STDMETHOD(put_FieldLinks)(IVDMFieldLinks* newVal) override;
  // Both stored without a range check.
  STDMETHOD(get_JoinOperator)(TvTableJoinOperatorEnum* pVal) override;
  STDMETHOD(put_JoinOperator)(TvTableJoinOperatorEnum newVal) override;
  STDMETHOD(get_EnforceJoin)(TvTableJoinEnforcedEnum* pVal) override;
  STDMETHOD(put_EnforceJoin)(TvTableJoinEnforcedEnum newVal) override;

 protected:
  CComBSTR m_sourceAlias;
  CComBSTR m_targetAlias;
  CComPtr<IVDMFieldLinks> m_fieldLinks;  // made on first read
  TvTableJoinOperatorEnum m_joinOperator = tvTableJoinOperatorUnknownJoin;
  TvTableJoinEnforcedEnum m_enforceJoin = tvTableJoinEnforcedNotEnforced;
};
