// DataDefinition: which fields a report uses and what it does with its data. It holds nine
// children (result, formula, parameter and running-total fields, groups, sorts, and the
// record, group and saved-data filters), each made empty on its first read, and caches one
// live view, SummaryFields, that shows the summary fields among the result fields
// (vdmfieldsinresultfields.h). It computes nothing: clients fill the children.
//
// The view is bound to the ResultFields list held when it was made; it is dropped whenever
// the held list changes (a put of another list, a copy into this object, a load on either
// road), so that the next read builds one over the new list. A client that still holds an old
// view keeps seeing the old list.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMDataDefinition
    : public CDMObjectRoot<CDMDataDefinition>,
      public CComCoClass<CDMDataDefinition, &CLSID_DataDefinition>,
      public Cloneable<CDMDataDefinition,
                       IDispatchImpl<IVDMDataDefinition, &IID_IVDMDataDefinition, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMDataDefinition>,
      public ITVSAXEventHandlerImpl<CDMDataDefinition>,
      public ITVXmlSerializeImpl<CDMDataDefinition>,
      public ISXmlSerializableImpl<CDMDataDefinition>,
      public IVDMObjectImpl<CDMDataDefinition, IVDMDataDefinition> {
 public:
  DM_DECLARE_CLASS_NAME(DataDefinition)
  DM_DECLARE_REGISTRY(DataDefinition, 301)
  DECLARE_AGGREGATABLE(CDMDataDefinition)

  BEGIN_COM_MAP(CDMDataDefinition)
    COM_INTERFACE_ENTRY(IVDMDataDefinition)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The view first, then the children in the reverse of their order, then the marshaler.
  void FinalRelease() noexcept;

  // The nine children in their order. Copy works on them as held: a shallow copy puts the
  // same child (NULL included), a deep one puts its deep Clone (NULL putting NULL); the first
  // failure ends the copy. Compare reads both sides through their getters (an absent child is
  // made empty on both) and compares them with ObjectsEqual. The view takes part in neither.
  HRESULT CopyOrCompare(IVDMDataDefinition* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute, then one child element per child, named as its
  // property. A load releases each child before it reads its element; without the element the
  // child stays absent until its next read makes an empty one.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMDataDefinition)
    DM_ELEMENT_OBJECT(u"ResultFields", m_resultFields)
    DM_ELEMENT_OBJECT(u"Groups", m_groups)
    DM_ELEMENT_OBJECT(u"Sorts", m_sorts)
    DM_ELEMENT_OBJECT(u"FormulaFields", m_formulaFields)
    DM_ELEMENT_OBJECT(u"ParameterFields", m_parameterFields)
    DM_ELEMENT_OBJECT(u"RecordFilter", m_recordFilter)
    DM_ELEMENT_OBJECT(u"GroupFilter", m_groupFilter)
    DM_ELEMENT_OBJECT(u"RunningTotalFields", m_runningTotalFields)
    DM_ELEMENT_OBJECT(u"SavedDataFilter", m_savedDataFilter)
  DM_END_ELEMENT_MAP()

  // Streaming road: an object delivered for ResultFields that replaces the held list drops
  // the view.
  STDMETHOD(ObjectValue)(LPCOLESTR path, IUnknown* pValue) override;

  // IVDMDataDefinition. Each getter makes its child when it is absent (a failure is returned
  // with the context "Fields", "Groups", "Sorts" or "Filter" and nothing is stored); each put
  // stores the pointer as given, NULL included.
  STDMETHOD(get_ResultFields)(IVDMFields** ppVal) override;
  STDMETHOD(put_ResultFields)(IVDMFields* newVal) override;
  STDMETHOD(get_Groups)(IVDMGroups** ppVal) override;
  STDMETHOD(put_Groups)(IVDMGroups* newVal) override;
  STDMETHOD(get_Sorts)(IVDMSorts** ppVal) override;
  STDMETHOD(put_Sorts)(IVDMSorts* newVal) override;
  STDMETHOD(get_FormulaFields)(IVDMFields** ppVal) override;
  STDMETHOD(put_FormulaFields)(IVDMFields* newVal) override;
  STDMETHOD(get_ParameterFields)(IVDMFields** ppVal) override;
  STDMETHOD(put_ParameterFields)(IVDMFields* newVal) override;
  STDMETHOD(get_RecordFilter)(IVDMFilter** ppVal) override;
  STDMETHOD(put_RecordFilter)(IVDMFilter* newVal) override;
  STDMETHOD(get_GroupFilter)(IVDMFilter** ppVal) override;
  STDMETHOD(put_GroupFilter)(IVDMFilter* newVal) override;
  // The cached view; the first read makes ResultFields (when absent) and a view over it.
  STDMETHOD(get_SummaryFields)(IVDMFields** ppVal) override;
  STDMETHOD(get_RunningTotalFields)(IVDMFields** ppVal) override;
  STDMETHOD(put_RunningTotalFields)(IVDMFields* newVal) override;
  STDMETHOD(get_SavedDataFilter)(IVDMFilter** ppVal) override;
  STDMETHOD(put_SavedDataFilter)(IVDMFilter* newVal) override;

 protected:
  // Drops the view when the held ResultFields is no longer before (the list it was made over).
  void DropViewIfReplaced(IVDMFields* before) noexcept;

  CComPtr<IVDMFields> m_resultFields;
  CComPtr<IVDMGroups> m_groups;
  CComPtr<IVDMSorts> m_sorts;
  CComPtr<IVDMFields> m_formulaFields;
  CComPtr<IVDMFields> m_parameterFields;
  CComPtr<IVDMFilter> m_recordFilter;
  CComPtr<IVDMFilter> m_groupFilter;
  CComPtr<IVDMFields> m_runningTotalFields;
  CComPtr<IVDMFilter> m_savedDataFilter;
  CComPtr<IVDMFields> m_summaryFields;  // the view over m_resultFields, or NULL
};
