// SummaryInfo: the document properties of a report (title, subject, author, keywords,
// comments) and whether a preview image is saved with it. The library only stores, copies,
// compares and persists them; callers create and hold the object themselves.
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

class ATL_NO_VTABLE CDMSummaryInfo
    : public CDMObjectRoot<CDMSummaryInfo>,
      public CComCoClass<CDMSummaryInfo, &CLSID_SummaryInfo>,
      public Cloneable<CDMSummaryInfo,
                       IDispatchImpl<IVDMSummaryInfo, &IID_IVDMSummaryInfo, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMSummaryInfo>,
      public ITVSAXEventHandlerImpl<CDMSummaryInfo>,
      public ITVXmlSerializeImpl<CDMSummaryInfo>,
      public ISXmlSerializableImpl<CDMSummaryInfo>,
      public IVDMObjectImpl<CDMSummaryInfo, IVDMSummaryInfo> {
 public:
  DM_DECLARE_CLASS_NAME(SummaryInfo)
  DM_DECLARE_REGISTRY(SummaryInfo, 301)
  DECLARE_AGGREGATABLE(CDMSummaryInfo)

  BEGIN_COM_MAP(CDMSummaryInfo)
    COM_INTERFACE_ENTRY(IVDMSummaryInfo)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // The six members in the order of the element map: the texts with case (NULL equals empty),
  // the flag by truth value. Copy puts them into the other; the depth changes nothing.
  HRESULT CopyOrCompare(IVDMSummaryInfo* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, the five texts, then "IsSavingWithPreview" as "true" or
  // "false" (missing: false).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMSummaryInfo)
    DM_ELEMENT_ENTRY(u"Title", m_title, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Subject", m_subject, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Author", m_author, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Keywords", m_keywords, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Comments", m_comments, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"IsSavingWithPreview", m_isSavingWithPreview, _sax_util::g_SAXBoolSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMSummaryInfo. The text getters give NULL for an empty text.
  STDMETHOD(get_Title)(BSTR* pVal) override { return DMGetText(m_title, pVal); }
  STDMETHOD(put_Title)(BSTR newVal) override { return m_title.AssignBSTR(newVal); }
  STDMETHOD(get_Subject)(BSTR* pVal) override { return DMGetText(m_subject, pVal); }
  STDMETHOD(put_Subject)(BSTR newVal) override { return m_subject.AssignBSTR(newVal); }
  STDMETHOD(get_Author)(BSTR* pVal) override { return DMGetText(m_author, pVal); }
  STDMETHOD(put_Author)(BSTR newVal) override { return m_author.AssignBSTR(newVal); }
  STDMETHOD(get_Keywords)(BSTR* pVal) override { return DMGetText(m_keywords, pVal); }
  STDMETHOD(put_Keywords)(BSTR newVal) override { return m_keywords.AssignBSTR(newVal); }
  STDMETHOD(get_Comments)(BSTR* pVal) override { return DMGetText(m_comments, pVal); }
  STDMETHOD(put_Comments)(BSTR newVal) override { return m_comments.AssignBSTR(newVal); }
  STDMETHOD(get_IsSavingWithPreview)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_IsSavingWithPreview)(VARIANT_BOOL newVal) override;

 protected:
  CComBSTR m_title;
  CComBSTR m_subject;
  CComBSTR m_author;
  CComBSTR m_keywords;
  CComBSTR m_comments;
  bool m_isSavingWithPreview = false;
};
