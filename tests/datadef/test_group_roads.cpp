// Groups and group options on both XML roads through real text: a group with options of each
// kind loading back equal, a group without options, the enumeration texts, the name of the
// unspecified values on the two roads, and a group list.
#include <gtest/gtest.h>

#include <string>

#include "support/xml_roads.h"
#include "test_group_support.h"

using namespace grouptest;
using namespace quodex::test::roads;
using filtertest::Held;

namespace {

// Saves groups, their options and a group list as XML on two roads, document and stream, then
// loads the text into other objects and checks what they hold. Load chooses the road by number, so
// a loop over 0 and 1 puts both through the same checks. Several of the loading objects start with
// other content, which shows whether a load replaces or keeps what was there. The roads are
// expected to agree except where the name of the unspecified values is missing, which has a test
// of its own with handwritten XML.
class GroupRoadsTest : public GroupTest {
 protected:
  // Loads the saved document (road 0) or streamed text (road 1) into the object.
  static HRESULT Load(int road, IUnknown* object, const Doc& saved, const std::string& xml) {
    // Only one source is read per call: the saved document for road 0, the text for road 1. The
    // document must outlive the call, as its root is passed on.
    return road == 0 ? LoadDom(object, saved.root) : LoadStream(object, xml);
  }
  static std::u16string OptionsXml(const std::u16string& children) {
    // The children are inserted as they are, so the caller must pass well-formed, already escaped
    // XML.
    return u"<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"2\">" + children + u"</Root>";
  }
  static std::u16string NameOf(IVDMSpecifiedGroupOptions* options) {
    CComBSTR name;
    EXPECT_EQ(options->get_UnspecifiedValuesName(&name), S_OK);
    // A name without a string comes back as the text NULL, so a test can compare it like an
    // ordinary name.
    return Held(name).value_or(u"NULL");
  }
};

TEST_F(GroupRoadsTest, AGroupWithOptionsOfEachKindLoadsBackEqualOnBothRoads) {
  CComPtr<IVDMField> amount = TypedField(u"Amount", tvFieldValueTypeNumberField);
  CComPtr<IVDMSpecifiedGroupOptions> specified = Specified();
  // The angle brackets are markup characters, so the name survives only if each road escapes it on
  // saving and restores it on loading.
  ASSERT_EQ(specified->put_UnspecifiedValuesName(CComBSTR(u"All <other> amounts")), S_OK);
  ASSERT_EQ(specified->put_UnspecifiedValuesType(tvUnspecifiedValuesTypeDiscardValues), S_OK);
  ASSERT_EQ(specified->put_SpecifiedValueFilters(TwoFilters(amount)), S_OK);
  struct Row {
    const char16_t* kind;
    CComPtr<IVDMGroupOptions> options;
  };
  const Row rows[] = {
      {u"TalveroReports.GroupOptions", Plain()},
      {u"TalveroReports.DateGroupOptions", CComPtr<IVDMGroupOptions>(Date(tvDateConditionAmPm).p)},
      {u"TalveroReports.BooleanGroupOptions", CComPtr<IVDMGroupOptions>(Boolean(tvBooleanConditionNextIsYes).p)},
      {u"TalveroReports.SpecifiedGroupOptions", CComPtr<IVDMGroupOptions>(specified.p)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.kind));
    // The formula is added to the options object that the row holds, before the group takes it.
    // Each kind is thus saved with a nested ConditionFormulas element as well as its own values.
    AddFormula(row.options, u"{Orders.Amount} > 10", tvSortDirection);
    CComPtr<IVDMGroup> source = Group(amount);
    // Replaces the plain options that the number field made when the group was built.
    ASSERT_EQ(source->put_Options(row.options), S_OK);

    Doc saved = SaveDom(source);
    ASSERT_EQ(saved.hr, S_OK);
    EXPECT_EQ(Doc::Attribute(saved.root, u"version"), u"2");
    auto options = saved.Children(u"Options");
    // This has to stop the test on failure, because options[0] is read next.
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(Doc::Attribute(options[0], u"xsi:type"), row.kind);
    EXPECT_EQ(Doc::Attribute(options[0], u"version"), u"2");
    EXPECT_EQ(saved.Children(u"ConditionFormulas", options[0]).size(), 1u);
    std::string xml;
    ASSERT_EQ(SaveStream(source, &xml), S_OK);

    for (int road = 0; road < 2; ++road) {
      // A group whose field made plain options: the load replaces field and options.
      CComPtr<IVDMGroup> loaded = Group(TypedField(u"Old", tvFieldValueTypeStringField));
      ASSERT_EQ(Load(road, loaded, saved, xml), S_OK) << "road " << road << "\n" << xml;
      // The loading group began with plain options, so for the other three kinds this shows that
      // the load made an object of the saved class.
      EXPECT_EQ(KindOf(OptionsOf(loaded)), row.kind) << "road " << road;
      EXPECT_TRUE(Equal(loaded.p, source.p)) << "road " << road << "\n" << Narrow(saved.xml) << "\n" << xml;
    }
  }
}

TEST_F(GroupRoadsTest, AGroupSavedWithoutOptionsLoadsWithoutAndMakesNone) {
  CComPtr<IVDMGroup> source = Group(TypedField(u"When", tvFieldValueTypeDateField));
  // The date field has made daily options, which must be dropped to get a group with a field
  // alone.
  ASSERT_EQ(source->put_Options(nullptr), S_OK);
  Doc saved = SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  std::string xml;
  ASSERT_EQ(SaveStream(source, &xml), S_OK);
  for (int road = 0; road < 2; ++road) {
    CComPtr<IVDMGroup> loaded = Group(TypedField(u"Old", tvFieldValueTypeDateField));
    ASSERT_EQ(Load(road, loaded, saved, xml), S_OK) << "road " << road;
    // The loading group held daily options, and its new date field could have made them again.
    // Finding none shows that the load clears the old options and leaves no defaults behind.
    EXPECT_EQ(KindOf(OptionsOf(loaded)), u"none") << "road " << road;
    CComPtr<IVDMField> field = FieldOf(loaded);
    ASSERT_TRUE(field) << "road " << road;
    TvFieldValueTypeEnum type{};
    EXPECT_EQ(field->get_Type(&type), S_OK);
    EXPECT_EQ(type, tvFieldValueTypeDateField);
    EXPECT_TRUE(Equal(loaded.p, source.p)) << "road " << road;
  }
  // Neither field nor options: both elements empty, both members NULL after a load.
  Doc empty = SaveDom(Group());
  ASSERT_EQ(empty.hr, S_OK);
  // The element is written even for a NULL field, and loading it clears the old string field
  // below.
  EXPECT_EQ(empty.Children(u"ConditionField").size(), 1u) << Narrow(empty.xml);
  CComPtr<IVDMGroup> loaded = Group(TypedField(u"Old", tvFieldValueTypeStringField));
  ASSERT_EQ(LoadDom(loaded, empty.root), S_OK);
  EXPECT_FALSE(FieldOf(loaded));
  EXPECT_EQ(KindOf(OptionsOf(loaded)), u"none");
}

TEST_F(GroupRoadsTest, EnumerationTextsOnBothRoadsAndADateConditionWithoutText) {
  CComPtr<IVDMSpecifiedGroupOptions> separate = Specified();
  ASSERT_EQ(separate->put_UnspecifiedValuesType(tvUnspecifiedValuesTypeSeparateValues), S_OK);
  Doc saved = SaveDom(separate);
  // The stored text is SeperateValues, which differs from the spelling of the constant. Both roads
  // write and read this form, so it belongs to the file format and must be kept letter for letter.
  EXPECT_EQ(Doc::ChildText(saved.root, u"UnspecifiedValuesType"), u"SeperateValues");
  std::string xml;
  ASSERT_EQ(SaveStream(separate, &xml), S_OK);
  EXPECT_NE(xml.find("<UnspecifiedValuesType>SeperateValues</UnspecifiedValuesType>"), std::string::npos) << xml;
  for (int road = 0; road < 2; ++road) {
    CComPtr<IVDMSpecifiedGroupOptions> loaded = Specified();
    ASSERT_EQ(Load(road, loaded, saved, xml), S_OK);
    TvUnspecifiedValuesTypeEnum type{};
    EXPECT_EQ(loaded->get_UnspecifiedValuesType(&type), S_OK);
    EXPECT_EQ(type, tvUnspecifiedValuesTypeSeparateValues) << "road " << road;
  }

  CComPtr<IVDMDateGroupOptions> hourly = Date(tvDateConditionHour);
  CComPtr<IVDMBooleanGroupOptions> everyNo = Boolean(tvBooleanConditionEveryNo);
  // The stored text is by Hour, with a space and a prefix, while the boolean condition is stored
  // as EveryNo, so a text cannot be worked out from the constant's name.
  EXPECT_EQ(Doc::ChildText(SaveDom(hourly).root, u"DateCondition"), u"by Hour");
  EXPECT_EQ(Doc::ChildText(SaveDom(everyNo).root, u"BooleanCondition"), u"EveryNo");

  // A value without a text is written empty and loads back as what the loading object held.
  CComPtr<IVDMDateGroupOptions> odd = Date(static_cast<TvDateConditionEnum>(12));
  Doc oddSaved = SaveDom(odd);
  ASSERT_EQ(oddSaved.hr, S_OK);
  // Checks that the element is present, so that the empty text below belongs to a written element.
  ASSERT_EQ(oddSaved.Children(u"DateCondition").size(), 1u);
  EXPECT_EQ(Doc::ChildText(oddSaved.root, u"DateCondition"), u"");
  std::string oddXml;
  ASSERT_EQ(SaveStream(odd, &oddXml), S_OK);
  for (int road = 0; road < 2; ++road) {
    // Monthly is neither the saved value 12 nor one of the conditions a field gives by default, so
    // finding it after the load shows that the condition was left alone.
    CComPtr<IVDMDateGroupOptions> loaded = Date(tvDateConditionMonthly);
    ASSERT_EQ(Load(road, loaded, oddSaved, oddXml), S_OK) << "road " << road << "\n" << oddXml;
    EXPECT_EQ(DateConditionOf(loaded), tvDateConditionMonthly) << "road " << road;
  }
}

TEST_F(GroupRoadsTest, AMissingUnspecifiedValuesNameEmptiesTheNameOnlyOnTheDocumentRoad) {
  CComPtr<IVDMSpecifiedGroupOptions> fromDom = Specified();
  ASSERT_EQ(LoadDomText(fromDom, OptionsXml(u"<UnspecifiedValuesType>DiscardValues</UnspecifiedValuesType>")),
            S_OK);
  // The document road sets the name to NULL when its element is missing.
  EXPECT_EQ(NameOf(fromDom), u"NULL");
  CComPtr<IVDMSpecifiedGroupOptions> fromStream = Specified();
  ASSERT_EQ(LoadStream(fromStream, "<Root><UnspecifiedValuesType>DiscardValues</UnspecifiedValuesType></Root>"), S_OK);
  // The stream road handles only the elements it meets, so the name Others that the new object
  // started with stays.
  EXPECT_EQ(NameOf(fromStream), u"Others");
  // The type is loaded on both roads, which shows that the name is the only difference and that
  // neither load skipped the content.
  for (IVDMSpecifiedGroupOptions* loaded : {fromDom.p, fromStream.p}) {
    TvUnspecifiedValuesTypeEnum type{};
    EXPECT_EQ(loaded->get_UnspecifiedValuesType(&type), S_OK);
    EXPECT_EQ(type, tvUnspecifiedValuesTypeDiscardValues);
  }
}

TEST_F(GroupRoadsTest, AGroupListKeepsItsGroupsInOrder) {
  CComPtr<IVDMGroups> groups = Create<IVDMGroups>(CLSID_Groups);
  CComPtr<IVDMGroup> byDate = Group(TypedField(u"When", tvFieldValueTypeDateField));
  CComPtr<IVDMGroup> byFlag = Group(TypedField(u"Paid", tvFieldValueTypeBooleanField));
  // A boolean field makes plain options, so the boolean ones are put by hand; the two groups then
  // differ in both field and kind of options.
  ASSERT_EQ(byFlag->put_Options(Boolean(tvBooleanConditionToNo)), S_OK);
  ASSERT_EQ(groups->Add(byDate), S_OK);
  ASSERT_EQ(groups->Add(byFlag), S_OK);
  Doc saved = SaveDom(groups);
  ASSERT_EQ(saved.hr, S_OK);
  auto items = saved.Children(u"Group");
  ASSERT_EQ(items.size(), 2u) << Narrow(saved.xml);
  EXPECT_EQ(Doc::Attribute(items[0], u"xsi:type"), u"TalveroReports.Group");
  std::string xml;
  ASSERT_EQ(SaveStream(groups, &xml), S_OK);
  for (int road = 0; road < 2; ++road) {
    CComPtr<IVDMGroups> loaded = Create<IVDMGroups>(CLSID_Groups);
    // The loading list starts with an empty group. If the load only appended, the list would hold
    // three groups and not equal the saved two.
    ASSERT_EQ(loaded->Add(Group()), S_OK);
    ASSERT_EQ(Load(road, loaded, saved, xml), S_OK) << "road " << road;
    EXPECT_TRUE(Equal(loaded.p, groups.p)) << "road " << road << "\n" << xml;
  }
}

}  // namespace
