/*
 * Moves class members to XML through an ITVXmlWriter and back through SAX callbacks. A serializer
 * gets the member as an untyped pointer plus a MemberKind, checks the kind and casts. On reading,
 * StartElement answers a code naming the sort of value an element holds, and Value then receives
 * the converted value with its code and stores it. Map serializers also use a second pointer, a
 * text that keeps the key until its value arrives. Wrong kinds, codes and missing pointers raise
 * E_UNEXPECTED, and failures of the writer are raised with their own code.
 */
#include "sax_util.h"

#include <cstring>
#include <string_view>

namespace {

// A NULL text becomes an empty view, so NULL and empty compare as equal. The stored length is
// used, which keeps embedded NUL characters in the comparison.
std::u16string_view ViewOf(const CComBSTR& text) noexcept {
  return text.m_str != nullptr ? std::u16string_view(text.m_str, text.Length()) : std::u16string_view();
}

// Here the length is found by searching for the terminating NUL, so the text must have one.
std::u16string_view ViewOf(LPCOLESTR text) noexcept {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97). Other letters stay as they are, so the
// result does not depend on a locale.
char16_t FoldAscii(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// A copy of a VARIANT; a failure is raised.
void CopyVariant(VARIANT* target, const VARIANT* source) {
  // The copy is made aside before the target is cleared. A failed copy therefore leaves the
  // target's old value, and the source may even belong to what the target holds.
  VARIANT copy;
  ::VariantInit(&copy);
  const HRESULT hr = ::VariantCopy(&copy, source);
  if (FAILED(hr)) _com_issue_error(hr);
  ::VariantClear(target);
  // The bytes take over the ownership of strings, arrays and references, so copy must not be
  // cleared afterwards.
  std::memcpy(target, &copy, sizeof(VARIANT));
}

// A VARIANT holding the object as VT_UNKNOWN (one reference added).
CComVariant UnknownVariant(IUnknown* object) noexcept {
  CComVariant value;
  // The type is VT_UNKNOWN even for a NULL object, which keeps "no object" distinct from an empty
  // VARIANT. The reference added below is released when the CComVariant is destroyed.
  value.vt = VT_UNKNOWN;
  value.punkVal = object;
  if (object != nullptr) object->AddRef();
  return value;
}

// WriteBool with VARIANT_TRUE or VARIANT_FALSE.
void WriteBoolean(ITVXmlWriter* writer, LPCOLESTR name, bool set, void* writerArgument) {
  _sax_util::CheckWriter(writer->WriteBool(name, set ? VARIANT_TRUE : VARIANT_FALSE, writerArgument, 0));
}

// WriteVariant with a copy of the value, cleared after the call.
void WriteVariantCopy(ITVXmlWriter* writer, LPCOLESTR name, const VARIANT& value, void* writerArgument) {
  CComVariant copy;
  // The writer is handed this copy and not the member itself; CComVariant also clears it when the
  // write raises.
  CopyVariant(&copy, &value);
  _sax_util::CheckWriter(writer->WriteVariant(name, copy, writerArgument, 0));
}

}  // namespace

// Orders keys by the user's locale and settles the rest by code units. Texts that the locale
// treats as equal but that differ in their characters thus remain separate keys, and a comparison
// that gives neither less nor greater still ends in a definite order.
bool CComBSTRLess::operator()(const CComBSTR& a, const CComBSTR& b) const noexcept {
  const HRESULT order = ::VarBstrCmp(a.m_str, b.m_str, LOCALE_USER_DEFAULT, 0);
  if (order == VARCMP_LT) return true;
  if (order == VARCMP_GT) return false;
  return ViewOf(a) < ViewOf(b);
}

// Orders texts by code unit after ASCII folding: "Name" and "NAME" are the same key, while "É" and
// "é" are not.
bool CComBSTRCaseInsensitiveLess::operator()(const CComBSTR& a, const CComBSTR& b) const noexcept {
  const std::u16string_view l = ViewOf(a);
  const std::u16string_view r = ViewOf(b);
  const size_t n = l.size() < r.size() ? l.size() : r.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldAscii(l[i]);
    const char16_t y = FoldAscii(r[i]);
    if (x != y) return x < y;
  }
  // All shared positions match, so the shorter text comes first: "ab" sorts before "ABC". Equal
  // lengths give false both ways, which makes the keys equivalent.
  return l.size() < r.size();
}

namespace _sax_util {

void RaiseUnexpected() { _com_issue_error(E_UNEXPECTED); }

void CheckWriter(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

void CSAXElementSerializer::Reset(LPCOLESTR, void*, MemberKind, void*) const {}

void CSAXElementSerializer::EndElement(LPCOLESTR, LPCOLESTR, void*, MemberKind, void*) const {}

// Answers the same code for whatever element is opened, as a scalar has no inner structure to tell
// apart by name or path.
void CSAXScalarSerializer::StartElement(LPCOLESTR, LPCOLESTR, ITVSAXAttributes*, void*, MemberKind, void*,
                                        LONG* code) const {
  if (code == nullptr) RaiseUnexpected();
  *code = m_code;
}

// ------------------------------------------------------------------------------------------
// Booleans

void CSAXBoolSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                               void* writerArgument, const void*) const {
  if (member == nullptr || writer == nullptr) RaiseUnexpected();
  bool set;
  // The kind tells how wide the member is: a one-byte bool or a BOOL. Reading or writing with the
  // wrong one would touch neighbouring bytes or only part of the member.
  if (kind == MemberKind::Int8) {
    set = *static_cast<const bool*>(member);
  } else if (kind == MemberKind::Word) {
    set = *static_cast<const BOOL*>(member) != 0;
  } else {
    RaiseUnexpected();
  }
  WriteBoolean(writer, name, set, writerArgument);
}

void CSAXBoolSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                               LONG code, const void*) const {
  if (member == nullptr || value == nullptr || code != SaxValueCode::kBool) RaiseUnexpected();
  // The parsed value arrives as one byte, and any nonzero byte counts as true.
  const bool set = *static_cast<const BYTE*>(value) != 0;
  if (kind == MemberKind::Int8) {
    *static_cast<bool*>(member) = set;
  } else if (kind == MemberKind::Word) {
    *static_cast<BOOL*>(member) = set ? 1 : 0;
  } else {
    RaiseUnexpected();
  }
}

// Handles VARIANT_BOOL members, which are two bytes wide and so have a kind of their own. Any
// nonzero value is written as true.
void CSAXVBoolSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                void* writerArgument, const void*) const {
  if (kind != MemberKind::Int16 || member == nullptr || writer == nullptr) RaiseUnexpected();
  WriteBoolean(writer, name, *static_cast<const VARIANT_BOOL*>(member) != 0, writerArgument);
}

// Stores VARIANT_TRUE, which is -1 and not 1, so code that compares the member with VARIANT_TRUE
// works after loading.
void CSAXVBoolSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                                LONG code, const void*) const {
  if (kind != MemberKind::Int16 || member == nullptr || value == nullptr || code != SaxValueCode::kBool) {
    RaiseUnexpected();
  }
  *static_cast<VARIANT_BOOL*>(member) = *static_cast<const BYTE*>(value) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
}

// ------------------------------------------------------------------------------------------
// VARIANTs, objects and texts

void CSAXVariantSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                  void* writerArgument, const void*) const {
  // Wide is also the kind that CheckVector accepts, so this test cannot prove that the member is a
  // VARIANT; whoever pairs member and serializer must get that right.
  if (kind != MemberKind::Wide || member == nullptr || writer == nullptr) RaiseUnexpected();
  WriteVariantCopy(writer, name, *static_cast<const VARIANT*>(member), writerArgument);
}

// Accepts a ready VARIANT, which is copied, or an object pointer, which is wrapped. The old value
// is released in both cases.
void CSAXVariantSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                                  LONG code, const void*) const {
  if (kind != MemberKind::Wide || member == nullptr) RaiseUnexpected();
  auto* target = static_cast<VARIANT*>(member);
  if (code == SaxValueCode::kVariant) {
    // Only the VARIANT code needs a value. With the object code NULL is a legal "no object".
    if (value == nullptr) RaiseUnexpected();
    CopyVariant(target, static_cast<const VARIANT*>(value));
  } else if (code == SaxValueCode::kObject) {
    ::VariantClear(target);
    auto* object = static_cast<IUnknown*>(const_cast<void*>(value));
    // A NULL object leaves the member VT_EMPTY from the clearing above, unlike UnknownVariant,
    // which would give VT_UNKNOWN with a NULL pointer.
    if (object != nullptr) {
      target->vt = VT_UNKNOWN;
      target->punkVal = object;
      object->AddRef();
    }
  } else {
    RaiseUnexpected();
  }
}

void CSAXObjectSerializerBase::WriteObject(LPCOLESTR name, IUnknown* object, ITVXmlWriter* writer,
                                           void* writerArgument) {
  // The smart pointer holds the interface for the length of the writer call and releases it even
  // when CheckWriter raises.
  CComPtr<ITVXmlSerialize> serializable = detail::SerializableOf(object);
  CheckWriter(writer->WriteObject(name, serializable, writerArgument, 0));
}

void CSAXAtlBSTRSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                  void* writerArgument, const void*) const {
  if (kind != MemberKind::Word || member == nullptr || writer == nullptr) RaiseUnexpected();
  // The text is passed without a copy, and a NULL member reaches the writer as NULL rather than as
  // an empty text.
  CheckWriter(writer->WriteString(name, static_cast<const CComBSTR*>(member)->m_str, writerArgument, 0));
}

void CSAXAtlBSTRSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                                  LONG code, const void*) const {
  if (kind != MemberKind::Word || member == nullptr || code != SaxValueCode::kString) RaiseUnexpected();
  *static_cast<CComBSTR*>(member) = static_cast<LPCOLESTR>(value);
}

void CSAXAtlEncryptedBSTRSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*,
                                           ITVXmlWriter* writer, void* writerArgument, const void*) const {
  if (kind != MemberKind::Word || member == nullptr || writer == nullptr) RaiseUnexpected();
  // The text is handed over as held in memory; turning it into its encrypted form is left to the
  // writer.
  CheckWriter(writer->WriteEncryptedString(name, static_cast<const CComBSTR*>(member)->m_str, writerArgument, 0));
}

// ------------------------------------------------------------------------------------------
// Enums and flag sets

void CSAXEnumSerializer::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                               void* writerArgument, const void* writeArgument) const {
  // The write argument is required here because it carries the table that maps values to names;
  // without it the number could not be turned into text.
  if (kind != MemberKind::Word || member == nullptr || writer == nullptr || writeArgument == nullptr) {
    RaiseUnexpected();
  }
  LONG value;
  // The member is some enum type and not a LONG, so its bytes are copied instead of being read
  // through a LONG pointer, which C++ aliasing rules do not allow.
  std::memcpy(&value, member, sizeof value);
  CComBSTR text;
  // The text is received in a CComBSTR, so it is freed even if the writer call raises.
  ToText(*static_cast<const _xml_util::CEnumXmlTag*>(writeArgument), value, &text.m_str);
  CheckWriter(writer->WriteString(name, text.m_str, writerArgument, 0));
}

void CSAXEnumSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                               LONG code, const void* argument) const {
  if (kind != MemberKind::Word || member == nullptr || argument == nullptr || code != SaxValueCode::kString) {
    RaiseUnexpected();
  }
  // The member's present value goes along as the fallback. When FromText returns it, storing it
  // back leaves the member unchanged, so a default set before loading survives.
  LONG current;
  std::memcpy(&current, member, sizeof current);
  const LONG read =
      FromText(*static_cast<const _xml_util::CEnumXmlTag*>(argument), static_cast<LPCOLESTR>(value), current);
  std::memcpy(member, &read, sizeof read);
}

void CSAXEnumSerializer::ToText(const _xml_util::CEnumXmlTag& map, LONG value, BSTR* text) const {
  const HRESULT hr = _xml_util::ValueToText(map, value, text);
  if (FAILED(hr)) _com_issue_error(hr);
}

LONG CSAXEnumSerializer::FromText(const _xml_util::CEnumXmlTag& map, LPCOLESTR text, LONG fallback) const {
  return _xml_util::TextToValue(map, text, fallback);
}

// The flag-set form of the conversion: the value goes through FlagsToText instead of ValueToText,
// and a failure is raised in the same way.
void CSAXBitwiseEnumSerializer::ToText(const _xml_util::CEnumXmlTag& map, LONG value, BSTR* text) const {
  const HRESULT hr = _xml_util::FlagsToText(map, value, text);
  if (FAILED(hr)) _com_issue_error(hr);
}

LONG CSAXBitwiseEnumSerializer::FromText(const _xml_util::CEnumXmlTag& map, LPCOLESTR text, LONG fallback) const {
  // Running out of memory is turned into a COM error, so callers that handle _com_error see it as
  // E_OUTOFMEMORY. Other exceptions pass through unchanged.
  try {
    return _xml_util::TextToFlags(map, text, fallback);
  } catch (const std::bad_alloc&) {
    _com_issue_error(E_OUTOFMEMORY);
  }
}

// ------------------------------------------------------------------------------------------
// Vectors

void CSAXVectorSerializerBase::StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes*, void*,
                                            MemberKind, void*, LONG* code) const {
  if (entryName == nullptr || path == nullptr || code == nullptr) RaiseUnexpected();
  // A name without a slash has no container, so each opened element is an item. With "Items/Item",
  // the path "Items" is the container and gets kNone, while "Items/Item" contains a slash and gets
  // the item code.
  if (ViewOf(entryName).find(u'/') == std::u16string_view::npos) {
    *code = m_itemCode;
  } else {
    *code = ViewOf(path).find(u'/') != std::u16string_view::npos ? m_itemCode : SaxValueCode::kNone;
  }
}

void CSAXVectorSerializerBase::OpenContainer(LPCOLESTR name, ITVXmlWriter* writer, void* writerArgument,
                                             std::u16string& container, std::u16string& item) {
  if (name == nullptr) RaiseUnexpected();
  std::u16string_view containerName, itemName;
  SplitContainerName(name, containerName, itemName);
  // The views are copied into strings because the writer needs NUL-terminated names, and a view
  // into the middle of a name does not end in one.
  container.assign(containerName);
  item.assign(itemName);
  // Without a container no outer element is opened. CloseContainer makes the same test, so it must
  // be given the same string for the elements to pair up.
  if (!container.empty()) CheckWriter(writer->StartElement(container.c_str(), writerArgument, nullptr));
}

void CSAXVectorSerializerBase::CloseContainer(const std::u16string& container, ITVXmlWriter* writer,
                                              void* writerArgument) {
  if (!container.empty()) CheckWriter(writer->EndElement(container.c_str(), writerArgument));
}

// Checks what can be checked of an untyped vector member; the element type is not among it and
// rests on the choice of serializer.
void CSAXVectorSerializerBase::CheckVector(const void* member, MemberKind kind) {
  if (kind != MemberKind::Wide || member == nullptr) RaiseUnexpected();
}

void CSAXAtlBSTRVectorSerializer::WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, const CComBSTR& text,
                                            void* writerArgument) {
  CheckWriter(writer->WriteStringItem(itemName, text.m_str, -1, writerArgument, 0));
}

// Called once per item; each call appends, so entries keep document order. The vector is not
// emptied here, and whatever it held before loading stays in front.
void CSAXAtlBSTRVectorSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*,
                                        const void* value, LONG code, const void*) const {
  detail::VectorValue([&] {
    std::vector<CComBSTR>& items = Items(member, kind);
    if (code != SaxValueCode::kString) RaiseUnexpected();
    items.emplace_back(static_cast<LPCOLESTR>(value));
  });
}

void CSAXAtlVariantVectorSerializer::WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, const CComVariant& value,
                                               void* writerArgument) {
  WriteVariantCopy(writer, itemName, value, writerArgument);
}

// Appends one entry per value, with one exception: a NULL object adds nothing, so the vector can
// end up with fewer entries than the document has items.
void CSAXAtlVariantVectorSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*,
                                           const void* value, LONG code, const void*) const {
  detail::VectorValue([&] {
    std::vector<CComVariant>& items = Items(member, kind);
    if (code == SaxValueCode::kVariant) {
      if (value == nullptr) RaiseUnexpected();
      // The entry is finished before the vector is touched, so a failed copy adds nothing. Moving
      // it in avoids a second deep copy.
      CComVariant copy;
      CopyVariant(&copy, static_cast<const VARIANT*>(value));
      items.push_back(std::move(copy));
    } else if (code == SaxValueCode::kObject) {
      auto* object = static_cast<IUnknown*>(const_cast<void*>(value));
      if (object != nullptr) items.push_back(UnknownVariant(object));
    } else {
      RaiseUnexpected();
    }
  });
}

// ------------------------------------------------------------------------------------------
// Maps

KeyValueItemName CSAXMapSerializerBase::SplitName(LPCOLESTR name) {
  KeyValueItemName parts;
  // A name that cannot be split into its parts is raised at once, so callers can use the result
  // without checking it.
  if (!SplitKeyValueItemName(name, parts)) RaiseUnexpected();
  return parts;
}

// Besides the member, a map needs second, the text that remembers the key between two callbacks;
// its absence is as much an error as a missing map.
void CSAXMapSerializerBase::CheckMap(const void* member, MemberKind kind, const void* second) {
  if (kind != MemberKind::Map || member == nullptr || second == nullptr) RaiseUnexpected();
}

// Tells whether a path is the key element, the value element or something else. With outer "Map",
// item "Entry" and key "Key", the prefix is "Map/Entry/": the path "Map/Entry/Key" is the key,
// while "Map", "Map/Entry" and "Map/Entry/Key/X" are other elements.
int CSAXMapSerializerBase::ChildOf(LPCOLESTR entryName, LPCOLESTR path) {
  if (entryName == nullptr || path == nullptr) RaiseUnexpected();
  const KeyValueItemName parts = SplitName(entryName);
  std::u16string prefix;
  if (!parts.outer.empty()) {
    prefix.append(parts.outer);
    prefix.push_back(u'/');
  }
  prefix.append(parts.item);
  // The closing slash makes the item name match as a whole, so "Map/EntryX/Key" is not taken for a
  // child of "Map/Entry".
  prefix.push_back(u'/');
  const std::u16string_view opened = ViewOf(path);
  // The path must be longer than the prefix, so that something remains to compare as the child
  // name.
  if (opened.size() > prefix.size() && opened.starts_with(prefix)) {
    const std::u16string_view child = opened.substr(prefix.size());
    if (child == parts.key) return kKeyElement;
    if (child == parts.value) return kValueElement;
  }
  return kOtherElement;
}

// Keys are always asked for as strings, values with the code set for the map type. The kNone for
// other elements keeps the item and outer elements from being treated as keys or values.
LONG CSAXMapSerializerBase::CodeOf(LPCOLESTR entryName, LPCOLESTR path) const {
  switch (ChildOf(entryName, path)) {
    case kKeyElement: return SaxValueCode::kString;
    case kValueElement: return m_valueCode;
    default: return SaxValueCode::kNone;
  }
}

void CSAXMapSerializerBase::StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes*, void*, MemberKind,
                                         void*, LONG* code) const {
  if (code == nullptr) RaiseUnexpected();
  *code = CodeOf(entryName, path);
}

namespace {

// Stores a VARIANT value (code 7) or an object (code 2, as VT_UNKNOWN) under the key.
template <class Map>
void StoreVariantValue(Map& map, const CComBSTR& key, const void* value, LONG code, bool nullObjectChangesNothing) {
  // The value is built completely before the map is searched, so a bad code or a failed copy
  // leaves the map as it was.
  CComVariant stored;
  if (code == SaxValueCode::kVariant) {
    if (value == nullptr) RaiseUnexpected();
    CopyVariant(&stored, static_cast<const VARIANT*>(value));
  } else if (code == SaxValueCode::kObject) {
    auto* object = static_cast<IUnknown*>(const_cast<void*>(value));
    // The flag decides what a NULL object means: keep the entry as it is, or store VT_UNKNOWN with
    // a NULL pointer.
    if (object == nullptr && nullObjectChangesNothing) return;
    stored = UnknownVariant(object);
  } else {
    RaiseUnexpected();
  }
  // A repeated key replaces the value and keeps the first key text. In a map that ignores case,
  // "Name" followed by "NAME" leaves one entry spelled "Name" with the second value.
  auto found = map.find(key);
  if (found != map.end()) {
    found->second = std::move(stored);
  } else {
    map.emplace(key, std::move(stored));
  }
}

}  // namespace

void CSAXAtlBSTR2VariantMapSerializer::WriteValue(ITVXmlWriter* writer, LPCOLESTR valueName, const CComVariant& value,
                                                  void* writerArgument) {
  WriteVariantCopy(writer, valueName, value, writerArgument);
}

// Each entry takes two calls: the string call stores the key in pending, the next one files its
// value under that key. The key element must therefore come before the value element in the
// document.
void CSAXAtlBSTR2VariantMapSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void* second,
                                             const void* value, LONG code, const void*) const {
  BSTR2VariantMap& map = MapOf(member, kind, second);
  CComBSTR& pending = *static_cast<CComBSTR*>(second);
  // The code alone separates key from value, which works because StoreVariantValue takes only the
  // VARIANT and object codes.
  if (code == SaxValueCode::kString) {
    pending = static_cast<LPCOLESTR>(value);
    return;
  }
  StoreVariantValue(map, pending, value, code, false);
}

// Follows the same key-then-value steps as the case-sensitive map, but a NULL object leaves the
// map unchanged: an existing entry keeps its value and no new one is made.
void CSAXAtlBSTR2VariantNoCaseMapSerializer::Value(LPCOLESTR entryName, LPCOLESTR path, void* member,
                                                   MemberKind kind, void* second, const void* value, LONG code,
                                                   const void*) const {
  if (entryName == nullptr || path == nullptr) RaiseUnexpected();
  BSTR2VariantNoCaseMap& map = MapOf(member, kind, second);
  CComBSTR& pending = *static_cast<CComBSTR*>(second);
  try {
    if (code == SaxValueCode::kString) {
      pending = static_cast<LPCOLESTR>(value);
      return;
    }
    StoreVariantValue(map, pending, value, code, true);
  } catch (const _com_error&) {
    // Passed on as it is, so the original error code is kept instead of becoming the E_FAIL below.
    throw;
  } catch (...) {
    // Turns any other C++ exception, such as a failed allocation in the map, into a COM error.
    _com_issue_error(E_FAIL);
  }
}

void CSAXAtlBSTR2BSTRMapSerializer::WriteValue(ITVXmlWriter* writer, LPCOLESTR valueName, const CComBSTR& value,
                                               void* writerArgument) {
  CheckWriter(writer->WriteString(valueName, value.m_str, writerArgument, 0));
}

// Key and value are both strings in this map, so the code cannot tell Value which one it gets. The
// state of the pending text does that instead, and opening a key element resets it.
void CSAXAtlBSTR2BSTRMapSerializer::StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes*,
                                                 void* member, MemberKind kind, void* second, LONG* code) const {
  if (code == nullptr) RaiseUnexpected();
  CheckMap(member, kind, second);
  // Only the key and value elements hold texts: were the item and outer elements to answer
  // code 3 too, a parser that delivers their (empty) texts would store the last key again
  // with an empty value.
  switch (ChildOf(entryName, path)) {
    case kKeyElement:
      // Whatever text came before the key element is not a key any more.
      static_cast<CComBSTR*>(second)->Empty();
      *code = SaxValueCode::kString;
      return;
    case kValueElement: *code = SaxValueCode::kString; return;
    default: *code = SaxValueCode::kNone; return;
  }
}

// A NULL pending text means that a key is expected, anything else that its value is. For key "a"
// and value "1", the first call sets pending to "a"; the second stores "1" under "a" and empties
// pending for the next pair.
void CSAXAtlBSTR2BSTRMapSerializer::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void* second,
                                          const void* value, LONG code, const void*) const {
  BSTR2BSTRMap& map = MapOf(member, kind, second);
  if (code != SaxValueCode::kString) RaiseUnexpected();
  CComBSTR& pending = *static_cast<CComBSTR*>(second);
  if (pending.m_str == nullptr) {
    // An empty key is still a key: keep a non-NULL text.
    CComBSTR key(static_cast<LPCOLESTR>(value) != nullptr ? static_cast<LPCOLESTR>(value) : u"");
    // Storing NULL for an empty key would make the following value look like a key, hence the
    // empty but non-NULL text.
    pending = std::move(key);
    return;
  }
  // The index operator adds a missing key and overwrites an existing one, so the last of several
  // equal keys wins.
  map[pending] = static_cast<LPCOLESTR>(value);
  // Must follow the store: with the old key still pending, the next text would be taken for
  // another value of it.
  pending.Empty();
}

}  // namespace _sax_util
