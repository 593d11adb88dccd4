// SpecifiedGroupOptions: a group whose groups are the filters the user specifies
// (SpecifiedValueFilters), one group per filter; the records that no filter selects are merged
// into one group named UnspecifiedValuesName ("Others" by default), discarded, or kept in
// groups of their own (UnspecifiedValuesType).
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "datadef/dmgroupoptions.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class CDMSpecifiedGroupOptionsData {
 protected:
  CComBSTR m_unspecifiedValuesName;  // string resource 101 when made
  TvUnspecifiedValuesTypeEnum m_unspecifiedValuesType = tvUnspecifiedValuesTypeMergeValues;
  CComPtr<IVDMFilters> m_specifiedValueFilters;  // made on first read
};

class ATL_NO_VTABLE CDMSpecifiedGroupOptions
    : public CDMObjectRoot<CDMSpecifiedGroupOptions>,
      public CComCoClass<CDMSpecifiedGroupOptions, &CLSID_SpecifiedGroupOptions>,
      public IVDMGroupOptionsImpl<CDMSpecifiedGroupOptions, IVDMSpecifiedGroupOptions>,
      public CDMSpecifiedGroupOptionsData,
      public ITVSAXEventHandlerImpl<CDMSpecifiedGroupOptions>,
      public ITVXmlSerializeImpl<CDMSpecifiedGroupOptions>,
      public ISXmlSerializableImpl<CDMSpecifiedGroupOptions>,
      public IVDMObjectImpl<CDMSpecifiedGroupOptions, IVDMGroupOptions> {
 public:
  DM_DECLARE_CLASS_NAME(SpecifiedGroupOptions)
  DM_DECLARE_REGISTRY(SpecifiedGroupOptions, 301)
  DECLARE_AGGREGATABLE(CDMSpecifiedGroupOptions)

  BEGIN_COM_MAP(CDMSpecifiedGroupOptions)
    COM_INTERFACE_ENTRY(IVDMSpecifiedGroupOptions)
    COM_INTERFACE_ENTRY(IVDMGroupOptions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The name of the unspecified values: string resource 101 in locale 0 (NULL when empty).
  HRESULT FinalConstruct() noexcept;

  // Only with other specified options (a comparison with another kind is FALSE, a copy into one
  // E_NOINTERFACE): the formulas, the name (compared case-sensitively, NULL equal to empty), the
  // type, then the filters. A copy puts the held list (NULL, the same list, or its deep clone);
  // a comparison reads both lists through their getters, so that both objects then hold one.
  HRESULT CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The base's children, then "UnspecifiedValuesName", "UnspecifiedValuesType" (its tag text)
  // and "SpecifiedValueFilters" (no object when no list is held; saving makes none). Loading
  // replaces the name by the element's text, so a missing element leaves an empty name.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // The streaming road resets nothing: a member whose element does not come keeps its value.
  DM_BEGIN_ELEMENT_MAP(CDMSpecifiedGroupOptions)
    DM_ELEMENT_CHAIN(GroupOptionsBase)
    DM_ELEMENT_ENTRY(u"UnspecifiedValuesName", m_unspecifiedValuesName, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENUM(u"UnspecifiedValuesType", m_unspecifiedValuesType, _xml_util::g_UnspecifiedValuesTypeEnumTagMap)
    DM_ELEMENT_OBJECT(u"SpecifiedValueFilters", m_specifiedValueFilters)
  DM_END_ELEMENT_MAP()

  // IVDMSpecifiedGroupOptions. The name getter gives NULL for an empty name; the type is stored
  // without a range check. The filter list is made on first read (a failed creation is
  // reported with the context "Filters"); a put stores the list as given (NULL allowed).
  STDMETHOD(get_UnspecifiedValuesName)(BSTR* pVal) override;
  STDMETHOD(put_UnspecifiedValuesName)(BSTR newVal) override;
  STDMETHOD(get_UnspecifiedValuesType)(TvUnspecifiedValuesTypeEnum* pVal) override;
  STDMETHOD(put_UnspecifiedValuesType)(TvUnspecifiedValuesTypeEnum newVal) override;
  STDMETHOD(get_SpecifiedValueFilters)(IVDMFilters** ppVal) override;
  STDMETHOD(put_SpecifiedValueFilters)(IVDMFilters* newVal) override;
};
