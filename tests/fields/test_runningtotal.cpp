// Running-total fields: the result-type rule, names, conditions held by value, clones and
// comparisons, creation by class identifier only, and both XML roads (alone and in a list).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/xmldoc.h"
#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Narrow;
using fieldtest::Show;

namespace {

// The fixture builds running totals and the columns they summarize, and TypeOf reads a result type
// and length as one pair. Setting the operation or the summarized field recalculates that pair,
// while put_Type, put_Length, a copy or a load can leave a pair that the rule would not give.
// Several tests depend on this difference. FullTotal gives each member a value, so the clone,
// comparison and XML tests notice when one is dropped.
class RunningTotalTest : public FieldTest {
 protected:
  // A null name is passed on as a null string, which the naming test uses to get a field without a
  // name.
  CComPtr<IVDMRunningTotalField> Total(const OLECHAR* name = u"Total") {
    CComPtr<IVDMRunningTotalField> field = Create<IVDMRunningTotalField>(CLSID_RunningTotalField);
    if (field) {
      EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    }
    return field;
  }
  // Each call makes a new field object, so two columns with equal values are still different
  // objects to AtlIsSameObject.
  CComPtr<IVDMDBField> Column(const OLECHAR* name, TvFieldValueTypeEnum type, LONG length) {
    CComPtr<IVDMDBField> field = DBField(name, u"Orders");
    field->put_Type(type);
    field->put_Length(length);
    return field;
  }
  using TypeLength = std::pair<TvFieldValueTypeEnum, LONG>;
  // The start values, Int8s and -1, are not expected by any test here, so a getter that wrote
  // nothing is noticed.
  static TypeLength TypeOf(IVDMField* field) {
    TvFieldValueTypeEnum type = tvFieldValueTypeInt8sField;
    LONG length = -1;
    EXPECT_EQ(field->get_Type(&type), S_OK);
    EXPECT_EQ(field->get_Length(&length), S_OK);
    return {type, length};
  }
  // Every member set: two fields, an operation with its parameter, both condition types, a
  // number as evaluate condition and a field object as reset condition.
  CComPtr<IVDMRunningTotalField> FullTotal() {
    // The ampersand and angle brackets must be escaped in XML, so a road that wrote the name raw
    // would break the document or change the name.
    CComPtr<IVDMRunningTotalField> total = Total(u"Running & <total>");
    total->put_Description(CComBSTR(u"Per customer"));
    total->put_HeadingText(CComBSTR(u"Total"));
    SetProperty(total, u"Format", u"0.00");
    total->put_SummarizedField(Column(u"Amount", tvFieldValueTypeCurrencyField, 8));
    total->put_SecondarySummarizedField(Column(u"Weight", tvFieldValueTypeNumberField, 8));
    total->put_Operation(tvSummaryOperationNthLargest);
    total->put_OperationParameter(3);
    total->put_EvaluateConditionType(tvRunningTotalConditionOnFormula);
    total->put_ResetConditionType(tvRunningTotalConditionOnChangeOfField);
    total->put_EvaluateCondition(CComVariant(42.5));
    // The variant takes its own reference to the column. The temporary smart pointer is gone after
    // this statement, and the object lives on through the variant.
    CComVariant field(static_cast<IDispatch*>(Column(u"Customer", tvFieldValueTypeStringField, 30).p));
    total->put_ResetCondition(field);
    return total;
  }
};

TEST_F(RunningTotalTest, TypeAndLengthFollowTheOperationAndTheSummarizedField) {
  CComPtr<IVDMRunningTotalField> fresh = Total();
  // No operation or summarized field has been set yet, so this pair is the starting state and not
  // a result of the rule.
  EXPECT_EQ(TypeOf(fresh), TypeLength(tvFieldValueTypeUnknownField, 0)) << "the field defaults";

  struct Case {
    TvFieldValueTypeEnum fieldType;  // tvFieldValueTypeUnknownField: no summarized field
    LONG fieldLength;
    // A plain LONG, so that the table can hold 25 and -1 and cast them only at the setter.
    LONG operation;
    TvFieldValueTypeEnum type;
    LONG length;
  };
  const Case cases[] = {
      // A sum or average of currency becomes a number (a summary field keeps the currency).
      {tvFieldValueTypeCurrencyField, 8, tvSummaryOperationSum, tvFieldValueTypeNumberField, 8},
      {tvFieldValueTypeCurrencyField, 8, tvSummaryOperationAverage, tvFieldValueTypeNumberField, 8},
      {tvFieldValueTypeStringField, 20, tvSummaryOperationPercentage, tvFieldValueTypeNumberField, 8},
      {tvFieldValueTypeStringField, 20, tvSummaryOperationMaximum, tvFieldValueTypeStringField, 20},
      {tvFieldValueTypeDateField, 8, tvSummaryOperationNthMostFrequent, tvFieldValueTypeDateField, 8},
      {tvFieldValueTypeStringField, 20, tvSummaryOperationCount, tvFieldValueTypeInt32sField, 4},
      {tvFieldValueTypeStringField, 20, tvSummaryOperationDistinctCount, tvFieldValueTypeInt32sField, 4},
      // Outside 0 to 19, or without a field: unknown.
      {tvFieldValueTypeCurrencyField, 8, 25, tvFieldValueTypeUnknownField, 0},
      {tvFieldValueTypeCurrencyField, 8, -1, tvFieldValueTypeUnknownField, 0},
      {tvFieldValueTypeUnknownField, 0, tvSummaryOperationCount, tvFieldValueTypeUnknownField, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field type " << c.fieldType << ", operation " << c.operation);
    // Either setter runs the rule, whichever comes last.
    for (bool fieldFirst : {true, false}) {
      CComPtr<IVDMRunningTotalField> total = Total();
      // Boolean with length 99 is a pair that no case expects. It has to be overwritten, so a rule
      // that left the old values for an unknown result would fail.
      total->put_Type(tvFieldValueTypeBooleanField);
      total->put_Length(99);
      CComPtr<IVDMField> field;
      // For the case without a field the pointer stays null, and put_SummarizedField must accept
      // null with S_OK.
      if (c.fieldType != tvFieldValueTypeUnknownField) field = Column(u"Amount", c.fieldType, c.fieldLength).p;
      if (fieldFirst) {
        // With the field first, put_Operation makes the final calculation. In the other order the
        // operation is set while there is no field, and the later put_SummarizedField has to work
        // out the pair again.
        ASSERT_EQ(total->put_SummarizedField(field), S_OK);
      }
      ASSERT_EQ(total->put_Operation(static_cast<TvSummaryOperationEnum>(c.operation)), S_OK);
      if (!fieldFirst) {
        ASSERT_EQ(total->put_SummarizedField(field), S_OK);
      }
      // A string of length 20 under Count gives Int32s and 4 in both orders, while Maximum keeps
      // String and 20.
      EXPECT_EQ(TypeOf(total), TypeLength(c.type, c.length));
      CComBSTR name;
      total->get_Name(&name);
      EXPECT_EQ(Show(name), u"Total") << "the setters leave the name alone";
    }
  }
}

TEST_F(RunningTotalTest, TheMaximumLikeOperationsReadTheFieldAgainAndDroppingItGivesUnknown) {
  CComPtr<IVDMRunningTotalField> total = Total();
  CComPtr<IVDMDBField> text = Column(u"Region", tvFieldValueTypeStringField, 20);
  total->put_Operation(tvSummaryOperationMaximum);
  // The total keeps a reference to this column, so the later change to its length can be seen
  // through the total.
  total->put_SummarizedField(text);
  ASSERT_EQ(TypeOf(total), TypeLength(tvFieldValueTypeStringField, 20));
  text->put_Length(40);
  // Setting an operation reads the column again, so the length goes from 20 to the new 40. Code
  // that changes a column after attaching it has to run one of the two setters to bring the total
  // up to date.
  total->put_Operation(tvSummaryOperationMinimum);
  EXPECT_EQ(TypeOf(total), TypeLength(tvFieldValueTypeStringField, 40));
  // The second field changes nothing.
  total->put_SecondarySummarizedField(Column(u"Weight", tvFieldValueTypeNumberField, 8));
  // The second column is a Number of length 8, so a rule that looked at it would show here.
  EXPECT_EQ(TypeOf(total), TypeLength(tvFieldValueTypeStringField, 40));
  total->put_SummarizedField(nullptr);
  // Removing the field also clears the length, so the old 40 does not stay beside an unknown type.
  EXPECT_EQ(TypeOf(total), TypeLength(tvFieldValueTypeUnknownField, 0));
}

TEST_F(RunningTotalTest, NamesCarryTheHashPrefix) {
  struct Case {
    const char16_t* name;
    const char16_t* shortName;
    const char16_t* formula;
  };
  // A null name is treated as empty: the prefix stands alone as # and the formula form becomes
  // {#}.
  for (const Case& c : {Case{u"Total", u"#Total", u"{#Total}"}, Case{nullptr, u"#", u"{#}"}}) {
    CComPtr<IVDMRunningTotalField> total = Total(c.name);
    CComBSTR shortName, longName, formula, display;
    EXPECT_EQ(total->get_ShortName(kpLocaleUserDefault, &shortName), S_OK);
    EXPECT_EQ(total->get_LongName(kpLocaleNeutral, &longName), S_OK);
    EXPECT_EQ(total->get_FormulaForm(&formula), S_OK);
    // The heading text is asked for but none was set, which makes the getter fall back to the
    // short name.
    EXPECT_EQ(total->get_DisplayName(tvFieldDisplayNameHeadingText, kpLocaleNeutral, &display), S_OK);
    EXPECT_EQ(Show(shortName), c.shortName);
    EXPECT_EQ(Show(longName), c.shortName);
    EXPECT_EQ(Show(formula), c.formula);
    EXPECT_EQ(Show(display), c.shortName) << "no heading: the short name";
  }
  CComPtr<IVDMRunningTotalField> total = Total();
  // Both outputs start with a value other than the expected one, so a getter that wrote nothing
  // would fail.
  VARIANT_BOOL recurring = VARIANT_FALSE;
  TvFieldKindEnum kind = tvFieldKindUnknownField;
  EXPECT_EQ(total->get_IsRecurring(&recurring), S_OK);
  EXPECT_EQ(total->get_Kind(&kind), S_OK);
  EXPECT_EQ(recurring, VARIANT_TRUE);
  EXPECT_EQ(kind, tvFieldKindRunningTotalField);
}

TEST_F(RunningTotalTest, AConditionIsStoredByValueAndAnObjectInsideByReference) {
  CComPtr<IVDMRunningTotalField> total = Total();
  CComVariant empty;
  ASSERT_EQ(total->get_EvaluateCondition(&empty), S_OK);
  // A condition that was never set reads as VT_EMPTY with S_OK, not as an error.
  EXPECT_EQ(empty.vt, VT_EMPTY);
  EXPECT_EQ(total->get_EvaluateCondition(nullptr), E_POINTER);
  EXPECT_EQ(total->get_ResetCondition(nullptr), E_POINTER);

  LONG referenced = 7;
  // The variant points at the local number and does not own it, so a plain VARIANT without cleanup
  // is enough.
  VARIANT byRef;
  byRef.vt = VT_I4 | VT_BYREF;
  byRef.plVal = &referenced;
  ASSERT_EQ(total->put_EvaluateCondition(byRef), S_OK);
  ASSERT_EQ(total->put_ResetCondition(byRef), S_OK);
  // The number changes after both puts. Reading 7 and not 8 shows that the setters followed the
  // pointer and copied the value, so a caller may let its variable go afterwards.
  referenced = 8;
  for (auto getter : {&IVDMRunningTotalField::get_EvaluateCondition, &IVDMRunningTotalField::get_ResetCondition}) {
    CComVariant held;
    ASSERT_EQ((total->*getter)(&held), S_OK);
    // The by-reference flag is gone from the stored type, so no getter hands out a pointer into
    // the caller's memory.
    EXPECT_EQ(held.vt, VT_I4);
    EXPECT_EQ(held.lVal, 7);
  }

  CComPtr<IVDMDBField> customer = Column(u"Customer", tvFieldValueTypeStringField, 30);
  ASSERT_EQ(total->put_ResetCondition(CComVariant(static_cast<IDispatch*>(customer.p))), S_OK);
  CComVariant held;
  ASSERT_EQ(total->get_ResetCondition(&held), S_OK);
  ASSERT_EQ(held.vt, VT_DISPATCH);
  // An object in a condition is not copied: the getter returns the same column, and changes to it
  // are seen by each holder.
  EXPECT_TRUE(AtlIsSameObject(held.pdispVal, customer));
}

TEST_F(RunningTotalTest, ADeepCloneClonesTheFieldsAndSharesAConditionsObject) {
  CComPtr<IVDMRunningTotalField> total = FullTotal();
  CComVariant condition;
  // The source's condition object is kept here to compare its identity with that in each clone.
  total->get_ResetCondition(&condition);
  CComPtr<IVDMField> summarized, secondary;
  total->get_SummarizedField(&summarized);
  total->get_SecondarySummarizedField(&secondary);

  for (VARIANT_BOOL deep : {VARIANT_TRUE, VARIANT_FALSE}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMRunningTotalField> clone = CloneOf<IVDMRunningTotalField>(total, deep);
    ASSERT_TRUE(clone);
    EXPECT_TRUE(Equal(total, clone));
    CComPtr<IVDMField> cloneSummarized, cloneSecondary;
    clone->get_SummarizedField(&cloneSummarized);
    clone->get_SecondarySummarizedField(&cloneSecondary);
    // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so !deep is false for the deep clone, which needs
    // its own fields, and true for the shallow one, which shares them.
    EXPECT_EQ(AtlIsSameObject(cloneSummarized, summarized), !deep);
    EXPECT_EQ(AtlIsSameObject(cloneSecondary, secondary), !deep);
    // The contents must match at either depth, whether the field was cloned or shared.
    EXPECT_TRUE(Equal(cloneSummarized, summarized));
    CComVariant cloneCondition;
    clone->get_ResetCondition(&cloneCondition);
    ASSERT_EQ(cloneCondition.vt, VT_DISPATCH);
    // Even after a deep clone, editing the column in the reset condition affects the source as
    // well.
    EXPECT_TRUE(AtlIsSameObject(cloneCondition.pdispVal, condition.pdispVal)) << "shared at any depth";
  }
}

TEST_F(RunningTotalTest, ACopyKeepsTheSourcesTypeWhereTheRuleWouldDisagree) {
  // Retyped after the rule ran, and the same loaded from a document.
  CComPtr<IVDMRunningTotalField> retyped = FullTotal();
  // The summarized column is Currency with length 8, so Int16s and 12 cannot come from the rule
  // and must have been carried over.
  retyped->put_Type(tvFieldValueTypeInt16sField);
  retyped->put_Length(12);
  CComPtr<IVDMRunningTotalField> loaded = ThroughDom<IVDMRunningTotalField>(retyped, 0);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(TypeOf(loaded), TypeLength(tvFieldValueTypeInt16sField, 12)) << "a load keeps the saved type";
  // The loaded total is tested as a source too, because its pair was read from XML and not set
  // through put_Type.
  for (IVDMRunningTotalField* source : {retyped.p, loaded.p}) {
    CComPtr<IVDMRunningTotalField> clone = CloneOf<IVDMRunningTotalField>(source);
    ASSERT_TRUE(clone);
    // Copying the operation or the field through its setter would run the rule, so a copy has to
    // leave the source's type and length in place last.
    EXPECT_EQ(TypeOf(clone), TypeLength(tvFieldValueTypeInt16sField, 12));
    EXPECT_TRUE(Equal(source, clone));
    // CopyTo onto a running total holding other values.
    CComPtr<IVDMRunningTotalField> target = Total(u"Other");
    // The target begins with another name and operation, so equality afterwards shows that CopyTo
    // replaces old values and does not only fill empty ones.
    target->put_Operation(tvSummaryOperationCount);
    ASSERT_EQ(source->CopyTo(target, VARIANT_FALSE), S_OK);
    EXPECT_TRUE(Equal(source, target));
  }
}

TEST_F(RunningTotalTest, EachOwnMemberTakesPartInTheComparison) {
  using Change = void (*)(IVDMRunningTotalField*);
  // Each entry moves one member away from its FullTotal value, for example the parameter from 3 to
  // 4 or the evaluate condition from 42.5 to 42.25. A new member that takes part in Equals needs
  // an entry here and a value in FullTotal.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"summarized field", [](IVDMRunningTotalField* t) { t->put_SummarizedField(nullptr); }},
      {"secondary field", [](IVDMRunningTotalField* t) { t->put_SecondarySummarizedField(nullptr); }},
      {"operation", [](IVDMRunningTotalField* t) { t->put_Operation(tvSummaryOperationNthSmallest); }},
      {"operation parameter", [](IVDMRunningTotalField* t) { t->put_OperationParameter(4); }},
      {"evaluate type", [](IVDMRunningTotalField* t) { t->put_EvaluateConditionType(tvRunningTotalConditionNoCondition); }},
      {"reset type", [](IVDMRunningTotalField* t) { t->put_ResetConditionType(tvRunningTotalConditionOnChangeOfGroup); }},
      {"evaluate condition", [](IVDMRunningTotalField* t) { t->put_EvaluateCondition(CComVariant(42.25)); }},
      {"reset condition", [](IVDMRunningTotalField* t) { t->put_ResetCondition(CComVariant(u"Customer")); }},
  };
  CComPtr<IVDMRunningTotalField> source = FullTotal();
  for (const auto& [label, change] : changes) {
    SCOPED_TRACE(label);
    // Each change gets a new clone, so differences from earlier entries cannot add up and hide a
    // member that is ignored.
    CComPtr<IVDMRunningTotalField> other = CloneOf<IVDMRunningTotalField>(source);
    // If the clone already differed, the checks after the change would prove nothing, so the test
    // stops here.
    ASSERT_TRUE(Equal(source, other));
    change(other);
    EXPECT_FALSE(Equal(source, other));
    // The comparison is made from both sides, since each object runs its own Equals.
    EXPECT_FALSE(Equal(other, source));
  }
}

TEST_F(RunningTotalTest, AnotherKindIsNeitherCopiedIntoNorEqual) {
  CComPtr<IVDMRunningTotalField> total = Total(u"Amount");
  CComPtr<IVDMDBField> column = DBField(u"Amount");
  // The target is a valid field with the same name but lacks the running-total interface, which
  // gives E_NOINTERFACE; a null target gives E_POINTER.
  EXPECT_EQ(total->CopyTo(column, VARIANT_TRUE), E_NOINTERFACE);
  EXPECT_FALSE(Equal(total, column));
  EXPECT_FALSE(Equal(column, total));
  EXPECT_EQ(total->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
}

TEST_F(RunningTotalTest, TheClassIsMadeByItsClassIdentifierOnly) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"TalveroReports.RunningTotalField", &clsid), CO_E_CLASSSTRING);
  CComPtr<IVDMField> field;
  // The object is requested through the general field interface, so creation does not depend on
  // asking for the running-total one.
  ASSERT_EQ(CoCreateInstance(CLSID_RunningTotalField, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMField,
                             reinterpret_cast<void**>(&field)),
            S_OK);
  CComBSTR className;
  EXPECT_EQ(field->get_ClassName(&className), S_OK);
  // The object reports this name although CLSIDFromProgID cannot resolve it, so the name is no way
  // to create one.
  EXPECT_EQ(Show(className), u"TalveroReports.RunningTotalField");
}

TEST_F(RunningTotalTest, EveryMemberComesBackOnBothRoads) {
  CComPtr<IVDMRunningTotalField> total = FullTotal();
  total->put_Type(tvFieldValueTypeCurrencyField);  // disagrees with the rule: kept by a load
  for (LONG flags : {0, 1}) {
    SCOPED_TRACE(flags);
    std::u16string xml;
    CComPtr<IVDMRunningTotalField> back = ThroughDom<IVDMRunningTotalField>(total, flags, &xml);
    ASSERT_TRUE(back);
    // The loaded reset condition holds a new column object, so equality here compares that object
    // by its contents.
    EXPECT_TRUE(Equal(total, back)) << Narrow(xml);
    // The type is also checked against a fixed value, so the test does not rest on Equal alone.
    EXPECT_EQ(TypeOf(back).first, tvFieldValueTypeCurrencyField);
  }
  std::string xml;
  CComPtr<IVDMRunningTotalField> back = ThroughStream<IVDMRunningTotalField>(total, &xml);
  ASSERT_TRUE(back);
  EXPECT_TRUE(Equal(total, back)) << xml;
  EXPECT_EQ(TypeOf(back).first, tvFieldValueTypeCurrencyField);

  // A new running total, conditions empty, comes back equal as well.
  CComPtr<IVDMRunningTotalField> fresh = Total();
  EXPECT_TRUE(Equal(fresh, ThroughDom<IVDMRunningTotalField>(fresh, 1)));
  EXPECT_TRUE(Equal(fresh, ThroughStream<IVDMRunningTotalField>(fresh)));
}

TEST_F(RunningTotalTest, TheDocumentRoadWritesTheElementsInOrderWithTheirTexts) {
  CComPtr<ISPersistXmlContext> context;
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, nullptr, &context), S_OK);
  const std::u16string xml = SaveNested(FullTotal(), context);
  SCOPED_TRACE(Narrow(xml));
  CComPtr<IXMLDOMElement> item = ItemOf(Parse(xml));
  ASSERT_TRUE(item);
  // Operations and condition types are written as names without their enum prefix, so
  // tvSummaryOperationNthLargest becomes NthLargest. The order is part of the expectation, so a
  // new element needs its place in this list.
  const std::vector<std::pair<const char16_t*, const char16_t*>> expected = {
      {u"Name", nullptr}, {u"Description", nullptr}, {u"Type", nullptr}, {u"Length", nullptr},
      {u"HeadingText", nullptr}, {u"Attributes", nullptr}, {u"SummarizedField", nullptr},
      {u"SecondarySummarizedField", nullptr}, {u"Operation", u"NthLargest"}, {u"OperationParameter", u"3"},
      {u"EvaluateConditionType", u"OnFormula"}, {u"ResetConditionType", u"OnChangeOfField"},
      {u"EvaluateCondition", u"42.5"}, {u"ResetCondition", nullptr}};
  // A fatal failure inside the helper only leaves the helper. The macro also ends this test, so
  // the attribute checks do not run on a wrong tree.
  ASSERT_NO_FATAL_FAILURE(ExpectChildren(item, expected));
  CComPtr<IXMLDOMElement> reset = quodex::test::XmlDoc::ChildOf(item, u"ResetCondition");
  // ResetCondition holds a column and is therefore marked Object, while EvaluateCondition above is
  // written as the plain text 42.5.
  EXPECT_EQ(quodex::test::XmlDoc::Attribute(reset, u"VariantType"), u"Object");
  CComPtr<IXMLDOMElement> summarized = quodex::test::XmlDoc::ChildOf(item, u"SummarizedField");
  EXPECT_EQ(quodex::test::XmlDoc::Attribute(summarized, u"xsi:type"), u"TalveroReports.DBField");
}

TEST_F(RunningTotalTest, AConditionTheDocumentRoadCannotWriteFailsTheSave) {
  CComPtr<IVDMRunningTotalField> total = Total();
  CComVariant wide;
  // The type and value are set by hand to get a true 64-bit integer; 1 shifted by 40 does not fit
  // in 32 bits.
  wide.vt = VT_I8;
  wide.llVal = 1LL << 40;
  // The setter accepts the value, so a condition that cannot be saved is reported only by Save.
  ASSERT_EQ(total->put_EvaluateCondition(wide), S_OK);
  quodex::test::XmlDoc doc = quodex::test::XmlDoc::New();
  CComPtr<ISPersistXmlContext> context;
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, nullptr, &context), S_OK);
  EXPECT_EQ(CComQIPtr<ISPersistXml>(total)->Save(doc.root, 0, context), E_UNEXPECTED);
}

TEST_F(RunningTotalTest, AListHoldsRunningTotalsAndParametersAmongOtherKindsOnBothRoads) {
  CComPtr<IVDMFields> list = Create<IVDMFields>(CLSID_Fields);
  // The order matters below: the full total is at index 0, the column at 1, the second total at 2
  // and the parameter at 3.
  ASSERT_EQ(list->Add(FullTotal()), S_OK);
  ASSERT_EQ(list->Add(DBField(u"Amount", u"Orders")), S_OK);
  ASSERT_EQ(list->Add(Total(u"Second")), S_OK);
  CComPtr<IVDMParameterField> parameter = Create<IVDMParameterField>(CLSID_ParameterField);
  parameter->put_Name(CComBSTR(u"Region"));
  ASSERT_EQ(list->Add(parameter), S_OK);
  // An ASSERT in the lambda leaves only the lambda, so the remaining flag value and the stream
  // road are still tested after a failure.
  auto check = [&](IVDMFields* back, const std::string& xml) {
    ASSERT_TRUE(back);
    LONG count = 0;
    back->get_Count(&count);
    ASSERT_EQ(count, 4);
    CComPtr<IVDMField> last;
    back->get_Item(3, &last);
    // The last item must come back as a parameter field, so the load has to choose a class for
    // each item.
    EXPECT_TRUE(CComQIPtr<IVDMParameterField>(last)) << xml;
    CComPtr<IVDMField> first;
    back->get_Item(0, &first);
    EXPECT_TRUE(CComQIPtr<IVDMRunningTotalField>(first)) << xml;
    VARIANT_BOOL equal = VARIANT_FALSE;
    // Equality with the original also covers the two middle items, which are not looked at one by
    // one.
    EXPECT_EQ(list->Equals(back, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE) << xml;
  };
  for (LONG flags : {0, 1}) {
    SCOPED_TRACE(flags);
    std::u16string xml;
    CComPtr<IVDMFields> back = ThroughDom<IVDMFields>(list, flags, &xml);
    check(back, Narrow(xml));
  }
  std::string xml;
  CComPtr<IVDMFields> back = ThroughStream<IVDMFields>(list, &xml);
  check(back, xml);
}

}  // namespace
