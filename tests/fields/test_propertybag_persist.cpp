// PropertyBag on both XML roads through real text, content references, and bags that hold
// themselves (clone, copy, compare and both saves refuse them instead of recursing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_propertybag_roads.h"

using bagtest::As;
using bagtest::Text;
using quodex::test::QuodexServerTest;

namespace {

// Deep clone, deep copy and compare report the first code when nesting goes too far. The two saves
// report a bag that contains itself; they have separate names here, though both hold the same
// value.
constexpr HRESULT kNestingTooDeep = static_cast<HRESULT>(0x8004D820);
constexpr HRESULT kContainsItself = static_cast<HRESULT>(0x8004D821);
constexpr HRESULT kWriterContainsItself = static_cast<HRESULT>(0x8004D821);

class PropertyBagPersistTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMPropertyBag> Bag() { return Create<IVDMPropertyBag>(CLSID_PropertyBag); }

  // A bag with a value of every kept type, an object (a string list) and a nested bag.
  CComPtr<IVDMPropertyBag> Full() {
    CComPtr<IVDMPropertyBag> bag = Bag();
    auto put = [&](const OLECHAR* name, const VARIANT& value) { EXPECT_EQ(bag->put_Item(CComBSTR(name), value), S_OK); };
    VARIANT v;
    // One variant is reused for all the numbers. Each step sets the type and its own member, and
    // bytes left over from an earlier value do not matter because the type selects what is read.
    VariantInit(&v);
    v.vt = VT_I1; v.cVal = -5; put(u"i1", v);
    v.vt = VT_UI1; v.bVal = 200; put(u"ui1", v);
    v.vt = VT_I2; v.iVal = -300; put(u"i2", v);
    v.vt = VT_UI2; v.uiVal = 60000; put(u"ui2", v);
    v.vt = VT_I4; v.lVal = -70000; put(u"i4", v);
    v.vt = VT_UI4; v.ulVal = 4000000000u; put(u"ui4", v);
    v.vt = VT_R4; v.fltVal = 1.5f; put(u"r4", v);
    // 0.1 has no exact binary form, so digits lost in the saved text can show up when the loaded
    // bag is compared.
    v.vt = VT_R8; v.dblVal = 0.1; put(u"r8", v);
    // A currency counts in ten-thousandths, so this is 12.3456. The date below has a fraction of
    // .5, which is noon, so its time of day has to survive as well.
    v.vt = VT_CY; v.cyVal.int64 = 123456; put(u"cy", v);
    v.vt = VT_DATE; v.date = 45000.5; put(u"date", v);
    v.vt = VT_BOOL; v.boolVal = VARIANT_TRUE; put(u"bool", v);
    v = VARIANT{};
    v.decVal.Lo64 = 314159;
    v.decVal.scale = 5;
    // A DECIMAL covers the whole VARIANT including the type field, so the type is set last. The
    // variant was zeroed first so that the high part and the sign are zero; 314159 with a scale of
    // 5 is 3.14159.
    v.vt = VT_DECIMAL;
    put(u"decimal", v);
    VariantInit(&v);
    put(u"empty", v);
    put(u"text", CComVariant(u"a <b> & \"c\""));
    CComPtr<IVDMStrings> list = Create<IVDMStrings>(CLSID_Strings);
    list->Add(CComBSTR(u"x"));
    EXPECT_EQ(bag->put_ObjectValue(CComBSTR(u"list"), As<IDispatch>(list)), S_OK);
    CComPtr<IVDMPropertyBag> nested = Bag();
    nested->put_StringValue(CComBSTR(u"inner"), CComBSTR(u"deep"));
    EXPECT_EQ(bag->put_ObjectValue(CComBSTR(u"nested"), As<IDispatch>(nested)), S_OK);
    return bag;
  }


  static VARTYPE TypeOf(IVDMPropertyBag* bag, const OLECHAR* name) {
    CComVariant value;
    EXPECT_EQ(bag->get_Item(CComBSTR(name), &value), S_OK) << bagtest::Narrow(name);
    return value.vt;
  }

  static std::u16string String(IVDMPropertyBag* bag, const OLECHAR* name) {
    CComBSTR text;
    EXPECT_EQ(bag->get_StringValue(CComBSTR(name), &text), S_OK);
    return Text(text);
  }

  // The nesting failure carries error information that says so.
  static void ExpectNestingError() {
    CComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the information from the thread, so each use of this helper speaks
    // for a failure since the last one.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR description;
    info->GetDescription(&description);
    EXPECT_NE(Text(description).find(u"nest"), std::u16string::npos) << bagtest::Narrow(Text(description));
  }
};

TEST_F(PropertyBagPersistTest, EveryKeptTypeAnObjectAndANestedBagRoundTripOnTheDocumentRoad) {
  CComPtr<IVDMPropertyBag> bag = Full();
  bagtest::Doc saved = bagtest::SaveDom(bag);
  ASSERT_EQ(saved.hr, S_OK);
  // The entry "bool" comes first although "i1" was put first, so the file is written in name
  // order.
  EXPECT_NE(saved.xml.find(u"<Root version=\"2\"><Property><Name>bool</Name><Value VariantType=\"Boolean\">"),
            std::u16string::npos)
      << bagtest::Narrow(saved.xml);
  // Full puts 16 entries. The property inside the nested bag is not a child of the root and is not
  // counted.
  EXPECT_EQ(saved.Children(u"Property").size(), 16u);

  CComPtr<IVDMPropertyBag> loaded = Bag();
  // The load has to drop this entry; if it stayed, the bags would differ by one name.
  loaded->put_StringValue(CComBSTR(u"stale"), CComBSTR(u"x"));
  ASSERT_EQ(bagtest::LoadDom(loaded, saved.root), S_OK);
  EXPECT_TRUE(Equal(loaded, bag));
  EXPECT_TRUE(Equal(bag, loaded));
  // Equals takes numbers of different types as equal when their values match, so a type lost in
  // the XML could pass the comparison. The types are therefore checked separately.
  EXPECT_EQ(TypeOf(loaded, u"date"), VT_DATE);
  EXPECT_EQ(TypeOf(loaded, u"decimal"), VT_DECIMAL);
  EXPECT_EQ(TypeOf(loaded, u"empty"), VT_EMPTY);
  EXPECT_EQ(String(loaded, u"text"), u"a <b> & \"c\"");
  CComPtr<IDispatch> nested;
  ASSERT_EQ(loaded->get_ObjectValue(CComBSTR(u"nested"), &nested), S_OK);
  EXPECT_EQ(String(As<IVDMPropertyBag>(nested), u"inner"), u"deep");
  EXPECT_TRUE(As<IVDMStrings>([&] {
    CComPtr<IDispatch> list;
    loaded->get_ObjectValue(CComBSTR(u"list"), &list);
    return list;
  }()));
}

TEST_F(PropertyBagPersistTest, EveryKeptTypeAnObjectAndANestedBagRoundTripOnTheStreamingRoad) {
  CComPtr<IVDMPropertyBag> bag = Full();
  std::string xml;
  ASSERT_EQ(bagtest::SaveStream(bag, &xml), S_OK);
  EXPECT_NE(xml.find("<Property><Name>bool</Name><Value VariantType=\"Boolean\">"), std::string::npos) << xml;
  CComPtr<IVDMPropertyBag> loaded = Bag();
  loaded->put_StringValue(CComBSTR(u"stale"), CComBSTR(u"x"));
  ASSERT_EQ(bagtest::LoadStream(loaded, xml), S_OK);
  EXPECT_TRUE(Equal(loaded, bag));
  EXPECT_TRUE(Equal(bag, loaded));
  EXPECT_EQ(TypeOf(loaded, u"r8"), VT_R8);
  EXPECT_EQ(String(loaded, u"text"), u"a <b> & \"c\"");
}

TEST_F(PropertyBagPersistTest, ANameGivenTwiceKeepsTheFirstValueOnTheDocumentRoadAndTheLastOnTheStream) {
  const std::u16string twice =
      u"<Root version=\"2\"><Property><Name>A</Name><Value VariantType=\"String\">first</Value></Property>"
      u"<Property><Name>a</Name><Value VariantType=\"String\">last</Value></Property></Root>";
  CComPtr<IVDMPropertyBag> dom = Bag();
  ASSERT_EQ(bagtest::LoadDomText(dom, twice), S_OK);
  EXPECT_EQ(String(dom, u"a"), u"first");

  CComPtr<IVDMPropertyBag> stream = Bag();
  // Copying each UTF-16 unit into one byte works here because the text is plain ASCII.
  ASSERT_EQ(bagtest::LoadStream(stream, std::string(twice.begin(), twice.end())), S_OK);
  EXPECT_EQ(String(stream, u"a"), u"last");
  CComPtr<IVDMStrings> names;
  stream->get_PropertyIDs(&names);
  CComBSTR spelling;
  names->get_Item(0, &spelling);
  EXPECT_EQ(Text(spelling), u"A") << "the first spelling stays";
}

TEST_F(PropertyBagPersistTest, APropertyWithoutNameOrValueFailsTheDocumentLoad) {
  for (const OLECHAR* xml : {u"<Root><Property><Name>a</Name></Property></Root>",
                             u"<Root><Property><Value VariantType=\"String\">v</Value></Property></Root>"}) {
    CComPtr<IVDMPropertyBag> bag = Bag();
    EXPECT_EQ(bagtest::LoadDomText(bag, xml), E_UNEXPECTED) << bagtest::Narrow(xml);
  }
  // Entries read before the faulty one stay.
  CComPtr<IVDMPropertyBag> bag = Bag();
  // The failed load is not rolled back, so a caller that gets this error holds a partly filled
  // bag.
  EXPECT_EQ(bagtest::LoadDomText(bag, u"<Root><Property><Name>ok</Name><Value VariantType=\"String\">v</Value>"
                                      u"</Property><Property><Name>b</Name></Property></Root>"),
            E_UNEXPECTED);
  EXPECT_EQ(String(bag, u"ok"), u"v");
}

TEST_F(PropertyBagPersistTest, TheStreamingReaderForgetsThePendingNameOfAnEarlierLoad) {
  CComPtr<IVDMPropertyBag> bag = Bag();
  // A name without a value is no error on the stream, unlike on the document road. The same bag is
  // then loaded again with a value that has no name; if "old" were still pending, the value would
  // be stored under it.
  ASSERT_EQ(bagtest::LoadStream(bag, "<Root><Property><Name>old</Name></Property></Root>"), S_OK);
  ASSERT_EQ(bagtest::LoadStream(bag, "<Root><Property><Value VariantType=\"String\">v</Value></Property></Root>"),
            S_OK);
  VARIANT_BOOL held = VARIANT_TRUE;
  EXPECT_EQ(bag->Contains(CComBSTR(u"old"), &held), S_OK);
  EXPECT_EQ(held, VARIANT_FALSE);
}

TEST_F(PropertyBagPersistTest, UnderContentReferencesTwoEqualBagsAreWrittenOnce) {
  CComPtr<IVDMPropertyBags> list = Create<IVDMPropertyBags>(CLSID_PropertyBags);
  for (int i = 0; i < 2; ++i) {
    CComPtr<IVDMPropertyBag> bag = Bag();
    // The two bags are separate objects with equal content, so writing them once depends on
    // comparing content and not identity.
    bag->put_StringValue(CComBSTR(u"same"), CComBSTR(u"content"));
    ASSERT_EQ(list->Add(bag), S_OK);
  }
  bagtest::Doc saved = bagtest::SaveDom(list, quodex::host::kPersistContentReferences);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(saved.Children(u"PropertyBag").size(), 2u);
  size_t properties = 0;
  for (size_t at = saved.xml.find(u"<Property>"); at != std::u16string::npos; at = saved.xml.find(u"<Property>", at + 1))
    ++properties;
  // There are two PropertyBag elements but a single Property between them, so one bag is written
  // in full and the other only refers to it. The load below has to resolve that reference for the
  // lists to be equal.
  EXPECT_EQ(properties, 1u) << bagtest::Narrow(saved.xml);
  EXPECT_NE(saved.xml.find(u"content-id="), std::u16string::npos);

  CComPtr<IVDMPropertyBags> loaded = Create<IVDMPropertyBags>(CLSID_PropertyBags);
  ASSERT_EQ(bagtest::LoadDom(loaded, saved.root), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(loaded->Equals(list, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(PropertyBagPersistTest, BagsHoldingThemselvesAreRefusedWithoutACrash) {
  CComPtr<IVDMPropertyBag> a = Bag();
  CComPtr<IVDMPropertyBag> b = Bag();
  ASSERT_EQ(a->put_ObjectValue(CComBSTR(u"self"), As<IDispatch>(a)), S_OK);
  ASSERT_EQ(b->put_ObjectValue(CComBSTR(u"self"), As<IDispatch>(b)), S_OK);

  CComPtr<IVDMPropertyBag> clone;
  EXPECT_EQ(a->Clone(VARIANT_TRUE, &clone), kNestingTooDeep);
  EXPECT_FALSE(clone);
  ExpectNestingError();
  CComPtr<IVDMPropertyBag> target = Bag();
  EXPECT_EQ(a->CopyTo(target, VARIANT_TRUE), kNestingTooDeep);
  // A failed copy leaves entries in the target, so it is emptied before it is used again.
  target->RemoveAll();  // what the copy put there holds clones of a
  VARIANT_BOOL equal = VARIANT_TRUE;
  // Two different bags are needed here, since comparing a bag with itself returns before it looks
  // at the entries.
  EXPECT_EQ(a->Equals(b, &equal), kNestingTooDeep);
  ExpectNestingError();
  EXPECT_EQ(a->Equals(a, &equal), S_OK) << "an object equals itself without a comparison";
  EXPECT_EQ(equal, VARIANT_TRUE);
  EXPECT_EQ(a->CopyTo(target, VARIANT_FALSE), S_OK) << "a shallow copy shares the object";
  target->RemoveAll();

  EXPECT_EQ(bagtest::SaveDom(a).hr, kContainsItself);
  std::string xml;
  EXPECT_EQ(bagtest::SaveStream(a, &xml), kWriterContainsItself);

  // Each bag holds a reference to itself and would never be freed if its entries were not removed.
  a->RemoveAll();
  b->RemoveAll();
}

TEST_F(PropertyBagPersistTest, ClonesCountOneLevelPerNestedObject) {
  // A chain of bags, each holding the next: 256 clone, 257 do not.
  auto chain = [&](int length) {
    CComPtr<IVDMPropertyBag> top = Bag();
    CComPtr<IVDMPropertyBag> at = top;
    // The loop starts at 1 because the top bag counts as the first level: a length of 256 makes
    // 255 links.
    for (int i = 1; i < length; ++i) {
      CComPtr<IVDMPropertyBag> next = Bag();
      EXPECT_EQ(at->put_ObjectValue(CComBSTR(u"next"), As<IDispatch>(next)), S_OK);
      at = next;
    }
    return top;
  };
  CComPtr<IVDMPropertyBag> fits = chain(256);
  CComPtr<IVDMPropertyBag> clone;
  EXPECT_EQ(fits->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_TRUE(Equal(clone, fits));
  CComPtr<IVDMPropertyBag> tooDeep = chain(257);
  CComPtr<IVDMPropertyBag> none;
  // This chain has no cycle, so the refusal comes from the depth alone: 257 bags are one more than
  // the limit. The code is the same one a bag holding itself gets.
  EXPECT_EQ(tooDeep->Clone(VARIANT_TRUE, &none), kNestingTooDeep);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(tooDeep->Equals(chain(257), &equal), kNestingTooDeep);
}

TEST_F(PropertyBagPersistTest, ContentReferenceOperations) {
  CComPtr<IVDMPropertyBag> bag = Full();
  CComPtr<ISPersistXmlContentReference> reference = As<ISPersistXmlContentReference>(bag);
  ASSERT_TRUE(reference);
  CComPtr<IUnknown> content;
  ASSERT_EQ(reference->GetContent(&content), S_OK);
  EXPECT_FALSE(AtlIsSameObject(content, bag));
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(reference->IsSameContent(content, &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
  CComPtr<IVDMStrings> list = Create<IVDMStrings>(CLSID_Strings);
  // An object of another kind is not an error: the answer is S_FALSE with VARIANT_FALSE, while a
  // null object is refused as an invalid argument.
  EXPECT_EQ(reference->IsSameContent(list, &same), S_FALSE);
  EXPECT_EQ(same, VARIANT_FALSE);
  EXPECT_EQ(reference->IsSameContent(nullptr, &same), E_INVALIDARG);
}

}  // namespace
