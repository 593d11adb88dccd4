/*
 * Renders one filter comparison as text, and copies, compares and persists it. The operation and
 * the inclusive flag select a template, from the table here for a formula or from a string
 * resource for display, and one pass from left to right puts the field's name and the values into
 * it. Rendering reads the members as held and changes none of them. Comparison goes through the
 * getters instead, so it can leave an empty value list behind.
 */
#include "datadef/dmfieldrangefilteritem.h"

#include <string>
#include <string_view>

#include "foundation/dm_error_x.h"
#include "foundation/dmbstrbuffer_x.h"
#include "foundation/dmformat_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// The two templates of one operation. An empty formula or a display id of 0 means there is none,
// and the rendered text is then NULL with S_OK. Rows are found by position, so a row inserted or
// moved changes the meaning of those after it.
struct OperationTemplates {
  const OLECHAR* formula;
  UINT displayId;
};

// By operation value 0 .. 27; LessThan and GreaterThan hold their inclusive form here.
constexpr OperationTemplates kTemplates[] = {
    {u"true", 102},                       // AnyValue
    {u"%f = %1", 104},                    // Equal
    {u"%f <> %1", 106},                   // NotEqual
    {u"%f <= %1", 107},                   // LessThan
    {u"%f >= %1", 109},                   // GreaterThan
    {u"%f <= %1", 112},                   // NotGreaterThan
    {u"%f >= %1", 111},                   // NotLessThan
    {u"%f in %1 to %2", 113},             // InRange
    {u"not (%f in %1 to %2)", 114},       // NotInRange
    {u"%f in [...]", 116},                // OneOf
    {u"not (%f in [...])", 118},          // NotOneOf
    {u"", 0},                             // OneOfNRanges
    {u"", 0},                             // NotOneOfNRanges
    {u"%f in %1", 119},                   // InPeriod
    {u"not (%f in %1)", 120},             // NotInPeriod
    {u"%f", 130},                         // IsTrue
    {u"not (%f)", 131},                   // IsFalse
    {u"%f like %1", 123},                 // Like
    {u"not (%f like %1)", 124},           // NotLike
    {u"%f like [...]", 127},              // LikeOneOf
    {u"not (%f like [...])", 128},        // NotLikeOneOf
    {u"%f startswith %1", 121},           // StartWith
    {u"not (%f startswith %1)", 122},     // NotStartWith
    {u"%f startswith [...]", 125},        // StartWithOneOf
    {u"not (%f startswith [...])", 126},  // NotStartWithOneOf
    {u"%1", 129},                         // Formula
    {u"isnull(%f)", 175},                 // IsNull
    {u"not isnull(%f)", 176},             // IsNotNull
};
// The table has 28 rows, so operations 0 to 27 are valid indexes.
constexpr LONG kOperationCount = static_cast<LONG>(sizeof kTemplates / sizeof kTemplates[0]);

// True only for the two operations whose text depends on the flag. LessThan with inclusive false
// gives "%f < %1" and resource 108 in place of the table's "%f <= %1" and 107.
bool IsExclusiveBound(LONG operation, bool inclusive) noexcept {
  return !inclusive && (operation == tvSelectionOperationLessThan || operation == tvSelectionOperationGreaterThan);
}

// Appends the text of value index of the list in the form asked for; a value that cannot be
// read, a NULL value and a failing text contribute nothing.
void AppendValueText(DMBstrBuffer& text, IVDMValues* values, LONG index, bool formula, LCID locale) {
  CComPtr<IVDMValue> value;
  if (FAILED(values->get_Item(index, &value)) || !value) return;
  CComBSTR valueText;
  const HRESULT hr = formula ? value->ComputeText(&valueText) : value->DisplayText(static_cast<KpLocale>(locale), &valueText);
  if (SUCCEEDED(hr)) text.Append(valueText);
}

// "%" followed by n in decimal.
std::u16string Placeholder(LONG n) {
  OLECHAR digits[32];
  FormatLong(n, digits, 31);
  return u"%" + std::u16string(digits);
}

}  // namespace

const OLECHAR* CDMFieldRangeFilterItem::GetFormulaTemplate(LONG operation, bool inclusive) noexcept {
  // The range is checked here because put_Operation and a caller may supply any number. The
  // strings returned are static and must not be freed.
  if (operation < 0 || operation >= kOperationCount) return u"";
  if (IsExclusiveBound(operation, inclusive)) return operation == tvSelectionOperationLessThan ? u"%f < %1" : u"%f > %1";
  return kTemplates[operation].formula;
}

UINT CDMFieldRangeFilterItem::GetDisplayTemplateId(LONG operation, bool inclusive) noexcept {
  if (operation < 0 || operation >= kOperationCount) return 0;
  if (IsExclusiveBound(operation, inclusive)) return operation == tvSelectionOperationLessThan ? 108 : 110;
  return kTemplates[operation].displayId;
}

// Works on a view of the template, rest, that shrinks from the front while the output grows in
// text. With a field named F and the values 5 and 10, "%f in %1 to %2" becomes "F in 5 to 10". A
// template must hold "%f" first, then the numbers in rising order, then "...", since whatever has
// been passed is not searched again.
HRESULT CDMFieldRangeFilterItem::BuildFilterItemText(LCID locale, TvFieldDisplayNameTypeEnum displayNameType,
                                                     BSTR* pbsText) {
  if (pbsText == nullptr) return E_POINTER;
  *pbsText = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    if (!m_rangeField) DM_THROW_ERROR(E_UNEXPECTED, u"The filter item has no range field.");
    const bool formula = displayNameType == tvFieldDisplayNameFormula;
    // Held here: the calls below may reach code that replaces the members.
    CComPtr<IVDMField> field(m_rangeField);
    // Taken from the member, not from get_Values, so an item without a list counts 0 values and
    // stays without one.
    CComPtr<IVDMValues> values(m_values);
    LONG count = 0;
    if (values) DM_CHECK_HRESULT(values->get_Count(&count));

    // Owns the loaded template; pattern and rest point into it, so it must outlive them.
    CComBSTR loaded;
    const OLECHAR* pattern = nullptr;
    if (formula) {
      pattern = GetFormulaTemplate(m_operation, m_inclusive);
    } else if (const UINT id = GetDisplayTemplateId(m_operation, m_inclusive); id != 0) {
      DMError::LoadResString(locale, id, &loaded);
      pattern = loaded;
    }
    if (pattern == nullptr || *pattern == 0) return S_OK;

    DMBstrBuffer text;
    std::u16string_view rest(pattern);
    // Moves the literal text before a match to the output and drops it from rest together with the
    // placeholder. For "%f in %1", at 0 and skip 2 leave " in %1".
    auto appendUpTo = [&](size_t at, size_t skip) {
      text.Append(rest.data(), static_cast<UINT>(at));
      rest.remove_prefix(at + skip);
    };

    // The first "%f" becomes the field's name of the display-name type.
    if (const size_t at = rest.find(u"%f"); at != std::u16string_view::npos) {
      appendUpTo(at, 2);
      CComBSTR name;
      // A name that cannot be read is left out and the rest of the text is still built.
      if (SUCCEEDED(field->get_DisplayName(displayNameType, static_cast<KpLocale>(locale), &name))) text.Append(name);
    }
    // "%1", "%2" ... in turn, each looked for after the one before; a placeholder without a
    // value is dropped.
    LONG numbered = 0;
    // Ends at the first number not found, and numbered then holds the last one that was. InRange
    // with the single value 5 gives "F in 5 to ", because "%2" is removed though it has no value.
    for (LONG n = 1;; ++n) {
      const std::u16string placeholder = Placeholder(n);
      const size_t at = rest.find(placeholder);
      if (at == std::u16string_view::npos) break;
      appendUpTo(at, placeholder.size());
      if (n <= count) AppendValueText(text, values, n - 1, formula, locale);
      numbered = n;
    }
    // The first "..." becomes the values left over, joined by ", ".
    if (const size_t at = rest.find(u"..."); at != std::u16string_view::npos) {
      appendUpTo(at, 3);
      // The formula templates with "..." have no numbered placeholder, so the loop starts at 0:
      // the values 1, 2 and 3 turn "%f in [...]" into "F in [1, 2, 3]", and an empty list gives "F
      // in []".
      for (LONG i = numbered; i < count; ++i) {
        if (i > 0) text.Append(u", ");
        AppendValueText(text, values, i, formula, locale);
      }
    }
    text.Append(rest.data(), static_cast<UINT>(rest.size()));
    if (text.Length() == 0) return S_OK;
    // The caller owns the string and frees it.
    return text.CopyTo(pbsText);
  });
}

// In the formula form the locale reaches only the field's get_DisplayName; the template and the
// values do not use it.
STDMETHODIMP CDMFieldRangeFilterItem::ComputeText(BSTR* pbsText) {
  return BuildFilterItemText(0, tvFieldDisplayNameFormula, pbsText);
}

STDMETHODIMP CDMFieldRangeFilterItem::DisplayText(TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale,
                                                  BSTR* pbsText) {
  return BuildFilterItemText(static_cast<LCID>(Locale), DisplayNameType, pbsText);
}

// A copy writes through the partner's put methods and stops at the first failure, so members
// already put stay changed. A comparison stops at the first difference.
HRESULT CDMFieldRangeFilterItem::CopyOrCompare(IVDMFilterItem* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMFieldRangeFilterItem> partner;
  HRESULT hr = BeginValueCopyOrCompare(other, equal, mode, partner, __FILE_NAME__, __LINE__);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;

  if (mode == kCopy) {
    CComPtr<IVDMField> field(m_rangeField);
    if (deep && m_rangeField) {
      // The smart pointer must be empty before its address is passed to Clone, or the reference it
      // holds would be lost.
      field.Release();
      if (FAILED(hr = m_rangeField->Clone(VARIANT_TRUE, &field))) return hr;
    }
    if (FAILED(hr = partner->put_RangeField(field))) return hr;
    if (FAILED(hr = partner->put_Inclusive(m_inclusive ? VARIANT_TRUE : VARIANT_FALSE))) return hr;
    if (FAILED(hr = partner->put_Operation(m_operation))) return hr;
    CComPtr<IVDMValues> values(m_values);
    if (deep && m_values) {
      values.Release();
      if (FAILED(hr = m_values->Clone(VARIANT_TRUE, &values))) return hr;
    }
    return partner->put_Values(values);
  }

  CComPtr<IVDMField> mineField, theirField;
  if (FAILED(hr = get_RangeField(&mineField)) || FAILED(hr = partner->get_RangeField(&theirField))) return hr;
  if (!ObjectsEqual<IVDMField>(mineField, theirField)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  VARIANT_BOOL mineInclusive = VARIANT_FALSE, theirInclusive = VARIANT_FALSE;
  if (FAILED(hr = get_Inclusive(&mineInclusive)) || FAILED(hr = partner->get_Inclusive(&theirInclusive))) return hr;
  // Both sides are reduced to true or false first, since a partner may return 1 where this object
  // returns VARIANT_TRUE, which is -1.
  if ((mineInclusive != VARIANT_FALSE) != (theirInclusive != VARIANT_FALSE)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  TvSelectionOperationEnum mineOperation{}, theirOperation{};
  if (FAILED(hr = get_Operation(&mineOperation)) || FAILED(hr = partner->get_Operation(&theirOperation))) return hr;
  if (mineOperation != theirOperation) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  // get_Values makes a missing list, so an absent list is compared as an empty one.
  CComPtr<IVDMValues> mineValues, theirValues;
  if (FAILED(hr = get_Values(&mineValues)) || FAILED(hr = partner->get_Values(&theirValues))) return hr;
  if (!ObjectsEqual<IVDMValues>(mineValues, theirValues)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMFieldRangeFilterItem::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    m_rangeField.Release();
    CComPtr<IUnknown> field;
    ReadObject(element, u"RangeField", &field, nullptr, context);
    // An object that is not a field leaves the member NULL, and the load goes on.
    if (field) field->QueryInterface(IID_IVDMField, reinterpret_cast<void**>(&m_rangeField));
    ReadBool(element, u"Inclusive", &m_inclusive);
    ReadEnumText(element, u"Operation", m_operation, g_SelectionOperationEnumTagMap);
    m_values.Release();
    CComPtr<IUnknown> values;
    ReadObject(element, u"Values", &values, nullptr, context);
    if (values) values->QueryInterface(IID_IVDMValues, reinterpret_cast<void**>(&m_values));
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteObject(element, u"RangeField", static_cast<IUnknown*>(m_rangeField.p), context);
  WriteBool(element, u"Inclusive", m_inclusive);
  WriteEnumText(element, u"Operation", m_operation, g_SelectionOperationEnumTagMap, context);
  // A list never made is passed as NULL; saving does not create it.
  WriteObject(element, u"Values", static_cast<IUnknown*>(m_values.p), context);
  return S_OK;
}

STDMETHODIMP CDMFieldRangeFilterItem::get_RangeField(IVDMField** pVal) { return m_rangeField.CopyTo(pVal); }

// Shares the caller's field by reference; no clone is made.
STDMETHODIMP CDMFieldRangeFilterItem::put_RangeField(IVDMField* newVal) {
  m_rangeField = newVal;
  return S_OK;
}

STDMETHODIMP CDMFieldRangeFilterItem::get_Inclusive(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_inclusive ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMFieldRangeFilterItem::put_Inclusive(VARIANT_BOOL newVal) {
  // Any nonzero value counts as true, so 1 put here reads back as -1.
  m_inclusive = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMFieldRangeFilterItem::get_Operation(TvSelectionOperationEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_operation;
  return S_OK;
}

// A number outside the table, such as 28, is kept and makes the item render as NULL text.
STDMETHODIMP CDMFieldRangeFilterItem::put_Operation(TvSelectionOperationEnum newVal) {
  m_operation = newVal;
  return S_OK;
}

// The first read changes the item: from then on it holds a list, which PersistDom writes as an
// object.
STDMETHODIMP CDMFieldRangeFilterItem::get_Values(IVDMValues** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_values, CLSID_Values, u"Values", pVal);
}

// After a put of NULL the next get_Values makes a new empty list.
STDMETHODIMP CDMFieldRangeFilterItem::put_Values(IVDMValues* newVal) {
  m_values = newVal;
  return S_OK;
}
