// Wide strings of the support library: UTF-16 text in a std::u16string, with the few helpers
// its callers use.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"

namespace VUDar400 {

using SWCharString = std::u16string;
using SString_t = std::u16string;

// The text of a possibly NULL wide C string.
inline std::u16string_view SView(const char16_t* s) { return s != nullptr ? std::u16string_view(s) : std::u16string_view(); }

// Compares ignoring case (simple case folding, per code point): <0, 0 or >0.
QX_PLATFORM_API int SCompareNoCase(std::u16string_view a, std::u16string_view b);

// UTF-8 <-> UTF-16; invalid sequences become U+FFFD.
QX_PLATFORM_API std::string SToUtf8(std::u16string_view s);
QX_PLATFORM_API SWCharString SFromUtf8(std::string_view s);

}  // namespace VUDar400
