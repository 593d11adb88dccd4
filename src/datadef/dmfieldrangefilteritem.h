// FieldRangeFilterItem: one comparison of a filter: a field, an operation, the values it
// compares with and whether LessThan and GreaterThan include their bound. It renders itself
// in the formula language (ComputeText, or DisplayText with tvFieldDisplayNameFormula) and
// for display (DisplayText with any other display-name type, templates of the locale); it
// never evaluates the comparison.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "datadef/ivdmfilteritemimpl.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMFieldRangeFilterItem
    : public CDMObjectRoot<CDMFieldRangeFilterItem>,
      public CComCoClass<CDMFieldRangeFilterItem, &CLSID_FieldRangeFilterItem>,
      public Cloneable<CDMFieldRangeFilterItem, IVDMFilterItemImpl<IVDMFieldRangeFilterItem>, IVDMFilterItem>,
      public ITVSAXEventHandlerImpl<CDMFieldRangeFilterItem>,
      public ITVXmlSerializeImpl<CDMFieldRangeFilterItem>,
      public ISXmlSerializableImpl<CDMFieldRangeFilterItem>,
      public IVDMObjectImpl<CDMFieldRangeFilterItem, IVDMFilterItem> {
 public:
  DM_DECLARE_CLASS_NAME(FieldRangeFilterItem)
  DM_DECLARE_REGISTRY(FieldRangeFilterItem, 301)
  DECLARE_AGGREGATABLE(CDMFieldRangeFilterItem)

  BEGIN_COM_MAP(CDMFieldRangeFilterItem)
    COM_INTERFACE_ENTRY(IVDMFieldRangeFilterItem)
    COM_INTERFACE_ENTRY(IVDMFilterItem)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Only another field range item can be copied into or compared with (E_NOINTERFACE, FALSE).
  // Members in order: RangeField (ObjectsEqual; a deep copy clones it), Inclusive, Operation,
  // Values (ObjectsEqual of both lists read through their getters, so both then hold one; a
  // deep copy clones it).
  HRESULT CopyOrCompare(IVDMFilterItem* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute, then "RangeField" (object), "Inclusive" ("true" or
  // "false"; missing reads false), "Operation" (tag text; missing or unknown keeps the
  // operation), "Values" (object). A load releases both objects before reading them.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMFieldRangeFilterItem)
    DM_ELEMENT_OBJECT(u"RangeField", m_rangeField)
    DM_ELEMENT_ENTRY(u"Inclusive", m_inclusive, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENUM(u"Operation", m_operation, _xml_util::g_SelectionOperationEnumTagMap)
    DM_ELEMENT_OBJECT(u"Values", m_values)
  DM_END_ELEMENT_MAP()

  // The templates of an operation: the formula template ("" when there is none) and the string
  // resource of the display template (0 when there is none). Inclusive matters only for
  // LessThan and GreaterThan.
  static const OLECHAR* GetFormulaTemplate(LONG operation, bool inclusive) noexcept;
  static UINT GetDisplayTemplateId(LONG operation, bool inclusive) noexcept;

  // IVDMFilterItem: BuildFilterItemText with locale 0 and tvFieldDisplayNameFormula, and with
  // the caller's type and locale.
  STDMETHOD(ComputeText)(BSTR* pbsText) override;
  STDMETHOD(DisplayText)(TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale, BSTR* pbsText) override;

  // IVDMFieldRangeFilterItem. RangeField and Values are stored as passed, NULL included;
  // Values is made empty on first read; Operation is stored unchecked.
  STDMETHOD(get_RangeField)(IVDMField** pVal) override;
  STDMETHOD(put_RangeField)(IVDMField* newVal) override;
  STDMETHOD(get_Inclusive)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_Inclusive)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_Operation)(TvSelectionOperationEnum* pVal) override;
  STDMETHOD(put_Operation)(TvSelectionOperationEnum newVal) override;
  STDMETHOD(get_Values)(IVDMValues** pVal) override;
  STDMETHOD(put_Values)(IVDMValues* newVal) override;

 protected:
  // The text of the item: the template of the form, its first "%f" replaced by the field's
  // DisplayName, "%1", "%2" ... by the values in turn, the first "..." by the values left over
  // joined by ", ". Nothing substituted is scanned again. E_UNEXPECTED without RangeField; NULL
  // for an empty text (an operation without template included).
  HRESULT BuildFilterItemText(LCID locale, TvFieldDisplayNameTypeEnum displayNameType, BSTR* pbsText);

  CComPtr<IVDMField> m_rangeField;
  bool m_inclusive = true;
  TvSelectionOperationEnum m_operation = tvSelectionOperationAnyValue;
  CComPtr<IVDMValues> m_values;  // made on first read
};
