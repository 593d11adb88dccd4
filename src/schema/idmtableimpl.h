// IVDMTableImpl: what tables, procedures and command tables share. A class derives from it
// with its own dual interface I (IVDMTable or one derived from it):
//
//   class ATL_NO_VTABLE CDMThing
//       : public CDMObjectRoot<CDMThing>,
//         public CComCoClass<CDMThing, &CLSID_Thing>,
//         public IVDMTableImpl<CDMThing, IVDMThing>, ... {
//     HRESULT CopyOrCompare(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
//       CComPtr<IVDMThing> thing;
//       HRESULT hr = CopyOrCompareTable(other, deep, equal, mode, thing);
//       if (!thing) return hr;          // refused, failed, found a difference or another class
//       ... the class's own members ...
//     }
//     HRESULT PersistDom(IXMLDOMElement* e, BOOL load, ISPersistXmlContext* c) {
//       PersistTableDom(e, load, c);    // the version attribute and the shared children
//       ... the class's own children ...
//     }
//     DM_BEGIN_ELEMENT_MAP(CDMThing)
//       DM_ELEMENT_CHAIN(TableBase)
//       ... the class's own entries ...
//     DM_END_ELEMENT_MAP()
//   };
//
// The shared members are Name, Description, Alias, QualifiedName (texts) and ConnectionInfo,
// DataFields ("Fields") and Attributes (children made empty on first read), in that order on
// both roads. Names, aliases and qualified names compare ignoring case, descriptions with case,
// children by content. Other objects refer to a table by its alias only; nothing checks that an
// alias is unique.
#pragma once

#include <type_traits>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/persistdom.h"
#include "foundation/sax_util.h"
#include "foundation/xml_util.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

struct IVDMTableImplData {
  CComBSTR m_description;
  CComBSTR m_name;
  CComBSTR m_alias;
  CComBSTR m_qualifiedName;
  CComPtr<IVDMConnectionInfo> m_connectionInfo;  // made on first read
  CComPtr<IVDMFields> m_dataFields;              // made on first read
  CComPtr<IVDMPropertyBag> m_attributes;         // made on first read
};

template <class T, class I, const IID* piid = &__uuidof(I)>
class ATL_NO_VTABLE IVDMTableImpl : public Cloneable<T, IDispatchImpl<I, piid, &LIBID_TalveroReportsQuodexLib, 12, 0>, IVDMTable>,
                                    public IVDMTableImplData {
 public:
  using TableBase = IVDMTableImpl;

  DM_BEGIN_ELEMENT_MAP(IVDMTableImpl)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Description", m_description, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Alias", m_alias, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"QualifiedName", m_qualifiedName, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"ConnectionInfo", m_connectionInfo)
    DM_ELEMENT_OBJECT(u"Fields", m_dataFields)
    DM_ELEMENT_OBJECT(u"Attributes", m_attributes)
  DM_END_ELEMENT_MAP()

  // IVDMTable. Object members: a put replaces the held child (NULL empties it, so that the next
  // read makes a fresh one) and checks nothing.
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_Description)(BSTR* pVal) override { return DMGetText(m_description, pVal); }
  STDMETHOD(put_Description)(BSTR newVal) override { return m_description.AssignBSTR(newVal); }
  STDMETHOD(get_Alias)(BSTR* pVal) override { return DMGetText(m_alias, pVal); }
  STDMETHOD(put_Alias)(BSTR newVal) override { return m_alias.AssignBSTR(newVal); }
  STDMETHOD(get_QualifiedName)(BSTR* pVal) override { return DMGetText(m_qualifiedName, pVal); }
  STDMETHOD(put_QualifiedName)(BSTR newVal) override { return m_qualifiedName.AssignBSTR(newVal); }

  // A failure to make the child is wrapped as "... - ConnectionInfo" / "... - Fields".
  STDMETHOD(get_ConnectionInfo)(IVDMConnectionInfo** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_connectionInfo, CLSID_ConnectionInfo, u"ConnectionInfo", ppVal);
  }
  STDMETHOD(put_ConnectionInfo)(IVDMConnectionInfo* newVal) override {
    m_connectionInfo = newVal;
    return S_OK;
  }
  STDMETHOD(get_DataFields)(IVDMFields** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_dataFields, CLSID_Fields, u"Fields", ppVal);
  }
  STDMETHOD(put_DataFields)(IVDMFields* newVal) override {
    m_dataFields = newVal;
    return S_OK;
  }

  // A failure to make the bag is handed back as it is, without error information.
  STDMETHOD(get_Attributes)(IVDMPropertyBag** ppVal) override {
    if (!m_attributes) {
      CComPtr<IVDMPropertyBag> bag;
      const HRESULT hr = ::CoCreateInstance(CLSID_PropertyBag, nullptr, CLSCTX_ALL, IID_IVDMPropertyBag,
                                            reinterpret_cast<void**>(&bag));
      if (FAILED(hr)) return hr;
      m_attributes = bag;
    }
    if (ppVal == nullptr) return E_POINTER;
    return m_attributes.CopyTo(ppVal);
  }
  STDMETHOD(put_Attributes)(IVDMPropertyBag* newVal) override {
    m_attributes = newVal;
    return S_OK;
  }

  DM_RESERVED_METHOD(1, S_OK)

 protected:
  // The checks of every CopyOrCompare, the other object as the class's interface K, and the
  // shared members. typed receives the other object as K only when the class goes on with its
  // own members; it stays NULL when the arguments are refused, the other object lacks K (a copy
  // then gives E_NOINTERFACE and changes nothing, a comparison gives false), a step failed or
  // a difference was found. A plain table takes the other object as passed.
  template <class K>
  HRESULT CopyOrCompareTable(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode, CComPtr<K>& typed) {
    typed.Release();
    HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
    if (hr != S_OK) return hr;
    CComPtr<K> narrowed;
    if constexpr (std::is_same_v<K, IVDMTable>) {
      narrowed = other;
    } else if (FAILED(other->QueryInterface(__uuidof(K), reinterpret_cast<void**>(&narrowed))) || !narrowed) {
      if (mode == CloneableUtil::kCopy) return E_NOINTERFACE;
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    hr = mode == CloneableUtil::kCopy ? CopyTable(other, deep) : CompareTable(other, equal);
    if (Continues(hr, equal, mode)) typed = narrowed;
    return hr;
  }

  // Whether the steps after one that answered hr go on.
  static bool Continues(HRESULT hr, const VARIANT_BOOL* equal, int mode) noexcept {
    return hr == S_OK && (mode == CloneableUtil::kCopy || *equal != VARIANT_FALSE);
  }

  // Both sides' children through their own getters (which make missing ones), by content.
  template <class C, class A, class B>
  static HRESULT CompareChildren(A* self, HRESULT (STDMETHODCALLTYPE A::*getMine)(C**), B* other,
                                 HRESULT (STDMETHODCALLTYPE B::*getTheirs)(C**), VARIANT_BOOL* equal) {
    CComPtr<C> mine;
    CComPtr<C> theirs;
    HRESULT hr = (self->*getMine)(&mine);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = (other->*getTheirs)(&theirs))) return hr;
    if (!CloneableUtil::ObjectsEqual<C>(mine, theirs)) *equal = VARIANT_FALSE;
    return S_OK;
  }

  // A text of the other object, through its getter, against this object's member.
  template <class B>
  static HRESULT CompareText(BSTR mine, B* other, HRESULT (STDMETHODCALLTYPE B::*get)(BSTR*), int options,
                             VARIANT_BOOL* equal) {
    CComBSTR theirs;
    const HRESULT hr = (other->*get)(&theirs);
    if (FAILED(hr)) return hr;
    if (!DMBstr::IsEqual(mine, theirs, options)) *equal = VARIANT_FALSE;
    return S_OK;
  }

  // The document road: saving writes the version attribute "2" and the children "Name",
  // "Description", "Alias", "QualifiedName", "ConnectionInfo", "Fields", "Attributes" (a child
  // never made is written as no object); loading reads them (the version is not consulted),
  // releasing each child first and keeping the one read only when it answers the member's
  // interface.
  void PersistTableDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    using namespace _xml_util;
    if (load) {
      ReadString(element, u"Name", &m_name);
      ReadString(element, u"Description", &m_description);
      ReadString(element, u"Alias", &m_alias);
      ReadString(element, u"QualifiedName", &m_qualifiedName);
      ReadChild(element, u"ConnectionInfo", m_connectionInfo, context);
      ReadChild(element, u"Fields", m_dataFields, context);
      ReadChild(element, u"Attributes", m_attributes, context);
      return;
    }
    WriteVersion(element, kPersistVersion, context);
    WriteString(element, u"Name", m_name, context);
    WriteString(element, u"Description", m_description, context);
    WriteString(element, u"Alias", m_alias, context);
    WriteString(element, u"QualifiedName", m_qualifiedName, context);
    WriteObject(element, u"ConnectionInfo", static_cast<IUnknown*>(m_connectionInfo.p), context);
    WriteObject(element, u"Fields", static_cast<IUnknown*>(m_dataFields.p), context);
    WriteObject(element, u"Attributes", static_cast<IUnknown*>(m_attributes.p), context);
  }

  template <class C>
  static void ReadChild(IXMLDOMElement* element, const OLECHAR* name, CComPtr<C>& member,
                        ISPersistXmlContext* context) {
    member.Release();
    CComPtr<IUnknown> read;
    _xml_util::ReadObject(element, name, &read, nullptr, context);
    if (read) read->QueryInterface(__uuidof(C), reinterpret_cast<void**>(&member));
  }

 private:
  HRESULT CopyTable(IVDMTable* other, BOOL deep) {
    HRESULT hr;
    if (FAILED(hr = other->put_Name(m_name))) return hr;
    if (FAILED(hr = other->put_Description(m_description))) return hr;
    if (FAILED(hr = other->put_Alias(m_alias))) return hr;
    if (FAILED(hr = other->put_QualifiedName(m_qualifiedName))) return hr;
    CComPtr<IVDMConnectionInfo> info;
    if (FAILED(hr = DMChildForCopy<IVDMConnectionInfo>(m_connectionInfo, deep, info))) return hr;
    if (FAILED(hr = other->put_ConnectionInfo(info))) return hr;
    CComPtr<IVDMFields> fields;
    if (FAILED(hr = DMChildForCopy<IVDMFields>(m_dataFields, deep, fields))) return hr;
    if (FAILED(hr = other->put_DataFields(fields))) return hr;
    CComPtr<IVDMPropertyBag> bag;
    if (FAILED(hr = DMChildForCopy<IVDMPropertyBag>(m_attributes, deep, bag))) return hr;
    return other->put_Attributes(bag);
  }

  HRESULT CompareTable(IVDMTable* other, VARIANT_BOOL* equal) {
    IVDMTable* self = static_cast<IVDMTable*>(static_cast<T*>(this));
    const int ignoreCase = DMBstr::caseInsensitive;
    HRESULT hr = CompareText(m_name, other, &IVDMTable::get_Name, ignoreCase, equal);
    if (!Continues(hr, equal, CloneableUtil::kCompare)) return hr;
    hr = CompareText(m_description, other, &IVDMTable::get_Description, DMBstr::caseSensitive, equal);
    if (!Continues(hr, equal, CloneableUtil::kCompare)) return hr;
    hr = CompareText(m_alias, other, &IVDMTable::get_Alias, ignoreCase, equal);
    if (!Continues(hr, equal, CloneableUtil::kCompare)) return hr;
    hr = CompareText(m_qualifiedName, other, &IVDMTable::get_QualifiedName, ignoreCase, equal);
    if (!Continues(hr, equal, CloneableUtil::kCompare)) return hr;
    hr = CompareChildren<IVDMConnectionInfo>(self, &IVDMTable::get_ConnectionInfo, other,
                                             &IVDMTable::get_ConnectionInfo, equal);
    if (!Continues(hr, equal, CloneableUtil::kCompare)) return hr;
    hr = CompareChildren<IVDMFields>(self, &IVDMTable::get_DataFields, other, &IVDMTable::get_DataFields, equal);
    if (!Continues(hr, equal, CloneableUtil::kCompare)) return hr;
    return CompareChildren<IVDMPropertyBag>(self, &IVDMTable::get_Attributes, other, &IVDMTable::get_Attributes,
                                            equal);
  }
};
