// Helpers shared by the sources of the COM runtime; not part of the platform's interface.
#pragma once

#include "com/utf.h"

#include <string>
#include <string_view>

#include "com/com.h"

namespace qx_rt {

// Size of one element of a safe array (or of the value a VARIANT holds) of type vt; 0 when vt
// is not a type an array or VARIANT may hold.
ULONG ElementSize(VARTYPE vt);

// True when vt (with its VT_ARRAY/VT_BYREF flags) is a valid VARIANT type.
bool IsValidVariantType(VARTYPE vt);

// UTF-16 <-> UTF-8. Invalid sequences become U+FFFD.
using qx::ToUtf8;
using qx::ToUtf16;

// Folds the letters A to Z to lower case and leaves every other character as it is: the case
// rule of registry keys, value names and resource types.
std::u16string FoldAscii(std::u16string_view s);

// The registry reads the calling thread makes while one of these lives see the file as it was
// at the first of them: the file is looked at once instead of at every call. For a short run
// of reads that belong together (one class lookup), never for a thread's whole life.
class RegistryReadScope {
 public:
  RegistryReadScope() noexcept;
  ~RegistryReadScope();
  RegistryReadScope(const RegistryReadScope&) = delete;
  RegistryReadScope& operator=(const RegistryReadScope&) = delete;
};

inline std::u16string_view View(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

}  // namespace qx_rt
