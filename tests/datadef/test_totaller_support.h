// What the group-path and totaller tests share: round trips of an object through real XML on
// both roads (the document model saved to text and parsed again, with the host's context and
// factory; the host writer into text and the host reader back), and small readers of results.
#pragma once

#include <gtest/gtest.h>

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
#include "support/quodex_server.h"
#include "support/xmldoc.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace totaller_test {

using quodex::test::Equal;
using quodex::test::Text;

template <class I>
CComPtr<I> As(IUnknown* object) {
  CComPtr<I> typed;
  if (object != nullptr) object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
  return typed;
}

// A document of the document-model road (XmlDoc's readers, ChildNames joined by ",").
struct Dom : quodex::test::XmlDoc {
  // A document parsed from text (the test fails when it does not parse).
  static Dom Parse(const std::u16string& xml) {
    Dom d;
    static_cast<XmlDoc&>(d) = XmlDoc::Parse(xml);
    return d;
  }

  // The object saved into a new root element; hr is the save's result.
  static Dom Save(IUnknown* object, HRESULT* hr = nullptr, LONG flags = 0) {
    Dom d;
    static_cast<XmlDoc&>(d) = XmlDoc::New(u"Root");
    CComPtr<ISPersistXmlContext> context;
    quodex::host::CreatePersistXmlContext(flags, nullptr, &context);
    const HRESULT saved = As<ISPersistXml>(object)->Save(d.root, 0, context);
    if (hr != nullptr) {
      *hr = saved;
    } else {
      EXPECT_EQ(saved, S_OK);
    }
    return d;
  }

  // Loads the root element into the object, nested objects made by the host's factory.
  HRESULT LoadInto(IUnknown* object) const {
    CComPtr<ISPersistXmlObjectFactory> factory;
    quodex::host::CreatePersistXmlObjectFactory(&factory);
    CComPtr<ISPersistXmlContext> context;
    quodex::host::CreatePersistXmlContext(0, factory, &context);
    return As<ISPersistXml>(object)->Load(root, context);
  }

  // The first child element of the name (of the root when parent is NULL), or NULL.
  CComPtr<IXMLDOMElement> Child(const OLECHAR* name, IXMLDOMElement* parent = nullptr) const {
    CComPtr<IXMLDOMElement> child;
    _xml_util::FindChildElement(parent != nullptr ? parent : root.p, name, &child);
    return child;
  }

  static std::u16string TextOf(IXMLDOMElement* element) {
    CComBSTR text;
    if (element != nullptr) element->get_text(&text);
    return Text(text);
  }
};

// The object's document through the host's streaming writer.
inline std::string StreamWrite(IUnknown* object, HRESULT* hr = nullptr) {
  std::string xml;
  const HRESULT written = quodex::host::SerializeToXml(u"Root", As<ITVXmlSerialize>(object), &xml);
  if (hr != nullptr) {
    *hr = written;
  } else {
    EXPECT_EQ(written, S_OK);
  }
  return xml;
}

// A new object made from the document's xsi:type by the host's reader and factory.
template <class I>
CComPtr<I> StreamRead(const std::string& xml, HRESULT expected = S_OK) {
  quodex::host::SaxReader reader;
  CComPtr<I> object;
  EXPECT_EQ(reader.ReadObject(xml, __uuidof(I), reinterpret_cast<void**>(&object)), expected) << xml;
  return object;
}

// The description of the thread's error information ("" when there is none).
inline std::u16string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return u"";
  CComBSTR description;
  info->GetDescription(&description);
  return Text(description);
}

}  // namespace totaller_test
