/*
 * Implements a prompted parameter's members, their copying and comparing, and their XML form.
 * Getters and setters work directly on the members, and the three value lists are created when
 * their getters first read them. CopyOrCompare pushes the raw members into the other field through
 * its setters, or compares both sides mostly through getters, so a comparison can create lists
 * where a copy cannot. PersistDom also works on the raw members, once the shared field part has
 * been handled. The two panel properties have no member of their own: they are bits inside the
 * usage flags.
 */
#include "fields/dmparameterfield.h"

#include <type_traits>

#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// What a getter hands out.
template <class C, class R>
R* GetterResultOf(HRESULT (STDMETHODCALLTYPE C::*)(R**));

}  // namespace

// Works on the other field only through its interface, so the target need not be this class. The
// shared part runs first and hands back the other side in field; when field stays NULL there is
// nothing left to do here and its result is final.
HRESULT CDMParameterField::CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMParameterField> field;
  HRESULT hr = CopyOrCompareField(other, deep, equal, mode, field);
  if (!field) return hr;
  using I = IVDMParameterField;

  // The setters are joined by &&, so the first failure ends the chain and hr keeps its code. What
  // was set before that stays set in the target; nothing is rolled back.
  if (mode == kCopy) {
    // ForCopy puts either the member itself or a clone of it in object, depending on deep. The
    // smart pointer holds that reference only until the setter has taken its own.
    const auto copyObject = [&](auto* member, auto setter) -> bool {
      CComPtr<std::remove_pointer_t<decltype(member)>> object;
      if (FAILED(hr = CloneableUtil::ForCopy(member, deep, object))) return false;
      return SUCCEEDED(hr = (field->*setter)(object));
    };
    // For plain values and texts. Booleans must be passed through DMVariantBool first, because the
    // setters take a VARIANT_BOOL and not a C++ bool.
    const auto copy = [&](auto setter, auto value) -> bool { return SUCCEEDED(hr = (field->*setter)(value)); };
    (void)(copyObject(m_browseField.p, &I::put_BrowseField) &&
           copy(&I::put_AllowMultiValue, DMVariantBool(m_allowMultiValue)) &&
           copyObject(m_defaultValues.p, &I::put_DefaultValues) &&
           copyObject(m_currentValues.p, &I::put_CurrentValues) &&
           copy(&I::put_ReportName, m_reportName.m_str) && copy(&I::put_ParameterType, m_parameterType) &&
           copy(&I::put_AllowCustomCurrentValues, DMVariantBool(m_allowCustomCurrentValues)) &&
           copy(&I::put_AllowNullValue, DMVariantBool(m_allowNullValue)) &&
           copy(&I::put_EditMask, m_editMask.m_str) &&
           copyObject(m_minimumValue.p, &I::put_MinimumValue) &&
           copyObject(m_maximumValue.p, &I::put_MaximumValue) &&
           copy(&I::put_DefaultValueSortOrder, m_sortOrder) && copy(&I::put_DefaultValueSortMethod, m_sortMethod) &&
           copy(&I::put_ValueRangeKind, m_valueRangeKind) && copy(&I::put_Usage, m_usage) &&
           copy(&I::put_DefaultValueDisplayType, m_displayType) &&
           copy(&I::put_IsOptionalPrompt, DMVariantBool(m_isOptionalPrompt)) &&
           copyObject(m_initialValues.p, &I::put_InitialValues));
    // S_OK when every setter succeeded, otherwise the code of the one that stopped the chain.
    return hr;
  }

  // Objects through both getters (which make the missing lists), the rest against the other's
  // getter.
  const auto sameObject = [&](auto getter) -> bool {
    using Object = std::remove_pointer_t<decltype(GetterResultOf(getter))>;
    // Both sides go through the same getter, so a list never touched on one side is compared as an
    // empty list and not as NULL. A false result can mean "different" or "getter failed"; hr tells
    // which, and it is checked after the chain.
    CComPtr<Object> mine;
    CComPtr<Object> theirs;
    if (FAILED(hr = (FieldBase::Self()->*getter)(&mine)) || FAILED(hr = (field->*getter)(&theirs))) return false;
    return ObjectsEqual(mine.p, theirs.p) != FALSE;
  };
  // Compares truth and not bit patterns: VARIANT_TRUE is -1, so theirs is first reduced to a bool.
  // With theirs at -1 and mine true the result is equal.
  const auto sameBool = [&](auto getter, bool mine) -> bool {
    VARIANT_BOOL theirs = VARIANT_FALSE;
    if (FAILED(hr = (field->*getter)(&theirs))) return false;
    return (theirs != VARIANT_FALSE) == mine;
  };
  // The type of theirs follows from the member passed in, an enumeration or the LONG of the usage
  // flags, so it matches what the getter writes.
  const auto sameValue = [&](auto getter, auto mine) -> bool {
    decltype(mine) theirs{};
    if (FAILED(hr = (field->*getter)(&theirs))) return false;
    return theirs == mine;
  };
  // The getters hand out strings the caller owns; the two CComBSTR locals free them, also when the
  // second getter fails.
  const auto sameText = [&](auto getter) -> bool {
    CComBSTR mine;
    CComBSTR theirs;
    if (FAILED(hr = (FieldBase::Self()->*getter)(&mine)) || FAILED(hr = (field->*getter)(&theirs))) return false;
    return DMBstr::IsEqual(mine, theirs, DMBstr::caseSensitive);
  };
  // Stops at the first difference or failure, so later getters are not called and later lists are
  // not made.
  const bool same = sameObject(&I::get_BrowseField) && sameBool(&I::get_AllowMultiValue, m_allowMultiValue) &&
                    sameObject(&I::get_DefaultValues) && sameObject(&I::get_CurrentValues) &&
                    sameText(&I::get_ReportName) && sameValue(&I::get_ParameterType, m_parameterType) &&
                    sameBool(&I::get_AllowCustomCurrentValues, m_allowCustomCurrentValues) &&
                    sameBool(&I::get_AllowNullValue, m_allowNullValue) && sameText(&I::get_EditMask) &&
                    sameObject(&I::get_MinimumValue) && sameObject(&I::get_MaximumValue) &&
                    sameValue(&I::get_DefaultValueSortOrder, m_sortOrder) &&
                    sameValue(&I::get_DefaultValueSortMethod, m_sortMethod) &&
                    sameValue(&I::get_ValueRangeKind, m_valueRangeKind) && sameValue(&I::get_Usage, m_usage) &&
                    sameValue(&I::get_DefaultValueDisplayType, m_displayType) &&
                    sameBool(&I::get_IsOptionalPrompt, m_isOptionalPrompt) && sameObject(&I::get_InitialValues);
  // Must come before same is used: after a failed getter same is false too, but the caller has to
  // see the error and not a "different".
  if (FAILED(hr)) return hr;
  // The result is only ever lowered here. When all own members match, *equal keeps what the shared
  // part left in it.
  if (!same) *equal = VARIANT_FALSE;
  return S_OK;
}

// Saving and loading name the same elements in the same order. A new member needs a line in both
// halves, in CopyOrCompare and in the element map of the class.
HRESULT CDMParameterField::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // The shared children come first in both directions, ahead of the members of this class.
  PersistFieldDom(element, load, context);
  if (!load) {
    // Takes the raw pointer and not the getter, so saving does not create a list that was never
    // read.
    const auto object = [&](const OLECHAR* name, IUnknown* member) { WriteObject(element, name, member, context); };
    object(u"BrowseField", m_browseField);
    WriteBool(element, u"AllowMultiValue", m_allowMultiValue);
    object(u"DefaultValues", m_defaultValues);
    object(u"CurrentValues", m_currentValues);
    WriteString(element, u"ReportName", m_reportName, context);
    dm_field_xml::WriteEnum(element, u"ParameterType", m_parameterType, g_ParameterFieldTypeEnumTagMap, context);
    WriteBool(element, u"AllowCustomCurrentValues", m_allowCustomCurrentValues);
    WriteBool(element, u"AllowNullValue", m_allowNullValue);
    WriteString(element, u"EditMask", m_editMask, context);
    object(u"MinimumValue", m_minimumValue);
    object(u"MaximumValue", m_maximumValue);
    dm_field_xml::WriteEnum(element, u"DefaultValueSortOrder", m_sortOrder, g_ParameterSortOrderEnumTagMap, context);
    dm_field_xml::WriteEnum(element, u"DefaultValueSortMethod", m_sortMethod, g_ParameterSortMethodEnumTagMap,
                            context);
    dm_field_xml::WriteEnum(element, u"ValueRangeKind", m_valueRangeKind, g_TVParameterValueRangeKindEnumTagMap,
                            context);
    // Usage is a combination of bits, so it is written as flags; the enumeration writer handles a
    // single value.
    dm_field_xml::WriteFlags(element, u"Usage", m_usage, g_ParameterFieldUsageEnumTagMap, context);
    dm_field_xml::WriteEnum(element, u"DefaultValueDisplayType", m_displayType,
                            g_ParameterDefaultValueDisplayTypeEnumTagMap, context);
    WriteBool(element, u"IsOptionalPrompt", m_isOptionalPrompt);
    object(u"InitialValues", m_initialValues);
    return S_OK;
  }

  // The member is released first and holds the read object only when it answers its interface.
  const auto object = [&](const OLECHAR* name, auto& member) {
    // QueryInterface writes straight into member.p, which would lose the reference of the old
    // object if it were not released first. It also means that a field loaded twice does not keep
    // an object the second document lacks.
    member.Release();
    CComPtr<IUnknown> read;
    // Read as a plain IUnknown because the element decides which object is made. The query in the
    // next step is what ties it to the member's type; if it fails, the member stays NULL.
    ReadObject(element, name, &read, nullptr, context);
    if (read) read.QueryInterface(&member.p);
  };
  object(u"BrowseField", m_browseField);
  ReadBool(element, u"AllowMultiValue", &m_allowMultiValue);
  object(u"DefaultValues", m_defaultValues);
  object(u"CurrentValues", m_currentValues);
  ReadString(element, u"ReportName", &m_reportName);
  dm_field_xml::ReadEnum(element, u"ParameterType", m_parameterType, g_ParameterFieldTypeEnumTagMap);
  ReadBool(element, u"AllowCustomCurrentValues", &m_allowCustomCurrentValues);
  ReadBool(element, u"AllowNullValue", &m_allowNullValue);
  ReadString(element, u"EditMask", &m_editMask);
  object(u"MinimumValue", m_minimumValue);
  object(u"MaximumValue", m_maximumValue);
  dm_field_xml::ReadEnum(element, u"DefaultValueSortOrder", m_sortOrder, g_ParameterSortOrderEnumTagMap);
  dm_field_xml::ReadEnum(element, u"DefaultValueSortMethod", m_sortMethod, g_ParameterSortMethodEnumTagMap);
  dm_field_xml::ReadEnum(element, u"ValueRangeKind", m_valueRangeKind, g_TVParameterValueRangeKindEnumTagMap);
  // A missing Usage keeps the flags; a text without a known word gives 0.
  CComPtr<IXMLDOMElement> usage;
  // Looked up first so that an absent element and a present one without known words stay
  // distinguishable: the first leaves m_usage alone, the second sets it to 0.
  FindChildElement(element, u"Usage", &usage);
  if (usage) dm_field_xml::ReadFlags(element, u"Usage", m_usage, g_ParameterFieldUsageEnumTagMap);
  dm_field_xml::ReadEnum(element, u"DefaultValueDisplayType", m_displayType,
                         g_ParameterDefaultValueDisplayTypeEnumTagMap);
  ReadBool(element, u"IsOptionalPrompt", &m_isOptionalPrompt);
  object(u"InitialValues", m_initialValues);
  return S_OK;
}

// The prefix is added on each call and is no part of the stored name: a field named Region answers
// "?Region". An exception while joining is turned into a result by the boundary.
STDMETHODIMP CDMParameterField::get_ShortName(KpLocale, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    *pVal = DMBstr::Concat(kPrefix, m_name);
    return S_OK;
  });
}

STDMETHODIMP CDMParameterField::get_IsRecurring(VARIANT_BOOL* pVal) { return DMGetFlag(false, pVal); }

// Hands out the member as it is. Unlike the value lists no object is made, so a caller must expect
// NULL.
STDMETHODIMP CDMParameterField::get_BrowseField(IVDMField** ppVal) { return DMGetObject(m_browseField.p, ppVal); }
STDMETHODIMP CDMParameterField::put_BrowseField(IVDMField* newVal) {
  // The smart pointer takes a reference to the new object and drops the one to the old; NULL
  // clears the member.
  m_browseField = newVal;
  return S_OK;
}

// Reading changes the field: the list made here stays in the member, and a later save passes that
// list on where it would have passed NULL before.
STDMETHODIMP CDMParameterField::get_DefaultValues(IVDMValues** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_defaultValues, CLSID_Values, u"Values", ppVal);
}
STDMETHODIMP CDMParameterField::put_DefaultValues(IVDMValues* newVal) {
  // The list is shared with the caller and not copied. After a NULL the next read makes a new
  // empty list.
  m_defaultValues = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_CurrentValues(IVDMValues** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_currentValues, CLSID_Values, u"Values", ppVal);
}
STDMETHODIMP CDMParameterField::put_CurrentValues(IVDMValues* newVal) {
  m_currentValues = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_InitialValues(IVDMValues** ppVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_initialValues, CLSID_Values, u"Values", ppVal);
}
STDMETHODIMP CDMParameterField::put_InitialValues(IVDMValues* newVal) {
  m_initialValues = newVal;
  return S_OK;
}

// Reads the members and not the getters, so asking for the values does not create lists. With no
// current value and three default values the default list is returned; with one current value the
// current list wins, however many defaults there are.
STDMETHODIMP CDMParameterField::get_Values(IVDMValues** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  // A list counts when it holds at least one value; a failing Count is handed back.
  const auto holdsValues = [](IVDMValues* list, HRESULT& hr) {
    LONG count = 0;
    // A list that was never made counts as empty and is no failure.
    hr = list != nullptr ? list->get_Count(&count) : S_OK;
    return SUCCEEDED(hr) && count > 0;
  };
  HRESULT hr = S_OK;
  if (holdsValues(m_currentValues, hr)) return DMGetObject(m_currentValues.p, ppVal);
  // A false answer may hide a failing Count. Without this check the defaults would be returned as
  // though no current value were chosen.
  if (FAILED(hr)) return hr;
  if (holdsValues(m_defaultValues, hr)) return DMGetObject(m_defaultValues.p, ppVal);
  // Reached with S_OK and a NULL result when neither list holds a value, or with the failure of
  // the second Count.
  return hr;
}

STDMETHODIMP CDMParameterField::get_AllowMultiValue(VARIANT_BOOL* pVal) { return DMGetFlag(m_allowMultiValue, pVal); }
STDMETHODIMP CDMParameterField::put_AllowMultiValue(VARIANT_BOOL newVal) {
  // Reduced to a bool, so 1 counts as true just as VARIANT_TRUE (-1) does.
  m_allowMultiValue = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_ReportName(BSTR* pVal) { return DMGetText(m_reportName, pVal); }
// Copies the text, so the caller keeps its own string; a failing allocation is returned.
STDMETHODIMP CDMParameterField::put_ReportName(BSTR newVal) { return m_reportName.AssignBSTR(newVal); }

STDMETHODIMP CDMParameterField::get_ParameterType(TvParameterFieldTypeEnum* pVal) {
  return DMGetValue(m_parameterType, pVal);
}
STDMETHODIMP CDMParameterField::put_ParameterType(TvParameterFieldTypeEnum newVal) {
  m_parameterType = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_AllowNullValue(VARIANT_BOOL* pVal) { return DMGetFlag(m_allowNullValue, pVal); }
STDMETHODIMP CDMParameterField::put_AllowNullValue(VARIANT_BOOL newVal) {
  m_allowNullValue = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_MinimumValue(IVDMParameterFieldDiscreteValue** ppVal) {
  return DMGetObject(m_minimumValue.p, ppVal);
}
STDMETHODIMP CDMParameterField::put_MinimumValue(IVDMParameterFieldDiscreteValue* newVal) {
  // Not checked against the maximum or the parameter type; NULL means that no limit is held.
  m_minimumValue = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_MaximumValue(IVDMParameterFieldDiscreteValue** ppVal) {
  return DMGetObject(m_maximumValue.p, ppVal);
}
STDMETHODIMP CDMParameterField::put_MaximumValue(IVDMParameterFieldDiscreteValue* newVal) {
  m_maximumValue = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_EditMask(BSTR* pVal) { return DMGetText(m_editMask, pVal); }
STDMETHODIMP CDMParameterField::put_EditMask(BSTR newVal) { return m_editMask.AssignBSTR(newVal); }

STDMETHODIMP CDMParameterField::get_AllowCustomCurrentValues(VARIANT_BOOL* pVal) {
  return DMGetFlag(m_allowCustomCurrentValues, pVal);
}
STDMETHODIMP CDMParameterField::put_AllowCustomCurrentValues(VARIANT_BOOL newVal) {
  m_allowCustomCurrentValues = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_DefaultValueSortOrder(TvParameterSortOrderEnum* pVal) {
  return DMGetValue(m_sortOrder, pVal);
}
STDMETHODIMP CDMParameterField::put_DefaultValueSortOrder(TvParameterSortOrderEnum newVal) {
  m_sortOrder = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_DefaultValueSortMethod(TvParameterSortMethodEnum* pVal) {
  return DMGetValue(m_sortMethod, pVal);
}
STDMETHODIMP CDMParameterField::put_DefaultValueSortMethod(TvParameterSortMethodEnum newVal) {
  m_sortMethod = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_ValueRangeKind(TvParameterValueRangeKindEnum* pVal) {
  return DMGetValue(m_valueRangeKind, pVal);
}
STDMETHODIMP CDMParameterField::put_ValueRangeKind(TvParameterValueRangeKindEnum newVal) {
  m_valueRangeKind = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_Usage(LONG* pVal) { return DMGetValue(m_usage, pVal); }
STDMETHODIMP CDMParameterField::put_Usage(LONG newVal) {
  // Stored as given, with no look at how the bits combine. The rule that editable implies shown is
  // applied by the two panel setters below and not here.
  m_usage = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_DefaultValueDisplayType(TvParameterDefaultValueDisplayTypeEnum* pVal) {
  return DMGetValue(m_displayType, pVal);
}
STDMETHODIMP CDMParameterField::put_DefaultValueDisplayType(TvParameterDefaultValueDisplayTypeEnum newVal) {
  m_displayType = newVal;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_IsOptionalPrompt(VARIANT_BOOL* pVal) { return DMGetFlag(m_isOptionalPrompt, pVal); }
STDMETHODIMP CDMParameterField::put_IsOptionalPrompt(VARIANT_BOOL newVal) {
  m_isOptionalPrompt = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_IsShownOnPanel(VARIANT_BOOL* pVal) {
  return DMGetFlag((m_usage & kShownOnPanel) != 0, pVal);
}
// Changes only the panel bits and leaves the other flags alone. Hiding also takes away editing: a
// usage of 27 (1, 2, 8 and 16) becomes 3.
STDMETHODIMP CDMParameterField::put_IsShownOnPanel(VARIANT_BOOL newVal) {
  if (newVal != VARIANT_FALSE) {
    m_usage |= kShownOnPanel;
  } else {
    m_usage &= ~(kShownOnPanel | kEditableOnPanel);
  }
  return S_OK;
}

STDMETHODIMP CDMParameterField::get_IsEditableOnPanel(VARIANT_BOOL* pVal) {
  return DMGetFlag((m_usage & kEditableOnPanel) != 0, pVal);
}
// Switching on sets both bits, so 1 becomes 25. Switching off removes 16 only, so 25 becomes 9 and
// the parameter stays visible.
STDMETHODIMP CDMParameterField::put_IsEditableOnPanel(VARIANT_BOOL newVal) {
  if (newVal != VARIANT_FALSE) {
    m_usage |= kEditableOnPanel | kShownOnPanel;
  } else {
    m_usage &= ~kEditableOnPanel;
  }
  return S_OK;
}
