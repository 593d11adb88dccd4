// FormulaField: a named formula of the report: its text in one of the formula syntaxes, flags
// that tell what it depends on, and how it treats null values. The object stores and names the
// formula; it never parses it. Its names carry a prefix that follows Syntax: "%" for SQL, "@"
// for any other syntax. The prefix is recomputed on every road that changes Syntax: the setter,
// a copy, and a load on either road.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "fields/ivdmfieldimpl.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMFormulaField
    : public CDMObjectRoot<CDMFormulaField>,
      public CComCoClass<CDMFormulaField, &CLSID_FormulaField>,
      public IVDMFieldImpl<CDMFormulaField, IVDMFormulaField, &IID_IVDMFormulaField, tvFieldKindFormulaField>,
      public ITVSAXEventHandlerImpl<CDMFormulaField>,
      public ITVXmlSerializeImpl<CDMFormulaField>,
      public ISXmlSerializableImpl<CDMFormulaField>,
      public IVDMObjectImpl<CDMFormulaField, IVDMField, IVDMFormulaField> {
 public:
  DM_DECLARE_CLASS_NAME(FormulaField)
  DM_DECLARE_REGISTRY(FormulaField, 301)
  DECLARE_AGGREGATABLE(CDMFormulaField)

  DM_BEGIN_FIELD_COM_MAP(CDMFormulaField, IVDMFormulaField)
  DM_END_FIELD_COM_MAP()

  CDMFormulaField() noexcept;

  // The shared members, then Options, Syntax, Text (equal when they match with case once every
  // carriage return is skipped; an empty text counts as none) and FormulaNullTreatment.
  HRESULT CopyOrCompare(IVDMField* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The shared children, then "Options" (flag texts), "Syntax", "Text" and
  // "FormulaNullTreatment"; loading applies the loaded Syntax before reading the last one.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);
  // After a load (load TRUE), puts the stored Syntax through the setter so the prefix follows it.
  void ApplySyntaxAfterLoad(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMFormulaField)
    DM_ELEMENT_CHAIN(FieldBase)
    DM_ELEMENT_FLAGS(u"Options", m_options, _xml_util::g_FormulaFieldOptionsEnumTagMap)
    DM_ELEMENT_ENUM(u"Syntax", m_syntax, _xml_util::g_FormulaSyntaxEnumTagMap)
    DM_ELEMENT_ENTRY(u"Text", m_text, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENUM(u"FormulaNullTreatment", m_nullTreatment, _xml_util::g_FormulaNullTreatmentEnumTagMap)
  DM_END_ELEMENT_MAP()

  // The streaming serializers store Syntax directly: the end of the field's own element puts it
  // again through the setter. Always S_OK (an unknown element's S_FALSE and a failure of the
  // common handling are not passed on).
  STDMETHOD(EndElement)(LPCOLESTR path) override;

  // IVDMField
  STDMETHOD(get_ShortName)(KpLocale Locale, BSTR* pVal) override;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pVal) override;

  // IVDMFormulaField
  STDMETHOD(get_Text)(BSTR* pVal) override;
  STDMETHOD(put_Text)(BSTR newVal) override;
  STDMETHOD(get_Syntax)(TvFormulaSyntaxEnum* pVal) override;
  STDMETHOD(put_Syntax)(TvFormulaSyntaxEnum newVal) override;
  STDMETHOD(get_Options)(LONG* pVal) override;
  STDMETHOD(put_Options)(LONG newVal) override;
  STDMETHOD(get_FormulaNullTreatment)(TvFormulaNullTreatmentEnum* pVal) override;
  STDMETHOD(put_FormulaNullTreatment)(TvFormulaNullTreatmentEnum newVal) override;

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
  LONG m_options = 0;  // flags of TvFormulaFieldOptionsEnum
  TvFormulaSyntaxEnum m_syntax = tvFormulaSyntaxTalvero;
  CComBSTR m_text;
  LPCOLESTR m_prefix = kDefaultPrefix;  // follows m_syntax; never copied or persisted
  TvFormulaNullTreatmentEnum m_nullTreatment = tvTreatNullAsException;

  static constexpr LPCOLESTR kDefaultPrefix = u"@";
  static constexpr LPCOLESTR kSqlPrefix = u"%";
};
