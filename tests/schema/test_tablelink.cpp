// TableLink and TableLinks: name lists made on first read, the rules of equality, copies,
// join types outside the tag map on both roads, Find in one or either direction, and the
// list's round trips.
#include <string>

#include "test_database_support.h"

namespace schematest {
namespace {

// Pins the behaviour of table links and their list: when name lists come into being, what counts
// as equal, what a copy shares, how join types are stored, and how a link is found by its two
// aliases. The tests build links with the Link and Links helpers and check them directly or after
// a trip through ThroughDom or ThroughStream. Reading or comparing a link makes its missing name
// lists, but copying and saving do not, so checks of the unmade state must come before any such
// read.
class TableLinkTest : public LinkTest {
 protected:
  // The flag picks the source alias when true and the target alias when false. A failed read is
  // reported, but the helper still returns.
  static std::u16string Alias(IVDMTableLink* link, bool source) {
    CComBSTR text;
    EXPECT_EQ(source ? link->get_SourceTableAlias(&text) : link->get_TargetTableAlias(&text), S_OK);
    return Text(text);
  }

  // Starts from Advance, which no caller expects, so a getter that leaves its result unwritten
  // cannot pass unnoticed.
  static TvTableJoinTypeEnum JoinType(IVDMTableLink* link) {
    TvTableJoinTypeEnum type = tvTableJoinTypeAdvance;
    EXPECT_EQ(link->get_JoinType(&type), S_OK);
    return type;
  }
};

TEST_F(TableLinkTest, ANewLinkHoldsNothingAndMakesItsNameListsOnFirstRead) {
  CComPtr<IVDMTableLink> link = Create<IVDMTableLink>(CLSID_TableLink);
  // Filled beforehand, so the NULL below must have been written by the getter.
  CComBSTR text(u"x");
  EXPECT_EQ(link->get_SourceTableAlias(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  EXPECT_EQ(JoinType(link), tvTableJoinTypeEqualJoin);
  EXPECT_EQ(link->get_JoinType(nullptr), E_POINTER);
  // An empty alias reads back as NULL.
  ASSERT_EQ(link->put_TargetTableAlias(CComBSTR(u"")), S_OK);
  // Filled again, because the earlier check left it NULL and would hide a getter that writes
  // nothing.
  text = u"x";
  EXPECT_EQ(link->get_TargetTableAlias(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);

  CComPtr<IVDMStrings> source1, source2, target;
  // The first read makes the list and the second has to return the same object. Names added
  // through either pointer thus reach the link.
  ASSERT_EQ(link->get_SourceFieldNames(&source1), S_OK);
  ASSERT_EQ(link->get_SourceFieldNames(&source2), S_OK);
  ASSERT_EQ(link->get_TargetFieldNames(&target), S_OK);
  EXPECT_TRUE(source1 && Same(source1, source2));
  // Source and target names are separate lists, so adding a name on one side must not show on the
  // other.
  EXPECT_FALSE(Same(source1, target));
  LONG count = -1;
  EXPECT_EQ(source1->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // A NULL put makes the next read make a fresh list.
  ASSERT_EQ(link->put_SourceFieldNames(nullptr), S_OK);
  // source1 still holds a reference to the old list, so its address cannot be used again and a
  // differing pointer really means a new object.
  CComPtr<IVDMStrings> fresh;
  ASSERT_EQ(link->get_SourceFieldNames(&fresh), S_OK);
  EXPECT_TRUE(fresh && !Same(fresh, source1));

  CComBSTR name;
  EXPECT_EQ(link->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.TableLink");
}

TEST_F(TableLinkTest, AliasesIgnoreCaseNameListsAndDirectionDoNot) {
  struct Case {
    const char* what;
    CComPtr<IVDMTableLink> other;
    bool equal;
  };
  // The reference for all rows below. Two names on each side allow a row to change the order or
  // the case without changing the number of names.
  CComPtr<IVDMTableLink> link = Link(u"Orders", u"Customers", {u"CustId", u"Region"}, {u"Id", u"Region"});
  // The row for the other direction swaps aliases and name lists together, so it relates the same
  // columns, yet it is unequal: direction is part of the value of a link.
  const Case cases[] = {
      {"the same", Link(u"Orders", u"Customers", {u"CustId", u"Region"}, {u"Id", u"Region"}), true},
      {"aliases in other case", Link(u"ORDERS", u"customers", {u"CustId", u"Region"}, {u"Id", u"Region"}), true},
      {"a field name in other case", Link(u"Orders", u"Customers", {u"custid", u"Region"}, {u"Id", u"Region"}), false},
      {"field names in another order", Link(u"Orders", u"Customers", {u"Region", u"CustId"}, {u"Region", u"Id"}),
       false},
      {"the other direction", Link(u"Customers", u"Orders", {u"Id", u"Region"}, {u"CustId", u"Region"}), false},
      {"another join type",
       Link(u"Orders", u"Customers", {u"CustId", u"Region"}, {u"Id", u"Region"}, tvTableJoinTypeLeftOuterJoin), false},
      {"no target names", Link(u"Orders", u"Customers", {u"CustId", u"Region"}), false},
  };
  // Each pair is compared both ways, so a rule that only the left object applies would be noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Equal(link.p, c.other.p), c.equal);
    EXPECT_EQ(Equal(c.other.p, link.p), c.equal);
  }
  // NULL and empty aliases are equal; two new links are, and the comparison made their lists.
  EXPECT_TRUE(Equal(Link(nullptr, u"B").p, Link(u"", u"b").p));
  CComPtr<IVDMTableLink> a = Create<IVDMTableLink>(CLSID_TableLink);
  CComPtr<IVDMTableLink> b = Create<IVDMTableLink>(CLSID_TableLink);
  EXPECT_TRUE(Equal(a.p, b.p));
  XmlDoc saved;
  // The lists of b were not read directly before this save, so an xsi:type on the element shows
  // that the comparison made them.
  ThroughDom<IVDMTableLink>(b, 0, &saved);
  EXPECT_EQ(XmlDoc::Attribute(XmlDoc::ChildOf(saved.Child(u"Item"), u"SourceFieldNames"), u"xsi:type"),
            u"TalveroReports.Strings");
}

TEST_F(TableLinkTest, CopiesShareOrCloneTheNameListsAndNeverMakeTheSources) {
  CComPtr<IVDMTableLink> source = Link(u"O", u"C", {u"CustId"}, {u"Id"}, tvTableJoinTypeRightOuterJoin);
  CComPtr<IVDMStrings> names;
  // Held for the whole test as the reference for identity, first against the clones and later
  // against the list made after the copy.
  ASSERT_EQ(source->get_SourceFieldNames(&names), S_OK);
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMTableLink> clone;
    ASSERT_EQ(source->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &clone), S_OK);
    EXPECT_TRUE(Equal(source.p, clone.p));
    EXPECT_EQ(Alias(clone, true), u"O");
    EXPECT_EQ(JoinType(clone), tvTableJoinTypeRightOuterJoin);
    CComPtr<IVDMStrings> cloned;
    ASSERT_EQ(clone->get_SourceFieldNames(&cloned), S_OK);
    // A shallow clone shares the list object, so names added to it appear in both links. A deep
    // clone gets a list of its own with equal content.
    EXPECT_EQ(Same(cloned, names), !deep);
  }

  // A link that never read its lists copies them as none: the target's lists are dropped.
  CComPtr<IVDMTableLink> bare = Create<IVDMTableLink>(CLSID_TableLink);
  // The variable named source is the target here: CopyTo writes the content of bare into it, and
  // both of its name lists become empty members.
  ASSERT_EQ(bare->CopyTo(source, VARIANT_TRUE), S_OK);
  CComPtr<IVDMStrings> after;
  // The copy left no list behind, so this read makes a new one. It is neither the old object nor a
  // copy of its single name.
  ASSERT_EQ(source->get_SourceFieldNames(&after), S_OK);
  EXPECT_FALSE(Same(after, names));
  LONG count = -1;
  EXPECT_EQ(after->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // Saved after the copy, the bare link still writes its lists as no objects.
  XmlDoc saved;
  // Nothing may read or compare bare before this save, since that would make its lists. The
  // missing xsi:type shows that copying did not make them on the side copied from.
  ThroughDom<IVDMTableLink>(bare, 0, &saved);
  CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
  EXPECT_FALSE(XmlDoc::HasAttribute(XmlDoc::ChildOf(item, u"SourceFieldNames"), u"xsi:type"));
  EXPECT_FALSE(XmlDoc::HasAttribute(XmlDoc::ChildOf(item, u"TargetFieldNames"), u"xsi:type"));
}

TEST_F(TableLinkTest, AJoinTypeOutsideTheMapCopiesAndComparesButIsNotPersisted) {
  // The number 42 has no entry in the text map, but the property accepts it and stores it as it
  // is.
  CComPtr<IVDMTableLink> link = Link(u"O", u"C", {u"A"}, {u"B"}, static_cast<TvTableJoinTypeEnum>(42));
  CComPtr<IVDMTableLink> clone;
  ASSERT_EQ(link->Clone(VARIANT_TRUE, &clone), S_OK);
  // Cloning copies the number without going through text, so the value survives here although
  // saving loses it.
  EXPECT_EQ(JoinType(clone), 42);
  EXPECT_TRUE(Equal(link.p, clone.p));
  EXPECT_FALSE(Equal(link.p, Link(u"O", u"C", {u"A"}, {u"B"}).p));

  // Written without a text on both roads; read into a new link it leaves the default 0.
  XmlDoc saved;
  CComPtr<IVDMTableLink> viaDom = ThroughDom<IVDMTableLink>(link, 0, &saved);
  ASSERT_TRUE(viaDom);
  // The element is written empty, and an empty text sets nothing on load. The new link therefore
  // keeps its initial EqualJoin.
  EXPECT_EQ(ChildText(saved.Child(u"Item"), u"JoinType"), u"");
  EXPECT_EQ(JoinType(viaDom), tvTableJoinTypeEqualJoin);
  std::string xml;
  CComPtr<IVDMTableLink> viaStream = ThroughStream<IVDMTableLink>(link, &xml);
  ASSERT_TRUE(viaStream);
  EXPECT_EQ(JoinType(viaStream), tvTableJoinTypeEqualJoin);
  // The unreadable join type does not stop the load: the target alias still arrives.
  EXPECT_EQ(Alias(viaStream, false), u"C");
}

TEST_F(TableLinkTest, AnUnknownJoinTypeTextKeepsTheValueOnBothRoads) {
  // "LeftOuter" is a text of the join operators, not of the join types.
  const std::u16string dom =
      u"<Root><Item xsi:type=\"TalveroReports.TableLink\" version=\"2\"><SourceTableAlias>O</SourceTableAlias>"
      u"<JoinType>LeftOuter</JoinType></Item></Root>";
  // The item is parsed from text written by hand, since saving a link cannot produce this join
  // type.
  CComPtr<IVDMTableLink> viaDom = ReadItem<IVDMTableLink>(XmlDoc::Parse(dom));
  ASSERT_TRUE(viaDom);
  EXPECT_EQ(Alias(viaDom, true), u"O");
  EXPECT_EQ(JoinType(viaDom), tvTableJoinTypeEqualJoin);

  // The starting value matters: with EqualJoin alone, a value that was kept would look the same as
  // one reset to the default. OuterJoin tells the two apart.
  for (const TvTableJoinTypeEnum current : {tvTableJoinTypeEqualJoin, tvTableJoinTypeOuterJoin}) {
    CComPtr<IVDMTableLink> link = Link(u"O", u"C", {}, {}, current);
    quodex::host::SaxReader reader;
    // The alias changes from O to X, which proves that the elements were read into the link and
    // that only the join type was passed over.
    const std::string stream = "<Root><SourceTableAlias>X</SourceTableAlias><JoinType>LeftOuter</JoinType></Root>";
    EXPECT_EQ(reader.Read(stream, quodex::test::HandlerOf(link)), S_OK) << reader.ErrorDescription();
    EXPECT_EQ(Alias(link, true), u"X");
    EXPECT_EQ(JoinType(link), current);
  }
  // A known text is read on both roads.
  CComPtr<IVDMTableLink> link = Create<IVDMTableLink>(CLSID_TableLink);
  quodex::host::SaxReader reader;
  EXPECT_EQ(reader.Read("<Root><JoinType>NotEqualJoin</JoinType></Root>", quodex::test::HandlerOf(link)), S_OK);
  EXPECT_EQ(JoinType(link), tvTableJoinTypeNotEqualJoin);
}

TEST_F(TableLinkTest, FindInOneDirectionOrEither) {
  // Index 0 is Items to Orders, 1 is NULL, 2 is Orders to Customers, 3 has no source alias, and 4
  // repeats 2. A correct search passes over the NULL item and stops at 2 before it reaches the
  // duplicate.
  CComPtr<IVDMTableLinks> links = Links({Link(u"Items", u"Orders"), nullptr, Link(u"Orders", u"Customers"),
                                         Link(nullptr, u"Regions"), Link(u"Orders", u"Customers")});
  struct Case {
    const char16_t* source;
    const char16_t* target;
    VARIANT_BOOL anyDirection;
    LONG index;
  };
  // For customers to orders in any direction, index 0 fails because neither of its aliases is
  // Customers. Index 2 matches once the two names are swapped, so the result is 2. Without the
  // flag the same search gives -1.
  const Case cases[] = {
      {u"Orders", u"Customers", VARIANT_FALSE, 2},     // the first of two matches, past a NULL item
      {u"customers", u"orders", VARIANT_FALSE, -1},    // the other direction only
      {u"customers", u"orders", VARIANT_TRUE, 2},      // any direction, ignoring case
      {u"ORDERS", u"customers", VARIANT_FALSE, 2},
      {u"ORDERS", u"customers", VARIANT_TRUE, 2},
      {u"Orders", u"Items", VARIANT_FALSE, -1},
      {u"Orders", u"Items", 1, 0},                     // any non-zero value is true
      {nullptr, u"REGIONS", VARIANT_FALSE, 3},         // a NULL source alias matches a NULL one
      {u"", u"Regions", VARIANT_FALSE, 3},             // and so does an empty one
      {u"Regions", nullptr, VARIANT_TRUE, 3},
      {u"Regions", u"", VARIANT_FALSE, -1},
      {u"Orders", u"Nobody", VARIANT_TRUE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.source) + " -> " + Narrow(c.target) + (c.anyDirection ? " (any)" : ""));
    // 99 is neither a valid index nor the -1 of a miss, so Find must write the result in both
    // cases.
    LONG index = 99;
    CComBSTR source(c.source);
    CComBSTR target(c.target);
    // A miss is S_FALSE, which counts as success for the SUCCEEDED macro. Callers need to test for
    // S_OK or look at the index.
    EXPECT_EQ(links->Find(source, target, c.anyDirection, &index), c.index >= 0 ? S_OK : S_FALSE);
    EXPECT_EQ(index, c.index);
  }
  CComPtr<IVDMTableLinks> empty = Create<IVDMTableLinks>(CLSID_TableLinks);
  LONG index = 99;
  EXPECT_EQ(empty->Find(CComBSTR(u"A"), CComBSTR(u"B"), VARIANT_TRUE, &index), S_FALSE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(links->Find(CComBSTR(u"A"), CComBSTR(u"B"), VARIANT_TRUE, nullptr), E_POINTER);

  // FindIndexOf is by value: a link equal to the third finds it.
  EXPECT_EQ(links->FindIndexOf(Link(u"orders", u"CUSTOMERS"), &index), S_OK);
  EXPECT_EQ(index, 2);
  // Direction counts here, unlike in Find with its flag set. The index goes from 2 back to -1, so
  // a miss overwrites the old value.
  EXPECT_EQ(links->FindIndexOf(Link(u"Customers", u"Orders"), &index), S_FALSE);
  EXPECT_EQ(index, -1);
}

TEST_F(TableLinkTest, AListOfThreeLinksRoundTripsInOrderOnBothRoads) {
  // The three links differ in join type and in number of names: one, two and none on each side.
  // Mixing up items or losing a list would break the equality.
  CComPtr<IVDMTableLinks> links =
      Links({Link(u"O", u"C", {u"CustId"}, {u"Id"}, tvTableJoinTypeLeftOuterJoin),
             Link(u"I", u"O", {u"OrderId", u"Line"}, {u"OrderId", u"Line"}),
             Link(u"C", u"R", {}, {}, tvTableJoinTypeAdvance)});
  XmlDoc saved;
  CComPtr<IVDMTableLinks> viaDom = ThroughDom<IVDMTableLinks>(links, 0, &saved);
  ASSERT_TRUE(viaDom);
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "TableLink TableLink TableLink");
  EXPECT_EQ(XmlDoc::Attribute(saved.Child(u"Item"), u"version"), u"2");
  EXPECT_TRUE(Equal(links.p, viaDom.p));
  CComPtr<IXMLDOMElement> first = XmlDoc::ChildOf(saved.Child(u"Item"), u"TableLink");
  EXPECT_EQ(ChildNames(first), "SourceTableAlias TargetTableAlias JoinType SourceFieldNames TargetFieldNames");
  EXPECT_EQ(ChildText(first, u"JoinType"), u"LeftOuterJoin");

  std::string xml;
  CComPtr<IVDMTableLinks> viaStream = ThroughStream<IVDMTableLinks>(links, &xml);
  ASSERT_TRUE(viaStream);
  EXPECT_TRUE(Equal(links.p, viaStream.p));
  EXPECT_EQ(ChildNames(ParseStream(xml).root), "TableLink TableLink TableLink");

  // Loading replaces what the list held.
  CComPtr<IVDMTableLinks> held = Links({Link(u"X", u"Y")});
  ASSERT_EQ(quodex::host::SaxReader().Read(xml, quodex::test::HandlerOf(held)), S_OK);
  EXPECT_TRUE(Equal(links.p, held.p));
}

}  // namespace
}  // namespace schematest
