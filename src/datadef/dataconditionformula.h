// DataConditionFormula: a small formula (syntax, text, null treatment) with which a report
// overrides one fixed option of its owner at run time. Owners keep their formulas in the
// condition-formula maps (ivdmdataconditionformulasimpl.h).
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDataConditionFormula
    : public CDMObjectRoot<CDataConditionFormula>,
      public CComCoClass<CDataConditionFormula, &CLSID_DataConditionFormula>,
      public Cloneable<CDataConditionFormula,
                       IDispatchImpl<IVDMDataConditionFormula, &IID_IVDMDataConditionFormula,
                                     &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMDataConditionFormula>,
      public ITVSAXEventHandlerImpl<CDataConditionFormula>,
      public ITVXmlSerializeImpl<CDataConditionFormula>,
      public ISXmlSerializableImpl<CDataConditionFormula>,
      public ISupportErrorInfoImpl<&IID_IVDMDataConditionFormula>,
      public IVDMObjectImpl<CDataConditionFormula, IVDMDataConditionFormula> {
 public:
  DM_DECLARE_CLASS_NAME(DataConditionFormula)
  DM_DECLARE_REGISTRY(DataConditionFormula, 301)
  DECLARE_AGGREGATABLE(CDataConditionFormula)

  BEGIN_COM_MAP(CDataConditionFormula)
    COM_INTERFACE_ENTRY(IVDMDataConditionFormula)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // Syntax, Text, FormulaNullTreatment in this order, through the other's getters (compare:
  // the text case-sensitively, NULL equal to empty) or puts (copy). The depth changes nothing.
  HRESULT CopyOrCompare(IVDMDataConditionFormula* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, then "Syntax" and "FormulaNullTreatment" as tag texts around
  // "Text". Loading keeps the current syntax and treatment for a missing or unknown text; a
  // missing "Text" empties the text.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDataConditionFormula)
    DM_ELEMENT_ENUM(u"Syntax", m_syntax, _xml_util::g_FormulaSyntaxEnumTagMap)
    DM_ELEMENT_ENTRY(u"Text", m_text, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENUM(u"FormulaNullTreatment", m_nullTreatment, _xml_util::g_FormulaNullTreatmentEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMDataConditionFormula. The values are not range-checked; Text hands out the text as
  // held (an empty text stays empty, NULL stays NULL).
  STDMETHOD(get_Syntax)(TvFormulaSyntaxEnum* pVal) override;
  STDMETHOD(put_Syntax)(TvFormulaSyntaxEnum newVal) override;
  STDMETHOD(get_Text)(BSTR* pVal) override;
  STDMETHOD(put_Text)(BSTR newVal) override;
  STDMETHOD(get_FormulaNullTreatment)(TvFormulaNullTreatmentEnum* pVal) override;
  STDMETHOD(put_FormulaNullTreatment)(TvFormulaNullTreatmentEnum newVal) override;

 protected:
  CComBSTR m_text;
  TvFormulaSyntaxEnum m_syntax = tvFormulaSyntaxTalvero;
  TvFormulaNullTreatmentEnum m_nullTreatment = tvTreatNullAsException;
};
