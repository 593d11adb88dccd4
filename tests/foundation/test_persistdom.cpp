// Objects on the document road: ISPersistXml, the version attribute under each context flag,
// nested objects with ids and content references, their creation, and hostile documents.
// Every document is saved to text and parsed again before it is read.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "persistcontext.h"
#include "test_persistdom_support.h"

using namespace _xml_util;
using persistdom_test::CScriptedContext;
using persistdom_test::CTestFactory;
using persistdom_test::CTestNode;
using persistdom_test::Narrow;
using persistdom_test::Raised;
using persistdom_test::TestNodeClass;
using persistdom_test::Text;
using persistdom_test::XmlDoc;

namespace {

// The name that nodes report as their ProgID and that is written as xsi:type. It carries no
// version; creation through the runtime adds a dot and the version to it.
constexpr const char16_t* kType = u"TalveroReports.TestNode";

// Sets up COM and the node class for each test and checks at the end that no node and no nesting
// level is left. Tests go through Save and Load, which put a text round trip between writing and
// reading.
class PersistDomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a successful call may be paired with CoUninitialize. It fails, for example, when the
    // thread already runs in another apartment mode, so the outcome is kept for TearDown.
    comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    nodeClass_.emplace();
    // The counters are static and outlive a test, so loads starts from zero here, while live must
    // already be zero.
    CTestNode::loads = 0;
    ASSERT_EQ(CTestNode::live, 0);
  }
  void TearDown() override {
    // Held in an optional so that the class goes at this point, before the live nodes are counted
    // and before COM is shut down.
    nodeClass_.reset();
    EXPECT_EQ(CTestNode::live, 0) << "every node has been released";
    // A refused load or save must give back the levels it entered, or later objects would reach
    // the nesting limit too early.
    EXPECT_EQ(CurrentObjectNesting(), 0);
    if (comInitialized_) CoUninitialize();
  }

  static CComPtr<ISPersistXml> Persist(IUnknown* object) {
    CComPtr<ISPersistXml> persist;
    EXPECT_EQ(object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist)), S_OK);
    return persist;
  }

  // Saves the node into a new document's root and gives that document after a text round trip.
  static XmlDoc Save(ITestNode* node, ISPersistXmlContext* context, HRESULT expected = S_OK) {
    XmlDoc d = XmlDoc::New();
    // The document is handed back even when a failure code was expected, after the same round
    // trip.
    EXPECT_EQ(Persist(node)->Save(d.root, 0, context), expected);
    return d.Reparse();
  }

  // A new node loaded from the document's root.
  static CComPtr<ITestNode> Load(const XmlDoc& d, ISPersistXmlContext* context, HRESULT expected = S_OK) {
    CComPtr<ITestNode> node = CTestNode::Make();
    // The node is returned after a failed load too, so that a test can look at the members read
    // before the failure.
    EXPECT_EQ(Persist(node)->Load(d.root, context), expected);
    return node;
  }

  // With a null factory, nested objects have to be created from their ProgID.
  static CComPtr<ISPersistXmlContext> HostContext(LONG flags, ISPersistXmlObjectFactory* factory = nullptr) {
    CComPtr<ISPersistXmlContext> context;
    EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, factory, &context), S_OK);
    return context;
  }

  // Reading needs no flags: ids and content references are resolved with flags 0 as well. The
  // factory makes the nodes, so tests that use this context do not depend on a registered ProgID.
  static CComPtr<ISPersistXmlContext> ReadingContext() { return HostContext(0, CTestFactory::Make()); }

  static CTestNode* N(ITestNode* node) { return CTestNode::Of(node); }
  static CTestNode* N(IUnknown* object) { return CTestNode::Of(object); }

  std::optional<TestNodeClass> nodeClass_;
  bool comInitialized_ = false;
};

// ---------------------------------------------------------------------------------------------
// ISPersistXml

TEST_F(PersistDomTest, TheInterfaceListFollowsTheInterfaceTableAndTheProgIdIsTheClassName) {
  CComPtr<ITestNode> node = CTestNode::Make();
  CComPtr<ISPersistXml> persist = Persist(node);
  ULONG count = 0;
  IID* iids = nullptr;
  ASSERT_EQ(persist->GetInterfaces(&count, &iids), S_OK);
  // Stops the test before the array is read past its end if the interface table changes.
  ASSERT_EQ(count, 3u);
  EXPECT_TRUE(IsEqualIID(iids[0], persistdom_test::IID_ITestNode));
  EXPECT_TRUE(IsEqualIID(iids[1], IID_ISPersistXml));
  EXPECT_TRUE(IsEqualIID(iids[2], IID_ISPersistXmlContentReference));
  // The array comes from the COM task allocator and belongs to the caller.
  CoTaskMemFree(iids);
  EXPECT_EQ(persist->GetInterfaces(nullptr, &iids), E_POINTER);
  EXPECT_EQ(persist->GetInterfaces(&count, nullptr), E_POINTER);

  CComBSTR progId;
  ASSERT_EQ(persist->GetProgID(&progId), S_OK);
  EXPECT_EQ(Text(progId), kType);
  EXPECT_EQ(persist->GetProgID(nullptr), E_POINTER);
  LONG version = 0;
  EXPECT_EQ(persist->GetPersistVersion(&version), S_OK);
  // This number is not the one in documents, where the same node writes version "2".
  EXPECT_EQ(version, 1);
  // Unlike the two methods above, this one takes a null pointer and still succeeds.
  EXPECT_EQ(persist->GetPersistVersion(nullptr), S_OK);
}

TEST_F(PersistDomTest, SaveAndLoadTakeElementsOnly) {
  CComPtr<ITestNode> node = CTestNode::Make(u"n");
  CComPtr<ISPersistXml> persist = Persist(node);
  XmlDoc d = XmlDoc::Parse(u"<Root>text<!--c--></Root>");
  CComPtr<IXMLDOMNode> text;
  d.root->get_firstChild(&text);
  // The document and the text node are genuine DOM objects, so a non-null pointer or a DOM node is
  // not enough; the argument has to be an element. The final save of the same node shows that the
  // argument caused the refusals.
  for (IUnknown* notAnElement : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(d.doc.p),
                                 static_cast<IUnknown*>(text.p)}) {
    EXPECT_EQ(persist->Save(notAnElement, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(persist->Load(notAnElement, nullptr), E_INVALIDARG);
  }
  EXPECT_EQ(persist->Save(d.root, 0, nullptr), S_OK);
}

TEST_F(PersistDomTest, AFailureInsideSaveOrLoadIsReturnedAsACode) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  CComPtr<ITestNode> child = CTestNode::Make(u"child");
  N(root)->child = child.p;
  // The child's code must pass through the nested write and come out of the root's Save unchanged.
  N(child)->saveResult = E_ACCESSDENIED;
  Save(root, nullptr, E_ACCESSDENIED);

  // The id "x" is no number and fails the load at Child. Name stands before it and Second after
  // it, so the two checks below show where reading stopped.
  XmlDoc d = XmlDoc::Parse(u"<Root><Name>kept</Name><Child xsi:type=\"TalveroReports.TestNode\" id=\"x\"/>"
                           u"<Second xsi:type=\"TalveroReports.TestNode\"/></Root>");
  CComPtr<ITestNode> loaded = Load(d, ReadingContext(), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Text(N(loaded)->name), u"kept") << "members read before the failure stay";
  EXPECT_EQ(N(loaded)->second.p, nullptr) << "members after it are not read";
}

// ---------------------------------------------------------------------------------------------
// The version attribute

TEST_F(PersistDomTest, TheVersionAttributeFollowsTheContextFlags) {
  // One call of WriteVersion: the flags and version the context has, the version to write, whether
  // the attribute must appear and what the context holds afterwards.
  struct Case {
    LONG flags;
    const char16_t* held;  // the context's version before
    const char16_t* written;
    bool attribute;
    const char16_t* heldAfter;
  };
  // Without flag 4 the attribute is written each time and the context takes the new version, as 3
  // becomes 2. With flag 4 an equal version is left out, compared without regard to case, so "V2"
  // covers "v2". A different one is written, but the held 3 stays. If nothing is held, the version
  // is written and kept.
  const Case cases[] = {
      {0, nullptr, u"2", true, u"2"},   {0, u"3", u"2", true, u"2"},  {4, nullptr, u"2", true, u"2"},
      {4, u"2", u"2", false, u"2"},     {4, u"V2", u"v2", false, u"V2"}, {4, u"3", u"2", true, u"3"},
      {3, u"3", u"2", true, u"2"},      {7, u"2", u"2", false, u"2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " held " + Narrow(c.held));
    CScriptedContext* scripted = nullptr;
    CComPtr<ISPersistXmlContext> context = CScriptedContext::Make(&scripted, c.flags);
    scripted->version = c.held;
    XmlDoc d = XmlDoc::New();
    WriteVersion(d.root, c.written, context);
    EXPECT_EQ(XmlDoc::HasAttribute(d.root, u"version"), c.attribute);
    if (c.attribute) {
      EXPECT_EQ(XmlDoc::Attribute(d.root, u"version"), c.written);
    }
    EXPECT_EQ(Text(scripted->version), c.heldAfter);
  }

  XmlDoc d = XmlDoc::New();
  WriteVersion(d.root, u"2", nullptr);
  EXPECT_EQ(XmlDoc::Attribute(d.root, u"version"), u"2");
  CScriptedContext* scripted = nullptr;
  CComPtr<ISPersistXmlContext> context = CScriptedContext::Make(&scripted, 0);
  XmlDoc empty = XmlDoc::New();
  // An empty version is no version: it gives no attribute and does not touch what the context
  // holds.
  WriteVersion(empty.root, u"", context);
  EXPECT_FALSE(XmlDoc::HasAttribute(empty.root, u"version"));
  EXPECT_EQ(scripted->setVersionCalls, 0);
  scripted->flagsResult = E_ACCESSDENIED;
  // A context that cannot tell its flags stops the write; the failure is not taken for flags 0.
  EXPECT_EQ(Raised([&] { WriteVersion(empty.root, u"2", context); }), E_ACCESSDENIED);
  // The scripted flags failure is still set, so this code shows that the element is checked before
  // the context is asked.
  EXPECT_EQ(Raised([&] { WriteVersion(nullptr, u"2", context); }), E_INVALIDARG);
}

TEST_F(PersistDomTest, TheVersionOfANestedElementComesFromItsAttributeOrTheContext) {
  XmlDoc d = XmlDoc::Parse(u"<R><A version=\"5\"/><B/><C version=\"\"/></R>");
  CComPtr<IXMLDOMElement> a = d.Child(u"A");
  CComPtr<IXMLDOMElement> b = d.Child(u"B");
  CComPtr<IXMLDOMElement> c = d.Child(u"C");
  // Without a context only the attribute counts, and nothing is made up for an element that has
  // none.
  EXPECT_EQ(Text(ReadObjectVersion(a, nullptr)), u"5");
  EXPECT_EQ(ReadObjectVersion(b, nullptr).m_str, nullptr);
  EXPECT_EQ(ReadObjectVersion(c, nullptr).m_str, nullptr) << "an empty attribute is no version";

  CScriptedContext* scripted = nullptr;
  CComPtr<ISPersistXmlContext> context = CScriptedContext::Make(&scripted, 0);
  // Neither the element nor the context has a version here, so "1" is returned and also stored,
  // which fixes it for later elements without the attribute.
  EXPECT_EQ(Text(ReadObjectVersion(b, context)), u"1");
  EXPECT_EQ(Text(scripted->version), u"1") << "an element without version sets the context's to 1";
  // Emptied so that the next read finds a context without a version and the attribute's 5 can be
  // taken over.
  scripted->version.Empty();
  EXPECT_EQ(Text(ReadObjectVersion(a, context)), u"5");
  EXPECT_EQ(Text(scripted->version), u"5");
  // With 3 held, the attribute still decides for its own element but does not replace the held
  // version. The following read of B therefore gives 3, not 5.
  scripted->version = u"3";
  EXPECT_EQ(Text(ReadObjectVersion(a, context)), u"5");
  EXPECT_EQ(Text(ReadObjectVersion(b, context)), u"3");
  EXPECT_EQ(Text(scripted->version), u"3") << "a held version stays";
}

TEST_F(PersistDomTest, WithVersionInheritanceNestedObjectsOfTheSameVersionLeaveItOut) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  // Assigning the raw pointer adds a reference before the temporary smart pointer lets go of its
  // own at the end of the statement.
  N(root)->child = CTestNode::Make(u"child").p;
  // The root puts "2" into the empty context, and the child, which has the same version, then
  // leaves its attribute out.
  XmlDoc inherited = Save(root, HostContext(quodex::host::kPersistInheritVersion));
  EXPECT_EQ(XmlDoc::Attribute(inherited.root, u"version"), u"2");
  EXPECT_FALSE(XmlDoc::HasAttribute(inherited.Child(u"Child"), u"version"));
  XmlDoc plain = Save(root, HostContext(0));
  EXPECT_EQ(XmlDoc::Attribute(plain.Child(u"Child"), u"version"), u"2");

  // Reading does not look at the root's own version: the child's is then "1".
  CTestFactory* factory = nullptr;
  CComPtr<ISPersistXmlObjectFactory> held = CTestFactory::Make(&factory);
  CComPtr<ITestNode> loaded = Load(inherited, HostContext(0, held));
  ASSERT_EQ(factory->calls.size(), 1u);
  // Traced: the root's "2" is not recorded on reading, the child has no attribute, the context
  // holds nothing, so "1" is stored and given to the factory. A factory must expect this when it
  // reads documents saved with inheritance.
  EXPECT_EQ(factory->calls[0], u"TalveroReports.TestNode|1");
  EXPECT_EQ(Text(N(N(loaded)->child.p)->name), u"child");
}

// ---------------------------------------------------------------------------------------------
// Nested objects

TEST_F(PersistDomTest, ANullObjectMemberIsAnEmptyElementOrNothingWithFlagOne) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  XmlDoc written = Save(root, HostContext(0));
  CComPtr<IXMLDOMElement> child = written.Child(u"Child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(XmlDoc::ChildCount(child), 0);
  EXPECT_FALSE(XmlDoc::HasAttribute(child, u"xsi:type"));
  EXPECT_EQ(Save(root, HostContext(quodex::host::kPersistSkipEmpty)).Child(u"Child"), nullptr);

  CComPtr<ITestNode> loaded = CTestNode::Make();
  // A child from before shows that an empty element clears the member and does not just leave it
  // alone.
  N(loaded)->child = CTestNode::Make(u"stale").p;
  EXPECT_EQ(Persist(loaded)->Load(written.root, ReadingContext()), S_OK);
  EXPECT_EQ(N(loaded)->child.p, nullptr) << "an empty element reads as NULL";
  // Only the root was loaded, so no object was created for the empty element.
  EXPECT_EQ(CTestNode::loads, 1);
}

TEST_F(PersistDomTest, ASharedChildIsWrittenInFullAtEachPlaceAndReadOnce) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  CComPtr<ITestNode> shared = CTestNode::Make(u"shared");
  N(root)->child = shared.p;
  N(root)->second = shared.p;
  // The shared node now stands in Child, in Second and as the first item, and the next line puts
  // it in Value. The second item is another node, which must stay separate after loading.
  N(root)->items = {CComPtr<IUnknown>(shared.p), CComPtr<IUnknown>(CTestNode::Make(u"other").p)};
  N(root)->value = CComVariant(static_cast<IUnknown*>(shared.p));
  XmlDoc d = Save(root, HostContext(0));

  const std::u16string id = XmlDoc::Attribute(d.Child(u"Child"), u"id");
  EXPECT_FALSE(id.empty());
  // On writing, the id only marks the places as the same object. Each still carries type and
  // content, so no place depends on another having been read.
  for (const char16_t* name : {u"Child", u"Second", u"Value"}) {
    CComPtr<IXMLDOMElement> element = d.Child(name);
    EXPECT_EQ(XmlDoc::Attribute(element, u"id"), id) << Narrow(name);
    EXPECT_EQ(XmlDoc::Attribute(element, u"xsi:type"), kType);
    EXPECT_NE(XmlDoc::ChildOf(element, u"Name"), nullptr) << "written in full: " << Narrow(name);
    EXPECT_FALSE(XmlDoc::HasAttribute(element, u"content-id"));
  }

  CTestNode::loads = 0;
  CComPtr<ITestNode> loaded = Load(d, ReadingContext());
  CTestNode* l = N(loaded);
  ASSERT_NE(l->child.p, nullptr);
  // Compares COM identity instead of pointers, since two interface pointers to one object may
  // differ.
  EXPECT_TRUE(AtlIsSameObject(l->child, l->second));
  ASSERT_EQ(l->items.size(), 2u);
  EXPECT_TRUE(AtlIsSameObject(l->child, l->items[0]));
  EXPECT_FALSE(AtlIsSameObject(l->child, l->items[1]));
  ASSERT_EQ(l->value.vt, VT_UNKNOWN);
  EXPECT_TRUE(AtlIsSameObject(l->child, l->value.punkVal));
  EXPECT_EQ(Text(N(l->child.p)->name), u"shared");
  // The later places have full content too, but it is skipped once the id is known; four separate
  // loads would give 6 here.
  EXPECT_EQ(CTestNode::loads, 3) << "the root, the shared child once, the other item";

  // Without a context there are no ids: every place makes its own object.
  XmlDoc plain = Save(root, nullptr);
  EXPECT_FALSE(XmlDoc::HasAttribute(plain.Child(u"Child"), u"id"));
  CComPtr<ITestNode> separate = Load(plain, ReadingContext());
  EXPECT_FALSE(AtlIsSameObject(N(separate)->child, N(separate)->second));
}

TEST_F(PersistDomTest, ContentReferencesReplaceContentTheContextAlreadyHolds) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  CComPtr<ITestNode> shared = CTestNode::Make(u"shared");
  CComPtr<ITestNode> equal;
  // The deep clone has equal content but is another object, which separates the content test from
  // the identity test.
  ASSERT_EQ(shared->Clone(VARIANT_TRUE, &equal), S_OK);
  N(root)->child = shared.p;
  N(root)->second = equal.p;
  N(root)->items = {CComPtr<IUnknown>(shared.p), CComPtr<IUnknown>(CTestNode::Make(u"different").p)};
  XmlDoc d = Save(root, HostContext(quodex::host::kPersistContentReferences));

  CComPtr<IXMLDOMElement> first = d.Child(u"Child");
  EXPECT_FALSE(XmlDoc::HasAttribute(first, u"content-id"));
  EXPECT_NE(XmlDoc::ChildOf(first, u"Name"), nullptr);
  // The first object written in full lends its own id as the content id for every later equal
  // object.
  const std::u16string contentId = XmlDoc::Attribute(first, u"id");
  CComPtr<IXMLDOMElement> second = d.Child(u"Second");
  EXPECT_EQ(XmlDoc::Attribute(second, u"content-id"), contentId) << "equal content is a reference";
  EXPECT_NE(XmlDoc::Attribute(second, u"id"), contentId) << "the clone keeps its own id";
  EXPECT_EQ(XmlDoc::Attribute(second, u"xsi:type"), kType);
  EXPECT_EQ(XmlDoc::ChildCount(second), 0);
  CComPtr<IXMLDOMElement> items = d.Child(u"Items");
  CComPtr<IXMLDOMNode> item;
  // Walks from the first item straight to its sibling, which relies on there being no text node
  // between the items.
  items->get_firstChild(&item);
  CComQIPtr<IXMLDOMElement> firstItem(item);
  EXPECT_EQ(XmlDoc::Attribute(firstItem, u"content-id"), contentId);
  CComPtr<IXMLDOMNode> next;
  item->get_nextSibling(&next);
  CComQIPtr<IXMLDOMElement> secondItem(next);
  EXPECT_FALSE(XmlDoc::HasAttribute(secondItem, u"content-id")) << "different content is written";

  CComPtr<ITestNode> loaded = Load(d, ReadingContext());
  CTestNode* l = N(loaded);
  // Reading does not restore the clone: original and clone were two objects and come back as one.
  // Callers who use this flag must accept that a change through one member then shows in the
  // other.
  EXPECT_TRUE(AtlIsSameObject(l->child, l->second));
  EXPECT_TRUE(AtlIsSameObject(l->child, l->items[0]));
  EXPECT_EQ(Text(N(l->items[1].p)->name), u"different");
}

TEST_F(PersistDomTest, AContentIdReportedByTheContextMakesABareReference) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  N(root)->child = CTestNode::Make(u"child").p;
  // The context reports content id 1 in both rounds, so only the object id differs. With 0 the
  // object gets no id and is written in full; with 5 it becomes a reference.
  for (LONG objectId : {0, 5}) {
    CScriptedContext* scripted = nullptr;
    CComPtr<ISPersistXmlContext> context = CScriptedContext::Make(&scripted, kContextContentReferences);
    scripted->objectId = objectId;
    scripted->contentId = 1;
    XmlDoc d = XmlDoc::New();
    WriteObject(d.root, u"Child", N(root)->child.p, context);
    CComPtr<IXMLDOMElement> element = d.Reparse().Child(u"Child");
    EXPECT_EQ(XmlDoc::Attribute(element, u"xsi:type"), kType);
    if (objectId == 0) {
      EXPECT_FALSE(XmlDoc::HasAttribute(element, u"id")) << "no id: no content test";
      EXPECT_FALSE(XmlDoc::HasAttribute(element, u"content-id"));
      EXPECT_NE(XmlDoc::ChildOf(element, u"Name"), nullptr);
    } else {
      EXPECT_EQ(XmlDoc::Attribute(element, u"id"), u"5");
      EXPECT_EQ(XmlDoc::Attribute(element, u"content-id"), u"1");
      EXPECT_EQ(XmlDoc::ChildCount(element), 0);
      // Content is registered when it is written in full. A bare reference holds none, so it must
      // not be offered as a source for others.
      EXPECT_TRUE(scripted->registeredContentIds.empty());
    }
  }
  // Without flag 2 a content id is never asked for.
  CScriptedContext* scripted = nullptr;
  CComPtr<ISPersistXmlContext> context = CScriptedContext::Make(&scripted, 0);
  scripted->objectId = 5;
  scripted->contentId = 1;
  XmlDoc d = XmlDoc::New();
  WriteObject(d.root, u"Child", N(root)->child.p, context);
  EXPECT_FALSE(XmlDoc::HasAttribute(d.Child(u"Child"), u"content-id"));
}

TEST_F(PersistDomTest, ReadObjectsAreRegisteredWithTheirIdsOrZero) {
  XmlDoc d = XmlDoc::Parse(u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"7\"/>"
                           u"<Second xsi:type=\"TalveroReports.TestNode\"/></Root>");
  CScriptedContext* scripted = nullptr;
  CComPtr<ISPersistXmlContext> context = CScriptedContext::Make(&scripted, 0);
  scripted->factory = CTestFactory::Make();
  // The context only records here and hands nothing back, so each element makes its own object.
  scripted->keepObjects = false;
  Load(d, context);
  // An element without an id is registered as 0. The same number is used for the object and for
  // its content.
  EXPECT_EQ(scripted->registeredIds, (std::vector<LONG>{7, 0}));
  EXPECT_EQ(scripted->registeredContentIds, (std::vector<LONG>{7, 0}));
}

// ---------------------------------------------------------------------------------------------
// Creation of nested objects

TEST_F(PersistDomTest, WithoutAFactoryObjectsAreMadeFromTheVersionedProgId) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  N(root)->child = CTestNode::Make(u"child").p;
  XmlDoc d = Save(root, nullptr);
  Load(d, HostContext(0), CO_E_CLASSSTRING);  // "TalveroReports.TestNode.2" is not registered

  // The name looked up is the xsi:type, a dot and the version from the child's attribute.
  // Registering exactly this makes the same document load.
  TestNodeClass::RegisterProgId(u"TalveroReports.TestNode.2");
  CComPtr<ITestNode> loaded = Load(d, HostContext(0));
  EXPECT_EQ(Text(N(N(loaded)->child.p)->name), u"child");
  CComPtr<ITestNode> noContext = Load(d, nullptr);
  EXPECT_EQ(Text(N(N(noContext)->child.p)->name), u"child");

  // A factory that does not make the type leaves it to the runtime.
  CTestFactory* factory = nullptr;
  CComPtr<ISPersistXmlObjectFactory> held = CTestFactory::Make(&factory);
  // This code means that the factory does not make the type, and creation goes on with the
  // runtime. Another failure, such as E_ACCESSDENIED in the failing-factory test, ends the load.
  factory->result = CLASS_E_CLASSNOTAVAILABLE;
  CComPtr<ITestNode> fallback = Load(d, HostContext(0, held));
  EXPECT_EQ(Text(N(N(fallback)->child.p)->name), u"child");
  EXPECT_EQ(factory->calls, (std::vector<std::u16string>{u"TalveroReports.TestNode|2"}));
}

TEST_F(PersistDomTest, WithoutAFactoryOnlyTheLibrarysOwnTypesAreCreated) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  N(root)->child = CTestNode::Make(u"child").p;
  XmlDoc d = Save(root, nullptr);
  CComPtr<IXMLDOMElement> child;
  _xml_util::FindChildElement(d.root, u"Child", &child);
  ASSERT_TRUE(child);
  // Only the type is changed in a document that is otherwise loadable, so the refusals below can
  // have no other cause.
  ASSERT_EQ(child->setAttribute(CComBSTR(u"xsi:type"), CComVariant(u"Other.TestNode")), S_OK);

  // Even when such a ProgID is registered, a document cannot make the library create it.
  TestNodeClass::RegisterProgId(u"Other.TestNode.2");
  Load(d, HostContext(0), CO_E_CLASSSTRING);
  Load(d, nullptr, CO_E_CLASSSTRING);

  // The caller's factory is still asked first: which types it makes is the caller's choice.
  CTestFactory* factory = nullptr;
  CComPtr<ISPersistXmlObjectFactory> held = CTestFactory::Make(&factory);
  // The factory does not make this type either, and the way back to the runtime is refused just as
  // it was without one.
  Load(d, HostContext(0, held), CO_E_CLASSSTRING);
  EXPECT_EQ(factory->calls, (std::vector<std::u16string>{u"Other.TestNode|2"}));
}

TEST_F(PersistDomTest, AFailingFactoryFailsTheLoadAndAnExplicitFactoryComesFirst) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  N(root)->child = CTestNode::Make(u"child").p;
  XmlDoc d = Save(root, nullptr);
  CTestFactory* failing = nullptr;
  CComPtr<ISPersistXmlObjectFactory> held = CTestFactory::Make(&failing);
  failing->result = E_ACCESSDENIED;
  // The failure comes out unchanged and the runtime is not tried.
  Load(d, HostContext(0, held), E_ACCESSDENIED);

  CTestFactory* explicitFactory = nullptr;
  CComPtr<ISPersistXmlObjectFactory> explicitHeld = CTestFactory::Make(&explicitFactory);
  // Emptied after the failed load, so that the check below proves this factory was not asked
  // again.
  failing->calls.clear();
  CComPtr<IUnknown> object;
  // Both factories are present: one as an argument, one in the context. If the context's were
  // asked first, its E_ACCESSDENIED would end the read.
  ReadObject(d.root, u"Child", &object, explicitHeld, HostContext(0, held));
  EXPECT_NE(N(object.p), nullptr);
  EXPECT_EQ(explicitFactory->calls.size(), 1u);
  EXPECT_TRUE(failing->calls.empty());

  // Without a context the factory gets the element's version, or none.
  XmlDoc bare = XmlDoc::Parse(u"<R><C xsi:type=\"TalveroReports.TestNode\"/><D/><E xsi:type=\"\"/></R>");
  object.Release();
  ReadObject(bare.root, u"C", &object, explicitHeld, nullptr);
  // The null stands for no version at all. The "1" that a context would supply is not made up
  // here.
  EXPECT_EQ(explicitFactory->calls.back(), u"TalveroReports.TestNode|(null)");
  for (const char16_t* untyped : {u"D", u"E", u"Missing"}) {
    // In the first round the pointer still holds the node read from C, so null shows that the
    // result is cleared.
    ReadObject(bare.root, untyped, &object, explicitHeld, nullptr);
    EXPECT_EQ(object.p, nullptr) << "no type, no object";
  }
  // The count has not moved since C, so elements without a type never reach the factory.
  EXPECT_EQ(explicitFactory->calls.size(), 2u);
}

TEST_F(PersistDomTest, IdsThatAreNotNumbersFailTheLoad) {
  const char16_t* documents[] = {
      u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"one\"/></Root>",
      u"<Root><Child xsi:type=\"TalveroReports.TestNode\" content-id=\"1x\"/></Root>",
  };
  for (const char16_t* markup : documents) {
    // The whole text has to be a number: "1x" is refused and not read as 1. The content id follows
    // the same rule as the id.
    Load(XmlDoc::Parse(markup), ReadingContext(), DISP_E_TYPEMISMATCH);
  }
  // The digits are valid but exceed a 32-bit LONG, whose largest value is 2,147,483,647, so the
  // code differs from that for text that is no number.
  Load(XmlDoc::Parse(u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"99999999999\"/></Root>"),
       ReadingContext(), DISP_E_OVERFLOW);
}

// ---------------------------------------------------------------------------------------------
// Hostile documents

std::u16string Nested(int levels, const std::u16string& innermost = u"") {
  // Root is not counted as a level: Nested(2) gives Root with a Child in a Child, three objects in
  // all. The second parameter goes inside the deepest element.
  std::u16string text = u"<Root>";
  for (int i = 0; i < levels; ++i) text += u"<Child xsi:type=\"TalveroReports.TestNode\">";
  text += innermost;
  for (int i = 0; i < levels; ++i) text += u"</Child>";
  return text + u"</Root>";
}

TEST_F(PersistDomTest, NestingIsLimitedTo256Levels) {
  CComPtr<ITestNode> deepest = Load(XmlDoc::Parse(Nested(kMaxObjectNesting)), ReadingContext());
  // The root is loaded on top of the permitted levels, so 256 levels make 257 loads.
  EXPECT_EQ(CTestNode::loads, kMaxObjectNesting + 1);
  deepest.Release();
  EXPECT_EQ(CTestNode::live, 0);

  // Tries one level too many and then far too many. The depth must stop the reading in both cases,
  // and the counter must be back at zero after the unwinding.
  for (int levels : {kMaxObjectNesting + 1, 5000}) {
    CComPtr<ITestNode> tooDeep = Load(XmlDoc::Parse(Nested(levels)), ReadingContext(), PERSIST_E_NESTING_TOO_DEEP);
    EXPECT_EQ(CurrentObjectNesting(), 0);
  }
}

TEST_F(PersistDomTest, AnObjectThatRefersToAnEnclosingObjectIsRefused) {
  // In each document an element names id 1 while object 1 is still being read, so object 1 would
  // end up inside itself. The four ways in are an id, a content id, an item below a further
  // object, and a VARIANT.
  const char16_t* documents[] = {
      u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"1\"><Child id=\"1\"/></Child></Root>",
      u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"1\"><Second content-id=\"1\"/></Child></Root>",
      u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"1\"><Child xsi:type=\"TalveroReports.TestNode\">"
      u"<Items><Item id=\"1\"/></Items></Child></Child></Root>",
      u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"1\"><Value VariantType=\"Object\" id=\"1\"/>"
      u"</Child></Root>",
  };
  for (const char16_t* markup : documents) {
    SCOPED_TRACE(Narrow(markup));
    CComPtr<ISPersistXmlContext> context = ReadingContext();
    CComPtr<ITestNode> loaded = Load(XmlDoc::Parse(markup), context, PERSIST_E_OBJECT_CONTAINS_ITSELF);
    // The context may keep the objects registered with it, so both it and the root have to go
    // before the live nodes are counted. Whatever remains then could only be held by a cycle.
    loaded.Release();
    context.Release();
    EXPECT_EQ(CTestNode::live, 0) << "no reference cycle is left behind";
  }
  // A reference to an object that is read already is no cycle.
  CComPtr<ITestNode> dag = Load(XmlDoc::Parse(u"<Root><Child xsi:type=\"TalveroReports.TestNode\" id=\"1\"/>"
                                              u"<Second id=\"1\"/></Root>"),
                                ReadingContext());
  // The second element has no type; its id alone finds the object, whose reading had ended before.
  EXPECT_TRUE(AtlIsSameObject(N(dag)->child, N(dag)->second));
}

// Saving mirrors the reading limits: an object that holds itself (directly, through another
// object, an item or a VARIANT) and a chain deeper than the reader takes are refused instead of
// recursing until the stack is exhausted. Sharing without a cycle is still written.
TEST_F(PersistDomTest, SavingAnObjectThatHoldsAnEnclosingObjectIsRefused) {
  for (int shape = 0; shape < 4; ++shape) {
    SCOPED_TRACE(shape);
    CComPtr<ITestNode> root = CTestNode::Make(u"root");
    CComPtr<ITestNode> middle = CTestNode::Make(u"middle");
    N(root)->child = middle.p;
    // Shape 0 holds itself directly, shape 1 reaches back to the root, shape 2 does so through an
    // item, and shape 3 holds itself in a VARIANT.
    switch (shape) {
      case 0: N(middle)->child = middle.p; break;
      case 1: N(middle)->second = root.p; break;
      case 2: N(middle)->items.push_back(CComPtr<IUnknown>(root.p)); break;
      case 3: N(middle)->value = static_cast<IUnknown*>(middle.p); break;
    }
    for (LONG flags : {0L, 1L, 4L}) {
      XmlDoc d = XmlDoc::New();
      // The refusal must not depend on a context, so the save runs with none and with two kinds.
      // The raw pointer taken from the temporary stays valid until the whole statement ends, which
      // covers the call.
      EXPECT_EQ(Persist(root)->Save(d.root, 0, flags == 0 ? nullptr : HostContext(flags).p),
                PERSIST_E_OBJECT_CONTAINS_ITSELF);
    }
    // Break the cycle so that the nodes can go.
    N(middle)->child.Release();
    N(middle)->second.Release();
    N(middle)->items.clear();
    N(middle)->value.Clear();
  }

  CComPtr<ITestNode> shared = CTestNode::Make(u"shared");
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  N(root)->child = shared.p;
  N(root)->second = shared.p;
  // The same node is written twice, but side by side. Only an object still being written counts as
  // enclosing, so this succeeds.
  Save(root, nullptr);

  // Makes a line of nodes below top, each held by the one before. chain(256) has 257 nodes, which
  // matches what Nested(256) describes on the reading side.
  auto chain = [](int levels) {
    CComPtr<ITestNode> top = CTestNode::Make(u"top");
    CComPtr<ITestNode> at = top;
    for (int i = 0; i < levels; ++i) {
      CComPtr<ITestNode> next = CTestNode::Make(u"n");
      N(at)->child = next.p;
      at = next;
    }
    return top;
  };
  // The refusals above left nothing behind: the deepest chain a reader takes is still written.
  XmlDoc deepest = Save(chain(kMaxObjectNesting), nullptr);
  // Writer and reader must agree on the limit; otherwise a document could be saved that can never
  // be loaded.
  Load(deepest, ReadingContext()).Release();
  XmlDoc tooDeep = XmlDoc::New();
  EXPECT_EQ(Persist(chain(kMaxObjectNesting + 1))->Save(tooDeep.root, 0, nullptr), PERSIST_E_NESTING_TOO_DEEP);
  EXPECT_EQ(Persist(chain(5000))->Save(tooDeep.root, 0, nullptr), PERSIST_E_NESTING_TOO_DEEP);
  // Repeated after two refusals from different depths: a level not given back would make this
  // full-depth chain fail.
  Save(chain(kMaxObjectNesting), nullptr);
}

TEST_F(PersistDomTest, ADocumentThatDoesNotParseNeverReachesTheObject) {
  CComPtr<ITestNode> root = CTestNode::Make(u"root");
  N(root)->child = CTestNode::Make(u"child").p;
  XmlDoc d = Save(root, nullptr);
  const std::u16string text = d.Xml();
  // The first text breaks off in the middle and leaves elements open. The second is well formed,
  // with a DOCTYPE put before the root, and must be refused for its document type alone.
  const std::u16string broken[] = {text.substr(0, text.size() / 2),
                                   u"<!DOCTYPE Root [<!ENTITY e \"x\">]>" + text.substr(text.find(u"<Root"))};
  for (const std::u16string& markup : broken) {
    CComPtr<IXMLDOMDocument> document;
    CreateDomDocument(&document);
    CComBSTR source(markup.c_str());
    // Preset to true, so that the false below has to come from the call.
    VARIANT_BOOL ok = VARIANT_TRUE;
    document->loadXML(source, &ok);
    EXPECT_EQ(ok, VARIANT_FALSE);
    CComPtr<IXMLDOMElement> element;
    document->get_documentElement(&element);
    EXPECT_EQ(element.p, nullptr) << "a failed load leaves no element to hand to an object";
    // The document keeps its parse error after the load, and this turns it into a raised failure
    // code.
    EXPECT_TRUE(FAILED(Raised([&] { ThrowDomParseError(document); })));
  }
}

// ---------------------------------------------------------------------------------------------
// ISPersistXmlContentReference

TEST_F(PersistDomTest, SameContentNeedsBothObjectsToSayEqual) {
  CComPtr<ITestNode> a = CTestNode::Make(u"a");
  CComPtr<ITestNode> equal = CTestNode::Make(u"a");
  CComPtr<ITestNode> other = CTestNode::Make(u"b");
  CComQIPtr<ISPersistXmlContentReference> reference(a);
  ASSERT_TRUE(reference);
  VARIANT_BOOL same = VARIANT_TRUE;
  EXPECT_EQ(reference->IsSameContent(equal, nullptr), E_POINTER);
  EXPECT_EQ(reference->IsSameContent(nullptr, &same), E_INVALIDARG);
  // The flag is set to false even when the other argument is refused, so a caller who ignores the
  // code does not read equality.
  EXPECT_EQ(same, VARIANT_FALSE);
  same = VARIANT_TRUE;
  CComPtr<ISPersistXmlObjectFactory> foreign = CTestFactory::Make();
  // S_FALSE says that the object cannot be compared; S_OK with a false flag says that it was
  // compared and differs.
  EXPECT_EQ(reference->IsSameContent(foreign, &same), S_FALSE);
  EXPECT_EQ(same, VARIANT_FALSE);
  EXPECT_EQ(reference->IsSameContent(equal, &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
  // Both objects must agree, so a type whose Equals looks at fewer members cannot declare itself
  // equal on its own.
  EXPECT_EQ(N(equal)->equalsCalls, 1) << "the other object is asked too";
  EXPECT_EQ(reference->IsSameContent(other, &same), S_OK);
  EXPECT_EQ(same, VARIANT_FALSE);
  N(equal)->equalsResult = E_ACCESSDENIED;
  // A failure in the other object's comparison is returned and not turned into an answer of
  // unequal.
  EXPECT_EQ(reference->IsSameContent(equal, &same), E_ACCESSDENIED);
  EXPECT_EQ(reference->Reserved1(), E_NOTIMPL);
  EXPECT_EQ(reference->Reserved10(), E_NOTIMPL);
}

TEST_F(PersistDomTest, TheContentIsADeepClone) {
  CComPtr<ITestNode> a = CTestNode::Make(u"a");
  // The inner node separates a deep clone from a shallow one, which would pass the first identity
  // check but share this child.
  N(a)->child = CTestNode::Make(u"inner").p;
  CComQIPtr<ISPersistXmlContentReference> reference(a);
  EXPECT_EQ(reference->GetContent(nullptr), E_POINTER);
  CComPtr<IUnknown> content;
  ASSERT_EQ(reference->GetContent(&content), S_OK);
  CTestNode* copy = N(content.p);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(AtlIsSameObject(content, a));
  // Since nothing is shared, a later change to the original or its child cannot alter the content
  // that was handed out.
  EXPECT_FALSE(AtlIsSameObject(copy->child, N(a)->child));
  EXPECT_EQ(Text(N(copy->child.p)->name), u"inner");
}

}  // namespace
