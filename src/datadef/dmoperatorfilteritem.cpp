/*
 * Keeps one operator text and gives it out in two forms: padded with blanks for a formula, or
 * swapped for a localised string for display. Copying, comparing and persisting work on that same
 * text. No case is normalised here, so an operator put as "or" computes as " or " and still
 * displays as the OR resource.
 */
#include "datadef/dmoperatorfilteritem.h"

#include "foundation/dm_error_x.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmbstrbuffer_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr UINT kAndStringId = 132;
constexpr UINT kOrStringId = 133;

}  // namespace

HRESULT CDMOperatorFilterItem::CopyOrCompare(IVDMFilterItem* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMOperatorFilterItem> partner;
  HRESULT hr = BeginValueCopyOrCompare(other, equal, mode, partner, __FILE_NAME__, __LINE__);
  // S_FALSE means the step is already settled, so the caller gets S_OK; failures pass through, and
  // only S_OK goes on to use partner.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  if (mode == kCopy) return partner->put_Operator(m_operator);
  CComBSTR theirs;
  hr = partner->get_Operator(&theirs);
  if (FAILED(hr)) return hr;
  if (!DMBstr::IsEqual(m_operator, theirs, DMBstr::caseInsensitive)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMOperatorFilterItem::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (!load) _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
  _xml_util::PersistStringMember(element, load, u"Operator", m_operator, context);
  return S_OK;
}

STDMETHODIMP CDMOperatorFilterItem::ComputeText(BSTR* pbsText) {
  if (pbsText == nullptr) return E_POINTER;
  *pbsText = nullptr;
  // Building the text can throw, and no exception may cross a COM method, so it is caught here;
  // the out pointer was cleared beforehand.
  try {
    DMBstrBuffer text;
    text.Append(u' ');
    text.Append(m_operator);
    text.Append(u' ');
    return text.CopyTo(pbsText);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CDMOperatorFilterItem::DisplayText(TvFieldDisplayNameTypeEnum /*DisplayNameType*/, KpLocale Locale,
                                                BSTR* pbsText) {
  if (pbsText == nullptr) return E_POINTER;
  *pbsText = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    if (DMBstr::IsEqual(m_operator, u"OR", DMBstr::caseInsensitive)) {
      DMError::LoadResString(static_cast<LCID>(Locale), kOrStringId, pbsText);
      return S_OK;
    }
    if (DMBstr::IsEqual(m_operator, u"AND", DMBstr::caseInsensitive)) {
      DMError::LoadResString(static_cast<LCID>(Locale), kAndStringId, pbsText);
      return S_OK;
    }
    return DMGetText(m_operator, pbsText);
  });
}
