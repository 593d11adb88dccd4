// Fields: the ordered list of fields of any kind that tables, the data definition and rowset
// metadata hold, with a search by display name. Each item persists as its own "Field" element
// carrying its type, so a list keeps the kinds of its fields.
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

class ATL_NO_VTABLE CDMFields
    : public CDMObjectRoot<CDMFields>,
      public CComCoClass<CDMFields, &CLSID_Fields>,
      public CloneableCollection<CDMFields, IDMComPtrCollectionDispatchImpl<IVDMField, IVDMFields>, IVDMFields,
                                 IVDMField>,
      public ITVSAXEventHandlerImpl<CDMFields>,
      public ITVXmlSerializeImpl<CDMFields>,
      public ISXmlSerializableImpl<CDMFields>,
      public IVDMObjectImpl<CDMFields, IVDMFields> {
 public:
  DM_DECLARE_CLASS_NAME(Fields)
  DM_DECLARE_REGISTRY(Fields, 301)
  DECLARE_AGGREGATABLE(CDMFields)

  BEGIN_COM_MAP(CDMFields)
    COM_INTERFACE_ENTRY(IVDMFields)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Field")
  DM_COLLECTION_ELEMENT_MAP(CDMFields, u"Field")

  // The index of the first field whose display name of the type (in the locale) equals
  // FieldName without case; -1 and S_OK when none does. NULL items are skipped, and a field
  // whose display name is NULL or empty never matches. Failures of Count, Item and DisplayName
  // (E_INVALIDARG for a type outside 0 to 5) are handed back; E_POINTER for a NULL name.
  STDMETHOD(Find)(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale, LONG* pVal) override;
  // The field Find finds, or NULL and S_OK.
  STDMETHOD(FindField)(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale,
                       IVDMField** ppVal) override;
};
