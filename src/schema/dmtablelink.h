// TableLink: how two tables of a database are joined, named by their aliases: the names of the
// fields matched on each side and the kind of join. Nothing checks that the aliases name
// tables of one database, that the fields exist or that the two name lists are as long. The
// link is directed: the link from A to B differs from the one from B to A.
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

class ATL_NO_VTABLE CDMTableLink
    : public CDMObjectRoot<CDMTableLink>,
      public CComCoClass<CDMTableLink, &CLSID_TableLink>,
      public Cloneable<CDMTableLink,
                       IDispatchImpl<IVDMTableLink, &IID_IVDMTableLink, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMTableLink>,
      public ITVSAXEventHandlerImpl<CDMTableLink>,
      public ITVXmlSerializeImpl<CDMTableLink>,
      public ISXmlSerializableImpl<CDMTableLink>,
      public IVDMObjectImpl<CDMTableLink, IVDMTableLink> {
 public:
  DM_DECLARE_CLASS_NAME(TableLink)
  DM_DECLARE_REGISTRY(TableLink, 301)
  DECLARE_AGGREGATABLE(CDMTableLink)

  BEGIN_COM_MAP(CDMTableLink)
    COM_INTERFACE_ENTRY(IVDMTableLink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: the aliases ignoring case (NULL equals empty), the join type, then both name
  // lists of each side through the getters (which make them), item by item in order. Copy:
  // the aliases and the join type, then the held lists (shared by a shallow copy, cloned by a
  // deep one, NULL when none is held).
  HRESULT CopyOrCompare(IVDMTableLink* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "SourceTableAlias", "TargetTableAlias", "JoinType" (its text;
  // none for a value outside the tag map), "SourceFieldNames", "TargetFieldNames" (a list never
  // made is written as no object). Loading keeps the join type for a missing or unknown text
  // and keeps a list read only when it is a string list.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road, in the same order; an unknown JoinType text keeps the value as well.
  DM_BEGIN_ELEMENT_MAP(CDMTableLink)
    DM_ELEMENT_ENTRY(u"SourceTableAlias", m_sourceAlias, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"TargetTableAlias", m_targetAlias, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENUM(u"JoinType", m_joinType, _xml_util::g_TableJoinTypeEnumTagMap)
    DM_ELEMENT_OBJECT(u"SourceFieldNames", m_sourceFieldNames)
    DM_ELEMENT_OBJECT(u"TargetFieldNames", m_targetFieldNames)
  DM_END_ELEMENT_MAP()

  // IVDMTableLink
  STDMETHOD(get_SourceTableAlias)(BSTR* pVal) override { return DMGetText(m_sourceAlias, pVal); }
  STDMETHOD(put_SourceTableAlias)(BSTR newVal) override { return m_sourceAlias.AssignBSTR(newVal); }
  STDMETHOD(get_TargetTableAlias)(BSTR* pVal) override { return DMGetText(m_targetAlias, pVal); }
  STDMETHOD(put_TargetTableAlias)(BSTR newVal) override { return m_targetAlias.AssignBSTR(newVal); }
  // Made empty on first read; a failure to make one is wrapped as "... - Strings".
  STDMETHOD(get_SourceFieldNames)(IVDMStrings** ppVal) override;
  STDMETHOD(put_SourceFieldNames)(IVDMStrings* newVal) override;
  STDMETHOD(get_TargetFieldNames)(IVDMStrings** ppVal) override;
  STDMETHOD(put_TargetFieldNames)(IVDMStrings* newVal) override;
  // Stored without a range check.
  STDMETHOD(get_JoinType)(TvTableJoinTypeEnum* pVal) override;
  STDMETHOD(put_JoinType)(TvTableJoinTypeEnum newVal) override;

 protected:
  CComBSTR m_sourceAlias;
  CComBSTR m_targetAlias;
  CComPtr<IVDMStrings> m_sourceFieldNames;  // made on first read
  CComPtr<IVDMStrings> m_targetFieldNames;  // made on first read
  TvTableJoinTypeEnum m_joinType = tvTableJoinTypeEqualJoin;
};
