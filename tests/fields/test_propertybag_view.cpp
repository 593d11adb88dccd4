// The key view of a property bag (PropertyIDs): positions in map order, renames and removals
// that change the bag, its own index codes and comparison, clones into a string list, the
// live enumerator, and a view that outlives its bag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_propertybag_roads.h"

using bagtest::As;
using bagtest::Text;
using quodex::test::QuodexServerTest;

namespace {

using NameList = std::vector<std::u16string>;

// Each test starts from a new bag of three text entries and that bag's key view, so a change made
// through one interface can be checked through the other. Names walks the view by index and Value
// reads the bag by name, which together show whether a rename moved a value or lost it. List
// builds plain string lists to compare with or copy from. A test may release bag and view early,
// because releasing an empty CComPtr in TearDown does nothing.
class KeyViewTest : public QuodexServerTest {
 protected:
  void SetUp() override {
    QuodexServerTest::SetUp();
    bag = Create<IVDMPropertyBag>(CLSID_PropertyBag);
    ASSERT_TRUE(bag);
    // The names go in unsorted, so a view that listed them in insertion order would fail the
    // map-order checks.
    for (const OLECHAR* name : {u"Server", u"Port", u"User"}) {
      // Each value is built from its first name, Server giving Server-value, so it still tells
      // where it came from after a rename.
      ASSERT_EQ(bag->put_StringValue(CComBSTR(name), CComBSTR((std::u16string(name) + u"-value").c_str())), S_OK);
    }
    ASSERT_EQ(bag->get_PropertyIDs(&view), S_OK);
  }
  void TearDown() override {
    // Fixture members are destroyed only after TearDown has run, so both pointers must be dropped
    // here, before the base class shuts down.
    view.Release();
    bag.Release();
    QuodexServerTest::TearDown();
  }

  // If get_Count fails, count stays 0 and the result is an empty list. The string is declared
  // inside the loop so that each get_Item writes to an empty one.
  static NameList Names(IVDMStrings* list) {
    NameList names;
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
      CComBSTR name;
      EXPECT_EQ(list->get_Item(i, &name), S_OK);
      names.push_back(Text(name));
    }
    return names;
  }

  std::u16string Value(const OLECHAR* name) {
    CComBSTR text;
    EXPECT_EQ(bag->get_StringValue(CComBSTR(name), &text), S_OK) << bagtest::Narrow(name);
    return Text(text);
  }

  CComPtr<IVDMStrings> List(std::vector<const OLECHAR*> texts) {
    CComPtr<IVDMStrings> list = Create<IVDMStrings>(CLSID_Strings);
    for (const OLECHAR* text : texts) EXPECT_EQ(list->Add(CComBSTR(text)), S_OK);
    return list;
  }

  CComPtr<IVDMPropertyBag> bag;
  CComPtr<IVDMStrings> view;
};

TEST_F(KeyViewTest, ShowsTheBagsNamesInMapOrderWithItsOwnIndexCodes) {
  EXPECT_EQ(Names(view), (NameList{u"Port", u"Server", u"User"}));
  CComPtr<IVDMStrings> again;
  ASSERT_EQ(bag->get_PropertyIDs(&again), S_OK);
  // AtlIsSameObject compares COM identity, so a second view with the same names would not pass.
  EXPECT_TRUE(AtlIsSameObject(again, view)) << "one view per bag";
  EXPECT_EQ(bag->get_PropertyIDs(nullptr), E_POINTER);

  CComBSTR name;
  // With three names the valid positions are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(view->get_Item(3, &name), E_INVALIDARG);
  EXPECT_EQ(view->get_Item(-1, &name), E_INVALIDARG);
  EXPECT_EQ(view->get_Item(3, nullptr), E_INVALIDARG) << "the index is tested first";
  EXPECT_EQ(view->get_Item(0, nullptr), E_POINTER);
  EXPECT_EQ(view->put_Item(3, CComBSTR(u"x")), E_INVALIDARG);
  EXPECT_EQ(view->put_Item(0, nullptr), E_POINTER);
  EXPECT_EQ(view->Remove(3), E_INVALIDARG);
  EXPECT_EQ(view->EnsureCapacity(-1), E_INVALIDARG);
  EXPECT_EQ(view->EnsureCapacity(10), S_OK);

  EXPECT_EQ(bag->put_LongValue(CComBSTR(u"Added"), 1), S_OK);
  // Added sorts before Port and moves each older name up by one, so a position kept from before
  // this put now means another name.
  EXPECT_EQ(Names(view), (NameList{u"Added", u"Port", u"Server", u"User"})) << "the view is live";

  // ClassName gives no text.
  CComBSTR className(u"stale");
  // The stale text shows that the getter sets its output to null even though it fails.
  EXPECT_EQ(view->get_ClassName(&className), E_NOTIMPL);
  EXPECT_EQ(className.m_str, nullptr);
  EXPECT_EQ(view->get_ClassName(nullptr), E_POINTER);
  EXPECT_FALSE(As<IVDMObject>(view)) << "the view is not clonable through IVDMObject";
  EXPECT_FALSE(As<ISPersistXml>(view));
}

TEST_F(KeyViewTest, FindIndexOfIsExactAndEqualsTakesEveryNameWithoutCase) {
  LONG index = 7;
  EXPECT_EQ(view->FindIndexOf(CComBSTR(u"server"), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(view->FindIndexOf(CComBSTR(u"Server"), &index), S_OK);
  // In the order Port, Server, User the exact spelling Server stands at 1.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(view->FindIndexOf(nullptr, &index), E_POINTER);

  struct Case {
    std::vector<const OLECHAR*> texts;
    HRESULT hr;
    VARIANT_BOOL equal;
  };
  const Case cases[] = {
      {{u"SERVER", u"port", u"User"}, S_OK, VARIANT_TRUE},
      {{u"User", u"Server", u"Port"}, S_OK, VARIANT_TRUE},
      {{u"Server", u"Port"}, S_FALSE, VARIANT_FALSE},
      {{u"Server", u"Port", u"Other"}, S_FALSE, VARIANT_FALSE},
      {{u"Server", u"Server", u"Port"}, S_FALSE, VARIANT_FALSE},  // User is missing
  };
  // Order and letter case do not count, but each name of the view must be found. The last case has
  // the right count of three and still fails, so comparing counts is not enough.
  for (const Case& c : cases) {
    VARIANT_BOOL equal = VARIANT_TRUE;
    EXPECT_EQ(view->Equals(List(c.texts), &equal), c.hr);
    EXPECT_EQ(equal, c.equal);
  }
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(view->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(view->Equals(view, nullptr), E_POINTER);
}

TEST_F(KeyViewTest, RenamesAddsAndRemovesChangeTheBag) {
  // Server (position 1) becomes Host: its value moves, and Host sorts to position 0.
  EXPECT_EQ(view->put_Item(1, CComBSTR(u"Host")), S_OK);
  EXPECT_EQ(Names(view), (NameList{u"Host", u"Port", u"User"}));
  EXPECT_EQ(Value(u"Host"), u"Server-value");
  // A new name that differs only in case leaves the entry as it is.
  EXPECT_EQ(view->put_Item(0, CComBSTR(u"HOST")), S_OK);
  EXPECT_EQ(Names(view), (NameList{u"Host", u"Port", u"User"}));
  // Renaming onto a name the bag holds replaces that entry's value.
  EXPECT_EQ(view->put_Item(0, CComBSTR(u"user")), S_OK);
  // The renamed entry is gone and the bag shrinks from three names to two. The surviving key keeps
  // its old spelling User, not the user that was passed.
  EXPECT_EQ(Names(view), (NameList{u"Port", u"User"}));
  EXPECT_EQ(Value(u"User"), u"Server-value");

  // Add: a new name gets an empty text; a held name keeps its entry.
  EXPECT_EQ(view->Add(CComBSTR(u"New")), S_OK);
  // Add matches held names without case, unlike FindIndexOf, so port finds Port and its value
  // stays.
  EXPECT_EQ(view->Add(CComBSTR(u"port")), S_OK);
  EXPECT_EQ(Value(u"New"), u"");
  EXPECT_EQ(Value(u"Port"), u"Port-value");

  // The names are now New, Port, User, so position 0 is New.
  EXPECT_EQ(view->Remove(0), S_OK);
  EXPECT_EQ(Names(view), (NameList{u"Port", u"User"}));
  EXPECT_EQ(view->RemoveAll(), S_OK);
  LONG count = -1;
  EXPECT_EQ(bag->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0) << "RemoveAll through the view empties the bag";
}

TEST_F(KeyViewTest, ARenameKeepsAValueThatANormalisedPutWouldRefuse) {
  // The name n sorts before Port, so it is at position 0 whether or not the load kept the
  // fixture's entries.
  ASSERT_EQ(bagtest::LoadDomText(bag, u"<Root><Property><Name>n</Name><Value VariantType=\"Null\"/></Property></Root>"),
            S_OK);
  EXPECT_EQ(view->put_Item(0, CComBSTR(u"m")), S_OK);
  CComVariant value;
  EXPECT_EQ(bag->get_Item(CComBSTR(u"m"), &value), S_OK);
  EXPECT_EQ(value.vt, VT_NULL);
}

TEST_F(KeyViewTest, ClonesAndCopiesIntoIndependentStringLists) {
  CComPtr<IVDMStrings> clone;
  ASSERT_EQ(view->Clone(VARIANT_TRUE, &clone), S_OK);
  CComBSTR className;
  EXPECT_EQ(clone->get_ClassName(&className), S_OK);
  // The clone is a plain string list with a class name, which the view itself does not give.
  EXPECT_EQ(Text(className), u"TalveroReports.Strings");
  EXPECT_EQ(bag->Remove(CComBSTR(u"Port")), S_OK);
  EXPECT_EQ(Names(clone), (NameList{u"Port", u"Server", u"User"})) << "the clone does not follow the bag";

  CComPtr<IVDMStrings> target = List({u"old"});
  EXPECT_EQ(view->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Names(target), (NameList{u"Server", u"User"}));
  EXPECT_EQ(view->CopyTo(nullptr, VARIANT_FALSE), E_POINTER);
  // A copy that emptied its target before reading the source would lose all names here.
  EXPECT_EQ(view->CopyTo(view, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Names(view), (NameList{u"Server", u"User"})) << "copying onto itself changes nothing";

  // A string list copies into the view: its texts become names, a NULL item an empty name.
  CComPtr<IVDMStrings> source = List({u"x", u"", u"y"});
  ASSERT_EQ(source->put_Item(1, nullptr), S_OK);
  EXPECT_EQ(source->CopyTo(view, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Names(view), (NameList{u"", u"x", u"y"}));
}

TEST_F(KeyViewTest, TheEnumeratorResumesAfterTheLastNameItGaveAndKeepsTheBag) {
  CComPtr<IUnknown> unknown;
  ASSERT_EQ(view->get__NewEnum(&unknown), S_OK);
  CComPtr<IEnumVARIANT> names = As<IEnumVARIANT>(unknown);
  CComVariant item;
  ASSERT_EQ(names->Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(Text(item.bstrVal), u"Port");
  item.Clear();

  // Remove the next name and add one after it: the walk goes on from "Port".
  EXPECT_EQ(bag->Remove(CComBSTR(u"Server")), S_OK);
  EXPECT_EQ(bag->put_LongValue(CComBSTR(u"Zone"), 1), S_OK);
  // Even the name the walk stands on may go. The bag now holds User and Zone, so a walk that kept
  // index 1 would skip User; one that looks for the next name after Port finds it.
  EXPECT_EQ(bag->Remove(CComBSTR(u"Port")), S_OK);
  NameList rest;
  while (names->Next(1, &item, nullptr) == S_OK) {
    rest.push_back(Text(item.bstrVal));
    item.Clear();
  }
  EXPECT_EQ(rest, (NameList{u"User", u"Zone"}));

  // The enumerator holds the bag: it outlives the client's references.
  EXPECT_EQ(names->Reset(), S_OK);
  view.Release();
  bag.Release();
  CComVariant pair[2];
  ULONG fetched = 0;
  // S_OK for a request of two means that both were delivered, so pair[1] can be read.
  EXPECT_EQ(names->Next(2, pair, &fetched), S_OK);
  EXPECT_EQ(Text(pair[1].bstrVal), u"Zone");
}

TEST_F(KeyViewTest, AViewWhoseBagIsGoneAnswersEUnexpected) {
  // This reference keeps the view alive but not its bag, since the view does not own the bag.
  CComPtr<IVDMStrings> kept = view;
  view.Release();
  bag.Release();
  LONG count = 0;
  CComBSTR name;
  CComPtr<IUnknown> enumerator;
  CComPtr<IVDMStrings> clone;
  VARIANT_BOOL equal = VARIANT_FALSE;
  // The list is empty but not null, so CopyTo and Equals cannot fail for a null argument instead
  // of the missing bag.
  CComPtr<IVDMStrings> list = List({});
  // All twelve calls run in written order before the first result is compared.
  for (HRESULT hr : {kept->get_Count(&count), kept->get_Item(0, &name), kept->put_Item(0, CComBSTR(u"a")),
                     kept->get__NewEnum(&enumerator), kept->Add(CComBSTR(u"a")), kept->Remove(0),
                     kept->EnsureCapacity(1), kept->FindIndexOf(CComBSTR(u"a"), &count), kept->RemoveAll(),
                     kept->Clone(VARIANT_TRUE, &clone), kept->CopyTo(list, VARIANT_TRUE),
                     kept->Equals(list, &equal)}) {
    EXPECT_EQ(hr, E_UNEXPECTED);
  }
}

}  // namespace
