// The value operations of the document-model road: each class writes its members as child
// elements of its own element and reads them back with these helpers.
//
// Every value is turned into text and back in one fixed locale, English (United Kingdom),
// through the platform's VARIANT conversion: integers as plain digits, booleans of VARIANTs as
// "-1"/"0", numbers with "." as decimal point and no grouping. Floating-point values (VT_R4,
// VT_R8) are written with the shortest text that reads back to the same value (readers also
// take longer forms); NaN and the infinities as "NaN", "INF" and "-INF", which VARIANT
// elements read back. Dates in VARIANT elements are written "year-month-dayThour:minute:
// second.milliseconds" without leading zeros and keep their milliseconds.
//
// Failures are raised as _com_error: a value that does not convert (the platform's code, the
// member read left as it was), a document call that fails (its code), an unknown VARIANT type
// (E_UNEXPECTED). No namespace declarations are written: prefixed names such as "xsi:type"
// stand as they are.
//
// Objects inside values go through the nested-object operations of persistdom.h; passwords
// through passwordscrambler.h; enum texts come from enumxmltag.h.
#pragma once

#include <cstddef>

#include "atl/atlbase.h"
#include "com/com.h"
#include "dmbstr_x.h"
#include "internal_i.h"
#include "xmldom/xmldom.h"

namespace _xml_util {

// The flags of ISPersistXmlContext::GetFlags that the library looks at.
constexpr LONG kContextSkipEmpty = 1;          // NULL texts and NULL object members write no element
constexpr LONG kContextContentReferences = 2;  // content the context holds is written as "content-id"
constexpr LONG kContextInheritVersion = 4;     // "version" left out when it equals the context's

// The locale of every value text.
constexpr LCID kXmlLocale = 2057;

// Names written by the value operations.
inline constexpr const OLECHAR* kVariantTypeAttribute = u"VariantType";
inline constexpr const OLECHAR* kXsiTypeAttribute = u"xsi:type";
inline constexpr const OLECHAR* kXsiNilAttribute = u"xsi:nil";
inline constexpr const OLECHAR* kDateTimeTypeName = u"dateTime";
inline constexpr const OLECHAR* kTrueText = u"true";
inline constexpr const OLECHAR* kFalseText = u"false";

// True for NULL or an empty text.
bool IsNullOrEmpty(const OLECHAR* text) noexcept;

// The context's flags; 0 without a context. A failure of GetFlags is raised.
LONG GetContextFlags(ISPersistXmlContext* context);
// Whether flag 1 is set (a failure of GetFlags is raised).
bool SkipsEmpty(ISPersistXmlContext* context);

// A new element of the parent's document (not yet appended anywhere).
CComPtr<IXMLDOMElement> CreateElement(IXMLDOMElement* parent, const OLECHAR* name);
// Appends the node to the parent.
void AppendChild(IXMLDOMNode* parent, IXMLDOMNode* child);
// An attribute's value: true with the text when the element has it.
bool GetAttributeText(IXMLDOMElement* element, const OLECHAR* name, CComBSTR& text);
void SetAttributeText(IXMLDOMElement* element, const OLECHAR* name, const OLECHAR* text);

// The first direct child that is an element with exactly this tag name; NULL when none.
void FindChildElement(IXMLDOMElement* parent, const OLECHAR* name, IXMLDOMElement** out);

// The value as the text of the element: a NULL VT_BSTR first sets xsi:nil="true"; then the
// value's text is appended as a text node.
void WriteNodeValue(IXMLDOMElement* element, const VARIANT& value);
// VT_BSTR with the data of the first child when that is a text or CDATA node; else VT_BSTR NULL
// when xsi:nil is "true" (any case); else VT_EMPTY. *value is cleared first.
void ReadNodeValue(IXMLDOMElement* element, VARIANT* value);
// A child element holding the value / the value of the named child (VT_EMPTY when missing).
void WriteChildValue(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value);
void ReadChildValue(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value);

// A string member. A NULL string writes no element under context flag 1 (an empty one always
// does); otherwise a NULL string is written nil. Reading: a missing element or one without
// text gives an empty string, a nil element NULL; another value is converted to text. *value
// (NULL or a BSTR the caller owns) is freed and replaced on success.
void WriteString(IXMLDOMElement* parent, const OLECHAR* name, BSTR value, ISPersistXmlContext* context);
void ReadString(IXMLDOMElement* parent, const OLECHAR* name, BSTR* value);
// The same for a text held in a shared string value.
void WriteText(IXMLDOMElement* parent, const OLECHAR* name, const DMBstr& value, ISPersistXmlContext* context);
void ReadText(IXMLDOMElement* parent, const OLECHAR* name, DMBstr& value);

// A 32-bit integer, always written; a missing element reads as 0.
void WriteLong(IXMLDOMElement* parent, const OLECHAR* name, LONG value);
void ReadLong(IXMLDOMElement* parent, const OLECHAR* name, LONG* value);

// An enumeration member as the text of its value in the tag map (WriteText: a value without
// text is written as an element without text, or not at all under context flag 1). Reading
// turns the element's text into a value through the map with the current value as the
// fallback, so a missing element or an unknown text keeps the member as it was.
class CEnumXmlTag;
void WriteEnumText(IXMLDOMElement* parent, const OLECHAR* name, LONG value, const CEnumXmlTag& map,
                   ISPersistXmlContext* context);
LONG ReadEnumText(IXMLDOMElement* parent, const OLECHAR* name, LONG current, const CEnumXmlTag& map);
template <class E>
void ReadEnumText(IXMLDOMElement* parent, const OLECHAR* name, E& value, const CEnumXmlTag& map) {
  value = static_cast<E>(ReadEnumText(parent, name, static_cast<LONG>(value), map));
}

// "true" / "false", always written; reading is true only for "true" in any case.
void WriteBool(IXMLDOMElement* parent, const OLECHAR* name, bool value);
void ReadBool(IXMLDOMElement* parent, const OLECHAR* name, bool* value);

// A VARIANT as a child element, typed by the attribute "VariantType" (see VariantTypeName;
// dates by xsi:type="dateTime" instead; objects that answer ISPersistXml as nested objects).
void WriteVariant(IXMLDOMElement* parent, const OLECHAR* name, const VARIANT& value, ISPersistXmlContext* context);
// *value cleared; the named child read with ReadVariantElement, VT_EMPTY when missing.
void ReadVariant(IXMLDOMElement* parent, const OLECHAR* name, VARIANT* value, ISPersistXmlObjectFactory* factory,
                 ISPersistXmlContext* context);
void WriteVariantElement(IXMLDOMElement* element, const VARIANT& value, ISPersistXmlContext* context);
void ReadVariantElement(IXMLDOMElement* element, VARIANT* value, ISPersistXmlObjectFactory* factory,
                        ISPersistXmlContext* context);

// The text of one container item that is a string.
void WriteElementValue(IXMLDOMElement* element, BSTR value);
void ReadElementValue(IXMLDOMElement* element, BSTR* value);

// One CDATA section with the text, in a new child of that name or (name NULL) in the parent
// itself; nothing for a NULL text. Reading: the data of the first CDATA section of the parent
// or of its first child element whose name without prefix is the name; NULL when none.
void WriteCDataChild(IXMLDOMElement* parent, const OLECHAR* name, BSTR text);
void ReadCDataChild(IXMLDOMElement* parent, const OLECHAR* name, BSTR* text);

// The adapter through which a collection is written and read.
class CXmlSerializableContainer {
 public:
  virtual ~CXmlSerializableContainer() = default;
  virtual size_t Count() = 0;
  virtual void Clear() = 0;
  // Reads one item element and adds the item.
  virtual void ReadItem(IXMLDOMElement* item, ISPersistXmlContext* context) = 0;
  // Writes item index into the (still empty) item element.
  virtual void WriteItem(IXMLDOMElement* item, ISPersistXmlContext* context, size_t index) = 0;
};

// The items as elements named itemName, under a new child containerName (written even when
// empty) or, for a NULL or empty container name, directly under the parent.
void WriteContainer(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName,
                    CXmlSerializableContainer& container, ISPersistXmlContext* context);
// Clears the container, then reads every direct child element named itemName of the container
// element (or of the parent) in document order; a missing container element leaves it empty.
void ReadContainer(IXMLDOMElement* parent, const OLECHAR* containerName, const OLECHAR* itemName,
                   CXmlSerializableContainer& container, ISPersistXmlContext* context);

// The names of VARIANT types: "Nothing", "Null", "Integer" (all integer types up to 32 bits),
// "Double", "Currency", "DateTime", "String", "Object", "Boolean", "Decimal". A type without a
// name raises E_UNEXPECTED; so does a NULL or unknown name (compared without case).
const OLECHAR* VariantTypeName(VARTYPE vt);
VARTYPE VariantTypeFromName(const OLECHAR* name);

// A new document: on a thread of a single-threaded apartment an apartment-model one (4.0, 3.0,
// 2.6), elsewhere a free-threaded one (4.0, 3.0, version-independent); the first version that
// works is remembered per kind for the process. White space is preserved, no validation.
void CreateDomDocument(IXMLDOMDocument** document);
// The version remembered for a kind (4, 3 or 2), or -1 before the first document.
LONG DomDocumentChoice(bool freeThreaded) noexcept;

// Raises the document's parse error: its code (E_FAIL when it holds none) with an error object
// whose description is "<url> (<line>, <position>): <reason>" and whose source is "msxmldom".
[[noreturn]] void ThrowDomParseError(IXMLDOMDocument* document);

}  // namespace _xml_util
