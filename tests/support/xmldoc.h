// Documents of the document-model road in tests: a new document with a root element, its
// round trip through text (saved as text and parsed again), and small readers of what it holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/xml_util.h"
#include "xmldom/xmldom.h"

namespace quodex::test {

inline std::string Narrow(const OLECHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) {
    const char16_t c = *text;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

inline std::string Narrow(const std::u16string& text) { return Narrow(text.c_str()); }

inline std::u16string Text(BSTR text) { return text != nullptr ? std::u16string(text, SysStringLen(text)) : u""; }

// A document with a root element, and its round trip through text.
struct XmlDoc {
  CComPtr<IXMLDOMDocument> doc;
  CComPtr<IXMLDOMElement> root;

  static XmlDoc New(const OLECHAR* rootName = u"Root") {
    XmlDoc d;
    _xml_util::CreateDomDocument(&d.doc);
    CComBSTR name(rootName);
    EXPECT_EQ(d.doc->createElement(name, &d.root), S_OK);
    EXPECT_EQ(d.doc->putref_documentElement(d.root), S_OK);
    return d;
  }

  // Parses the text; fails the test when it does not parse.
  static XmlDoc Parse(const std::u16string& text) {
    XmlDoc d;
    _xml_util::CreateDomDocument(&d.doc);
    VARIANT_BOOL ok = VARIANT_FALSE;
    CComBSTR markup(text.c_str());
    EXPECT_EQ(d.doc->loadXML(markup, &ok), S_OK) << Narrow(markup);
    EXPECT_EQ(ok, VARIANT_TRUE) << Narrow(markup);
    d.doc->get_documentElement(&d.root);
    return d;
  }

  std::u16string Xml() const {
    CComBSTR text;
    EXPECT_EQ(doc->get_xml(&text), S_OK);
    return Text(text);
  }

  // The same document saved as text and parsed again.
  XmlDoc Reparse() const { return Parse(Xml()); }

  // A child element of the root by name, or NULL.
  CComPtr<IXMLDOMElement> Child(const OLECHAR* name) const { return ChildOf(root, name); }

  static CComPtr<IXMLDOMElement> ChildOf(IXMLDOMElement* parent, const OLECHAR* name) {
    CComPtr<IXMLDOMElement> child;
    _xml_util::FindChildElement(parent, name, &child);
    return child;
  }

  static bool HasAttribute(IXMLDOMElement* element, const OLECHAR* name) {
    CComBSTR value;
    return _xml_util::GetAttributeText(element, name, value);
  }

  static std::u16string Attribute(IXMLDOMElement* element, const OLECHAR* name) {
    CComBSTR value;
    _xml_util::GetAttributeText(element, name, value);
    return Text(value);
  }

  // The node names of the node's children in order, joined by the separator.
  static std::u16string ChildNames(IXMLDOMNode* node, const char16_t* separator = u",") {
    std::u16string names;
    CComPtr<IXMLDOMNode> child;
    node->get_firstChild(&child);
    while (child) {
      CComBSTR name;
      child->get_nodeName(&name);
      if (!names.empty()) names += separator;
      names += Text(name);
      CComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      child = next;
    }
    return names;
  }

  // The tag names of the element's child elements (other children passed over) in order,
  // joined by blanks; empty for a NULL element.
  static std::string ChildElementNames(IXMLDOMElement* element) {
    std::string names;
    CComPtr<IXMLDOMNode> node;
    if (element != nullptr) element->get_firstChild(&node);
    while (node) {
      CComPtr<IXMLDOMElement> child;
      node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&child));
      if (child) {
        CComBSTR tag;
        child->get_tagName(&tag);
        if (!names.empty()) names += ' ';
        names += Narrow(tag);
      }
      CComPtr<IXMLDOMNode> next;
      node->get_nextSibling(&next);
      node = next;
    }
    return names;
  }

  static int ChildCount(IXMLDOMNode* node) {
    int count = 0;
    CComPtr<IXMLDOMNode> child;
    node->get_firstChild(&child);
    while (child) {
      ++count;
      CComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      child = next;
    }
    return count;
  }
};

}  // namespace quodex::test
