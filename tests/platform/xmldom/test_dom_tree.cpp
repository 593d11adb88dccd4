// Building, walking and changing trees: elements, attributes, text and CDATA nodes, the
// document element, node lists, attribute maps, and the safety of node objects when the tree
// changes.
#include <algorithm>
#include <atomic>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/xmldom/dom_test_util.h"

using namespace domtest;

namespace {

bool SameObject(IUnknown* a, IUnknown* b) { return AtlIsSameObject(a, b); }

CComPtr<IXMLDOMNode> AsNode(IUnknown* p) {
  CComPtr<IXMLDOMNode> n;
  if (p) p->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&n.p));
  return n;
}

DOMNodeType TypeOf(IXMLDOMNode* n) {
  DOMNodeType t = NODE_INVALID;
  EXPECT_EQ(n->get_nodeType(&t), S_OK);
  return t;
}

CComPtr<IXMLDOMNode> ChildAt(IXMLDOMNode* parent, LONG index) {
  CComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(parent->get_childNodes(&list), S_OK);
  CComPtr<IXMLDOMNode> n;
  list->get_item(index, &n);
  return n;
}

LONG ChildCount(IXMLDOMNode* parent) {
  CComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(parent->get_childNodes(&list), S_OK);
  LONG n = -1;
  EXPECT_EQ(list->get_length(&n), S_OK);
  return n;
}

TEST(DomDocumentClasses, EveryClassMakesADocumentThroughTheRuntime) {
  const CLSID* classes[] = {&CLSID_DOMDocument40,           &CLSID_DOMDocument30,
                            &CLSID_DOMDocument26,           &CLSID_FreeThreadedDOMDocument40,
                            &CLSID_FreeThreadedDOMDocument30, &CLSID_FreeThreadedDOMDocument};
  for (const CLSID* clsid : classes) {
    CComPtr<IXMLDOMDocument> doc;
    ASSERT_EQ(CoCreateInstance(*clsid, nullptr, 23, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc.p)), S_OK);
    EXPECT_EQ(TypeOf(doc), NODE_DOCUMENT);
    EXPECT_EQ(Name(doc), u"#document");
    VARIANT_BOOL v = VARIANT_TRUE;
    EXPECT_EQ(doc->get_preserveWhiteSpace(&v), S_OK);
    EXPECT_EQ(v, VARIANT_FALSE);
    EXPECT_EQ(doc->get_validateOnParse(&v), S_OK);
    EXPECT_EQ(v, VARIANT_TRUE);
    CComPtr<IXMLDOMElement> none;
    EXPECT_EQ(doc->get_documentElement(&none), S_FALSE);
    EXPECT_EQ(none, nullptr);

    CComPtr<IXMLDOMDocument> agg;
    EXPECT_EQ(CoCreateInstance(*clsid, doc, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&agg.p)),
              CLASS_E_NOAGGREGATION);
  }
}

TEST(DomTree, BuildsAndWalksElementsTextAndCData) {
  auto doc = NewDocument();
  auto root = NewElement(doc, u"root");
  Append(doc, root);
  auto schema = NewElement(doc, u"s:Schema");
  SetAttr(schema, u"xsi:type", u"TalveroReports.Table");
  Append(root, schema);
  CComPtr<IXMLDOMText> text;
  ASSERT_EQ(doc->createTextNode(CComBSTR(u"hello "), &text), S_OK);
  Append(root, text);
  CComPtr<IXMLDOMCDATASection> cdata;
  ASSERT_EQ(doc->createCDATASection(CComBSTR(u"a<b&c"), &cdata), S_OK);
  Append(root, cdata);

  EXPECT_EQ(Xml(doc), u"<root><s:Schema xsi:type=\"TalveroReports.Table\"/>hello <![CDATA[a<b&c]]></root>\r\n");
  EXPECT_EQ(Text(root), u"hello a<b&c");

  // Walk by first child and siblings.
  CComPtr<IXMLDOMNode> first;
  ASSERT_EQ(root->get_firstChild(&first), S_OK);
  EXPECT_EQ(TypeOf(first), NODE_ELEMENT);
  CComBSTR tag, base, prefix;
  CComQIPtr<IXMLDOMElement> firstElement(first);
  ASSERT_TRUE(firstElement);
  EXPECT_EQ(firstElement->get_tagName(&tag), S_OK);
  EXPECT_EQ(first->get_baseName(&base), S_OK);
  EXPECT_EQ(first->get_prefix(&prefix), S_OK);
  EXPECT_EQ(Str(tag), u"s:Schema");
  EXPECT_EQ(Str(base), u"Schema");
  EXPECT_EQ(Str(prefix), u"s");
  EXPECT_EQ(Attr(firstElement, u"xsi:type"), u"TalveroReports.Table");

  CComPtr<IXMLDOMNode> second, third, fourth;
  ASSERT_EQ(first->get_nextSibling(&second), S_OK);
  EXPECT_EQ(TypeOf(second), NODE_TEXT);
  EXPECT_EQ(Name(second), u"#text");
  ASSERT_EQ(second->get_nextSibling(&third), S_OK);
  EXPECT_EQ(TypeOf(third), NODE_CDATA_SECTION);
  EXPECT_EQ(Name(third), u"#cdata-section");
  CComVariant value;
  EXPECT_EQ(third->get_nodeValue(&value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(Str(value.bstrVal), u"a<b&c");
  EXPECT_EQ(third->get_nextSibling(&fourth), S_FALSE);
  EXPECT_EQ(fourth, nullptr);

  CComPtr<IXMLDOMNode> back, last;
  EXPECT_EQ(third->get_previousSibling(&back), S_OK);
  EXPECT_EQ(TypeOf(back), NODE_TEXT);
  EXPECT_EQ(root->get_lastChild(&last), S_OK);
  EXPECT_EQ(TypeOf(last), NODE_CDATA_SECTION);

  // Parents and the owner document.
  CComPtr<IXMLDOMNode> parent, top, none;
  ASSERT_EQ(third->get_parentNode(&parent), S_OK);
  EXPECT_EQ(Name(parent), u"root");
  ASSERT_EQ(parent->get_parentNode(&top), S_OK);
  EXPECT_TRUE(SameObject(top, doc));
  EXPECT_EQ(doc->get_parentNode(&none), S_FALSE);
  CComPtr<IXMLDOMDocument> owner, noOwner;
  ASSERT_EQ(third->get_ownerDocument(&owner), S_OK);
  EXPECT_TRUE(SameObject(owner, doc));
  EXPECT_EQ(doc->get_ownerDocument(&noOwner), S_FALSE);
  EXPECT_EQ(noOwner, nullptr);

  // An element has no value; a document has the name "#document" and no text of its own.
  CComVariant elementValue;
  EXPECT_EQ(root->get_nodeValue(&elementValue), S_FALSE);
  EXPECT_EQ(elementValue.vt, VT_NULL);
}

TEST(DomTree, NodeListsIndexIterateAndFollowChanges) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r><a/>t<b/></r>");
  auto root = Root(doc);
  CComPtr<IXMLDOMNodeList> list;
  ASSERT_EQ(root->get_childNodes(&list), S_OK);
  LONG length = 0;
  ASSERT_EQ(list->get_length(&length), S_OK);
  EXPECT_EQ(length, 3);
  CComPtr<IXMLDOMNode> item, outside, negative;
  ASSERT_EQ(list->get_item(2, &item), S_OK);
  EXPECT_EQ(Name(item), u"b");
  EXPECT_EQ(list->get_item(3, &outside), S_FALSE);
  EXPECT_EQ(list->get_item(-1, &negative), S_FALSE);
  EXPECT_EQ(outside, nullptr);

  std::u16string names;
  for (CComPtr<IXMLDOMNode> n; list->nextNode(&n) == S_OK; n.Release()) names += Name(n) + u",";
  EXPECT_EQ(names, u"a,#text,b,");

  Append(root, NewElement(doc, u"c"));
  ASSERT_EQ(list->get_length(&length), S_OK);
  EXPECT_EQ(length, 4);
  list->reset();
  CComPtr<IXMLDOMNode> again;
  ASSERT_EQ(list->nextNode(&again), S_OK);
  EXPECT_EQ(Name(again), u"a");
}

TEST(DomTree, AttributesGetNullWhenAbsentAndTakeAnyVariant) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r first=\"1\" second=\"2\"/>");
  auto root = Root(doc);
  EXPECT_EQ(Attr(root, u"missing"), u"<null>");
  EXPECT_EQ(Attr(root, u"FIRST"), u"<null>");  // names are case-sensitive

  ASSERT_EQ(root->setAttribute(CComBSTR(u"dt:maxLength"), CComVariant(42L)), S_OK);
  EXPECT_EQ(Attr(root, u"dt:maxLength"), u"42");
  SetAttr(root, u"first", u"");  // an existing attribute keeps its place
  EXPECT_EQ(Attr(root, u"first"), u"");
  EXPECT_EQ(Xml(root), u"<r first=\"\" second=\"2\" dt:maxLength=\"42\"/>");
  VARIANT nullText;
  VariantInit(&nullText);
  nullText.vt = VT_BSTR;
  nullText.bstrVal = nullptr;
  ASSERT_EQ(root->setAttribute(CComBSTR(u"empty"), nullText), S_OK);
  EXPECT_EQ(Attr(root, u"empty"), u"");

  EXPECT_EQ(root->removeAttribute(CComBSTR(u"second")), S_OK);
  EXPECT_EQ(root->removeAttribute(CComBSTR(u"second")), S_FALSE);
  EXPECT_EQ(Attr(root, u"second"), u"<null>");

  for (const char16_t* bad : {u"", u"1a", u"a b", u"a>", u"-x"}) {
    EXPECT_EQ(root->setAttribute(CComBSTR(bad), CComVariant(u"v")), E_FAIL) << Narrow(bad);
    CComPtr<IXMLDOMElement> e;
    EXPECT_EQ(doc->createElement(CComBSTR(bad), &e), E_FAIL) << Narrow(bad);
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_FALSE(ErrorDescription().empty());
}

TEST(DomTree, AttributeLookupsInAnyOrderSurviveRemovalsAndMoves) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r><e a=\"1\" b=\"2\" c=\"3\" d=\"4\"/></r>");
  CComPtr<IXMLDOMNode> node = ChildAt(Root(doc), 0);
  CComQIPtr<IXMLDOMElement> e(node);
  ASSERT_TRUE(e);
  // Orders that run forwards, backwards, repeat, wrap round and ask for missing names.
  const std::u16string orders[] = {u"abcd", u"dcba", u"aabbdd", u"cdab", u"bxdxa", u"dadada"};
  for (const auto& order : orders) {
    for (char16_t name : order) {
      const char16_t n[] = {name, 0};
      const std::u16string expected = name == u'x' ? u"<null>" : std::u16string(1, static_cast<char16_t>(u'1' + name - u'a'));
      EXPECT_EQ(Attr(e, n), expected) << Narrow(order) << " " << Narrow(n);
    }
  }
  // A removal through another object of the same element, of the attribute found last and
  // of the one after it.
  EXPECT_EQ(Attr(e, u"b"), u"2");
  CComPtr<IXMLDOMElement> other = CComQIPtr<IXMLDOMElement>(ChildAt(Root(doc), 0));
  ASSERT_EQ(other->removeAttribute(CComBSTR(u"b")), S_OK);
  ASSERT_EQ(other->removeAttribute(CComBSTR(u"c")), S_OK);
  EXPECT_EQ(Attr(e, u"d"), u"4");
  EXPECT_EQ(Attr(e, u"b"), u"<null>");
  EXPECT_EQ(Attr(e, u"a"), u"1");
  SetAttr(e, u"b", u"again");
  EXPECT_EQ(Attr(e, u"d"), u"4");
  EXPECT_EQ(Attr(e, u"b"), u"again");
  // The object follows its element into another document, and its tree goes away.
  auto target = NewDocument();
  LoadXml(target, u"<t/>");
  EXPECT_EQ(Attr(e, u"a"), u"1");
  CComPtr<IXMLDOMNode> moved;
  ASSERT_EQ(Root(target)->appendChild(e, &moved), S_OK);
  other.Release();
  node.Release();
  LoadXml(doc, u"<gone/>");
  EXPECT_EQ(Attr(e, u"d"), u"4");
  EXPECT_EQ(Attr(e, u"a"), u"1");
  EXPECT_EQ(Xml(target), u"<t><e a=\"1\" d=\"4\" b=\"again\"/></t>\r\n");
}

TEST(DomTree, AttributeObjectsLiveOnAfterTheirAttributeIsRemoved) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r a=\"1\" b=\"2\" c=\"3\"/>");
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(root->get_attributes(&map), S_OK);
  CComPtr<IXMLDOMNode> b1, b2, c;
  ASSERT_EQ(map->getNamedItem(CComBSTR(u"b"), &b1), S_OK);
  ASSERT_EQ(map->get_item(1, &b2), S_OK);  // a second object of the same attribute
  ASSERT_EQ(map->getNamedItem(CComBSTR(u"c"), &c), S_OK);
  ASSERT_EQ(root->removeAttribute(CComBSTR(u"b")), S_OK);
  SetAttr(root, u"d", u"4");  // new attributes may take the freed place
  // Both objects of the removed attribute keep its name and value, apart from the element.
  for (IXMLDOMNode* removed : {b1.p, b2.p}) {
    EXPECT_EQ(Name(removed), u"b");
    CComVariant value;
    ASSERT_EQ(removed->get_nodeValue(&value), S_OK);
    EXPECT_EQ(Str(value.bstrVal), u"2");
  }
  ASSERT_EQ(b1->put_nodeValue(CComVariant(u"changed")), S_OK);
  CComVariant value;
  ASSERT_EQ(b2->get_nodeValue(&value), S_OK);
  EXPECT_EQ(Str(value.bstrVal), u"changed");
  EXPECT_EQ(Xml(doc), u"<r a=\"1\" c=\"3\" d=\"4\"/>\r\n");
  // The objects of attributes that stay are untouched.
  ASSERT_EQ(c->put_nodeValue(CComVariant(u"30")), S_OK);
  EXPECT_EQ(Attr(root, u"c"), u"30");
  // A removed attribute can be given to an element again.
  CComPtr<IXMLDOMNode> replaced;
  ASSERT_EQ(map->setNamedItem(b1, &replaced), S_OK);
  EXPECT_EQ(Xml(doc), u"<r a=\"1\" c=\"30\" d=\"4\" b=\"changed\"/>\r\n");
}

// The attribute map of <e/> with the attributes named in `names` (one letter each), walked and
// changed by a script of steps; gives what each reading step answered, space-separated.
//   iN  item(N): the attribute's name, "-" for none       n  nextNode: the same
//   l   length                                            r  reset
//   +x  setAttribute through the element (a new name goes at the end, a known one keeps its place)
//   -x  removeAttribute through another object of the element
//   *x  setNamedItem of a new attribute through the map (p:x brings its xmlns:p declaration)
//   &x  setNamedItem through another map of the element
//   o   removeAttribute on another element of the document
//   L   loadXML: the document takes a new tree, the map keeps the element of the old one
std::string WalkAttributes(const std::string& names, const std::string& script) {
  auto doc = NewDocument();
  std::u16string text = u"<r><e";
  for (char n : names) text += u" " + std::u16string(1, n) + u"=\"v\"";
  text += u"/><o z=\"1\"/></r>";
  LoadXml(doc, text.c_str());
  CComQIPtr<IXMLDOMElement> e(ChildAt(Root(doc), 0));
  CComQIPtr<IXMLDOMElement> other(ChildAt(Root(doc), 0));
  CComQIPtr<IXMLDOMElement> elsewhere(ChildAt(Root(doc), 1));
  CComPtr<IXMLDOMNamedNodeMap> map, otherMap;
  EXPECT_EQ(e->get_attributes(&map), S_OK);
  EXPECT_EQ(other->get_attributes(&otherMap), S_OK);
  std::string out;
  auto answer = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  auto named = [&](HRESULT hr, const CComPtr<IXMLDOMNode>& a) {  // after the call that filled a
    EXPECT_EQ(hr, a ? S_OK : S_FALSE);
    answer(a ? Narrow(Name(a)) : "-");
  };
  std::istringstream steps(script);
  for (std::string step; steps >> step;) {
    const std::u16string arg(step.begin() + 1, step.end());
    CComPtr<IXMLDOMNode> a;
    switch (step[0]) {
      case 'i': {
        const HRESULT hr = map->get_item(std::stol(step.substr(1)), &a);
        named(hr, a);
        break;
      }
      case 'n': {
        const HRESULT hr = map->nextNode(&a);
        named(hr, a);
        break;
      }
      case 'l': {
        LONG n = -1;
        EXPECT_EQ(map->get_length(&n), S_OK);
        answer(std::to_string(n));
        break;
      }
      case 'r': EXPECT_EQ(map->reset(), S_OK); break;
      case '+': SetAttr(e, arg.c_str(), u"w"); break;
      case '-': EXPECT_EQ(other->removeAttribute(CComBSTR(arg.c_str())), S_OK) << step; break;
      case '*':
      case '&': {
        const bool prefixed = arg.find(u':') != std::u16string::npos;
        EXPECT_EQ(doc->createNode(CComVariant(NODE_ATTRIBUTE), CComBSTR(arg.c_str()),
                                  CComBSTR(prefixed ? u"urn:p" : u""), &a), S_OK);
        CComPtr<IXMLDOMNode> replaced;
        EXPECT_EQ((step[0] == '*' ? map : otherMap)->setNamedItem(a, &replaced), S_OK) << step;
        break;
      }
      case 'o': EXPECT_EQ(elsewhere->removeAttribute(CComBSTR(u"z")), S_OK); break;
      case 'L': LoadXml(doc, u"<x q=\"1\"/>"); break;
      default: ADD_FAILURE() << "unknown step " << step;
    }
  }
  return out;
}

// The map reads the element as it is at each call, however the walk and the changes interleave.
TEST(DomTree, AttributeMapWalksFollowEveryChange) {
  struct Case {
    const char* names;
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      // Indexes in order, outside the map, and backwards.
      {"abc", "l i0 i1 i2 i3 i-1 i99 i1 i0", "3 a b c - - - b a"},
      {"abcd", "i3 i2 i1 i0 i3", "d c b a d"},
      {"", "l i0 n r n", "0 - - -"},
      // nextNode runs by position; item leaves its place alone; reset starts it again.
      {"abc", "n n n n n r n", "a b c - - a"},
      {"abc", "n i2 n i0 n n", "a c b a c -"},
      // Attributes added at the end while walking, also after the walk has ended.
      {"abc", "n n +d n n n l", "a b c d - 4"},
      {"ab", "n n n +c n n", "a b - c -"},
      {"abc", "i2 l +d l i3 i2 +b i1 l", "c 3 4 d c b 4"},
      // Removals behind, at and ahead of the walk's place: the positions after it move up.
      {"abcd", "n n -b n n l", "a b d - 3"},
      {"abcd", "n -c n n n", "a b d -"},
      {"abcd", "n n -a n n", "a b d -"},
      {"abcd", "i2 -c i2 i3 i1 l", "c d - b 3"},
      {"abc", "i2 -c +d i2 i3", "c d -"},  // the new attribute may take the freed one's place
      {"ab", "i1 -a -b l i0 n +a l i0 n", "b 0 - - 1 a a"},
      {"abc", "i1 -a +a i2 i0 n n n n", "b a b b c a -"},
      // setNamedItem through this map and another one, replacing in place or adding.
      {"ab", "i1 l *c l i2 n n n n", "b 2 3 c a b c -"},
      {"ab", "l &c l n n n", "2 3 a b c"},
      {"abc", "i2 *b i2 l i1", "c c 3 b"},
      {"ab", "i1 *p:x l i2 i3", "b 4 p:x xmlns:p"},
      // Changes elsewhere: another element's attributes, a new tree for the document.
      {"abc", "i1 o i2 n n n n", "b c a b c -"},
      {"ab", "i1 L l i0 n n n", "b 2 a a b -"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WalkAttributes(c.names, c.script), c.expected) << "attributes " << c.names << ": " << c.script;
}

// Random walks and changes against a list of the names kept beside them, over a few hundred
// attributes so that the walks are long.
TEST(DomTree, AttributeMapAgreesWithAModelOverRandomWalksAndChanges) {
  auto doc = NewDocument();
  LoadXml(doc, u"<e/>");
  CComPtr<IXMLDOMElement> e = Root(doc);
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(e->get_attributes(&map), S_OK);
  std::vector<std::u16string> model;
  size_t cursor = 0;   // nextNode's place
  size_t inOrder = 0;  // the next item(i) of a walk in order
  std::mt19937 rng(5);
  auto name = [&] { return u"a" + std::u16string(1, static_cast<char16_t>(u'A' + rng() % 26)) +
                           std::u16string(1, static_cast<char16_t>(u'a' + rng() % 12)); };
  auto expectName = [&](IXMLDOMNode* a, long index, int step) {
    const bool in = index >= 0 && static_cast<size_t>(index) < model.size();
    ASSERT_EQ(a != nullptr, in) << "step " << step << " index " << index;
    if (in) {
      EXPECT_EQ(Name(a), model[static_cast<size_t>(index)]) << "step " << step;
    }
  };
  for (int step = 0; step < 6000; ++step) {
    const unsigned op = rng() % 16;
    CComPtr<IXMLDOMNode> a;
    if (op < 5) {  // mostly in order, sometimes anywhere
      long index = static_cast<long>(rng() % (model.size() + 3)) - 1;
      if (op < 4) {
        if (inOrder > model.size()) inOrder = 0;
        index = static_cast<long>(inOrder++);
      }
      map->get_item(index, &a);
      expectName(a, index, step);
    } else if (op < 10) {
      map->nextNode(&a);
      expectName(a, static_cast<long>(cursor), step);
      if (a) ++cursor;
    } else if (op == 10) {
      LONG n = -1;
      ASSERT_EQ(map->get_length(&n), S_OK);
      EXPECT_EQ(n, static_cast<LONG>(model.size())) << "step " << step;
    } else if (op == 11 && rng() % 8 == 0) {
      map->reset();
      cursor = 0;
    } else if (op < 15) {
      const std::u16string n = name();
      SetAttr(e, n.c_str(), u"v");
      if (std::find(model.begin(), model.end(), n) == model.end()) model.push_back(n);
    } else if (!model.empty()) {
      const auto at = model.begin() + static_cast<long>(rng() % model.size());
      ASSERT_EQ(e->removeAttribute(CComBSTR(at->c_str())), S_OK);
      model.erase(at);
    }
  }
  EXPECT_GT(model.size(), 100u);
}

// Threads walking one map while another adds and removes attributes read whole attributes.
TEST(DomTree, AFreeThreadedAttributeMapIsWalkedWhileItChanges) {
  auto doc = NewDocument(CLSID_FreeThreadedDOMDocument);
  LoadXml(doc, u"<r k0=\"v\" k1=\"v\" k2=\"v\" k3=\"v\"/>");
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(root->get_attributes(&map), S_OK);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      while (!done.load()) {
        LONG n = -1;
        if (map->get_length(&n) != S_OK || n < 4 || n > 20) ++wrong;
        for (LONG i = 0; i < 21; ++i) {
          CComPtr<IXMLDOMNode> a;
          if (t % 2 ? map->nextNode(&a) == S_FALSE : map->get_item(i, &a) == S_FALSE) break;
          CComBSTR name;
          CComVariant value;
          if (a->get_nodeName(&name) != S_OK || name[0] != u'k' || a->get_nodeValue(&value) != S_OK) ++wrong;
        }
        if (t % 2) map->reset();
      }
    });
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const std::u16string n = u"k" + std::u16string(1, static_cast<char16_t>(u'a' + rng() % 16));
    if (rng() % 2) SetAttr(root, n.c_str(), u"v");
    else root->removeAttribute(CComBSTR(n.c_str()));
  }
  done = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DomTree, ValuesOfEveryLengthReadBackWhereverTheirWideCharactersStand) {
  // Characters of one, two, three and four bytes, U+0000 and a lone surrogate, each at every
  // place of values of one to twenty characters, through getAttribute and the data of a text node.
  const std::u16string wide[] = {u"a", u"\u00E9", u"\u20AC", u"\U0001F600", std::u16string(1, u'\0'),
                                 std::u16string(1, static_cast<char16_t>(0xD800))};
  auto doc = NewDocument();
  auto e = NewElement(doc, u"e");
  for (const auto& w : wide) {
    for (size_t length = 1; length <= 20; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::u16string value;
        for (size_t i = 0; i < length; ++i) value += static_cast<char16_t>(u'0' + i % 10);
        value.replace(at, 1, w);
        CComBSTR b(static_cast<int>(value.size()), value.data());
        CComVariant v;
        v.vt = VT_BSTR;
        v.bstrVal = b.Copy();
        ASSERT_EQ(e->setAttribute(CComBSTR(u"v"), v), S_OK);
        EXPECT_EQ(Attr(e, u"v"), value) << length << " " << at;
        CComPtr<IXMLDOMText> text;
        ASSERT_EQ(doc->createTextNode(b, &text), S_OK);
        CComBSTR data;
        ASSERT_EQ(text->get_data(&data), S_OK);
        EXPECT_EQ(SysStringLen(data), value.size());
        EXPECT_EQ(Str(data), value) << length << " " << at;
      }
    }
  }
}

TEST(DomTree, EachNodeAnswersTheInterfacesOfItsKind) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r>t<![CDATA[c]]><!--m--><?pi d?></r>");
  auto root = Root(doc);
  struct Case {
    CComPtr<IXMLDOMNode> node;
    DOMNodeType type;
    std::vector<const IID*> yes, no;
  };
  std::vector<Case> cases = {
      {AsNode(doc), NODE_DOCUMENT, {&IID_IXMLDOMDocument}, {&IID_IXMLDOMElement, &IID_IXMLDOMText}},
      {AsNode(root), NODE_ELEMENT, {&IID_IXMLDOMElement}, {&IID_IXMLDOMDocument, &IID_IXMLDOMText}},
      {ChildAt(root, 0), NODE_TEXT, {&IID_IXMLDOMText, &IID_IXMLDOMCharacterData},
       {&IID_IXMLDOMElement, &IID_IXMLDOMCDATASection}},
      {ChildAt(root, 1), NODE_CDATA_SECTION, {&IID_IXMLDOMCDATASection, &IID_IXMLDOMText, &IID_IXMLDOMCharacterData},
       {&IID_IXMLDOMElement}},
      {ChildAt(root, 2), NODE_COMMENT, {&IID_IXMLDOMComment, &IID_IXMLDOMCharacterData}, {&IID_IXMLDOMText}},
      {ChildAt(root, 3), NODE_PROCESSING_INSTRUCTION, {&IID_IXMLDOMProcessingInstruction}, {&IID_IXMLDOMText}},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.node);
    EXPECT_EQ(TypeOf(c.node), c.type);
    for (const IID* iid : c.yes) {
      CComPtr<IUnknown> p;
      EXPECT_EQ(c.node->QueryInterface(*iid, reinterpret_cast<void**>(&p.p)), S_OK) << c.type;
    }
    for (const IID* iid : c.no) {
      CComPtr<IUnknown> p;
      EXPECT_EQ(c.node->QueryInterface(*iid, reinterpret_cast<void**>(&p.p)), E_NOINTERFACE) << c.type;
      EXPECT_EQ(p, nullptr);
    }
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IXMLDOMNode}) {
      CComPtr<IUnknown> p;
      EXPECT_EQ(c.node->QueryInterface(*iid, reinterpret_cast<void**>(&p.p)), S_OK);
    }
  }
  CComQIPtr<IXMLDOMProcessingInstruction> pi(ChildAt(root, 3));
  CComBSTR target, data;
  EXPECT_EQ(pi->get_target(&target), S_OK);
  EXPECT_EQ(pi->get_data(&data), S_OK);
  EXPECT_EQ(Str(target), u"pi");
  EXPECT_EQ(Str(data), u"d");
  CComQIPtr<IXMLDOMCharacterData> chars(ChildAt(root, 1));
  LONG length = 0;
  EXPECT_EQ(chars->get_length(&length), S_OK);
  EXPECT_EQ(length, 1);
  // Comments and processing instructions are not part of an element's text.
  EXPECT_EQ(Text(root), u"tc");
}

TEST(DomTree, InsertReplaceAndRemoveChildren) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r><a/><b/></r>");
  auto root = Root(doc);
  CComPtr<IXMLDOMNode> a = ChildAt(root, 0), b = ChildAt(root, 1);

  // insertBefore with a node, and with nothing (appends).
  auto c = NewElement(doc, u"c");
  CComPtr<IXMLDOMNode> out;
  ASSERT_EQ(root->insertBefore(c, CComVariant(b.p), &out), S_OK);
  EXPECT_TRUE(SameObject(out, c));
  auto d = NewElement(doc, u"d");
  out.Release();
  ASSERT_EQ(root->insertBefore(d, CComVariant(), &out), S_OK);
  EXPECT_EQ(Xml(root), u"<r><a/><c/><b/><d/></r>");

  // replaceChild gives back the old child, which has no parent any more but stays usable.
  auto e = NewElement(doc, u"e");
  CComPtr<IXMLDOMNode> old;
  ASSERT_EQ(root->replaceChild(e, a, &old), S_OK);
  EXPECT_TRUE(SameObject(old, a));
  EXPECT_EQ(Xml(root), u"<r><e/><c/><b/><d/></r>");
  CComPtr<IXMLDOMNode> noParent;
  EXPECT_EQ(a->get_parentNode(&noParent), S_FALSE);
  CComPtr<IXMLDOMNode> noSibling;
  EXPECT_EQ(a->get_nextSibling(&noSibling), S_FALSE);
  Append(d, a);
  EXPECT_EQ(Xml(root), u"<r><e/><c/><b/><d><a/></d></r>");

  // appendChild of a node that is in the tree moves it.
  Append(root, c);
  EXPECT_EQ(Xml(root), u"<r><e/><b/><d><a/></d><c/></r>");

  CComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(b, &removed), S_OK);
  EXPECT_TRUE(SameObject(removed, b));
  EXPECT_EQ(Xml(root), u"<r><e/><d><a/></d><c/></r>");
  EXPECT_EQ(Xml(b), u"<b/>");
}

TEST(DomTree, RefusesInsertionsThatBreakTheTree) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r><a><b/></a>t</r>");
  auto root = Root(doc);
  CComPtr<IXMLDOMNode> a = ChildAt(root, 0), t = ChildAt(root, 1);
  CComPtr<IXMLDOMNode> b = ChildAt(a, 0);
  CComPtr<IXMLDOMNode> out;

  EXPECT_EQ(b->appendChild(a, &out), E_FAIL);      // under its own descendant
  EXPECT_EQ(a->appendChild(a, &out), E_FAIL);      // under itself
  EXPECT_EQ(t->appendChild(NewElement(doc, u"x"), &out), E_FAIL);  // text has no children
  EXPECT_EQ(doc->appendChild(NewElement(doc, u"second"), &out), E_FAIL);
  CComPtr<IXMLDOMText> text;
  ASSERT_EQ(doc->createTextNode(CComBSTR(u"x"), &text), S_OK);
  EXPECT_EQ(doc->appendChild(text, &out), E_FAIL);
  EXPECT_EQ(root->appendChild(doc, &out), E_FAIL);
  EXPECT_FALSE(ErrorDescription().empty());

  // Reference nodes that are not children.
  EXPECT_EQ(root->removeChild(b, &out), E_INVALIDARG);
  EXPECT_EQ(root->replaceChild(NewElement(doc, u"x"), b, &out), E_INVALIDARG);
  EXPECT_EQ(root->insertBefore(NewElement(doc, u"x"), CComVariant(b.p), &out), E_INVALIDARG);
  EXPECT_EQ(root->appendChild(nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(Xml(doc), u"<r><a><b/></a>t</r>\r\n");
}

TEST(DomTree, DocumentElementCanBeReplaced) {
  auto doc = NewDocument();
  LoadXml(doc, u"<old><x/></old>");
  auto old = Root(doc);
  ASSERT_EQ(doc->putref_documentElement(NewElement(doc, u"xml")), S_OK);
  EXPECT_EQ(Xml(doc), u"<xml/>\r\n");
  CComPtr<IXMLDOMNode> out;
  ASSERT_EQ(doc->replaceChild(old, Root(doc), &out), S_OK);
  EXPECT_EQ(Xml(doc), u"<old><x/></old>\r\n");
  auto fresh = NewDocument();
  ASSERT_EQ(fresh->putref_documentElement(NewElement(fresh, u"first")), S_OK);
  EXPECT_EQ(Xml(fresh), u"<first/>\r\n");
}

TEST(DomTree, PutTextReplacesChildrenAndTextGathersDescendants) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r>a<x>b<y>c</y></x><![CDATA[d]]>e</r>");
  auto root = Root(doc);
  EXPECT_EQ(Text(root), u"abcde");
  EXPECT_EQ(Text(doc), u"abcde");
  CComPtr<IXMLDOMNode> x = ChildAt(root, 1);
  ASSERT_EQ(x->put_text(CComBSTR(u"new & <text>")), S_OK);
  EXPECT_EQ(Xml(x), u"<x>new &amp; &lt;text&gt;</x>");
  EXPECT_EQ(ChildCount(x), 1);
  ASSERT_EQ(x->put_text(CComBSTR(u"")), S_OK);
  EXPECT_EQ(ChildCount(x), 0);
  CComPtr<IXMLDOMNode> a = ChildAt(root, 0);
  ASSERT_EQ(a->put_nodeValue(CComVariant(u"A")), S_OK);
  EXPECT_EQ(Text(root), u"Ade");
  EXPECT_EQ(root->put_nodeValue(CComVariant(u"z")), E_FAIL);
  EXPECT_EQ(doc->put_text(CComBSTR(u"z")), E_FAIL);
}

// Node objects stay safe whatever happens to the tree or the document.
TEST(DomTree, NodeObjectsOutliveTheirPlaceInTheTree) {
  CComPtr<IXMLDOMNode> deep;
  {
    auto doc = NewDocument();
    LoadXml(doc, u"<r><a><b>text</b></a></r>");
    CComPtr<IXMLDOMNode> a = ChildAt(Root(doc), 0);
    deep = ChildAt(a, 0);
    CComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(Root(doc)->removeChild(a, &removed), S_OK);
  }
  // Only the node object of <b> is left: it keeps the document and its removed parent alive.
  // Making nodes (which frees unreachable removed nodes) must not free the ones still reached.
  CComPtr<IXMLDOMDocument> owner;
  ASSERT_EQ(deep->get_ownerDocument(&owner), S_OK);
  for (int i = 0; i < 3; ++i) NewElement(owner, u"tmp");
  EXPECT_EQ(Xml(deep), u"<b>text</b>");
  CComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(deep->get_parentNode(&parent), S_OK);
  EXPECT_EQ(Xml(parent), u"<a><b>text</b></a>");
  CComPtr<IXMLDOMNode> grand;
  EXPECT_EQ(parent->get_parentNode(&grand), S_FALSE);
  parent.Release();
  deep.Release();
  for (int i = 0; i < 3; ++i) NewElement(owner, u"tmp");  // now the removed nodes are freed
  EXPECT_EQ(Xml(owner), u"<r/>\r\n");
}

TEST(DomTree, NodesOfAReplacedTreeStayReadableAndAreCopiedWhenInserted) {
  auto doc = NewDocument();
  LoadXml(doc, u"<first><keep>1</keep></first>");
  CComPtr<IXMLDOMNode> keep = ChildAt(Root(doc), 0);
  LoadXml(doc, u"<second/>");
  EXPECT_EQ(Xml(keep), u"<keep>1</keep>");
  CComPtr<IXMLDOMNode> oldRoot, oldDocument;
  ASSERT_EQ(keep->get_parentNode(&oldRoot), S_OK);
  EXPECT_EQ(Name(oldRoot), u"first");
  EXPECT_EQ(oldRoot->get_parentNode(&oldDocument), S_FALSE);  // the old tree has no document any more

  CComPtr<IXMLDOMNode> inserted;
  ASSERT_EQ(Root(doc)->appendChild(keep, &inserted), S_OK);
  EXPECT_EQ(Xml(doc), u"<second><keep>1</keep></second>\r\n");
  EXPECT_EQ(Xml(oldRoot), u"<first/>");
  ASSERT_EQ(inserted->put_text(CComBSTR(u"2")), S_OK);
  EXPECT_EQ(Xml(doc), u"<second><keep>2</keep></second>\r\n");
}

TEST(DomTree, NodesOfAnotherDocumentAreMovedAcross) {
  auto target = NewDocument();
  auto source = NewDocument();
  LoadXml(target, u"<t/>");
  LoadXml(source, u"<s><item a=\"1\">x</item></s>");
  CComPtr<IXMLDOMNode> item = ChildAt(Root(source), 0);
  CComPtr<IXMLDOMNode> moved;
  ASSERT_EQ(Root(target)->appendChild(item, &moved), S_OK);
  EXPECT_EQ(Xml(target), u"<t><item a=\"1\">x</item></t>\r\n");
  EXPECT_EQ(Xml(source), u"<s/>\r\n");
  CComPtr<IXMLDOMDocument> owner;
  ASSERT_EQ(moved->get_ownerDocument(&owner), S_OK);
  EXPECT_TRUE(SameObject(owner, target));
}

TEST(DomTree, AFreeThreadedDocumentTakesChangesFromSeveralThreads) {
  auto doc = NewDocument(CLSID_FreeThreadedDOMDocument);
  LoadXml(doc, u"<r/>");
  CComPtr<IXMLDOMElement> root = Root(doc);
  constexpr int kThreads = 8, kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        CComPtr<IXMLDOMElement> e;
        if (doc->createElement(CComBSTR(u"e"), &e) != S_OK) return;
        e->setAttribute(CComBSTR(u"t"), CComVariant(static_cast<LONG>(t)));
        CComPtr<IXMLDOMNode> out;
        root->appendChild(e, &out);
        CComBSTR xml;
        root->get_xml(&xml);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ChildCount(root), kThreads * kEach);
  auto copy = NewDocument();
  LoadXml(copy, Xml(doc).c_str());
  EXPECT_EQ(ChildCount(Root(copy)), kThreads * kEach);
}

}  // namespace
