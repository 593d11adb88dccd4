// What the field tests share: the server fixture with makers of the three field kinds, text
// helpers, and the round trips of both XML roads through real XML text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
#include "support/quodex_server.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace fieldtest {

// "(null)" for a NULL text, so that NULL and empty texts differ in expectations.
inline std::u16string Show(BSTR text) { return text != nullptr ? std::u16string(text, SysStringLen(text)) : u"(null)"; }
inline std::u16string Show(const char16_t* text) { return text != nullptr ? std::u16string(text) : u"(null)"; }

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class FieldTest : public quodex::test::QuodexServerTest {
 protected:
  CComPtr<IVDMDBField> DBField(const OLECHAR* name, const OLECHAR* alias = nullptr) {
    CComPtr<IVDMDBField> field = Create<IVDMDBField>(CLSID_DBField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_TableAlias(CComBSTR(alias)), S_OK);
    return field;
  }
  CComPtr<IVDMFormulaField> Formula(const OLECHAR* name, TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero) {
    CComPtr<IVDMFormulaField> field = Create<IVDMFormulaField>(CLSID_FormulaField);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    EXPECT_EQ(field->put_Syntax(syntax), S_OK);
    return field;
  }
  CComPtr<IVDMSpecialField> Special(TvSpecialFieldTypeEnum type) {
    CComPtr<IVDMSpecialField> field = Create<IVDMSpecialField>(CLSID_SpecialField);
    EXPECT_EQ(field->put_SpecialType(type), S_OK);
    return field;
  }

  static void SetProperty(IVDMField* field, const OLECHAR* name, const OLECHAR* value) {
    CComPtr<IVDMPropertyBag> bag;
    ASSERT_EQ(field->get_Attributes(&bag), S_OK);
    ASSERT_EQ(bag->put_Item(CComBSTR(name), CComVariant(value)), S_OK);
  }


  template <class I>
  static CComPtr<I> CloneOf(IVDMField* field, VARIANT_BOOL deep = VARIANT_TRUE) {
    CComPtr<IVDMField> clone;
    EXPECT_EQ(field->Clone(deep, &clone), S_OK);
    return CComQIPtr<I>(clone);
  }

  // The document road: the object is saved as the nested element "Item" of a new document
  // under a context with the flags, the document is saved to text, parsed again, and the
  // object is read back through the host's object factory. The text goes to xml.
  template <class I>
  static CComPtr<I> ThroughDom(IUnknown* object, LONG flags, std::u16string* xml = nullptr) {
    CComPtr<I> result;
    try {
      CComPtr<ISPersistXmlContext> writing;
      EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, nullptr, &writing), S_OK);
      const std::u16string text = SaveNested(object, writing);
      if (xml != nullptr) *xml = text;
      CComPtr<IXMLDOMElement> root = Parse(text);
      CComPtr<ISPersistXmlObjectFactory> factory;
      EXPECT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
      CComPtr<ISPersistXmlContext> reading;
      EXPECT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &reading), S_OK);
      CComPtr<IUnknown> read;
      _xml_util::ReadObject(root, u"Item", &read, nullptr, reading);
      if (read) read->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&result));
    } catch (const _com_error& e) {
      ADD_FAILURE() << "document road failed: 0x" << std::hex << e.Error();
    }
    EXPECT_TRUE(result) << "nothing read back";
    return result;
  }

  // The text of a document whose root "Root" holds the object as its nested element "Item".
  static std::u16string SaveNested(IUnknown* object, ISPersistXmlContext* context) {
    CComPtr<IXMLDOMDocument> doc;
    _xml_util::CreateDomDocument(&doc);
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc->createElement(CComBSTR(u"Root"), &root), S_OK);
    EXPECT_EQ(doc->putref_documentElement(root), S_OK);
    _xml_util::WriteObject(root, u"Item", object, context);
    CComBSTR text;
    EXPECT_EQ(doc->get_xml(&text), S_OK);
    return text.m_str != nullptr ? std::u16string(text.m_str) : std::u16string();
  }

  // The document element of the text; fails the test when it does not parse.
  static CComPtr<IXMLDOMElement> Parse(const std::u16string& text) {
    CComPtr<IXMLDOMDocument> doc;
    _xml_util::CreateDomDocument(&doc);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(CComBSTR(text.c_str()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE) << Narrow(text);
    CComPtr<IXMLDOMElement> root;
    doc->get_documentElement(&root);
    return root;
  }

  // The element "Item" of a document made by SaveNested.
  static CComPtr<IXMLDOMElement> ItemOf(IXMLDOMElement* root) {
    CComPtr<IXMLDOMElement> item;
    _xml_util::FindChildElement(root, u"Item", &item);
    EXPECT_TRUE(item);
    return item;
  }

  // The child nodes of the element in order against the expected names and texts (a NULL text
  // is not checked); no further child may follow.
  using ExpectedChildren = std::vector<std::pair<const char16_t*, const char16_t*>>;
  static void ExpectChildren(IXMLDOMElement* element, const ExpectedChildren& expected) {
    CComPtr<IXMLDOMNode> child;
    element->get_firstChild(&child);
    for (const auto& [name, text] : expected) {
      ASSERT_TRUE(child) << Narrow(name);
      CComBSTR nodeName, nodeText;
      child->get_nodeName(&nodeName);
      EXPECT_EQ(Show(nodeName), name);
      if (text != nullptr) {
        child->get_text(&nodeText);
        EXPECT_EQ(Show(nodeText), text);
      }
      CComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      child = next;
    }
    EXPECT_FALSE(child) << "no further children";
  }

  // The streaming road: the host writer writes the object's document, the host reader makes a
  // new object from its type and reads it. The text goes to xml.
  template <class I>
  static CComPtr<I> ThroughStream(IUnknown* object, std::string* xml = nullptr) {
    const std::string text = Write(object);
    if (xml != nullptr) *xml = text;
    quodex::host::SaxReader reader;
    CComPtr<I> result;
    EXPECT_EQ(reader.ReadObject(text, __uuidof(I), reinterpret_cast<void**>(&result)), S_OK)
        << reader.ErrorDescription() << "\n" << text;
    return result;
  }

  static std::string Write(IUnknown* object) {
    CComQIPtr<ITVXmlSerialize> serializable(object);
    EXPECT_TRUE(serializable);
    std::string text;
    EXPECT_EQ(quodex::host::SerializeToXml(u"Root", serializable, &text), S_OK);
    return text;
  }
};

}  // namespace fieldtest
