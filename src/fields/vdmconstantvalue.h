// ConstantValue: a literal value that needs no evaluation, held in a VARIANT of any type. Its
// texts are those of the VARIANT (valuetext.h).
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "fields/ivdmvalueimpl.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMConstantValue
    : public CDMObjectRoot<CVDMConstantValue>,
      public CComCoClass<CVDMConstantValue, &CLSID_ConstantValue>,
      public Cloneable<CVDMConstantValue, IVDMValueImpl<IVDMConstantValue>, IVDMValue>,
      public ITVSAXEventHandlerImpl<CVDMConstantValue>,
      public ITVXmlSerializeImpl<CVDMConstantValue>,
      public ISXmlSerializableImpl<CVDMConstantValue>,
      public IVDMObjectImpl<CVDMConstantValue, IVDMValue> {
 public:
  DM_DECLARE_CLASS_NAME(ConstantValue)
  DM_DECLARE_REGISTRY(ConstantValue, 301)
  DECLARE_AGGREGATABLE(CVDMConstantValue)

  BEGIN_COM_MAP(CVDMConstantValue)
    COM_INTERFACE_ENTRY(IVDMConstantValue)
    COM_INTERFACE_ENTRY(IVDMValue)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Only another constant value can be copied into or compared with (E_NOINTERFACE, FALSE).
  // The values compare by VariantUtil::AreEqual; a copy puts this Value into the other. The
  // depth changes nothing: an object held in the VARIANT is shared.
  HRESULT CopyOrCompare(IVDMValue* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute and the VARIANT element "Value" (missing: VT_EMPTY).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMConstantValue)
    DM_ELEMENT_ENTRY(u"Value", m_value, _sax_util::g_SAXVariantSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMValue
  STDMETHOD(ComputeText)(BSTR* pbsText) override;
  STDMETHOD(DisplayText)(KpLocale Locale, BSTR* pbsText) override;
  // IVDMConstantValue: any VARTYPE is stored; a by-reference value is stored by value.
  STDMETHOD(get_Value)(VARIANT* pVal) override;
  STDMETHOD(put_Value)(VARIANT newVal) override;

 protected:
  CComVariant m_value;
};
