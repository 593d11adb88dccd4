/*
 * Streams a map of condition formulas keyed by LONG ids, one item element per formula. Reading is
 * spread over callbacks: Reset empties the map, StartElement forgets the pending id at each new
 * item, and Value takes the id from the key string and then files the formula object under it. The
 * pending id is kept in the LONG behind second, because these methods are const and the serializer
 * holds no reading state itself. A key must therefore arrive before the value of its item.
 */
#include "datadef/saxenum2conditionformulamapserializer.h"

#include <string>
#include <string_view>

#include "foundation/enumxmltag.h"

namespace _sax_util {

namespace {

const _xml_util::CEnumXmlTag& TagMapOf(const void* tagMap) {
  if (tagMap == nullptr) RaiseUnexpected();
  return *static_cast<const _xml_util::CEnumXmlTag*>(tagMap);
}

// The cast itself tests nothing, so each caller first passes second through MapOf or CheckMap.
LONG& PendingIdOf(void* second) { return *static_cast<LONG*>(second); }

// Whether path is the item element itself ("Formula", or "outer/Formula").
bool IsItemPath(const KeyValueItemName& parts, LPCOLESTR path) {
  std::u16string item;
  if (!parts.outer.empty()) {
    item.append(parts.outer);
    item.push_back(u'/');
  }
  item.append(parts.item);
  // The null test comes first because a string view must not be built from a null pointer.
  return path != nullptr && std::u16string_view(path) == item;
}

}  // namespace

void CSAXEnum2ConditionFormulaMapSerializer::WriteEntries(LPCOLESTR name, LONG2ConditionFormulaMap& map,
                                                          ITVXmlWriter* writer, void* writerArgument,
                                                          const void* tagMap) {
  const _xml_util::CEnumXmlTag& ids = TagMapOf(tagMap);
  if (writer == nullptr) RaiseUnexpected();
  const KeyValueItemName parts = SplitName(name);
  // Each part needs its own null-terminated copy for c_str(): within "Formula/[ID,Value]" the item
  // name is followed by a slash, not by a terminator.
  const std::u16string outer(parts.outer), item(parts.item), key(parts.key), value(parts.value);
  if (!outer.empty()) CheckWriter(writer->StartElement(outer.c_str(), writerArgument, nullptr));
  for (const auto& [id, formula] : map) {
    // This is tested before StartElement, so a skipped entry leaves no empty item element behind.
    CComPtr<ITVXmlSerialize> serializable = detail::SerializableOf(formula);
    if (!serializable) continue;
    CComBSTR text;
    const HRESULT hr = _xml_util::ValueToText(ids, id, &text);
    if (FAILED(hr)) _com_issue_error(hr);
    CheckWriter(writer->StartElement(item.c_str(), writerArgument, nullptr));
    CheckWriter(writer->WriteString(key.c_str(), text.m_str, writerArgument, 0));
    CheckWriter(writer->WriteObject(value.c_str(), serializable, writerArgument, 0));
    CheckWriter(writer->EndElement(item.c_str(), writerArgument));
  }
  if (!outer.empty()) CheckWriter(writer->EndElement(outer.c_str(), writerArgument));
}

void CSAXEnum2ConditionFormulaMapSerializer::Reset(LPCOLESTR, void* member, MemberKind kind, void* second) const {
  MapOf(member, kind, second).clear();
  PendingIdOf(second) = kNoPendingId;
}

void CSAXEnum2ConditionFormulaMapSerializer::StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes*,
                                                          void* member, MemberKind kind, void* second,
                                                          LONG* code) const {
  if (code == nullptr || entryName == nullptr || path == nullptr) RaiseUnexpected();
  CheckMap(member, kind, second);
  if (IsItemPath(SplitName(entryName), path)) {
    // Without this, an item that has a key but no value would pass its id on to the next item,
    // whose formula could then be filed under the wrong key.
    PendingIdOf(second) = kNoPendingId;
    *code = SaxValueCode::kNone;
    return;
  }
  *code = CodeOf(entryName, path);
}

void CSAXEnum2ConditionFormulaMapSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void* second,
                                                   const void* value, LONG code, const void* tagMap) const {
  LONG2ConditionFormulaMap& map = MapOf(member, kind, second);
  const _xml_util::CEnumXmlTag& ids = TagMapOf(tagMap);
  LONG& pending = PendingIdOf(second);
  if (code == SaxValueCode::kString) {
    LONG id = 0;
    // An unknown text also overwrites an id read earlier in the same item, so the formula that
    // follows is skipped and not filed under the older id.
    pending = _xml_util::FindTextValue(ids, static_cast<LPCOLESTR>(value), &id) ? id : kNoPendingId;
    return;
  }
  if (code != SaxValueCode::kObject) RaiseUnexpected();
  if (pending == kNoPendingId) return;
  CComPtr<IVDMDataConditionFormula> formula =
      detail::QueryOrNull<IVDMDataConditionFormula>(static_cast<IUnknown*>(const_cast<void*>(value)));
  // If two items both name id 0, the formula of the first one stays. The pending id is left set
  // here, and the next item start clears it.
  if (!formula || map.count(pending) != 0) return;
  try {
    map.emplace(pending, std::move(formula));
  } catch (const std::bad_alloc&) {
    _com_issue_error(E_OUTOFMEMORY);
  }
  pending = kNoPendingId;
}

}  // namespace _sax_util
