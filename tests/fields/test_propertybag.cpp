// PropertyBag: names without case, the normalisation of put values, the typed properties, the
// text form, compare and copy, IPropertyBag and a script client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_propertybag_roads.h"

using bagtest::As;
using bagtest::Text;
using quodex::test::QuodexServerTest;

namespace {

// The helpers check their own calls with EXPECT, so a failing put or get is reported but the test
// goes on with whatever came back. A test that reads bstrVal from a returned value relies on that
// entry holding a text.
class PropertyBagTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMPropertyBag> Bag() { return Create<IVDMPropertyBag>(CLSID_PropertyBag); }

  // A bag of texts from name/value pairs.
  CComPtr<IVDMPropertyBag> Bag(std::vector<std::pair<const OLECHAR*, const OLECHAR*>> entries) {
    CComPtr<IVDMPropertyBag> bag = Bag();
    // The pairs are put one after the other, so a repeated name overwrites the earlier value. A
    // nullptr value becomes a null BSTR and not an empty text; the ToString test relies on that
    // difference.
    for (const auto& [name, value] : entries) EXPECT_EQ(bag->put_StringValue(CComBSTR(name), CComBSTR(value)), S_OK);
    return bag;
  }

  // The names are read by index from zero and kept in the order the view gives them, so tests can
  // compare the result with the expected sort order.
  static std::vector<std::u16string> Names(IVDMPropertyBag* bag) {
    CComPtr<IVDMStrings> view;
    EXPECT_EQ(bag->get_PropertyIDs(&view), S_OK);
    std::vector<std::u16string> names;
    LONG count = 0;
    view->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      CComBSTR name;
      EXPECT_EQ(view->get_Item(i, &name), S_OK);
      names.push_back(Text(name));
    }
    return names;
  }

  static CComVariant Item(IVDMPropertyBag* bag, const OLECHAR* name, HRESULT expected = S_OK) {
    CComVariant value;
    EXPECT_EQ(bag->get_Item(CComBSTR(name), &value), expected) << bagtest::Narrow(name);
    return value;
  }

  static std::u16string ToText(IVDMPropertyBag* bag) {
    CComBSTR text;
    EXPECT_EQ(bag->ToString(&text), S_OK);
    // A null string and an empty one are different results of ToString, so null gets a visible
    // text of its own here.
    return text.m_str == nullptr ? u"(null)" : Text(text);
  }

};

using NameList = std::vector<std::u16string>;

TEST_F(PropertyBagTest, NamesIgnoreCaseKeepTheirFirstSpellingAndSortWithOnlyAToZFolded) {
  // The second put finds the entry under another spelling: it replaces the value with "two" and
  // leaves the name as "Server", so there is one entry and not two.
  CComPtr<IVDMPropertyBag> bag = Bag({{u"Server", u"one"}, {u"SERVER", u"two"}});
  EXPECT_EQ(Names(bag), NameList{u"Server"});
  EXPECT_EQ(Text(Item(bag, u"server").bstrVal), u"two");
  VARIANT_BOOL held = VARIANT_FALSE;
  EXPECT_EQ(bag->Contains(CComBSTR(u"sErVeR"), &held), S_OK);
  EXPECT_EQ(held, VARIANT_TRUE);
  EXPECT_EQ(bag->Contains(CComBSTR(u"other"), &held), S_OK);
  EXPECT_EQ(held, VARIANT_FALSE);
  EXPECT_EQ(bag->Contains(nullptr, nullptr), E_POINTER);

  // The underscore is 0x5F, which lies between 'Z' (0x5A) and 'a' (0x61). It comes before A and b
  // only when letters are folded to lower case; folding to upper case would put it last.
  CComPtr<IVDMPropertyBag> ordered = Bag({{u"b", u"1"}, {u"A", u"2"}, {u"_x", u"3"}});
  EXPECT_EQ(Names(ordered), (NameList{u"_x", u"A", u"b"}));

  // A NULL name is the empty name.
  EXPECT_EQ(ordered->put_Item(nullptr, CComVariant(u"n")), S_OK);
  EXPECT_EQ(Text(Item(ordered, u"").bstrVal), u"n");
  LONG count = 0;
  EXPECT_EQ(ordered->get_Count(&count), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ordered->Remove(CComBSTR(u"")), S_OK);
  // Removing a name that is not there also gives S_OK, so the result does not tell whether an
  // entry went away.
  EXPECT_EQ(ordered->Remove(CComBSTR(u"absent")), S_OK);
  // A negative capacity is refused, while a large one changes neither the entries nor their order,
  // as the next check of the names shows.
  EXPECT_EQ(ordered->EnsureCapacity(-1), E_INVALIDARG);
  EXPECT_EQ(ordered->EnsureCapacity(1000), S_OK);
  EXPECT_EQ(Names(ordered), (NameList{u"_x", u"A", u"b"}));
  EXPECT_EQ(ordered->RemoveAll(), S_OK);
  EXPECT_TRUE(Names(ordered).empty());

  CComBSTR className;
  EXPECT_EQ(bag->get_ClassName(&className), S_OK);
  EXPECT_EQ(Text(className), u"TalveroReports.PropertyBag");
}

TEST_F(PropertyBagTest, ItemHandsOutCopiesAndObjectsAsIDispatchWhereTheyHaveIt) {
  CComPtr<IVDMPropertyBag> bag = Bag({{u"a", u"x"}});
  // The variant starts as 42 so that a lookup which cleared or overwrote it on a miss would show.
  // S_FALSE is a success code: a caller that tests only with SUCCEEDED takes a miss for a hit and
  // reads its own old value.
  CComVariant untouched(42);
  EXPECT_EQ(bag->get_Item(CComBSTR(u"absent"), &untouched), S_FALSE);
  EXPECT_EQ(untouched.vt, VT_I4);
  EXPECT_EQ(untouched.lVal, 42);
  EXPECT_EQ(bag->get_Item(CComBSTR(u"a"), nullptr), E_POINTER);

  CComPtr<IVDMStrings> list = Create<IVDMStrings>(CLSID_Strings);
  CComVariant unknown;
  unknown.vt = VT_UNKNOWN;
  // Detach passes the reference on to the variant, whose destructor releases it. The type is set
  // by hand to VT_UNKNOWN so that the change to VT_DISPATCH can only come from the bag.
  unknown.punkVal = As<IUnknown>(list).Detach();
  EXPECT_EQ(bag->put_Item(CComBSTR(u"dispatch"), unknown), S_OK);
  CComVariant back = Item(bag, u"dispatch");
  EXPECT_EQ(back.vt, VT_DISPATCH);
  // One object can answer with different pointers for different interfaces, so identity is
  // compared and not the pointer values.
  EXPECT_TRUE(AtlIsSameObject(back.pdispVal, list));

  // An object without IDispatch: an enumerator.
  CComPtr<IUnknown> enumerator;
  ASSERT_EQ(list->get__NewEnum(&enumerator), S_OK);
  CComVariant plain;
  plain.vt = VT_UNKNOWN;
  plain.punkVal = enumerator;
  // Assigning punkVal takes no reference, yet both the variant and the smart pointer release one
  // at the end. This AddRef balances the two.
  enumerator.p->AddRef();
  EXPECT_EQ(bag->put_Item(CComBSTR(u"plain"), plain), S_OK);
  EXPECT_EQ(Item(bag, u"plain").vt, VT_UNKNOWN);

  // The value handed out is a copy.
  CComVariant text = Item(bag, u"a");
  ASSERT_EQ(text.vt, VT_BSTR);
  // The character is changed in place. If the bag had handed out its own string, the next read
  // would give "y".
  text.bstrVal[0] = u'y';
  EXPECT_EQ(Text(Item(bag, u"a").bstrVal), u"x");
}

TEST_F(PropertyBagTest, PutValuesAreNormalised) {
  LONG seven = 7;
  DECIMAL decimal{};
  // The value is 12345 with a scale of 2, which is 123.45. Both parts are compared again at the
  // end of the test.
  decimal.Lo64 = 12345;
  decimal.scale = 2;
  CComBSTR text(u"referenced");
  VARIANT inner;
  inner.vt = VT_BSTR;
  // The plain VARIANT only borrows the string. The variable text stays its owner and frees it, so
  // inner must not be cleared.
  inner.bstrVal = text;
  VARIANT innerRef;
  // One level of VT_BYREF|VT_VARIANT is followed, but the value behind it must not be such a
  // reference again. refToRef points to this variant, which in turn points to inner, so it has two
  // levels and is refused.
  innerRef.vt = VT_BYREF | VT_VARIANT;
  innerRef.pvarVal = &inner;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 2);

  struct Case {
    const char* what;
    VARIANT value;
    HRESULT hr;
    // This is compared only in rows that succeed; for the refused rows VT_EMPTY is just a filler.
    VARTYPE stored;
  };
  // The value members share one union with byref, so a caller that wants a plain number passes
  // nullptr and then sets iVal, llVal or scode over it.
  auto make = [](VARTYPE vt, void* byref) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.byref = byref;
    return v;
  };
  VARIANT i2 = make(VT_I2, nullptr);
  i2.iVal = -3;
  VARIANT empty = make(VT_EMPTY, nullptr);
  VARIANT refToRef = make(VT_BYREF | VT_VARIANT, &innerRef);
  VARIANT arrayValue = make(VT_ARRAY | VT_UI1, array);
  VARIANT i8 = make(VT_I8, nullptr);
  i8.llVal = 5;
  VARIANT missing = make(VT_ERROR, nullptr);
  // VT_ERROR with this code is how Automation passes an optional argument that the caller left
  // out.
  missing.scode = DISP_E_PARAMNOTFOUND;
  const Case cases[] = {
      {"VT_I2 kept", i2, S_OK, VT_I2},
      {"VT_EMPTY kept", empty, S_OK, VT_EMPTY},
      {"VT_BYREF|VT_I4", make(VT_BYREF | VT_I4, &seven), S_OK, VT_I4},
      {"VT_BYREF|VT_DECIMAL", make(VT_BYREF | VT_DECIMAL, &decimal), S_OK, VT_DECIMAL},
      {"VT_BYREF|VT_VARIANT to VT_BSTR", make(VT_BYREF | VT_VARIANT, &inner), S_OK, VT_BSTR},
      {"VT_NULL", make(VT_NULL, nullptr), E_INVALIDARG, VT_EMPTY},
      {"VT_ERROR (a missing argument)", missing, E_INVALIDARG, VT_EMPTY},
      {"an array", arrayValue, E_INVALIDARG, VT_EMPTY},
      {"VT_I8", i8, E_INVALIDARG, VT_EMPTY},
      {"a reference to a reference", refToRef, E_INVALIDARG, VT_EMPTY},
      {"VT_BYREF|VT_EMPTY", make(VT_BYREF | VT_EMPTY, &seven), E_INVALIDARG, VT_EMPTY},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMPropertyBag> bag = Bag({{u"v", u"before"}});
    // Old error information is cleared from the thread first, so what a refused row finds
    // afterwards was set during that row.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(bag->put_Item(CComBSTR(u"v"), c.value), c.hr) << c.what;
    CComVariant stored = Item(bag, u"v");
    if (c.hr == S_OK) {
      EXPECT_EQ(stored.vt, c.stored) << c.what;
    } else {
      EXPECT_EQ(Text(stored.bstrVal), u"before") << c.what << ": the bag is unchanged";
      CComPtr<IErrorInfo> info;
      EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << c.what << ": error information is set";
    }
  }
  CComPtr<IVDMPropertyBag> bag = Bag();
  ASSERT_EQ(bag->put_Item(CComBSTR(u"n"), make(VT_BYREF | VT_I4, &seven)), S_OK);
  // The variable behind the reference changes after the put. A bag that kept the pointer would now
  // read 8.
  seven = 8;
  EXPECT_EQ(Item(bag, u"n").lVal, 7) << "the pointed-to value is copied";
  ASSERT_EQ(bag->put_Item(CComBSTR(u"d"), make(VT_BYREF | VT_DECIMAL, &decimal)), S_OK);
  CComVariant d = Item(bag, u"d");
  EXPECT_EQ(d.decVal.Lo64, 12345u);
  EXPECT_EQ(d.decVal.scale, 2);
  ASSERT_EQ(bag->put_Item(CComBSTR(u"s"), make(VT_BYREF | VT_VARIANT, &inner)), S_OK);
  // inner still points to this same buffer, so a bag that shared the string would read
  // "Referenced".
  text.m_str[0] = u'R';
  EXPECT_EQ(Text(Item(bag, u"s").bstrVal), u"referenced") << "the string is duplicated";
  SafeArrayDestroy(array);
}

TEST_F(PropertyBagTest, TypedPropertiesReadAndWriteThroughTheVariantRules) {
  CComPtr<IVDMPropertyBag> bag = Bag();
  CComBSTR flag(u"flag"), count(u"count"), ratio(u"ratio"), name(u"name"), object(u"object");
  EXPECT_EQ(bag->put_BoolValue(flag, VARIANT_TRUE), S_OK);
  EXPECT_EQ(bag->put_LongValue(count, 5), S_OK);
  EXPECT_EQ(bag->put_DoubleValue(ratio, 0.25), S_OK);
  EXPECT_EQ(bag->put_StringValue(name, CComBSTR(u"12")), S_OK);
  EXPECT_EQ(bag->put_ObjectValue(object, nullptr), S_OK);
  // The typed setters refuse a NULL name, unlike put_Item, which takes it as the empty name. The
  // braced list makes all the calls before the loop checks the first result.
  for (HRESULT hr : {bag->put_BoolValue(nullptr, VARIANT_TRUE), bag->put_LongValue(nullptr, 1),
                     bag->put_DoubleValue(nullptr, 1), bag->put_StringValue(nullptr, nullptr),
                     bag->put_ObjectValue(nullptr, nullptr)}) {
    EXPECT_EQ(hr, E_POINTER);
  }

  CComBSTR text;
  EXPECT_EQ(bag->get_StringValue(flag, &text), S_OK);
  EXPECT_EQ(Text(text), u"True");
  // The string is freed before its address is passed again, because the getter writes a new
  // pointer over the old one.
  text.Empty();
  EXPECT_EQ(bag->get_StringValue(ratio, &text), S_OK);
  EXPECT_EQ(Text(text), u"0.25");
  text.Empty();
  EXPECT_EQ(bag->get_StringValue(object, &text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  text = u"stale";
  // On a miss the text getter sets its result to null, while get_LongValue below leaves the
  // caller's 99 alone.
  EXPECT_EQ(bag->get_StringValue(CComBSTR(u"absent"), &text), S_FALSE);
  EXPECT_EQ(text.m_str, nullptr);
  // The text form does not use the same conversion as get_StringValue: the flag is "1" here and
  // "True" there. The null object has nothing after its equals sign, not even quotes, and the
  // entries come in name order and not in the order of the puts.
  EXPECT_EQ(ToText(bag), u"count=\"5\",flag=\"1\",name=\"12\",object=,ratio=\"0.25\"");

  LONG number = 0;
  EXPECT_EQ(bag->get_LongValue(name, &number), S_OK);
  EXPECT_EQ(number, 12) << "a text is read as a number";
  number = 99;
  EXPECT_EQ(bag->get_LongValue(CComBSTR(u"absent"), &number), S_FALSE);
  EXPECT_EQ(number, 99);
  double real = 0;
  EXPECT_EQ(bag->get_DoubleValue(count, &real), S_OK);
  EXPECT_EQ(real, 5.0);
  VARIANT_BOOL set = VARIANT_FALSE;
  EXPECT_EQ(bag->get_BoolValue(count, &set), S_OK);
  // Any number other than zero reads as true, so the stored 5 comes back as VARIANT_TRUE and not
  // as 5.
  EXPECT_EQ(set, VARIANT_TRUE);
  EXPECT_EQ(bag->get_BoolValue(nullptr, &set), E_POINTER);
  EXPECT_EQ(bag->get_LongValue(count, nullptr), E_POINTER);

  CComPtr<IDispatch> dispatch;
  // A number is not turned into an object, so this fails. A null object under an existing name is
  // a valid value and gives S_OK with a null pointer.
  EXPECT_EQ(bag->get_ObjectValue(count, &dispatch), E_UNEXPECTED);
  EXPECT_EQ(bag->get_ObjectValue(object, &dispatch), S_OK);
  EXPECT_EQ(dispatch, nullptr);
  EXPECT_EQ(bag->put_ObjectValue(object, As<IDispatch>(bag)), S_OK);
  EXPECT_EQ(bag->get_ObjectValue(object, &dispatch), S_OK);
  EXPECT_TRUE(AtlIsSameObject(dispatch, bag));
  dispatch.Release();
  // Without this the bag's reference to itself would keep its count above zero after the test's
  // own pointers are gone.
  EXPECT_EQ(bag->Remove(object), S_OK);  // the bag held itself
}

TEST_F(PropertyBagTest, ToStringQuotesValuesAndFromStringReadsThemBack) {
  EXPECT_EQ(ToText(Bag()), u"(null)");
  // Quotes inside a value are doubled and the whole value is quoted: say "hi" becomes "say
  // ""hi""".
  EXPECT_EQ(ToText(Bag({{u"City", u"Bern"}, {u"Note", u"say \"hi\""}})), u"City=\"Bern\",Note=\"say \"\"hi\"\"\"");
  EXPECT_EQ(ToText(Bag({{u"N", u""}})), u"N=\"\"");
  EXPECT_EQ(ToText(Bag({{u"N", nullptr}})), u"N=");
  CComPtr<IVDMPropertyBag> empty = Bag();
  ASSERT_EQ(empty->put_Item(CComBSTR(u"e"), CComVariant()), S_OK);
  CComBSTR none;
  // An entry of type VT_EMPTY has no text form. One such entry fails the whole call, and the
  // result stays null.
  EXPECT_EQ(empty->ToString(&none), E_INVALIDARG);
  EXPECT_EQ(none.m_str, nullptr);
  EXPECT_EQ(empty->ToString(nullptr), E_POINTER);

  struct Case {
    const OLECHAR* text;
    // The expected entries stand in name order, since they are compared by index with what Names
    // returns.
    std::vector<std::pair<std::u16string, std::u16string>> entries;
  };
  // The first spelling of a repeated name stays and its last value wins, so A=1,a=2 gives A with
  // 2. An entry without an equals sign, or with nothing after it, is dropped; hence a null value
  // written as N= does not come back. A second equals sign starts the value again, so n=a=b gives
  // b. Blanks outside the quotes belong to the name or value, and an open quote runs to the end of
  // the text, commas included.
  const Case cases[] = {
      {u"a=\"1\",b=\"x,y\"", {{u"a", u"1"}, {u"b", u"x,y"}}},
      {u"q=\"say \"\"hi\"\"\"", {{u"q", u"say \"hi\""}}},
      {u"a=1,a=2", {{u"a", u"2"}}},
      {u"A=1,a=2", {{u"A", u"2"}}},
      {u"", {}},
      {nullptr, {}},
      {u"a,b=2", {{u"b", u"2"}}},
      {u"a=,b=", {}},
      {u"=v", {{u"", u"v"}}},
      {u"n=a=b", {{u"n", u"b"}}},
      {u" s = \"t\" ", {{u" s ", u" t "}}},
      {u"u=\"open, to the end", {{u"u", u"open, to the end"}}},
  };
  for (const Case& c : cases) {
    // The bag starts with an entry that none of the rows expects, so a load that added to the old
    // content instead of replacing it would fail the count.
    CComPtr<IVDMPropertyBag> bag = Bag({{u"old", u"gone"}});
    CComBSTR text(c.text);
    ASSERT_EQ(bag->FromString(text), S_OK);
    LONG count = -1;
    bag->get_Count(&count);
    // The loop below stops at the shorter of the two lists, so a missing or surplus entry is
    // caught only by this count.
    EXPECT_EQ(static_cast<size_t>(count), c.entries.size()) << bagtest::Narrow(c.text ? c.text : u"(null)");
    std::vector<std::u16string> names = Names(bag);
    for (size_t i = 0; i < c.entries.size() && i < names.size(); ++i) {
      EXPECT_EQ(names[i], c.entries[i].first);
      CComVariant value = Item(bag, c.entries[i].first.c_str());
      EXPECT_EQ(value.vt, VT_BSTR);
      EXPECT_EQ(Text(value.bstrVal), c.entries[i].second) << bagtest::Narrow(c.text);
    }
  }
}

TEST_F(PropertyBagTest, EqualsTakesNamesWithoutCaseAndValuesExactly) {
  auto withEmpty = [&](const OLECHAR* name) {
    CComPtr<IVDMPropertyBag> bag = Bag();
    EXPECT_EQ(bag->put_Item(CComBSTR(name), CComVariant()), S_OK);
    return bag;
  };
  EXPECT_TRUE(Equal(Bag({{u"Name", u"v"}, {u"b", u"w"}}), Bag({{u"B", u"w"}, {u"NAME", u"v"}})));
  EXPECT_FALSE(Equal(Bag({{u"n", u"v"}}), Bag({{u"n", u"V"}})));
  EXPECT_FALSE(Equal(Bag({{u"n", u"v"}}), Bag({{u"n", u"v"}, {u"m", u"v"}})));
  // Both bags hold one VT_EMPTY value, so neither the counts nor the values differ. A lookup of a
  // missing name also leaves an empty variant empty, so the comparison has to heed that the name
  // was not found.
  EXPECT_FALSE(Equal(withEmpty(u"x"), withEmpty(u"y"))) << "a name the other lacks makes the bags unequal";
  EXPECT_TRUE(Equal(withEmpty(u"x"), withEmpty(u"X")));
  EXPECT_TRUE(Equal(Bag(), Bag()));

  // Numbers of different types compare as doubles; objects by their own Equals.
  CComPtr<IVDMPropertyBag> a = Bag();
  CComPtr<IVDMPropertyBag> b = Bag();
  EXPECT_EQ(a->put_LongValue(CComBSTR(u"n"), 2), S_OK);
  EXPECT_EQ(b->put_DoubleValue(CComBSTR(u"n"), 2.0), S_OK);
  // The nested bags are two objects whose names differ in case, so they match only if the
  // comparison goes into their content.
  EXPECT_EQ(a->put_ObjectValue(CComBSTR(u"o"), As<IDispatch>(Bag({{u"k", u"v"}}))), S_OK);
  EXPECT_EQ(b->put_ObjectValue(CComBSTR(u"o"), As<IDispatch>(Bag({{u"K", u"v"}}))), S_OK);
  EXPECT_TRUE(Equal(a, b));
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(a->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(a->Equals(b, nullptr), E_POINTER);
}

TEST_F(PropertyBagTest, CopiesCloneObjectsWhenDeepAndKeepValuesAsHeld) {
  CComPtr<IVDMPropertyBag> source = Bag({{u"t", u"text"}});
  CComPtr<IVDMPropertyBag> inner = Bag({{u"k", u"v"}});
  CComPtr<IVDMPropertyBag> keys = Bag();
  CComPtr<IVDMStrings> view;  // answers IDispatch but not IVDMObject
  ASSERT_EQ(keys->get_PropertyIDs(&view), S_OK);
  EXPECT_EQ(source->put_ObjectValue(CComBSTR(u"clonable"), As<IDispatch>(inner)), S_OK);
  EXPECT_EQ(source->put_ObjectValue(CComBSTR(u"view"), As<IDispatch>(view)), S_OK);

  CComPtr<IVDMPropertyBag> deep = Bag({{u"old", u"gone"}});
  ASSERT_EQ(source->CopyTo(deep, VARIANT_TRUE), S_OK);
  // The entry "old" is gone, so a copy replaces the content of its target and does not merge into
  // it.
  EXPECT_EQ(Names(deep), (NameList{u"clonable", u"t", u"view"}));
  CComVariant clone = Item(deep, u"clonable");
  ASSERT_EQ(clone.vt, VT_DISPATCH);
  EXPECT_FALSE(AtlIsSameObject(clone.pdispVal, inner)) << "a deep copy clones the object";
  EXPECT_TRUE(Equal(As<IVDMPropertyBag>(clone.pdispVal), inner));
  EXPECT_TRUE(AtlIsSameObject(Item(deep, u"view").pdispVal, view)) << "an object without IVDMObject is shared";

  CComPtr<IVDMPropertyBag> shallow;
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_TRUE(AtlIsSameObject(Item(shallow, u"clonable").pdispVal, inner)) << "a shallow copy shares it";
  EXPECT_TRUE(Equal(source, shallow));

  // A VT_NULL read from XML is held as read, and a bag of this library takes it in a copy.
  CComPtr<IVDMPropertyBag> loaded = Bag();
  // put_Item refuses VT_NULL, so the value is brought in by loading XML. The clone must keep it
  // too, which means that copying cannot apply the rules of put_Item to it.
  ASSERT_EQ(bagtest::LoadDomText(loaded, u"<Root version=\"2\"><Property><Name>n</Name>"
                                         u"<Value VariantType=\"Null\"/></Property></Root>"),
            S_OK);
  EXPECT_EQ(Item(loaded, u"n").vt, VT_NULL);
  CComPtr<IVDMPropertyBag> copy;
  ASSERT_EQ(loaded->Clone(VARIANT_TRUE, &copy), S_OK);
  EXPECT_EQ(Item(copy, u"n").vt, VT_NULL);
  EXPECT_TRUE(Equal(copy, loaded));
}

// An error log that keeps what it is given.
class ATL_NO_VTABLE TestErrorLog : public CComObjectRootEx<CComMultiThreadModel>, public IErrorLog {
 public:
  BEGIN_COM_MAP(TestErrorLog)
    COM_INTERFACE_ENTRY(IErrorLog)
  END_COM_MAP()
  STDMETHOD(AddError)(LPCOLESTR name, EXCEPINFO* info) override {
    ++calls;
    property = name != nullptr ? name : u"";
    code = info->scode;
    // The strings of the EXCEPINFO belong to the caller, so the log keeps its own copy for the
    // test to read after the call.
    description = Text(info->bstrDescription);
    deferred = info->pfnDeferredFillIn != nullptr;
    return S_OK;
  }
  int calls = 0;
  std::u16string property, description;
  HRESULT code = S_OK;
  // This starts as true, so the test's EXPECT_FALSE also shows that AddError ran. A deferred
  // fill-in would mean that the strings are not yet there when the log copies them.
  bool deferred = true;
};

TEST_F(PropertyBagTest, IPropertyBagReadsAndWritesThroughItemAndLogsReadErrors) {
  CComPtr<IVDMPropertyBag> bag = Bag();
  CComPtr<IPropertyBag> ole = As<IPropertyBag>(bag);
  ASSERT_TRUE(ole);
  CComVariant value(u"v");
  EXPECT_EQ(ole->Write(u"Key", &value), S_OK);
  EXPECT_EQ(ole->Write(u"Key", nullptr), E_POINTER);
  CComVariant null;
  null.vt = VT_NULL;
  EXPECT_EQ(ole->Write(u"Bad", &null), E_INVALIDARG);

  CComVariant read;
  read.vt = VT_I4;  // the type asked for is ignored
  EXPECT_EQ(ole->Read(u"key", &read, nullptr), S_OK);
  EXPECT_EQ(read.vt, VT_BSTR);
  EXPECT_EQ(Text(read.bstrVal), u"v");
  CComVariant absent(3);
  EXPECT_EQ(ole->Read(u"absent", &absent, nullptr), S_FALSE);
  EXPECT_EQ(absent.lVal, 3);

  CComObject<TestErrorLog>* log = nullptr;
  ASSERT_EQ(CComObject<TestErrorLog>::CreateInstance(&log), S_OK);
  // CreateInstance returns an object with a reference count of zero. This pointer takes the first
  // reference and frees the log at the end; the raw pointer stays only for reading the recorded
  // fields.
  CComPtr<IErrorLog> heldLog(log);
  EXPECT_EQ(ole->Read(u"key", nullptr, heldLog), E_POINTER);
  EXPECT_EQ(log->calls, 1);
  // The log gets the name as the caller spelled it, "key", and not the stored spelling "Key".
  EXPECT_EQ(log->property, u"key");
  EXPECT_EQ(log->code, E_POINTER);
  EXPECT_FALSE(log->deferred);

  // Error information is handed to the log and put back on the thread.
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(u"what went wrong"));
  SetErrorInfo(0, As<IErrorInfo>(create));
  EXPECT_EQ(ole->Read(u"key", nullptr, heldLog), E_POINTER);
  EXPECT_EQ(log->description, u"what went wrong");
  // GetErrorInfo takes the information off the thread, so Read has to set it again after using it
  // or the caller would find nothing here.
  CComPtr<IErrorInfo> back;
  ASSERT_EQ(GetErrorInfo(0, &back), S_OK);
  CComBSTR description;
  back->GetDescription(&description);
  EXPECT_EQ(Text(description), u"what went wrong");
}

// A script client sets and reads items by name through IDispatch and walks the names.
TEST_F(PropertyBagTest, AScriptClientSetsItemsByNameAndWalksTheKeyView) {
  CComPtr<IVDMPropertyBag> bag = Bag();
  CComPtr<IDispatch> script = As<IDispatch>(bag);
  // The names are put in reverse order, so the walk at the end shows the sort order and not the
  // order of the puts.
  for (const OLECHAR* name : {u"b", u"a"}) {
    CComVariant args[2] = {CComVariant(u"value"), CComVariant(name)};  // right to left
    // A property put has to mark its new value as a named argument with this id. It refers to
    // args[0], the value; the item name in args[1] stays positional.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{args, &named, 2, 1};
    ASSERT_EQ(script->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  }
  CComVariant name(u"A");
  DISPPARAMS get{&name, nullptr, 1, 0};
  CComVariant result;
  ASSERT_EQ(script->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &get, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(result.bstrVal), u"value");

  DISPID propertyIds = 0;
  LPOLESTR member = const_cast<LPOLESTR>(u"PropertyIDs");
  ASSERT_EQ(script->GetIDsOfNames(IID_NULL, &member, 1, 0, &propertyIds), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CComVariant keys;
  ASSERT_EQ(script->Invoke(propertyIds, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &keys, nullptr, nullptr), S_OK);
  ASSERT_EQ(keys.vt, VT_DISPATCH);
  CComVariant enumerator;
  ASSERT_EQ(keys.pdispVal->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &enumerator, nullptr,
                                  nullptr),
            S_OK);
  CComPtr<IEnumVARIANT> names = As<IEnumVARIANT>(enumerator.punkVal);
  ASSERT_TRUE(names);
  std::vector<std::u16string> walked;
  CComVariant item;
  while (names->Next(1, &item, nullptr) == S_OK) {
    walked.push_back(Text(item.bstrVal));
    // Next writes over the variant without freeing what it held, so each string is released before
    // the next call. The loop ends when Next no longer returns S_OK.
    item.Clear();
  }
  EXPECT_EQ(walked, (NameList{u"a", u"b"}));
}

}  // namespace
