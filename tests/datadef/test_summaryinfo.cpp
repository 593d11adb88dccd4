// Summary information through the registered server: defaults, comparison with case, NULL and
// empty texts, copies of either depth, and both XML roads through real text.
#include <gtest/gtest.h>

#include <string>

#include "support/quodex_server.h"
#include "support/xml_roads.h"

using quodex::test::QuodexServerTest;
namespace roads = quodex::test::roads;

namespace {

using Put = HRESULT (STDMETHODCALLTYPE IVDMSummaryInfo::*)(BSTR);
using Get = HRESULT (STDMETHODCALLTYPE IVDMSummaryInfo::*)(BSTR*);

// Drives the text members of a summary object through a table of getter and setter pointers, so
// that one loop body applies the same checks to each of them. The boolean flag has another type
// and is checked by separate lines through Preview. Filled provides an object with every text and
// the flag set, and Info an empty one; the tests compare, copy, save and load between these two
// extremes. Equal gives the overall verdict, and single getters then confirm individual members.
struct TextMember {
  const char* name;
  Get get;
  Put put;
};

// The loops see only what is listed here, so a further text member of the interface needs its own
// row to be covered. The name serves as the trace label when a check fails.
const TextMember kTexts[] = {
    {"Title", &IVDMSummaryInfo::get_Title, &IVDMSummaryInfo::put_Title},
    {"Subject", &IVDMSummaryInfo::get_Subject, &IVDMSummaryInfo::put_Subject},
    {"Author", &IVDMSummaryInfo::get_Author, &IVDMSummaryInfo::put_Author},
    {"Keywords", &IVDMSummaryInfo::get_Keywords, &IVDMSummaryInfo::put_Keywords},
    {"Comments", &IVDMSummaryInfo::get_Comments, &IVDMSummaryInfo::put_Comments},
};

class SummaryInfoTest : public QuodexServerTest {
 protected:
  CComPtr<IVDMSummaryInfo> Info() { return Create<IVDMSummaryInfo>(CLSID_SummaryInfo); }

  // The angle brackets, the ampersand and the line break must survive escaping and parsing on both
  // roads. The flag is set to true because a new object reads false, so losing it would show.
  CComPtr<IVDMSummaryInfo> Filled() {
    CComPtr<IVDMSummaryInfo> info = Info();
    EXPECT_EQ(info->put_Title(CComBSTR(u"Sales <2026>")), S_OK);
    EXPECT_EQ(info->put_Subject(CComBSTR(u"Orders & returns")), S_OK);
    EXPECT_EQ(info->put_Author(CComBSTR(u"Ana Lima")), S_OK);
    EXPECT_EQ(info->put_Keywords(CComBSTR(u"sales, quarterly")), S_OK);
    EXPECT_EQ(info->put_Comments(CComBSTR(u"First line\nsecond line")), S_OK);
    EXPECT_EQ(info->put_IsSavingWithPreview(VARIANT_TRUE), S_OK);
    return info;
  }

  // The test is against VARIANT_TRUE exactly, so another nonzero value coming back from the getter
  // would count as false here.
  static bool Preview(IVDMSummaryInfo* info) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(info->get_IsSavingWithPreview(&flag), S_OK);
    return flag == VARIANT_TRUE;
  }
};

TEST_F(SummaryInfoTest, NewObjectsAreEmptyAndEqualAndEmptyTextsReadAsNull) {
  CComPtr<IVDMSummaryInfo> info = Info();
  EXPECT_TRUE(Equal(info, Info()));
  EXPECT_FALSE(Preview(info));
  for (const TextMember& member : kTexts) {
    SCOPED_TRACE(member.name);
    CComBSTR text(u"stale");
    // The variable holds a text beforehand, so the NULL below proves that the getter wrote to it
    // and did not merely return success.
    EXPECT_EQ((info->*member.get)(&text), S_OK);
    EXPECT_EQ(text.m_str, nullptr);
    // An empty text is stored, and reads back as NULL.
    ASSERT_EQ((info->*member.put)(CComBSTR(u"")), S_OK);
    EXPECT_EQ((info->*member.get)(&text), S_OK);
    EXPECT_EQ(text.m_str, nullptr);
    EXPECT_EQ((info->*member.get)(nullptr), E_POINTER);
  }
  EXPECT_TRUE(Equal(info, Info())) << "empty texts equal NULL ones";
  EXPECT_EQ(info->get_IsSavingWithPreview(nullptr), E_POINTER);
  // The setter normalises its input: 3 goes in and VARIANT_TRUE, which is -1, comes out.
  ASSERT_EQ(info->put_IsSavingWithPreview(3), S_OK);
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(info->get_IsSavingWithPreview(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  CComBSTR name;
  EXPECT_EQ(info->get_ClassName(&name), S_OK);
  EXPECT_EQ(roads::Text(name), u"TalveroReports.SummaryInfo");
}

TEST_F(SummaryInfoTest, EachMemberTakesPartInTheComparisonTextsWithCase) {
  for (const TextMember& member : kTexts) {
    SCOPED_TRACE(member.name);
    CComPtr<IVDMSummaryInfo> a = Filled();
    CComPtr<IVDMSummaryInfo> b = Filled();
    // The two texts differ in nothing but case. The comparison is made in both directions, and
    // then b is given the same spelling to show that this was the sole difference.
    ASSERT_EQ((b->*member.put)(CComBSTR(u"SALES")), S_OK);
    ASSERT_EQ((a->*member.put)(CComBSTR(u"Sales")), S_OK);
    EXPECT_FALSE(Equal(a, b));
    EXPECT_FALSE(Equal(b, a));
    ASSERT_EQ((b->*member.put)(CComBSTR(u"Sales")), S_OK);
    EXPECT_TRUE(Equal(a, b));
  }
  CComPtr<IVDMSummaryInfo> a = Filled();
  CComPtr<IVDMSummaryInfo> b = Filled();
  ASSERT_EQ(b->put_IsSavingWithPreview(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(Equal(a, b));
  EXPECT_FALSE(Equal(b, a));

  // The null checks come before any work, so a null partner gives E_POINTER for a comparison as
  // well as for a copy.
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(a->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(a->CopyTo(nullptr, VARIANT_FALSE), E_POINTER);
}

TEST_F(SummaryInfoTest, DeepAndShallowCopiesGiveTheSameResult) {
  CComPtr<IVDMSummaryInfo> source = Filled();
  // The members are texts and a flag, with no nested objects to share, so both depths have to meet
  // the same expectations.
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMSummaryInfo> clone;
    ASSERT_EQ(source->Clone(deep, &clone), S_OK);
    EXPECT_TRUE(Equal(clone, source));
    EXPECT_TRUE(Preview(clone));

    // A copy overwrites every member, emptying the target's texts where the source has none.
    CComPtr<IVDMSummaryInfo> target = Filled();
    // An empty source is copied over a full target, the direction in which a copy that skips empty
    // members would leave old values behind.
    ASSERT_EQ(Info()->CopyTo(target, deep), S_OK);
    EXPECT_TRUE(Equal(target, Info()));
    CComBSTR title(u"stale");
    EXPECT_EQ(target->get_Title(&title), S_OK);
    EXPECT_EQ(title.m_str, nullptr);
    EXPECT_FALSE(Preview(target));
  }
}

TEST_F(SummaryInfoTest, AFilledObjectLoadsBackEqualOnBothRoads) {
  CComPtr<IVDMSummaryInfo> source = Filled();

  roads::Doc saved = roads::SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(roads::Doc::Attribute(saved.root, u"version"), u"2");
  // ChildText returns the parsed text, so the ampersand appears here in its plain form.
  EXPECT_EQ(roads::Doc::ChildText(saved.root, u"Subject"), u"Orders & returns");
  EXPECT_EQ(roads::Doc::ChildText(saved.root, u"IsSavingWithPreview"), u"true");
  CComPtr<IVDMSummaryInfo> fromDom = Info();
  ASSERT_EQ(roads::LoadDom(fromDom, saved.root), S_OK);
  EXPECT_TRUE(Equal(fromDom, source)) << roads::Narrow(saved.xml);

  std::string xml;
  ASSERT_EQ(roads::SaveStream(source, &xml), S_OK);
  EXPECT_NE(xml.find("<IsSavingWithPreview>true</IsSavingWithPreview>"), std::string::npos) << xml;
  CComPtr<IVDMSummaryInfo> fromStream = Info();
  ASSERT_EQ(roads::LoadStream(fromStream, xml), S_OK);
  EXPECT_TRUE(Equal(fromStream, source)) << xml;

  // A fresh object loads back as a fresh object on both roads.
  CComPtr<IVDMSummaryInfo> fresh = Info();
  // The target is filled so that loading an empty document has something to clear. It is filled
  // again before the stream road, because the first load has already emptied it.
  CComPtr<IVDMSummaryInfo> again = Filled();
  ASSERT_EQ(roads::LoadDom(again, roads::SaveDom(fresh).root), S_OK);
  EXPECT_TRUE(Equal(again, fresh));
  ASSERT_EQ(roads::SaveStream(fresh, &xml), S_OK);
  again = Filled();
  ASSERT_EQ(roads::LoadStream(again, xml), S_OK);
  EXPECT_TRUE(Equal(again, fresh)) << xml;
}

TEST_F(SummaryInfoTest, ADocumentWithoutIsSavingWithPreviewLoadsTheFlagAsFalse) {
  // The flag is true before the load, so false afterwards means that the absent element was read
  // as false and not ignored.
  CComPtr<IVDMSummaryInfo> info = Filled();
  ASSERT_EQ(roads::LoadDomText(info, u"<Root version=\"2\"><Title>Only a title</Title></Root>"), S_OK);
  EXPECT_FALSE(Preview(info));
  CComBSTR text;
  EXPECT_EQ(info->get_Title(&text), S_OK);
  EXPECT_EQ(roads::Text(text), u"Only a title");
  // The title is freed first, so the same variable can receive the next result without leaking,
  // and the author is then checked for NULL.
  text.Empty();
  EXPECT_EQ(info->get_Author(&text), S_OK);
  EXPECT_EQ(text.m_str, nullptr) << "a missing text loads empty";
}

}  // namespace
