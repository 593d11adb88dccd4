// ParameterFieldRangeValue: a range of a parameter field from BeginValue to EndValue, each end
// unbounded, exclusive or inclusive, with its description. Nothing relates the two ends to
// each other, and bound types outside the enumeration are kept as they are.
//
//   ComputeText   the ends' formula literals around "to", an exclusive end marked with "_"
//                 on its side: 1 to 10, 1 _to 10, 1 to_ 10, 1 _to_ 10
//   DisplayText   the ends' display texts between brackets, "[" / "]" for an inclusive end,
//                 "(" / ")" otherwise: [1 - 10); both texts quoted when BeginValue is a string
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "fields/ivdmparameterfieldvalueimpl.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMParameterFieldRangeValue
    : public CDMObjectRoot<CVDMParameterFieldRangeValue>,
      public CComCoClass<CVDMParameterFieldRangeValue, &CLSID_ParameterFieldRangeValue>,
      public Cloneable<CVDMParameterFieldRangeValue, IVDMParameterFieldValueImpl<IVDMParameterFieldRangeValue>,
                       IVDMValue>,
      public ITVSAXEventHandlerImpl<CVDMParameterFieldRangeValue>,
      public ITVXmlSerializeImpl<CVDMParameterFieldRangeValue>,
      public ISXmlSerializableImpl<CVDMParameterFieldRangeValue>,
      public IVDMObjectImpl<CVDMParameterFieldRangeValue, IVDMValue> {
 public:
  DM_DECLARE_CLASS_NAME(ParameterFieldRangeValue)
  DM_DECLARE_REGISTRY(ParameterFieldRangeValue, 301)
  DECLARE_AGGREGATABLE(CVDMParameterFieldRangeValue)

  BEGIN_COM_MAP(CVDMParameterFieldRangeValue)
    COM_INTERFACE_ENTRY(IVDMParameterFieldRangeValue)
    COM_INTERFACE_ENTRY(IVDMParameterFieldValue)
    COM_INTERFACE_ENTRY(IVDMValue)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Only another range can be copied into or compared with (E_NOINTERFACE, FALSE). The
  // description first, then LowerBoundType, UpperBoundType, BeginValue and EndValue (values by
  // VariantUtil::AreEqual); a copy stops at the first failing put. The depth changes nothing:
  // objects held in the VARIANTs are shared.
  HRESULT CopyOrCompare(IVDMValue* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute, "Description", "LowerBound" and "UpperBound" as the
  // bound types' texts, then the VARIANT elements "BeginValue" and "EndValue". A bound text
  // that is missing or unknown leaves that bound type as it was.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMParameterFieldRangeValue)
    DM_ELEMENT_CHAIN(IVDMParameterFieldValueImpl<IVDMParameterFieldRangeValue>)
    DM_ELEMENT_ENUM(u"LowerBound", m_lowerBoundType, _xml_util::g_TVRangeValueBoundTypeEnumTagMap)
    DM_ELEMENT_ENUM(u"UpperBound", m_upperBoundType, _xml_util::g_TVRangeValueBoundTypeEnumTagMap)
    DM_ELEMENT_ENTRY(u"BeginValue", m_beginValue, _sax_util::g_SAXVariantSerializer)
    DM_ELEMENT_ENTRY(u"EndValue", m_endValue, _sax_util::g_SAXVariantSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMValue
  STDMETHOD(ComputeText)(BSTR* pbsText) override;
  STDMETHOD(DisplayText)(KpLocale Locale, BSTR* pbsText) override;
  // IVDMParameterFieldRangeValue: bound types are stored as passed; values as ConstantValue
  // stores its value.
  STDMETHOD(get_UpperBoundType)(TvRangeValueBoundTypeEnum* pVal) override;
  STDMETHOD(put_UpperBoundType)(TvRangeValueBoundTypeEnum newVal) override;
  STDMETHOD(get_LowerBoundType)(TvRangeValueBoundTypeEnum* pVal) override;
  STDMETHOD(put_LowerBoundType)(TvRangeValueBoundTypeEnum newVal) override;
  STDMETHOD(get_BeginValue)(VARIANT* pVal) override { return DMGetHeldValue(m_beginValue, pVal); }
  STDMETHOD(put_BeginValue)(VARIANT newVal) override { return DMPutHeldValue(m_beginValue, newVal); }
  STDMETHOD(get_EndValue)(VARIANT* pVal) override { return DMGetHeldValue(m_endValue, pVal); }
  STDMETHOD(put_EndValue)(VARIANT newVal) override { return DMPutHeldValue(m_endValue, newVal); }

 protected:
  TvRangeValueBoundTypeEnum m_lowerBoundType = tvRangeValueBoundTypeNoBound;
  TvRangeValueBoundTypeEnum m_upperBoundType = tvRangeValueBoundTypeNoBound;
  CComVariant m_beginValue;
  CComVariant m_endValue;
};
