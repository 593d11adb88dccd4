// DMBstrFormat: numbered placeholders and their odd cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "foundation/dmbstrformat_x.h"

namespace {

// Takes ownership of the string and frees it, so the caller must not use it afterwards. A null
// BSTR becomes a visible marker, which keeps it distinct from an empty string.
std::u16string Take(BSTR b) {
  std::u16string t = b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(u"<NULL>");
  SysFreeString(b);
  return t;
}

TEST(DMBstrFormatTest, Placeholders) {
  // Digits are read as one number: %12 with twelve arguments gives the twelfth, and with one
  // argument it stays as written instead of becoming the first argument and a 2. In %%1 the pair
  // of percent signs is consumed first, which leaves %1 as plain text.
  struct Case {
    const OLECHAR* pattern;
    std::vector<const OLECHAR*> args;
    std::u16string result;
  } cases[] = {
      {u"%1 (%2)", {u"x", u""}, u"x ()"},
      {u"%1 (%2)", {u"x", nullptr}, u"x ()"},
      {u"100%%", {}, u"100%"},
      {u"%%1", {u"x"}, u"%1"},
      {u"%3 and %1", {u"a", u"b"}, u"%3 and a"},
      {u"ends with %", {u"a"}, u"ends with %"},
      {u"%", {}, u"%"},
      {u"%0 %x %", {u"a"}, u"%0 %x %"},
      {u"%2%1%2", {u"a", u"b"}, u"bab"},
      {u"%12", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"L"}, u"L"},
      {u"%12", {u"a"}, u"%12"},
      {u"%99999999999999999999", {u"a"}, u"%99999999999999999999"},
      {u"%1%", {u"a"}, u"a%"},
      {u"no placeholders", {u"a"}, u"no placeholders"},
      {u"%f is %1", {u"5"}, u"%f is 5"},
      {u"", {u"a"}, u""},
      {nullptr, {u"a"}, u""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pattern != nullptr ? std::string(k.pattern, k.pattern + std::u16string_view(k.pattern).size())
                                      : std::string("NULL"));
    DMBstrFormat format(k.pattern);
    for (const OLECHAR* a : k.args) format << a;
    BSTR out = nullptr;
    ASSERT_EQ(S_OK, format.Format(&out));
    EXPECT_NE(nullptr, out);  // never NULL, even for an empty result
    EXPECT_EQ(k.result, Take(out));
  }
}

TEST(DMBstrFormatTest, ArgumentsMayHoldPercentSigns) {
  DMBstrFormat format(u"%1-%2");
  // The first argument puts %2 into the result. A second scan would replace it and shrink the
  // doubled sign, giving %%-% instead of the expected %2-%%.
  format << u"%2" << DMBstr(u"%%");
  BSTR out = nullptr;
  ASSERT_EQ(S_OK, format.Format(&out));
  EXPECT_EQ(u"%2-%%", Take(out));  // arguments are not scanned again
  EXPECT_EQ(E_POINTER, format.Format(nullptr));
}

}  // namespace
