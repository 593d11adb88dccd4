// ParameterField: a value the user of a report is prompted for. It describes where the
// parameter is used, which values are offered (a list of default values, or a database field
// whose values serve as defaults), which are chosen now and to begin with, whether several
// values, ranges, custom values or null are allowed, the limits and edit mask, how the offered
// values are sorted and shown, and the Usage flags that tell a viewer how to show it on its
// panel. The object only holds and persists this; it checks no value against the rules. Its
// names are "?" and its Name.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "fields/ivdmfieldimpl.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMParameterField
    : public CDMObjectRoot<CDMParameterField>,
      public CComCoClass<CDMParameterField, &CLSID_ParameterField>,
      public IVDMFieldImpl<CDMParameterField, IVDMParameterField, &IID_IVDMParameterField,
                           tvFieldKindParameterField>,
      public ITVSAXEventHandlerImpl<CDMParameterField>,
      public ITVXmlSerializeImpl<CDMParameterField>,
      public ISXmlSerializableImpl<CDMParameterField>,
      public IVDMObjectImpl<CDMParameterField, IVDMField, IVDMParameterField> {
 public:
  DM_DECLARE_CLASS_NAME(ParameterField)
  DM_DECLARE_REGISTRY(ParameterField, 301)
  DECLARE_AGGREGATABLE(CDMParameterField)

  DM_BEGIN_FIELD_COM_MAP(CDMParameterField, IVDMParameterField)
  DM_END_FIELD_COM_MAP()

  // The shared members, then the eighteen own ones in their order. A copy reads the raw
  // members (it never makes the source's lists; a NULL member drops the target's): the five
  // objects are shared by a shallow copy and cloned by a deep one. A comparison reads both
  // sides through the getters, which makes the missing lists on either side; texts compare
  // with case.
  HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then the eighteen own ones in the order of the element map. Loading
  // keeps an object only when it answers the member's interface, keeps the current value for
  // an unknown enumeration text or a missing Usage, and reads a missing boolean as false.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMParameterField)
    DM_ELEMENT_CHAIN(FieldBase)
    DM_ELEMENT_OBJECT(u"BrowseField", m_browseField)
    DM_ELEMENT_ENTRY(u"AllowMultiValue", m_allowMultiValue, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_OBJECT(u"DefaultValues", m_defaultValues)
    DM_ELEMENT_OBJECT(u"CurrentValues", m_currentValues)
    DM_ELEMENT_ENTRY(u"ReportName", m_reportName, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENUM(u"ParameterType", m_parameterType, _xml_util::g_ParameterFieldTypeEnumTagMap)
    DM_ELEMENT_ENTRY(u"AllowCustomCurrentValues", m_allowCustomCurrentValues, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENTRY(u"AllowNullValue", m_allowNullValue, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENTRY(u"EditMask", m_editMask, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"MinimumValue", m_minimumValue)
    DM_ELEMENT_OBJECT(u"MaximumValue", m_maximumValue)
    DM_ELEMENT_ENUM(u"DefaultValueSortOrder", m_sortOrder, _xml_util::g_ParameterSortOrderEnumTagMap)
    DM_ELEMENT_ENUM(u"DefaultValueSortMethod", m_sortMethod, _xml_util::g_ParameterSortMethodEnumTagMap)
    DM_ELEMENT_ENUM(u"ValueRangeKind", m_valueRangeKind, _xml_util::g_TVParameterValueRangeKindEnumTagMap)
    DM_ELEMENT_FLAGS(u"Usage", m_usage, _xml_util::g_ParameterFieldUsageEnumTagMap)
    DM_ELEMENT_ENUM(u"DefaultValueDisplayType", m_displayType, _xml_util::g_ParameterDefaultValueDisplayTypeEnumTagMap)
    DM_ELEMENT_ENTRY(u"IsOptionalPrompt", m_isOptionalPrompt, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_OBJECT(u"InitialValues", m_initialValues)
  DM_END_ELEMENT_MAP()

  // IVDMField: "?" Name (the locale is not used); never recurring.
  STDMETHOD(get_ShortName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;

  // IVDMParameterField. The object members are held as given (NULL allowed); the three lists
  // are made empty on first read (a failure to make one is returned with the context
  // "Values"); the other setters store what they are given, booleans true for any non-zero.
  STDMETHOD(get_BrowseField)(IVDMField** ppVal) override;
  STDMETHOD(put_BrowseField)(IVDMField* newVal) override;
  STDMETHOD(get_DefaultValues)(IVDMValues** ppVal) override;
  STDMETHOD(put_DefaultValues)(IVDMValues* newVal) override;
  STDMETHOD(get_CurrentValues)(IVDMValues** ppVal) override;
  STDMETHOD(put_CurrentValues)(IVDMValues* newVal) override;
  STDMETHOD(get_AllowMultiValue)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_AllowMultiValue)(VARIANT_BOOL newVal) override;
  // The list that applies now, made by nobody: the current values when there are any, else the
  // default values when there are any, else NULL (the lists' IsNoValue is not looked at).
  STDMETHOD(get_Values)(IVDMValues** ppVal) override;
  STDMETHOD(get_ReportName)(BSTR* pVal) override;
  STDMETHOD(put_ReportName)(BSTR newVal) override;
  STDMETHOD(get_ParameterType)(TvParameterFieldTypeEnum* pVal) override;
  STDMETHOD(put_ParameterType)(TvParameterFieldTypeEnum newVal) override;
  STDMETHOD(get_AllowNullValue)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_AllowNullValue)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_MinimumValue)(IVDMParameterFieldDiscreteValue** ppVal) override;
  STDMETHOD(put_MinimumValue)(IVDMParameterFieldDiscreteValue* newVal) override;
  STDMETHOD(get_MaximumValue)(IVDMParameterFieldDiscreteValue** ppVal) override;
  STDMETHOD(put_MaximumValue)(IVDMParameterFieldDiscreteValue* newVal) override;
  STDMETHOD(get_EditMask)(BSTR* pVal) override;
  STDMETHOD(put_EditMask)(BSTR newVal) override;
  STDMETHOD(get_AllowCustomCurrentValues)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_AllowCustomCurrentValues)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_DefaultValueSortOrder)(TvParameterSortOrderEnum* pVal) override;
  STDMETHOD(put_DefaultValueSortOrder)(TvParameterSortOrderEnum newVal) override;
  STDMETHOD(get_DefaultValueSortMethod)(TvParameterSortMethodEnum* pVal) override;
  STDMETHOD(put_DefaultValueSortMethod)(TvParameterSortMethodEnum newVal) override;
  STDMETHOD(get_ValueRangeKind)(TvParameterValueRangeKindEnum* pVal) override;
  STDMETHOD(put_ValueRangeKind)(TvParameterValueRangeKindEnum newVal) override;
  STDMETHOD(get_Usage)(LONG* pVal) override;
  STDMETHOD(put_Usage)(LONG newVal) override;
  STDMETHOD(get_DefaultValueDisplayType)(TvParameterDefaultValueDisplayTypeEnum* pVal) override;
  STDMETHOD(put_DefaultValueDisplayType)(TvParameterDefaultValueDisplayTypeEnum newVal) override;
  STDMETHOD(get_IsOptionalPrompt)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_IsOptionalPrompt)(VARIANT_BOOL newVal) override;
  // Views of Usage: shown is bit 8, editable bit 16. Any non-zero argument is true: shown adds
  // 8, editable adds 16 and 8; false for shown clears 8 and 16, for editable 16 only. So an
  // editable parameter is always shown, and a hidden one never editable.
  STDMETHOD(get_IsShownOnPanel)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_IsShownOnPanel)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_IsEditableOnPanel)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_IsEditableOnPanel)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_InitialValues)(IVDMValues** ppVal) override;
  STDMETHOD(put_InitialValues)(IVDMValues* newVal) override;

  DM_RESERVED_METHOD(16, S_OK)
  DM_RESERVED_METHOD(15, S_OK)
  DM_RESERVED_METHOD(14, S_OK)
  DM_RESERVED_METHOD(13, S_OK)

 protected:
  bool m_allowMultiValue = false;
  CComPtr<IVDMField> m_browseField;
  CComPtr<IVDMValues> m_defaultValues;  // made on first read
  CComPtr<IVDMValues> m_currentValues;  // made on first read
  CComBSTR m_reportName;
  TvParameterFieldTypeEnum m_parameterType = tvParameterFieldTypeReportParameter;
  bool m_allowNullValue = false;
  CComBSTR m_editMask;
  CComPtr<IVDMParameterFieldDiscreteValue> m_minimumValue;  // never made by the field
  CComPtr<IVDMParameterFieldDiscreteValue> m_maximumValue;  // never made by the field
  bool m_allowCustomCurrentValues = true;
  TvParameterSortOrderEnum m_sortOrder = tvParameterSortOrderNoSort;
  TvParameterSortMethodEnum m_sortMethod = tvParameterSortMethodBasedOnValue;
  TvParameterValueRangeKindEnum m_valueRangeKind = tvParameterValueRangeKindDiscrete;
  LONG m_usage = 0;  // flags of TvParameterFieldUsageEnum
  TvParameterDefaultValueDisplayTypeEnum m_displayType = tvParameterDefaultValueDisplayTypeDescriptionAndValue;
  bool m_isOptionalPrompt = false;
  CComPtr<IVDMValues> m_initialValues;  // made on first read

  static constexpr LPCOLESTR kPrefix = u"?";  // never copied or persisted
  static constexpr LONG kShownOnPanel = tvParameterFieldUsageShownOnPanel;
  static constexpr LONG kEditableOnPanel = tvParameterFieldUsageEditableOnPanel;
};
