// GroupNameField: shows the name of a group of the report, that is the value of the group's
// condition field for the current group. It holds the group and builds its names from the
// condition field's display name: GroupName (Customer), and for a date, time or date-time field
// grouped by date options, GroupName (OrderDate, "Monthly"). In a locale other than the neutral
// one the string table's wording is used, without the date word.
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

class ATL_NO_VTABLE CDMGroupNameField
    : public CDMObjectRoot<CDMGroupNameField>,
      public CComCoClass<CDMGroupNameField, &CLSID_GroupNameField>,
      public IVDMFieldImpl<CDMGroupNameField, IVDMGroupNameField, &IID_IVDMGroupNameField,
                           tvFieldKindGroupNameField>,
      public ITVSAXEventHandlerImpl<CDMGroupNameField>,
      public ITVXmlSerializeImpl<CDMGroupNameField>,
      public ISXmlSerializableImpl<CDMGroupNameField>,
      public IVDMObjectImpl<CDMGroupNameField, IVDMField, IVDMGroupNameField> {
 public:
  DM_DECLARE_CLASS_NAME(GroupNameField)
  DM_DECLARE_REGISTRY(GroupNameField, 301)
  DECLARE_AGGREGATABLE(CDMGroupNameField)

  DM_BEGIN_FIELD_COM_MAP(CDMGroupNameField, IVDMGroupNameField)
  DM_END_FIELD_COM_MAP()

  // A string of the default string length.
  CDMGroupNameField() noexcept;

  // The shared members, then the group: cloned by a deep copy, shared by a shallow one; compared
  // through both getters (so a field without group gets an empty one).
  HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then "Group" (an object element).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMGroupNameField)
    DM_ELEMENT_CHAIN(FieldBase)
    DM_ELEMENT_OBJECT(u"Group", m_group)
  DM_END_ELEMENT_MAP()

  // The name of the form (a display-name type, handed on to the condition field) in the
  // locale; the neutral wording for the formula form or locale 0. E_UNEXPECTED with error
  // information while the field holds no group (the group is not made here); a condition field
  // whose names lead back to this field fails with PERSIST_E_NESTING_TOO_DEEP.
  HRESULT BuildNameText(BSTR* pVal, TvFieldDisplayNameTypeEnum form, KpLocale locale);

  // IVDMField
  STDMETHOD(get_ShortName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_LongName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_FormulaForm)(BSTR* pVal) override;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;

  // IVDMGroupNameField: an empty Group is made on first read.
  STDMETHOD(get_Group)(IVDMGroup** ppVal) override;
  STDMETHOD(put_Group)(IVDMGroup* newVal) override;

 protected:
  CComPtr<IVDMGroup> m_group;  // made on first read of Group
};
