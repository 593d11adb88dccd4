// Alerts: the alerts of a report, in order. Each item is written as an element "Alert" right
// under the collection's element on the document road, and as an "Alert" object on the
// streaming road. FindIndexOf finds the first alert equal to the one given.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/xmlserializablevector.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMAlerts
    : public CDMObjectRoot<CVDMAlerts>,
      public CComCoClass<CVDMAlerts, &CLSID_Alerts>,
      public CloneableCollection<CVDMAlerts, IDMComPtrCollectionDispatchImpl<IVDMAlert, IVDMAlerts>, IVDMAlerts,
                                 IVDMAlert>,
      public ISupportErrorInfoImpl<&IID_IVDMAlerts>,
      public ITVSAXEventHandlerImpl<CVDMAlerts>,
      public ITVXmlSerializeImpl<CVDMAlerts>,
      public ISXmlSerializableImpl<CVDMAlerts>,
      public IVDMObjectImpl<CVDMAlerts, IVDMAlerts> {
 public:
  DM_DECLARE_CLASS_NAME(Alerts)
  DM_DECLARE_REGISTRY(Alerts, 301)
  DECLARE_NOT_AGGREGATABLE(CVDMAlerts)

  BEGIN_COM_MAP(CVDMAlerts)
    COM_INTERFACE_ENTRY(IVDMAlerts)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Alert")
  DM_COLLECTION_ELEMENT_MAP(CVDMAlerts, u"Alert")
};
