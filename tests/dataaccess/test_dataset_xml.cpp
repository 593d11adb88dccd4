// XMLDataSet: comparisons and copies through the outside objects' own Equals and Clone, both XML
// roads through real text with a test XML data object of this file, refused objects of another
// kind, and the reserved methods.
#include <atomic>
#include <optional>
#include <string>

#include "objectfactory.h"
#include "persistcontext.h"
#include "saxreader.h"
#include "support/dispatch_call.h"
#include "support/xml_roads.h"
#include "test_batch_support.h"

namespace xdstest {
namespace {

using quodex::test::DispatchCall;
using quodex::test::Narrow;
using quodex::test::Text;
namespace roads = quodex::test::roads;

// The one name serves as class name, ProgID and streamed type name, and TestFactory::CreateObject
// matches against it. The streaming part of the refused-kind test spells it again as a narrow
// string, so the two have to change together.
constexpr const OLECHAR* kTestType = u"QuodexTest.XmlData";
// COM can create this class only while a TestXmlDataClass is registered for it.
constexpr CLSID kTestXmlDataClass = {0x5B0D43A1, 0x7C2E, 0x4F19, {0x9A, 0x61, 0x3E, 0x2D, 0x84, 0xC7, 0x10, 0x5F}};

// An outside XML data object: a text, equal by text, with its Clone calls counted. It persists
// as the attribute "Text" on the document road and the element "Text" on the streaming road;
// a "bare" one answers IXmlDataObject only.
class ATL_NO_VTABLE TestXmlData : public CComObjectRootEx<CComMultiThreadModel>,
                                  public IXmlDataObject,
                                  public ISPersistXml,
                                  public ITVXmlSerialize,
                                  public ITVSAXEventHandler {
 public:
  // The three persistence interfaces go through Persisting because their answer depends on the
  // instance's bare flag, which a fixed map entry cannot look at. The plain IXmlDataObject entry
  // stays first: ATL takes the object's IUnknown from the first entry.
  BEGIN_COM_MAP(TestXmlData)
    COM_INTERFACE_ENTRY(IXmlDataObject)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_FUNC(IID_ISPersistXml, 0, Persisting)
    COM_INTERFACE_ENTRY_FUNC(IID_ITVXmlSerialize, 0, Persisting)
    COM_INTERFACE_ENTRY_FUNC(IID_ITVSAXEventHandler, 0, Persisting)
  END_COM_MAP()

  static CComPtr<IXmlDataObject> Make(const OLECHAR* text, bool bare = false) {
    // CreateInstance hands back an object with a reference count of zero. The CComPtr built on
    // return takes the first reference, so nothing before it may AddRef and Release the object, or
    // it would delete itself.
    CComObject<TestXmlData>* object = nullptr;
    EXPECT_EQ(CComObject<TestXmlData>::CreateInstance(&object), S_OK);
    object->text = text;
    object->bare = bare;
    return CComPtr<IXmlDataObject>(object);
  }
  // An unchecked downcast: it holds only for pointers that came from this class, so the tests must
  // not pair a TestXmlData with another implementation of IXmlDataObject.
  static TestXmlData* From(IXmlDataObject* object) { return static_cast<TestXmlData*>(object); }

  // IDispatch: no type information; the library never calls through it.
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IXmlDataObject
  STDMETHOD(Clone)(VARIANT_BOOL, IXmlDataObject** ppVal) override {
    // The call is counted on the source, and the copy starts with its own count at zero. The copy
    // inherits the bare flag, so a clone of an object that cannot persist cannot persist either.
    // The deep flag is ignored because a text has nothing to share.
    ++cloneCalls;
    *ppVal = Make(text, bare).Detach();
    return S_OK;
  }
  STDMETHOD(CopyTo)(IXmlDataObject* target, VARIANT_BOOL) override {
    // Copies the text alone; the target keeps its own bare flag and clone count.
    From(target)->text = text;
    return S_OK;
  }
  // Reads through other at once, so the data set has to settle a missing object on either side
  // itself before it calls here.
  STDMETHOD(Equals)(IXmlDataObject* other, VARIANT_BOOL* pvbEquals) override {
    *pvbEquals = From(other)->text == text ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(get_ClassName)(BSTR* pbsClassName) override { return CComBSTR(kTestType).CopyTo(pbsClassName); }

  // ISPersistXml
  STDMETHOD(GetInterfaces)(ULONG* pCount, IID** ppIids) override {
    *pCount = 0;
    *ppIids = nullptr;
    return S_OK;
  }
  STDMETHOD(GetProgID)(BSTR* pbsProgID) override { return CComBSTR(kTestType).CopyTo(pbsProgID); }
  // Writes nothing but the text. The xsi:type that the round-trip test finds on the element
  // therefore comes from the caller, not from this object.
  STDMETHOD(Save)(IUnknown* pNode, LONG, ISPersistXmlContext*) override {
    CComPtr<IXMLDOMElement> element = roads::As<IXMLDOMElement>(pNode);
    return element->setAttribute(CComBSTR(u"Text"), CComVariant(text));
  }
  STDMETHOD(Load)(IUnknown* pNode, ISPersistXmlContext*) override {
    CComPtr<IXMLDOMElement> element = roads::As<IXMLDOMElement>(pNode);
    CComVariant value;
    // A missing attribute is reported by the DOM as S_FALSE with a VT_NULL value, which FAILED
    // does not catch. The type check is what turns it into an error and keeps bstrVal from being
    // read out of a variant that holds no string.
    if (FAILED(element->getAttribute(CComBSTR(u"Text"), &value)) || value.vt != VT_BSTR) return E_FAIL;
    text = value.bstrVal;
    return S_OK;
  }
  STDMETHOD(GetPersistVersion)(LONG* pVersion) override {
    *pVersion = 1;
    return S_OK;
  }

  // ITVXmlSerialize
  STDMETHOD(GetTypeName)(BSTR* pbsTypeName) override { return CComBSTR(kTestType).CopyTo(pbsTypeName); }
  STDMETHOD(GetVersion)(BSTR* pbsVersion) override { return CComBSTR(u"1").CopyTo(pbsVersion); }
  STDMETHOD(SetVersion)(BSTR) override { return S_OK; }
  STDMETHOD(Serialize)(ITVXmlWriter* pWriter, void* pArgument) override {
    return pWriter->WriteString(u"Text", text, pArgument, 0);
  }

  // ITVSAXEventHandler: the own element resets the text, "Text" is read as a string.
  STDMETHOD(StartElement)(LPCOLESTR path, ITVSAXAttributes*, LONG* pCode) override {
    // The path is relative to the object's own element, so that element itself arrives as an empty
    // path. For an object saved with the text "d" the sequence is "" (text cleared, code 0), then
    // "Text" (code 3), then StringValue with "d". Other paths give S_FALSE and leave the code
    // untouched.
    const std::u16string at(path);
    if (at.empty()) {
      // Clearing here means that an element without a "Text" child leaves an empty text rather
      // than the one held before the read.
      text.Empty();
      *pCode = 0;
      return S_OK;
    }
    if (at == u"Text") {
      *pCode = 3;
      return S_OK;
    }
    return S_FALSE;
  }
  STDMETHOD(EndElement)(LPCOLESTR) override { return S_OK; }
  STDMETHOD(ReservedEvent)(void*) override { return S_OK; }
  // StartElement asks for nothing but a string, so an object value, like the numeric, variant and
  // boolean ones below, is answered with an error instead of being dropped silently.
  STDMETHOD(ObjectValue)(LPCOLESTR, IUnknown*) override { return E_UNEXPECTED; }
  // The path needs no check, since "Text" is the one path for which StartElement requests a value.
  STDMETHOD(StringValue)(LPCOLESTR, LPCOLESTR value) override {
    text = value;
    return S_OK;
  }
  STDMETHOD(LongValue)(LPCOLESTR, LONG) override { return E_UNEXPECTED; }
  STDMETHOD(ULongValue)(LPCOLESTR, ULONG) override { return E_UNEXPECTED; }
  STDMETHOD(DoubleValue)(LPCOLESTR, DOUBLE) override { return E_UNEXPECTED; }
  STDMETHOD(VariantValue)(LPCOLESTR, VARIANT) override { return E_UNEXPECTED; }
  STDMETHOD(BoolValue)(LPCOLESTR, VARIANT_BOOL) override { return E_UNEXPECTED; }

  CComBSTR text;
  // Set by Make right after creation. Objects created through the class factory keep the default
  // and so can persist.
  bool bare = false;
  std::atomic<int> cloneCalls{0};

 private:
  // The persistence interfaces, unless the object is bare.
  static HRESULT Persisting(void* self, REFIID iid, void** ppv, DWORD_PTR) {
    auto* object = static_cast<TestXmlData*>(self);
    *ppv = nullptr;
    // Refusing here leaves IXmlDataObject and IDispatch available, as those have their own map
    // entries.
    if (object->bare) return E_NOINTERFACE;
    IUnknown* unk = nullptr;
    // Each interface is a separate base with its own vtable, so the pointer has to be cast through
    // exactly the requested one. Returning another base's pointer would make the caller run the
    // wrong methods.
    if (IsEqualIID(iid, IID_ISPersistXml)) unk = static_cast<ISPersistXml*>(object);
    if (IsEqualIID(iid, IID_ITVXmlSerialize)) unk = static_cast<ITVXmlSerialize*>(object);
    if (IsEqualIID(iid, IID_ITVSAXEventHandler)) unk = static_cast<ITVSAXEventHandler*>(object);
    if (unk == nullptr) return E_NOINTERFACE;
    // ATL passes on the result of a map function as it is, so the reference owed to the caller of
    // QueryInterface has to be taken here.
    unk->AddRef();
    *ppv = unk;
    return S_OK;
  }
};

// Puts TestXmlData into the process class table under kTestXmlDataClass while it lives.
class TestXmlDataClass {
 public:
  TestXmlDataClass() {
    auto* factory = new CComObjectNoLock<CComClassFactory>();
    // The factory calls this creator function whenever an instance is requested, so it has to be
    // set before the factory is registered.
    factory->SetVoid(reinterpret_cast<void*>(&CComCreator<CComObject<TestXmlData>>::CreateInstance));
    // A new ATL object starts at zero references. This one belongs to factory_ and is given back
    // in the destructor, apart from the reference that COM's class table holds.
    factory->AddRef();
    factory_ = factory;
    // REGCLS_MULTIPLEUSE lets one registration serve repeated creations; a document with both data
    // and schema already needs two. On failure the cookie stays 0 and the destructor has nothing
    // to revoke.
    EXPECT_EQ(CoRegisterClassObject(kTestXmlDataClass, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  ~TestXmlDataClass() {
    // Revoking comes first, so that COM can no longer hand out the factory when the last reference
    // held here is dropped.
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
    factory_->Release();
  }
  // A copy would revoke the same cookie and release the same reference a second time.
  TestXmlDataClass(const TestXmlDataClass&) = delete;
  TestXmlDataClass& operator=(const TestXmlDataClass&) = delete;

 private:
  IUnknown* factory_ = nullptr;
  DWORD cookie_ = 0;
};

// Makes the test objects by their type, everything else through the host's factory.
class ATL_NO_VTABLE TestFactory : public CComObjectRootEx<CComMultiThreadModel>, public ISPersistXmlObjectFactory {
 public:
  BEGIN_COM_MAP(TestFactory)
    COM_INTERFACE_ENTRY(ISPersistXmlObjectFactory)
  END_COM_MAP()

  static CComPtr<ISPersistXmlObjectFactory> Make() {
    CComObject<TestFactory>* factory = nullptr;
    EXPECT_EQ(CComObject<TestFactory>::CreateInstance(&factory), S_OK);
    // The host factory is in place before the object is handed out, because CreateObject uses it
    // without a check.
    EXPECT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory->host), S_OK);
    return CComPtr<ISPersistXmlObjectFactory>(factory);
  }

  STDMETHOD(CreateObject)(BSTR bsProgID, BSTR bsVersion, REFIID riid, void** ppObject) override {
    // The version is passed on for foreign types and ignored for the test type, which has a single
    // form. In both cases riid goes through unchanged, so a created object that lacks the wanted
    // interface is refused by the creation itself.
    if (Text(bsProgID) != kTestType) return host->CreateObject(bsProgID, bsVersion, riid, ppObject);
    return CoCreateInstance(kTestXmlDataClass, nullptr, CLSCTX_INPROC_SERVER, riid, ppObject);
  }

  CComPtr<ISPersistXmlObjectFactory> host;
};

// The null check comes first because the text is read straight from the object; a missing object
// then shows up as a readable value in a failed comparison.
std::u16string TextOf(IXmlDataObject* object) { return object != nullptr ? Text(TestXmlData::From(object)->text) : u"(null)"; }

class XMLDataSetTest : public datest::DataAccessTest {
 protected:
  void SetUp() override {
    DataAccessTest::SetUp();
    // The class is registered after the base SetUp and, in TearDown, revoked before the base
    // TearDown, so the registration lies wholly inside what the base prepares.
    testClass_.emplace();
  }
  void TearDown() override {
    testClass_.reset();
    DataAccessTest::TearDown();
  }

  // Both puts run even for null arguments, so an absent object is itself a value that the setters
  // must accept with S_OK.
  CComPtr<IVDMXMLDataSet> Make(IXmlDataObject* data, IXmlDataObject* schema) {
    CComPtr<IVDMXMLDataSet> set = Create<IVDMXMLDataSet>(CLSID_XMLDataSet);
    EXPECT_EQ(set->put_XMLData(data), S_OK);
    EXPECT_EQ(set->put_XMLSchema(schema), S_OK);
    return set;
  }

  // The document road with the test factory in the context.
  static HRESULT LoadDom(IUnknown* object, IXMLDOMElement* root) {
    // Objects nested in the document are made through the context's factory, and the host factory
    // by itself is not asked for the test type. That is why these tests use this helper rather
    // than a general loader.
    CComPtr<ISPersistXmlContext> context;
    EXPECT_EQ(quodex::host::CreatePersistXmlContext(0, TestFactory::Make(), &context), S_OK);
    return roads::As<ISPersistXml>(object)->Load(root, context);
  }

  static HRESULT LoadStream(IUnknown* object, const std::string& xml) {
    quodex::host::SaxReader reader(TestFactory::Make());
    return reader.Read(xml, roads::As<ITVSAXEventHandler>(object));
  }

 private:
  // Optional, so that construction and destruction can be tied to SetUp and TearDown instead of
  // the fixture's own lifetime.
  std::optional<TestXmlDataClass> testClass_;
};

TEST_F(XMLDataSetTest, ComparesByTheObjectsOwnEqualsWithNullsOnEitherSide) {
  struct Case {
    const char* what;
    const OLECHAR* data[2];  // nullptr: no object
    const OLECHAR* schema[2];
    bool equal;
  };
  const Case cases[] = {
      {"no data on both sides, equal schemas", {nullptr, nullptr}, {u"s", u"s"}, true},
      {"data on one side only", {u"d", nullptr}, {u"s", u"s"}, false},
      {"data on the other side only", {nullptr, u"d"}, {u"s", u"s"}, false},
      {"equal data, schemas differ", {u"d", u"d"}, {u"s", u"t"}, false},
      {"schema on one side only", {u"d", u"d"}, {u"s", nullptr}, false},
      {"nothing at all", {nullptr, nullptr}, {nullptr, nullptr}, true},
  };
  // Comparing in both directions puts a null once on the called object and once on its argument,
  // so a check made on one side alone would be noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto object = [](const OLECHAR* text) { return text != nullptr ? TestXmlData::Make(text) : nullptr; };
    // The two sets get separate objects even for the same text, so equality has to come from the
    // objects' Equals and cannot come from shared pointers.
    CComPtr<IVDMXMLDataSet> a = Make(object(c.data[0]), object(c.schema[0]));
    CComPtr<IVDMXMLDataSet> b = Make(object(c.data[1]), object(c.schema[1]));
    EXPECT_EQ(Equal(a, b), c.equal);
    EXPECT_EQ(Equal(b, a), c.equal);
  }
  CComPtr<IVDMXMLDataSet> set = Make(nullptr, nullptr);
  // A null out pointer is an error, while a property without an object reads as S_OK with a null
  // result.
  EXPECT_EQ(set->get_XMLData(nullptr), E_POINTER);
  CComPtr<IXmlDataObject> none;
  EXPECT_EQ(set->get_XMLSchema(&none), S_OK);
  EXPECT_FALSE(none);
  EXPECT_EQ(set->reserved5(), E_NOTIMPL);
  CComBSTR name;
  EXPECT_EQ(set->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.XMLDataSet");
}

TEST_F(XMLDataSetTest, ADeepCopyClonesEachPresentObjectOnceAShallowOneSharesThem) {
  CComPtr<IXmlDataObject> data = TestXmlData::Make(u"rows");
  CComPtr<IXmlDataObject> schema = TestXmlData::Make(u"columns");
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    // Both passes use the same two objects, so the counts start afresh: 0 calls are expected after
    // the shallow copy and 1 per object after the deep one.
    TestXmlData::From(data)->cloneCalls = 0;
    TestXmlData::From(schema)->cloneCalls = 0;
    CComPtr<IVDMXMLDataSet> source = Make(data, schema);
    CComPtr<IVDMXMLDataSet> clone;
    ASSERT_EQ(source->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &clone), S_OK);
    EXPECT_EQ(TestXmlData::From(data)->cloneCalls, deep ? 1 : 0);
    EXPECT_EQ(TestXmlData::From(schema)->cloneCalls, deep ? 1 : 0);
    CComPtr<IXmlDataObject> d, s;
    ASSERT_EQ(clone->get_XMLData(&d), S_OK);
    ASSERT_EQ(clone->get_XMLSchema(&s), S_OK);
    // Pointer identity tells the copies apart: the shallow clone returns the very object put in,
    // the deep one a different object that still compares equal.
    EXPECT_EQ(d == data, !deep);
    EXPECT_EQ(s == schema, !deep);
    EXPECT_TRUE(Equal(source, clone));
  }
  // A missing object is copied as NULL and cloned never.
  TestXmlData::From(schema)->cloneCalls = 0;
  // The target starts with data of its own, so the null read afterwards proves that CopyTo
  // overwrote it and did not merely skip the missing object.
  CComPtr<IVDMXMLDataSet> target = Make(data, schema);
  ASSERT_EQ(Make(nullptr, schema)->CopyTo(target, VARIANT_TRUE), S_OK);
  CComPtr<IXmlDataObject> d;
  ASSERT_EQ(target->get_XMLData(&d), S_OK);
  EXPECT_FALSE(d);
  EXPECT_EQ(TestXmlData::From(schema)->cloneCalls, 1);
}

TEST_F(XMLDataSetTest, TheObjectsComeBackOnBothRoads) {
  // The markup characters in the text check that both roads escape on writing and restore on
  // reading.
  CComPtr<IVDMXMLDataSet> source = Make(TestXmlData::Make(u"<rows> & more"), TestXmlData::Make(u"columns"));
  roads::Doc saved = roads::SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  auto data = saved.Children(u"XMLData");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(roads::Doc::Attribute(data[0], u"xsi:type"), kTestType);
  EXPECT_EQ(saved.Children(u"XMLSchema").size(), 1u);
  CComPtr<IVDMXMLDataSet> viaDom = Make(nullptr, nullptr);
  ASSERT_EQ(LoadDom(viaDom, saved.root), S_OK);
  EXPECT_TRUE(Equal(source, viaDom));

  std::string xml;
  ASSERT_EQ(roads::SaveStream(source, &xml), S_OK);
  // Begins with an old object and no schema, so the load has to replace one property and fill the
  // other.
  CComPtr<IVDMXMLDataSet> viaStream = Make(TestXmlData::Make(u"old"), nullptr);
  ASSERT_EQ(LoadStream(viaStream, xml), S_OK) << xml;
  EXPECT_TRUE(Equal(source, viaStream));
  CComPtr<IXmlDataObject> read;
  ASSERT_EQ(viaStream->get_XMLData(&read), S_OK);
  // Looks at the text itself, so the result does not rest on the test object's Equals alone.
  EXPECT_EQ(TextOf(read), u"<rows> & more");

  // Missing objects, and one that cannot persist itself, come back as no object.
  CComPtr<IVDMXMLDataSet> sparse = Make(TestXmlData::Make(u"bare", true), nullptr);
  roads::Doc sparseDoc = roads::SaveDom(sparse);
  ASSERT_EQ(sparseDoc.hr, S_OK);
  // Filled with "x" and "y" beforehand, as is the streamed target below; the nulls checked at the
  // end then show that loading cleared the old objects.
  CComPtr<IVDMXMLDataSet> sparseDom = Make(TestXmlData::Make(u"x"), TestXmlData::Make(u"y"));
  ASSERT_EQ(LoadDom(sparseDom, sparseDoc.root), S_OK);
  std::string sparseXml;
  ASSERT_EQ(roads::SaveStream(sparse, &sparseXml), S_OK);
  CComPtr<IVDMXMLDataSet> sparseStream = Make(TestXmlData::Make(u"x"), TestXmlData::Make(u"y"));
  ASSERT_EQ(LoadStream(sparseStream, sparseXml), S_OK) << sparseXml;
  for (IVDMXMLDataSet* back : {sparseDom.p, sparseStream.p}) {
    CComPtr<IXmlDataObject> d, s;
    ASSERT_EQ(back->get_XMLData(&d), S_OK);
    ASSERT_EQ(back->get_XMLSchema(&s), S_OK);
    EXPECT_FALSE(d);
    EXPECT_FALSE(s);
  }
}

TEST_F(XMLDataSetTest, AnObjectOfAnotherKindIsNeverKept) {
  // A document naming a class of another kind loads as no object.
  CComPtr<IVDMXMLDataSet> set = Make(TestXmlData::Make(u"d"), nullptr);
  // The type name is not the test type, so TestFactory passes the request to the host. The load as
  // a whole still reports S_OK, and the earlier object "d" is gone rather than kept.
  ASSERT_EQ(LoadDom(set, roads::ParseXml(u"<Root version=\"2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                         u"<XMLData xsi:type=\"TalveroReports.Strings\" version=\"2\"/></Root>")
                             .root),
            S_OK);
  CComPtr<IXmlDataObject> d;
  ASSERT_EQ(set->get_XMLData(&d), S_OK);
  EXPECT_FALSE(d);

  // On the streaming road the value event fails with the request's code.
  std::string xml;
  ASSERT_EQ(roads::SaveStream(Make(TestXmlData::Make(u"d"), nullptr), &xml), S_OK);
  // The quotes are part of the search, so the whole attribute value is matched and replaced.
  const std::string type = "\"QuodexTest.XmlData\"";
  const size_t at = xml.find(type);
  // Has to stop the test: replace with npos as its position would throw.
  ASSERT_NE(at, std::string::npos) << xml;
  std::string other = xml;
  other.replace(at, type.size(), "\"TalveroReports.Strings\"");
  // Unlike the document road, which drops the object and succeeds, this road fails the whole read.
  EXPECT_EQ(LoadStream(Make(nullptr, nullptr), other), E_NOINTERFACE);

  // A put through IDispatch takes only an object that answers IXmlDataObject.
  CComPtr<IDispatch> dispatch = roads::As<IDispatch>(set);
  CComPtr<IVDMStrings> strings = Create<IVDMStrings>(CLSID_Strings);
  CComPtr<IXmlDataObject> data = TestXmlData::Make(u"kept");
  DispatchCall call(dispatch);
  EXPECT_EQ(call.Invoke(u"XMLData", DISPATCH_PROPERTYPUT, {CComVariant(data)}, nullptr), S_OK);
  // Checks just that the put is refused, without fixing the error code.
  EXPECT_NE(call.Invoke(u"XMLData", DISPATCH_PROPERTYPUT, {CComVariant(strings)}, nullptr), S_OK);
  // Taking the address of a CComPtr that still holds a pointer asserts in debug builds and would
  // leak the reference. The expectation above does not stop the test, so d may not be empty here.
  d.Release();
  ASSERT_EQ(set->get_XMLData(&d), S_OK);
  // The refused put must leave the object from the successful one in place.
  EXPECT_EQ(TextOf(d), u"kept");
}

}  // namespace
}  // namespace xdstest
