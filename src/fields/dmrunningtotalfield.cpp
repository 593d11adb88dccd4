/*
 * Holds the settings of a running total: the summarized and secondary fields, the operation with
 * its parameter, and the two conditions with their types. The result Type and Length are derived
 * from the summarized field and the operation, and are recomputed whenever either of those is put
 * through its setter. Copying goes through the target's public setters and then restores Type and
 * Length, while loading from XML fills the members directly and so triggers no recomputation.
 * Comparing reads the other field through its interface getters, so the other side need not be
 * this class.
 */
#include "fields/dmrunningtotalfield.h"

#include "fields/ivdmvalueimpl.h"
#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"

namespace {

// The field itself in a shallow copy, its deep clone in a deep one; NULL stays NULL.
HRESULT FieldForCopy(IVDMField* field, BOOL deep, CComPtr<IVDMField>& out) {
  out = field;
  if (!deep || field == nullptr) return S_OK;
  // Clone writes over the raw pointer, so the reference taken above has to be dropped first or it
  // would leak.
  out.Release();
  return field->Clone(VARIANT_TRUE, &out);
}

}  // namespace

// The shared part runs first and hands back the typed interface in field; when that stays NULL its
// status is already the final answer. Any mode other than kCopy is treated as a comparison. A copy
// stops at the first setter that fails, and the values put before it remain in the target.
HRESULT CDMRunningTotalField::CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMRunningTotalField> field;
  HRESULT hr = CopyOrCompareField(other, deep, equal, mode, field);
  if (!field) return hr;
  if (mode == kCopy) {
    CComPtr<IVDMField> summarized;
    CComPtr<IVDMField> secondary;
    if (FAILED(hr = FieldForCopy(m_summarizedField, deep, summarized))) return hr;
    if (FAILED(hr = field->put_SummarizedField(summarized))) return hr;
    if (FAILED(hr = FieldForCopy(m_secondarySummarizedField, deep, secondary))) return hr;
    if (FAILED(hr = field->put_SecondarySummarizedField(secondary))) return hr;
    if (FAILED(hr = field->put_Operation(m_operation))) return hr;
    if (FAILED(hr = field->put_OperationParameter(m_operationParameter))) return hr;
    if (FAILED(hr = field->put_EvaluateConditionType(m_evaluateConditionType))) return hr;
    if (FAILED(hr = field->put_ResetConditionType(m_resetConditionType))) return hr;
    if (FAILED(hr = field->put_EvaluateCondition(m_evaluateCondition))) return hr;
    if (FAILED(hr = field->put_ResetCondition(m_resetCondition))) return hr;
    // The setters above recomputed the target's Type and Length.
    if (FAILED(hr = field->put_Name(m_name))) return hr;
    // Type and Length can be put on their own after the operation, so the derived values may
    // differ from the held ones. A Sum field whose type was then put to Int32s with length 4 would
    // otherwise arrive in the target as Number with length 8.
    if (FAILED(hr = field->put_Type(m_type))) return hr;
    return field->put_Length(m_length);
  }

  // The three helpers below share hr with the method: a getter that fails returns false and leaves
  // its failure in hr, which is how an error is told apart from a real difference.
  const auto sameField = [&](auto getter) -> bool {
    CComPtr<IVDMField> mine;
    CComPtr<IVDMField> theirs;
    if (FAILED(hr = (FieldBase::Self()->*getter)(&mine)) || FAILED(hr = (field->*getter)(&theirs))) return false;
    return ObjectsEqual<IVDMField>(mine, theirs) != FALSE;
  };
  const auto sameValue = [&](auto getter, auto mine) -> bool {
    decltype(mine) theirs{};
    if (FAILED(hr = (field->*getter)(&theirs))) return false;
    return theirs == mine;
  };
  const auto sameCondition = [&](auto getter, const VARIANT& mine) -> bool {
    CComVariant theirs;
    if (FAILED(hr = (field->*getter)(&theirs))) return false;
    return VariantUtil::AreEqual(mine, theirs);
  };
  using I = IVDMRunningTotalField;
  // The chain stops at the first false, so no later getter can overwrite a failure held in hr.
  const bool same = sameField(&I::get_SummarizedField) && sameField(&I::get_SecondarySummarizedField) &&
                    sameValue(&I::get_Operation, m_operation) &&
                    sameValue(&I::get_OperationParameter, m_operationParameter) &&
                    sameValue(&I::get_EvaluateConditionType, m_evaluateConditionType) &&
                    sameValue(&I::get_ResetConditionType, m_resetConditionType) &&
                    sameCondition(&I::get_EvaluateCondition, m_evaluateCondition) &&
                    sameCondition(&I::get_ResetCondition, m_resetCondition);
  if (FAILED(hr)) return hr;
  // Only a difference is written. The result of the shared comparison stands otherwise, so a
  // mismatch found there is not turned back into equality.
  if (!same) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMRunningTotalField::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  PersistFieldDom(element, load, context);
  if (load) {
    const auto readField = [&](const OLECHAR* name, CComPtr<IVDMField>& member) {
      // Released before reading, so an element without the object leaves NULL rather than the
      // field held before the load. An object that does not answer IVDMField also ends as NULL.
      member.Release();
      CComPtr<IUnknown> object;
      ReadObject(element, name, &object, nullptr, context);
      if (object) object->QueryInterface(IID_IVDMField, reinterpret_cast<void**>(&member));
    };
    readField(u"SummarizedField", m_summarizedField);
    readField(u"SecondarySummarizedField", m_secondarySummarizedField);
    dm_field_xml::ReadEnum(element, u"Operation", m_operation, g_SummaryOperationEnumTagMap);
    ReadLong(element, u"OperationParameter", &m_operationParameter);
    dm_field_xml::ReadEnum(element, u"EvaluateConditionType", m_evaluateConditionType,
                           g_RunningTotalConditionEnumTagMap);
    dm_field_xml::ReadEnum(element, u"ResetConditionType", m_resetConditionType, g_RunningTotalConditionEnumTagMap);
    ReadVariant(element, u"EvaluateCondition", &m_evaluateCondition, nullptr, context);
    ReadVariant(element, u"ResetCondition", &m_resetCondition, nullptr, context);
  } else {
    WriteObject(element, u"SummarizedField", static_cast<IUnknown*>(m_summarizedField.p), context);
    WriteObject(element, u"SecondarySummarizedField", static_cast<IUnknown*>(m_secondarySummarizedField.p), context);
    dm_field_xml::WriteEnum(element, u"Operation", m_operation, g_SummaryOperationEnumTagMap, context);
    WriteLong(element, u"OperationParameter", m_operationParameter);
    dm_field_xml::WriteEnum(element, u"EvaluateConditionType", m_evaluateConditionType,
                            g_RunningTotalConditionEnumTagMap, context);
    dm_field_xml::WriteEnum(element, u"ResetConditionType", m_resetConditionType, g_RunningTotalConditionEnumTagMap,
                            context);
    WriteVariant(element, u"EvaluateCondition", m_evaluateCondition, context);
    WriteVariant(element, u"ResetCondition", m_resetCondition, context);
  }
  return S_OK;
}

// Works out both values first and puts them once at the end, replacing whatever Type and Length
// held. Without a summarized field the result is the unknown type with length 0. Maximum over a
// string field of length 20 gives string and 20, DistinctCount over the same field gives Int32s
// and 4, and Sum gives Number and 8.
void CDMRunningTotalField::UpdateResultType() {
  TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
  LONG length = 0;
  if (m_summarizedField) {
    switch (m_operation) {
      case tvSummaryOperationMaximum:
      case tvSummaryOperationMinimum:
      case tvSummaryOperationNthLargest:
      case tvSummaryOperationNthSmallest:
      case tvSummaryOperationMode:
      case tvSummaryOperationNthMostFrequent:
        // A getter that fails leaves the unknown type, or a length of 0.
        if (FAILED(m_summarizedField->get_Type(&type))) type = tvFieldValueTypeUnknownField;
        if (FAILED(m_summarizedField->get_Length(&length))) length = 0;
        break;
      case tvSummaryOperationCount:
      case tvSummaryOperationDistinctCount:
        type = tvFieldValueTypeInt32sField;
        length = 4;
        break;
      default:
        // Relies on the numeric order of the enum: operations from Sum to Percentage not picked by
        // a case above yield a number. A value outside that range keeps the unknown type and
        // length 0.
        if (m_operation >= tvSummaryOperationSum && m_operation <= tvSummaryOperationPercentage) {
          type = tvFieldValueTypeNumberField;
          length = 8;
        }
        break;
    }
  }
  put_Type(type);
  put_Length(length);
}

STDMETHODIMP CDMRunningTotalField::get_ShortName(KpLocale, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // The result was set to NULL beforehand, so a caller sees no stale pointer if building the
  // string fails. The locale has no influence on the text.
  return DMComBoundary([&]() -> HRESULT {
    *pVal = DMBstr::Concat(kPrefix, m_name);
    return S_OK;
  });
}

STDMETHODIMP CDMRunningTotalField::get_IsRecurring(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::get_SummarizedField(IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  // CopyTo adds a reference that the caller must release; with no field set it gives NULL and
  // still succeeds.
  return m_summarizedField.CopyTo(ppVal);
}

// The field is shared, not cloned. Passing NULL drops the held one and resets the result to the
// unknown type with length 0.
STDMETHODIMP CDMRunningTotalField::put_SummarizedField(IVDMField* newVal) {
  m_summarizedField = newVal;
  UpdateResultType();
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::get_SecondarySummarizedField(IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_secondarySummarizedField.CopyTo(ppVal);
}

// Needs no recomputation, since the result type depends on the primary field and the operation
// alone.
STDMETHODIMP CDMRunningTotalField::put_SecondarySummarizedField(IVDMField* newVal) {
  m_secondarySummarizedField = newVal;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::get_Operation(TvSummaryOperationEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_operation;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::put_Operation(TvSummaryOperationEnum newVal) {
  m_operation = newVal;
  // Recomputing here as well as in put_SummarizedField lets callers set the field and the
  // operation in either order and end with the same result.
  UpdateResultType();
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::get_OperationParameter(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_operationParameter;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::put_OperationParameter(LONG newVal) {
  m_operationParameter = newVal;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::get_EvaluateConditionType(TvRunningTotalConditionEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_evaluateConditionType;
  return S_OK;
}

// Changes the type alone; the condition value held beside it stays as it was and is put
// separately.
STDMETHODIMP CDMRunningTotalField::put_EvaluateConditionType(TvRunningTotalConditionEnum newVal) {
  m_evaluateConditionType = newVal;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::get_ResetConditionType(TvRunningTotalConditionEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_resetConditionType;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::put_ResetConditionType(TvRunningTotalConditionEnum newVal) {
  m_resetConditionType = newVal;
  return S_OK;
}

STDMETHODIMP CDMRunningTotalField::get_EvaluateCondition(VARIANT* pVal) {
  return DMGetHeldValue(m_evaluateCondition, pVal);
}

// Returns the helper's status, unlike the field, operation and condition type setters, which
// succeed with any argument.
STDMETHODIMP CDMRunningTotalField::put_EvaluateCondition(VARIANT newVal) {
  return DMPutHeldValue(m_evaluateCondition, newVal);
}

STDMETHODIMP CDMRunningTotalField::get_ResetCondition(VARIANT* pVal) { return DMGetHeldValue(m_resetCondition, pVal); }

STDMETHODIMP CDMRunningTotalField::put_ResetCondition(VARIANT newVal) { return DMPutHeldValue(m_resetCondition, newVal); }
