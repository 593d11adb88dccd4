// Group: the field by which the records of a report are grouped (its condition field) and the
// options that say how. The first condition field a group receives gives it default options of
// the kind its value type calls for: date options for date, time (grouping by hour) and
// date-time fields, plain options for every other type. Options already held are never
// replaced by a later field; nothing checks that field and options suit each other.
//
// The condition field is a shared reference (normally to a field of the data definition): a
// shallow copy shares it and the options, a deep copy clones both.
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
#include "internal_i.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

class CDMGroupData {
 protected:
  CComPtr<IVDMField> m_conditionField;
  CComPtr<IVDMGroupOptions> m_options;  // made by the first condition field when none is held
};

class ATL_NO_VTABLE CDMGroup
    : public CDMObjectRoot<CDMGroup>,
      public CComCoClass<CDMGroup, &CLSID_Group>,
      public Cloneable<CDMGroup, IDispatchImpl<IVDMGroup, &IID_IVDMGroup, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMGroup>,
      public CDMGroupData,
      public ITVSAXEventHandlerImpl<CDMGroup>,
      public ITVXmlSerializeImpl<CDMGroup>,
      public ISXmlSerializableImpl<CDMGroup>,
      public IVDMObjectImpl<CDMGroup, IVDMGroup> {
 public:
  DM_DECLARE_CLASS_NAME(Group)
  DM_DECLARE_REGISTRY(Group, 301)
  DECLARE_AGGREGATABLE(CDMGroup)

  BEGIN_COM_MAP(CDMGroup)
    COM_INTERFACE_ENTRY(IVDMGroup)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // Compare: the condition fields, then the options, each with ObjectsEqual through the
  // getters. Copy: the field (its clone when deep) through the target's put_ConditionField
  // first, then the options through put_Options, so that the target ends with the source's
  // options (NULL included) even where its put_ConditionField made default ones.
  HRESULT CopyOrCompare(IVDMGroup* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The version, "ConditionField" and "Options" as nested objects. Loading sets both members
  // directly (objects that are no field or no options leave NULL) and makes no default options.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMGroup)
    DM_ELEMENT_OBJECT(u"ConditionField", m_conditionField)
    DM_ELEMENT_OBJECT(u"Options", m_options)
  DM_END_ELEMENT_MAP()

  // IVDMGroup. put_ConditionField stores the field (NULL allowed) and, when it is a field and no
  // options are held, makes the default options; a refused creation is returned with error
  // information naming the class ("DateGroupOptions" or "GroupOptions"), the field staying set.
  STDMETHOD(get_ConditionField)(IVDMField** ppVal) override;
  STDMETHOD(put_ConditionField)(IVDMField* newVal) override;
  STDMETHOD(get_Options)(IVDMGroupOptions** ppVal) override;
  STDMETHOD(put_Options)(IVDMGroupOptions* newVal) override;
};
