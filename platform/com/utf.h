// UTF-8 encoding of UTF-16 texts, shared by the platform, the library and the host.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"

namespace qx {

// Appends the UTF-8 form of the code point c. A lone surrogate value (D800-DFFF) gets its own
// three-byte form, so callers that must keep every UTF-16 text can do so.
QX_PLATFORM_API void AppendUtf8(std::string& out, char32_t c);
// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD.
QX_PLATFORM_API std::string ToUtf8(std::u16string_view s);
// UTF-16 of a UTF-8 text; a malformed sequence becomes U+FFFD.
QX_PLATFORM_API std::u16string ToUtf16(std::string_view s);

}  // namespace qx
