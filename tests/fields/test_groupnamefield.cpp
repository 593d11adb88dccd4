// The group-name field: its defaults and errors, the names by condition field, date options,
// form and locale, copies and comparisons of its group, both XML roads, a group that leads
// back to the field, and a script client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dispatch_call.h"
#include "test_groupfields_support.h"

using fieldtest::GroupFieldTest;
using fieldtest::kEnglish;
using fieldtest::kNestingTooDeep;
using fieldtest::Narrow;
using fieldtest::Show;
using quodex::test::DispatchCall;

namespace {

// Checks how a group-name field builds its names from the group it holds: the group's condition
// field supplies the inner name, and date options may add a quoted word. The fixture's makers
// build that chain from the inside out, condition field and options first, then the group, then
// the field. A new field holds no group, and its short, long and formula names fail until one is
// put or until get_Group or a comparison makes an empty one. The order of calls inside a test
// therefore matters, because reading the group changes what later name reads return. The remaining
// tests take the same chain through copies, XML, a circular reference and late-bound calls.
class GroupNameFieldTest : public GroupFieldTest {};

TEST_F(GroupNameFieldTest, ANewFieldIsAStringWhoseNamesNeedAGroup) {
  CComPtr<IVDMGroupNameField> field = Create<IVDMGroupNameField>(CLSID_GroupNameField);
  TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
  LONG length = 0;
  TvFieldKindEnum kind = tvFieldKindDBField;
  VARIANT_BOOL recurring = VARIANT_FALSE;
  EXPECT_EQ(field->get_Type(&type), S_OK);
  EXPECT_EQ(field->get_Length(&length), S_OK);
  EXPECT_EQ(field->get_Kind(&kind), S_OK);
  EXPECT_EQ(field->get_IsRecurring(&recurring), S_OK);
  EXPECT_EQ(type, tvFieldValueTypeStringField);
  EXPECT_EQ(length, 512);
  EXPECT_EQ(kind, tvFieldKindGroupNameField);
  EXPECT_EQ(recurring, VARIANT_TRUE);

  // These reads must come before the first get_Group below, which gives the field an empty group
  // and so makes the same names succeed.
  for (auto type : {tvFieldDisplayNameShort, tvFieldDisplayNameLong, tvFieldDisplayNameFormula}) {
    SCOPED_TRACE(type);
    // Clearing the thread's error information first ensures that a description found afterwards
    // was set by this call and not by an earlier pass.
    SetErrorInfo(0, nullptr);
    // The name starts out non-null, so the check for an empty one proves that the failing call
    // resets its output.
    CComBSTR name(u"stale");
    EXPECT_EQ(field->get_DisplayName(type, kpLocaleNeutral, &name), E_UNEXPECTED);
    EXPECT_FALSE(name);
    EXPECT_FALSE(ErrorDescription().empty());
  }
  EXPECT_EQ(DisplayName(field, tvFieldDisplayNameName, kpLocaleNeutral).hr, S_OK) << "the Name needs no group";
  EXPECT_EQ(field->get_ShortName(kpLocaleNeutral, nullptr), E_POINTER);

  CComPtr<IVDMGroup> group;
  ASSERT_EQ(field->get_Group(&group), S_OK);
  ASSERT_TRUE(group) << "an empty group is made on the first read";
  // The second read must return the very same object: the group made on demand is kept by the
  // field, not made anew for each caller.
  CComPtr<IVDMGroup> again;
  ASSERT_EQ(field->get_Group(&again), S_OK);
  EXPECT_TRUE(AtlIsSameObject(group, again));
  // With no condition field in the group, nothing stands between the parentheses. The 1033 wording
  // has a space after the opening one, which remains.
  EXPECT_EQ(ShortName(field), u"GroupName ()");
  EXPECT_EQ(ShortName(field, kEnglish), u"GroupName ( )");
  EXPECT_EQ(field->get_Group(nullptr), E_POINTER);
}

// A class object for CLSID_Group whose creation always fails.
HRESULT RefuseCreation(void*, REFIID, void** ppv) {
  *ppv = nullptr;
  // The test below expects this same code from get_Group, so the creation failure has to reach the
  // caller unchanged.
  return E_OUTOFMEMORY;
}

TEST_F(GroupNameFieldTest, AGroupThatCannotBeMadeNamesTheChildInItsError) {
  CComPtr<IVDMGroupNameField> field = Create<IVDMGroupNameField>(CLSID_GroupNameField);
  // A CComObjectNoLock starts with a reference count of zero, so the smart pointer below takes the
  // first reference and its release deletes the factory. SetVoid hands over the function that the
  // factory's CreateInstance calls.
  auto* factory = new CComObjectNoLock<CComClassFactory>();
  factory->SetVoid(reinterpret_cast<void*>(&RefuseCreation));
  CComPtr<IUnknown> refusing(factory);
  DWORD cookie = 0;
  // From here until the revoke, creating a Group by its class id in this process reaches the
  // refusing factory.
  ASSERT_EQ(CoRegisterClassObject(CLSID_Group, refusing, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  SetErrorInfo(0, nullptr);
  CComPtr<IVDMGroup> group;
  EXPECT_EQ(field->get_Group(&group), E_OUTOFMEMORY);
  EXPECT_FALSE(group);
  EXPECT_NE(ErrorDescription().find(u" - Group"), std::u16string::npos);
  CComBSTR name;
  // Had the failed read left an empty group behind, this name would be "GroupName ()" with S_OK.
  EXPECT_EQ(field->get_ShortName(kpLocaleNeutral, &name), E_UNEXPECTED) << "no group was kept";
  // Without the revoke, later tests in the same process could not create groups.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// One row of the name table. Because -1 and -2 are markers in the options column, a date condition
// of -1 cannot be written here; the test of the condition words covers it.
struct NameCase {
  const char* label;
  TvFieldValueTypeEnum type;  // of the condition field OrderDate (alias Orders)
  int options;                // -1 none, -2 plain, else the date condition
  const char16_t* neutral;    // short name in locale 0
  const char16_t* english;    // short name in locale 1033
  const char16_t* formula;
};

// The quoted word needs three things at once: a condition field of date, time or date-time type,
// date options, and a condition with a known word. A monthly date field gives GroupName
// (OrderDate, "Monthly"), but the same options on a string field give GroupName (OrderDate), as
// does condition 12 on a date field. The 1033 short name leaves the word out in every row, while
// the formula form keeps it.
TEST_F(GroupNameFieldTest, NamesFollowTheConditionFieldAndTheDateOptions) {
  const std::vector<NameCase> cases = {
      {"string field, plain options", tvFieldValueTypeStringField, -2, u"GroupName (OrderDate)",
       u"GroupName ( OrderDate)", u"GroupName ({Orders.OrderDate})"},
      {"date field, monthly", tvFieldValueTypeDateField, tvDateConditionMonthly, u"GroupName (OrderDate, \"Monthly\")",
       u"GroupName ( OrderDate)", u"GroupName ({Orders.OrderDate}, \"Monthly\")"},
      {"time field, by hour", tvFieldValueTypeTimeField, tvDateConditionHour, u"GroupName (OrderDate, \"by Hour\")",
       u"GroupName ( OrderDate)", u"GroupName ({Orders.OrderDate}, \"by Hour\")"},
      {"date-time field, daily", tvFieldValueTypeDateTimeField, tvDateConditionDaily,
       u"GroupName (OrderDate, \"Daily\")", u"GroupName ( OrderDate)", u"GroupName ({Orders.OrderDate}, \"Daily\")"},
      {"string field, monthly options", tvFieldValueTypeStringField, tvDateConditionMonthly, u"GroupName (OrderDate)",
       u"GroupName ( OrderDate)", u"GroupName ({Orders.OrderDate})"},
      {"date field, plain options", tvFieldValueTypeDateField, -2, u"GroupName (OrderDate)", u"GroupName ( OrderDate)",
       u"GroupName ({Orders.OrderDate})"},
      {"date field, no options", tvFieldValueTypeDateField, -1, u"GroupName (OrderDate)", u"GroupName ( OrderDate)",
       u"GroupName ({Orders.OrderDate})"},
      {"date field, condition 12", tvFieldValueTypeDateField, 12, u"GroupName (OrderDate)", u"GroupName ( OrderDate)",
       u"GroupName ({Orders.OrderDate})"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    CComPtr<IVDMGroupOptions> options;
    // A row with -1 matches neither test, so the pointer stays null and the group ends up without
    // options.
    if (c.options == -2) options = PlainOptions();
    if (c.options >= 0) options = DateOptions(static_cast<TvDateConditionEnum>(c.options));
    CComPtr<IVDMGroupNameField> field = GroupName(Group(TypedField(u"OrderDate", c.type, u"Orders"), options));
    EXPECT_EQ(ShortName(field), c.neutral);
    EXPECT_EQ(ShortName(field, kEnglish), c.english);
    CComBSTR formula;
    ASSERT_EQ(field->get_FormulaForm(&formula), S_OK);
    EXPECT_EQ(Show(formula), c.formula);
    // The long name hands the long form on to the condition field; the formula form does not
    // depend on the locale.
    const std::u16string longName = DisplayName(field, tvFieldDisplayNameLong, kpLocaleNeutral).text;
    EXPECT_NE(longName.find(u"Orders.OrderDate"), std::u16string::npos) << Narrow(longName);
    EXPECT_EQ(DisplayName(field, tvFieldDisplayNameFormula, kEnglish).text, c.formula);
  }
}

TEST_F(GroupNameFieldTest, EachDateConditionHasItsWord) {
  // The index is the numeric date condition, so the order of the words is part of the check:
  // condition 0 must give "Daily" and condition 10 "by Hour".
  const char16_t* words[] = {u"Daily",        u"Weekly",   u"Biweekly",  u"Semimonthly", u"Monthly",  u"Quarterly",
                             u"Semiannually", u"Annually", u"by Second", u"by Minute",   u"by Hour", u"by AmPm"};
  CComPtr<IVDMDBField> date = TypedField(u"OrderDate", tvFieldValueTypeDateField);
  for (int condition = 0; condition < 12; ++condition) {
    SCOPED_TRACE(condition);
    CComPtr<IVDMGroupNameField> field =
        GroupName(Group(date, DateOptions(static_cast<TvDateConditionEnum>(condition))));
    EXPECT_EQ(ShortName(field), u"GroupName (OrderDate, \"" + std::u16string(words[condition]) + u"\")");
  }
  // -1 lies just below the range of words, as condition 12 in the table above lies just past it;
  // both must drop the word instead of reading outside the list.
  CComPtr<IVDMGroupNameField> negative = GroupName(Group(date, DateOptions(static_cast<TvDateConditionEnum>(-1))));
  EXPECT_EQ(ShortName(negative), u"GroupName (OrderDate)");
}

TEST_F(GroupNameFieldTest, GroupsAreSharedByAShallowCopyAndClonedByADeepOne) {
  CComPtr<IVDMGroup> group =
      Group(TypedField(u"OrderDate", tvFieldValueTypeDateField), DateOptions(tvDateConditionWeekly));
  CComPtr<IVDMGroupNameField> source = GroupName(group);
  ASSERT_EQ(source->put_Name(CComBSTR(u"Heading")), S_OK);

  CComPtr<IVDMGroupNameField> shallow = CloneOf<IVDMGroupNameField>(source, VARIANT_FALSE);
  CComPtr<IVDMGroupNameField> deep = CloneOf<IVDMGroupNameField>(source, VARIANT_TRUE);
  ASSERT_TRUE(shallow && deep);
  CComPtr<IVDMGroup> shared, cloned;
  ASSERT_EQ(shallow->get_Group(&shared), S_OK);
  ASSERT_EQ(deep->get_Group(&cloned), S_OK);
  // Identity and equality are checked separately: the shallow copy must hold the same group
  // object, the deep one a different object that still compares equal.
  EXPECT_TRUE(AtlIsSameObject(shared, group));
  EXPECT_FALSE(AtlIsSameObject(cloned, group));
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(cloned->Equals(group, &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
  EXPECT_TRUE(Equal(source, shallow));
  EXPECT_TRUE(Equal(source, deep));
  // This name needs both the condition field and the date options, so it shows that the deep copy
  // took the group's children along.
  EXPECT_EQ(ShortName(deep), u"GroupName (OrderDate, \"Weekly\")");

  // A group on another field, or with other options, makes the fields differ.
  EXPECT_FALSE(Equal(source, GroupName(Group(TypedField(u"ShipDate", tvFieldValueTypeDateField),
                                                    DateOptions(tvDateConditionWeekly)))));
  CComPtr<IVDMField> condition;
  ASSERT_EQ(group->get_ConditionField(&condition), S_OK);
  EXPECT_FALSE(Equal(source, GroupName(Group(condition, DateOptions(tvDateConditionMonthly)))));
}

TEST_F(GroupNameFieldTest, NewFieldsCompareEqualEachGettingAGroup) {
  CComPtr<IVDMGroupNameField> a = Create<IVDMGroupNameField>(CLSID_GroupNameField);
  CComPtr<IVDMGroupNameField> b = Create<IVDMGroupNameField>(CLSID_GroupNameField);
  // Comparing is not a pure read here. Before this call both short names would fail with
  // E_UNEXPECTED; afterwards each field holds an empty group.
  EXPECT_TRUE(Equal(a, b));
  EXPECT_EQ(ShortName(a), u"GroupName ()") << "the comparison gave each field a group";
  EXPECT_EQ(ShortName(b), u"GroupName ()");

  // A copy of a field without group leaves the target without one.
  CComPtr<IVDMGroupNameField> fresh = Create<IVDMGroupNameField>(CLSID_GroupNameField);
  // The target starts with a group, so the failing name below shows that the copy removed it. The
  // source must not be compared or asked for its group before the copy, or it would have an empty
  // one to pass on.
  CComPtr<IVDMGroupNameField> target = GroupName(Group(DBField(u"Customer"), PlainOptions()));
  ASSERT_EQ(fresh->CopyTo(target, VARIANT_TRUE), S_OK);
  CComBSTR name;
  EXPECT_EQ(target->get_ShortName(kpLocaleNeutral, &name), E_UNEXPECTED);
}

// Comparison is tried in both directions because each call runs the comparison of a different
// field kind, and both have to reject the stranger.
TEST_F(GroupNameFieldTest, FieldsOfAnotherKindAreNeitherCopiedNorEqual) {
  CComPtr<IVDMGroupNameField> field = GroupName(Group(DBField(u"Customer"), PlainOptions()));
  for (CComPtr<IVDMField> other : {CComPtr<IVDMField>(DBField(u"Customer")),
                                   CComPtr<IVDMField>(Create<IVDMSummaryField>(CLSID_SummaryField))}) {
    EXPECT_EQ(field->CopyTo(other, VARIANT_TRUE), E_NOINTERFACE);
    EXPECT_FALSE(Equal(field, other));
    EXPECT_FALSE(Equal(other, field));
  }
}

TEST_F(GroupNameFieldTest, ComesBackEqualOnBothRoadsWithItsGroupAndOptions) {
  CComPtr<IVDMGroupNameField> dated =
      GroupName(Group(TypedField(u"OrderDate", tvFieldValueTypeDateField, u"Orders"),
                      DateOptions(tvDateConditionMonthly)));
  dated->put_HeadingText(CComBSTR(u"Month"));
  const std::vector<std::pair<const char*, CComPtr<IVDMGroupNameField>>> fields = {
      {"date group", dated},
      {"plain group", GroupName(Group(DBField(u"Customer"), PlainOptions()))},
      {"group without field or options", GroupName(Group(nullptr, nullptr))},
      {"no group", Create<IVDMGroupNameField>(CLSID_GroupNameField)},
  };
  for (const auto& [label, field] : fields) {
    SCOPED_TRACE(label);
    // The flags apply only to the writing context. ThroughDom always reads with flags 0, so both
    // written forms must be understood by the same reader.
    for (LONG flags : {0, 1}) {
      SCOPED_TRACE(flags);
      std::u16string xml;
      CComPtr<IVDMGroupNameField> back = ThroughDom<IVDMGroupNameField>(field, flags, &xml);
      ASSERT_TRUE(back);
      // Comparing before reading the short names also serves the row without a group: the
      // comparison gives both fields one, and the ShortName helper expects S_OK.
      EXPECT_TRUE(Equal(field, back)) << Narrow(xml);
      EXPECT_EQ(ShortName(back), ShortName(field));
    }
    std::string xml;
    CComPtr<IVDMGroupNameField> back = ThroughStream<IVDMGroupNameField>(field, &xml);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Equal(field, back)) << xml;
    EXPECT_EQ(ShortName(back), ShortName(field));
  }
  // The loop only compares each result with its source, so this checks the streamed field against
  // a literal name that depends on the condition field, its type and the options.
  CComPtr<IVDMGroupNameField> back = ThroughStream<IVDMGroupNameField>(dated);
  ASSERT_TRUE(back);
  EXPECT_EQ(ShortName(back), u"GroupName (OrderDate, \"Monthly\")");
}

TEST_F(GroupNameFieldTest, AGroupWhoseConditionFieldIsTheFieldItselfFailsWithoutACrash) {
  // The circle has to be closed in steps: the group is made without a condition field, the field
  // takes the group, and only then can the group take the field.
  CComPtr<IVDMGroup> group = Group(nullptr, PlainOptions());
  CComPtr<IVDMGroupNameField> field = GroupName(group);
  ASSERT_EQ(group->put_ConditionField(field), S_OK);
  for (auto type : {tvFieldDisplayNameShort, tvFieldDisplayNameLong, tvFieldDisplayNameFormula}) {
    SCOPED_TRACE(type);
    SetErrorInfo(0, nullptr);
    // The field asks its condition field for a name, which is the field itself, so the request
    // would repeat without end. It has to stop with this error code.
    EXPECT_EQ(DisplayName(field, type, kpLocaleNeutral).hr, kNestingTooDeep);
    EXPECT_FALSE(ErrorDescription().empty());
  }
  EXPECT_EQ(DisplayName(field, tvFieldDisplayNameShort, kEnglish).hr, kNestingTooDeep);
  // Removing the condition field breaks the circle, and the name works again, so the nesting error
  // leaves no lasting mark on the field.
  ASSERT_EQ(group->put_ConditionField(nullptr), S_OK);
  EXPECT_EQ(ShortName(field), u"GroupName ()");
}

TEST_F(GroupNameFieldTest, AScriptClientReadsTheShortNameByNameWithAndWithoutALocale) {
  CComPtr<IVDMGroupNameField> field = GroupName(Group(DBField(u"Customer"), PlainOptions()));
  CComPtr<IVDMSummaryField> summary = Summary(DBField(u"Amount"), tvSummaryOperationSum,
                                              Group(DBField(u"Customer"), PlainOptions()));
  struct Case {
    IDispatch* object;
    const char16_t* neutral;
    const char16_t* english;
  };
  // For each object the two wordings differ, so a locale argument that was ignored or misread
  // would show up in the result.
  for (const Case& c : {Case{field, u"GroupName (Customer)", u"GroupName ( Customer)"},
                        Case{summary, u"Sum (Amount, Customer)", u"Sum of (Amount, Customer)"}}) {
    DispatchCall call(c.object);
    // Both field kinds must give ShortName the same dispatch id, since a client that has stored
    // the number calls by it without looking up the name again.
    EXPECT_EQ(call.Id(u"ShortName"), 12);
    // Without a locale the user's default (1024) applies: the string table's wording.
    const std::vector<std::pair<std::vector<CComVariant>, const char16_t*>> calls = {
        {{}, c.english}, {{CComVariant(LONG{0})}, c.neutral}, {{CComVariant(LONG{1033})}, c.english}};
    for (const auto& [args, expected] : calls) {
      SCOPED_TRACE(args.empty() ? "no locale" : "a locale");
      CComVariant result;
      ASSERT_EQ(call.Invoke(u"ShortName", DISPATCH_PROPERTYGET, args, &result), S_OK);
      // The type is asserted before bstrVal is read, because that union member is only meaningful
      // when the variant holds a string.
      ASSERT_EQ(result.vt, VT_BSTR);
      EXPECT_EQ(Show(result.bstrVal), expected);
    }
  }
}

}  // namespace
