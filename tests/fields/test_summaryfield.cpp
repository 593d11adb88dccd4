// The summary field: its result type by operation, the renaming by its summarized field, the
// names of every template in both wordings, percentages, the display-name fallbacks, and the
// errors of a summary without summarized field.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_groupfields_support.h"

using fieldtest::GroupFieldTest;
using fieldtest::kEnglish;
using fieldtest::Narrow;
using fieldtest::NameResult;
using fieldtest::Show;

namespace {

using TypeAndLength = std::pair<TvFieldValueTypeEnum, LONG>;

// The fixture supplies the parts the summaries are built from: Amount as summarized field, and two
// groups, one whose text is a bare field name and one that adds a date condition. TypeOf reads a
// result type together with its length, as the two change together.
class SummaryFieldTest : public GroupFieldTest {
 protected:
  static TypeAndLength TypeOf(IVDMField* field) {
    // The start values, the unknown type and -1, match no expected result, so a getter that writes
    // nothing is noticed.
    TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
    LONG length = -1;
    EXPECT_EQ(field->get_Type(&type), S_OK);
    EXPECT_EQ(field->get_Length(&length), S_OK);
    return {type, length};
  }
  // The length is set apart from the type, because a summary may take both over from this field.
  CComPtr<IVDMDBField> Amount(TvFieldValueTypeEnum type = tvFieldValueTypeCurrencyField, LONG length = 8) {
    CComPtr<IVDMDBField> field = TypedField(u"Amount", type);
    EXPECT_EQ(field->put_Length(length), S_OK);
    return field;
  }
  // Plain options carry no date condition, so this group contributes just "Customer" to a name.
  CComPtr<IVDMGroup> ByCustomer() { return Group(DBField(u"Customer"), PlainOptions()); }
  // A date field with a monthly condition contributes two parts to a name: the field, then the
  // quoted word for the condition.
  CComPtr<IVDMGroup> ByMonth() {
    return Group(TypedField(u"OrderDate", tvFieldValueTypeDateField), DateOptions(tvDateConditionMonthly));
  }
};

// One row holds an operation with the type and length it must give over two different fields,
// which separates results inherited from the field from fixed ones.
struct ResultTypeCase {
  int operation;
  TypeAndLength overCurrency;  // over Amount: currency, length 8
  TypeAndLength overInteger;   // over Amount: 16-bit integer, length 2
};

// The rows fall into four kinds. Counts (6, 9) give a 32-bit integer. Variances, correlation,
// covariance and percentage (2, 7, 10, 11, 19) give a number. Sums, averages, deviations, median
// and percentile (0, 1, 3, 8, 12, 13, 14) keep currency but turn an integer into a number. The
// others, unknown operations included, keep the field's type.
TEST_F(SummaryFieldTest, TheResultTypeFollowsTheOperationAndTheSummarizedField) {
  const auto number = TypeAndLength{tvFieldValueTypeNumberField, 8};
  const auto count = TypeAndLength{tvFieldValueTypeInt32sField, 4};
  const auto currency = TypeAndLength{tvFieldValueTypeCurrencyField, 8};
  const auto integer = TypeAndLength{tvFieldValueTypeInt16sField, 2};
  const std::vector<ResultTypeCase> cases = {
      {0, currency, number},  {1, currency, number},  {2, number, number},    {3, currency, number},
      {4, currency, integer}, {5, currency, integer}, {6, count, count},      {7, number, number},
      {8, currency, number},  {9, count, count},      {10, number, number},   {11, number, number},
      {12, currency, number}, {13, currency, number}, {14, currency, number}, {15, currency, integer},
      {16, currency, integer}, {17, currency, integer}, {18, currency, integer}, {19, number, number},
      {20, currency, integer}, {-1, currency, integer},
  };
  CComPtr<IVDMDBField> money = Amount();
  // A 16-bit integer of length 2 differs from the fixed results in both type and length, so
  // keeping the field's type cannot be mistaken for a computed one.
  CComPtr<IVDMDBField> small = Amount(tvFieldValueTypeInt16sField, 2);
  // One summary walks through every operation: each takes the field's type again first.
  CComPtr<IVDMSummaryField> walking = Summary(money, tvSummaryOperationCount);
  // The order of the rows matters for the walking summary. It goes from count (6) to number (7)
  // and then back to currency (8), and that currency can come only from the field, not from the
  // type it held before.
  for (const ResultTypeCase& c : cases) {
    SCOPED_TRACE(c.operation);
    const auto operation = static_cast<TvSummaryOperationEnum>(c.operation);
    EXPECT_EQ(TypeOf(Summary(money, operation)), c.overCurrency);
    EXPECT_EQ(TypeOf(Summary(small, operation)), c.overInteger);
    ASSERT_EQ(walking->put_Operation(operation), S_OK);
    EXPECT_EQ(TypeOf(walking), c.overCurrency);
  }
}

TEST_F(SummaryFieldTest, TheSummarizedFieldRenamesTheSummaryAndTheOperationDoesNot) {
  CComPtr<IVDMSummaryField> summary = Create<IVDMSummaryField>(CLSID_SummaryField);
  // Each variable starts with a value other than the expected default, for example Count where Sum
  // is expected, so a getter that leaves its argument untouched fails the test.
  TvSummaryOperationEnum operation = tvSummaryOperationCount;
  LONG parameter = -1;
  TvFieldKindEnum kind = tvFieldKindDBField;
  VARIANT_BOOL recurring = VARIANT_FALSE;
  CComPtr<IVDMGroup> group;
  CComPtr<IVDMField> summarized;
  EXPECT_EQ(summary->get_Operation(&operation), S_OK);
  EXPECT_EQ(summary->get_OperationParameter(&parameter), S_OK);
  EXPECT_EQ(summary->get_Kind(&kind), S_OK);
  EXPECT_EQ(summary->get_IsRecurring(&recurring), S_OK);
  EXPECT_EQ(summary->get_Group(&group), S_OK);
  EXPECT_EQ(summary->get_SecondGroup(&group), S_OK);
  EXPECT_EQ(summary->get_SummarizedField(&summarized), S_OK);
  EXPECT_EQ(operation, tvSummaryOperationSum);
  EXPECT_EQ(parameter, 0);
  EXPECT_EQ(kind, tvFieldKindSummaryField);
  EXPECT_EQ(recurring, VARIANT_TRUE);
  EXPECT_FALSE(group) << "nothing is made on first read";
  EXPECT_FALSE(summarized);
  EXPECT_EQ(summary->reserved13(), S_OK);
  EXPECT_EQ(summary->reserved17(), S_OK);

  // The name is set before the field on purpose: assigning the field replaces "Total" with the
  // field's own name, "Amount".
  ASSERT_EQ(summary->put_Name(CComBSTR(u"Total")), S_OK);
  ASSERT_EQ(summary->put_SummarizedField(Amount()), S_OK);
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameName, kpLocaleNeutral).text, u"Amount");
  // Setting the name again after the field makes it last, and a change of operation then leaves it
  // alone. Code that wants a name of its own has to assign the field first.
  ASSERT_EQ(summary->put_Name(CComBSTR(u"Total")), S_OK);
  ASSERT_EQ(summary->put_Operation(tvSummaryOperationAverage), S_OK);
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameName, kpLocaleNeutral).text, u"Total");
  // Dropping the field keeps name and type.
  ASSERT_EQ(summary->put_SummarizedField(nullptr), S_OK);
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameName, kpLocaleNeutral).text, u"Total");
  // Currency of length 8 is what an average over Amount gives; it stays although there is no field
  // left to derive it from.
  EXPECT_EQ(TypeOf(summary), (TypeAndLength{tvFieldValueTypeCurrencyField, 8}));
}

// The neutral wording belongs to kpLocaleNeutral, the English one to kEnglish.
struct TemplateCase {
  int operation;
  const char16_t* neutral;
  const char16_t* english;
};

TEST_F(SummaryFieldTest, EveryOperationHasItsTemplateInBothWordings) {
  // The wordings differ for four operations: English adds "of" to Sum, Average and Variance, and
  // drops the question marks from the percentage text. Operations 14, 15, 16 and 18 put the
  // parameter first.
  const std::vector<TemplateCase> cases = {
      {0, u"Sum (Amount, Customer)", u"Sum of (Amount, Customer)"},
      {1, u"Average (Amount, Customer)", u"Average of (Amount, Customer)"},
      {2, u"Variance (Amount, Customer)", u"Variance of (Amount, Customer)"},
      {3, u"StdDev (Amount, Customer)", u"StdDev (Amount, Customer)"},
      {4, u"Maximum (Amount, Customer)", u"Maximum (Amount, Customer)"},
      {5, u"Minimum (Amount, Customer)", u"Minimum (Amount, Customer)"},
      {6, u"Count (Amount, Customer)", u"Count (Amount, Customer)"},
      {7, u"PopulationVariance (Amount, Customer)", u"PopulationVariance (Amount, Customer)"},
      {8, u"PopulationStdDev (Amount, Customer)", u"PopulationStdDev (Amount, Customer)"},
      {9, u"DistinctCount (Amount, Customer)", u"DistinctCount (Amount, Customer)"},
      {10, u"Correlation (Amount, Customer)", u"Correlation (Amount, Customer)"},
      {11, u"Covariance (Amount, Customer)", u"Covariance (Amount, Customer)"},
      {12, u"WeightedAverage (Amount, Customer)", u"WeightedAverage (Amount, Customer)"},
      {13, u"Median (Amount, Customer)", u"Median (Amount, Customer)"},
      {14, u"PthPercentile (5, Amount, Customer)", u"PthPercentile (5, Amount, Customer)"},
      {15, u"NthLargest (5, Amount, Customer)", u"NthLargest (5, Amount, Customer)"},
      {16, u"NthSmallest (5, Amount, Customer)", u"NthSmallest (5, Amount, Customer)"},
      {17, u"Mode (Amount, Customer)", u"Mode (Amount, Customer)"},
      {18, u"NthMostFrequent (5, Amount, Customer)", u"NthMostFrequent (5, Amount, Customer)"},
      {19, u"Percentage not supported???", u"Percentage not supported"},
  };
  CComPtr<IVDMDBField> amount = Amount();
  CComPtr<IVDMGroup> customer = ByCustomer();
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.operation);
    // Every row gets a second group too, yet OrderDate appears in no expected name: these
    // operations show the first group alone. Operation 19 needs a summary as its field, and over
    // the plain Amount it yields the "not supported" text.
    CComPtr<IVDMSummaryField> summary =
        Summary(amount, static_cast<TvSummaryOperationEnum>(c.operation), customer, ByMonth());
    // The parameter is set for all operations; those that take none must not show the 5.
    ASSERT_EQ(summary->put_OperationParameter(5), S_OK);
    EXPECT_EQ(ShortName(summary), c.neutral);
    EXPECT_EQ(ShortName(summary, kEnglish), c.english);
    // For a summary the long form reads the same as the short one.
    EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameLong, kEnglish).text, c.english);
  }
}

// The summary is made by a function, not stored, so it is built inside the loop under the label of
// its case. The formula has one column because get_FormulaForm takes no locale.
struct NameCase {
  const char* label;
  std::function<CComPtr<IVDMSummaryField>()> make;
  const char16_t* neutral;
  const char16_t* english;
  const char16_t* formula;
};

TEST_F(SummaryFieldTest, NamesJoinTheFieldAndGroupTexts) {
  // The alias names the table. It shows up in the formula form alone, as {Orders.Amount}, while
  // the display names stay at "Amount".
  const auto amountIn = [this](const OLECHAR* alias) {
    return TypedField(u"Amount", tvFieldValueTypeNumberField, alias);
  };
  // The parameter has a setter of its own, so these cases build the summary first and then set it.
  const auto withParameter = [this](TvSummaryOperationEnum operation, LONG parameter) {
    CComPtr<IVDMSummaryField> summary = Summary(Amount(), operation, ByCustomer());
    EXPECT_EQ(summary->put_OperationParameter(parameter), S_OK);
    return summary;
  };
  // The cases cover when a group part is left out. Without a group, or with a group that has no
  // condition field, the name ends after the field. The quoted word needs a field of a date or
  // time type and a condition that has a text.
  const std::vector<NameCase> cases = {
      {"grouped by a string field", [&] { return Summary(Amount(), tvSummaryOperationSum, ByCustomer()); },
       u"Sum (Amount, Customer)", u"Sum of (Amount, Customer)", u"Sum ({Amount}, {Customer})"},
      {"grouped monthly by a date field", [&] { return Summary(Amount(), tvSummaryOperationSum, ByMonth()); },
       u"Sum (Amount, OrderDate, \"monthly\")", u"Sum of (Amount, OrderDate, \"Monthly\")",
       u"Sum ({Amount}, {OrderDate}, \"monthly\")"},
      {"report-wide", [&] { return Summary(Amount(), tvSummaryOperationSum); }, u"Sum (Amount)", u"Sum of (Amount)",
       u"Sum ({Amount})"},
      {"fields of a table",
       [&] {
         // Field and group both carry the alias, so both get the table prefix inside the braces of
         // the formula.
         return Summary(amountIn(u"Orders"), tvSummaryOperationSum,
                        Group(DBField(u"Customer", u"Orders"), PlainOptions()));
       },
       u"Sum (Amount, Customer)", u"Sum of (Amount, Customer)", u"Sum ({Orders.Amount}, {Orders.Customer})"},
      {"a group without condition field",
       [&] { return Summary(Amount(), tvSummaryOperationSum, Group(nullptr, DateOptions(tvDateConditionMonthly))); },
       u"Sum (Amount)", u"Sum of (Amount)", u"Sum ({Amount})"},
      {"date options on a string field",
       [&] {
         // Customer is a string field, so the monthly condition is ignored and no quoted word
         // follows.
         return Summary(Amount(), tvSummaryOperationSum,
                        Group(DBField(u"Customer"), DateOptions(tvDateConditionMonthly)));
       },
       u"Sum (Amount, Customer)", u"Sum of (Amount, Customer)", u"Sum ({Amount}, {Customer})"},
      {"a date condition without text",
       [&] {
         // The conditions with a text run from 0 to 11, so 12 is the first one past them. The
         // field name stays and the word is dropped, without an error.
         return Summary(Amount(), tvSummaryOperationSum,
                        Group(TypedField(u"OrderDate", tvFieldValueTypeDateTimeField),
                              DateOptions(static_cast<TvDateConditionEnum>(12))));
       },
       u"Sum (Amount, OrderDate)", u"Sum of (Amount, OrderDate)", u"Sum ({Amount}, {OrderDate})"},
      {"the second group of another operation",
       [&] { return Summary(Amount(), tvSummaryOperationMaximum, ByCustomer(), ByMonth()); },
       u"Maximum (Amount, Customer)", u"Maximum (Amount, Customer)", u"Maximum ({Amount}, {Customer})"},
      {"n-th largest of -3", [&] { return withParameter(tvSummaryOperationNthLargest, -3); },
       u"NthLargest (-3, Amount, Customer)", u"NthLargest (-3, Amount, Customer)",
       u"NthLargest (-3, {Amount}, {Customer})"},
      {"a percentile of 1234567", [&] { return withParameter(tvSummaryOperationPercentile, 1234567); },
       u"PthPercentile (1234567, Amount, Customer)", u"PthPercentile (1234567, Amount, Customer)",
       u"PthPercentile (1234567, {Amount}, {Customer})"},
      {"an operation of 20", [&] { return Summary(Amount(), static_cast<TvSummaryOperationEnum>(20), ByCustomer()); },
       u"(null)", u"(null)", u"(null)"},
      {"an operation of -1", [&] { return Summary(Amount(), static_cast<TvSummaryOperationEnum>(-1), ByCustomer()); },
       u"(null)", u"(null)", u"(null)"},
  };
  // Negative and large parameters are printed as plain digits, -3 and 1234567, without separators
  // in either wording.
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    CComPtr<IVDMSummaryField> summary = c.make();
    EXPECT_EQ(ShortName(summary), c.neutral);
    EXPECT_EQ(ShortName(summary, kEnglish), c.english);
    CComBSTR formula;
    // Even for the operations 20 and -1, which have no template, the call must succeed; the
    // missing text then shows as "(null)".
    ASSERT_EQ(summary->get_FormulaForm(&formula), S_OK);
    EXPECT_EQ(Show(formula), c.formula);
  }
}

TEST_F(SummaryFieldTest, EachDateConditionHasItsWordAndItsLocalisedText) {
  // The position in this table is the condition's number, so the order must follow the
  // enumeration: index 4 is monthly. The first word is the neutral one, the second the English
  // one.
  const std::vector<std::pair<const char16_t*, const char16_t*>> words = {
      {u"daily", u"Daily"},
      {u"weekly", u"Weekly"},
      {u"biweekly", u"Bi-weekly"},
      {u"semimonthly", u"Semi-monthly"},
      {u"monthly", u"Monthly"},
      {u"quarterly", u"Quarterly"},
      {u"semiannually", u"Semi-annually"},
      {u"annually", u"Annually"},
      {u"by second", u"By Second"},
      {u"by minute", u"By Minute"},
      {u"by hour", u"By Hour"},
      {u"by AMPM", u"By AM PM"},
  };
  CComPtr<IVDMDBField> amount = Amount();
  // A time field serves here, which shows that day and month conditions are worded for it just
  // like the hour and minute ones.
  CComPtr<IVDMDBField> time = TypedField(u"Shipped", tvFieldValueTypeTimeField);
  for (size_t condition = 0; condition < words.size(); ++condition) {
    SCOPED_TRACE(condition);
    CComPtr<IVDMSummaryField> summary = Summary(
        amount, tvSummaryOperationCount, Group(time, DateOptions(static_cast<TvDateConditionEnum>(condition))));
    // The word stands in quotation marks in both wordings, and just its spelling changes, as from
    // "biweekly" to "Bi-weekly".
    EXPECT_EQ(ShortName(summary), u"Count (Amount, Shipped, \"" + std::u16string(words[condition].first) + u"\")");
    EXPECT_EQ(ShortName(summary, kEnglish),
              u"Count (Amount, Shipped, \"" + std::u16string(words[condition].second) + u"\")");
  }
}

// Here the number is the operation of the inner summary; the outer one is a percentage throughout.
struct PercentageCase {
  int inner;
  const char16_t* neutral;
  const char16_t* english;
};

TEST_F(SummaryFieldTest, APercentageIsNamedAfterItsInnerSummary) {
  // Six inner operations have a percentage text. A variance (2), or another percentage (19), has
  // none and gives the same "not supported" text as a percentage over a plain field.
  const std::vector<PercentageCase> cases = {
      {0, u"PercentOfSum (Amount, Customer, OrderDate, \"monthly\")",
       u"Percentage Of Sum (Amount, Customer, OrderDate, \"Monthly\")"},
      {1, u"PercentOfAverage (Amount, Customer, OrderDate, \"monthly\")",
       u"Percentage Of Average (Amount, Customer, OrderDate, \"Monthly\")"},
      {4, u"PercentOfMaximum (Amount, Customer, OrderDate, \"monthly\")",
       u"Percentage Of Maximum (Amount, Customer, OrderDate, \"Monthly\")"},
      {5, u"PercentOfMinimum (Amount, Customer, OrderDate, \"monthly\")",
       u"Percentage Of Minimum (Amount, Customer, OrderDate, \"Monthly\")"},
      {6, u"PercentOfCount (Amount, Customer, OrderDate, \"monthly\")",
       u"Percentage Of Count (Amount, Customer, OrderDate, \"Monthly\")"},
      {9, u"PercentOfDistinctCount (Amount, Customer, OrderDate, \"monthly\")",
       u"Percentage Of DistinctCount (Amount, Customer, OrderDate, \"Monthly\")"},
      {2, u"Percentage not supported???", u"Percentage not supported"},
      {19, u"Percentage not supported???", u"Percentage not supported"},
  };
  CComPtr<IVDMDBField> amount = Amount();
  for (const PercentageCase& c : cases) {
    SCOPED_TRACE(c.inner);
    CComPtr<IVDMSummaryField> inner = Summary(amount, static_cast<TvSummaryOperationEnum>(c.inner), ByCustomer());
    // The field text comes from the inner summary's field, and the groups are the percentage's
    // own, both of them: Customer from the first, then OrderDate with its condition from the
    // second.
    CComPtr<IVDMSummaryField> percentage = Summary(inner, tvSummaryOperationPercentage, ByCustomer(), ByMonth());
    EXPECT_EQ(ShortName(percentage), c.neutral);
    EXPECT_EQ(ShortName(percentage, kEnglish), c.english);
  }
  // An inner summary without field shows the group texts alone.
  CComPtr<IVDMSummaryField> empty = Create<IVDMSummaryField>(CLSID_SummaryField);
  // The new inner summary has the default operation Sum, hence "PercentOfSum". Its missing field
  // is no error here, whereas a summary that itself lacks a field fails when its name has to be
  // composed.
  CComPtr<IVDMSummaryField> overEmpty = Summary(empty, tvSummaryOperationPercentage, ByCustomer(), ByMonth());
  EXPECT_EQ(ShortName(overEmpty), u"PercentOfSum (Customer, OrderDate, \"monthly\")");
  // With no groups on either level, the inner field is the one part left in the brackets.
  CComPtr<IVDMSummaryField> noGroups = Summary(Summary(amount, tvSummaryOperationSum), tvSummaryOperationPercentage);
  EXPECT_EQ(ShortName(noGroups), u"PercentOfSum (Amount)");
}

TEST_F(SummaryFieldTest, DisplayNamesFallBackToTheSummarysOwnNameOfTheForm) {
  CComPtr<IVDMDBField> amount = Amount();
  // Amount gets a description but no heading, and Customer a heading but no description. In either
  // form one part then has its own text and the other falls back to its name: "Money, Customer"
  // for the description, "Amount, Client" for the heading.
  ASSERT_EQ(amount->put_Description(CComBSTR(u"Money")), S_OK);
  CComPtr<IVDMDBField> customer = DBField(u"Customer");
  ASSERT_EQ(customer->put_HeadingText(CComBSTR(u"Client")), S_OK);
  CComPtr<IVDMSummaryField> summary = Summary(amount, tvSummaryOperationSum, Group(customer, PlainOptions()));
  // The form is handed on to the summarized field and the condition field.
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameDescription, kpLocaleNeutral).text, u"Sum (Money, Customer)");
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameHeadingText, kEnglish).text, u"Sum of (Amount, Client)");
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameFormula, kEnglish).text, u"Sum ({Amount}, {Customer})");
  // Once the summary has stored texts of its own, they replace the composed ones for their form.
  ASSERT_EQ(summary->put_Description(CComBSTR(u"All the money")), S_OK);
  ASSERT_EQ(summary->put_HeadingText(CComBSTR(u"Total")), S_OK);
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameDescription, kpLocaleNeutral).text, u"All the money");
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameHeadingText, kpLocaleNeutral).text, u"Total");
  // A number outside the forms is refused, not treated as the name or the short form.
  for (int type : {-1, 6}) {
    EXPECT_EQ(DisplayName(summary, static_cast<TvFieldDisplayNameTypeEnum>(type), kpLocaleNeutral).hr, E_INVALIDARG);
  }
  EXPECT_EQ(summary->get_DisplayName(tvFieldDisplayNameName, kpLocaleNeutral, nullptr), E_POINTER);
}

TEST_F(SummaryFieldTest, WithoutSummarizedFieldOnlyTheStoredTextsCanBeRead) {
  CComPtr<IVDMSummaryField> summary = Create<IVDMSummaryField>(CLSID_SummaryField);
  ASSERT_EQ(summary->put_Name(CComBSTR(u"Total")), S_OK);
  // The group is set so that the missing summarized field is the one thing these calls can fail
  // on.
  ASSERT_EQ(summary->put_Group(ByCustomer()), S_OK);
  // Description and heading text belong in this list because neither is stored yet, so both would
  // have to be composed from the missing field.
  for (auto type : {tvFieldDisplayNameShort, tvFieldDisplayNameLong, tvFieldDisplayNameFormula,
                    tvFieldDisplayNameDescription, tvFieldDisplayNameHeadingText}) {
    SCOPED_TRACE(type);
    const NameResult name = DisplayName(summary, type, kpLocaleNeutral);
    // The failure also has to leave the returned text NULL, so no half-built name reaches the
    // caller.
    EXPECT_EQ(name.hr, E_POINTER);
    EXPECT_EQ(name.text, u"(null)");
  }
  // The name form reads the stored name and needs no field; the same goes for the description as
  // soon as it has been put.
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameName, kpLocaleNeutral).text, u"Total");
  ASSERT_EQ(summary->put_Description(CComBSTR(u"Money")), S_OK);
  EXPECT_EQ(DisplayName(summary, tvFieldDisplayNameDescription, kEnglish).text, u"Money");
}

}  // namespace
