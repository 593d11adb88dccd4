// Connection and Connections: members and their defaults, the rules of equality, copies that
// never make the source's lists, the table links persisted as "Links" on both roads, and the
// list's search by value.
#include <string>

#include "test_database_support.h"

namespace schematest {
namespace {

// Fixture for the connection tests. Connection builds one with only the two texts set and so
// leaves its lists unmade, while Filled also reads and fills both lists. The tests depend on that
// difference, because reading a list is what creates it.
class ConnectionTest : public LinkTest {
 protected:
  // A null argument is passed on as a null BSTR, and u"" as an allocated BSTR of length zero, so a
  // test can tell the two apart. The checks are EXPECT and not ASSERT because a fatal assertion
  // returns without a value, which a function with a result can't do.
  CComPtr<IVDMConnection> Connection(const char16_t* name, const char16_t* location = nullptr) {
    CComPtr<IVDMConnection> connection = Create<IVDMConnection>(CLSID_Connection);
    EXPECT_EQ(connection->put_Name(name != nullptr ? CComBSTR(name) : CComBSTR()), S_OK);
    EXPECT_EQ(connection->put_Location(location != nullptr ? CComBSTR(location) : CComBSTR()), S_OK);
    return connection;
  }

  // A connection that holds a table and a link.
  CComPtr<IVDMConnection> Filled() {
    // Each call builds new objects throughout, so two results can be equal only by content, never
    // by identity.
    CComPtr<IVDMConnection> connection = Connection(u"Sales", u"tvqe://db01/Sales");
    EXPECT_EQ(connection->put_TablesFetched(VARIANT_TRUE), S_OK);
    CComPtr<IVDMTables> tables;
    // The list returned here is the connection's own, so what is added through this pointer stays
    // in the connection after the pointer is released.
    EXPECT_EQ(connection->get_Tables(&tables), S_OK);
    EXPECT_EQ(tables->Add(NamedTable<IVDMTable>(CLSID_Table, u"Orders", u"O")), S_OK);
    CComPtr<IVDMTableLinks> links;
    EXPECT_EQ(connection->get_TableLinks(&links), S_OK);
    EXPECT_EQ(links->Add(Link(u"O", u"C", {u"CustomerId"}, {u"Id"})), S_OK);
    return connection;
  }
};

TEST_F(ConnectionTest, MembersDefaultsAndListsMadeOnFirstRead) {
  CComPtr<IVDMConnection> connection = Create<IVDMConnection>(CLSID_Connection);
  CComBSTR text(u"x");
  EXPECT_EQ(connection->get_Name(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  text = u"x";
  EXPECT_EQ(connection->get_Location(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  // Starts as the opposite of the expected default, so a getter that returned S_OK without writing
  // would fail the check.
  VARIANT_BOOL fetched = VARIANT_TRUE;
  EXPECT_EQ(connection->get_TablesFetched(&fetched), S_OK);
  EXPECT_EQ(fetched, VARIANT_FALSE);
  // Any non-zero value sets the flag, which reads back as VARIANT_TRUE.
  ASSERT_EQ(connection->put_TablesFetched(1), S_OK);
  EXPECT_EQ(connection->get_TablesFetched(&fetched), S_OK);
  EXPECT_EQ(fetched, -1);
  EXPECT_EQ(connection->get_TablesFetched(nullptr), E_POINTER);

  // A text is stored up to its first NUL.
  CComBSTR withNul(5, u"ab\0cd");
  // The explicit length of 5 keeps the NUL and "cd" inside the BSTR. Without it the text would
  // already end at "ab" before reaching put_Name, and the check would show nothing.
  ASSERT_EQ(connection->put_Name(withNul), S_OK);
  text.Empty();
  EXPECT_EQ(connection->get_Name(&text), S_OK);
  EXPECT_EQ(Text(text), u"ab");

  CComPtr<IVDMTables> tables1, tables2;
  CComPtr<IVDMTableLinks> links;
  ASSERT_EQ(connection->get_Tables(&tables1), S_OK);
  ASSERT_EQ(connection->get_Tables(&tables2), S_OK);
  ASSERT_EQ(connection->get_TableLinks(&links), S_OK);
  // Both reads must give the same object; a new list on each read would lose whatever a caller had
  // added.
  EXPECT_TRUE(tables1 && Same(tables1, tables2));
  EXPECT_TRUE(links);
  EXPECT_EQ(connection->reserved3(), S_OK);

  CComBSTR name;
  EXPECT_EQ(connection->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.Connection");
}

TEST_F(ConnectionTest, NamesAndLocationsCompareWithCaseListsByContent) {
  struct Case {
    const char* what;
    CComPtr<IVDMConnection> a;
    CComPtr<IVDMConnection> b;
    bool equal;
  };
  CComPtr<IVDMConnection> unfetched = Filled();
  // Now differs from a fresh Filled() in the flag alone.
  ASSERT_EQ(unfetched->put_TablesFetched(VARIANT_FALSE), S_OK);
  CComPtr<IVDMConnection> otherLink = Filled();
  CComPtr<IVDMTableLinks> links;
  ASSERT_EQ(otherLink->get_TableLinks(&links), S_OK);
  // Replaces the only link, O.CustomerId to C.Id, with C.Id to O.CustomerId. The same aliases and
  // fields take part, so only the direction can make the connections unequal.
  ASSERT_EQ(links->put_Item(0, Link(u"C", u"O", {u"Id"}, {u"CustomerId"})), S_OK);
  const Case cases[] = {
      {"two new connections", Create<IVDMConnection>(CLSID_Connection), Create<IVDMConnection>(CLSID_Connection), true},
      {"names x and X", Connection(u"x"), Connection(u"X"), false},
      {"name NULL and empty", Connection(nullptr), Connection(u""), true},
      {"locations in other case", Connection(u"a", u"tvqe://DB01"), Connection(u"a", u"tvqe://db01"), false},
      {"the same contents", Filled(), Filled(), true},
      {"fetched and not", Filled(), unfetched, false},
      {"a link reversed", Filled(), otherLink, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Equal(c.a.p, c.b.p), c.equal);
    // Asked the other way round as well, since equality has to be symmetric.
    EXPECT_EQ(Equal(c.b.p, c.a.p), c.equal);
  }
  // Comparing two new connections made both lists on both sides.
  XmlDoc saved;
  // The null name and location are skipped, but a list that exists is written even when it has no
  // items. The element names therefore show which lists have been made.
  ThroughDom<IVDMConnection>(cases[0].b, quodex::host::kPersistSkipEmpty, &saved);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "TablesFetched Tables Links");
}

TEST_F(ConnectionTest, CopiesShareOrCloneTheListsAndNeverMakeTheSources) {
  CComPtr<IVDMConnection> source = Filled();
  CComPtr<IVDMTables> tables;
  ASSERT_EQ(source->get_Tables(&tables), S_OK);
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMConnection> target = Create<IVDMConnection>(CLSID_Connection);
    ASSERT_EQ(source->CopyTo(target, deep ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    EXPECT_TRUE(Equal(source.p, target.p));
    CComPtr<IVDMTables> copied;
    ASSERT_EQ(target->get_Tables(&copied), S_OK);
    // A shallow copy holds the source's own tables object. A deep copy holds another object, and
    // the Equal check above shows its contents still match.
    EXPECT_EQ(Same(copied, tables), !deep);
  }

  // A connection whose lists were never read: a copy and a save leave them unmade.
  CComPtr<IVDMConnection> bare = Connection(u"Bare");
  // Starts with a table and a link, so the copy has to clear both lists and not just leave them
  // alone.
  CComPtr<IVDMConnection> target = Filled();
  ASSERT_EQ(bare->CopyTo(target, VARIANT_TRUE), S_OK);
  XmlDoc saved;
  // Nothing before this point may read a list of the bare connection or compare it, because either
  // would make the lists and they would then appear in the saved element.
  CComPtr<IVDMConnection> read = ThroughDom<IVDMConnection>(bare, quodex::host::kPersistSkipEmpty, &saved);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "Name TablesFetched");
  std::string xml;
  ThroughStream<IVDMConnection>(bare, &xml);
  XmlDoc stream = ParseStream(xml);
  for (const OLECHAR* list : {u"Tables", u"Links"}) {
    SCOPED_TRACE(Narrow(list));
    CComPtr<IXMLDOMElement> element = XmlDoc::ChildOf(stream.root, list);
    // On the stream road a list that was never made may be absent or written as an element without
    // children; both are accepted.
    EXPECT_TRUE(!element || XmlDoc::ChildCount(element) == 0);
  }
  XmlDoc targetDoc;
  // The target is examined through its saved form because get_Tables would itself create the list
  // whose absence is being checked.
  ThroughDom<IVDMConnection>(target, quodex::host::kPersistSkipEmpty, &targetDoc);
  EXPECT_EQ(ChildNames(targetDoc.Child(u"Item")), "Name TablesFetched") << "the copy dropped the target's lists";
  // Loaded again, the lists are made empty on first read.
  ASSERT_TRUE(read);
  CComPtr<IVDMTableLinks> links;
  ASSERT_EQ(read->get_TableLinks(&links), S_OK);
  LONG count = -1;
  EXPECT_EQ(links->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(ConnectionTest, TheTableLinksArePersistedAsLinksOnBothRoads) {
  const std::string kOrder = "Name Location TablesFetched Tables Links";
  CComPtr<IVDMConnection> connection = Filled();
  XmlDoc saved;
  CComPtr<IVDMConnection> viaDom = ThroughDom<IVDMConnection>(connection, 0, &saved);
  ASSERT_TRUE(viaDom);
  CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
  EXPECT_EQ(ChildNames(item), kOrder);
  EXPECT_EQ(ChildText(item, u"TablesFetched"), u"true");
  EXPECT_EQ(XmlDoc::Attribute(XmlDoc::ChildOf(item, u"Links"), u"xsi:type"), u"TalveroReports.TableLinks");
  EXPECT_TRUE(Equal(connection.p, viaDom.p));

  std::string xml;
  CComPtr<IVDMConnection> viaStream = ThroughStream<IVDMConnection>(connection, &xml);
  ASSERT_TRUE(viaStream);
  // In the stream the members sit directly under the root, whereas the DOM document has them under
  // Item.
  EXPECT_EQ(ChildNames(ParseStream(xml).root), kOrder);
  EXPECT_TRUE(Equal(connection.p, viaStream.p));

  // A document that names the list "TableLinks" loads without links.
  const std::u16string renamed =
      u"<Root><Item xsi:type=\"TalveroReports.Connection\" version=\"2\"><Name>N</Name>"
      u"<TablesFetched>TRUE</TablesFetched><TableLinks xsi:type=\"TalveroReports.TableLinks\" version=\"2\">"
      u"<TableLink xsi:type=\"TalveroReports.TableLink\" version=\"2\"><SourceTableAlias>A</SourceTableAlias>"
      u"</TableLink></TableLinks></Item></Root>";
  // The TableLinks element holds one link, so the count of 0 below means that the element was
  // passed over, not that it was empty.
  CComPtr<IVDMConnection> read = ReadItem<IVDMConnection>(XmlDoc::Parse(renamed));
  ASSERT_TRUE(read);
  VARIANT_BOOL fetched = VARIANT_FALSE;
  EXPECT_EQ(read->get_TablesFetched(&fetched), S_OK);
  EXPECT_EQ(fetched, VARIANT_TRUE) << "the flag reads \"true\" in any case";
  CComPtr<IVDMTableLinks> links;
  ASSERT_EQ(read->get_TableLinks(&links), S_OK);
  LONG count = -1;
  EXPECT_EQ(links->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(ConnectionTest, TheListFindsAConnectionByValueAndRoundTrips) {
  CComPtr<IVDMConnections> list = Create<IVDMConnections>(CLSID_Connections);
  ASSERT_EQ(list->Add(Filled()), S_OK);
  // Equal to the first entry but a separate object, which makes the search below tell value from
  // identity.
  ASSERT_EQ(list->Add(Filled()), S_OK);
  ASSERT_EQ(list->Add(Connection(u"Other")), S_OK);
  CComPtr<IVDMConnection> second;
  ASSERT_EQ(list->get_Item(1, &second), S_OK);
  LONG index = -1;
  EXPECT_EQ(list->FindIndexOf(second, &index), S_OK);
  // The object searched for sits at index 1, yet the equal one at index 0 is found first. A search
  // by identity would have given 1.
  EXPECT_EQ(index, 0);
  // "other" differs from "Other" only in case and so matches nothing. The result is S_FALSE, a
  // success code, and the index goes from the earlier 0 to -1, so callers must look at the index
  // or the exact code.
  EXPECT_EQ(list->FindIndexOf(Connection(u"other"), &index), S_FALSE);
  EXPECT_EQ(index, -1);

  XmlDoc saved;
  CComPtr<IVDMConnections> viaDom = ThroughDom<IVDMConnections>(list, 0, &saved);
  ASSERT_TRUE(viaDom);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "Connection Connection Connection");
  EXPECT_TRUE(Equal(list.p, viaDom.p));
  std::string xml;
  CComPtr<IVDMConnections> viaStream = ThroughStream<IVDMConnections>(list, &xml);
  ASSERT_TRUE(viaStream);
  EXPECT_EQ(ChildNames(ParseStream(xml).root), "Connection Connection Connection");
  // The reloaded list is a different object, so this holds only if lists compare by their items.
  EXPECT_TRUE(Equal(list.p, viaStream.p));

  CComBSTR name;
  EXPECT_EQ(list->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.Connections");
  CLSID clsid{};
  // The name returned by get_ClassName also has to work as a registered ProgID that leads back to
  // the same class.
  EXPECT_EQ(CLSIDFromProgID(u"TalveroReports.Connections", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Connections));
}

}  // namespace
}  // namespace schematest
