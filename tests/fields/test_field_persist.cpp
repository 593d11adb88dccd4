// Fields and field lists through real XML on both roads: every kind with all its members, the
// element names and texts of the document road, unknown enumeration texts, mixed lists, and
// equal database fields written once under content references.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Narrow;
using fieldtest::Show;

namespace {

// Builds fully filled fields of the three kinds, so the tests can save them and tell from the
// loaded field whether a member got lost.
class FieldPersistTest : public FieldTest {
 protected:
  // Sets the members that all kinds share. Markup characters in the name, quotes in the property
  // value and a negative length have to survive the escaping and parsing of XML.
  void Fill(IVDMField* field) {
    field->put_Name(CComBSTR(u"Amount & <more>"));
    field->put_Description(CComBSTR(u"Money"));
    field->put_Type(tvFieldValueTypeNumberField);
    field->put_Length(-8);
    field->put_HeadingText(CComBSTR(u"Sum"));
    SetProperty(field, u"Source", u"ledger \"main\"");
  }
  CComPtr<IVDMField> FullDBField() {
    // Starts without a name because Fill puts it; the alias follows, as it belongs to this kind
    // alone.
    CComPtr<IVDMDBField> field = DBField(nullptr);
    Fill(field);
    field->put_TableAlias(CComBSTR(u"Orders"));
    return CComPtr<IVDMField>(field);
  }
  CComPtr<IVDMField> FullFormula() {
    CComPtr<IVDMFormulaField> field = Formula(nullptr);
    Fill(field);
    // Two flags at once, so the saved text is a list with a comma: HasSideEffects,
    // DependsOnSummaryField.
    field->put_Options(tvFormulaFieldOptionsHasSideEffects | tvFormulaFieldOptionsDependsOnSummaryField);
    field->put_Syntax(tvFormulaSyntaxSQL);
    // Holds a less-than sign, quotes and a line break, all of which the writer and the parser have
    // to handle in element text.
    field->put_Text(CComBSTR(u"if a < b then\r\n  \"x\""));
    field->put_FormulaNullTreatment(tvTreatNullAsDefaultValue);
    return CComPtr<IVDMField>(field);
  }
  // Renamed and retyped after its special type: the saved members stand after a load.
  CComPtr<IVDMField> FullSpecial() {
    // The special type is put first and Fill comes after it. In the other order the name that
    // comes with the type would replace the one from Fill.
    CComPtr<IVDMSpecialField> field = Special(tvSpecialFieldTypeFileAuthor);
    Fill(field);
    return CComPtr<IVDMField>(field);
  }
  // Three filled fields and three new ones. The new ones show that members still at their
  // defaults, such as NULL texts, also come back equal.
  std::vector<std::pair<const char*, CComPtr<IVDMField>>> Kinds() {
    return {{"database field", FullDBField()},
            {"formula field", FullFormula()},
            {"special field", FullSpecial()},
            {"new database field", CComPtr<IVDMField>(Create<IVDMDBField>(CLSID_DBField))},
            {"new formula field", CComPtr<IVDMField>(Create<IVDMFormulaField>(CLSID_FormulaField))},
            {"new special field", CComPtr<IVDMField>(Create<IVDMSpecialField>(CLSID_SpecialField))}};
  }
  // Compared beside Equal because the short name of a formula carries the prefix, which a load has
  // to restore from the syntax.
  static std::u16string ShortNameOf(IVDMField* field) {
    CComBSTR name;
    EXPECT_EQ(field->get_ShortName(kpLocaleNeutral, &name), S_OK);
    return Show(name);
  }
};

TEST_F(FieldPersistTest, EveryKindComesBackEqualOnBothRoads) {
  for (auto& [label, field] : Kinds()) {
    SCOPED_TRACE(label);
    // The document road runs once with each flag value, and the field must come back equal under
    // both; the streaming road below takes no flags.
    for (LONG flags : {0, 1}) {
      SCOPED_TRACE(flags);
      std::u16string xml;
      CComPtr<IVDMField> back = ThroughDom<IVDMField>(field, flags, &xml);
      ASSERT_TRUE(back);
      EXPECT_TRUE(Equal(field, back)) << Narrow(xml);
      EXPECT_EQ(ShortNameOf(back), ShortNameOf(field));
    }
    std::string xml;
    CComPtr<IVDMField> back = ThroughStream<IVDMField>(field, &xml);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Equal(field, back)) << xml;
    EXPECT_EQ(ShortNameOf(back), ShortNameOf(field));
  }
}

TEST_F(FieldPersistTest, TheDocumentRoadWritesTheMembersInOrderWithTheirTagTexts) {
  struct Expect {
    CComPtr<IVDMField> field;
    // The order of the pairs is the expected order of the child elements. A NULL text leaves the
    // content of that element open while its name and place still count.
    std::vector<std::pair<const char16_t*, const char16_t*>> children;  // name, text (NULL: not checked)
  };
  // The shared members come first and the kind's own follow: TableAlias for a database field;
  // Options, Syntax, Text and FormulaNullTreatment for a formula; SpecialType for a special field.
  // Type and enumeration values are written as texts, so a number field reads xsd:decimal.
  const std::vector<Expect> expects = {
      {FullDBField(),
       {{u"Name", u"Amount & <more>"}, {u"Description", u"Money"}, {u"Type", u"xsd:decimal"}, {u"Length", u"-8"},
        {u"HeadingText", u"Sum"}, {u"Attributes", nullptr}, {u"TableAlias", u"Orders"}}},
      {FullFormula(),
       {{u"Name", nullptr}, {u"Description", nullptr}, {u"Type", nullptr}, {u"Length", nullptr},
        {u"HeadingText", nullptr}, {u"Attributes", nullptr}, {u"Options", u"HasSideEffects, DependsOnSummaryField"},
        {u"Syntax", u"SQL"}, {u"Text", nullptr}, {u"FormulaNullTreatment", u"Default"}}},
      {FullSpecial(),
       {{u"Name", nullptr}, {u"Description", nullptr}, {u"Type", nullptr}, {u"Length", nullptr},
        {u"HeadingText", nullptr}, {u"Attributes", nullptr}, {u"SpecialType", u"FileAuthor"}}},
  };
  for (const Expect& e : expects) {
    CComPtr<ISPersistXmlContext> context;
    // A new context for each field, so nothing recorded while saving one can affect the next.
    ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, nullptr, &context), S_OK);
    const std::u16string xml = SaveNested(e.field, context);
    SCOPED_TRACE(Narrow(xml));
    CComPtr<IXMLDOMElement> item = ItemOf(Parse(xml));
    ASSERT_TRUE(item);
    CComBSTR version;
    EXPECT_TRUE(_xml_util::GetAttributeText(item, u"version", version));
    EXPECT_EQ(Show(version), u"2");
    ASSERT_NO_FATAL_FAILURE(ExpectChildren(item, e.children));
  }
}

TEST_F(FieldPersistTest, UnknownTypeAndSyntaxTextsKeepTheValuesAndUnknownOptionsGiveNone) {
  CComPtr<IVDMField> source = FullFormula();
  // Replaces the first match and fails the test if there is none, as an unchanged document would
  // leave the unknown texts untested. The generic parameters let it serve the wide text of one
  // road and the narrow text of the other.
  auto replace = [](auto text, const auto& from, const auto& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, decltype(text)::npos);
    if (at != decltype(text)::npos) text.replace(at, from.size(), to);
    return text;
  };
  // A formula field holding other values than the saved ones.
  auto target = [this]() {
    // Basic, Int32s and 7 all differ from what the source saves. Type and syntax must keep these
    // values when their texts are unknown, while the options must drop from 7 to 0.
    CComPtr<IVDMFormulaField> field = Formula(u"Old", tvFormulaSyntaxBasic);
    field->put_Type(tvFieldValueTypeInt32sField);
    field->put_Options(7);
    return field;
  };
  auto check = [](IVDMFormulaField* field) {
    // These start values differ from the expected ones, so a getter that wrote nothing would fail
    // the checks.
    TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
    TvFormulaSyntaxEnum syntax = tvFormulaSyntaxTalvero;
    LONG options = -1;
    field->get_Type(&type);
    field->get_Syntax(&syntax);
    field->get_Options(&options);
    EXPECT_EQ(type, tvFieldValueTypeInt32sField);
    EXPECT_EQ(syntax, tvFormulaSyntaxBasic);
    EXPECT_EQ(options, 0);
    CComBSTR shortName, text;
    field->get_ShortName(kpLocaleNeutral, &shortName);
    field->get_Text(&text);
    // The name comes from the document and the @ from the syntax that was kept; had SQL been taken
    // over, the prefix would be %.
    EXPECT_EQ(Show(shortName), u"@Amount & <more>") << "the other members were read";
    // Only the part before the line break is compared, so the check does not depend on whether the
    // carriage return came through the XML.
    EXPECT_EQ(Show(text).find(u"if a < b then"), 0u);
  };

  {
    SCOPED_TRACE("document road");
    CComPtr<ISPersistXmlContext> context;
    ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, nullptr, &context), S_OK);
    std::u16string xml = SaveNested(source, context);
    // The angle brackets tie each match to a whole element text, so the same word elsewhere in the
    // document is not hit.
    xml = replace(xml, std::u16string(u">xsd:decimal<"), std::u16string(u">xsd:money<"));
    xml = replace(xml, std::u16string(u">SQL<"), std::u16string(u">Cobol<"));
    xml = replace(xml, std::u16string(u">HasSideEffects, DependsOnSummaryField<"), std::u16string(u">Bogus, Junk<"));
    CComPtr<IVDMFormulaField> field = target();
    CComPtr<ISPersistXmlObjectFactory> factory;
    ASSERT_EQ(quodex::host::CreatePersistXmlObjectFactory(&factory), S_OK);
    // Reading gets its own context, with a factory for the objects inside the field. The load goes
    // straight into the prepared field, as a newly made one would have no old values to keep.
    CComPtr<ISPersistXmlContext> reading;
    ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, factory, &reading), S_OK);
    ASSERT_EQ(CComQIPtr<ISPersistXml>(field)->Load(ItemOf(Parse(xml)), reading), S_OK);
    check(field);
  }
  {
    SCOPED_TRACE("streaming road");
    std::string xml = Write(source);
    xml = replace(xml, std::string(">xsd:decimal<"), std::string(">xsd:money<"));
    xml = replace(xml, std::string(">SQL<"), std::string(">Cobol<"));
    xml = replace(xml, std::string(">HasSideEffects, DependsOnSummaryField<"), std::string(">Bogus, Junk<"));
    CComPtr<IVDMFormulaField> field = target();
    // The field itself is the event handler, so the values it held before are still there when the
    // unknown texts arrive.
    quodex::host::SaxReader reader;
    ASSERT_EQ(reader.Read(xml, CComQIPtr<ITVSAXEventHandler>(field)), S_OK) << reader.ErrorDescription();
    check(field);
    // The formula field's end-of-element handler answers S_OK even for an element it does not
    // know; the other kinds keep the common S_FALSE.
    EXPECT_EQ(CComQIPtr<ITVSAXEventHandler>(field)->EndElement(u"Unknown"), S_OK);
    EXPECT_EQ(CComQIPtr<ITVSAXEventHandler>(DBField(u"A").p)->EndElement(u"Unknown"), S_FALSE);
  }
}

// The list's items are of different classes, so each element has to name its class for the right
// kind to be made again. Two database fields with another kind between them also show up a change
// of order.
TEST_F(FieldPersistTest, AListOfMixedKindsKeepsKindsAndOrderOnBothRoads) {
  CComPtr<IVDMFields> list = Create<IVDMFields>(CLSID_Fields);
  ASSERT_EQ(list->Add(FullSpecial()), S_OK);
  ASSERT_EQ(list->Add(FullDBField()), S_OK);
  ASSERT_EQ(list->Add(FullFormula()), S_OK);
  ASSERT_EQ(list->Add(DBField(u"Second", u"Lines")), S_OK);
  const TvFieldKindEnum kinds[] = {tvFieldKindSpecialField, tvFieldKindDBField, tvFieldKindFormulaField,
                                   tvFieldKindDBField};
  // Returns void because of the ASSERT macros; a failure ends this check but not the test that
  // called it.
  auto check = [&](IVDMFields* back) {
    ASSERT_TRUE(back);
    LONG count = 0;
    back->get_Count(&count);
    ASSERT_EQ(count, 4);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVDMField> field;
      ASSERT_EQ(back->get_Item(i, &field), S_OK);
      ASSERT_TRUE(field);
      TvFieldKindEnum kind = tvFieldKindUnknownField;
      field->get_Kind(&kind);
      EXPECT_EQ(kind, kinds[i]) << i;
    }
    VARIANT_BOOL equal = VARIANT_FALSE;
    // Equality is asked as well as the kinds, since a field of the right kind could still have
    // lost a member.
    EXPECT_EQ(list->Equals(back, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
  };
  for (LONG flags : {0, 1}) {
    SCOPED_TRACE(flags);
    std::u16string xml;
    check(ThroughDom<IVDMFields>(list, flags, &xml));
    // The fields are written without a Fields element around them, so the reader must gather them
    // from their own elements.
    EXPECT_EQ(xml.find(u"<Fields"), std::u16string::npos) << "no container element";
  }
  std::string xml;
  check(ThroughStream<IVDMFields>(list, &xml));
  // The class name in xsi:type is what tells the reader which kind to create on the streaming
  // road.
  EXPECT_NE(xml.find("<Field xsi:type=\"TalveroReports.SpecialField\""), std::string::npos) << xml;
}

TEST_F(FieldPersistTest, EqualDatabaseFieldsAreWrittenOnceUnderContentReferences) {
  CComPtr<IVDMFields> list = Create<IVDMFields>(CLSID_Fields);
  ASSERT_EQ(list->Add(FullDBField()), S_OK);
  CComPtr<IVDMField> formula = FullFormula();
  // With the ledger property it would have the same bag as the database fields, and that bag could
  // be shared by reference as well. The changed value leaves the database field as the one shared
  // content.
  SetProperty(formula, u"Source", u"elsewhere");  // a bag unlike the others, written in full
  ASSERT_EQ(list->Add(formula), S_OK);
  CComPtr<IVDMField> twin = FullDBField();
  // ORDERS differs from Orders in case alone, so the twin counts as equal to the first field and
  // is written as a reference. It comes back with the first field's spelling, and the lists still
  // compare equal because aliases ignore case.
  CComQIPtr<IVDMDBField>(twin)->put_TableAlias(CComBSTR(u"ORDERS"));
  ASSERT_EQ(list->Add(twin), S_OK);

  std::u16string xml;
  CComPtr<IVDMFields> back = ThroughDom<IVDMFields>(list, quodex::host::kPersistContentReferences, &xml);
  // Looks at the xml text filled by the save above. Each search starts one character past the last
  // match, so it always moves on and ends at npos.
  auto occurrences = [&](const std::u16string& what) {
    size_t n = 0;
    for (size_t at = xml.find(what); at != std::u16string::npos; at = xml.find(what, at + 1)) ++n;
    return n;
  };
  // Of the three fields, the formula has no alias and the twin is a reference, which leaves one
  // TableAlias element. One content-id is given, to the first field.
  EXPECT_EQ(occurrences(u"<TableAlias>"), 1u) << Narrow(xml);
  EXPECT_EQ(occurrences(u"content-id="), 1u) << Narrow(xml);
  ASSERT_TRUE(back);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(list->Equals(back, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  // The content test the context relies on: both ways equal, any field kind a partner.
  CComQIPtr<ISPersistXmlContentReference> reference(twin);
  ASSERT_TRUE(reference);
  CComPtr<IVDMField> first;
  list->get_Item(0, &first);
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(reference->IsSameContent(first, &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
  // Another kind of field is a valid partner and gives S_OK with FALSE. An object that is no field
  // gives S_FALSE, and NULL gives E_INVALIDARG, so a caller has to look at the result code before
  // the flag.
  EXPECT_EQ(reference->IsSameContent(FullFormula(), &same), S_OK);
  EXPECT_EQ(same, VARIANT_FALSE);
  EXPECT_EQ(reference->IsSameContent(list, &same), S_FALSE) << "not a field";
  EXPECT_EQ(reference->IsSameContent(nullptr, &same), E_INVALIDARG);
  CComPtr<IUnknown> content;
  // The content is a copy and not the field itself, so changes made to the field later do not
  // alter what was handed out.
  ASSERT_EQ(reference->GetContent(&content), S_OK);
  CComQIPtr<IVDMDBField> copy(content);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(AtlIsSameObject(copy, twin));
  EXPECT_TRUE(Equal(copy, twin));
}

}  // namespace
