// The summary-fields view: its operations over result fields that mix summaries with other
// kinds, its life beside the data definition's ResultFields, searches by locale, and a script
// client walking it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/dispatch_call.h"
#include "test_datadefinition_support.h"

using namespace datadeftest;

namespace {

// The four result fields give two index spaces: view index 0 is list index 1, and view index 1 is
// list index 3. Most cases act through the view and then check the underlying list, so a mix-up of
// the two numberings moves or drops the wrong field.
class SummaryViewTest : public DataDefinitionTest {
 protected:
  // Result fields [database, summary, formula, summary] and the view over them.
  void SetUp() override {
    DataDefinitionTest::SetUp();
    definition = Definition();
    list = Results(definition);
    db = DBField(u"Amount");
    first = Summary(db, tvSummaryOperationSum);
    formula = FormulaField(u"Net", u"{Orders.Amount} * 0.8");
    second = Summary(db, tvSummaryOperationMaximum);
    // This order puts a field of another kind before each summary, so no view index equals its
    // list index.
    for (IVDMField* field : {db.p, first.p, formula.p, second.p}) ASSERT_EQ(list->Add(field), S_OK);
    view = View(definition);
  }
  void TearDown() override {
    // The members belong to the fixture object and would outlive this call, so they are emptied by
    // hand before the base class tears down.
    view.Release();
    list.Release();
    definition.Release();
    db.Release();
    first.Release();
    formula.Release();
    second.Release();
    DataDefinitionTest::TearDown();
  }

  // The fields of a list, in order.
  static std::vector<CComPtr<IVDMField>> Fields(IVDMFields* fields) {
    std::vector<CComPtr<IVDMField>> items;
    // The count is read once before the loop, so the list must not change while it is being
    // collected.
    for (LONG i = 0, n = Count(fields); i < n; ++i) items.push_back(Item(fields, i));
    return items;
  }
  // Fields are matched by object identity and position; an equal clone in the same place does not
  // pass. The sizes are compared first, which keeps the indexing into expected within range.
  static bool SameFields(IVDMFields* fields, std::vector<IVDMField*> expected) {
    const std::vector<CComPtr<IVDMField>> items = Fields(fields);
    if (items.size() != expected.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!Same(items[i], expected[i])) return false;
    }
    return true;
  }
  static std::u16string ClassOf(IVDMFields* fields) {
    CComBSTR name;
    EXPECT_EQ(fields->get_ClassName(&name), S_OK);
    // A null string is turned into the visible text NULL, so that it cannot be mistaken for an
    // empty class name.
    return Held(name).value_or(u"NULL");
  }

  CComPtr<IVDMDataDefinition> definition;
  CComPtr<IVDMFields> list;
  CComPtr<IVDMFields> view;
  CComPtr<IVDMField> db, first, formula, second;
};

// The name becomes the trace text of a failure. The check captures the fixture by this and so
// reads the members when it runs, after they have been rebuilt for its case.
struct ViewCase {
  const char* name;
  std::function<void()> check;
};

TEST_F(SummaryViewTest, OperationsWorkOnTheSummariesOfTheViewedList) {
  const std::vector<ViewCase> cases = {
      {"Count and Item",
       [this]() {
         EXPECT_EQ(Count(view), 2);
         EXPECT_TRUE(Same(Item(view, 0), first));
         EXPECT_TRUE(Same(Item(view, 1), second));
         // The view holds two summaries, so 2 is the first index past its end although it is a
         // valid index in the list; 4 is the list's own count.
         for (LONG bad : {-1, 2, 4}) {
           // The holder starts filled, so finding it empty afterwards shows that the failing call
           // wrote null to it.
           CComPtr<IVDMField> none(db);
           EXPECT_EQ(view->get_Item(bad, &none), E_INVALIDARG) << bad;
           EXPECT_FALSE(none);
         }
         EXPECT_EQ(view->get_Item(0, nullptr), E_POINTER);
         EXPECT_EQ(view->get_Count(nullptr), E_POINTER);
       }},
      {"Item put replaces the summary in the list",
       [this]() {
         CComPtr<IVDMField> third = Summary(db, tvSummaryOperationCount);
         // View index 1 is translated to list index 3, so second gives way to third and the other
         // three fields keep their places.
         EXPECT_EQ(view->put_Item(1, third), S_OK);
         EXPECT_TRUE(SameFields(list, {db, first, formula, third}));
         // Index 2 equals the view's count; a put there is refused and does not append.
         EXPECT_EQ(view->put_Item(2, third), E_INVALIDARG);
       }},
      {"Insert lands before the summary at the view index",
       [this]() {
         CComPtr<IVDMField> third = Summary(db, tvSummaryOperationCount);
         // The new field goes to list index 3, directly before second and after formula, not
         // directly behind the first summary.
         EXPECT_EQ(view->Insert(1, third), S_OK);
         EXPECT_TRUE(SameFields(list, {db, first, formula, third, second}));
         EXPECT_EQ(Count(view), 3);
         // At the view's Count there is no summary to insert before.
         EXPECT_EQ(view->Insert(3, third), E_INVALIDARG);
         // Four fields plus the one inserted make five, so the refused insert left nothing behind.
         EXPECT_EQ(Count(list), 5);
       }},
      {"Remove takes the summary out of the list",
       [this]() {
         EXPECT_EQ(view->Remove(0), S_OK);
         EXPECT_TRUE(SameFields(list, {db, formula, second}));
         // After the first removal second has moved to view index 0, so index 1 is out of range
         // even though the list still holds three fields.
         EXPECT_EQ(view->Remove(1), E_INVALIDARG);
       }},
      {"RemoveAll keeps the fields of other kinds",
       [this]() {
         EXPECT_EQ(view->RemoveAll(), S_OK);
         EXPECT_TRUE(SameFields(list, {db, formula}));
         EXPECT_EQ(Count(view), 0);
       }},
      {"Add appends any kind to the list",
       [this]() {
         CComPtr<IVDMField> other = DBField(u"Customer");
         // A database field is accepted and lands at the end of the list, which grows to five,
         // while the view still counts two.
         EXPECT_EQ(view->Add(other), S_OK);
         EXPECT_TRUE(SameFields(list, {db, first, formula, second, other}));
         EXPECT_EQ(Count(view), 2);
         EXPECT_EQ(view->EnsureCapacity(-1), E_INVALIDARG);
         EXPECT_EQ(view->EnsureCapacity(10), S_OK);
       }},
      {"Find and FindField of an unknown name",
       [this]() {
         // The start value 7 is no possible result here, so reading -1 later proves that the
         // search wrote it.
         LONG index = 7;
         EXPECT_EQ(view->Find(CComBSTR(u"Nothing"), tvFieldDisplayNameLong, kpLocaleNeutral, &index), S_FALSE);
         EXPECT_EQ(index, -1);
         CComPtr<IVDMField> found(db);
         // The two searches report a miss differently: Find returns S_FALSE with index -1, while
         // FindField returns S_OK with a null field. A caller of FindField has to test the
         // pointer, not the result code.
         EXPECT_EQ(view->FindField(CComBSTR(u"Nothing"), tvFieldDisplayNameLong, kpLocaleNeutral, &found), S_OK);
         EXPECT_FALSE(found);
         // Non-summary fields are not searched.
         EXPECT_EQ(view->Find(CComBSTR(u"Net"), tvFieldDisplayNameName, kpLocaleNeutral, &index), S_FALSE);
         EXPECT_EQ(view->Find(nullptr, tvFieldDisplayNameName, kpLocaleNeutral, &index), E_POINTER);
       }},
      {"FindIndexOf by value",
       [this]() {
         CComPtr<IVDMField> equal;
         // A deep clone is a different object with the same content, so finding it at view index 1
         // shows that the search compares values and not identity.
         ASSERT_EQ(second->Clone(VARIANT_TRUE, &equal), S_OK);
         LONG index = -1;
         EXPECT_EQ(view->FindIndexOf(equal, &index), S_OK);
         EXPECT_EQ(index, 1);
         // The database field stands in the list but not in the view.
         EXPECT_EQ(view->FindIndexOf(db, &index), S_FALSE);
         EXPECT_EQ(index, -1);
         EXPECT_EQ(view->FindIndexOf(nullptr, &index), E_POINTER);
       }},
      {"_NewEnum yields the summaries as they were at the call",
       [this]() {
         CComPtr<IUnknown> unknown;
         ASSERT_EQ(view->get__NewEnum(&unknown), S_OK);
         CComQIPtr<IEnumVARIANT> items(unknown);
         ASSERT_TRUE(items);
         // The list is emptied between getting the enumerator and walking it. Both summaries must
         // still come out, so the enumerator cannot read the live list.
         EXPECT_EQ(view->RemoveAll(), S_OK);
         std::vector<IUnknown*> seen;
         CComVariant item;
         while (items->Next(1, &item, nullptr) == S_OK) {
           EXPECT_EQ(item.vt, VT_DISPATCH);
           CComPtr<IUnknown> held;
           item.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&held));
           // Only a raw pointer is kept, and held drops its reference at the end of the round. The
           // pointers stay valid because the fixture's first and second keep the objects alive.
           seen.push_back(held);
           // Next overwrites the variant without releasing its content, so it is cleared before
           // each further call.
           item.Clear();
         }
         ASSERT_EQ(seen.size(), 2u);
         EXPECT_TRUE(Same(seen[0], first));
         EXPECT_TRUE(Same(seen[1], second));
       }},
      {"a shallow and a deep Clone are plain lists",
       [this]() {
         for (const VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
           CComPtr<IVDMFields> clone;
           ASSERT_EQ(view->Clone(deep, &clone), S_OK);
           EXPECT_EQ(ClassOf(clone), u"TalveroReports.Fields");
           EXPECT_TRUE(CComQIPtr<ISPersistXml>(clone)) << "a plain list persists";
           ASSERT_EQ(Count(clone), 2);
           // The shallow clone holds the same field objects and the deep one new objects, yet both
           // must equal the view, whichever side is asked.
           EXPECT_EQ(Same(Item(clone, 0), first), deep == VARIANT_FALSE);
           EXPECT_EQ(Same(Item(clone, 1), second), deep == VARIANT_FALSE);
           EXPECT_TRUE(Equal(view.p, clone.p));
           EXPECT_TRUE(Equal(clone.p, view.p));
         }
         // The same copy is requested through the general object interface, and its result must
         // still answer as a fields list.
         CComQIPtr<IVDMObject> object(view);
         CComPtr<IVDMObject> clone;
         ASSERT_EQ(object->Clone(VARIANT_FALSE, &clone), S_OK);
         EXPECT_TRUE(CComQIPtr<IVDMFields>(clone));
         EXPECT_FALSE(CComQIPtr<ISPersistXml>(view)) << "the view does not persist";
       }},
      {"CopyTo the viewed list leaves only the summaries",
       [this]() {
         // Source and target share one list here, so the summaries have to be gathered before the
         // target is emptied; otherwise nothing would be left to copy. The database field and the
         // formula disappear because the target's old content is replaced.
         EXPECT_EQ(view->CopyTo(list, VARIANT_FALSE), S_OK);
         EXPECT_TRUE(SameFields(list, {first, second}));
         // Copying the view onto itself must likewise keep both summaries.
         EXPECT_EQ(view->CopyTo(view, VARIANT_FALSE), S_OK);
         EXPECT_EQ(Count(view), 2);
       }},
      {"ClassName is the viewed list's",
       [this]() { EXPECT_EQ(ClassOf(view), u"TalveroReports.Fields"); }},
      {"Equals needs the same count",
       [this]() {
         CComPtr<IVDMFields> longer;
         ASSERT_EQ(view->Clone(VARIANT_FALSE, &longer), S_OK);
         // The longer list matches the view in its first two entries and has one more, so a
         // comparison that stopped at the shorter end would wrongly find them equal.
         ASSERT_EQ(longer->Add(formula), S_OK);
         EXPECT_FALSE(Equal(view.p, longer.p));
         EXPECT_FALSE(Equal(longer.p, view.p));
         // The viewed list itself holds more than the summaries.
         EXPECT_FALSE(Equal(view.p, list.p));
         // The same two objects in reverse order must differ from the view, so position counts as
         // well as content.
         CComPtr<IVDMFields> reordered = Create<IVDMFields>(CLSID_Fields);
         ASSERT_EQ(reordered->Add(second), S_OK);
         ASSERT_EQ(reordered->Add(first), S_OK);
         EXPECT_FALSE(Equal(view.p, reordered.p));
       }},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp before the first case, so each round tears down first and sets
    // up again; the SetUp of the last round is matched by gtest's own TearDown. Every case thus
    // starts from the four original fields, whatever the one before removed.
    TearDown();
    SetUp();
    // A fatal assertion inside a check leaves only that lambda, so the remaining cases still run.
    c.check();
  }
}

TEST_F(SummaryViewTest, TheViewLivesAsLongAsTheResultFieldsItShows) {
  EXPECT_TRUE(Same(View(definition), view));
  // The same list put again keeps the view; another list gets a new one over it.
  ASSERT_EQ(definition->put_ResultFields(list), S_OK);
  EXPECT_TRUE(Same(View(definition), view));
  CComPtr<IVDMFields> other = Create<IVDMFields>(CLSID_Fields);
  // The other list holds one summary against two in the old one, so the counts below tell which
  // list each view is showing.
  ASSERT_EQ(other->Add(second), S_OK);
  ASSERT_EQ(definition->put_ResultFields(other), S_OK);
  CComPtr<IVDMFields> renewed = View(definition);
  EXPECT_FALSE(Same(renewed, view));
  EXPECT_EQ(Count(renewed), 1);
  EXPECT_EQ(Count(view), 2) << "an old view keeps showing its old list";
  // Put to NULL: the next read of the view makes a new list, and the view shows that one.
  ASSERT_EQ(definition->put_ResultFields(nullptr), S_OK);
  CComPtr<IVDMFields> overNew = View(definition);
  EXPECT_FALSE(Same(overNew, renewed));
  // Adding through a separate read of ResultFields must show in the view, which proves that both
  // reads lead to the same newly made list.
  ASSERT_EQ(Results(definition)->Add(first), S_OK);
  EXPECT_EQ(Count(overNew), 1);
  // A copy into the definition replaces its list and so its view.
  CComPtr<IVDMDataDefinition> source = Definition();
  // The source is empty and never had its fields read. Copying it must still exchange the target's
  // list, which shows in the changed identity of the view.
  ASSERT_EQ(source->CopyTo(definition, VARIANT_TRUE), S_OK);
  EXPECT_FALSE(Same(View(definition), overNew));
}

TEST_F(SummaryViewTest, AViewReadFirstIsBoundToTheResultFieldsItMakes) {
  CComPtr<IVDMDataDefinition> fresh = Definition();
  // Reading the view before ResultFields forces the list into being. If the later read of
  // ResultFields made another list, the count here would stay at 0.
  CComPtr<IVDMFields> early = View(fresh);
  EXPECT_EQ(Count(early), 0);
  ASSERT_EQ(Results(fresh)->Add(first), S_OK);
  EXPECT_EQ(Count(early), 1);
  EXPECT_TRUE(Same(View(fresh), early));
}

TEST_F(SummaryViewTest, FindComparesDisplayNamesOfTheLocale) {
  // Summaries named by their templates: the neutral and the English wordings differ.
  CComPtr<IVDMGroup> customer = Group(DBField(u"Customer"));
  CComPtr<IVDMFields> fields = Create<IVDMFields>(CLSID_Fields);
  CComPtr<IVDMField> total = Summary(db, tvSummaryOperationSum, customer);
  CComPtr<IVDMField> average = Summary(db, tvSummaryOperationAverage, customer);
  for (IVDMField* field : {db.p, total.p, average.p}) ASSERT_EQ(fields->Add(field), S_OK);
  ASSERT_EQ(definition->put_ResultFields(fields), S_OK);
  // The view has to be read again, because the one from SetUp still shows the list that was just
  // replaced.
  view = View(definition);
  struct Case {
    const char16_t* name;
    LCID locale;
    // The index counts summaries within the view, so total is 0 and average is 1 although db
    // stands before them in the list; -1 means that nothing is found.
    LONG index;
  };
  // The wording with "of" is found only under 2057 and the one without it only under 0. The
  // lower-case and upper-case entries also match, so the comparison ignores case.
  const Case cases[] = {
      {u"average (amount, customer)", 0, 1},
      {u"Average of (Amount, Customer)", 0, -1},
      {u"Average of (Amount, Customer)", 2057, 1},
      {u"Average (Amount, Customer)", 2057, -1},
      {u"SUM (AMOUNT, CUSTOMER)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name) + " in " + std::to_string(c.locale));
    LONG index = 7;
    EXPECT_EQ(view->Find(CComBSTR(c.name), tvFieldDisplayNameShort, static_cast<KpLocale>(c.locale), &index),
              c.index >= 0 ? S_OK : S_FALSE);
    EXPECT_EQ(index, c.index);
    CComPtr<IVDMField> found;
    EXPECT_EQ(view->FindField(CComBSTR(c.name), tvFieldDisplayNameShort, static_cast<KpLocale>(c.locale), &found),
              S_OK);
    // The expected index is turned back into a field, and -1 becomes null; two null pointers count
    // as the same object.
    EXPECT_TRUE(Same(found, c.index == 0 ? total.p : c.index == 1 ? average.p : nullptr));
  }
  // A failing DisplayName ends the search with its code.
  LONG index = 7;
  // The search must pass on the error of the name lookup instead of reporting a plain miss with
  // S_FALSE, and it still sets the index to -1.
  EXPECT_EQ(view->Find(CComBSTR(u"x"), static_cast<TvFieldDisplayNameTypeEnum>(99), kpLocaleNeutral, &index),
            E_INVALIDARG);
  EXPECT_EQ(index, -1);
}

// After creation, the definition, its lists and the enumerated fields are reached through
// IDispatch by member name, the way a late-bound client does it. The typed interfaces of the
// fixture only supply the fields that are added.
TEST_F(SummaryViewTest, AScriptClientWalksTheSummariesByName) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.DataDefinition", &clsid), S_OK);
  CComPtr<IDispatch> script = Create<IDispatch>(clsid);
  ASSERT_TRUE(script);
  quodex::test::DispatchCall call(script);
  CComVariant results;
  ASSERT_EQ(call.Invoke(u"ResultFields", DISPATCH_PROPERTYGET, {}, &results), S_OK);
  ASSERT_EQ(results.vt, VT_DISPATCH);
  quodex::test::DispatchCall fields(results.pdispVal);
  for (IVDMField* field : {db.p, first.p, formula.p, second.p}) {
    CComVariant result;
    ASSERT_EQ(fields.Invoke(u"Add", DISPATCH_METHOD, {CComVariant(field)}, &result), S_OK);
  }
  CComVariant summaries;
  ASSERT_EQ(call.Invoke(u"SummaryFields", DISPATCH_PROPERTYGET, {}, &summaries), S_OK);
  ASSERT_EQ(summaries.vt, VT_DISPATCH);
  // The enumerator arrives as a plain IUnknown in the variant, so it has to be queried for
  // IEnumVARIANT before it can be walked.
  CComVariant enumerator;
  ASSERT_EQ(quodex::test::DispatchCall(summaries.pdispVal)
                .Invoke(u"_NewEnum", DISPATCH_PROPERTYGET, {}, &enumerator),
            S_OK);
  ASSERT_EQ(enumerator.vt, VT_UNKNOWN);
  CComQIPtr<IEnumVARIANT> items(enumerator.punkVal);
  ASSERT_TRUE(items);
  std::vector<std::u16string> names;
  CComVariant item;
  while (items->Next(1, &item, nullptr) == S_OK) {
    CComVariant name;
    EXPECT_EQ(quodex::test::DispatchCall(item.pdispVal).Invoke(u"ClassName", DISPATCH_PROPERTYGET, {}, &name), S_OK);
    names.push_back(Held(name.bstrVal).value_or(u""));
    item.Clear();
  }
  // Four fields were added but only two names come back, so the filtering to summaries holds on
  // the script road too.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"TalveroReports.SummaryField", u"TalveroReports.SummaryField"}));
}

}  // namespace
