// Element maps: the constant table of a class's persisted members on the streaming road.
//
// Each entry names the element path it answers for, where its member lies in the object, the
// member's kind (its size class), the serializer that writes and reads it (_sax_util, see
// sax_util.h) and what the serializer needs beyond the member (an interface identifier, a tag
// map). A chain entry instead leads to the map of a part of the object (a template level the
// class derives from, or a member structure), whose entries take their place in this map.
//
// A class declares its map inside its own body, in the order of its elements on the road:
//
//   DM_BEGIN_ELEMENT_MAP(CThing)
//     DM_ELEMENT_CHAIN(CThingBase<CThing>)
//     DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
//     DM_ELEMENT_OBJECT(u"Formula", m_formula)
//     DM_ELEMENT_ENUM(u"Kind", m_kind, _xml_util::g_FieldKindEnumMap)
//     DM_ELEMENT_ENTRY(u"Sorts/Sort", m_sorts, _sax_util::g_SAXAtlPtrVectorSerializer<IVDMSort>)
//   DM_END_ELEMENT_MAP()
//
// Members are located through pointers to members (never by byte offsets), and each entry
// checks at compile time that its serializer works on the member's type; the kind is worked
// out from that type. The serializers check the kind again when they run, so that an entry
// built by hand with the wrong kind is refused (E_UNEXPECTED) rather than misread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "atl/atlbase.h"
#include "com/com.h"
#include "internal_i.h"

namespace _sax_util {
class CSAXElementSerializer;
}

// The size class of a persisted member, which every serializer checks. The values are those the
// persistence format gives the classes (1, 2 or 4 for integers and booleans; 4 for enums, flag
// sets, texts and interface pointers; 8 for a double; 12 for a map; 16 for a VARIANT or a
// vector; 0 where the serializer works on the whole object).
enum class MemberKind : int {
  WholeObject = 0,  // the serializer works on the object (or part) itself
  Int8 = 1,         // an 8-bit integer, a one-byte bool
  Int16 = 2,        // a 16-bit integer, a VARIANT_BOOL
  Word = 4,         // a 32-bit integer, enum, flag set or BOOL; a text (CComBSTR); an interface pointer (CComPtr)
  Double = 8,       // a double
  Map = 12,         // a map keyed by texts
  Wide = 16,        // a VARIANT or a vector
};

// The value codes that tie the two sides of the road together: a start-element event answers
// with the code of the value its element holds, and each value event carries its code.
namespace SaxValueCode {
constexpr LONG kNone = 0;     // nothing to read here (unknown element, or a container whose items follow)
constexpr LONG kHandled = 1;  // the element is handled by the member itself; no value follows, its children do
constexpr LONG kObject = 2;   // ObjectValue
constexpr LONG kString = 3;   // StringValue
constexpr LONG kLong = 4;     // LongValue
constexpr LONG kULong = 5;    // ULongValue
constexpr LONG kDouble = 6;   // DoubleValue
constexpr LONG kVariant = 7;  // VariantValue
constexpr LONG kBool = 8;     // BoolValue
constexpr LONG kEncryptedString = 9;  // a scrambled text: the reader unscrambles it and sends StringValue
}  // namespace SaxValueCode

struct ElementMapEntry {
  // The address of a member inside a part of the object (the part is what the map describes).
  using Locator = void* (*)(void* part) noexcept;
  // The map of a chained part.
  using ChainAccessor = const ElementMapEntry* (*)() noexcept;

  LPCOLESTR name = nullptr;  // the element path; NULL in a chain entry and in the terminator
  Locator member = nullptr;  // the member; in a chain entry the chained part
  MemberKind kind = MemberKind::WholeObject;
  Locator second = nullptr;  // a second member the serializer needs (the pending key of a map), or NULL
  const _sax_util::CSAXElementSerializer* serializer = nullptr;  // NULL in a chain entry
  const void* argument = nullptr;       // for reading: an interface identifier, a tag map, or NULL
  const void* writeArgument = nullptr;  // for writing: the same where both are needed, or NULL
  ChainAccessor chain = nullptr;        // in a chain entry only

  constexpr bool IsChain() const noexcept { return chain != nullptr; }
  constexpr bool IsTerminator() const noexcept { return name == nullptr && chain == nullptr; }
};

// An entry found for a path, with the part of the object its locators apply to.
struct ElementMatch {
  const ElementMapEntry* entry = nullptr;
  void* part = nullptr;

  explicit operator bool() const noexcept { return entry != nullptr; }
  void* Member() const noexcept { return entry->member != nullptr ? entry->member(part) : nullptr; }
  void* Second() const noexcept { return entry->second != nullptr ? entry->second(part) : nullptr; }
};

// The parts of a key-value item name "outer/item/[key,value]" (the outer part optional).
struct KeyValueItemName {
  std::u16string_view outer;  // empty when there is none
  std::u16string_view item;
  std::u16string_view key;
  std::u16string_view value;
};

// Splits a key-value item name: the name is cut at "/" into at most three parts, empty parts
// ignored (three: outer, item, rest; two: item, rest); the rest is cut at "[", "]" and "," and
// its first two non-empty parts are the key and value names. False when the name does not
// split that way.
bool SplitKeyValueItemName(LPCOLESTR name, KeyValueItemName& parts) noexcept;

// Splits a container entry name at its first "/" into the container and the item element name
// ("Sorts/Sort"); without a "/" there is no container and the whole name is the item. Only the
// first two parts count ("a/b/c" gives "a" and "b").
void SplitContainerName(LPCOLESTR name, std::u16string_view& container, std::u16string_view& item) noexcept;

// Whether a named entry answers for a path (the rules of FindElementEntry, steps 2 to 4).
bool ElementNameMatches(LPCOLESTR name, std::u16string_view path) noexcept;

// The entry of the map for an element path, and the part its locators apply to. An empty or
// missing path finds nothing. Entries are tried in map order and the first that matches wins:
//   1. a chain entry: the path looked up in the chained map (with the chained part);
//   2. a named entry whose name begins with the path and ends there or goes on with "/" (the
//      path names the entry's element or an element above it: "Items" matches "Items/Item");
//   3. a key-value item entry (its name holds "["): the path is its item prefix followed by the
//      key name or by the value name ("Property/Name" for "Property/[Name,Value]");
//   4. a named entry without "/" whose name the path begins with, followed by "/" (the entry
//      takes the events of the elements below its own: "Fields/Field" for "Fields").
// Comparisons are exact and case-sensitive.
ElementMatch FindElementEntry(const ElementMapEntry* map, void* part, LPCOLESTR path) noexcept;

// Writes every member of the map in map order; a chain entry writes its chained map in its
// place. A failure of a serializer or of the writer is raised as a _com_error and ends the walk.
void WriteElementMap(const ElementMapEntry* map, void* part, ITVXmlWriter* writer, void* argument);

// Resets every member of the map through its serializer (containers are emptied, single
// values left as they are), chained maps included.
void ResetElementMap(const ElementMapEntry* map, void* part);

// ------------------------------------------------------------------------------------------
// Building entries

namespace element_map_detail {

template <class T>
struct IsStdVector : std::false_type {};
template <class T, class A>
struct IsStdVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStdMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsStdMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsComPtr : std::false_type {};
template <class T>
struct IsComPtr<CComPtr<T>> : std::true_type {};

template <class T>
struct AlwaysFalse : std::false_type {};

// The kind of a member of type M.
template <class M>
constexpr MemberKind KindOf() noexcept {
  if constexpr (std::is_same_v<M, double>) {
    return MemberKind::Double;
  } else if constexpr (std::is_same_v<M, VARIANT> || std::is_base_of_v<VARIANT, M> || IsStdVector<M>::value) {
    return MemberKind::Wide;
  } else if constexpr (IsStdMap<M>::value) {
    return MemberKind::Map;
  } else if constexpr (std::is_same_v<M, CComBSTR> || IsComPtr<M>::value) {
    return MemberKind::Word;
  } else if constexpr ((std::is_integral_v<M> || std::is_enum_v<M>) && sizeof(M) == 1) {
    return MemberKind::Int8;
  } else if constexpr ((std::is_integral_v<M> || std::is_enum_v<M>) && sizeof(M) == 2) {
    return MemberKind::Int16;
  } else if constexpr ((std::is_integral_v<M> || std::is_enum_v<M>) && sizeof(M) == 4) {
    return MemberKind::Word;
  } else {
    static_assert(AlwaysFalse<M>::value, "this member type has no kind on the streaming road");
    return MemberKind::WholeObject;
  }
}

template <class T, class P>
struct MemberTypeOf;
template <class T, class M, class C>
struct MemberTypeOf<T, M C::*> {
  using type = M;
};

// The member P of the part T, seen as As (a base of the member's type, or the type itself).
template <class T, auto P, class As>
void* LocateMember(void* part) noexcept {
  As* member = std::addressof(static_cast<T*>(part)->*P);
  return member;
}

// The part itself, for a serializer that works on the whole object.
template <class T>
void* LocateWhole(void* part) noexcept {
  return static_cast<T*>(part);
}

// A base class of the part (a template level with a map of its own).
template <class T, class Base>
void* LocateBase(void* part) noexcept {
  return static_cast<Base*>(static_cast<T*>(part));
}

}  // namespace element_map_detail

// An entry for the member P of class T with serializer S (its process-wide instance).
template <class T, auto P, class S>
constexpr ElementMapEntry MakeElementEntry(LPCOLESTR name, const S& serializer, const void* argument = nullptr,
                                           const void* writeArgument = nullptr) noexcept {
  using M = typename element_map_detail::MemberTypeOf<T, decltype(P)>::type;
  static_assert(S::template kAcceptsMember<M>, "the serializer does not work on this member's type");
  using As = typename S::template MemberView<M>;
  return ElementMapEntry{name,
                         &element_map_detail::LocateMember<T, P, As>,
                         element_map_detail::KindOf<M>(),
                         nullptr,
                         &serializer,
                         argument,
                         writeArgument,
                         nullptr};
}

// An entry for the map member P of class T whose pending key is the member Key: a text
// (CComBSTR) for maps keyed by texts, a LONG for maps keyed by integer ids. The serializer's
// argument (a tag map of the ids, or NULL) serves reading and writing.
template <class T, auto P, auto Key, class S>
constexpr ElementMapEntry MakeElementMapEntry(LPCOLESTR name, const S& serializer,
                                              const void* argument = nullptr) noexcept {
  using K = typename element_map_detail::MemberTypeOf<T, decltype(Key)>::type;
  static_assert(std::is_same_v<K, CComBSTR> || std::is_same_v<K, LONG>,
                "the pending key of a map is a CComBSTR or a LONG member");
  ElementMapEntry entry = MakeElementEntry<T, P, S>(name, serializer, argument, argument);
  entry.second = &element_map_detail::LocateMember<T, Key, K>;
  return entry;
}

// An entry whose serializer works on the whole object of class T.
template <class T, class S>
constexpr ElementMapEntry MakeWholeObjectEntry(LPCOLESTR name, const S& serializer, const void* argument = nullptr,
                                               const void* writeArgument = nullptr) noexcept {
  return ElementMapEntry{name,     &element_map_detail::LocateWhole<T>, MemberKind::WholeObject, nullptr, &serializer,
                         argument, writeArgument,                       nullptr};
}

// A chain entry to the map of Base, a base class of T that declares its own element map.
template <class T, class Base>
constexpr ElementMapEntry MakeChainEntry() noexcept {
  static_assert(std::is_base_of_v<Base, T>, "a chained map belongs to a base class");
  return ElementMapEntry{nullptr, &element_map_detail::LocateBase<T, Base>, MemberKind::WholeObject, nullptr, nullptr,
                         nullptr, nullptr,                                  &Base::GetElementMap};
}

// The class's element map: a static member function GetElementMap() that returns the entries,
// closed by a terminator. Declared inside the class, so that protected members can be named.
#define DM_BEGIN_ELEMENT_MAP(Class)                             \
  static const ::ElementMapEntry* GetElementMap() noexcept {    \
    using _DMElementMapClass [[maybe_unused]] = Class;          \
    static constexpr ::ElementMapEntry kElementMapEntries[] = {
#define DM_END_ELEMENT_MAP() \
  ::ElementMapEntry{}        \
  }                          \
  ;                          \
  return kElementMapEntries; \
  }

// A member with a serializer that needs no argument.
#define DM_ELEMENT_ENTRY(name, member, serializer) \
  ::MakeElementEntry<_DMElementMapClass, &_DMElementMapClass::member>((name), (serializer)),
// A member with the serializer's argument for reading and for writing.
#define DM_ELEMENT_ENTRY_ARG(name, member, serializer, argument, writeArgument) \
  ::MakeElementEntry<_DMElementMapClass, &_DMElementMapClass::member>((name), (serializer), (argument), (writeArgument)),
// An object member (CComPtr<I>): the object serializer, with I's identifier as its argument.
#define DM_ELEMENT_OBJECT(name, member)                                                                         \
  ::MakeElementEntry<_DMElementMapClass, &_DMElementMapClass::member>(                                          \
      (name), ::_sax_util::g_SAXObjectSerializer<typename decltype(_DMElementMapClass::member)::_PtrClass>,              \
      &__uuidof(typename decltype(_DMElementMapClass::member)::_PtrClass)),
// A vector of objects (std::vector<CComPtr<I>>), with I's identifier as its argument.
#define DM_ELEMENT_OBJECT_VECTOR(name, member)                                                                  \
  ::MakeElementEntry<_DMElementMapClass, &_DMElementMapClass::member>(                                          \
      (name), ::_sax_util::g_SAXAtlPtrVectorSerializer<typename decltype(_DMElementMapClass::member)::value_type::_PtrClass>, \
      &__uuidof(typename decltype(_DMElementMapClass::member)::value_type::_PtrClass)),
// An enum member written as the text of its value in the tag map.
#define DM_ELEMENT_ENUM(name, member, tagMap)                                                                   \
  ::MakeElementEntry<_DMElementMapClass, &_DMElementMapClass::member>(                                          \
      (name), ::_sax_util::g_SAXEnumSerializer, &(tagMap), &(tagMap)),
// A flag-set member written as the texts of its flags in the tag map, joined by ", ".
#define DM_ELEMENT_FLAGS(name, member, tagMap)                                                                  \
  ::MakeElementEntry<_DMElementMapClass, &_DMElementMapClass::member>(                                          \
      (name), ::_sax_util::g_SAXBitwiseEnumSerializer, &(tagMap), &(tagMap)),
// A map member with its pending-key member (a CComBSTR or a LONG).
#define DM_ELEMENT_MAP_ENTRY(name, member, pendingKey, serializer)                                   \
  ::MakeElementMapEntry<_DMElementMapClass, &_DMElementMapClass::member, &_DMElementMapClass::pendingKey>( \
      (name), (serializer)),
// The same with the serializer's argument (the tag map that spells integer ids).
#define DM_ELEMENT_MAP_ENTRY_ARG(name, member, pendingKey, serializer, argument)                     \
  ::MakeElementMapEntry<_DMElementMapClass, &_DMElementMapClass::member, &_DMElementMapClass::pendingKey>( \
      (name), (serializer), (argument)),
// An entry whose serializer works on the whole object.
#define DM_ELEMENT_WHOLE_OBJECT(name, serializer) ::MakeWholeObjectEntry<_DMElementMapClass>((name), (serializer)),
// The map of a base class, written and read in this place.
#define DM_ELEMENT_CHAIN(Base) ::MakeChainEntry<_DMElementMapClass, Base>(),
