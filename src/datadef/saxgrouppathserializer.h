// The serializer of a GroupPath on the streaming road: the whole path travels as its text form
// in one string element. Writing calls the path's ToString; a string value goes to its
// FromString; either failure is raised. Reset leaves the items alone until a text arrives.
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/sax_util.h"

namespace _sax_util {

class CSAXGroupPathSerializer final : public CSAXAtlBSTRSerializer {
 public:
  constexpr CSAXGroupPathSerializer() noexcept = default;
  // The member is the path object itself (kind WholeObject); any other kind is E_UNEXPECTED.
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  // Only a string (code 3) is taken.
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
};

inline constexpr CSAXGroupPathSerializer g_SAXGroupPathSerializer{};

}  // namespace _sax_util
