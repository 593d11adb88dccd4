// DMBstr operations and the DMBstrBuffer builder.
#include <gtest/gtest.h>

#include <string>

#include "atl/atlbase.h"
#include "foundation/dmbstr_x.h"
#include "foundation/dmbstrbuffer_x.h"
#include "support/sassert.h"

namespace {

// A BSTR's text for comparisons; "<NULL>" for NULL.
std::u16string Text(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(u"<NULL>"); }
// Takes over the BSTR: copies the text first, then frees it. For results the caller owns; NULL may
// be passed, since SysFreeString ignores it.
std::u16string Take(BSTR b) {
  std::u16string t = Text(b);
  SysFreeString(b);
  return t;
}

// Option 0 compares exactly and 1 ignores case, beyond ASCII too, as the umlaut row shows. NULL
// and an empty text count as equal in either order, but NULL never equals a text with content.
TEST(DMBstrTest, IsEqual) {
  CComBSTR empty(u"");
  CComBSTR abc(u"Abc");
  struct Case {
    const OLECHAR* a;
    const OLECHAR* b;
    int option;
    bool equal;
  } cases[] = {
      {nullptr, nullptr, 0, true},       {nullptr, empty, 0, true},      {empty, nullptr, 0, true},
      {nullptr, empty, 1, true},         {empty, nullptr, 1, true},      {nullptr, u"a", 0, false},
      {u"a", nullptr, 1, false},         {abc, u"aBC", 1, true},         {abc, u"aBC", 0, false},
      {abc, u"Abc", 0, true},            {abc, abc, 0, true},            {u"Abc", u"Abcd", 1, false},
      {u"\u00c4pfel", u"\u00e4PFEL", 1, true}, {u"a", u"b", 1, false},
  };
  for (const Case& k : cases) {
    // The row number is a pointer difference, which works only because k is a reference into the
    // array; a copy would give nonsense.
    SCOPED_TRACE(testing::Message() << "case " << (&k - cases) << " option " << k.option);
    EXPECT_EQ(k.equal, DMBstr::IsEqual(k.a, k.b, k.option));
  }
}

TEST(DMBstrTest, IsEqualWithAnUnknownOptionAssertsAndIgnoresCase) {
  // The capture records assertions raised while it is in scope, so the test can read their text
  // and file afterwards.
  VUDar400::SAssertCapture capture;
  EXPECT_TRUE(DMBstr::IsEqual(u"Abc", u"aBC", 7));
  // Fatal on purpose: the lines below read the first record, which must exist.
  ASSERT_EQ(1u, capture.Count());
  EXPECT_EQ("options == caseSensitive || options == caseInsensitive", capture.Records()[0].expression);
  EXPECT_EQ("dmbstr_x.cpp", capture.Records()[0].sourceFile);
}

// An offset at or past the end is asserted but still gets an answer. For "abc" with an empty
// prefix at offset 3 the condition 3 > 3 fails, so it asserts, yet the empty prefix matches and
// the result is true. Offset 0 is exempt, which keeps the empty text silent.
TEST(DMBstrTest, StartsWithNeverReadsOutsideTheText) {
  struct Case {
    const OLECHAR* text;
    const OLECHAR* prefix;
    int offset;
    bool result;
    const char* assertion;  // expected assertion text, or NULL
  } cases[] = {
      {u"abcdef", u"abc", 0, true, nullptr},
      {u"abcdef", u"cd", 2, true, nullptr},
      {u"abcdef", u"cdx", 2, false, nullptr},
      {u"abc", u"abcd", 0, false, nullptr},  // prefix longer than the text
      {u"abc", u"", 1, true, nullptr},
      {u"abc", nullptr, 0, true, nullptr},
      {nullptr, u"a", 0, false, nullptr},
      {u"", u"", 0, true, nullptr},
      {u"abc", u"", 3, true, "nOffset == 0 || wcslen(pwsStr) > (size_t)nOffset"},
      {u"abc", u"c", 4, false, "nOffset == 0 || wcslen(pwsStr) > (size_t)nOffset"},
      {u"abc", u"a", 1000000, false, "nOffset == 0 || wcslen(pwsStr) > (size_t)nOffset"},
      {u"abc", u"a", -1, false, "nOffset >= 0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << k.offset);
    // Created anew for each row, so no row sees the assertions of the one before.
    VUDar400::SAssertCapture capture;
    EXPECT_EQ(k.result, DMBstr::StartsWith(k.text, k.prefix, k.offset));
    if (k.assertion != nullptr) EXPECT_TRUE(capture.Saw(k.assertion));
    else EXPECT_EQ(0u, capture.Count());
  }
  EXPECT_TRUE(DMBstr(u"hello").StartsWith(u"llo", 2));
}

// The end index is exclusive, and only -1 means "to the end"; -5 is refused. An end past the text
// is not clipped: 0..4 of "abc" gives NULL. An empty range gives NULL as well, never an empty
// string.
TEST(DMBstrTest, Substring) {
  struct Case {
    const OLECHAR* text;
    int start;
    int end;
    std::u16string result;
  } cases[] = {
      {u"abc", 1, -1, u"bc"},       {u"abc", 3, -1, u"<NULL>"}, {u"abc", 0, 4, u"<NULL>"},
      {u"abc", 1, 2, u"b"},         {u"abc", 0, 3, u"abc"},     {u"abc", 2, 2, u"<NULL>"},
      {u"abc", 2, 1, u"<NULL>"},    {u"abc", -1, -1, u"<NULL>"}, {u"abc", -1, 2, u"<NULL>"},
      {u"abc", 0, -5, u"<NULL>"},   {u"abc", 1000, 2000, u"<NULL>"}, {u"", 0, -1, u"<NULL>"},
      {nullptr, 0, -1, u"<NULL>"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.start << ".." << k.end);
    // Some rows assert by design. The capture takes those, and the loop judges the results alone.
    VUDar400::SAssertCapture quiet;
    EXPECT_EQ(k.result, Take(DMBstr::Substring(k.text, k.start, k.end)));
  }
  VUDar400::SAssertCapture capture;
  // Both calls return NULL, as the table above shows, so dropping the results leaks nothing.
  DMBstr::Substring(nullptr, 0, -1);
  DMBstr::Substring(u"abc", 2, 1);
  EXPECT_TRUE(capture.Saw("bsBuf != NULL"));
  EXPECT_TRUE(capture.Saw("nEndIndex == -1 || nEndIndex > nStartIndex"));
  // Mid is Substring of the held text.
  EXPECT_EQ(u"bc", Text(const_cast<BSTR>(DMBstr(u"abc").Mid(1).c_str())));
  // The second argument is an end index and not a length: 1..1 is empty and gives NULL, where a
  // length of 1 would give "b".
  EXPECT_TRUE(DMBstr(u"abc").Mid(1, 1).IsNull());
}

// The result counts from the start of the text, not from the start index: "b" searched from 2 in
// "abcb" is found at 3. A negative start counts as 0.
TEST(DMBstrTest, FindAndFindChar) {
  struct Case {
    const OLECHAR* text;
    const OLECHAR* needle;
    int from;
    int result;
  } cases[] = {
      {u"abcb", u"b", 2, 3},  {u"abcb", u"b", 0, 1},   {nullptr, u"b", 0, -1}, {u"", u"b", 0, -1},
      {u"abcb", u"x", 0, -1}, {u"abcb", u"b", -7, 1},  {u"abcb", u"cb", 1, 2}, {u"abcb", u"b", 4, -1},
      {u"abcb", u"b", 5, -1}, {u"abcb", u"bcbx", 0, -1}, {u"abcb", u"b", 1000000, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "from " << k.from);
    VUDar400::SAssertCapture quiet;
    EXPECT_EQ(k.result, DMBstr(k.text).Find(k.needle, k.from));
  }
  VUDar400::SAssertCapture capture;
  // Only a start beyond the length asserts: 3 against a length of 2 here. A start equal to the
  // length just finds nothing.
  EXPECT_EQ(-1, DMBstr(u"ab").Find(u"a", 3));
  EXPECT_TRUE(capture.Saw("length() >= nFromIndex"));
  EXPECT_EQ("dmbstr_x.h", capture.Records()[0].sourceFile);

  EXPECT_EQ(3, DMBstr(u"abcb").FindChar(u'b', 2));
  EXPECT_EQ(-1, DMBstr(u"abcb").FindChar(u'b', 4));
  EXPECT_EQ(-1, DMBstr(u"abcb").FindChar(u'x'));
  EXPECT_EQ(-1, DMBstr().FindChar(u'a'));
  EXPECT_EQ(0, DMBstr(u"abcb").FindChar(u'a', -3));
}

TEST(DMBstrTest, ValueSemanticsAndLength) {
  DMBstr none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(0, none.length());
  DMBstr a(u"text");
  DMBstr b = a;  // shares the text
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(4, b.length());
  const OLECHAR withNul[] = {u'a', u'b', 0, u'c'};
  // Attach takes over the BSTR allocated here. The string holds four characters, but length()
  // answers 2.
  EXPECT_EQ(2, DMBstr::Attach(SysAllocStringLen(withNul, 4)).length());  // up to the first NUL
  BSTR copy = nullptr;
  EXPECT_EQ(S_OK, a.CopyTo(&copy));
  EXPECT_EQ(u"text", Take(copy));
  // Take has freed the old text, so CopyTo must overwrite the pointer without looking at it.
  EXPECT_EQ(S_OK, none.CopyTo(&copy));
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(E_POINTER, a.CopyTo(nullptr));
  // A default string_view has a null data pointer, yet the result is an empty text, unlike the
  // NULL of a default DMBstr.
  EXPECT_EQ(u"", Text(const_cast<BSTR>(DMBstr(std::u16string_view()).c_str())));
}

TEST(DMBstrTest, Concat) {
  EXPECT_EQ(u"abc", Take(DMBstr::Concat(u"a", u"b", u"c")));
  EXPECT_EQ(u"", Take(DMBstr::Concat(u"")));  // never NULL
  // A NULL after the first piece is skipped silently; only a NULL first piece asserts, and even
  // then the rest is joined.
  EXPECT_EQ(u"ac", Take(DMBstr::Concat(u"a", nullptr, u"c")));
  EXPECT_EQ(u"1234567890abcd", Take(DMBstr::Concat(u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"0",
                                                   u"a", u"b", u"c", u"d")));
  VUDar400::SAssertCapture capture;
  EXPECT_EQ(u"b", Take(DMBstr::Concat(nullptr, u"b")));
  EXPECT_TRUE(capture.Saw("psz1 != NULL"));
}

// Growth follows max(needed, 2 * capacity) + 1, counted in characters; the numbers below trace it.
// Appending nothing allocates nothing, so the capacity stays 0 and CopyTo hands out NULL.
TEST(DMBstrBufferTest, GrowsByTheRuleAndKeepsTheText) {
  DMBstrBuffer buffer;
  // A junk value, so that the check below proves CopyTo wrote NULL.
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(S_OK, buffer.CopyTo(&out));
  EXPECT_EQ(nullptr, out);  // never grown
  EXPECT_EQ(E_POINTER, buffer.CopyTo(nullptr));

  buffer.Append(u"", 0);
  buffer.Append(static_cast<const OLECHAR*>(nullptr));
  EXPECT_EQ(0u, buffer.Capacity());

  buffer.Append(u"abc");
  EXPECT_EQ(4u, buffer.Capacity());  // max(3, 0) + 1
  buffer.Append(u'd');
  EXPECT_EQ(4u, buffer.Capacity());  // fits
  buffer.Append(u'e');
  EXPECT_EQ(9u, buffer.Capacity());  // max(5, 8) + 1
  // Takes only the first three characters: 5 + 3 = 8 fits into 9, so the buffer does not grow.
  buffer.Append(u"fghijklmnopqrstuvwxyz", 3);
  EXPECT_EQ(8u, buffer.Length());
  // max(100, 18) + 1 = 101.
  buffer.EnsureCapacity(100);
  EXPECT_EQ(101u, buffer.Capacity());
  EXPECT_EQ(S_OK, buffer.CopyTo(&out));
  EXPECT_EQ(u"abcdefgh", Take(out));

  buffer.Free();
  EXPECT_EQ(0u, buffer.Capacity());
  EXPECT_EQ(S_OK, buffer.CopyTo(&out));
  EXPECT_EQ(nullptr, out);

  DMBstrBuffer reserved;  // a new buffer starts as an empty text
  reserved.EnsureCapacity(0);
  // max(0, 0) + 1 = 1. Now a buffer exists, so CopyTo gives an empty text instead of NULL.
  EXPECT_EQ(1u, reserved.Capacity());
  EXPECT_EQ(S_OK, reserved.CopyTo(&out));
  EXPECT_EQ(u"", Take(out));
}

TEST(DMBstrBufferTest, TooLargeGrowthRaisesOutOfMemoryAndKeepsTheBuffer) {
  DMBstrBuffer buffer;
  buffer.Append(u"keep");
  try {
    // By the growth rule this asks for 0x80000000 characters, 4 GiB at two bytes each. The request
    // must fail before the old buffer is given up, or "keep" would be lost.
    buffer.EnsureCapacity(0x7FFFFFFFu);
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(E_OUTOFMEMORY, e.Error());
  }
  BSTR out = nullptr;
  EXPECT_EQ(S_OK, buffer.CopyTo(&out));
  EXPECT_EQ(u"keep", Take(out));
}

}  // namespace
