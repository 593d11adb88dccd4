// GroupOptionsConditionFormulas: the condition formulas of group options, keyed by TvGroupOptionsConditionFormulaTypeEnum (0 "SortDirection", 1 "GroupName").
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "datadef/ivdmdataconditionformulasimpl.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

// Binds the shared formula map to the ids of group options; storage, copying and both persistence
// roads come from IVDMDataConditionFormulasImpl. That base calls back into this class for IdTagMap
// when it reads or writes ids, so the function must stay static and public. Reading a formula can
// add an entry: on an empty map, get_Formula with id 1 stores a new formula under 1, and the count
// goes from 0 to 1.
class ATL_NO_VTABLE CGroupOptionsConditionFormulas
    : public CDMObjectRoot<CGroupOptionsConditionFormulas>,
      public CComCoClass<CGroupOptionsConditionFormulas, &CLSID_GroupOptionsConditionFormulas>,
      public IVDMDataConditionFormulasImpl<CGroupOptionsConditionFormulas, IVDMGroupOptionsConditionFormulas, TvGroupOptionsConditionFormulaTypeEnum>,
      public ITVSAXEventHandlerImpl<CGroupOptionsConditionFormulas>,
      public ITVXmlSerializeImpl<CGroupOptionsConditionFormulas>,
      public ISXmlSerializableImpl<CGroupOptionsConditionFormulas>,
      public IVDMObjectImpl<CGroupOptionsConditionFormulas, IVDMDataConditionFormulas> {
 public:
  // The object base above is given IVDMDataConditionFormulas, not the derived interface, because
  // CopyOrCompare takes its partner by that type. Both therefore need their entries in the map
  // below.
  DM_DECLARE_CLASS_NAME(GroupOptionsConditionFormulas)
  DM_DECLARE_REGISTRY(GroupOptionsConditionFormulas, 301)
  DECLARE_AGGREGATABLE(CGroupOptionsConditionFormulas)

  BEGIN_COM_MAP(CGroupOptionsConditionFormulas)
    COM_INTERFACE_ENTRY(IVDMGroupOptionsConditionFormulas)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMDataConditionFormulas)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The tag map that spells the ids in XML.
  static constexpr const _xml_util::CEnumXmlTag& IdTagMap() noexcept { return _xml_util::g_GroupOptionsConditionFormulaTypeEnumTagMap; }
};
