// GroupPath and NullGroupPath on both XML roads: the text form is the whole content, a
// malformed text is forgiven by the document road and refused by the streaming road, and the
// null path writes an element without content.
#include <gtest/gtest.h>

#include <string>

#include "support/quodex_server.h"
#include "test_totaller_support.h"

using quodex::test::QuodexServerTest;
using totaller_test::Dom;
using totaller_test::Equal;
using totaller_test::Text;

namespace {

// The helpers check with EXPECT rather than ASSERT, so a failed COM call is reported and the test
// still runs on. Make therefore hands back its path even if the text was refused.
class GroupPathPersistTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMGroupPath> Make(const OLECHAR* text) {
    CComPtr<IVDMGroupPath> path = Create<IVDMGroupPath>(CLSID_GroupPath);
    EXPECT_EQ(path->FromString(CComBSTR(text)), S_OK);
    return path;
  }

  static std::u16string TextOf(IVDMGroupPath* path) {
    CComBSTR text;
    EXPECT_EQ(path->ToString(&text), S_OK);
    return Text(text);
  }

  // The flag starts at 1, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter
  // that returns S_OK without writing fails either comparison.
  static VARIANT_BOOL ByValue(IVDMGroupPath* path) {
    VARIANT_BOOL flag = 1;
    EXPECT_EQ(path->get_ByValue(&flag), S_OK);
    return flag;
  }
};

TEST_F(GroupPathPersistTest, TheDocumentHoldsOnlyThePathTextAndNoVersion) {
  // One text has the by-value prefix with named steps, the other only numbers joined by hyphens;
  // both must come back letter for letter.
  for (const OLECHAR* text : {u"byval:/Region[North]/City[Oslo]", u"0-3-12"}) {
    CComPtr<IVDMGroupPath> path = Make(text);
    const Dom saved = Dom::Save(path);
    EXPECT_FALSE(Dom::HasAttribute(saved.root, u"version"));
    EXPECT_EQ(Dom::ChildNames(saved.root), u"Path");
    EXPECT_EQ(Dom::TextOf(saved.Child(u"Path")), text);

    const Dom parsed = Dom::Parse(saved.Xml());
    // The target already holds another path, so equality below shows that the load replaced its
    // content rather than adding to it.
    CComPtr<IVDMGroupPath> loaded = Make(u"/stale");
    ASSERT_EQ(parsed.LoadInto(loaded), S_OK);
    EXPECT_TRUE(Equal<IVDMGroupPath>(loaded, path));
    EXPECT_EQ(TextOf(loaded), text);
  }
}

TEST_F(GroupPathPersistTest, EmptyMissingAndMalformedPathsLoadAsEmptyPaths) {
  // An empty path writes a nil "Path", or none when empty members are left out.
  CComPtr<IVDMGroupPath> empty = Create<IVDMGroupPath>(CLSID_GroupPath);
  const Dom nil = Dom::Save(empty);
  EXPECT_EQ(Dom::ChildNames(nil.root), u"Path");
  EXPECT_EQ(Dom::Attribute(nil.Child(u"Path"), u"xsi:nil"), u"true");
  const Dom skipped = Dom::Save(empty, nullptr, quodex::host::kPersistSkipEmpty);
  EXPECT_EQ(Dom::ChildNames(skipped.root), u"");

  // Four documents in turn: the nil "Path" saved above, no "Path" at all, a bracket that is not
  // closed, and a prefix with no path behind it.
  for (const std::u16string& xml : {Dom::Parse(nil.Xml()).Xml(), std::u16string(u"<Root/>"),
                                   std::u16string(u"<Root><Path>/Region[North</Path></Root>"),
                                   std::u16string(u"<Root><Path>byval:</Path></Root>")}) {
    // The target starts with an item and with the flag set, so a count of 0 and a cleared flag can
    // only come from the load.
    CComPtr<IVDMGroupPath> path = Make(u"byval:/old");
    EXPECT_EQ(Dom::Parse(xml).LoadInto(path), S_OK) << std::string(xml.begin(), xml.end());
    LONG count = -1;
    ASSERT_EQ(path->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // FromString resets the flag, which only the "byval:" prefix sets again.
    EXPECT_EQ(ByValue(path), xml.find(u"byval:") != std::u16string::npos ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

TEST_F(GroupPathPersistTest, TheStreamingRoadCarriesTheTextAndRefusesAMalformedOne) {
  // The slash inside "[A/B]" belongs to the value; it must be written as it is and must not split
  // the step when the text is read.
  CComPtr<IVDMGroupPath> path = Make(u"byval:/Region[A/B]/City[Oslo]");
  const std::string xml = totaller_test::StreamWrite(path);
  EXPECT_NE(xml.find("<Path>byval:/Region[A/B]/City[Oslo]</Path>"), std::string::npos) << xml;
  CComPtr<IVDMGroupPath> read = totaller_test::StreamRead<IVDMGroupPath>(xml);
  ASSERT_TRUE(read);
  EXPECT_TRUE(Equal<IVDMGroupPath>(read, path));

  // The start tag alone, so that each case can append its own content and the closing tag.
  const std::string head =
      "<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"TalveroReports.GroupPath\" "
      "version=\"2\">";
  totaller_test::StreamRead<IVDMGroupPath>(head + "<Path>/Region[North</Path></Root>", E_INVALIDARG);
  totaller_test::StreamRead<IVDMGroupPath>(head + "<Path>5--3</Path></Root>", E_INVALIDARG);

  // The element's start leaves the items alone: only a "Path" replaces them.
  quodex::host::SaxReader reader;
  CComPtr<IVDMGroupPath> kept = Make(u"/kept");
  ASSERT_EQ(reader.Read(head + "</Root>", totaller_test::As<ITVSAXEventHandler>(kept)), S_OK);
  EXPECT_EQ(TextOf(kept), u"/kept");
}

TEST_F(GroupPathPersistTest, TheNullPathWritesAnEmptyElementAndReadsNothing) {
  CComPtr<IVDMGroupPath> null = Create<IVDMGroupPath>(CLSID_NullGroupPath);
  const Dom saved = Dom::Save(null);
  EXPECT_EQ(Dom::ChildNames(saved.root), u"");
  EXPECT_FALSE(Dom::HasAttribute(saved.root, u"version"));
  EXPECT_EQ(Dom::Parse(u"<Root><Path>/a</Path></Root>").LoadInto(null), S_OK);

  const std::string xml = totaller_test::StreamWrite(null);
  // The pattern joins the quote that ends the last attribute to the closing tag, so anything
  // written between the tags would break the match.
  EXPECT_NE(xml.find("\"></Root>"), std::string::npos) << xml;
  const std::string withPath =
      "<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"TalveroReports.NullGroupPath\" "
      "version=\"2\"><Path>/a</Path></Root>";
  CComPtr<IVDMGroupPath> read = totaller_test::StreamRead<IVDMGroupPath>(withPath);
  ASSERT_TRUE(read);
  LONG count = 0;
  ASSERT_EQ(read->get_Count(&count), S_OK);
  // The null path counts -1, which tells it apart from an empty GroupPath with its 0; the "Path"
  // element was skipped without an error.
  EXPECT_EQ(count, -1);
}

}  // namespace
