// DataSet: the data of a report source in one object: the database tables it comes from, the
// links between them and one rowset per table. It computes nothing from them: it stores,
// copies, compares and persists the three collections.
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

class ATL_NO_VTABLE CDataSet
    : public CDMObjectRoot<CDataSet>,
      public CComCoClass<CDataSet, &CLSID_DataSet>,
      public Cloneable<CDataSet, IDispatchImpl<IVDMDataSet, &IID_IVDMDataSet, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMDataSet>,
      public ITVSAXEventHandlerImpl<CDataSet>,
      public ITVXmlSerializeImpl<CDataSet>,
      public ISXmlSerializableImpl<CDataSet>,
      public IVDMObjectImpl<CDataSet, IVDMDataSet> {
 public:
  DM_DECLARE_CLASS_NAME(DataSet)
  DM_DECLARE_REGISTRY(DataSet, 301)
  DECLARE_AGGREGATABLE(CDataSet)

  BEGIN_COM_MAP(CDataSet)
    COM_INTERFACE_ENTRY(IVDMDataSet)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // In the order Tables, TableLinks, Rowsets. Compare: each side's collection through its
  // getter (which makes it), by the collections' Equals. Copy: the held collections (shared by
  // a shallow copy, cloned by a deep one, NULL when none is held), so a copy never makes the
  // source's collections.
  HRESULT CopyOrCompare(IVDMDataSet* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: version "2", then the object elements "Tables", "TableLinks", "Rowsets" (a
  // collection never made is written as no object). Loading releases each collection and keeps
  // the one read only when it answers the collection's interface; otherwise the next read makes
  // an empty one.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDataSet)
    DM_ELEMENT_OBJECT(u"Tables", m_tables)
    DM_ELEMENT_OBJECT(u"TableLinks", m_tableLinks)
    DM_ELEMENT_OBJECT(u"Rowsets", m_rowsets)
  DM_END_ELEMENT_MAP()

  // IVDMDataSet. Each collection is made empty on first read (a failure to make it is wrapped
  // as "... - Tables", "... - TableLinks" or "... - Rowsets"); a put replaces the held one, and
  // NULL makes the next read make a fresh one.
  STDMETHOD(get_Tables)(IVDMTables** ppVal) override;
  STDMETHOD(put_Tables)(IVDMTables* newVal) override;
  STDMETHOD(get_TableLinks)(IVDMTableLinks** ppVal) override;
  STDMETHOD(put_TableLinks)(IVDMTableLinks* newVal) override;
  STDMETHOD(get_Rowsets)(IVDMRowsets** ppVal) override;
  STDMETHOD(put_Rowsets)(IVDMRowsets* newVal) override;

 protected:
  // The three collections, each made on first read.
  CComPtr<IVDMRowsets> m_rowsets;
  CComPtr<IVDMTableLinks> m_tableLinks;
  CComPtr<IVDMTables> m_tables;
};
