// Copy and comparison of fields: which members compare with and without case, the formula
// text without carriage returns, the attribute bag under shallow and deep copies, copies
// across kinds, and the special field whose copy renames it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Show;

namespace {

// Holds two makers that build a new field on each call, so a test can alter what it gets without
// disturbing a field used elsewhere.
class FieldCopyTest : public FieldTest {
 protected:
  // Puts a value into the texts, type, length, alias and attribute bag, so a copy that drops one
  // of them stops being equal to its source. The texts leave room for a change of case alone, as
  // from Money to money.
  CComPtr<IVDMDBField> FullDBField() {
    CComPtr<IVDMDBField> field = DBField(u"Amount", u"Orders");
    field->put_Description(CComBSTR(u"Money"));
    field->put_HeadingText(CComBSTR(u"Sum"));
    field->put_Type(tvFieldValueTypeCurrencyField);
    field->put_Length(8);
    SetProperty(field, u"Source", u"ledger");
    return field;
  }
  // The text has a carriage return before its line feed, which lets a test tell the stored text
  // from the form used for comparing. The syntax, options and null treatment all differ from the
  // values that the change table below puts.
  CComPtr<IVDMFormulaField> FullFormula() {
    CComPtr<IVDMFormulaField> field = Formula(u"Total", tvFormulaSyntaxBasic);
    field->put_Options(tvFormulaFieldOptionsDependsOnRecurringField);
    field->put_Text(CComBSTR(u"a\r\nb"));
    field->put_FormulaNullTreatment(tvTreatNullAsDefaultValue);
    return field;
  }
};

// One step that alters a clone, and whether the clone must still equal the field it was made from.
struct Change {
  const char* label;
  std::function<void(IVDMField*)> apply;
  bool stillEqual;
};

// Name and table alias are compared without case, while description, heading and property values
// are compared with it: AMOUNT still matches Amount, but money does not match Money.
TEST_F(FieldCopyTest, DatabaseFieldsCompareNamesAndAliasesWithoutCaseAndTextsWithCase) {
  const std::vector<Change> changes = {
      {"name in other case", [](IVDMField* f) { f->put_Name(CComBSTR(u"AMOUNT")); }, true},
      {"other name", [](IVDMField* f) { f->put_Name(CComBSTR(u"Amounts")); }, false},
      {"description in other case", [](IVDMField* f) { f->put_Description(CComBSTR(u"money")); }, false},
      {"heading in other case", [](IVDMField* f) { f->put_HeadingText(CComBSTR(u"SUM")); }, false},
      {"other type", [](IVDMField* f) { f->put_Type(tvFieldValueTypeNumberField); }, false},
      {"other length", [](IVDMField* f) { f->put_Length(4); }, false},
      {"alias in other case", [](IVDMField* f) { CComQIPtr<IVDMDBField>(f)->put_TableAlias(CComBSTR(u"ORDERS")); },
       true},
      {"other alias", [](IVDMField* f) { CComQIPtr<IVDMDBField>(f)->put_TableAlias(CComBSTR(u"Lines")); }, false},
      {"another property", [](IVDMField* f) { SetProperty(f, u"Extra", u"1"); }, false},
      {"property value in other case", [](IVDMField* f) { SetProperty(f, u"Source", u"LEDGER"); }, false},
      {"an equal bag of its own",
       [](IVDMField* f) {
         // The cloned bag is another object with the same properties, so this case passes just
         // when bags are compared by content and not by identity. A failed ASSERT here leaves the
         // lambda, not the whole test.
         CComPtr<IVDMPropertyBag> bag;
         ASSERT_EQ(f->get_Attributes(&bag), S_OK);
         CComPtr<IVDMPropertyBag> copy;
         ASSERT_EQ(bag->Clone(VARIANT_TRUE, &copy), S_OK);
         ASSERT_EQ(f->put_Attributes(copy), S_OK);
       },
       true},
  };
  CComPtr<IVDMDBField> source = FullDBField();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.label);
    // Every change starts from a new clone, so effects do not add up. The check before the change
    // makes sure that a later inequality comes from the change itself.
    CComPtr<IVDMDBField> other = CloneOf<IVDMDBField>(source);
    ASSERT_TRUE(Equal(source, other));
    c.apply(other);
    EXPECT_EQ(Equal(source, other), c.stillEqual);
    // Both orders are asked, since the answer must not depend on which field stands first.
    EXPECT_EQ(Equal(other, source), c.stillEqual);
  }
}

// Carriage returns are passed over wherever they stand: "\ra\r\n\rb\r" loses four and leaves
// "a\nb", just as "a\r\nb" does. Line feeds and letter case still count.
TEST_F(FieldCopyTest, FormulaTextsCompareWithCaseOnceCarriageReturnsAreSkipped) {
  const std::vector<Change> changes = {
      {"line feeds alone", [](IVDMField* f) { CComQIPtr<IVDMFormulaField>(f)->put_Text(CComBSTR(u"a\nb")); }, true},
      {"returns elsewhere", [](IVDMField* f) { CComQIPtr<IVDMFormulaField>(f)->put_Text(CComBSTR(u"\ra\r\n\rb\r")); },
       true},
      {"other case", [](IVDMField* f) { CComQIPtr<IVDMFormulaField>(f)->put_Text(CComBSTR(u"A\r\nb")); }, false},
      {"no text", [](IVDMField* f) { CComQIPtr<IVDMFormulaField>(f)->put_Text(nullptr); }, false},
      {"other options", [](IVDMField* f) { CComQIPtr<IVDMFormulaField>(f)->put_Options(3); }, false},
      {"other syntax", [](IVDMField* f) { CComQIPtr<IVDMFormulaField>(f)->put_Syntax(tvFormulaSyntaxTalvero); },
       false},
      {"other null treatment",
       [](IVDMField* f) { CComQIPtr<IVDMFormulaField>(f)->put_FormulaNullTreatment(tvTreatNullAsException); }, false},
      {"name in other case", [](IVDMField* f) { f->put_Name(CComBSTR(u"TOTAL")); }, true},
  };
  CComPtr<IVDMFormulaField> source = FullFormula();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.label);
    CComPtr<IVDMFormulaField> other = CloneOf<IVDMFormulaField>(source);
    ASSERT_TRUE(Equal(source, other));
    c.apply(other);
    EXPECT_EQ(Equal(source, other), c.stillEqual);
  }

  // An empty text counts as none, and such a field equals its clone.
  CComPtr<IVDMFormulaField> empty = Formula(u"E");
  // Put as an empty string and not as NULL. The field must equal both its clone and a second field
  // on which this test puts no text.
  ASSERT_EQ(empty->put_Text(CComBSTR(u"")), S_OK);
  EXPECT_TRUE(Equal(empty, CloneOf<IVDMField>(empty)));
  EXPECT_TRUE(Equal(empty, Formula(u"E")));
}

TEST_F(FieldCopyTest, ACopyCarriesEveryMemberAndTheSyntaxPrefix) {
  CComPtr<IVDMFormulaField> source = FullFormula();
  // Syntax goes from Basic to SQL before the copy. The target starts as Other, so the short name
  // %Total proves that both the name and the prefix that follows from the syntax arrived.
  ASSERT_EQ(source->put_Syntax(tvFormulaSyntaxSQL), S_OK);
  CComPtr<IVDMFormulaField> target = Formula(u"Other");
  ASSERT_EQ(source->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(Equal(source, target));
  CComBSTR shortName, text;
  ASSERT_EQ(target->get_ShortName(kpLocaleNeutral, &shortName), S_OK);
  EXPECT_EQ(Show(shortName), u"%Total");
  ASSERT_EQ(target->get_Text(&text), S_OK);
  // The copy keeps the carriage return: it is skipped when texts are compared, not when they are
  // stored or copied.
  EXPECT_EQ(Show(text), u"a\r\nb");

  CComPtr<IVDMDBField> db = FullDBField();
  CComPtr<IVDMDBField> copy = Create<IVDMDBField>(CLSID_DBField);
  // Depth matters for the attribute bag alone, so a shallow copy must carry the alias and the
  // description as well.
  ASSERT_EQ(db->CopyTo(copy, VARIANT_FALSE), S_OK);
  CComBSTR alias, description;
  copy->get_TableAlias(&alias);
  copy->get_Description(&description);
  EXPECT_EQ(Show(alias), u"Orders");
  EXPECT_EQ(Show(description), u"Money");
  EXPECT_TRUE(Equal(db, copy));
}

TEST_F(FieldCopyTest, AShallowCopySharesTheBagADeepOneClonesItAndNoBagDropsTheTargets) {
  CComPtr<IVDMDBField> source = FullDBField();
  CComPtr<IVDMPropertyBag> bag;
  ASSERT_EQ(source->get_Attributes(&bag), S_OK);

  // A shallow clone takes over the reference to the bag, which is why the same object comes back
  // from both fields.
  CComPtr<IVDMDBField> shallow = CloneOf<IVDMDBField>(source, VARIANT_FALSE);
  CComPtr<IVDMPropertyBag> shared;
  ASSERT_EQ(shallow->get_Attributes(&shared), S_OK);
  EXPECT_TRUE(AtlIsSameObject(bag, shared));
  SetProperty(shallow, u"Seen", u"yes");
  EXPECT_TRUE(Equal(source, shallow)) << "a property put through one is seen through the other";

  // Made after Seen was put into the shared bag, so the deep clone holds that property too and
  // starts out equal. Putting Only then reaches its own bag and not the source's, which ends the
  // equality.
  CComPtr<IVDMDBField> deep = CloneOf<IVDMDBField>(source, VARIANT_TRUE);
  CComPtr<IVDMPropertyBag> own;
  ASSERT_EQ(deep->get_Attributes(&own), S_OK);
  EXPECT_FALSE(AtlIsSameObject(bag, own));
  EXPECT_TRUE(Equal(source, deep));
  SetProperty(deep, u"Only", u"here");
  EXPECT_FALSE(Equal(source, deep));

  // A source that never made its bag leaves the target without one, at either depth.
  for (VARIANT_BOOL depth : {VARIANT_TRUE, VARIANT_FALSE}) {
    CComPtr<IVDMDBField> bare = DBField(u"Amount", u"Orders");
    CComPtr<IVDMDBField> target = FullDBField();
    CComPtr<IVDMPropertyBag> old;
    // Holding the old bag keeps it alive, so a new bag cannot appear at the same address and be
    // taken for it.
    ASSERT_EQ(target->get_Attributes(&old), S_OK);
    ASSERT_EQ(bare->CopyTo(target, depth), S_OK);
    CComPtr<IVDMPropertyBag> now;
    // This read makes a new, empty bag because the copy dropped the old one. A count of 0 shows
    // that the target's Source property did not survive.
    ASSERT_EQ(target->get_Attributes(&now), S_OK);
    EXPECT_FALSE(AtlIsSameObject(old, now));
    LONG count = -1;
    now->get_Count(&count);
    EXPECT_EQ(count, 0);
  }

  // Two fields that never made bags compare equal, each making an empty one.
  EXPECT_TRUE(Equal(DBField(u"A"), DBField(u"a")));
}

// The database field and the formula field share the name Total, so it is the kind and not the
// name that sets them apart.
TEST_F(FieldCopyTest, FieldsOfAnotherKindAreNeitherCopiedNorEqual) {
  CComPtr<IVDMDBField> db = DBField(u"Total");
  CComPtr<IVDMFormulaField> formula = Formula(u"Total");
  CComPtr<IVDMSpecialField> special = Special(tvSpecialFieldTypePageNumber);
  // Borrowed pointers: the three smart pointers above own the fields and outlive the array.
  IVDMField* fields[] = {db, formula, special};
  for (IVDMField* a : fields) {
    for (IVDMField* b : fields) {
      if (a == b) continue;
      // The refusal depends on the interface used: E_NOINTERFACE through IVDMField here, E_POINTER
      // through IVDMObject below.
      EXPECT_EQ(a->CopyTo(b, VARIANT_TRUE), E_NOINTERFACE);
      EXPECT_FALSE(Equal(a, b));
      CComQIPtr<IVDMObject> object(a);
      ASSERT_TRUE(object);
      EXPECT_EQ(object->CopyTo(b, VARIANT_TRUE), E_POINTER);
    }
  }
  CComBSTR name;
  db->get_Name(&name);
  EXPECT_EQ(Show(name), u"Total") << "nothing was copied";
  EXPECT_EQ(db->CopyTo(nullptr, VARIANT_TRUE), E_POINTER);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(db->Equals(nullptr, &equal), E_POINTER);
  EXPECT_EQ(db->Equals(formula, nullptr), E_POINTER);

  // Through IVDMObject a field of the same kind is copied.
  CComPtr<IVDMDBField> target = Create<IVDMDBField>(CLSID_DBField);
  EXPECT_EQ(CComQIPtr<IVDMObject>(db)->CopyTo(target, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(Equal(db, target));
}

// A special type brings a name of its own, so a copy has to end with the source's name, type and
// length even where these were changed after the special type was put.
TEST_F(FieldCopyTest, ACopyOfASpecialFieldEqualsItsSource) {
  const std::vector<std::pair<const char*, std::function<CComPtr<IVDMSpecialField>()>>> sources = {
      {"fresh", [this] { return Create<IVDMSpecialField>(CLSID_SpecialField); }},
      {"typed", [this] { return Special(tvSpecialFieldTypePrintDate); }},
      {"renamed after its type",
       [this] {
         CComPtr<IVDMSpecialField> f = Special(tvSpecialFieldTypePageNumber);
         f->put_Name(CComBSTR(u"Page"));
         return f;
       }},
      {"retyped after its type",
       [this] {
         CComPtr<IVDMSpecialField> f = Special(tvSpecialFieldTypeReportTitle);
         f->put_Type(tvFieldValueTypeTransientMemoField);
         f->put_Length(0);
         return f;
       }},
      {"unknown special type",
       [this] {
         // 30 stands for a special type the field does not know; it must be carried over as a
         // number, along with the name put by hand.
         CComPtr<IVDMSpecialField> f = Special(static_cast<TvSpecialFieldTypeEnum>(30));
         f->put_Name(CComBSTR(u"Mine"));
         return f;
       }},
  };
  for (const auto& [label, make] : sources) {
    SCOPED_TRACE(label);
    CComPtr<IVDMSpecialField> source = make();
    CComPtr<IVDMSpecialField> clone = CloneOf<IVDMSpecialField>(source);
    ASSERT_TRUE(clone);
    EXPECT_TRUE(Equal(source, clone));
    CComBSTR a, b;
    source->get_Name(&a);
    clone->get_Name(&b);
    EXPECT_EQ(Show(a), Show(b));
    TvSpecialFieldTypeEnum type = tvSpecialFieldTypeRecordKey;
    clone->get_SpecialType(&type);
    TvSpecialFieldTypeEnum expected = tvSpecialFieldTypeRecordKey;
    source->get_SpecialType(&expected);
    EXPECT_EQ(type, expected);
  }
  // Special types compare by value.
  EXPECT_FALSE(Equal(Special(tvSpecialFieldTypeRecordKey), Special(tvSpecialFieldTypeRecordNumber)))
      << "same name, type and length, other special type";
}

}  // namespace
