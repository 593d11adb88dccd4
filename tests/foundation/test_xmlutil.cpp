// The value operations of the document road, through real documents: every value is written,
// the document saved as text and parsed again, and the value read back from the new document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "test_persistdom_support.h"

using namespace _xml_util;
using persistdom_test::CScriptedContext;
using persistdom_test::CTestNode;
using persistdom_test::Narrow;
using persistdom_test::Raised;
using persistdom_test::Text;
using persistdom_test::XmlDoc;

namespace {

// Checks the writers and readers that turn strings, booleans, integers, VARIANTs, dates, CDATA
// sections and containers into child elements of a DOM node and back. The round-trip tests write
// into a fresh XmlDoc, call Reparse, and read from the new document, so state left in the first
// DOM cannot hide a loss. Reader rules that the writers would not produce are tested on literal
// markup instead. Output variables are usually reused or preloaded with a wrong value, so a reader
// that leaves them untouched fails the check. Raised turns a raised error into its HRESULT, with
// S_OK when nothing was raised. Contexts and factories are null except where persistence flags or
// nested objects are under test.
CComPtr<ISPersistXmlContext> FlagsContext(LONG flags) {
  CScriptedContext* c = nullptr;
  return CScriptedContext::Make(&c, flags);
}

// ---------------------------------------------------------------------------------------------
// Strings and texts

TEST(XmlUtilStrings, NullEmptyAndTextSurviveTheTextRoundTrip) {
  XmlDoc d = XmlDoc::New();
  CComBSTR empty(u"");
  // Besides markup characters, the text holds a tab and a CR LF pair. An XML parser normalises a
  // literal CR LF to a single LF, so the equality after reparsing also depends on how the carriage
  // return is saved.
  CComBSTR text(u"a <b> & \"c\" \t\r\n");
  WriteString(d.root, u"Null", nullptr, nullptr);
  WriteString(d.root, u"Empty", empty, nullptr);
  WriteString(d.root, u"Text", text, nullptr);
  // Null and empty strings both end up without text, so the nil attribute is what tells them apart
  // on reading. Losing it would turn a null string into an empty one.
  EXPECT_EQ(XmlDoc::Attribute(d.Child(u"Null"), kXsiNilAttribute), u"true");
  EXPECT_FALSE(XmlDoc::HasAttribute(d.Child(u"Empty"), kXsiNilAttribute));

  XmlDoc back = d.Reparse();
  EXPECT_EQ(XmlDoc::ChildCount(back.Child(u"Null")), 0) << "the empty text node is gone after parsing";
  // Starts as a real string, so the nullptr expected next proves that the reader stored a null and
  // did not merely skip the output.
  BSTR value = SysAllocString(u"old");
  ReadString(back.root, u"Null", &value);
  EXPECT_EQ(value, nullptr);
  ReadString(back.root, u"Empty", &value);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(SysStringLen(value), 0u);
  ReadString(back.root, u"Text", &value);
  EXPECT_EQ(Text(value), Text(text));
  ReadString(back.root, u"Missing", &value);
  ASSERT_NE(value, nullptr) << "a missing element reads as an empty string";
  EXPECT_EQ(SysStringLen(value), 0u);
  SysFreeString(value);
}

TEST(XmlUtilStrings, FlagOneSkipsOnlyNullStrings) {
  // Bit 0 alone decides: 0 writes the null values, while 1, 3 and 7 share that bit and drop them.
  // The higher bits in 3 and 7 must not change the result, and empty strings are written under
  // each of the four values.
  for (LONG flags : {0, 1, 3, 7}) {
    XmlDoc d = XmlDoc::New();
    CComPtr<ISPersistXmlContext> context = FlagsContext(flags);
    CComBSTR empty(u"");
    WriteString(d.root, u"NullString", nullptr, context);
    WriteString(d.root, u"EmptyString", empty, context);
    WriteText(d.root, u"NullText", DMBstr(), context);
    WriteText(d.root, u"EmptyText", DMBstr(u""), context);
    const bool skip = (flags & 1) != 0;
    EXPECT_EQ(d.Child(u"NullString") == nullptr, skip) << "flags " << flags;
    EXPECT_EQ(d.Child(u"NullText") == nullptr, skip) << "flags " << flags;
    EXPECT_NE(d.Child(u"EmptyString"), nullptr) << "flags " << flags;
    EXPECT_NE(d.Child(u"EmptyText"), nullptr) << "flags " << flags;
  }
}

TEST(XmlUtilStrings, SharedTextsKeepNullApartFromEmpty) {
  XmlDoc d = XmlDoc::New();
  WriteText(d.root, u"Null", DMBstr(), nullptr);
  WriteText(d.root, u"Empty", DMBstr(u""), nullptr);
  WriteText(d.root, u"Word", DMBstr(u"w\u00F6rd"), nullptr);
  XmlDoc back = d.Reparse();
  // One variable serves the three reads, so the null read has to replace "old", and the empty read
  // has to turn a null value back into a non-null one of length 0.
  DMBstr value(u"old");
  ReadText(back.root, u"Null", value);
  EXPECT_TRUE(value.IsNull());
  ReadText(back.root, u"Empty", value);
  EXPECT_FALSE(value.IsNull());
  EXPECT_EQ(value.length(), 0);
  ReadText(back.root, u"Word", value);
  EXPECT_EQ(std::u16string(value.c_str()), u"w\u00F6rd");
}

TEST(XmlUtilStrings, AnElementWithoutTextAndWithoutNilReadsEmpty) {
  // A has neither text nor nil and reads as empty, B is nil in capitals and reads as null, C
  // denies nil and again reads as empty. A null result therefore needs a nil attribute that says
  // true, not just missing text.
  XmlDoc d = XmlDoc::Parse(u"<Root><A/><B xsi:nil=\"TRUE\"/><C xsi:nil=\"false\"/><D><![CDATA[cdata]]></D></Root>");
  BSTR value = nullptr;
  ReadString(d.root, u"A", &value);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(SysStringLen(value), 0u);
  ReadString(d.root, u"B", &value);
  EXPECT_EQ(value, nullptr) << "nil compares without case";
  ReadString(d.root, u"C", &value);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(SysStringLen(value), 0u);
  ReadString(d.root, u"D", &value);
  EXPECT_EQ(Text(value), u"cdata") << "a CDATA section counts as text";
  SysFreeString(value);
}

TEST(XmlUtilStrings, FindChildElementMatchesTagNamesExactlyAndSkipsOtherNodes) {
  // The wanted element comes after decoys: a text node, a comment whose content is "Name", a
  // lower-case tag and a prefixed tag. With two exact matches the first one in document order
  // wins, hence "right" and not "second".
  XmlDoc d = XmlDoc::Parse(u"<Root>text<!--Name--><name>lower</name><x:Name>prefixed</x:Name><Name>right</Name>"
                           u"<Name>second</Name></Root>");
  BSTR value = nullptr;
  ReadString(d.root, u"Name", &value);
  EXPECT_EQ(Text(value), u"right");
  // The lookup compares the full tag name including the prefix, unlike ReadCDataChild, which
  // compares the name without it.
  ReadString(d.root, u"x:Name", &value);
  EXPECT_EQ(Text(value), u"prefixed");
  SysFreeString(value);
}

// ---------------------------------------------------------------------------------------------
// Booleans and integers

TEST(XmlUtilValues, BooleansAreTrueOnlyForTheWordTrue) {
  XmlDoc d = XmlDoc::New();
  WriteBool(d.root, u"Yes", true);
  WriteBool(d.root, u"No", false);
  XmlDoc back = d.Reparse();
  bool value = false;
  ReadBool(back.root, u"Yes", &value);
  EXPECT_TRUE(value);
  ReadBool(back.root, u"No", &value);
  EXPECT_FALSE(value);

  struct Case {
    const char16_t* markup;
    bool expected;
  };
  // Case is ignored but spaces are not trimmed, so " true" is false. "-1" is false here too,
  // although WriteVariant stores a true VT_BOOL as "-1"; the two Boolean text forms are not
  // interchangeable.
  for (const Case& c : {Case{u"<R><B>TRUE</B></R>", true}, Case{u"<R><B>True</B></R>", true},
                        Case{u"<R><B>1</B></R>", false}, Case{u"<R><B>-1</B></R>", false},
                        Case{u"<R><B> true</B></R>", false}, Case{u"<R><B/></R>", false}, Case{u"<R/>", false},
                        Case{u"<R><B xsi:nil=\"true\"/></R>", false}}) {
    XmlDoc p = XmlDoc::Parse(c.markup);
    // Preloaded with the opposite of the expected result, so an element that is missing, empty or
    // nil must make the reader store false explicitly.
    value = !c.expected;
    ReadBool(p.root, u"B", &value);
    EXPECT_EQ(value, c.expected) << Narrow(c.markup);
  }
}

TEST(XmlUtilValues, LongsRoundTripAndBadTextsRaiseWithoutTouchingTheValue) {
  XmlDoc d = XmlDoc::New();
  // The minimum is spelled as a subtraction because 2147483648 on its own does not fit a 32-bit
  // LONG before the minus sign is applied.
  const LONG values[] = {0, -1, 1, 2147483647, -2147483647 - 1, 123456};
  for (size_t i = 0; i < std::size(values); ++i) {
    // Builds a distinct element name from the index: 0 gives "La" and 4 gives "Le", which is why
    // the minimum is looked up as Le below.
    const std::u16string name = u"L" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    WriteLong(d.root, name.c_str(), values[i]);
  }
  EXPECT_NE(d.Xml().find(u"<La>0</La>"), std::u16string::npos);
  EXPECT_NE(d.Xml().find(u"<Le>-2147483648</Le>"), std::u16string::npos);
  XmlDoc back = d.Reparse();
  for (size_t i = 0; i < std::size(values); ++i) {
    const std::u16string name = u"L" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    LONG value = 99;
    ReadLong(back.root, name.c_str(), &value);
    EXPECT_EQ(value, values[i]);
  }
  LONG value = 99;
  ReadLong(back.root, u"Missing", &value);
  EXPECT_EQ(value, 0);

  XmlDoc bad = XmlDoc::Parse(u"<R><A>12a</A><B>2147483648</B></R>");
  // The two failures have different codes: "12a" is not a number, while 2147483648 is one but lies
  // one above the LONG maximum. In both cases the caller's 7 must survive, so the conversion has
  // to succeed before the output is assigned.
  value = 7;
  EXPECT_EQ(Raised([&] { ReadLong(bad.root, u"A", &value); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Raised([&] { ReadLong(bad.root, u"B", &value); }), DISP_E_OVERFLOW);
  EXPECT_EQ(value, 7);
}

// ---------------------------------------------------------------------------------------------
// VARIANTs

VARIANT Make(VARTYPE vt) {
  // Only the type tag is set after initialisation. The caller has to fill the union member that
  // matches vt before anything reads the value.
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

// One row of the round-trip table. The VARIANT is a plain struct without a destructor, so copying
// a row copies a BSTR pointer and not the string; the string must be cleared once, by whoever
// finishes with the table.
struct VariantCase {
  const char* what;
  VARIANT value;
  const char16_t* typeName;  // the VariantType attribute
  const char16_t* text;      // the element's text (NULL: none)
  // The type ReadVariant yields, which can differ from the written one: small and unsigned
  // integers come back as VT_I4, and floats as VT_R8.
  VARTYPE readType;
};

// Builds the table and hands ownership of the allocated BSTR to the caller, who must clear the
// values. The rows chain assignments with the comma operator, so v is fully set before add copies
// it.
std::vector<VariantCase> VariantCases() {
  std::vector<VariantCase> cases;
  auto add = [&](const char* what, VARIANT v, const char16_t* type, const char16_t* text, VARTYPE readType) {
    cases.push_back({what, v, type, text, readType});
  };
  VARIANT v = Make(VT_EMPTY);
  add("empty", v, u"Nothing", nullptr, VT_EMPTY);
  add("null", Make(VT_NULL), u"Null", nullptr, VT_NULL);
  v = Make(VT_UI1), v.bVal = 200, add("ui1", v, u"Integer", u"200", VT_I4);
  v = Make(VT_I1), v.cVal = -100, add("i1", v, u"Integer", u"-100", VT_I4);
  v = Make(VT_I2), v.iVal = -32768, add("i2", v, u"Integer", u"-32768", VT_I4);
  v = Make(VT_UI2), v.uiVal = 65535, add("ui2", v, u"Integer", u"65535", VT_I4);
  v = Make(VT_I4), v.lVal = -2147483647 - 1, add("i4", v, u"Integer", u"-2147483648", VT_I4);
  // 2147483647 is the largest unsigned value that still fits the signed Integer form. The next
  // row, 4000000000, exceeds it and is therefore expected as a Double.
  v = Make(VT_UI4), v.ulVal = 2147483647, add("ui4", v, u"Integer", u"2147483647", VT_I4);
  v = Make(VT_UI4), v.ulVal = 4000000000u, add("ui4 above the integer range", v, u"Double", u"4000000000", VT_R8);
  // Sixteen digits are expected because fifteen would not restore the same double; the round-trip
  // test compares doubles for exact equality.
  v = Make(VT_R8), v.dblVal = 1.0 / 3, add("r8 third", v, u"Double", u"0.3333333333333333", VT_R8);
  v = Make(VT_R8), v.dblVal = 0.1, add("r8 tenth", v, u"Double", u"0.1", VT_R8);
  v = Make(VT_R8), v.dblVal = -2.5e-300, add("r8 tiny", v, u"Double", u"-2.5E-300", VT_R8);
  v = Make(VT_R8), v.dblVal = 1.7976931348623157e308, add("r8 max", v, u"Double", u"1.7976931348623157E+308", VT_R8);
  v = Make(VT_R8), v.dblVal = 123456789012.5, add("r8 fixed", v, u"Double", u"123456789012.5", VT_R8);
  // This row and the next three pin the switch between plain and exponent notation: 1e-5 and 1e16
  // are still written out, while 1e-6 and 1e17 use an exponent with a sign and at least two
  // digits.
  v = Make(VT_R8), v.dblVal = 1e-5, add("r8 plain small", v, u"Double", u"0.00001", VT_R8);
  v = Make(VT_R8), v.dblVal = 1e-6, add("r8 exponent small", v, u"Double", u"1E-06", VT_R8);
  v = Make(VT_R8), v.dblVal = 1e16, add("r8 plain large", v, u"Double", u"10000000000000000", VT_R8);
  v = Make(VT_R8), v.dblVal = 1e17, add("r8 exponent large", v, u"Double", u"1E+17", VT_R8);
  // The digits must be chosen for float precision. Widening 0.1f to double first and printing that
  // would give about 0.10000000149 instead of "0.1".
  v = Make(VT_R4), v.fltVal = 0.1f, add("r4 tenth", v, u"Double", u"0.1", VT_R8);
  // 16777217 is 2^24 + 1, which a float cannot hold; the literal itself rounds to 16777216, so no
  // precision is lost in the writing.
  v = Make(VT_R4), v.fltVal = 16777217.0f, add("r4 large", v, u"Double", u"16777216", VT_R8);
  // A currency value is an integer scaled by 10000, so -1234567890123 stands for -123456789.0123.
  v = Make(VT_CY), v.cyVal.int64 = -1234567890123LL, add("currency", v, u"Currency", u"-123456789.0123", VT_CY);
  v = Make(VT_BOOL), v.boolVal = VARIANT_TRUE, add("true", v, u"Boolean", u"-1", VT_BOOL);
  v = Make(VT_BOOL), v.boolVal = VARIANT_FALSE, add("false", v, u"Boolean", u"0", VT_BOOL);
  v = Make(VT_BSTR), v.bstrVal = SysAllocString(u"t\u00EBxt & <more>"), add("string", v, u"String", u"t\u00EBxt & <more>", VT_BSTR);
  v = Make(VT_BSTR), v.bstrVal = nullptr, add("null string", v, u"String", nullptr, VT_BSTR);
  v = Make(VT_DECIMAL);
  VarDecFromStr(u"-79228162514264337593543950335", 2057, 0, &v.decVal);
  // DECIMAL overlays the whole VARIANT including the vt field, so storing decVal can overwrite the
  // tag. It has to be set again after the conversion, not before it.
  v.vt = VT_DECIMAL;
  add("decimal", v, u"Decimal", u"-79228162514264337593543950335", VT_DECIMAL);
  return cases;
}

TEST(XmlUtilVariants, EveryPersistedTypeIsWrittenWithItsNameAndReadBackAsItsReadType) {
  std::vector<VariantCase> cases = VariantCases();
  XmlDoc d = XmlDoc::New();
  for (size_t i = 0; i < cases.size(); ++i) {
    // Names run from "VA" upwards, one letter for each row. The table has 26 rows and ends exactly
    // at "VZ"; a further row would produce '[', which is not allowed in an XML name, so adding one
    // needs another naming scheme here and in the reading loop.
    const std::u16string name = u"V" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    WriteVariant(d.root, name.c_str(), cases[i].value, nullptr);
  }
  XmlDoc back = d.Reparse();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::u16string name = u"V" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    CComPtr<IXMLDOMElement> element = back.Child(name.c_str());
    ASSERT_TRUE(element);
    EXPECT_EQ(XmlDoc::Attribute(element, kVariantTypeAttribute), cases[i].typeName);
    CComBSTR text;
    element->get_text(&text);
    // A row without text is compared as an empty string, so the null string and the empty types
    // pass only if their elements hold no text.
    EXPECT_EQ(Text(text), cases[i].text != nullptr ? cases[i].text : u"");

    CComVariant read;
    ReadVariant(back.root, name.c_str(), &read, nullptr, nullptr);
    ASSERT_EQ(read.vt, cases[i].readType);
    const VARIANT& original = cases[i].value;
    switch (original.vt) {
      case VT_R4:
        // The value comes back as a double parsed from the short float text, so it may differ from
        // the widened original. Narrowing it again must give the identical float.
        EXPECT_EQ(static_cast<float>(read.dblVal), original.fltVal) << "reads back to the same float";
        break;
      case VT_R8:
        EXPECT_EQ(read.dblVal, original.dblVal) << "no digit is lost";
        break;
      case VT_BSTR:
        EXPECT_EQ(Text(read.bstrVal), Text(original.bstrVal));
        break;
      case VT_EMPTY:
      case VT_NULL:
        break;
      default: {
        CComVariant expected;
        // For the remaining types the original is converted to the read type by the platform and
        // compared with the result. A VT_UI1 of 200, for example, becomes a VT_I4 of 200 before
        // VarCmp runs.
        ASSERT_EQ(VariantChangeTypeEx(&expected, &original, 2057, 0, cases[i].readType), S_OK);
        EXPECT_EQ(VarCmp(&read, &expected, 2057, 0), VARCMP_EQ);
      }
    }
  }
  // The rows do not free their strings themselves, and the loop above still compares against them,
  // so clearing has to wait until it is done.
  for (VariantCase& c : cases) VariantClear(&c.value);
}

TEST(XmlUtilVariants, ReadersTakeTheFifteenDigitFormAndAnyCaseOfTheTypeName) {
  XmlDoc d = XmlDoc::Parse(
      u"<R><A VariantType=\"Double\">0.333333333333333</A><B VariantType=\"double\">1.5E+20</B>"
      u"<C VariantType=\"INTEGER\">42</C><D VariantType=\"DateTime\">2024-3-5T9:7:0.0</D>"
      u"<E xsi:type=\"DATETIME\">2024-3-5</E><F VariantType=\"Gizmo\">1</F><G VariantType=\"Integer\">x</G>"
      u"<H VariantType=\"String\"/><I VariantType=\"Double\">1e-5</I></R>");
  CComVariant v;
  ReadVariant(d.root, u"A", &v, nullptr, nullptr);
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_DOUBLE_EQ(v.dblVal, 0.333333333333333);
  ReadVariant(d.root, u"B", &v, nullptr, nullptr);
  EXPECT_EQ(v.dblVal, 1.5e20);
  ReadVariant(d.root, u"C", &v, nullptr, nullptr);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);
  ReadVariant(d.root, u"D", &v, nullptr, nullptr);
  EXPECT_EQ(v.vt, VT_DATE);
  // A date can be announced by xsi:type instead of VariantType, again without regard to case, and
  // the time part may be absent.
  ReadVariant(d.root, u"E", &v, nullptr, nullptr);
  EXPECT_EQ(v.vt, VT_DATE);
  // An unknown type name and a text that does not fit a known type are separate failures: "Gizmo"
  // gives E_UNEXPECTED, while "x" as an Integer gives a type mismatch.
  EXPECT_EQ(Raised([&] { ReadVariant(d.root, u"F", &v, nullptr, nullptr); }), E_UNEXPECTED);
  EXPECT_EQ(Raised([&] { ReadVariant(d.root, u"G", &v, nullptr, nullptr); }), DISP_E_TYPEMISMATCH);
  ReadVariant(d.root, u"H", &v, nullptr, nullptr);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(v.bstrVal), 0u);
  ReadVariant(d.root, u"I", &v, nullptr, nullptr);
  EXPECT_EQ(v.dblVal, 1e-5);
  // v still holds the double from the previous read, so VT_EMPTY shows that a missing element
  // resets the output.
  ReadVariant(d.root, u"Missing", &v, nullptr, nullptr);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(XmlUtilVariants, TypesWithoutANameRaiseUnexpected) {
  XmlDoc d = XmlDoc::New();
  VARIANT error = Make(VT_ERROR);
  VARIANT i8 = Make(VT_I8);
  VARIANT ui8 = Make(VT_UI8);
  VARIANT machine = Make(VT_INT);
  LONG target = 5;
  VARIANT byRef = Make(VT_I4 | VT_BYREF);
  byRef.plVal = &target;
  VARIANT array = Make(VT_ARRAY | VT_I4);
  array.parray = nullptr;
  // VT_INT and the 64-bit integers are refused although their values might fit an Integer. The
  // by-reference and array cases show that the whole vt is judged: an added flag stops VT_I4 from
  // being accepted.
  for (const VARIANT* v : {&error, &i8, &ui8, &machine, &byRef, &array}) {
    EXPECT_EQ(Raised([&] { WriteVariant(d.root, u"V", *v, nullptr); }), E_UNEXPECTED) << "vt " << v->vt;
  }
}

// NaN and the infinities are written as "NaN", "INF" and "-INF" and read back, so that an
// object holding one still loads from the document it was saved to.
TEST(XmlUtilVariants, NaNAndInfinitiesRoundTripThroughText) {
  struct Case {
    double value;
    const char16_t* text;
  };
  const Case cases[] = {{std::nan(""), u"NaN"}, {HUGE_VAL, u"INF"}, {-HUGE_VAL, u"-INF"}};
  for (const Case& c : cases) {
    VARIANT r8 = Make(VT_R8);
    r8.dblVal = c.value;
    VARIANT r4 = Make(VT_R4);
    // Narrowing to float keeps NaN and the infinities, so the same expected text serves both the
    // VT_R8 and the VT_R4 variant.
    r4.fltVal = static_cast<float>(c.value);
    for (const VARIANT* v : {&r8, &r4}) {
      SCOPED_TRACE(testing::Message() << "vt " << v->vt << " " << Narrow(c.text));
      XmlDoc d = XmlDoc::New();
      WriteVariant(d.root, u"V", *v, nullptr);
      XmlDoc back = d.Reparse();
      CComPtr<IXMLDOMElement> element = back.Child(u"V");
      EXPECT_EQ(XmlDoc::Attribute(element, kVariantTypeAttribute), u"Double");
      CComBSTR text;
      element->get_text(&text);
      EXPECT_EQ(Text(text), c.text);
      CComVariant read;
      EXPECT_EQ(Raised([&] { ReadVariant(back.root, u"V", &read, nullptr, nullptr); }), S_OK);
      ASSERT_EQ(read.vt, VT_R8);
      // NaN compares unequal to everything including itself, so it needs its own check instead of
      // EXPECT_EQ.
      if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(read.dblVal));
      } else {
        EXPECT_EQ(read.dblVal, c.value);
      }
    }
  }
  // The reader accepts more spellings than the writer produces, including other letter case and a
  // signed long form.
  for (const char16_t* other : {u"inf", u"+Infinity", u"nan"}) {
    XmlDoc d = XmlDoc::Parse(std::u16string(u"<R><V VariantType=\"Double\">") + other + u"</V></R>");
    CComVariant read;
    EXPECT_EQ(Raised([&] { ReadVariant(d.root, u"V", &read, nullptr, nullptr); }), S_OK) << Narrow(other);
    EXPECT_EQ(read.vt, VT_R8);
    EXPECT_FALSE(std::isfinite(read.dblVal));
  }
}

TEST(XmlUtilVariants, ObjectsAreNestedObjectElementsAndANullObjectOnlyTheType) {
  persistdom_test::TestNodeClass nodeClass;
  XmlDoc d = XmlDoc::New();
  CComPtr<ITestNode> node = CTestNode::Make(u"inner");
  VARIANT object = Make(VT_UNKNOWN);
  // The plain VARIANT borrows the pointer without adding a reference. node must outlive it, and
  // clearing the VARIANT would release a reference it does not own.
  object.punkVal = node;
  VARIANT none = Make(VT_DISPATCH);
  none.pdispVal = nullptr;
  WriteVariant(d.root, u"Object", object, nullptr);
  WriteVariant(d.root, u"None", none, nullptr);
  XmlDoc back = d.Reparse();
  CComPtr<IXMLDOMElement> element = back.Child(u"Object");
  // An object element carries two type marks: VariantType says that the value is an object, and
  // xsi:type names the class to create. A null object has only the first, which is how the reader
  // can tell them apart.
  EXPECT_EQ(XmlDoc::Attribute(element, kVariantTypeAttribute), u"Object");
  EXPECT_EQ(XmlDoc::Attribute(element, kXsiTypeAttribute), u"TalveroReports.TestNode");
  EXPECT_EQ(XmlDoc::Attribute(element, u"version"), u"2");
  EXPECT_EQ(XmlDoc::ChildCount(back.Child(u"None")), 0);
  EXPECT_FALSE(XmlDoc::HasAttribute(back.Child(u"None"), kXsiTypeAttribute));

  CComPtr<ISPersistXmlObjectFactory> factory = persistdom_test::CTestFactory::Make();
  CComVariant read;
  ReadVariant(back.root, u"Object", &read, factory, nullptr);
  ASSERT_EQ(read.vt, VT_UNKNOWN);
  CTestNode* loaded = CTestNode::Of(read.punkVal);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Text(loaded->name), u"inner");
  ReadVariant(back.root, u"None", &read, factory, nullptr);
  // The null object was written as VT_DISPATCH but comes back as VT_EMPTY, so the distinction
  // between a null object and no value does not survive.
  EXPECT_EQ(read.vt, VT_EMPTY);
}

// ---------------------------------------------------------------------------------------------
// Dates

DATE DateOf(int year, int month, int day, int hour, int minute, int second, int ms) {
  // Only the day goes through SystemTimeToVariantTime, which ignores milliseconds; the time of day
  // is computed below as a fraction of 86400000 ms.
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  const double fraction = (((hour * 60.0 + minute) * 60 + second) * 1000 + ms) / 86400000.0;
  // Before day zero, 1899-12-30, the whole part is negative while the fraction still counts
  // forward from midnight, so it must be subtracted. 1850-6-1 at 18:30:15.250 is day -18109 with
  // fraction 0.771, giving about -18109.771 and not -18108.229.
  return date >= 0 ? date + fraction : date - fraction;
}

TEST(XmlUtilDates, DatesAreWrittenInThePatternWithMillisecondsAndReadBack) {
  struct Case {
    DATE date;
    const char16_t* text;
  };
  // Fields are written without leading zeros, except the milliseconds, which have three digits.
  // The rows cover both ends of the DATE range, a negative date with a time, and one millisecond
  // after day zero.
  const Case cases[] = {
      {DateOf(2024, 3, 5, 9, 7, 0, 0), u"2024-3-5T9:7:0.000"},
      {DateOf(2024, 3, 5, 9, 7, 5, 123), u"2024-3-5T9:7:5.123"},
      {DateOf(1999, 12, 31, 23, 59, 59, 999), u"1999-12-31T23:59:59.999"},
      {DateOf(1850, 6, 1, 18, 30, 15, 250), u"1850-6-1T18:30:15.250"},
      {DateOf(1899, 12, 30, 0, 0, 0, 1), u"1899-12-30T0:0:0.001"},
      {DateOf(100, 1, 1, 0, 0, 0, 0), u"100-1-1T0:0:0.000"},
      {DateOf(9999, 12, 31, 23, 59, 59, 0), u"9999-12-31T23:59:59.000"},
  };
  XmlDoc d = XmlDoc::New();
  for (size_t i = 0; i < std::size(cases); ++i) {
    VARIANT v = Make(VT_DATE);
    v.date = cases[i].date;
    const std::u16string name = u"D" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    WriteVariant(d.root, name.c_str(), v, nullptr);
  }
  XmlDoc back = d.Reparse();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::u16string name = u"D" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    SCOPED_TRACE(Narrow(cases[i].text));
    CComPtr<IXMLDOMElement> element = back.Child(name.c_str());
    // Dates are marked with xsi:type alone, unlike the other variant types, which carry
    // VariantType. Code that looks only at VariantType would miss them.
    EXPECT_EQ(XmlDoc::Attribute(element, kXsiTypeAttribute), u"dateTime");
    EXPECT_FALSE(XmlDoc::HasAttribute(element, kVariantTypeAttribute));
    CComBSTR text;
    element->get_text(&text);
    EXPECT_EQ(Text(text), cases[i].text);
    CComVariant read;
    ReadVariant(back.root, name.c_str(), &read, nullptr, nullptr);
    ASSERT_EQ(read.vt, VT_DATE);
    // The tolerance is in days: 1e-9 is 86.4 microseconds, less than a tenth of the millisecond
    // step of the text, so an error of one millisecond still fails.
    EXPECT_NEAR(read.date, cases[i].date, 1e-9) << "within a microsecond";
  }
}

TEST(XmlUtilDates, MillisecondsRoundToTheNearestAndCarryIntoTheNextDay) {
  XmlDoc d = XmlDoc::New();
  VARIANT v = Make(VT_DATE);
  // 999 ms plus 0.6 ms rounds to 1000, which has to carry through seconds, minutes and hours into
  // the day. As 2024 is a leap year, the day after February 29 is March 1. Rounding the
  // milliseconds alone would leave an impossible fourth digit.
  v.date = DateOf(2024, 2, 29, 23, 59, 59, 999) + 0.0006 / 86400.0;  // 999.6 ms
  WriteVariant(d.root, u"D", v, nullptr);
  CComBSTR text;
  d.Child(u"D")->get_text(&text);
  EXPECT_EQ(Text(text), u"2024-3-1T0:0:0.000");
}

TEST(XmlUtilDates, MissingFieldsCountAsZeroAndImpossibleDatesRaise) {
  XmlDoc d = XmlDoc::Parse(
      u"<R><A xsi:type=\"dateTime\">2024-3-5</A><B xsi:type=\"dateTime\">2024-3-5T9</B>"
      u"<C xsi:type=\"dateTime\">2024-13-5T0:0:0.0</C><D xsi:type=\"dateTime\">2024-2-30</D>"
      u"<E xsi:type=\"dateTime\"/><F xsi:type=\"dateTime\">99999999999-1-1</F>"
      u"<G xsi:type=\"dateTime\">2024-3-5T9:7:0.1000</G><H xsi:type=\"dateTime\">garbage</H></R>");
  CComVariant v;
  ReadVariant(d.root, u"A", &v, nullptr, nullptr);
  EXPECT_EQ(v.date, DateOf(2024, 3, 5, 0, 0, 0, 0));
  ReadVariant(d.root, u"B", &v, nullptr, nullptr);
  EXPECT_NEAR(v.date, DateOf(2024, 3, 5, 9, 0, 0, 0), 1e-9);
  ReadVariant(d.root, u"E", &v, nullptr, nullptr);
  EXPECT_EQ(v.vt, VT_EMPTY) << "no text: no date";
  // C has month 13, F a year too large for 32 bits, H no number at all. G is refused although
  // .1000 as a decimal fraction would be a valid 100 ms: the last field is a millisecond count,
  // and 1000 is out of range.
  for (const char16_t* name : {u"C", u"F", u"G", u"H"}) {
    EXPECT_EQ(Raised([&] { ReadVariant(d.root, name, &v, nullptr, nullptr); }), DISP_E_TYPEMISMATCH)
        << Narrow(name);
  }
  // A day past the month's end runs into the next month, as the platform's dates do.
  ReadVariant(d.root, u"D", &v, nullptr, nullptr);
  // February 2024 has 29 days, so day 30 is one past the end and becomes March 1. The month gets
  // no such tolerance, as the refusal of month 13 shows.
  EXPECT_EQ(v.date, DateOf(2024, 3, 1, 0, 0, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// CDATA

TEST(XmlUtilCData, SectionsRoundTripWithMarkupAndLineBreaks) {
  XmlDoc d = XmlDoc::New();
  // The "&amp;" must come back as the same five characters, since a CDATA section does not expand
  // entities.
  CComBSTR text(u"<dataset a=\"1\">&amp; \u00FC\n line</dataset>");
  WriteCDataChild(d.root, u"Named", text);
  // A null name puts the section directly under the root instead of inside a child element. A null
  // text, as in the next call, writes no element whatever, unlike WriteString without a skip flag.
  WriteCDataChild(d.root, nullptr, text);
  WriteCDataChild(d.root, u"Nothing", nullptr);
  EXPECT_EQ(d.Child(u"Nothing"), nullptr);
  XmlDoc back = d.Reparse();
  BSTR read = nullptr;
  ReadCDataChild(back.root, u"Named", &read);
  EXPECT_EQ(Text(read), Text(text));
  ReadCDataChild(back.root, nullptr, &read);
  EXPECT_EQ(Text(read), Text(text));
  ReadCDataChild(back.root, u"Nothing", &read);
  EXPECT_EQ(read, nullptr);
}

TEST(XmlUtilCData, ReaderFindsTheElementByItsNameWithoutPrefixAndTheFirstSection) {
  XmlDoc d = XmlDoc::Parse(u"<R><x:Data>text<![CDATA[first]]><![CDATA[second]]></x:Data><Data>plain</Data>"
                           u"<Other><![CDATA[o]]></Other></R>");
  BSTR read = nullptr;
  // The prefixed x:Data comes first and matches, so its text node is passed over and the first of
  // its two sections is returned, not a joined text.
  ReadCDataChild(d.root, u"Data", &read);
  EXPECT_EQ(Text(read), u"first");
  ReadCDataChild(d.root, u"x:Data", &read);
  EXPECT_EQ(read, nullptr) << "the name is compared without its prefix";
  // Needs a document of its own, because in the first one x:Data would be found before the plain
  // Data element.
  XmlDoc plain = XmlDoc::Parse(u"<R><Data>plain</Data></R>");
  ReadCDataChild(plain.root, u"Data", &read);
  EXPECT_EQ(read, nullptr) << "text is not a CDATA section";
}

// ---------------------------------------------------------------------------------------------
// Containers

class StringList : public CXmlSerializableContainer {
 public:
  std::vector<CComBSTR> items;
  // Counts calls to Clear, so a test can see that the reader emptied the list even when there was
  // nothing to add afterwards.
  int clears = 0;
  size_t Count() override { return items.size(); }
  void Clear() override {
    ++clears;
    items.clear();
  }
  // Receives one item element at a time and reads that element's own value. Appending keeps the
  // order of the calls, and CComBSTR keeps a null item apart from an empty one.
  void ReadItem(IXMLDOMElement* item, ISPersistXmlContext*) override {
    CComBSTR text;
    ReadElementValue(item, &text);
    items.push_back(text);
  }
  void WriteItem(IXMLDOMElement* item, ISPersistXmlContext*, size_t index) override {
    // at throws for an index beyond the list, so a caller that runs past Count fails loudly
    // instead of reading stray memory.
    WriteElementValue(item, items.at(index));
  }
};

TEST(XmlUtilContainers, ItemsRoundTripInOrderWithOrWithoutAContainerElement) {
  StringList list;
  list.items = {CComBSTR(u"one"), CComBSTR(), CComBSTR(u""), CComBSTR(u"f\u00FCnf")};
  XmlDoc d = XmlDoc::New();
  // The same list is written in two layouts: inside a Strings element, and loose under the root.
  // The loose items need a distinct tag name because they share the root with Strings and Nothing,
  // which the reader must pass over.
  WriteContainer(d.root, u"Strings", u"String", list, nullptr);
  WriteContainer(d.root, nullptr, u"Loose", list, nullptr);
  StringList empty;
  WriteContainer(d.root, u"Nothing", u"String", empty, nullptr);
  EXPECT_NE(d.Child(u"Nothing"), nullptr) << "an empty container still writes its element";
  XmlDoc back = d.Reparse();
  // The cast gives both entries the type const char16_t*; a bare nullptr would have another type,
  // and the element type of the braced list could not be deduced.
  for (const char16_t* container : {u"Strings", static_cast<const char16_t*>(nullptr)}) {
    StringList read;
    // The stale entry must disappear before reading, otherwise the list would have five items and
    // start with the wrong one.
    read.items.push_back(CComBSTR(u"stale"));
    ReadContainer(back.root, container, container != nullptr ? u"String" : u"Loose", read, nullptr);
    ASSERT_EQ(read.items.size(), 4u);
    EXPECT_EQ(Text(read.items[0]), u"one");
    EXPECT_EQ(read.items[1].m_str, nullptr) << "a NULL item stays NULL";
    EXPECT_NE(read.items[2].m_str, nullptr);
    EXPECT_EQ(Text(read.items[3]), u"f\u00FCnf");
  }
}

TEST(XmlUtilContainers, AMissingContainerLeavesTheListEmptyAndOtherItemsAreIgnored) {
  XmlDoc d = XmlDoc::Parse(u"<R><Strings><String>a</String><Other>x</Other>t<String>b</String></Strings></R>");
  StringList read;
  read.items.push_back(CComBSTR(u"stale"));
  // The stale entry has to go even though there is no container to read from, so clearing cannot
  // depend on finding the element.
  ReadContainer(d.root, u"Missing", u"String", read, nullptr);
  EXPECT_TRUE(read.items.empty());
  EXPECT_GE(read.clears, 1);
  ReadContainer(d.root, u"Strings", u"String", read, nullptr);
  // The Other element and the loose text "t" between the items do not count, so "b" lands at index
  // 1.
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(Text(read.items[1]), u"b");
}

// ---------------------------------------------------------------------------------------------
// Documents and parse errors

TEST(XmlUtilDocuments, TheApartmentOfTheThreadChoosesTheKindOfDocument) {
  CComPtr<IXMLDOMDocument> document;
  // COM apartments belong to threads, so each case runs on a new thread whose state the test
  // controls, without touching the test runner's own.
  std::thread([&] {
    // A thread without COM: a free-threaded document, and the thread is left as it was.
    CreateDomDocument(&document);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    // The qualifier is looked at only when the call did not report an uninitialised thread. An
    // implicit MTA is accepted too: the thread can be counted into one that exists elsewhere in
    // the process without having joined COM itself.
    EXPECT_TRUE(hr == CO_E_NOTINITIALIZED || qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA);
  }).join();
  ASSERT_TRUE(document);
  EXPECT_EQ(DomDocumentChoice(true), 4);
  // Each flag is preset to the opposite of the expected value, so a getter that stores nothing is
  // noticed. New documents are expected to keep white space and not to validate while parsing.
  VARIANT_BOOL flag = VARIANT_FALSE;
  document->get_preserveWhiteSpace(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  document->get_validateOnParse(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // The pointer must be empty before its address is handed to CreateDomDocument again, since the
  // out parameter overwrites it.
  document.Release();

  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CreateDomDocument(&document);
    // Has to come before CoUninitialize: an object made in this apartment must be released while
    // the apartment still exists.
    document.Release();
    CoUninitialize();
  }).join();
  EXPECT_EQ(DomDocumentChoice(false), 4) << "the apartment-model kind was made on the apartment thread";
}

TEST(XmlUtilDocuments, ParseErrorsOfMalformedTruncatedAndHostileDocumentsAreRaised) {
  // The two DOCTYPE documents are well-formed XML, yet loading them must fail, so declaring an
  // entity is enough for a refusal even when its expansion is tiny. The others break the grammar
  // itself, among them an empty text, a duplicate attribute and a second root.
  const char16_t* documents[] = {
      u"<a><b></a>",
      u"<a><b>",
      u"",
      u"<a>&undefined;</a>",
      u"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
      u"<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;\">]><a>&lol2;</a>",
      u"<a b=\"1\" b=\"2\"/>",
      u"<a>&#1;</a>",
      u"<a/><b/>",
  };
  for (const char16_t* markup : documents) {
    SCOPED_TRACE(Narrow(markup));
    CComPtr<IXMLDOMDocument> document;
    CreateDomDocument(&document);
    VARIANT_BOOL ok = VARIANT_TRUE;
    CComBSTR text(markup);
    document->loadXML(text, &ok);
    ASSERT_EQ(ok, VARIANT_FALSE);
    CComPtr<IXMLDOMParseError> error;
    document->get_parseError(&error);
    // These values are taken straight from the DOM first, so the raised error is compared with
    // what the parser reported and no wording or position is fixed in the test.
    LONG code = 0;
    LONG line = 0;
    LONG position = 0;
    CComBSTR reason;
    error->get_errorCode(&code);
    error->get_line(&line);
    error->get_linepos(&position);
    error->get_reason(&reason);
    try {
      ThrowDomParseError(document);
      ADD_FAILURE() << "nothing raised";
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), static_cast<HRESULT>(code));
      EXPECT_TRUE(FAILED(e.Error()));
      const std::u16string description = Text(e.Description());
      std::string lineText = "(" + std::to_string(line) + ", " + std::to_string(position) + "): ";
      EXPECT_NE(Narrow(description.c_str()).find(lineText), std::string::npos) << Narrow(description.c_str());
      EXPECT_NE(description.find(Text(reason)), std::u16string::npos);
      EXPECT_EQ(Text(e.Source()), u"msxmldom");
    }
  }
}

TEST(XmlUtilDocuments, TheParseErrorOfAFileNamesTheFile) {
  // A writable array is required because mkstemp replaces the X characters in place; path holds
  // the real file name only after that call.
  char path[] = "/tmp/quodex-xmlutil-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char bad[] = "<a>\n<b>\n</a>";
  ASSERT_EQ(write(fd, bad, sizeof bad - 1), static_cast<ssize_t>(sizeof bad - 1));
  close(fd);
  CComPtr<IXMLDOMDocument> document;
  CreateDomDocument(&document);
  std::u16string wide(path, path + std::strlen(path));
  CComVariant source(wide.c_str());
  VARIANT_BOOL ok = VARIANT_TRUE;
  document->load(source, &ok);
  // The file is removed ahead of the ASSERT, since a failed ASSERT leaves the test at once and
  // would leave the file behind.
  unlink(path);
  ASSERT_EQ(ok, VARIANT_FALSE);
  try {
    ThrowDomParseError(document);
    ADD_FAILURE() << "nothing raised";
  } catch (const _com_error& e) {
    const std::u16string description = Text(e.Description());
    EXPECT_EQ(description.rfind(wide, 0), 0u) << Narrow(description.c_str());
    EXPECT_NE(description.find(u" (3, "), std::u16string::npos) << Narrow(description.c_str());
  }
}

TEST(XmlUtilDocuments, ADocumentWithoutAParseErrorStillRaisesAFailure) {
  CComPtr<IXMLDOMDocument> document;
  CreateDomDocument(&document);
  // Nothing was loaded, so there is no parser code to pass on. The function must still raise, and
  // with a failing HRESULT, because callers use it to leave the normal path.
  EXPECT_EQ(Raised([&] { ThrowDomParseError(document); }), E_FAIL);
}

}  // namespace
