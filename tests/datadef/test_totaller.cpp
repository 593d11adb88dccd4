// TotallerNode and TotallerNodes through the registered server: defaults, deep and shallow
// copies of a tree, comparisons that make missing children, both XML roads over a three-level
// tree, refused child creation, and trees that hold themselves.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/objectnesting.h"
#include "foundation/persistdom.h"
#include "support/quodex_server.h"
#include "test_totaller_support.h"
#include "xmlwriter.h"

using quodex::test::QuodexServerTest;
using totaller_test::As;
using totaller_test::Dom;
using totaller_test::Equal;
using totaller_test::Text;

namespace {

// Builds trees of totaller nodes and checks how they are copied, compared, saved and loaded. A
// node makes its child list and group path when they are first asked for, so the helpers
// ChildrenOf and PathOf, and a comparison too, change what a node holds and therefore what it
// writes. Tree gives a five-node source for the copy and round-trip tests, while Collect gathers
// object identities to tell shared parts from separate ones. Saves go through Dom or StreamWrite
// and come back through LoadInto or StreamRead. The last tests build loops, which must end in an
// error code.
class TotallerTest : public QuodexServerTest {
 protected:
  // With a null path the group path is never asked for, so the node holds none; passing a text
  // makes one. The child list is not touched in either case.
  CComPtr<IVDMTotallerNode> Node(const OLECHAR* name, LONG records = 1, LONG firstKey = 0, LONG options = 0,
                                 const OLECHAR* path = nullptr) {
    CComPtr<IVDMTotallerNode> node = Create<IVDMTotallerNode>(CLSID_TotallerNode);
    EXPECT_EQ(node->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(node->put_RecordCount(records), S_OK);
    EXPECT_EQ(node->put_FirstRecordKey(firstKey), S_OK);
    EXPECT_EQ(node->put_Options(options), S_OK);
    if (path != nullptr) {
      EXPECT_EQ(PathOf(node)->FromString(CComBSTR(path)), S_OK);
    }
    return node;
  }

  // The getter makes the list when the node has none and keeps it, so later calls return the same
  // object and additions through it reach the node.
  static CComPtr<IVDMTotallerNodes> ChildrenOf(IVDMTotallerNode* node) {
    CComPtr<IVDMTotallerNodes> children;
    EXPECT_EQ(node->get_Children(&children), S_OK);
    return children;
  }

  static CComPtr<IVDMGroupPath> PathOf(IVDMTotallerNode* node) {
    CComPtr<IVDMGroupPath> path;
    EXPECT_EQ(node->get_GroupPath(&path), S_OK);
    return path;
  }

  // Indexes start at 0: in the tree below, child 0 of the root is North and child 1 is South.
  static CComPtr<IVDMTotallerNode> ChildAt(IVDMTotallerNode* node, LONG index) {
    CComPtr<IVDMTotallerNode> child;
    EXPECT_EQ(ChildrenOf(node)->get_Item(index, &child), S_OK);
    return child;
  }

  static void AddChild(IVDMTotallerNode* parent, IVDMTotallerNode* child) {
    EXPECT_EQ(ChildrenOf(parent)->Add(child), S_OK);
  }

  // All (3 records) > North (2) > Oslo, Bergen (leaves); All > South (1, a leaf).
  CComPtr<IVDMTotallerNode> Tree() {
    CComPtr<IVDMTotallerNode> root = Node(u"All", 3, 0, 0, u"0");
    CComPtr<IVDMTotallerNode> north = Node(u"North", 2, 0, 0, u"/Region[North]");
    // The byval prefix turns on the by-value setting of the path. Oslo alone has it, which lets a
    // later test switch it off and expect the trees to differ.
    AddChild(north, Node(u"Oslo", 1, 0, 1, u"byval:/Region[North]/City[Oslo]"));
    AddChild(north, Node(u"Bergen", 1, 1, 1, u"/Region[North]/City[Bergen]"));
    AddChild(root, north);
    AddChild(root, Node(u"South", 1, 2, 1, u"/Region[South]"));
    return root;
  }

  // The COM identities of every node, child list and group path of a tree (made where missing).
  static void Collect(IVDMTotallerNode* node, std::set<IUnknown*>& objects) {
    // COM gives one IUnknown pointer for an object whichever interface it is asked through, so the
    // set counts objects and not interfaces. The pointers carry no reference, so the tree must
    // outlive the set.
    objects.insert(As<IUnknown>(node));
    objects.insert(As<IUnknown>(PathOf(node)));
    CComPtr<IVDMTotallerNodes> children = ChildrenOf(node);
    objects.insert(As<IUnknown>(children));
    LONG count = 0;
    EXPECT_EQ(children->get_Count(&count), S_OK);
    // The recursion ends at nodes without children, so the tree passed in must hold no loop.
    for (LONG i = 0; i < count; ++i) Collect(ChildAt(node, i), objects);
  }

  static std::u16string PathText(IVDMTotallerNode* node) {
    CComBSTR text;
    EXPECT_EQ(PathOf(node)->ToString(&text), S_OK);
    return Text(text);
  }
};

TEST_F(TotallerTest, AFreshNodeAndItsDocument) {
  CComPtr<IVDMTotallerNode> node = Create<IVDMTotallerNode>(CLSID_TotallerNode);
  CComBSTR name(u"stale");
  // The stale text still belongs to name, which frees it; held is merely a second copy of the
  // pointer for the getter to overwrite with NULL.
  BSTR held = name;
  ASSERT_EQ(node->get_Name(&held), S_OK);
  EXPECT_EQ(held, nullptr);
  // The starting values differ from the expected -1, -1 and 0, so each getter has to write its
  // result.
  LONG records = 0, key = 0, options = 7;
  node->get_RecordCount(&records);
  node->get_FirstRecordKey(&key);
  node->get_Options(&options);
  EXPECT_EQ(records, -1);
  EXPECT_EQ(key, -1);
  EXPECT_EQ(options, 0);

  // The save makes no child list and no path: both elements stay empty, also the second time.
  for (int round = 0; round < 2; ++round) {
    const Dom saved = Dom::Save(node);
    EXPECT_EQ(Dom::Attribute(saved.root, u"version"), u"2");
    EXPECT_EQ(Dom::ChildNames(saved.root), u"Name,RecordCount,FirstRecordKey,Children,GroupPath,Options");
    EXPECT_EQ(Dom::TextOf(saved.Child(u"Name")), u"");
    EXPECT_EQ(Dom::TextOf(saved.Child(u"RecordCount")), u"-1");
    EXPECT_EQ(Dom::TextOf(saved.Child(u"FirstRecordKey")), u"-1");
    EXPECT_EQ(Dom::TextOf(saved.Child(u"Options")), u"");
    for (const OLECHAR* child : {u"Children", u"GroupPath"}) {
      EXPECT_FALSE(Dom::HasAttribute(saved.Child(child), u"xsi:type")) << "round " << round;
      EXPECT_EQ(Dom::ChildNames(saved.Child(child)), u"");
    }
  }
  // Skipping empty elements drops the name, the children, the path and the options. The two counts
  // stay, because -1 is a value and not an empty text.
  const Dom lean = Dom::Save(node, nullptr, quodex::host::kPersistSkipEmpty);
  EXPECT_EQ(Dom::ChildNames(lean.root), u"RecordCount,FirstRecordKey");
}

TEST_F(TotallerTest, OnlyTheLeafBitOfTheOptionsPersists) {
  struct Case {
    LONG options;
    const char16_t* text;
    LONG readBack;
  };
  // Bit 1 marks a leaf. The value 3 has it along with bit 2 and is written as IsLeafNode, which
  // reads back as 1; 2 lacks it, so the text is empty and reads back as 0; -1 has all bits set and
  // also returns as 1.
  for (const Case& c : {Case{3, u"IsLeafNode", 1}, Case{1, u"IsLeafNode", 1}, Case{2, u"", 0}, Case{-1, u"IsLeafNode", 1}}) {
    CComPtr<IVDMTotallerNode> node = Node(u"n", 1, 0, c.options);
    const Dom saved = Dom::Save(node);
    EXPECT_EQ(Dom::TextOf(saved.Child(u"Options")), c.text);
    // The target starts with 6, bits 2 and 4 without the leaf bit. Reading back exactly 1 or 0
    // shows that a load replaces the options and does not merge them with the old ones.
    CComPtr<IVDMTotallerNode> loaded = Node(u"other", 1, 0, 6);
    ASSERT_EQ(Dom::Parse(saved.Xml()).LoadInto(loaded), S_OK);
    LONG options = 0;
    loaded->get_Options(&options);
    EXPECT_EQ(options, c.readBack);

    const std::string xml = totaller_test::StreamWrite(node);
    // The text is narrowed one character at a time, which is correct because it holds ASCII
    // letters only.
    const std::string element = "<Options>" + std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + "</Options>";
    // For an empty text the written form is left open on this road; the read below still requires
    // the options to come back as 0.
    if (c.readBack != 0) {
      EXPECT_NE(xml.find(element), std::string::npos) << xml;
    }
    CComPtr<IVDMTotallerNode> read = totaller_test::StreamRead<IVDMTotallerNode>(xml);
    ASSERT_TRUE(read);
    read->get_Options(&options);
    EXPECT_EQ(options, c.readBack);
  }
}

TEST_F(TotallerTest, MissingCountsLoadAsZero) {
  // The old values are neither 0 nor the -1 of a fresh node, so the zeros below can come only from
  // the load.
  CComPtr<IVDMTotallerNode> node = Node(u"old", 5, 6, 1);
  ASSERT_EQ(Dom::Parse(u"<TotallerNode version=\"2\"><Name>x</Name></TotallerNode>").LoadInto(node), S_OK);
  CComBSTR name;
  LONG records = -7, key = -7, options = -7;
  node->get_Name(&name);
  node->get_RecordCount(&records);
  node->get_FirstRecordKey(&key);
  node->get_Options(&options);
  EXPECT_EQ(Text(name), u"x");
  EXPECT_EQ(records, 0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(options, 0);
  // An absent count reads as 0, but one that is present and not a number fails the load.
  EXPECT_EQ(Dom::Parse(u"<TotallerNode><RecordCount>many</RecordCount></TotallerNode>").LoadInto(node),
            DISP_E_TYPEMISMATCH);
}

TEST_F(TotallerTest, AThreeLevelTreeRoundTripsOnBothRoads) {
  CComPtr<IVDMTotallerNode> tree = Tree();

  const Dom saved = Dom::Save(tree);
  CComPtr<IXMLDOMElement> children = saved.Child(u"Children");
  EXPECT_EQ(Dom::Attribute(children, u"xsi:type"), u"TalveroReports.TotallerNodes");
  EXPECT_EQ(Dom::ChildNames(children), u"TotallerNode,TotallerNode") << "items straight inside the list";
  EXPECT_EQ(Dom::Attribute(saved.Child(u"GroupPath"), u"xsi:type"), u"TalveroReports.GroupPath");
  CComPtr<IVDMTotallerNode> fromDom = Create<IVDMTotallerNode>(CLSID_TotallerNode);
  // The document is turned into text and parsed again, so the load sees what a real file would
  // hold and not the nodes that the save built.
  ASSERT_EQ(Dom::Parse(saved.Xml()).LoadInto(fromDom), S_OK);
  EXPECT_TRUE(Equal<IVDMTotallerNode>(fromDom, tree));

  CComPtr<IVDMTotallerNode> fromStream = totaller_test::StreamRead<IVDMTotallerNode>(totaller_test::StreamWrite(tree));
  ASSERT_TRUE(fromStream);
  EXPECT_TRUE(Equal<IVDMTotallerNode>(fromStream, tree));

  // The list holds borrowed pointers; fromDom and fromStream keep the objects alive during the
  // loop.
  for (IVDMTotallerNode* loaded : {fromDom.p, fromStream.p}) {
    CComPtr<IVDMTotallerNode> oslo = ChildAt(ChildAt(loaded, 0), 0);
    EXPECT_EQ(PathText(oslo), u"byval:/Region[North]/City[Oslo]");
    // The comparison reaches the leaves.
    ASSERT_EQ(PathOf(oslo)->put_ByValue(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(Equal<IVDMTotallerNode>(loaded, tree));
  }
}

TEST_F(TotallerTest, EachMemberTakesPartInTheComparison) {
  // Each function alters one member of a copy of the root: the case of the name, 3 records to 4,
  // key 0 to 9, options 0 to 1, one more path entry, and the removal of South at index 1.
  const std::vector<std::function<void(IVDMTotallerNode*)>> changes = {
      [](IVDMTotallerNode* n) { n->put_Name(CComBSTR(u"all")); },
      [](IVDMTotallerNode* n) { n->put_RecordCount(4); },
      [](IVDMTotallerNode* n) { n->put_FirstRecordKey(9); },
      [](IVDMTotallerNode* n) { n->put_Options(1); },
      [](IVDMTotallerNode* n) { PathOf(n)->Add(CComVariant(1)); },
      [](IVDMTotallerNode* n) { ChildrenOf(n)->Remove(1); },
  };
  CComPtr<IVDMTotallerNode> tree = Tree();
  for (size_t i = 0; i < changes.size(); ++i) {
    CComPtr<IVDMTotallerNode> changed;
    // The clone must be deep. A shallow one shares the path and the child list with the tree, so
    // the last two changes would alter both sides and the comparison would still find them equal.
    ASSERT_EQ(tree->Clone(VARIANT_TRUE, &changed), S_OK);
    EXPECT_TRUE(Equal<IVDMTotallerNode>(changed, tree));
    changes[i](changed);
    EXPECT_FALSE(Equal<IVDMTotallerNode>(changed, tree)) << "change " << i;
  }
  // A NULL name equals an empty one.
  CComPtr<IVDMTotallerNode> unnamed = Node(nullptr), empty = Node(u"");
  EXPECT_TRUE(Equal<IVDMTotallerNode>(unnamed, empty));
}

TEST_F(TotallerTest, ADeepCloneSharesNothingAShallowCloneSharesTheChildListAndPath) {
  CComPtr<IVDMTotallerNode> tree = Tree();
  CComPtr<IVDMTotallerNode> deep;
  ASSERT_EQ(tree->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_TRUE(Equal<IVDMTotallerNode>(deep, tree));
  std::set<IUnknown*> mine, theirs;
  Collect(tree, mine);
  Collect(deep, theirs);
  // Collect makes any list or path a node lacks, so even leaves count three objects and the total
  // is 15. A smaller number would mean that two nodes share a part.
  EXPECT_EQ(mine.size(), 3u * 5u) << "five nodes, each with its own list and path";
  for (IUnknown* object : theirs) EXPECT_EQ(mine.count(object), 0u);

  CComPtr<IVDMTotallerNode> shallow;
  ASSERT_EQ(tree->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_TRUE(AtlIsSameObject(ChildrenOf(shallow), ChildrenOf(tree)));
  EXPECT_TRUE(AtlIsSameObject(PathOf(shallow), PathOf(tree)));
  // The node goes in through the clone but lands in the shared list, so the tree's root now has 2
  // + 1 = 3 children.
  AddChild(shallow, Node(u"East"));
  LONG count = 0;
  ChildrenOf(tree)->get_Count(&count);
  EXPECT_EQ(count, 3);

  // The list compares its nodes by value: an equal node is found, not only the same one.
  CComPtr<IVDMTotallerNode> southAgain = Node(u"South", 1, 2, 1, u"/Region[South]");
  LONG index = -1;
  EXPECT_EQ(ChildrenOf(tree)->FindIndexOf(southAgain, &index), S_OK);
  // South keeps index 1, since East was added after it.
  EXPECT_EQ(index, 1);

  // A copy takes the members as held: a node that never made children clears the target's.
  CComPtr<IVDMTotallerNode> bare = Node(u"All", 3, 0, 0, u"0");
  // The bare node has a path but never made a child list. The target therefore lets go of the
  // shared list instead of emptying it, and its next read makes a new list with 0 entries.
  ASSERT_EQ(bare->CopyTo(shallow, VARIANT_TRUE), S_OK);
  EXPECT_FALSE(AtlIsSameObject(ChildrenOf(shallow), ChildrenOf(tree)));
  ChildrenOf(shallow)->get_Count(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(TotallerTest, ANodeNeverAskedForItsChildrenEqualsOneWithAnEmptyList) {
  CComPtr<IVDMTotallerNode> fresh = Create<IVDMTotallerNode>(CLSID_TotallerNode);
  CComPtr<IVDMTotallerNode> asked = Create<IVDMTotallerNode>(CLSID_TotallerNode);
  // These results are dropped on purpose: the calls are made for their side effect of creating the
  // list and the path.
  ChildrenOf(asked);
  PathOf(asked);
  // The comparison makes the parts that fresh lacks, so comparing a node can change what a later
  // save writes.
  EXPECT_TRUE(Equal<IVDMTotallerNode>(fresh, asked));
  // Both now hold a list and a path, and write them.
  for (IVDMTotallerNode* node : {fresh.p, asked.p}) {
    const Dom saved = Dom::Save(node);
    EXPECT_EQ(Dom::Attribute(saved.Child(u"Children"), u"xsi:type"), u"TalveroReports.TotallerNodes");
    EXPECT_EQ(Dom::Attribute(saved.Child(u"GroupPath"), u"xsi:type"), u"TalveroReports.GroupPath");
  }
  AddChild(asked, Node(u"child"));
  EXPECT_FALSE(Equal<IVDMTotallerNode>(fresh, asked));
}

TEST_F(TotallerTest, ARefusedChildCreationNamesTheChild) {
  CComPtr<IVDMTotallerNode> node = Create<IVDMTotallerNode>(CLSID_TotallerNode);
  // The node exists before the server is unregistered, so what fails is the creation of its parts.
  // The exact code is left open; the error text has to name the class.
  ASSERT_EQ(server().Unregister(), S_OK);
  CComPtr<IVDMTotallerNodes> children;
  EXPECT_TRUE(FAILED(node->get_Children(&children)));
  EXPECT_EQ(children.p, nullptr);
  EXPECT_NE(totaller_test::ErrorDescription().find(u"TotallerNodes"), std::u16string::npos);
  CComPtr<IVDMGroupPath> path;
  EXPECT_TRUE(FAILED(node->get_GroupPath(&path)));
  EXPECT_NE(totaller_test::ErrorDescription().find(u"GroupPath"), std::u16string::npos);
  ASSERT_EQ(server().Register(), S_OK);
  // A refused creation leaves nothing behind, so the same node succeeds once the server is
  // registered again.
  EXPECT_EQ(node->get_Children(&children), S_OK);
  EXPECT_TRUE(children);
}

// One loop has length one, a inside itself, and the other has length two, b through middle. All
// nodes bear the same name and counts, so the comparison finds no early difference and has to run
// into the nesting limit.
TEST_F(TotallerTest, ANodeInsideItsOwnSubtreeFailsInsteadOfRecursing) {
  CComPtr<IVDMTotallerNode> a = Node(u"loop"), b = Node(u"loop");
  AddChild(a, a);
  CComPtr<IVDMTotallerNode> middle = Node(u"loop");
  AddChild(b, middle);
  AddChild(middle, b);

  CComPtr<IVDMTotallerNode> clone;
  EXPECT_EQ(a->Clone(VARIANT_TRUE, &clone), PERSIST_E_NESTING_TOO_DEEP);
  EXPECT_EQ(clone.p, nullptr);
  // The flag starts as true, and the call must report the failure by its code instead of settling
  // for a verdict.
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(a->Equals(b, &equal), PERSIST_E_NESTING_TOO_DEEP);
  HRESULT hr = S_OK;
  Dom::Save(a, &hr);
  // Saving recognises the repeated object itself and has its own code, while cloning and comparing
  // stop at a depth limit.
  EXPECT_EQ(hr, PERSIST_E_OBJECT_CONTAINS_ITSELF);
  totaller_test::StreamWrite(b, &hr);
  EXPECT_EQ(hr, quodex::host::QUODEX_E_OBJECT_CONTAINS_ITSELF);  // the document road's code

  // A shallow clone only shares the list, so it is made; the loop is still one loop.
  ASSERT_EQ(a->Clone(VARIANT_FALSE, &clone), S_OK);
  EXPECT_TRUE(AtlIsSameObject(ChildrenOf(clone), ChildrenOf(a)));

  // Nodes in a loop hold references to each other, so their counts would never reach zero.
  // Emptying a's list also covers the clone, which shares it, and emptying middle's list opens the
  // longer loop.
  ChildrenOf(a)->RemoveAll();
  ChildrenOf(middle)->RemoveAll();
}

TEST_F(TotallerTest, ADocumentCannotPlaceANodeInsideItself) {
  // The innermost element repeats the id 7 of the node that encloses it, so it stands for a node
  // whose own load is not finished. Accepting it would put that node into its own child list.
  const Dom cyclic = Dom::Parse(
      u"<TotallerNode version=\"2\"><Children xsi:type=\"TalveroReports.TotallerNodes\" version=\"2\">"
      u"<TotallerNode xsi:type=\"TalveroReports.TotallerNode\" version=\"2\" id=\"7\"><Name>inner</Name>"
      u"<Children xsi:type=\"TalveroReports.TotallerNodes\" version=\"2\">"
      u"<TotallerNode xsi:type=\"TalveroReports.TotallerNode\" version=\"2\" id=\"7\"/>"
      u"</Children></TotallerNode></Children></TotallerNode>");
  CComPtr<IVDMTotallerNode> node = Create<IVDMTotallerNode>(CLSID_TotallerNode);
  EXPECT_EQ(cyclic.LoadInto(node), PERSIST_E_OBJECT_CONTAINS_ITSELF);
  // Whatever the failed load kept holds no loop: the node releases cleanly at the end.
}

}  // namespace
