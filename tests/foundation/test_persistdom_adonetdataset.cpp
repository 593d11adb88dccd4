// AdoNetDataSet on the document road, through the registered server: the wrapper's XML as a
// CDATA child, data sets without a wrapper, loading into a data set that holds one, and a data
// set nested in another object's document and made again by the callers' object factory.
#include <gtest/gtest.h>

#include "objectfactory.h"
#include "persistcontext.h"
#include "support/quodex_server.h"
#include "test_persistdom_support.h"

using namespace _xml_util;
using persistdom_test::CTestNode;
using persistdom_test::Raised;
using persistdom_test::TestNodeClass;
using persistdom_test::Text;
using persistdom_test::XmlDoc;
using quodex::test::QuodexServerTest;
using quodex::test::TestDataSetWrapper;

namespace {

// The tests only compare this value as a pointer and never dereference it, so it need not point at
// anything.
void* const kDelegate = reinterpret_cast<void*>(static_cast<uintptr_t>(0x4242));
// The line breaks, the escaped ampersand and the non-ASCII letter must all survive a round trip
// unchanged. Inside a CDATA section &amp; is plain text, so it must come back as those five
// characters and not as a bare ampersand.
constexpr const char16_t* kXml =
    u"<NewDataSet>\n  <Table a=\"1\">x &amp; y \u00E9</Table>\n  <Table a=\"2\"/>\n</NewDataSet>";

class AdoNetDataSetDomTest : public QuodexServerTest {
 protected:
  // Passing null for xml leaves the data set without a wrapper, which is how the tests get an
  // empty load target. The delegate is always set, null included.
  CComPtr<IVDMAdoNetDataSet> Make(const OLECHAR* xml, void* delegate = nullptr) {
    CComPtr<IVDMAdoNetDataSet> data = Create<IVDMAdoNetDataSet>(CLSID_AdoNetDataSet);
    if (!data) return data;
    if (xml != nullptr) {
      EXPECT_EQ(data->put_AdoNetDataSetWrapper(TestDataSetWrapper::Make(xml)), S_OK);
    }
    EXPECT_EQ(data->put_DotNetDelegate(delegate), S_OK);
    return data;
  }

  // QueryInterface hands over a reference that the returned pointer owns. A failed query is
  // recorded as a test failure, but the null pointer still goes back to the caller.
  static CComPtr<ISPersistXml> Persist(IUnknown* object) {
    CComPtr<ISPersistXml> persist;
    EXPECT_EQ(object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist)), S_OK);
    return persist;
  }

  // Returns the document after a pass through Reparse, so the checks look at what a reader would
  // get and not at the nodes the save left in memory.
  static XmlDoc Save(IUnknown* object, ISPersistXmlContext* context = nullptr) {
    XmlDoc d = XmlDoc::New(u"DataSet");
    EXPECT_EQ(Persist(object)->Save(d.root, 0, context), S_OK);
    return d.Reparse();
  }

  // Gives null when the data set holds no wrapper, which is a successful call and not an error.
  static CComPtr<IVDMAdoNetDataSetWrapper> WrapperOf(IVDMAdoNetDataSet* data) {
    CComPtr<IVDMAdoNetDataSetWrapper> wrapper;
    EXPECT_EQ(data->get_AdoNetDataSetWrapper(&wrapper), S_OK);
    return wrapper;
  }
};

TEST_F(AdoNetDataSetDomTest, SavesTheVersionAndTheWrappersXmlAsOneCDataSectionAndLoadsItBack) {
  CComPtr<IVDMAdoNetDataSet> data = Make(kXml, kDelegate);
  XmlDoc d = Save(data);
  EXPECT_EQ(XmlDoc::Attribute(d.root, u"version"), u"2");
  EXPECT_EQ(XmlDoc::ChildCount(d.root), 1) << "the delegate is not written";
  CComPtr<IXMLDOMElement> wrapperElement = d.Child(u"AdoNetDataSetWrapper");
  ASSERT_TRUE(wrapperElement);
  CComPtr<IXMLDOMNode> section;
  wrapperElement->get_firstChild(&section);
  DOMNodeType type = NODE_INVALID;
  section->get_nodeType(&type);
  EXPECT_EQ(type, NODE_CDATA_SECTION);

  // The document does not carry the delegate, so the target gets it beforehand and the load must
  // leave it alone.
  CComPtr<IVDMAdoNetDataSet> loaded = Make(nullptr, kDelegate);
  ASSERT_EQ(Persist(loaded)->Load(d.root, nullptr), S_OK);
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper = WrapperOf(loaded);
  ASSERT_TRUE(wrapper);
  EXPECT_FALSE(AtlIsSameObject(wrapper, WrapperOf(data))) << "a new wrapper made through the runtime";
  EXPECT_EQ(Text(TestDataSetWrapper::From(wrapper)->xml), kXml);
  void* delegate = nullptr;
  loaded->get_DotNetDelegate(&delegate);
  EXPECT_EQ(delegate, kDelegate);
  VARIANT_BOOL equal = VARIANT_FALSE;
  // The two data sets hold different wrapper objects by now, so equality cannot rest on wrapper
  // identity.
  EXPECT_EQ(loaded->Equals(data, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(AdoNetDataSetDomTest, ADataSetWithoutAWrapperWritesNoWrapperElementAndLoadsAsNone) {
  CComPtr<IVDMAdoNetDataSet> empty = Make(nullptr);
  XmlDoc d = Save(empty);
  EXPECT_EQ(XmlDoc::Attribute(d.root, u"version"), u"2");
  EXPECT_EQ(d.Child(u"AdoNetDataSetWrapper"), nullptr);

  // The target starts with both a wrapper and a delegate, so one load shows that the first is
  // cleared and the second kept.
  CComPtr<IVDMAdoNetDataSet> holding = Make(u"<old/>", kDelegate);
  ASSERT_EQ(Persist(holding)->Load(d.root, nullptr), S_OK);
  EXPECT_EQ(WrapperOf(holding).p, nullptr) << "the load gives what was saved: no wrapper";
  void* delegate = nullptr;
  holding->get_DotNetDelegate(&delegate);
  EXPECT_EQ(delegate, kDelegate);
}

TEST_F(AdoNetDataSetDomTest, LoadingReplacesTheWrapperHeldBefore) {
  XmlDoc d = Save(Make(kXml));
  // This separate reference keeps the old wrapper alive after the data set lets go of it, so its
  // text can still be read below.
  CComPtr<IVDMAdoNetDataSetWrapper> old = TestDataSetWrapper::Make(u"<old/>");
  CComPtr<IVDMAdoNetDataSet> data = Make(nullptr);
  data->put_AdoNetDataSetWrapper(old);
  ASSERT_EQ(Persist(data)->Load(d.root, nullptr), S_OK);
  CComPtr<IVDMAdoNetDataSetWrapper> now = WrapperOf(data);
  EXPECT_FALSE(AtlIsSameObject(now, old));
  EXPECT_EQ(Text(TestDataSetWrapper::From(old)->xml), u"<old/>") << "the old wrapper is not written to";
  EXPECT_EQ(Text(TestDataSetWrapper::From(now)->xml), kXml);

  // An element without a CDATA section still makes a wrapper, with no text.
  XmlDoc bare = XmlDoc::Parse(u"<DataSet version=\"2\"><AdoNetDataSetWrapper/></DataSet>");
  // The target still holds the wrapper with kXml from the load above, so a null text here also
  // proves that nothing of it is carried over.
  ASSERT_EQ(Persist(data)->Load(bare.root, nullptr), S_OK);
  ASSERT_TRUE(WrapperOf(data));
  EXPECT_EQ(TestDataSetWrapper::From(WrapperOf(data))->xml.m_str, nullptr);

  // Saved again, it keeps its empty wrapper element, and reloads equal to its source.
  XmlDoc again = Save(data);
  CComPtr<IXMLDOMElement> wrapperElement = again.Child(u"AdoNetDataSetWrapper");
  ASSERT_TRUE(wrapperElement);
  // A null text adds no CDATA node at all, not even an empty one.
  EXPECT_EQ(XmlDoc::ChildCount(wrapperElement), 0);
  CComPtr<IVDMAdoNetDataSet> reloaded = Make(nullptr);
  ASSERT_EQ(Persist(reloaded)->Load(again.root, nullptr), S_OK);
  ASSERT_TRUE(WrapperOf(reloaded));
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(reloaded->Equals(data, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(AdoNetDataSetDomTest, FailuresComeBackAsCodes) {
  CComPtr<IVDMAdoNetDataSet> data = Make(kXml);
  // Makes the wrapper fail when asked for its XML; Save must pass that code on unchanged.
  TestDataSetWrapper::From(WrapperOf(data))->xmlResult = E_ACCESSDENIED;
  XmlDoc d = XmlDoc::New(u"DataSet");
  EXPECT_EQ(Persist(data)->Save(d.root, 0, nullptr), E_ACCESSDENIED);
  // The target is the document node and not an element. The wrapper is still set to fail, so
  // getting E_INVALIDARG shows that the target is refused before the wrapper's error can surface.
  EXPECT_EQ(Persist(data)->Save(d.doc, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(Persist(data)->Load(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(AdoNetDataSetDomTest, AWrapperXmlThatCannotBeACDataSectionFailsTheDocumentNotTheData) {
  // The text contains ]]>, which would end an enclosing CDATA section too early.
  CComPtr<IVDMAdoNetDataSet> data = Make(u"<a><![CDATA[inner]]></a>");
  XmlDoc d = XmlDoc::New(u"DataSet");
  // Saving only builds the node and succeeds; the error appears when the document is turned into
  // text.
  ASSERT_EQ(Persist(data)->Save(d.root, 0, nullptr), S_OK);
  CComBSTR text;
  EXPECT_EQ(d.doc->get_xml(&text), XMLDOM_E_UNWRITABLE_CONTENT) << "refused, never written wrongly";
}

TEST_F(AdoNetDataSetDomTest, TheInterfaceListFollowsTheInterfaceTable) {
  CComPtr<IVDMAdoNetDataSet> data = Make(nullptr);
  ULONG count = 0;
  IID* iids = nullptr;
  ASSERT_EQ(Persist(data)->GetInterfaces(&count, &iids), S_OK);
  // The array belongs to the caller, so it is copied first and then released with CoTaskMemFree.
  std::vector<IID> list(iids, iids + count);
  CoTaskMemFree(iids);
  // Must be an ASSERT, since front and back are undefined on an empty list.
  ASSERT_GE(list.size(), 5u);
  EXPECT_TRUE(IsEqualIID(list.front(), IID_IVDMAdoNetDataSet));
  EXPECT_TRUE(IsEqualIID(list.back(), IID_IVDMObject));
  // Gives the position in the list, or -1 when absent. The first entry is known to be at 0, so
  // each later interface must sit above its predecessor; a missing IDispatch would compare 0 < -1
  // and fail.
  auto at = [&](const IID& iid) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (IsEqualIID(list[i], iid)) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_LT(at(IID_IVDMAdoNetDataSet), at(IID_IDispatch));
  EXPECT_LT(at(IID_IDispatch), at(IID_ISPersistXml));
  EXPECT_LT(at(IID_ISPersistXml), at(IID_IMarshal));
  EXPECT_LT(at(IID_IMarshal), at(IID_IVDMObject));
  for (const IID& iid : list) {
    CComPtr<IUnknown> itf;
    EXPECT_EQ(data->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK);
  }
  CComBSTR progId;
  Persist(data)->GetProgID(&progId);
  EXPECT_EQ(Text(progId), u"TalveroReports.AdoNetDataSet");
}

TEST_F(AdoNetDataSetDomTest, ANestedDataSetIsMadeAgainByTheCallersObjectFactory) {
  TestNodeClass nodeClass;
  CComPtr<ITestNode> root = CTestNode::Make(u"report");
  CComPtr<IVDMAdoNetDataSet> data = Make(kXml);
  // The same data set is referenced twice, as child and as value, to see whether shared identity
  // survives the document.
  CTestNode::Of(root)->child = data.p;
  CTestNode::Of(root)->value = CComVariant(static_cast<IUnknown*>(data.p));

  CComPtr<ISPersistXmlContext> writing;
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(quodex::host::kPersistInheritVersion, nullptr, &writing), S_OK);
  XmlDoc d = XmlDoc::New();
  ASSERT_EQ(CComQIPtr<ISPersistXml>(root)->Save(d.root, 0, writing), S_OK);
  XmlDoc back = d.Reparse();
  CComPtr<IXMLDOMElement> child = back.Child(u"Child");
  // The type attribute holds the same ProgID that GetProgID returns.
  EXPECT_EQ(XmlDoc::Attribute(child, u"xsi:type"), u"TalveroReports.AdoNetDataSet");
  EXPECT_FALSE(XmlDoc::HasAttribute(child, u"version")) << "the document's version is inherited";

  CComPtr<ISPersistXmlObjectFactory> factory;
  ASSERT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
  CComPtr<ISPersistXmlContext> reading;
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &reading), S_OK);
  // The root is a test class the factory does not know: it is loaded directly.
  CComPtr<ITestNode> loaded = CTestNode::Make();
  ASSERT_EQ(CComQIPtr<ISPersistXml>(loaded)->Load(back.root, reading), S_OK);
  // The query yields null if the child was made as some other class, which the next assertion
  // catches.
  CComQIPtr<IVDMAdoNetDataSet> nested(CTestNode::Of(loaded)->child);
  ASSERT_TRUE(nested);
  EXPECT_FALSE(AtlIsSameObject(nested, data));
  EXPECT_EQ(Text(TestDataSetWrapper::From(WrapperOf(nested))->xml), kXml);
  // The variant type is checked first because punkVal is a union member, meaningful only for
  // VT_UNKNOWN.
  ASSERT_EQ(CTestNode::Of(loaded)->value.vt, VT_UNKNOWN);
  EXPECT_TRUE(AtlIsSameObject(CTestNode::Of(loaded)->value.punkVal, nested)) << "the same id, read once";
}

}  // namespace
