/*
 * Stores two bound types and two VARIANT ends and builds each text afresh from them. ComputeText
 * and DisplayText turn the ends into text with the valuetext helpers, join the pieces in a
 * std::u16string and hand out a new BSTR through NewText. Copying and comparing reach the partner
 * through its interface methods, while loading and saving work on the fields directly. The code
 * never checks that the ends are in order or that a bound type suits its value.
 */
#include "fields/vdmparameterfieldrangevalue.h"

#include <string>

#include "fields/valuetext.h"
#include "foundation/dmboundary.h"
#include "foundation/persistdom.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"

namespace {

// A NULL BSTR becomes the empty string, since building a std::u16string from a null pointer is not
// allowed. Taking the length from SysStringLen keeps characters after an embedded NUL.
std::u16string Piece(BSTR text) { return text != nullptr ? std::u16string(text, SysStringLen(text)) : u""; }

// The caller owns the BSTR and must pass a valid out. An empty text still gives a non-NULL BSTR,
// so NULL here can only mean that the allocation failed.
HRESULT NewText(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void WriteBound(IXMLDOMElement* element, const OLECHAR* name, LONG bound, ISPersistXmlContext* context) {
  CComBSTR text;
  DM_CHECK_HRESULT(_xml_util::ValueToText(_xml_util::g_TVRangeValueBoundTypeEnumTagMap, bound, &text.m_str));
  _xml_util::WriteString(element, name, text, context);
}

void ReadBound(IXMLDOMElement* element, const OLECHAR* name, TvRangeValueBoundTypeEnum& bound) {
  CComBSTR text;
  _xml_util::ReadString(element, name, &text);
  // The current bound goes in as the fallback, so loading into an object already in use can keep
  // its earlier bound type.
  bound = static_cast<TvRangeValueBoundTypeEnum>(
      _xml_util::TextToValue(_xml_util::g_TVRangeValueBoundTypeEnumTagMap, text, bound));
}

}  // namespace

HRESULT CVDMParameterFieldRangeValue::CopyOrCompare(IVDMValue* other, BOOL /*deep*/, VARIANT_BOOL* equal,
                                                    int mode) {
  CComPtr<IVDMParameterFieldRangeValue> partner;
  HRESULT hr = DM_BEGIN_VALUE_COPY_OR_COMPARE(other, equal, mode, partner);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  hr = CopyOrCompareDescription(partner, equal, mode);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;

  // The puts run in a fixed order without rollback: if put_BeginValue fails, the partner keeps its
  // new description and bound types but its old EndValue.
  if (mode == kCopy) {
    hr = partner->put_LowerBoundType(m_lowerBoundType);
    if (SUCCEEDED(hr)) hr = partner->put_UpperBoundType(m_upperBoundType);
    if (SUCCEEDED(hr)) hr = partner->put_BeginValue(m_beginValue);
    if (SUCCEEDED(hr)) hr = partner->put_EndValue(m_endValue);
    return hr;
  }

  TvRangeValueBoundTypeEnum lower = tvRangeValueBoundTypeNoBound;
  TvRangeValueBoundTypeEnum upper = tvRangeValueBoundTypeNoBound;
  CComVariant begin;
  CComVariant end;
  if (FAILED(hr = partner->get_LowerBoundType(&lower))) return hr;
  // The first difference settles the answer and spares the remaining getters. S_OK reports that
  // the comparison ran; the result is in the flag alone.
  if (lower != m_lowerBoundType) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  if (FAILED(hr = partner->get_UpperBoundType(&upper))) return hr;
  if (upper != m_upperBoundType) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  if (FAILED(hr = partner->get_BeginValue(&begin))) return hr;
  if (!VariantUtil::AreEqual(m_beginValue, begin)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  if (FAILED(hr = partner->get_EndValue(&end))) return hr;
  if (!VariantUtil::AreEqual(m_endValue, end)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CVDMParameterFieldRangeValue::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (load) {
    PersistDescriptionDom(element, load, context);
    ReadBound(element, u"LowerBound", m_lowerBoundType);
    ReadBound(element, u"UpperBound", m_upperBoundType);
    _xml_util::ReadVariant(element, u"BeginValue", &m_beginValue, nullptr, context);
    _xml_util::ReadVariant(element, u"EndValue", &m_endValue, nullptr, context);
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    PersistDescriptionDom(element, load, context);
    WriteBound(element, u"LowerBound", m_lowerBoundType, context);
    WriteBound(element, u"UpperBound", m_upperBoundType, context);
    _xml_util::WriteVariant(element, u"BeginValue", m_beginValue, context);
    _xml_util::WriteVariant(element, u"EndValue", m_endValue, context);
  }
  return S_OK;
}

STDMETHODIMP CVDMParameterFieldRangeValue::ComputeText(BSTR* pbsText) {
  if (pbsText == nullptr) return E_POINTER;
  *pbsText = nullptr;
  // Joining the strings can throw, so the work runs inside DMComBoundary rather than directly in
  // the COM method.
  return DMComBoundary([&]() -> HRESULT {
    CComBSTR begin;
    CComBSTR end;
    HRESULT hr = ComputeVariantText(m_beginValue, &begin);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = ComputeVariantText(m_endValue, &end))) return hr;
    // An unbounded end is written as an inclusive one.
    const char16_t* lowerMark = m_lowerBoundType == tvRangeValueBoundTypeExclusive ? u"_" : u"";
    const char16_t* upperMark = m_upperBoundType == tvRangeValueBoundTypeExclusive ? u"_" : u"";
    // An end without text leaves its space behind: an empty BeginValue, an EndValue of 10 and no
    // exclusive bound give " to 10" with a leading space.
    const std::u16string text = Piece(begin) + u" " + lowerMark + u"to" + upperMark + u" " + Piece(end);
    return NewText(text, pbsText);
  });
}

// Unlike ComputeText, this does not clear the output first, so a failure before NewText leaves the
// caller's pointer as it was.
STDMETHODIMP CVDMParameterFieldRangeValue::DisplayText(KpLocale Locale, BSTR* pbsText) {
  if (pbsText == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    CComVariant beginValue;
    CComVariant endValue;
    TvRangeValueBoundTypeEnum upper = tvRangeValueBoundTypeNoBound;
    TvRangeValueBoundTypeEnum lower = tvRangeValueBoundTypeNoBound;
    HRESULT hr = get_BeginValue(&beginValue);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = get_EndValue(&endValue))) return hr;
    if (FAILED(hr = get_UpperBoundType(&upper))) return hr;
    if (FAILED(hr = get_LowerBoundType(&lower))) return hr;

    CComBSTR begin;
    CComBSTR end;
    if (FAILED(hr = GetVariantDisplayText(static_cast<LCID>(Locale), beginValue, &begin))) return hr;
    if (FAILED(hr = GetVariantDisplayText(static_cast<LCID>(Locale), endValue, &end))) return hr;
    // Only the type of BeginValue decides whether both texts are quoted.
    const bool quoted = beginValue.vt == VT_BSTR;
    // With BeginValue the string a and EndValue the integer 5, both inclusive, the result is ["a"
    // - "5"]. With the two swapped it is [5 - a], without quotes.
    const std::u16string beginText = quoted ? QuoteFormulaText(begin) : Piece(begin);
    const std::u16string endText = quoted ? QuoteFormulaText(end) : Piece(end);
    // An unbounded end looks like an exclusive one here, whereas ComputeText writes it like an
    // inclusive one: 1 and 10 without bounds give (1 - 10) here and 1 to 10 there.
    const std::u16string text = (lower == tvRangeValueBoundTypeInclusive ? u"[" : u"(") + beginText + u" - " +
                                endText + (upper == tvRangeValueBoundTypeInclusive ? u"]" : u")");
    return NewText(text, pbsText);
  });
}

STDMETHODIMP CVDMParameterFieldRangeValue::get_UpperBoundType(TvRangeValueBoundTypeEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_upperBoundType;
  return S_OK;
}

STDMETHODIMP CVDMParameterFieldRangeValue::put_UpperBoundType(TvRangeValueBoundTypeEnum newVal) {
  // No range check is made. A number that is neither the inclusive nor the exclusive constant gets
  // a round bracket in DisplayText and no underscore in ComputeText.
  m_upperBoundType = newVal;
  return S_OK;
}

STDMETHODIMP CVDMParameterFieldRangeValue::get_LowerBoundType(TvRangeValueBoundTypeEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_lowerBoundType;
  return S_OK;
}

STDMETHODIMP CVDMParameterFieldRangeValue::put_LowerBoundType(TvRangeValueBoundTypeEnum newVal) {
  m_lowerBoundType = newVal;
  return S_OK;
}
