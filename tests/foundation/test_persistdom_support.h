// What the document-road tests share: documents that are saved to text and parsed again, a
// test class persisted on the document road (TestNode: a name, two object members, a VARIANT
// and a list of objects), its registration, and a scripted serialization context.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "foundation/ispersistxmlcontentreferenceimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "support/xmldoc.h"
#include "xmldom/xmldom.h"

namespace persistdom_test {

using quodex::test::Narrow;
using quodex::test::Text;
using quodex::test::XmlDoc;

// ---------------------------------------------------------------------------------------------
// The test class.

// {6B0C3E5A-41D2-4E0B-9A51-1C7D2E8F4A01}
inline constexpr IID IID_ITestNode = {0x6B0C3E5A, 0x41D2, 0x4E0B, {0x9A, 0x51, 0x1C, 0x7D, 0x2E, 0x8F, 0x4A, 0x01}};
// {6B0C3E5B-41D2-4E0B-9A51-1C7D2E8F4A01}
inline constexpr CLSID CLSID_TestNode = {0x6B0C3E5B, 0x41D2, 0x4E0B, {0x9A, 0x51, 0x1C, 0x7D, 0x2E, 0x8F, 0x4A, 0x01}};

}  // namespace persistdom_test

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Equals reports its answer through pvbEquals and its status through the return value, so a caller
// has to look at both, as CTestNode::SameObject does.
QX_INTERFACE ITestNode : IUnknown {
  STDMETHOD(Clone)(VARIANT_BOOL deep, ITestNode** ppClone) PURE;
  STDMETHOD(Equals)(ITestNode* other, VARIANT_BOOL* pvbEquals) PURE;
};
#pragma GCC diagnostic pop
QX_DECLARE_IID(ITestNode, persistdom_test::IID_ITestNode)

namespace persistdom_test {

// Both directions of persistence go through PersistDom, which its load flag steers. The data
// members are public, so tests set up a node and read it back directly. The two static counters
// are shared by all nodes in the process, so a test has to compare them with a value taken
// beforehand or reset them first.
class ATL_NO_VTABLE CTestNode : public CComObjectRootEx<CComMultiThreadModel>,
                                public CComCoClass<CTestNode, &CLSID_TestNode>,
                                public ITestNode,
                                public ISXmlSerializableImpl<CTestNode>,
                                public ISPersistXmlContentReferenceImpl<CTestNode, ITestNode> {
 public:
  DM_DECLARE_CLASS_NAME(TestNode)

  BEGIN_COM_MAP(CTestNode)
    COM_INTERFACE_ENTRY(ITestNode)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(ISPersistXmlContentReference)
  END_COM_MAP()

  CTestNode() { ++live; }
  // The destructor runs when the last reference goes, so a live count that stays above its earlier
  // value means something still holds a node.
  ~CTestNode() { --live; }

  // A new node made directly (not through the COM runtime).
  static CComPtr<ITestNode> Make(const OLECHAR* name = nullptr) {
    // CreateInstance hands back an object with a reference count of zero. The smart pointer below
    // takes the first reference, and the raw pointer is usable only while that reference lasts.
    CComObject<CTestNode>* node = nullptr;
    EXPECT_EQ(CComObject<CTestNode>::CreateInstance(&node), S_OK);
    CComPtr<ITestNode> held(node);
    node->name = name;
    return held;
  }
  // The cast is unchecked: the interface pointer must come from a CTestNode. Null stays null.
  static CTestNode* Of(ITestNode* node) { return static_cast<CTestNode*>(node); }
  // This overload asks the object itself, so null or an object of another class gives nullptr. The
  // reference taken by the query is dropped on return; the caller's own reference must keep the
  // node alive while the raw pointer is used.
  static CTestNode* Of(IUnknown* object) {
    CComPtr<ITestNode> node;
    if (object != nullptr) object->QueryInterface(IID_ITestNode, reinterpret_cast<void**>(&node));
    return node ? Of(node.p) : nullptr;
  }

  // A shallow clone shares child and second with the original, while a deep one clones each of
  // them through CloneOf, which calls back here. The recursion keeps no record of visited nodes,
  // so a deep clone needs an object graph without cycles. The scripted results and the call count
  // are not carried over: the clone starts with S_OK, S_OK and 0.
  STDMETHOD(Clone)(VARIANT_BOOL deep, ITestNode** ppClone) override {
    if (ppClone == nullptr) return E_POINTER;
    CComPtr<ITestNode> clone = Make(name);
    CTestNode* c = Of(clone.p);
    c->child = deep ? CloneOf(child) : child;
    c->second = deep ? CloneOf(second) : second;
    c->value = value;
    // This copies the list of pointers, so even a deep clone shares its items with the original.
    c->items = items;
    *ppClone = clone.Detach();
    return S_OK;
  }

  // Equal names and equal object members (compared the same way).
  STDMETHOD(Equals)(ITestNode* other, VARIANT_BOOL* pvbEquals) override {
    if (pvbEquals == nullptr) return E_POINTER;
    // Counting comes before the scripted result, so a call made to fail still counts; only a call
    // with a null pvbEquals does not.
    ++equalsCalls;
    // On this path pvbEquals is left untouched, whether the scripted code is a failure or a
    // success code such as S_FALSE.
    if (equalsResult != S_OK) return equalsResult;
    CTestNode* o = other != nullptr ? Of(other) : nullptr;
    // The value and the items take no part: two nodes that differ only there are equal. The chain
    // stops at the first difference, so with unequal names no child is compared and the children's
    // equalsCalls stay as they were.
    const bool same = o != nullptr && DMBstr::IsEqual(name, o->name) && SameObject(child, o->child) &&
                      SameObject(second, o->second);
    *pvbEquals = same ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    using namespace _xml_util;
    // The adapter refers to the member vector itself, so reading the container fills items
    // directly.
    Items adapter(items);
    if (load) {
      // The load is counted before the first read, so it shows that loading began, not that it
      // completed.
      ++loads;
      ReadString(element, u"Name", &name);
      ReadObject(element, u"Child", &child, nullptr, context);
      ReadObject(element, u"Second", &second, nullptr, context);
      ReadVariant(element, u"Value", &value, nullptr, context);
      ReadContainer(element, u"Items", u"Item", adapter, context);
      return S_OK;
    }
    // A scripted failure returns before anything is written, so this method leaves the element as
    // it got it. Success codes such as S_FALSE do not stop the save.
    if (FAILED(saveResult)) return saveResult;
    WriteVersion(element, kPersistVersion, context);
    WriteString(element, u"Name", name, context);
    WriteObject(element, u"Child", child.p, context);
    WriteObject(element, u"Second", second.p, context);
    // Only VT_EMPTY is left out; a VT_NULL value is still written.
    if (value.vt != VT_EMPTY) WriteVariant(element, u"Value", value, context);
    if (!items.empty()) WriteContainer(element, u"Items", u"Item", adapter, context);
    return S_OK;
  }

  CComBSTR name;
  CComPtr<IUnknown> child;
  CComPtr<IUnknown> second;
  CComVariant value;
  std::vector<CComPtr<IUnknown>> items;
  HRESULT saveResult = S_OK;
  HRESULT equalsResult = S_OK;
  int equalsCalls = 0;

  static inline std::atomic<int> live{0};
  static inline std::atomic<int> loads{0};

 private:
  // Lets the container helpers walk the item vector without knowing its type. It keeps a
  // reference, so it must not outlive the vector; PersistDom makes one on the stack for each call.
  class Items : public _xml_util::CXmlSerializableContainer {
   public:
    explicit Items(std::vector<CComPtr<IUnknown>>& items) : items_(items) {}
    size_t Count() override { return items_.size(); }
    void Clear() override { items_.clear(); }
    void ReadItem(IXMLDOMElement* item, ISPersistXmlContext* context) override {
      // The result is appended even when it is null, so a null item keeps its position in the
      // list.
      CComPtr<IUnknown> object;
      _xml_util::ReadObjectElement(item, &object, nullptr, context);
      items_.push_back(object);
    }
    void WriteItem(IXMLDOMElement* item, ISPersistXmlContext* context, size_t index) override {
      CComPtr<ISPersistXml> persist;
      // at() checks the index before the unchecked access that follows it. A null item, or one
      // without ISPersistXml, leaves persist null, and that null is passed on to be written.
      if (items_.at(index)) items_[index]->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist));
      _xml_util::WriteObjectElement(item, persist, context);
    }

   private:
    std::vector<CComPtr<IUnknown>>& items_;
  };

  // Only TestNodes are cloned. Null comes back as null, and an object of another class comes back
  // itself, shared between original and clone.
  static CComPtr<IUnknown> CloneOf(IUnknown* object) {
    CTestNode* node = Of(object);
    if (node == nullptr) return object;
    CComPtr<ITestNode> clone;
    node->Clone(VARIANT_TRUE, &clone);
    return CComPtr<IUnknown>(clone.p);
  }

  // Identity is tried first, which also settles two nulls as the same. After that both sides must
  // be TestNodes, so a null against an object, or two different foreign objects, are unequal.
  static bool SameObject(IUnknown* a, IUnknown* b) {
    if (AtlIsSameObject(a, b)) return true;
    CTestNode* na = Of(a);
    CTestNode* nb = Of(b);
    if (na == nullptr || nb == nullptr) return false;
    // Starting from VARIANT_FALSE matters when Equals is scripted to return S_FALSE: that counts
    // as success but writes nothing, and the nodes then compare as different.
    VARIANT_BOOL equal = VARIANT_FALSE;
    CComPtr<ITestNode> ib;
    b->QueryInterface(IID_ITestNode, reinterpret_cast<void**>(&ib));
    return SUCCEEDED(na->Equals(ib, &equal)) && equal != VARIANT_FALSE;
  }
};

// Puts CTestNode into the process class table and, optionally, registers the ProgID
// "TalveroReports.TestNode.<version>" for it in the (temporary) registry.
class TestNodeClass {
 public:
  // Registration lasts as long as this object: the constructor enters the factory in the class
  // table and the destructor takes it out again.
  TestNodeClass() {
    auto* factory = new CComObjectNoLock<CComClassFactory>();
    factory->SetVoid(reinterpret_cast<void*>(&CTestNode::_CreatorClass::CreateInstance));
    // A new factory has no references yet. This one belongs to factory_ and is given back in the
    // destructor.
    factory->AddRef();
    factory_ = factory;
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestNode, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  ~TestNodeClass() {
    // A zero cookie means there is no registration to undo. Revoking comes before the release so
    // that the class table stops offering the factory first.
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
    factory_->Release();
  }
  // A copy would revoke the same cookie and release the same reference a second time.
  TestNodeClass(const TestNodeClass&) = delete;
  TestNodeClass& operator=(const TestNodeClass&) = delete;

  // The caller passes the full ProgID with its version. The function returns void because
  // ASSERT_EQ can only be used in such a function. The key is not removed here.
  static void RegisterProgId(const std::u16string& progId) {
    HKEY key = nullptr;
    const std::u16string path = progId + u"\\CLSID";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
    OLECHAR text[64];
    StringFromGUID2(CLSID_TestNode, text, 64);
    // REG_SZ data is sized in bytes with its terminator: a GUID text has 38 characters, so this
    // gives (38 + 1) * 2 = 78.
    const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(OLECHAR));
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes), 0);
    RegCloseKey(key);
  }

 private:
  IUnknown* factory_ = nullptr;
  DWORD cookie_ = 0;
};

// A factory that makes TestNodes for the type "TalveroReports.TestNode" and records its calls.
class ATL_NO_VTABLE CTestFactory : public CComObjectRootEx<CComMultiThreadModel>, public ISPersistXmlObjectFactory {
 public:
  BEGIN_COM_MAP(CTestFactory)
    COM_INTERFACE_ENTRY(ISPersistXmlObjectFactory)
  END_COM_MAP()

  static CComPtr<ISPersistXmlObjectFactory> Make(CTestFactory** out = nullptr) {
    CComObject<CTestFactory>* f = nullptr;
    EXPECT_EQ(CComObject<CTestFactory>::CreateInstance(&f), S_OK);
    CComPtr<ISPersistXmlObjectFactory> held(f);
    // The raw pointer given out carries no reference of its own; it is good only while the
    // returned smart pointer or another holder keeps the factory.
    if (out != nullptr) *out = f;
    return held;
  }

  STDMETHOD(CreateObject)(BSTR bsProgID, BSTR bsVersion, REFIID riid, void** ppObject) override {
    if (ppObject == nullptr) return E_POINTER;
    *ppObject = nullptr;
    // The call is logged before any outcome is decided, so refused calls appear too. A null
    // version reads "TalveroReports.TestNode|(null)", which keeps it apart from an empty one.
    calls.push_back(Text(bsProgID) + u"|" + (bsVersion != nullptr ? Text(bsVersion) : u"(null)"));
    if (result != S_OK) return result;
    if (Text(bsProgID) != u"TalveroReports.TestNode") return CLASS_E_CLASSNOTAVAILABLE;
    // The temporary from Make holds the node until the query has added the caller's reference. If
    // riid is not supported, the node is destroyed at the end of this statement.
    return CTestNode::Make()->QueryInterface(riid, ppObject);
  }

  HRESULT result = S_OK;
  std::vector<std::u16string> calls;
};

// A context whose every answer a test sets. Ids: objectId for every object (0: none);
// contentId for GetContentId. It records the calls the library makes.
class ATL_NO_VTABLE CScriptedContext : public CComObjectRootEx<CComMultiThreadModel>, public ISPersistXmlContext {
 public:
  BEGIN_COM_MAP(CScriptedContext)
    COM_INTERFACE_ENTRY(ISPersistXmlContext)
  END_COM_MAP()

  static CComPtr<ISPersistXmlContext> Make(CScriptedContext** out, LONG flags = 0) {
    CComObject<CScriptedContext>* c = nullptr;
    EXPECT_EQ(CComObject<CScriptedContext>::CreateInstance(&c), S_OK);
    CComPtr<ISPersistXmlContext> held(c);
    c->flags = flags;
    *out = c;
    return held;
  }

  // The slots named Unused have no scripted answer, so library code that calls one gets E_NOTIMPL.
  STDMETHOD(Unused1)() override { return E_NOTIMPL; }
  STDMETHOD(GetObjectId)(IUnknown*, LONG* pId) override {
    *pId = objectId;
    return S_OK;
  }
  STDMETHOD(LookupObject)(LONG id, IUnknown** ppObject) override {
    *ppObject = nullptr;
    // The search runs in order of registration, so with a repeated id the first object wins. An
    // unknown id is not an error: it gives S_FALSE and null.
    for (auto& [key, object] : registered) {
      if (key == id) return object.CopyTo(ppObject);
    }
    return S_FALSE;
  }
  STDMETHOD(RegisterObject)(LONG id, IUnknown* pObject) override {
    // The id is recorded even when keepObjects is false; a later lookup of it then finds nothing.
    registeredIds.push_back(id);
    if (keepObjects) registered.emplace_back(id, pObject);
    return S_OK;
  }
  STDMETHOD(Unused5)() override { return E_NOTIMPL; }
  STDMETHOD(Unused6)() override { return E_NOTIMPL; }
  STDMETHOD(Unused7)() override { return E_NOTIMPL; }
  STDMETHOD(Unused8)() override { return E_NOTIMPL; }
  STDMETHOD(Unused9)() override { return E_NOTIMPL; }
  STDMETHOD(Unused10)() override { return E_NOTIMPL; }
  STDMETHOD(Unused11)() override { return E_NOTIMPL; }
  STDMETHOD(Unused12)() override { return E_NOTIMPL; }
  STDMETHOD(Unused13)() override { return E_NOTIMPL; }
  STDMETHOD(Unused14)() override { return E_NOTIMPL; }
  STDMETHOD(Unused15)() override { return E_NOTIMPL; }
  STDMETHOD(Unused16)() override { return E_NOTIMPL; }
  // The flags are stored even when flagsResult is a failure code, so a test can tell whether the
  // caller respects the code.
  STDMETHOD(GetFlags)(LONG* pFlags) override {
    *pFlags = flags;
    return flagsResult;
  }
  STDMETHOD(Unused18)() override { return E_NOTIMPL; }
  STDMETHOD(Unused19)() override { return E_NOTIMPL; }
  // With no factory set this gives S_OK and a null pointer, so success alone does not mean there
  // is a factory.
  STDMETHOD(GetObjectFactory)(ISPersistXmlObjectFactory** ppFactory) override { return factory.CopyTo(ppFactory); }
  STDMETHOD(GetContentId)(IUnknown*, LONG* pId) override {
    *pId = contentId;
    return S_OK;
  }
  STDMETHOD(LookupContent)(LONG id, IUnknown** ppContent) override {
    *ppContent = nullptr;
    for (auto& [key, object] : contents) {
      if (key == id) return object.CopyTo(ppContent);
    }
    return S_FALSE;
  }
  STDMETHOD(RegisterContent)(LONG id, IUnknown* pContent) override {
    registeredContentIds.push_back(id);
    if (keepObjects) contents.emplace_back(id, pContent);
    return S_OK;
  }
  STDMETHOD(GetVersion)(BSTR* pbsVersion) override {
    *pbsVersion = nullptr;
    return version.CopyTo(pbsVersion);
  }
  STDMETHOD(SetVersion)(BSTR bsVersion) override {
    ++setVersionCalls;
    version = bsVersion;
    return S_OK;
  }

  LONG flags = 0;
  HRESULT flagsResult = S_OK;
  LONG objectId = 0;
  LONG contentId = 0;
  bool keepObjects = true;
  CComBSTR version;
  int setVersionCalls = 0;
  CComPtr<ISPersistXmlObjectFactory> factory;
  std::vector<LONG> registeredIds;
  std::vector<LONG> registeredContentIds;
  std::vector<std::pair<LONG, CComPtr<IUnknown>>> registered;
  std::vector<std::pair<LONG, CComPtr<IUnknown>>> contents;
};

// Runs a value operation and gives the code it raised (S_OK when it raised nothing).
inline HRESULT Raised(const std::function<void()>& operation) {
  // Only _com_error is turned into a code; any other exception passes through to the test
  // framework.
  try {
    operation();
    return S_OK;
  } catch (const _com_error& e) {
    return e.Error();
  }
}

}  // namespace persistdom_test
