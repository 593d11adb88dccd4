// Database: the three lists made on first read, copies that never make the source's lists,
// comparisons that make both sides', shallow and deep clones, and both XML roads.
#include <functional>
#include <string>

#include "test_database_support.h"

namespace schematest {
namespace {

// The tests follow the tables, links and joins of a database through reading, copying, comparing,
// saving and loading. Same tells whether two pointers are one list object, and Equal compares what
// the lists hold. Since a getter makes a list that is missing, it cannot show that there was none;
// where that matters, the tests save the database and look at its XML instead. Databases that need
// content come from TypicalDatabase, which builds a separate but equal one on each call.
class DatabaseTest : public LinkTest {
 protected:
  // Callers pass the raw pointer, as in tables1.p, because List cannot be deduced from a CComPtr.
  template <class List>
  static LONG CountOf(List* list) {
    LONG count = -1;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    return count;
  }
};

TEST_F(DatabaseTest, TheThreeListsAreMadeOnFirstReadAndKept) {
  CComPtr<IVDMDatabase> database = Create<IVDMDatabase>(CLSID_Database);
  CComPtr<IVDMTables> tables1, tables2;
  CComPtr<IVDMTableLinks> links1, links2;
  CComPtr<IVDMTableJoins> joins1, joins2;
  ASSERT_EQ(database->get_Tables(&tables1), S_OK);
  ASSERT_EQ(database->get_Tables(&tables2), S_OK);
  ASSERT_EQ(database->get_TableLinks(&links1), S_OK);
  ASSERT_EQ(database->get_TableLinks(&links2), S_OK);
  ASSERT_EQ(database->get_TableJoins(&joins1), S_OK);
  ASSERT_EQ(database->get_TableJoins(&joins2), S_OK);
  // The first pointer is tested as well, so two null results cannot pass for one kept list.
  EXPECT_TRUE(tables1 && Same(tables1, tables2));
  EXPECT_TRUE(links1 && Same(links1, links2));
  EXPECT_TRUE(joins1 && Same(joins1, joins2));
  EXPECT_EQ(CountOf(tables1.p), 0);
  EXPECT_EQ(CountOf(links1.p), 0);
  EXPECT_EQ(CountOf(joins1.p), 0);

  // A put replaces the list; NULL makes the next read make a fresh one.
  CComPtr<IVDMTableJoins> mine = Create<IVDMTableJoins>(CLSID_TableJoins);
  ASSERT_EQ(database->put_TableJoins(mine), S_OK);
  CComPtr<IVDMTableJoins> held;
  ASSERT_EQ(database->get_TableJoins(&held), S_OK);
  EXPECT_TRUE(Same(held, mine));
  ASSERT_EQ(database->put_TableJoins(nullptr), S_OK);
  // ATL asserts in debug builds that a CComPtr is empty when its address is taken, so the pointer
  // is released before it is used again.
  held.Release();
  ASSERT_EQ(database->get_TableJoins(&held), S_OK);
  // The lists mine and joins1 are both still held, so the new list cannot share an address with
  // either of them.
  EXPECT_TRUE(held && !Same(held, mine) && !Same(held, joins1));
  EXPECT_EQ(database->get_Tables(nullptr), E_POINTER);

  CComBSTR name;
  EXPECT_EQ(database->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.Database");
}

TEST_F(DatabaseTest, ACopyNeverMakesTheSourcesListsAComparisonMakesBothSides) {
  // Copying a database that never read its lists onto one that holds them leaves it none.
  CComPtr<IVDMDatabase> target = TypicalDatabase();
  // The old links stay referenced to the end of the test, which keeps the comparison of the two
  // pointers meaningful.
  CComPtr<IVDMTableLinks> before;
  ASSERT_EQ(target->get_TableLinks(&before), S_OK);
  CComPtr<IVDMDatabase> bare = Create<IVDMDatabase>(CLSID_Database);
  ASSERT_EQ(bare->CopyTo(target, VARIANT_TRUE), S_OK);
  CComPtr<IVDMTableLinks> after;
  ASSERT_EQ(target->get_TableLinks(&after), S_OK);
  EXPECT_FALSE(Same(before, after));
  EXPECT_EQ(CountOf(after.p), 0);
  XmlDoc saved;
  // Nothing has read a list of this database so far, and saving must not make one either. A list
  // that does not exist shows by the missing type attribute.
  ThroughDom<IVDMDatabase>(bare, 0, &saved);
  for (const OLECHAR* list : {u"Tables", u"TableLinks", u"TableJoins"}) {
    SCOPED_TRACE(Narrow(list));
    EXPECT_FALSE(XmlDoc::HasAttribute(XmlDoc::ChildOf(saved.Child(u"Item"), list), u"xsi:type"));
  }

  // Two new databases are equal; the comparison made the lists of both.
  CComPtr<IVDMDatabase> a = Create<IVDMDatabase>(CLSID_Database);
  CComPtr<IVDMDatabase> b = Create<IVDMDatabase>(CLSID_Database);
  EXPECT_TRUE(Equal(a.p, b.p));
  for (IVDMDatabase* side : {a.p, b.p}) {
    XmlDoc doc;
    // The lists have no items, yet their elements appear with the skip-empty flag, because the
    // list objects now exist.
    ThroughDom<IVDMDatabase>(side, quodex::host::kPersistSkipEmpty, &doc);
    EXPECT_EQ(ChildNames(doc.Child(u"Item")), "Tables TableLinks TableJoins");
  }
}

TEST_F(DatabaseTest, EachListCountsAndTheClonesShareOrCopyThem) {
  struct Change {
    const char* what;
    // A std::function is needed here because two of the changes capture the fixture to call Link
    // and Join.
    std::function<void(IVDMDatabase*)> apply;
  };
  const Change changes[] = {
      {"a table fewer",
       [](IVDMDatabase* d) {
         CComPtr<IVDMTables> tables;
         d->get_Tables(&tables);
         // The sample holds three tables, so two are left.
         tables->Remove(2);
       }},
      {"a link in the other direction",
       [this](IVDMDatabase* d) {
         CComPtr<IVDMTableLinks> links;
         d->get_TableLinks(&links);
         // Only the one link is replaced; the tables and the joins stay as they were, so the links
         // alone must decide the comparison.
         links->put_Item(1, Link(u"O", u"I", {u"OrderId"}, {u"OrderId"}));
       }},
      {"only the joins differ",
       [this](IVDMDatabase* d) {
         CComPtr<IVDMTableJoins> joins;
         d->get_TableJoins(&joins);
         joins->Add(Join(u"C", u"R"));
       }},
  };
  CComPtr<IVDMDatabase> source = TypicalDatabase();
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    CComPtr<IVDMDatabase> other = TypicalDatabase();
    // This check before the change makes sure that the inequality below comes from the change and
    // not from the sample.
    EXPECT_TRUE(Equal(source.p, other.p));
    change.apply(other);
    EXPECT_FALSE(Equal(source.p, other.p));
    EXPECT_FALSE(Equal(other.p, source.p));
  }

  CComPtr<IVDMTables> tables;
  CComPtr<IVDMTableLinks> links;
  CComPtr<IVDMTableJoins> joins;
  // The source's lists are read before cloning, so there are objects whose identity can be
  // compared with those of each clone.
  ASSERT_EQ(source->get_Tables(&tables), S_OK);
  ASSERT_EQ(source->get_TableLinks(&links), S_OK);
  ASSERT_EQ(source->get_TableJoins(&joins), S_OK);
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMDatabase> clone;
    ASSERT_EQ(source->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &clone), S_OK);
    EXPECT_TRUE(Equal(source.p, clone.p));
    CComPtr<IVDMTables> t;
    CComPtr<IVDMTableLinks> l;
    CComPtr<IVDMTableJoins> j;
    ASSERT_EQ(clone->get_Tables(&t), S_OK);
    ASSERT_EQ(clone->get_TableLinks(&l), S_OK);
    ASSERT_EQ(clone->get_TableJoins(&j), S_OK);
    EXPECT_EQ(Same(t, tables), !deep);
    EXPECT_EQ(Same(l, links), !deep);
    EXPECT_EQ(Same(j, joins), !deep);
    // The joins of a deep clone are equal but distinct objects.
    CComPtr<IVDMTableJoin> mine, theirs;
    ASSERT_EQ(joins->get_Item(1, &mine), S_OK);
    ASSERT_EQ(j->get_Item(1, &theirs), S_OK);
    EXPECT_TRUE(Equal(mine.p, theirs.p));
    // In a shallow clone the joins are the same objects simply because the list that holds them is
    // shared.
    EXPECT_EQ(Same(mine, theirs), !deep);
  }
}

TEST_F(DatabaseTest, TheListsAreSavedInOrderAndAMissingOneLoadsEmpty) {
  CComPtr<IVDMDatabase> database = TypicalDatabase();
  XmlDoc saved;
  CComPtr<IVDMDatabase> viaDom = ThroughDom<IVDMDatabase>(database, 0, &saved);
  ASSERT_TRUE(viaDom);
  CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
  EXPECT_EQ(ChildNames(item), "Tables TableLinks TableJoins");
  EXPECT_EQ(XmlDoc::Attribute(item, u"version"), u"2");
  EXPECT_EQ(XmlDoc::Attribute(item, u"xsi:type"), u"TalveroReports.Database");
  EXPECT_TRUE(Equal(database.p, viaDom.p));
  std::string xml;
  CComPtr<IVDMDatabase> viaStream = ThroughStream<IVDMDatabase>(database, &xml);
  ASSERT_TRUE(viaStream);
  EXPECT_EQ(ChildNames(ParseStream(xml).root), "Tables TableLinks TableJoins");
  EXPECT_TRUE(Equal(database.p, viaStream.p));

  // Without "TableJoins" (and with an object of another kind for "TableLinks"), the joins and
  // the links of a loaded database are empty; the tables are read.
  CComPtr<IXMLDOMElement> joins = XmlDoc::ChildOf(item, u"TableJoins");
  CComPtr<IXMLDOMNode> removed;
  // The saved document itself is edited, and both loads below read it in this state.
  ASSERT_EQ(item->removeChild(joins, &removed), S_OK);
  CComPtr<IXMLDOMElement> links = XmlDoc::ChildOf(item, u"TableLinks");
  // The element keeps its name and content but now claims to be a list of strings. Loading must
  // pass over it and go on, not fail.
  ASSERT_EQ(links->setAttribute(CComBSTR(u"xsi:type"), CComVariant(u"TalveroReports.Strings")), S_OK);
  CComPtr<IVDMDatabase> partial = ReadItem<IVDMDatabase>(saved.Reparse());
  ASSERT_TRUE(partial);
  CComPtr<IVDMTableJoins> readJoins;
  ASSERT_EQ(partial->get_TableJoins(&readJoins), S_OK);
  EXPECT_EQ(CountOf(readJoins.p), 0);
  CComPtr<IVDMTableLinks> readLinks;
  ASSERT_EQ(partial->get_TableLinks(&readLinks), S_OK);
  EXPECT_EQ(CountOf(readLinks.p), 0);
  CComPtr<IVDMTables> tables;
  ASSERT_EQ(partial->get_Tables(&tables), S_OK);
  // All three tables are there, so the two unusable lists did not stop the rest from being read.
  EXPECT_EQ(CountOf(tables.p), 3);

  // Loading into a database that holds joins drops them as well.
  CComPtr<ISPersistXmlObjectFactory> factory;
  // The document contains nested typed objects, so this context is given an object factory.
  ASSERT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
  CComPtr<ISPersistXmlContext> context;
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &context), S_OK);
  // The database still has the joins of the sample, so a count of 0 below means that loading
  // removed them and did not just leave an empty start state.
  ASSERT_EQ(As<ISPersistXml>(database)->Load(saved.Reparse().Child(u"Item"), context), S_OK);
  CComPtr<IVDMTableJoins> dropped;
  ASSERT_EQ(database->get_TableJoins(&dropped), S_OK);
  EXPECT_EQ(CountOf(dropped.p), 0);
}

TEST_F(DatabaseTest, AListThatCannotBeMadeIsNamedInTheErrorAndEndsAComparison) {
  struct Case {
    const char* what;
    const CLSID* failing;
    std::function<HRESULT()> read;
    // The text that the error description must end with, naming the list that could not be made.
    std::string context;
  };
  // The objects are new and none of their lists has been read, so each getter has to create its
  // list and runs into the failure. Reading a list earlier would let the getter return the kept
  // one.
  CComPtr<IVDMDatabase> database = Create<IVDMDatabase>(CLSID_Database);
  CComPtr<IVDMConnection> connection = Create<IVDMConnection>(CLSID_Connection);
  CComPtr<IVDMTableJoin> join = Create<IVDMTableJoin>(CLSID_TableJoin);
  CComPtr<IVDMTableLink> link = Create<IVDMTableLink>(CLSID_TableLink);
  const Case cases[] = {
      {"database tables", &CLSID_Tables, [&] { CComPtr<IVDMTables> l; return database->get_Tables(&l); }, " - Tables"},
      {"database links", &CLSID_TableLinks, [&] { CComPtr<IVDMTableLinks> l; return database->get_TableLinks(&l); },
       " - TableLinks"},
      {"database joins", &CLSID_TableJoins, [&] { CComPtr<IVDMTableJoins> l; return database->get_TableJoins(&l); },
       " - TableJoins"},
      {"connection links", &CLSID_TableLinks,
       [&] { CComPtr<IVDMTableLinks> l; return connection->get_TableLinks(&l); }, " - TableLinks"},
      {"join field links", &CLSID_FieldLinks, [&] { CComPtr<IVDMFieldLinks> l; return join->get_FieldLinks(&l); },
       " - FieldLinks"},
      {"link names", &CLSID_Strings, [&] { CComPtr<IVDMStrings> l; return link->get_TargetFieldNames(&l); },
       " - Strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so each case has only its own class failing.
    FailingClass failing(*c.failing);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.read(), E_ACCESSDENIED);
    const std::string description = ErrorDescription();
    // The description must be longer than the expected ending, so some text has to come before it:
    // for " - Tables", 9 characters long, at least 10 are needed. The size test comes first
    // because the unsigned subtraction after it would wrap around for a shorter text.
    EXPECT_TRUE(description.size() > c.context.size() &&
                description.compare(description.size() - c.context.size(), c.context.size(), c.context) == 0)
        << description;
  }
  // Nothing was kept; a comparison that needs a list that cannot be made ends with the code.
  FailingClass failing(CLSID_TableJoins);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(database->Equals(Create<IVDMDatabase>(CLSID_Database), &equal), E_ACCESSDENIED);
}

}  // namespace
}  // namespace schematest
