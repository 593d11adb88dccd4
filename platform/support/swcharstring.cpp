// Wide-string helpers of the support library.
#include "support/swcharstring.h"

#include <unicode/uchar.h>

#include "com/runtime_internal.h"

namespace VUDar400 {

namespace {

// Next code point of s at i (a lone surrogate stands for itself); advances i.
UChar32 NextCodePoint(std::u16string_view s, size_t& i) {
  UChar32 c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i] - 0xDC00);
    ++i;
  }
  return c;
}

}  // namespace

int SCompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const UChar32 ca = u_foldCase(NextCodePoint(a, i), U_FOLD_CASE_DEFAULT);
    const UChar32 cb = u_foldCase(NextCodePoint(b, j), U_FOLD_CASE_DEFAULT);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string SToUtf8(std::u16string_view s) { return qx_rt::ToUtf8(s); }

SWCharString SFromUtf8(std::string_view s) { return qx_rt::ToUtf16(s); }

}  // namespace VUDar400
