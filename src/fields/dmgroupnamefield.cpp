/*
 * Names a field after the group it belongs to. The short, long and formula names all come from
 * BuildNameText, which asks the group for its condition field and wraps that field's display name
 * in fixed or localised wording. No name text is stored, so a name follows later changes to the
 * group. The group itself is held by reference and takes part in copying, comparing and
 * persistence after the shared members.
 */
#include "fields/dmgroupnamefield.h"

#include <iterator>

#include "fields/fieldnametext.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmbstrbuffer_x.h"
#include "foundation/dmbstrformat_x.h"
#include "foundation/dmproperty.h"
#include "foundation/fieldutil.h"
#include "foundation/objectnesting.h"
#include "foundation/xml_util.h"

namespace {

// "GroupName ( %1)" in English.
constexpr UINT kLocalisedNameId = 174;

// The words of the neutral wording by date condition.
constexpr LPCOLESTR kDateWords[] = {
    u"Daily",        u"Weekly",   u"Biweekly",  u"Semimonthly", u"Monthly", u"Quarterly",
    u"Semiannually", u"Annually", u"by Second", u"by Minute",   u"by Hour", u"by AmPm",
};

// The table is indexed by the enum value, so its order must follow the enum. Values 0 to 11 give a
// word; 12 or a negative value gives nullptr, and the caller then leaves the word out.
LPCOLESTR DateWord(TvDateConditionEnum condition) noexcept {
  const auto index = static_cast<long>(condition);
  return index >= 0 && index < static_cast<long>(std::size(kDateWords)) ? kDateWords[index] : nullptr;
}

}  // namespace

CDMGroupNameField::CDMGroupNameField() noexcept {
  m_type = tvFieldValueTypeStringField;
  // The length is looked up from the same type set above, so the two agree from the start.
  m_length = FieldUtil::GetValueTypeSize(tvFieldValueTypeStringField);
}

HRESULT CDMGroupNameField::CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMGroupNameField> field;
  HRESULT hr = CopyOrCompareField(other, deep, equal, mode, field);
  if (!field) return hr;
  if (mode == kCopy) {
    // A shallow copy shares this group with the target; a deep copy replaces the pointer with a
    // clone.
    CComPtr<IVDMGroup> group(m_group);
    if (deep && m_group) {
      group.Release();
      if (FAILED(hr = m_group->Clone(VARIANT_TRUE, &group))) return hr;
    }
    return field->put_Group(group);
  }
  CComPtr<IVDMGroup> mine;
  CComPtr<IVDMGroup> theirs;
  // Both sides are read through the getter, which makes a missing group, so an unset group is
  // compared as a new one.
  if (FAILED(hr = get_Group(&mine)) || FAILED(hr = field->get_Group(&theirs))) return hr;
  if (!ObjectsEqual<IVDMGroup>(mine, theirs)) *equal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CDMGroupNameField::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistFieldDom(element, load, context);
  if (load) {
    // Released first, so an element without a group leaves none from before the load, and the
    // pointer is empty when QueryInterface writes to it.
    m_group.Release();
    CComPtr<IUnknown> group;
    _xml_util::ReadObject(element, u"Group", &group, nullptr, context);
    if (group) group->QueryInterface(IID_IVDMGroup, reinterpret_cast<void**>(&m_group));
  } else {
    // Writes the member rather than calling get_Group, so saving does not create a group.
    _xml_util::WriteObject(element, u"Group", static_cast<IUnknown*>(m_group.p), context);
  }
  return S_OK;
}

HRESULT CDMGroupNameField::BuildNameText(BSTR* pVal, TvFieldDisplayNameTypeEnum form, KpLocale locale) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // The condition field's name may itself lead back into this method, so the nesting level bounds
  // the recursion and ends it with an error code.
  DMNestingLevel level;
  if (!level.Entered()) return DMNestingLevel::TooDeep();
  return DMComBoundary([&]() -> HRESULT {
    // Tests the member and does not create a group: a name cannot be built until one is set or has
    // been made by get_Group.
    if (!m_group) DM_THROW_ERROR(E_UNEXPECTED, nullptr);
    CComPtr<IVDMField> conditionField;
    // A group that cannot give its condition field does not end the call; the name is built with
    // an empty field pointer.
    if (FAILED(m_group->get_ConditionField(&conditionField))) conditionField.Release();
    const CComBSTR fieldText = DMFieldNameText::DisplayNameOf(conditionField, form, locale);

    // The formula form must read the same in every locale, so it shares the fixed wording with the
    // neutral locale.
    if (form == tvFieldDisplayNameFormula || locale == kpLocaleNeutral) {
      TvDateConditionEnum condition = tvDateConditionDaily;
      const LPCOLESTR word =
          DMFieldNameText::DateConditionOf(conditionField, m_group, &condition) ? DateWord(condition) : nullptr;
      DMBstrBuffer name;
      // Field text "{Orders.Date}" with the monthly condition gives GroupName ({Orders.Date},
      // "Monthly"); without a date word it gives GroupName ({Orders.Date}).
      name.Append(u"GroupName (");
      name.Append(fieldText);
      if (word != nullptr) {
        name.Append(u", \"");
        name.Append(word);
        name.Append(u'"');
      }
      name.Append(u')');
      return name.CopyTo(pVal);
    }
    CComBSTR pattern;
    DMError::LoadResString(locale, kLocalisedNameId, &pattern);
    DMBstrFormat name(pattern.m_str);
    // The field text fills %1 of the localised pattern, so "Orders.Date" gives "GroupName (
    // Orders.Date)" in English. The date word is not used in this wording.
    name << fieldText.m_str;
    return name.Format(pVal);
  });
}

STDMETHODIMP CDMGroupNameField::get_ShortName(KpLocale Locale, BSTR* pVal) {
  return BuildNameText(pVal, tvFieldDisplayNameShort, Locale);
}

STDMETHODIMP CDMGroupNameField::get_LongName(KpLocale Locale, BSTR* pVal) {
  return BuildNameText(pVal, tvFieldDisplayNameLong, Locale);
}

STDMETHODIMP CDMGroupNameField::get_FormulaForm(BSTR* pVal) {
  // Both arguments select the fixed wording, and the formula form is also asked of the condition
  // field.
  return BuildNameText(pVal, tvFieldDisplayNameFormula, kpLocaleNeutral);
}

STDMETHODIMP CDMGroupNameField::get_IsRecurring(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDMGroupNameField::get_Group(IVDMGroup** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_group, CLSID_Group, u"Group", ppVal);
}

STDMETHODIMP CDMGroupNameField::put_Group(IVDMGroup* newVal) {
  // The group is shared with the caller, not cloned, and the previous one is released. NULL clears
  // it.
  m_group = newVal;
  return S_OK;
}
