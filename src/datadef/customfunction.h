// CustomFunction: a formula function a report's author writes: its name, the formula text that
// defines it and the syntax the text is written in. The library stores, copies, compares and
// persists it; it never reads the text.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CCustomFunction
    : public CDMObjectRoot<CCustomFunction>,
      public CComCoClass<CCustomFunction, &CLSID_CustomFunction>,
      public Cloneable<CCustomFunction,
                       IDispatchImpl<IVDMCustomFunction, &IID_IVDMCustomFunction,
                                     &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMCustomFunction>,
      public ITVSAXEventHandlerImpl<CCustomFunction>,
      public ITVXmlSerializeImpl<CCustomFunction>,
      public ISXmlSerializableImpl<CCustomFunction>,
      public IVDMObjectImpl<CCustomFunction, IVDMCustomFunction> {
 public:
  DM_DECLARE_CLASS_NAME(CustomFunction)
  DM_DECLARE_REGISTRY(CustomFunction, 301)
  DECLARE_AGGREGATABLE(CCustomFunction)

  BEGIN_COM_MAP(CCustomFunction)
    COM_INTERFACE_ENTRY(IVDMCustomFunction)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Name (case-sensitive, NULL equals empty), Text (carriage returns skipped, an empty text
  // counting as none on both sides), Syntax. The deep flag changes nothing: the function holds
  // no children.
  HRESULT CopyOrCompare(IVDMCustomFunction* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, then "Name", "Text" and "Syntax" as its tag text. A syntax the
  // tag map does not know is written without text; loading a missing or unknown text keeps the
  // syntax the object has.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CCustomFunction)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Text", m_text, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENUM(u"Syntax", m_syntax, _xml_util::g_FormulaSyntaxEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMCustomFunction
  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(put_Name)(BSTR newVal) override;
  STDMETHOD(get_Text)(BSTR* pVal) override;
  STDMETHOD(put_Text)(BSTR newVal) override;
  STDMETHOD(get_Syntax)(TvFormulaSyntaxEnum* pVal) override;
  // Any value is taken, also one without a name in TvFormulaSyntaxEnum.
  STDMETHOD(put_Syntax)(TvFormulaSyntaxEnum newVal) override;
  DM_RESERVED_METHODS(10)

 protected:
  CComBSTR m_name;
  CComBSTR m_text;
  TvFormulaSyntaxEnum m_syntax = tvFormulaSyntaxTalvero;
};
