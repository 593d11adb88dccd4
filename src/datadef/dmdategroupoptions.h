// DateGroupOptions: the options of a group over a date, time or date-time field, saying by
// which period the records are grouped (daily by default). A group makes them for such a
// field; for a time field it sets grouping by hour.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "datadef/dmgroupoptions.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class CDMDateGroupOptionsData {
 protected:
  TvDateConditionEnum m_dateCondition = tvDateConditionDaily;
};

class ATL_NO_VTABLE CDMDateGroupOptions : public CDMObjectRoot<CDMDateGroupOptions>,
                                          public CComCoClass<CDMDateGroupOptions, &CLSID_DateGroupOptions>,
                                          public IVDMGroupOptionsImpl<CDMDateGroupOptions, IVDMDateGroupOptions>,
                                          public CDMDateGroupOptionsData,
                                          public ITVSAXEventHandlerImpl<CDMDateGroupOptions>,
                                          public ITVXmlSerializeImpl<CDMDateGroupOptions>,
                                          public ISXmlSerializableImpl<CDMDateGroupOptions>,
                                          public IVDMObjectImpl<CDMDateGroupOptions, IVDMGroupOptions> {
 public:
  DM_DECLARE_CLASS_NAME(DateGroupOptions)
  DM_DECLARE_REGISTRY(DateGroupOptions, 301)
  DECLARE_AGGREGATABLE(CDMDateGroupOptions)

  BEGIN_COM_MAP(CDMDateGroupOptions)
    COM_INTERFACE_ENTRY(IVDMDateGroupOptions)
    COM_INTERFACE_ENTRY(IVDMGroupOptions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // Only with other date options (a comparison with another kind is FALSE, a copy into one
  // E_NOINTERFACE): the formulas, then DateCondition.
  HRESULT CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);
  // The base's children, then "DateCondition" as its tag text. A missing, empty or unknown text
  // keeps the value the loading object held.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMDateGroupOptions)
    DM_ELEMENT_CHAIN(GroupOptionsBase)
    DM_ELEMENT_ENUM(u"DateCondition", m_dateCondition, _xml_util::g_DateConditionEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMDateGroupOptions. Any value is stored.
  STDMETHOD(get_DateCondition)(TvDateConditionEnum* pVal) override;
  STDMETHOD(put_DateCondition)(TvDateConditionEnum newVal) override;
};
