/*
 * These tests check the conversion between GUIDs and their braced text in both directions,
 * including case, buffer size, malformed input and null text.
 */
#include <gtest/gtest.h>

#include "com/com.h"

namespace {

constexpr GUID kSample = {0x0123ABCD, 0x4567, 0x89EF, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17}};
constexpr const char16_t* kSampleText = u"{0123ABCD-4567-89EF-A0B1-C2D3E4F50617}";

TEST(Guid, TextIsBracedUpperCase) {
  // 32 hex digits, 4 dashes and 2 braces make 38 characters, and the terminating NUL makes 39, so
  // a buffer of 38 is one short.
  OLECHAR buf[39];
  EXPECT_EQ(StringFromGUID2(kSample, buf, 39), 39);  // characters written, NUL included
  EXPECT_EQ(std::u16string(buf), kSampleText);
  EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);  // too small

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(IID_IDispatch, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{00020400-0000-0000-C000-000000000046}");
  CoTaskMemFree(text);
}

TEST(Guid, ParsesBothCasesAndRoundTrips) {
  GUID g;
  ASSERT_EQ(CLSIDFromString(kSampleText, &g), S_OK);
  EXPECT_TRUE(IsEqualGUID(g, kSample));
  ASSERT_EQ(IIDFromString(u"{0123abcd-4567-89ef-a0b1-c2d3e4f50617}", &g), S_OK);
  EXPECT_TRUE(IsEqualGUID(g, kSample));
}

TEST(Guid, RejectsMalformedTexts) {
  const char16_t* bad[] = {
      u"0123ABCD-4567-89EF-A0B1-C2D3E4F50617",    // no braces
      u"{0123ABCD-4567-89EF-A0B1-C2D3E4F5061}",   // short
      u"{0123ABCD-4567-89EF-A0B1-C2D3E4F506170}", // long
      u"{0123ABCD-4567-89EF-A0B1C-2D3E4F50617}",  // dash misplaced
      u"{0123ABCG-4567-89EF-A0B1-C2D3E4F50617}",  // not hex
  };
  for (const char16_t* text : bad) {
    // Refilled with a nonzero value on each pass, so the last check proves that a failed parse
    // zeroes the output.
    GUID g = kSample;
    EXPECT_EQ(IIDFromString(text, &g), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING);  // not a registered ProgID either
    EXPECT_TRUE(IsEqualGUID(g, GUID_NULL));
  }
  GUID g = kSample;
  // Null text is not an error for CLSIDFromString: it succeeds and yields the null GUID, unlike
  // the malformed texts above.
  EXPECT_EQ(CLSIDFromString(nullptr, &g), S_OK);
  EXPECT_TRUE(IsEqualGUID(g, CLSID_NULL));
}

}  // namespace
