// IVDMDirectoryItemImpl: what directory items and connection directory items share. A server
// offers its data sources as a tree of such items (servers, folders, services, reports,
// connections, cubes); an item holds its children and knows no parent. The library fetches
// nothing: which items exist, IsLeaf and ChildrenFetched are whatever the caller sets.
//
//   class ATL_NO_VTABLE CDMThing
//       : public CDMObjectRoot<CDMThing>, ...,
//         public IVDMDirectoryItemImpl<CDMThing, IVDMThing>, ... {
//     HRESULT CopyOrCompare(IVDMDirectoryItem* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
//       ... the checks, then CopyOrCompareDirectoryItem(this, other, deep, equal, mode) ...
//     }
//     HRESULT PersistDom(IXMLDOMElement* e, BOOL load, ISPersistXmlContext* c) {
//       PersistDirectoryItemDom(e, load, c);  // the version attribute and the shared children
//       ...
//     }
//     DM_BEGIN_ELEMENT_MAP(CDMThing)
//       DM_ELEMENT_CHAIN(DirectoryItemBase)
//     DM_END_ELEMENT_MAP()
//   };
//
// The shared members, in this order on both roads: Type, Name, UID (a property bag, made on
// first read), UserName, Password (in clear in memory, persisted only scrambled), IsLeaf,
// Children (a DirectoryItems list, made on first read), ChildrenFetched. The bodies of the
// shared copy, compare and document-road operations are in dmconnectiondirectoryitem.cpp.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/sax_util.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

struct IVDMDirectoryItemImplData {
  TvDirectoryItemTypeEnum m_type = tvDirectoryItemTypeUnknown;
  CComBSTR m_name;
  CComPtr<IVDMPropertyBag> m_uid;  // made on first read
  CComBSTR m_userName;
  CComBSTR m_password;  // in clear; persisted only scrambled
  bool m_isLeaf = false;
  CComPtr<IVDMDirectoryItems> m_children;  // made on first read
  bool m_childrenFetched = false;

  // The shared members of a copy (onto other through its puts; UID and Children shared by a
  // shallow copy, cloned by a deep one, NULL when never made) or of a comparison (self's and
  // the other's getters: Type, Name with case, UID by content, UserName and Password with
  // case, IsLeaf, Children by content, ChildrenFetched). The arguments were checked by the
  // caller; a comparison that finds a difference sets *equal to VARIANT_FALSE.
  HRESULT CopyOrCompareDirectoryItem(IVDMDirectoryItem* self, IVDMDirectoryItem* other, BOOL deep,
                                     VARIANT_BOOL* equal, int mode);

  // The document road: saving writes the version attribute "2", then "Type" (its tag text;
  // "Unknown" for a value the map does not name), "Name", "UID", "UserName", "Password"
  // (scrambled), "IsLeaf", "Children", "ChildrenFetched"; a child never made is written as no
  // object. Loading reads them back: an unknown or missing "Type" gives 0, each child is
  // dropped first and the one read kept only when it answers the member's interface.
  void PersistDirectoryItemDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);
};

template <class T, class I, const IID* piid = &__uuidof(I)>
class ATL_NO_VTABLE IVDMDirectoryItemImpl
    : public Cloneable<T, IDispatchImpl<I, piid, &LIBID_TalveroReportsQuodexLib, 12, 0>, IVDMDirectoryItem>,
      public IVDMDirectoryItemImplData {
 public:
  using DirectoryItemBase = IVDMDirectoryItemImpl;

  DM_BEGIN_ELEMENT_MAP(IVDMDirectoryItemImpl)
    DM_ELEMENT_ENUM(u"Type", m_type, _xml_util::g_DirectoryItemTypeEnumTagMap)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT(u"UID", m_uid)
    DM_ELEMENT_ENTRY(u"UserName", m_userName, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Password", m_password, _sax_util::g_SAXAtlEncryptedBSTRSerializer)
    DM_ELEMENT_ENTRY(u"IsLeaf", m_isLeaf, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_OBJECT(u"Children", m_children)
    DM_ELEMENT_ENTRY(u"ChildrenFetched", m_childrenFetched, _sax_util::g_SAXBoolSerializer)
  DM_END_ELEMENT_MAP()

  // IVDMDirectoryItem. The type is stored without a check.
  STDMETHOD(get_Type)(TvDirectoryItemTypeEnum* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = m_type;
    return S_OK;
  }
  STDMETHOD(put_Type)(TvDirectoryItemTypeEnum newVal) override {
    m_type = newVal;
    return S_OK;
  }
  STDMETHOD(get_Name)(BSTR* pVal) override { return DMGetText(m_name, pVal); }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_UserName)(BSTR* pVal) override { return DMGetText(m_userName, pVal); }
  STDMETHOD(put_UserName)(BSTR newVal) override { return m_userName.AssignBSTR(newVal); }
  STDMETHOD(get_Password)(BSTR* pVal) override { return DMGetText(m_password, pVal); }
  STDMETHOD(put_Password)(BSTR newVal) override { return m_password.AssignBSTR(newVal); }
  STDMETHOD(get_IsLeaf)(VARIANT_BOOL* pVal) override { return DMGetFlag(m_isLeaf, pVal); }
  STDMETHOD(put_IsLeaf)(VARIANT_BOOL newVal) override {
    m_isLeaf = newVal != VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(get_ChildrenFetched)(VARIANT_BOOL* pVal) override { return DMGetFlag(m_childrenFetched, pVal); }
  STDMETHOD(put_ChildrenFetched)(VARIANT_BOOL newVal) override {
    m_childrenFetched = newVal != VARIANT_FALSE;
    return S_OK;
  }

  // Made empty on first read; a failure to make them is wrapped as "... - PropertyBag" or
  // "... - DirectoryItems". A put replaces the held child; NULL makes the next read make a
  // fresh one.
  STDMETHOD(get_UID)(IVDMPropertyBag** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_uid, CLSID_PropertyBag, u"PropertyBag", ppVal);
  }
  STDMETHOD(put_UID)(IVDMPropertyBag* newVal) override {
    m_uid = newVal;
    return S_OK;
  }
  STDMETHOD(get_Children)(IVDMDirectoryItems** ppVal) override {
    return DM_GET_CHILD_MADE_ON_FIRST_READ(m_children, CLSID_DirectoryItems, u"DirectoryItems", ppVal);
  }
  STDMETHOD(put_Children)(IVDMDirectoryItems* newVal) override {
    m_children = newVal;
    return S_OK;
  }

  DM_RESERVED_METHODS(10)
};
