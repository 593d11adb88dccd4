// The element serializers of the streaming road: stateless objects, one process-wide instance
// each, that write one kind of member to the caller's ITVXmlWriter and store the values the
// caller's parser delivers back into it. Element maps (elementmap.h) point at the instances
// (g_SAX...Serializer).
//
// Each serializer works on members of one C++ type (kAcceptsMember, checked when an entry is
// built) and checks the entry's member kind when it runs. Anything that does not fit (another
// kind, a NULL member, a NULL name where one is needed, a value code the member cannot take, a
// missing interface identifier or tag map) raises E_UNEXPECTED as a _com_error and leaves the
// member as it was. A failing writer call is raised with its own code.
//
// Member types:
//   CSAXIntegerSerializer<char|short|int>          char, short, int (LONG)
//   CSAXUIntegerSerializer<unsigned char|short|int> BYTE, USHORT, ULONG
//   CSAXDoubleSerializer                            double
//   CSAXBoolSerializer                              bool or BOOL
//   CSAXVBoolSerializer                             VARIANT_BOOL
//   CSAXVariantSerializer                           CComVariant (or VARIANT)
//   CSAXObjectSerializer<I>                         CComPtr<I>
//   CSAXAtlBSTRSerializer, CSAXAtlEncryptedBSTRSerializer   CComBSTR
//   CSAXEnumSerializer, CSAXBitwiseEnumSerializer   a 4-byte enum, LONG or ULONG
//   CSAXIntegerVectorSerializer<int>                std::vector<int>
//   CSAXAtlPtrVectorSerializer<I>                   std::vector<CComPtr<I>>
//   CSAXAtlBSTRVectorSerializer                     std::vector<CComBSTR>
//   CSAXAtlVariantVectorSerializer                  std::vector<CComVariant>
//   CSAXAtlBSTR2VariantMapSerializer                BSTR2VariantMap (+ CComBSTR pending key)
//   CSAXAtlBSTR2VariantNoCaseMapSerializer          BSTR2VariantNoCaseMap (+ pending key)
//   CSAXAtlBSTR2BSTRMapSerializer                   BSTR2BSTRMap (+ pending key)
//   CSAXAtlBSTR2ObjectMapSerializer<I>              BSTR2ObjectMap<I> (+ pending key)
#pragma once

#include <map>
#include <type_traits>
#include <vector>

#include "atl/atlbase.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "elementmap.h"
#include "enumxmltag.h"
#include "internal_i.h"

// Orders texts as the user's default locale collates them, case-sensitively (VarBstrCmp with
// LOCALE_USER_DEFAULT and no flags); texts that collate alike but differ are ordered by their
// code units, so that distinct keys never merge. NULL sorts as the empty text.
struct CComBSTRLess {
  bool operator()(const CComBSTR& a, const CComBSTR& b) const noexcept;
};

// Orders texts code unit by code unit after folding the letters A to Z to lower case (the C
// runtime's case-insensitive wide comparison in its default locale). NULL is the empty text.
struct CComBSTRCaseInsensitiveLess {
  bool operator()(const CComBSTR& a, const CComBSTR& b) const noexcept;
};

namespace _sax_util {

using BSTR2VariantMap = std::map<CComBSTR, CComVariant, CComBSTRLess>;
using BSTR2VariantNoCaseMap = std::map<CComBSTR, CComVariant, CComBSTRCaseInsensitiveLess>;
using BSTR2BSTRMap = std::map<CComBSTR, CComBSTR, CComBSTRLess>;
template <class I = IUnknown>
using BSTR2ObjectMap = std::map<CComBSTR, CComPtr<I>, CComBSTRLess>;

// Raises E_UNEXPECTED (a value or an argument that does not fit).
[[noreturn]] void RaiseUnexpected();
// Raises a failed writer result with its own code; nothing for success.
void CheckWriter(HRESULT hr);

// The base of every serializer. The member address is the entry's member in the object, the
// second member address the entry's second member (a map's pending key) or NULL.
class CSAXElementSerializer {
 public:
  // Writes the member through the writer; writerArgument is the caller's and goes to every
  // writer call unchanged; writeArgument is the entry's (a tag map, or NULL).
  virtual void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer,
                     void* writerArgument, const void* writeArgument) const = 0;
  // Empties a container; a single value is left as it is.
  virtual void Reset(LPCOLESTR name, void* member, MemberKind kind, void* second) const;
  // The value code of an element being opened: entryName is the entry's, path the element's.
  virtual void StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes, void* member,
                            MemberKind kind, void* second, LONG* code) const = 0;
  virtual void EndElement(LPCOLESTR name, LPCOLESTR path, void* member, MemberKind kind, void* second) const;
  // Stores a delivered value. value points at the parsed value: a LONG for codes 4 and 5 (a
  // ULONG for 5), a double for 6, a byte holding 0 or 1 for 8, a VARIANT for 7; for 3 it is the
  // text itself and for 2 the IUnknown itself (either may be NULL). argument is the entry's.
  virtual void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second,
                     const void* value, LONG code, const void* argument) const = 0;

  // The member types a serializer works on, and how the member is handed to it.
  template <class M>
  static constexpr bool kAcceptsMember = false;
  template <class M>
  using MemberView = M;

 protected:
  constexpr CSAXElementSerializer() noexcept = default;
  ~CSAXElementSerializer() = default;
};

// A serializer of a single value: StartElement gives its one code; nothing to reset or end.
class CSAXScalarSerializer : public CSAXElementSerializer {
 public:
  void StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes, void* member, MemberKind kind,
                    void* second, LONG* code) const override;

 protected:
  explicit constexpr CSAXScalarSerializer(LONG code) noexcept : m_code(code) {}
  ~CSAXScalarSerializer() = default;

 private:
  LONG m_code;
};

// Numbers: signed integers of 8, 16 or 32 bits (WriteLong sign-extended; code 4 stores the low
// bits), unsigned ones (WriteULong zero-extended; code 5 stores the low bits) and doubles
// (WriteDouble; code 6).
template <class T>
class CSAXNumberSerializer final : public CSAXScalarSerializer {
  static constexpr bool kSigned = std::is_same_v<T, char> || std::is_same_v<T, short> || std::is_same_v<T, int>;
  static constexpr bool kUnsigned =
      std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> || std::is_same_v<T, unsigned int>;
  static_assert(kSigned || kUnsigned || std::is_same_v<T, double>);
  // The type the writer and the value events carry the number as.
  using Wire = std::conditional_t<kSigned, LONG, std::conditional_t<kUnsigned, ULONG, double>>;
  static constexpr LONG kCode = kSigned ? SaxValueCode::kLong : kUnsigned ? SaxValueCode::kULong : SaxValueCode::kDouble;
  static constexpr MemberKind kKind = element_map_detail::KindOf<T>();

 public:
  constexpr CSAXNumberSerializer() noexcept : CSAXScalarSerializer(kCode) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, T>;
};

template <class T>
  requires(std::is_same_v<T, char> || std::is_same_v<T, short> || std::is_same_v<T, int>)
using CSAXIntegerSerializer = CSAXNumberSerializer<T>;
template <class T>
  requires(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> || std::is_same_v<T, unsigned int>)
using CSAXUIntegerSerializer = CSAXNumberSerializer<T>;
using CSAXDoubleSerializer = CSAXNumberSerializer<double>;

// A one-byte bool (kind Int8) or a four-byte BOOL (kind Word).
class CSAXBoolSerializer final : public CSAXScalarSerializer {
 public:
  constexpr CSAXBoolSerializer() noexcept : CSAXScalarSerializer(SaxValueCode::kBool) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, bool> || std::is_same_v<M, BOOL>;
};

class CSAXVBoolSerializer final : public CSAXScalarSerializer {
 public:
  constexpr CSAXVBoolSerializer() noexcept : CSAXScalarSerializer(SaxValueCode::kBool) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, VARIANT_BOOL>;
};

// A VARIANT: WriteVariant with a copy; code 7 stores a copy of the delivered VARIANT, code 2
// clears the member and holds a non-NULL object as VT_UNKNOWN.
class CSAXVariantSerializer final : public CSAXScalarSerializer {
 public:
  constexpr CSAXVariantSerializer() noexcept : CSAXScalarSerializer(SaxValueCode::kVariant) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, VARIANT> || std::is_base_of_v<VARIANT, M>;
  template <class M>
  using MemberView = VARIANT;
};

// The parts of the object serializers that do not depend on the interface.
class CSAXObjectSerializerBase : public CSAXScalarSerializer {
 protected:
  constexpr CSAXObjectSerializerBase() noexcept : CSAXScalarSerializer(SaxValueCode::kObject) {}
  ~CSAXObjectSerializerBase() = default;
  // The member's ITVXmlSerialize (NULL for a NULL member or one that does not offer it) to
  // WriteObject.
  static void WriteObject(LPCOLESTR name, IUnknown* object, ITVXmlWriter* writer, void* writerArgument);
};

// An interface pointer: WriteObject with the member's ITVXmlSerialize; code 2 with the entry's
// interface identifier (which must be I's) replaces the member with the delivered object asked
// for I, or with NULL for a NULL object. A delivered object without I is a failure (its code
// raised) and leaves the member as it was.
template <class I>
class CSAXObjectSerializer final : public CSAXObjectSerializerBase {
 public:
  constexpr CSAXObjectSerializer() noexcept = default;
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, CComPtr<I>>;
};

// A text: WriteString (a NULL text passes as NULL); code 3 stores a copy of the text.
class CSAXAtlBSTRSerializer : public CSAXScalarSerializer {
 public:
  constexpr CSAXAtlBSTRSerializer() noexcept : CSAXScalarSerializer(SaxValueCode::kString) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, CComBSTR>;

 protected:
  explicit constexpr CSAXAtlBSTRSerializer(LONG code) noexcept : CSAXScalarSerializer(code) {}
};

// A password: WriteEncryptedString with the clear text (the writer scrambles it); its element
// answers code 9, and the reader delivers the unscrambled text with code 3.
class CSAXAtlEncryptedBSTRSerializer final : public CSAXAtlBSTRSerializer {
 public:
  constexpr CSAXAtlEncryptedBSTRSerializer() noexcept : CSAXAtlBSTRSerializer(SaxValueCode::kEncryptedString) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
};

// A 32-bit enum written as the text of its value in the entry's tag map; a text (code 3, the
// only code taken) read back through the map, an unknown word leaving the member as it is
// unless the map has a default.
class CSAXEnumSerializer : public CSAXScalarSerializer {
 public:
  constexpr CSAXEnumSerializer() noexcept : CSAXScalarSerializer(SaxValueCode::kString) {}
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;

  // *text = the value's text (_xml_util::ValueToText); raises its failure.
  virtual void ToText(const _xml_util::CEnumXmlTag& map, LONG value, BSTR* text) const;
  // The value of the text (_xml_util::TextToValue) with the fallback.
  virtual LONG FromText(const _xml_util::CEnumXmlTag& map, LPCOLESTR text, LONG fallback) const;

  template <class M>
  static constexpr bool kAcceptsMember = (std::is_enum_v<M> || std::is_same_v<M, LONG> || std::is_same_v<M, ULONG>) &&
                                         sizeof(M) == sizeof(LONG);
};

// A flag set written as the texts of its flags joined by ", " and read back from such a text.
class CSAXBitwiseEnumSerializer final : public CSAXEnumSerializer {
 public:
  constexpr CSAXBitwiseEnumSerializer() noexcept = default;
  void ToText(const _xml_util::CEnumXmlTag& map, LONG value, BSTR* text) const override;
  LONG FromText(const _xml_util::CEnumXmlTag& map, LPCOLESTR text, LONG fallback) const override;
};

// The parts shared by the vectors: Reset empties the vector; the container element of a name
// "Container/Item" answers code 0 and the item elements the item code.
class CSAXVectorSerializerBase : public CSAXElementSerializer {
 public:
  void StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes, void* member, MemberKind kind,
                    void* second, LONG* code) const override;

 protected:
  explicit constexpr CSAXVectorSerializerBase(LONG itemCode) noexcept : m_itemCode(itemCode) {}
  ~CSAXVectorSerializerBase() = default;
  // Opens the container element (if the name has one); the items follow, then CloseContainer.
  static void OpenContainer(LPCOLESTR name, ITVXmlWriter* writer, void* writerArgument, std::u16string& container,
                            std::u16string& item);
  static void CloseContainer(const std::u16string& container, ITVXmlWriter* writer, void* writerArgument);
  // Checks the kind and the member of a vector (kind Wide).
  static void CheckVector(const void* member, MemberKind kind);

 private:
  LONG m_itemCode;
};

// A vector of Item: Write writes the container element around Derived::WriteItem for each item;
// Reset empties the vector.
template <class Derived, class Item>
class CSAXVectorOf : public CSAXVectorSerializerBase {
 public:
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Reset(LPCOLESTR name, void* member, MemberKind kind, void* second) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, std::vector<Item>>;

 protected:
  explicit constexpr CSAXVectorOf(LONG itemCode) noexcept : CSAXVectorSerializerBase(itemCode) {}
  ~CSAXVectorOf() = default;
  // The vector, after checking the kind and the member.
  static std::vector<Item>& Items(void* member, MemberKind kind) {
    CheckVector(member, kind);
    return *static_cast<std::vector<Item>*>(member);
  }
};

template <class T>
class CSAXIntegerVectorSerializer final : public CSAXVectorOf<CSAXIntegerVectorSerializer<T>, T> {
  static_assert(std::is_same_v<T, int>);

 public:
  constexpr CSAXIntegerVectorSerializer() noexcept : CSAXVectorOf<CSAXIntegerVectorSerializer<T>, T>(SaxValueCode::kLong) {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, T value, void* writerArgument);
};

// Objects: WriteObjectItem per item (its ITVXmlSerialize or NULL); code 2 with I's identifier
// appends the object asked for I, or a NULL item for NULL or an object without I.
template <class I>
class CSAXAtlPtrVectorSerializer final : public CSAXVectorOf<CSAXAtlPtrVectorSerializer<I>, CComPtr<I>> {
 public:
  constexpr CSAXAtlPtrVectorSerializer() noexcept
      : CSAXVectorOf<CSAXAtlPtrVectorSerializer<I>, CComPtr<I>>(SaxValueCode::kObject) {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, const CComPtr<I>& object, void* writerArgument);
};

class CSAXAtlBSTRVectorSerializer final : public CSAXVectorOf<CSAXAtlBSTRVectorSerializer, CComBSTR> {
 public:
  constexpr CSAXAtlBSTRVectorSerializer() noexcept : CSAXVectorOf(SaxValueCode::kString) {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, const CComBSTR& text, void* writerArgument);
};

// VARIANTs: code 7 appends a copy; code 2 appends a non-NULL object as VT_UNKNOWN (nothing for
// NULL).
class CSAXAtlVariantVectorSerializer final : public CSAXVectorOf<CSAXAtlVariantVectorSerializer, CComVariant> {
 public:
  constexpr CSAXAtlVariantVectorSerializer() noexcept : CSAXVectorOf(SaxValueCode::kVariant) {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, const CComVariant& value, void* writerArgument);
};

// The parts shared by the maps. Entry names are "outer/item/[key,value]" (outer optional);
// each pair is written as the item element holding the key and the value element.
class CSAXMapSerializerBase : public CSAXElementSerializer {
 public:
  void StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes, void* member, MemberKind kind,
                    void* second, LONG* code) const override;

 protected:
  explicit constexpr CSAXMapSerializerBase(LONG valueCode) noexcept : m_valueCode(valueCode) {}
  ~CSAXMapSerializerBase() = default;

  // Walks the map's write: the outer element, then per pair the item element around what
  // writePair writes (key and value), then the outer element's end.
  template <class Map, class WritePair>
  static void WriteMap(LPCOLESTR name, Map& map, ITVXmlWriter* writer, void* writerArgument, WritePair writePair);
  // The names of the entry (raises E_UNEXPECTED when the name does not split).
  static KeyValueItemName SplitName(LPCOLESTR name);
  // Checks the kind (Map), the member and the pending-key slot.
  static void CheckMap(const void* member, MemberKind kind, const void* second);
  // Which element of a pair path is: the key element, the value element or another one.
  static constexpr int kOtherElement = 0;
  static constexpr int kKeyElement = 1;
  static constexpr int kValueElement = 2;
  static int ChildOf(LPCOLESTR entryName, LPCOLESTR path);
  // The value code for path: 3 for the key element, the value code for the value element, else 0.
  LONG CodeOf(LPCOLESTR entryName, LPCOLESTR path) const;

 private:
  LONG m_valueCode;
};

// A map of type Map: Write writes the entries through Derived::WriteEntries, by default the
// pairs of a text-keyed map (WriteMap) with Derived::WriteValue for each value (a map keyed
// otherwise brings its own WriteEntries); Reset empties the map.
template <class Derived, class Map>
class CSAXMapOf : public CSAXMapSerializerBase {
 public:
  void Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer, void* writerArgument,
             const void* writeArgument) const override;
  void Reset(LPCOLESTR name, void* member, MemberKind kind, void* second) const override;

  template <class M>
  static constexpr bool kAcceptsMember = std::is_same_v<M, Map>;

  static void WriteEntries(LPCOLESTR name, Map& map, ITVXmlWriter* writer, void* writerArgument,
                           const void* /*writeArgument*/) {
    WriteMap(name, map, writer, writerArgument, [&](LPCOLESTR valueName, const typename Map::mapped_type& value) {
      Derived::WriteValue(writer, valueName, value, writerArgument);
    });
  }

 protected:
  explicit constexpr CSAXMapOf(LONG valueCode) noexcept : CSAXMapSerializerBase(valueCode) {}
  ~CSAXMapOf() = default;
  // The map, after checking the kind, the member and the pending-key slot.
  static Map& MapOf(void* member, MemberKind kind, void* second) {
    CheckMap(member, kind, second);
    return *static_cast<Map*>(member);
  }
};

// Text to VARIANT, keys case-sensitive: code 3 sets the pending key; code 7 (or 2, a non-NULL
// object as VT_UNKNOWN) stores the value under it, replacing a value held under that key.
class CSAXAtlBSTR2VariantMapSerializer final : public CSAXMapOf<CSAXAtlBSTR2VariantMapSerializer, BSTR2VariantMap> {
 public:
  constexpr CSAXAtlBSTR2VariantMapSerializer() noexcept : CSAXMapOf(SaxValueCode::kVariant) {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteValue(ITVXmlWriter* writer, LPCOLESTR valueName, const CComVariant& value, void* writerArgument);
};

// The same with case-insensitive keys (the property bag): a value stored under a name that
// differs only in case from a held one replaces that value and keeps the held spelling; a NULL
// object changes nothing; the pending key survives a reset.
class CSAXAtlBSTR2VariantNoCaseMapSerializer final
    : public CSAXMapOf<CSAXAtlBSTR2VariantNoCaseMapSerializer, BSTR2VariantNoCaseMap> {
 public:
  constexpr CSAXAtlBSTR2VariantNoCaseMapSerializer() noexcept : CSAXMapOf(SaxValueCode::kVariant) {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteValue(ITVXmlWriter* writer, LPCOLESTR valueName, const CComVariant& value, void* writerArgument) {
    CSAXAtlBSTR2VariantMapSerializer::WriteValue(writer, valueName, value, writerArgument);
  }
};

// Text to text: the key and value elements answer code 3 (the item and outer elements 0);
// opening the key element clears the pending key; a text with no pending key becomes the key,
// with one the pair is stored and the pending key cleared.
class CSAXAtlBSTR2BSTRMapSerializer final : public CSAXMapOf<CSAXAtlBSTR2BSTRMapSerializer, BSTR2BSTRMap> {
 public:
  constexpr CSAXAtlBSTR2BSTRMapSerializer() noexcept : CSAXMapOf(SaxValueCode::kString) {}
  void StartElement(LPCOLESTR entryName, LPCOLESTR path, ITVSAXAttributes* attributes, void* member, MemberKind kind,
                    void* second, LONG* code) const override;
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteValue(ITVXmlWriter* writer, LPCOLESTR valueName, const CComBSTR& value, void* writerArgument);
};

// Text to object: code 3 sets the pending key; code 2 stores the object asked for I (NULL for
// NULL or an object without I) under it.
template <class I = IUnknown>
class CSAXAtlBSTR2ObjectMapSerializer final
    : public CSAXMapOf<CSAXAtlBSTR2ObjectMapSerializer<I>, BSTR2ObjectMap<I>> {
 public:
  constexpr CSAXAtlBSTR2ObjectMapSerializer() noexcept
      : CSAXMapOf<CSAXAtlBSTR2ObjectMapSerializer<I>, BSTR2ObjectMap<I>>(SaxValueCode::kObject) {}
  void Value(LPCOLESTR entryName, LPCOLESTR path, void* member, MemberKind kind, void* second, const void* value,
             LONG code, const void* argument) const override;
  static void WriteValue(ITVXmlWriter* writer, LPCOLESTR valueName, const CComPtr<I>& object, void* writerArgument);
};

// ------------------------------------------------------------------------------------------
// The process-wide instances.

inline constexpr CSAXIntegerSerializer<char> g_SAXCharSerializer{};
inline constexpr CSAXIntegerSerializer<short> g_SAXShortSerializer{};
inline constexpr CSAXIntegerSerializer<int> g_SAXIntSerializer{};
inline constexpr CSAXUIntegerSerializer<unsigned char> g_SAXUCharSerializer{};
inline constexpr CSAXUIntegerSerializer<unsigned short> g_SAXUShortSerializer{};
inline constexpr CSAXUIntegerSerializer<unsigned int> g_SAXUIntSerializer{};
inline constexpr CSAXDoubleSerializer g_SAXDoubleSerializer{};
inline constexpr CSAXBoolSerializer g_SAXBoolSerializer{};
inline constexpr CSAXVBoolSerializer g_SAXVBoolSerializer{};
inline constexpr CSAXVariantSerializer g_SAXVariantSerializer{};
template <class I>
inline constexpr CSAXObjectSerializer<I> g_SAXObjectSerializer{};
inline constexpr CSAXAtlBSTRSerializer g_SAXAtlBSTRSerializer{};
inline constexpr CSAXAtlEncryptedBSTRSerializer g_SAXAtlEncryptedBSTRSerializer{};
inline constexpr CSAXEnumSerializer g_SAXEnumSerializer{};
inline constexpr CSAXBitwiseEnumSerializer g_SAXBitwiseEnumSerializer{};
inline constexpr CSAXIntegerVectorSerializer<int> g_SAXIntegerVectorSerializer{};
template <class I>
inline constexpr CSAXAtlPtrVectorSerializer<I> g_SAXAtlPtrVectorSerializer{};
inline constexpr CSAXAtlBSTRVectorSerializer g_SAXAtlBSTRVectorSerializer{};
inline constexpr CSAXAtlVariantVectorSerializer g_SAXAtlVariantVectorSerializer{};
inline constexpr CSAXAtlBSTR2VariantMapSerializer g_SAXAtlBSTR2VariantMapSerializer{};
inline constexpr CSAXAtlBSTR2VariantNoCaseMapSerializer g_SAXAtlBSTR2VariantNoCaseMapSerializer{};
inline constexpr CSAXAtlBSTR2BSTRMapSerializer g_SAXAtlBSTR2BSTRMapSerializer{};
template <class I = IUnknown>
inline constexpr CSAXAtlBSTR2ObjectMapSerializer<I> g_SAXAtlBSTR2ObjectMapSerializer{};

// ------------------------------------------------------------------------------------------
// Templates

namespace detail {

// The item's ITVXmlSerialize, or NULL.
inline CComPtr<ITVXmlSerialize> SerializableOf(IUnknown* object) noexcept {
  CComPtr<ITVXmlSerialize> serializable;
  if (object != nullptr) object->QueryInterface(__uuidof(ITVXmlSerialize), reinterpret_cast<void**>(&serializable));
  return serializable;
}

// The delivered object asked for I (NULL for NULL or when it does not answer I).
template <class I>
CComPtr<I> QueryOrNull(IUnknown* object) noexcept {
  CComPtr<I> typed;
  if (object != nullptr) object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
  return typed;
}

// Checks that the entry's interface identifier is I's.
template <class I>
void CheckInterfaceArgument(const void* argument) {
  if (argument == nullptr || !IsEqualIID(*static_cast<const IID*>(argument), __uuidof(I))) RaiseUnexpected();
}

// Runs a vector's value operation: a COM error passes as it is, any other exception becomes
// E_FAIL.
template <class Body>
void VectorValue(Body&& body) {
  try {
    body();
  } catch (const _com_error&) {
    throw;
  } catch (...) {
    _com_issue_error(E_FAIL);
  }
}

// The writer's operation for a number of each wire type.
inline HRESULT WriteNumber(ITVXmlWriter* writer, LPCOLESTR name, LONG value, void* writerArgument) {
  return writer->WriteLong(name, value, writerArgument, 0);
}
inline HRESULT WriteNumber(ITVXmlWriter* writer, LPCOLESTR name, ULONG value, void* writerArgument) {
  return writer->WriteULong(name, value, writerArgument, 0);
}
inline HRESULT WriteNumber(ITVXmlWriter* writer, LPCOLESTR name, double value, void* writerArgument) {
  return writer->WriteDouble(name, value, writerArgument, 0);
}

}  // namespace detail

template <class T>
void CSAXNumberSerializer<T>::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                    void* writerArgument, const void*) const {
  if (kind != kKind || member == nullptr || writer == nullptr) RaiseUnexpected();
  const Wire value = static_cast<Wire>(*static_cast<const T*>(member));
  CheckWriter(detail::WriteNumber(writer, name, value, writerArgument));
}

template <class T>
void CSAXNumberSerializer<T>::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                                    LONG code, const void*) const {
  if (kind != kKind || member == nullptr || value == nullptr || code != kCode) RaiseUnexpected();
  *static_cast<T*>(member) = static_cast<T>(*static_cast<const Wire*>(value));
}

template <class I>
void CSAXObjectSerializer<I>::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                    void* writerArgument, const void*) const {
  if (kind != MemberKind::Word || member == nullptr || writer == nullptr) RaiseUnexpected();
  WriteObject(name, static_cast<CComPtr<I>*>(member)->p, writer, writerArgument);
}

template <class I>
void CSAXObjectSerializer<I>::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*, const void* value,
                                    LONG code, const void* argument) const {
  if (kind != MemberKind::Word || member == nullptr || code != SaxValueCode::kObject) RaiseUnexpected();
  detail::CheckInterfaceArgument<I>(argument);
  auto* object = static_cast<IUnknown*>(const_cast<void*>(value));
  CComPtr<I> typed;
  if (object != nullptr) {
    const HRESULT hr = object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    if (FAILED(hr)) _com_issue_error(hr);
  }
  *static_cast<CComPtr<I>*>(member) = std::move(typed);
}

template <class Derived, class Item>
void CSAXVectorOf<Derived, Item>::Write(LPCOLESTR name, void* member, MemberKind kind, void*, ITVXmlWriter* writer,
                                        void* writerArgument, const void*) const {
  const std::vector<Item>& items = Items(member, kind);
  if (writer == nullptr) RaiseUnexpected();
  std::u16string container, item;
  OpenContainer(name, writer, writerArgument, container, item);
  for (const Item& value : items) Derived::WriteItem(writer, item.c_str(), value, writerArgument);
  CloseContainer(container, writer, writerArgument);
}

template <class Derived, class Item>
void CSAXVectorOf<Derived, Item>::Reset(LPCOLESTR, void* member, MemberKind kind, void*) const {
  Items(member, kind).clear();
}

template <class T>
void CSAXIntegerVectorSerializer<T>::WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, T value,
                                               void* writerArgument) {
  CheckWriter(writer->WriteLong(itemName, value, writerArgument, 0));
}

template <class T>
void CSAXIntegerVectorSerializer<T>::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*,
                                           const void* value, LONG code, const void*) const {
  detail::VectorValue([&] {
    std::vector<T>& items = this->Items(member, kind);
    if (value == nullptr || code != SaxValueCode::kLong) RaiseUnexpected();
    items.push_back(static_cast<T>(*static_cast<const LONG*>(value)));
  });
}

template <class I>
void CSAXAtlPtrVectorSerializer<I>::WriteItem(ITVXmlWriter* writer, LPCOLESTR itemName, const CComPtr<I>& object,
                                              void* writerArgument) {
  CComPtr<ITVXmlSerialize> serializable = detail::SerializableOf(object);
  CheckWriter(writer->WriteObjectItem(itemName, serializable, -1, writerArgument, 0));
}

template <class I>
void CSAXAtlPtrVectorSerializer<I>::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void*,
                                          const void* value, LONG code, const void* argument) const {
  detail::VectorValue([&] {
    std::vector<CComPtr<I>>& items = this->Items(member, kind);
    if (code != SaxValueCode::kObject) RaiseUnexpected();
    detail::CheckInterfaceArgument<I>(argument);
    items.push_back(detail::QueryOrNull<I>(static_cast<IUnknown*>(const_cast<void*>(value))));
  });
}

template <class Map, class WritePair>
void CSAXMapSerializerBase::WriteMap(LPCOLESTR name, Map& map, ITVXmlWriter* writer, void* writerArgument,
                                     WritePair writePair) {
  if (writer == nullptr) RaiseUnexpected();
  const KeyValueItemName parts = SplitName(name);
  const std::u16string outer(parts.outer), item(parts.item), key(parts.key), value(parts.value);
  if (!outer.empty()) CheckWriter(writer->StartElement(outer.c_str(), writerArgument, nullptr));
  for (auto& pair : map) {
    CheckWriter(writer->StartElement(item.c_str(), writerArgument, nullptr));
    CheckWriter(writer->WriteString(key.c_str(), pair.first.m_str, writerArgument, 0));
    writePair(value.c_str(), pair.second);
    CheckWriter(writer->EndElement(item.c_str(), writerArgument));
  }
  if (!outer.empty()) CheckWriter(writer->EndElement(outer.c_str(), writerArgument));
}

template <class Derived, class Map>
void CSAXMapOf<Derived, Map>::Write(LPCOLESTR name, void* member, MemberKind kind, void* second, ITVXmlWriter* writer,
                                    void* writerArgument, const void* writeArgument) const {
  Map& map = MapOf(member, kind, second);
  Derived::WriteEntries(name, map, writer, writerArgument, writeArgument);
}

template <class Derived, class Map>
void CSAXMapOf<Derived, Map>::Reset(LPCOLESTR, void* member, MemberKind kind, void* second) const {
  MapOf(member, kind, second).clear();
}

template <class I>
void CSAXAtlBSTR2ObjectMapSerializer<I>::WriteValue(ITVXmlWriter* writer, LPCOLESTR valueName,
                                                    const CComPtr<I>& object, void* writerArgument) {
  CComPtr<ITVXmlSerialize> serializable = detail::SerializableOf(object);
  CheckWriter(writer->WriteObject(valueName, serializable, writerArgument, 0));
}

template <class I>
void CSAXAtlBSTR2ObjectMapSerializer<I>::Value(LPCOLESTR, LPCOLESTR, void* member, MemberKind kind, void* second,
                                               const void* value, LONG code, const void*) const {
  BSTR2ObjectMap<I>& map = this->MapOf(member, kind, second);
  CComBSTR& pending = *static_cast<CComBSTR*>(second);
  if (code == SaxValueCode::kString) {
    pending = static_cast<LPCOLESTR>(value);
  } else if (code == SaxValueCode::kObject) {
    map[pending] =
        detail::QueryOrNull<I>(static_cast<IUnknown*>(const_cast<void*>(value)));
  } else {
    RaiseUnexpected();
  }
}

}  // namespace _sax_util
