// Strings: index codes, NULL items, the locale-aware comparison, copies into lists of this
// library and of another implementation, the live enumerator and both XML roads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_propertybag_roads.h"

using bagtest::As;
using bagtest::Text;
using quodex::test::QuodexServerTest;

namespace {

// The fixture's two helpers are counterparts: Make builds a list through Add and put_Item, and
// Items reads it back by index, so a test can compare a whole list in one assertion.
class StringsTest : public QuodexServerTest {
 protected:
  // A list of the texts; nullptr stands for a NULL item.
  CComPtr<IVDMStrings> Make(std::vector<const OLECHAR*> items) {
    // If creation fails the pointer stays empty and the loop below is skipped, so the caller gets
    // an empty pointer back instead of a crash here.
    CComPtr<IVDMStrings> list = Create<IVDMStrings>(CLSID_Strings);
    for (size_t i = 0; list && i < items.size(); ++i) {
      if (items[i] != nullptr) {
        EXPECT_EQ(list->Add(CComBSTR(items[i])), S_OK);
      } else {
        // Add answers E_POINTER for NULL, so a NULL item takes two steps: an empty text is
        // appended, then overwritten with NULL. Each pass appends one item, so the new one stands
        // at index i.
        EXPECT_EQ(list->Add(CComBSTR(u"")), S_OK);
        EXPECT_EQ(list->put_Item(static_cast<LONG>(i), nullptr), S_OK);
      }
    }
    return list;
  }

  // The items; "(null)" for a NULL item.
  static std::vector<std::u16string> Items(IVDMStrings* list) {
    std::vector<std::u16string> out;
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
      CComBSTR text;
      EXPECT_EQ(list->get_Item(i, &text), S_OK);
      // The pointer is tested before Text is asked, which keeps a NULL item apart from an empty
      // text in the expected lists.
      out.push_back(text.m_str == nullptr ? u"(null)" : Text(text));
    }
    return out;
  }

};

using Texts = std::vector<std::u16string>;

TEST_F(StringsTest, IndexCodesAndNullItems) {
  CComPtr<IVDMStrings> list = Make({u"a", u"b"});
  CComBSTR text;
  struct Case {
    LONG index;
    HRESULT get, put, remove;
  };
  // With two items the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside on
  // either side.
  for (const Case& c : {Case{-1, DISP_E_BADINDEX, DISP_E_BADINDEX, DISP_E_BADINDEX},
                        Case{2, DISP_E_BADINDEX, DISP_E_BADINDEX, DISP_E_BADINDEX}}) {
    EXPECT_EQ(list->get_Item(c.index, &text), c.get) << c.index;
    EXPECT_EQ(list->put_Item(c.index, CComBSTR(u"x")), c.put) << c.index;
    EXPECT_EQ(list->Remove(c.index), c.remove) << c.index;
  }
  // Both arguments are bad here: index 5 is out of range and the pointer is NULL. E_POINTER
  // instead of DISP_E_BADINDEX shows which test comes first.
  EXPECT_EQ(list->get_Item(5, nullptr), E_POINTER) << "the out pointer is tested first";
  EXPECT_EQ(list->get_Count(nullptr), E_POINTER);

  // The refused Add must leave the list alone. From {a, b}, the empty text makes {a, b, ""}, and
  // NULL put at index 0 makes {NULL, b, ""}.
  EXPECT_EQ(list->Add(nullptr), E_POINTER);
  EXPECT_EQ(list->Add(CComBSTR(u"")), S_OK);
  EXPECT_EQ(list->put_Item(0, nullptr), S_OK);
  EXPECT_EQ(Items(list), (Texts{u"(null)", u"b", u""}));

  // Texts are cut at their first NUL when stored; Item hands out the whole stored text.
  CComBSTR withNul(3, u"x\0y");
  // withNul carries an explicit length of 3, so the NUL and the y belong to the BSTR passed in;
  // what comes back is the single character x.
  EXPECT_EQ(list->put_Item(1, withNul), S_OK);
  EXPECT_EQ(list->get_Item(1, &text), S_OK);
  EXPECT_EQ(Text(text), u"x");

  // Removing index 0 moves the later items down: {NULL, x, ""} becomes {x, ""}.
  EXPECT_EQ(list->Remove(0), S_OK);
  EXPECT_EQ(Items(list), (Texts{u"x", u""}));
  // Capacity is no count: whether a request is refused (-1, 1 << 30) or granted (0, 100), the two
  // items must still be there afterwards.
  EXPECT_EQ(list->EnsureCapacity(-1), E_INVALIDARG);
  EXPECT_EQ(list->EnsureCapacity(0), S_OK);
  EXPECT_EQ(list->EnsureCapacity(1 << 30), E_OUTOFMEMORY);
  EXPECT_EQ(list->EnsureCapacity(100), S_OK);
  EXPECT_EQ(Items(list), (Texts{u"x", u""}));
  EXPECT_EQ(list->RemoveAll(), S_OK);
  EXPECT_TRUE(Items(list).empty());

  CComBSTR name;
  EXPECT_EQ(list->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.Strings");
}

TEST_F(StringsTest, FindIndexOfAndEqualsCompareCaseSensitivelyAndNullAsEmpty) {
  struct Case {
    std::vector<const OLECHAR*> items;
    const OLECHAR* text;
    LONG index;
  };
  // A text that is not found is no error: the call answers S_OK with index -1. Of two equal texts
  // the first one counts, and an empty text finds a NULL item, here at index 1.
  const Case cases[] = {
      {{u"ABC"}, u"abc", -1},
      {{u"x", u"abc", u"abc"}, u"abc", 1},
      {{u"a", nullptr}, u"", 1},
      {{}, u"a", -1},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMStrings> list = Make(c.items);
    // No case expects 7, so an index the call never wrote would fail the comparison.
    LONG index = 7;
    EXPECT_EQ(list->FindIndexOf(CComBSTR(c.text), &index), S_OK);
    EXPECT_EQ(index, c.index) << bagtest::Narrow(c.text);
  }
  CComPtr<IVDMStrings> list = Make({u"a"});
  LONG index = 0;
  // A NULL text is refused, even though NULL items in the list can be found by searching for an
  // empty text.
  EXPECT_EQ(list->FindIndexOf(nullptr, &index), E_POINTER);
  EXPECT_EQ(list->FindIndexOf(CComBSTR(u"a"), nullptr), E_POINTER);

  struct Pair {
    std::vector<const OLECHAR*> a, b;
    bool equal;
  };
  // Order, case and length all count, so {a} differs from {a, a}. A NULL item equals an empty one,
  // and two empty lists are equal.
  const Pair pairs[] = {
      {{u"a", u"b"}, {u"a", u"b"}, true},   {{u"a", u"b"}, {u"b", u"a"}, false}, {{u"a"}, {u"A"}, false},
      {{nullptr, u"b"}, {u"", u"b"}, true}, {{u"a"}, {u"a", u"a"}, false},       {{}, {}, true},
  };
  for (const Pair& p : pairs) EXPECT_EQ(Equal(Make(p.a), Make(p.b)), p.equal);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(list->Equals(nullptr, &equal), E_POINTER);
}

TEST_F(StringsTest, CopiesKeepEveryItemInItsPlace) {
  CComPtr<IVDMStrings> source = Make({u"x", nullptr, u"y"});
  CComPtr<IVDMStrings> target = Make({u"old"});
  // The target already holds "old", so the expected three items show that a copy replaces the
  // contents and does not append.
  EXPECT_EQ(source->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Items(target), (Texts{u"x", u"(null)", u"y"}));

  CComPtr<IVDMStrings> clone;
  EXPECT_EQ(source->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_EQ(Items(clone), (Texts{u"x", u"(null)", u"y"}));
  EXPECT_EQ(clone->put_Item(0, CComBSTR(u"changed")), S_OK);
  EXPECT_EQ(Items(source)[0], u"x") << "the clone holds texts of its own";

  // IVDMObject: a target of another class arrives as NULL.
  CComPtr<IVDMAdoNetDataSet> other = Create<IVDMAdoNetDataSet>(CLSID_AdoNetDataSet);
  EXPECT_EQ(As<IVDMObject>(source)->CopyTo(other, VARIANT_TRUE), E_POINTER);
}

TEST_F(StringsTest, TheEnumeratorWalksTheLiveListAndNeverReadsPastItsEnd) {
  CComPtr<IVDMStrings> list = Make({u"a", nullptr, u"c"});
  CComPtr<IUnknown> unknown;
  ASSERT_EQ(list->get__NewEnum(&unknown), S_OK);
  CComPtr<IEnumVARIANT> items = As<IEnumVARIANT>(unknown);
  ASSERT_TRUE(items);

  // Asking for two items at once moves the enumerator to position 2, where the steps below pick it
  // up.
  CComVariant first[2];
  ULONG fetched = 0;
  EXPECT_EQ(items->Next(2, first, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(first[0].vt, VT_BSTR);
  EXPECT_EQ(Text(first[0].bstrVal), u"a");
  EXPECT_EQ(first[1].vt, VT_BSTR);
  // A NULL item arrives as a VT_BSTR with a null pointer, not as an empty or null variant, so a
  // client has to test the pointer.
  EXPECT_EQ(first[1].bstrVal, nullptr);

  // The count drops to 2, which is the enumerator's position, so the next call finds nothing and
  // reports S_FALSE with 0 fetched.
  EXPECT_EQ(list->Remove(2), S_OK);  // the list shrinks under the enumerator
  CComVariant next;
  EXPECT_EQ(items->Next(1, &next, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // The new item lands at index 2. The enumerator returns it because the failed Next did not move
  // its position. The fetched pointer may be NULL when one item is asked for.
  EXPECT_EQ(list->Add(CComBSTR(u"d")), S_OK);  // and grows
  EXPECT_EQ(items->Next(1, &next, nullptr), S_OK);
  EXPECT_EQ(Text(next.bstrVal), u"d");

  CComPtr<IEnumVARIANT> copy;
  // The clone is taken at position 1 and takes that position over, so its next item is the NULL
  // one.
  EXPECT_EQ(items->Reset(), S_OK);
  EXPECT_EQ(items->Skip(1), S_OK);
  EXPECT_EQ(items->Clone(&copy), S_OK);
  list.Release();  // the enumerators keep the list alive
  CComVariant again;
  EXPECT_EQ(copy->Next(1, &again, nullptr), S_OK);
  EXPECT_EQ(again.bstrVal, nullptr);
  // The clone's Next did not move this enumerator: it still stands at 1 with two items left, too
  // few for a skip of 5.
  EXPECT_EQ(items->Skip(5), S_FALSE);
}

TEST_F(StringsTest, RoundTripsThroughTheDocumentModel) {
  CComPtr<IVDMStrings> list = Make({u"x", u"y", nullptr});
  bagtest::Doc saved = bagtest::SaveDom(list);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_NE(saved.xml.find(u"version=\"2\""), std::u16string::npos);
  EXPECT_EQ(saved.Children(u"Name").size(), 3u);
  EXPECT_NE(saved.xml.find(u"<Name>x</Name><Name>y</Name>"), std::u16string::npos) << bagtest::Narrow(saved.xml);

  // The target starts with an item of its own, so loading must clear the list before it fills it.
  CComPtr<IVDMStrings> loaded = Make({u"z"});
  ASSERT_EQ(bagtest::LoadDom(loaded, saved.root), S_OK);
  // On this road NULL survives as NULL, while the streaming road below turns it into an empty
  // text.
  EXPECT_EQ(Items(loaded), (Texts{u"x", u"y", u"(null)"}));

  // An empty list writes only its version.
  CComPtr<IVDMStrings> empty = Make({});
  bagtest::Doc none = bagtest::SaveDom(empty);
  EXPECT_EQ(none.Children(u"Name").size(), 0u);
  // No Name elements still means a real, empty list: the three items loaded before must go.
  ASSERT_EQ(bagtest::LoadDom(loaded, none.root), S_OK);
  EXPECT_TRUE(Items(loaded).empty());
}

TEST_F(StringsTest, RoundTripsThroughTheStreamingRoad) {
  CComPtr<IVDMStrings> list = Make({u"x", u"y", nullptr});
  std::string xml;
  ASSERT_EQ(bagtest::SaveStream(list, &xml), S_OK);
  EXPECT_NE(xml.find("<Name>x</Name><Name>y</Name><Name/>"), std::string::npos) << xml;

  CComPtr<IVDMStrings> loaded = Make({u"z"});
  ASSERT_EQ(bagtest::LoadStream(loaded, xml), S_OK);
  EXPECT_EQ(Items(loaded), (Texts{u"x", u"y", u""})) << "the writer writes NULL as an empty element";
  // The lists still compare equal although the last item changed from NULL to empty, because
  // Equals takes the two as the same.
  EXPECT_TRUE(Equal(loaded, list));
}

TEST_F(StringsTest, AScriptClientReachesTheListThroughIDispatch) {
  CComPtr<IVDMStrings> list = Make({u"a"});
  CComPtr<IDispatch> script = As<IDispatch>(list);
  ASSERT_TRUE(script);
  DISPID add = 0;
  // GetIDsOfNames takes a pointer to a non-const string, hence the cast.
  LPOLESTR name = const_cast<LPOLESTR>(u"Add");
  ASSERT_EQ(script->GetIDsOfNames(IID_NULL, &name, 1, 0, &add), S_OK);
  // The number itself is pinned, since clients may call by a DISPID they stored earlier without
  // asking for the name again.
  EXPECT_EQ(add, 4);
  CComVariant argument(u"b");
  DISPPARAMS params{&argument, nullptr, 1, 0};
  EXPECT_EQ(script->Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);

  CComVariant index(1L);
  DISPPARAMS get{&index, nullptr, 1, 0};
  CComVariant result;
  // DISPID_VALUE is the default property, the one a script reaches by writing list(1). Index 1 is
  // the item that Invoke has just added.
  EXPECT_EQ(script->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &get, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Text(result.bstrVal), u"b");
}

}  // namespace
