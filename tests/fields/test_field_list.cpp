// The field list's search by display name (Find, FindField) and its collection behaviour over
// fields of mixed kinds.
#include <gtest/gtest.h>

#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Show;

namespace {

// The makers for the single fields come from the shared base; this class adds the one list that
// the tests search and copy.
class FieldListTest : public FieldTest {
 protected:
  // 0 Orders.Amount, 1 NULL, 2 @Total, 3 Lines.amount, 4 a field without names, 5 PageNumber.
  CComPtr<IVDMFields> Sample() {
    // Tests rely on these positions. Items 0 and 3 share a name apart from case, and the NULL
    // entry and the nameless field stand between real matches, so a search has to get past them.
    CComPtr<IVDMFields> list = Create<IVDMFields>(CLSID_Fields);
    EXPECT_EQ(list->Add(DBField(u"Amount", u"Orders")), S_OK);
    EXPECT_EQ(list->Add(nullptr), S_OK);
    EXPECT_EQ(list->Add(Formula(u"Total")), S_OK);
    EXPECT_EQ(list->Add(DBField(u"amount", u"Lines")), S_OK);
    EXPECT_EQ(list->Add(DBField(nullptr)), S_OK);
    EXPECT_EQ(list->Add(Special(tvSpecialFieldTypePageNumber)), S_OK);
    return list;
  }
};

// Both Amount fields match AMOUNT by name, and index 0 wins over 3; with the alias in the search
// text, lines.AMOUNT reaches 3.
TEST_F(FieldListTest, FindMatchesADisplayNameWithoutCaseAndTheLowerIndexWins) {
  struct Case {
    const char16_t* name;
    int type;
    LONG index;
  };
  // The number picks the display name to compare: 0 name, 1 short name, 2 long name, 3
  // description, 4 formula form, 5 heading. So Total matches under 0, but the short name needs
  // @TOTAL. PageNumber has no braces in its formula form. Amount is found under 5 because a
  // missing heading falls back to the short name. The nameless field has the formula form {} and
  // is found by that, yet an empty search text does not match its NULL name.
  const Case cases[] = {
      {u"AMOUNT", 0, 0},           {u"amount", 1, 0},           {u"lines.AMOUNT", 2, 3},
      {u"Orders.Amount", 2, 0},    {u"{ORDERS.AMOUNT}", 4, 0},  {u"{Lines.Amount}", 4, 3},
      {u"@TOTAL", 1, 2},           {u"{@Total}", 4, 2},         {u"Total", 0, 2},
      {u"pagenumber", 4, 5},       {u"{PageNumber}", 4, -1},    {u"Amount", 4, -1},
      {u"Missing", 0, -1},         {u"", 0, -1},                {u"", 3, -1},
      {u"Amount", 5, 0},           {u"{}", 4, 4},
  };
  CComPtr<IVDMFields> list = Sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << fieldtest::Narrow(c.name) << " " << c.type);
    const auto type = static_cast<TvFieldDisplayNameTypeEnum>(c.type);
    // 99 is no valid position and not -1 either, so the expected value must have been written by
    // Find.
    LONG index = 99;
    EXPECT_EQ(list->Find(CComBSTR(c.name), type, kpLocaleNeutral, &index), S_OK);
    EXPECT_EQ(index, c.index);
    CComPtr<IVDMField> found;
    // FindField must agree with Find: no match is still S_OK, with a NULL field in place of -1.
    EXPECT_EQ(list->FindField(CComBSTR(c.name), type, kpLocaleNeutral, &found), S_OK);
    if (c.index < 0) {
      EXPECT_FALSE(found);
    } else {
      CComPtr<IVDMField> item;
      ASSERT_EQ(list->get_Item(c.index, &item), S_OK);
      EXPECT_TRUE(AtlIsSameObject(found, item));
    }
  }
}

// 6 lies past the last display name type. The failure comes from asking a field for its display
// name, and the index is still set to -1.
TEST_F(FieldListTest, FindFailuresAndEmptyLists) {
  CComPtr<IVDMFields> list = Sample();
  LONG index = 99;
  EXPECT_EQ(list->Find(CComBSTR(u"Amount"), static_cast<TvFieldDisplayNameTypeEnum>(6), kpLocaleNeutral, &index),
            E_INVALIDARG);
  EXPECT_EQ(index, -1);
  CComPtr<IVDMField> found;
  EXPECT_EQ(list->FindField(CComBSTR(u"Amount"), static_cast<TvFieldDisplayNameTypeEnum>(6), kpLocaleNeutral, &found),
            E_INVALIDARG);
  EXPECT_FALSE(found);
  index = 99;
  EXPECT_EQ(list->Find(nullptr, tvFieldDisplayNameName, kpLocaleNeutral, &index), E_POINTER);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(list->Find(CComBSTR(u"Amount"), tvFieldDisplayNameName, kpLocaleNeutral, nullptr), E_POINTER);
  EXPECT_EQ(list->FindField(CComBSTR(u"Amount"), tvFieldDisplayNameName, kpLocaleNeutral, nullptr), E_POINTER);

  CComPtr<IVDMFields> empty = Create<IVDMFields>(CLSID_Fields);
  index = 99;
  EXPECT_EQ(empty->Find(CComBSTR(u"Amount"), static_cast<TvFieldDisplayNameTypeEnum>(6), kpLocaleNeutral, &index),
            S_OK)
      << "no field, so no display name is asked for";
  EXPECT_EQ(index, -1);
  CComPtr<IVDMField> none;
  EXPECT_EQ(empty->FindField(CComBSTR(u"Amount"), tvFieldDisplayNameName, kpLocaleNeutral, &none), S_OK);
  EXPECT_FALSE(none);
}

TEST_F(FieldListTest, CopiesClonesAndFindIndexOfWorkOnFieldsOfEveryKind) {
  CComPtr<IVDMFields> list = Sample();
  CComPtr<IVDMFields> deep, shallow;
  ASSERT_EQ(list->Clone(VARIANT_TRUE, &deep), S_OK);
  ASSERT_EQ(list->Clone(VARIANT_FALSE, &shallow), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(list->Equals(deep, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  CComPtr<IVDMField> original, deepItem, shallowItem;
  // Item 2 is the formula field: the deep list has a clone of it, the shallow list the very same
  // object. The kind check shows that cloning keeps the concrete class.
  list->get_Item(2, &original);
  deep->get_Item(2, &deepItem);
  shallow->get_Item(2, &shallowItem);
  EXPECT_FALSE(AtlIsSameObject(original, deepItem));
  EXPECT_TRUE(AtlIsSameObject(original, shallowItem));
  TvFieldKindEnum kind = tvFieldKindUnknownField;
  deepItem->get_Kind(&kind);
  EXPECT_EQ(kind, tvFieldKindFormulaField);

  // By value: an equal field of the same kind is found, one of another kind is not.
  LONG index = 99;
  // Name and alias match Orders.Amount apart from case. Item 3 has the alias Lines and would not
  // do.
  EXPECT_EQ(list->FindIndexOf(DBField(u"AMOUNT", u"orders"), &index), S_OK);
  EXPECT_EQ(index, 0);
  // Here a miss gives S_FALSE, unlike Find, which answers S_OK with -1.
  EXPECT_EQ(list->FindIndexOf(Formula(u"Amount"), &index), S_FALSE);
  EXPECT_EQ(index, -1);

  // Takes PageNumber out of the deep list, which then has five entries against six; the original
  // keeps its own.
  ASSERT_EQ(deep->Remove(5), S_OK);
  ASSERT_EQ(list->Equals(deep, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE);
}

}  // namespace
