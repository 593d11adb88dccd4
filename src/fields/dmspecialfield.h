// SpecialField: a value the report engine supplies about the report itself (page number,
// print date, file name ...). Setting its special type gives it the fixed name, value type and
// length of that type; formulas refer to it by its plain name, without braces.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "fields/ivdmfieldimpl.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMSpecialField
    : public CDMObjectRoot<CDMSpecialField>,
      public CComCoClass<CDMSpecialField, &CLSID_SpecialField>,
      public IVDMFieldImpl<CDMSpecialField, IVDMSpecialField, &IID_IVDMSpecialField, tvFieldKindSpecialField>,
      public ITVSAXEventHandlerImpl<CDMSpecialField>,
      public ITVXmlSerializeImpl<CDMSpecialField>,
      public ISXmlSerializableImpl<CDMSpecialField>,
      public IVDMObjectImpl<CDMSpecialField, IVDMField, IVDMSpecialField> {
 public:
  DM_DECLARE_CLASS_NAME(SpecialField)
  DM_DECLARE_REGISTRY(SpecialField, 301)
  DECLARE_AGGREGATABLE(CDMSpecialField)

  DM_BEGIN_FIELD_COM_MAP(CDMSpecialField, IVDMSpecialField)
  DM_END_FIELD_COM_MAP()

  // The shared members, then the special type. A copy puts the special type through the
  // target's setter, which renames it, and then puts the source's Name, Type and Length back,
  // so that a copy always equals its source.
  HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then "SpecialType", loaded directly (without the setter), so that the
  // saved Name, Type and Length stand.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMSpecialField)
    DM_ELEMENT_CHAIN(FieldBase)
    DM_ELEMENT_ENUM(u"SpecialType", m_specialType, _xml_util::g_SpecialFieldTypeEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMField: the formula form is the Name itself.
  STDMETHOD(get_FormulaForm)(BSTR* pVal) override;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;

  // IVDMSpecialField. The setter stores the type and gives the field the type's name, value
  // type and default length; a type it does not know renames the field "SpecialField" only.
  STDMETHOD(get_SpecialType)(TvSpecialFieldTypeEnum* pVal) override;
  STDMETHOD(put_SpecialType)(TvSpecialFieldTypeEnum newVal) override;

 protected:
  // -1: no special type yet.
  TvSpecialFieldTypeEnum m_specialType = static_cast<TvSpecialFieldTypeEnum>(-1);
};
