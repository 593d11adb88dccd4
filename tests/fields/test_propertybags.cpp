// PropertyBags: created by class identifier only, equality and FindIndexOf by value, both
// roads, and a list nested in a bag made again by the host's object factory.
#include <gtest/gtest.h>

#include <string>

#include "support/quodex_server.h"
#include "test_propertybag_roads.h"

using bagtest::As;
using bagtest::Text;
using quodex::test::QuodexServerTest;

namespace {

// The tests build lists of one-entry bags and check them by value, since each call of Bag or List
// makes a new object. Equality is therefore never a matter of shared identity, whether the other
// list was filled by hand, cloned or loaded from XML. The last test puts such a list inside a bag
// and sends the whole through both roads.
class PropertyBagsTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMPropertyBag> Bag(const OLECHAR* name, const OLECHAR* value) {
    CComPtr<IVDMPropertyBag> bag = Create<IVDMPropertyBag>(CLSID_PropertyBag);
    EXPECT_EQ(bag->put_StringValue(CComBSTR(name), CComBSTR(value)), S_OK);
    return bag;
  }
  CComPtr<IVDMPropertyBags> List() { return Create<IVDMPropertyBags>(CLSID_PropertyBags); }
};

TEST_F(PropertyBagsTest, IsCreatedByClassIdentifierOnlyAndNamesItselfByItsProgID) {
  CLSID clsid{};
  // The ProgID is not registered, so a client can create the list only from its class identifier.
  // The bag and string list ProgIDs below do resolve.
  EXPECT_EQ(CLSIDFromProgID(u"TalveroReports.PropertyBags", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"TalveroReports.PropertyBag", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_PropertyBag));
  EXPECT_EQ(CLSIDFromProgID(u"TalveroReports.Strings", &clsid), S_OK);
  CComPtr<IVDMPropertyBags> list = List();
  ASSERT_TRUE(list);
  CComBSTR name;
  EXPECT_EQ(list->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.PropertyBags");
  CComBSTR progId;
  // The persistence interface must give the same name as ClassName, though that name cannot be
  // looked up.
  EXPECT_EQ(As<ISPersistXml>(list)->GetProgID(&progId), S_OK);
  EXPECT_EQ(Text(progId), u"TalveroReports.PropertyBags");
}

TEST_F(PropertyBagsTest, ListsOfEqualBagsAreEqualAndFindIndexOfComparesByValue) {
  CComPtr<IVDMPropertyBags> a = List();
  CComPtr<IVDMPropertyBags> b = List();
  a->Add(Bag(u"k", u"1"));
  a->Add(Bag(u"k", u"2"));
  // The capital K is deliberate: names inside a bag compare without case, so the lists still count
  // as equal.
  b->Add(Bag(u"K", u"1"));
  b->Add(Bag(u"k", u"2"));
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(a->Equals(b, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  // The start value -2 is neither a position nor the not-found answer -1, so each expected index
  // must have been written by the call.
  LONG index = -2;
  EXPECT_EQ(a->FindIndexOf(Bag(u"k", u"2"), &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(a->FindIndexOf(Bag(u"k", u"3"), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  CComPtr<IVDMPropertyBag> item;
  // Two bags give positions 0 and 1. This list answers DISP_E_BADINDEX past its end, where the key
  // view of a bag answers E_INVALIDARG.
  EXPECT_EQ(a->get_Item(2, &item), DISP_E_BADINDEX);

  CComPtr<IVDMPropertyBags> clone;
  ASSERT_EQ(a->Clone(VARIANT_TRUE, &clone), S_OK);
  CComPtr<IVDMPropertyBag> first, copied;
  a->get_Item(0, &first);
  clone->get_Item(0, &copied);
  // A deep clone holds its own bags, so changing a bag in one list leaves the other list alone.
  EXPECT_FALSE(AtlIsSameObject(first, copied));
  EXPECT_EQ(clone->Equals(a, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(PropertyBagsTest, RoundTripsOnBothRoads) {
  CComPtr<IVDMPropertyBags> list = List();
  list->Add(Bag(u"a", u"1"));
  list->Add(Bag(u"b", u"2"));

  bagtest::Doc saved = bagtest::SaveDom(list);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(saved.Children(u"PropertyBag").size(), 2u);
  EXPECT_NE(saved.xml.find(u"xsi:type=\"TalveroReports.PropertyBag\""), std::u16string::npos);
  CComPtr<IVDMPropertyBags> dom = List();
  ASSERT_EQ(bagtest::LoadDom(dom, saved.root), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(dom->Equals(list, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  std::string xml;
  ASSERT_EQ(bagtest::SaveStream(list, &xml), S_OK);
  CComPtr<IVDMPropertyBags> stream = List();
  ASSERT_EQ(bagtest::LoadStream(stream, xml), S_OK);
  EXPECT_EQ(stream->Equals(list, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  // An empty list writes only its version and loads as empty.
  CComPtr<IVDMPropertyBags> empty = List();
  bagtest::Doc none = bagtest::SaveDom(empty);
  EXPECT_EQ(none.xml, u"<Root version=\"2\"/>\r\n");
  // The target still holds the two bags loaded above, so a count of 0 shows that a load replaces
  // the contents instead of adding to them.
  ASSERT_EQ(bagtest::LoadDom(dom, none.root), S_OK);
  // The result of get_Count is not tested, but a call that wrote nothing would leave -1 and fail
  // the comparison.
  LONG count = -1;
  dom->get_Count(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(PropertyBagsTest, ALoadedBagMakesANestedListThroughTheHostFactory) {
  CComPtr<IVDMPropertyBags> list = List();
  list->Add(Bag(u"a", u"1"));
  CComPtr<IVDMPropertyBag> holder = Bag(u"name", u"holder");
  ASSERT_EQ(holder->put_ObjectValue(CComBSTR(u"lists"), As<IDispatch>(list)), S_OK);
  bagtest::Doc saved = bagtest::SaveDom(holder);
  ASSERT_EQ(saved.hr, S_OK);
  // CLSIDFromProgID does not know this name, so the load needs the host's factory to turn it into
  // an object.
  EXPECT_NE(saved.xml.find(u"xsi:type=\"TalveroReports.PropertyBags\""), std::u16string::npos);

  CComPtr<IVDMPropertyBag> loaded = Create<IVDMPropertyBag>(CLSID_PropertyBag);
  ASSERT_EQ(bagtest::LoadDom(loaded, saved.root), S_OK);
  CComPtr<IDispatch> nested;
  ASSERT_EQ(loaded->get_ObjectValue(CComBSTR(u"lists"), &nested), S_OK);
  CComPtr<IVDMPropertyBags> made = As<IVDMPropertyBags>(nested);
  // The nested object must answer for the list interface before Equals can be called on it.
  ASSERT_TRUE(made);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(made->Equals(list, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  std::string xml;
  ASSERT_EQ(bagtest::SaveStream(holder, &xml), S_OK);
  CComPtr<IVDMPropertyBag> streamed = Create<IVDMPropertyBag>(CLSID_PropertyBag);
  ASSERT_EQ(bagtest::LoadStream(streamed, xml), S_OK);
  // The streamed bag holds a newly made list, so equality here means that a bag compares a nested
  // object by its contents, not by its pointer.
  EXPECT_EQ(streamed->Equals(holder, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

}  // namespace
