// The value classes and the value list through real XML on both roads: every persisted VARIANT
// type in every value class, the list's flag, and bound texts the tag map does not know.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_values_support.h"

using namespace valuetest;
using quodex::test::QuodexServerTest;

namespace {

// Writes values and value lists to XML and loads them back on two roads, through a DOM document
// and through a SAX stream, then compares the result with the original. PersistedValues supplies
// the VARIANTs, ValuesHolding puts one into the classes that hold VARIANTs, and ExpectRoundTrips
// sends each holder down both roads. The document road fills an object the caller has created,
// while StreamRead hands back the one it read. Other tests look for exact elements in the written
// XML or load handwritten XML to reach states and texts a plain round trip would not show.
class ValuePersistTest : public QuodexServerTest {
 protected:
  // One value of every type the XML roads carry.
  std::vector<std::pair<const char*, CComVariant>> PersistedValues() {
    CComPtr<IVDMExpressionValue> nested = Create<IVDMExpressionValue>(CLSID_ExpressionValue);
    EXPECT_EQ(nested->put_Expression(CComBSTR(u"{T.F} > 1")), S_OK);
    // The numbers are chosen to expose a wrong type or lost digits. 200, 60000 and 4000000000
    // exceed the signed range of their width, so reading them as signed would give other values. A
    // third has no finite decimal form, and the DECIMAL has 29 digits, more than a double can
    // hold. The first string contains markup characters, which must be escaped.
    return {
        {"empty", CComVariant()},
        {"null", Null()},
        {"I1", Typed(VT_I1, -5)},
        {"UI1", Typed(VT_UI1, 200)},
        {"I2", Typed(VT_I2, -300)},
        {"UI2", Typed(VT_UI2, 60000)},
        {"I4", Typed(VT_I4, -2000000000)},
        {"UI4", Typed(VT_UI4, 4000000000u)},
        {"R4", Typed(VT_R4, 0.75f)},
        {"R8", Typed(VT_R8, -1.0 / 3.0)},
        {"CY", Typed(VT_CY, 123456789)},
        {"DATE", Typed(VT_DATE, MakeDate(2004, 5, 9, 14, 30, 5))},
        {"BSTR", Str(u"a <b> & \"c\" \u00E9")},
        {"empty BSTR", Str(u"")},
        {"BOOL", Typed(VT_BOOL, true)},
        {"DECIMAL", Decimal(u"-79228162514264337593543950.335")},
        {"object", Object(nested)},
    };
  }

  // Every value class, with the value in each of its VARIANTs.
  std::vector<CComPtr<IVDMValue>> ValuesHolding(const VARIANT& value) {
    CComPtr<IVDMConstantValue> constant = Create<IVDMConstantValue>(CLSID_ConstantValue);
    EXPECT_EQ(constant->put_Value(value), S_OK);
    CComPtr<IVDMParameterFieldDiscreteValue> discrete =
        Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
    // The description has markup characters of its own, so escaping is tested beside the value in
    // each round trip of this class.
    EXPECT_EQ(discrete->put_Description(CComBSTR(u"Described & <quoted>")), S_OK);
    EXPECT_EQ(discrete->put_Value(value), S_OK);
    CComPtr<IVDMParameterFieldRangeValue> range = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
    // Different bound types at the two ends, so that a road that swapped them would be noticed.
    EXPECT_EQ(range->put_LowerBoundType(tvRangeValueBoundTypeExclusive), S_OK);
    EXPECT_EQ(range->put_UpperBoundType(tvRangeValueBoundTypeInclusive), S_OK);
    EXPECT_EQ(range->put_BeginValue(value), S_OK);
    EXPECT_EQ(range->put_EndValue(value), S_OK);
    // The expression value is not among the holders; its text has a separate test below.
    return {CComPtr<IVDMValue>(constant), CComPtr<IVDMValue>(discrete), CComPtr<IVDMValue>(range)};
  }

  // A new object of the class of like.
  CComPtr<IVDMValue> Fresh(IVDMValue* like) {
    CComBSTR name;
    // The class name also serves as the ProgID, which leads to the concrete class although the
    // caller has no more than an IVDMValue. The class must match, since values of different
    // classes never compare as equal.
    like->get_ClassName(&name);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(name, &clsid), S_OK);
    return Create<IVDMValue>(clsid);
  }

  // Both roads; the value read back must equal the original.
  void ExpectRoundTrips(IVDMValue* value, const std::string& what) {
    CComBSTR name;
    value->get_ClassName(&name);
    const std::string label = what + " in " + Narrow(Text(name));
    for (LONG flags : {0, 1}) {
      // A new object for each pass, so that a member the load failed to set cannot be hidden by
      // one left from the pass before.
      CComPtr<IVDMValue> loaded = Fresh(value);
      const std::u16string xml = DomRoundTrip(value, loaded, flags);
      EXPECT_TRUE(AreEqual<IVDMValue>(loaded, value)) << label << ", document road, flags " << flags << "\n"
                                                      << Narrow(xml);
    }
    const std::string xml = StreamWrite(value);
    CComPtr<IVDMValue> read = StreamRead<IVDMValue>(xml);
    // A failed ASSERT leaves this helper but not the test that called it, so the remaining values
    // are still tried.
    ASSERT_TRUE(read) << label;
    EXPECT_TRUE(AreEqual<IVDMValue>(read, value)) << label << ", streaming road\n" << xml;
  }
};

TEST_F(ValuePersistTest, EveryValueClassCarriesEveryPersistedType) {
  for (const auto& [what, value] : PersistedValues()) {
    // With 17 values and 3 holders this makes 51 objects, each sent twice through a document and
    // once through the stream. The range carries the value at both ends.
    for (const CComPtr<IVDMValue>& holder : ValuesHolding(value)) ExpectRoundTrips(holder, what);
  }
}

TEST_F(ValuePersistTest, A64BitIntegerIsRefusedOnBothRoads) {
  CComPtr<IVDMConstantValue> constant = Create<IVDMConstantValue>(CLSID_ConstantValue);
  // The setter accepts the 64-bit integer; the refusal comes when the constant is saved.
  EXPECT_EQ(constant->put_Value(Typed(VT_I8, 1)), S_OK);
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  CComPtr<IXMLDOMElement> root;
  // Save writes into an existing element, so one is created first. ASSERT stops here, because
  // without it the error checked below would say nothing about the type.
  ASSERT_EQ(doc->createElement(CComBSTR(u"Root"), &root), S_OK);
  EXPECT_EQ(CComQIPtr<ISPersistXml>(constant)->Save(root, 0, nullptr), E_UNEXPECTED);
  std::string xml;
  EXPECT_EQ(quodex::host::SerializeToXml(u"Root", CComQIPtr<ITVXmlSerialize>(constant), &xml), E_UNEXPECTED);
}

TEST_F(ValuePersistTest, ExpressionsAndDescriptionsKeepTheirText) {
  // The texts are ones XML easily alters. Spaces at the ends are lost if whitespace is trimmed,
  // and a parser turns a literal CR LF into a single LF, so the carriage return survives only if
  // the writer escapes it.
  for (const OLECHAR* text : {u"", u"  {T.Name} = \"O'Neil\" & <x>  ", u"line\r\nbreak"}) {
    CComPtr<IVDMExpressionValue> expression = Create<IVDMExpressionValue>(CLSID_ExpressionValue);
    EXPECT_EQ(expression->put_Expression(CComBSTR(text)), S_OK);
    ExpectRoundTrips(expression, Narrow(text));
    CComPtr<IVDMParameterFieldDiscreteValue> discrete =
        Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
    EXPECT_EQ(discrete->put_Description(CComBSTR(text)), S_OK);
    ExpectRoundTrips(discrete, Narrow(text));
  }
}

TEST_F(ValuePersistTest, TheDocumentHasTheVersionAndOneElementPerMember) {
  CComPtr<IVDMParameterFieldRangeValue> range = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
  // Only the lower bound and the beginning are set. The untouched upper bound must still be
  // written, as Unbounded.
  EXPECT_EQ(range->put_LowerBoundType(tvRangeValueBoundTypeInclusive), S_OK);
  EXPECT_EQ(range->put_BeginValue(Typed(VT_I4, 1)), S_OK);
  CComPtr<IVDMParameterFieldRangeValue> loaded = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
  const std::u16string xml = DomRoundTrip(range, loaded, 0);
  EXPECT_NE(xml.find(u"version=\"2\""), std::u16string::npos) << Narrow(xml);
  // Searched as one string, so the two elements must stand side by side, lower before upper, with
  // no whitespace between them.
  EXPECT_NE(xml.find(u"<LowerBound>Inclusive</LowerBound><UpperBound>Unbounded</UpperBound>"), std::u16string::npos)
      << Narrow(xml);
  EXPECT_NE(xml.find(u"<BeginValue VariantType=\"Integer\">1</BeginValue>"), std::u16string::npos) << Narrow(xml);

  // The stream has to use the same element names and bound texts in the same order as the
  // document.
  const std::string stream = StreamWrite(range);
  EXPECT_NE(stream.find("<LowerBound>Inclusive</LowerBound><UpperBound>Unbounded</UpperBound>"), std::string::npos)
      << stream;
}

TEST_F(ValuePersistTest, AListWithItsFlagTravelsBothRoads) {
  CComPtr<IVDMValues> list = Create<IVDMValues>(CLSID_Values);
  // Together with the calls below the list gets one item of each value class: a constant made by
  // Add from a plain number, a range, a discrete value and an expression. Each must come back as
  // its own class.
  EXPECT_EQ(list->Add(Typed(VT_I4, 5)), S_OK);
  EXPECT_EQ(list->AddRangeValue(Str(u"a"), tvRangeValueBoundTypeInclusive, Str(u"m"), tvRangeValueBoundTypeExclusive),
            S_OK);
  CComPtr<IVDMParameterFieldDiscreteValue> discrete =
      Create<IVDMParameterFieldDiscreteValue>(CLSID_ParameterFieldDiscreteValue);
  EXPECT_EQ(discrete->put_Description(CComBSTR(u"Ten")), S_OK);
  EXPECT_EQ(discrete->put_Value(Typed(VT_R8, 10.5)), S_OK);
  EXPECT_EQ(list->Add(Object(discrete)), S_OK);
  CComPtr<IVDMExpressionValue> expression = Create<IVDMExpressionValue>(CLSID_ExpressionValue);
  EXPECT_EQ(expression->put_Expression(CComBSTR(u"CurrentDate")), S_OK);
  EXPECT_EQ(list->Add(Object(expression)), S_OK);

  // The pass without the flag has to come first, as setting the flag removes the four items. The
  // second pass goes on with the two objects that the local pointers still hold.
  for (bool isNoValue : {false, true}) {
    if (isNoValue) {
      // Items inserted after the flag was set: saved and loaded with it.
      EXPECT_EQ(list->put_IsNoValue(VARIANT_TRUE), S_OK);
      EXPECT_EQ(list->Insert(0, discrete), S_OK);
      EXPECT_EQ(list->Insert(1, expression), S_OK);
    }
    for (LONG flags : {0, 1}) {
      CComPtr<IVDMValues> loaded = Create<IVDMValues>(CLSID_Values);
      const std::u16string xml = DomRoundTrip(list, loaded, flags);
      // Equality needs the same flag and the same items. Unlike Clone and CopyTo, which leave a
      // flagged target empty, saving and loading keep the items next to the flag.
      EXPECT_TRUE(AreEqual<IVDMValues>(loaded, list)) << "flags " << flags << "\n" << Narrow(xml);
    }
    const std::string xml = StreamWrite(list);
    CComPtr<IVDMValues> read = StreamRead<IVDMValues>(xml);
    ASSERT_TRUE(read);
    EXPECT_TRUE(AreEqual<IVDMValues>(read, list)) << xml;
  }
}

TEST_F(ValuePersistTest, AFlaggedListOfTwoItemsLoadsAsSuch) {
  // The flag stands after the items. A loader that set it as put_IsNoValue does would empty the
  // list it has just filled, and the count below would be 0 instead of 2.
  const std::u16string dom =
      u"<Values version=\"2\">"
      u"<Value xsi:type=\"TalveroReports.ConstantValue\" version=\"2\"><Value VariantType=\"Integer\">5</Value></Value>"
      u"<Value xsi:type=\"TalveroReports.ExpressionValue\" version=\"2\"><Expression>x</Expression></Value>"
      u"<IsNoValue>TRUE</IsNoValue></Values>";
  // The same list for the stream, with the flag written in small letters; the document above has
  // it in capitals, and both must be read as true.
  const std::string stream =
      "<Values xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"TalveroReports.Values\" "
      "version=\"2\"><Value xsi:type=\"TalveroReports.ConstantValue\" version=\"2\"><Value VariantType=\"Integer\">5"
      "</Value></Value><Value xsi:type=\"TalveroReports.ExpressionValue\" version=\"2\"><Expression>x</Expression>"
      "</Value><IsNoValue>true</IsNoValue></Values>";
  CComPtr<IVDMValues> fromDom = Create<IVDMValues>(CLSID_Values);
  ASSERT_EQ(DomLoad(fromDom, dom), S_OK);
  CComPtr<IVDMValues> fromStream = StreamRead<IVDMValues>(stream);
  ASSERT_TRUE(fromStream);
  for (IVDMValues* list : {fromDom.p, fromStream.p}) {
    LONG count = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(list->get_IsNoValue(&flag), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // The second item is read by its text: x without quotes is what an expression gives, whereas a
    // constant holding the string would give it quoted.
    CComPtr<IVDMValue> second;
    EXPECT_EQ(list->get_Item(1, &second), S_OK);
    CComBSTR text;
    EXPECT_EQ(second->ComputeText(&text), S_OK);
    EXPECT_EQ(Text(text), u"x");
  }

  // Loading empties the list first; a missing flag is false.
  ASSERT_EQ(DomLoad(fromDom, u"<Values version=\"2\"/>"), S_OK);
  // The list still has two items and the flag from the first load, so 0 and false show that the
  // second load reset both.
  LONG count = -1;
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(fromDom->get_Count(&count), S_OK);
  EXPECT_EQ(fromDom->get_IsNoValue(&flag), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(flag, VARIANT_FALSE);
}

TEST_F(ValuePersistTest, BoundTextsTheMapDoesNotKnowKeepTheBoundType) {
  // The unknown text stands before a known one, which shows that the load goes on after it and
  // still reads the upper bound.
  const std::u16string dom =
      u"<Range version=\"2\"><LowerBound>Sideways</LowerBound><UpperBound>Exclusive</UpperBound></Range>";
  const std::string stream =
      "<Range xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"2\">"
      "<LowerBound>Sideways</LowerBound><UpperBound>Exclusive</UpperBound></Range>";
  CComPtr<IVDMParameterFieldRangeValue> fromDom = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
  CComPtr<IVDMParameterFieldRangeValue> fromStream =
      Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
  for (IVDMParameterFieldRangeValue* range : {fromDom.p, fromStream.p}) {
    // 7 is set beforehand because it matches no text in the map. If an unknown text reset the
    // member to a default, 7 would be gone; if it were left alone, 7 is read back.
    EXPECT_EQ(range->put_LowerBoundType(static_cast<TvRangeValueBoundTypeEnum>(7)), S_OK);
  }
  EXPECT_EQ(DomLoad(fromDom, dom), S_OK);
  // The reader feeds the existing object directly. StreamRead would return another one, without
  // the 7 that was set before.
  CComQIPtr<ITVSAXEventHandler> handler(fromStream);
  quodex::host::SaxReader reader;
  EXPECT_EQ(reader.Read(stream, handler), S_OK) << reader.ErrorDescription();
  for (IVDMParameterFieldRangeValue* range : {fromDom.p, fromStream.p}) {
    TvRangeValueBoundTypeEnum lower = tvRangeValueBoundTypeNoBound;
    TvRangeValueBoundTypeEnum upper = tvRangeValueBoundTypeNoBound;
    EXPECT_EQ(range->get_LowerBoundType(&lower), S_OK);
    EXPECT_EQ(range->get_UpperBoundType(&upper), S_OK);
    EXPECT_EQ(lower, 7);
    EXPECT_EQ(upper, tvRangeValueBoundTypeExclusive);
  }

  // A bound type without a text is saved without one, and the document still loads.
  for (LONG flags : {0, 1}) {
    CComPtr<IVDMParameterFieldRangeValue> loaded = Create<IVDMParameterFieldRangeValue>(CLSID_ParameterFieldRangeValue);
    // The source has 7 as its lower bound. The upper bound must still arrive as Exclusive, so the
    // missing text for the lower one does not disturb the element after it.
    DomRoundTrip(fromDom, loaded, flags);
    TvRangeValueBoundTypeEnum upper = tvRangeValueBoundTypeNoBound;
    EXPECT_EQ(loaded->get_UpperBoundType(&upper), S_OK);
    EXPECT_EQ(upper, tvRangeValueBoundTypeExclusive);
  }
  // For the stream it is only checked that an object comes back, not which bound types it has.
  EXPECT_TRUE(StreamRead<IVDMParameterFieldRangeValue>(StreamWrite(fromStream)));
}

}  // namespace
