// What the examples share: a failed call ends the example with its code, and texts shown as
// UTF-8.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "atl/atlbase.h"
#include "com/com.h"

namespace example {

// Ends the program when the call failed, naming the step and the code.
inline HRESULT Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    std::exit(1);
  }
  return hr;
}

inline std::string Utf8(const char16_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const char32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {  // the examples' texts hold no surrogate pairs
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::string Utf8(BSTR text) { return text != nullptr ? Utf8(text, SysStringLen(text)) : std::string(); }

inline const char* YesNo(VARIANT_BOOL value) { return value == VARIANT_TRUE ? "yes" : "no"; }

}  // namespace example
