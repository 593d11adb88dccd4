/*
 * Copies, compares, stores and loads a filter, and turns it into text. CopyOrCompare reaches the
 * other filter only through its interface, while its own side comes from the members, except for
 * the item list in a comparison. ComputeText and DisplayText both end in BuildFilterText, which
 * joins the texts of the items or falls back on the free text. The item list can appear late:
 * get_FilterItems makes it on demand, while saving and text building read the member and work
 * without one.
 */
#include "datadef/dmfilter.h"

#include <string>

#include "foundation/dm_error_x.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmbstrbuffer_x.h"
#include "foundation/dmformat_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CDMFilter::CopyOrCompare(IVDMFilter* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Any code other than S_OK ends the call here, success codes included. The comparison below
  // writes only VARIANT_FALSE, so "equal" is whatever *equal holds after this opening step.
  if (hr != S_OK) return hr;

  if (mode == kCopy) {
    if (FAILED(hr = other->put_Name(m_name))) return hr;
    if (FAILED(hr = other->put_FreeEditingText(m_freeEditingText))) return hr;
    CComPtr<IVDMFilterItems> items(m_filterItems);
    if (deep && m_filterItems) {
      // The shared reference has to go before &items is passed, because Clone writes a raw pointer
      // over it and the old reference would leak.
      items.Release();
      if (FAILED(hr = m_filterItems->Clone(VARIANT_TRUE, &items))) return hr;
    }
    if (FAILED(hr = other->put_FilterItems(items))) return hr;
    return other->put_FormulaNullTreatment(m_formulaNullTreatment);
  }

  CComBSTR theirs;
  if (FAILED(hr = other->get_Name(&theirs))) return hr;
  if (!DMBstr::IsEqual(m_name, theirs)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  // The getter overwrites the raw string, so the name must be freed first or it would leak.
  theirs.Empty();
  if (FAILED(hr = other->get_FreeEditingText(&theirs))) return hr;
  if (!DMBstr::IsEqual(m_freeEditingText, theirs)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  CComPtr<IVDMFilterItems> mineItems, theirItems;
  // Reading through the getters makes a missing list count as an empty one.
  if (FAILED(hr = get_FilterItems(&mineItems)) || FAILED(hr = other->get_FilterItems(&theirItems))) return hr;
  if (!ObjectsEqual<IVDMFilterItems>(mineItems, theirItems)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  TvFormulaNullTreatmentEnum theirTreatment{};
  if (FAILED(hr = other->get_FormulaNullTreatment(&theirTreatment))) return hr;
  if (m_formulaNullTreatment != theirTreatment) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMFilter::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadString(element, u"Name", &m_name);
    ReadString(element, u"FreeEditingText", &m_freeEditingText);
    m_filterItems.Release();
    CComPtr<IUnknown> items;
    ReadObject(element, u"FilterItems", &items, nullptr, context);
    // The query writes straight into the member, which is why the old list is released above. An
    // object of another kind leaves the filter without a list.
    if (items) items->QueryInterface(IID_IVDMFilterItems, reinterpret_cast<void**>(&m_filterItems));
    ReadEnumText(element, u"FormulaNullTreatment", m_formulaNullTreatment, g_FormulaNullTreatmentEnumTagMap);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, u"Name", m_name, context);
  WriteString(element, u"FreeEditingText", m_freeEditingText, context);
  WriteObject(element, u"FilterItems", static_cast<IUnknown*>(m_filterItems.p), context);
  WriteEnumText(element, u"FormulaNullTreatment", m_formulaNullTreatment, g_FormulaNullTreatmentEnumTagMap,
                          context);
  return S_OK;
}

HRESULT CDMFilter::BuildFilterText(LCID locale, TvFieldDisplayNameTypeEnum displayNameType, BSTR* pbsText) {
  if (pbsText == nullptr) return E_POINTER;
  *pbsText = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    // Held here: an item's text may reach code that replaces the list.
    CComPtr<IVDMFilterItems> items(m_filterItems);
    LONG count = 0;
    if (items) DM_CHECK_HRESULT(items->get_Count(&count));
    // count stays 0 without a list, so this one test covers both a missing and an empty list.
    if (count <= 0) return get_FreeEditingText(pbsText);

    // In formula mode the items get ComputeText, which takes no locale, so DisplayText called with
    // tvFieldDisplayNameFormula ignores its Locale.
    const bool formula = displayNameType == tvFieldDisplayNameFormula;
    DMBstrBuffer text;
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMFilterItem> item;
      DM_CHECK_HRESULT(items->get_Item(i, &item));
      if (!item) {
        OLECHAR index[32];
        FormatLong(i, index, 31);
        const std::u16string description = u"The filter item at index " + std::u16string(index) + u" is NULL.";
        DM_THROW_ERROR(E_UNEXPECTED, description.c_str());
      }
      CComBSTR itemText;
      DM_CHECK_HRESULT(formula ? item->ComputeText(&itemText)
                               : item->DisplayText(displayNameType, static_cast<KpLocale>(locale), &itemText));
      text.Append(itemText);
      // The blank follows the last item too: the texts "a" and "b" give "a b ", four characters.
      text.Append(u' ');
    }
    if (text.Length() == 0) return S_OK;
    return text.CopyTo(pbsText);
  });
}

STDMETHODIMP CDMFilter::ComputeText(BSTR* pbsText) { return BuildFilterText(0, tvFieldDisplayNameFormula, pbsText); }

STDMETHODIMP CDMFilter::DisplayText(TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale, BSTR* pbsText) {
  return BuildFilterText(static_cast<LCID>(Locale), DisplayNameType, pbsText);
}

STDMETHODIMP CDMFilter::get_FilterItems(IVDMFilterItems** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_filterItems, CLSID_FilterItems, u"FilterItems", pVal);
}

// Passing NULL drops the held list, and the next get_FilterItems makes a new one.
STDMETHODIMP CDMFilter::put_FilterItems(IVDMFilterItems* newVal) {
  m_filterItems = newVal;
  return S_OK;
}

STDMETHODIMP CDMFilter::get_FormulaNullTreatment(TvFormulaNullTreatmentEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_formulaNullTreatment;
  return S_OK;
}

STDMETHODIMP CDMFilter::put_FormulaNullTreatment(TvFormulaNullTreatmentEnum newVal) {
  m_formulaNullTreatment = newVal;
  return S_OK;
}
