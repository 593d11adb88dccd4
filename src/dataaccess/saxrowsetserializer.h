// The serializer of a rowset's "xml" entry on the streaming road: the whole rowset, written as
// the embedded rowset document (with its "MetaData") through the caller's writer. Reset and
// EndElement do nothing. Reading: StartElement answers code 2 for paths under
// "xml/Schema/MetaData" (an object follows) and code 1 for every other, which goes to the
// rowset's streaming reader; Value takes the embedded "MetaData" object.
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/sax_util.h"

namespace _sax_util {

class CSAXRowsetSerializer final : public CSAXElementSerializer {
 public:
  constexpr CSAXRowsetSerializer() noexcept = default;
  // The member is the rowset itself (kind WholeObject); no member or no writer: E_UNEXPECTED.
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Reset(LPCOLESTR, void*, MemberKind, void*) const override {}
  void StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes, void* member, MemberKind kind,
                    void* second, LONG* code) const override;
  void EndElement(LPCOLESTR, LPCOLESTR, void*, MemberKind, void*) const override {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
};

inline constexpr CSAXRowsetSerializer g_SAXRowsetSerializer{};

}  // namespace _sax_util
