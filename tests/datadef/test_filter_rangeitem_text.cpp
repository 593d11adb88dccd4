// The texts of field range items: every operation in both forms with none, one and three
// values, the locale forms of values, display-name types, and what is never scanned again.
#include <gtest/gtest.h>

#include <vector>

#include "fields/dmdbfield.h"
#include "test_filter_support.h"

using namespace filtertest;

namespace {

// The field is {Orders.Amount}, named Amount; the values are the strings a, b and c, whose
// formula literals are "a", "b" and "c". The display form is read with display-name type
// Name in locale 2057; the formula form from ComputeText and from DisplayText with
// tvFieldDisplayNameFormula in locale 1031, which must agree.
struct TextRow {
  // Kept as a plain number so the table can also hold -1 and 28, for which both texts are NULL
  // whatever the values.
  LONG operation;
  // Changes the operator of operations 3 and 4 only: 3 gives <= when true and < when false, while
  // the exclusive rows of 5 and 6 still expect <= and >=.
  bool inclusive;
  // The index follows the counts array of the test, not the number of values: formula[2] is the
  // text with three values.
  const char16_t* formula[3];  // with 0, 1 and 3 values; nullptr: NULL
  const char16_t* display[3];
};

// An operation with one place for a value uses the first and ignores the rest, so three values
// still give "Amount = a". Operations 7 and 8 use two: with a, b and c the text ends in "a and b",
// and with one value the second place stays empty but its blank remains. The list operations 9,
// 10, 19, 20, 23 and 24 join whatever there is with a comma and a blank, down to an empty [].
const std::vector<TextRow> kRows = {
    {0, true, {u"true", u"true", u"true"},
     {u"Amount is any value", u"Amount is any value", u"Amount is any value"}},
    {1, true, {u"{Orders.Amount} = ", u"{Orders.Amount} = \"a\"", u"{Orders.Amount} = \"a\""},
     {u"Amount = ", u"Amount = a", u"Amount = a"}},
    {2, true, {u"{Orders.Amount} <> ", u"{Orders.Amount} <> \"a\"", u"{Orders.Amount} <> \"a\""},
     {u"Amount <> ", u"Amount <> a", u"Amount <> a"}},
    {3, true, {u"{Orders.Amount} <= ", u"{Orders.Amount} <= \"a\"", u"{Orders.Amount} <= \"a\""},
     {u"Amount <= ", u"Amount <= a", u"Amount <= a"}},
    {3, false, {u"{Orders.Amount} < ", u"{Orders.Amount} < \"a\"", u"{Orders.Amount} < \"a\""},
     {u"Amount < ", u"Amount < a", u"Amount < a"}},
    {4, true, {u"{Orders.Amount} >= ", u"{Orders.Amount} >= \"a\"", u"{Orders.Amount} >= \"a\""},
     {u"Amount >= ", u"Amount >= a", u"Amount >= a"}},
    {4, false, {u"{Orders.Amount} > ", u"{Orders.Amount} > \"a\"", u"{Orders.Amount} > \"a\""},
     {u"Amount > ", u"Amount > a", u"Amount > a"}},
    {5, false, {u"{Orders.Amount} <= ", u"{Orders.Amount} <= \"a\"", u"{Orders.Amount} <= \"a\""},
     {u"Amount <= ", u"Amount <= a", u"Amount <= a"}},
    {6, false, {u"{Orders.Amount} >= ", u"{Orders.Amount} >= \"a\"", u"{Orders.Amount} >= \"a\""},
     {u"Amount >= ", u"Amount >= a", u"Amount >= a"}},
    {7, true, {u"{Orders.Amount} in  to ", u"{Orders.Amount} in \"a\" to ", u"{Orders.Amount} in \"a\" to \"b\""},
     {u"Amount is between  and ", u"Amount is between a and ", u"Amount is between a and b"}},
    {8, false,
     {u"not ({Orders.Amount} in  to )", u"not ({Orders.Amount} in \"a\" to )",
      u"not ({Orders.Amount} in \"a\" to \"b\")"},
     {u"Amount is not between  and ", u"Amount is not between a and ", u"Amount is not between a and b"}},
    {9, true, {u"{Orders.Amount} in []", u"{Orders.Amount} in [\"a\"]", u"{Orders.Amount} in [\"a\", \"b\", \"c\"]"},
     {u"Amount is one of []", u"Amount is one of [a]", u"Amount is one of [a, b, c]"}},
    {10, true,
     {u"not ({Orders.Amount} in [])", u"not ({Orders.Amount} in [\"a\"])",
      u"not ({Orders.Amount} in [\"a\", \"b\", \"c\"])"},
     {u"Amount is not one of []", u"Amount is not one of [a]", u"Amount is not one of [a, b, c]"}},
    {11, true, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {12, true, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {13, true, {u"{Orders.Amount} in ", u"{Orders.Amount} in \"a\"", u"{Orders.Amount} in \"a\""},
     {u"Amount is in period ", u"Amount is in period a", u"Amount is in period a"}},
    {14, true, {u"not ({Orders.Amount} in )", u"not ({Orders.Amount} in \"a\")", u"not ({Orders.Amount} in \"a\")"},
     {u"Amount is not in period ", u"Amount is not in period a", u"Amount is not in period a"}},
    {15, true, {u"{Orders.Amount}", u"{Orders.Amount}", u"{Orders.Amount}"},
     {u"Amount is true", u"Amount is true", u"Amount is true"}},
    {16, true, {u"not ({Orders.Amount})", u"not ({Orders.Amount})", u"not ({Orders.Amount})"},
     {u"Amount is false", u"Amount is false", u"Amount is false"}},
    {17, true, {u"{Orders.Amount} like ", u"{Orders.Amount} like \"a\"", u"{Orders.Amount} like \"a\""},
     {u"Amount is like ", u"Amount is like a", u"Amount is like a"}},
    {18, true,
     {u"not ({Orders.Amount} like )", u"not ({Orders.Amount} like \"a\")", u"not ({Orders.Amount} like \"a\")"},
     {u"Amount is not like ", u"Amount is not like a", u"Amount is not like a"}},
    {19, true,
     {u"{Orders.Amount} like []", u"{Orders.Amount} like [\"a\"]", u"{Orders.Amount} like [\"a\", \"b\", \"c\"]"},
     {u"Amount is like one of []", u"Amount is like one of [a]", u"Amount is like one of [a, b, c]"}},
    {20, true,
     {u"not ({Orders.Amount} like [])", u"not ({Orders.Amount} like [\"a\"])",
      u"not ({Orders.Amount} like [\"a\", \"b\", \"c\"])"},
     {u"Amount is not like one of []", u"Amount is not like one of [a]", u"Amount is not like one of [a, b, c]"}},
    {21, true,
     {u"{Orders.Amount} startswith ", u"{Orders.Amount} startswith \"a\"", u"{Orders.Amount} startswith \"a\""},
     {u"Amount starts with ", u"Amount starts with a", u"Amount starts with a"}},
    {22, true,
     {u"not ({Orders.Amount} startswith )", u"not ({Orders.Amount} startswith \"a\")",
      u"not ({Orders.Amount} startswith \"a\")"},
     {u"Amount does not start with ", u"Amount does not start with a", u"Amount does not start with a"}},
    {23, true,
     {u"{Orders.Amount} startswith []", u"{Orders.Amount} startswith [\"a\"]",
      u"{Orders.Amount} startswith [\"a\", \"b\", \"c\"]"},
     {u"Amount starts with one of []", u"Amount starts with one of [a]", u"Amount starts with one of [a, b, c]"}},
    {24, true,
     {u"not ({Orders.Amount} startswith [])", u"not ({Orders.Amount} startswith [\"a\"])",
      u"not ({Orders.Amount} startswith [\"a\", \"b\", \"c\"])"},
     {u"Amount does not start with one of []", u"Amount does not start with one of [a]",
      u"Amount does not start with one of [a, b, c]"}},
    {25, true, {nullptr, u"\"a\"", u"\"a\""}, {nullptr, u"a", u"a"}},
    {26, true, {u"isnull({Orders.Amount})", u"isnull({Orders.Amount})", u"isnull({Orders.Amount})"},
     {u"Amount is null", u"Amount is null", u"Amount is null"}},
    {27, true,
     {u"not isnull({Orders.Amount})", u"not isnull({Orders.Amount})", u"not isnull({Orders.Amount})"},
     {u"Amount is not null", u"Amount is not null", u"Amount is not null"}},
    {-1, true, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {28, true, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
};

// A null pointer has to become nullopt first, because a std::u16string cannot be built from one.
// It keeps the NULL rows apart from rows whose text merely ends early.
Text Expected(const char16_t* text) { return text != nullptr ? Text(text) : std::nullopt; }

// A database field that counts the calls of its DisplayName.
class CountingField : public CDMDBField {
 public:
  // Counts and then forwards to the real field, so the texts made from it stay the same as without
  // counting.
  STDMETHOD(get_DisplayName)(TvFieldDisplayNameTypeEnum type, KpLocale locale, BSTR* pVal) override {
    ++calls;
    return CDMDBField::get_DisplayName(type, locale, pVal);
  }
  int calls = 0;
};

class RangeItemTextTest : public FilterTest {};

TEST_F(RangeItemTextTest, EveryOperationInBothFormsWithNoneOneAndThreeValues) {
  // One field serves every row; the items only refer to it, and no row changes it.
  CComPtr<IVDMField> field = DBField(u"Amount");
  const int counts[] = {0, 1, 3};
  for (const TextRow& row : kRows) {
    for (int k = 0; k < 3; ++k) {
      // With a count of 0 this stays NULL, and Range then skips put_Values: the first column is
      // about an item that was given no list, not about one given an empty list.
      CComPtr<IVDMValues> values;
      if (counts[k] == 1) values = Values({CComVariant(u"a")});
      if (counts[k] == 3) values = Values({CComVariant(u"a"), CComVariant(u"b"), CComVariant(u"c")});
      CComPtr<IVDMFieldRangeFilterItem> item = Range(field, row.operation, values, row.inclusive);
      // Names the row and the column in a failure, since the three checks below run for every
      // combination.
      const std::string what = "operation " + std::to_string(row.operation) + (row.inclusive ? "" : " exclusive") +
                               " with " + std::to_string(counts[k]) + " values";
      // Show writes NULL without quotes and a text within them, so a missing text cannot pass for
      // an empty one.
      EXPECT_EQ(Show(ComputeText(item.p)), Show(Expected(row.formula[k]))) << what;
      // The formula text must not depend on the locale, hence the same expectation as for
      // ComputeText although 1031 is passed.
      EXPECT_EQ(Show(DisplayText(item.p, tvFieldDisplayNameFormula, 1031)), Show(Expected(row.formula[k]))) << what;
      EXPECT_EQ(Show(DisplayText(item.p, tvFieldDisplayNameName, 2057)), Show(Expected(row.display[k]))) << what;
    }
  }
}

TEST_F(RangeItemTextTest, ValuesShowTheirLocaleFormsForDisplayAndTheirLiteralsInFormulas) {
  // The type is set by hand because a variant made from a plain double would hold a number, not a
  // date. The value counts whole days from 30 December 1899; without a fraction it is midnight,
  // which is why locale 0 shows T0:0:0.0.
  CComVariant date;
  date.vt = VT_DATE;
  date.date = 38116.0;  // 9 May 2004
  CComPtr<IVDMFieldRangeFilterItem> item =
      Range(DBField(u"Amount"), tvSelectionOperationOneOf, Values({date, CComVariant(2.5)}));
  // In a formula the date becomes a Date(...) call and the number keeps its decimal point.
  EXPECT_EQ(Show(ComputeText(item.p)), Show(u"{Orders.Amount} in [Date(2004, 5, 9), 2.5]"));
  struct Case {
    LCID locale;
    const char16_t* display;
  };
  // Each locale formats the same two values. In 1031 the comma is both the decimal sign and the
  // list separator, so [09.05.2004, 2,5] still holds two items.
  const Case cases[] = {
      {0, u"Amount is one of [2004-5-9T0:0:0.0, 2.5]"},
      {2057, u"Amount is one of [09/05/2004, 2.5]"},
      {1031, u"Amount is one of [09.05.2004, 2,5]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DisplayText(item.p, tvFieldDisplayNameName, c.locale)), Show(c.display)) << c.locale;
    // The display call with the formula type must give the literals again in all three locales,
    // not the forms listed above.
    EXPECT_EQ(Show(DisplayText(item.p, tvFieldDisplayNameFormula, c.locale)), Show(ComputeText(item.p))) << c.locale;
  }
}

TEST_F(RangeItemTextTest, TheDisplayNameTypeChoosesTheFieldsNameAndAnUnknownOneLeavesItOut) {
  CComPtr<IVDMField> field = DBField(u"Amount");
  // The heading differs from the name, so the expected text tells which of the two was used.
  ASSERT_EQ(field->put_HeadingText(CComBSTR(u"Sum")), S_OK);
  CComPtr<IVDMFieldRangeFilterItem> item = Range(field, tvSelectionOperationEqual, Values({CComVariant(u"a")}));
  struct Case {
    // A LONG rather than the enum, so that 6 and -1 can be passed as well.
    LONG type;
    const char16_t* display;
  };
  // A type that selects no name does not fail the call: only the name is left out, and the text
  // starts with the blank that followed it, as in " = a".
  const Case cases[] = {
      {tvFieldDisplayNameLong, u"Orders.Amount = a"},
      {tvFieldDisplayNameHeadingText, u"Sum = a"},
      {6, u" = a"},
      {-1, u" = a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(DisplayText(item.p, c.type, 2057)), Show(c.display)) << c.type;
}

TEST_F(RangeItemTextTest, TheFieldIsAskedOnlyWhenTheTemplateNamesIt) {
  CComObject<CountingField>* counting = nullptr;
  ASSERT_EQ(CComObject<CountingField>::CreateInstance(&counting), S_OK);
  // CreateInstance returns an object without a reference, so this pointer takes the first one. It
  // also keeps the raw pointer counting valid until the end of the test.
  CComPtr<IVDMField> field(static_cast<IVDMDBField*>(counting));
  ASSERT_EQ(field->put_Name(CComBSTR(u"Amount")), S_OK);
  struct Case {
    LONG operation;
    bool display;
    int calls;
  };
  // The formula of any value is just "true" and operation Formula gives only its value, so neither
  // needs the field's name. The display form of any value does, as in "Amount is any value".
  const Case cases[] = {
      {tvSelectionOperationAnyValue, false, 0}, {tvSelectionOperationFormula, false, 0},
      {tvSelectionOperationFormula, true, 0},   {tvSelectionOperationAnyValue, true, 1},
      {tvSelectionOperationEqual, false, 1},
  };
  for (const Case& c : cases) {
    // Reset before the item is built, so a name read while the item is being set up would count
    // too.
    counting->calls = 0;
    // The value matters for operation Formula, whose text is NULL without one.
    CComPtr<IVDMFieldRangeFilterItem> item = Range(field, c.operation, Values({CComVariant(1)}));
    if (c.display) {
      // The text itself is ignored here; only the number of calls is checked.
      DisplayText(item.p, tvFieldDisplayNameName, 2057);
    } else {
      ComputeText(item.p);
    }
    EXPECT_EQ(counting->calls, c.calls) << c.operation << (c.display ? " display" : " formula");
  }
}

TEST_F(RangeItemTextTest, SubstitutedTextsAreNeverScannedAgain) {
  CComPtr<IVDMValues> values = Create<IVDMValues>(CLSID_Values);
  // Expression values are inserted instead of using Values, because their text goes into the
  // formula bare, whereas plain strings would come out as quoted literals.
  ASSERT_EQ(values->Insert(0, Expression(u"%2")), S_OK);
  ASSERT_EQ(values->Insert(1, Expression(u"...")), S_OK);
  ASSERT_EQ(values->Insert(2, Expression(u"%f")), S_OK);
  // The field's name and the values all contain sequences such as %1, %2 and %f, which must come
  // out as they went in.
  CComPtr<IVDMFieldRangeFilterItem> range = Range(DBField(u"%1 %f"), tvSelectionOperationInRange, values);
  // The range uses the first two values, so the text ends in "%2 to ...". If the result were
  // scanned once more, the %2 could be taken for the second value.
  EXPECT_EQ(Show(ComputeText(range.p)), Show(u"{Orders.%1 %f} in %2 to ..."));
  CComPtr<IVDMFieldRangeFilterItem> list = Range(DBField(u"..."), tvSelectionOperationOneOf, values);
  // The same for a list in the display form: a field named "..." must not be mistaken for the
  // place where the list goes.
  EXPECT_EQ(Show(DisplayText(list.p, tvFieldDisplayNameName, 0)), Show(u"... is one of [%2, ..., %f]"));
}

TEST_F(RangeItemTextTest, ANullOrUnreadableValueContributesNothing) {
  CComPtr<IVDMValues> values = Values({CComVariant(u"a"), CComVariant(u"c")});
  // Puts the NULL between the two strings, so the list is a, NULL, c.
  ASSERT_EQ(values->Insert(1, nullptr), S_OK);
  CComPtr<IVDMFieldRangeFilterItem> item = Range(DBField(u"Amount"), tvSelectionOperationOneOf, values);
  // The NULL keeps its place and its separators, which leaves two commas with only blanks between
  // them; the text does not fail.
  EXPECT_EQ(Show(ComputeText(item.p)), Show(u"{Orders.Amount} in [\"a\", , \"c\"]"));
  EXPECT_EQ(Show(DisplayText(item.p, tvFieldDisplayNameName, 2057)), Show(u"Amount is one of [a, , c]"));
}

TEST_F(RangeItemTextTest, WithoutAFieldBothTextsFailWithUnexpected) {
  // The first two operations do not need the field's name for every text, yet a missing field must
  // fail them as well.
  for (LONG operation : {tvSelectionOperationAnyValue, tvSelectionOperationFormula, tvSelectionOperationEqual}) {
    CComPtr<IVDMFieldRangeFilterItem> item = Range(nullptr, operation, Values({CComVariant(1)}));
    // A non-NULL text goes in to show that a failing call sets the result to NULL instead of
    // leaving it alone.
    BSTR text = SysAllocString(u"stale");
    // The call overwrites text without freeing it, so a second pointer is kept to free the string
    // afterwards.
    BSTR held = text;
    EXPECT_EQ(item->ComputeText(&text), E_UNEXPECTED) << operation;
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(item->DisplayText(tvFieldDisplayNameName, static_cast<KpLocale>(2057), &text), E_UNEXPECTED);
    SysFreeString(held);
  }
  CComPtr<IVDMFieldRangeFilterItem> item = Create<IVDMFieldRangeFilterItem>(CLSID_FieldRangeFilterItem);
  // This item has no field either, so E_POINTER shows that the result pointer is checked before
  // the field.
  EXPECT_EQ(item->ComputeText(nullptr), E_POINTER);
  EXPECT_EQ(item->DisplayText(tvFieldDisplayNameName, kpLocaleNeutral, nullptr), E_POINTER);
}

}  // namespace
