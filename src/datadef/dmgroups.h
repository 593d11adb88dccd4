// Groups: the data definition's ordered list of groups, held exactly as passed (the same group
// may stand twice). FindIndexOf finds the first group equal by value; FindGroup, reached only
// through this class, finds a group by the display name of its condition field.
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

class ATL_NO_VTABLE CDMGroups
    : public CDMObjectRoot<CDMGroups>,
      public CComCoClass<CDMGroups, &CLSID_Groups>,
      public CloneableCollection<CDMGroups, IDMComPtrCollectionDispatchImpl<IVDMGroup, IVDMGroups>, IVDMGroups,
                                 IVDMGroup>,
      public ITVSAXEventHandlerImpl<CDMGroups>,
      public ITVXmlSerializeImpl<CDMGroups>,
      public ISXmlSerializableImpl<CDMGroups>,
      public IVDMObjectImpl<CDMGroups, IVDMGroups> {
 public:
  DM_DECLARE_CLASS_NAME(Groups)
  DM_DECLARE_REGISTRY(Groups, 301)
  DECLARE_AGGREGATABLE(CDMGroups)

  BEGIN_COM_MAP(CDMGroups)
    COM_INTERFACE_ENTRY(IVDMGroups)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Group")
  DM_COLLECTION_ELEMENT_MAP(CDMGroups, u"Group")

  // The first group whose condition field's DisplayName in that form and locale is exactly the
  // name (case-sensitive; a NULL text counts as empty). Items that are NULL or hold no field
  // are skipped; a failing DisplayName ends the search with its code. A NULL out pointer is
  // tested only after the search (E_POINTER); otherwise S_OK with the group or NULL.
  HRESULT FindGroup(BSTR name, TvFieldDisplayNameTypeEnum form, KpLocale locale, IVDMGroup** ppGroup);
};
