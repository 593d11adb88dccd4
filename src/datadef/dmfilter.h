// Filter: a named record or group selection in two forms, the parsed one (FilterItems: field
// range items joined by operator items, in textual order) and the free text the user typed.
// The two are not kept in step. Its text joins the texts of its items, each followed by one
// blank; a filter without items gives its free text instead. The library never evaluates it.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMFilter
    : public CDMObjectRoot<CDMFilter>,
      public CComCoClass<CDMFilter, &CLSID_Filter>,
      public Cloneable<CDMFilter, IDispatchImpl<IVDMFilter, &IID_IVDMFilter, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMFilter>,
      public ITVSAXEventHandlerImpl<CDMFilter>,
      public ITVXmlSerializeImpl<CDMFilter>,
      public ISXmlSerializableImpl<CDMFilter>,
      public IVDMObjectImpl<CDMFilter, IVDMFilter> {
 public:
  DM_DECLARE_CLASS_NAME(Filter)
  DM_DECLARE_REGISTRY(Filter, 301)
  DECLARE_AGGREGATABLE(CDMFilter)

  BEGIN_COM_MAP(CDMFilter)
    COM_INTERFACE_ENTRY(IVDMFilter)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Members in order: Name and FreeEditingText (case-sensitive, NULL equal to empty),
  // FilterItems (ObjectsEqual of both lists read through their getters, so both then hold
  // one; a deep copy clones it, a shallow one shares it), FormulaNullTreatment.
  HRESULT CopyOrCompare(IVDMFilter* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute, then "Name", "FreeEditingText", "FilterItems"
  // (object; a load releases the held list first and leaves none without the element),
  // "FormulaNullTreatment" (tag text; missing or unknown keeps the treatment).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMFilter)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"FreeEditingText", m_freeEditingText, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"FilterItems", m_filterItems)
    DM_ELEMENT_ENUM(u"FormulaNullTreatment", m_formulaNullTreatment, _xml_util::g_FormulaNullTreatmentEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMFilter. FilterItems is stored as passed (NULL included) and made empty on first read;
  // FormulaNullTreatment is stored unchecked.
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_FilterItems)(IVDMFilterItems** pVal) override;
  STDMETHOD(put_FilterItems)(IVDMFilterItems* newVal) override;
  STDMETHOD(get_FreeEditingText)(BSTR* pVal) override { return DMGetText(m_freeEditingText, pVal); }
  STDMETHOD(put_FreeEditingText)(BSTR newVal) override { return m_freeEditingText.AssignBSTR(newVal); }
  // BuildFilterText with locale 0 and tvFieldDisplayNameFormula, and with the caller's type
  // and locale.
  STDMETHOD(ComputeText)(BSTR* pbsText) override;
  STDMETHOD(DisplayText)(TvFieldDisplayNameTypeEnum DisplayNameType, KpLocale Locale, BSTR* pbsText) override;
  STDMETHOD(get_FormulaNullTreatment)(TvFormulaNullTreatmentEnum* pVal) override;
  STDMETHOD(put_FormulaNullTreatment)(TvFormulaNullTreatmentEnum newVal) override;
  DM_RESERVED_METHODS(8)

 protected:
  // Without a held list (none is made here) or with an empty one: FreeEditingText (NULL when
  // empty). Otherwise each item's text (its ComputeText for tvFieldDisplayNameFormula, else
  // its DisplayText of the type and locale) followed by one blank. A failing item call is
  // raised with the item's error information; a NULL item gives E_UNEXPECTED naming its index.
  HRESULT BuildFilterText(LCID locale, TvFieldDisplayNameTypeEnum displayNameType, BSTR* pbsText);

  CComBSTR m_name;
  CComBSTR m_freeEditingText;
  CComPtr<IVDMFilterItems> m_filterItems;  // made on first read
  TvFormulaNullTreatmentEnum m_formulaNullTreatment = tvTreatNullAsException;
};
