#include "datadef/dmdatadefinition.h"

#include "datadef/vdmfieldsinresultfields.h"
#include "foundation/dm_error_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// One child of a copy: the same pointer, or its deep clone (NULL putting NULL).
template <class I>
HRESULT CopyChild(I* mine, HRESULT (STDMETHODCALLTYPE IVDMDataDefinition::*put)(I*), IVDMDataDefinition* other,
                  BOOL deep) {
  if (!deep || mine == nullptr) return (other->*put)(mine);
  CComPtr<I> clone;
  const HRESULT hr = mine->Clone(VARIANT_TRUE, &clone);
  if (FAILED(hr)) return hr;
  return (other->*put)(clone);
}

// One child of a comparison, read through both getters; *same is false when they differ.
template <class I, HRESULT (STDMETHODCALLTYPE IVDMDataDefinition::*Get)(I**)>
HRESULT CompareChild(IVDMDataDefinition* self, IVDMDataDefinition* other, bool* same) {
  CComPtr<I> mine;
  CComPtr<I> theirs;
  HRESULT hr = (self->*Get)(&mine);
  if (FAILED(hr)) return hr;
  hr = (other->*Get)(&theirs);
  if (FAILED(hr)) return hr;
  *same = CloneableUtil::ObjectsEqual<I>(mine, theirs) != FALSE;
  return S_OK;
}

// Saving writes the child as held; loading releases it, then reads its element.
template <class I>
void PersistChild(IXMLDOMElement* element, BOOL load, const OLECHAR* name, CComPtr<I>& member,
                  ISPersistXmlContext* context) {
  if (!load) {
    _xml_util::WriteObject(element, name, static_cast<IUnknown*>(member.p), context);
    return;
  }
  member.Release();
  CComPtr<IUnknown> child;
  _xml_util::ReadObject(element, name, &child, nullptr, context);
  if (child) child->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&member));
}

}  // namespace

void CDMDataDefinition::FinalRelease() noexcept {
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

  if (mode == kCopy) {
    if (FAILED(hr = CopyChild<IVDMFields>(m_resultFields, &IVDMDataDefinition::put_ResultFields, other, deep)) ||
        FAILED(hr = CopyChild<IVDMGroups>(m_groups, &IVDMDataDefinition::put_Groups, other, deep)) ||
        FAILED(hr = CopyChild<IVDMSorts>(m_sorts, &IVDMDataDefinition::put_Sorts, other, deep)) ||
        FAILED(hr = CopyChild<IVDMFields>(m_formulaFields, &IVDMDataDefinition::put_FormulaFields, other, deep)) ||
        FAILED(hr = CopyChild<IVDMFields>(m_parameterFields, &IVDMDataDefinition::put_ParameterFields, other, deep)) ||
        FAILED(hr = CopyChild<IVDMFilter>(m_recordFilter, &IVDMDataDefinition::put_RecordFilter, other, deep)) ||
        FAILED(hr = CopyChild<IVDMFilter>(m_groupFilter, &IVDMDataDefinition::put_GroupFilter, other, deep)) ||
        FAILED(hr = CopyChild<IVDMFields>(m_runningTotalFields, &IVDMDataDefinition::put_RunningTotalFields, other,
                                          deep)) ||
        FAILED(hr = CopyChild<IVDMFilter>(m_savedDataFilter, &IVDMDataDefinition::put_SavedDataFilter, other, deep)))
      return hr;
    return S_OK;
  }

  using CompareFn = HRESULT (*)(IVDMDataDefinition*, IVDMDataDefinition*, bool*);
  static constexpr CompareFn kChildren[] = {
      &CompareChild<IVDMFields, &IVDMDataDefinition::get_ResultFields>,
      &CompareChild<IVDMGroups, &IVDMDataDefinition::get_Groups>,
      &CompareChild<IVDMSorts, &IVDMDataDefinition::get_Sorts>,
      &CompareChild<IVDMFields, &IVDMDataDefinition::get_FormulaFields>,
      &CompareChild<IVDMFields, &IVDMDataDefinition::get_ParameterFields>,
      &CompareChild<IVDMFilter, &IVDMDataDefinition::get_RecordFilter>,
      &CompareChild<IVDMFilter, &IVDMDataDefinition::get_GroupFilter>,
      &CompareChild<IVDMFields, &IVDMDataDefinition::get_RunningTotalFields>,
      &CompareChild<IVDMFilter, &IVDMDataDefinition::get_SavedDataFilter>,
  };
  for (CompareFn compare : kChildren) {
    bool same = true;
    if (FAILED(hr = compare(this, other, &same))) return hr;
    if (!same) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
  }
  return S_OK;
}

HRESULT CDMDataDefinition::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (!load) _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
  const CComPtr<IVDMFields> before(m_resultFields);
  PersistChild(element, load, u"ResultFields", m_resultFields, context);
  if (load) DropViewIfReplaced(before);
  PersistChild(element, load, u"Groups", m_groups, context);
  PersistChild(element, load, u"Sorts", m_sorts, context);
  PersistChild(element, load, u"FormulaFields", m_formulaFields, context);
  PersistChild(element, load, u"ParameterFields", m_parameterFields, context);
  PersistChild(element, load, u"RecordFilter", m_recordFilter, context);
  PersistChild(element, load, u"GroupFilter", m_groupFilter, context);
  PersistChild(element, load, u"RunningTotalFields", m_runningTotalFields, context);
  PersistChild(element, load, u"SavedDataFilter", m_savedDataFilter, context);
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::ObjectValue(LPCOLESTR path, IUnknown* pValue) {
  const CComPtr<IVDMFields> before(m_resultFields);
  const HRESULT hr = ITVSAXEventHandlerImpl<CDMDataDefinition>::ObjectValue(path, pValue);
  DropViewIfReplaced(before);
  return hr;
}

void CDMDataDefinition::DropViewIfReplaced(IVDMFields* before) noexcept {
  if (!IsSameObject(before, m_resultFields)) m_summaryFields.Release();
}

STDMETHODIMP CDMDataDefinition::get_ResultFields(IVDMFields** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_resultFields, CLSID_Fields, u"Fields", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_ResultFields(IVDMFields* newVal) {
  const CComPtr<IVDMFields> before(m_resultFields);
  m_resultFields = newVal;
  DropViewIfReplaced(before);
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_Groups(IVDMGroups** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_groups, CLSID_Groups, u"Groups", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_Groups(IVDMGroups* newVal) {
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
      DM_CHECK_HR(CVDMFieldsInResultFields::Create(list, IID_IVDMSummaryField, &view), u"CVDMFieldsInResultFields");
      m_summaryFields = view;
    }
    if (ppVal == nullptr) return E_POINTER;
    return m_summaryFields.CopyTo(ppVal);
  });
}

STDMETHODIMP CDMDataDefinition::get_RunningTotalFields(IVDMFields** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_runningTotalFields, CLSID_Fields, u"Fields", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_RunningTotalFields(IVDMFields* newVal) {
  m_runningTotalFields = newVal;
  return S_OK;
}

STDMETHODIMP CDMDataDefinition::get_SavedDataFilter(IVDMFilter** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_savedDataFilter, CLSID_Filter, u"Filter", ppVal);
}

STDMETHODIMP CDMDataDefinition::put_SavedDataFilter(IVDMFilter* newVal) {
  m_savedDataFilter = newVal;
  return S_OK;
}
