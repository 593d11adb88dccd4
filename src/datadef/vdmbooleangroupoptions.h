// BooleanGroupOptions: the options of a group over a boolean field, saying on which change of
// the value a new group starts (to yes by default). Callers make them (a group never does);
// the class registers no ProgID and is made by its class identifier.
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

class CVDMBooleanGroupOptionsData {
 protected:
  TvBooleanConditionEnum m_booleanCondition = tvBooleanConditionToYes;
};

class ATL_NO_VTABLE CVDMBooleanGroupOptions : public CDMObjectRoot<CVDMBooleanGroupOptions>,
                                          public CComCoClass<CVDMBooleanGroupOptions, &CLSID_BooleanGroupOptions>,
                                          public IVDMGroupOptionsImpl<CVDMBooleanGroupOptions, IVDMBooleanGroupOptions>,
                                          public CVDMBooleanGroupOptionsData,
                                          public ITVSAXEventHandlerImpl<CVDMBooleanGroupOptions>,
                                          public ITVXmlSerializeImpl<CVDMBooleanGroupOptions>,
                                          public ISXmlSerializableImpl<CVDMBooleanGroupOptions>,
                                          public IVDMObjectImpl<CVDMBooleanGroupOptions, IVDMGroupOptions> {
 public:
  DM_DECLARE_CLASS_NAME(BooleanGroupOptions)
  DM_DECLARE_REGISTRY(BooleanGroupOptions, 300)
  DECLARE_AGGREGATABLE(CVDMBooleanGroupOptions)

  BEGIN_COM_MAP(CVDMBooleanGroupOptions)
    COM_INTERFACE_ENTRY(IVDMBooleanGroupOptions)
    COM_INTERFACE_ENTRY(IVDMGroupOptions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // Only with other boolean options (a comparison with another kind is FALSE, a copy into one
  // E_NOINTERFACE): the formulas, then BooleanCondition.
  HRESULT CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);
  // The base's children, then "BooleanCondition" as its tag text. A missing, empty or unknown text
  // keeps the value the loading object held.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMBooleanGroupOptions)
    DM_ELEMENT_CHAIN(GroupOptionsBase)
    DM_ELEMENT_ENUM(u"BooleanCondition", m_booleanCondition, _xml_util::g_BooleanConditionEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMBooleanGroupOptions. Any value is stored.
  STDMETHOD(get_BooleanCondition)(TvBooleanConditionEnum* pVal) override;
  STDMETHOD(put_BooleanCondition)(TvBooleanConditionEnum newVal) override;
};
