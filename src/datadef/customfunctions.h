// CustomFunctions: the ordered list of custom functions a client keeps beside a report
// definition, searched by name. Each item is written as an element "CustomFunction" directly
// under the list's element, on both roads.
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

class ATL_NO_VTABLE CCustomFunctions
    : public CDMObjectRoot<CCustomFunctions>,
      public CComCoClass<CCustomFunctions, &CLSID_CustomFunctions>,
      public CloneableCollection<CCustomFunctions,
                                 IDMComPtrCollectionDispatchImpl<IVDMCustomFunction, IVDMCustomFunctions>,
                                 IVDMCustomFunctions, IVDMCustomFunction>,
      public ITVSAXEventHandlerImpl<CCustomFunctions>,
      public ITVXmlSerializeImpl<CCustomFunctions>,
      public ISXmlSerializableImpl<CCustomFunctions>,
      public IVDMObjectImpl<CCustomFunctions, IVDMCustomFunctions> {
 public:
  DM_DECLARE_CLASS_NAME(CustomFunctions)
  DM_DECLARE_REGISTRY(CustomFunctions, 301)
  DECLARE_AGGREGATABLE(CCustomFunctions)

  BEGIN_COM_MAP(CCustomFunctions)
    COM_INTERFACE_ENTRY(IVDMCustomFunctions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"CustomFunction")
  DM_COLLECTION_ELEMENT_MAP(CCustomFunctions, u"CustomFunction")

  // The index of the first item whose name equals the argument with the letters A to Z taken
  // without case (other letters exactly). Items without a name, NULL items and items that
  // cannot be read never match, so an empty name finds nothing. E_POINTER for a NULL out
  // pointer; E_INVALIDARG for a NULL name; S_FALSE with -1 when nothing matches.
  STDMETHOD(Find)(BSTR CustomFunctionName, LONG* pIndex) override;
};
