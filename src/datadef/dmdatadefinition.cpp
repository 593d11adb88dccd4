/*
 * Keeps nine child objects of a data definition and one derived view, the summary fields, built
 * over the result field list. Apart from the result fields, the children share one pattern: the
 * getter makes the object on first read and the setter swaps the pointer. The view stays bound to
 * the list it was built on, so each path that can replace that list remembers the old one and
 * calls DropViewIfReplaced afterwards. The next get_SummaryFields then builds a view over the
 * current list.
 */
#include "datadef/dmdatadefinition.h"

#include "datadef/vdmfieldsinresultfields.h"
#include "foundation/copyorcomparesteps.h"
#include "foundation/dm_error_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

void CDMDataDefinition::FinalRelease() noexcept {
  // The view goes before the list it was built on, which is released last of the children; the
  // base class finishes once they are all gone.
  m_summaryFields.Release();
  m_savedDataFilter.Release();
  m_runningTotalFields.Release();
  m_groupFilter.Release();
  m_recordFilter.Release();
  m_parameterFields.Release();
  m_formulaFields.Release();
  m_sorts.Release();
  m_groups.Release();
  m_resultFields.Release();
  CDMObjectRoot<CDMDataDefinition>::FinalRelease();
}

HRESULT CDMDataDefinition::CopyOrCompare(IVDMDataDefinition* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  using D = IVDMDataDefinition;
  if (mode == kCompare) {
    // Both sides are read through their getters, so a child not yet made is created by the
    // comparison and an absent one compares like a newly made one. Summary fields are left out
    // because they derive from the result fields.
    D* self = this;
    DMCompareSteps compare(equal);
    compare.Children(self, &D::get_ResultFields, other, &D::get_ResultFields)
        .Children(self, &D::get_Groups, other, &D::get_Groups)
        .Children(self, &D::get_Sorts, other, &D::get_Sorts)
        .Children(self, &D::get_FormulaFields, other, &D::get_FormulaFields)
        .Children(self, &D::get_ParameterFields, other, &D::get_ParameterFields)
        .Children(self, &D::get_RecordFilter, other, &D::get_RecordFilter)
        .Children(self, &D::get_GroupFilter, other, &D::get_GroupFilter)
        .Children(self, &D::get_RunningTotalFields, other, &D::get_RunningTotalFields)
        .Children(self, &D::get_SavedDataFilter, other, &D::get_SavedDataFilter);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  // Copying passes the raw members instead of calling the getters, so children that were never
  // read are not created here just to be copied.
  copy.Child(other, &D::put_ResultFields, m_resultFields.p)
      .Child(other, &D::put_Groups, m_groups.p)
      .Child(other, &D::put_Sorts, m_sorts.p)
      .Child(other, &D::put_FormulaFields, m_formulaFields.p)
      .Child(other, &D::put_ParameterFields, m_parameterFields.p)
      .Child(other, &D::put_RecordFilter, m_recordFilter.p)
      .Child(other, &D::put_GroupFilter, m_groupFilter.p)
      .Child(other, &D::put_RunningTotalFields, m_runningTotalFields.p)
      .Child(other, &D::put_SavedDataFilter, m_savedDataFilter.p);
  return copy.Result();
}

HRESULT CDMDataDefinition::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (!load) WriteVersion(element, kPersistVersion, context);
  // Holding a reference keeps the old list alive during loading; without it a new list could be
  // allocated at the same address and pass for the old one.
  const CComPtr<IVDMFields> before(m_resultFields);
  PersistObjectMember(element, load, u"ResultFields", m_resultFields, context);
  // Saving leaves the list in place, so only loading has to check the view.
  if (load) DropViewIfReplaced(before);
  PersistObjectMember(element, load, u"Groups", m_groups, context);
  PersistObjectMember(element, load, u"Sorts", m_sorts, context);
  PersistObjectMember(element, load, u"FormulaFields", m_formulaFields, context);
  PersistObjectMember(element, load, u"ParameterFields", m_parameterFields, context);
  PersistObjectMember(element, load, u"RecordFilter", m_recordFilter, context);
  PersistObjectMember(element, load, u"GroupFilter", m_groupFilter, context);
  PersistObjectMember(element, load, u"RunningTotalFields", m_runningTotalFields, context);
  PersistObjectMember(element, load, u"SavedDataFilter", m_savedDataFilter, context);
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::ObjectValue(LPCOLESTR path, IUnknown* pValue) {
  // The snapshot is taken whatever the path is. A value for another child, say "Groups", leaves
  // the result list as it was, and the view then survives the check.
  const CComPtr<IVDMFields> before(m_resultFields);
  const HRESULT hr = ITVSAXEventHandlerImpl<CDMDataDefinition>::ObjectValue(path, pValue);
  // Runs before the result is returned, so a call that fails after swapping the list still drops
  // the stale view.
  DropViewIfReplaced(before);
  return hr;
}

void CDMDataDefinition::DropViewIfReplaced(IVDMFields* before) noexcept {
  // Compares object identity, not content: a different list with equal fields still drops the
  // view. Only this object's reference is released, so a client holding the earlier view keeps it.
  if (!IsSameObject(before, m_resultFields)) m_summaryFields.Release();
}

STDMETHODIMP CDMDataDefinition::get_ResultFields(IVDMFields** ppVal) {
  // Needs no view check: a view is built only after this getter has supplied the list, and
  // replacing the list with null drops the view.
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_resultFields, CLSID_Fields, u"Fields", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_ResultFields(IVDMFields* newVal) {
  const CComPtr<IVDMFields> before(m_resultFields);
  m_resultFields = newVal;
  // Must follow the assignment, since it compares the old list with the member. Putting the same
  // list again keeps the view.
  DropViewIfReplaced(before);
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_Groups(IVDMGroups** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_groups, CLSID_Groups, u"Groups", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_Groups(IVDMGroups* newVal) {
  // Nothing is derived from the groups, so a plain swap is enough, as it is for the other setters
  // that do not touch the result fields.
  m_groups = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_Sorts(IVDMSorts** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_sorts, CLSID_Sorts, u"Sorts", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_Sorts(IVDMSorts* newVal) {
  m_sorts = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_FormulaFields(IVDMFields** ppVal) {
  // Formula, parameter, result and running total fields are separate lists made from the same
  // class, so a change to one does not show in another.
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_formulaFields, CLSID_Fields, u"Fields", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_FormulaFields(IVDMFields* newVal) {
  m_formulaFields = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_ParameterFields(IVDMFields** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_parameterFields, CLSID_Fields, u"Fields", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_ParameterFields(IVDMFields* newVal) {
  m_parameterFields = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_RecordFilter(IVDMFilter** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_recordFilter, CLSID_Filter, u"Filter", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_RecordFilter(IVDMFilter* newVal) {
  m_recordFilter = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_GroupFilter(IVDMFilter** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_groupFilter, CLSID_Filter, u"Filter", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_GroupFilter(IVDMFilter* newVal) {
  m_groupFilter = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_SummaryFields(IVDMFields** ppVal) {
  return DMComBoundary([&]() -> HRESULT {
    if (!m_summaryFields) {
      // The view is always bound to this object's own list: it is made first when absent.
      CComPtr<IVDMFields> list;
      DM_CHECK_HRESULT(get_ResultFields(&list));
      CComPtr<IVDMFields> view;
      // The view is built in a local and stored only after this check, so a failure leaves the
      // member empty and a later call tries again.
      DM_CHECK_HR(CVDMFieldsInResultFields::Create(list, IID_IVDMSummaryField, &view), u"CVDMFieldsInResultFields");
      m_summaryFields = view;
    }
    // Tested only after the view exists: a null argument returns E_POINTER, yet the view has been
    // made and stays cached.
    if (ppVal == nullptr) return E_POINTER;
    return m_summaryFields.CopyTo(ppVal);
  });
}

STDMETHODIMP CDMDataDefinition::get_RunningTotalFields(IVDMFields** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_runningTotalFields, CLSID_Fields, u"Fields", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_RunningTotalFields(IVDMFields* newVal) {
  // Unlike the summary fields, this list is stored in its own right, so it has a setter and takes
  // part in copying and persisting.
  m_runningTotalFields = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_SavedDataFilter(IVDMFilter** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_savedDataFilter, CLSID_Filter, u"Filter", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_SavedDataFilter(IVDMFilter* newVal) {
  // Putting null clears the filter only until the next read, when the getter makes a new one.
  m_savedDataFilter = newVal;
  return S_OK;
}
