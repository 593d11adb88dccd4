// ExpressionValue: the text of an expression that someone else evaluates. Both its texts are
// the expression as it stands, neither parsed nor evaluated, in any locale.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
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

class ATL_NO_VTABLE CVDMExpressionValue
    : public CDMObjectRoot<CVDMExpressionValue>,
      public CComCoClass<CVDMExpressionValue, &CLSID_ExpressionValue>,
      public Cloneable<CVDMExpressionValue, IVDMValueImpl<IVDMExpressionValue>, IVDMValue>,
      public ITVSAXEventHandlerImpl<CVDMExpressionValue>,
      public ITVXmlSerializeImpl<CVDMExpressionValue>,
      public ISXmlSerializableImpl<CVDMExpressionValue>,
      public IVDMObjectImpl<CVDMExpressionValue, IVDMValue> {
 public:
  DM_DECLARE_CLASS_NAME(ExpressionValue)
  DM_DECLARE_REGISTRY(ExpressionValue, 301)
  DECLARE_AGGREGATABLE(CVDMExpressionValue)

  BEGIN_COM_MAP(CVDMExpressionValue)
    COM_INTERFACE_ENTRY(IVDMExpressionValue)
    COM_INTERFACE_ENTRY(IVDMValue)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Only another expression value can be copied into or compared with (E_NOINTERFACE,
  // FALSE). Expressions compare with case, a NULL text equal to an empty one.
  HRESULT CopyOrCompare(IVDMValue* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute and the string element "Expression" (missing: an
  // empty expression).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMExpressionValue)
    DM_ELEMENT_ENTRY(u"Expression", m_expression, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMValue: both texts are what get_Expression gives.
  STDMETHOD(ComputeText)(BSTR* pbsText) override;
  STDMETHOD(DisplayText)(KpLocale Locale, BSTR* pbsText) override;
  // IVDMExpressionValue: NULL for an empty expression.
  STDMETHOD(get_Expression)(BSTR* pVal) override;
  STDMETHOD(put_Expression)(BSTR newVal) override;

 protected:
  CComBSTR m_expression;
};
