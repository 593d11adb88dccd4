// Round trips of the streaming road through real XML text: the host writer writes an object's
// document, the host reader reads it into a new object through the factory. One table of
// cases covers every serializer kind and the edge cases that matter; the reader's path rules,
// conversions and failures follow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/saxattributesview.h"
#include "test_stream_support.h"
#include "xmldom/xmldom.h"

using quodex::host::SaxReader;
using saxtest::CSaxTestObject;
using streamtest::TestFactory;

namespace {

// Sends CSaxTestObject through the host's writer and reader and compares its members and the XML
// text between the two. Through makes one round trip, and the table in Cases supplies the steps
// that fill a source and check the object read from its text. StreamReaderTest feeds hand-written
// documents to one reader and one object, which keep their state between the reads of a test, so a
// test sets a member again wherever an earlier read would blur the result. Text turns a NULL BSTR
// into an empty string, so a comparison made through it cannot tell the two apart.
std::u16string Text(const CComBSTR& text) { return text.m_str != nullptr ? std::u16string(text.m_str) : u""; }

// fill runs on a newly made source, and check gets the object read from its text together with
// that text. The name is more than a label: the test searches it for "without a word" to leave out
// the second write, so renaming that case changes what is checked.
struct RoundTrip {
  const char* name;
  std::function<void(CSaxTestObject&)> fill;
  std::function<void(const CSaxTestObject&, const std::string& xml)> check;
};

class StreamRoundTripTest : public ::testing::Test {
 protected:
  // Writes the object, reads the text into a new object (the target, prepared by prepare) and
  // returns it; the text goes to xml.
  CComPtr<IUnknown> Through(CSaxTestObject* source, std::string& xml,
                            const std::function<void(CSaxTestObject&)>& prepare = nullptr) {
    xml = streamtest::Write(source->GetUnknown());
    CSaxTestObject* target = nullptr;
    CComPtr<IUnknown> held = CSaxTestObject::Make(&target);
    // Runs before the read, so a caller can give the target values that show whether the reader
    // replaced a member or left it alone.
    if (prepare) prepare(*target);
    SaxReader reader(factory_);
    const HRESULT hr = reader.Read(xml, streamtest::HandlerOf(held));
    // EXPECT is needed here because gtest's ASSERT macros cannot be used in a function that
    // returns a value. After a failed read the caller still gets the target, filled as far as the
    // read came.
    EXPECT_EQ(hr, S_OK) << reader.ErrorDescription() << "\n" << xml;
    return held;
  }

  // Through makes a new reader from this member on each call, so a test that needs its own factory
  // must replace it before calling Through.
  CComPtr<ISPersistXmlObjectFactory> factory_ = TestFactory::Make();
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. The test that runs it prepares each target with a direction and with flags, which some
// checks rely on.
const std::vector<RoundTrip>& Cases() {
  static const std::vector<RoundTrip> cases = {
      {"signed integers at their limits",
       [](CSaxTestObject& o) {
         // Each value is the lowest its width can hold, so losing the sign or some of the width on
         // the way would change it.
         o.m_byte = -128;
         o.m_short = -32768;
         o.m_long = std::numeric_limits<int>::min();
       },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(o.m_byte, -128);
         EXPECT_EQ(o.m_short, -32768);
         EXPECT_EQ(o.m_long, std::numeric_limits<int>::min());
         EXPECT_NE(xml.find("<Long>-2147483648</Long>"), std::string::npos);
       }},
      {"unsigned integers at their limits",
       [](CSaxTestObject& o) {
         // Each value has all bits of its width set. Taken for a signed number of the same width
         // it would turn into -1.
         o.m_ubyte = 255;
         o.m_ushort = 65535;
         o.m_ulong = 4294967295u;
       },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(o.m_ubyte, 255);
         EXPECT_EQ(o.m_ushort, 65535);
         EXPECT_EQ(o.m_ulong, 4294967295u);
         EXPECT_NE(xml.find("<ULong>4294967295</ULong>"), std::string::npos);
       }},
      {"a double with no short decimal form", [](CSaxTestObject& o) { o.m_double = 0.1 + 0.2; },
       [](const CSaxTestObject& o, const std::string& xml) {
         // Exact equality is intended. The 17 digits in the text lead back to the very same
         // double, while a shortened 0.3 would read as a different one.
         EXPECT_EQ(o.m_double, 0.1 + 0.2);
         EXPECT_NE(xml.find("<Double>0.30000000000000004</Double>"), std::string::npos);
       }},
      {"a huge double", [](CSaxTestObject& o) { o.m_double = -1.7976931348623157e308; },
       [](const CSaxTestObject& o, const std::string&) { EXPECT_EQ(o.m_double, -1.7976931348623157e308); }},
      {"the smallest subnormal double", [](CSaxTestObject& o) { o.m_double = 5e-324; },
       [](const CSaxTestObject& o, const std::string&) { EXPECT_EQ(o.m_double, 5e-324); }},
      {"negative zero", [](CSaxTestObject& o) { o.m_double = -0.0; },
       [](const CSaxTestObject& o, const std::string&) { EXPECT_TRUE(o.m_double == 0 && std::signbit(o.m_double)); }},
      {"not a number", [](CSaxTestObject& o) { o.m_double = std::numeric_limits<double>::quiet_NaN(); },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_TRUE(std::isnan(o.m_double));
         EXPECT_NE(xml.find("<Double>NaN</Double>"), std::string::npos);
       }},
      {"minus infinity", [](CSaxTestObject& o) { o.m_double = -std::numeric_limits<double>::infinity(); },
       [](const CSaxTestObject& o, const std::string&) { EXPECT_EQ(o.m_double, -std::numeric_limits<double>::infinity()); }},
      {"booleans of three sizes set",
       [](CSaxTestObject& o) {
         o.m_bool = true;
         o.m_bool4 = 42;
         o.m_vbool = 1;
       },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_TRUE(o.m_bool);
         // Bool4 travels as the word true, so the 42 is not kept and comes back as 1. In the same
         // way the VARIANT_BOOL set to 1 comes back as VARIANT_TRUE, which is -1.
         EXPECT_EQ(o.m_bool4, 1);
         EXPECT_EQ(o.m_vbool, VARIANT_TRUE);
         EXPECT_NE(xml.find("<Bool4>true</Bool4>"), std::string::npos);
       }},
      {"a text with markup, quotes, line ends and blanks",
       [](CSaxTestObject& o) { o.m_name = u"  a<b>&c \"d\" 'e'\r\nf\tg  "; },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(Text(o.m_name), u"  a<b>&c \"d\" 'e'\r\nf\tg  ");
         EXPECT_NE(xml.find("a&lt;b&gt;&amp;c"), std::string::npos);
         // An XML parser turns a raw carriage return followed by a line feed into one line feed,
         // so without the reference the text would come back one character short.
         EXPECT_NE(xml.find("&#13;"), std::string::npos) << "a carriage return survives as a reference";
       }},
      {"a text beyond ASCII, with a character outside the basic plane",
       [](CSaxTestObject& o) { o.m_name = u"Gr\u00FC\u00DFe \u20AC \U0001F600"; },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(Text(o.m_name), u"Gr\u00FC\u00DFe \u20AC \U0001F600");
         // The literal is split before the "e" because a hex escape takes in as many hex digits as
         // follow it, and \x9Fe would be a single escape. The last character is a surrogate pair
         // in UTF-16 and has to become one sequence of four bytes, not two of three.
         EXPECT_NE(xml.find("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"), std::string::npos) << "UTF-8";
       }},
      {"a NULL text reads as empty", [](CSaxTestObject& o) { o.m_name.Empty(); },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(o.m_name.Length(), 0u);
         EXPECT_NE(xml.find("<Name/>"), std::string::npos);
       }},
      {"a chained member in its place", [](CSaxTestObject& o) { o.m_levelName = u"level"; },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(Text(o.m_levelName), u"level");
         // The tags on both sides are part of the search, so the test also fixes the order: the
         // chained member stands after Double and before Bool.
         EXPECT_NE(xml.find("</Double><LevelName>level</LevelName><Bool>"), std::string::npos);
       }},
      {"a password is scrambled in the text", [](CSaxTestObject& o) { o.m_password = u"s\u00E9cret pass"; },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(Text(o.m_password), u"s\u00E9cret pass");
         // Looks for the ASCII part of the password alone, so the plain text would be found no
         // matter how the accented letter was encoded.
         EXPECT_EQ(xml.find("cret pass"), std::string::npos);
         EXPECT_NE(xml.find("<Password EncrAlgo=\"KP8-EncryptPasswordDB\">z"), std::string::npos);
       }},
      {"an empty password is an element without text", [](CSaxTestObject& o) { o.m_password = u""; },
       [](const CSaxTestObject& o, const std::string& xml) {
         // An empty password comes back as a NULL BSTR, which is stricter than the check for an
         // empty name, where the length alone counts.
         EXPECT_EQ(o.m_password.m_str, nullptr);
         EXPECT_NE(xml.find("<Password EncrAlgo=\"KP8-EncryptPasswordDB\"/>"), std::string::npos);
       }},
      {"an enum by its word", [](CSaxTestObject& o) { o.m_direction = tvSortDirectionBottomNPercentage; },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(o.m_direction, tvSortDirectionBottomNPercentage);
         EXPECT_NE(xml.find("<Direction>BottomNPercentage</Direction>"), std::string::npos);
       }},
      {"an enum value without a word is written empty and leaves the reader's member",
       [](CSaxTestObject& o) { o.m_direction = static_cast<TvSortDirectionEnum>(2); },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(o.m_direction, tvSortDirectionDescendingOrder);  // as the target held it
         EXPECT_NE(xml.find("<Direction/>"), std::string::npos);
       }},
      {"a flag set by its words", [](CSaxTestObject& o) { o.m_options = 1 | 4 | 256 | 0x40000; },
       [](const CSaxTestObject& o, const std::string& xml) {
         // The three flags with words add up to 261. The target starts with 3, so this also shows
         // that the reader replaces the old flags: merging them in would give 263.
         EXPECT_EQ(o.m_options, 1 | 4 | 256) << "bits without a word are dropped";
         EXPECT_NE(xml.find("<Options>HasSideEffects, DependsOnSummaryField, DependentOnCurrentFieldValue</Options>"),
                   std::string::npos);
       }},
      {"an empty flag set reads as 0", [](CSaxTestObject& o) { o.m_options = 0; },
       [](const CSaxTestObject& o, const std::string&) { EXPECT_EQ(o.m_options, 0); }},
      {"vectors of integers, texts and VARIANTs",
       [](CSaxTestObject& o) {
         o.m_numbers = {7, -8, 0};
         o.m_texts = {CComBSTR(u"a"), CComBSTR(), CComBSTR(u" b ")};
         o.m_values = {CComVariant(5), CComVariant(u"five"), CComVariant()};
       },
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_EQ(o.m_numbers, (std::vector<int>{7, -8, 0}));
         ASSERT_EQ(o.m_texts.size(), 3u);
         EXPECT_EQ(Text(o.m_texts[0]), u"a");
         // A NULL text inside a vector is not left out. It keeps its place and comes back empty,
         // so the items after it do not move up.
         EXPECT_EQ(o.m_texts[1].Length(), 0u);
         EXPECT_EQ(Text(o.m_texts[2]), u" b ");
         ASSERT_EQ(o.m_values.size(), 3u);
         EXPECT_EQ(o.m_values[0].vt, VT_I4);
         EXPECT_EQ(o.m_values[1].vt, VT_BSTR);
         EXPECT_EQ(o.m_values[2].vt, VT_EMPTY);
         EXPECT_NE(xml.find("<Numbers><Number>7</Number><Number>-8</Number><Number>0</Number></Numbers>"),
                   std::string::npos);
         EXPECT_NE(xml.find("<Values VariantType=\"Integer\">5</Values><Values VariantType=\"String\">five</Values>"),
                   std::string::npos)
             << "a vector without a container name writes its items in place";
       }},
      {"empty vectors still write their container", [](CSaxTestObject&) {},
       [](const CSaxTestObject& o, const std::string& xml) {
         EXPECT_TRUE(o.m_numbers.empty());
         // The empty container is written as a start tag and an end tag, unlike an empty Name,
         // which is written as a single tag.
         EXPECT_NE(xml.find("<Numbers></Numbers>"), std::string::npos);
       }},
      {"maps of each kind",
       [](CSaxTestObject& o) {
         // The keys go in as b and then a, but the text checked below lists a first: the writer
         // follows the order of the map, not that of insertion.
         o.m_map[CComBSTR(u"b")] = CComVariant(2.5);
         o.m_map[CComBSTR(u"a")] = CComVariant(u"x");
         o.m_bag[CComBSTR(u"Colour")] = CComVariant(u"red");
         o.m_bag[CComBSTR(u"size")] = CComVariant(3);
         // An empty text is a key like others here, and a NULL text a value like others. Both
         // entries have to survive, hence the size of 2.
         o.m_labels[CComBSTR(u"")] = CComBSTR(u"empty key");
         o.m_labels[CComBSTR(u"k")] = CComBSTR();
       },
       [](const CSaxTestObject& o, const std::string& xml) {
         ASSERT_EQ(o.m_map.size(), 2u);
         EXPECT_EQ(o.m_map.at(CComBSTR(u"b")).dblVal, 2.5);
         EXPECT_EQ(Text(CComBSTR(o.m_map.at(CComBSTR(u"a")).bstrVal)), u"x");
         ASSERT_EQ(o.m_bag.size(), 2u);
         // The entry is stored as Colour and looked up as COLOUR, so the bag compares its keys
         // without regard to case, while the text keeps the spelling it was given.
         EXPECT_EQ(o.m_bag.at(CComBSTR(u"COLOUR")).vt, VT_BSTR);
         ASSERT_EQ(o.m_labels.size(), 2u);
         EXPECT_EQ(Text(o.m_labels.at(CComBSTR(u""))), u"empty key");
         EXPECT_EQ(o.m_labels.at(CComBSTR(u"k")).Length(), 0u);
         EXPECT_NE(xml.find("<Map><Pair><Key>a</Key><Value VariantType=\"String\">x</Value></Pair><Pair><Key>b</Key>"),
                   std::string::npos);
         EXPECT_NE(xml.find("<Property><Name>Colour</Name>"), std::string::npos);
       }},
  };
  return cases;
}

TEST_F(StreamRoundTripTest, EverySerializerKindComesBackThroughText) {
  for (const RoundTrip& c : Cases()) {
    SCOPED_TRACE(c.name);
    CSaxTestObject* source = nullptr;
    CComPtr<IUnknown> held = CSaxTestObject::Make(&source);
    c.fill(*source);
    std::string xml;
    CComPtr<IUnknown> read = Through(source, xml, [](CSaxTestObject& target) {
      // Both members start out different from what the cases expect of a successful read. The
      // empty flag set can then show that 0 was really stored over the 3, and the enum without a
      // word that the old direction stayed.
      target.m_direction = tvSortDirectionDescendingOrder;
      target.m_options = 3;
    });
    c.check(*CSaxTestObject::From(read), xml);
    // Written again, the object read gives the same text (nothing lost or added on the way),
    // but for the enum whose value had no word: the reader kept its own value.
    if (std::string(c.name).find("without a word") == std::string::npos) {
      EXPECT_EQ(streamtest::Write(read), xml);
    }
  }
}

TEST_F(StreamRoundTripTest, VariantsOfEveryPersistedTypeKeepTheirValues) {
  DECIMAL decimal{};
  VARIANT decimalVariant;
  VariantInit(&decimalVariant);
  // The number has 23 digits, more than a double can hold, so a detour through a double on the way
  // would show.
  ASSERT_EQ(VarDecFromStr(u"-12345678901234567890.125", 2057, 0, &decimal), S_OK);
  decimalVariant.decVal = decimal;  // the DECIMAL covers the type field: set the type after it
  decimalVariant.vt = VT_DECIMAL;
  CY cy{};
  // A CY counts ten-thousandths, so this value uses all four of its decimals.
  cy.int64 = 123456;  // 12.3456
  SYSTEMTIME when{2024, 3, 0, 5, 9, 7, 0, 0};
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&when, &date));
  // A DATE counts days, and a day has 86,400,000 milliseconds. The text expected for it,
  // 2024-3-5T9:7:0.123, pads just the milliseconds, not the other fields.
  date += 123.0 / 86400000.0;  // 123 milliseconds
  CComVariant byteValue(static_cast<BYTE>(200));
  // text is a fragment to find in the document, and readType is the type the value must have after
  // reading, which may be wider than the one written. Before the base date a DATE's fraction still
  // counts forward within its day: -1.25 is one day back, 29 December 1899, plus a quarter of a
  // day, so 6:00. Taking off 5 more milliseconds therefore gives a time 5 milliseconds later.
  struct Case {
    const char* name;
    CComVariant value;
    VARTYPE readType;
    const char* text;
  } cases[] = {
      {"empty", CComVariant(), VT_EMPTY, "<Variant VariantType=\"Nothing\"/>"},
      {"null", [] { CComVariant v; v.vt = VT_NULL; return v; }(), VT_NULL, "<Variant VariantType=\"Null\"/>"},
      {"a byte comes back as a long", byteValue, VT_I4, "<Variant VariantType=\"Integer\">200</Variant>"},
      {"a short", CComVariant(static_cast<short>(-300)), VT_I4, ">-300<"},
      {"an unsigned long beyond a long's range comes back as a double",
       CComVariant(static_cast<ULONG>(4000000000U)), VT_R8, "<Variant VariantType=\"Double\">4000000000</Variant>"},
      {"a float comes back as a double", CComVariant(0.5f), VT_R8, ">0.5<"},
      {"a double", CComVariant(-2.25), VT_R8, "<Variant VariantType=\"Double\">-2.25</Variant>"},
      {"currency", CComVariant(cy), VT_CY, "<Variant VariantType=\"Currency\">12.3456</Variant>"},
      {"decimal", CComVariant(decimalVariant), VT_DECIMAL, ">-12345678901234567890.125<"},
      {"a boolean", CComVariant(true), VT_BOOL, "<Variant VariantType=\"Boolean\">-1</Variant>"},
      {"a text", CComVariant(u"a & b"), VT_BSTR, "<Variant VariantType=\"String\">a &amp; b</Variant>"},
      {"an empty text", CComVariant(u""), VT_BSTR, "<Variant VariantType=\"String\"/>"},
      {"a date keeps its milliseconds", CComVariant(date, VT_DATE), VT_DATE,
       "<Variant xsi:type=\"dateTime\">2024-3-5T9:7:0.123</Variant>"},
      {"a date before the base date", CComVariant(-1.25, VT_DATE), VT_DATE, ">1899-12-29T6:0:0.000<"},
      {"milliseconds have three digits", CComVariant(-1.25 - 5.0 / 86400000, VT_DATE), VT_DATE,
       ">1899-12-29T6:0:0.005<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSaxTestObject* source = nullptr;
    CComPtr<IUnknown> held = CSaxTestObject::Make(&source);
    source->m_variant = c.value;
    std::string xml;
    CComPtr<IUnknown> read = Through(source, xml);
    const CComVariant& back = CSaxTestObject::From(read)->m_variant;
    EXPECT_NE(xml.find(c.text), std::string::npos) << xml;
    ASSERT_EQ(back.vt, c.readType);
    CComVariant expected;
    // The source value is converted to the type expected after reading, so that a short of -300
    // can be compared with the long that came back.
    ASSERT_EQ(VariantChangeType(&expected, &c.value, 0, c.readType), S_OK);
    if (c.readType == VT_DATE) {
      // The tolerance of 1e-9 days is just under a tenth of a millisecond. It lets rounding pass,
      // but a date that is off by one millisecond still fails.
      EXPECT_NEAR(back.date, expected.date, 1e-9);
    } else if (c.readType != VT_EMPTY && c.readType != VT_NULL) {
      // Empty and null VARIANTs hold no value to compare, so the check of the type above settles
      // them. The cast is needed because VarCmp takes pointers that are not const.
      EXPECT_EQ(VarCmp(const_cast<CComVariant*>(&back), &expected, 0, 0), VARCMP_EQ);
    }
  }
}

TEST_F(StreamRoundTripTest, VariantsRefuseTypesThatHaveNoTextForm) {
  CSaxTestObject* source = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&source);
  source->m_variant = CComVariant(static_cast<long long>(1) << 40);  // VT_I8
  std::string xml;
  EXPECT_EQ(quodex::host::SerializeToXml(u"Root", streamtest::SerializableOf(held), &xml), E_UNEXPECTED);
  // The type and the pointer below are set by hand, past the checks of CComVariant, so the VARIANT
  // has to be emptied first.
  source->m_variant.Clear();
  source->m_variant.vt = VT_UNKNOWN;
  // Detach hands the one reference over to the VARIANT, which releases it when it is cleared or
  // destroyed.
  source->m_variant.punkVal = streamtest::TestFactory::Make().Detach();  // no ITVXmlSerialize
  EXPECT_EQ(quodex::host::SerializeToXml(u"Root", streamtest::SerializableOf(held), &xml), E_UNEXPECTED);
}

TEST_F(StreamRoundTripTest, NestedObjectsAreMadeByTheFactoryAndReadFromTheirOwnElements) {
  CSaxTestObject* parent = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&parent);
  CSaxTestObject* child = nullptr;
  parent->m_child = CSaxTestObject::Make(&child);
  CSaxTestObject* grandchild = nullptr;
  child->m_child = CSaxTestObject::Make(&grandchild);
  parent->m_name = u"parent";
  parent->m_long = 1;
  child->m_name = u"child";
  child->m_long = 2;
  child->m_numbers = {20, 21};
  grandchild->m_name = u"grandchild";
  CSaxTestObject* item = nullptr;
  // The second item is NULL on purpose: it has to keep its place in the vector although there is
  // no object to write.
  parent->m_children = {CSaxTestObject::Make(&item), nullptr};
  item->m_name = u"item";
  parent->m_variant.vt = VT_UNKNOWN;
  CSaxTestObject* inVariant = nullptr;
  parent->m_variant.punkVal = CSaxTestObject::Make(&inVariant).Detach();
  inVariant->m_name = u"in a variant";
  CSaxTestObject* inMap = nullptr;
  parent->m_objects[CComBSTR(u"key")] = CSaxTestObject::Make(&inMap);
  inMap->m_name = u"in a map";

  TestFactory* factory = nullptr;
  // Replaced before Through, which gives it to its reader. The plain pointer stays usable because
  // factory_ holds the object.
  factory_ = TestFactory::Make(&factory);
  std::string xml;
  CComPtr<IUnknown> read = Through(parent, xml);
  EXPECT_NE(xml.find("<Child xsi:type=\"TalveroReports.SaxTestObject\" version=\"2\">"), std::string::npos) << xml;
  // The five are the child, the grandchild, the item, the object in the VARIANT and the one in the
  // map. The root is made by Through without the factory, and the NULL item asks for no object.
  EXPECT_EQ(factory->calls, 5);
  EXPECT_EQ(factory->lastVersion, u"2");

  CSaxTestObject* back = CSaxTestObject::From(read);
  EXPECT_EQ(Text(back->m_name), u"parent");
  EXPECT_EQ(back->m_long, 1) << "the parent's members are not overwritten by the child's";
  CSaxTestObject* backChild = CSaxTestObject::From(back->m_child);
  ASSERT_NE(backChild, nullptr);
  // A different object with the same contents: the child was built anew from the text, not handed
  // over as a pointer.
  EXPECT_NE(backChild, child);
  EXPECT_EQ(Text(backChild->m_name), u"child");
  EXPECT_EQ(backChild->m_long, 2);
  EXPECT_EQ(backChild->m_numbers, (std::vector<int>{20, 21}));
  CSaxTestObject* backGrandchild = CSaxTestObject::From(backChild->m_child);
  ASSERT_NE(backGrandchild, nullptr);
  EXPECT_EQ(Text(backGrandchild->m_name), u"grandchild");
  // The chain ends here. The grandchild had no child, and reading must not make up one.
  EXPECT_EQ(backGrandchild->m_child.p, nullptr);
  ASSERT_EQ(back->m_children.size(), 2u);
  EXPECT_EQ(Text(CSaxTestObject::From(back->m_children[0])->m_name), u"item");
  EXPECT_EQ(back->m_children[1].p, nullptr) << "a NULL item stays a NULL item";
  ASSERT_EQ(back->m_variant.vt, VT_UNKNOWN);
  EXPECT_EQ(Text(CSaxTestObject::From(back->m_variant.punkVal)->m_name), u"in a variant");
  EXPECT_EQ(Text(CSaxTestObject::From(back->m_objects.at(CComBSTR(u"key")))->m_name), u"in a map");
  EXPECT_EQ(streamtest::Write(read), xml);
}

TEST_F(StreamRoundTripTest, ReadObjectMakesTheRootFromItsType) {
  CSaxTestObject* source = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&source);
  source->m_name = u"root";
  const std::string xml = streamtest::Write(held);
  SaxReader reader(factory_);
  CComPtr<ITVXmlSerialize> read;
  ASSERT_EQ(reader.ReadObject(xml, IID_ITVXmlSerialize, reinterpret_cast<void**>(&read)), S_OK);
  EXPECT_EQ(Text(CSaxTestObject::From(read)->m_name), u"root");

  CComPtr<IUnknown> none;
  EXPECT_EQ(reader.ReadObject(std::string_view("<Root/>"), IID_IUnknown, reinterpret_cast<void**>(&none)), E_UNEXPECTED)
      << "a document element without a type";
  EXPECT_EQ(reader.ReadObject(std::string_view("<Root xsi:type=\"TalveroReports.Other\"/>"), IID_IUnknown,
                              reinterpret_cast<void**>(&none)),
            CLASS_E_CLASSNOTAVAILABLE)
      << "the factory's code";
  // Neither failure may leave a pointer behind for the caller to release.
  EXPECT_EQ(none.p, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The reader on hand-written documents.

class StreamReaderTest : public ::testing::Test {
 protected:
  // object_ is a plain pointer into the object that held_ keeps alive, so held_ must not be
  // replaced while object_ is in use.
  void SetUp() override { held_ = CSaxTestObject::Make(&object_); }
  HRESULT Read(std::string_view xml) { return reader_.Read(xml, streamtest::HandlerOf(held_)); }

  CSaxTestObject* object_ = nullptr;
  CComPtr<IUnknown> held_;
  // The same reader serves all reads of a test, including those that come after a refused
  // document.
  SaxReader reader_{TestFactory::Make()};
};

TEST_F(StreamReaderTest, UnknownElementsAreSkippedWithEverythingInThem) {
  object_->m_long = 5;
  object_->m_numbers = {1};
  // Long and Name appear below other elements on purpose. A handler that matched bare names
  // instead of whole paths would set the long to 99 or the name to "no". Inside Property the name
  // is the key of the bag's entry, and the unknown Other beside it must not disturb that entry.
  ASSERT_EQ(Read("<Root><Unknown a=\"1\"><Long>99</Long><Deeper><Name>no</Name></Deeper></Unknown>"
                 "<Property><Other>x</Other><Name>n</Name><Value VariantType=\"Integer\">3</Value></Property>"
                 "<Name>yes</Name><Numbers><Junk>1</Junk><Number>2</Number></Numbers></Root>"),
            S_OK)
      << reader_.ErrorDescription();
  EXPECT_EQ(object_->m_long, 5) << "not present: kept";
  EXPECT_EQ(Text(object_->m_name), u"yes");
  EXPECT_EQ(object_->m_numbers, std::vector<int>{2}) << "the root's start emptied the vector";
  ASSERT_EQ(object_->m_bag.size(), 1u);
  EXPECT_EQ(object_->m_bag.begin()->second.lVal, 3);
}

// Elements are matched after their prefix is dropped. Attributes differ: they are found under
// their name with the prefix, as the last test of this group shows.
TEST_F(StreamReaderTest, PrefixedNamesReachTheHandlerAsLocalNames) {
  ASSERT_EQ(Read("<q:Root xmlns:q=\"urn:x\"><q:Name>local</q:Name></q:Root>"), S_OK);
  EXPECT_EQ(Text(object_->m_name), u"local");
}

TEST_F(StreamReaderTest, NumbersAndBooleansIgnoreSurroundingBlanksAndTextsKeepThem) {
  ASSERT_EQ(Read("<Root><Long> -12 </Long><ULong>\n7\n</ULong><Double> 2.5e3 </Double><Bool> TRUE </Bool>"
                 "<VBool>0</VBool><Name> spaced </Name><Byte>300</Byte></Root>"),
            S_OK)
      << reader_.ErrorDescription();
  EXPECT_EQ(object_->m_long, -12);
  EXPECT_EQ(object_->m_ulong, 7u);
  EXPECT_EQ(object_->m_double, 2500);
  EXPECT_TRUE(object_->m_bool);
  EXPECT_EQ(object_->m_vbool, VARIANT_FALSE);
  EXPECT_EQ(Text(object_->m_name), u" spaced ");
  // 300 is 256 + 44, so 44 is left. The byte is cut without an error, whereas a number too large
  // for a long stops the read, as the next test shows.
  EXPECT_EQ(object_->m_byte, 44) << "a byte keeps the low 8 bits of the number";
}

TEST_F(StreamReaderTest, TextsThatDoNotReadAsTheirValueStopTheReadAndLeaveTheMember) {
  // A text that is no number at all is a type mismatch, while a number past the range is an
  // overflow: 2147483648 is one more than a long holds. A negative text for an unsigned long
  // counts as a mismatch, not as an overflow. The date fails because of its month 13.
  struct Case {
    const char* xml;
    HRESULT expected;
  } cases[] = {
      {"<Root><Long>12a</Long></Root>", DISP_E_TYPEMISMATCH},
      {"<Root><Long></Long></Root>", DISP_E_TYPEMISMATCH},
      {"<Root><Long>2147483648</Long></Root>", DISP_E_OVERFLOW},
      {"<Root><ULong>-1</ULong></Root>", DISP_E_TYPEMISMATCH},
      {"<Root><Double>1,5</Double></Root>", DISP_E_TYPEMISMATCH},
      {"<Root><Bool>yes</Bool></Root>", DISP_E_TYPEMISMATCH},
      {"<Root><Variant VariantType=\"Bogus\">1</Variant></Root>", E_UNEXPECTED},
      {"<Root><Variant VariantType=\"Integer\">x</Variant></Root>", DISP_E_TYPEMISMATCH},
      {"<Root><Variant xsi:type=\"dateTime\">2024-13-1</Variant></Root>", DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    // The object is shared by all the cases, so each one starts again from known values. A member
    // that no longer holds them was touched by the failed read.
    object_->m_long = 77;
    object_->m_ulong = 77;
    object_->m_double = 77;
    object_->m_bool = false;
    object_->m_variant = 77;
    EXPECT_EQ(Read(c.xml), c.expected) << c.xml;
    EXPECT_EQ(object_->m_long, 77) << c.xml;
    EXPECT_EQ(object_->m_ulong, 77u) << c.xml;
    EXPECT_EQ(object_->m_double, 77) << c.xml;
    EXPECT_FALSE(object_->m_bool) << c.xml;
    EXPECT_EQ(object_->m_variant.lVal, 77) << c.xml;
    EXPECT_EQ(reader_.ErrorLine(), 1u) << c.xml;
    EXPECT_FALSE(reader_.ErrorDescription().empty());
  }
}

TEST_F(StreamReaderTest, NestedObjectsTheFactoryCannotMakeStopTheRead) {
  // A nested object whose type the factory does not make stops the read with the factory's code.
  EXPECT_EQ(Read("<Root><Child xsi:type=\"TalveroReports.Unknown\"/></Root>"), CLASS_E_CLASSNOTAVAILABLE);
  // A NULL object (no type) is delivered as NULL; its content is not read.
  object_->m_child = CSaxTestObject::Make();
  // The member held an object before this read, so the null pointer afterwards shows that the NULL
  // was delivered and the element not just passed over.
  EXPECT_EQ(Read("<Root><Child><Name>ignored</Name></Child></Root>"), S_OK);
  EXPECT_EQ(object_->m_child.p, nullptr);
}

TEST(StreamReaderFactory, AFactoryThatSucceedsWithoutAnObjectStopsTheRead) {
  // A caller's factory that reports success but hands out no object.
  class ATL_NO_VTABLE EmptyFactory : public CComObjectRootEx<CComMultiThreadModel>, public ISPersistXmlObjectFactory {
   public:
    BEGIN_COM_MAP(EmptyFactory)
      COM_INTERFACE_ENTRY(ISPersistXmlObjectFactory)
    END_COM_MAP()
    STDMETHOD(CreateObject)(BSTR, BSTR, REFIID, void** ppObject) override {
      // The pointer is cleared and success reported, so a reader that trusted the code alone would
      // go on with a null object.
      if (ppObject != nullptr) *ppObject = nullptr;
      return S_OK;
    }
  };
  CComObject<EmptyFactory>* created = nullptr;
  ASSERT_EQ(CComObject<EmptyFactory>::CreateInstance(&created), S_OK);
  // CreateInstance hands out the object with a reference count of zero, so a smart pointer has to
  // take hold of it before others use it.
  CComPtr<ISPersistXmlObjectFactory> factory(created);
  SaxReader reader(factory);

  CSaxTestObject* object = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&object);
  object->m_child = CSaxTestObject::Make();
  EXPECT_EQ(reader.Read(std::string_view("<Root><Child xsi:type=\"TalveroReports.SaxTestObject\"/></Root>"),
                        streamtest::HandlerOf(held)),
            E_NOINTERFACE);
  // The child was set before the read. Had the reader passed the factory's null on, the member
  // would be empty now.
  EXPECT_NE(object->m_child.p, nullptr) << "nothing was delivered";

  CComPtr<IUnknown> none;
  EXPECT_EQ(reader.ReadObject(std::string_view("<Root xsi:type=\"TalveroReports.SaxTestObject\"/>"), IID_IUnknown,
                              reinterpret_cast<void**>(&none)),
            E_NOINTERFACE);
  EXPECT_EQ(none.p, nullptr);
}

TEST_F(StreamReaderTest, MalformedAndHostileDocumentsAreRefused) {
  // The two DOCTYPE cases end with the same code, whether the declarations are inside the document
  // or named by a file. &#1; is well formed as a reference, but XML 1.0 does not allow the
  // character it stands for.
  struct Case {
    const char* xml;
    HRESULT expected;
  } cases[] = {
      {"<Root><Name>x</Root>", XMLDOM_E_TAG_MISMATCH},
      {"<Root><Name>x", XMLDOM_E_UNEXPECTED_EOF},
      {"", XMLDOM_E_NO_ROOT},
      {"<Root/><Root/>", XMLDOM_E_MULTIPLE_ROOTS},
      {"<Root a=\"1\" a=\"2\"/>", XMLDOM_E_DUPLICATE_ATTRIBUTE},
      {"<Root><Name>&bogus;</Name></Root>", XMLDOM_E_UNDEFINED_ENTITY},
      {"<!DOCTYPE Root [<!ENTITY e \"boom\">]><Root><Name>&e;</Name></Root>", XMLDOM_E_DTD_PROHIBITED},
      {"<!DOCTYPE Root SYSTEM \"file:///etc/passwd\"><Root/>", XMLDOM_E_DTD_PROHIBITED},
      {"<Root><Name>&#1;</Name></Root>", XMLDOM_E_BAD_REFERENCE},
  };
  for (const Case& c : cases) {
    // In the first two documents the text of Name is cut off before its end tag. The member still
    // holds "kept" afterwards, so a value is delivered when its element ends, not as its
    // characters come in.
    object_->m_name = u"kept";
    EXPECT_EQ(Read(c.xml), c.expected) << c.xml << ": " << reader_.ErrorDescription();
    EXPECT_EQ(Text(object_->m_name), u"kept") << c.xml;
  }
  EXPECT_EQ(reader_.Read(std::string_view("<Root/>"), nullptr), E_INVALIDARG);
}

// Every encoding the document road reads is read here too; the ones it refuses are refused.
TEST_F(StreamReaderTest, DocumentsInOtherEncodingsReadAsOnTheDocumentRoad) {
  struct Case {
    const char* encoding;
    // The cases use bytes whose meaning depends on the encoding: \x80 is the euro sign in
    // windows-1252 but a control character in ISO-8859-1, so reading one as the other would show.
    std::string text;  // the name's bytes in that encoding
    std::u16string expected;
  } cases[] = {
      {"windows-1252", "\x80 caf\xE9", u"\u20AC caf\u00E9"},
      {"ISO-8859-2", "\xB1\xE6", u"\u0105\u0107"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
      {"ISO-8859-1", "\xE9", u"\u00E9"},
  };
  for (const auto& c : cases) {
    // The declaration is plain ASCII, so it can be read before the encoding it names is in use.
    // The bytes of the name are added as they stand.
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                      "\"?><Root><Name>" + c.text + "</Name></Root>";
    EXPECT_EQ(Read(xml), S_OK) << c.encoding << ": " << reader_.ErrorDescription();
    EXPECT_EQ(Text(object_->m_name), c.expected) << c.encoding;
  }
  // UTF-7 is a real encoding, yet it is refused with the same code as a name that does not exist.
  for (const char* refused : {"UTF-7", "no-such-encoding"}) {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + refused + "\"?><Root/>";
    EXPECT_EQ(Read(xml), XMLDOM_E_UNSUPPORTED_ENCODING) << refused;
  }
}

// The limit counts the document element's object, as the writer's does: what one road writes
// the other reads, and one object more is refused by both.
TEST_F(StreamReaderTest, ObjectsNestedBeyondTheLimitAreRefused) {
  // children leaves out the root, which counts as an object too. One less than the limit therefore
  // makes exactly as many objects as the limit allows, and the second case makes one more.
  struct Case {
    int children;
    HRESULT expected;
  } cases[] = {{quodex::host::kMaxReadObjectDepth - 1, S_OK},
               {quodex::host::kMaxReadObjectDepth, quodex::host::QUODEX_E_NESTING_TOO_DEEP}};
  for (const auto& c : cases) {
    std::string deep;
    // The start tags all come first and the end tags after them, so each child lies inside the one
    // before it instead of beside it.
    for (int i = 0; i < c.children; ++i) deep += "<Child xsi:type=\"TalveroReports.SaxTestObject\">";
    for (int i = 0; i < c.children; ++i) deep += "</Child>";
    EXPECT_EQ(Read("<Root>" + deep + "</Root>"), c.expected) << c.children;
  }
  // Fixes the number behind the name. The table above compares with the same constant and would
  // not notice if its value changed.
  EXPECT_EQ(quodex::host::QUODEX_E_NESTING_TOO_DEEP, static_cast<HRESULT>(0x8004D820));
}

TEST_F(StreamReaderTest, AttributesAreOfferedByQualifiedName) {
  // A handler that looks at the attributes of each start event.
  class ATL_NO_VTABLE Probe : public CComObjectRootEx<CComMultiThreadModel>, public ITVSAXEventHandler {
   public:
    BEGIN_COM_MAP(Probe)
      COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    END_COM_MAP()
    STDMETHOD(StartElement)(LPCOLESTR path, ITVSAXAttributes* attributes, LONG* code) override {
      *code = 0;
      seen.push_back(std::u16string(path));
      // Takes the name with or without its prefix, so the attributes are examined in either case.
      // The list of paths checked later then shows which form the reader passes.
      if (std::u16string(path) == u"s:Schema" || std::u16string(path) == u"Schema") {
        CComBSTR value;
        named = attributes->GetValue(u"rs:name", &value);
        namedValue = value.m_str != nullptr ? std::u16string(value.m_str) : u"(null)";
        CComBSTR none;
        // The attribute is written as rs:name, so asking for the local name alone must find
        // nothing: S_FALSE and a NULL text, not an error.
        missing = attributes->GetValue(u"name", &none);
        missingNull = none.m_str == nullptr;
        attributes->GetLength(&count);
        CComBSTR qname;
        // Positions count from 0, so 1 is the second and last attribute of the element, and 2 is
        // the first position out of range.
        attributes->GetQName(1, &qname);
        secondName = qname.m_str != nullptr ? std::u16string(qname.m_str) : u"";
        badIndex = attributes->GetQName(2, &qname);
        kept = attributes;  // a handler may keep the list
      }
      return S_OK;
    }
    STDMETHOD(EndElement)(LPCOLESTR) override { return S_OK; }
    STDMETHOD(ReservedEvent)(void*) override { return E_NOTIMPL; }
    STDMETHOD(ObjectValue)(LPCOLESTR, IUnknown*) override { return S_OK; }
    STDMETHOD(StringValue)(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHOD(LongValue)(LPCOLESTR, LONG) override { return S_OK; }
    STDMETHOD(ULongValue)(LPCOLESTR, ULONG) override { return S_OK; }
    STDMETHOD(DoubleValue)(LPCOLESTR, DOUBLE) override { return S_OK; }
    STDMETHOD(VariantValue)(LPCOLESTR, VARIANT) override { return S_OK; }
    STDMETHOD(BoolValue)(LPCOLESTR, VARIANT_BOOL) override { return S_OK; }

    std::vector<std::u16string> seen;
    // Each result starts out with a value the checks reject, so the test cannot pass if the
    // handler never gets to the Schema element.
    HRESULT named = E_FAIL, missing = E_FAIL, badIndex = S_OK;
    std::u16string namedValue, secondName;
    bool missingNull = false;
    LONG count = 0;
    CComPtr<ITVSAXAttributes> kept;
  };
  CComObject<Probe>* probe = nullptr;
  ASSERT_EQ(CComObject<Probe>::CreateInstance(&probe), S_OK);
  CComPtr<ITVSAXEventHandler> held(probe);
  ASSERT_EQ(reader_.Read(std::string_view("<xml xmlns:s=\"urn:s\" xmlns:rs=\"urn:rs\"><s:Schema rs:name=\"a &amp; b\" "
                                          "id=\"1\"><s:Inner x=\"2\"/></s:Schema></xml>"),
                         held),
            S_OK);
  // The document element has the empty path and its own name is in none of the paths. Those below
  // it are local names joined by slashes.
  EXPECT_EQ(probe->seen, (std::vector<std::u16string>{u"", u"Schema", u"Schema/Inner"}));
  EXPECT_EQ(probe->named, S_OK);
  // The handler gets the decoded text, with the reference in the document already resolved to an
  // ampersand.
  EXPECT_EQ(probe->namedValue, u"a & b");
  EXPECT_EQ(probe->missing, S_FALSE);
  EXPECT_TRUE(probe->missingNull);
  EXPECT_EQ(probe->count, 2);
  EXPECT_EQ(probe->secondName, u"id");
  EXPECT_EQ(probe->badIndex, E_INVALIDARG);
  // The list the handler kept still holds its element's attributes after later elements.
  CComBSTR value;
  ASSERT_EQ(probe->kept->GetValue(u"id", &value), S_OK);
  EXPECT_EQ(std::u16string(value), u"1");
  // So does its view, measured and as terminated texts.
  CComQIPtr<ITVSAXAttributesView> view(probe->kept);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->AttributeCount(), 2u);
  std::string_view name, text;
  view->AttributeAt(0, &name, &text);
  EXPECT_EQ(name, "rs:name");
  EXPECT_EQ(text, "a & b");
  const char* terminatedName = nullptr;
  const char* terminatedText = nullptr;
  // The same attributes again, this time as texts that end with a zero, for callers that take no
  // length.
  view->AttributeTextsAt(1, &terminatedName, &terminatedText);
  EXPECT_STREQ(terminatedName, "id");
  EXPECT_STREQ(terminatedText, "1");
}

}  // namespace
