// ConnectionInfo and ConnectionInfos: copy and compare, both XML roads with the scrambled
// password, content references, and the list's search by value.
#include <string>

#include "foundation/passwordscrambler.h"
#include "test_schema_support.h"

namespace schematest {
namespace {

// These tests build connection infos through their COM interface, then copy, compare, save and
// load them and check what comes back. Filled gives every test the same starting info as a new
// object, so two calls yield infos that are equal but not identical. Equal judges content, Same
// judges object identity, and the difference between the two shows whether a bag was shared or
// cloned. Reading Attributes makes a bag where there is none, so the place at which a test calls
// BagOf is part of what it checks.
class ConnectionInfoTest : public SchemaTest {
 protected:
  // The checks here are EXPECT and not ASSERT because the ASSERT macros need a function that
  // returns void. Each call makes a new info with its own bag; only the password can vary.
  CComPtr<IVDMConnectionInfo> Filled(const char16_t* password = u"S3cret!") {
    CComPtr<IVDMConnectionInfo> info = Info(tvConnectionInfoKindSQL, {{u"Server Name", u"srv"}, {u"Database Name", u"sales"}});
    EXPECT_EQ(info->put_UserName(CComBSTR(u"Admin")), S_OK);
    EXPECT_EQ(info->put_Password(CComBSTR(password)), S_OK);
    return info;
  }

  // Reading has a side effect: an info without a bag gets one here. Call it only where that may
  // happen, since IsMatch answers differently before and after.
  static CComPtr<IVDMPropertyBag> BagOf(IVDMConnectionInfo* info) {
    CComPtr<IVDMPropertyBag> bag;
    EXPECT_EQ(info->get_Attributes(&bag), S_OK);
    return bag;
  }

  static std::u16string PasswordOf(IVDMConnectionInfo* info) {
    CComBSTR password;
    EXPECT_EQ(info->get_Password(&password), S_OK);
    return Text(password);
  }
};

TEST_F(ConnectionInfoTest, CompareTakesTheLogonTextsWithCaseAndTheBagByContent) {
  struct Change {
    const char* what;
    void (*apply)(IVDMConnectionInfo*);
    bool equal;
  };
  // The lambdas capture nothing, so they convert to plain function pointers; BagOf can be called
  // from them because it is static.
  const Change changes[] = {
      {"nothing", [](IVDMConnectionInfo*) {}, true},
      {"user name in other case", [](IVDMConnectionInfo* i) { i->put_UserName(CComBSTR(u"ADMIN")); }, false},
      {"password in other case", [](IVDMConnectionInfo* i) { i->put_Password(CComBSTR(u"s3cret!")); }, false},
      {"another kind", [](IVDMConnectionInfo* i) { i->put_Kind(tvConnectionInfoKindOLAP); }, false},
      {"an attribute name in other case",
       [](IVDMConnectionInfo* i) {
         // Removing the entry first makes sure that the value is stored anew under the other
         // spelling, not put into an entry that keeps its old name.
         CComPtr<IVDMPropertyBag> bag = BagOf(i);
         bag->Remove(CComBSTR(u"Server Name"));
         bag->put_StringValue(CComBSTR(u"SERVER NAME"), CComBSTR(u"srv"));
       },
       true},
      {"an attribute value in other case",
       [](IVDMConnectionInfo* i) { BagOf(i)->put_StringValue(CComBSTR(u"Server Name"), CComBSTR(u"SRV")); }, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    CComPtr<IVDMConnectionInfo> a = Filled();
    CComPtr<IVDMConnectionInfo> b = Filled();
    change.apply(b);
    // Both directions are asked, since only b was changed and the answer must not depend on which
    // side does the comparing.
    EXPECT_EQ(Equal(a.p, b.p), change.equal);
    EXPECT_EQ(Equal(b.p, a.p), change.equal);
  }

  // Two new infos are equal; comparing them makes their bags.
  CComPtr<IVDMConnectionInfo> fresh = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
  CComPtr<IVDMConnectionInfo> other = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
  EXPECT_TRUE(Equal(fresh.p, other.p));
  VARIANT_BOOL match = VARIANT_FALSE;
  ASSERT_EQ(fresh->put_Kind(tvConnectionInfoKindQuery), S_OK);
  ASSERT_EQ(other->put_Kind(tvConnectionInfoKindQuery), S_OK);
  // IsMatch does not make the bag of the info it is called on and answers false without one. A
  // match here therefore proves that the comparison above made fresh's bag. The kind is set first
  // because two infos of the unknown kind never match.
  EXPECT_EQ(fresh->IsMatch(other, VARIANT_TRUE, &match), S_OK);
  EXPECT_EQ(match, VARIANT_TRUE) << "both bags exist after the comparison";
}

TEST_F(ConnectionInfoTest, CopiesShareTheBagWhenShallowAndCloneItWhenDeep) {
  CComPtr<IVDMConnectionInfo> source = Filled();
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMConnectionInfo> copy;
    ASSERT_EQ(source->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &copy), S_OK);
    EXPECT_TRUE(Equal(source.p, copy.p));
    EXPECT_EQ(PasswordOf(copy), u"S3cret!");
    // A shallow copy holds the very same bag object, so a later change through either info shows
    // in both; a deep copy has its own.
    EXPECT_EQ(Same(BagOf(source), BagOf(copy)), !deep);
    TvConnectionInfoKindEnum kind = tvConnectionInfoKindUnknown;
    EXPECT_EQ(copy->get_Kind(&kind), S_OK);
    EXPECT_EQ(kind, tvConnectionInfoKindSQL);
  }

  // A copy from an info that never made its bag empties the target's.
  CComPtr<IVDMConnectionInfo> bare = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
  CComPtr<IVDMConnectionInfo> target = Filled();
  // Holding the old bag keeps it alive, so a new bag cannot turn up at the same address and pass
  // for the old one.
  CComPtr<IVDMPropertyBag> before = BagOf(target);
  ASSERT_EQ(bare->CopyTo(target, VARIANT_TRUE), S_OK);
  CComPtr<IVDMPropertyBag> after = BagOf(target);
  EXPECT_FALSE(Same(before, after));
  // The start value is one that no count can have, so a getter that leaves it untouched fails the
  // check below.
  LONG count = -1;
  EXPECT_EQ(after->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(PasswordOf(target), u"");
}

TEST_F(ConnectionInfoTest, TheDocumentRoadWritesThePasswordOnlyScrambled) {
  // The second password has accented letters, the euro sign and Japanese characters, so the
  // scrambling has to carry more than ASCII there and back.
  for (const char16_t* password : {u"S3cret!", u"Gr\u00fc\u00dfe-\u20ac-\u65e5\u672c"}) {
    SCOPED_TRACE(Narrow(password));
    CComPtr<IVDMConnectionInfo> info = Filled(password);
    XmlDoc saved;
    CComPtr<IVDMConnectionInfo> read = ThroughDom<IVDMConnectionInfo>(info, 0, &saved);
    ASSERT_TRUE(read);
    EXPECT_TRUE(Equal(info.p, read.p));
    EXPECT_EQ(PasswordOf(read), password);

    CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
    ASSERT_TRUE(item);
    EXPECT_EQ(XmlDoc::Attribute(item, u"xsi:type"), u"TalveroReports.ConnectionInfo");
    // The names are compared as one string, which pins the order of the elements as well as their
    // presence.
    EXPECT_EQ(ChildNames(item), "UserName Password Attributes Kind");
    CComPtr<IXMLDOMElement> element = XmlDoc::ChildOf(item, u"Password");
    EXPECT_EQ(XmlDoc::Attribute(element, u"EncrAlgo"), u"KP8-EncryptPasswordDB");
    CComBSTR text;
    ASSERT_EQ(element->get_text(&text), S_OK);
    // Just the first character of the scrambled text is pinned; the round trip above covers the
    // rest.
    EXPECT_EQ(Text(text).substr(0, 1), u"z");
    // The whole document is searched, not just the Password element, so plain text leaking into
    // any other place fails too.
    EXPECT_EQ(saved.Xml().find(password), std::u16string::npos) << Narrow(saved.Xml().c_str());
    CComBSTR kind;
    ASSERT_EQ(XmlDoc::ChildOf(item, u"Kind")->get_text(&kind), S_OK);
    EXPECT_EQ(Text(kind), u"SQL");
  }
}

TEST_F(ConnectionInfoTest, TheStreamingRoadHandsThePasswordToTheWritersScrambling) {
  for (const char16_t* password : {u"S3cret!", u"Gr\u00fc\u00dfe-\u20ac"}) {
    SCOPED_TRACE(Narrow(password));
    CComPtr<IVDMConnectionInfo> info = Filled(password);
    std::string xml;
    CComPtr<IVDMConnectionInfo> read = ThroughStream<IVDMConnectionInfo>(info, &xml);
    ASSERT_TRUE(read);
    EXPECT_TRUE(Equal(info.p, read.p));
    EXPECT_EQ(PasswordOf(read), password);
    // The stream is a byte string, so the password is turned into bytes before the search.
    EXPECT_EQ(xml.find(PasswordToBytes(password)), std::string::npos) << xml;
    XmlDoc doc = ParseStream(xml);
    // Here the info is the root element itself, while the document road puts it into an Item below
    // the root.
    EXPECT_EQ(ChildNames(doc.root), "UserName Password Attributes Kind");
    CComBSTR text;
    ASSERT_EQ(doc.Child(u"Password")->get_text(&text), S_OK);
    EXPECT_EQ(Text(text).substr(0, 1), u"z");
  }
}

TEST_F(ConnectionInfoTest, LoadingKeepsTheKindForAnUnknownTextAndDropsTheBagWithoutAttributes) {
  // The item has no Password and no Attributes, and its Kind text names no known kind. Each of the
  // three is checked separately below.
  const std::u16string document =
      u"<Root><Item xsi:type=\"TalveroReports.ConnectionInfo\" version=\"2\">"
      u"<UserName>u</UserName><Kind>Mainframe</Kind></Item></Root>";
  CComPtr<IVDMConnectionInfo> info = Filled();
  CComPtr<IVDMPropertyBag> before = BagOf(info);
  CComPtr<ISPersistXml> persist = As<ISPersistXml>(info);
  XmlDoc doc = XmlDoc::Parse(document);
  CComPtr<ISPersistXmlContext> context;
  // The item contains no nested object, so the context gets no object factory.
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, nullptr, &context), S_OK);
  ASSERT_EQ(persist->Load(doc.Child(u"Item"), context), S_OK);

  TvConnectionInfoKindEnum kind = tvConnectionInfoKindUnknown;
  EXPECT_EQ(info->get_Kind(&kind), S_OK);
  // The info was SQL before loading, so this value was kept; a reset would show as a different
  // kind.
  EXPECT_EQ(kind, tvConnectionInfoKindSQL);
  EXPECT_EQ(PasswordOf(info), u"") << "no Password element";
  // The bag is gone: the info matches nothing until its Attributes is read again.
  CComPtr<IVDMConnectionInfo> other = Info(tvConnectionInfoKindSQL);
  VARIANT_BOOL match = VARIANT_TRUE;
  EXPECT_EQ(info->IsMatch(other, VARIANT_FALSE, &match), S_OK);
  EXPECT_EQ(match, VARIANT_FALSE);
  CComPtr<IVDMPropertyBag> after = BagOf(info);
  EXPECT_FALSE(Same(before, after));
  // The call is the same as the one above, and only BagOf ran in between. The SQL rules accept
  // attributes that are absent, so the new empty bag is enough for a match.
  EXPECT_EQ(info->IsMatch(other, VARIANT_FALSE, &match), S_OK);
  EXPECT_EQ(match, VARIANT_TRUE);
}

TEST_F(ConnectionInfoTest, EqualInfosUnderContentReferencesAreWrittenOnceAndAReference) {
  // The two infos are separate objects with equal content, so what makes the second a reference is
  // its value and not its identity.
  CComPtr<IVDMConnectionInfos> list = Create<IVDMConnectionInfos>(CLSID_ConnectionInfos);
  ASSERT_EQ(list->Add(Filled()), S_OK);
  ASSERT_EQ(list->Add(Filled()), S_OK);
  XmlDoc saved;
  CComPtr<IVDMConnectionInfos> read =
      ThroughDom<IVDMConnectionInfos>(list, quodex::host::kPersistContentReferences, &saved);
  CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
  ASSERT_TRUE(item);
  EXPECT_EQ(ChildNames(item), "ConnectionInfo ConnectionInfo");
  CComPtr<IXMLDOMNode> first;
  ASSERT_EQ(item->get_firstChild(&first), S_OK);
  CComPtr<IXMLDOMNode> second;
  ASSERT_EQ(first->get_nextSibling(&second), S_OK);
  EXPECT_EQ(ChildNames(As<IXMLDOMElement>(first)), "UserName Password Attributes Kind");
  // The second element keeps its name but has no children; its content-id is what leads the reader
  // back to the first.
  EXPECT_EQ(ChildNames(As<IXMLDOMElement>(second)), "");
  EXPECT_TRUE(XmlDoc::HasAttribute(As<IXMLDOMElement>(second), u"content-id"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(Equal(list.p, read.p));

  // A different info is written in full.
  CComPtr<IVDMConnectionInfo> third = Filled(u"other");
  ASSERT_EQ(list->Add(third), S_OK);
  XmlDoc again;
  ThroughDom<IVDMConnectionInfos>(list, quodex::host::kPersistContentReferences, &again);
  CComPtr<IXMLDOMNode> last;
  ASSERT_EQ(again.Child(u"Item")->get_lastChild(&last), S_OK);
  EXPECT_EQ(ChildNames(As<IXMLDOMElement>(last)), "UserName Password Attributes Kind");
}

TEST_F(ConnectionInfoTest, TheListFindsByValueAndRoundTripsOnBothRoads) {
  CComPtr<IVDMConnectionInfos> list = Create<IVDMConnectionInfos>(CLSID_ConnectionInfos);
  for (const bool road : {false, true}) {
    SCOPED_TRACE(road ? "streaming" : "document");
    // An empty list must come back as a list object with no items, not as null.
    CComPtr<IVDMConnectionInfos> empty =
        road ? ThroughStream<IVDMConnectionInfos>(list) : ThroughDom<IVDMConnectionInfos>(list);
    ASSERT_TRUE(empty);
    LONG count = -1;
    EXPECT_EQ(empty->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
  }
  XmlDoc saved;
  ThroughDom<IVDMConnectionInfos>(list, 0, &saved);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "");
  EXPECT_EQ(quodex::test::Write(list).find("<ConnectionInfo"), std::string::npos);

  // The odd info takes index 0 and the two equal ones take 1 and 2. The expected 1 thus shows both
  // that the search skips an unequal item and that it stops at the first of several equal ones.
  CComPtr<IVDMConnectionInfo> odd = Info(tvConnectionInfoKindOLAP);
  ASSERT_EQ(list->Add(odd), S_OK);
  ASSERT_EQ(list->Add(Filled()), S_OK);
  ASSERT_EQ(list->Add(Filled()), S_OK);
  LONG index = -2;
  EXPECT_EQ(list->FindIndexOf(Filled(), &index), S_OK);
  EXPECT_EQ(index, 1);
  // S_FALSE is a success code, so a caller that tests with SUCCEEDED has to look at the index,
  // which is set to -1.
  EXPECT_EQ(list->FindIndexOf(Filled(u"none"), &index), S_FALSE);
  EXPECT_EQ(index, -1);

  for (const bool road : {false, true}) {
    SCOPED_TRACE(road ? "streaming" : "document");
    CComPtr<IVDMConnectionInfos> read =
        road ? ThroughStream<IVDMConnectionInfos>(list) : ThroughDom<IVDMConnectionInfos>(list);
    ASSERT_TRUE(read);
    EXPECT_TRUE(Equal(list.p, read.p));
  }
  CComBSTR name;
  EXPECT_EQ(list->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.ConnectionInfos");
}

}  // namespace
}  // namespace schematest
