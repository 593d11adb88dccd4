// TopNConditionFormulas: the condition formulas of a top-N sort, keyed by TvTopNConditionFormulaTypeEnum (0 "Count").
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

// Makes the formula map of a top-N sort a creatable COM object. The collection behaviour comes
// from IVDMDataConditionFormulasImpl, while this class supplies the identity, the interface table
// and the tag map for its ids. The bases are templates that take this class as a parameter, so
// they can reach its static members without virtual calls. A new interface needs both a base and a
// COM map entry, or QueryInterface will not find it. ATL_NO_VTABLE means that constructors and
// destructors here must not make virtual calls.
class ATL_NO_VTABLE CTopNConditionFormulas
    : public CDMObjectRoot<CTopNConditionFormulas>,
      public CComCoClass<CTopNConditionFormulas, &CLSID_TopNConditionFormulas>,
      public IVDMDataConditionFormulasImpl<CTopNConditionFormulas, IVDMTopNConditionFormulas, TvTopNConditionFormulaTypeEnum>,
      public ITVSAXEventHandlerImpl<CTopNConditionFormulas>,
      public ITVXmlSerializeImpl<CTopNConditionFormulas>,
      public ISXmlSerializableImpl<CTopNConditionFormulas>,
      public IVDMObjectImpl<CTopNConditionFormulas, IVDMDataConditionFormulas> {
 public:
  DM_DECLARE_CLASS_NAME(TopNConditionFormulas)
  DM_DECLARE_REGISTRY(TopNConditionFormulas, 301)
  DECLARE_AGGREGATABLE(CTopNConditionFormulas)

  BEGIN_COM_MAP(CTopNConditionFormulas)
    COM_INTERFACE_ENTRY(IVDMTopNConditionFormulas)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMDataConditionFormulas)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The tag map that spells the ids in XML.
  static constexpr const _xml_util::CEnumXmlTag& IdTagMap() noexcept { return _xml_util::g_TopNConditionFormulaTypeEnumTagMap; }
};
