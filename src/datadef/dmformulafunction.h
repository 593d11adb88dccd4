// FormulaFunction: a leaf of the formula function catalogue: the function's name and the
// template text a formula editor inserts for it. The library never reads the template.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMFormulaFunction
    : public CDMObjectRoot<CDMFormulaFunction>,
      public CComCoClass<CDMFormulaFunction, &CLSID_FormulaFunction>,
      public Cloneable<CDMFormulaFunction,
                       IDispatchImpl<IVDMFormulaFunction, &IID_IVDMFormulaFunction,
                                     &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMFormulaFunction>,
      public ITVSAXEventHandlerImpl<CDMFormulaFunction>,
      public ITVXmlSerializeImpl<CDMFormulaFunction>,
      public ISXmlSerializableImpl<CDMFormulaFunction>,
      public IVDMObjectImpl<CDMFormulaFunction, IVDMFormulaFunction> {
 public:
  DM_DECLARE_CLASS_NAME(FormulaFunction)
  DM_DECLARE_REGISTRY(FormulaFunction, 300)
  DECLARE_AGGREGATABLE(CDMFormulaFunction)

  BEGIN_COM_MAP(CDMFormulaFunction)
    COM_INTERFACE_ENTRY(IVDMFormulaFunction)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Name, then Template, both case-sensitive with NULL equal to empty.
  HRESULT CopyOrCompare(IVDMFormulaFunction* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, then "Name" and "Template".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMFormulaFunction)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Template", m_template, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMFormulaFunction
  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(put_Name)(BSTR newVal) override;
  STDMETHOD(get_Template)(BSTR* pVal) override;
  STDMETHOD(put_Template)(BSTR newVal) override;

 protected:
  CComBSTR m_name;
  CComBSTR m_template;
};
