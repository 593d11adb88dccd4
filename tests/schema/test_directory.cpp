// ConnectionDirectory and DirectoryItems: the directory's element order, equality, copies and
// clones of its Roots, round trips of a whole tree through both XML roads, a script client
// walking the tree by name, and the classes registered without a ProgID.
#include <string>
#include <vector>

#include "support/dispatch_call.h"
#include "support/xml_roads.h"
#include "test_schema_support.h"

namespace schematest {
namespace {

// Builds connection directories as trees of items and checks how they compare, clone, save, load
// and answer a script. A directory's Roots list comes into being when a getter or a comparison
// first asks for it, so even reading it changes what a later save under flag 1 writes. Several
// tests therefore depend on the order of their calls. Same tells whether two pointers are one
// object, Equal whether two objects have equal content, and the clone test needs both to tell
// sharing from copying. The last two tests also take in the SQL function classes.
class DirectoryTest : public SchemaTest {
 protected:
  CComPtr<IVDMConnectionDirectory> Directory(const char16_t* name = u"Data sources") {
    CComPtr<IVDMConnectionDirectory> directory = Create<IVDMConnectionDirectory>(CLSID_ConnectionDirectory);
    EXPECT_EQ(directory->put_Name(CComBSTR(name)), S_OK);
    return directory;
  }

  // Not a neutral read: the getter makes the list when there is none yet. A test about a directory
  // whose Roots were never read must not call this on it first.
  static CComPtr<IVDMDirectoryItems> Roots(IVDMConnectionDirectory* directory) {
    CComPtr<IVDMDirectoryItems> roots;
    EXPECT_EQ(directory->get_Roots(&roots), S_OK);
    return roots;
  }

  // The class identifier picks a plain or a connection item, and both are handled through the base
  // interface. The type is set separately, so class and type can be combined freely, as with the
  // cube in Tree.
  CComPtr<IVDMDirectoryItem> Item(REFCLSID clsid, const char16_t* name, TvDirectoryItemTypeEnum type) {
    CComPtr<IVDMDirectoryItem> item = Create<IVDMDirectoryItem>(clsid);
    EXPECT_EQ(item->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(item->put_Type(type), S_OK);
    return item;
  }

  static CComPtr<IVDMDirectoryItems> Children(IVDMDirectoryItem* item) {
    CComPtr<IVDMDirectoryItems> children;
    EXPECT_EQ(item->get_Children(&children), S_OK);
    return children;
  }

  // Two servers; the first holds a folder with a connection item (with a table, a link and a
  // UID) and a report, the second a connection item with a password.
  CComPtr<IVDMConnectionDirectory> Tree() {
    // The default name matters here, since the element order test searches for it in the saved
    // text.
    CComPtr<IVDMConnectionDirectory> directory = Directory();
    EXPECT_EQ(directory->put_RemoteID(CComBSTR(u"remote-17")), S_OK);
    CComPtr<IVDMDirectoryItem> server = Item(CLSID_DirectoryItem, u"Main server", tvDirectoryItemTypeServer);
    EXPECT_EQ(server->put_ChildrenFetched(VARIANT_TRUE), S_OK);
    CComPtr<IVDMDirectoryItem> folder = Item(CLSID_DirectoryItem, u"Finance", tvDirectoryItemTypeFolder);
    CComPtr<IVDMDirectoryItem> sales = Item(CLSID_ConnectionDirectoryItem, u"Sales", tvDirectoryItemTypeConnection);
    EXPECT_EQ(sales->put_IsLeaf(VARIANT_TRUE), S_OK);
    CComPtr<IVDMPropertyBag> uid;
    EXPECT_EQ(sales->get_UID(&uid), S_OK);
    Fill(uid, {{u"Server", u"db1"}, {u"Path", u"/finance/sales"}});
    CComPtr<IVDMConnection> connection;
    // The connection belongs to the derived interface only, so the item has to be asked for it;
    // the plain items of this tree do not have it.
    EXPECT_EQ(As<IVDMConnectionDirectoryItem>(sales)->get_Connection(&connection), S_OK);
    EXPECT_EQ(connection->put_Name(CComBSTR(u"sales")), S_OK);
    CComPtr<IVDMTables> tables;
    EXPECT_EQ(connection->get_Tables(&tables), S_OK);
    EXPECT_EQ(tables->Add(NamedTable<IVDMTable>(CLSID_Table, u"Orders", u"o")), S_OK);
    EXPECT_EQ(tables->Add(NamedTable<IVDMTable>(CLSID_Table, u"Customers", u"c")), S_OK);
    CComPtr<IVDMTableLinks> links;
    EXPECT_EQ(connection->get_TableLinks(&links), S_OK);
    CComPtr<IVDMTableLink> link = Create<IVDMTableLink>(CLSID_TableLink);
    EXPECT_EQ(link->put_SourceTableAlias(CComBSTR(u"o")), S_OK);
    EXPECT_EQ(link->put_TargetTableAlias(CComBSTR(u"c")), S_OK);
    EXPECT_EQ(links->Add(link), S_OK);
    // Subtrees are joined from the bottom up: sales is complete before it enters the folder, the
    // folder before the server, and the servers before the roots.
    EXPECT_EQ(Children(folder)->Add(sales), S_OK);
    EXPECT_EQ(Children(folder)->Add(Item(CLSID_DirectoryItem, u"Q3", tvDirectoryItemTypeReport)), S_OK);
    EXPECT_EQ(Children(server)->Add(folder), S_OK);
    CComPtr<IVDMDirectoryItem> second = Item(CLSID_DirectoryItem, u"Backup", tvDirectoryItemTypeServer);
    CComPtr<IVDMDirectoryItem> cube = Item(CLSID_ConnectionDirectoryItem, u"Cube", tvDirectoryItemTypeCube);
    EXPECT_EQ(cube->put_UserName(CComBSTR(u"olap")), S_OK);
    // The round trip test searches the saved XML for this very text, so the two literals must
    // change together.
    EXPECT_EQ(cube->put_Password(CComBSTR(u"hidden!")), S_OK);
    EXPECT_EQ(Children(second)->Add(cube), S_OK);
    CComPtr<IVDMDirectoryItems> roots = Roots(directory);
    EXPECT_EQ(roots->Add(server), S_OK);
    EXPECT_EQ(roots->Add(second), S_OK);
    return directory;
  }
};

TEST_F(DirectoryTest, SavesNameRemoteIdAndRootItemsInThatOrder) {
  CComPtr<IVDMConnectionDirectory> directory = Directory();
  ASSERT_EQ(directory->put_RemoteID(CComBSTR(u"r1")), S_OK);
  XmlDoc saved;
  // Flag 0 writes RootItems although nothing has read the list. Running this save first lets the
  // flag 1 save below show that the list was written without being made.
  ThroughDom<IVDMConnectionDirectory>(directory, 0, &saved);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "Name RemoteID RootItems");
  // A list never read is not made by saving: under flag 1 it is left out.
  ThroughDom<IVDMConnectionDirectory>(directory, 1, &saved);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "Name RemoteID");
  std::string xml;
  ASSERT_EQ(quodex::test::roads::SaveStream(Tree(), &xml), S_OK);
  const size_t name = xml.find("<Name>Data sources</Name>");
  const size_t remote = xml.find("<RemoteID>");
  const size_t roots = xml.find("<RootItems");
  // A missing element gives npos, the largest size_t. A missing Name or RemoteID thus fails one of
  // the less-than tests by itself, while a missing RootItems would pass them and needs its own
  // check.
  EXPECT_TRUE(name < remote && remote < roots && roots != std::string::npos) << xml;
  // The property is called Roots but the element RootItems; "<Roots" does not match "<RootItems",
  // so this catches an element named after the property.
  EXPECT_EQ(xml.find("<Roots"), std::string::npos);
}

TEST_F(DirectoryTest, NamesCompareWithCaseAndComparingMakesRoots) {
  using Put = HRESULT (STDMETHODCALLTYPE IVDMConnectionDirectory::*)(BSTR);
  // Each pass sets one of the two strings. In the RemoteID pass both directories keep the same
  // default name, so the difference in case of RemoteID alone must make them unequal.
  for (Put put : {&IVDMConnectionDirectory::put_Name, &IVDMConnectionDirectory::put_RemoteID}) {
    CComPtr<IVDMConnectionDirectory> a = Directory();
    CComPtr<IVDMConnectionDirectory> b = Directory();
    ASSERT_EQ(((*a).*put)(CComBSTR(u"North")), S_OK);
    ASSERT_EQ(((*b).*put)(CComBSTR(u"NORTH")), S_OK);
    EXPECT_FALSE(Equal(a.p, b.p));
  }
  // Created directly, not through Directory, so that no name is set and the flag 1 save below has
  // only the list to write.
  CComPtr<IVDMConnectionDirectory> a = Create<IVDMConnectionDirectory>(CLSID_ConnectionDirectory);
  CComPtr<IVDMConnectionDirectory> b = Create<IVDMConnectionDirectory>(CLSID_ConnectionDirectory);
  // This comparison is the step under test as well as a check: it makes the Roots of both sides,
  // which is why RootItems appears in the save that follows.
  EXPECT_TRUE(Equal(a.p, b.p));
  XmlDoc saved;
  ThroughDom<IVDMConnectionDirectory>(a, 1, &saved);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "RootItems");
  // Roots differ by their items.
  ASSERT_EQ(Roots(a)->Add(Item(CLSID_DirectoryItem, u"x", tvDirectoryItemTypeFolder)), S_OK);
  EXPECT_FALSE(Equal(a.p, b.p));
}

TEST_F(DirectoryTest, ClonesAndCopiesOfRoots) {
  CComPtr<IVDMConnectionDirectory> tree = Tree();
  CComPtr<IVDMConnectionDirectory> shallow;
  ASSERT_EQ(tree->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_TRUE(Same(Roots(shallow), Roots(tree)));
  // The list is shared, so adding through the clone also grows the tree: two servers plus this
  // folder give the count of 3. Removing index 2, the last of the three, restores the original two
  // before the deep clone.
  ASSERT_EQ(Roots(shallow)->Add(Item(CLSID_DirectoryItem, u"Added", tvDirectoryItemTypeFolder)), S_OK);
  LONG count = 0;
  EXPECT_EQ(Roots(tree)->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(Roots(tree)->Remove(2), S_OK);

  CComPtr<IVDMConnectionDirectory> deep;
  ASSERT_EQ(tree->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_TRUE(Equal(deep.p, tree.p));
  CComPtr<IVDMDirectoryItem> original;
  CComPtr<IVDMDirectoryItem> copied;
  ASSERT_EQ(Roots(tree)->get_Item(0, &original), S_OK);
  ASSERT_EQ(Roots(deep)->get_Item(0, &copied), S_OK);
  EXPECT_FALSE(Same(original, copied));
  EXPECT_FALSE(Same(Children(original), Children(copied)));
  // The copy finds the original's item by value, not by identity.
  LONG index = -1;
  EXPECT_EQ(Roots(deep)->FindIndexOf(original, &index), S_OK);
  EXPECT_EQ(index, 0);
  // The index still holds 0 from the hit above, so reading -1 afterwards proves that a miss writes
  // its answer as well as returning S_FALSE.
  EXPECT_EQ(Roots(deep)->FindIndexOf(Item(CLSID_DirectoryItem, u"none", tvDirectoryItemTypeCube), &index), S_FALSE);
  EXPECT_EQ(index, -1);

  // A copy of a directory that never read its Roots drops the target's.
  CComPtr<IVDMDirectoryItems> held = Roots(deep);
  // The source is a temporary whose Roots nobody has read. Calling Roots on it first would give it
  // a list and test a different case.
  ASSERT_EQ(Directory(u"Empty")->CopyTo(deep, VARIANT_TRUE), S_OK);
  CComPtr<IVDMDirectoryItems> fresh = Roots(deep);
  EXPECT_FALSE(Same(fresh, held));
  EXPECT_EQ(fresh->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);

  // A load without "RootItems" drops them too.
  held = Roots(tree);
  ASSERT_EQ(quodex::test::roads::LoadDomText(tree, u"<Root><Name>n</Name></Root>"), S_OK);
  EXPECT_FALSE(Same(Roots(tree), held));
  EXPECT_EQ(Roots(tree)->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(DirectoryTest, ATreeTravelsBothRoadsUnderBothFlags) {
  CComPtr<IVDMConnectionDirectory> tree = Tree();
  for (LONG flags : {0, 1}) {
    SCOPED_TRACE(flags);
    XmlDoc saved;
    CComPtr<IVDMConnectionDirectory> dom = ThroughDom<IVDMConnectionDirectory>(tree, flags, &saved);
    ASSERT_TRUE(dom);
    // Equality is asked of each side in turn, so that a comparison which overlooks something in
    // one direction is still noticed.
    EXPECT_TRUE(Equal(dom.p, tree.p));
    EXPECT_TRUE(Equal(tree.p, dom.p));
    // Equal trees say nothing about how the password was written, so the text itself is searched
    // for the clear form.
    EXPECT_EQ(saved.Xml().find(u"hidden!"), std::u16string::npos);
  }
  std::string xml;
  CComPtr<IVDMConnectionDirectory> streamed = ThroughStream<IVDMConnectionDirectory>(tree, &xml);
  ASSERT_TRUE(streamed);
  EXPECT_TRUE(Equal(streamed.p, tree.p));
  EXPECT_EQ(xml.find("hidden!"), std::string::npos);

  // Each item came back in its own class.
  CComPtr<IVDMDirectoryItem> second;
  // Index 1 is the Backup server, a plain item that must not answer to the connection item
  // interface, whereas its only child, the cube, must.
  ASSERT_EQ(Roots(streamed)->get_Item(1, &second), S_OK);
  EXPECT_FALSE(As<IVDMConnectionDirectoryItem>(second));
  CComPtr<IVDMDirectoryItem> cube;
  ASSERT_EQ(Children(second)->get_Item(0, &cube), S_OK);
  EXPECT_TRUE(As<IVDMConnectionDirectoryItem>(cube));

  // A list of items alone, on the streaming road: one "Item" element per item.
  const std::string list = quodex::test::Write(Roots(tree));
  EXPECT_NE(list.find("<Item"), std::string::npos) << list;
}

TEST_F(DirectoryTest, AScriptWalksRootsAndChildrenByName) {
  CComPtr<IVDMConnectionDirectory> tree = Tree();
  CComPtr<IDispatch> directory = As<IDispatch>(tree);
  quodex::test::DispatchCall call(directory);
  CComVariant roots;
  ASSERT_EQ(call.Invoke(u"Roots", DISPATCH_PROPERTYGET, {}, &roots), S_OK);
  ASSERT_EQ(roots.vt, VT_DISPATCH);

  // Every item of a list through its enumerator: "Name:Type" and the items below it.
  std::vector<std::string> seen;
  // A lambda cannot name itself, so it receives itself as the first argument. The stated void
  // return type is needed both for the recursive call and for the ASSERT macros, which on failure
  // leave only the current level of the walk.
  auto walk = [&](auto&& self, IDispatch* list, const std::string& indent) -> void {
    quodex::test::DispatchCall listCall(list);
    CComVariant enumerator;
    ASSERT_EQ(listCall.Invoke(u"_NewEnum", DISPATCH_PROPERTYGET, {}, &enumerator), S_OK);
    CComPtr<IEnumVARIANT> items = As<IEnumVARIANT>(enumerator.punkVal);
    ASSERT_TRUE(items);
    CComVariant item;
    ULONG fetched = 0;
    while (items->Next(1, &item, &fetched) == S_OK && fetched == 1) {
      ASSERT_EQ(item.vt, VT_DISPATCH);
      quodex::test::DispatchCall itemCall(item.pdispVal);
      CComVariant name;
      CComVariant type;
      ASSERT_EQ(itemCall.Invoke(u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
      ASSERT_EQ(itemCall.Invoke(u"Type", DISPATCH_PROPERTYGET, {}, &type), S_OK);
      // Brings the value to a 32-bit integer, so that lVal can be read whatever integer type the
      // property came back as.
      ASSERT_EQ(type.ChangeType(VT_I4), S_OK);
      seen.push_back(indent + Narrow(name.bstrVal) + ":" + std::to_string(type.lVal));
      CComVariant children;
      ASSERT_EQ(itemCall.Invoke(u"Children", DISPATCH_PROPERTYGET, {}, &children), S_OK);
      // Recursing right after the item is recorded gives parents before children, two spaces
      // deeper per level. Q3 has an empty list, so its loop ends at once.
      self(self, children.pdispVal, indent + "  ");
      // Next writes over the variant without releasing what it holds, so the previous item must be
      // let go before each new fetch.
      item.Clear();
    }
  };
  walk(walk, roots.pdispVal, "");
  // Numbers are the type values given in Tree: 1 for a server, 2 a folder, 4 a report, 8 a
  // connection and 32 a cube. Sales sits two levels down, hence four spaces.
  const std::vector<std::string> expected = {"Main server:1", "  Finance:2", "    Sales:8", "    Q3:4",
                                             "Backup:1",      "  Cube:32"};
  EXPECT_EQ(seen, expected);
}

// Comparing makes children on demand, so when a child's class cannot be created, Equals must
// return that error and name the class in the description.
TEST_F(DirectoryTest, AChildThatCannotBeMadeIsNamedAndEndsAComparison) {
  const struct {
    const CLSID* holder;
    const CLSID* child;
    const char* name;
  } cases[] = {
      {&CLSID_DirectoryItem, &CLSID_PropertyBag, "PropertyBag"},
      {&CLSID_DirectoryItem, &CLSID_DirectoryItems, "DirectoryItems"},
      {&CLSID_ConnectionDirectoryItem, &CLSID_Connection, "Connection"},
      {&CLSID_ConnectionDirectory, &CLSID_DirectoryItems, "DirectoryItems"},
      {&CLSID_SQLFunctionCatalog, &CLSID_SQLFunctions, "SQLFunctions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both holders are new and must exist before the failure is set up; a child already made by an
    // earlier read would leave the comparison nothing to create.
    CComPtr<IDispatch> a = Create<IDispatch>(*c.holder);
    CComPtr<IDispatch> b = Create<IDispatch>(*c.holder);
    FailingClass failing(*c.child);
    // Clears the thread's error object, so the description read below can only come from this
    // Equals call and not from an earlier case.
    SetErrorInfo(0, nullptr);
    VARIANT_BOOL equal = VARIANT_TRUE;
    EXPECT_EQ(As<IVDMObject>(a)->Equals(b, &equal), E_ACCESSDENIED);
    const std::string description = ErrorDescription();
    const std::string end = std::string(" - ") + c.name;
    // The description must end with, for example, " - PropertyBag" and have some text in front of
    // it; the suffix alone is not enough.
    EXPECT_TRUE(description.size() > end.size() && description.ends_with(end)) << description;
  }
}

// The progId column serves twice: as the name to look up, and as the text ClassName must return
// even for classes where the lookup has to fail.
TEST_F(DirectoryTest, ClassesWithoutAProgIdAreMadeByTheirClassIdentifier) {
  const struct {
    const CLSID* clsid;
    const char16_t* progId;
    bool registered;
  } classes[] = {
      {&CLSID_ConnectionDirectory, u"TalveroReports.ConnectionDirectory", false},
      {&CLSID_SQLFunction, u"TalveroReports.SQLFunction", false},
      {&CLSID_SQLFunctions, u"TalveroReports.SQLFunctions", false},
      {&CLSID_SQLFunctionCatalog, u"TalveroReports.SQLFunctionCatalog", false},
      {&CLSID_DirectoryItem, u"TalveroReports.DirectoryItem", true},
      {&CLSID_ConnectionDirectoryItem, u"TalveroReports.ConnectionDirectoryItem", true},
      {&CLSID_DirectoryItems, u"TalveroReports.DirectoryItems", true},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(Narrow(c.progId));
    CLSID found = {};
    const HRESULT byName = CLSIDFromProgID(c.progId, &found);
    if (c.registered) {
      EXPECT_EQ(byName, S_OK);
      EXPECT_TRUE(IsEqualCLSID(found, *c.clsid));
    } else {
      // Any failure code is accepted; the code is only printed, in hexadecimal, when the lookup
      // unexpectedly succeeds.
      EXPECT_TRUE(FAILED(byName)) << std::hex << byName;
    }
    CComPtr<IDispatch> object = Create<IDispatch>(*c.clsid);
    ASSERT_TRUE(object);
    CComVariant className;
    quodex::test::DispatchCall call(object);
    ASSERT_EQ(call.Invoke(u"ClassName", DISPATCH_PROPERTYGET, {}, &className), S_OK);
    EXPECT_EQ(Text(className.bstrVal), c.progId);
  }
}

}  // namespace
}  // namespace schematest
