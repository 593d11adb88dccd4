/*
 * Fills in, copies, compares and stores a sort that limits its groups. FinalConstruct gives the
 * name its starting text, and the property methods read and write the members inherited from
 * CDMTopNSortData. CopyOrCompare and PersistDom both let the sort base do its part first, then
 * take the five members in one fixed order. The formula map is the one member that a mere read can
 * create, so code that must not change the sort uses the member and not its getter.
 */
#include "datadef/dmtopnsort.h"

#include "datadef/ivdmdataconditionformulasimpl.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr UINT kOthersStringId = 101;
// These names are spelled again in the element map of the class. Both lists must agree, or a
// document written on one road would not load on the other.
constexpr LPCOLESTR kDiscardOthersElement = u"DiscardOthers";
constexpr LPCOLESTR kNIndividualGroupsElement = u"NIndividualGroups";
constexpr LPCOLESTR kNotInTopBottomNameElement = u"NotInTopBottomName";
constexpr LPCOLESTR kConditionFormulasElement = u"ConditionFormulas";
constexpr LPCOLESTR kWithTiesElement = u"WithTies";

}  // namespace

HRESULT CDMTopNSort::FinalConstruct() noexcept {
  const HRESULT hr = CDMObjectRoot<CDMTopNSort>::FinalConstruct();
  if (FAILED(hr)) return hr;
  // The function is noexcept, so an exception that got past this boundary wrapper would end the
  // process.
  return DMComBoundaryCodeOnly([&]() -> HRESULT {
    DMError::LoadResString(0, kOthersStringId, &m_notInTopBottomName.m_str);
    return S_OK;
  });
}

HRESULT CDMTopNSort::CopyOrCompare(IVDMSort* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  CComPtr<IVDMTopNSort> topN;
  other->QueryInterface(IID_IVDMTopNSort, reinterpret_cast<void**>(&topN));
  // The argument may be any kind of sort. In a comparison a different kind is a valid answer,
  // hence S_OK with FALSE, while a copy has nowhere to put the members.
  if (!topN) {
    if (mode == kCompare) *equal = VARIANT_FALSE;
    return mode == kCompare ? S_OK : E_NOINTERFACE;
  }
  hr = CopyOrCompareBase(topN, deep, equal, mode);
  // A copy may come without a result pointer, so it is tested before it is read. The comparison
  // below writes nothing but FALSE, so TRUE must already stand there.
  if (FAILED(hr) || (equal != nullptr && *equal == VARIANT_FALSE)) return hr;

  if (mode == kCopy) {
    // The other sort is written through its interface, one property at a time. A failure returns
    // at once and leaves the properties put before it changed.
    hr = topN->put_DiscardOthers(DMVariantBool(m_discardOthers));
    if (FAILED(hr)) return hr;
    hr = topN->put_NIndividualGroups(m_nIndividualGroups);
    if (FAILED(hr)) return hr;
    hr = topN->put_NotInTopBottomName(m_notInTopBottomName);
    if (FAILED(hr)) return hr;
    CComPtr<IVDMTopNConditionFormulas> formulas;
    // Takes the member directly, since the getter would make a map in the source merely because it
    // was copied.
    hr = CloneableUtil::ForCopy(m_conditionFormulas.p, deep, formulas);
    if (FAILED(hr)) return hr;
    hr = topN->put_ConditionFormulas(formulas);
    if (FAILED(hr)) return hr;
    return topN->put_WithTies(DMVariantBool(m_withTies));
  }

  auto differs = [&](bool different) {
    if (different) *equal = VARIANT_FALSE;
    return different;
  };
  VARIANT_BOOL flag = VARIANT_FALSE;
  hr = topN->get_DiscardOthers(&flag);
  if (FAILED(hr)) return hr;
  // Compares truth values, not raw numbers: a getter that answers 1 matches a member that is true,
  // although VARIANT_TRUE is -1.
  if (differs((flag != VARIANT_FALSE) != m_discardOthers)) return S_OK;
  LONG groups = 0;
  hr = topN->get_NIndividualGroups(&groups);
  if (FAILED(hr)) return hr;
  if (differs(groups != m_nIndividualGroups)) return S_OK;
  CComBSTR name;
  hr = topN->get_NotInTopBottomName(&name);
  if (FAILED(hr)) return hr;
  if (differs(!DMBstr::IsEqual(name, m_notInTopBottomName, DMBstr::caseSensitive))) return S_OK;
  CComPtr<IVDMTopNConditionFormulas> mine;
  CComPtr<IVDMTopNConditionFormulas> theirs;
  // With both getters, a map that was never read is compared as an empty map and not as NULL.
  hr = get_ConditionFormulas(&mine);
  if (FAILED(hr)) return hr;
  hr = topN->get_ConditionFormulas(&theirs);
  if (FAILED(hr)) return hr;
  if (differs(!ObjectsEqual<IVDMTopNConditionFormulas>(mine, theirs))) return S_OK;
  hr = topN->get_WithTies(&flag);
  if (FAILED(hr)) return hr;
  differs((flag != VARIANT_FALSE) != m_withTies);
  return S_OK;
}

HRESULT CDMTopNSort::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    PersistSortDom(element, load, context);
    ReadBool(element, kDiscardOthersElement, &m_discardOthers);
    ReadLong(element, kNIndividualGroupsElement, &m_nIndividualGroups);
    ReadString(element, kNotInTopBottomNameElement, &m_notInTopBottomName.m_str);
    // Drops the held map first, so a document without one does not leave the old formulas in
    // place.
    DMReadConditionFormulas(element, kConditionFormulasElement, m_conditionFormulas, context);
    ReadBool(element, kWithTiesElement, &m_withTies);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  PersistSortDom(element, load, context);
  WriteBool(element, kDiscardOthersElement, m_discardOthers);
  WriteLong(element, kNIndividualGroupsElement, m_nIndividualGroups);
  WriteString(element, kNotInTopBottomNameElement, m_notInTopBottomName, context);
  // A map with no entries is written like no map. After a reload the getter makes an empty one
  // again, so callers see no change.
  DMWriteConditionFormulas(element, kConditionFormulasElement, m_conditionFormulas, context);
  WriteBool(element, kWithTiesElement, m_withTies);
  return S_OK;
}

STDMETHODIMP CDMTopNSort::get_NotInTopBottomName(BSTR* pVal) { return DMGetText(m_notInTopBottomName, pVal); }

STDMETHODIMP CDMTopNSort::put_NotInTopBottomName(BSTR newVal) { return m_notInTopBottomName.AssignBSTR(newVal); }

STDMETHODIMP CDMTopNSort::get_NIndividualGroups(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_nIndividualGroups;
  return S_OK;
}

STDMETHODIMP CDMTopNSort::put_NIndividualGroups(LONG newVal) {
  // Stored without a range check, so zero and negative counts are kept too.
  m_nIndividualGroups = newVal;
  return S_OK;
}

STDMETHODIMP CDMTopNSort::get_DiscardOthers(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = DMVariantBool(m_discardOthers);
  return S_OK;
}

STDMETHODIMP CDMTopNSort::put_DiscardOthers(VARIANT_BOOL newVal) {
  m_discardOthers = newVal != 0;
  return S_OK;
}

STDMETHODIMP CDMTopNSort::get_ConditionFormulas(IVDMTopNConditionFormulas** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_conditionFormulas, CLSID_TopNConditionFormulas, kConditionFormulasElement,
                                         ppVal);
}

STDMETHODIMP CDMTopNSort::put_ConditionFormulas(IVDMTopNConditionFormulas* newVal) {
  m_conditionFormulas = newVal;
  return S_OK;
}

STDMETHODIMP CDMTopNSort::get_WithTies(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = DMVariantBool(m_withTies);
  return S_OK;
}

STDMETHODIMP CDMTopNSort::put_WithTies(VARIANT_BOOL newVal) {
  m_withTies = newVal != 0;
  return S_OK;
}
