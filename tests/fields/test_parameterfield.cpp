// Parameter fields: defaults and names, booleans, the panel views of Usage, the list that
// applies now, the value lists made on first read, shallow and deep copies, comparisons, and a
// script client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dispatch_call.h"
#include "test_field_support.h"

using fieldtest::FieldTest;
using fieldtest::Narrow;
using fieldtest::Show;

namespace {

using PF = IVDMParameterField;

// Drives a parameter field through its COM interface and checks what it gives back, what it shares
// with its copies and what counts as a difference. The fixture builds named fields, value lists
// and limits; its small readers check the HRESULT themselves, so that a test can use the returned
// value at once. Reading a list property makes the list when there is none, so a test that asks
// whether a list exists saves the field to XML and looks for the element instead. Tests about
// copies tell shared objects from cloned ones by COM identity, while Equal goes by content.
class ParameterFieldTest : public FieldTest {
 public:  // the change table of the comparison test makes values too
  // When Create fails, the null pointer goes back to the caller and the naming is skipped, so the
  // helper itself does not call through null.
  CComPtr<IVDMParameterField> Parameter(const OLECHAR* name = u"Region") {
    CComPtr<IVDMParameterField> field = Create<IVDMParameterField>(CLSID_ParameterField);
    if (field) {
      EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    }
    return field;
  }
  // An empty vector gives a list that exists and holds nothing, which the tests treat as a
  // different start from having no list at all. The LONG values go in as VT_I4 variants.
  CComPtr<IVDMValues> List(std::vector<LONG> values) {
    CComPtr<IVDMValues> list = Create<IVDMValues>(CLSID_Values);
    for (LONG v : values) EXPECT_EQ(list->Add(CComVariant(v)), S_OK);
    return list;
  }
  // Makes a new object on every call, so a minimum and a maximum built here are two separate
  // objects even for equal values.
  CComPtr<IVDMParameterFieldDiscreteValue> Discrete(LONG value) {
    CComPtr<IVDMParameterFieldDiscreteValue> discrete =
        Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
    EXPECT_EQ(discrete->put_Value(CComVariant(value)), S_OK);
    return discrete;
  }
  // A field holding all five objects.
  CComPtr<IVDMParameterField> WithObjects() {
    // The three lists have different contents, and so do the two limits, so a member copied into
    // the wrong place would not compare equal.
    CComPtr<IVDMParameterField> field = Parameter();
    field->put_BrowseField(DBField(u"Region", u"Customers"));
    field->put_DefaultValues(List({1, 2}));
    field->put_CurrentValues(List({2}));
    field->put_InitialValues(List({1}));
    field->put_MinimumValue(Discrete(1));
    field->put_MaximumValue(Discrete(9));
    return field;
  }

  // The document of the field under context flag 1, which leaves out the lists it does not hold.
  static std::u16string SavedWithoutNulls(IVDMParameterField* field) {
    // The second argument is the object factory, which a load needs; this context is used for
    // saving alone and gets none.
    CComPtr<ISPersistXmlContext> context;
    EXPECT_EQ(quodex::host::CreatePersistXmlContext(1, nullptr, &context), S_OK);
    return SaveNested(field, context);
  }
  // The search text has no closing bracket, so an element written with attributes is found too.
  // The match is a prefix match and case-sensitive: "<DefaultValues" does not hit
  // "<DefaultValueSortOrder", because the small s differs from the capital one.
  static bool Holds(const std::u16string& xml, const char16_t* element) {
    return xml.find(std::u16string(u"<") + element) != std::u16string::npos;
  }
  // Starting from -1 makes a getter that returns S_OK without writing visible, since no test here
  // expects -1.
  static LONG UsageOf(IVDMParameterField* field) {
    LONG usage = -1;
    EXPECT_EQ(field->get_Usage(&usage), S_OK);
    return usage;
  }
  // The start value 2 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). A getter that writes
  // nothing fails the check, and so does one that hands back a raw 1.
  static bool BoolOf(IVDMParameterField* field, HRESULT (STDMETHODCALLTYPE PF::*getter)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = 2;
    EXPECT_EQ((field->*getter)(&value), S_OK);
    EXPECT_TRUE(value == VARIANT_TRUE || value == VARIANT_FALSE) << value;
    return value == VARIANT_TRUE;
  }
  // The interface type is deduced from the getter. A property with no object gives a null pointer
  // and S_OK, so callers test the pointer. On the three list properties this call makes a missing
  // list and thereby changes the field.
  template <class I>
  static CComPtr<I> ObjectOf(IVDMParameterField* field, HRESULT (STDMETHODCALLTYPE PF::*getter)(I**)) {
    CComPtr<I> object;
    EXPECT_EQ((field->*getter)(&object), S_OK);
    return object;
  }
};

// The name is put in as "Region" without a mark; the question mark and the braces of the formula
// form are added when the names are read. Two different locale arguments are used to show that
// both give the same text.
TEST_F(ParameterFieldTest, ANewFieldHasItsDefaultsAndTheQuestionMarkNames) {
  CComPtr<IVDMParameterField> field = Parameter();
  CComBSTR shortName, longName, formula, reportName, editMask;
  EXPECT_EQ(field->get_ShortName(kpLocaleUserDefault, &shortName), S_OK);
  EXPECT_EQ(field->get_LongName(kpLocaleNeutral, &longName), S_OK);
  EXPECT_EQ(field->get_FormulaForm(&formula), S_OK);
  EXPECT_EQ(Show(shortName), u"?Region");
  EXPECT_EQ(Show(longName), u"?Region");
  EXPECT_EQ(Show(formula), u"{?Region}");
  EXPECT_EQ(field->get_ReportName(&reportName), S_OK);
  EXPECT_EQ(field->get_EditMask(&editMask), S_OK);
  // Strings that were not set come back as a null BSTR with S_OK. Looking at m_str itself tells
  // this apart from an allocated empty string.
  EXPECT_EQ(reportName.m_str, nullptr);
  EXPECT_EQ(editMask.m_str, nullptr);

  // This is the one boolean checked here that starts as true; those in the loop below start as
  // false.
  EXPECT_TRUE(BoolOf(field, &PF::get_AllowCustomCurrentValues));
  using BoolGetter = HRESULT (STDMETHODCALLTYPE PF::*)(VARIANT_BOOL*);
  for (BoolGetter getter : std::initializer_list<BoolGetter>{&PF::get_AllowMultiValue, &PF::get_AllowNullValue, &PF::get_IsOptionalPrompt,
                            &PF::get_IsShownOnPanel, &PF::get_IsEditableOnPanel, &PF::get_IsRecurring}) {
    EXPECT_FALSE(BoolOf(field, getter));
  }
  // Every variable starts with a value other than the one expected below. The HRESULTs of these
  // getters are not looked at, so a getter that wrote nothing is caught by the comparison instead.
  TvParameterFieldTypeEnum type = tvParameterFieldTypeQueryParameter;
  TvParameterSortOrderEnum order = tvParameterSortOrderDateTimeAscending;
  TvParameterSortMethodEnum method = tvParameterSortMethodBasedOnDescription;
  TvParameterValueRangeKindEnum range = tvParameterValueRangeKindRange;
  TvParameterDefaultValueDisplayTypeEnum display = tvParameterDefaultValueDisplayTypeDescriptionOnly;
  TvFieldKindEnum kind = tvFieldKindUnknownField;
  field->get_ParameterType(&type);
  field->get_DefaultValueSortOrder(&order);
  field->get_DefaultValueSortMethod(&method);
  field->get_ValueRangeKind(&range);
  field->get_DefaultValueDisplayType(&display);
  field->get_Kind(&kind);
  EXPECT_EQ(type, tvParameterFieldTypeReportParameter);
  EXPECT_EQ(order, tvParameterSortOrderNoSort);
  EXPECT_EQ(method, tvParameterSortMethodBasedOnValue);
  EXPECT_EQ(range, tvParameterValueRangeKindDiscrete);
  EXPECT_EQ(display, tvParameterDefaultValueDisplayTypeDescriptionAndValue);
  EXPECT_EQ(kind, tvFieldKindParameterField);
  EXPECT_EQ(UsageOf(field), 0);
  // Browse field and limits stay null when read. The three lists are not read here, because that
  // read would make them.
  EXPECT_FALSE(ObjectOf(field, &PF::get_BrowseField));
  EXPECT_FALSE(ObjectOf(field, &PF::get_MinimumValue));
  EXPECT_FALSE(ObjectOf(field, &PF::get_MaximumValue));

  // Covers one plain boolean and the two flags taken from Usage, so both kinds of getter have to
  // refuse a null out pointer.
  for (auto getter : {&PF::get_AllowMultiValue, &PF::get_IsShownOnPanel, &PF::get_IsEditableOnPanel}) {
    EXPECT_EQ((field->*getter)(nullptr), E_POINTER);
  }
  EXPECT_EQ(field->get_Values(nullptr), E_POINTER);
  EXPECT_EQ(field->get_MinimumValue(nullptr), E_POINTER);
  EXPECT_EQ(field->get_Usage(nullptr), E_POINTER);
}

TEST_F(ParameterFieldTest, BooleanSettersTakeAnyNonZeroAsTrue) {
  using Setter = HRESULT (STDMETHODCALLTYPE PF::*)(VARIANT_BOOL);
  using Getter = HRESULT (STDMETHODCALLTYPE PF::*)(VARIANT_BOOL*);
  // The two panel flags are missing from this table because their setters change Usage, which has
  // its own test.
  const std::vector<std::pair<Setter, Getter>> members = {
      {&PF::put_AllowMultiValue, &PF::get_AllowMultiValue},
      {&PF::put_AllowNullValue, &PF::get_AllowNullValue},
      {&PF::put_AllowCustomCurrentValues, &PF::get_AllowCustomCurrentValues},
      {&PF::put_IsOptionalPrompt, &PF::get_IsOptionalPrompt}};
  CComPtr<IVDMParameterField> field = Parameter();
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(i);
    const auto [put, get] = members[i];
    // The arguments alternate between true and false, so each put after the first has to change
    // the stored value. BoolOf also demands the normal form: 1 and 2 must be read back as
    // VARIANT_TRUE, which is -1.
    for (VARIANT_BOOL argument : {VARIANT_BOOL(1), VARIANT_BOOL(0), VARIANT_BOOL(-1), VARIANT_BOOL(0), VARIANT_BOOL(2)}) {
      ASSERT_EQ((field->*put)(argument), S_OK);
      EXPECT_EQ(BoolOf(field, get), argument != 0) << argument;
    }
  }
}

// Shown is bit 8 of Usage and editable is bit 16. Editable implies shown, so turning editable on
// sets both bits and turning shown off clears both, while the other bits have to survive.
TEST_F(ParameterFieldTest, ThePanelFlagsAreViewsOfUsage) {
  enum Which { kShown, kEditable };
  struct Case {
    LONG usage;
    Which which;
    VARIANT_BOOL argument;
    LONG expected;
  };
  // Worked through for the mixed rows: 3 gains bit 8 and becomes 11, keeping bits 1 and 2. 127
  // loses 8 and 16 when hidden, leaving 103, but loses just 16 when editing ends, leaving 111.
  const Case cases[] = {
      {0, kEditable, VARIANT_TRUE, 24},  // editable also shows
      {24, kShown, VARIANT_FALSE, 0},    // hiding also ends editing
      {0, kShown, 1, 8},                 // any non-zero is true
      {0, kEditable, 1, 24},
      {24, kEditable, VARIANT_FALSE, 8},  // not editable stays shown
      {16, kShown, VARIANT_TRUE, 24},
      {3, kShown, VARIANT_TRUE, 11},
      {127, kShown, VARIANT_FALSE, 103},
      {127, kEditable, VARIANT_FALSE, 111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "usage " << c.usage << (c.which == kShown ? " shown " : " editable ")
                                    << c.argument);
    // A new field for each row keeps the flags of one row out of the next.
    CComPtr<IVDMParameterField> field = Parameter();
    ASSERT_EQ(field->put_Usage(c.usage), S_OK);
    ASSERT_EQ(c.which == kShown ? field->put_IsShownOnPanel(c.argument) : field->put_IsEditableOnPanel(c.argument),
              S_OK);
    EXPECT_EQ(UsageOf(field), c.expected);
    // The getters are held against the bits of the expected number: 103 has neither bit, so both
    // read false; 111 has bit 8 but not 16, so it reads shown and not editable.
    EXPECT_EQ(BoolOf(field, &PF::get_IsShownOnPanel), (c.expected & 8) != 0);
    EXPECT_EQ(BoolOf(field, &PF::get_IsEditableOnPanel), (c.expected & 16) != 0);
  }
}

// Values gives the current list if that holds at least one value, else the default list if that
// holds one, else null with S_OK. It must not make a list on the way, unlike the getters of the
// lists themselves.
TEST_F(ParameterFieldTest, ValuesIsTheListThatAppliesNowAndCreatesNothing) {
  enum Expect { kNone, kCurrent, kDefault };
  struct Case {
    int current;  // values in CurrentValues; -1: no list
    // Counted in the same way: -1 leaves the property alone, 0 puts an empty list.
    int defaults;
    bool currentIsNoValue;
    Expect expect;
  };
  // A missing list and an empty one must count alike. The four kNone rows pair them in every
  // combination, and {-1, 2} and {0, 1} both fall through to the defaults. With {1, 3} the current
  // list wins although the defaults hold more.
  const Case cases[] = {
      {-1, -1, false, kNone}, {0, -1, false, kNone},   {-1, 0, false, kNone},   {0, 0, false, kNone},
      {-1, 2, false, kDefault}, {0, 1, false, kDefault}, {1, -1, false, kCurrent}, {1, 3, false, kCurrent},
      {0, 1, true, kCurrent},  // the lists' IsNoValue is not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.current << ", default " << c.defaults);
    CComPtr<IVDMParameterField> field = Parameter();
    // The round brackets matter: they make c.current copies of 5, where braces would make a list
    // of the two numbers c.current and 5.
    if (c.current >= 0) field->put_CurrentValues(List(std::vector<LONG>(c.current, 5)));
    if (c.defaults >= 0) field->put_DefaultValues(List(std::vector<LONG>(c.defaults, 6)));
    if (c.currentIsNoValue) {
      // Setting the flag empties the list; an inserted value stays with the flag.
      CComPtr<IVDMValues> current = ObjectOf(field, &PF::get_CurrentValues);
      ASSERT_EQ(current->put_IsNoValue(VARIANT_TRUE), S_OK);
      ASSERT_EQ(current->Insert(0, Create<IVDMValue>(CLSID_ConstantValue)), S_OK);
    }
    CComPtr<IVDMValues> values = ObjectOf(field, &PF::get_Values);
    // Values has to hand out the field's own list and not a copy, so identity is compared. The
    // list getters run after Values was read, because they would make a missing list and could
    // hide a wrong answer.
    switch (c.expect) {
      case kNone: EXPECT_FALSE(values); break;
      case kCurrent: EXPECT_TRUE(values && AtlIsSameObject(values, ObjectOf(field, &PF::get_CurrentValues))); break;
      case kDefault: EXPECT_TRUE(values && AtlIsSameObject(values, ObjectOf(field, &PF::get_DefaultValues))); break;
    }
  }
  // Values made nothing: a new field still writes no list.
  CComPtr<IVDMParameterField> field = Parameter();
  // The result is dropped; the call is made for what it might leave behind in a field that holds
  // no lists.
  ObjectOf(field, &PF::get_Values);
  const std::u16string xml = SavedWithoutNulls(field);
  for (const char16_t* list : {u"DefaultValues", u"CurrentValues", u"InitialValues"}) {
    EXPECT_FALSE(Holds(xml, list)) << Narrow(xml);
  }
}

// A list made on first read is kept, so later reads give the same object until a put of NULL or a
// copy takes it away. Each list is tried on a field of its own.
TEST_F(ParameterFieldTest, EachListIsMadeOnFirstReadAndAgainAfterItIsDropped) {
  using Getter = HRESULT (STDMETHODCALLTYPE PF::*)(IVDMValues**);
  using Setter = HRESULT (STDMETHODCALLTYPE PF::*)(IVDMValues*);
  // The first entry serves as the XML element name to look for, which is the same as the property
  // name.
  const std::vector<std::tuple<const char16_t*, Getter, Setter>> lists = {
      {u"DefaultValues", &PF::get_DefaultValues, &PF::put_DefaultValues},
      {u"CurrentValues", &PF::get_CurrentValues, &PF::put_CurrentValues},
      {u"InitialValues", &PF::get_InitialValues, &PF::put_InitialValues}};
  for (const auto& [name, get, put] : lists) {
    SCOPED_TRACE(Narrow(name));
    CComPtr<IVDMParameterField> field = Parameter();
    // A NULL out pointer is refused, but the list is made all the same.
    EXPECT_EQ((field->*get)(nullptr), E_POINTER);
    // The saved text is asked, not the getter: a second read would make the list itself and prove
    // nothing about the first.
    EXPECT_TRUE(Holds(SavedWithoutNulls(field), name));
    CComPtr<IVDMValues> first = ObjectOf(field, get);
    ASSERT_TRUE(first);
    LONG count = -1;
    first->get_Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(AtlIsSameObject(first, ObjectOf(field, get)));

    // A put of NULL drops it; the next read makes a new one.
    ASSERT_EQ((field->*put)(nullptr), S_OK);
    EXPECT_FALSE(Holds(SavedWithoutNulls(field), name));
    CComPtr<IVDMValues> second = ObjectOf(field, get);
    // The variable first still holds a reference to the old list, so that object stays alive and
    // the new one cannot turn up at its address and pass for it.
    EXPECT_TRUE(second && !AtlIsSameObject(first, second));

    // A copy of a field without the list drops the target's.
    CComPtr<IVDMParameterField> empty = Parameter();
    // The field holds its second list at this point, so the copy has something to drop. An absent
    // list in the source must be carried over as absent and not skipped.
    ASSERT_EQ(empty->CopyTo(field, VARIANT_TRUE), S_OK);
    EXPECT_FALSE(Holds(SavedWithoutNulls(field), name));
    EXPECT_FALSE(Holds(SavedWithoutNulls(empty), name)) << "the copy made nothing in its source";
    CComPtr<IVDMValues> third = ObjectOf(field, get);
    EXPECT_TRUE(third && !AtlIsSameObject(second, third));
  }
}

// Shows what a failed creation leaves behind: a failure code, a null pointer, error information
// naming the class, and a field that can still make its list later.
TEST_F(ParameterFieldTest, AListThatCannotBeMadeIsReportedAsValues) {
  CComPtr<IVDMParameterField> field = Parameter();
  // The field is made before this call because its own creation needs the registration. From here
  // on the field cannot get a new Values object.
  ASSERT_EQ(server().Unregister(), S_OK);
  CComPtr<IVDMValues> list;
  EXPECT_TRUE(FAILED(field->get_InitialValues(&list)));
  EXPECT_FALSE(list);
  CComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object of this thread and clears it, so it is read right after
  // the failed call.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComBSTR description;
  info->GetDescription(&description);
  // The text names the kind of object that could not be made, Values, although the property read
  // was InitialValues.
  EXPECT_NE(Show(description).find(u" - Values"), std::u16string::npos) << Narrow(Show(description));
  // With the class registered again the same getter on the same field succeeds, so the earlier
  // failure was not remembered.
  ASSERT_EQ(server().Register(), S_OK);
  EXPECT_EQ(field->get_InitialValues(&list), S_OK);
  EXPECT_TRUE(list);
}

TEST_F(ParameterFieldTest, AShallowCopySharesTheObjectsAndADeepCopyClonesThem) {
  CComPtr<IVDMParameterField> source = WithObjects();
  // Gathers the objects as IUnknown in a fixed order, so that index i means the same member in the
  // source and in a clone. It reads the lists through their getters, which suits a source that
  // already holds all of them.
  const auto objectsOf = [](IVDMParameterField* field) {
    std::vector<CComPtr<IUnknown>> objects;
    objects.emplace_back(ObjectOf(field, &PF::get_BrowseField));
    objects.emplace_back(ObjectOf(field, &PF::get_DefaultValues));
    objects.emplace_back(ObjectOf(field, &PF::get_CurrentValues));
    objects.emplace_back(ObjectOf(field, &PF::get_InitialValues));
    objects.emplace_back(ObjectOf(field, &PF::get_MinimumValue));
    objects.emplace_back(ObjectOf(field, &PF::get_MaximumValue));
    return objects;
  };
  const std::vector<CComPtr<IUnknown>> originals = objectsOf(source);
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(deep ? "deep" : "shallow");
    CComPtr<IVDMParameterField> clone = CloneOf<IVDMParameterField>(source, deep);
    ASSERT_TRUE(clone);
    // Both kinds of clone must compare equal, the deep one with other objects inside, so equality
    // cannot rest on identity.
    EXPECT_TRUE(Equal(source, clone));
    const std::vector<CComPtr<IUnknown>> copies = objectsOf(clone);
    for (size_t i = 0; i < originals.size(); ++i) {
      ASSERT_TRUE(copies[i]) << i;
      // VARIANT_TRUE is -1, so !deep is false for the deep pass and true for the shallow one: the
      // same object is expected just when the copy is shallow.
      EXPECT_EQ(AtlIsSameObject(copies[i], originals[i]), !deep) << i;
    }
  }
  // A deep copy of a field without the objects leaves them NULL.
  CComPtr<IVDMParameterField> bare = CloneOf<IVDMParameterField>(Parameter(), VARIANT_TRUE);
  // Browse field and minimum can be read directly because reading does not make them. The default
  // list is looked up in the saved text, as its getter would create it.
  EXPECT_FALSE(ObjectOf(bare, &PF::get_BrowseField));
  EXPECT_FALSE(ObjectOf(bare, &PF::get_MinimumValue));
  EXPECT_FALSE(Holds(SavedWithoutNulls(bare), u"DefaultValues"));
}

TEST_F(ParameterFieldTest, TwoNewFieldsAreEqualAndTheComparisonMakesTheirLists) {
  // The names differ in case alone, and that must not make the fields different.
  CComPtr<IVDMParameterField> a = Parameter(), b = Parameter(u"REGION");
  EXPECT_TRUE(Equal(a, b));
  // Neither field had a list before Equal ran, so the lists found here are a side effect of the
  // comparison, and both sides get them. A caller that saves after comparing will write lists it
  // did not write before.
  for (IVDMParameterField* field : {a.p, b.p}) {
    const std::u16string xml = SavedWithoutNulls(field);
    for (const char16_t* list : {u"DefaultValues", u"CurrentValues", u"InitialValues"}) {
      EXPECT_TRUE(Holds(xml, list)) << Narrow(xml);
    }
    EXPECT_FALSE(Holds(xml, u"MinimumValue")) << "the limits are never made";
  }
}

// Changes one member at a time on a clone and expects the comparison to notice it from either
// side. A member left out of the comparison shows up as a row that still compares equal.
TEST_F(ParameterFieldTest, EachOwnMemberTakesPartInTheComparison) {
  using Change = void (*)(IVDMParameterField*, ParameterFieldTest*);
  // The functions capture nothing, so they convert to plain function pointers; the one that needs
  // a helper gets the fixture as an argument. Case counts in the report name, "SALES" against
  // "Sales", unlike in the field name. The usage row goes from 9 to 1 and so drops bit 8.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"browse field", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_BrowseField(nullptr); }},
      {"allow multi", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_AllowMultiValue(VARIANT_FALSE); }},
      {"default values", [](IVDMParameterField* f, ParameterFieldTest*) { ObjectOf(f, &PF::get_DefaultValues)->Add(CComVariant(3)); }},
      {"current values", [](IVDMParameterField* f, ParameterFieldTest*) { ObjectOf(f, &PF::get_CurrentValues)->RemoveAll(); }},
      {"report name case", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_ReportName(CComBSTR(u"SALES")); }},
      {"parameter type", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_ParameterType(tvParameterFieldTypeReportParameter); }},
      {"allow custom", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_AllowCustomCurrentValues(VARIANT_TRUE); }},
      {"allow null", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_AllowNullValue(VARIANT_FALSE); }},
      {"edit mask", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_EditMask(nullptr); }},
      {"minimum", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_MinimumValue(nullptr); }},
      {"maximum", [](IVDMParameterField* f, ParameterFieldTest* t) { f->put_MaximumValue(t->Discrete(10)); }},
      {"sort order", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_DefaultValueSortOrder(tvParameterSortOrderNoSort); }},
      {"sort method", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_DefaultValueSortMethod(tvParameterSortMethodBasedOnValue); }},
      {"range kind", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_ValueRangeKind(tvParameterValueRangeKindDiscrete); }},
      {"usage", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_Usage(1); }},
      {"display type", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_DefaultValueDisplayType(tvParameterDefaultValueDisplayTypeDescriptionAndValue); }},
      {"optional prompt", [](IVDMParameterField* f, ParameterFieldTest*) { f->put_IsOptionalPrompt(VARIANT_FALSE); }},
      {"initial values", [](IVDMParameterField* f, ParameterFieldTest*) { ObjectOf(f, &PF::get_InitialValues)->put_IsNoValue(VARIANT_TRUE); }},
  };
  CComPtr<IVDMParameterField> source = WithObjects();
  // Each value set from here on differs from the one its row in the table puts. If the two were
  // the same, the row would change nothing and its check would fail.
  source->put_AllowMultiValue(VARIANT_TRUE);
  source->put_ReportName(CComBSTR(u"Sales"));
  source->put_ParameterType(tvParameterFieldTypeQueryParameter);
  source->put_AllowCustomCurrentValues(VARIANT_FALSE);
  source->put_AllowNullValue(VARIANT_TRUE);
  source->put_EditMask(CComBSTR(u"99"));
  source->put_DefaultValueSortOrder(tvParameterSortOrderNumericalDescending);
  source->put_DefaultValueSortMethod(tvParameterSortMethodBasedOnDescription);
  source->put_ValueRangeKind(tvParameterValueRangeKindDiscreteAndRange);
  source->put_Usage(9);
  source->put_DefaultValueDisplayType(tvParameterDefaultValueDisplayTypeDescriptionOnly);
  source->put_IsOptionalPrompt(VARIANT_TRUE);
  for (const auto& [label, change] : changes) {
    SCOPED_TRACE(label);
    // The clone needs lists of its own. Rows that edit a list in place would otherwise change the
    // source as well, and the two fields would stay equal.
    CComPtr<IVDMParameterField> other = CloneOf<IVDMParameterField>(source);
    // Being equal before the change shows that the difference found afterwards comes from that
    // change.
    ASSERT_TRUE(Equal(source, other));
    change(other, this);
    EXPECT_FALSE(Equal(source, other));
    EXPECT_FALSE(Equal(other, source));
  }
}

TEST_F(ParameterFieldTest, AnotherKindIsNeitherCopiedIntoNorEqual) {
  CComPtr<IVDMParameterField> field = Parameter();
  CComPtr<IVDMRunningTotalField> total = Create<IVDMRunningTotalField>(CLSID_RunningTotalField);
  // Both fields carry the same name, so the name cannot be what makes them unequal.
  total->put_Name(CComBSTR(u"Region"));
  // The target is refused with E_NOINTERFACE in both directions, so neither class accepts the
  // other as a place to copy into.
  EXPECT_EQ(field->CopyTo(total, VARIANT_TRUE), E_NOINTERFACE);
  EXPECT_EQ(total->CopyTo(field, VARIANT_TRUE), E_NOINTERFACE);
  EXPECT_FALSE(Equal(field, total));
  EXPECT_FALSE(Equal(total, field));
}

TEST_F(ParameterFieldTest, AScriptsTrueAndACallersOneBothShowTheParameter) {
  CComPtr<IVDMParameterField> scripted = Parameter();
  quodex::test::DispatchCall call(scripted);
  CComVariant result;
  // CComVariant(true) carries VARIANT_TRUE as VT_BOOL, the form a script's True arrives in. Usage
  // goes from 0 to 8.
  ASSERT_EQ(call.Invoke(u"IsShownOnPanel", DISPATCH_PROPERTYPUT, {CComVariant(true)}, nullptr), S_OK);
  EXPECT_EQ(UsageOf(scripted), 8);
  ASSERT_EQ(call.Invoke(u"IsShownOnPanel", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
  // Here the argument is the integer 1, a VT_I4 that has to be converted for a boolean property.
  // Editable adds bit 16 to the 8 already there, giving 24.
  ASSERT_EQ(call.Invoke(u"IsEditableOnPanel", DISPATCH_PROPERTYPUT, {CComVariant(1)}, nullptr), S_OK);
  EXPECT_EQ(UsageOf(scripted), 24);
  // With no list to give, the script still gets S_OK and an object variant holding a null pointer,
  // not an empty variant.
  ASSERT_EQ(call.Invoke(u"Values", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_TRUE(result.vt == VT_DISPATCH && result.pdispVal == nullptr) << "no list applies yet";

  CComPtr<IVDMParameterField> called = Parameter();
  // A direct call has no conversion in between, so the setter sees the raw 1, which is not
  // VARIANT_TRUE, and must still take it as true.
  ASSERT_EQ(called->put_IsShownOnPanel(1), S_OK);
  EXPECT_TRUE(BoolOf(called, &PF::get_IsShownOnPanel));
}

}  // namespace
