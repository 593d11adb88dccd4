// The read-only walk for readers of large documents, and the freeing of what a reader of its own
// document has read.
#include <string>
#include <utility>
#include <vector>

#include "platform/xmldom/dom_test_util.h"
#include "xmldom/xmlrowaccess.h"

using namespace domtest;

namespace {

std::vector<std::string> ChildNames(qx_xml::ElementView parent) {
  std::vector<std::string> names;
  for (qx_xml::ElementView c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
    names.emplace_back(c.QualifiedName());
  return names;
}

qx_xml::ElementView ChildNamed(qx_xml::ElementView parent, std::string_view name) {
  for (qx_xml::ElementView c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.QualifiedName() == name) return c;
  return {};
}

TEST(DomRowAccess, AReaderOfItsOwnDocumentFreesTheChildrenItHasReadWithTheirTextAndSubtrees) {
  constexpr int kDepth = 200000;  // freed without recursion
  std::u16string deep;
  for (int i = 0; i < kDepth; ++i) deep += u"<d>";
  for (int i = 0; i < kDepth; ++i) deep += u"</d>";
  std::u16string text = u"<top><r>\n <a k='1'/>t<b x='1'><c/>u</b><!--m--><e/>\n <deep>" + deep +
                        u"</deep>\n</r><other/></top>";
  auto doc = NewDocument();
  ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
  LoadXml(doc, text.c_str());
  CComPtr<IXMLDOMNode> r;
  ASSERT_EQ(Root(doc)->get_firstChild(&r), S_OK);
  CComPtr<IXMLDOMNodeList> children;  // a list of the read element's own children may be held
  ASSERT_EQ(r->get_childNodes(&children), S_OK);
  LONG length = 0;
  ASSERT_EQ(children->get_length(&length), S_OK);
  EXPECT_EQ(length, 9);

  const bool ours = qx_xml::ReadOwnElement(r, [&](qx_xml::ElementView view, qx_xml::ElementRelease& release) {
    EXPECT_EQ(ChildNames(view), (std::vector<std::string>{"a", "b", "e", "deep"}));
    const qx_xml::ElementView b = ChildNamed(view, "b"), e = ChildNamed(view, "e");
    // Nothing is freed above or beside the element read, nor for a child of another parent.
    EXPECT_FALSE(release.FreeChildrenBefore(view.Parent(), view));
    EXPECT_FALSE(release.FreeChildrenBefore(view, b.FirstChildElement()));
    EXPECT_EQ(ChildNames(view.Parent()), (std::vector<std::string>{"r", "other"}));
    // Below it: the children of b before its end, then those of r up to e.
    EXPECT_TRUE(release.FreeChildrenBefore(b, {}));
    EXPECT_TRUE(ChildNames(b).empty());
    EXPECT_TRUE(release.FreeChildrenBefore(view, e));
    EXPECT_EQ(ChildNames(view), (std::vector<std::string>{"e", "deep"}));
    EXPECT_TRUE(release.FreeChildrenBefore(view, e));  // nothing before e is left
    EXPECT_TRUE(release.FreeChildrenBefore(view, ChildNamed(view, "deep")));
    EXPECT_EQ(ChildNames(view), (std::vector<std::string>{"deep"}));
  });
  EXPECT_TRUE(ours);
  ASSERT_EQ(children->get_length(&length), S_OK);
  EXPECT_EQ(length, 2);  // <deep>, and the line end after it
  EXPECT_EQ(Xml(r).substr(0, 15), u"<r><deep><d><d>");

  ASSERT_TRUE(qx_xml::ReadOwnElement(r, [&](qx_xml::ElementView view, qx_xml::ElementRelease& release) {
    EXPECT_TRUE(release.FreeChildrenBefore(view, {}));
  }));
  EXPECT_EQ(Xml(Root(doc)), u"<top><r/><other/></top>");
  ASSERT_EQ(children->get_length(&length), S_OK);
  EXPECT_EQ(length, 0);

  // Only an element of this DOM is read.
  EXPECT_FALSE(qx_xml::ReadOwnElement(doc, [](qx_xml::ElementView, qx_xml::ElementRelease&) { ADD_FAILURE(); }));
}

}  // namespace

// Text is narrowed to the tree's UTF-8 in blocks of ASCII units: every kind of character at
// every place around a block comes back the same, as the node's text and through the walk.
TEST(DomRowAccess, TextWithCharactersOfEveryWidthAroundAsciiBlocksComesBackTheSame) {
  // Each character as it is written in the markup and as the text gives it.
  const std::pair<std::u16string, std::u16string> kinds[] = {{u"\u00E9", u"\u00E9"},
                                                             {u"\u4E2D", u"\u4E2D"},
                                                             {u"\U0001F600", u"\U0001F600"},
                                                             {u"&amp;", u"&"},
                                                             {u"\u07FF\u0800", u"\u07FF\u0800"}};
  for (const auto& [written, read] : kinds) {
    for (size_t before = 0; before <= 17; ++before) {
      const std::u16string ascii = std::u16string(u"abcdefghijklmnopq").substr(0, before);
      const std::u16string markup = ascii + written + ascii + written + u"xyz";
      const std::u16string value = ascii + read + ascii + read + u"xyz";
      SCOPED_TRACE(Narrow(markup));
      auto doc = NewDocument();
      LoadXml(doc, (u"<r a='" + markup + u"' b='" + ascii + u"'>" + markup + u"</r>").c_str());
      CComPtr<IXMLDOMElement> root = Root(doc);
      EXPECT_EQ(Text(root), value);
      CComVariant a;
      ASSERT_EQ(root->getAttribute(CComBSTR(u"a"), &a), S_OK);
      EXPECT_EQ(Str(a.bstrVal), value);
      std::vector<qx_xml::ElementView::Attribute> attributes;
      ASSERT_TRUE(qx_xml::ReadElement(root, [&](qx_xml::ElementView e) { EXPECT_FALSE(e.AppendAttributes(attributes)); }));
      ASSERT_EQ(attributes.size(), 2u);
      EXPECT_EQ(attributes[0].qualifiedName, "a");
      std::u16string decoded(attributes[0].value.size(), u'\0');
      decoded.resize(qx_xml::DecodeText(attributes[0].value, decoded.data()));
      EXPECT_EQ(decoded, value);
    }
  }
}
