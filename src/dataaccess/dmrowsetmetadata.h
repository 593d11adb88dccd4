// RowsetMetaData: the description of a rowset's columns, one field per column in column
// order: field i describes value i of every record of the rowset.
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

class ATL_NO_VTABLE CDMRowsetMetaData
    : public CDMObjectRoot<CDMRowsetMetaData>,
      public CComCoClass<CDMRowsetMetaData, &CLSID_RowsetMetaData>,
      public Cloneable<CDMRowsetMetaData,
                       IDispatchImpl<IVDMRowsetMetaData, &IID_IVDMRowsetMetaData, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMRowsetMetaData>,
      public ITVSAXEventHandlerImpl<CDMRowsetMetaData>,
      public ITVXmlSerializeImpl<CDMRowsetMetaData>,
      public ISXmlSerializableImpl<CDMRowsetMetaData>,
      public IVDMObjectImpl<CDMRowsetMetaData, IVDMRowsetMetaData> {
 public:
  DM_DECLARE_CLASS_NAME(RowsetMetaData)
  DM_DECLARE_REGISTRY(RowsetMetaData, 301)
  DECLARE_AGGREGATABLE(CDMRowsetMetaData)

  BEGIN_COM_MAP(CDMRowsetMetaData)
    COM_INTERFACE_ENTRY(IVDMRowsetMetaData)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // DataFields only. A copy puts the held list (deep: its clone) on the other, none included;
  // a comparison reads both lists through the getters, so both objects then hold one.
  HRESULT CopyOrCompare(IVDMRowsetMetaData* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, then the held list as the object child "DataFields". Loading
  // releases the held list first and keeps the child's object when it is a field list.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMRowsetMetaData)
    DM_ELEMENT_OBJECT(u"DataFields", m_dataFields)
  DM_END_ELEMENT_MAP()

  // IVDMRowsetMetaData. An empty Fields is made on first read (a failure names "Fields"); a
  // put of NULL is taken, and the next read makes a new empty list.
  STDMETHOD(get_DataFields)(IVDMFields** pVal) override;
  STDMETHOD(put_DataFields)(IVDMFields* newVal) override;

 protected:
  CComPtr<IVDMFields> m_dataFields;  // made on first read
};
