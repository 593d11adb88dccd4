// Table, Procedure and CommandTable: children made on first read and their creation failures,
// the rules of equality, copies between the three classes, clones, and both XML roads.
#include <string>
#include <vector>

#include "test_schema_support.h"

namespace schematest {
namespace {

// Pins the behaviour of the three table classes: plain table, procedure with parameters, and
// command table with parameters and a command text. Most tests start from FullCommandTable or
// NamedTable, change or copy something, and then compare values with Equal or object identity with
// Same. Child objects are made when first read or compared and then kept by their table, so a test
// about missing children must not touch them earlier. Failure tests clear the thread's error
// information before a call and match the end of its description with EndsWith.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class TableTest : public SchemaTest {
 protected:
  // A command table with every member set.
  CComPtr<IVDMCommandTable> FullCommandTable() {
    CComPtr<IVDMCommandTable> table = NamedTable<IVDMCommandTable>(CLSID_CommandTable, u"Orders", u"O");
    EXPECT_EQ(table->put_Description(CComBSTR(u"open orders")), S_OK);
    EXPECT_EQ(table->put_QualifiedName(CComBSTR(u"dbo.Orders")), S_OK);
    EXPECT_EQ(table->put_CommandText(CComBSTR(u"SELECT * FROM Orders WHERE Open = 1")), S_OK);
    CComPtr<IVDMConnectionInfo> info;
    // The getter makes the child and the table keeps it, so the user name set on it becomes part
    // of the table without a put. The columns, parameters and attributes below are filled the same
    // way.
    EXPECT_EQ(table->get_ConnectionInfo(&info), S_OK);
    EXPECT_EQ(info->put_UserName(CComBSTR(u"reader")), S_OK);
    CComPtr<IVDMFields> fields;
    EXPECT_EQ(table->get_DataFields(&fields), S_OK);
    EXPECT_EQ(fields->Add(Field(u"Id")), S_OK);
    CComPtr<IVDMFields> parameters;
    EXPECT_EQ(table->get_Parameters(&parameters), S_OK);
    EXPECT_EQ(parameters->Add(Field(u"Since")), S_OK);
    CComPtr<IVDMPropertyBag> bag;
    EXPECT_EQ(table->get_Attributes(&bag), S_OK);
    Fill(bag, {{u"Owner", u"dbo"}});
    return table;
  }

  // Makes a database field but returns it through the general field interface, which is what the
  // column and parameter lists take.
  CComPtr<IVDMField> Field(const char16_t* name) {
    CComPtr<IVDMField> field = Create<IVDMField>(CLSID_DBField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    return field;
  }

  // Returns -1 if the count is not written, so a failed call cannot be taken for an empty list.
  static LONG CountOf(IVDMFields* fields) {
    LONG count = -1;
    EXPECT_EQ(fields->get_Count(&count), S_OK);
    return count;
  }
};

TEST_F(TableTest, ChildrenAreMadeOnFirstReadAndKept) {
  CComPtr<IVDMCommandTable> table = Create<IVDMCommandTable>(CLSID_CommandTable);
  CComBSTR text(u"x");
  EXPECT_EQ(table->get_Name(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  EXPECT_EQ(table->get_CommandText(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);

  // Each child is read twice into separate pointers. Equal pointers mean that the table kept the
  // object of the first read.
  CComPtr<IVDMConnectionInfo> info1, info2;
  CComPtr<IVDMFields> fields1, fields2, parameters1, parameters2;
  CComPtr<IVDMPropertyBag> bag1, bag2;
  ASSERT_EQ(table->get_ConnectionInfo(&info1), S_OK);
  ASSERT_EQ(table->get_ConnectionInfo(&info2), S_OK);
  ASSERT_EQ(table->get_DataFields(&fields1), S_OK);
  ASSERT_EQ(table->get_DataFields(&fields2), S_OK);
  ASSERT_EQ(table->get_Parameters(&parameters1), S_OK);
  ASSERT_EQ(table->get_Parameters(&parameters2), S_OK);
  ASSERT_EQ(table->get_Attributes(&bag1), S_OK);
  ASSERT_EQ(table->get_Attributes(&bag2), S_OK);
  EXPECT_TRUE(info1 && Same(info1, info2));
  EXPECT_TRUE(fields1 && Same(fields1, fields2));
  EXPECT_TRUE(parameters1 && Same(parameters1, parameters2));
  // Columns and parameters are lists of the same class, so this makes sure that the two members do
  // not share one object.
  EXPECT_FALSE(Same(fields1, parameters1));
  EXPECT_TRUE(bag1 && Same(bag1, bag2));
  EXPECT_EQ(CountOf(fields1), 0);

  // A NULL put empties the member: the next read makes a fresh child.
  ASSERT_EQ(table->put_DataFields(nullptr), S_OK);
  // fields1 still holds the old list, so a different pointer here means a new object and not a
  // reused address.
  CComPtr<IVDMFields> fresh;
  ASSERT_EQ(table->get_DataFields(&fresh), S_OK);
  EXPECT_FALSE(Same(fresh, fields1));
  // A NULL out pointer is refused, after the child was made.
  CComPtr<IVDMTable> plain = Create<IVDMTable>(CLSID_Table);
  EXPECT_EQ(plain->get_ConnectionInfo(nullptr), E_POINTER);
  EXPECT_EQ(plain->get_Attributes(nullptr), E_POINTER);

  CComBSTR name;
  EXPECT_EQ(table->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.CommandTable");
}

TEST_F(TableTest, AFailedCreationNamesTheChildExceptForTheBag) {
  // A procedure is used because it has both columns and parameters, two children that depend on
  // the same class.
  CComPtr<IVDMProcedure> table = Create<IVDMProcedure>(CLSID_Procedure);
  {
    // While this object lives, making the class fails with E_ACCESSDENIED. The enclosing braces
    // end that, and the last checks of the test depend on it.
    FailingClass failing(CLSID_Fields);
    CComPtr<IVDMFields> fields;
    // Clears the error information of the thread, so the description read afterwards comes from
    // the next call and not from an earlier one.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(table->get_DataFields(&fields), E_ACCESSDENIED);
    EXPECT_FALSE(fields);
    // Only the ending is compared. It names the class of the child and not the property, which is
    // why the parameters below report Fields too.
    EXPECT_TRUE(EndsWith(ErrorDescription(), " - Fields")) << ErrorDescription();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(table->get_Parameters(&fields), E_ACCESSDENIED);
    EXPECT_TRUE(EndsWith(ErrorDescription(), " - Fields")) << ErrorDescription();
  }
  {
    FailingClass failing(CLSID_ConnectionInfo);
    CComPtr<IVDMConnectionInfo> info;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(table->get_ConnectionInfo(&info), E_ACCESSDENIED);
    EXPECT_TRUE(EndsWith(ErrorDescription(), " - ConnectionInfo")) << ErrorDescription();
    // A comparison that needs the child ends with the code.
    CComPtr<IVDMTable> other = Create<IVDMTable>(CLSID_Table);
    VARIANT_BOOL equal = VARIANT_TRUE;
    // Comparing needs the connection info of both tables. When it cannot be made, the caller gets
    // the failure code and not an answer of unequal.
    EXPECT_EQ(other->Equals(table, &equal), E_ACCESSDENIED);
  }
  {
    FailingClass failing(CLSID_PropertyBag);
    CComPtr<IVDMPropertyBag> bag;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(table->get_Attributes(&bag), E_ACCESSDENIED);
    // The table passes on the code for its bag but sets no error information, unlike for its other
    // children.
    EXPECT_EQ(ErrorDescription(), "(none)");
    // The connection info wraps the same failure.
    CComPtr<IVDMConnectionInfo> info = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
    EXPECT_EQ(info->get_Attributes(&bag), E_ACCESSDENIED);
    EXPECT_TRUE(EndsWith(ErrorDescription(), " - PropertyBag")) << ErrorDescription();
  }
  // Nothing was kept: with the classes back, the children are made.
  CComPtr<IVDMFields> fields;
  CComPtr<IVDMConnectionInfo> info;
  // A failed read must leave the member empty. Otherwise a later read would return a broken child
  // instead of trying again.
  EXPECT_EQ(table->get_DataFields(&fields), S_OK);
  EXPECT_EQ(table->get_ConnectionInfo(&info), S_OK);
}

TEST_F(TableTest, NamesIgnoreCaseDescriptionsAndCommandTextsDoNotChildrenCompareByContent) {
  struct Change {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the rows capture nothing and
    // convert to it.
    void (*apply)(IVDMCommandTable*);
    bool equal;
  };
  // Each row changes a single thing in one of two equally filled tables. The rows on children
  // change the object that the getter hands out, which is the one the table keeps.
  const Change changes[] = {
      {"nothing", [](IVDMCommandTable*) {}, true},
      {"name in other case", [](IVDMCommandTable* t) { t->put_Name(CComBSTR(u"ORDERS")); }, true},
      {"alias in other case", [](IVDMCommandTable* t) { t->put_Alias(CComBSTR(u"o")); }, true},
      {"qualified name in other case", [](IVDMCommandTable* t) { t->put_QualifiedName(CComBSTR(u"DBO.orders")); }, true},
      {"another name", [](IVDMCommandTable* t) { t->put_Name(CComBSTR(u"Order")); }, false},
      {"description in other case", [](IVDMCommandTable* t) { t->put_Description(CComBSTR(u"Open orders")); }, false},
      {"command text in other case",
       [](IVDMCommandTable* t) { t->put_CommandText(CComBSTR(u"select * FROM Orders WHERE Open = 1")); }, false},
      {"another user in the connection info",
       [](IVDMCommandTable* t) {
         CComPtr<IVDMConnectionInfo> info;
         t->get_ConnectionInfo(&info);
         info->put_UserName(CComBSTR(u"writer"));
       },
       false},
      {"a column more",
       [](IVDMCommandTable* t) {
         CComPtr<IVDMFields> fields;
         t->get_DataFields(&fields);
         // The added column is NULL, which is enough to make the lists differ: one holds one item
         // and the other two.
         fields->Add(nullptr);
       },
       false},
      {"no parameters",
       [](IVDMCommandTable* t) {
         CComPtr<IVDMFields> parameters;
         t->get_Parameters(&parameters);
         // The list stays in place but goes from one parameter to none, so the content decides and
         // not the presence of the child.
         parameters->RemoveAll();
       },
       false},
      {"another attribute value",
       [](IVDMCommandTable* t) {
         CComPtr<IVDMPropertyBag> bag;
         t->get_Attributes(&bag);
         bag->put_StringValue(CComBSTR(u"Owner"), CComBSTR(u"sys"));
       },
       false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Both tables are built anew for each row, so the changes of earlier rows do not pile up.
    CComPtr<IVDMCommandTable> a = FullCommandTable();
    CComPtr<IVDMCommandTable> b = FullCommandTable();
    change.apply(b);
    EXPECT_EQ(Equal(a.p, b.p), change.equal);
    EXPECT_EQ(Equal(b.p, a.p), change.equal);
  }

  // Two new tables are equal: the comparison makes the children on both sides.
  CComPtr<IVDMTable> a = Create<IVDMTable>(CLSID_Table);
  CComPtr<IVDMTable> b = Create<IVDMTable>(CLSID_Table);
  // Neither table has children yet, so this also shows that tables without children can be
  // compared at all.
  EXPECT_TRUE(Equal(a.p, b.p));
  CComPtr<IVDMConnectionInfo> info;
  ASSERT_EQ(b->get_ConnectionInfo(&info), S_OK);
  VARIANT_BOOL match = VARIANT_FALSE;
  ASSERT_EQ(info->put_Kind(tvConnectionInfoKindQuery), S_OK);
  // The info is compared with itself, and match starts at false, so the true result has to be
  // written by the call.
  EXPECT_EQ(info->IsMatch(info, VARIANT_TRUE, &match), S_OK);
  EXPECT_EQ(match, VARIANT_TRUE);
}

TEST_F(TableTest, CopiesAndComparisonsBetweenTheClasses) {
  CComPtr<IVDMTable> table = NamedTable<IVDMTable>(CLSID_Table, u"Orders", u"O");
  CComPtr<IVDMProcedure> procedure = NamedTable<IVDMProcedure>(CLSID_Procedure, u"Orders", u"O");
  // The table's comparison takes the procedure as a table; the procedure's asks for its own.
  EXPECT_TRUE(Equal(table.p, procedure.p));
  // The answer depends on which side is asked. Code that mixes the classes cannot assume that this
  // comparison is symmetric.
  EXPECT_FALSE(Equal(procedure.p, table.p));
  VARIANT_BOOL equal = VARIANT_TRUE;
  // A table of an unsuitable class is not an error for Equals: it returns S_OK and writes false
  // over the true set above.
  EXPECT_EQ(As<IVDMObject>(procedure)->Equals(table, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE);

  // A procedure cannot be copied onto a plain table, which stays as it was.
  CComPtr<IVDMProcedure> source = NamedTable<IVDMProcedure>(CLSID_Procedure, u"Sales", u"S");
  // The target must offer the interface of the class copied from. The check comes before any
  // member is written, so the name stays Orders and does not become Sales.
  EXPECT_EQ(source->CopyTo(table, VARIANT_TRUE), E_NOINTERFACE);
  CComBSTR name;
  EXPECT_EQ(table->get_Name(&name), S_OK);
  EXPECT_EQ(Text(name), u"Orders");

  // A table onto a procedure copies the table members and keeps the parameters.
  CComPtr<IVDMFields> parameters;
  ASSERT_EQ(procedure->get_Parameters(&parameters), S_OK);
  // This parameter is used twice: it must survive the copy from a plain table, and later it is the
  // one copied onto the command table.
  ASSERT_EQ(parameters->Add(Field(u"Since")), S_OK);
  CComPtr<IVDMTable> renamed = NamedTable<IVDMTable>(CLSID_Table, u"Archive", u"A");
  ASSERT_EQ(renamed->CopyTo(procedure, VARIANT_TRUE), S_OK);
  // Emptied so that the text checked next can only be the one the getter wrote, and not the Orders
  // from before.
  name.Empty();
  EXPECT_EQ(procedure->get_Alias(&name), S_OK);
  EXPECT_EQ(Text(name), u"A");
  CComPtr<IVDMFields> kept;
  ASSERT_EQ(procedure->get_Parameters(&kept), S_OK);
  // The same list object is still there: a plain table has no parameters, so its copy must not
  // touch this member.
  EXPECT_TRUE(Same(kept, parameters));

  // A procedure onto a command table keeps the command text.
  CComPtr<IVDMCommandTable> command = FullCommandTable();
  // By now the procedure carries the name Archive and the single parameter Since, and these are
  // the values expected in the command table.
  ASSERT_EQ(procedure->CopyTo(command, VARIANT_TRUE), S_OK);
  name.Empty();
  EXPECT_EQ(command->get_CommandText(&name), S_OK);
  EXPECT_EQ(Text(name), u"SELECT * FROM Orders WHERE Open = 1");
  name.Empty();
  EXPECT_EQ(command->get_Name(&name), S_OK);
  EXPECT_EQ(Text(name), u"Archive");
  CComPtr<IVDMFields> copied;
  ASSERT_EQ(command->get_Parameters(&copied), S_OK);
  EXPECT_EQ(CountOf(copied), 1);
  EXPECT_FALSE(Same(copied, parameters)) << "a deep copy clones the parameters";

  // A command table onto a procedure is refused.
  EXPECT_EQ(command->CopyTo(procedure, VARIANT_FALSE), E_NOINTERFACE);
}

TEST_F(TableTest, AShallowCloneSharesTheChildrenADeepOneNone) {
  CComPtr<IVDMCommandTable> source = FullCommandTable();
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMTable> clone;
    ASSERT_EQ(source->Clone(deep ? VARIANT_TRUE : VARIANT_FALSE, &clone), S_OK);
    // Clone hands out the base interface. Asking for the command table interface shows that the
    // clone kept the class of its source.
    CComPtr<IVDMCommandTable> copy = As<IVDMCommandTable>(clone);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(Equal(source.p, copy.p));
    CComPtr<IVDMConnectionInfo> i1, i2;
    CComPtr<IVDMFields> f1, f2, p1, p2;
    CComPtr<IVDMPropertyBag> b1, b2;
    source->get_ConnectionInfo(&i1);
    copy->get_ConnectionInfo(&i2);
    source->get_DataFields(&f1);
    copy->get_DataFields(&f2);
    source->get_Parameters(&p1);
    copy->get_Parameters(&p2);
    source->get_Attributes(&b1);
    copy->get_Attributes(&b2);
    // The four children follow one rule: shared by a shallow clone, separate in a deep one.
    EXPECT_EQ(Same(i1, i2), !deep);
    EXPECT_EQ(Same(f1, f2), !deep);
    EXPECT_EQ(Same(p1, p2), !deep);
    EXPECT_EQ(Same(b1, b2), !deep);
    // A field added to the clone's columns shows in the source's only when they share them.
    ASSERT_EQ(f2->Add(Field(u"Extra")), S_OK);
    // The source starts with the one column Id. After the add, a shared list counts 2, while a
    // deep clone leaves the source at 1.
    EXPECT_EQ(CountOf(f1), deep ? 1 : 2);
    // Takes Extra, at index 1, out again. In the shallow pass this also restores the source, so
    // the deep pass starts with one column.
    ASSERT_EQ(f2->Remove(1), S_OK);
  }

  // Copying a table that never made its connection info empties the target's.
  CComPtr<IVDMTable> bare = Create<IVDMTable>(CLSID_Table);
  // Keeps the old connection info alive, so it can be told apart from the one made after the copy.
  CComPtr<IVDMConnectionInfo> before;
  ASSERT_EQ(source->get_ConnectionInfo(&before), S_OK);
  // The variable source is the target of this copy. The missing connection info of bare replaces
  // the one that source held.
  ASSERT_EQ(bare->CopyTo(source, VARIANT_TRUE), S_OK);
  CComPtr<IVDMConnectionInfo> after;
  ASSERT_EQ(source->get_ConnectionInfo(&after), S_OK);
  EXPECT_FALSE(Same(before, after));
  CComBSTR user(u"x");
  // The new info has no user name, so the earlier value reader is gone and was not merged into it.
  EXPECT_EQ(after->get_UserName(&user), S_OK);
  EXPECT_EQ(user.m_str, nullptr);
}

TEST_F(TableTest, ACommandTableSavesNineChildrenInOrderOnBothRoadsAndLoadsEqual) {
  // The order of the elements is part of the saved format and the same on both roads. The columns
  // returned by get_DataFields are written under the name Fields.
  const std::string kOrder = "Name Description Alias QualifiedName ConnectionInfo Fields Attributes Parameters CommandText";
  CComPtr<IVDMCommandTable> table = FullCommandTable();

  XmlDoc saved;
  CComPtr<IVDMCommandTable> viaDom = ThroughDom<IVDMCommandTable>(table, 0, &saved);
  ASSERT_TRUE(viaDom);
  EXPECT_TRUE(Equal(table.p, viaDom.p));
  CComPtr<IXMLDOMElement> item = saved.Child(u"Item");
  EXPECT_EQ(ChildNames(item), kOrder);
  EXPECT_EQ(XmlDoc::Attribute(item, u"xsi:type"), u"TalveroReports.CommandTable");
  EXPECT_EQ(XmlDoc::Attribute(item, u"version"), u"2");

  std::string xml;
  CComPtr<IVDMCommandTable> viaStream = ThroughStream<IVDMCommandTable>(table, &xml);
  ASSERT_TRUE(viaStream);
  EXPECT_TRUE(Equal(table.p, viaStream.p));
  // The stream road is checked against the same string as the document road, so the two writers
  // cannot drift apart in order.
  EXPECT_EQ(ChildNames(ParseStream(xml).root), kOrder);

  // A table and a procedure write their own prefixes of the same order; children never made
  // are written as no object.
  CComPtr<IVDMProcedure> procedure = NamedTable<IVDMProcedure>(CLSID_Procedure, u"P", u"p");
  XmlDoc procedureDoc;
  // The procedure has not been read or compared before this save, so its children are still unmade
  // when it is written.
  CComPtr<IVDMProcedure> read = ThroughDom<IVDMProcedure>(procedure, 0, &procedureDoc);
  EXPECT_EQ(ChildNames(procedureDoc.Child(u"Item")),
            "Name Description Alias QualifiedName ConnectionInfo Fields Attributes Parameters");
  ASSERT_TRUE(read);
  EXPECT_TRUE(Equal(procedure.p, read.p));
  XmlDoc skipping;
  // Uses a new procedure, since the comparison above made the children of the first one. With the
  // skip flag, only the two texts that were set remain.
  ThroughDom<IVDMProcedure>(NamedTable<IVDMProcedure>(CLSID_Procedure, u"P", u"p"), quodex::host::kPersistSkipEmpty,
                            &skipping);
  EXPECT_EQ(ChildNames(skipping.Child(u"Item")), "Name Alias");

  // A table reads the element of a command table as a table and ignores the rest.
  CComPtr<IVDMTable> plain = Create<IVDMTable>(CLSID_Table);
  CComPtr<ISPersistXmlContext> context;
  CComPtr<ISPersistXmlObjectFactory> factory;
  ASSERT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &context), S_OK);
  // Load runs on an object that already exists, so it reads the members a table knows and passes
  // over Parameters and CommandText.
  ASSERT_EQ(As<ISPersistXml>(plain)->Load(item, context), S_OK);
  // The plain table has to be on the left, as it compares table members only. Asked the other way
  // round, the command table would look for its own interface and answer false.
  EXPECT_TRUE(Equal(plain.p, table.p));
}

}  // namespace
}  // namespace schematest
