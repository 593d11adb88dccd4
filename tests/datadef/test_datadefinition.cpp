// The data definition's children: made empty on first read, refused creations, puts, shallow
// and deep copies and clones, and comparisons child by child.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_datadefinition_support.h"

using namespace datadeftest;

namespace {

// One child: how to read and put it through IVDMDataDefinition, and its class and context.
struct Child {
  const char* name;
  // The reader hands out a reference that the caller has to release. It also accepts a null out
  // pointer, so that a test can pass one on to the real getter.
  std::function<HRESULT(IVDMDataDefinition*, IUnknown**)> get;
  std::function<HRESULT(IVDMDataDefinition*, IUnknown*)> put;
  const CLSID* clsid;
  const char* context;
};

// Wraps a typed getter and setter pair so that the tests can treat children of different
// interfaces alike through IUnknown.
template <class I>
Child MakeChild(const char* name, HRESULT (STDMETHODCALLTYPE IVDMDataDefinition::*get)(I**),
                HRESULT (STDMETHODCALLTYPE IVDMDataDefinition::*put)(I*), const CLSID* clsid, const char* context) {
  return Child{name,
               [get](IVDMDataDefinition* d, IUnknown** out) {
                 // The getter writes a pointer of type I, so it needs a variable of that type; the
                 // result is then converted to IUnknown. The reference moves on to the caller
                 // without another AddRef.
                 I* child = nullptr;
                 const HRESULT hr = (d->*get)(out != nullptr ? &child : nullptr);
                 if (out != nullptr) *out = child;
                 return hr;
               },
               [put](IVDMDataDefinition* d, IUnknown* value) {
                 CComQIPtr<I> typed(value);
                 return (d->*put)(typed);
               },
               clsid, context};
}

const std::vector<Child>& Children() {
  using D = IVDMDataDefinition;
  // Built once, on the first call. The tests that loop over the children take them from here, so a
  // new child is covered by them once it has a row. SummaryFields has no row: it is a view that
  // depends on ResultFields and is tested on its own.
  static const std::vector<Child> children = {
      MakeChild<IVDMFields>("ResultFields", &D::get_ResultFields, &D::put_ResultFields, &CLSID_Fields, "Fields"),
      MakeChild<IVDMGroups>("Groups", &D::get_Groups, &D::put_Groups, &CLSID_Groups, "Groups"),
      MakeChild<IVDMSorts>("Sorts", &D::get_Sorts, &D::put_Sorts, &CLSID_Sorts, "Sorts"),
      MakeChild<IVDMFields>("FormulaFields", &D::get_FormulaFields, &D::put_FormulaFields, &CLSID_Fields, "Fields"),
      MakeChild<IVDMFields>("ParameterFields", &D::get_ParameterFields, &D::put_ParameterFields, &CLSID_Fields,
                            "Fields"),
      MakeChild<IVDMFilter>("RecordFilter", &D::get_RecordFilter, &D::put_RecordFilter, &CLSID_Filter, "Filter"),
      MakeChild<IVDMFilter>("GroupFilter", &D::get_GroupFilter, &D::put_GroupFilter, &CLSID_Filter, "Filter"),
      MakeChild<IVDMFields>("RunningTotalFields", &D::get_RunningTotalFields, &D::put_RunningTotalFields,
                            &CLSID_Fields, "Fields"),
      MakeChild<IVDMFilter>("SavedDataFilter", &D::get_SavedDataFilter, &D::put_SavedDataFilter, &CLSID_Filter,
                            "Filter"),
  };
  return children;
}

class DataDefinitionChildrenTest : public DataDefinitionTest {
 protected:
  // Reading is not neutral: it makes the child if the definition has none yet. The caller gets a
  // reference that keeps the object alive even after the definition drops it.
  static CComPtr<IUnknown> Read(const Child& child, IVDMDataDefinition* definition) {
    CComPtr<IUnknown> held;
    EXPECT_EQ(child.get(definition, &held), S_OK) << child.name;
    EXPECT_TRUE(held) << child.name;
    return held;
  }

  // Gives the child one item (or, for a filter, a name) so that it no longer equals an empty one.
  void Fill(const Child& child, IVDMDataDefinition* definition) {
    CComPtr<IUnknown> held = Read(child, definition);
    // The kind is found by asking the object for each interface in turn, so rows of one class
    // share a branch. Each call adds another item, so two definitions match only after equally
    // many calls.
    if (CComQIPtr<IVDMFields> fields{held.p}) {
      EXPECT_EQ(fields->Add(DBField(u"Amount")), S_OK);
    } else if (CComQIPtr<IVDMGroups> groups{held.p}) {
      EXPECT_EQ(groups->Add(Group(DBField(u"Customer"))), S_OK);
    } else if (CComQIPtr<IVDMSorts> sorts{held.p}) {
      CComPtr<IVDMSort> sort = Create<IVDMSort>(CLSID_Sort);
      EXPECT_EQ(sort->put_SortField(DBField(u"Amount")), S_OK);
      EXPECT_EQ(sorts->Add(sort), S_OK);
    } else if (CComQIPtr<IVDMFilter> filter{held.p}) {
      EXPECT_EQ(filter->put_Name(CComBSTR(u"Selection")), S_OK);
    } else {
      // A child of a new kind needs a branch of its own above; until then the tests that fill it
      // fail here instead of comparing empty children.
      ADD_FAILURE() << child.name << " is of no known kind";
    }
  }

};

TEST_F(DataDefinitionChildrenTest, ChildrenAreMadeEmptyOnFirstReadAndKeptUntilPut) {
  CComPtr<IVDMDataDefinition> fresh = Definition();
  CComPtr<IVDMDataDefinition> read = Definition();
  for (const Child& child : Children()) {
    SCOPED_TRACE(child.name);
    // A NULL out pointer fails, the child being made all the same.
    EXPECT_EQ(child.get(read, nullptr), E_POINTER);
    // The object made by the first read is held in a variable to the end of the pass. A later
    // object therefore cannot be given its address, and the "not the same" checks below mean what
    // they say.
    CComPtr<IUnknown> first = Read(child, read);
    EXPECT_TRUE(Same(first, Read(child, read)));
    // A put replaces it; NULL makes a new empty one on the next read.
    CComPtr<IUnknown> other;
    ASSERT_EQ(::CoCreateInstance(*child.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&other)),
              S_OK);
    EXPECT_EQ(child.put(read, other), S_OK);
    EXPECT_TRUE(Same(Read(child, read), other));
    EXPECT_EQ(child.put(read, nullptr), S_OK);
    CComPtr<IUnknown> remade = Read(child, read);
    EXPECT_FALSE(Same(remade, other));
    EXPECT_FALSE(Same(remade, first));
  }
  // Children never read equal children read and left empty, both ways round.
  EXPECT_TRUE(Equal(fresh, read));
  EXPECT_TRUE(Equal(Definition(), fresh));
  CComBSTR name;
  EXPECT_EQ(fresh->get_ClassName(&name), S_OK);
  EXPECT_EQ(Held(name), u"TalveroReports.DataDefinition");
}

TEST_F(DataDefinitionChildrenTest, ARefusedCreationIsReportedWithItsContextAndTriedAgain) {
  for (const Child& child : Children()) {
    SCOPED_TRACE(child.name);
    CComPtr<IVDMDataDefinition> definition = Definition();
    {
      // The refusal lasts as long as this object, so the inner braces matter: they end it before
      // the read that is expected to succeed.
      grouptest::RefusedClass refused(*child.clsid);
      // Clears the error left on this thread, so the description checked below can only come from
      // the refused read.
      SetErrorInfo(0, nullptr);
      CComPtr<IUnknown> held;
      EXPECT_EQ(child.get(definition, &held), E_OUTOFMEMORY);
      EXPECT_FALSE(held);
      EXPECT_NE(ErrorDescription().find(std::string(" - ") + child.context), std::string::npos) << ErrorDescription();
      // Nothing was stored: the next read tries again, and fails again.
      EXPECT_EQ(child.get(definition, &held), E_OUTOFMEMORY);
    }
    // With the refusal gone the same definition delivers the child, so an earlier failure is not
    // remembered.
    EXPECT_TRUE(Read(child, definition));
  }
  // The summary view needs ResultFields: its creation failure is handed on.
  CComPtr<IVDMDataDefinition> definition = Definition();
  {
    // The definition is new and its ResultFields not yet made. Had they been read before, the view
    // would find them in place and the refused class would not come into play.
    grouptest::RefusedClass refused(CLSID_Fields);
    CComPtr<IVDMFields> view;
    EXPECT_EQ(definition->get_SummaryFields(&view), E_OUTOFMEMORY);
    EXPECT_FALSE(view);
    EXPECT_NE(ErrorDescription().find(" - Fields"), std::string::npos) << ErrorDescription();
  }
  EXPECT_TRUE(View(definition));
}

TEST_F(DataDefinitionChildrenTest, EachChildTakesPartInTheComparison) {
  for (const Child& child : Children()) {
    SCOPED_TRACE(child.name);
    // A new pair for each child, so the filled child is the only difference between the two
    // definitions.
    CComPtr<IVDMDataDefinition> a = Definition();
    CComPtr<IVDMDataDefinition> b = Definition();
    Fill(child, a);
    EXPECT_FALSE(Equal(a, b));
    EXPECT_FALSE(Equal(b, a));
    Fill(child, b);
    // Both sides now hold different objects with the same content: children are compared by value,
    // not by identity.
    EXPECT_TRUE(Equal(a, b));
  }
}

TEST_F(DataDefinitionChildrenTest, AShallowCopySharesEveryChildAndADeepOneNone) {
  CComPtr<IVDMDataDefinition> source = Definition();
  // Each child is made and filled before copying. A child not yet read would be absent from the
  // copy, and the two sides would then make separate objects even after a shallow copy.
  for (const Child& child : Children()) Fill(child, source);
  for (const VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMDataDefinition> clone;
    ASSERT_EQ(source->Clone(deep, &clone), S_OK);
    CComPtr<IVDMDataDefinition> target = Definition();
    ASSERT_EQ(source->CopyTo(target, deep), S_OK);
    // Clone and CopyTo have to give the same outcome, so both results go through the same checks.
    // The raw pointers add no reference; the two smart pointers above keep the objects alive.
    for (IVDMDataDefinition* copy : {clone.p, target.p}) {
      EXPECT_TRUE(Equal(copy, source));
      for (const Child& child : Children()) {
        // One check serves both passes: the child must be the same object after a shallow copy and
        // a different one after a deep copy.
        EXPECT_EQ(Same(Read(child, copy), Read(child, source)), deep == VARIANT_FALSE) << child.name;
      }
    }
  }
}

TEST_F(DataDefinitionChildrenTest, ACopyOfAChildNeverReadLeavesTheTargetWithout) {
  for (const VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    CComPtr<IVDMDataDefinition> source = Definition();
    CComPtr<IVDMDataDefinition> target = Definition();
    CComPtr<IVDMGroups> held;
    // Holding the old list keeps its address in use, so the list made after the copy cannot be
    // mistaken for it.
    ASSERT_EQ(target->get_Groups(&held), S_OK);
    // The group makes the old list differ in content too: a target that kept it would report a
    // count of 1 instead of 0.
    ASSERT_EQ(held->Add(Group(DBField(u"Customer"))), S_OK);
    ASSERT_EQ(source->CopyTo(target, deep), S_OK);
    // The target's list was replaced by none: its next read makes a new empty one.
    CComPtr<IVDMGroups> after;
    ASSERT_EQ(target->get_Groups(&after), S_OK);
    EXPECT_FALSE(Same(after, held));
    LONG count = -1;
    EXPECT_EQ(after->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
  }
}

}  // namespace
