// RunningTotalField: a summary operation accumulated over the records as they are read: the
// field being totalled (and a second one for operations that take two), the operation and its
// parameter, and two conditions, one telling when a record counts (evaluate) and one when the
// total starts again (reset). Each condition is a type and an operand held as a VARIANT.
// The object computes nothing: setting the summarized field or the operation recomputes its
// value type and length; its names are "#" and its Name. The class registers no ProgID.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "fields/ivdmfieldimpl.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMRunningTotalField
    : public CDMObjectRoot<CDMRunningTotalField>,
      public CComCoClass<CDMRunningTotalField, &CLSID_RunningTotalField>,
      public IVDMFieldImpl<CDMRunningTotalField, IVDMRunningTotalField, &IID_IVDMRunningTotalField,
                           tvFieldKindRunningTotalField>,
      public ITVSAXEventHandlerImpl<CDMRunningTotalField>,
      public ITVXmlSerializeImpl<CDMRunningTotalField>,
      public ISXmlSerializableImpl<CDMRunningTotalField>,
      public IVDMObjectImpl<CDMRunningTotalField, IVDMField, IVDMRunningTotalField> {
 public:
  DM_DECLARE_CLASS_NAME(RunningTotalField)
  DM_DECLARE_REGISTRY(RunningTotalField, 300)
  DECLARE_AGGREGATABLE(CDMRunningTotalField)

  DM_BEGIN_FIELD_COM_MAP(CDMRunningTotalField, IVDMRunningTotalField)
  DM_END_FIELD_COM_MAP()

  // The shared members, then the two fields (cloned by a deep copy), the operation and its
  // parameter, the condition types and the conditions (an object inside a condition is shared
  // even by a deep copy). The copy goes through the target's setters, which recompute Type and
  // Length, and then puts the source's Name, Type and Length back, so that a copy always
  // equals its source. Conditions compare by VariantUtil::AreEqual.
  HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then "SummarizedField", "SecondarySummarizedField", "Operation",
  // "OperationParameter", "EvaluateConditionType", "ResetConditionType", "EvaluateCondition"
  // and "ResetCondition". Loading stores the members directly, so the saved Type and Length
  // stand.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMRunningTotalField)
    DM_ELEMENT_CHAIN(FieldBase)
    DM_ELEMENT_OBJECT(u"SummarizedField", m_summarizedField)
    DM_ELEMENT_OBJECT(u"SecondarySummarizedField", m_secondarySummarizedField)
    DM_ELEMENT_ENUM(u"Operation", m_operation, _xml_util::g_SummaryOperationEnumTagMap)
    DM_ELEMENT_ENTRY(u"OperationParameter", m_operationParameter, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENUM(u"EvaluateConditionType", m_evaluateConditionType, _xml_util::g_RunningTotalConditionEnumTagMap)
    DM_ELEMENT_ENUM(u"ResetConditionType", m_resetConditionType, _xml_util::g_RunningTotalConditionEnumTagMap)
    DM_ELEMENT_ENTRY(u"EvaluateCondition", m_evaluateCondition, _sax_util::g_SAXVariantSerializer)
    DM_ELEMENT_ENTRY(u"ResetCondition", m_resetCondition, _sax_util::g_SAXVariantSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMField: "#" Name (the locale is not used); always recurring.
  STDMETHOD(get_ShortName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;

  // IVDMRunningTotalField. The setters of SummarizedField and Operation recompute Type and
  // Length (the Name stays); the other setters store what they are given.
  STDMETHOD(get_SummarizedField)(IVDMField** ppVal) override;
  STDMETHOD(put_SummarizedField)(IVDMField* newVal) override;
  STDMETHOD(get_SecondarySummarizedField)(IVDMField** ppVal) override;
  STDMETHOD(put_SecondarySummarizedField)(IVDMField* newVal) override;
  STDMETHOD(get_Operation)(TvSummaryOperationEnum* pVal) override;
  STDMETHOD(put_Operation)(TvSummaryOperationEnum newVal) override;
  STDMETHOD(get_OperationParameter)(LONG* pVal) override;
  STDMETHOD(put_OperationParameter)(LONG newVal) override;
  STDMETHOD(get_EvaluateConditionType)(TvRunningTotalConditionEnum* pVal) override;
  STDMETHOD(put_EvaluateConditionType)(TvRunningTotalConditionEnum newVal) override;
  STDMETHOD(get_ResetConditionType)(TvRunningTotalConditionEnum* pVal) override;
  STDMETHOD(put_ResetConditionType)(TvRunningTotalConditionEnum newVal) override;
  // A copy of the condition; a put stores the value a by-reference VARIANT refers to, and
  // holds an object inside by reference.
  STDMETHOD(get_EvaluateCondition)(VARIANT* pVal) override;
  STDMETHOD(put_EvaluateCondition)(VARIANT newVal) override;
  STDMETHOD(get_ResetCondition)(VARIANT* pVal) override;
  STDMETHOD(put_ResetCondition)(VARIANT newVal) override;

  DM_RESERVED_METHOD(23, S_OK)
  DM_RESERVED_METHOD(22, S_OK)
  DM_RESERVED_METHOD(21, S_OK)
  DM_RESERVED_METHOD(20, S_OK)
  DM_RESERVED_METHOD(19, S_OK)
  DM_RESERVED_METHOD(18, S_OK)

 protected:
  // Type and Length after the operation: unknown without a summarized field or for an
  // operation outside 0 to 19; the field's own for the maximum-like operations; a 32-bit
  // integer for the counts; a number for every other operation (a sum of currency included).
  void UpdateResultType();

  CComPtr<IVDMField> m_summarizedField;
  CComPtr<IVDMField> m_secondarySummarizedField;
  TvSummaryOperationEnum m_operation = tvSummaryOperationSum;
  LONG m_operationParameter = 0;
  TvRunningTotalConditionEnum m_evaluateConditionType = tvRunningTotalConditionNoCondition;
  TvRunningTotalConditionEnum m_resetConditionType = tvRunningTotalConditionNoCondition;
  CComVariant m_evaluateCondition;
  CComVariant m_resetCondition;

  static constexpr LPCOLESTR kPrefix = u"#";  // never copied or persisted
};
