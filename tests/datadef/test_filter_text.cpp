// The texts of operator items and of whole filters: items joined with a blank after each, the
// free text of a filter without items, and the failures that stop a filter's text.
#include <gtest/gtest.h>

#include <string>

#include "test_filter_support.h"

using namespace filtertest;

namespace {

class FilterTextTest : public FilterTest {
 protected:
  // Builds a new field, list and item on each call, so filters in one test share nothing.
  CComPtr<IVDMFieldRangeFilterItem> EqualA() {
    return Range(DBField(u"Amount"), tvSelectionOperationEqual, Values({CComVariant(u"a")}));
  }
  // Needs no values, so the item is left without a list.
  CComPtr<IVDMFieldRangeFilterItem> IsNull() { return Range(DBField(u"Region"), tvSelectionOperationIsNull); }

  // The description of the thread's error information.
  static std::u16string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    // GetErrorInfo takes the information off the thread, so a description can be read once per
    // failure and must be read before the next call that may set another.
    if (GetErrorInfo(0, &info) != S_OK || !info) return u"";
    CComBSTR description;
    info->GetDescription(&description);
    return description ? std::u16string(description.m_str) : u"";
  }
};

TEST_F(FilterTextTest, OperatorItemsInBothForms) {
  struct Case {
    const char16_t* op;
    const char16_t* formula;
    const char16_t* display;  // in 1031, whatever the display-name type
  };
  // The formula form keeps the spelling and puts a blank on each side; the display form is in
  // capitals without blanks. A NULL or empty operator still gives its two blanks in a formula but
  // NULL for display.
  const Case cases[] = {
      {u"and", u" and ", u"AND"}, {u"Or", u" Or ", u"OR"},      {u"NOT", u" NOT ", u"NOT"},
      {u"ANDY", u" ANDY ", u"ANDY"}, {nullptr, u"  ", nullptr}, {u"", u"  ", nullptr},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMOperatorFilterItem> item = Operator(c.op);
    const std::string what = c.op != nullptr ? Narrow(c.op) : "NULL";
    EXPECT_EQ(Show(ComputeText(item.p)), Show(Text(c.formula))) << what;
    const Text display = c.display != nullptr ? Text(c.display) : std::nullopt;
    EXPECT_EQ(Show(DisplayText(item.p, tvFieldDisplayNameName, 1031)), Show(display)) << what;
    // Unlike a range item, an operator item gives its display word even for the formula type.
    EXPECT_EQ(Show(DisplayText(item.p, tvFieldDisplayNameFormula, 0)), Show(display)) << what;
  }
  CComPtr<IVDMOperatorFilterItem> item = Operator(u"and");
  EXPECT_EQ(item->ComputeText(nullptr), E_POINTER);
  EXPECT_EQ(item->DisplayText(tvFieldDisplayNameName, kpLocaleNeutral, nullptr), E_POINTER);
}

TEST_F(FilterTextTest, ItemsAreJoinedWithABlankAfterEach) {
  struct Case {
    const char16_t* op;
    const char16_t* formula;
    const char16_t* display;
  };
  // With a NULL operator the formula gets four blanks: one after the first item, two from the
  // operator and one after it. The display form gets only the two that follow the items, because a
  // NULL text adds nothing.
  const Case cases[] = {
      {u"and", u"{Orders.Amount} = \"a\"  and  isnull({Orders.Region}) ", u"Amount = a AND Region is null "},
      {u"NOT", u"{Orders.Amount} = \"a\"  NOT  isnull({Orders.Region}) ", u"Amount = a NOT Region is null "},
      {nullptr, u"{Orders.Amount} = \"a\"    isnull({Orders.Region}) ", u"Amount = a  Region is null "},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMFilter> filter = Filter({EqualA(), Operator(c.op), IsNull()});
    // Set in every case to show that the free text is not used while the list has items.
    ASSERT_EQ(filter->put_FreeEditingText(CComBSTR(u"ignored once there are items")), S_OK);
    EXPECT_EQ(Show(ComputeText(filter.p)), Show(Text(c.formula)));
    EXPECT_EQ(Show(DisplayText(filter.p, tvFieldDisplayNameName, 2057)), Show(Text(c.display)));
    for (LCID locale : {0u, 2057u, 1031u}) {
      // With the formula type the whole filter gives its formula text, " and " included, although
      // the operator item alone would answer "AND".
      EXPECT_EQ(Show(DisplayText(filter.p, tvFieldDisplayNameFormula, locale)), Show(Text(c.formula))) << locale;
    }
  }
}

TEST_F(FilterTextTest, WithoutItemsTheFreeTextStands) {
  struct Case {
    const char* what;
    bool list;
    const char16_t* freeText;
  };
  const Case cases[] = {
      {"no list", false, u"{Orders.Amount} > 5"},
      {"an empty list", true, u"{Orders.Amount} > 5"},
      {"no list and no text", false, nullptr},
      {"an empty list and an empty text", true, u""},
  };
  for (const Case& c : cases) {
    CComPtr<IVDMFilter> filter = Create<IVDMFilter>(CLSID_Filter);
    // Reading the property is all that separates the list cases from the others; nothing is added.
    if (c.list) {
      CComPtr<IVDMFilterItems> items;
      ASSERT_EQ(filter->get_FilterItems(&items), S_OK);
    }
    // A null pointer makes a NULL string and u"" an empty one, so both kinds reach the filter.
    CComBSTR freeText(c.freeText);
    ASSERT_EQ(filter->put_FreeEditingText(freeText), S_OK);
    // An empty free text is expected back as NULL, not as an empty text. The pointer is tested
    // before its first character is read.
    const Text expected = c.freeText != nullptr && *c.freeText != 0 ? Text(c.freeText) : std::nullopt;
    EXPECT_EQ(Show(ComputeText(filter.p)), Show(expected)) << c.what;
    EXPECT_EQ(Show(DisplayText(filter.p, tvFieldDisplayNameName, 1031)), Show(expected)) << c.what;
  }
}

TEST_F(FilterTextTest, AnItemWithoutFieldOrANullItemFailsTheText) {
  // The faulty item comes last, so two good texts precede it, and still the result must be NULL
  // rather than the part built so far.
  CComPtr<IVDMFilter> noField = Filter({EqualA(), Operator(u"or"), Range(nullptr, tvSelectionOperationAnyValue)});
  EXPECT_EQ(ComputeText(noField.p, E_UNEXPECTED), std::nullopt);
  EXPECT_EQ(DisplayText(noField.p, tvFieldDisplayNameName, 2057, E_UNEXPECTED), std::nullopt);
  EXPECT_NE(ErrorDescription().find(u"range field"), std::u16string::npos) << Narrow(ErrorDescription().c_str());

  // The list accepts a NULL item; only building the text fails.
  CComPtr<IVDMFilter> nullItem = Filter({EqualA(), nullptr, IsNull()});
  EXPECT_EQ(ComputeText(nullItem.p, E_UNEXPECTED), std::nullopt);
  // The index counts from 0, so the middle of the three items is 1.
  EXPECT_EQ(ErrorDescription(), u"The filter item at index 1 is NULL.");
  EXPECT_EQ(DisplayText(nullItem.p, tvFieldDisplayNameName, 2057, E_UNEXPECTED), std::nullopt);

  // A missing result pointer is reported before the NULL item is met.
  EXPECT_EQ(nullItem->ComputeText(nullptr), E_POINTER);
  EXPECT_EQ(nullItem->DisplayText(tvFieldDisplayNameName, kpLocaleNeutral, nullptr), E_POINTER);
}

}  // namespace
