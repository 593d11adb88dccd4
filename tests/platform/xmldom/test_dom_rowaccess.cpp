// The read-only walk for readers of large documents, and the freeing of what a reader of its own
// document has read.
#include <string>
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
