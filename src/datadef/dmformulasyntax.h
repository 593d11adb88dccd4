// FormulaSyntax: one formula syntax of the catalogue: its name, caret and keyword texts, and
// two trees of function groups, Functions and Operators. The groups are never made by the
// syntax: a client (or a load) puts them, and they stay NULL until then.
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

class ATL_NO_VTABLE CDMFormulaSyntax
    : public CDMObjectRoot<CDMFormulaSyntax>,
      public CComCoClass<CDMFormulaSyntax, &CLSID_FormulaSyntax>,
      public Cloneable<CDMFormulaSyntax,
                       IDispatchImpl<IVDMFormulaSyntax, &IID_IVDMFormulaSyntax, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMFormulaSyntax>,
      public ITVSAXEventHandlerImpl<CDMFormulaSyntax>,
      public ITVXmlSerializeImpl<CDMFormulaSyntax>,
      public ISXmlSerializableImpl<CDMFormulaSyntax>,
      public IVDMObjectImpl<CDMFormulaSyntax, IVDMFormulaSyntax> {
 public:
  DM_DECLARE_CLASS_NAME(FormulaSyntax)
  DM_DECLARE_REGISTRY(FormulaSyntax, 300)
  DECLARE_AGGREGATABLE(CDMFormulaSyntax)

  BEGIN_COM_MAP(CDMFormulaSyntax)
    COM_INTERFACE_ENTRY(IVDMFormulaSyntax)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Name, Caret and Keywords (case-sensitive, NULL equals empty), then Functions and
  // Operators: equal when both are NULL, the same group, or groups equal by their Equals. A
  // deep copy puts clones of the groups, a shallow one the same groups.
  HRESULT CopyOrCompare(IVDMFormulaSyntax* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, "Name", "Caret", "Keywords", then the groups "Functions" and
  // "Operators" as object elements. Loading drops both groups first and keeps only what the
  // document holds (a missing element or an object of another kind: NULL).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMFormulaSyntax)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Caret", m_caret, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Keywords", m_keywords, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"Functions", m_functions)
    DM_ELEMENT_OBJECT(u"Operators", m_operators)
  DM_END_ELEMENT_MAP()

  // IVDMFormulaSyntax
  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(put_Name)(BSTR newVal) override;
  STDMETHOD(get_Caret)(BSTR* pVal) override;
  STDMETHOD(put_Caret)(BSTR newVal) override;
  STDMETHOD(get_Keywords)(BSTR* pVal) override;
  STDMETHOD(put_Keywords)(BSTR newVal) override;
  // The held group or NULL: nothing is made on read.
  STDMETHOD(get_Functions)(IVDMFormulaFunctionGroup** pVal) override;
  STDMETHOD(put_Functions)(IVDMFormulaFunctionGroup* newVal) override;
  STDMETHOD(get_Operators)(IVDMFormulaFunctionGroup** pVal) override;
  STDMETHOD(put_Operators)(IVDMFormulaFunctionGroup* newVal) override;

 protected:
  CComBSTR m_name;
  CComBSTR m_caret;
  CComBSTR m_keywords;
  CComPtr<IVDMFormulaFunctionGroup> m_functions;
  CComPtr<IVDMFormulaFunctionGroup> m_operators;
};
