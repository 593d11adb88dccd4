// Parameter fields through real XML on both roads: every member set, the element order and
// texts of the document road, the Usage flag texts, unknown enumeration texts, missing
// elements, and the value lists left out under context flag 1 and made again on their next
// read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/stream_roundtrip.h"
#include "support/xmldoc.h"
#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Narrow;
using fieldtest::Show;

namespace {

// Saves parameter fields to XML and loads them back on two roads: a DOM element handed to
// ISPersistXml, and text whose SAX events go to the field's own handler. Several tests take a
// saved text, change or remove elements in it with Replace, and load it into a field that already
// holds other values. What the field holds afterwards shows which members a load overwrites, which
// it keeps and which it drops.
class ParameterPersistTest : public FieldTest {
 protected:
  CComPtr<IVDMParameterField> Parameter() {
    return Create<IVDMParameterField>(CLSID_ParameterField);
  }
  // Every member set to a value other than its default.
  CComPtr<IVDMParameterField> FullParameter() {
    CComPtr<IVDMParameterField> field = Parameter();
    // The ampersand and the angle brackets have to be escaped in XML, so the round trip covers
    // escaping as well.
    field->put_Name(CComBSTR(u"Region & <area>"));
    field->put_Description(CComBSTR(u"Sales region"));
    field->put_Type(tvFieldValueTypeStringField);
    field->put_Length(40);
    field->put_HeadingText(CComBSTR(u"Region"));
    SetProperty(field, u"Prompt", u"Pick \"one\"");
    field->put_BrowseField(DBField(u"Region", u"Customers"));
    field->put_AllowMultiValue(VARIANT_TRUE);
    // One plain string and one range that includes 1 and excludes 5, so both sorts of entry, and
    // both sorts of bound, pass through the XML.
    CComPtr<IVDMValues> defaults = Create<IVDMValues>(CLSID_Values);
    defaults->Add(CComVariant(u"North"));
    defaults->AddRangeValue(CComVariant(1), tvRangeValueBoundTypeInclusive, CComVariant(5),
                            tvRangeValueBoundTypeExclusive);
    field->put_DefaultValues(defaults);
    CComPtr<IVDMValues> current = Create<IVDMValues>(CLSID_Values);
    current->Add(CComVariant(u"South"));
    field->put_CurrentValues(current);
    field->put_ReportName(CComBSTR(u"Sales"));
    field->put_ParameterType(tvParameterFieldTypeStoredProcedureParameter);
    field->put_AllowCustomCurrentValues(VARIANT_FALSE);
    field->put_AllowNullValue(VARIANT_TRUE);
    field->put_EditMask(CComBSTR(u"AAA"));
    field->put_MinimumValue(Discrete(u"A"));
    field->put_MaximumValue(Discrete(u"Z"));
    field->put_DefaultValueSortOrder(tvParameterSortOrderAlphabeticalDescending);
    field->put_DefaultValueSortMethod(tvParameterSortMethodBasedOnDescription);
    field->put_ValueRangeKind(tvParameterValueRangeKindDiscreteAndRange);
    // Put as a raw number, Usage takes editable without the shown flag, which
    // put_IsEditableOnPanel would have added. The saved text must therefore list EditableOnPanel
    // and no ShownOnPanel.
    field->put_Usage(tvParameterFieldUsageInUse | tvParameterFieldUsageEditableOnPanel | tvParameterFieldUsageIsLinked);
    field->put_DefaultValueDisplayType(tvParameterDefaultValueDisplayTypeDescriptionOnly);
    field->put_IsOptionalPrompt(VARIANT_TRUE);
    CComPtr<IVDMValues> initial = Create<IVDMValues>(CLSID_Values);
    // This list carries the flag and no value, so the flag has to be saved for its own sake.
    initial->put_IsNoValue(VARIANT_TRUE);
    field->put_InitialValues(initial);
    return field;
  }
  CComPtr<IVDMParameterFieldDiscreteValue> Discrete(const OLECHAR* value) {
    CComPtr<IVDMParameterFieldDiscreteValue> discrete =
        Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
    discrete->put_Value(CComVariant(value));
    discrete->put_Description(CComBSTR(u"limit"));
    return discrete;
  }

  static std::u16string Saved(IUnknown* object, LONG flags) {
    CComPtr<ISPersistXmlContext> context;
    EXPECT_EQ(quodex::host::CreatePersistXmlContext(flags, nullptr, &context), S_OK);
    return SaveNested(object, context);
  }
  // Loads the element "Item" of a SaveNested document into the field, with the host's factory.
  static void LoadDom(IUnknown* field, const std::u16string& xml) {
    // Loading has to create the nested lists, limits and browse field, so this context gets the
    // host's object factory, where the saving one gets null. The helper returns nothing because
    // the ASSERT macros need a void function.
    CComPtr<ISPersistXmlObjectFactory> factory;
    ASSERT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
    CComPtr<ISPersistXmlContext> reading;
    ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &reading), S_OK);
    ASSERT_EQ(CComQIPtr<ISPersistXml>(field)->Load(ItemOf(Parse(xml)), reading), S_OK) << Narrow(xml);
  }
  static void LoadStream(IUnknown* field, const std::string& xml) {
    // The reader sends its events straight to the field's handler, so no document is built on this
    // road.
    quodex::host::SaxReader reader;
    ASSERT_EQ(reader.Read(xml, quodex::test::HandlerOf(field)), S_OK) << reader.ErrorDescription() << "\n" << xml;
  }
  // The text with the element's content (or the whole element, with an empty text) replaced.
  template <class S>
  static S Replace(S xml, const S& element, const S& text) {
    // The opening tag is looked for without attributes, so this works for elements with simple
    // content and not for those that carry an xsi:type. Building the text from single characters
    // lets one template serve both narrow and 16-bit strings.
    const S open = S(1, '<') + element + S(1, '>');
    const S close = S(1, '<') + S(1, '/') + element + S(1, '>');
    const size_t begin = xml.find(open);
    // If the opening tag was not found, begin is npos and this search gives npos as well; the text
    // then goes back unchanged after the failed expectation.
    const size_t end = xml.find(close, begin);
    EXPECT_NE(begin, S::npos) << Narrow(std::u16string(element.begin(), element.end()));
    if (begin == S::npos || end == S::npos) return xml;
    // Worked on <Usage>Unknown</Usage> at position 0: end is 14 and the closing tag has 8
    // characters, so 22 are erased. The replacement below keeps the tags and swaps the 14 - 0 - 7
    // = 7 characters between them. An empty text always means removal, so an element with empty
    // content cannot be made here.
    if (text.empty()) return xml.erase(begin, end + close.size() - begin);
    return xml.replace(begin + open.size(), end - begin - open.size(), text);
  }
  static LONG UsageOf(IVDMParameterField* field) {
    LONG usage = -1;
    EXPECT_EQ(field->get_Usage(&usage), S_OK);
    return usage;
  }
};

TEST_F(ParameterPersistTest, EveryMemberComesBackEqualOnBothRoads) {
  // The two fields are the extremes: one with its members set and one as it was created. The
  // document road is tried with both context flags; the streaming road takes none.
  for (CComPtr<IVDMParameterField> field : {FullParameter(), Parameter()}) {
    for (LONG flags : {0, 1}) {
      SCOPED_TRACE(flags);
      std::u16string xml;
      CComPtr<IVDMParameterField> back = ThroughDom<IVDMParameterField>(field, flags, &xml);
      ASSERT_TRUE(back);
      EXPECT_TRUE(Equal(field, back)) << Narrow(xml);
    }
    std::string xml;
    CComPtr<IVDMParameterField> back = ThroughStream<IVDMParameterField>(field, &xml);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Equal(field, back)) << xml;
    CComBSTR shortName;
    back->get_ShortName(kpLocaleNeutral, &shortName);
    // One of the two fields has no name, so just the question mark in front can be expected of
    // both.
    EXPECT_EQ(Show(shortName).substr(0, 1), u"?");
  }
}

TEST_F(ParameterPersistTest, TheDocumentRoadWritesTheElementsInOrderWithTheirTexts) {
  // The order of the elements is part of what is checked. Enumerations are expected as texts and
  // booleans as true or false, and the three Usage flags share one element, joined by a comma and
  // a space.
  const std::u16string xml = Saved(FullParameter(), 0);
  SCOPED_TRACE(Narrow(xml));
  CComPtr<IXMLDOMElement> item = ItemOf(Parse(xml));
  ASSERT_TRUE(item);
  const std::vector<std::pair<const char16_t*, const char16_t*>> expected = {
      {u"Name", nullptr},
      {u"Description", nullptr},
      {u"Type", nullptr},
      {u"Length", nullptr},
      {u"HeadingText", nullptr},
      {u"Attributes", nullptr},
      {u"BrowseField", nullptr},
      {u"AllowMultiValue", u"true"},
      {u"DefaultValues", nullptr},
      {u"CurrentValues", nullptr},
      {u"ReportName", u"Sales"},
      {u"ParameterType", u"StoredProcedureParameter"},
      {u"AllowCustomCurrentValues", u"false"},
      {u"AllowNullValue", u"true"},
      {u"EditMask", u"AAA"},
      {u"MinimumValue", nullptr},
      {u"MaximumValue", nullptr},
      {u"DefaultValueSortOrder", u"AlphabeticalDescending"},
      {u"DefaultValueSortMethod", u"BasedOnDescription"},
      {u"ValueRangeKind", u"DiscreteAndRange"},
      {u"Usage", u"InUse, EditableOnPanel, IsLinked"},
      {u"DefaultValueDisplayType", u"DescriptionOnly"},
      {u"IsOptionalPrompt", u"true"},
      {u"InitialValues", nullptr},
  };
  // A fatal failure inside a helper ends just that helper, so this macro is needed to stop the
  // test before the lines below look into missing children.
  ASSERT_NO_FATAL_FAILURE(ExpectChildren(item, expected));
  using quodex::test::XmlDoc;
  // The property is typed as a general field interface, so the attribute is what records that the
  // saved object is a DBField.
  EXPECT_EQ(XmlDoc::Attribute(XmlDoc::ChildOf(item, u"BrowseField"), u"xsi:type"), u"TalveroReports.DBField");
  EXPECT_EQ(XmlDoc::Attribute(XmlDoc::ChildOf(item, u"DefaultValues"), u"xsi:type"), u"TalveroReports.Values");
  EXPECT_EQ(XmlDoc::Attribute(XmlDoc::ChildOf(item, u"MaximumValue"), u"xsi:type"),
            u"TalveroReports.ParameterFieldDiscreteValue");
}

// A Usage element that is present replaces the flags as a whole, even when nothing in it is known.
// A missing element leaves them alone.
TEST_F(ParameterPersistTest, UsageTextsTurnIntoFlagsOnBothRoads) {
  struct Case {
    const char16_t* text;  // nullptr: the element is left out
    LONG usage;
  };
  // InUse is 1 and ShownOnPanel is 8, which makes 9, with or without a space after the comma. A
  // name that is not known is passed over without failing the load, so "InUse, Bogus" still gives
  // 1.
  const Case cases[] = {
      {u"InUse, ShownOnPanel", 9},
      {u"ShownOnPanel,InUse", 9},
      {u"InUse, Bogus", 1},
      {u"Bogus", 0},
      {u"Unknown", 0},
      {u"NotInUse, CurrentValuesProvidedByServer, DataFetching", 38},
      {nullptr, 64},  // a missing element keeps the flags the field holds
  };
  CComPtr<IVDMParameterField> source = Parameter();
  const std::u16string dom = Saved(source, 0);
  const std::string stream = quodex::test::Write(source);
  // A new field has Usage 0, which is written as Unknown on both roads. These two saved texts are
  // the patterns that every row edits.
  EXPECT_NE(dom.find(u"<Usage>Unknown</Usage>"), std::u16string::npos) << Narrow(dom);
  EXPECT_NE(stream.find(">Unknown<"), std::string::npos) << stream;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? Narrow(c.text) : "missing");
    // The null text of the last row becomes an empty one here, which makes Replace remove the
    // element.
    const std::u16string text = c.text != nullptr ? c.text : u"";
    {
      CComPtr<IVDMParameterField> field = Parameter();
      // The start value 64 shares no bit with the results 9, 1, 0 and 38, so a load that merged
      // the new flags into the old ones would be seen. The last row expects exactly this 64 back.
      field->put_Usage(64);
      LoadDom(field, Replace(dom, std::u16string(u"Usage"), text));
      EXPECT_EQ(UsageOf(field), c.usage) << "document road";
    }
    {
      CComPtr<IVDMParameterField> field = Parameter();
      field->put_Usage(64);
      // Copying 16-bit units into a narrow string is enough because the texts in the table are
      // plain ASCII.
      LoadStream(field, Replace(stream, std::string("Usage"), std::string(text.begin(), text.end())));
      EXPECT_EQ(UsageOf(field), c.usage) << "streaming road";
    }
  }
}

TEST_F(ParameterPersistTest, UnknownEnumerationTextsKeepTheValuesOnBothRoads) {
  const char16_t* elements[] = {u"ParameterType", u"DefaultValueSortOrder", u"DefaultValueSortMethod",
                                u"ValueRangeKind", u"DefaultValueDisplayType"};
  CComPtr<IVDMParameterField> source = FullParameter();
  std::u16string dom = Saved(source, 0);
  std::string stream = quodex::test::Write(source);
  // All five elements are spoiled in the same text, so one load on each road tests them together.
  for (const char16_t* element : elements) {
    dom = Replace(dom, std::u16string(element), std::u16string(u"Bogus"));
    const std::u16string name(element);
    stream = Replace(stream, std::string(name.begin(), name.end()), std::string("Bogus"));
  }
  // A target holding other values than the saved ones.
  const auto target = [this]() {
    CComPtr<IVDMParameterField> field = Parameter();
    field->put_ParameterType(tvParameterFieldTypeMetaDataParameter);
    field->put_DefaultValueSortOrder(tvParameterSortOrderDateTimeAscending);
    // This 7, and the -3 further down, are cast in from plain numbers and expected back as they
    // are. A load that fell back to a default on an unknown text would overwrite them.
    field->put_DefaultValueSortMethod(static_cast<TvParameterSortMethodEnum>(7));
    field->put_ValueRangeKind(tvParameterValueRangeKindRange);
    field->put_DefaultValueDisplayType(static_cast<TvParameterDefaultValueDisplayTypeEnum>(-3));
    return field;
  };
  const auto check = [](IVDMParameterField* field) {
    TvParameterFieldTypeEnum type{};
    TvParameterSortOrderEnum order{};
    TvParameterSortMethodEnum method{};
    TvParameterValueRangeKindEnum range{};
    TvParameterDefaultValueDisplayTypeEnum display{};
    field->get_ParameterType(&type);
    field->get_DefaultValueSortOrder(&order);
    field->get_DefaultValueSortMethod(&method);
    field->get_ValueRangeKind(&range);
    field->get_DefaultValueDisplayType(&display);
    EXPECT_EQ(type, tvParameterFieldTypeMetaDataParameter);
    EXPECT_EQ(order, tvParameterSortOrderDateTimeAscending);
    EXPECT_EQ(method, 7);
    EXPECT_EQ(range, tvParameterValueRangeKindRange);
    EXPECT_EQ(display, -3);
    CComBSTR mask;
    field->get_EditMask(&mask);
    // The target was given no edit mask, so AAA can come from the loaded text alone. It follows
    // ParameterType in the document, so reading went on past an unknown text.
    EXPECT_EQ(Show(mask), u"AAA") << "the other members were read";
  };
  {
    SCOPED_TRACE("document road");
    CComPtr<IVDMParameterField> field = target();
    LoadDom(field, dom);
    check(field);
  }
  {
    SCOPED_TRACE("streaming road");
    CComPtr<IVDMParameterField> field = target();
    LoadStream(field, stream);
    check(field);
  }
}

// Booleans differ here from Usage and the enumerations: a missing element sets the member to false
// and does not keep what the field held.
TEST_F(ParameterPersistTest, AMissingBooleanLoadsAsFalse) {
  CComPtr<IVDMParameterField> field = FullParameter();
  std::u16string xml = Saved(field, 0);
  for (const char16_t* element : {u"AllowMultiValue", u"AllowNullValue", u"IsOptionalPrompt"}) {
    xml = Replace(xml, std::u16string(element), std::u16string());
  }
  CComPtr<IVDMParameterField> fresh = Parameter();  // AllowCustomCurrentValues true
  // A new field starts with this member as true, so ending up false shows that a missing element
  // gives neither the old value nor the default.
  LoadDom(fresh, Replace(Saved(Parameter(), 0), std::u16string(u"AllowCustomCurrentValues"), std::u16string()));
  // The field loads its own saved text with three elements taken out. All three were true before,
  // so a false afterwards was written by the load.
  LoadDom(field, xml);
  VARIANT_BOOL value = VARIANT_TRUE;
  for (auto getter : {&IVDMParameterField::get_AllowMultiValue, &IVDMParameterField::get_AllowNullValue,
                      &IVDMParameterField::get_IsOptionalPrompt}) {
    EXPECT_EQ((field->*getter)(&value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
  }
  EXPECT_EQ(fresh->get_AllowCustomCurrentValues(&value), S_OK);
  EXPECT_EQ(value, VARIANT_FALSE);
}

TEST_F(ParameterPersistTest, ListsLeftOutUnderFlagOneAreMadeAgainOnTheirNextRead) {
  // This field is saved before any of its lists was read, so it holds none, and under flag 1
  // nothing stands in the text for them.
  const std::u16string xml = Saved(Parameter(), 1);
  for (const char16_t* element : {u"<DefaultValues", u"<CurrentValues", u"<InitialValues", u"<BrowseField",
                                  u"<MinimumValue", u"<MaximumValue"}) {
    EXPECT_EQ(xml.find(element), std::u16string::npos) << Narrow(element);
  }
  // Loaded into a field that holds every object: they are dropped, the lists made again empty.
  CComPtr<IVDMParameterField> field = FullParameter();
  // Holding the old default list keeps it alive through the load, so a list made later cannot
  // reuse its address and look like the same object.
  CComPtr<IVDMValues> oldDefaults;
  field->get_DefaultValues(&oldDefaults);
  LoadDom(field, xml);
  CComPtr<IVDMField> browse;
  CComPtr<IVDMParameterFieldDiscreteValue> minimum;
  field->get_BrowseField(&browse);
  field->get_MinimumValue(&minimum);
  // Browse field and minimum are not made on reading, so null here shows that the load dropped the
  // objects the field had.
  EXPECT_FALSE(browse);
  EXPECT_FALSE(minimum);
  for (auto getter : {&IVDMParameterField::get_DefaultValues, &IVDMParameterField::get_CurrentValues,
                      &IVDMParameterField::get_InitialValues}) {
    CComPtr<IVDMValues> list;
    ASSERT_EQ((field->*getter)(&list), S_OK);
    ASSERT_TRUE(list);
    LONG count = -1;
    list->get_Count(&count);
    // The default list held two entries and the current one held one, so a count of 0 shows that
    // these were not kept.
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(AtlIsSameObject(list, oldDefaults));
  }
}

}  // namespace
