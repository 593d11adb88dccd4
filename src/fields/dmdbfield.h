// DBField: one column of a table, procedure or command table: the shared field members and the
// alias of the table that holds the column. Its long name is "alias.name", its formula form
// "{alias.name}" (the name alone when the alias is empty), and it is always recurring.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "fields/ivdmfieldimpl.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/ispersistxmlcontentreferenceimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMDBField
    : public CDMObjectRoot<CDMDBField>,
      public CComCoClass<CDMDBField, &CLSID_DBField>,
      public IVDMFieldImpl<CDMDBField, IVDMDBField, &IID_IVDMDBField, tvFieldKindDBField>,
      public ITVSAXEventHandlerImpl<CDMDBField>,
      public ITVXmlSerializeImpl<CDMDBField>,
      public ISXmlSerializableImpl<CDMDBField>,
      public ISPersistXmlContentReferenceImpl<CDMDBField, IVDMField>,
      public IVDMObjectImpl<CDMDBField, IVDMField, IVDMDBField> {
 public:
  DM_DECLARE_CLASS_NAME(DBField)
  DM_DECLARE_REGISTRY(DBField, 301)
  DECLARE_AGGREGATABLE(CDMDBField)

  DM_BEGIN_FIELD_COM_MAP(CDMDBField, IVDMDBField)
    COM_INTERFACE_ENTRY(ISPersistXmlContentReference)
  DM_END_FIELD_COM_MAP()

  // The shared members, then TableAlias (compared without case).
  HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then "TableAlias".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMDBField)
    DM_ELEMENT_CHAIN(FieldBase)
    DM_ELEMENT_ENTRY(u"TableAlias", m_tableAlias, _sax_util::g_SAXAtlBSTRSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMField
  STDMETHOD(get_LongName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;

  // IVDMDBField: an empty alias is handed out as an empty text (NULL only for NULL).
  STDMETHOD(get_TableAlias)(BSTR* pVal) override;
  STDMETHOD(put_TableAlias)(BSTR newVal) override;

  DM_RESERVED_METHOD(22, S_OK)
  DM_RESERVED_METHOD(21, S_OK)
  DM_RESERVED_METHOD(20, S_OK)
  DM_RESERVED_METHOD(19, S_OK)
  DM_RESERVED_METHOD(18, S_OK)
  DM_RESERVED_METHOD(17, S_OK)
  DM_RESERVED_METHOD(16, S_OK)
  DM_RESERVED_METHOD(15, S_OK)
  DM_RESERVED_METHOD(14, S_OK)
  DM_RESERVED_METHOD(13, S_OK)

 protected:
  CComBSTR m_tableAlias;
  // Between alias and name in the long name; never copied, compared or persisted.
  static constexpr LPCOLESTR kSeparator = u".";
};
