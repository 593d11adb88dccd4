// SQLFunctionCatalog: what the library knows of an SQL dialect: its quote character, its
// functions in six lists (conversion, numeric, system, string, date and time, aggregate) and a
// formula syntax of generic functions (GenericFunctions). The six lists are made empty on
// first read; GenericFunctions never is: it stays NULL until a put, a copy or a load gives one.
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
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMSQLFunctionCatalog
    : public CDMObjectRoot<CDMSQLFunctionCatalog>,
      public CComCoClass<CDMSQLFunctionCatalog, &CLSID_SQLFunctionCatalog>,
      public Cloneable<CDMSQLFunctionCatalog,
                       IDispatchImpl<IVDMSQLFunctionCatalog, &IID_IVDMSQLFunctionCatalog,
                                     &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMSQLFunctionCatalog>,
      public ITVSAXEventHandlerImpl<CDMSQLFunctionCatalog>,
      public ITVXmlSerializeImpl<CDMSQLFunctionCatalog>,
      public ISXmlSerializableImpl<CDMSQLFunctionCatalog>,
      public IVDMObjectImpl<CDMSQLFunctionCatalog, IVDMSQLFunctionCatalog> {
 public:
  DM_DECLARE_CLASS_NAME(SQLFunctionCatalog)
  DM_DECLARE_REGISTRY(SQLFunctionCatalog, 300)
  DECLARE_AGGREGATABLE(CDMSQLFunctionCatalog)

  BEGIN_COM_MAP(CDMSQLFunctionCatalog)
    COM_INTERFACE_ENTRY(IVDMSQLFunctionCatalog)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: QuoteChar with case, the six lists of both sides through the getters (which make
  // them) by content, then GenericFunctions as held (two NULLs equal, NULL and an object not,
  // two objects by the syntax's Equals). Copy: QuoteChar, then the six lists and
  // GenericFunctions as held: shared by a shallow copy, cloned by a deep one, NULL when none.
  HRESULT CopyOrCompare(IVDMSQLFunctionCatalog* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", "QuoteChar", then the six lists and "GenericFunctions" as
  // object elements (a member never made or set is written as no object). Loading drops each
  // held object and keeps the one read only when it answers the member's interface.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMSQLFunctionCatalog)
    DM_ELEMENT_ENTRY(u"QuoteChar", m_quoteChar, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"ConversionFunctions", m_conversionFunctions)
    DM_ELEMENT_OBJECT(u"NumericFunctions", m_numericFunctions)
    DM_ELEMENT_OBJECT(u"SystemFunctions", m_systemFunctions)
    DM_ELEMENT_OBJECT(u"StringFunctions", m_stringFunctions)
    DM_ELEMENT_OBJECT(u"DateTimeFunctions", m_dateTimeFunctions)
    DM_ELEMENT_OBJECT(u"AggregateFunctions", m_aggregateFunctions)
    DM_ELEMENT_OBJECT(u"GenericFunctions", m_genericFunctions)
  DM_END_ELEMENT_MAP()

  // IVDMSQLFunctionCatalog
  STDMETHOD(get_QuoteChar)(BSTR* pVal) override { return DMGetText(m_quoteChar, pVal); }
  STDMETHOD(put_QuoteChar)(BSTR newVal) override { return m_quoteChar.AssignBSTR(newVal); }
  // Each list is made empty on first read (a failure to make it is wrapped as
  // "... - SQLFunctions"); a put replaces the held list, and NULL makes the next read make a
  // fresh one.
  STDMETHOD(get_ConversionFunctions)(IVDMSQLFunctions** ppVal) override {
    return GetList(m_conversionFunctions, ppVal);
  }
  STDMETHOD(put_ConversionFunctions)(IVDMSQLFunctions* newVal) override {
    m_conversionFunctions = newVal;
    return S_OK;
  }
  STDMETHOD(get_NumericFunctions)(IVDMSQLFunctions** ppVal) override {
    return GetList(m_numericFunctions, ppVal);
  }
  STDMETHOD(put_NumericFunctions)(IVDMSQLFunctions* newVal) override {
    m_numericFunctions = newVal;
    return S_OK;
  }
  STDMETHOD(get_SystemFunctions)(IVDMSQLFunctions** ppVal) override {
    return GetList(m_systemFunctions, ppVal);
  }
  STDMETHOD(put_SystemFunctions)(IVDMSQLFunctions* newVal) override {
    m_systemFunctions = newVal;
    return S_OK;
  }
  STDMETHOD(get_StringFunctions)(IVDMSQLFunctions** ppVal) override {
    return GetList(m_stringFunctions, ppVal);
  }
  STDMETHOD(put_StringFunctions)(IVDMSQLFunctions* newVal) override {
    m_stringFunctions = newVal;
    return S_OK;
  }
  STDMETHOD(get_DateTimeFunctions)(IVDMSQLFunctions** ppVal) override {
    return GetList(m_dateTimeFunctions, ppVal);
  }
  STDMETHOD(put_DateTimeFunctions)(IVDMSQLFunctions* newVal) override {
    m_dateTimeFunctions = newVal;
    return S_OK;
  }
  STDMETHOD(get_AggregateFunctions)(IVDMSQLFunctions** ppVal) override {
    return GetList(m_aggregateFunctions, ppVal);
  }
  STDMETHOD(put_AggregateFunctions)(IVDMSQLFunctions* newVal) override {
    m_aggregateFunctions = newVal;
    return S_OK;
  }
  // Never made: NULL until a put, a copy or a load gives one.
  STDMETHOD(get_GenericFunctions)(IVDMFormulaSyntax** ppVal) override;
  STDMETHOD(put_GenericFunctions)(IVDMFormulaSyntax* newVal) override;

 protected:
  CComBSTR m_quoteChar;
  CComPtr<IVDMSQLFunctions> m_conversionFunctions;  // made on first read
  CComPtr<IVDMSQLFunctions> m_numericFunctions;  // made on first read
  CComPtr<IVDMSQLFunctions> m_systemFunctions;  // made on first read
  CComPtr<IVDMSQLFunctions> m_stringFunctions;  // made on first read
  CComPtr<IVDMSQLFunctions> m_dateTimeFunctions;  // made on first read
  CComPtr<IVDMSQLFunctions> m_aggregateFunctions;  // made on first read
  CComPtr<IVDMFormulaSyntax> m_genericFunctions;  // never made by the catalogue

 private:
  static HRESULT GetList(CComPtr<IVDMSQLFunctions>& list, IVDMSQLFunctions** ppVal) noexcept;
};
