// What the schema tests share: a class whose creation fails, the thread's error description,
// the server fixture with makers of connection infos and tables, and the round trips of both
// XML roads through real text (the document model with the host's context and object factory;
// the host's streaming writer and reader).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "support/class_that_fails.h"
#include "support/quodex_server.h"
#include "support/stream_roundtrip.h"
#include "support/xmldoc.h"
#include "xmldom/xmldom.h"

namespace schematest {

using quodex::test::Narrow;
using quodex::test::Text;
using quodex::test::XmlDoc;

// Attributes as name and text pairs.
using Texts = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

template <class Q>
CComPtr<Q> As(IUnknown* object) {
  CComPtr<Q> q;
  if (object != nullptr) object->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(&q));
  return q;
}

inline bool Same(IUnknown* a, IUnknown* b) { return AtlIsSameObject(a, b); }

// The names of an element's child elements, in order, joined by blanks.
inline std::string ChildNames(IXMLDOMElement* element) { return XmlDoc::ChildElementNames(element); }

// A class whose every creation fails, and the thread's error description (tests/support).
using FailingClass = quodex::test::ClassThatFails;
using quodex::test::ErrorDescription;

class SchemaTest : public quodex::test::QuodexServerTest {
 protected:
  CComPtr<IVDMConnectionInfo> Info(TvConnectionInfoKindEnum kind, Texts attributes = {}) {
    CComPtr<IVDMConnectionInfo> info = Create<IVDMConnectionInfo>(CLSID_ConnectionInfo);
    EXPECT_EQ(info->put_Kind(kind), S_OK);
    CComPtr<IVDMPropertyBag> bag;
    EXPECT_EQ(info->get_Attributes(&bag), S_OK);
    Fill(bag, attributes);
    return info;
  }

  CComPtr<IVDMPropertyBag> Bag(Texts entries = {}) {
    CComPtr<IVDMPropertyBag> bag = Create<IVDMPropertyBag>(CLSID_PropertyBag);
    Fill(bag, entries);
    return bag;
  }

  static void Fill(IVDMPropertyBag* bag, Texts entries) {
    for (const auto& [name, value] : entries) EXPECT_EQ(bag->put_StringValue(CComBSTR(name), CComBSTR(value)), S_OK);
  }

  template <class I>
  CComPtr<I> NamedTable(REFCLSID clsid, const char16_t* name, const char16_t* alias) {
    CComPtr<I> table = Create<I>(clsid);
    EXPECT_EQ(table->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(table->put_Alias(CComBSTR(alias)), S_OK);
    return table;
  }


  // The document road: the object is saved as the nested element "Item" of a new document
  // under a context with the flags, the document goes through text, and the object is read
  // back through the host's object factory. The reparsed document goes to *saved.
  template <class I>
  static CComPtr<I> ThroughDom(IUnknown* object, LONG flags = 0, XmlDoc* saved = nullptr) {
    CComPtr<I> result;
    try {
      CComPtr<ISPersistXmlContext> writing;
      EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, nullptr, &writing), S_OK);
      XmlDoc doc = XmlDoc::New();
      _xml_util::WriteObject(doc.root, u"Item", object, writing);
      XmlDoc reparsed = doc.Reparse();
      result = ReadItem<I>(reparsed);
      if (saved != nullptr) *saved = reparsed;
    } catch (const _com_error& e) {
      ADD_FAILURE() << "document road failed: 0x" << std::hex << e.Error();
    }
    EXPECT_TRUE(result) << "nothing read back";
    return result;
  }

  // The object of the element "Item" of a document, read through the host's object factory.
  template <class I>
  static CComPtr<I> ReadItem(const XmlDoc& doc) {
    CComPtr<ISPersistXmlObjectFactory> factory;
    EXPECT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
    CComPtr<ISPersistXmlContext> reading;
    EXPECT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &reading), S_OK);
    CComPtr<IUnknown> read;
    _xml_util::ReadObject(doc.root, u"Item", &read, nullptr, reading);
    return As<I>(read);
  }

  // The streaming road: the host writer writes the object's document (its text to *xml), the
  // host reader makes a new object from its type and reads it.
  template <class I>
  static CComPtr<I> ThroughStream(IUnknown* object, std::string* xml = nullptr) {
    const std::string text = quodex::test::Write(object);
    if (xml != nullptr) *xml = text;
    quodex::host::SaxReader reader;
    CComPtr<I> result;
    EXPECT_EQ(reader.ReadObject(text, __uuidof(I), reinterpret_cast<void**>(&result)), S_OK)
        << reader.ErrorDescription() << "\n"
        << text;
    return result;
  }

  // The streaming text parsed as a document (the texts checked are ASCII).
  static XmlDoc ParseStream(const std::string& xml) { return XmlDoc::Parse(std::u16string(xml.begin(), xml.end())); }
};

}  // namespace schematest
