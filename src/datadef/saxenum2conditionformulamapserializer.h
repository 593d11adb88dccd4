// The streaming serializer of a condition-formula map's own element: the entries of an
// integer-keyed map of formulas, each an item element holding the id as the text of its tag
// map (the entry's argument) and the formula as an object. The entry names the item, key and
// value elements ("Formula/[ID,Value]", optionally below an outer element) and a LONG pending
// id as its second member.
//
// Writing: entries in ascending id; an entry holding NULL (or an object that cannot serialize
// itself) is not written; an id the tag map cannot name is written with an empty key element.
// Reading: the pending id is cleared when the map's element (Reset) and each item element
// start; a key text the tag map knows sets it; a delivered formula is filed under it when the
// id has no entry yet (the first wins), which clears it again. A value without a known id of
// its own item is skipped, as is an object that is not a formula.
#pragma once

#include <limits>
#include <map>

#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/sax_util.h"
#include "quodex_i.h"

namespace _sax_util {

using LONG2ConditionFormulaMap = std::map<LONG, CComPtr<IVDMDataConditionFormula>>;

class CSAXEnum2ConditionFormulaMapSerializer final
    : public CSAXMapOf<CSAXEnum2ConditionFormulaMapSerializer, LONG2ConditionFormulaMap> {
 public:
  // The pending id while no known id of the current item has been read. No id enumeration
  // uses this value.
  static constexpr LONG kNoPendingId = std::numeric_limits<LONG>::min();

  constexpr CSAXEnum2ConditionFormulaMapSerializer() noexcept : CSAXMapOf(SaxValueCode::kObject) {}

  static void WriteEntries(LPCOLESTR name, LONG2ConditionFormulaMap& map, ITVXmlWriter* writer, void* writerArgument,
                           const void* tagMap);
  void Reset(LPCOLESTR name, void* member, MemberKind kind, void* second) const override;
  void StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes, void* member, MemberKind kind,
                    void* second, LONG* code) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* tagMap) const override;
};

inline constexpr CSAXEnum2ConditionFormulaMapSerializer g_SAXEnum2ConditionFormulaMapSerializer{};

}  // namespace _sax_util
