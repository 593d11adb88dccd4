// DirectoryItem and ConnectionDirectoryItem: the type's texts on both roads, the rules of
// equality, clones and copies between the two classes, children dropped by a load, scrambled
// passwords, and an item placed inside its own children.
#include <string>

#include "support/xml_roads.h"
#include "test_schema_support.h"

namespace schematest {
namespace {

// Checks directory items through their COM interfaces alone: how they are written and read,
// compared, cloned, copied and guarded against cycles. Each test builds items with Item, reaches
// their child objects through Uid, Children and ConnectionOf, and then asks either Equal for the
// same content or Same for the same object. Those child getters make a missing object on the spot,
// so reading one changes the item. SavedChildren is the way to see what an item holds without
// calling them.
class DirectoryItemTest : public SchemaTest {
 protected:
  // Items made with the default name start out equal, so a test can change one member and know
  // that this member alone decides a comparison.
  CComPtr<IVDMDirectoryItem> Item(REFCLSID clsid = CLSID_DirectoryItem, const char16_t* name = u"Sales") {
    CComPtr<IVDMDirectoryItem> item = Create<IVDMDirectoryItem>(clsid);
    EXPECT_EQ(item->put_Name(CComBSTR(name)), S_OK);
    return item;
  }

  static CComPtr<IVDMDirectoryItems> Children(IVDMDirectoryItem* item) {
    CComPtr<IVDMDirectoryItems> children;
    EXPECT_EQ(item->get_Children(&children), S_OK);
    return children;
  }

  static CComPtr<IVDMPropertyBag> Uid(IVDMDirectoryItem* item) {
    CComPtr<IVDMPropertyBag> bag;
    EXPECT_EQ(item->get_UID(&bag), S_OK);
    return bag;
  }

  // Pass only items of the connection class: for another item As returns null, and there would be
  // no object to call get_Connection on.
  static CComPtr<IVDMConnection> ConnectionOf(IVDMDirectoryItem* item) {
    CComPtr<IVDMConnection> connection;
    EXPECT_EQ(As<IVDMConnectionDirectoryItem>(item)->get_Connection(&connection), S_OK);
    return connection;
  }

  // The children an item writes under context flag 1, where a child never made writes nothing.
  static std::string SavedChildren(IUnknown* item) {
    XmlDoc saved;
    // The object read back is dropped and only the reparsed document is used, but ThroughDom still
    // fails the test when nothing can be read back.
    ThroughDom<IVDMDirectoryItem>(item, 1, &saved);
    return ChildNames(saved.Child(u"Item"));
  }
};

TEST_F(DirectoryItemTest, TypeTextsOnBothRoads) {
  // The value read back stands apart from the value set because a number without a text of its own
  // is not kept: it is written as Unknown and returns as 0.
  struct Case {
    LONG type;
    const char16_t* text;
    LONG readBack;
  };
  // Server is 1 and Folder is 2, yet 3 gives Unknown, so a type is looked up as a whole and not
  // split into bits. The last two rows cover the largest LONG and a negative number.
  const Case cases[] = {
      {0, u"Unknown", 0},          {1, u"Server", 1},   {3, u"Unknown", 0},
      {19, u"AllFolders", 19},     {32768, u"NewConnection", 32768},
      {2147483647, u"All", 2147483647}, {-1, u"Unknown", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CComPtr<IVDMDirectoryItem> item = Item();
    ASSERT_EQ(item->put_Type(static_cast<TvDirectoryItemTypeEnum>(c.type)), S_OK);

    XmlDoc saved;
    CComPtr<IVDMDirectoryItem> dom = ThroughDom<IVDMDirectoryItem>(item, 0, &saved);
    CComBSTR typeText;
    XmlDoc::ChildOf(saved.Child(u"Item"), u"Type")->get_text(&typeText);
    EXPECT_EQ(Text(typeText), c.text);
    // Starting from Server keeps an output that was not written from passing in the rows that
    // expect 0.
    TvDirectoryItemTypeEnum type = tvDirectoryItemTypeServer;
    ASSERT_TRUE(dom);
    EXPECT_EQ(dom->get_Type(&type), S_OK);
    EXPECT_EQ(type, c.readBack);

    std::string xml;
    CComPtr<IVDMDirectoryItem> streamed = ThroughStream<IVDMDirectoryItem>(item, &xml);
    // The tags belong to the searched text, so the element has to contain exactly this word with
    // no blanks around it.
    EXPECT_NE(xml.find("<Type>" + Narrow(c.text) + "</Type>"), std::string::npos) << xml;
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->get_Type(&type), S_OK);
    EXPECT_EQ(type, c.readBack);
  }
}

TEST_F(DirectoryItemTest, ATypeTextIsMatchedWithCaseAndAMissingOneReadsAsUnknown) {
  // The lower-case row and the row with a leading blank both give 0: the text is neither folded
  // nor trimmed before it is matched.
  const struct {
    const char16_t* xml;
    LONG type;
  } cases[] = {
      {u"<Root><Type>Folder</Type></Root>", 2},
      {u"<Root><Type>server</Type></Root>", 0},
      {u"<Root><Type> Server</Type></Root>", 0},
      {u"<Root><Name>no type</Name></Root>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.xml));
    CComPtr<IVDMDirectoryItem> item = Item();
    // The item holds Cube before the load, so a result of 0 for the document without a Type shows
    // that the load resets the member and does not keep the old value.
    ASSERT_EQ(item->put_Type(tvDirectoryItemTypeCube), S_OK);
    ASSERT_EQ(quodex::test::roads::LoadDomText(item, c.xml), S_OK);
    TvDirectoryItemTypeEnum type = tvDirectoryItemTypeUnknown;
    EXPECT_EQ(item->get_Type(&type), S_OK);
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(DirectoryItemTest, TextsCompareWithCaseAndComparingMakesTheChildren) {
  using Put = HRESULT (STDMETHODCALLTYPE IVDMDirectoryItem::*)(BSTR);
  // The same steps run for the three text members through pointers to their setters, so a failure
  // in one member is not hidden by another.
  for (Put put : {&IVDMDirectoryItem::put_Name, &IVDMDirectoryItem::put_UserName, &IVDMDirectoryItem::put_Password}) {
    CComPtr<IVDMDirectoryItem> a = Item();
    CComPtr<IVDMDirectoryItem> b = Item();
    ASSERT_EQ(((*a).*put)(CComBSTR(u"Secret")), S_OK);
    ASSERT_EQ(((*b).*put)(CComBSTR(u"secret")), S_OK);
    EXPECT_FALSE(Equal(a.p, b.p));
    // Giving b the same spelling makes the items equal again, which proves that the letter case
    // alone made them differ before.
    ASSERT_EQ(((*b).*put)(CComBSTR(u"Secret")), S_OK);
    EXPECT_TRUE(Equal(a.p, b.p));
  }

  // An empty text equals a NULL one; a flag differs.
  CComPtr<IVDMDirectoryItem> a = Item();
  // b never receives a user name, so the next comparison sets an empty text against one that was
  // never put.
  CComPtr<IVDMDirectoryItem> b = Item();
  ASSERT_EQ(a->put_UserName(CComBSTR(u"")), S_OK);
  EXPECT_TRUE(Equal(a.p, b.p));
  ASSERT_EQ(b->put_IsLeaf(VARIANT_TRUE), S_OK);
  EXPECT_FALSE(Equal(a.p, b.p));

  // Comparing two new items makes UID and Children (and Connection) on both sides.
  for (const CLSID* clsid : {&CLSID_DirectoryItem, &CLSID_ConnectionDirectoryItem}) {
    // These items are created without Item because a name would be written as well, and the
    // expected lists below contain no Name element.
    CComPtr<IVDMDirectoryItem> x = Create<IVDMDirectoryItem>(*clsid);
    CComPtr<IVDMDirectoryItem> y = Create<IVDMDirectoryItem>(*clsid);
    // The first save must come before Equal, since the comparison itself makes the child objects
    // that the later saves show.
    const std::string before = SavedChildren(x);
    EXPECT_EQ(before.find("UID"), std::string::npos) << before;
    EXPECT_TRUE(Equal(x.p, y.p));
    const std::string expected = *clsid == CLSID_DirectoryItem
                                     ? "Type UID IsLeaf Children ChildrenFetched"
                                     : "Type UID IsLeaf Children ChildrenFetched Connection";
    EXPECT_EQ(SavedChildren(x), expected);
    EXPECT_EQ(SavedChildren(y), expected);
  }
}

// The tree has three levels, root, folder and leaf, so the deep clone is checked below the first
// level of children too.
TEST_F(DirectoryItemTest, AShallowCloneSharesTheChildrenADeepOneNoneDownTheTree) {
  CComPtr<IVDMDirectoryItem> root = Item(CLSID_ConnectionDirectoryItem, u"Server");
  CComPtr<IVDMDirectoryItem> folder = Item(CLSID_DirectoryItem, u"Folder");
  CComPtr<IVDMDirectoryItem> leaf = Item(CLSID_ConnectionDirectoryItem, u"Leaf");
  // The bag, the connection and the list are made before cloning, so the shallow clone has
  // existing objects to share.
  ASSERT_EQ(Uid(root)->put_StringValue(CComBSTR(u"Path"), CComBSTR(u"/srv")), S_OK);
  ASSERT_EQ(ConnectionOf(root)->put_Name(CComBSTR(u"Main")), S_OK);
  ASSERT_EQ(Children(root)->Add(folder), S_OK);
  ASSERT_EQ(Children(folder)->Add(leaf), S_OK);

  CComPtr<IVDMDirectoryItem> shallow;
  ASSERT_EQ(root->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_TRUE(Same(Uid(shallow), Uid(root)));
  EXPECT_TRUE(Same(Children(shallow), Children(root)));
  EXPECT_TRUE(Same(ConnectionOf(shallow), ConnectionOf(root)));
  // An item added through the clone's list shows up in the root as well: its count goes from 1 to
  // 2 because both hold one list.
  ASSERT_EQ(Children(shallow)->Add(Item()), S_OK);
  LONG count = 0;
  EXPECT_EQ(Children(root)->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  // Positions count from 0, so this removes the item just added and leaves the folder as the
  // root's only child for the deep clone.
  ASSERT_EQ(Children(root)->Remove(1), S_OK);

  CComPtr<IVDMDirectoryItem> deep;
  ASSERT_EQ(root->Clone(VARIANT_TRUE, &deep), S_OK);
  // Equal content is checked together with the differing identities below; either check alone
  // would accept a wrong kind of clone.
  EXPECT_TRUE(Equal(deep.p, root.p));
  EXPECT_FALSE(Same(Uid(deep), Uid(root)));
  EXPECT_FALSE(Same(ConnectionOf(deep), ConnectionOf(root)));
  CComPtr<IVDMDirectoryItem> deepFolder;
  ASSERT_EQ(Children(deep)->get_Item(0, &deepFolder), S_OK);
  CComPtr<IVDMDirectoryItem> deepLeaf;
  ASSERT_EQ(Children(deepFolder)->get_Item(0, &deepLeaf), S_OK);
  EXPECT_FALSE(Same(deepFolder, folder));
  EXPECT_FALSE(Same(deepLeaf, leaf));
  EXPECT_TRUE(As<IVDMConnectionDirectoryItem>(deepLeaf)) << "a clone keeps each item's class";
  EXPECT_FALSE(Same(ConnectionOf(deepLeaf), ConnectionOf(leaf)));
}

TEST_F(DirectoryItemTest, CopiesAndComparisonsBetweenTheTwoClasses) {
  CComPtr<IVDMDirectoryItem> plain = Item(CLSID_DirectoryItem, u"Report");
  ASSERT_EQ(plain->put_Password(CComBSTR(u"pw")), S_OK);
  CComPtr<IVDMDirectoryItem> connectionItem = Item(CLSID_ConnectionDirectoryItem, u"Old");
  CComPtr<IVDMConnection> connection = ConnectionOf(connectionItem);
  ASSERT_EQ(connection->put_Name(CComBSTR(u"Kept")), S_OK);

  // A plain item copies its members onto a connection item and leaves its Connection.
  ASSERT_EQ(plain->CopyTo(connectionItem, VARIANT_TRUE), S_OK);
  CComBSTR name;
  EXPECT_EQ(connectionItem->get_Name(&name), S_OK);
  EXPECT_EQ(Text(name), u"Report");
  EXPECT_TRUE(Same(ConnectionOf(connectionItem), connection));
  // Equality is one-sided: the connection item asks for its own interface.
  EXPECT_TRUE(Equal(plain.p, connectionItem.p));
  EXPECT_FALSE(Equal(connectionItem.p, plain.p));

  // A connection item does not copy onto a plain one, which stays as it was.
  CComPtr<IVDMDirectoryItem> target = Item(CLSID_DirectoryItem, u"Target");
  EXPECT_EQ(connectionItem->CopyTo(target, VARIANT_TRUE), E_NOINTERFACE);
  // The getter writes a new pointer through &name, so the text from the earlier read is freed
  // first.
  name.Empty();
  EXPECT_EQ(target->get_Name(&name), S_OK);
  EXPECT_EQ(Text(name), u"Target");
  // Through IVDMObject the same.
  EXPECT_EQ(As<IVDMObject>(connectionItem)->CopyTo(target, VARIANT_TRUE), E_NOINTERFACE);

  // A copy of an item that never made its UID leaves the target without one.
  CComPtr<IVDMDirectoryItem> holder = Item();
  // Holding the old bag keeps its address in use, so a newly made bag cannot land there and be
  // taken for the same object.
  CComPtr<IVDMPropertyBag> held = Uid(holder);
  ASSERT_EQ(Item()->CopyTo(holder, VARIANT_TRUE), S_OK);
  EXPECT_FALSE(Same(Uid(holder), held));
}

TEST_F(DirectoryItemTest, ALoadWithoutAChildDropsTheHeldOne) {
  CComPtr<IVDMDirectoryItem> item = Item(CLSID_ConnectionDirectoryItem);
  // The bag, and the connection and list below, stay referenced past the load for the identity
  // checks: a released object's address could be reused by its successor.
  CComPtr<IVDMPropertyBag> bag = Uid(item);
  ASSERT_EQ(bag->put_StringValue(CComBSTR(u"Id"), CComBSTR(u"7")), S_OK);
  CComPtr<IVDMConnection> connection = ConnectionOf(item);
  CComPtr<IVDMDirectoryItems> children = Children(item);
  ASSERT_EQ(quodex::test::roads::LoadDomText(item, u"<Root><Name>Bare</Name></Root>"), S_OK);
  // The three children were dropped: each next read makes a new, empty one.
  CComPtr<IVDMPropertyBag> fresh = Uid(item);
  EXPECT_FALSE(Same(fresh, bag));
  // The count starts at -1 so that an output left unwritten cannot pass for an empty bag.
  LONG count = -1;
  EXPECT_EQ(fresh->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(Same(ConnectionOf(item), connection));
  EXPECT_FALSE(Same(Children(item), children));
}

TEST_F(DirectoryItemTest, PasswordsAreWrittenScrambledAndReadBackInClear) {
  for (const CLSID* clsid : {&CLSID_DirectoryItem, &CLSID_ConnectionDirectoryItem}) {
    CComPtr<IVDMDirectoryItem> item = Item(*clsid);
    ASSERT_EQ(item->put_UserName(CComBSTR(u"reader")), S_OK);
    ASSERT_EQ(item->put_Password(CComBSTR(u"Zebra-42!")), S_OK);

    XmlDoc saved;
    CComPtr<IVDMDirectoryItem> dom = ThroughDom<IVDMDirectoryItem>(item, 0, &saved);
    // The whole document is searched, not just the Password element, so the clear text may not
    // turn up in any other place either.
    EXPECT_EQ(saved.Xml().find(u"Zebra-42!"), std::u16string::npos) << Narrow(saved.Xml().c_str());
    EXPECT_TRUE(XmlDoc::HasAttribute(XmlDoc::ChildOf(saved.Child(u"Item"), u"Password"), u"EncrAlgo"));
    std::string xml;
    CComPtr<IVDMDirectoryItem> streamed = ThroughStream<IVDMDirectoryItem>(item, &xml);
    EXPECT_EQ(xml.find("Zebra-42!"), std::string::npos) << xml;

    // Both results go through the same checks. The raw pointers stay valid because dom and
    // streamed own the objects for the whole loop.
    for (IVDMDirectoryItem* read : {dom.p, streamed.p}) {
      ASSERT_NE(read, nullptr);
      CComBSTR password;
      EXPECT_EQ(read->get_Password(&password), S_OK);
      EXPECT_EQ(Text(password), u"Zebra-42!");
      EXPECT_TRUE(Equal(read, item.p));
    }
  }
}

TEST_F(DirectoryItemTest, AnItemInsideItsOwnChildrenFailsInsteadOfRecursing) {
  // Comparing, deep cloning and searching end with the first code, saving on either road with the
  // second. The casts are needed because the literals have the top bit set and HRESULT is signed.
  constexpr HRESULT kNestingTooDeep = static_cast<HRESULT>(0x8004D820);
  constexpr HRESULT kContainsItself = static_cast<HRESULT>(0x8004D821);
  // a holds itself directly, b through a child.
  CComPtr<IVDMDirectoryItem> a = Item();
  // The item and its list now hold each other, so their reference counts cannot reach zero until
  // the list is emptied at the end of the test.
  ASSERT_EQ(Children(a)->Add(a), S_OK);
  CComPtr<IVDMDirectoryItem> b = Item();
  CComPtr<IVDMDirectoryItem> between = Item();
  ASSERT_EQ(Children(b)->Add(between), S_OK);
  ASSERT_EQ(Children(between)->Add(b), S_OK);

  VARIANT_BOOL equal = VARIANT_TRUE;
  // All three items carry the same members, so no difference ends the walk: a against b leads to a
  // against between, then to a against b again.
  EXPECT_EQ(a->Equals(b, &equal), kNestingTooDeep);
  CComPtr<IVDMDirectoryItem> clone;
  EXPECT_EQ(a->Clone(VARIANT_TRUE, &clone), kNestingTooDeep);
  // The failed clone must leave the output null, and the same pointer then receives the shallow
  // clone below.
  EXPECT_FALSE(clone);
  LONG index = 0;
  // The list's only element is a, so the search has to compare a with b and runs into the same
  // endless descent.
  EXPECT_EQ(Children(a)->FindIndexOf(b, &index), kNestingTooDeep);
  EXPECT_EQ(quodex::test::roads::SaveDom(a).hr, kContainsItself);
  std::string xml;
  EXPECT_EQ(quodex::test::roads::SaveStream(b, &xml), kContainsItself);

  // A shallow clone only shares the list, and the item still equals itself.
  ASSERT_EQ(a->Clone(VARIANT_FALSE, &clone), S_OK);
  EXPECT_TRUE(Same(Children(clone), Children(a)));
  // Walking down the children would never end here, so a true answer means identity settles the
  // comparison before the nested items are reached.
  EXPECT_TRUE(Equal(a.p, a.p));

  // Broken cycles release everything.
  ASSERT_EQ(Children(a)->RemoveAll(), S_OK);
  ASSERT_EQ(Children(between)->RemoveAll(), S_OK);
  // The comparison now comes to an end: a has no children left, while b still holds between.
  EXPECT_FALSE(Equal(a.p, b.p));
}

}  // namespace
}  // namespace schematest
