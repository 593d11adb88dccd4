// Behaviour that programs written for the platform's document object model rely on: white
// space, the XML declaration, line ends, result codes, node identity across documents, byte
// arrays and encodings, and namespaces with the attribute map.
#include <cstring>
#include <functional>
#include <random>

#include "dom_test_util.h"

using namespace domtest;

namespace {

std::u16string NodeValue(IXMLDOMNode* n) {
  CComVariant v;
  EXPECT_EQ(n->get_nodeValue(&v), S_OK);
  return v.vt == VT_BSTR ? Str(v.bstrVal) : u"<not text>";
}

CComPtr<IXMLDOMNode> FirstChild(IXMLDOMNode* n) {
  CComPtr<IXMLDOMNode> c;
  EXPECT_EQ(n->get_firstChild(&c), S_OK);
  return c;
}

// A getter answering S_FALSE and NULL, or S_OK and its text.
std::u16string Named(IXMLDOMNode* n, HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*getter)(BSTR*)) {
  BSTR s = reinterpret_cast<BSTR>(1);
  HRESULT hr = (n->*getter)(&s);
  if (hr == S_FALSE) {
    EXPECT_EQ(s, nullptr);
    return u"<none>";
  }
  EXPECT_EQ(hr, S_OK);
  std::u16string out = Str(s);
  SysFreeString(s);
  return out;
}

TEST(DomWhiteSpace, TextTrimsAndJoinsUnlessWhiteSpaceIsPreserved) {
  const char16_t* text =
      u"<a>  one  <b> two </b>\n  <c xml:space=\"preserve\">  three  <d>  </d></c>four<e>five</e> </a>";
  struct Case {
    VARIANT_BOOL preserve;
    const char16_t* text;  // of the document element
    int children;          // of the document element
  } cases[] = {
      {VARIANT_FALSE, u"one two   three    fourfive", 5},
      {VARIANT_TRUE, u"  one   two \n    three    fourfive ", 7},
  };
  for (const auto& c : cases) {
    auto doc = NewDocument();
    ASSERT_EQ(doc->put_preserveWhiteSpace(c.preserve), S_OK);
    LoadXml(doc, text);
    EXPECT_EQ(Text(Root(doc)), c.text) << c.preserve;
    CComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(Root(doc)->get_childNodes(&list), S_OK);
    LONG n = 0;
    list->get_length(&n);
    EXPECT_EQ(n, c.children) << c.preserve;
  }
  // Beneath xml:space="preserve" white space only text survives even without preserveWhiteSpace.
  auto doc = NewDocument();
  LoadXml(doc, text);
  EXPECT_NE(Xml(doc).find(u"<d>  </d>"), std::u16string::npos);
}

TEST(DomDeclaration, IsKeptAndDecidesWhatSaveWrites) {
  struct Case {
    const char* bytes;
    const char* saved;     // what save writes
    const char16_t* xml;   // the xml property
  } cases[] = {
      {"<r>\xC3\xA9</r>", "<r>\xC3\xA9</r>\r\n", u"<r>\u00E9</r>\r\n"},
      {"<?xml version=\"1.0\"?><r/>", "<?xml version=\"1.0\"?>\r\n<r/>\r\n", u"<?xml version=\"1.0\"?>\r\n<r/>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?><r>\x80\xE9</r>",
       "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>\r\n<r>\x80\xE9</r>\r\n",
       u"<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<r>\u20AC\u00E9</r>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\xE9</r>\r\n",
       u"<?xml version=\"1.0\"?>\r\n<r>\u00E9</r>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(StreamOf(c.bytes).p)), &ok), S_OK);
    EXPECT_EQ(Saved(doc), c.saved);
    EXPECT_EQ(Xml(doc), c.xml);
  }
  // The declaration is the document's first child, a processing instruction named "xml".
  auto doc = NewDocument();
  LoadXml(doc, u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
  CComPtr<IXMLDOMNode> first = FirstChild(doc);
  DOMNodeType type = NODE_INVALID;
  first->get_nodeType(&type);
  EXPECT_EQ(type, NODE_PROCESSING_INSTRUCTION);
  EXPECT_EQ(Name(first), u"xml");
  EXPECT_EQ(NodeValue(first), u"version=\"1.0\" encoding=\"UTF-8\"");
  // A character the declared encoding cannot hold is saved as a character reference.
  LoadXml(doc, u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u20AC</r>");
  EXPECT_EQ(Saved(doc), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>&#8364;</r>\r\n");
}

TEST(DomDeclaration, CanBeMadeOnlyAsTheFirstNode) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r/>");
  CComPtr<IXMLDOMProcessingInstruction> decl, bad;
  EXPECT_EQ(doc->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(u"version=\"1.0\" nonsense"), &bad), E_FAIL);
  ASSERT_EQ(doc->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(u"version=\"1.0\" encoding=\"UTF-16\""), &decl),
            S_OK);
  CComPtr<IXMLDOMNode> out;
  EXPECT_EQ(Root(doc)->appendChild(decl, &out), E_FAIL);  // not inside an element
  EXPECT_EQ(doc->appendChild(decl, &out), E_FAIL);        // not after the document element
  ASSERT_EQ(doc->insertBefore(decl, CComVariant(static_cast<IUnknown*>(Root(doc).p)), &out), S_OK);
  EXPECT_EQ(doc->insertBefore(NewElement(doc, u"x"), CComVariant(static_cast<IUnknown*>(decl.p)), &out), E_FAIL);
  // UTF-16 is written with its byte-order mark and reads back.
  std::string saved = Saved(doc);
  ASSERT_GE(saved.size(), 4u);
  EXPECT_EQ(saved.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  auto back = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(back->load(CComVariant(static_cast<IUnknown*>(StreamOf(saved).p)), &ok), S_OK);
  EXPECT_EQ(Xml(back), u"<?xml version=\"1.0\"?>\r\n<r/>\r\n");
}

TEST(DomLineEnds, ValuesHoldLineFeedsAndReadBackAsSet) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r a=\"x\"/>");
  auto root = Root(doc);
  ASSERT_EQ(root->put_text(CComBSTR(u"one\r\ntwo\rthree\nfour")), S_OK);
  CComPtr<IXMLDOMNode> text = FirstChild(root);
  EXPECT_EQ(NodeValue(text), u"one\ntwo\nthree\nfour");
  CComPtr<IXMLDOMText> t2;
  ASSERT_EQ(text->QueryInterface(IID_IXMLDOMText, reinterpret_cast<void**>(&t2.p)), S_OK);
  ASSERT_EQ(t2->put_data(CComBSTR(u"a\r\nb")), S_OK);
  EXPECT_EQ(NodeValue(text), u"a\nb");
  EXPECT_EQ(Xml(root), u"<r a=\"x\">a\r\nb</r>");  // the xml property ends lines with CR LF
  EXPECT_EQ(Saved(doc), "<r a=\"x\">a\nb</r>\r\n");
  auto back = NewDocument();
  LoadXml(back, Xml(doc).c_str());
  EXPECT_EQ(NodeValue(FirstChild(Root(back))), u"a\nb");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(back->load(CComVariant(static_cast<IUnknown*>(StreamOf(Saved(doc)).p)), &ok), S_OK);
  EXPECT_EQ(NodeValue(FirstChild(Root(back))), u"a\nb");
}

TEST(DomCodes, TreeOperationsGiveThePlatformsPlainCodes) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r><a/></r>");
  auto root = Root(doc);
  CComPtr<IXMLDOMNode> a = FirstChild(root);
  auto loose = NewElement(doc, u"loose");
  CComPtr<IXMLDOMCDATASection> cdata;
  ASSERT_EQ(doc->createCDATASection(CComBSTR(u"c"), &cdata), S_OK);
  auto other = NewDocument();
  LoadXml(other, u"<o/>");
  IXMLDOMNode* const kUntouched = reinterpret_cast<IXMLDOMNode*>(0x1);
  struct Case {
    const char* what;
    HRESULT expected;
    std::function<HRESULT(IXMLDOMNode**)> call;
  } cases[] = {
      {"remove a node that is not a child", E_INVALIDARG, [&](IXMLDOMNode** o) { return root->removeChild(loose, o); }},
      {"replace a node that is not a child", E_INVALIDARG,
       [&](IXMLDOMNode** o) { return root->replaceChild(NewElement(doc, u"n"), loose, o); }},
      {"a document inside an element", E_FAIL, [&](IXMLDOMNode** o) { return root->appendChild(other, o); }},
      {"a document inside a document", E_FAIL, [&](IXMLDOMNode** o) { return doc->appendChild(other, o); }},
      {"a node under itself", E_FAIL, [&](IXMLDOMNode** o) { return a->appendChild(root, o); }},
      {"CDATA at the top", E_FAIL, [&](IXMLDOMNode** o) { return doc->appendChild(cdata, o); }},
  };
  for (const auto& c : cases) {
    IXMLDOMNode* out = kUntouched;
    EXPECT_EQ(c.call(&out), c.expected) << c.what;
    EXPECT_EQ(out, kUntouched) << c.what;
  }
  EXPECT_EQ(root->put_nodeValue(CComVariant(u"v")), E_FAIL);
  EXPECT_EQ(doc->put_text(CComBSTR(u"v")), E_FAIL);
  CComPtr<IXMLDOMElement> e;
  EXPECT_EQ(doc->createElement(nullptr, &e), E_INVALIDARG);
  EXPECT_EQ(doc->createElement(CComBSTR(u""), &e), E_FAIL);
  EXPECT_EQ(doc->createElement(CComBSTR(u"a:b:c"), &e), E_FAIL);
  // Names a node does not have answer S_FALSE and NULL.
  CComPtr<IXMLDOMText> text;
  ASSERT_EQ(doc->createTextNode(CComBSTR(u"t"), &text), S_OK);
  for (IXMLDOMNode* n : {static_cast<IXMLDOMNode*>(root.p), static_cast<IXMLDOMNode*>(text.p),
                         static_cast<IXMLDOMNode*>(doc.p)}) {
    EXPECT_EQ(Named(n, &IXMLDOMNode::get_prefix), u"<none>");
    EXPECT_EQ(Named(n, &IXMLDOMNode::get_namespaceURI), u"<none>");
  }
  EXPECT_EQ(Named(text, &IXMLDOMNode::get_baseName), u"<none>");
  EXPECT_EQ(Named(root, &IXMLDOMNode::get_baseName), u"r");
}

TEST(DomIdentity, ANodeFromAnotherDocumentIsTheSameObjectInItsNewPlace) {
  auto target = NewDocument();
  LoadXml(target, u"<t/>");
  auto source = NewDocument();
  LoadXml(source, u"<s><item a=\"1\"><child/></item></s>");
  CComPtr<IXMLDOMNode> item = FirstChild(Root(source));
  CComPtr<IXMLDOMNode> out;
  ASSERT_EQ(Root(target)->appendChild(item, &out), S_OK);
  EXPECT_EQ(out.p, item.p);
  CComPtr<IXMLDOMElement> e;
  ASSERT_EQ(item->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&e.p)), S_OK);
  SetAttr(e, u"b", u"2");  // through the caller's pointer
  EXPECT_EQ(Xml(target), u"<t><item a=\"1\" b=\"2\"><child/></item></t>\r\n");
  EXPECT_EQ(Xml(source), u"<s/>\r\n");
  CComPtr<IXMLDOMDocument> owner;
  ASSERT_EQ(item->get_ownerDocument(&owner), S_OK);
  EXPECT_TRUE(owner.IsEqualObject(target));
  CComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(item->get_parentNode(&parent), S_OK);
  EXPECT_EQ(Name(parent), u"t");
  source.Release();  // the moved object no longer needs its old document
  EXPECT_EQ(Name(FirstChild(item)), u"child");
}

TEST(DomSources, ByteArraysTrailingNulsAndRefusedEncodings) {
  const std::string bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>";
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  auto doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->load(v, &ok), S_OK);
  EXPECT_EQ(Text(Root(doc)), u"\u00E9");
  VariantClear(&v);

  // A BSTR longer than its text: the NULs after it are not part of the document.
  CComBSTR padded(std::u16string_view(u"<r>x</r>\0\0\0", 11).size(), u"<r>x</r>\0\0\0");
  EXPECT_EQ(doc->loadXML(padded, &ok), S_OK);
  EXPECT_EQ(Text(Root(doc)), u"x");
  CComBSTR inside(12, u"<r>x\0y</r>\0\0");
  EXPECT_EQ(doc->loadXML(inside, &ok), S_FALSE);
  EXPECT_EQ(ParseErrorOf(doc).code, XMLDOM_E_INVALID_CHARACTER);

  for (const char* refused : {"UTF-7", "SCSU", "BOCU-1", "no-such-encoding"}) {
    std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + refused + "\"?><r/>";
    EXPECT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(StreamOf(text).p)), &ok), S_FALSE) << refused;
    EXPECT_EQ(ParseErrorOf(doc).code, XMLDOM_E_UNSUPPORTED_ENCODING) << refused;
  }
}

// A rowset document as two producers write it, with different prefixes for the same namespaces.
TEST(DomNamespaces, AReaderFindsNamesByNamespaceWhateverThePrefix) {
  const char16_t* documents[] = {
      u"<xml xmlns:rs=\"urn:schemas-microsoft-com:rowset\" xmlns:z=\"#RowsetSchema\">"
      u"<rs:data><z:row C0=\"1\" rs:name=\"n\"/></rs:data></xml>",
      u"<xml xmlns:q=\"urn:schemas-microsoft-com:rowset\"><q:data xmlns=\"#RowsetSchema\">"
      u"<row C0=\"1\" q:name=\"n\"/></q:data></xml>",
  };
  for (const char16_t* text : documents) {
    SCOPED_TRACE(Narrow(text));
    auto doc = NewDocument();
    LoadXml(doc, text);
    CComPtr<IXMLDOMNode> data = FirstChild(Root(doc));
    EXPECT_EQ(Named(data, &IXMLDOMNode::get_namespaceURI), u"urn:schemas-microsoft-com:rowset");
    EXPECT_EQ(Named(data, &IXMLDOMNode::get_baseName), u"data");
    CComPtr<IXMLDOMNode> row = FirstChild(data);
    EXPECT_EQ(Named(row, &IXMLDOMNode::get_namespaceURI), u"#RowsetSchema");
    EXPECT_EQ(Named(row, &IXMLDOMNode::get_baseName), u"row");
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(row->get_attributes(&attributes), S_OK);
    LONG length = 0;
    ASSERT_EQ(attributes->get_length(&length), S_OK);
    ASSERT_EQ(length, 2);
    // The attributes in order: an unprefixed one is in no namespace, a prefixed one in its own.
    std::u16string found;
    CComPtr<IXMLDOMNode> a;
    while (attributes->nextNode(&a) == S_OK) {
      found += Named(a, &IXMLDOMNode::get_baseName) + u"=" + NodeValue(a) + u"@" +
               Named(a, &IXMLDOMNode::get_namespaceURI) + u";";
      a.Release();
    }
    EXPECT_EQ(found, u"C0=1@<none>;name=n@urn:schemas-microsoft-com:rowset;");
    CComPtr<IXMLDOMNode> item, missing;
    ASSERT_EQ(attributes->get_item(0, &item), S_OK);
    DOMNodeType type = NODE_INVALID;
    item->get_nodeType(&type);
    EXPECT_EQ(type, NODE_ATTRIBUTE);
    EXPECT_EQ(attributes->get_item(2, &missing), S_FALSE);
    CComPtr<IXMLDOMNode> named, absent;
    ASSERT_EQ(attributes->getNamedItem(CComBSTR(u"C0"), &named), S_OK);
    EXPECT_EQ(NodeValue(named), u"1");
    EXPECT_EQ(attributes->getNamedItem(CComBSTR(u"C1"), &absent), S_FALSE);
  }
}

TEST(DomNamespaces, CreateNodeDeclaresItsNamespaceAndPrefixesCannotBeRebound) {
  auto doc = NewDocument();
  LoadXml(doc, u"<root/>");
  CComPtr<IXMLDOMNode> row, attr, text, comment, pi;
  ASSERT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(u"z:row"), CComBSTR(u"#RowsetSchema"), &row), S_OK);
  ASSERT_EQ(doc->createNode(CComVariant(u"attribute"), CComBSTR(u"rs:name"),
                            CComBSTR(u"urn:schemas-microsoft-com:rowset"), &attr), S_OK);
  ASSERT_EQ(doc->createNode(CComVariant(NODE_TEXT), nullptr, nullptr, &text), S_OK);
  ASSERT_EQ(doc->createNode(CComVariant(NODE_COMMENT), nullptr, nullptr, &comment), S_OK);
  ASSERT_EQ(doc->createNode(CComVariant(NODE_PROCESSING_INSTRUCTION), CComBSTR(u"p"), nullptr, &pi), S_OK);
  EXPECT_EQ(Named(row, &IXMLDOMNode::get_namespaceURI), u"#RowsetSchema");
  EXPECT_EQ(Named(attr, &IXMLDOMNode::get_namespaceURI), u"urn:schemas-microsoft-com:rowset");
  EXPECT_EQ(Named(attr, &IXMLDOMNode::get_prefix), u"rs");
  ASSERT_EQ(attr->put_nodeValue(CComVariant(u"v")), S_OK);
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(row->get_attributes(&map), S_OK);
  CComPtr<IXMLDOMNode> replaced;
  ASSERT_EQ(map->setNamedItem(attr, &replaced), S_OK);
  EXPECT_EQ(replaced.p, nullptr);
  ASSERT_EQ(text->put_text(CComBSTR(u"t")), S_OK);
  ASSERT_EQ(comment->put_text(CComBSTR(u"c")), S_OK);
  for (IXMLDOMNode* child : {text.p, comment.p, pi.p}) Append(row, child);
  Append(Root(doc), row);
  EXPECT_EQ(Xml(doc), u"<root><z:row xmlns:z=\"#RowsetSchema\" rs:name=\"v\" "
                      u"xmlns:rs=\"urn:schemas-microsoft-com:rowset\">t<!--c--><?p?></z:row></root>\r\n");
  // The attribute object is the element's attribute now.
  ASSERT_EQ(attr->put_nodeValue(CComVariant(u"w")), S_OK);
  CComPtr<IXMLDOMElement> e;
  row->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&e.p));
  EXPECT_EQ(Attr(e, u"rs:name"), u"w");
  // A prefix in use keeps its namespace; one not in use may be bound again.
  EXPECT_EQ(e->setAttribute(CComBSTR(u"xmlns:z"), CComVariant(u"urn:other")), E_FAIL);
  EXPECT_EQ(e->setAttribute(CComBSTR(u"xmlns:z"), CComVariant(u"#RowsetSchema")), S_OK);
  EXPECT_EQ(e->setAttribute(CComBSTR(u"xmlns:free"), CComVariant(u"urn:any")), S_OK);
  // Kinds and names createNode refuses.
  CComPtr<IXMLDOMNode> none;
  EXPECT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(u"xmlns:a"), CComBSTR(u"urn:x"), &none), E_FAIL);
  EXPECT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(u""), nullptr, &none), E_FAIL);
  EXPECT_EQ(doc->createNode(CComVariant(NODE_DOCUMENT), CComBSTR(u"d"), nullptr, &none), E_INVALIDARG);
}

// Documents built through createNode and the attribute map from random names and values
// either are refused when a node is made or save, read back and save again to the same bytes.
TEST(DomNamespaces, BuiltDocumentsFailCleanlyOrReadBackTheSame) {
  const std::u16string names[] = {u"a", u"p:a", u"q:b", u"xmlns:p", u":x", u"p:", u"1x", u"x.y", u"\u00E9:\u00E9"};
  const std::u16string uris[] = {u"", u"urn:a", u"urn:b", u"#h"};
  const std::u16string values[] = {u"", u"v", u"\r\n", u"<&\">", u"\t \u00E9", std::u16string(u"\0", 1), u"\uFFFE"};
  std::mt19937 rng(11);
  int saved = 0;
  for (int i = 0; i < 400; ++i) {
    auto doc = NewDocument();
    CComPtr<IXMLDOMNode> root;
    if (doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(names[rng() % 9].c_str()), CComBSTR(uris[rng() % 4].c_str()),
                        &root) != S_OK)
      continue;
    Append(doc, root);
    CComPtr<IXMLDOMNamedNodeMap> map;
    ASSERT_EQ(root->get_attributes(&map), S_OK);
    for (int k = 0; k < 3; ++k) {
      CComPtr<IXMLDOMNode> attr, replaced;
      HRESULT hr = doc->createNode(CComVariant(NODE_ATTRIBUTE), CComBSTR(names[rng() % 9].c_str()),
                                   CComBSTR(uris[rng() % 4].c_str()), &attr);
      if (hr != S_OK) {
        EXPECT_EQ(hr, E_FAIL);
        continue;
      }
      ASSERT_EQ(attr->put_nodeValue(CComVariant(values[rng() % 7].c_str())), S_OK);
      hr = map->setNamedItem(attr, &replaced);
      EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << hr;
    }
    CComPtr<IStream> first = StreamOf("");
    HRESULT hr = doc->save(CComVariant(static_cast<IUnknown*>(first.p)));
    if (hr != S_OK) {
      EXPECT_EQ(hr, XMLDOM_E_UNREPRESENTABLE_CHAR);
      continue;
    }
    ++saved;
    std::string bytes = StreamBytes(first);
    auto back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(back->load(CComVariant(static_cast<IUnknown*>(StreamOf(bytes).p)), &ok), S_OK) << bytes;
    EXPECT_EQ(Saved(back), bytes);
  }
  EXPECT_GT(saved, 50);
}

}  // namespace
