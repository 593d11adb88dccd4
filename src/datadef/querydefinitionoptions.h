// QueryDefinitionOptions: the two switches of a query definition: run the query
// asynchronously, select distinct records only. Registered under its class identifier only.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CQueryDefinitionOptions
    : public CDMObjectRoot<CQueryDefinitionOptions>,
      public CComCoClass<CQueryDefinitionOptions, &CLSID_QueryDefinitionOptions>,
      public Cloneable<CQueryDefinitionOptions,
                       IDispatchImpl<IVDMQueryDefinitionOptions, &IID_IVDMQueryDefinitionOptions,
                                     &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMQueryDefinitionOptions>,
      public ITVSAXEventHandlerImpl<CQueryDefinitionOptions>,
      public ITVXmlSerializeImpl<CQueryDefinitionOptions>,
      public ISXmlSerializableImpl<CQueryDefinitionOptions>,
      public IVDMObjectImpl<CQueryDefinitionOptions, IVDMQueryDefinitionOptions> {
 public:
  DM_DECLARE_CLASS_NAME(QueryDefinitionOptions)
  DM_DECLARE_REGISTRY(QueryDefinitionOptions, 300)
  DECLARE_AGGREGATABLE(CQueryDefinitionOptions)

  BEGIN_COM_MAP(CQueryDefinitionOptions)
    COM_INTERFACE_ENTRY(IVDMQueryDefinitionOptions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // EnableAsyncQuery, then EnableSelectDistinctRecords, by truth value. The depth changes
  // nothing.
  HRESULT CopyOrCompare(IVDMQueryDefinitionOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, then "AsyncQuery" and "SelectDistinctRecords" as "true" or
  // "false"; reading is true only for "true" in any case (a missing element: false).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CQueryDefinitionOptions)
    DM_ELEMENT_ENTRY(u"AsyncQuery", m_asyncQuery, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENTRY(u"SelectDistinctRecords", m_selectDistinctRecords, _sax_util::g_SAXBoolSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMQueryDefinitionOptions
  STDMETHOD(get_EnableSelectDistinctRecords)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_EnableSelectDistinctRecords)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_EnableAsyncQuery)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_EnableAsyncQuery)(VARIANT_BOOL newVal) override;

 protected:
  bool m_asyncQuery = false;
  bool m_selectDistinctRecords = false;
};
