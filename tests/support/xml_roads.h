// The two XML roads through real text, for tests of the registered server's objects: the
// document model (the host's context, and its object factory for loading; documents as in
// xmldoc.h) and the host's streaming writer and reader.
//
//   Doc saved = roads::SaveDom(object);                  // saved, written as text, parsed again
//   EXPECT_EQ(roads::LoadDom(copy, saved.root), S_OK);
//   std::string xml;
//   EXPECT_EQ(roads::SaveStream(object, &xml), S_OK);
//   EXPECT_EQ(roads::LoadStream(copy, xml), S_OK);
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "saxreader.h"
#include "support/xmldoc.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace quodex::test::roads {

using quodex::test::Narrow;
using quodex::test::Text;

template <class Q>
CComPtr<Q> As(IUnknown* object) {
  CComPtr<Q> q;
  if (object != nullptr) object->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(&q));
  return q;
}

// A document with its root element, the text it was parsed from and the result of the save
// that made it.
struct Doc : XmlDoc {
  std::u16string xml;
  HRESULT hr = E_FAIL;  // the result of the save that made it

  // The direct child elements of parent (the root when NULL) with that tag name, in order.
  std::vector<CComPtr<IXMLDOMElement>> Children(const OLECHAR* name, IXMLDOMElement* parent = nullptr) const {
    std::vector<CComPtr<IXMLDOMElement>> found;
    CComPtr<IXMLDOMNode> node;
    IXMLDOMElement* of = parent != nullptr ? parent : root.p;
    if (of != nullptr) of->get_firstChild(&node);
    while (node) {
      CComPtr<IXMLDOMElement> element = As<IXMLDOMElement>(node);
      if (element) {
        CComBSTR tag;
        element->get_tagName(&tag);
        if (Text(tag) == name) found.push_back(element);
      }
      CComPtr<IXMLDOMNode> next;
      node->get_nextSibling(&next);
      node = next;
    }
    return found;
  }

  // The text of the first child element of that name (empty when there is none).
  static std::u16string ChildText(IXMLDOMElement* parent, const OLECHAR* name) {
    CComPtr<IXMLDOMElement> child;
    _xml_util::FindChildElement(parent, name, &child);
    if (!child) return u"";
    CComBSTR text;
    child->get_text(&text);
    return Text(text);
  }
};

inline Doc ParseXml(const std::u16string& xml) {
  Doc d;
  static_cast<XmlDoc&>(d) = XmlDoc::Parse(xml);
  d.xml = xml;
  return d;
}

// Saves the object into the root of a new document through ISPersistXml with a host context
// of the flags, then parses the saved text again; a failed save gives its code and no root.
inline Doc SaveDom(IUnknown* object, LONG flags = 0) {
  Doc d;
  static_cast<XmlDoc&>(d) = XmlDoc::New(u"Root");
  CComPtr<ISPersistXmlContext> context;
  EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, nullptr, &context), S_OK);
  d.hr = As<ISPersistXml>(object)->Save(d.root, 0, context);
  if (FAILED(d.hr)) return d;
  Doc parsed = ParseXml(d.Xml());
  parsed.hr = d.hr;
  return parsed;
}

// Loads the object from the element with a host context and the host's object factory.
inline HRESULT LoadDom(IUnknown* object, IXMLDOMElement* root) {
  CComPtr<ISPersistXmlObjectFactory> factory;
  EXPECT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
  CComPtr<ISPersistXmlContext> context;
  EXPECT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &context), S_OK);
  return As<ISPersistXml>(object)->Load(root, context);
}

inline HRESULT LoadDomText(IUnknown* object, const std::u16string& xml) { return LoadDom(object, ParseXml(xml).root); }

// The object written by the host's streaming writer as the document element "Root".
inline HRESULT SaveStream(IUnknown* object, std::string* xml) {
  return quodex::host::SerializeToXml(u"Root", As<ITVXmlSerialize>(object), xml);
}

// The text read into the object by the host's reader (nested objects by the host's factory).
inline HRESULT LoadStream(IUnknown* object, const std::string& xml) {
  quodex::host::SaxReader reader;
  return reader.Read(xml, As<ITVSAXEventHandler>(object));
}

}  // namespace quodex::test::roads
