// Query definitions and their options through the registered server: children made on first
// read, refused creations with their contexts, every member in the comparison, shallow and deep
// copies and clones, and the options' flags.
#include <gtest/gtest.h>

#include <string>

#include "support/xml_roads.h"
#include "test_querydefinition_support.h"

using namespace querydeftest;
namespace roads = quodex::test::roads;

namespace {

using Texts = HRESULT (STDMETHODCALLTYPE IVDMQueryDefinition::*)(BSTR);

// Equals reads the children through the same making step as the getters, so comparing two fresh
// objects changes what both of them hold. The saved document is used as the witness, because
// calling a getter to look would itself make the child.
TEST_F(QueryDefinitionTest, FreshQueryDefinitionsAreEqualAndTheComparisonMakesAllSixChildrenOnBoth) {
  CComPtr<IVDMQueryDefinition> a = Query();
  CComPtr<IVDMQueryDefinition> b = Query();
  EXPECT_TRUE(Equal(a, b));
  // A child that is held is written with its type; one never made as an empty element.
  for (IVDMQueryDefinition* query : {a.p, b.p}) {
    roads::Doc saved = roads::SaveDom(query);
    for (const Child& child : Children()) {
      const auto elements = saved.Children(child.element);
      ASSERT_EQ(elements.size(), 1u) << child.name;
      EXPECT_TRUE(roads::Doc::HasAttribute(elements[0], u"xsi:type")) << child.name << " was made by Equals";
    }
  }
  // The variable holds text before the call, so a null afterwards proves that the getter wrote its
  // result.
  CComBSTR text(u"stale");
  EXPECT_EQ(a->get_SQL(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  text = u"stale";
  EXPECT_EQ(a->get_SavedResultSet(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  EXPECT_EQ(a->get_ClassName(&text), S_OK);
  EXPECT_EQ(Held(text), u"TalveroReports.QueryDefinition");
  EXPECT_EQ(Options()->get_ClassName(&text), S_OK);
  EXPECT_EQ(Held(text), u"TalveroReports.QueryDefinitionOptions");

  // Both classes are registered under their class identifiers only.
  for (const OLECHAR* progId : {u"TalveroReports.QueryDefinition", u"TalveroReports.QueryDefinitionOptions"}) {
    // The lookup by name must fail even though get_ClassName answers with the very same text; only
    // creation by class identifier works.
    CLSID clsid{};
    EXPECT_NE(CLSIDFromProgID(progId, &clsid), S_OK) << quodex::test::Narrow(progId);
  }
}

TEST_F(QueryDefinitionTest, EachChildIsMadeOnFirstReadKeptAndReplacedByAPut) {
  for (const Child& child : Children()) {
    SCOPED_TRACE(child.name);
    CComPtr<IVDMQueryDefinition> query = Query();
    CComPtr<IUnknown> first = Read(child, query);
    ASSERT_TRUE(first);
    // The second read must give the identical object, not just an equal one, or changes made
    // through the first pointer would be lost.
    EXPECT_TRUE(Same(Read(child, query), first)) << "the made child is kept";

    CComPtr<IUnknown> replacement;
    // The replacement is created by class identifier as a plain IUnknown; the table's put asks it
    // for the typed interface.
    ASSERT_EQ(CoCreateInstance(*child.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&replacement)),
              S_OK);
    ASSERT_EQ(child.put(query, replacement), S_OK);
    EXPECT_TRUE(Same(Read(child, query), replacement));

    // NULL is accepted and makes the next read make a new empty child.
    ASSERT_EQ(child.put(query, nullptr), S_OK);
    CComPtr<IUnknown> remade = Read(child, query);
    ASSERT_TRUE(remade);
    // The test still owns the old replacement, so its address cannot be reused and the identity
    // check cannot be fooled.
    EXPECT_FALSE(Same(remade, replacement));
    // The table's get passes a null out pointer on to the real getter, so this checks the getter
    // and not the wrapper.
    EXPECT_EQ(child.get(query, nullptr), E_POINTER);
  }
}

TEST_F(QueryDefinitionTest, ARefusedCreationNamesItsContextKeepsNothingAndEndsAComparison) {
  for (const Child& child : Children()) {
    SCOPED_TRACE(child.name);
    CComPtr<IVDMQueryDefinition> query = Query();
    {
      // Creation of this one class is refused until the inner scope closes. The read after the
      // scope then has to succeed, which shows that the failure left nothing behind in the query
      // definition.
      grouptest::RefusedClass refused(*child.clsid);
      // Clears the thread's error object, so the description read below must come from the call
      // that follows.
      SetErrorInfo(0, nullptr);
      CComPtr<IUnknown> held;
      EXPECT_EQ(child.get(query, &held), E_OUTOFMEMORY);
      EXPECT_FALSE(held);
      // The text must contain the separator and the context, for example " - PropertyBag" for the
      // child named "Attributes". The context follows the class there, not the property.
      EXPECT_NE(ErrorDescription().find(std::string(" - ") + child.context), std::string::npos)
          << ErrorDescription();
      EXPECT_EQ(child.get(query, &held), E_OUTOFMEMORY) << "nothing was kept, so it is tried again";
      VARIANT_BOOL equal = VARIANT_TRUE;
      // Comparing needs the missing child, so the creation error becomes the result of Equals
      // instead of a verdict of unequal.
      EXPECT_EQ(query->Equals(Query(), &equal), E_OUTOFMEMORY);
    }
    EXPECT_TRUE(Read(child, query));
  }
}

TEST_F(QueryDefinitionTest, EveryMemberTakesPartInTheComparison) {
  // Each child, filled the same way on both sides after a first comparison of one filled side.
  const std::function<void(IVDMQueryDefinition*)> fillers[] = {
      [](IVDMQueryDefinition* q) {
        // ASSERT macros return from the enclosing function and so need one that returns void. Here
        // that is the lambda: a failure ends the filler, not the test.
        CComPtr<IVDMConnectionInfo> c;
        ASSERT_EQ(q->get_ConnectionInfo(&c), S_OK);
        ASSERT_EQ(c->put_UserName(CComBSTR(u"reports")), S_OK);
      },
      [this](IVDMQueryDefinition* q) {
        CComPtr<IVDMTables> tables;
        ASSERT_EQ(q->get_Tables(&tables), S_OK);
        // A table without fields is enough to make the collections differ. The lambda captures the
        // fixture because Table is one of its helpers.
        ASSERT_EQ(tables->Add(Table(u"Orders", {})), S_OK);
      },
      [this](IVDMQueryDefinition* q) {
        CComPtr<IVDMTableJoins> joins;
        ASSERT_EQ(q->get_TableJoins(&joins), S_OK);
        ASSERT_EQ(joins->Add(Create<IVDMTableJoin>(CLSID_TableJoin)), S_OK);
      },
      [this](IVDMQueryDefinition* q) {
        CComPtr<IVDMDataDefinition> d;
        ASSERT_EQ(q->get_DataDefinition(&d), S_OK);
        ASSERT_EQ(Results(d)->Add(DBField(u"Amount")), S_OK);
      },
      [](IVDMQueryDefinition* q) { ASSERT_EQ(q->put_SQL(CComBSTR(u"SELECT 1")), S_OK); },
      [](IVDMQueryDefinition* q) {
        CComPtr<IVDMPropertyBag> bag;
        ASSERT_EQ(q->get_Attributes(&bag), S_OK);
        ASSERT_EQ(bag->put_Item(CComBSTR(u"Timeout"), CComVariant(30)), S_OK);
      },
      [](IVDMQueryDefinition* q) {
        ASSERT_EQ(q->put_SavedResultSet(CComBSTR(u"<rows/>")), S_OK);
      },
      [](IVDMQueryDefinition* q) {
        CComPtr<IVDMQueryDefinitionOptions> o;
        ASSERT_EQ(q->get_Options(&o), S_OK);
        ASSERT_EQ(o->put_EnableAsyncQuery(VARIANT_TRUE), S_OK);
      },
  };
  // The trace shows only this index, which follows the order of the fillers: 0 is the connection
  // info, 4 the SQL text and 7 the options.
  int member = 0;
  for (const auto& fill : fillers) {
    SCOPED_TRACE(member++);
    CComPtr<IVDMQueryDefinition> a = Query();
    CComPtr<IVDMQueryDefinition> b = Query();
    fill(a);
    // Both directions are checked, so a difference must be found whether the filled side is the
    // caller or the argument.
    EXPECT_FALSE(Equal(a, b));
    EXPECT_FALSE(Equal(b, a));
    fill(b);
    // Each side was filled with objects of its own, so equality here rests on content and not on
    // shared pointers.
    EXPECT_TRUE(Equal(a, b));
  }

  // The texts compare with case; an empty text equals none and reads back as NULL.
  for (Texts put : {&IVDMQueryDefinition::put_SQL, &IVDMQueryDefinition::put_SavedResultSet}) {
    // The pointer to member runs the same checks on both text properties, SQL first and the saved
    // result set second.
    CComPtr<IVDMQueryDefinition> a = Query();
    CComPtr<IVDMQueryDefinition> b = Query();
    ASSERT_EQ((a->*put)(CComBSTR(u"select *")), S_OK);
    ASSERT_EQ((b->*put)(CComBSTR(u"SELECT *")), S_OK);
    EXPECT_FALSE(Equal(a, b));
    ASSERT_EQ((a->*put)(CComBSTR(u"")), S_OK);
    // One side now gets a null string and the other got an empty one; the two must count as the
    // same value.
    ASSERT_EQ((b->*put)(nullptr), S_OK);
    EXPECT_TRUE(Equal(a, b));
  }
  CComPtr<IVDMQueryDefinition> query = Query();
  ASSERT_EQ(query->put_SQL(CComBSTR(u"")), S_OK);
  CComBSTR sql(u"stale");
  EXPECT_EQ(query->get_SQL(&sql), S_OK);
  EXPECT_EQ(sql.m_str, nullptr);
  EXPECT_EQ(query->get_SQL(nullptr), E_POINTER);
  EXPECT_EQ(query->get_SavedResultSet(nullptr), E_POINTER);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(query->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(query->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
}

TEST_F(QueryDefinitionTest, ADeepCloneSharesNoChildAndAShallowOneSharesAllSix) {
  // Filled reads all six children, so each exists before the clones are taken. With a child not
  // yet made, a shallow clone would have nothing to share, and later reads would make separate
  // objects on each side.
  CComPtr<IVDMQueryDefinition> source = Filled();
  CComPtr<IVDMQueryDefinition> deep;
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_TRUE(Equal(deep, source));
  CComPtr<IVDMQueryDefinition> shallow;
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_TRUE(Equal(shallow, source));
  for (const Child& child : Children()) {
    EXPECT_FALSE(Same(Read(child, deep), Read(child, source))) << child.name;
    EXPECT_TRUE(Same(Read(child, shallow), Read(child, source))) << child.name;
  }

  // A table added through the shallow clone shows in the source, not in the deep clone.
  CComPtr<IVDMTables> tables;
  ASSERT_EQ(shallow->get_Tables(&tables), S_OK);
  // Both query definitions hold the same collection, so this one call gives the source a third
  // table while the deep clone stays at two.
  ASSERT_EQ(tables->Add(Table(u"Products", {})), S_OK);
  EXPECT_TRUE(Equal(shallow, source));
  EXPECT_FALSE(Equal(deep, source));

  // The deep clone's data definition is not re-pointed at the cloned tables' fields: its
  // result field and the cloned table's field are separate objects (as they are from the
  // source's).
  CComPtr<IVDMDataDefinition> definition;
  ASSERT_EQ(deep->get_DataDefinition(&definition), S_OK);
  CComPtr<IVDMTables> clonedTables;
  ASSERT_EQ(deep->get_Tables(&clonedTables), S_OK);
  CComPtr<IVDMTable> orders;
  // Filled adds Orders first and gives it Amount as its first field, so index 0 in both lists
  // leads to the field that is also the first result field.
  ASSERT_EQ(clonedTables->get_Item(0, &orders), S_OK);
  CComPtr<IVDMFields> ordersFields;
  ASSERT_EQ(orders->get_DataFields(&ordersFields), S_OK);
  CComPtr<IVDMField> resultAmount = Item(Results(definition), 0);
  // In the source, Filled passed one Amount object to both lists. After a deep clone the two
  // positions hold different objects, so a change to one is not seen through the other.
  EXPECT_FALSE(Same(resultAmount, Item(ordersFields, 0)));
  CComPtr<IVDMDataDefinition> sourceDefinition;
  ASSERT_EQ(source->get_DataDefinition(&sourceDefinition), S_OK);
  EXPECT_FALSE(Same(resultAmount, Item(Results(sourceDefinition), 0)));
}

TEST_F(QueryDefinitionTest, ACopyWorksOnTheChildrenAsHeld) {
  // A fresh query definition holds no child: a copy of either depth leaves the target without
  // children, which its next reads make empty.
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMQueryDefinition> target = Filled();
    ASSERT_EQ(Query()->CopyTo(target, deep), S_OK);
    // The save has to come before Equal, which would make the missing children and hide whether
    // the copy had left any behind.
    roads::Doc saved = roads::SaveDom(target);
    for (const Child& child : Children()) {
      const auto elements = saved.Children(child.element);
      ASSERT_EQ(elements.size(), 1u) << child.name;
      EXPECT_FALSE(roads::Doc::HasAttribute(elements[0], u"xsi:type")) << child.name << " is held after the copy";
    }
    // This also covers the SQL and the saved result set, which the filled target had and the copy
    // must clear.
    EXPECT_TRUE(Equal(target, Query()));
  }
  // Copying onto itself changes nothing.
  CComPtr<IVDMQueryDefinition> query = Filled();
  // Index 1 of the child table is Tables; its identity shows that copying onto itself neither
  // clears nor replaces a child, even when a deep copy is asked for.
  CComPtr<IUnknown> tables = Read(Children()[1], query);
  ASSERT_EQ(query->CopyTo(query, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(Same(Read(Children()[1], query), tables));
}

TEST_F(QueryDefinitionTest, OptionsStartFalseAndCompareAndCopyBothFlags) {
  using O = IVDMQueryDefinitionOptions;
  CComPtr<IVDMQueryDefinitionOptions> options = Options();
  EXPECT_FALSE(Flag(options, &O::get_EnableAsyncQuery));
  EXPECT_FALSE(Flag(options, &O::get_EnableSelectDistinctRecords));
  EXPECT_TRUE(Equal(options, Options()));
  EXPECT_EQ(options->get_EnableAsyncQuery(nullptr), E_POINTER);
  EXPECT_EQ(options->get_EnableSelectDistinctRecords(nullptr), E_POINTER);

  // Pairs the setter and getter of one flag, so that each flag is tested alone while the other
  // stays false.
  struct Case {
    const char* what;
    HRESULT (STDMETHODCALLTYPE O::*put)(VARIANT_BOOL);
    HRESULT (STDMETHODCALLTYPE O::*get)(VARIANT_BOOL*);
  };
  const Case cases[] = {
      {"EnableAsyncQuery", &O::put_EnableAsyncQuery, &O::get_EnableAsyncQuery},
      {"EnableSelectDistinctRecords", &O::put_EnableSelectDistinctRecords, &O::get_EnableSelectDistinctRecords},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IVDMQueryDefinitionOptions> set = Options();
    ASSERT_EQ((set->*c.put)(7), S_OK);  // any nonzero value is true
    VARIANT_BOOL flag = 0;
    ASSERT_EQ((set.p->*c.get)(&flag), S_OK);
    // The raw value is compared because 7 must be stored as VARIANT_TRUE, which is -1; keeping the
    // 7 would fail here.
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_FALSE(Equal(set, Options()));
    EXPECT_FALSE(Equal(Options(), set));
    // The options hold no child objects that these checks look at, only flags, so both depths must
    // give the same result.
    for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
      CComPtr<IVDMQueryDefinitionOptions> copy = Options();
      ASSERT_EQ(set->CopyTo(copy, deep), S_OK);
      EXPECT_TRUE(Equal(copy, set));
      // Copies fresh options over the set ones: false must be carried across too, not only true.
      ASSERT_EQ(Options()->CopyTo(copy, deep), S_OK);
      EXPECT_FALSE(Flag(copy, c.get)) << "a copy also clears a flag";
    }
  }
}

}  // namespace
