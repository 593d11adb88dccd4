// TotallerNode: one node of a totaller tree, the nested groups the records of a result fall
// into. A node names its group, holds its record count, the key of its first record, option
// flags (TvTotallerNodeOptionsEnum), the group path of its records and the nodes of the next
// level. The tree points downward only; a deep clone copies the whole subtree, a shallow one
// shares the child list and the group path.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

// The members of a node, in the order the node declares them.
struct CDMTotallerNodeData {
  CComBSTR m_name;
  LONG m_recordCount = -1;
  CComPtr<IVDMTotallerNodes> m_children;  // made on first read
  LONG m_firstRecordKey = -1;
  LONG m_options = 0;                     // stored as given; only the leaf bit persists
  CComPtr<IVDMGroupPath> m_groupPath;     // made on first read
};

class ATL_NO_VTABLE CDMTotallerNode
    : public CDMObjectRoot<CDMTotallerNode>,
      public CComCoClass<CDMTotallerNode, &CLSID_TotallerNode>,
      public Cloneable<CDMTotallerNode,
                       IDispatchImpl<IVDMTotallerNode, &IID_IVDMTotallerNode, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMTotallerNode>,
      public ITVSAXEventHandlerImpl<CDMTotallerNode>,
      public ITVXmlSerializeImpl<CDMTotallerNode>,
      public ISXmlSerializableImpl<CDMTotallerNode>,
      public IVDMObjectImpl<CDMTotallerNode, IVDMTotallerNode>,
      public CDMTotallerNodeData {
 public:
  DM_DECLARE_CLASS_NAME(TotallerNode)
  DM_DECLARE_REGISTRY(TotallerNode, 301)
  DECLARE_AGGREGATABLE(CDMTotallerNode)

  BEGIN_COM_MAP(CDMTotallerNode)
    COM_INTERFACE_ENTRY(IVDMTotallerNode)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Name (case-sensitive, NULL equals empty), RecordCount, FirstRecordKey, Children,
  // GroupPath, Options. A copy reads the members as held (a child never made stays absent in
  // the other; deep: a clone of the child, shallow: the same child); a comparison reads both
  // nodes through their getters, so missing children are made empty on both.
  HRESULT CopyOrCompare(IVDMTotallerNode* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, then "Name", "RecordCount", "FirstRecordKey", the nested
  // objects "Children" and "GroupPath" as held, and "Options" as flag texts. A missing count
  // or key loads as 0.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMTotallerNode)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"RecordCount", m_recordCount, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENTRY(u"FirstRecordKey", m_firstRecordKey, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_OBJECT(u"Children", m_children)
    DM_ELEMENT_OBJECT(u"GroupPath", m_groupPath)
    DM_ELEMENT_FLAGS(u"Options", m_options, _xml_util::g_TotallerNodeOptionsEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMTotallerNode
  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(put_Name)(BSTR newVal) override;
  STDMETHOD(get_FirstRecordKey)(LONG* pVal) override;
  STDMETHOD(put_FirstRecordKey)(LONG newVal) override;
  STDMETHOD(get_RecordCount)(LONG* pVal) override;
  STDMETHOD(put_RecordCount)(LONG newVal) override;
  // An empty TotallerNodes is made on first read (a failure names "TotallerNodes").
  STDMETHOD(get_Children)(IVDMTotallerNodes** pVal) override;
  // NULL is taken: the next read makes a new empty list.
  STDMETHOD(put_Children)(IVDMTotallerNodes* newVal) override;
  STDMETHOD(get_Options)(LONG* pVal) override;
  STDMETHOD(put_Options)(LONG newVal) override;
  // An empty GroupPath is made on first read (a failure names "GroupPath").
  STDMETHOD(get_GroupPath)(IVDMGroupPath** pVal) override;
  STDMETHOD(put_GroupPath)(IVDMGroupPath* newVal) override;
};
