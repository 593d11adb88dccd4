// Alert: a named condition of a report, given as a filter, with a switch that says whether it
// can be triggered, and the message shown when it is: a fixed text and a formula whose text may
// embed parts in braces. The library never evaluates the condition or the formula; it lists
// the brace-enclosed parts of the formula's text (ParseMessageFormula). Alerts stand in the
// Alerts collection (vdmalerts.h).
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMAlert
    : public CDMObjectRoot<CVDMAlert>,
      public CComCoClass<CVDMAlert, &CLSID_Alert>,
      public Cloneable<CVDMAlert, IDispatchImpl<IVDMAlert, &IID_IVDMAlert, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMAlert>,
      public ITVSAXEventHandlerImpl<CVDMAlert>,
      public ITVXmlSerializeImpl<CVDMAlert>,
      public ISXmlSerializableImpl<CVDMAlert>,
      public ISupportErrorInfoImpl<&IID_IVDMAlert>,
      public IVDMObjectImpl<CVDMAlert, IVDMAlert> {
 public:
  DM_DECLARE_CLASS_NAME(Alert)
  DM_DECLARE_REGISTRY(Alert, 301)
  DECLARE_NOT_AGGREGATABLE(CVDMAlert)

  BEGIN_COM_MAP(CVDMAlert)
    COM_INTERFACE_ENTRY(IVDMAlert)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Name, Enable, ConditionFilter, Message, MessageFormula in this order. Compare: the texts
  // with case (NULL equals empty), the flag by truth value, the filter and the formula of both
  // sides through their getters by ObjectsEqual. Copy: the filter and the formula are shared
  // by a shallow copy and cloned by a deep one (NULL stays NULL).
  HRESULT CopyOrCompare(IVDMAlert* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, "Name", "Enable" ("true" or "false"; missing: false),
  // "ConditionFilter", "Message", "MessageFormula". A load drops the held filter and formula
  // and keeps what it reads, if anything.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMAlert)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Enable", m_enable, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_OBJECT(u"ConditionFilter", m_conditionFilter)
    DM_ELEMENT_ENTRY(u"Message", m_message, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"MessageFormula", m_messageFormula)
  DM_END_ELEMENT_MAP()

  // IVDMAlert. The filter and the formula are plain pointers: the getters hand out what is
  // held (NULL included) and never make one.
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_Enable)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_Enable)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ConditionFilter)(IVDMFilter** ppVal) override { return m_conditionFilter.CopyTo(ppVal); }
  STDMETHOD(put_ConditionFilter)(IVDMFilter* newVal) override;
  STDMETHOD(get_Message)(BSTR* pVal) override { return DMGetText(m_message, pVal); }
  STDMETHOD(put_Message)(BSTR newVal) override { return m_message.AssignBSTR(newVal); }
  STDMETHOD(get_MessageFormula)(IVDMFormulaField** ppVal) override { return m_messageFormula.CopyTo(ppVal); }
  STDMETHOD(put_MessageFormula)(IVDMFormulaField* newVal) override;

  // The parts of the formula's text between "{" and the next "}", in order, duplicates kept:
  // braces neither nest nor escape, an empty pair adds nothing, an opening brace without a
  // closing one ends the scan. Without a formula: S_OK and NULL. A list that cannot be made is
  // named "Strings"; a failing read of the text or Add of the list is returned as it came.
  STDMETHOD(ParseMessageFormula)(IVDMStrings** ppVal) override;

 protected:
  CComBSTR m_name;
  bool m_enable = true;
  CComPtr<IVDMFilter> m_conditionFilter;
  CComBSTR m_message;
  CComPtr<IVDMFormulaField> m_messageFormula;
};
