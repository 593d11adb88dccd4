// What the examples share: a failed call ends the example with its code, and texts shown as
// UTF-8.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "atl/atlbase.h"
#include "com/com.h"

namespace example {

inline std::string Utf8(BSTR text);

// Ends the program when the call failed, naming the step, the code and the error's description.
inline HRESULT Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    CComPtr<IErrorInfo> info;
    CComBSTR description;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&description);
    std::fprintf(stderr, "%s failed: 0x%08X %s\n", what, static_cast<unsigned>(hr), Utf8(description).c_str());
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
