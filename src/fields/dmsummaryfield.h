// SummaryField: an aggregate of another field over the whole report or per group (sum,
// average, count, n-th largest, percentage ...). The object computes nothing: it keeps its own
// value type in step with the operation and the summarized field, and builds its names from an
// operation template ("Sum (...)"), the summarized field's display name and the texts of its
// groups: Sum (Amount, Customer), NthLargest (5, Amount), Sum (Amount, OrderDate, "monthly").
// Locale 0 and the formula form use the built-in neutral templates, other locales the string
// table's.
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

class ATL_NO_VTABLE CDMSummaryField
    : public CDMObjectRoot<CDMSummaryField>,
      public CComCoClass<CDMSummaryField, &CLSID_SummaryField>,
      public IVDMFieldImpl<CDMSummaryField, IVDMSummaryField, &IID_IVDMSummaryField, tvFieldKindSummaryField>,
      public ITVSAXEventHandlerImpl<CDMSummaryField>,
      public ITVXmlSerializeImpl<CDMSummaryField>,
      public ISXmlSerializableImpl<CDMSummaryField>,
      public IVDMObjectImpl<CDMSummaryField, IVDMField, IVDMSummaryField> {
 public:
  DM_DECLARE_CLASS_NAME(SummaryField)
  DM_DECLARE_REGISTRY(SummaryField, 301)
  DECLARE_AGGREGATABLE(CDMSummaryField)

  DM_BEGIN_FIELD_COM_MAP(CDMSummaryField, IVDMSummaryField)
  DM_END_FIELD_COM_MAP()

  // The shared members, then Group, SummarizedField, Operation, SecondGroup and
  // OperationParameter. A copy goes through the target's setters (the object members cloned by
  // a deep copy, shared by a shallow one), which rename and retype the target, and then puts
  // the source's Name, Type and Length back, so that a copy always equals its source.
  HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then "Group", "SummarizedField", "Operation" (its tag text; an unknown
  // text keeps the operation), "SecondGroup" and "OperationParameter". Loading stores the
  // members directly, so the saved Name, Type and Length stand.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMSummaryField)
    DM_ELEMENT_CHAIN(FieldBase)
    DM_ELEMENT_OBJECT(u"Group", m_group)
    DM_ELEMENT_OBJECT(u"SummarizedField", m_summarizedField)
    DM_ELEMENT_ENUM(u"Operation", m_operation, _xml_util::g_SummaryOperationEnumTagMap)
    DM_ELEMENT_OBJECT(u"SecondGroup", m_secondGroup)
    DM_ELEMENT_ENTRY(u"OperationParameter", m_operationParameter, _sax_util::g_SAXIntSerializer)
  DM_END_ELEMENT_MAP()

  // The name of the form (a display-name type, handed on to the display names of the
  // summarized field and the groups' condition fields) in the locale. E_POINTER without a
  // summarized field; an operation outside 0 to 19 gives an empty name; a summary whose names
  // lead back into itself fails with PERSIST_E_NESTING_TOO_DEEP.
  HRESULT BuildSummaryName(BSTR* pVal, TvFieldDisplayNameTypeEnum form, KpLocale locale);

  // Sets Type and Length after the operation from the Type just taken from the summarized field.
  void UpdateResultType();

  // IVDMField
  STDMETHOD(get_ShortName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_LongName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_FormulaForm)(BSTR* pVal) override;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;
  // Display names of types 3 and 5 fall back to the summary's own name of that form, not to the
  // short name.
  HRESULT DisplayNameFallback(TvFieldDisplayNameTypeEnum form, KpLocale Locale, BSTR* pVal);

  // IVDMSummaryField. No member is made on first read.
  STDMETHOD(get_Group)(IVDMGroup** ppVal) override;
  STDMETHOD(put_Group)(IVDMGroup* newVal) override;
  // Renames and retypes the summary after the field, then UpdateResultType; always S_OK.
  STDMETHOD(get_SummarizedField)(IVDMField** ppVal) override;
  STDMETHOD(put_SummarizedField)(IVDMField* newVal) override;
  // Stores any value; retypes the summary after the held field, then UpdateResultType.
  STDMETHOD(get_Operation)(TvSummaryOperationEnum* pVal) override;
  STDMETHOD(put_Operation)(TvSummaryOperationEnum newVal) override;
  STDMETHOD(get_SecondGroup)(IVDMGroup** ppVal) override;
  STDMETHOD(put_SecondGroup)(IVDMGroup* newVal) override;
  STDMETHOD(get_OperationParameter)(LONG* pVal) override;
  STDMETHOD(put_OperationParameter)(LONG newVal) override;

  DM_RESERVED_METHOD(15, S_OK)
  DM_RESERVED_METHOD(14, S_OK)
  DM_RESERVED_METHOD(13, S_OK)
  DM_RESERVED_METHOD(17, S_OK)
  DM_RESERVED_METHOD(16, S_OK)

 protected:
  // Type and Length of the summarized field through this summary's setters (unknown type and
  // 0 where the field's getter fails).
  void TakeTypeFromField();

  CComPtr<IVDMField> m_summarizedField;
  CComPtr<IVDMGroup> m_group;
  TvSummaryOperationEnum m_operation = tvSummaryOperationSum;
  CComPtr<IVDMGroup> m_secondGroup;
  LONG m_operationParameter = 0;
};
