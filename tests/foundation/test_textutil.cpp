// Comparing formula texts while ignoring carriage returns.
#include <gtest/gtest.h>

#include "foundation/textutil.h"

namespace {

// Runs pairs of UTF-16 texts through TextEqualSkippingReturns and checks the expected answer for
// each pair in both argument orders, so a comparison that handles leftover text on one side only
// would fail. A null pointer equals another null but not an empty text.
TEST(TextEqualSkippingReturns, Cases) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Case cases[] = {
      {nullptr, nullptr, true},
      {nullptr, u"", false},
      {u"", nullptr, false},
      {u"x", nullptr, false},
      {u"", u"", true},
      {u"", u"\r\r", true},
      {u"abc", u"abc", true},
      {u"abc", u"abC", false},
      {u"abc", u"ab", false},
      {u"ab", u"abc", false},
      {u"a\r\nb", u"a\nb", true},
      {u"\ra\rb\r", u"ab", true},
      {u"ab\r", u"ab\r\r\r", true},
      {u"a\rb", u"a\r\rc", false},
      // Only carriage returns are skipped, not line feeds or blanks.
      {u"a\nb", u"ab", false},
      {u"a b", u"ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, TextEqualSkippingReturns(c.a, c.b));
    EXPECT_EQ(c.equal, TextEqualSkippingReturns(c.b, c.a));
  }
}

// Both arguments are one pointer, so the answer must be true whether the function compares
// addresses first or walks the text.
TEST(TextEqualSkippingReturns, SameTextIsEqual) {
  const char16_t* text = u"if {x} > 1 then\r\n  2";
  EXPECT_TRUE(TextEqualSkippingReturns(text, text));
}

}  // namespace
