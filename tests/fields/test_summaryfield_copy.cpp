// Copies, comparisons and both XML roads of summary fields, and summaries over themselves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_groupfields_support.h"

using fieldtest::GroupFieldTest;
using fieldtest::kEnglish;
using fieldtest::kNestingTooDeep;
using fieldtest::Narrow;
using fieldtest::Show;

namespace {

// The two XML roads report a cycle with different codes: this one comes from saving into the
// document model, the next from the streaming writer. Names, clones and comparisons use
// kNestingTooDeep.
constexpr HRESULT kContainsItself = static_cast<HRESULT>(0x8004D821);
constexpr HRESULT kWriterNestingTooDeep = static_cast<HRESULT>(0x8004D901);

// Full gives the copy and XML tests a summary with nearly every member set to something unusual,
// and OverItself gives the last test a summary whose object graph never ends.
class SummaryCopyTest : public GroupFieldTest {
 protected:
  // A percentage of a sum, with both groups, a parameter and its own name, type and length,
  // which differ from what its setters would give it.
  CComPtr<IVDMSummaryField> Full() {
    // The table alias, the inner group and the outer groups all differ, so a member lost or
    // swapped on the way shows up in a comparison or in a name.
    CComPtr<IVDMDBField> amount = TypedField(u"Amount", tvFieldValueTypeCurrencyField, u"Orders");
    CComPtr<IVDMSummaryField> inner =
        Summary(amount, tvSummaryOperationSum, Group(DBField(u"Customer"), PlainOptions()));
    CComPtr<IVDMSummaryField> summary =
        Summary(inner, tvSummaryOperationPercentage,
                Group(TypedField(u"OrderDate", tvFieldValueTypeDateField), DateOptions(tvDateConditionQuarterly)),
                Group(DBField(u"Region"), PlainOptions()));
    // These calls have to come after Summary. Assigning the field replaces the name, and field and
    // operation both reset type and length: a percentage would be a number of length 8, not the
    // string of length 99 wanted here.
    EXPECT_EQ(summary->put_OperationParameter(-3), S_OK);
    EXPECT_EQ(summary->put_Name(CComBSTR(u"Share")), S_OK);
    EXPECT_EQ(summary->put_Type(tvFieldValueTypeStringField), S_OK);
    EXPECT_EQ(summary->put_Length(99), S_OK);
    EXPECT_EQ(summary->put_HeadingText(CComBSTR(u"Share of the quarter")), S_OK);
    return summary;
  }

  static CComPtr<IVDMGroup> GroupOf(IVDMSummaryField* summary, bool second = false) {
    CComPtr<IVDMGroup> group;
    EXPECT_EQ(second ? summary->get_SecondGroup(&group) : summary->get_Group(&group), S_OK);
    return group;
  }
  static CComPtr<IVDMField> SummarizedOf(IVDMSummaryField* summary) {
    CComPtr<IVDMField> field;
    EXPECT_EQ(summary->get_SummarizedField(&field), S_OK);
    return field;
  }

  // A summary over itself (the cycle is broken by Release below).
  CComPtr<IVDMSummaryField> OverItself(TvSummaryOperationEnum operation) {
    // The operation is set while there is no field yet. After the next setter the summary holds a
    // reference to itself, so letting go of the outside pointers does not free it.
    CComPtr<IVDMSummaryField> summary = Create<IVDMSummaryField>(CLSID_SummaryField);
    EXPECT_EQ(summary->put_Operation(operation), S_OK);
    EXPECT_EQ(summary->put_SummarizedField(summary), S_OK);
    return summary;
  }
  // Dropping the field gives back the reference the summary holds on itself, so each summary made
  // by OverItself needs this call before its last outside pointer goes.
  static void Release(IVDMSummaryField* summary) { EXPECT_EQ(summary->put_SummarizedField(nullptr), S_OK); }
};

TEST_F(SummaryCopyTest, AClonesEqualsItsSourceAndSharesOrClonesItsObjects) {
  CComPtr<IVDMSummaryField> source = Full();
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(deep);
    CComPtr<IVDMSummaryField> clone = CloneOf<IVDMSummaryField>(source, deep);
    ASSERT_TRUE(clone);
    EXPECT_TRUE(Equal(source, clone));
    EXPECT_TRUE(Equal(clone, source));
    EXPECT_EQ(DisplayName(clone, tvFieldDisplayNameName, kpLocaleNeutral).text, u"Share");
    // The expected text has the percentage's groups, OrderDate and Region. The inner summary's
    // Customer does not appear, but it still has to be cloned, as checked below.
    EXPECT_EQ(ShortName(clone), u"PercentOfSum (Amount, OrderDate, \"quarterly\", Region)");
    EXPECT_EQ(ShortName(clone, kEnglish), ShortName(source, kEnglish));
    LONG parameter = 0;
    EXPECT_EQ(clone->get_OperationParameter(&parameter), S_OK);
    EXPECT_EQ(parameter, -3);
    // One flag turns all identity checks around: a shallow clone points to the very same groups
    // and field, a deep one to none of them.
    const bool shared = deep == VARIANT_FALSE;
    EXPECT_EQ(AtlIsSameObject(GroupOf(clone), GroupOf(source)), shared);
    EXPECT_EQ(AtlIsSameObject(GroupOf(clone, true), GroupOf(source, true)), shared);
    EXPECT_EQ(AtlIsSameObject(SummarizedOf(clone), SummarizedOf(source)), shared);
    // A deep clone goes all the way down: the inner summary's group is a clone too.
    CComQIPtr<IVDMSummaryField> innerClone(SummarizedOf(clone));
    CComQIPtr<IVDMSummaryField> innerSource(SummarizedOf(source));
    ASSERT_TRUE(innerClone && innerSource);
    EXPECT_EQ(AtlIsSameObject(GroupOf(innerClone), GroupOf(innerSource)), shared);
  }
  // A copy into an existing summary overwrites what its setters left there.
  CComPtr<IVDMSummaryField> target = Summary(DBField(u"Other"), tvSummaryOperationCount);
  ASSERT_EQ(source->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(Equal(source, target));
  // The other way round, a new summary is copied over the full one, where NULL members have to
  // overwrite objects.
  ASSERT_EQ(Create<IVDMSummaryField>(CLSID_SummaryField)->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_FALSE(SummarizedOf(target)) << "a source without objects clears the target's";
  EXPECT_FALSE(GroupOf(target));
}

TEST_F(SummaryCopyTest, EachMemberCanMakeTwoSummariesDiffer) {
  // Each change should make one member differ. Where a setter alters others on the side, the
  // lambda puts those back, or the comparison could fail for the wrong reason.
  const std::vector<std::pair<const char*, std::function<void(IVDMSummaryField*)>>> changes = {
      {"another group", [&](IVDMSummaryField* s) { s->put_Group(Group(DBField(u"Customer"), PlainOptions())); }},
      {"no group", [&](IVDMSummaryField* s) { s->put_Group(nullptr); }},
      {"another summarized field",
       [&](IVDMSummaryField* s) {
         // Assigning a field also sets name, type and length, so all three are restored to what
         // Full gave them.
         s->put_SummarizedField(Summary(TypedField(u"Amount", tvFieldValueTypeCurrencyField), tvSummaryOperationCount));
         s->put_Name(CComBSTR(u"Share"));
         s->put_Type(tvFieldValueTypeStringField);
         s->put_Length(99);
       }},
      {"another operation",
       [&](IVDMSummaryField* s) {
         // A new operation resets type and length but leaves the name alone, so "Share" need not
         // be restored.
         s->put_Operation(tvSummaryOperationSum);
         s->put_Type(tvFieldValueTypeStringField);
         s->put_Length(99);
       }},
      {"another second group", [&](IVDMSummaryField* s) { s->put_SecondGroup(nullptr); }},
      {"another parameter", [&](IVDMSummaryField* s) { s->put_OperationParameter(3); }},
      {"another type", [&](IVDMSummaryField* s) { s->put_Type(tvFieldValueTypeNumberField); }},
  };
  CComPtr<IVDMSummaryField> source = Full();
  for (const auto& [label, change] : changes) {
    SCOPED_TRACE(label);
    // A new clone for each case keeps the changes from adding up. The lambdas replace members of
    // the clone and touch nothing inside shared objects, so the source stays as it was.
    CComPtr<IVDMSummaryField> other = CloneOf<IVDMSummaryField>(source);
    ASSERT_TRUE(Equal(source, other));
    change(other);
    // The comparison is asked in both directions because either object could overlook a member the
    // other one checks.
    EXPECT_FALSE(Equal(source, other));
    EXPECT_FALSE(Equal(other, source));
  }
}

TEST_F(SummaryCopyTest, FieldsOfAnotherKindAreNeitherCopiedNorEqual) {
  CComPtr<IVDMSummaryField> summary = Full();
  // Both kinds are fields as well, so the call accepts them and the refusal has to come from the
  // summary. The reversed comparison puts the question to the other class.
  for (CComPtr<IVDMField> other : {CComPtr<IVDMField>(DBField(u"Amount")),
                                   CComPtr<IVDMField>(Create<IVDMGroupNameField>(CLSID_GroupNameField))}) {
    EXPECT_EQ(summary->CopyTo(other, VARIANT_TRUE), E_NOINTERFACE);
    EXPECT_FALSE(Equal(summary, other));
    EXPECT_FALSE(Equal(other, summary));
  }
}

TEST_F(SummaryCopyTest, ComesBackEqualOnBothRoadsKeepingTheSavedTypeAndLength) {
  CComPtr<IVDMSummaryField> empty = Create<IVDMSummaryField>(CLSID_SummaryField);
  // The cases range from all members set, through a summary with no objects at all, to one with a
  // field but no groups.
  const std::vector<std::pair<const char*, CComPtr<IVDMSummaryField>>> summaries = {
      {"percentage with both groups", Full()},
      {"new summary", empty},
      {"report-wide count", Summary(DBField(u"Amount"), tvSummaryOperationCount)},
  };
  for (const auto& [label, summary] : summaries) {
    SCOPED_TRACE(label);
    std::vector<CComPtr<IVDMSummaryField>> back;
    // Each flags value gives a loaded copy of its own. Together with the one from the stream,
    // three copies go through the checks below.
    for (LONG flags : {0, 1}) {
      std::u16string xml;
      back.push_back(ThroughDom<IVDMSummaryField>(summary, flags, &xml));
      ASSERT_TRUE(back.back());
      EXPECT_TRUE(Equal(summary, back.back())) << flags << Narrow(xml);
    }
    std::string xml;
    back.push_back(ThroughStream<IVDMSummaryField>(summary, &xml));
    ASSERT_TRUE(back.back());
    EXPECT_TRUE(Equal(summary, back.back())) << xml;
    for (IVDMSummaryField* loaded : back) {
      // Type and length are compared on their own as well. For the full summary they must come
      // back as string and 99, although the loaded operation and field by themselves would give
      // number and 8.
      TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
      TvFieldValueTypeEnum saved = tvFieldValueTypeUnknownField;
      LONG length = 0;
      LONG savedLength = 0;
      loaded->get_Type(&type);
      summary->get_Type(&saved);
      loaded->get_Length(&length);
      summary->get_Length(&savedLength);
      EXPECT_EQ(type, saved);
      EXPECT_EQ(length, savedLength);
      CComBSTR name, savedName;
      // The two results are compared with each other and not with S_OK, because the new summary
      // has no field to build a formula from.
      EXPECT_EQ(loaded->get_FormulaForm(&name), summary->get_FormulaForm(&savedName));
      EXPECT_EQ(Show(name), Show(savedName));
    }
  }
}

TEST_F(SummaryCopyTest, AnUnknownOperationTextKeepsTheOperation) {
  CComPtr<IVDMSummaryField> summary = Summary(DBField(u"Amount"), tvSummaryOperationMedian);
  CComPtr<ISPersistXmlContext> context;
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, nullptr, &context), S_OK);
  // The summary is saved as real XML and a single element is then altered, so the rest of the
  // input stays well-formed and loadable.
  CComPtr<IXMLDOMElement> item = ItemOf(Parse(SaveNested(summary, context)));
  ASSERT_TRUE(item);
  CComPtr<IXMLDOMElement> operation;
  _xml_util::FindChildElement(item, u"Operation", &operation);
  ASSERT_TRUE(operation);
  CComBSTR text;
  ASSERT_EQ(operation->get_text(&text), S_OK);
  EXPECT_FALSE(text.Length() == 0) << "the operation is written as its tag text";
  ASSERT_EQ(operation->put_text(CComBSTR(u"NoSuchOperation")), S_OK);
  // The target's Mode differs from the saved Median and from the default Sum. If Mode is left
  // after loading, the unknown text was neither replaced by a default nor passed over in favour of
  // the saved value.
  CComPtr<IVDMSummaryField> loaded = Summary(DBField(u"Amount"), tvSummaryOperationMode);
  CComQIPtr<ISPersistXml> persist(loaded);
  // An unknown operation text does not make the load fail.
  ASSERT_EQ(persist->Load(item, context), S_OK);
  TvSummaryOperationEnum value = tvSummaryOperationSum;
  EXPECT_EQ(loaded->get_Operation(&value), S_OK);
  EXPECT_EQ(value, tvSummaryOperationMode);
}

TEST_F(SummaryCopyTest, SummariesOverThemselvesFailWithoutACrash) {
  // Two separate cycles of the same shape are needed: comparing a with b can find no difference at
  // any level and would go down forever without a limit.
  CComPtr<IVDMSummaryField> a = OverItself(tvSummaryOperationSum);
  CComPtr<IVDMSummaryField> b = OverItself(tvSummaryOperationSum);
  CComPtr<IVDMSummaryField> percentage = OverItself(tvSummaryOperationPercentage);
  for (IVDMSummaryField* summary : {a.p, percentage.p}) {
    for (auto type : {tvFieldDisplayNameShort, tvFieldDisplayNameLong, tvFieldDisplayNameFormula,
                      tvFieldDisplayNameHeadingText}) {
      SCOPED_TRACE(type);
      // The error information belongs to the thread and outlives a call. Clearing it first makes
      // sure that the description read afterwards was set by this call.
      SetErrorInfo(0, nullptr);
      EXPECT_EQ(DisplayName(summary, type, kEnglish).hr, kNestingTooDeep);
      EXPECT_FALSE(ErrorDescription().empty());
    }
  }
  // A summary grouped by a group whose condition field is the summary.
  CComPtr<IVDMSummaryField> grouped = Summary(DBField(u"Amount"), tvSummaryOperationSum, Group(nullptr, nullptr));
  CComPtr<IVDMGroup> group = GroupOf(grouped);
  ASSERT_EQ(group->put_ConditionField(grouped), S_OK);
  EXPECT_EQ(DisplayName(grouped, tvFieldDisplayNameShort, kpLocaleNeutral).hr, kNestingTooDeep);
  // This breaks the cycle between the summary and its group, so that both can be freed.
  ASSERT_EQ(group->put_ConditionField(nullptr), S_OK);

  CComPtr<IVDMField> clone;
  SetErrorInfo(0, nullptr);
  // A deep clone would have to follow the cycle, so it fails and returns no partly built object.
  // The pointer stays empty and is used again for the shallow clone.
  EXPECT_EQ(a->Clone(VARIANT_TRUE, &clone), kNestingTooDeep);
  EXPECT_FALSE(clone);
  EXPECT_FALSE(ErrorDescription().empty());
  EXPECT_EQ(a->Clone(VARIANT_FALSE, &clone), S_OK) << "a shallow clone shares the summary";
  // The shallow clone summarizes a, not itself, so it adds no cycle of its own.
  EXPECT_TRUE(AtlIsSameObject(SummarizedOf(CComQIPtr<IVDMSummaryField>(clone)), a));
  CComQIPtr<IVDMSummaryField> shallow(clone);
  // This drops the clone's reference to a and leaves a's own cycle in place for the checks that
  // follow.
  Release(shallow);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(a->Equals(b, &equal), kNestingTooDeep);
  // Comparing a with itself succeeds although its cycle is just as endless, so identity has to be
  // settled before any member is visited.
  EXPECT_EQ(a->Equals(a, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  CComPtr<ISPersistXmlContext> context;
  ASSERT_EQ(quodex::host::CreatePersistXmlContext(0, nullptr, &context), S_OK);
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->createElement(CComBSTR(u"Root"), &root), S_OK);
  CComQIPtr<ISPersistXml> persist(a);
  // Saving into the document model recognises that the summary contains itself and says so, while
  // the streaming road below stops at the writer's own depth limit. Both have to return instead of
  // exhausting the stack.
  EXPECT_EQ(persist->Save(root, 0, context), kContainsItself);
  std::string xml;
  CComQIPtr<ITVXmlSerialize> serializable(a);
  EXPECT_EQ(quodex::host::SerializeToXml(u"Root", serializable, &xml), kWriterNestingTooDeep);

  // All three summaries still hold themselves at this point and would outlive their pointers
  // without these calls.
  Release(a);
  Release(b);
  Release(percentage);
}

}  // namespace
