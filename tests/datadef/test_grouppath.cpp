// GroupPath and NullGroupPath through the registered server: the text form in both directions,
// the qualifier and value parts of items, index and capacity errors, copy and compare (also
// against the null path), and a script client reaching the path by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_totaller_support.h"

using quodex::test::QuodexServerTest;
using totaller_test::Text;

namespace {

// A string variant with a NULL pointer is neither VT_EMPTY nor the empty string of
// CComVariant(u""). The cases below tell these three apart, so the fields are set by hand.
CComVariant NullString() {
  CComVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  return v;
}

// The items as "i4:3 'Region[North]' null empty": integers by their type, strings quoted, a
// NULL string as null.
std::u16string Describe(const VARIANT& item) {
  switch (item.vt) {
    case VT_BSTR:
      return item.bstrVal == nullptr ? u"null" : u"'" + Text(item.bstrVal) + u"'";
    // The type is part of the description so that a short that comes back as a long is visible:
    // i2:1 against i4:1.
    case VT_I4: {
      const std::string n = std::to_string(item.lVal);
      // Digits and the minus sign are ASCII, so widening them one character at a time is enough.
      return u"i4:" + std::u16string(n.begin(), n.end());
    }
    case VT_I2: {
      const std::string n = std::to_string(item.iVal);
      return u"i2:" + std::u16string(n.begin(), n.end());
    }
    case VT_EMPTY:
      return u"empty";
    // Other types show just their number, so a boolean reads as vt11 and an unexpected type fails
    // with a readable difference.
    default: {
      const std::string n = std::to_string(item.vt);
      return u"vt" + std::u16string(n.begin(), n.end());
    }
  }
}

// Joins the items with single spaces. An empty path gives an empty text, and so would a count of
// -1, because the loop does not run.
std::u16string Describe(IVDMGroupPath* path) {
  LONG count = 0;
  EXPECT_EQ(path->get_Count(&count), S_OK);
  std::u16string out;
  for (LONG i = 0; i < count; ++i) {
    // A new variant on each pass, so the getter writes into an empty one and no earlier string is
    // lost.
    CComVariant item;
    EXPECT_EQ(path->get_Item(i, &item), S_OK);
    if (i > 0) out += u" ";
    out += Describe(item);
  }
  return out;
}

// Cuts each character to one byte, which is right only for ASCII such as the texts in this file.
// It serves the failure messages and traces, not the comparisons.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class GroupPathTest : public QuodexServerTest {
 protected:
  // Adds the items in order, so the position in the list is the index in the path. The flag is put
  // even when FALSE, which keeps the tests independent of its initial value.
  CComPtr<IVDMGroupPath> Make(const std::vector<CComVariant>& items = {}, bool byValue = false) {
    CComPtr<IVDMGroupPath> path = Create<IVDMGroupPath>(CLSID_GroupPath);
    for (const CComVariant& item : items) EXPECT_EQ(path->Add(item), S_OK);
    EXPECT_EQ(path->put_ByValue(byValue ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    return path;
  }

  static VARIANT_BOOL ByValue(IVDMGroupPath* path) {
    // One is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that wrote nothing would
    // be caught.
    VARIANT_BOOL flag = 1;
    EXPECT_EQ(path->get_ByValue(&flag), S_OK);
    return flag;
  }
};

// A string item is written as "/" and its text. Any other item gets a "-" behind it when another
// item follows: 4 and "x" give "4", "-", "/x". In these cases the byval: prefix appears only where
// the first item is a string, so 0-3-12 does not show its flag.
TEST_F(GroupPathTest, ToStringWritesStringItemsWithSlashesAndOtherItemsWithDashes) {
  struct Case {
    std::vector<CComVariant> items;
    bool byValue;
    const char16_t* text;  // NULL: the text is NULL
  };
  const std::vector<Case> cases = {
      {{}, false, nullptr},
      {{}, true, nullptr},
      {{CComVariant(u"Region[North]"), CComVariant(u"City[Oslo]")}, false, u"/Region[North]/City[Oslo]"},
      {{CComVariant(u"Region[North]"), CComVariant(u"City[Oslo]")}, true, u"byval:/Region[North]/City[Oslo]"},
      {{CComVariant(0), CComVariant(3), CComVariant(12)}, true, u"0-3-12"},
      {{CComVariant(u"Region"), CComVariant(4)}, false, u"/Region4"},
      {{CComVariant(4), CComVariant(u"x")}, true, u"4-/x"},
      {{CComVariant(short{5}), CComVariant(true)}, false, u"5-1"},
      {{CComVariant(-3), CComVariant(7)}, false, u"-3-7"},
      {{NullString(), CComVariant(u"")}, false, u"//"},
      // Items without a neutral text contribute nothing but their "-".
      {{CComVariant()}, false, nullptr},
      {{CComVariant(), CComVariant(3)}, false, u"-3"},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMGroupPath> path = Make(c.items, c.byValue);
    CComBSTR stale(u"stale");
    BSTR text = stale;  // overwritten, never freed by the call
    ASSERT_EQ(path->ToString(&text), S_OK);
    CComBSTR written;
    // Takes over the returned string so that it is freed once. The old string still belongs to
    // stale, which frees it itself.
    written.Attach(text);
    if (c.text == nullptr) {
      // Looks at the pointer itself, because the expected result is NULL and not merely a text of
      // length zero.
      EXPECT_EQ(written.m_str, nullptr) << Narrow(Text(written));
    } else {
      EXPECT_EQ(Text(written), c.text);
    }
  }
  CComPtr<IVDMGroupPath> path = Make();
  EXPECT_EQ(path->ToString(nullptr), E_POINTER);
}

// A leading "/" makes the pieces strings, so "/7" is the string '7' while "42" is an integer. In
// the dash form a piece that is no number becomes a string, as in "7-x". Empty pieces are refused,
// which rules out "5--3", "/A/" and a leading minus.
TEST_F(GroupPathTest, FromStringReadsTheTextFormAndWritesBackWhatItRead) {
  struct Case {
    const char16_t* text;
    const char16_t* items;  // Describe of the items read
    VARIANT_BOOL byValue;
    HRESULT hr;
    const char16_t* written;  // ToString after a successful read
  };
  const VARIANT_BOOL T = VARIANT_TRUE, F = VARIANT_FALSE;
  const std::vector<Case> cases = {
      {nullptr, u"", F, S_OK, nullptr},
      {u"", u"", F, S_OK, nullptr},
      {u"/Region[North]/City[Oslo]", u"'Region[North]' 'City[Oslo]'", F, S_OK, u"/Region[North]/City[Oslo]"},
      {u"byval:/Region[North]", u"'Region[North]'", T, S_OK, u"byval:/Region[North]"},
      // The character after the prefix is skipped unread.
      {u"byval:xRegion[North]", u"'Region[North]'", T, S_OK, u"byval:/Region[North]"},
      {u"0-3-12", u"i4:0 i4:3 i4:12", F, S_OK, u"0-3-12"},
      {u"7-x", u"i4:7 'x'", F, S_OK, u"7-/x"},
      {u"42", u"i4:42", F, S_OK, u"42"},
      {u"/7", u"'7'", F, S_OK, u"/7"},
      // A separator inside the brackets does not split; nor does one before a later "]".
      {u"/Region[A/B]/City[X]", u"'Region[A/B]' 'City[X]'", F, S_OK, u"/Region[A/B]/City[X]"},
      {u"/A/B[x]", u"'A/B[x]'", F, S_OK, u"/A/B[x]"},
      {u"a[1-2]-3", u"'a[1-2]' i4:3", F, S_OK, u"/a[1-2]3"},
      {u"/Region[North", u"", F, E_INVALIDARG, nullptr},
      {u"/a]/b[c", u"", F, E_INVALIDARG, nullptr},
      {u"/A/", u"", F, E_INVALIDARG, nullptr},
      {u"//", u"", F, E_INVALIDARG, nullptr},
      {u"/", u"", F, E_INVALIDARG, nullptr},
      {u"byval:", u"", T, E_INVALIDARG, nullptr},
      {u"byval:/", u"", T, E_INVALIDARG, nullptr},
      {u"byval:/A//B", u"", T, E_INVALIDARG, nullptr},
      {u"5--3", u"", F, E_INVALIDARG, nullptr},
      {u"-3", u"", F, E_INVALIDARG, nullptr},
      {u"5-", u"", F, E_INVALIDARG, nullptr},
  };
  for (const Case& c : cases) {
    // The NULL text is replaced for the trace, since a string cannot be built from a NULL pointer.
    SCOPED_TRACE(Narrow(c.text != nullptr ? c.text : u"(NULL)"));
    // Every read starts from a path that holds items and ByValue TRUE: both are replaced.
    CComPtr<IVDMGroupPath> path = Make({CComVariant(u"old"), CComVariant(1)}, true);
    CComBSTR text(c.text);
    EXPECT_EQ(path->FromString(text), c.hr);
    // A refused text does not bring the old items back. The path ends empty and the flag follows
    // the prefix: "byval:/A//B" leaves no items, not even A, and ByValue TRUE.
    EXPECT_EQ(Describe(path), c.items);
    EXPECT_EQ(ByValue(path), c.byValue);
    if (FAILED(c.hr)) continue;
    CComBSTR written;
    ASSERT_EQ(path->ToString(&written), S_OK);
    if (c.written == nullptr) {
      EXPECT_EQ(written.m_str, nullptr);
      continue;
    }
    EXPECT_EQ(Text(written), c.written);
    // What ToString writes reads back to the same items wherever it is the text that was read.
    if (std::u16string(c.written) == c.text) {
      CComPtr<IVDMGroupPath> again = Make();
      ASSERT_EQ(again->FromString(written), S_OK);
      EXPECT_TRUE(totaller_test::Equal<IVDMGroupPath>(again, path));
    }
  }
}

// Writes each path and reads the text into a new one, where a successful write does not promise a
// readable result.
TEST_F(GroupPathTest, TheTextFormLosesWhatItCannotCarry) {
  struct Case {
    std::vector<CComVariant> items;
    bool byValue;
    HRESULT hr;
    const char16_t* readBack;
  };
  // The texts in between explain the results: 1 and -2 give "1--2" with an empty piece, -1 and 2
  // give "-1-2" with a leading dash, "A" and "" give "/A/". "A" and "B[x]" give "/A/B[x]", which
  // reads as a single item because of the later bracket.
  const std::vector<Case> cases = {
      {{CComVariant(short{1}), CComVariant(short{2})}, false, S_OK, u"i4:1 i4:2"},
      {{CComVariant(1), CComVariant(-2)}, false, E_INVALIDARG, u""},
      {{CComVariant(-1), CComVariant(2)}, false, E_INVALIDARG, u""},
      {{CComVariant(u"A"), CComVariant(u"")}, false, E_INVALIDARG, u""},
      {{CComVariant(u"A"), CComVariant(u"B[x]")}, false, S_OK, u"'A/B[x]'"},
      {{CComVariant(3), CComVariant(4)}, true, S_OK, u"i4:3 i4:4"},  // ByValue is not written
  };
  for (const Case& c : cases) {
    CComPtr<IVDMGroupPath> path = Make(c.items, c.byValue);
    CComBSTR text;
    ASSERT_EQ(path->ToString(&text), S_OK);
    CComPtr<IVDMGroupPath> back = Make();
    EXPECT_EQ(back->FromString(text), c.hr) << Narrow(Text(text));
    EXPECT_EQ(Describe(back), c.readBack) << Narrow(Text(text));
    // FALSE in every row, including the one written with the flag set: its text is "3-4", without
    // a prefix to carry it.
    EXPECT_EQ(ByValue(back), VARIANT_FALSE);
  }
}

// The qualifier is the text before the first "[", the value the text from there to the next "]".
// Without a "[" both are the whole string. An item with "[" but no "]" at all makes the value an
// error, while a "]" standing too early gives a NULL string and S_OK. An integer has no qualifier
// and is its own value.
TEST_F(GroupPathTest, QualifierAndValueParts) {
  struct Case {
    CComVariant item;
    const char16_t* qualifier;  // Describe
    HRESULT valueHr;
    const char16_t* value;  // Describe
  };
  const std::vector<Case> cases = {
      {CComVariant(u"Region[North]"), u"'Region'", S_OK, u"'North'"},
      {CComVariant(u"Region"), u"'Region'", S_OK, u"'Region'"},
      {CComVariant(u"[North]"), u"null", S_OK, u"'North'"},
      {CComVariant(u"Region["), u"'Region'", E_INVALIDARG, u"empty"},
      {CComVariant(u"Region[]"), u"'Region'", S_OK, u"null"},
      {CComVariant(u"a]b[c"), u"'a]b'", S_OK, u"null"},  // the "]" stands before the "["
      {CComVariant(u"R[x]y]"), u"'R'", S_OK, u"'x'"},
      {CComVariant(7), u"empty", S_OK, u"i4:7"},
      {NullString(), u"null", S_OK, u"null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(Describe(c.item)));
    // The item under test stands at index 1 behind an integer, so a method that ignored its index
    // would answer for the 0 instead.
    CComPtr<IVDMGroupPath> path = Make({CComVariant(0), c.item});
    CComVariant qualifier, value;
    EXPECT_EQ(path->GetQualifierItem(1, &qualifier), S_OK);
    EXPECT_EQ(Describe(qualifier), c.qualifier);
    EXPECT_EQ(path->GetValueItem(1, &value), c.valueHr);
    // Where the call fails, the variant must still be empty, as it was before.
    EXPECT_EQ(Describe(value), c.value);
  }
}

// The indexes -1 and 2 lie just outside the valid range 0 to 1 of a path with two items.
TEST_F(GroupPathTest, BadIndexesNegativeCapacitiesAndNullPointers) {
  CComPtr<IVDMGroupPath> path = Make({CComVariant(u"a"), CComVariant(u"b")});
  for (LONG bad : {-1, 2}) {
    CComVariant out(u"untouched");
    EXPECT_EQ(path->get_Item(bad, &out), E_INVALIDARG);
    EXPECT_EQ(path->GetQualifierItem(bad, &out), E_INVALIDARG);
    EXPECT_EQ(path->GetValueItem(bad, &out), E_INVALIDARG);
    // The three failed reads must leave the caller's variant as it was.
    EXPECT_EQ(Describe(out), u"'untouched'");
    EXPECT_EQ(path->Remove(bad), E_INVALIDARG);
  }
  EXPECT_EQ(path->EnsureCapacity(-1), E_INVALIDARG);
  // A capacity below the present count is accepted and cuts nothing off; the check of both items
  // further down confirms it.
  EXPECT_EQ(path->EnsureCapacity(0), S_OK);
  EXPECT_EQ(path->EnsureCapacity(100), S_OK);
  EXPECT_EQ(path->get_Item(0, nullptr), E_POINTER);
  EXPECT_EQ(path->GetQualifierItem(0, nullptr), E_POINTER);
  EXPECT_EQ(path->GetValueItem(0, nullptr), E_POINTER);
  EXPECT_EQ(path->get_Count(nullptr), E_POINTER);
  EXPECT_EQ(path->get_ByValue(nullptr), E_POINTER);
  EXPECT_EQ(Describe(path), u"'a' 'b'");
  // The reserved methods of a path report E_NOTIMPL, whereas those of group options return S_OK.
  EXPECT_EQ(path->reserved1(), E_NOTIMPL);
  EXPECT_EQ(path->reserved10(), E_NOTIMPL);
}

TEST_F(GroupPathTest, RemoveShiftsTheLaterItemsAndRemoveAllKeepsTheFlag) {
  CComPtr<IVDMGroupPath> path = Make({CComVariant(u"a"), CComVariant(2), CComVariant(u"c")}, true);
  // The integer moves from index 1 to 0 and 'c' from 2 to 1, so a caller that removes while
  // counting upwards would skip items.
  ASSERT_EQ(path->Remove(0), S_OK);
  EXPECT_EQ(Describe(path), u"i4:2 'c'");
  ASSERT_EQ(path->RemoveAll(), S_OK);
  EXPECT_EQ(Describe(path), u"");
  EXPECT_EQ(ByValue(path), VARIANT_TRUE);
  // Any non-zero flag is stored as VARIANT_TRUE.
  ASSERT_EQ(path->put_ByValue(5), S_OK);
  EXPECT_EQ(ByValue(path), VARIANT_TRUE);
}

TEST_F(GroupPathTest, CopyAndCompare) {
  CComPtr<IVDMGroupPath> source = Make({CComVariant(u"Region[North]"), CComVariant(3)}, true);
  CComPtr<IVDMGroupPath> target = Make({CComVariant(u"x")});
  // The copy replaces and does not append: 'x' is gone and the target's FALSE flag becomes the
  // source's TRUE.
  ASSERT_EQ(source->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Describe(target), u"'Region[North]' i4:3");
  EXPECT_EQ(ByValue(target), VARIANT_TRUE);
  CComPtr<IVDMGroupPath> clone;
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &clone), S_OK);
  EXPECT_TRUE(totaller_test::Equal<IVDMGroupPath>(clone, source));

  struct Case {
    std::vector<CComVariant> a, b;
    bool byValueA, byValueB;
    bool equal;
  };
  // Integers compare by value across types, so short 5 equals long 5. Strings compare
  // case-sensitively, and a NULL string differs from an empty one. The number of items and the
  // flag count too, even when the items agree.
  const std::vector<Case> cases = {
      {{CComVariant(short{5})}, {CComVariant(5)}, false, false, true},
      {{NullString()}, {CComVariant(u"")}, false, false, false},
      {{CComVariant(u"a")}, {CComVariant(u"A")}, false, false, false},
      {{CComVariant(u"a")}, {CComVariant(u"a"), CComVariant(u"b")}, false, false, false},
      {{CComVariant(u"a")}, {CComVariant(u"a")}, true, false, false},
      {{}, {}, true, true, true},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMGroupPath> a = Make(c.a, c.byValueA);
    CComPtr<IVDMGroupPath> b = Make(c.b, c.byValueB);
    EXPECT_EQ(totaller_test::Equal<IVDMGroupPath>(a, b), c.equal) << Narrow(Describe(a)) << " / " << Narrow(Describe(b));
  }
}

TEST_F(GroupPathTest, TheNullPathCountsMinusOneEqualsEveryPathAndDoesNothingElse) {
  CComPtr<IVDMGroupPath> null = Create<IVDMGroupPath>(CLSID_NullGroupPath);
  // Starts at 0 so that the -1 has to come from the call.
  LONG count = 0;
  ASSERT_EQ(null->get_Count(&count), S_OK);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(null->get_Count(nullptr), E_POINTER);
  CComVariant v;
  CComBSTR text;
  VARIANT_BOOL flag = VARIANT_FALSE;
  // The results are gathered first and checked in one loop, so a failure names the position in
  // this list, counted from zero: call 1 is Add and call 4 is Remove.
  const std::vector<HRESULT> calls = {
      null->get_Item(0, &v),         null->Add(CComVariant(1)),     null->ToString(&text),
      null->FromString(CComBSTR(u"/a")), null->Remove(0),           null->RemoveAll(),
      null->EnsureCapacity(1),       null->GetQualifierItem(0, &v), null->GetValueItem(0, &v),
      null->put_ByValue(VARIANT_TRUE), null->get_ByValue(&flag),    null->reserved1(),
      null->reserved10(),
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], E_NOTIMPL) << "call " << i;

  CComPtr<IVDMGroupPath> path = Make({CComVariant(u"a")}, true);
  // The comparison is not symmetric. The null path, asked first, accepts a path with one item;
  // that path, asked about the null path, says no. Swapping the arguments changes the answer.
  EXPECT_TRUE(totaller_test::Equal<IVDMGroupPath>(null, path));
  EXPECT_FALSE(totaller_test::Equal<IVDMGroupPath>(path, null));
  // A path copied into the null path fails at its RemoveAll; the reverse changes nothing.
  EXPECT_EQ(path->CopyTo(null, VARIANT_TRUE), E_NOTIMPL);
  EXPECT_EQ(null->CopyTo(path, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Describe(path), u"'a'");
  EXPECT_EQ(ByValue(path), VARIANT_TRUE);

  CComPtr<IVDMGroupPath> clone;
  // Cloning gives another null path and not an empty ordinary one, as the class name and the count
  // of -1 show.
  ASSERT_EQ(null->Clone(VARIANT_TRUE, &clone), S_OK);
  CComBSTR name;
  ASSERT_EQ(clone->get_ClassName(&name), S_OK);
  EXPECT_EQ(Text(name), u"TalveroReports.NullGroupPath");
  ASSERT_EQ(clone->get_Count(&count), S_OK);
  EXPECT_EQ(count, -1);
}

// Reaches the same methods through IDispatch alone, by name and with variants, as a scripting
// language does.
TEST_F(GroupPathTest, AScriptClientFillsAndReadsThePathByName) {
  CComPtr<IVDMGroupPath> path = Make();
  CComPtr<IDispatch> script = totaller_test::As<IDispatch>(path);
  ASSERT_TRUE(script);
  auto id = [&](const char16_t* name) {
    // GetIDsOfNames takes non-const strings, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID dispid = DISPID_UNKNOWN;
    EXPECT_EQ(script->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK) << Narrow(name);
    return dispid;
  };
  // The arguments come by value, so Invoke gets a writable array that lives until the call
  // returns. DISPPARAMS expects arguments last to first; the calls here pass at most one, but a
  // call with more would have to reverse them.
  auto call = [&](const char16_t* name, WORD flags, std::vector<CComVariant> args, CComVariant* result) {
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return script->Invoke(id(name), IID_NULL, 0, flags, &params, result, nullptr, nullptr);
  };

  CComVariant ignored;
  ASSERT_EQ(call(u"FromString", DISPATCH_METHOD, {CComVariant(u"byval:/Region[North]/City[Oslo]")}, &ignored), S_OK);
  CComVariant text, item, count, byValue;
  ASSERT_EQ(call(u"ToString", DISPATCH_METHOD, {}, &text), S_OK);
  // The type is asserted before the string is read, because bstrVal shares its storage with the
  // other variant members.
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(Text(text.bstrVal), u"byval:/Region[North]/City[Oslo]");
  ASSERT_EQ(call(u"Item", DISPATCH_PROPERTYGET, {CComVariant(1)}, &item), S_OK);
  EXPECT_EQ(Describe(item), u"'City[Oslo]'");
  ASSERT_EQ(call(u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(Describe(count), u"i4:2");
  ASSERT_EQ(call(u"ByValue", DISPATCH_PROPERTYGET, {}, &byValue), S_OK);
  ASSERT_EQ(byValue.vt, VT_BOOL);
  EXPECT_EQ(byValue.boolVal, VARIANT_TRUE);
  CComVariant bad;
  // Any failure will do here: Invoke may report an error of the method under a code of its own.
  // The text is refused for the empty item after its last slash.
  EXPECT_TRUE(FAILED(call(u"FromString", DISPATCH_METHOD, {CComVariant(u"/a/")}, &bad)));
}

}  // namespace
