#include "elementmap.h"

#include "sax_util.h"

namespace {

std::u16string_view ViewOf(LPCOLESTR text) noexcept {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The next part of text cut at any of the separators, empty parts skipped; empty at the end.
std::u16string_view NextPart(std::u16string_view& text, std::u16string_view separators) noexcept {
  while (!text.empty() && separators.find(text.front()) != std::u16string_view::npos) text.remove_prefix(1);
  const size_t end = text.find_first_of(separators);
  std::u16string_view part = text.substr(0, end);
  text.remove_prefix(end == std::u16string_view::npos ? text.size() : end);
  return part;
}

// path == prefix + name, where the prefix is "outer/" (when there is an outer part) "item/".
bool IsItemChildPath(std::u16string_view path, const KeyValueItemName& parts, std::u16string_view name) noexcept {
  if (!parts.outer.empty()) {
    if (!path.starts_with(parts.outer)) return false;
    path.remove_prefix(parts.outer.size());
    if (!path.starts_with(u'/')) return false;
    path.remove_prefix(1);
  }
  if (!path.starts_with(parts.item)) return false;
  path.remove_prefix(parts.item.size());
  if (!path.starts_with(u'/')) return false;
  path.remove_prefix(1);
  return path == name;
}

}  // namespace

bool SplitKeyValueItemName(LPCOLESTR name, KeyValueItemName& parts) noexcept {
  parts = KeyValueItemName{};
  std::u16string_view rest = ViewOf(name);
  // At most three parts: the last keeps whatever follows the second "/".
  std::u16string_view first = NextPart(rest, u"/");
  std::u16string_view second = NextPart(rest, u"/");
  while (!rest.empty() && rest.front() == u'/') rest.remove_prefix(1);
  std::u16string_view third = rest;
  std::u16string_view keyValue;
  if (!third.empty()) {
    parts.outer = first;
    parts.item = second;
    keyValue = third;
  } else if (!second.empty()) {
    parts.item = first;
    keyValue = second;
  } else {
    return false;
  }
  parts.key = NextPart(keyValue, u"[],");
  parts.value = NextPart(keyValue, u"[],");
  return !parts.key.empty() && !parts.value.empty();
}

void SplitContainerName(LPCOLESTR name, std::u16string_view& container, std::u16string_view& item) noexcept {
  const std::u16string_view whole = ViewOf(name);
  const size_t slash = whole.find(u'/');
  if (slash == std::u16string_view::npos) {
    container = std::u16string_view();
    item = whole;
    return;
  }
  container = whole.substr(0, slash);
  item = whole.substr(slash + 1);
  const size_t next = item.find(u'/');
  if (next != std::u16string_view::npos) item = item.substr(0, next);
}

bool ElementNameMatches(LPCOLESTR entryName, std::u16string_view path) noexcept {
  const std::u16string_view name = ViewOf(entryName);
  if (name.empty() || path.empty()) return false;
  // The path names the entry's element or an element above it.
  if (name.starts_with(path) && (name.size() == path.size() || name[path.size()] == u'/')) return true;
  // A key or value element of a key-value item.
  if (name.find(u'[') != std::u16string_view::npos) {
    KeyValueItemName parts;
    if (SplitKeyValueItemName(entryName, parts) &&
        (IsItemChildPath(path, parts, parts.key) || IsItemChildPath(path, parts, parts.value))) {
      return true;
    }
  }
  // An element below the entry's own, for an entry of one element.
  return name.find(u'/') == std::u16string_view::npos && path.size() > name.size() && path.starts_with(name) &&
         path[name.size()] == u'/';
}

namespace {

// Every rule needs the path to begin with the name's first part, so a name that does not start
// with "/" and differs from the path in its first unit (an empty name included) cannot match:
// most entries of a map are passed over by this one comparison.
bool MayMatch(LPCOLESTR name, std::u16string_view path) noexcept { return name[0] == path[0] || name[0] == u'/'; }

// FindElementEntry on a measured, non-empty path.
ElementMatch FindEntry(const ElementMapEntry* map, void* part, std::u16string_view path) noexcept {
  if (map == nullptr) return {};
  for (const ElementMapEntry* entry = map; !entry->IsTerminator(); ++entry) {
    if (entry->IsChain()) {
      const ElementMatch found = FindEntry(entry->chain(), entry->member(part), path);
      if (found) return found;
    } else if (MayMatch(entry->name, path) && ElementNameMatches(entry->name, path)) {
      return ElementMatch{entry, part};
    }
  }
  return {};
}

}  // namespace

ElementMatch FindElementEntry(const ElementMapEntry* map, void* part, LPCOLESTR path) noexcept {
  const std::u16string_view wanted = ViewOf(path);
  return wanted.empty() ? ElementMatch{} : FindEntry(map, part, wanted);
}

void WriteElementMap(const ElementMapEntry* map, void* part, ITVXmlWriter* writer, void* argument) {
  if (map == nullptr) return;
  for (const ElementMapEntry* entry = map; !entry->IsTerminator(); ++entry) {
    if (entry->IsChain()) {
      WriteElementMap(entry->chain(), entry->member(part), writer, argument);
      continue;
    }
    const ElementMatch match{entry, part};
    entry->serializer->Write(entry->name, match.Member(), entry->kind, match.Second(), writer, argument,
                             entry->writeArgument);
  }
}

void ResetElementMap(const ElementMapEntry* map, void* part) {
  if (map == nullptr) return;
  for (const ElementMapEntry* entry = map; !entry->IsTerminator(); ++entry) {
    if (entry->IsChain()) {
      ResetElementMap(entry->chain(), entry->member(part));
      continue;
    }
    const ElementMatch match{entry, part};
    entry->serializer->Reset(entry->name, match.Member(), entry->kind, match.Second());
  }
}
