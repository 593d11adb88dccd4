// The ProgIDs of the library's own classes: "TalveroReports." followed by the class name.
#pragma once

#include <cstddef>

#include "com/types.h"

namespace quodex {

inline constexpr OLECHAR kLibraryProgIdPrefix[] = u"TalveroReports.";
inline constexpr size_t kLibraryProgIdPrefixLength = sizeof(kLibraryProgIdPrefix) / sizeof(OLECHAR) - 1;

// True when text (length characters, NUL not needed) is the prefix followed by at least one
// character; the letters A to Z of the prefix compare without case, as ProgIDs do.
inline bool IsLibraryProgId(const OLECHAR* text, size_t length) {
  if (text == nullptr || length <= kLibraryProgIdPrefixLength) return false;
  for (size_t i = 0; i < kLibraryProgIdPrefixLength; ++i) {
    OLECHAR a = text[i], b = kLibraryProgIdPrefix[i];
    if (a >= u'a' && a <= u'z') a = static_cast<OLECHAR>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<OLECHAR>(b - u'a' + u'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace quodex
