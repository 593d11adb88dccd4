// The collection template on both persistence roads, through real XML text: a collection of
// nested objects (items holding collections, NULL items, an item held twice) saved, turned into
// text, parsed again and loaded; items of another interface load as NULL items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablevector.h"
#include "internal_i.h"
#include "persistcontext.h"
#include "saxreader.h"
#include "xmlwriter.h"
#include "test_collection_classes.h"
#include "test_collection_support.h"
#include "testcoll_i.h"
#include "xmldom/xmldom.h"

using namespace collection_test;

namespace {

// A null m_str turns into an empty string, so a missing text and an empty one compare alike in
// this file.
std::u16string Text(const CComBSTR& text) { return text.m_str != nullptr ? std::u16string(text.m_str) : u""; }

// Each call makes a new context. A save and the load after it therefore share nothing but the XML
// text, and what the load knows about repeated items has to stand in that text. The default
// arguments give a context without a factory, which is all the saves here use.
CComPtr<ISPersistXmlContext> MakeContext(LONG flags = 0, ISPersistXmlObjectFactory* factory = nullptr) {
  CComPtr<ISPersistXmlContext> context;
  EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, factory, &context), S_OK);
  return context;
}

// A new document whose root element has the name.
CComPtr<IXMLDOMElement> NewRoot(LPCOLESTR name) {
  // Only the root element is returned and the local document pointer is released here, so callers
  // rely on the element keeping its document usable. DocumentRoadFailuresAreReturned asks the
  // element for that document again.
  CComPtr<IXMLDOMDocument> document;
  _xml_util::CreateDomDocument(&document);
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(document->createElement(CComBSTR(name), &root), S_OK);
  // An element made by createElement belongs to the document but has no place in its tree yet;
  // this step makes it the root.
  EXPECT_EQ(document->putref_documentElement(root), S_OK);
  return root;
}

// The element parsed from the text as the root of a new document.
CComPtr<IXMLDOMElement> Parse(const std::u16string& text) {
  CComPtr<IXMLDOMDocument> document;
  _xml_util::CreateDomDocument(&document);
  // The parse is reported twice, by the HRESULT and by this flag. It starts as false so that a
  // call which never sets it fails the check below.
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(document->loadXML(CComBSTR(text.c_str()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE) << "not well-formed: " << std::string(text.begin(), text.end());
  CComPtr<IXMLDOMElement> root;
  // The result is not checked here: after a failed parse the root stays null, and LoadFromText
  // answers that with E_FAIL.
  document->get_documentElement(&root);
  return root;
}

// The object saved under a root element "TestItems", as XML text.
std::u16string SaveToText(IUnknown* object, ISPersistXmlContext* context) {
  CComQIPtr<ISPersistXml> persist(object);
  EXPECT_TRUE(persist);
  CComPtr<IXMLDOMElement> root = NewRoot(u"TestItems");
  // The collection fills an element it is given, so the root's tag name comes from NewRoot and not
  // from the object.
  EXPECT_EQ(persist->Save(root, 0, context), S_OK);
  CComBSTR xml;
  EXPECT_EQ(root->get_xml(&xml), S_OK);
  return Text(xml);
}

// Returns the result of Load unchecked, because one test needs a load that fails. Text that does
// not parse has already been recorded as a failure in Parse and comes back as E_FAIL.
HRESULT LoadFromText(IUnknown* object, const std::u16string& text, ISPersistXmlContext* context) {
  CComQIPtr<ISPersistXml> persist(object);
  EXPECT_TRUE(persist);
  CComPtr<IXMLDOMElement> root = Parse(text);
  return root ? persist->Load(root, context) : E_FAIL;
}

// The tag names of the element's child elements, in order.
std::vector<std::u16string> ChildNames(IXMLDOMElement* element) {
  std::vector<std::u16string> names;
  CComPtr<IXMLDOMNodeList> children;
  EXPECT_EQ(element->get_childNodes(&children), S_OK);
  LONG length = 0;
  children->get_length(&length);
  for (LONG i = 0; i < length; ++i) {
    CComPtr<IXMLDOMNode> node;
    children->get_item(i, &node);
    CComQIPtr<IXMLDOMElement> child(node);
    // The child list can also hold text and other nodes; the query leaves the pointer null for
    // those, so only elements are named.
    if (!child) continue;
    CComBSTR name;
    child->get_tagName(&name);
    names.push_back(Text(name));
  }
  return names;
}

// [alpha, NULL, beta{gamma, NULL}, alpha again]: nested objects, NULL items at both levels and
// one item held twice.
struct Sample {
  // Members are initialized in the order they are declared, so the three items exist before the
  // constructor body links them.
  CComPtr<ITestItem> alpha = MakeItem(u"alpha", 1);
  CComPtr<ITestItem> beta = MakeItem(u"beta", -2);
  CComPtr<ITestItem> gamma = MakeItem(u"gamma", 3);
  CComPtr<ITestItems> coll;
  // Gamma and a NULL become beta's children, then the outer collection is built: alpha at index 0,
  // NULL at 1, beta at 2 and the same alpha pointer at 3. The expected counts (4 outside, 2
  // inside) and the factory counts in the tests follow from this layout, so a change here moves
  // them all.
  Sample() {
    beta->put_Children(MakeItems({gamma, nullptr}));
    coll = MakeItems({alpha, nullptr, beta, alpha});
  }
};

// Compares the number of living items before and after each test. The locals of a test body are
// destroyed before TearDown runs, so any difference is a reference count that went wrong. The
// starting value is remembered instead of assuming zero.
class CollectionPersistTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart_ = CTestItem::live; }
  void TearDown() override { EXPECT_EQ(CTestItem::live, liveAtStart_) << "items leaked or over-released"; }

 private:
  int liveAtStart_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Document-model road

// What both roads load back from the sample into a collection that held a stale item: a
// collection equal to the sample, its NULL item, and the nested collection of the third item
// with its NULL item.
void ExpectLoadedSample(const Sample& sample, ITestItems* loaded) {
  // Equality alone would not notice an Equals that overlooks NULL items or nested collections, so
  // the checks below read them one by one. The ASSERT macros only leave this helper, which is why
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  EXPECT_EQ(Equal(sample.coll, loaded), VARIANT_TRUE);
  ASSERT_EQ(CountOf(loaded), 4) << "the stale item is gone";
  EXPECT_EQ(ItemAt(loaded, 1).p, nullptr);
  CComPtr<ITestItems> children;
  ItemAt(loaded, 2)->get_Children(&children);
  ASSERT_TRUE(children);
  EXPECT_EQ(CountOf(children), 2);
  EXPECT_EQ(NameOf(ItemAt(children, 0)), u"gamma");
  EXPECT_EQ(ItemAt(children, 1).p, nullptr);
}

// Saves with a context that has no factory and loads with one that has: writing needs no object
// creation, while reading has to make each typed item.
TEST_F(CollectionPersistTest, DocumentRoadRoundTripOfNestedObjectsThroughText) {
  Sample sample;
  const std::u16string text = SaveToText(sample.coll, MakeContext());

  // The shape: version "2", no container, one "TestItem" per item; the NULL item as an empty
  // element; the item held twice written twice with the same id.
  CComPtr<IXMLDOMElement> root = Parse(text);
  ASSERT_TRUE(root);
  CComBSTR version;
  EXPECT_TRUE(_xml_util::GetAttributeText(root, u"version", version));
  EXPECT_EQ(Text(version), u"2");
  // The extra parentheses keep the commas of the braced list from being taken as separators of
  // macro arguments.
  EXPECT_EQ(ChildNames(root), (std::vector<std::u16string>{u"TestItem", u"TestItem", u"TestItem", u"TestItem"}));
  // An element with neither attributes nor content can only be the NULL item, since the written
  // objects carry an xsi:type.
  EXPECT_NE(text.find(u"<TestItem/>"), std::u16string::npos) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(u"xsi:type=\"TalveroReports.TestItem\""), std::u16string::npos);
  EXPECT_NE(text.find(u"xsi:type=\"TalveroReports.TestItems\""), std::u16string::npos) << "the nested collection";

  // The raw pointer is there to read the creation counter later; factoryRef holds the reference
  // and has to outlive the last read.
  CTestObjectFactory* factory = nullptr;
  CComPtr<ISPersistXmlObjectFactory> factoryRef = MakeFactory(&factory);
  // A load that appended instead of replacing would end with five items, the stale one first.
  CComPtr<ITestItems> loaded = MakeItems({MakeItem(u"stale")});
  ASSERT_EQ(LoadFromText(loaded, text, MakeContext(0, factoryRef)), S_OK);

  ASSERT_NO_FATAL_FAILURE(ExpectLoadedSample(sample, loaded));
  EXPECT_EQ(ItemAt(loaded, 0).p, ItemAt(loaded, 3).p) << "one object for the item held twice";
  // Five typed objects stand in the text: alpha, beta, its collection, gamma and alpha again. The
  // second alpha resolves to the first by its id, so 5 - 1 = 4 are made. NULL items cost no
  // creation.
  EXPECT_EQ(factory->created, 4) << "alpha once, beta, its collection and gamma";

  // And once more: the loaded collection writes the same text.
  EXPECT_EQ(SaveToText(loaded, MakeContext()), text);
}

TEST_F(CollectionPersistTest, DocumentRoadEmptyCollectionAndNoContext) {
  CComPtr<ITestItems> empty = MakeItems();
  // With no item to write or make, both directions work with a null context.
  const std::u16string text = SaveToText(empty, nullptr);
  CComPtr<IXMLDOMElement> root = Parse(text);
  EXPECT_TRUE(ChildNames(root).empty());
  // The target starts with an object and a NULL item, and both must be gone after loading the
  // empty collection.
  CComPtr<ITestItems> loaded = MakeItems({MakeItem(u"stale"), nullptr});
  EXPECT_EQ(LoadFromText(loaded, text, nullptr), S_OK);
  EXPECT_EQ(CountOf(loaded), 0);

  // Only NULL items need no object creation either: they come back as NULL items.
  CComPtr<ITestItems> nulls = MakeItems({nullptr, nullptr});
  EXPECT_EQ(LoadFromText(loaded, SaveToText(nulls, nullptr), nullptr), S_OK);
  EXPECT_EQ(Equal(nulls, loaded), VARIANT_TRUE);
}

TEST_F(CollectionPersistTest, DocumentRoadLoadsAnObjectOfAnotherInterfaceAsANullItem) {
  // The second item element holds a collection, which is not an item.
  const std::u16string text =
      u"<TestItems version=\"2\">"
      u"<TestItem xsi:type=\"TalveroReports.TestItem\"><Name>one</Name><Number>1</Number><Children/></TestItem>"
      u"<TestItem xsi:type=\"TalveroReports.TestItems\"><TestItem xsi:type=\"TalveroReports.TestItem\"/></TestItem>"
      u"<Other xsi:type=\"TalveroReports.TestItem\"/>"
      u"<TestItem xsi:type=\"TalveroReports.TestItem\"><Name>three</Name></TestItem>"
      u"</TestItems>";
  CTestObjectFactory* factory = nullptr;
  CComPtr<ISPersistXmlObjectFactory> factoryRef = MakeFactory(&factory);
  CComPtr<ITestItems> loaded = MakeItems();
  ASSERT_EQ(LoadFromText(loaded, text, MakeContext(0, factoryRef)), S_OK);
  ASSERT_EQ(CountOf(loaded), 3) << "elements of another name are not items";
  EXPECT_EQ(NameOf(ItemAt(loaded, 0)), u"one");
  EXPECT_EQ(ItemAt(loaded, 1).p, nullptr);
  EXPECT_EQ(NameOf(ItemAt(loaded, 2)), u"three");
  // The four are "one", the collection, the item inside it and "three". The element named Other
  // adds nothing, although its xsi:type is one the factory can make, because the name is checked
  // before anything is created.
  EXPECT_EQ(factory->created, 4) << "the collection was made (and dropped), with its own item";
}

// A load is not all or nothing. It adds items as it reads them and stops at the first error, so a
// caller that gets a failure finds the target partly filled: here one item of two.
TEST_F(CollectionPersistTest, DocumentRoadFailuresAreReturned) {
  // An item of a type nobody makes: the load fails with the runtime's code, the items read
  // before it stay.
  const std::u16string text =
      u"<TestItems version=\"2\">"
      u"<TestItem xsi:type=\"TalveroReports.TestItem\"><Name>one</Name></TestItem>"
      u"<TestItem xsi:type=\"TalveroReports.NoSuchThing\"/>"
      u"</TestItems>";
  CComPtr<ITestItems> loaded = MakeItems();
  CComPtr<ISPersistXmlObjectFactory> factory = MakeFactory();
  // Only failure as such is checked, not the exact code.
  EXPECT_TRUE(FAILED(LoadFromText(loaded, text, MakeContext(0, factory))));
  ASSERT_EQ(CountOf(loaded), 1);
  EXPECT_EQ(NameOf(ItemAt(loaded, 0)), u"one");

  // A node that is not an element.
  CComQIPtr<ISPersistXml> persist(loaded);
  // The document node serves as a node that exists but is not an element, and the null pointer
  // below as no node at all. Both are refused as invalid arguments.
  CComPtr<IXMLDOMElement> root = NewRoot(u"TestItems");
  CComPtr<IXMLDOMDocument> document;
  root->get_ownerDocument(&document);
  EXPECT_EQ(persist->Save(document, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(persist->Load(nullptr, nullptr), E_INVALIDARG);
}

// Calls PersistCollectionDom on a plain vector: FALSE saves and TRUE loads. The container name
// puts one element between the owner and its items, while the collections in the tests above write
// their items straight under their own element.
TEST_F(CollectionPersistTest, AdapterWritesUnderAContainerAndRefusesABadIndex) {
  CComPtr<ITestItem> a = MakeItem(u"a", 1);
  std::vector<CComPtr<ITestItem>> items{a, nullptr};
  CComPtr<IXMLDOMElement> root = NewRoot(u"Owner");
  ASSERT_EQ(PersistCollectionDom(items, root, FALSE, nullptr, u"Items", u"Item"), S_OK);
  EXPECT_EQ(ChildNames(root), (std::vector<std::u16string>{u"Items"}));
  CComPtr<IXMLDOMElement> container;
  _xml_util::FindChildElement(root, u"Items", &container);
  ASSERT_TRUE(container);
  EXPECT_EQ(ChildNames(container), (std::vector<std::u16string>{u"Item", u"Item"}));

  CComBSTR xml;
  root->get_xml(&xml);
  // Three entries to begin with, so a final size of 2 shows that the load replaced the content.
  std::vector<CComPtr<ITestItem>> loaded{a, a, a};
  CComPtr<ISPersistXmlObjectFactory> factory = MakeFactory();
  ASSERT_EQ(PersistCollectionDom(loaded, Parse(Text(xml)), TRUE, MakeContext(0, factory), u"Items", u"Item"), S_OK);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(NameOf(loaded[0]), u"a");
  // The loaded item is a new object made from the text, not the one that was saved.
  EXPECT_NE(loaded[0].p, a.p);
  EXPECT_EQ(loaded[1].p, nullptr);

  // A document without the container element leaves the collection empty.
  ASSERT_EQ(PersistCollectionDom(loaded, Parse(u"<Owner><Item/></Owner>"), TRUE, nullptr, u"Items", u"Item"), S_OK);
  EXPECT_TRUE(loaded.empty());

  // The adapter works on the vector itself and not on a copy: its Clear below empties items.
  CXmlSerializableVector<ITestItem> adapter(items);
  EXPECT_EQ(adapter.Count(), 2u);
  CComPtr<IXMLDOMElement> element = NewRoot(u"Item");
  try {
    // Two items make 0 and 1 the valid indexes, so 2 is the first one past the end. The error
    // arrives as an exception, not as a return value.
    adapter.WriteItem(element, nullptr, 2);
    // Records the failure without leaving the test, so the check of Clear still runs.
    ADD_FAILURE() << "no error for an index past the end";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_UNEXPECTED);
  }
  adapter.Clear();
  EXPECT_TRUE(items.empty());
}

// ---------------------------------------------------------------------------------------------
// Streaming road

std::string Serialize(IUnknown* object) {
  CComQIPtr<ITVXmlSerialize> serializable(object);
  EXPECT_TRUE(serializable);
  std::string xml;
  // The root name is passed in by the caller, as on the document road.
  EXPECT_EQ(quodex::host::SerializeToXml(u"TestItems", serializable, &xml), S_OK);
  return xml;
}

// The object being loaded receives the parser events itself, and the factory given to the reader
// makes the nested objects. Unlike LoadFromText, this helper expects success, so text that is
// meant to fail would be reported here.
HRESULT Deserialize(const std::string& xml, IUnknown* object, ISPersistXmlObjectFactory* factory) {
  CComQIPtr<ITVSAXEventHandler> handler(object);
  EXPECT_TRUE(handler);
  quodex::host::SaxReader reader(factory);
  const HRESULT hr = reader.Read(xml, handler);
  EXPECT_EQ(hr, S_OK) << reader.ErrorDescription() << " at " << reader.ErrorLine() << ":" << reader.ErrorColumn();
  return hr;
}

TEST_F(CollectionPersistTest, StreamingRoadRoundTripOfNestedObjectsThroughText) {
  Sample sample;
  const std::string xml = Serialize(sample.coll);
  EXPECT_NE(xml.find("xsi:type=\"TalveroReports.TestItems\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<TestItem/>"), std::string::npos) << "a NULL item: " << xml;

  CTestObjectFactory* factory = nullptr;
  CComPtr<ISPersistXmlObjectFactory> factoryRef = MakeFactory(&factory);
  CComPtr<ITestItems> loaded = MakeItems({MakeItem(u"stale")});
  ASSERT_EQ(Deserialize(xml, loaded, factoryRef), S_OK);

  ASSERT_NO_FATAL_FAILURE(ExpectLoadedSample(sample, loaded));
  EXPECT_NE(ItemAt(loaded, 0).p, ItemAt(loaded, 3).p) << "this road knows no ids: two equal objects";
  // With no ids in the text, all five typed elements lead to a new object, one more than on the
  // document road.
  EXPECT_EQ(factory->created, 5) << "alpha twice, beta, its collection and gamma";
  CComPtr<ITestItems> none;
  ItemAt(loaded, 0)->get_Children(&none);
  // An item saved without a children collection gets none back, rather than an empty one.
  EXPECT_EQ(none.p, nullptr);

  EXPECT_EQ(Serialize(loaded), xml) << "the loaded collection writes the same text";

  // The document's own element makes a collection too.
  CComPtr<ITestItems> made;
  // Here the reader creates the root object itself and hands it out through the requested
  // interface, instead of filling a collection the test made. The returned reference belongs to
  // made, which releases it.
  quodex::host::SaxReader reader(factoryRef);
  ASSERT_EQ(reader.ReadObject(xml, IID_ITestItems, reinterpret_cast<void**>(&made)), S_OK);
  EXPECT_EQ(Equal(sample.coll, made), VARIANT_TRUE);
}

TEST_F(CollectionPersistTest, StreamingRoadEmptyCollectionAndObjectsOfAnotherInterface) {
  CComPtr<ITestItems> empty = MakeItems();
  CComPtr<ISPersistXmlObjectFactory> factory = MakeFactory();
  CComPtr<ITestItems> loaded = MakeItems({MakeItem(u"stale")});
  ASSERT_EQ(Deserialize(Serialize(empty), loaded, factory), S_OK);
  EXPECT_EQ(CountOf(loaded), 0);

  // Loaded in order this gives "one", NULL for the collection, nothing for Other, NULL for the
  // empty element, and "four": four items from five child elements. An unknown element is skipped
  // with everything inside it.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<TestItems xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"TalveroReports.TestItems\">"
      "<TestItem xsi:type=\"TalveroReports.TestItem\"><Name>one</Name><Number>1</Number></TestItem>"
      "<TestItem xsi:type=\"TalveroReports.TestItems\"><TestItem xsi:type=\"TalveroReports.TestItem\"/></TestItem>"
      "<Other><Name>skipped</Name></Other>"
      "<TestItem/>"
      "<TestItem xsi:type=\"TalveroReports.TestItem\"><Name>four</Name></TestItem>"
      "</TestItems>";
  ASSERT_EQ(Deserialize(xml, loaded, factory), S_OK);
  ASSERT_EQ(CountOf(loaded), 4) << "unknown elements are skipped";
  EXPECT_EQ(NameOf(ItemAt(loaded, 0)), u"one");
  EXPECT_EQ(ItemAt(loaded, 1).p, nullptr) << "a collection is not an item";
  EXPECT_EQ(ItemAt(loaded, 2).p, nullptr);
  EXPECT_EQ(NameOf(ItemAt(loaded, 3)), u"four");
}

// Sends the events by hand, without a reader, to pin down what the collection answers to each of
// them.
TEST_F(CollectionPersistTest, StreamingEventsStoreEachItemAsTheItemInterfaceOrNull) {
  CComPtr<ITestItem> kept = MakeItem(u"kept");
  CComPtr<ITestItems> coll = MakeItems({kept});
  CComQIPtr<ITVSAXEventHandler> handler(coll);
  ASSERT_TRUE(handler);

  // Set to -1 before the calls so that a code the handler never writes is noticed.
  LONG code = -1;
  // The empty name stands for the collection's own element, and this event removes the item put in
  // above.
  EXPECT_EQ(handler->StartElement(u"", nullptr, &code), S_OK);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(CountOf(coll), 0) << "the collection's own element empties it";

  CComPtr<ITestItem> item = MakeItem(u"item");
  CComPtr<ITestItems> notAnItem = MakeItems();
  CComPtr<ITestItem> alsoNotStored = MakeItem(u"ignored");
  struct Delivery {
    const char* what;
    IUnknown* object;
  } deliveries[] = {
      {"an item", item},
      {"NULL", nullptr},
      {"an object without the item interface", notAnItem},
  };
  // One item takes three events: start, value, end. Each delivery must add exactly one entry, even
  // when the object has no item interface, so that positions in the collection match the elements
  // of the text.
  for (const Delivery& d : deliveries) {
    SCOPED_TRACE(d.what);
    code = -1;
    EXPECT_EQ(handler->StartElement(u"TestItem", nullptr, &code), S_OK);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(handler->ObjectValue(u"TestItem", d.object), S_OK);
    EXPECT_EQ(handler->EndElement(u"TestItem"), S_OK);
  }
  // S_FALSE is a success code: an unknown element is declined without being an error. A value sent
  // for it anyway is refused.
  EXPECT_EQ(handler->StartElement(u"Other", nullptr, &code), S_FALSE);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(handler->ObjectValue(u"Other", alsoNotStored), E_UNEXPECTED);
  EXPECT_EQ(handler->StringValue(u"TestItem", u"text"), E_UNEXPECTED) << "only objects are items";

  // Three deliveries gave three entries, so the two refused values added nothing.
  ASSERT_EQ(CountOf(coll), 3);
  // The same pointer comes back: the collection holds the delivered object itself, not a copy.
  EXPECT_EQ(ItemAt(coll, 0).p, item.p);
  EXPECT_EQ(ItemAt(coll, 1).p, nullptr);
  EXPECT_EQ(ItemAt(coll, 2).p, nullptr);
}

}  // namespace
