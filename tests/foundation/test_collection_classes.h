// The classes the collection tests run on: a test item (a name, a number and an optional nested
// collection) and the test collection built from the collection template exactly as the
// library's collections are. The interfaces come from testcoll.idl.
#pragma once

#include <atomic>
#include <initializer_list>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmobjectroot.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablevector.h"
#include "internal_i.h"
#include "testcoll_i.h"
#include "xmldom/xmldom.h"

namespace collection_test {

class ATL_NO_VTABLE CTestItem
    : public CDMObjectRoot<CTestItem>,
      public CComCoClass<CTestItem, &CLSID_TestItem>,
      public Cloneable<CTestItem, IDispatchImpl<ITestItem, &IID_ITestItem, &LIBID_QxTestCollectionLib, 1, 0>,
                       ITestItem>,
      public ITVSAXEventHandlerImpl<CTestItem>,
      public ITVXmlSerializeImpl<CTestItem>,
      public ISXmlSerializableImpl<CTestItem>,
      public IVDMObjectImpl<CTestItem, ITestItem> {
 public:
  DM_DECLARE_CLASS_NAME(TestItem)

  BEGIN_COM_MAP(CTestItem)
    COM_INTERFACE_ENTRY(ITestItem)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  CTestItem() { ++live; }
  ~CTestItem() { --live; }

  // Name (with case), Number, then Children (ObjectsEqual; cloned with the same depth).
  HRESULT CopyOrCompare(ITestItem* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
    HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
    if (hr != S_OK) return hr;
    if (mode == kCompare) {
      ++compareCalls;
      if (FAILED(compareResult)) return compareResult;
      CComBSTR name;
      LONG number = 0;
      CComPtr<ITestItems> children;
      if (FAILED(hr = other->get_Name(&name)) || FAILED(hr = other->get_Number(&number)) ||
          FAILED(hr = other->get_Children(&children)))
        return hr;
      if (!DMBstr::IsEqual(m_name, name) || m_number != number || !ObjectsEqual<ITestItems>(m_children, children))
        *equal = VARIANT_FALSE;
      return S_OK;
    }
    if (FAILED(copyResult)) return copyResult;
    if (FAILED(hr = other->put_Name(m_name)) || FAILED(hr = other->put_Number(m_number))) return hr;
    CComPtr<ITestItems> children(m_children);
    if (deep && children) {
      children.Release();
      if (FAILED(hr = m_children->Clone(VARIANT_TRUE, &children))) return hr;
    }
    return other->put_Children(children);
  }

  // Document road: the version, then "Name", "Number" and the nested object "Children".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    using namespace _xml_util;
    if (load) {
      ReadString(element, u"Name", &m_name);
      ReadLong(element, u"Number", &m_number);
      CComPtr<IUnknown> children;
      ReadObject(element, u"Children", &children, nullptr, context);
      m_children.Release();
      if (children) children->QueryInterface(IID_ITestItems, reinterpret_cast<void**>(&m_children));
    } else {
      WriteVersion(element, kPersistVersion, context);
      WriteString(element, u"Name", m_name, context);
      WriteLong(element, u"Number", m_number);
      WriteObject(element, u"Children", static_cast<IUnknown*>(m_children.p), context);
    }
    return S_OK;
  }

  // Streaming road: "Name", "Number", then the nested object "Children".
  DM_BEGIN_ELEMENT_MAP(CTestItem)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_ENTRY(u"Number", m_number, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_OBJECT(u"Children", m_children)
  DM_END_ELEMENT_MAP()

  STDMETHOD(get_Name)(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    return m_name.CopyTo(pVal);
  }
  STDMETHOD(put_Name)(BSTR newVal) override { return m_name.AssignBSTR(newVal); }
  STDMETHOD(get_Number)(LONG* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = m_number;
    return S_OK;
  }
  STDMETHOD(put_Number)(LONG newVal) override {
    m_number = newVal;
    return S_OK;
  }
  STDMETHOD(get_Children)(ITestItems** ppVal) override { return m_children.CopyTo(ppVal); }
  STDMETHOD(put_Children)(ITestItems* newVal) override {
    m_children = newVal;
    return S_OK;
  }

  CComBSTR m_name;
  LONG m_number = 0;
  CComPtr<ITestItems> m_children;
  HRESULT compareResult = S_OK;  // a failure here makes this item's comparisons fail
  HRESULT copyResult = S_OK;     // and this its copies (so its Clone)

  static inline std::atomic<int> live{0};
  static inline std::atomic<int> compareCalls{0};
};

// The test collection, in the two forms of FindIndexOf.
template <DMFindIndexOf Find>
class ATL_NO_VTABLE CTestItemsT
    : public CDMObjectRoot<CTestItemsT<Find>>,
      public CComCoClass<CTestItemsT<Find>, &CLSID_TestItems>,
      public CloneableCollection<CTestItemsT<Find>,
                                 IDMComPtrCollectionDispatchImpl<ITestItem, ITestItems, &IID_ITestItems,
                                                                 &LIBID_QxTestCollectionLib, 1, 0>,
                                 ITestItems, ITestItem, Find>,
      public ITVSAXEventHandlerImpl<CTestItemsT<Find>>,
      public ITVXmlSerializeImpl<CTestItemsT<Find>>,
      public ISXmlSerializableImpl<CTestItemsT<Find>>,
      public IVDMObjectImpl<CTestItemsT<Find>, ITestItems> {
 public:
  DM_DECLARE_CLASS_NAME(TestItems)

  BEGIN_COM_MAP(CTestItemsT)
    COM_INTERFACE_ENTRY(ITestItems)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Version "2", no container element, one element "TestItem" per item; the same name on the
  // streaming road.
  DM_COLLECTION_PERSIST_DOM(nullptr, u"TestItem")
  DM_COLLECTION_ELEMENT_MAP(CTestItemsT, u"TestItem")
};

using CTestItems = CTestItemsT<DMFindIndexOf::ByValue>;
using CTestItemsByIdentity = CTestItemsT<DMFindIndexOf::ByIdentity>;

// A new object of class C with one reference, as interface I; the implementation through impl.
template <class C, class I>
CComPtr<I> Make(C** impl = nullptr) {
  CComObject<C>* object = nullptr;
  if (FAILED(CComObject<C>::CreateInstance(&object))) return nullptr;
  CComPtr<I> result(static_cast<I*>(object));
  if (impl != nullptr) *impl = object;
  return result;
}

inline CComPtr<ITestItem> MakeItem(LPCOLESTR name, LONG number = 0, CTestItem** impl = nullptr) {
  CComPtr<ITestItem> item = Make<CTestItem, ITestItem>(impl);
  if (item) {
    CComBSTR text(name);
    item->put_Name(text);
    item->put_Number(number);
  }
  return item;
}

template <class C = CTestItems>
CComPtr<ITestItems> MakeItems(std::initializer_list<ITestItem*> items = {}) {
  CComPtr<ITestItems> coll = Make<C, ITestItems>();
  if (coll)
    for (ITestItem* item : items) coll->Add(item);
  return coll;
}

// The object factory of the tests' documents: it makes test items and test collections by
// their ProgIDs (whatever the version) and nothing else.
class ATL_NO_VTABLE CTestObjectFactory : public CComObjectRootEx<CComMultiThreadModel>,
                                         public ISPersistXmlObjectFactory {
 public:
  BEGIN_COM_MAP(CTestObjectFactory)
    COM_INTERFACE_ENTRY(ISPersistXmlObjectFactory)
  END_COM_MAP()

  STDMETHOD(CreateObject)(BSTR bsProgID, BSTR /*bsVersion*/, REFIID riid, void** ppObject) override {
    if (ppObject == nullptr) return E_POINTER;
    *ppObject = nullptr;
    ++created;
    CComPtr<IUnknown> object;
    if (DMBstr::IsEqual(bsProgID, CTestItem::ProgIDText())) {
      object = Make<CTestItem, ITestItem>().p;
    } else if (DMBstr::IsEqual(bsProgID, CTestItems::ProgIDText())) {
      object = Make<CTestItems, ITestItems>().p;
    } else {
      --created;
      return CLASS_E_CLASSNOTAVAILABLE;
    }
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(riid, ppObject);
  }

  int created = 0;
};

inline CComPtr<ISPersistXmlObjectFactory> MakeFactory(CTestObjectFactory** impl = nullptr) {
  return Make<CTestObjectFactory, ISPersistXmlObjectFactory>(impl);
}

}  // namespace collection_test
