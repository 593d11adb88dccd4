/*
 * Pins down the memory layout and ownership rules of BSTR: a byte count in front of the text, a
 * terminator behind it, and lengths that come from the count rather than from a search for NUL.
 * Null, empty, binary and self-overlapping inputs are covered. Each test frees what it allocates.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/com.h"

namespace {

// Reads the four bytes in front of the text, so b must not be null.
DWORD PrefixOf(BSTR b) {
  DWORD v;
  std::memcpy(&v, reinterpret_cast<const char*>(b) - 4, 4);
  return v;
}

TEST(Bstr, LayoutIsLengthPrefixTextAndNul) {
  BSTR b = SysAllocString(u"h\u00e9llo");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  // The accented letter is a single UTF-16 unit, so 5 units make 10 bytes.
  EXPECT_EQ(SysStringByteLen(b), 10u);
  EXPECT_EQ(PrefixOf(b), 10u);
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(std::u16string(b), u"h\u00e9llo");
  SysFreeString(b);
}

TEST(Bstr, NullIsAValidEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);  // must not crash

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);  // an empty string is not NULL
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(Bstr, LengthCountsEmbeddedNuls) {
  const OLECHAR text[] = {u'a', 0, u'b', u'c'};
  BSTR b = SysAllocStringLen(text, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[3], u'c');
  EXPECT_EQ(b[4], 0);
  SysFreeString(b);

  // Without a source the text is allocated, NUL-terminated, for the caller to fill.
  BSTR blank = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[3], 0);
  SysFreeString(blank);
}

TEST(Bstr, ByteLengthMayBeOdd) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // 3 bytes / 2 rounds down to 1.
  EXPECT_EQ(SysStringLen(b), 1u);  // whole characters only
  EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
  // Two zero bytes follow even an odd length, at offsets 3 and 4.
  EXPECT_EQ(reinterpret_cast<const char*>(b)[3], 0);
  EXPECT_EQ(reinterpret_cast<const char*>(b)[4], 0);
  SysFreeString(b);
}

TEST(Bstr, ReAllocReplacesAndAcceptsItsOwnText) {
  BSTR b = SysAllocString(u"hello world");
  ASSERT_TRUE(SysReAllocString(&b, u"bye"));
  EXPECT_EQ(std::u16string(b), u"bye");
  EXPECT_EQ(SysStringLen(b), 3u);

  // The source may lie inside the string being replaced.
  BSTR c = SysAllocString(u"hello world");
  // c + 6 points at "world" inside the old string, so its text must be copied before that string
  // is freed.
  ASSERT_TRUE(SysReAllocStringLen(&c, c + 6, 5));
  EXPECT_EQ(std::u16string(c), u"world");
  EXPECT_EQ(SysStringLen(c), 5u);

  // A null source leaves an allocated empty string, unlike SysAllocString, which returns null for
  // it.
  ASSERT_TRUE(SysReAllocString(&c, nullptr));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SysStringLen(c), 0u);
  SysFreeString(c);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  SysFreeString(b);
}

}  // namespace
