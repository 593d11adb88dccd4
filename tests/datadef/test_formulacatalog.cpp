// The formula function catalogue through the registered server: syntaxes with trees of
// function groups and functions copied, compared and persisted on both roads through real
// text, the groups' and the catalogue's FindIndexOf, foreign items and groups inside
// themselves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/objectnesting.h"
#include "foundation/persistdom.h"
#include "support/quodex_server.h"
#include "support/xml_roads.h"

using quodex::test::QuodexServerTest;
namespace roads = quodex::test::roads;
using roads::As;

namespace {

class FormulaCatalogTest : public QuodexServerTest {
 protected:
  // A null templ leaves the function with a NULL template instead of an empty one; the comparison
  // tests need both kinds.
  CComPtr<IVDMFormulaFunction> Function(const OLECHAR* name, const OLECHAR* templ) {
    CComPtr<IVDMFormulaFunction> function = Create<IVDMFormulaFunction>(CLSID_FormulaFunction);
    EXPECT_EQ(function->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(function->put_Template(templ != nullptr ? CComBSTR(templ) : CComBSTR()), S_OK);
    return function;
  }

  // The items are IDispatch pointers because a group may hold functions, other groups, foreign
  // objects and even NULL, and the tests use all of these. They are added in the order given.
  CComPtr<IVDMFormulaFunctionGroup> Group(const OLECHAR* name, std::vector<IDispatch*> items = {}) {
    CComPtr<IVDMFormulaFunctionGroup> group = Create<IVDMFormulaFunctionGroup>(CLSID_FormulaFunctionGroup);
    EXPECT_EQ(group->put_Name(CComBSTR(name)), S_OK);
    for (IDispatch* item : items) EXPECT_EQ(group->Add(item), S_OK);
    return group;
  }

  // Either group may be NULL. Caret and keywords are the same for every syntax made here, so two
  // syntaxes can differ only in name and groups.
  CComPtr<IVDMFormulaSyntax> Syntax(const OLECHAR* name, IVDMFormulaFunctionGroup* functions,
                                    IVDMFormulaFunctionGroup* operators) {
    CComPtr<IVDMFormulaSyntax> syntax = Create<IVDMFormulaSyntax>(CLSID_FormulaSyntax);
    EXPECT_EQ(syntax->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(syntax->put_Caret(CComBSTR(u"|")), S_OK);
    EXPECT_EQ(syntax->put_Keywords(CComBSTR(u"if then else")), S_OK);
    EXPECT_EQ(syntax->put_Functions(functions), S_OK);
    EXPECT_EQ(syntax->put_Operators(operators), S_OK);
    return syntax;
  }

  // Two syntaxes: the first with nested groups (a group holding a function and a group
  // holding a function) and an operator group, the second with an empty operator group and
  // no functions.
  CComPtr<IVDMFormulaFunctionCatalog> Catalog() {
    // Built from the inside out: Strings must exist before Functions can take it as its second
    // item. Later tests rely on these positions, Abs at 0 and Strings at 1.
    CComPtr<IVDMFormulaFunctionGroup> strings = Group(u"Strings", {Function(u"Left", u"Left(%s, %n)")});
    CComPtr<IVDMFormulaFunctionGroup> functions = Group(u"Functions", {Function(u"Abs", u"Abs(%x)"), strings});
    CComPtr<IVDMFormulaFunctionGroup> operators = Group(u"Operators", {Function(u"Plus", u"%x + %y")});
    CComPtr<IVDMFormulaFunctionCatalog> catalog = Create<IVDMFormulaFunctionCatalog>(CLSID_FormulaFunctionCatalog);
    EXPECT_EQ(catalog->Add(Syntax(u"Talvero", functions, operators)), S_OK);
    // Basic covers both edge cases at once: a NULL function group and an operator group that
    // exists but is empty.
    EXPECT_EQ(catalog->Add(Syntax(u"Basic", nullptr, Group(u"None"))), S_OK);
    return catalog;
  }


  static CComPtr<IVDMFormulaSyntax> SyntaxAt(IVDMFormulaFunctionCatalog* catalog, LONG index) {
    CComPtr<IVDMFormulaSyntax> syntax;
    EXPECT_EQ(catalog->get_Item(index, &syntax), S_OK);
    return syntax;
  }

  // Returns an empty pointer for a syntax without functions, which still counts as success.
  static CComPtr<IVDMFormulaFunctionGroup> FunctionsOf(IVDMFormulaSyntax* syntax) {
    CComPtr<IVDMFormulaFunctionGroup> group;
    EXPECT_EQ(syntax->get_Functions(&group), S_OK);
    return group;
  }

  static CComPtr<IVDMFormulaFunctionGroup> OperatorsOf(IVDMFormulaSyntax* syntax) {
    CComPtr<IVDMFormulaFunctionGroup> group;
    EXPECT_EQ(syntax->get_Operators(&group), S_OK);
    return group;
  }

  // The COM identity of every object of the tree below a catalogue, syntax, group or function.
  static void Collect(IUnknown* object, std::set<IUnknown*>& seen) {
    // A syntax without one of its groups passes NULL here.
    if (object == nullptr) return;
    // COM guarantees one address per object only for IUnknown, so each pointer is converted before
    // it is stored. The set holds no references and is good only while the tree lives.
    seen.insert(As<IUnknown>(object).p);
    // The kind is found by asking for each interface in turn. A function answers none of the three
    // and ends the recursion. There is no guard against loops, so this must not be given a group
    // that contains itself.
    if (auto catalog = As<IVDMFormulaFunctionCatalog>(object)) {
      LONG count = 0;
      catalog->get_Count(&count);
      for (LONG i = 0; i < count; ++i) Collect(SyntaxAt(catalog, i), seen);
    } else if (auto syntax = As<IVDMFormulaSyntax>(object)) {
      Collect(FunctionsOf(syntax), seen);
      Collect(OperatorsOf(syntax), seen);
    } else if (auto group = As<IVDMFormulaFunctionGroup>(object)) {
      LONG count = 0;
      group->get_Count(&count);
      for (LONG i = 0; i < count; ++i) {
        CComPtr<IDispatch> item;
        group->get_Item(i, &item);
        Collect(item, seen);
      }
    }
  }

  static std::u16string ChildNames(IXMLDOMElement* element) { return quodex::test::XmlDoc::ChildNames(element); }
};

TEST_F(FormulaCatalogTest, ACatalogRoundTripsOnBothRoadsInItsSavedShape) {
  CComPtr<IVDMFormulaFunctionCatalog> catalog = Catalog();
  const roads::Doc saved = roads::SaveDom(catalog);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(ChildNames(saved.root), u"Item,Item");
  const auto syntaxes = saved.Children(u"Item");
  // An assertion that stops the test, because the lines below index into the result.
  ASSERT_EQ(syntaxes.size(), 2u);
  EXPECT_EQ(roads::Doc::Attribute(syntaxes[0], u"xsi:type"), u"TalveroReports.FormulaSyntax");
  // The names are compared as one string, so their order is fixed as well.
  EXPECT_EQ(ChildNames(syntaxes[0]), u"Name,Caret,Keywords,Functions,Operators");
  const auto functions = saved.Children(u"Functions", syntaxes[0]);
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(roads::Doc::Attribute(functions[0], u"xsi:type"), u"TalveroReports.FormulaFunctionGroup");
  EXPECT_EQ(ChildNames(functions[0]), u"Name,Items");
  // The group's items lie one level deeper, inside its Items element; at(0) throws if that element
  // is missing.
  const auto items = saved.Children(u"Item", saved.Children(u"Items", functions[0]).at(0));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(roads::Doc::Attribute(items[0], u"xsi:type"), u"TalveroReports.FormulaFunction");
  EXPECT_EQ(ChildNames(items[0]), u"Name,Template");
  EXPECT_EQ(roads::Doc::ChildText(items[0], u"Template"), u"Abs(%x)");
  // A group within a group is written with the same element name as a function, so only xsi:type
  // tells a reader which kind to create.
  EXPECT_EQ(roads::Doc::Attribute(items[1], u"xsi:type"), u"TalveroReports.FormulaFunctionGroup");
  EXPECT_EQ(roads::Doc::ChildText(items[1], u"Name"), u"Strings");
  // An empty group still writes its "Items".
  const auto none = saved.Children(u"Operators", syntaxes[1]);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(ChildNames(none[0]), u"Name,Items");

  // Loaded into a catalogue that holds another syntax: exactly the two saved ones.
  CComPtr<IVDMFormulaFunctionCatalog> loaded = Create<IVDMFormulaFunctionCatalog>(CLSID_FormulaFunctionCatalog);
  // The extra syntax must be gone after loading; if loading only appended, the catalogue would
  // hold three and the comparison would fail.
  ASSERT_EQ(loaded->Add(Syntax(u"Stale", nullptr, nullptr)), S_OK);
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  EXPECT_TRUE(Equal<IVDMFormulaFunctionCatalog>(catalog, loaded));
  // Index 1 is Basic: its missing function group must come back as missing, not as an empty one.
  EXPECT_FALSE(FunctionsOf(SyntaxAt(loaded, 1)));

  std::string xml;
  ASSERT_EQ(roads::SaveStream(catalog, &xml), S_OK);
  CComPtr<IVDMFormulaFunctionCatalog> streamed = Create<IVDMFormulaFunctionCatalog>(CLSID_FormulaFunctionCatalog);
  // The stream road has to replace earlier content just like the DOM road.
  ASSERT_EQ(streamed->Add(Syntax(u"Stale", nullptr, nullptr)), S_OK);
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  EXPECT_TRUE(Equal<IVDMFormulaFunctionCatalog>(catalog, streamed)) << xml;

  // A change deep inside shows in the comparison.
  CComPtr<IDispatch> nested;
  // Walks down to the deepest function: syntax 0, item 1 of its functions (Strings), item 0 of
  // that (Left).
  ASSERT_EQ(FunctionsOf(SyntaxAt(loaded, 0))->get_Item(1, &nested), S_OK);
  CComPtr<IDispatch> left;
  ASSERT_EQ(As<IVDMFormulaFunctionGroup>(nested)->get_Item(0, &left), S_OK);
  // Only the case of one letter changes, so the inequality also shows that templates are compared
  // with case.
  ASSERT_EQ(As<IVDMFormulaFunction>(left)->put_Template(CComBSTR(u"left(%s, %n)")), S_OK);
  EXPECT_FALSE(Equal<IVDMFormulaFunctionCatalog>(catalog, loaded));
}

TEST_F(FormulaCatalogTest, ADeepCloneIsNewAtEveryLevelAndAShallowOneShares) {
  CComPtr<IVDMFormulaFunctionCatalog> catalog = Catalog();
  std::set<IUnknown*> source;
  Collect(catalog, source);
  EXPECT_EQ(source.size(), 10u);  // the catalogue, 2 syntaxes, 4 groups (one empty), 3 functions

  CComPtr<IVDMFormulaFunctionCatalog> deep;
  ASSERT_EQ(catalog->Clone(VARIANT_TRUE, &deep), S_OK);
  std::set<IUnknown*> copied;
  Collect(deep, copied);
  // The same number of distinct objects means that none was dropped and none was used in two
  // places.
  EXPECT_EQ(copied.size(), source.size());
  // Both trees are still alive here, so an address found in both sets could only be a shared
  // object.
  for (IUnknown* object : copied) EXPECT_EQ(source.count(object), 0u);
  EXPECT_TRUE(Equal<IVDMFormulaFunctionCatalog>(catalog, deep));
  // Checked in both directions, since each object runs its own comparison.
  EXPECT_TRUE(Equal<IVDMFormulaFunctionCatalog>(deep, catalog));

  CComPtr<IVDMFormulaFunctionCatalog> shallow;
  ASSERT_EQ(catalog->Clone(VARIANT_FALSE, &shallow), S_OK);
  // The shallow catalogue is a new list around the same syntax objects.
  EXPECT_TRUE(AtlIsSameObject(SyntaxAt(shallow, 0), SyntaxAt(catalog, 0)));
  EXPECT_TRUE(Equal<IVDMFormulaFunctionCatalog>(catalog, shallow));
  CComPtr<IVDMFormulaSyntax> shallowSyntax;
  ASSERT_EQ(SyntaxAt(catalog, 0)->Clone(VARIANT_FALSE, &shallowSyntax), S_OK);
  // The same rule one level down: a shallow syntax shares its groups.
  EXPECT_TRUE(AtlIsSameObject(FunctionsOf(shallowSyntax), FunctionsOf(SyntaxAt(catalog, 0))));

  // The catalogue finds an equal syntax; a group looks for the very object only.
  LONG index = -1;
  // The argument comes from the deep clone, so it is equal to the second syntax but not the same
  // object, and is still found at 1.
  EXPECT_EQ(catalog->FindIndexOf(SyntaxAt(deep, 1), &index), S_OK);
  EXPECT_EQ(index, 1);
  // A miss returns S_FALSE and writes -1 over the 1 left by the search before.
  EXPECT_EQ(catalog->FindIndexOf(Syntax(u"Other", nullptr, nullptr), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  CComPtr<IVDMFormulaFunctionGroup> functions = FunctionsOf(SyntaxAt(catalog, 0));
  CComPtr<IDispatch> abs, absClone;
  ASSERT_EQ(functions->get_Item(0, &abs), S_OK);
  ASSERT_EQ(FunctionsOf(SyntaxAt(deep, 0))->get_Item(0, &absClone), S_OK);
  // Any value but -1, to show that the search below writes its result.
  index = 7;
  // A group reports a miss with S_OK, unlike the catalogue, so callers have to look at the index
  // and not at the return code. The clone of Abs has equal content but is another object.
  EXPECT_EQ(functions->FindIndexOf(absClone, &index), S_OK);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(functions->FindIndexOf(abs, &index), S_OK);
  EXPECT_EQ(index, 0);
}

TEST_F(FormulaCatalogTest, GroupsCompareTheirItemsInOrderByKind) {
  CComPtr<IVDMFormulaFunction> abs = Function(u"Abs", u"Abs(%x)");
  CComPtr<IVDMFormulaFunctionGroup> inner = Group(u"Inner", {Function(u"Len", u"Len(%s)")});
  CComPtr<IVDMFormulaFunctionGroup> group = Group(u"G", {abs, inner});
  // Each row differs from group in the one point its text names; most rows reuse abs and inner so
  // that nothing else can cause the result. In the row with a function in place of a group, the
  // names agree and only the kind differs.
  struct Row {
    const char* what;
    CComPtr<IVDMFormulaFunctionGroup> other;
    bool equal;
  } rows[] = {
      {"itself", group, true},
      {"new objects with the same content",
       Group(u"G", {Function(u"Abs", u"Abs(%x)"), Group(u"Inner", {Function(u"Len", u"Len(%s)")})}), true},
      {"a name in another case", Group(u"g", {abs, inner}), false},
      {"another order", Group(u"G", {inner, abs}), false},
      {"a function where a group stands", Group(u"G", {abs, Function(u"Inner", nullptr)}), false},
      {"one item fewer", Group(u"G", {abs}), false},
      {"a template in another case, deep inside",
       Group(u"G", {abs, Group(u"Inner", {Function(u"Len", u"len(%s)")})}), false},
      {"a NULL item", Group(u"G", {abs, nullptr}), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Equal<IVDMFormulaFunctionGroup>(group, row.other), row.equal) << row.what;
    // The reversed call makes each row's group the one that compares, so the NULL item and the
    // shorter list are met from both sides.
    EXPECT_EQ(Equal<IVDMFormulaFunctionGroup>(row.other, group), row.equal) << row.what;
  }
  CComPtr<IVDMFormulaFunctionGroup> deep, shallow;
  ASSERT_EQ(group->Clone(VARIANT_TRUE, &deep), S_OK);
  ASSERT_EQ(group->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_TRUE(Equal<IVDMFormulaFunctionGroup>(group, deep));
  EXPECT_TRUE(Equal<IVDMFormulaFunctionGroup>(group, shallow));
  CComPtr<IDispatch> shared;
  ASSERT_EQ(shallow->get_Item(1, &shared), S_OK);
  // Equal content is not enough for a shallow clone: its second item must be inner itself.
  EXPECT_TRUE(AtlIsSameObject(shared, inner));

  // Functions: the name with case, a NULL template equal to an empty one.
  EXPECT_FALSE(Equal<IVDMFormulaFunction>(Function(u"Abs", nullptr), Function(u"abs", nullptr)));
  EXPECT_TRUE(Equal<IVDMFormulaFunction>(Function(u"Abs", nullptr), Function(u"Abs", u"")));
  // Syntaxes: two NULL groups are equal, a NULL group and an empty one are not.
  EXPECT_TRUE(Equal<IVDMFormulaSyntax>(Syntax(u"S", nullptr, nullptr), Syntax(u"S", nullptr, nullptr)));
  EXPECT_FALSE(Equal<IVDMFormulaSyntax>(Syntax(u"S", nullptr, nullptr), Syntax(u"S", Group(u"F"), nullptr)));
  EXPECT_FALSE(Equal<IVDMFormulaSyntax>(Syntax(u"S", nullptr, Group(u"O")), Syntax(u"S", nullptr, nullptr)));
  // The two groups are different objects here, so a syntax compares its groups by content.
  EXPECT_TRUE(Equal<IVDMFormulaSyntax>(Syntax(u"S", group, nullptr), Syntax(u"S", deep, nullptr)));
}

TEST_F(FormulaCatalogTest, AForeignItemStopsADeepCopyAfterTheItemsBeforeIt) {
  // Neither a formula function nor a group, so a deep copy does not know how to clone it. A group
  // still accepts it as an item.
  CComPtr<IVDMCustomFunction> foreign = Create<IVDMCustomFunction>(CLSID_CustomFunction);
  CComPtr<IVDMFormulaFunctionGroup> group =
      Group(u"Mixed", {Function(u"Abs", u"Abs(%x)"), foreign, Function(u"Len", u"Len(%s)")});
  CComPtr<IVDMFormulaFunctionGroup> clone;
  EXPECT_EQ(group->Clone(VARIANT_TRUE, &clone), E_NOINTERFACE);
  // A failed clone hands out nothing, not even the part copied before the foreign item.
  EXPECT_EQ(clone.p, nullptr);

  CComPtr<IVDMFormulaFunctionGroup> target = Group(u"Target", {Function(u"Old", nullptr)});
  // CopyTo works directly on the target and does not undo its steps. The name is already replaced,
  // Old is gone and Abs has been copied when the second item fails, so a caller cannot count on
  // the target's former content.
  EXPECT_EQ(group->CopyTo(target, VARIANT_TRUE), E_NOINTERFACE);
  CComBSTR name;
  target->get_Name(&name);
  EXPECT_EQ(roads::Text(name), u"Mixed");
  LONG count = 0;
  target->get_Count(&count);
  // One item only: the copy stops at the foreign one, and Len after it is not reached.
  ASSERT_EQ(count, 1);
  CComPtr<IDispatch> first;
  target->get_Item(0, &first);
  CComBSTR firstName;
  As<IVDMFormulaFunction>(first)->get_Name(&firstName);
  EXPECT_EQ(roads::Text(firstName), u"Abs");

  // A shallow copy takes the foreign item as it is; it equals only itself.
  ASSERT_EQ(group->Clone(VARIANT_FALSE, &clone), S_OK);
  CComPtr<IDispatch> kept;
  clone->get_Item(1, &kept);
  EXPECT_TRUE(AtlIsSameObject(kept, foreign));
  EXPECT_TRUE(Equal<IVDMFormulaFunctionGroup>(group, clone));
  // The other group has equal functions but a second custom function object, and that alone makes
  // it different.
  EXPECT_FALSE(Equal<IVDMFormulaFunctionGroup>(
      group, Group(u"Mixed", {Function(u"Abs", u"Abs(%x)"), Create<IVDMCustomFunction>(CLSID_CustomFunction),
                             Function(u"Len", u"Len(%s)")})));
}

TEST_F(FormulaCatalogTest, ASyntaxWithoutGroupsLoadsBackWithout) {
  CComPtr<IVDMFormulaSyntax> bare = Syntax(u"Bare", nullptr, nullptr);
  const roads::Doc saved = roads::SaveDom(bare);
  ASSERT_EQ(saved.hr, S_OK);
  // The target starts with both groups filled, so their absence after loading shows that loading
  // removed them.
  CComPtr<IVDMFormulaSyntax> loaded = Syntax(u"Full", Group(u"F", {Function(u"Abs", nullptr)}), Group(u"O"));
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  EXPECT_FALSE(FunctionsOf(loaded));
  EXPECT_FALSE(OperatorsOf(loaded));
  EXPECT_TRUE(Equal<IVDMFormulaSyntax>(bare, loaded));
  // With kPersistSkipEmpty the missing groups leave no elements at all.
  const roads::Doc lean = roads::SaveDom(bare, quodex::host::kPersistSkipEmpty);
  EXPECT_EQ(ChildNames(lean.root), u"Name,Caret,Keywords");

  std::string xml;
  ASSERT_EQ(roads::SaveStream(bare, &xml), S_OK);
  CComPtr<IVDMFormulaSyntax> streamed = Create<IVDMFormulaSyntax>(CLSID_FormulaSyntax);
  // Here the target is new, so this checks only that loading creates no groups of its own.
  ASSERT_EQ(roads::LoadStream(streamed, xml), S_OK);
  EXPECT_FALSE(FunctionsOf(streamed));
  EXPECT_FALSE(OperatorsOf(streamed));
  EXPECT_TRUE(Equal<IVDMFormulaSyntax>(bare, streamed)) << xml;
}

TEST_F(FormulaCatalogTest, AGroupInsideItselfFailsInsteadOfRecursing) {
  CComPtr<IVDMFormulaFunctionGroup> loop = Group(u"Loop", {Function(u"Abs", nullptr)});
  // The group now holds a reference to itself, which is why it has to be emptied at the end of the
  // test.
  ASSERT_EQ(loop->Add(loop), S_OK);
  // A second loop through a middle group: equal names all the way down.
  CComPtr<IVDMFormulaFunctionGroup> other = Group(u"Loop", {Function(u"Abs", nullptr)});
  CComPtr<IVDMFormulaFunctionGroup> middle = Group(u"Loop", {Function(u"Abs", nullptr)});
  ASSERT_EQ(other->Add(middle), S_OK);
  // Closes the second loop: other holds middle and middle holds other. Each level has the name
  // Loop and Abs as its first item, just like the first loop.
  ASSERT_EQ(middle->Add(other), S_OK);
  CComPtr<IVDMFormulaSyntax> syntax = Syntax(u"S", loop, nullptr);

  CComPtr<IVDMFormulaFunctionGroup> clone;
  // A deep copy would go on for ever, so it ends with an error once the nesting limit is passed,
  // and no clone is handed out.
  EXPECT_EQ(loop->Clone(VARIANT_TRUE, &clone), PERSIST_E_NESTING_TOO_DEEP);
  EXPECT_EQ(clone.p, nullptr);
  CComPtr<IVDMFormulaSyntax> syntaxClone;
  // The same error comes through the syntax, which clones its function group.
  EXPECT_EQ(syntax->Clone(VARIANT_TRUE, &syntaxClone), PERSIST_E_NESTING_TOO_DEEP);
  CComPtr<IVDMFormulaFunctionGroup> target = Group(u"T");
  EXPECT_EQ(loop->CopyTo(target, VARIANT_TRUE), PERSIST_E_NESTING_TOO_DEEP);
  VARIANT_BOOL equal = VARIANT_TRUE;
  // No level shows a difference that could end the comparison early, so only the nesting limit
  // stops it.
  EXPECT_EQ(loop->Equals(other, &equal), PERSIST_E_NESTING_TOO_DEEP);
  EXPECT_EQ(As<IVDMObject>(syntax)->Equals(Syntax(u"S", other, nullptr), &equal), PERSIST_E_NESTING_TOO_DEEP);
  // Saving reports another error than cloning and comparing: one for an object that contains
  // itself, not one for nesting that is too deep.
  EXPECT_EQ(roads::SaveDom(syntax).hr, PERSIST_E_OBJECT_CONTAINS_ITSELF);
  std::string xml;
  // Here the loop runs through a second group, so more than a direct self-reference has to be
  // recognised.
  EXPECT_EQ(roads::SaveStream(other, &xml), PERSIST_E_OBJECT_CONTAINS_ITSELF);
  // A shallow clone only shares the items; a group equals itself without looking inside.
  ASSERT_EQ(loop->Clone(VARIANT_FALSE, &clone), S_OK);
  EXPECT_TRUE(Equal<IVDMFormulaFunctionGroup>(loop, loop));

  // References in a circle do not reach zero by themselves. Emptying the groups breaks both loops,
  // so the objects are freed when the local pointers go.
  loop->RemoveAll();
  clone->RemoveAll();
  other->RemoveAll();
  middle->RemoveAll();
}

TEST_F(FormulaCatalogTest, ADocumentCannotPlaceAGroupInsideItself) {
  // The inner Item has the same id as the group around it and no content, so it refers back to
  // group 3, which is still being read at that moment.
  const roads::Doc cyclic = roads::ParseXml(
      u"<FormulaSyntax version=\"2\"><Name>S</Name>"
      u"<Functions xsi:type=\"TalveroReports.FormulaFunctionGroup\" version=\"2\" id=\"3\"><Name>G</Name><Items>"
      u"<Item xsi:type=\"TalveroReports.FormulaFunctionGroup\" version=\"2\" id=\"3\"/>"
      u"</Items></Functions></FormulaSyntax>");
  CComPtr<IVDMFormulaSyntax> syntax = Create<IVDMFormulaSyntax>(CLSID_FormulaSyntax);
  // Loading has to refuse such a reference, because accepting it would build the same kind of loop
  // that the test above makes by hand.
  EXPECT_EQ(roads::LoadDom(syntax, cyclic.root), PERSIST_E_OBJECT_CONTAINS_ITSELF);
}

}  // namespace
