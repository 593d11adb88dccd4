// TopNSort: a sort that keeps only the first or last N groups (or per cent of them), may
// include ties, and either discards the records of the other groups or gathers them in one
// group named NotInTopBottomName; a condition formula may override the count of groups.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "datadef/dmsort.h"
#include "datadef/saxconditionformulasserializer.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

// The members after the sort base, in their order on both roads.
class CDMTopNSortData {
 protected:
  bool m_discardOthers = false;
  LONG m_nIndividualGroups = 5;
  CComBSTR m_notInTopBottomName;                              // string resource 101 when made
  CComPtr<IVDMTopNConditionFormulas> m_conditionFormulas;     // made on first read
  bool m_withTies = false;
};

class ATL_NO_VTABLE CDMTopNSort : public CDMObjectRoot<CDMTopNSort>,
                                  public CComCoClass<CDMTopNSort, &CLSID_TopNSort>,
                                  public IVDMSortImpl<CDMTopNSort, IVDMTopNSort, tvSortDirectionTopNOrder>,
                                  public CDMTopNSortData,
                                  public ITVSAXEventHandlerImpl<CDMTopNSort>,
                                  public ITVXmlSerializeImpl<CDMTopNSort>,
                                  public ISXmlSerializableImpl<CDMTopNSort>,
                                  public IVDMObjectImpl<CDMTopNSort, IVDMSort> {
 public:
  DM_DECLARE_CLASS_NAME(TopNSort)
  DM_DECLARE_REGISTRY(TopNSort, 301)
  DECLARE_AGGREGATABLE(CDMTopNSort)

  BEGIN_COM_MAP(CDMTopNSort)
    COM_INTERFACE_ENTRY(IVDMTopNSort)
    COM_INTERFACE_ENTRY(IVDMSort)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The name of the other groups: string resource 101 in locale 0 (NULL when it is empty).
  HRESULT FinalConstruct() noexcept;

  // Only with another top-N sort: otherwise a comparison is FALSE and a copy E_NOINTERFACE.
  // The sort base first, then DiscardOthers, NIndividualGroups, NotInTopBottomName (compared
  // case-sensitively, NULL equal to empty), ConditionFormulas and WithTies. A copy puts the held
  // map (NULL, the same map, or its deep clone); a comparison reads both maps through their
  // getters, so that both sorts then hold one.
  HRESULT CopyOrCompare(IVDMSort* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The version, the base's children, then "DiscardOthers", "NIndividualGroups",
  // "NotInTopBottomName", "ConditionFormulas" (only a map with entries) and "WithTies". A
  // "NIndividualGroups" that is no integer fails the load with the conversion's code.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMTopNSort)
    DM_ELEMENT_CHAIN(SortBase)
    DM_ELEMENT_ENTRY(u"DiscardOthers", m_discardOthers, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENTRY(u"NIndividualGroups", m_nIndividualGroups, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENTRY(u"NotInTopBottomName", m_notInTopBottomName, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_CONDITION_FORMULAS(u"ConditionFormulas", m_conditionFormulas)
    DM_ELEMENT_ENTRY(u"WithTies", m_withTies, _sax_util::g_SAXBoolSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMTopNSort
  STDMETHOD(get_NotInTopBottomName)(BSTR* pVal) override;
  STDMETHOD(put_NotInTopBottomName)(BSTR newVal) override;
  STDMETHOD(get_NIndividualGroups)(LONG* pVal) override;
  STDMETHOD(put_NIndividualGroups)(LONG newVal) override;
  STDMETHOD(get_DiscardOthers)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_DiscardOthers)(VARIANT_BOOL newVal) override;
  // Made on first read: an empty TopNConditionFormulas. A put stores the map as given (NULL:
  // the next read makes a new one).
  STDMETHOD(get_ConditionFormulas)(IVDMTopNConditionFormulas** ppVal) override;
  STDMETHOD(put_ConditionFormulas)(IVDMTopNConditionFormulas* newVal) override;
  STDMETHOD(get_WithTies)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_WithTies)(VARIANT_BOOL newVal) override;
};
