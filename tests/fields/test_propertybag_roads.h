// What the string-list and property-bag tests share: the user's default locale pinned for the
// locale-aware comparisons, and the two XML roads through real text (the document model with
// the host's context and object factory; the host's streaming writer and reader).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace bagtest {

// Texts compare in the user's default locale: pinned before any test reads it.
inline const bool kLocalePinned = ::setenv("QUODEX_USER_LOCALE", "en_US", 1) == 0;

inline std::u16string Text(BSTR text) { return text != nullptr ? std::u16string(text, SysStringLen(text)) : u""; }

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

template <class Q>
CComPtr<Q> As(IUnknown* object) {
  CComPtr<Q> q;
  if (object != nullptr) object->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(&q));
  return q;
}

// A document whose root element an object saved itself into, saved as text and parsed again.
struct SavedDoc {
  CComPtr<IXMLDOMDocument> doc;
  CComPtr<IXMLDOMElement> root;
  std::u16string xml;
  HRESULT hr = E_FAIL;  // the result of the save

  // The root's direct child elements of that name, in order.
  int CountChildren(const OLECHAR* name) const {
    int count = 0;
    CComPtr<IXMLDOMNode> node;
    if (root) root->get_firstChild(&node);
    while (node) {
      CComPtr<IXMLDOMElement> element;
      node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
      if (element) {
        CComBSTR tag;
        element->get_tagName(&tag);
        if (Text(tag) == name) ++count;
      }
      CComPtr<IXMLDOMNode> next;
      node->get_nextSibling(&next);
      node = next;
    }
    return count;
  }
};

inline SavedDoc ParseXml(const std::u16string& xml) {
  SavedDoc d;
  _xml_util::CreateDomDocument(&d.doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  CComBSTR markup(xml.c_str());
  EXPECT_EQ(d.doc->loadXML(markup, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE) << Narrow(xml);
  d.doc->get_documentElement(&d.root);
  d.xml = xml;
  return d;
}

// Saves the object into a new document's root through ISPersistXml with a host context of the
// flags, and parses the saved text again (a failed save gives its code and the empty root).
inline SavedDoc SaveDom(IUnknown* object, LONG flags = 0) {
  SavedDoc d;
  _xml_util::CreateDomDocument(&d.doc);
  d.doc->createElement(CComBSTR(u"Root"), &d.root);
  d.doc->putref_documentElement(d.root);
  CComPtr<ISPersistXmlContext> context;
  EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, nullptr, &context), S_OK);
  d.hr = As<ISPersistXml>(object)->Save(d.root, 0, context);
  if (FAILED(d.hr)) return d;
  CComBSTR text;
  d.doc->get_xml(&text);
  SavedDoc parsed = ParseXml(Text(text));
  parsed.hr = d.hr;
  return parsed;
}

// Loads the object from the root with a host context and the host's object factory.
inline HRESULT LoadDom(IUnknown* object, IXMLDOMElement* root) {
  CComPtr<ISPersistXmlObjectFactory> factory;
  EXPECT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
  CComPtr<ISPersistXmlContext> context;
  EXPECT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &context), S_OK);
  return As<ISPersistXml>(object)->Load(root, context);
}

inline HRESULT LoadDomText(IUnknown* object, const std::u16string& xml) { return LoadDom(object, ParseXml(xml).root); }

// The streaming road: the object written by the host writer into text.
inline HRESULT SaveStream(IUnknown* object, std::string* xml) {
  return quodex::host::SerializeToXml(u"Root", As<ITVXmlSerialize>(object), xml);
}

// The text read into the object by the host reader (nested objects by the host's factory).
inline HRESULT LoadStream(IUnknown* object, const std::string& xml) {
  quodex::host::SaxReader reader;
  return reader.Read(xml, As<ITVSAXEventHandler>(object));
}

}  // namespace bagtest
