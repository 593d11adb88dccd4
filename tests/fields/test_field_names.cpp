// Name forms, kinds and recurrence of the three field kinds, the display names with their
// fallbacks, the shared members of a new field, and the script client's view through IDispatch.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Show;

namespace {

// One field and what it must report. A NULL text means that the getter has to give NULL, not an
// empty string.
struct NameCase {
  const char* label;
  // A maker and not a finished field, so the field is built inside the loop, where the trace names
  // the case if building it fails.
  std::function<CComPtr<IVDMField>()> make;
  TvFieldKindEnum kind;
  const char16_t* shortName;
  const char16_t* longName;
  const char16_t* formulaForm;
  bool recurring;
};

class FieldNamesTest : public FieldTest {
 protected:
  // A formula field named Total with SQL syntax, saved and read back on one of the roads.
  CComPtr<IVDMField> LoadedSqlFormula(bool dom) {
    // The prefix is not put again after loading, so a loaded field shows % just when reading the
    // syntax sets it as put_Syntax does.
    CComPtr<IVDMFormulaField> source = Formula(u"Total", tvFormulaSyntaxSQL);
    if (dom) return ThroughDom<IVDMField>(source, 0);
    return ThroughStream<IVDMField>(source);
  }
};

// A database field joins alias and name with a dot and adds braces for the formula form. An empty
// alias counts as none, but an alias without a name keeps the dot: "Orders." and "{Orders.}".
// Formula fields have @ in front, or % under SQL syntax, and their long name equals the short one.
// A special field's formula form goes without braces.
TEST_F(FieldNamesTest, EachKindBuildsItsNameFormsAndIgnoresTheLocale) {
  const std::vector<NameCase> cases = {
      {"database field with alias", [this]() { return CComPtr<IVDMField>(DBField(u"Amount", u"Orders")); },
       tvFieldKindDBField, u"Amount", u"Orders.Amount", u"{Orders.Amount}", true},
      {"database field without alias", [this]() { return CComPtr<IVDMField>(DBField(u"Amount")); },
       tvFieldKindDBField, u"Amount", u"Amount", u"{Amount}", true},
      {"database field with an empty alias",
       [this]() { return CComPtr<IVDMField>(DBField(u"Amount", u"")); }, tvFieldKindDBField, u"Amount",
       u"Amount", u"{Amount}", true},
      {"database field with alias and NULL name",
       [this]() { return CComPtr<IVDMField>(DBField(nullptr, u"Orders")); }, tvFieldKindDBField, nullptr,
       u"Orders.", u"{Orders.}", true},
      {"database field without name or alias", [this]() { return CComPtr<IVDMField>(DBField(nullptr)); },
       tvFieldKindDBField, nullptr, nullptr, u"{}", true},
      {"formula field", [this]() { return CComPtr<IVDMField>(Formula(u"Total")); },
       tvFieldKindFormulaField, u"@Total", u"@Total", u"{@Total}", true},
      {"formula field in SQL syntax",
       [this]() { return CComPtr<IVDMField>(Formula(u"Total", tvFormulaSyntaxSQL)); },
       tvFieldKindFormulaField, u"%Total", u"%Total", u"{%Total}", true},
      {"formula field set to SQL, then to Basic",
       [this]() {
         // Going back to Basic must turn % into @ again; the prefix follows the current syntax,
         // not the first one put.
         CComPtr<IVDMFormulaField> f = Formula(u"Total", tvFormulaSyntaxSQL);
         EXPECT_EQ(f->put_Syntax(tvFormulaSyntaxBasic), S_OK);
         return CComPtr<IVDMField>(f);
       },
       tvFieldKindFormulaField, u"@Total", u"@Total", u"{@Total}", true},
      {"formula field of an unknown syntax",
       [this]() { return CComPtr<IVDMField>(Formula(u"Total", static_cast<TvFormulaSyntaxEnum>(7))); },
       tvFieldKindFormulaField, u"@Total", u"@Total", u"{@Total}", true},
      {"formula field without name", [this]() { return CComPtr<IVDMField>(Formula(nullptr)); },
       tvFieldKindFormulaField, u"@", u"@", u"{@}", true},
      {"SQL formula field after the document road",
       [this]() { return LoadedSqlFormula(true); }, tvFieldKindFormulaField,
       u"%Total", u"%Total", u"{%Total}", true},
      {"SQL formula field after the streaming road",
       [this]() { return LoadedSqlFormula(false); }, tvFieldKindFormulaField,
       u"%Total", u"%Total", u"{%Total}", true},
      {"special field", [this]() { return CComPtr<IVDMField>(Special(tvSpecialFieldTypePageNumber)); },
       tvFieldKindSpecialField, u"PageNumber", u"PageNumber", u"PageNumber", false},
      {"new special field",
       [this]() { return CComPtr<IVDMField>(Create<IVDMSpecialField>(CLSID_SpecialField)); },
       tvFieldKindSpecialField, nullptr, nullptr, nullptr, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    CComPtr<IVDMField> field = c.make();
    ASSERT_TRUE(field);
    // 1033 is US English. The names must be the same as under the neutral locale.
    for (KpLocale locale : {kpLocaleNeutral, static_cast<KpLocale>(1033)}) {
      SCOPED_TRACE(static_cast<int>(locale));
      CComBSTR shortName, longName;
      EXPECT_EQ(field->get_ShortName(locale, &shortName), S_OK);
      EXPECT_EQ(field->get_LongName(locale, &longName), S_OK);
      EXPECT_EQ(Show(shortName), Show(c.shortName));
      EXPECT_EQ(Show(longName), Show(c.longName));
    }
    CComBSTR formula;
    EXPECT_EQ(field->get_FormulaForm(&formula), S_OK);
    EXPECT_EQ(Show(formula), Show(c.formulaForm));
    TvFieldKindEnum kind = tvFieldKindUnknownField;
    EXPECT_EQ(field->get_Kind(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    // Starts as VARIANT_TRUE, so for special fields the FALSE has to come from the getter.
    VARIANT_BOOL recurring = VARIANT_TRUE;
    EXPECT_EQ(field->get_IsRecurring(&recurring), S_OK);
    EXPECT_EQ(recurring, c.recurring ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

// The cases fit this rule: recurring if bit 2 is set and none of 4, 8 and 16 is, or if the options
// are 0 and the type is unknown.
TEST_F(FieldNamesTest, AFormulaIsRecurringByItsOptionsAndType) {
  struct Case {
    LONG options;
    TvFieldValueTypeEnum type;
    bool recurring;
  };
  // Worked through: 3 is 1 + 2 and recurs, while 6, 10 and 18 are 2 with 4, 8 or 16 added and do
  // not. 1 or 32 alone does not recur, even with an unknown type. 2 + 32 + 256 recurs with a
  // string type, as the type counts only when the options are 0.
  const Case cases[] = {
      {0, tvFieldValueTypeUnknownField, true},  {0, tvFieldValueTypeNumberField, false},
      {2, tvFieldValueTypeUnknownField, true},  {2, tvFieldValueTypeNumberField, true},
      {3, tvFieldValueTypeUnknownField, true},  {6, tvFieldValueTypeUnknownField, false},
      {10, tvFieldValueTypeUnknownField, false}, {18, tvFieldValueTypeUnknownField, false},
      {1, tvFieldValueTypeUnknownField, false}, {32, tvFieldValueTypeUnknownField, false},
      {2 | 32 | 256, tvFieldValueTypeStringField, true},
  };
  // The field is reused, so options and type are both put for each case; otherwise the values of
  // the case before would decide the result.
  CComPtr<IVDMFormulaField> field = Formula(u"F");
  for (const Case& c : cases) {
    ASSERT_EQ(field->put_Options(c.options), S_OK);
    ASSERT_EQ(field->put_Type(c.type), S_OK);
    VARIANT_BOOL recurring = VARIANT_FALSE;
    EXPECT_EQ(field->get_IsRecurring(&recurring), S_OK);
    EXPECT_EQ(recurring, c.recurring ? VARIANT_TRUE : VARIANT_FALSE) << c.options << " " << c.type;
  }
}

TEST_F(FieldNamesTest, DisplayNamesByTypeWithTheFallbacksToTheShortName) {
  CComPtr<IVDMDBField> full = DBField(u"Amount", u"Orders");
  ASSERT_EQ(full->put_Description(CComBSTR(u"Money")), S_OK);
  ASSERT_EQ(full->put_HeadingText(CComBSTR(u"Sum")), S_OK);
  // The two ways of having no text are both covered: the description is an empty string and the
  // heading is left unset. Each must fall back to %Total, the short name with its prefix, and not
  // to the plain name Total.
  CComPtr<IVDMFormulaField> bare = Formula(u"Total", tvFormulaSyntaxSQL);
  ASSERT_EQ(bare->put_Description(CComBSTR(u"")), S_OK);

  struct Case {
    IVDMField* field;
    // Kept as a plain number and cast at the call, 0 to 5 in the order name, short name, long
    // name, description, formula form, heading.
    int type;
    const char16_t* expected;
  };
  const Case cases[] = {
      {full, 0, u"Amount"},  {full, 1, u"Amount"}, {full, 2, u"Orders.Amount"}, {full, 3, u"Money"},
      {full, 4, u"{Orders.Amount}"}, {full, 5, u"Sum"},
      // Without description or heading the kind's own short name stands in.
      {bare, 0, u"Total"}, {bare, 1, u"%Total"}, {bare, 2, u"%Total"}, {bare, 3, u"%Total"},
      {bare, 4, u"{%Total}"}, {bare, 5, u"%Total"},
  };
  for (const Case& c : cases) {
    CComBSTR name;
    EXPECT_EQ(c.field->get_DisplayName(static_cast<TvFieldDisplayNameTypeEnum>(c.type), kpLocaleUserDefault, &name),
              S_OK);
    EXPECT_EQ(Show(name), Show(c.expected)) << c.type;
  }
  // Values just above, below and far outside the range 0 to 5.
  for (int type : {6, -1, 100}) {
    BSTR name = SysAllocString(u"stale");
    // The failing call must set the out parameter to NULL without freeing what was there. This
    // second pointer keeps the stale string reachable, so the test can free it itself.
    BSTR held = name;
    EXPECT_EQ(full->get_DisplayName(static_cast<TvFieldDisplayNameTypeEnum>(type), kpLocaleNeutral, &name), E_INVALIDARG);
    EXPECT_EQ(name, nullptr) << type;
    SysFreeString(held);
  }
  EXPECT_EQ(full->get_DisplayName(tvFieldDisplayNameName, kpLocaleNeutral, nullptr), E_POINTER);
}

TEST_F(FieldNamesTest, ANewFieldHasTheDefaultsAndKeepsTheBagItMadeOnFirstRead) {
  const CLSID classes[] = {CLSID_DBField, CLSID_FormulaField, CLSID_SpecialField};
  for (const CLSID& clsid : classes) {
    // Created directly by class and asked for the common interface, so all three kinds must start
    // with the same shared members.
    CComPtr<IVDMField> field = Create<IVDMField>(clsid);
    ASSERT_TRUE(field);
    // The strings start as x and the numbers below as values other than the defaults, so a getter
    // that writes nothing would be noticed.
    CComBSTR name(u"x"), description(u"x"), heading(u"x");
    EXPECT_EQ(field->get_Name(&name), S_OK);
    EXPECT_EQ(field->get_Description(&description), S_OK);
    EXPECT_EQ(field->get_HeadingText(&heading), S_OK);
    EXPECT_EQ(name.m_str, nullptr);
    EXPECT_EQ(description.m_str, nullptr);
    EXPECT_EQ(heading.m_str, nullptr);
    TvFieldValueTypeEnum type = tvFieldValueTypeInt8sField;
    LONG length = -1;
    EXPECT_EQ(field->get_Type(&type), S_OK);
    EXPECT_EQ(field->get_Length(&length), S_OK);
    EXPECT_EQ(type, tvFieldValueTypeUnknownField);
    EXPECT_EQ(length, 0);

    CComPtr<IVDMPropertyBag> first, second, fresh;
    // Reading makes the bag. The second read must return the same object, or a property put
    // through the first reference would be lost to later readers.
    ASSERT_EQ(field->get_Attributes(&first), S_OK);
    ASSERT_TRUE(first);
    LONG count = -1;
    EXPECT_EQ(first->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(field->get_Attributes(&second), S_OK);
    EXPECT_TRUE(AtlIsSameObject(first, second));
    // Putting NULL drops the bag: the next read makes another.
    ASSERT_EQ(field->put_Attributes(nullptr), S_OK);
    // The first bag is still held here, so the new one cannot take over its address and pass for
    // the same object.
    ASSERT_EQ(field->get_Attributes(&fresh), S_OK);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(AtlIsSameObject(first, fresh));
    EXPECT_EQ(field->get_Attributes(nullptr), E_POINTER);
  }
  // Setters store what they are given; an empty alias comes back empty, not NULL.
  CComPtr<IVDMDBField> field = DBField(u"A", u"");
  CComBSTR alias;
  ASSERT_EQ(field->get_TableAlias(&alias), S_OK);
  ASSERT_NE(alias.m_str, nullptr);
  EXPECT_EQ(alias.Length(), 0u);
  // Neither value is checked against a range: -5 and -7 are accepted with S_OK and come back
  // unchanged.
  EXPECT_EQ(field->put_Type(static_cast<TvFieldValueTypeEnum>(-5)), S_OK);
  EXPECT_EQ(field->put_Length(-7), S_OK);
  TvFieldValueTypeEnum type = tvFieldValueTypeUnknownField;
  LONG length = 0;
  field->get_Type(&type);
  field->get_Length(&length);
  EXPECT_EQ(type, -5);
  EXPECT_EQ(length, -7);
}

// Goes through IDispatch as a late-bound client does: look up the id by name, then invoke it
// without arguments, so the locale and the depth must come from the declared defaults.
TEST_F(FieldNamesTest, AScriptClientLeavesOutTheOptionalArguments) {
  CComPtr<IVDMDBField> field = DBField(u"Amount", u"Orders");
  SetProperty(field, u"Source", u"ledger");
  CComQIPtr<IDispatch> dispatch(field.p);
  ASSERT_TRUE(dispatch);
  // GetIDsOfNames takes an array of non-const strings, hence the cast and the array of one. An
  // unknown name would fail the check and give back DISPID_UNKNOWN.
  auto idOf = [&](const OLECHAR* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    return id;
  };
  // No arguments, named or unnamed; the same block serves both calls.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};

  const DISPID shortNameId = idOf(u"ShortName");
  // The number is checked as well as the name, because clients bound to the id do not look it up
  // again. The same holds for Clone below.
  EXPECT_EQ(shortNameId, 12);
  CComVariant result;
  ASSERT_EQ(dispatch->Invoke(shortNameId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                             nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Show(result.bstrVal), u"Amount");

  const DISPID cloneId = idOf(u"Clone");
  EXPECT_EQ(cloneId, 1001);
  CComVariant clone;
  ASSERT_EQ(dispatch->Invoke(cloneId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &clone, nullptr,
                             nullptr),
            S_OK);
  // The clone arrives as a plain IDispatch. Querying it for IVDMDBField shows that it is a
  // database field again, which Equal then needs.
  ASSERT_EQ(clone.vt, VT_DISPATCH);
  CComQIPtr<IVDMDBField> copy(clone.pdispVal);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(Equal(field, copy));
  // Deep by default: the clone holds a bag of its own.
  CComPtr<IVDMPropertyBag> mine, theirs;
  ASSERT_EQ(field->get_Attributes(&mine), S_OK);
  ASSERT_EQ(copy->get_Attributes(&theirs), S_OK);
  EXPECT_FALSE(AtlIsSameObject(mine, theirs));
}

}  // namespace
