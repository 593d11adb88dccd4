// What the value tests share: VARIANTs of every type, texts of BSTRs, and the round trips of an
// object through real XML on both roads (the document model with the host's context and
// object factory; the host's streaming writer and reader).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "support/xml_roads.h"
#include "support/variants.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace valuetest {

using quodex::test::Narrow;
using quodex::test::Text;

using quodex::test::Typed;

inline CComVariant Null() {
  CComVariant v;
  v.vt = VT_NULL;
  return v;
}

inline CComVariant Str(const OLECHAR* text) { return CComVariant(text); }

inline CComVariant NullString() {
  CComVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  return v;
}

inline CComVariant Decimal(const OLECHAR* text) {
  CComVariant v;
  EXPECT_EQ(VarDecFromStr(text, 2057, 0, &v.decVal), S_OK);
  v.vt = VT_DECIMAL;
  return v;
}

inline CComVariant Object(IUnknown* object) {
  CComVariant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = nullptr;
  if (object != nullptr) object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&v.pdispVal));
  return v;
}

using quodex::test::MakeDate;

// Saves the object into the root element of a new document with a host context of the flags,
// turns the document into text and back, and loads that root into target with a fresh
// context that has the host's object factory. The text is handed out.
inline std::u16string DomRoundTrip(IUnknown* object, IUnknown* target, LONG flags) {
  CComPtr<ISPersistXml> save;
  CComPtr<ISPersistXml> load;
  EXPECT_EQ(object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&save)), S_OK);
  EXPECT_EQ(target->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&load)), S_OK);
  if (!save || !load) return u"";

  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->createElement(CComBSTR(u"Root"), &root), S_OK);
  EXPECT_EQ(doc->putref_documentElement(root), S_OK);
  CComPtr<ISPersistXmlContext> saving;
  EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, nullptr, &saving), S_OK);
  EXPECT_EQ(save->Save(root, 0, saving), S_OK);
  CComBSTR xml;
  EXPECT_EQ(doc->get_xml(&xml), S_OK);

  CComPtr<IXMLDOMDocument> parsed;
  _xml_util::CreateDomDocument(&parsed);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(parsed->loadXML(xml, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE) << Narrow(Text(xml));
  CComPtr<IXMLDOMElement> parsedRoot;
  parsed->get_documentElement(&parsedRoot);
  CComPtr<ISPersistXmlObjectFactory> factory;
  EXPECT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
  CComPtr<ISPersistXmlContext> reading;
  EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, factory, &reading), S_OK);
  EXPECT_EQ(load->Load(parsedRoot, reading), S_OK) << Narrow(Text(xml));
  return Text(xml);
}

// Loads a document given as text into the object, with the host's factory.
inline HRESULT DomLoad(IUnknown* target, const std::u16string& xml) {
  return quodex::test::roads::LoadDomText(target, xml);
}

// The object's document on the streaming road as text.
inline std::string StreamWrite(IUnknown* object) {
  CComPtr<ITVXmlSerialize> serialize;
  EXPECT_EQ(object->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serialize)), S_OK);
  std::string xml;
  if (serialize) {
    EXPECT_EQ(quodex::host::SerializeToXml(u"Root", serialize, &xml), S_OK);
  }
  return xml;
}

// A new object read from the text by the host's reader (made from its type by the host's
// factory), asked for I.
template <class I>
CComPtr<I> StreamRead(const std::string& xml) {
  quodex::host::SaxReader reader;
  CComPtr<I> object;
  EXPECT_EQ(reader.ReadObject(xml, __uuidof(I), reinterpret_cast<void**>(&object)), S_OK)
      << reader.ErrorDescription() << "\n" << xml;
  return object;
}

// Both objects are of one class and Equals says so.
template <class I>
bool AreEqual(I* a, I* b) {
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(a->Equals(b, &equal), S_OK);
  return equal != VARIANT_FALSE;
}

}  // namespace valuetest
