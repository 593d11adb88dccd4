// SQLFunction: one function of an SQL dialect: its name, the texts written before and after
// its arguments, its number of parameters and its option flags (TvSQLFunctionOptionsEnum:
// EmptyBracket). The library builds no SQL from it.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMSQLFunction
    : public CDMObjectRoot<CDMSQLFunction>,
      public CComCoClass<CDMSQLFunction, &CLSID_SQLFunction>,
      public Cloneable<CDMSQLFunction,
                       IDispatchImpl<IVDMSQLFunction, &IID_IVDMSQLFunction, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMSQLFunction>,
      public ITVSAXEventHandlerImpl<CDMSQLFunction>,
      public ITVXmlSerializeImpl<CDMSQLFunction>,
      public ISXmlSerializableImpl<CDMSQLFunction>,
      public IVDMObjectImpl<CDMSQLFunction, IVDMSQLFunction> {
 public:
  DM_DECLARE_CLASS_NAME(SQLFunction)
  DM_DECLARE_REGISTRY(SQLFunction, 300)
  DECLARE_AGGREGATABLE(CDMSQLFunction)

  BEGIN_COM_MAP(CDMSQLFunction)
    COM_INTERFACE_ENTRY(IVDMSQLFunction)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: Name, Prefix and Suffix with case (NULL equals empty), then ParameterCount and
  // Options as numbers (all 32 bits). Copy: the same members; the depth changes nothing.
  HRESULT CopyOrCompare(IVDMSQLFunction* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "Name", "Prefix", "Suffix", "ParameterCount", "Options" (the
  // texts of its known flags; bits without a constant are not written). Loading reads Options
  // from its words alone (matched with case, blanks around them ignored, unknown ones
  // skipped): no known word, or no element, gives 0.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMSQLFunction)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Prefix", m_prefix, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Suffix", m_suffix, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"ParameterCount", m_parameterCount, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_FLAGS(u"Options", m_options, _xml_util::g_SQLFunctionOptionsEnumMap)
  DM_END_ELEMENT_MAP()

  // IVDMSQLFunction. ParameterCount and Options are stored without a check.
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_ParameterCount)(LONG* pVal) override { return GetNumber(m_parameterCount, pVal); }
  STDMETHOD(put_ParameterCount)(LONG newVal) override {
    m_parameterCount = newVal;
    return S_OK;
  }
  STDMETHOD(get_Prefix)(BSTR* pVal) override { return DMGetText(m_prefix, pVal); }
  STDMETHOD(put_Prefix)(BSTR newVal) override { return m_prefix.AssignBSTR(newVal); }
  STDMETHOD(get_Suffix)(BSTR* pVal) override { return DMGetText(m_suffix, pVal); }
  STDMETHOD(put_Suffix)(BSTR newVal) override { return m_suffix.AssignBSTR(newVal); }
  STDMETHOD(get_Options)(LONG* pVal) override { return GetNumber(m_options, pVal); }
  STDMETHOD(put_Options)(LONG newVal) override {
    m_options = newVal;
    return S_OK;
  }

 protected:
  CComBSTR m_name;
  CComBSTR m_prefix;
  CComBSTR m_suffix;
  LONG m_parameterCount = 0;
  LONG m_options = 0;  // flags of TvSQLFunctionOptionsEnum

 private:
  static HRESULT GetNumber(LONG value, LONG* pVal) noexcept {
    if (pVal == nullptr) return E_POINTER;
    *pVal = value;
    return S_OK;
  }
};
