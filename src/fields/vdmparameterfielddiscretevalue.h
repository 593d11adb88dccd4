// ParameterFieldDiscreteValue: one value of a parameter field, with its description. Its
// texts are those of the VARIANT (valuetext.h); the description is in neither.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "fields/ivdmparameterfieldvalueimpl.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMParameterFieldDiscreteValue
    : public CDMObjectRoot<CVDMParameterFieldDiscreteValue>,
      public CComCoClass<CVDMParameterFieldDiscreteValue, &CLSID_ParameterFieldDiscreteValue>,
      public Cloneable<CVDMParameterFieldDiscreteValue, IVDMParameterFieldValueImpl<IVDMParameterFieldDiscreteValue>,
                       IVDMValue>,
      public ITVSAXEventHandlerImpl<CVDMParameterFieldDiscreteValue>,
      public ITVXmlSerializeImpl<CVDMParameterFieldDiscreteValue>,
      public ISXmlSerializableImpl<CVDMParameterFieldDiscreteValue>,
      public IVDMObjectImpl<CVDMParameterFieldDiscreteValue, IVDMValue> {
 public:
  DM_DECLARE_CLASS_NAME(ParameterFieldDiscreteValue)
  DM_DECLARE_REGISTRY(ParameterFieldDiscreteValue, 301)
  DECLARE_AGGREGATABLE(CVDMParameterFieldDiscreteValue)

  BEGIN_COM_MAP(CVDMParameterFieldDiscreteValue)
    COM_INTERFACE_ENTRY(IVDMParameterFieldDiscreteValue)
    COM_INTERFACE_ENTRY(IVDMParameterFieldValue)
    COM_INTERFACE_ENTRY(IVDMValue)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Only another discrete value can be copied into or compared with (E_NOINTERFACE, FALSE).
  // The description first, then the value (VariantUtil::AreEqual). The depth changes nothing:
  // an object held in the VARIANT is shared.
  HRESULT CopyOrCompare(IVDMValue* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute, "Description", then the VARIANT element "Value".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMParameterFieldDiscreteValue)
    DM_ELEMENT_CHAIN(IVDMParameterFieldValueImpl<IVDMParameterFieldDiscreteValue>)
    DM_ELEMENT_ENTRY(u"Value", m_value, _sax_util::g_SAXVariantSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMValue
  STDMETHOD(ComputeText)(BSTR* pbsText) override;
  STDMETHOD(DisplayText)(KpLocale Locale, BSTR* pbsText) override;
  // IVDMParameterFieldDiscreteValue: stored as ConstantValue stores its value.
  STDMETHOD(get_Value)(VARIANT* pVal) override { return DMGetHeldValue(m_value, pVal); }
  STDMETHOD(put_Value)(VARIANT newVal) override { return DMPutHeldValue(m_value, newVal); }

 protected:
  CComVariant m_value;
};
