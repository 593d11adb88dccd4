// The rowset document as both writers write it: documents written out in full, the same
// document on both roads, the column and row ranges, the values' texts and the public entry
// points' destinations.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/dispatch_call.h"
#include "test_rowsetwrite_support.h"

namespace {

using namespace rwtest;
using RowsetXmlWriter::RowsetRange;

constexpr TvFieldValueTypeEnum kInt = tvFieldValueTypeInt32sField;
constexpr TvFieldValueTypeEnum kString = tvFieldValueTypeStringField;

// The declared lengths 4 and 10 come back as dt:maxLength in the expected schema. Records hold
// their values by position, so each Row must list the int before the string.
const std::vector<FieldSpec> kTwoFields = {{u"id", kInt, 4}, {u"name", kString, 10}};
const std::vector<Row> kThreeRecords = {{I4(1), Str(u"a")}, {I4(2), Str(u"b")}, {I4(3), Str(u"c")}};

// Key 0 is the boundary case: it is still written as __FirstRecNum_="0", and only a negative key
// drops the attribute. The records all sit in one batch, so the second and third rows carry no key
// whatever its value.
TEST_F(RowsetWriteTest, TwoFieldsAndThreeRecordsWithTheBatchKeyOnlyOnTheFirstRowAndOnlyWhenNotNegative) {
  const struct {
    LONG key;
    std::u16string firstRow;
  } cases[] = {
      {0, u"<z:row C0=\"1\" C1=\"a\" __FirstRecNum_=\"0\"/>"},
      {7, u"<z:row C0=\"1\" C1=\"a\" __FirstRecNum_=\"7\"/>"},
      {-1, u"<z:row C0=\"1\" C1=\"a\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    CComPtr<IVDMRowset> rowset = MakeRowset(kTwoFields, {{kThreeRecords, c.key}});
    // Spelled out without Document and Column, so this text still pins namespaces, attribute order
    // and nesting if those helpers change. Fields are addressed as C0 and C1, while the real names
    // appear only in rs:name.
    const std::u16string expected =
        u"<xml xmlns:s=\"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882\""
        u" xmlns:dt=\"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882\""
        u" xmlns:rs=\"urn:schemas-microsoft-com:rowset\" xmlns:z=\"#RowsetSchema\">"
        u"<s:Schema ID=\"RowsetSchema\"><s:ElementType name=\"row\">"
        u"<s:AttributeType name=\"C0\" rs:name=\"id\" rs:nullable=\"true\">"
        u"<s:datatype dt:type=\"int\" dt:maxLength=\"4\"/></s:AttributeType>"
        u"<s:AttributeType name=\"C1\" rs:name=\"name\" rs:nullable=\"true\">"
        u"<s:datatype dt:type=\"string\" dt:maxLength=\"10\"/></s:AttributeType>"
        u"</s:ElementType></s:Schema>"
        u"<rs:data>" + c.firstRow + u"<z:row C0=\"2\" C1=\"b\"/><z:row C0=\"3\" C1=\"c\"/></rs:data></xml>";
    EXPECT_EQ(Show(BothRoads(rowset)), Show(expected));
  }
}

// One fixture per case: the fields, the batches, the batch size, the range and the document.
struct RangeCase {
  // Goes to SCOPED_TRACE, so a failure inside the shared loop names its case.
  const char* what;
  std::vector<FieldSpec> fields;
  std::vector<BatchSpec> batches;
  LONG batchSize;
  // Initialised in the order start row, start column, row count, column count, special fields on
  // or off. {150, 0, 2, -1, true} is two rows from row 150 with every column, -1 meaning no limit.
  // Cases that pass {} rely on the defaults selecting the whole rowset.
  RowsetRange range;
  // Expected Column fragments joined in output order. Their numbers count the columns written, not
  // the positions in fields, so a range starting at column 1 still begins with C0.
  std::u16string columns;
  std::u16string rows;
};

// Each value equals its record number when consecutive batches continue the count, as Numbered(0,
// 100) and Numbered(100, 100) do, so an expected row shows directly which record was picked.
std::vector<Row> Numbered(int from, int count) {
  std::vector<Row> rows;
  for (int i = from; i < from + count; ++i) rows.push_back({I4(i)});
  return rows;
}

// The key goes on the first row of the call only, so a document spanning several batches needs one
// call per batch. NumberedRows(150, 2, 500) gives C0="150" with __FirstRecNum_="500", then a plain
// C0="151".
std::u16string NumberedRows(int from, int count, LONG key = -1) {
  std::u16string out;
  for (int i = from; i < from + count; ++i) {
    const std::string n = std::to_string(i);
    out += u"<z:row C0=\"" + std::u16string(n.begin(), n.end()) + u"\"";
    if (i == from && key >= 0) {
      const std::string k = std::to_string(key);
      out += u" __FirstRecNum_=\"" + std::u16string(k.begin(), k.end()) + u"\"";
    }
    out += u"/>";
  }
  return out;
}

TEST_F(RowsetWriteTest, ColumnAndRowRangesTypesAndValuesOnBothRoads) {
  const std::vector<FieldSpec> three = {{u"a", kInt, 4}, {u"b", kString, 5}, {u"c", kInt, 4}};
  // The fourth member marks s as special. Although it is declared kInt, the schema is expected to
  // give it an empty type and length 0. With the switch off, b becomes C1 but must keep its own
  // value 12, not the skipped 11.
  const std::vector<FieldSpec> withSpecial = {{u"a", kInt, 4}, {u"s", kInt, 0, true}, {u"b", kInt, 4}};
  const std::vector<Row> oneRow = {{I4(10), I4(11), I4(12)}};
  CComVariant falseValue(false);
  CComVariant empty;
  // Start row 150 with batch size 100 lands on index 50 of the second batch, and the first row
  // written carries that batch's key 500 unadjusted, not 550. Counts clip at the data: start 1 and
  // count 50 over three records give rows 1 and 2. An empty blob writes an empty attribute,
  // whereas NULL and EMPTY write none. The batches of five and four records exceed their batch
  // size of 3 and still come out whole, because the row count is negative.
  const std::vector<RangeCase> cases = {
      {"start column 1, one column", three, {{oneRow, -1}}, 100, {0, 1, -1, 1, true},
       Column(0, u"b", u"string", u"5"), u"<z:row C0=\"11\"/>"},
      {"special field written with the switch on", withSpecial, {{oneRow, -1}}, 100, {0, 0, -1, -1, true},
       Column(0, u"a", u"int", u"4") + Column(1, u"s", u"", u"0") + Column(2, u"b", u"int", u"4"),
       u"<z:row C0=\"10\" C1=\"11\" C2=\"12\"/>"},
      {"special field skipped, the next column renumbered", withSpecial, {{oneRow, -1}}, 100, {0, 0, -1, -1, false},
       Column(0, u"a", u"int", u"4") + Column(1, u"b", u"int", u"4"), u"<z:row C0=\"10\" C1=\"12\"/>"},
      {"string of length -1, integer of length 9", {{u"s", kString, -1}, {u"i", kInt, 9}}, {}, 100, {},
       Column(0, u"s", u"string", u"2147483647") + Column(1, u"i", u"int", u"4"), u""},
      {"decimal column: empty type", {{u"d", tvFieldValueTypeDecimalField, 16}}, {}, 100, {},
       Column(0, u"d", u"", u"16"), u""},
      {"NULL and EMPTY leave their attributes out, FALSE is false",
       {{u"a", kInt, 4}, {u"b", kInt, 4}, {u"c", tvFieldValueTypeBooleanField, 2}},
       {{{{Null(), empty, falseValue}, {I4(1), Null(), CComVariant(true)}}, -1}}, 100, {},
       Column(0, u"a", u"int", u"4") + Column(1, u"b", u"int", u"4") + Column(2, u"c", u"boolean", u"2"),
       u"<z:row C2=\"false\"/><z:row C0=\"1\" C2=\"true\"/>"},
      {"Base64 of one, three and no bytes", {{u"b", tvFieldValueTypeBlobField, 3}},
       {{{{Blob({0xFF})}, {Blob({'M', 'a', 'n'})}, {Blob({})}}, -1}}, 100, {},
       Column(0, u"b", u"bin.hex", u"3"), u"<z:row C0=\"/w==\"/><z:row C0=\"TWFu\"/><z:row C0=\"\"/>"},
      {"batch size 0 writes no row", {{u"a", kInt, 4}}, {{Numbered(0, 3), 0}}, 0, {},
       Column(0, u"a", u"int", u"4"), u""},
      {"start row 150, two rows, batch size 100", {{u"a", kInt, 4}}, {{Numbered(0, 100), 0}, {Numbered(100, 100), 500}},
       100, {150, 0, 2, -1, true}, Column(0, u"a", u"int", u"4"), NumberedRows(150, 2, 500)},
      {"a negative count writes a batch larger than the batch size whole", {{u"a", kInt, 4}},
       {{Numbered(0, 5), 0}, {Numbered(5, 4), 5}}, 3, {}, Column(0, u"a", u"int", u"4"),
       NumberedRows(0, 5, 0) + NumberedRows(5, 4, 5)},
      {"a count of 0 writes no row", {{u"a", kInt, 4}}, {{Numbered(0, 3), 0}}, 100, {1, 0, 0, -1, true},
       Column(0, u"a", u"int", u"4"), u""},
      {"a range past the last record of the last batch stops there; the batch entered part-way writes its own key",
       {{u"a", kInt, 4}}, {{Numbered(0, 3), 4}}, 100, {1, 0, 50, -1, true}, Column(0, u"a", u"int", u"4"),
       NumberedRows(1, 2, 4)},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IVDMRowset> rowset = MakeRowset(c.fields, c.batches, c.batchSize);
    EXPECT_EQ(Show(BothRoads(rowset, c.range)), Show(Document(c.columns, c.rows)));
  }
}

TEST_F(RowsetWriteTest, SpecialTextsOnBothRoadsAndUnrepresentableCharactersFailTheSave) {
  // Mixes markup characters, whitespace that attribute normalisation would otherwise turn into
  // spaces, and characters of one and two UTF-16 units, the last being a surrogate pair.
  const std::u16string text = u"<a href=\"x\">&'</a>\ttab\nlf\rcr \u00E9\u4E2D\U0001F600";
  CComPtr<IVDMRowset> rowset = MakeRowset({{u"s", kString, 80}}, {{{{Str(text.c_str())}}, -1}});
  EXPECT_EQ(Show(BothRoads(rowset)),
            Show(Document(Column(0, u"s", u"string", u"80"), u"<z:row C0=\"" + Escaped(text) + u"\"/>")));

  CComPtr<IVDMRowset> bad = MakeRowset({{u"s", kString, 80}}, {{{{Str(u"a\u0001b")}}, -1}});
  EXPECT_EQ(DomRoad(bad).hr, XMLDOM_E_UNREPRESENTABLE_CHAR);
  EXPECT_EQ(StreamRoad(bad).hr, XMLDOM_E_UNREPRESENTABLE_CHAR);
  CComBSTR xml;
  EXPECT_EQ(bad->get_XMLData(&xml), XMLDOM_E_UNREPRESENTABLE_CHAR);
  // CComBSTR starts out null, so this checks that a failed call hands back no partial text.
  EXPECT_EQ(xml.m_str, nullptr);
}

TEST_F(RowsetWriteTest, SaveToXmlSaveToXmlExWithItsDefaultsAndXmlDataWriteOneDocument) {
  CComPtr<IVDMRowset> rowset = MakeRowset(kTwoFields, {{kThreeRecords, 0}});
  CComPtr<IXMLDOMDocument> saved, savedEx;
  _xml_util::CreateDomDocument(&saved);
  _xml_util::CreateDomDocument(&savedEx);
  ASSERT_EQ(rowset->SaveToXML(CComVariant(saved.p)), S_OK);
  // These arguments spell out the whole rowset: start at zero, no limit on either count, special
  // fields on. The result must therefore match plain SaveToXML.
  ASSERT_EQ(rowset->SaveToXMLEx(CComVariant(savedEx.p), 0, 0, -1, -1, VARIANT_TRUE), S_OK);
  CComBSTR a, b, data;
  ASSERT_EQ(saved->get_xml(&a), S_OK);
  ASSERT_EQ(savedEx->get_xml(&b), S_OK);
  ASSERT_EQ(rowset->get_XMLData(&data), S_OK);
  EXPECT_EQ(Show(Text(a)), Show(Text(b)));
  EXPECT_EQ(Show(Text(data)), Show(Text(a)));
  // BothRoads yields canonical text, so the raw XMLData has to be parsed and put through Canon
  // before the two can be compared. The get_xml strings above are compared with each other as they
  // are.
  const std::u16string canon = Canon(quodex::test::XmlDoc::Parse(Text(data)).root);
  EXPECT_EQ(Show(canon), Show(BothRoads(rowset)));
  EXPECT_EQ(canon.find(u"MetaData"), std::u16string::npos) << "a standalone document carries no metadata";
  EXPECT_EQ(rowset->get_XMLData(nullptr), E_POINTER);
}

TEST_F(RowsetWriteTest, SaveToXmlExToAFileAFileUrlAndAStreamButNoNetworkUrl) {
  CComPtr<IVDMRowset> rowset = MakeRowset(kTwoFields, {{kThreeRecords, 0}});
  const std::u16string expected = BothRoads(rowset);
  // The process id keeps test processes running at the same time from sharing one file.
  const std::string path = ::testing::TempDir() + "rowsetwrite_" + std::to_string(::getpid()) + ".xml";
  // Reopens the file on every call, so each check sees the latest save. Binary mode keeps the
  // bytes as written for the parser.
  const auto fileText = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  // Bytes that yield no root give an empty string, which then fails the comparison with expected
  // instead of dereferencing a null element.
  const auto canonOf = [](const std::string& bytes) {
    CComPtr<IXMLDOMDocument> doc;
    CComPtr<IXMLDOMElement> root = ParseBytes(bytes, doc);
    return root ? Canon(root) : std::u16string();
  };
  const std::u16string widePath(path.begin(), path.end());

  std::remove(path.c_str());
  ASSERT_EQ(rowset->SaveToXMLEx(CComVariant(widePath.c_str()), 0, 0, -1, -1, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Show(canonOf(fileText())), Show(expected));

  // Without this, the file left by the plain path save would satisfy the next check even if the
  // file URL save wrote nothing there.
  std::remove(path.c_str());
  ASSERT_EQ(rowset->SaveToXML(CComVariant((u"file://" + widePath).c_str())), S_OK);
  EXPECT_EQ(Show(canonOf(fileText())), Show(expected));
  std::remove(path.c_str());

  CComPtr<IStream> stream;
  // SHCreateMemStream returns a reference the caller already owns. Attach takes it over without an
  // AddRef, while plain assignment would add a second one and leak the stream.
  stream.Attach(SHCreateMemStream(nullptr, 0));
  ASSERT_TRUE(stream);
  ASSERT_EQ(rowset->SaveToXML(CComVariant(static_cast<IUnknown*>(stream.p))), S_OK);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  // Seeking to the end reports the length through end. The rewind that follows is needed because
  // Read starts at the current position and would otherwise return no bytes.
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_END, &end), S_OK);
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  std::string bytes(static_cast<size_t>(end.QuadPart), '\0');
  ULONG read = 0;
  ASSERT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
  EXPECT_EQ(Show(canonOf(bytes)), Show(expected));

  EXPECT_EQ(rowset->SaveToXML(CComVariant(u"http://example.invalid/rowset.xml")), XMLDOM_E_URL_REFUSED);
  // The error information must name the DOM document's interface as its source, not the rowset's.
  // It is read straight after the failing call, since a later COM call may replace it.
  EXPECT_EQ(ErrorInterface(), IID_IXMLDOMDocument);
}

TEST_F(RowsetWriteTest, AScriptClientSavesWithTheOptionalArgumentsLeftOutAndReadsXmlData) {
  CComPtr<IVDMRowset> rowset = MakeRowset(kTwoFields, {{kThreeRecords, 0}});
  CComPtr<IXMLDOMDocument> target;
  _xml_util::CreateDomDocument(&target);
  quodex::test::DispatchCall call(rowset);
  CComVariant result;
  // Only the destination is passed, so the range and the special field switch must take their
  // defaults through IDispatch. Comparing with XMLData below shows that those defaults mean the
  // whole rowset.
  ASSERT_EQ(call.Invoke(u"SaveToXMLEx", DISPATCH_METHOD, {CComVariant(target.p)}, &result), S_OK);
  CComBSTR saved;
  ASSERT_EQ(target->get_xml(&saved), S_OK);
  CComVariant data;
  ASSERT_EQ(call.Invoke(u"XMLData", DISPATCH_PROPERTYGET, {}, &data), S_OK);
  // bstrVal is a union member and is meaningful only for VT_BSTR, so the test stops here on any
  // other type.
  ASSERT_EQ(data.vt, VT_BSTR);
  EXPECT_EQ(Show(Text(data.bstrVal)), Show(Text(saved)));
  EXPECT_EQ(Show(Canon(quodex::test::XmlDoc::Parse(Text(data.bstrVal)).root)), Show(BothRoads(rowset)));
}

}  // namespace
