// Persistence of objects in document elements: the version attribute every class writes, and
// the nested objects that classes write and read as child elements.
//
// A class's PersistDom (see isxmlserializableimpl.h) looks like this:
//
//   HRESULT CThing::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
//     using namespace _xml_util;
//     if (load) {
//       ReadString(element, u"Name", &m_name);
//       CComPtr<IUnknown> child;
//       ReadObject(element, u"Child", &child, nullptr, context);
//       ...
//     } else {
//       WriteVersion(element, kPersistVersion, context);
//       WriteString(element, u"Name", m_name, context);
//       WriteObject(element, u"Child", m_child, context);
//       ...
//     }
//     return S_OK;
//   }
//
// The element of a nested object carries "xsi:type" (the object's ProgID), "id" when the
// context gives the object one, and "content-id" instead of content when the context already
// holds equal content (context flag 2). Reading reuses an object the context already knows by
// "id" or "content-id"; any other is created through the object factory (the argument, else
// the context's) or from the ProgID "<xsi:type>.<version>" through the COM runtime, registered
// with the context, and asked to load itself.
//
// Safety limits of reading (kMaxObjectNesting and PERSIST_E_NESTING_TOO_DEEP: objectnesting.h):
// - at most kMaxObjectNesting (256) objects are read inside one another on a thread; a deeper
//   document fails with PERSIST_E_NESTING_TOO_DEEP instead of exhausting the stack;
// - an "id" or "content-id" that names an object still being read (an object inside itself)
//   fails with PERSIST_E_OBJECT_CONTAINS_ITSELF instead of making a reference cycle.
// Writing mirrors them: an object whose content holds an object that encloses it fails with
// PERSIST_E_OBJECT_CONTAINS_ITSELF, and more than kMaxObjectNesting objects written inside one
// another with PERSIST_E_NESTING_TOO_DEEP, instead of recursing until the stack is exhausted.
// Failures are raised as _com_error; ISPersistXml::Save and Load return their codes.
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "internal_i.h"
#include "objectnesting.h"
#include "xml_util.h"
#include "xmldom/xmldom.h"

// An "id" or "content-id" names an object that encloses the element (a cycle).
inline constexpr HRESULT PERSIST_E_OBJECT_CONTAINS_ITSELF = MAKE_HRESULT(1, FACILITY_ITF, 0xD821);

namespace _xml_util {

// The persistence version every class writes.
inline constexpr const OLECHAR* kPersistVersion = u"2";
inline constexpr const OLECHAR* kVersionAttribute = u"version";
inline constexpr const OLECHAR* kIdAttribute = u"id";
inline constexpr const OLECHAR* kContentIdAttribute = u"content-id";

// Writes the "version" attribute: E_INVALIDARG without an element; nothing for an empty
// version; with context flag 4 nothing when the context holds the same version (any case).
// Otherwise the attribute is written, and the context's version becomes this one unless flag 4
// is set and the context holds another version.
void WriteVersion(IXMLDOMElement* element, const OLECHAR* version, ISPersistXmlContext* context);

// The version of a nested object's element: its "version" attribute; with a context that holds
// no version, the attribute or "1", which then becomes the context's version; with a context
// that holds one, the attribute or the context's version; without a context, the attribute or
// NULL.
CComBSTR ReadObjectVersion(IXMLDOMElement* element, ISPersistXmlContext* context);

// Writes a nested object as the child element name: nothing for a NULL object under context
// flag 1, else an element (empty for a NULL object). The IUnknown form asks for ISPersistXml;
// an object without it raises E_NOINTERFACE.
void WriteObject(IXMLDOMElement* parent, const OLECHAR* name, ISPersistXml* object, ISPersistXmlContext* context);
void WriteObject(IXMLDOMElement* parent, const OLECHAR* name, IUnknown* object, ISPersistXmlContext* context);
// Writes the object into an existing element ("xsi:type", "id", "content-id", content); nothing
// for a NULL object.
void WriteObjectElement(IXMLDOMElement* element, ISPersistXml* object, ISPersistXmlContext* context);

// Reads the nested object of the first child element name; NULL when there is none or it has
// no "xsi:type". *object (NULL or a reference the caller owns) is released and replaced.
void ReadObject(IXMLDOMElement* parent, const OLECHAR* name, IUnknown** object, ISPersistXmlObjectFactory* factory,
                ISPersistXmlContext* context);
// The same for the element itself.
void ReadObjectElement(IXMLDOMElement* element, IUnknown** object, ISPersistXmlObjectFactory* factory,
                       ISPersistXmlContext* context);

// An object member read from the first child element name: the held object is released, and
// the object read is kept when it answers I; without the element, or for an object of another
// kind, the member stays empty.
template <class I>
void ReadObjectMember(IXMLDOMElement* parent, const OLECHAR* name, CComPtr<I>& member, ISPersistXmlContext* context) {
  member.Release();
  CComPtr<IUnknown> read;
  ReadObject(parent, name, &read, nullptr, context);
  if (read) read->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&member));
}

// One object member on either way of the document road: loading reads it as ReadObjectMember
// does, saving writes it as held (WriteObject, a NULL member as no object).
template <class I>
void PersistObjectMember(IXMLDOMElement* element, BOOL load, const OLECHAR* name, CComPtr<I>& member,
                         ISPersistXmlContext* context) {
  if (load) {
    ReadObjectMember(element, name, member, context);
  } else {
    WriteObject(element, name, static_cast<IUnknown*>(member.p), context);
  }
}

// One text member on either way of the document road: loading reads the child element name
// (ReadString), saving writes it (WriteString).
inline void PersistStringMember(IXMLDOMElement* element, BOOL load, const OLECHAR* name, CComBSTR& member,
                                ISPersistXmlContext* context) {
  if (load) {
    ReadString(element, name, &member.m_str);
  } else {
    WriteString(element, name, member, context);
  }
}

// How many nested objects the calling thread is reading inside one another now.
int CurrentObjectNesting() noexcept;

}  // namespace _xml_util
