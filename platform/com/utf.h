// UTF-8 encoding of UTF-16 texts, shared by the platform, the library and the host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "com/types.h"

namespace qx {

// Appends the UTF-8 form of the code point c. A lone surrogate value (D800-DFFF) gets its own
// three-byte form, so callers that must keep every UTF-16 text can do so.
QX_PLATFORM_API void AppendUtf8(std::string& out, char32_t c);
// Writes the UTF-16 form of the code point c at out (one unit, or a surrogate pair above
// U+FFFF); returns the number of units written.
inline size_t EncodeUtf16(char32_t c, char16_t* out) noexcept {
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}
// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD.
QX_PLATFORM_API std::string ToUtf8(std::u16string_view s);
// UTF-16 of a UTF-8 text; a malformed sequence becomes U+FFFD.
QX_PLATFORM_API std::u16string ToUtf16(std::string_view s);

}  // namespace qx
