// TableJoin, FieldLink and their lists: defaults, the rules of equality, shallow and deep
// clones of field links, enumeration values outside their maps on both roads, the field-link
// list as no object until it is read, and the classes registered without a ProgID.
#include <string>

#include "test_database_support.h"

namespace schematest {
namespace {

// Pins how table joins, field links and their lists behave through their COM interfaces. The tests
// build objects with helpers from LinkTest, then compare them, clone them, or send them through
// ThroughDom and ThroughStream, and check both the object read back and the XML written. A join
// starts without a field-link list, and reading or comparing it makes one. The order of calls
// therefore matters: a check of the unmade state has to run before CountOf, get_FieldLinks or
// Equal touches that join.
class TableJoinTest : public LinkTest {
 protected:
  // Gives -1 when no list is handed out, so a check against 0 cannot pass without a real count.
  // The call has a side effect: it makes the list of a join that had none.
  static LONG CountOf(IVDMTableJoin* join) {
    CComPtr<IVDMFieldLinks> links;
    EXPECT_EQ(join->get_FieldLinks(&links), S_OK);
    LONG count = -1;
    if (links) {
      EXPECT_EQ(links->get_Count(&count), S_OK);
    }
    return count;
  }

  // Starts from Both, a value that none of the callers expects, so a getter that reports S_OK
  // without writing its result still fails the check.
  static TvTableJoinEnforcedEnum Enforced(IVDMTableJoin* join) {
    TvTableJoinEnforcedEnum value = tvTableJoinEnforcedBoth;
    EXPECT_EQ(join->get_EnforceJoin(&value), S_OK);
    return value;
  }
};

TEST_F(TableJoinTest, DefaultsAndTheFieldLinkListMadeOnFirstRead) {
  CComPtr<IVDMTableJoin> join = Create<IVDMTableJoin>(CLSID_TableJoin);
  // Starts away from the default, so UnknownJoin below can only have been written by the getter.
  TvTableJoinOperatorEnum op = tvTableJoinOperatorCrossJoin;
  EXPECT_EQ(join->get_JoinOperator(&op), S_OK);
  EXPECT_EQ(op, tvTableJoinOperatorUnknownJoin);
  EXPECT_EQ(Enforced(join), tvTableJoinEnforcedNotEnforced);
  EXPECT_EQ(join->get_JoinOperator(nullptr), E_POINTER);
  EXPECT_EQ(join->get_EnforceJoin(nullptr), E_POINTER);
  // Filled beforehand, so the NULL checked below shows that the getter wrote the out parameter for
  // an alias never set.
  CComBSTR alias(u"x");
  EXPECT_EQ(join->get_SourceTableAlias(&alias), S_OK);
  EXPECT_EQ(alias.m_str, nullptr);

  // A new join writes its field links as no object, and after one read as an empty list.
  XmlDoc before;
  // This save has to come before CountOf below, which makes the list. Only the saved document
  // matters here, so the join read back is dropped.
  ThroughDom<IVDMTableJoin>(join, 0, &before);
  CComPtr<IXMLDOMElement> item = before.Child(u"Item");
  EXPECT_EQ(ChildNames(item), "SourceTableAlias TargetTableAlias FieldLinks JoinOperator EnforceJoin");
  CComPtr<IXMLDOMElement> links = XmlDoc::ChildOf(item, u"FieldLinks");
  // The element is written even without a list. What marks the missing object is the absent
  // xsi:type, not an absent element.
  ASSERT_TRUE(links);
  EXPECT_FALSE(XmlDoc::HasAttribute(links, u"xsi:type"));
  EXPECT_EQ(XmlDoc::ChildCount(links), 0);
  EXPECT_EQ(ChildText(item, u"JoinOperator"), u"Unknown");
  EXPECT_EQ(ChildText(item, u"EnforceJoin"), u"NotEnforced");
  XmlDoc skipping;
  // With the skip flag the NULL aliases and the unmade list lose their elements, while both
  // enumerations are still written although they hold their defaults.
  ThroughDom<IVDMTableJoin>(join, quodex::host::kPersistSkipEmpty, &skipping);
  EXPECT_EQ(ChildNames(skipping.Child(u"Item")), "JoinOperator EnforceJoin");

  // This read makes the list, and the join keeps it: the next save writes the element with its
  // xsi:type although the list is still empty.
  EXPECT_EQ(CountOf(join), 0);
  XmlDoc after;
  ThroughDom<IVDMTableJoin>(join, 0, &after);
  EXPECT_EQ(XmlDoc::Attribute(XmlDoc::ChildOf(after.Child(u"Item"), u"FieldLinks"), u"xsi:type"),
            u"TalveroReports.FieldLinks");

  CComPtr<IVDMFieldLink> link = Create<IVDMFieldLink>(CLSID_FieldLink);
  // Starts from AndLink so that the UnknownLink default has to come from the getter.
  TvFieldLinkOperatorEnum linkOp = tvFieldLinkOperatorAndLink;
  EXPECT_EQ(link->get_LinkOperator(&linkOp), S_OK);
  EXPECT_EQ(linkOp, tvFieldLinkOperatorUnknownLink);
  CComPtr<IVDMField> field;
  EXPECT_EQ(link->get_FromField(&field), S_OK);
  EXPECT_FALSE(field);
  EXPECT_EQ(link->get_ToField(nullptr), E_POINTER);
}

TEST_F(TableJoinTest, AliasesIgnoreCaseTheOrderOfFieldLinksDoesNot) {
  // These four fields are shared by the join and most of the cases. The first case builds new
  // objects for A and B instead, so equality there must rest on content and not on identity.
  CComPtr<IVDMDBField> a = DBField(u"A", u"O");
  CComPtr<IVDMDBField> b = DBField(u"B", u"C");
  CComPtr<IVDMDBField> c = DBField(u"C", u"O");
  CComPtr<IVDMDBField> d = DBField(u"D", u"C");
  CComPtr<IVDMTableJoin> join = Join(u"Orders", u"Customers", {FieldLink(a, b), FieldLink(c, d)});
  struct Case {
    const char* what;
    CComPtr<IVDMTableJoin> other;
    bool equal;
  };
  // Each row departs from the join in one respect, so a wrong result points to a single rule. The
  // swapped row exchanges only the aliases and leaves the field links as they are.
  const Case cases[] = {
      {"equal fields in other objects",
       Join(u"Orders", u"Customers", {FieldLink(DBField(u"A", u"O"), DBField(u"B", u"C")), FieldLink(c, d)}), true},
      {"aliases in other case", Join(u"ORDERS", u"customers", {FieldLink(a, b), FieldLink(c, d)}), true},
      {"source and target swapped", Join(u"Customers", u"Orders", {FieldLink(a, b), FieldLink(c, d)}), false},
      {"field links in another order", Join(u"Orders", u"Customers", {FieldLink(c, d), FieldLink(a, b)}), false},
      {"one field link fewer", Join(u"Orders", u"Customers", {FieldLink(a, b)}), false},
      {"another link operator",
       Join(u"Orders", u"Customers", {FieldLink(a, b), FieldLink(c, d, tvFieldLinkOperatorLessThanLink)}), false},
      {"a missing to-field", Join(u"Orders", u"Customers", {FieldLink(a, b), FieldLink(c, nullptr)}), false},
      {"another join operator",
       Join(u"Orders", u"Customers", {FieldLink(a, b), FieldLink(c, d)}, tvTableJoinOperatorFullOuterJoin), false},
      {"another enforcement",
       Join(u"Orders", u"Customers", {FieldLink(a, b), FieldLink(c, d)}, tvTableJoinOperatorInnerJoin,
            tvTableJoinEnforcedTo),
       false},
  };
  // Both directions are asked, because equality has to be symmetric: a rule applied only by the
  // object on the left would show up in the second call.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Equal(join.p, k.other.p), k.equal);
    EXPECT_EQ(Equal(k.other.p, join.p), k.equal);
  }

  // Two new joins are equal and hold empty field-link lists afterwards.
  CComPtr<IVDMTableJoin> x = Create<IVDMTableJoin>(CLSID_TableJoin);
  CComPtr<IVDMTableJoin> y = Create<IVDMTableJoin>(CLSID_TableJoin);
  // The comparison makes the missing list on the argument's side as well. Since y is saved before
  // anything reads its list directly, the xsi:type found below can only stem from this call.
  EXPECT_TRUE(Equal(x.p, y.p));
  XmlDoc saved;
  ThroughDom<IVDMTableJoin>(y, 0, &saved);
  EXPECT_TRUE(XmlDoc::HasAttribute(XmlDoc::ChildOf(saved.Child(u"Item"), u"FieldLinks"), u"xsi:type"));
  // CountOf would make a missing list itself, so this line shows only that the list of x is empty,
  // not when it was made.
  EXPECT_EQ(CountOf(x), 0);

  // Two new field links are equal; one with a from-field differs from one without.
  CComPtr<IVDMFieldLink> empty1 = Create<IVDMFieldLink>(CLSID_FieldLink);
  CComPtr<IVDMFieldLink> empty2 = Create<IVDMFieldLink>(CLSID_FieldLink);
  EXPECT_TRUE(Equal(empty1.p, empty2.p));
  // The operator is set to UnknownLink, the default of a new link, which leaves the from-field as
  // the only difference between the two.
  EXPECT_FALSE(Equal(FieldLink(a, nullptr, tvFieldLinkOperatorUnknownLink).p, empty1.p));
  EXPECT_FALSE(Equal(empty1.p, FieldLink(a, nullptr, tvFieldLinkOperatorUnknownLink).p));
}

TEST_F(TableJoinTest, ADeepCloneOfAFieldLinkClonesBothFieldsAShallowOneSharesThem) {
  CComPtr<IVDMDBField> from = DBField(u"CustomerId", u"O");
  CComPtr<IVDMDBField> to = DBField(u"Id", u"C");
  CComPtr<IVDMFieldLink> link = FieldLink(from, to, tvFieldLinkOperatorNotEqualLink);
  // The same checks run for both kinds of clone. The clone is equal to its source each time, and
  // only the identity of the fields changes.
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMFieldLink> clone;
    ASSERT_EQ(link->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &clone), S_OK);
    EXPECT_TRUE(Equal(link.p, clone.p));
    CComPtr<IVDMField> cloneFrom, cloneTo;
    ASSERT_EQ(clone->get_FromField(&cloneFrom), S_OK);
    ASSERT_EQ(clone->get_ToField(&cloneTo), S_OK);
    ASSERT_TRUE(cloneFrom && cloneTo);
    // A shallow clone holds the very same field objects, so a change made through one link shows
    // in the other. A deep clone has its own.
    EXPECT_EQ(Same(cloneFrom, from), !deep);
    EXPECT_EQ(Same(cloneTo, to), !deep);
    CComBSTR alias;
    // Asking for the table alias through IVDMDBField shows that a cloned field is still a database
    // field with its own members, not just a plain field.
    ASSERT_EQ(As<IVDMDBField>(cloneTo)->get_TableAlias(&alias), S_OK);
    EXPECT_EQ(Text(alias), u"C");
  }

  // A deep clone of a join clones its list, a shallow one shares it.
  CComPtr<IVDMTableJoin> join = Join(u"O", u"C", {link});
  // Kept as the reference for identity: the list read from each clone is compared with this
  // pointer.
  CComPtr<IVDMFieldLinks> links;
  ASSERT_EQ(join->get_FieldLinks(&links), S_OK);
  for (const bool deep : {false, true}) {
    CComPtr<IVDMTableJoin> clone;
    ASSERT_EQ(join->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &clone), S_OK);
    CComPtr<IVDMFieldLinks> cloned;
    ASSERT_EQ(clone->get_FieldLinks(&cloned), S_OK);
    EXPECT_EQ(Same(cloned, links), !deep);
    EXPECT_TRUE(Equal(join.p, clone.p));
  }
}

// Covers values without an entry in the text maps. Such a value lives in memory and survives a
// clone, but it is lost when saved, because only text is written.
TEST_F(TableJoinTest, EnumerationValuesOutsideTheirMapsAreWrittenWithoutTextAndLoadAsTheDefault) {
  // 6 combines From and To; 8 is Both.
  CComPtr<IVDMTableJoin> combined =
      Join(u"O", u"C", {}, static_cast<TvTableJoinOperatorEnum>(3), static_cast<TvTableJoinEnforcedEnum>(6));
  CComPtr<IVDMTableJoin> both = Join(u"O", u"C", {}, tvTableJoinOperatorTableRelationJoin, tvTableJoinEnforcedBoth);
  CComPtr<IVDMTableJoin> clone;
  // A clone copies the number itself and does not go through the text map, so 6 arrives unchanged.
  ASSERT_EQ(combined->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_EQ(Enforced(clone), 6);
  EXPECT_FALSE(Equal(combined.p, both.p));

  XmlDoc saved;
  CComPtr<IVDMTableJoin> viaDom = ThroughDom<IVDMTableJoin>(combined, 0, &saved);
  ASSERT_TRUE(viaDom);
  // The elements exist but are empty. Nothing in the XML tells which number was there, so 6 and 3
  // cannot be restored on load.
  EXPECT_EQ(ChildText(saved.Child(u"Item"), u"EnforceJoin"), u"");
  EXPECT_EQ(ChildText(saved.Child(u"Item"), u"JoinOperator"), u"");
  std::string xml;
  CComPtr<IVDMTableJoin> viaStream = ThroughStream<IVDMTableJoin>(combined, &xml);
  ASSERT_TRUE(viaStream);
  // The loop borrows raw pointers. viaDom and viaStream hold the references and must not be
  // reassigned before it ends.
  for (IVDMTableJoin* read : {viaDom.p, viaStream.p}) {
    EXPECT_EQ(Enforced(read), tvTableJoinEnforcedNotEnforced);
    // Starts from CrossJoin, so the UnknownJoin below is a value read back and not a leftover.
    TvTableJoinOperatorEnum op = tvTableJoinOperatorCrossJoin;
    EXPECT_EQ(read->get_JoinOperator(&op), S_OK);
    EXPECT_EQ(op, tvTableJoinOperatorUnknownJoin);
  }

  // Emptied before it is used again, so the texts checked next belong to the second save and not
  // to the first.
  saved = XmlDoc();
  viaDom = ThroughDom<IVDMTableJoin>(both, 0, &saved);
  EXPECT_EQ(ChildText(saved.Child(u"Item"), u"EnforceJoin"), u"Both");
  EXPECT_EQ(ChildText(saved.Child(u"Item"), u"JoinOperator"), u"TableRelation");
  viaStream = ThroughStream<IVDMTableJoin>(both, &xml);
  ASSERT_TRUE(viaDom && viaStream);
  EXPECT_TRUE(Equal(both.p, viaDom.p));
  EXPECT_TRUE(Equal(both.p, viaStream.p));
  EXPECT_EQ(ChildText(ParseStream(xml).root, u"EnforceJoin"), u"Both");

  // A field link's operator outside its map: written without text, read as the default.
  CComPtr<IVDMFieldLink> link = FieldLink(nullptr, nullptr, static_cast<TvFieldLinkOperatorEnum>(5));
  CComPtr<IVDMFieldLink> read = ThroughStream<IVDMFieldLink>(link);
  ASSERT_TRUE(read);
  TvFieldLinkOperatorEnum op = tvFieldLinkOperatorAndLink;
  EXPECT_EQ(read->get_LinkOperator(&op), S_OK);
  EXPECT_EQ(op, tvFieldLinkOperatorUnknownLink);
}

TEST_F(TableJoinTest, FieldLinksHoldFieldsOfAnyKindOnBothRoads) {
  // A formula field serves as a from-field, next to links that hold only database fields, so the
  // loader has to pick the class of each field from the XML.
  CComPtr<IVDMFormulaField> formula = Create<IVDMFormulaField>(CLSID_FormulaField);
  ASSERT_EQ(formula->put_Name(CComBSTR(u"Net")), S_OK);
  ASSERT_EQ(formula->put_Text(CComBSTR(u"{O.Price} - {O.Discount}")), S_OK);
  CComPtr<IVDMTableJoins> joins = Create<IVDMTableJoins>(CLSID_TableJoins);
  // The first join carries two field links and values other than the defaults. The second keeps
  // the defaults of the helper and is the one searched for at the end.
  ASSERT_EQ(joins->Add(Join(u"O", u"C", {FieldLink(DBField(u"CustomerId", u"O"), DBField(u"Id", u"C")),
                                          FieldLink(formula, DBField(u"Limit", u"C"), tvFieldLinkOperatorLessThanLink)},
                            tvTableJoinOperatorRightOuterJoin, tvTableJoinEnforcedTo)),
            S_OK);
  ASSERT_EQ(joins->Add(Join(u"I", u"O")), S_OK);

  XmlDoc saved;
  CComPtr<IVDMTableJoins> viaDom = ThroughDom<IVDMTableJoins>(joins, 0, &saved);
  ASSERT_TRUE(viaDom);
  EXPECT_TRUE(Equal(joins.p, viaDom.p));
  EXPECT_EQ(ChildNames(saved.Child(u"Item")), "TableJoin TableJoin");
  CComPtr<IXMLDOMElement> links = XmlDoc::ChildOf(XmlDoc::ChildOf(saved.Child(u"Item"), u"TableJoin"), u"FieldLinks");
  EXPECT_EQ(ChildNames(links), "FieldLink FieldLink");
  CComPtr<IXMLDOMElement> second = XmlDoc::ChildOf(links, u"FieldLink");
  EXPECT_EQ(ChildNames(second), "FromField ToField LinkOperator");

  std::string xml;
  CComPtr<IVDMTableJoins> viaStream = ThroughStream<IVDMTableJoins>(joins, &xml);
  ASSERT_TRUE(viaStream);
  EXPECT_TRUE(Equal(joins.p, viaStream.p));
  // The formula field comes back as a formula field.
  CComPtr<IVDMTableJoin> join;
  // Join 0 and its field link 1 are where the formula was put, so the order of both lists must
  // have survived as well.
  ASSERT_EQ(viaStream->get_Item(0, &join), S_OK);
  CComPtr<IVDMFieldLinks> read;
  ASSERT_EQ(join->get_FieldLinks(&read), S_OK);
  CComPtr<IVDMFieldLink> link;
  ASSERT_EQ(read->get_Item(1, &link), S_OK);
  CComPtr<IVDMField> from;
  ASSERT_EQ(link->get_FromField(&from), S_OK);
  EXPECT_TRUE(As<IVDMFormulaField>(from));

  // FindIndexOf is by value.
  LONG index = -1;
  // The probe is a new object with aliases in lower case. It equals the second join, since aliases
  // ignore case, and so the index is 1.
  EXPECT_EQ(joins->FindIndexOf(Join(u"i", u"o"), &index), S_OK);
  EXPECT_EQ(index, 1);
}

TEST_F(TableJoinTest, TheFourClassesHaveNoProgIdButNestedInADatabaseTheyRoundTrip) {
  // These names must not resolve to a class through the registry of ProgIDs, although two of them
  // serve as xsi:type values in the saved XML.
  for (const char16_t* progId : {u"TalveroReports.TableJoin", u"TalveroReports.TableJoins", u"TalveroReports.FieldLink",
                                 u"TalveroReports.FieldLinks"}) {
    SCOPED_TRACE(Narrow(progId));
    CLSID clsid{};
    EXPECT_NE(CLSIDFromProgID(progId, &clsid), S_OK);
  }
  // The object still reports the full dotted name, even though that name does not work as a
  // ProgID.
  CComBSTR name;
  EXPECT_EQ(Create<IVDMFieldLinks>(CLSID_FieldLinks)->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.FieldLinks");

  CComPtr<IVDMDatabase> database = Create<IVDMDatabase>(CLSID_Database);
  CComPtr<IVDMTableJoins> joins;
  ASSERT_EQ(database->get_TableJoins(&joins), S_OK);
  // The join is added to the list that the database handed out. No put follows, because the
  // database keeps that same list.
  ASSERT_EQ(joins->Add(Join(u"O", u"C", {FieldLink(DBField(u"A", u"O"), DBField(u"B", u"C"))})), S_OK);
  XmlDoc saved;
  CComPtr<IVDMDatabase> viaDom = ThroughDom<IVDMDatabase>(database, 0, &saved);
  ASSERT_TRUE(viaDom);
  EXPECT_EQ(XmlDoc::Attribute(XmlDoc::ChildOf(saved.Child(u"Item"), u"TableJoins"), u"xsi:type"),
            u"TalveroReports.TableJoins");
  // Equality after loading shows that the nested list, join, field link and fields were all
  // created again without a registered ProgID.
  EXPECT_TRUE(Equal(database.p, viaDom.p));
  CComPtr<IVDMDatabase> viaStream = ThroughStream<IVDMDatabase>(database);
  ASSERT_TRUE(viaStream);
  EXPECT_TRUE(Equal(database.p, viaStream.p));
}

}  // namespace
}  // namespace schematest
