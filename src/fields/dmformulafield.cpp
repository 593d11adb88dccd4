/*
 * Holds a formula's text, syntax, dependency flags and null treatment, and derives two things from
 * them: the name prefix and whether the formula is recurring. The prefix is stored beside the
 * syntax, so code that writes m_syntax directly must follow up with put_Syntax; both loading paths
 * do this once the value is in. The recurring state is worked out from the flags and value type at
 * each read and needs no such upkeep.
 */
#include "fields/dmformulafield.h"

#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/textutil.h"
#include "foundation/xml_util.h"

namespace {

// Options a formula that depends on a recurring field may not hold to count as recurring.
constexpr LONG kNotRecurringFlags = tvFormulaFieldOptionsDependsOnSummaryField |
                                    tvFormulaFieldOptionsDependsOnRunningTotalField |
                                    tvFormulaFieldOptionsDependsOnPrintOrderField;

// An empty text counts as none.
const OLECHAR* TextOrNull(BSTR text) noexcept { return SysStringLen(text) != 0 ? text : nullptr; }

}  // namespace

CDMFormulaField::CDMFormulaField() noexcept {
  // Goes through the setter so that syntax and prefix start out as a matching pair.
  put_Syntax(tvFormulaSyntaxTalvero);
  put_FormulaNullTreatment(tvTreatNullAsException);
}

HRESULT CDMFormulaField::CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMFormulaField> field;
  HRESULT hr = CopyOrCompareField(other, deep, equal, mode, field);
  // Without a formula field to work on, the shared part's code is the final answer.
  if (!field) return hr;
  if (mode == kCopy) {
    if (FAILED(hr = field->put_Options(m_options))) return hr;
    // The target's setter also brings its prefix in line, which is why the prefix needs no
    // copying. A failure in this sequence leaves the members already set in place.
    if (FAILED(hr = field->put_Syntax(m_syntax))) return hr;
    if (FAILED(hr = field->put_Text(m_text))) return hr;
    return field->put_FormulaNullTreatment(m_nullTreatment);
  }
  LONG options = 0;
  if (FAILED(hr = field->get_Options(&options))) return hr;
  TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero;
  // A failing get_Syntax makes the condition false but leaves its code in hr, which the check
  // after this block returns. A plain difference leaves hr successful and falls through to the
  // unequal result.
  if (options == m_options && SUCCEEDED(hr = field->get_Syntax(&syntax)) && syntax == m_syntax) {
    CComBSTR mine;
    CComBSTR theirs;
    if (FAILED(hr = get_Text(&mine)) || FAILED(hr = field->get_Text(&theirs))) return hr;
    // A text "a\r\nb" equals "a\nb", and a NULL text equals an empty one, but "A" and "a" differ.
    if (TextEqualSkippingReturns(TextOrNull(mine), TextOrNull(theirs))) {
      TvFormulaNullTreatmentEnum treatment = tvTreatNullAsException;
      if (FAILED(hr = field->get_FormulaNullTreatment(&treatment))) return hr;
      if (treatment == m_nullTreatment) return S_OK;
    }
  }
  if (FAILED(hr)) return hr;
  *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMFormulaField::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  PersistFieldDom(element, load, context);
  if (load) {
    dm_field_xml::ReadFlags(element, u"Options", m_options, g_FormulaFieldOptionsEnumTagMap);
    dm_field_xml::ReadEnum(element, u"Syntax", m_syntax, g_FormulaSyntaxEnumTagMap);
    ReadString(element, u"Text", &m_text);
    // ReadEnum stored the syntax without the setter. Without this step a loaded SQL formula would
    // keep the prefix "@" from construction.
    ApplySyntaxAfterLoad(element, load, context);
    dm_field_xml::ReadEnum(element, u"FormulaNullTreatment", m_nullTreatment, g_FormulaNullTreatmentEnumTagMap);
  } else {
    dm_field_xml::WriteFlags(element, u"Options", m_options, g_FormulaFieldOptionsEnumTagMap, context);
    dm_field_xml::WriteEnum(element, u"Syntax", m_syntax, g_FormulaSyntaxEnumTagMap, context);
    WriteString(element, u"Text", m_text, context);
    dm_field_xml::WriteEnum(element, u"FormulaNullTreatment", m_nullTreatment, g_FormulaNullTreatmentEnumTagMap,
                            context);
  }
  return S_OK;
}

void CDMFormulaField::ApplySyntaxAfterLoad(IXMLDOMElement*, BOOL load, ISPersistXmlContext*) {
  // Passing the member to its own setter looks idle, but it recomputes m_prefix.
  if (load) put_Syntax(m_syntax);
}

STDMETHODIMP CDMFormulaField::EndElement(LPCOLESTR path) {
  ITVSAXEventHandlerImpl<CDMFormulaField>::EndElement(path);
  // An empty path marks the end of the field's own element, when its children have been read. Ends
  // of child elements carry a path and need only the base handling above.
  if (path == nullptr || *path == 0) put_Syntax(m_syntax);
  return S_OK;
}

STDMETHODIMP CDMFormulaField::get_ShortName(KpLocale, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // A formula named "Total" gives "%Total" in SQL syntax and "@Total" in the others.
  return DMComBoundary([&]() -> HRESULT {
    *pVal = DMBstr::Concat(m_prefix, m_name);
    return S_OK;
  });
}

// Recurring when it depends on nothing and its type is unknown, or when it depends on a
// recurring field but on no summary, running total or print-order field.
STDMETHODIMP CDMFormulaField::get_IsRecurring(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  // The recurring flag alone gives true; together with the summary flag it gives false. No flags
  // and a string type also give false, because the first case needs the unknown type.
  const bool plain = m_options == 0 && m_type == tvFieldValueTypeUnknownField;
  const bool onRecurring = (m_options & tvFormulaFieldOptionsDependsOnRecurringField) != 0 &&
                           (m_options & kNotRecurringFlags) == 0;
  *pVal = plain || onRecurring ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMFormulaField::get_Text(BSTR* pVal) { return DMGetText(m_text, pVal); }
STDMETHODIMP CDMFormulaField::put_Text(BSTR newVal) { return m_text.AssignBSTR(newVal); }

STDMETHODIMP CDMFormulaField::get_Syntax(TvFormulaSyntaxEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_syntax;
  return S_OK;
}

STDMETHODIMP CDMFormulaField::put_Syntax(TvFormulaSyntaxEnum newVal) {
  m_syntax = newVal;
  // The prefix points at a string constant, so nothing is owned or freed. Values are not
  // range-checked; whatever is not SQL gets the default prefix.
  m_prefix = newVal == tvFormulaSyntaxSQL ? kSqlPrefix : kDefaultPrefix;
  return S_OK;
}

STDMETHODIMP CDMFormulaField::get_Options(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_options;
  return S_OK;
}

STDMETHODIMP CDMFormulaField::put_Options(LONG newVal) {
  // Stored unchecked; get_IsRecurring sees the new flags at its next call.
  m_options = newVal;
  return S_OK;
}

STDMETHODIMP CDMFormulaField::get_FormulaNullTreatment(TvFormulaNullTreatmentEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_nullTreatment;
  return S_OK;
}

STDMETHODIMP CDMFormulaField::put_FormulaNullTreatment(TvFormulaNullTreatmentEnum newVal) {
  m_nullTreatment = newVal;
  return S_OK;
}
