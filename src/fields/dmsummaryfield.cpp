/*
 * Describes a summary, that is, an operation over one field for a group, and builds its name and
 * result type. The name getters lead to BuildSummaryName, which fills a template chosen by the
 * operation with the parameter and the texts of the field and groups. The type is worked out in
 * two steps whose order matters: TakeTypeFromField copies the summarized field's type and length,
 * then UpdateResultType replaces them where the operation yields something else. Copying uses the
 * target's setters and restores Name, Type and Length last, while loading fills the members
 * directly.
 */
#include "fields/dmsummaryfield.h"

#include <iterator>
#include <string_view>
#include <type_traits>

#include "fields/fieldnametext.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmbstrbuffer_x.h"
#include "foundation/dmformat_x.h"
#include "foundation/objectnesting.h"
#include "foundation/xml_util.h"

namespace {

// One wording in two forms: neutral is the built-in text for formulas and the neutral locale,
// stringId the resource loaded for other locales. In kTemplates a row's position is the
// operation's value, so rows must keep the order of the enumeration: operation 15 picks
// "NthLargest (%N, ...)".
struct NameTemplate {
  LPCOLESTR neutral;
  UINT stringId;
};

// By operation, 0 to 18; the percentage (19) takes its template from the inner summary.
constexpr NameTemplate kTemplates[] = {
    {u"Sum (...)", 136},
    {u"Average (...)", 137},
    {u"Variance (...)", 138},
    {u"StdDev (...)", 139},
    {u"Maximum (...)", 140},
    {u"Minimum (...)", 141},
    {u"Count (...)", 142},
    {u"PopulationVariance (...)", 143},
    {u"PopulationStdDev (...)", 144},
    {u"DistinctCount (...)", 145},
    {u"Correlation (...)", 146},
    {u"Covariance (...)", 147},
    {u"WeightedAverage (...)", 148},
    {u"Median (...)", 149},
    {u"PthPercentile (%N, ...)", 150},
    {u"NthLargest (%N, ...)", 151},
    {u"NthSmallest (%N, ...)", 152},
    {u"Mode (...)", 153},
    {u"NthMostFrequent (%N, ...)", 154},
};

// A percentage of a summary of one of these operations; of anything else it has no name.
struct PercentageTemplate {
  // Rows are found by comparing this value, not by position, so their order is free.
  TvSummaryOperationEnum inner;
  NameTemplate name;
};
constexpr PercentageTemplate kPercentageTemplates[] = {
    {tvSummaryOperationSum, {u"PercentOfSum (...)", 168}},
    {tvSummaryOperationAverage, {u"PercentOfAverage (...)", 169}},
    {tvSummaryOperationMaximum, {u"PercentOfMaximum (...)", 170}},
    {tvSummaryOperationMinimum, {u"PercentOfMinimum (...)", 171}},
    {tvSummaryOperationCount, {u"PercentOfCount (...)", 172}},
    {tvSummaryOperationDistinctCount, {u"PercentOfDistinctCount (...)", 173}},
};
// Holds neither placeholder, so BuildSummaryName returns this text as it stands, without field or
// group.
constexpr NameTemplate kPercentageNotSupported = {u"Percentage not supported???", 155};

// The date words of the group texts in locale 0, by date condition; other locales take the
// string kFirstDateStringId + condition.
constexpr LPCOLESTR kDateWords[] = {
    u"daily",        u"weekly",   u"biweekly",  u"semimonthly", u"monthly", u"quarterly",
    u"semiannually", u"annually", u"by second", u"by minute",   u"by hour", u"by AMPM",
};
// Condition 4, "monthly", loads string 160. The twelve words take up 156 to 167 and 168 already
// belongs to the percentages, so the range has no room for a thirteenth word.
constexpr UINT kFirstDateStringId = 156;

constexpr std::u16string_view kParameterPlaceholder = u"%N";
constexpr std::u16string_view kTextsPlaceholder = u"...";

// The template in the wording of the form and locale; empty when there is none.
CComBSTR TemplateText(const NameTemplate& name, TvFieldDisplayNameTypeEnum form, KpLocale locale) {
  CComBSTR text;
  // The formula form takes the neutral wording whatever the locale, so the text of a formula does
  // not depend on the language.
  if (form == tvFieldDisplayNameFormula || locale == kpLocaleNeutral) {
    text = name.neutral;
    if (!text) _com_raise_error(E_OUTOFMEMORY);
  } else {
    DMError::LoadResString(locale, name.stringId, &text);
  }
  return text;
}

// The text of a group: its condition field's display name, and for a date grouping of a date,
// time or date-time field the date text in double quotation marks after ", ". NULL for a
// group without condition field.
CComBSTR GroupText(IVDMGroup* group, TvFieldDisplayNameTypeEnum form, KpLocale locale) {
  CComPtr<IVDMField> conditionField;
  // A group that cannot tell its field is treated like one that has none: the NULL text is left
  // out of the name and the name itself still succeeds.
  if (FAILED(group->get_ConditionField(&conditionField)) || !conditionField) return CComBSTR();
  CComBSTR text = DMFieldNameText::DisplayNameOf(conditionField, form, locale);
  TvDateConditionEnum condition = tvDateConditionDaily;
  if (!DMFieldNameText::DateConditionOf(conditionField, group, &condition)) return text;
  const auto index = static_cast<long>(condition);
  // Checked before the value serves as an index into kDateWords or as an offset to a string
  // number; an unknown condition leaves the field's text alone.
  if (index < 0 || index >= static_cast<long>(std::size(kDateWords))) return text;
  CComBSTR word;
  if (locale == kpLocaleNeutral) {
    word = kDateWords[index];
  } else {
    DMError::LoadResString(locale, kFirstDateStringId + static_cast<UINT>(index), &word);
  }
  if (word.Length() == 0) return text;
  DMBstrBuffer joined;
  // For a field text F and monthly grouping the result is F, "monthly" with the quotation marks
  // included. The comma inside it matches the separator BuildSummaryName puts between texts.
  joined.Append(text);
  joined.Append(u", \"");
  joined.Append(word);
  joined.Append(u'"');
  CComBSTR result;
  DM_CHECK_HRESULT(joined.CopyTo(&result));
  return result;
}

}  // namespace

HRESULT CDMSummaryField::CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMSummaryField> field;
  HRESULT hr = CopyOrCompareField(other, deep, equal, mode, field);
  if (!field) return hr;
  if (mode == kCopy) {
    // Shares the member in a shallow copy and clones it in a deep one. The shared pointer is
    // released before Clone, since Clone writes a new pointer over the variable without releasing
    // what it held.
    const auto copyOf = [&](auto& member, auto& copy) -> HRESULT {
      copy = member;
      if (!deep || !member) return S_OK;
      copy.Release();
      return member->Clone(VARIANT_TRUE, &copy);
    };
    CComPtr<IVDMGroup> group;
    CComPtr<IVDMField> summarized;
    CComPtr<IVDMGroup> secondGroup;
    if (FAILED(hr = copyOf(m_group, group)) || FAILED(hr = field->put_Group(group))) return hr;
    if (FAILED(hr = copyOf(m_summarizedField, summarized)) || FAILED(hr = field->put_SummarizedField(summarized)))
      return hr;
    // Follows put_SummarizedField, because the target's put_Operation takes the type from the
    // summarized field it holds by then.
    if (FAILED(hr = field->put_Operation(m_operation))) return hr;
    if (FAILED(hr = copyOf(m_secondGroup, secondGroup)) || FAILED(hr = field->put_SecondGroup(secondGroup)))
      return hr;
    if (FAILED(hr = field->put_OperationParameter(m_operationParameter))) return hr;
    // The setters renamed and retyped the target after its summarized field.
    if (FAILED(hr = field->put_Name(m_name))) return hr;
    if (FAILED(hr = field->put_Type(m_type))) return hr;
    return field->put_Length(m_length);
  }
  // A false result has two meanings: the objects differ, or the getter failed and left its code in
  // hr. The steps below therefore test hr along with same and stop at the first difference or
  // failure.
  const auto sameObject = [&](auto* mine, auto getter) -> bool {
    using Pointer = std::remove_pointer_t<decltype(mine)>;
    CComPtr<Pointer> theirs;
    if (FAILED(hr = (field->*getter)(&theirs))) return false;
    return ObjectsEqual<Pointer>(mine, theirs) != FALSE;
  };
  bool same = sameObject(m_group.p, &IVDMSummaryField::get_Group);
  if (SUCCEEDED(hr) && same) same = sameObject(m_summarizedField.p, &IVDMSummaryField::get_SummarizedField);
  if (SUCCEEDED(hr) && same) {
    TvSummaryOperationEnum operation = tvSummaryOperationSum;
    if (SUCCEEDED(hr = field->get_Operation(&operation))) same = operation == m_operation;
  }
  if (SUCCEEDED(hr) && same) same = sameObject(m_secondGroup.p, &IVDMSummaryField::get_SecondGroup);
  if (SUCCEEDED(hr) && same) {
    LONG parameter = 0;
    if (SUCCEEDED(hr = field->get_OperationParameter(&parameter))) same = parameter == m_operationParameter;
  }
  // A failure is reported before *equal is touched, so an error is not passed off as a difference.
  if (FAILED(hr)) return hr;
  if (!same) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMSummaryField::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  PersistFieldDom(element, load, context);
  if (load) {
    const auto readObject = [&](const OLECHAR* name, auto& member) {
      // Released first so that loading into a used object leaves no old pointer behind: a missing
      // element, or an object without the wanted interface, ends as NULL and does not fail the
      // load.
      member.Release();
      CComPtr<IUnknown> object;
      ReadObject(element, name, &object, nullptr, context);
      if (object) object.QueryInterface(&member);
    };
    readObject(u"Group", m_group);
    // Stored without put_SummarizedField, which would replace the Name, Type and Length just
    // loaded with those of the summarized field.
    readObject(u"SummarizedField", m_summarizedField);
    dm_field_xml::ReadEnum(element, u"Operation", m_operation, g_SummaryOperationEnumTagMap);
    readObject(u"SecondGroup", m_secondGroup);
    ReadLong(element, u"OperationParameter", &m_operationParameter);
  } else {
    WriteObject(element, u"Group", static_cast<IUnknown*>(m_group.p), context);
    WriteObject(element, u"SummarizedField", static_cast<IUnknown*>(m_summarizedField.p), context);
    dm_field_xml::WriteEnum(element, u"Operation", m_operation, g_SummaryOperationEnumTagMap, context);
    WriteObject(element, u"SecondGroup", static_cast<IUnknown*>(m_secondGroup.p), context);
    WriteLong(element, u"OperationParameter", m_operationParameter);
  }
  return S_OK;
}

HRESULT CDMSummaryField::BuildSummaryName(BSTR* pVal, TvFieldDisplayNameTypeEnum form, KpLocale locale) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // A summary without a field has no name to build; callers get the same E_POINTER as for a NULL
  // pVal.
  if (!m_summarizedField) return E_POINTER;
  // The summarized field may itself be a summary, whose name leads back into this method. The
  // level counts such nested calls and stops a chain that is too deep, or that runs in a circle,
  // before it exhausts the stack; it must live until the method returns.
  DMNestingLevel level;
  if (!level.Entered()) return DMNestingLevel::TooDeep();
  return DMComBoundary([&]() -> HRESULT {
    // The template, and the field whose name is shown.
    CComPtr<IVDMField> shown = m_summarizedField;
    CComBSTR pattern;
    const auto operation = static_cast<long>(m_operation);
    // An operation that is neither in the table nor the percentage leaves pattern empty, and the
    // name then comes out without text.
    if (operation >= 0 && operation < static_cast<long>(std::size(kTemplates))) {
      pattern = TemplateText(kTemplates[operation], form, locale);
    } else if (m_operation == tvSummaryOperationPercentage) {
      const NameTemplate* name = &kPercentageNotSupported;
      CComQIPtr<IVDMSummaryField> inner(m_summarizedField);
      TvSummaryOperationEnum innerOperation = tvSummaryOperationSum;
      // For a percentage the summarized field is expected to be a summary, whose operation selects
      // the row. A percentage of a Sum of F becomes "PercentOfSum (F)"; a plain field or an
      // operation without a row keeps the "not supported" text.
      if (inner && SUCCEEDED(inner->get_Operation(&innerOperation))) {
        for (const PercentageTemplate& row : kPercentageTemplates) {
          if (row.inner == innerOperation) name = &row.name;
        }
      }
      if (inner) {
        // The name shows what the inner summary totals, not the inner summary itself, hence the
        // step down to its field.
        shown.Release();
        if (FAILED(inner->get_SummarizedField(&shown))) shown.Release();
      }
      pattern = TemplateText(*name, form, locale);
    }

    const CComBSTR fieldText = DMFieldNameText::DisplayNameOf(shown, form, locale);
    CComBSTR groupText;
    if (m_group) groupText = GroupText(m_group, form, locale);
    CComBSTR secondGroupText;
    if (m_operation == tvSummaryOperationPercentage && m_secondGroup)
      secondGroupText = GroupText(m_secondGroup, form, locale);

    DMBstrBuffer name;
    std::u16string_view rest(pattern.m_str != nullptr ? pattern.m_str : u"", pattern.Length());
    // Each placeholder is looked for only in the part of the template still unread, so a "%N" or
    // "..." inside a field's name is not replaced. For the same reason "%N" has to come before
    // "..." in any translated template: what precedes "%N" is copied as it is.
    if (const size_t at = rest.find(kParameterPlaceholder); at != std::u16string_view::npos) {
      name.Append(rest.data(), static_cast<UINT>(at));
      OLECHAR digits[33];
      FormatLong(m_operationParameter, digits, 32);
      name.Append(digits);
      rest.remove_prefix(at + kParameterPlaceholder.size());
    }
    if (const size_t at = rest.find(kTextsPlaceholder); at != std::u16string_view::npos) {
      name.Append(rest.data(), static_cast<UINT>(at));
      bool appended = false;
      for (BSTR text : {fieldText.m_str, groupText.m_str, secondGroupText.m_str}) {
        // Skipping NULL and empty texts avoids stray commas. With parameter 3, field text F and
        // group text G, "NthLargest (%N, ...)" gives "NthLargest (3, F, G)"; without a group it
        // gives "NthLargest (3, F)".
        if (SysStringLen(text) == 0) continue;
        if (appended) name.Append(u", ");
        name.Append(text);
        appended = true;
      }
      rest.remove_prefix(at + kTextsPlaceholder.size());
    }
    name.Append(rest.data(), static_cast<UINT>(rest.size()));
    return name.CopyTo(pVal);
  });
}

// Expects m_type to hold the summarized field's own type, so TakeTypeFromField has to run first
// whenever there is a field. It changes Type and Length together, or neither.
void CDMSummaryField::UpdateResultType() {
  IVDMSummaryField* self = FieldBase::Self();
  switch (m_operation) {
    case tvSummaryOperationSum:
    case tvSummaryOperationAverage:
    case tvSummaryOperationStandardDeviation:
    case tvSummaryOperationPopStandardDeviation:
    case tvSummaryOperationWeightedAvg:
    case tvSummaryOperationMedian:
    case tvSummaryOperationPercentile:
      // Currency survives these operations with the length it came with: a Sum of a currency field
      // stays currency, a Sum of an integer field becomes an 8-byte number. The operations below
      // the fallthrough, such as variance, yield a number even for currency.
      if (m_type == tvFieldValueTypeCurrencyField) break;
      [[fallthrough]];
    case tvSummaryOperationVariance:
    case tvSummaryOperationPopVariance:
    case tvSummaryOperationCorrelation:
    case tvSummaryOperationCovariance:
    case tvSummaryOperationPercentage:
      self->put_Type(tvFieldValueTypeNumberField);
      self->put_Length(8);
      break;
    case tvSummaryOperationCount:
    case tvSummaryOperationDistinctCount:
      self->put_Type(tvFieldValueTypeInt32sField);
      self->put_Length(4);
      break;
    default:  // the summarized field's own type: maximum, minimum, n-th, mode, unknown operations
      break;
  }
}

// Requires m_summarizedField to be set; both callers check that. A getter that fails gives the
// unknown type or length 0, so nothing from an earlier field remains.
void CDMSummaryField::TakeTypeFromField() {
  TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
  if (FAILED(m_summarizedField->get_Type(&type))) type = tvFieldValueTypeUnknownField;
  LONG length = 0;
  if (FAILED(m_summarizedField->get_Length(&length))) length = 0;
  FieldBase::Self()->put_Type(type);
  FieldBase::Self()->put_Length(length);
}

STDMETHODIMP CDMSummaryField::get_ShortName(KpLocale Locale, BSTR* pVal) {
  return BuildSummaryName(pVal, tvFieldDisplayNameShort, Locale);
}

STDMETHODIMP CDMSummaryField::get_LongName(KpLocale Locale, BSTR* pVal) {
  return BuildSummaryName(pVal, tvFieldDisplayNameLong, Locale);
}

STDMETHODIMP CDMSummaryField::get_FormulaForm(BSTR* pVal) {
  // A formula has one wording for all users, so the neutral locale is fixed here; it also selects
  // the built-in date words in GroupText.
  return BuildSummaryName(pVal, tvFieldDisplayNameFormula, kpLocaleNeutral);
}

STDMETHODIMP CDMSummaryField::get_IsRecurring(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

HRESULT CDMSummaryField::DisplayNameFallback(TvFieldDisplayNameTypeEnum form, KpLocale Locale, BSTR* pVal) {
  return BuildSummaryName(pVal, form, Locale);
}

STDMETHODIMP CDMSummaryField::get_Group(IVDMGroup** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  // CopyTo adds a reference that the caller must release; with no group set it hands out NULL and
  // still succeeds.
  return m_group.CopyTo(ppVal);
}

STDMETHODIMP CDMSummaryField::put_Group(IVDMGroup* newVal) {
  // Name and Type are left alone: BuildSummaryName asks the group for its text each time, so a
  // change of group shows up without further work.
  m_group = newVal;
  return S_OK;
}

STDMETHODIMP CDMSummaryField::get_SummarizedField(IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_summarizedField.CopyTo(ppVal);
}

STDMETHODIMP CDMSummaryField::put_SummarizedField(IVDMField* newVal) {
  m_summarizedField = newVal;
  // NULL clears the field but keeps the Name. No type is taken over either, so UpdateResultType
  // then starts from whatever m_type held before.
  if (newVal != nullptr) {
    CComBSTR name;
    // A field that cannot give its name does not make the put fail; the summary's Name is cleared
    // instead.
    if (FAILED(newVal->get_Name(&name))) name.Empty();
    FieldBase::Self()->put_Name(name);
    TakeTypeFromField();
  }
  UpdateResultType();
  return S_OK;
}

STDMETHODIMP CDMSummaryField::get_Operation(TvSummaryOperationEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_operation;
  return S_OK;
}

STDMETHODIMP CDMSummaryField::put_Operation(TvSummaryOperationEnum newVal) {
  m_operation = newVal;
  // The field's type must be fetched again because the previous operation may have replaced it.
  // Going from Count back to Sum on a currency field, m_type holds the 32-bit integer of the
  // count; without this step the sum would become a number instead of currency.
  if (m_summarizedField) TakeTypeFromField();
  UpdateResultType();
  return S_OK;
}

STDMETHODIMP CDMSummaryField::get_SecondGroup(IVDMGroup** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_secondGroup.CopyTo(ppVal);
}

STDMETHODIMP CDMSummaryField::put_SecondGroup(IVDMGroup* newVal) {
  // The second group enters the name only for a percentage; for other operations it is stored,
  // copied and saved, but not shown.
  m_secondGroup = newVal;
  return S_OK;
}

STDMETHODIMP CDMSummaryField::get_OperationParameter(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_operationParameter;
  return S_OK;
}

STDMETHODIMP CDMSummaryField::put_OperationParameter(LONG newVal) {
  // Has no effect on Type or Length; it appears in the name only where the template holds "%N", as
  // for the percentile and the n-th operations.
  m_operationParameter = newVal;
  return S_OK;
}
