// OperatorFilterItem: the operator that joins the field range items of a filter around it.
// "AND" and "OR" (in any case) are the recognised operators and display as the locale's texts
// of string resources 132 and 133; any other text is kept and shown as it stands.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "datadef/ivdmfilteritemimpl.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMOperatorFilterItem
    : public CDMObjectRoot<CDMOperatorFilterItem>,
      public CComCoClass<CDMOperatorFilterItem, &CLSID_OperatorFilterItem>,
      public Cloneable<CDMOperatorFilterItem, IVDMFilterItemImpl<IVDMOperatorFilterItem>, IVDMFilterItem>,
      public ITVSAXEventHandlerImpl<CDMOperatorFilterItem>,
      public ITVXmlSerializeImpl<CDMOperatorFilterItem>,
      public ISXmlSerializableImpl<CDMOperatorFilterItem>,
      public IVDMObjectImpl<CDMOperatorFilterItem, IVDMFilterItem> {
 public:
  DM_DECLARE_CLASS_NAME(OperatorFilterItem)
  DM_DECLARE_REGISTRY(OperatorFilterItem, 301)
  DECLARE_AGGREGATABLE(CDMOperatorFilterItem)

  BEGIN_COM_MAP(CDMOperatorFilterItem)
    COM_INTERFACE_ENTRY(IVDMOperatorFilterItem)
    COM_INTERFACE_ENTRY(IVDMFilterItem)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Only another operator item can be copied into or compared with (E_NOINTERFACE, FALSE).
  // A copy puts Operator; operators compare ignoring the case of A to Z, NULL equal to empty.
  HRESULT CopyOrCompare(IVDMFilterItem* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute and the string "Operator".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMOperatorFilterItem)
    DM_ELEMENT_ENTRY(u"Operator", m_operator, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMFilterItem. The formula form is the operator between two blanks (two blanks without
  // one). The display form ignores the display-name type: AND and OR become the locale's
  // texts (NULL when the resource is missing), any other operator is handed out unchanged, a
  // NULL or empty one as NULL.
  STDMETHOD(ComputeText)(BSTR* pbsText) override;
  STDMETHOD(DisplayText)(TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale, BSTR* pbsText) override;

  // IVDMOperatorFilterItem
  STDMETHOD(get_Operator)(BSTR* pVal) override { return DMGetText(m_operator, pVal); }
  STDMETHOD(put_Operator)(BSTR newVal) override { return m_operator.AssignBSTR(newVal); }

 protected:
  CComBSTR m_operator;
};
