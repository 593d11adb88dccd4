// IVDMDocumentImpl: the document header that every document carries. A document class derives
// from it with its own dual interface I (IVDMDocument or one derived from it) and chains its
// element map (DM_ELEMENT_CHAIN(DocumentBase)).
//
// The header holds RemoteID and Name (texts), UID (a property bag made on first read), Options
// (flags of TvDocumentOptionsEnum, kept as a plain number that nothing checks) and Timestamp
// (a VARIANT of any type). Copy and compare run over them in the order Name, RemoteID, UID,
// Options, Timestamp; texts compare with case, the timestamp by VariantUtil::AreEqual.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/copyorcomparesteps.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/persistdom.h"
#include "foundation/sax_util.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

struct IVDMDocumentImplData {
  CComBSTR m_remoteID;
  CComBSTR m_name;
  CComPtr<IVDMPropertyBag> m_uid;  // made on first read
  LONG m_options = 0;
  CComVariant m_timestamp;
};

template <class T, class I>
class ATL_NO_VTABLE IVDMDocumentImpl
    : public Cloneable<T, IDispatchImpl<I, &__uuidof(I), &LIBID_TalveroReportsQuodexLib, 12, 0>, IVDMDocument>,
      public IVDMDocumentImplData {
 public:
  using DocumentBase = IVDMDocumentImpl;

  DM_BEGIN_ELEMENT_MAP(IVDMDocumentImpl)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"RemoteID", m_remoteID, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"UID", m_uid)
    DM_ELEMENT_ENTRY(u"Options", m_options, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENTRY(u"Timestamp", m_timestamp, _sax_util::g_SAXVariantSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMDocument.
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_RemoteID)(BSTR* pVal) override { return DMGetText(m_remoteID, pVal); }
  STDMETHOD(put_RemoteID)(BSTR newVal) override { return m_remoteID.AssignBSTR(newVal); }
  STDMETHOD(get_UID)(IVDMPropertyBag** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_uid, CLSID_PropertyBag, u"PropertyBag", ppVal);
  }
  STDMETHOD(put_UID)(IVDMPropertyBag* newVal) override {
    m_uid = newVal;
    return S_OK;
  }
  STDMETHOD(get_Options)(LONG* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = m_options;
    return S_OK;
  }
  STDMETHOD(put_Options)(LONG newVal) override {
    m_options = newVal;
    return S_OK;
  }
  STDMETHOD(get_Timestamp)(VARIANT* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    ::VariantInit(pVal);
    return ::VariantCopy(pVal, &m_timestamp);
  }
  STDMETHOD(put_Timestamp)(VARIANT newVal) override { return m_timestamp.Copy(&newVal); }

  DM_RESERVED_METHODS(3)

 protected:
  // The header's part of a copy into other; the first failing put or clone ends it.
  HRESULT CopyDocument(IVDMDocument* other, BOOL deep) {
    DMCopySteps copy(deep);
    copy.Put(other, &IVDMDocument::put_Name, m_name.m_str)
        .Put(other, &IVDMDocument::put_RemoteID, m_remoteID.m_str)
        .Child(other, &IVDMDocument::put_UID, m_uid.p)
        .Put(other, &IVDMDocument::put_Options, m_options)
        .Put(other, &IVDMDocument::put_Timestamp, static_cast<VARIANT>(m_timestamp));
    return copy.Result();
  }

  // The header's part of a comparison with other; *equal becomes VARIANT_FALSE at the first
  // difference. UID is read through both getters, so an absent bag is made on either side.
  HRESULT CompareDocument(IVDMDocument* other, VARIANT_BOOL* equal) {
    DMCompareSteps compare(equal);
    compare.Text(m_name, other, &IVDMDocument::get_Name, DMBstr::caseSensitive)
        .Text(m_remoteID, other, &IVDMDocument::get_RemoteID, DMBstr::caseSensitive)
        .Children(static_cast<IVDMDocument*>(Derived()), &IVDMDocument::get_UID, other, &IVDMDocument::get_UID)
        .Value<LONG>(m_options, other, &IVDMDocument::get_Options);
    HRESULT hr = compare.Result();
    if (hr != S_OK || *equal == VARIANT_FALSE) return hr;
    CComVariant theirs;
    if (FAILED(hr = other->get_Timestamp(&theirs))) return hr;
    if (!VariantUtil::AreEqual(m_timestamp, theirs)) *equal = VARIANT_FALSE;
    return S_OK;
  }

  // Document road: the header's children after the version attribute, in their order. A load
  // releases the bag before reading its element; a missing element reads as empty or 0.
  void PersistDocumentDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    using namespace _xml_util;
    if (load) {
      ReadString(element, u"Name", &m_name);
      ReadString(element, u"RemoteID", &m_remoteID);
      ReadObjectMember(element, u"UID", m_uid, context);
      ReadLong(element, u"Options", &m_options);
      ReadVariant(element, u"Timestamp", &m_timestamp, nullptr, context);
      return;
    }
    WriteVersion(element, kPersistVersion, context);
    WriteString(element, u"Name", m_name, context);
    WriteString(element, u"RemoteID", m_remoteID, context);
    WriteObject(element, u"UID", static_cast<IUnknown*>(m_uid.p), context);
    WriteLong(element, u"Options", m_options);
    WriteVariant(element, u"Timestamp", m_timestamp, context);
  }

  void ReleaseDocument() noexcept {
    m_timestamp.Clear();
    m_uid.Release();
    m_name.Empty();
    m_remoteID.Empty();
  }

 private:
  T* Derived() noexcept { return static_cast<T*>(this); }
};
