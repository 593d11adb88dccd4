// TableLinks: the ordered, 0-based list of table links of a database, a connection or a data
// set, held as passed. FindIndexOf finds the first link equal by value; Find the first link
// between two aliases, in the direction asked or in either.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/xmlserializablevector.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMTableLinks
    : public CDMObjectRoot<CDMTableLinks>,
      public CComCoClass<CDMTableLinks, &CLSID_TableLinks>,
      public CloneableCollection<CDMTableLinks, IDMComPtrCollectionDispatchImpl<IVDMTableLink, IVDMTableLinks>,
                                 IVDMTableLinks, IVDMTableLink>,
      public ITVSAXEventHandlerImpl<CDMTableLinks>,
      public ITVXmlSerializeImpl<CDMTableLinks>,
      public ISXmlSerializableImpl<CDMTableLinks>,
      public IVDMObjectImpl<CDMTableLinks, IVDMTableLinks> {
 public:
  DM_DECLARE_CLASS_NAME(TableLinks)
  DM_DECLARE_REGISTRY(TableLinks, 301)
  DECLARE_AGGREGATABLE(CDMTableLinks)

  BEGIN_COM_MAP(CDMTableLinks)
    COM_INTERFACE_ENTRY(IVDMTableLinks)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Both roads: version "2" (document road), then one object element "TableLink" per link.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"TableLink")
  DM_COLLECTION_ELEMENT_MAP(CDMTableLinks, u"TableLink")

  // The index of the first link whose source alias equals SourceTableAlias and whose target
  // alias equals TargetTableAlias or, when AnyDirection is set, the other way round as well;
  // every comparison ignores case and takes NULL as empty. -1 and S_FALSE when none matches.
  // A count that cannot be read counts as empty; an item that cannot be read, a NULL item or
  // an alias getter that fails (its alias taken as NULL) is passed over. Fails only with
  // E_POINTER for a NULL out pointer.
  STDMETHOD(Find)(BSTR SourceTableAlias, BSTR TargetTableAlias, VARIANT_BOOL AnyDirection, LONG* pVal) override;
};
