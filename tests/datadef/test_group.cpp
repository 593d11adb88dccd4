// Groups: default options from the first condition field's value type, refused creations of
// them, copies (field first, then options) and comparisons, a group that leads back to itself,
// the group list's FindIndexOf and FindGroup, and a script client.
#include <gtest/gtest.h>

#include <string>

#include "datadef/dmgroups.h"
#include "fields/dmdbfield.h"
#include "foundation/objectnesting.h"
#include "foundation/persistdom.h"
#include "support/dispatch_call.h"
#include "support/xml_roads.h"
#include "test_group_support.h"
#include "xmlwriter.h"

using namespace grouptest;
using filtertest::Held;
using filtertest::Show;

namespace {

// A database field whose Type cannot be read.
class UntypedField : public CDMDBField {
 public:
  // Writes a date type and still fails. A caller that ignored the result would make date options,
  // so the row expecting plain options shows that the HRESULT decides.
  STDMETHOD(get_Type)(TvFieldValueTypeEnum* pVal) override {
    if (pVal != nullptr) *pVal = tvFieldValueTypeDateField;
    return E_FAIL;
  }
};

// GetErrorInfo hands over the thread's error object and clears it, so a second call in a row
// returns the placeholder text. Read it once and keep the string.
std::u16string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return u"(no error information)";
  CComBSTR description;
  info->GetDescription(&description);
  return Held(description).value_or(u"");
}

class GroupObjectTest : public GroupTest {
 protected:
  CComPtr<IVDMField> Untyped() {
    CComObject<UntypedField>* field = nullptr;
    EXPECT_EQ(CComObject<UntypedField>::CreateInstance(&field), S_OK);
    // CreateInstance returns an object with a reference count of zero; the CComPtr made here takes
    // the first reference and so owns it.
    return CComPtr<IVDMField>(static_cast<IVDMDBField*>(field));
  }
};

TEST_F(GroupObjectTest, TheFirstConditionFieldGivesDefaultOptionsByItsValueType) {
  struct Row {
    TvFieldValueTypeEnum type;  // tvFieldValueTypeUnknownField: a field whose Type read fails
    const char16_t* kind;
    TvDateConditionEnum condition;  // -1 for options that are not date options
  };
  // Stands for options that have no date condition, so that each row can be checked with the same
  // comparison, whatever kind of options it expects.
  const auto none = static_cast<TvDateConditionEnum>(-1);
  const Row rows[] = {
      {tvFieldValueTypeTimeField, u"TalveroReports.DateGroupOptions", tvDateConditionHour},
      {tvFieldValueTypeDateField, u"TalveroReports.DateGroupOptions", tvDateConditionDaily},
      {tvFieldValueTypeDateTimeField, u"TalveroReports.DateGroupOptions", tvDateConditionDaily},
      {tvFieldValueTypeBooleanField, u"TalveroReports.GroupOptions", none},
      {tvFieldValueTypeStringField, u"TalveroReports.GroupOptions", none},
      {tvFieldValueTypeNumberField, u"TalveroReports.GroupOptions", none},
      {tvFieldValueTypeUnknownField, u"TalveroReports.GroupOptions", none},
  };
  // Each row needs a new group, because a group that already holds options keeps them when another
  // field is put.
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.type));
    CComPtr<IVDMGroup> group = Group();
    EXPECT_EQ(KindOf(OptionsOf(group)), u"none") << "a new group has no options";
    // The unknown type is only a marker in the table. It picks the field whose get_Type fails and
    // is not itself given to a field.
    CComPtr<IVDMField> field =
        row.type == tvFieldValueTypeUnknownField ? Untyped() : TypedField(u"Key", row.type);
    ASSERT_EQ(group->put_ConditionField(field), S_OK);
    EXPECT_TRUE(AtlIsSameObject(FieldOf(group), field));
    CComPtr<IVDMGroupOptions> options = OptionsOf(group);
    // For the time row this expects DateGroupOptions with the hour condition. The boolean row
    // expects plain GroupOptions and -1, as a boolean field does not lead to boolean options by
    // itself.
    EXPECT_EQ(KindOf(options), row.kind);
    EXPECT_EQ(DateConditionOf(options), row.condition);
  }
}

TEST_F(GroupObjectTest, HeldOptionsAreNeverReplacedByALaterField) {
  CComPtr<IVDMGroup> group = Group(TypedField(u"When", tvFieldValueTypeDateField));
  // The date field has already made daily options here, and the rest of the test follows this one
  // object.
  CComPtr<IVDMGroupOptions> dated = OptionsOf(group);
  ASSERT_EQ(group->put_ConditionField(TypedField(u"Name", tvFieldValueTypeStringField)), S_OK);
  EXPECT_TRUE(AtlIsSameObject(OptionsOf(group), dated)) << "a string field keeps the date options";

  ASSERT_EQ(group->put_ConditionField(nullptr), S_OK);
  EXPECT_FALSE(FieldOf(group));
  EXPECT_TRUE(AtlIsSameObject(OptionsOf(group), dated)) << "NULL clears the field only";
  // On a group without options a time field would give the hour condition, so finding daily below
  // shows that the held options are neither replaced nor adjusted.
  ASSERT_EQ(group->put_ConditionField(TypedField(u"At", tvFieldValueTypeTimeField)), S_OK);
  EXPECT_TRUE(AtlIsSameObject(OptionsOf(group), dated));
  EXPECT_EQ(DateConditionOf(dated), tvDateConditionDaily) << "nothing set on held options";

  // The options must go first. With the old ones still held, the NULL field could not show whether
  // it makes new options.
  ASSERT_EQ(group->put_Options(nullptr), S_OK);
  ASSERT_EQ(group->put_ConditionField(nullptr), S_OK);
  EXPECT_EQ(KindOf(OptionsOf(group)), u"none") << "NULL makes no options";
  EXPECT_EQ(group->get_Options(nullptr), E_POINTER);
  EXPECT_EQ(group->get_ConditionField(nullptr), E_POINTER);
}

TEST_F(GroupObjectTest, ARefusedCreationOfDefaultOptionsIsReportedWithTheClassName) {
  struct Row {
    CLSID refused;
    TvFieldValueTypeEnum type;
    const char16_t* name;
    const char16_t* notName;
  };
  // The text GroupOptions is also part of DateGroupOptions, so finding it does not prove which
  // class was named. The second row therefore requires that the longer name is absent; the first
  // needs no such check.
  const Row rows[] = {
      {CLSID_DateGroupOptions, tvFieldValueTypeDateTimeField, u"DateGroupOptions", nullptr},
      {CLSID_GroupOptions, tvFieldValueTypeStringField, u"GroupOptions", u"DateGroupOptions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Show(filtertest::Text(row.name)));
    // Declared inside the loop, so it is destroyed before the next row sets up its own refusal.
    RefusedClass refused(row.refused);
    CComPtr<IVDMGroup> group = Group();
    CComPtr<IVDMField> field = TypedField(u"Key", row.type);
    // Clears the thread's error object, so that the description read below cannot be left over
    // from an earlier call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(group->put_ConditionField(field), E_OUTOFMEMORY);
    const std::u16string description = ErrorDescription();
    EXPECT_NE(description.find(row.name), std::u16string::npos) << Show(filtertest::Text(description));
    if (row.notName != nullptr) {
      EXPECT_EQ(description.find(row.notName), std::u16string::npos) << Show(filtertest::Text(description));
    }
    // The field is stored before the options are made, and a failure there does not take it back.
    // A caller that gets the error holds a group with the new field and no options.
    EXPECT_TRUE(AtlIsSameObject(FieldOf(group), field)) << "the field stays set";
    EXPECT_EQ(KindOf(OptionsOf(group)), u"none");

    // A copy into a group without options makes default options first, and fails with them.
    CComPtr<IVDMGroup> target = Group();
    CComPtr<IVDMGroup> withField = Group();
    // Options go in before the field. In the other order put_ConditionField would try to make the
    // refused class and fail, and the source could not be built.
    ASSERT_EQ(withField->put_Options(Boolean()), S_OK);
    ASSERT_EQ(withField->put_ConditionField(field), S_OK) << "held options: nothing is made";
    // The target has no options, so putting the source's field makes it try the refused default
    // class. The copy stops there, although the boolean options it would have put next exist
    // already.
    EXPECT_EQ(withField->CopyTo(target, VARIANT_FALSE), E_OUTOFMEMORY);
    EXPECT_TRUE(AtlIsSameObject(FieldOf(target), field)) << "what the copy put stays";
  }
}

TEST_F(GroupObjectTest, ACopyPutsTheFieldThenTheOptionsSoTheTargetEndsWithTheSourcesOptions) {
  CComPtr<IVDMField> field = TypedField(u"When", tvFieldValueTypeDateField);
  CComPtr<IVDMGroup> bare = Group(field);
  // Group(field) has made daily options from the date field; removing them leaves a source with a
  // field and no options, the case where the order of copying matters.
  ASSERT_EQ(bare->put_Options(nullptr), S_OK);
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMGroup> clone;
    ASSERT_EQ(bare->Clone(deep, &clone), S_OK);
    // Putting the field gives the clone daily options, and putting the source's NULL afterwards
    // removes them. With the options copied first, the clone would end with daily options and
    // differ from its source.
    EXPECT_EQ(KindOf(OptionsOf(clone)), u"none") << "the default options the field made are replaced by NULL";
    // Checks both passes at once: the shallow clone must share the field object, and the deep one
    // must not.
    EXPECT_EQ(AtlIsSameObject(FieldOf(clone), field), deep == VARIANT_FALSE);
    EXPECT_TRUE(Equal(clone.p, bare.p));
  }

  CComPtr<IVDMGroup> source = Group(field);
  ASSERT_EQ(source->put_Options(Boolean(tvBooleanConditionNextIsNo)), S_OK);
  AddFormula(OptionsOf(source), u"{@Flag}");
  CComPtr<IVDMGroup> shallow;
  CComPtr<IVDMGroup> deep;
  ASSERT_EQ(source->Clone(VARIANT_FALSE, &shallow), S_OK);
  ASSERT_EQ(source->Clone(VARIANT_TRUE, &deep), S_OK);
  EXPECT_TRUE(AtlIsSameObject(FieldOf(shallow), field));
  EXPECT_TRUE(AtlIsSameObject(OptionsOf(shallow), OptionsOf(source)));
  EXPECT_FALSE(AtlIsSameObject(FieldOf(deep), field));
  EXPECT_FALSE(AtlIsSameObject(OptionsOf(deep), OptionsOf(source)));
  EXPECT_EQ(KindOf(OptionsOf(deep)), u"TalveroReports.BooleanGroupOptions");
  EXPECT_TRUE(Equal(deep.p, source.p));

  // Into a group that holds options of another kind: they are replaced.
  CComPtr<IVDMGroup> target = Group(TypedField(u"Other", tvFieldValueTypeStringField));
  // The target's string field has given it plain options. The incoming field leaves those in
  // place, and the put of the options then swaps them for the source's boolean ones.
  ASSERT_EQ(source->CopyTo(target, VARIANT_FALSE), S_OK);
  EXPECT_TRUE(AtlIsSameObject(OptionsOf(target), OptionsOf(source)));
  EXPECT_TRUE(AtlIsSameObject(FieldOf(target), field));
}

TEST_F(GroupObjectTest, GroupsCompareTheirFieldsThenTheirOptions) {
  CComPtr<IVDMField> field = TypedField(u"Region", tvFieldValueTypeStringField);
  auto without = [&](IVDMField* f) {
    CComPtr<IVDMGroup> group = Group(f);
    // The options are removed after the field has made them, so two groups built from one field
    // can differ in their options alone.
    EXPECT_EQ(group->put_Options(nullptr), S_OK);
    return group;
  };
  EXPECT_TRUE(Equal(without(field).p, without(TypedField(u"Region", tvFieldValueTypeStringField)).p))
      << "equal fields, both without options";
  EXPECT_FALSE(Equal(without(field).p, Group(field).p)) << "options on one side only";
  EXPECT_FALSE(Equal(Group(field).p, without(field).p)) << "options on the other side only";
  EXPECT_FALSE(Equal(Group(field).p, Group(TypedField(u"Country", tvFieldValueTypeStringField)).p));
  EXPECT_TRUE(Equal(Group(field).p, Group(field).p)) << "two plain defaults";
  CComPtr<IVDMGroup> hourly = Group(TypedField(u"At", tvFieldValueTypeTimeField));
  CComPtr<IVDMGroup> daily = Group(TypedField(u"At", tvFieldValueTypeDateTimeField));
  // The daily group takes over the other group's field object but keeps its daily options, because
  // held options survive a new field. Only the date condition is left to differ.
  ASSERT_EQ(daily->put_ConditionField(FieldOf(hourly)), S_OK);
  EXPECT_FALSE(Equal(hourly.p, daily.p)) << "the same field, date options by hour and daily";
  EXPECT_FALSE(Equal(Group().p, Group(field).p));
  EXPECT_TRUE(Equal(Group().p, Group().p));
}

TEST_F(GroupObjectTest, AGroupThatLeadsBackToItselfFailsWithTheNestingGuardsCodes) {
  // Builds a ring of two objects: the group's condition field is a group name field, and that
  // field's group is the same group again.
  auto looped = [&]() {
    CComPtr<IVDMGroup> group = Group();
    CComPtr<IVDMGroupNameField> name = Create<IVDMGroupNameField>(CLSID_GroupNameField);
    EXPECT_EQ(name->put_Group(group), S_OK);
    EXPECT_EQ(group->put_ConditionField(name), S_OK);
    return group;
  };
  CComPtr<IVDMGroup> group = looped();
  // A separate ring of the same shape, so the comparison finds no difference on its way down and
  // ends only at the nesting limit.
  CComPtr<IVDMGroup> other = looped();
  CComPtr<IVDMGroup> clone;
  EXPECT_EQ(group->Clone(VARIANT_TRUE, &clone), PERSIST_E_NESTING_TOO_DEEP);
  EXPECT_FALSE(clone);
  EXPECT_EQ(group->CopyTo(Group(), VARIANT_TRUE), PERSIST_E_NESTING_TOO_DEEP);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(group->Equals(other, &equal), PERSIST_E_NESTING_TOO_DEEP);
  // The code depends on the operation: the document save reports an object that contains itself,
  // while the stream save below reports nesting that is too deep, with a code of its own.
  EXPECT_EQ(quodex::test::roads::SaveDom(group).hr, PERSIST_E_OBJECT_CONTAINS_ITSELF);
  std::string xml;
  EXPECT_EQ(quodex::test::roads::SaveStream(group, &xml), quodex::host::QUODEX_E_NESTING_TOO_DEEP);
  // Cutting the loop lets both go.
  for (IVDMGroup* g : {group.p, other.p}) ASSERT_EQ(g->put_ConditionField(nullptr), S_OK);
}

TEST_F(GroupObjectTest, FindIndexOfFindsAnEqualGroupAndAddKeepsTheSameGroupTwice) {
  CComPtr<IVDMGroups> groups = Create<IVDMGroups>(CLSID_Groups);
  CComPtr<IVDMGroup> region = Group(TypedField(u"Region", tvFieldValueTypeStringField));
  CComPtr<IVDMGroup> when = Group(TypedField(u"When", tvFieldValueTypeDateField));
  ASSERT_EQ(groups->Add(region), S_OK);
  ASSERT_EQ(groups->Add(when), S_OK);
  // The same object goes in twice on purpose; the count of 3 and the identity checks show that Add
  // does not filter duplicates.
  ASSERT_EQ(groups->Add(when), S_OK);
  LONG count = 0;
  ASSERT_EQ(groups->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  CComPtr<IVDMGroup> second;
  CComPtr<IVDMGroup> third;
  ASSERT_EQ(groups->get_Item(1, &second), S_OK);
  ASSERT_EQ(groups->get_Item(2, &third), S_OK);
  EXPECT_TRUE(AtlIsSameObject(second, when));
  EXPECT_TRUE(AtlIsSameObject(third, when));

  // Starts at a value that neither search below gives, so 1 and -1 must have been written by the
  // calls.
  LONG index = -7;
  // Equal groups stand at positions 1 and 2, and the lower index is returned.
  EXPECT_EQ(groups->FindIndexOf(Group(TypedField(u"When", tvFieldValueTypeDateField)), &index), S_OK);
  EXPECT_EQ(index, 1) << "a distinct, equal group";
  // S_FALSE is a success code, so a caller testing with SUCCEEDED must look at the index, which is
  // -1 when nothing matches.
  EXPECT_EQ(groups->FindIndexOf(Group(TypedField(u"When", tvFieldValueTypeTimeField)), &index), S_FALSE)
      << "the time field's hourly options differ";
  EXPECT_EQ(index, -1);
  EXPECT_EQ(groups->FindIndexOf(region, nullptr), E_POINTER);
  CComBSTR name;
  EXPECT_EQ(groups->get_ClassName(&name), S_OK);
  EXPECT_EQ(Show(Held(name)), Show(u"TalveroReports.Groups"));
}

TEST_F(GroupObjectTest, FindGroupMatchesTheFieldsDisplayNameExactly) {
  CComObject<CDMGroups>* list = nullptr;
  ASSERT_EQ(CComObject<CDMGroups>::CreateInstance(&list), S_OK);
  // FindGroup is called through the concrete class, so the raw pointer stays in use; this smart
  // pointer holds the reference that keeps the list alive.
  CComPtr<IVDMGroups> held(list);
  CComPtr<IVDMGroup> amount = Group(DBField(u"Amount"));
  CComPtr<IVDMGroup> lower = Group(DBField(u"amount"));
  ASSERT_EQ(held->Add(Group()), S_OK);  // no field: skipped
  ASSERT_EQ(held->Add(nullptr), S_OK);  // skipped
  // The lower-case field goes in first, so a search that ignored case would return this group for
  // Orders.Amount and fail the row expecting the other.
  ASSERT_EQ(held->Add(lower), S_OK);
  ASSERT_EQ(held->Add(amount), S_OK);
  // Equal to the amount group but a different object. The identity check below therefore proves
  // that the first match in list order wins.
  ASSERT_EQ(held->Add(Group(DBField(u"Amount"))), S_OK);

  struct Row {
    const char16_t* name;
    TvFieldDisplayNameTypeEnum form;
    IVDMGroup* found;
  };
  // The name must fit the form asked for: the long form of the field is Orders.Amount, so Amount
  // alone finds nothing, and the formula form needs the braces.
  const Row rows[] = {
      {u"Amount", tvFieldDisplayNameLong, nullptr},
      {u"Orders.Amount", tvFieldDisplayNameLong, amount},
      {u"Orders.amount", tvFieldDisplayNameLong, lower},
      {u"ORDERS.AMOUNT", tvFieldDisplayNameLong, nullptr},
      {u"{Orders.Amount}", tvFieldDisplayNameFormula, amount},
      {u"", tvFieldDisplayNameLong, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Show(filtertest::Text(row.name)));
    CComPtr<IVDMGroup> found;
    // A name that is not found also returns S_OK, with a null group, so callers must test the
    // pointer and not the result code.
    EXPECT_EQ(list->FindGroup(CComBSTR(row.name), row.form, kpLocaleNeutral, &found), S_OK);
    EXPECT_TRUE(AtlIsSameObject(found, row.found));
  }
  EXPECT_EQ(list->FindGroup(CComBSTR(u"Orders.Amount"), tvFieldDisplayNameLong, kpLocaleNeutral, nullptr), E_POINTER);
  // The out pointer is tested after the search: a failing DisplayName comes first.
  const auto badForm = static_cast<TvFieldDisplayNameTypeEnum>(9);
  // Two things are wrong in this call, the form and the null pointer; E_INVALIDARG instead of
  // E_POINTER shows which is noticed first.
  EXPECT_EQ(list->FindGroup(CComBSTR(u"x"), badForm, kpLocaleNeutral, nullptr), E_INVALIDARG);
  // A raw pointer is used because the address operator of CComPtr expects an empty pointer, while
  // this check needs a value to be there beforehand. It is borrowed from amount and must not be
  // released.
  IVDMGroup* untouched = amount.p;
  EXPECT_EQ(list->FindGroup(CComBSTR(u"x"), badForm, kpLocaleNeutral, &untouched), E_INVALIDARG);
  EXPECT_EQ(untouched, amount.p) << "the result is not touched";
}

TEST_F(GroupObjectTest, AScriptClientPutsTheConditionFieldAndReadsTheOptionsClassName) {
  CComPtr<IDispatch> group(Group());
  CComPtr<IDispatch> field(TypedField(u"At", tvFieldValueTypeTimeField));
  quodex::test::DispatchCall call(group);
  // Pins the dispatch ids, since a client may call by number without asking for the name again.
  EXPECT_EQ(call.Id(u"ConditionField"), 1);
  EXPECT_EQ(call.Id(u"Options"), 2);
  // The put through IDispatch must also make the default options; the reads below depend on it, as
  // the group started without any.
  ASSERT_EQ(call.Invoke(u"ConditionField", DISPATCH_PROPERTYPUT, {CComVariant(field)}, nullptr), S_OK);
  CComVariant options;
  ASSERT_EQ(call.Invoke(u"Options", DISPATCH_PROPERTYGET, {}, &options), S_OK);
  ASSERT_EQ(options.vt, VT_DISPATCH);
  CComVariant name;
  ASSERT_EQ(quodex::test::DispatchCall(options.pdispVal).Invoke(u"ClassName", DISPATCH_PROPERTYGET, {}, &name), S_OK);
  ASSERT_EQ(name.vt, VT_BSTR);
  EXPECT_EQ(Show(Held(name.bstrVal)), Show(u"TalveroReports.DateGroupOptions"));
  CComVariant condition;
  ASSERT_EQ(quodex::test::DispatchCall(options.pdispVal).Invoke(u"DateCondition", DISPATCH_PROPERTYGET, {}, &condition),
            S_OK);
  // The enumeration arrives as a VT_I4 variant, which is what makes reading lVal below valid.
  EXPECT_EQ(condition.vt, VT_I4);
  EXPECT_EQ(condition.lVal, tvDateConditionHour);
}

}  // namespace
