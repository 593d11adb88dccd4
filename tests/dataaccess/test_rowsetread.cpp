// The rowset's readers: round trips through the documents of the writers on both roads, hand-
// written documents (ours and other producers') on both roads, and the failures of a read.
#include <fstream>
#include <functional>
#include <optional>

#include "com/utf.h"
#include "dataaccess/rowsetxmlformat.h"
#include "dataaccess/rowsetxmlreader.h"
#include "support/class_that_fails.h"
#include "support/dispatch_call.h"
#include "test_rowsetwrite_support.h"

namespace {

using namespace rwtest;
namespace roads = quodex::test::roads;

// What a read left in a rowset: field names and types, and each batch's key and rows.
struct State {
  // Index i of names and index i of types describe the same field; StateOf fills both in one loop,
  // so the two vectors have equal length.
  std::vector<std::u16string> names;
  std::vector<TvFieldValueTypeEnum> types;
  // The first member of each pair is the batch's first record key and the second its rows, in the
  // order the rowset lists them.
  std::vector<std::pair<LONG, std::vector<Row>>> batches;
};

// Walks the rowset through its public interfaces alone, so the result shows what a client would
// see after a load. It uses EXPECT rather than ASSERT because a function that returns a value
// cannot hold gtest's fatal checks.
State StateOf(IVDMRowset* rowset) {
  State state;
  CComPtr<IVDMRowsetMetaData> metaData;
  EXPECT_EQ(rowset->get_MetaData(&metaData), S_OK);
  CComPtr<IVDMFields> fields;
  EXPECT_EQ(metaData->get_DataFields(&fields), S_OK);
  LONG count = 0;
  fields->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IVDMField> field;
    fields->get_Item(i, &field);
    CComBSTR name;
    field->get_Name(&name);
    TvFieldValueTypeEnum type{};
    field->get_Type(&type);
    state.names.push_back(Text(name));
    state.types.push_back(type);
  }
  // The batches are read after the fields, and count is used again for them; the field loop has
  // finished with it by then.
  CComPtr<IVDMRecordBatches> batches;
  EXPECT_EQ(rowset->get_RecordBatches(&batches), S_OK);
  batches->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IVDMRecordBatch> batch;
    batches->get_Item(i, &batch);
    LONG key = 0;
    batch->get_FirstRecordKey(&key);
    state.batches.emplace_back(key, RowsOf(batch));
  }
  return state;
}

// The small makers below fix the variant type of each expected cell: a double gives VT_R8, a bool
// gives VT_BOOL, and a default CComVariant is VT_EMPTY, which the expectations use for an
// attribute the row does not have.
CComVariant R8(double value) { return CComVariant(value); }
CComVariant Bool(bool value) { return CComVariant(value); }
CComVariant Empty() { return CComVariant(); }
// Expected dates go through the format's own TextToDate, so the texts given here are plain ones,
// such as 2020-01-03, while the documents under test hold the difficult spellings. A text that
// does not parse is reported as a failed expectation.
CComVariant Date(const char16_t* text) {
  CComVariant v;
  v.vt = VT_DATE;
  EXPECT_TRUE(RowsetXmlFormat::TextToDate(text, &v.date));
  return v;
}

// Puts a semicolon after each name, the last one included: two fields give "a;b;" and no fields
// give an empty text, which is the form ReadCase::names uses.
std::u16string Names(const std::vector<std::u16string>& names) {
  std::u16string out;
  for (const auto& n : names) out += n + u";";
  return out;
}

// Compares the batches in order, key first and then rows. The fatal size check comes first because
// the loop indexes state.batches by the expected count; it leaves only this function, so the
// calling test goes on.
void ExpectBatches(const State& state, const std::vector<std::pair<LONG, std::vector<Row>>>& expected) {
  ASSERT_EQ(state.batches.size(), expected.size());
  for (size_t b = 0; b < expected.size(); ++b) {
    EXPECT_EQ(state.batches[b].first, expected[b].first) << "batch " << b;
    EXPECT_TRUE(SameRows(state.batches[b].second, expected[b].second)) << "batch " << b;
  }
}

// The two roads for a standalone document: put XMLData, and the host reader with the document
// as the rowset's "xml" element.
HRESULT DomRead(IVDMRowset* rowset, const std::u16string& xml) { return rowset->put_XMLData(CComBSTR(xml.c_str())); }
// The extra Root element makes the document a child named xml, which is where the host reader's
// events lead the rowset to expect it. The text goes over as UTF-8, so it must not begin with an
// XML declaration, which would no longer stand first.
HRESULT StreamRead(IVDMRowset* rowset, const std::u16string& xml) {
  return roads::LoadStream(rowset, "<Root>" + qx::ToUtf8(xml) + "</Root>");
}

// The text begins without a space, so users write it after "<xml ". The four prefixes s, dt, rs
// and z must stay declared here, since Doc, Col and the rows in the cases rely on them.
const std::u16string kNs =
    u"xmlns:s=\"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882\" xmlns:dt=\"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882\""
    u" xmlns:rs=\"urn:schemas-microsoft-com:rowset\" xmlns:z=\"#RowsetSchema\"";

// A document of our prefixes from the columns (AttributeType elements) and the rows.
std::u16string Doc(const std::u16string& columns, const std::u16string& rows) {
  // Both parts are pasted in unescaped, so callers pass well-formed XML. Either may be empty:
  // empty rows still leave an rs:data element, which is a different case from a document without a
  // data section.
  return u"<xml " + kNs + u"><s:Schema id=\"RowsetSchema\"><s:ElementType name=\"row\">" + columns +
         u"</s:ElementType></s:Schema><rs:data>" + rows + u"</rs:data></xml>";
}
// The column has neither rs:name nor rs:number, so its name is at once the attribute name used in
// the rows and the field name expected after the load. The name is not escaped.
std::u16string Col(const std::u16string& name, const std::u16string& type) {
  return u"<s:AttributeType name=\"" + name + u"\"><s:datatype dt:type=\"" + type + u"\"/></s:AttributeType>";
}

constexpr auto kInt = tvFieldValueTypeInt32sField;
constexpr auto kNumber = tvFieldValueTypeNumberField;
constexpr auto kString = tvFieldValueTypeStringField;
constexpr auto kDate = tvFieldValueTypeDateTimeField;
constexpr auto kBlob = tvFieldValueTypeBlobField;
constexpr auto kBool = tvFieldValueTypeBooleanField;

// Deriving an empty class gives these tests a suite name of their own while they keep the helpers
// of the writers' fixture.
class RowsetReadTest : public RowsetWriteTest {};

// ---------------------------------------------------------------------------------------------

const std::vector<FieldSpec> kAllTypes = {{u"Id", kInt, 4},      {u"Amount", kNumber, 8}, {u"Text", kString, 50},
                                          {u"Flag", kBool, 2},   {u"When", kDate, 8},     {u"Data", kBlob, 0}};

// Two batches with keys 0 and 100, holding three rows and one row. They cover the extremes a round
// trip can lose: the largest int, a very small double, markup and control characters in a string,
// an empty string beside an empty cell, and a row with no values at all.
std::vector<BatchSpec> AllTypeBatches() {
  CComVariant when;
  when.vt = VT_DATE;
  // Day 45293 is 2024-01-02, and the added fraction of a day is 03:04:05.123, so the milliseconds
  // have to survive the trip too.
  when.date = 45293.0 + (3 * 3600 + 4 * 60 + 5.123) / 86400.0;
  return {{{{I4(1), R8(-1.25e-300), Str(u"<a href=\"x\">&amp;</a>\tline\nnext \u00e9\u4e2d"), Bool(true), when,
             Blob({0, 1, 254, 255})},
            {I4(-7), R8(6.02e23), Str(u""), Bool(false), Empty(), Blob({7})},
            {Empty(), Empty(), Empty(), Empty(), Empty(), Empty()}},
           0},
          {{{I4(2147483647), R8(0.1), Str(u"second batch"), Bool(true), when, Empty()}}, 100}};
}

// Saves one rowset on each road, loads each result on the same road, and compares with the source
// twice: by the rowset's own Equals, and by reading the cells through StateOf, so the check does
// not rest on Equals alone.
TEST_F(RowsetReadTest, TheEmbeddedDocumentReadsBackEqualOnBothRoadsAndTheFourNumbersComeFromTheirElements) {
  CComPtr<IVDMRowset> source = MakeRowset(kAllTypes, AllTypeBatches(), 3);
  // The total is 4, the real number of rows, but the first record key is 7 although the first
  // batch has key 0. A load that took the key from the batches instead of its element would
  // therefore differ.
  ASSERT_EQ(source->put_TotalRecordCount(4), S_OK);
  ASSERT_EQ(source->put_FirstRecordKey(7), S_OK);
  ASSERT_EQ(source->put_IsRecordKeyConsecutive(VARIANT_FALSE), S_OK);

  roads::Doc saved = roads::SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  CComPtr<IVDMRowset> dom = Create<IVDMRowset>(CLSID_Rowset);
  ASSERT_EQ(roads::LoadDom(dom, saved.root), S_OK);

  std::string text;
  ASSERT_EQ(roads::SaveStream(source, &text), S_OK);
  CComPtr<IVDMRowset> streamed = Create<IVDMRowset>(CLSID_Rowset);
  ASSERT_EQ(roads::LoadStream(streamed, text), S_OK);

  for (IVDMRowset* loaded : {dom.p, streamed.p}) {
    VARIANT_BOOL equal = VARIANT_FALSE;
    ASSERT_EQ(source->Equals(loaded, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    ExpectBatches(StateOf(loaded), {{0, AllTypeBatches()[0].rows}, {100, AllTypeBatches()[1].rows}});
  }
}

// Takes the text of get_XMLData, which carries no separate metadata, and loads it on both roads.
// The field types must then be rebuilt from the schema part of the document.
TEST_F(RowsetReadTest, TheStandaloneDocumentReloadsTheCellsUnderRebuiltTypesAndLeavesTheFourNumbers) {
  std::vector<FieldSpec> fields = kAllTypes;
  fields.push_back({u"Big", tvFieldValueTypeInt64sField, 8});
  std::vector<BatchSpec> batches = AllTypeBatches();
  // The value does not fit in 32 bits, so a reader that took the column for an int column could
  // not give it back.
  CComVariant big(9000000000LL);  // the 64-bit field's values are decimals
  ASSERT_EQ(::VariantChangeType(&big, &big, 0, VT_DECIMAL), S_OK);
  // The new cell is empty exactly where the row's first cell is empty, which keeps the third row
  // of the first batch free of any value.
  for (BatchSpec& batch : batches)
    for (Row& row : batch.rows) row.push_back(row[0].vt == VT_EMPTY ? Empty() : big);
  CComPtr<IVDMRowset> source = MakeRowset(fields, batches);
  CComBSTR xml;
  ASSERT_EQ(source->get_XMLData(&xml), S_OK);

  for (auto read : {&DomRead, &StreamRead}) {
    CComPtr<IVDMRowset> loaded = Create<IVDMRowset>(CLSID_Rowset);
    // The size is set before the read and asked for after it; a load that reset this number would
    // no longer give 5.
    ASSERT_EQ(loaded->put_BatchSize(5), S_OK);
    ASSERT_EQ(read(loaded, Text(xml)), S_OK);
    const State state = StateOf(loaded);
    // Names from rs:name; the 64-bit column has no type in the document and keeps its texts.
    EXPECT_EQ(Show(Names(state.names)), "Id;Amount;Text;Flag;When;Data;Big;");
    EXPECT_EQ(state.types, (std::vector<TvFieldValueTypeEnum>{kInt, kNumber, kString, kBool, kDate, kBlob,
                                                               tvFieldValueTypeUnknownField}));
    std::vector<std::pair<LONG, std::vector<Row>>> expected;
    // This rewrites the batches in place, which is harmless since the source rowset and its text
    // were made earlier. It runs once per road and gives the same result the second time: an empty
    // cell stays empty and a filled one becomes the text again.
    for (BatchSpec& batch : batches) {
      for (Row& row : batch.rows) row.back() = row.back().vt == VT_EMPTY ? Empty() : Str(u"9000000000");
      expected.emplace_back(batch.key, batch.rows);
    }
    ExpectBatches(state, expected);
    LONG size = 0;
    loaded->get_BatchSize(&size);
    EXPECT_EQ(size, 5);
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-written documents

struct ReadCase {
  // Goes into the trace of each check, so it should tell one case from the others in a failure
  // message.
  const char* what;
  // The standalone document, without an enclosing element; roads that need a Root element add it
  // themselves.
  std::u16string xml;
  std::u16string names;  // "a;b;"
  // The result on both roads, unless streamBatches is set, which then replaces it for the
  // streaming road.
  std::vector<std::pair<LONG, std::vector<Row>>> batches;
  // The expected code on each road. When it is a failure, names and batches are not looked at for
  // that road, so a case such as "no data section" states them for the streaming road alone.
  HRESULT domHr = S_OK;
  HRESULT streamHr = S_OK;
  // The streaming road's batches where the roads differ.
  std::optional<std::vector<std::pair<LONG, std::vector<Row>>>> streamBatches = std::nullopt;
};

// The table serves two tests: one reads each case on four roads, the other takes the cases with a
// domHr of S_OK and checks that a caller's document stays unchanged. A new entry therefore takes
// part in both. Cells the row has no attribute for are expected as Empty().
std::vector<ReadCase> Cases() {
  // Two columns shared by many cases. In the key case, -5 starts no batch, so the first rows fall
  // into a batch keyed 0; 100 starts one, the row without a key joins it, and the later 0 starts
  // another. An expected list in the order 0, 100, 0 shows that keys are neither sorted nor
  // merged.
  const std::u16string ab = Col(u"a", u"int") + Col(u"b", u"string");
  // Some expectations need working out. ABCD is Base64 for 00 10 83 under column C2, yet
  // hexadecimal AB CD under column b. ABC has an odd count of hexadecimal digits and gives an
  // empty cell, while AQI, with letters outside them, is unpadded Base64 for 01 02. Time zones are
  // dropped, not applied: 03:04:05.5+02:00 stays 03:04:05.5. A time alone falls on 1899-12-30, day
  // zero of the date type, and 23:59:59.99951 rounds up to midnight of the next day.
  return {
      {"rows without keys make one batch keyed 0", Doc(ab, u"<z:row a=\"1\" b=\"x\"/><z:row a=\"2\"/>"), u"a;b;",
       {{0, {{I4(1), Str(u"x")}, {I4(2), Empty()}}}}},
      {"keys -5 and -5 continue one batch; 0 and 100 start batches",
       Doc(ab, u"<z:row a=\"1\" __FirstRecNum_=\"-5\"/><z:row a=\"2\" __FirstRecNum_=\"-5\"/>"
               u"<z:row a=\"3\" __FirstRecNum_=\"100\"/><z:row a=\"4\"/><z:row a=\"5\" __FirstRecNum_=\"0\"/>"),
       u"a;b;",
       {{0, {{I4(1), Empty()}, {I4(2), Empty()}}}, {100, {{I4(3), Empty()}, {I4(4), Empty()}}}, {0, {{I4(5), Empty()}}}}},
      {"i8, string of length 50, bin.hex of ours, empty and unknown types, a missing middle attribute",
       Doc(Col(u"C0", u"i8") +
               u"<s:AttributeType name=\"C1\"><s:datatype dt:type=\"string\" dt:maxLength=\"50\"/></s:AttributeType>" +
               Col(u"C2", u"bin.hex") + Col(u"C3", u"") + Col(u"C4", u"weird"),
           u"<z:row C0=\"12345678901\" C2=\"ABCD\" C3=\"e\" C4=\"u\"/><z:row C0=\"x\" C1=\"s\"/>"),
       u"C0;C1;C2;C3;C4;",
       {{0, {{R8(12345678901.0), Empty(), Blob({0x00, 0x10, 0x83}), Str(u"e"), Str(u"u")},
             {Empty(), Str(u"s"), Empty(), Empty(), Empty()}}}}},
      {"no datatype: the column keeps its texts",
       Doc(u"<s:AttributeType name=\"a\"/>", u"<z:row a=\"007\"/>"), u"a;", {{0, {{Str(u"007")}}}}},
      {"no ElementType while fields are rebuilt",
       u"<xml " + kNs + u"><s:Schema/><rs:data><z:row a=\"1\"/></rs:data></xml>", u"", {}, E_UNEXPECTED, S_OK,
       std::vector<std::pair<LONG, std::vector<Row>>>{{0, {Row{}}}}},
      {"no data section", u"<xml " + kNs + u"><s:Schema><s:ElementType>" + ab + u"</s:ElementType></s:Schema></xml>",
       u"a;b;", {}, E_UNEXPECTED, S_OK},
      {"other prefixes, a default namespace, declarations below the root, comments, single quotes",
       u"<xml xmlns:sc='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns='#RowsetSchema'>\n<!-- a comment -->\n"
       u" <sc:Schema id='RowsetSchema'><sc:ElementType name='row' content='eltOnly' rs:updatable='true'"
       u" xmlns:rs='urn:schemas-microsoft-com:rowset'>"
       u"<sc:AttributeType name='id' rs:number='1' rs:writeunknown='true' xmlns:t='uuid:C2F41010-65B3-11d1-A29F-"
       u"00AA00C14882'><sc:datatype t:type='int' t:maxLength='4' rs:precision='10' rs:fixedlength='true'/>"
       u"</sc:AttributeType><sc:extends type='rs:rowbase'/></sc:ElementType></sc:Schema>\n"
       u" <r:data xmlns:r='urn:schemas-microsoft-com:rowset'>\n  <row id='5' extra='ignored'/>\n  <!-- c -->\n"
       u" </r:data></xml>",
       u"id;", {{0, {{I4(5)}}}}},
      {"a type on AttributeType itself, none at all, rs:name only for an alias, columns by their ordinal",
       u"<xml " + kNs + u"><s:Schema><s:ElementType>"
       u"<s:AttributeType name='c1' rs:name='Second' rs:number='2' dt:type='boolean'/>"
       u"<s:AttributeType name='First' rs:number='1'/></s:ElementType></s:Schema>"
       u"<rs:data><z:row First='f' c1='TRUE'/><z:row c1='0'/><z:row c1='False'/><z:row c1='1'/></rs:data></xml>",
       u"First;Second;",
       {{0, {{Str(u"f"), Bool(true)}, {Empty(), Bool(false)}, {Empty(), Bool(false)}, {Empty(), Bool(true)}}}}},
      {"each row's attributes in their own order, with a declaration, an unknown or a prefixed name where another row"
       " had a column",
       Doc(ab, u"<z:row a='1' b='x'/><z:row b='y' a='2'/><z:row xmlns='urn:other' a='3'/><z:row zz='4' a='5'/>"
               u"<z:row a='8' rs:extra='x' b='v'/>"
               u"<z:row __FirstRecNum_='7' b='z'/><z:row b='w' __FirstRecNum_='9' a='6'/>"),
       u"a;b;", {{0, {{I4(1), Str(u"x")}, {I4(2), Str(u"y")}, {I4(3), Empty()}, {I4(5), Empty()}, {I4(8), Str(u"v")}}},
                 {7, {{Empty(), Str(u"z")}}}, {9, {{I4(6), Str(u"w")}}}}},
      {"empty data sections", Doc(ab, u"") , u"a;b;", {}},
      {"white space only in the data", Doc(ab, u"\n  \t\n"), u"a;b;", {}},
      {"the format's other type names",
       Doc(Col(u"a", u"i2") + Col(u"b", u"ui8") + Col(u"c", u"fixed.14.4") + Col(u"d", u"date") +
               Col(u"e", u"dateTime.tz") + Col(u"f", u"time") + Col(u"g", u"bin.base64") + Col(u"h", u"uuid") +
               Col(u"i", u"char") + Col(u"j", u"r4"),
           u"<z:row a='-3' b='18446744073709551615' c='12.3456' d='2024-01-02' e='2024-01-02T03:04:05.5+02:00'"
           u" f='12:30:00' g='AQID' h='{6F9619FF-8B86-D011-B42D-00C04FC964FF}' i='x' j='1.5e3'/>"
           u"<z:row e='2024-01-02T03:04:05Z' f='not a time'/>"),
       u"a;b;c;d;e;f;g;h;i;j;",
       {{0, {{I4(-3), R8(18446744073709551615.0), R8(12.3456), Date(u"2024-01-02"), Date(u"2024-01-02T03:04:05.5"),
              Date(u"1899-12-30T12:30:00"), Blob({1, 2, 3}), Str(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
              Str(u"x"), R8(1500.0)},
             {Empty(), Empty(), Empty(), Empty(), Date(u"2024-01-02T03:04:05"), Empty(), Empty(), Empty(), Empty(),
              Empty()}}}}},
      {"bin.hex of another producer: hexadecimal digits, unless only Base64 can read the text",
       Doc(Col(u"b", u"bin.hex"), u"<z:row b='ABCD'/><z:row b='0a 0B\n'/><z:row b='AQ=='/><z:row b='ABC'/>"), u"b;",
       {{0, {{Blob({0xAB, 0xCD})}, {Blob({0x0A, 0x0B})}, {Blob({1})}, {Empty()}}}}},
      {"dates, numbers and Base64 texts at the edges of their readings: a zone cut at the time's first sign,"
       " a fraction rounding into the next day, short and long decimals, unpadded Base64",
       Doc(Col(u"d", u"dateTime") + Col(u"r", u"number") + Col(u"i", u"int") + Col(u"b", u"bin.hex"),
           u"<z:row d='+10:00' r='123456789012345' i='-2147483648' b='AQ'/>"
           u"<z:row d='10:00-05:00' r='1234567890123456.5' i='+7' b='AQI'/>"
           u"<z:row d='2020-01-02T+5:00' r='0.1' i='007' b='AQIDB'/>"
           u"<z:row d=' 2020-01-02T23:59:59.99951z ' r='1.' i='2147483647' b='AQIDBA'/>"
           u"<z:row d='2020-01-02T10:00:00-05:00' r='.5' i='-0'/>"
           u"<z:row d='10:00:00.5Z' r='-2.75'/>"),
       u"d;r;i;b;",
       {{0, {{Date(u"1899-12-30"), R8(123456789012345.0), I4(INT32_MIN), Blob({1})},
             {Date(u"1899-12-30T10:00:00"), R8(1234567890123456.5), I4(7), Blob({1, 2})},
             {Date(u"2020-01-02"), R8(0.1), I4(7), Blob({1, 2, 3})},
             {Date(u"2020-01-03"), R8(1.0), I4(INT32_MAX), Blob({1, 2, 3, 4})},
             {Date(u"2020-01-02T10:00:00"), R8(0.5), I4(0), Empty()},
             {Date(u"1899-12-30T10:00:00.5"), R8(-2.75), Empty(), Empty()}}}}},
      {"our writers' Base64 with white space and a character beyond ASCII after the first eight",
       Doc(Col(u"C0", u"bin.hex"), u"<z:row C0='AQIDBAUGBwgJCgsM'/><z:row C0='AQIDBAUG BwgJCgsM'/>"
                                   u"<z:row C0='AQIDBAUGBwgJ&#10;CgsM'/><z:row C0='AQIDBAUGBwgJCgsM\u00e9'/>"),
       u"C0;",
       {{0, {{Blob({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}, {Blob({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
             {Blob({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}, {Blob({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}}}}},
      {"texts beyond ASCII: names and strings as they are, other columns' texts read as their characters",
       Doc(Col(u"na\u00efve", u"string") + Col(u"n", u"int") + Col(u"b", u"bin.hex") + Col(u"d", u"dateTime"),
           u"<z:row na\u00efve='\u4e2d &#x1F600; x' n='1\u00e9' b='AQ\u00e9=' d='2020-01-02\u00e9'/>"
           u"<rs:update><rs:original><z:row na\u00efve='\u00fcn\u00ef' n='3'/></rs:original><z:row n='4'/></rs:update>"),
       u"na\u00efve;n;b;d;",
       {{0, {{Str(u"\u4e2d \U0001F600 x"), Empty(), Blob({0x01, 0x3F}), Date(u"2020-01-02")},
             {Str(u"\u00fcn\u00ef"), I4(4), Empty(), Empty()}}}}},
      {"pending changes: inserted rows added, an update applied to its original, deleted and child rows left out",
       Doc(ab, u"<z:row a='1' b='kept'><z:row a='99'/></z:row>"
               u"<rs:insert><z:row a='2' b='new'/></rs:insert>"
               u"<rs:update><rs:original><z:row a='3' b='old'/></rs:original><z:row b='changed'/></rs:update>"
               u"<rs:delete><z:row a='4' b='gone'/></rs:delete>"),
       u"a;b;", {{0, {{I4(1), Str(u"kept")}, {I4(2), Str(u"new")}, {I4(3), Str(u"changed")}}}}},
  };
}

// A node of another DOM implementation: it forwards to one of ours but is not ours, so the reader
// walks it through the interfaces alone. The nodes it reaches are wrapped as well.
class ForeignNode : public IXMLDOMElement {
 public:
  // Gives null for null, so a missing sibling or child stays missing. Attach takes over the
  // reference the new object starts with; assigning the pointer would add a second one and the
  // wrapper would never be freed.
  static CComPtr<IXMLDOMNode> Wrap(IXMLDOMNode* inner) {
    // Stays null unless there is a node to wrap.
    CComPtr<IXMLDOMNode> wrapped;
    if (inner != nullptr) wrapped.Attach(new ForeignNode(inner));
    return wrapped;
  }

  // The object answers as an element only when the inner node is one, so a wrapped text or comment
  // node is still told apart from an element. All four interfaces lie on one inheritance chain,
  // hence the single cast.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IXMLDOMNode) ||
        (IsEqualIID(riid, IID_IXMLDOMElement) && m_element)) {
      *ppv = static_cast<IXMLDOMElement*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The counter is a plain integer, which is enough while the nodes are used on one thread.
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  STDMETHOD_(ULONG, Release)() override {
    // The new count is kept in a local because m_refs is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHOD(GetTypeInfoCount)(UINT* count) override { return m_inner->GetTypeInfoCount(count); }
  STDMETHOD(GetTypeInfo)(UINT i, LCID l, ITypeInfo** t) override { return m_inner->GetTypeInfo(i, l, t); }
  STDMETHOD(GetIDsOfNames)(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return m_inner->GetIDsOfNames(r, n, c, l, d);
  }
  // The call goes straight to the inner node, so nodes obtained by name through IDispatch are the
  // inner DOM's own and not wrappers.
  STDMETHOD(Invoke)(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e, UINT* a) override {
    return m_inner->Invoke(d, r, l, f, p, v, e, a);
  }
  STDMETHOD(get_nodeName)(BSTR* name) override { return m_inner->get_nodeName(name); }
  STDMETHOD(get_nodeValue)(VARIANT* value) override { return m_inner->get_nodeValue(value); }
  STDMETHOD(put_nodeValue)(VARIANT value) override { return m_inner->put_nodeValue(value); }
  STDMETHOD(get_nodeType)(DOMNodeType* type) override { return m_inner->get_nodeType(type); }
  // The parent, child and sibling getters share Wrapped, which takes the interface's getter as a
  // member pointer.
  STDMETHOD(get_parentNode)(IXMLDOMNode** node) override { return Wrapped(&IXMLDOMNode::get_parentNode, node); }
  // The list comes from the inner DOM as it is, so nodes taken from it are not wrapped; the same
  // holds for the attribute map and the owner document below.
  STDMETHOD(get_childNodes)(IXMLDOMNodeList** children) override { return m_inner->get_childNodes(children); }
  STDMETHOD(get_firstChild)(IXMLDOMNode** node) override { return Wrapped(&IXMLDOMNode::get_firstChild, node); }
  STDMETHOD(get_lastChild)(IXMLDOMNode** node) override { return Wrapped(&IXMLDOMNode::get_lastChild, node); }
  STDMETHOD(get_previousSibling)(IXMLDOMNode** node) override {
    return Wrapped(&IXMLDOMNode::get_previousSibling, node);
  }
  STDMETHOD(get_nextSibling)(IXMLDOMNode** node) override { return Wrapped(&IXMLDOMNode::get_nextSibling, node); }
  STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** map) override { return m_inner->get_attributes(map); }
  // The four calls that change the tree's structure refuse. A load that tried to take nodes out of
  // this tree while reading would get E_NOTIMPL here, so the road also shows that such a tree can
  // be read without being edited.
  STDMETHOD(insertBefore)(IXMLDOMNode*, VARIANT, IXMLDOMNode**) override { return E_NOTIMPL; }
  STDMETHOD(replaceChild)(IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
  STDMETHOD(removeChild)(IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
  STDMETHOD(appendChild)(IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
  STDMETHOD(hasChildNodes)(VARIANT_BOOL* has) override { return m_inner->hasChildNodes(has); }
  STDMETHOD(get_ownerDocument)(IXMLDOMDocument** document) override { return m_inner->get_ownerDocument(document); }
  STDMETHOD(get_text)(BSTR* text) override { return m_inner->get_text(text); }
  STDMETHOD(put_text)(BSTR text) override { return m_inner->put_text(text); }
  STDMETHOD(get_xml)(BSTR* xml) override { return m_inner->get_xml(xml); }
  STDMETHOD(get_namespaceURI)(BSTR* uri) override { return m_inner->get_namespaceURI(uri); }
  STDMETHOD(get_prefix)(BSTR* prefix) override { return m_inner->get_prefix(prefix); }
  STDMETHOD(get_baseName)(BSTR* name) override { return m_inner->get_baseName(name); }
  // This and the attribute calls below use m_element without a check. They belong to
  // IXMLDOMElement, which QueryInterface hands out only when m_element is set.
  STDMETHOD(get_tagName)(BSTR* name) override { return m_element->get_tagName(name); }
  STDMETHOD(getAttribute)(BSTR name, VARIANT* value) override { return m_element->getAttribute(name, value); }
  STDMETHOD(setAttribute)(BSTR name, VARIANT value) override { return m_element->setAttribute(name, value); }
  STDMETHOD(removeAttribute)(BSTR name) override { return m_element->removeAttribute(name); }

 private:
  // The constructor is private, so wrappers come from Wrap alone. Building m_element from the node
  // queries for the element interface and leaves null for other kinds of node.
  explicit ForeignNode(IXMLDOMNode* inner) : m_inner(inner), m_element(inner) {}
  // Private as well: the object must be on the heap, and Release is what deletes it.
  virtual ~ForeignNode() = default;
  // Calls the given getter on the inner node and hands out a wrapper around the result, with
  // Detach passing the reference to the caller. The inner result code is returned unchanged, also
  // when no node was found and the output is null. Each call makes a new wrapper, so two pointers
  // to the same node do not compare equal.
  HRESULT Wrapped(HRESULT (IXMLDOMNode::*get)(IXMLDOMNode**), IXMLDOMNode** out) {
    CComPtr<IXMLDOMNode> node;
    const HRESULT hr = (m_inner->*get)(&node);
    *out = Wrap(node).Detach();
    return hr;
  }

  // Starts at one, the reference that Attach in Wrap takes over.
  ULONG m_refs = 1;
  CComPtr<IXMLDOMNode> m_inner;
  // The same node as m_inner, seen as an element, or null.
  CComQIPtr<IXMLDOMElement> m_element;
};

// The document road over another DOM: the standalone document as the child of a root element.
HRESULT ForeignDomRead(IVDMRowset* rowset, const std::u16string& xml) {
  // ForeignNode wraps the root, and the reader goes down from there to the xml child.
  roads::Doc parsed = roads::ParseXml(u"<Root>" + xml + u"</Root>");
  // The reader reports failure by throwing _com_error, while the other roads return a code;
  // turning one into the other lets the test compare all roads alike.
  try {
    RowsetXmlReader::PersistRowsetXmlLoad(ForeignNode::Wrap(parsed.root), {rowset}, nullptr, true);
  } catch (const _com_error& e) {
    return e.Error();
  }
  return S_OK;
}

// A caller's streaming reader whose attribute sets offer ITVSAXAttributes alone: it forwards
// the host reader's events to the rowset with each attribute set behind a plain one.
class PlainAttributesHandler : public ITVSAXEventHandler, public ITVSAXAttributes {
 public:
  // The target is kept without a reference, so the rowset behind it must live longer than the
  // handler. In PlainAttributesStreamRead the caller's rowset pointer sees to that.
  explicit PlainAttributesHandler(ITVSAXEventHandler* target) : m_target(target) {}

  // Any request other than these three gets E_NOINTERFACE, so the rowset cannot obtain a richer
  // attribute interface and has to read through the plain one. The object has two bases, and
  // IUnknown is answered from the event handler in each case, as COM identity requires one fixed
  // pointer. No reference is added, because lifetime is not counted here.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITVSAXEventHandler)) {
      *ppv = static_cast<ITVSAXEventHandler*>(this);
    } else if (IsEqualIID(riid, IID_ITVSAXAttributes)) {
      *ppv = static_cast<ITVSAXAttributes*>(this);
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // The handler lives on the stack, so the counts are constants and a Release never deletes it.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  // The object passes itself as the attribute set and remembers the real one for the length of the
  // call. While the target handles the event, its questions about attributes come back to the four
  // methods at the end of the class.
  STDMETHOD(StartElement)(LPCOLESTR path, ITVSAXAttributes* attributes, LONG* code) override {
    m_attributes = attributes;
    const HRESULT hr = m_target->StartElement(path, static_cast<ITVSAXAttributes*>(this), code);
    // The host's set belongs to this event alone, so the pointer is dropped at once. The attribute
    // methods may therefore be called only from within StartElement.
    m_attributes = nullptr;
    return hr;
  }
  STDMETHOD(EndElement)(LPCOLESTR path) override { return m_target->EndElement(path); }
  STDMETHOD(ReservedEvent)(void* reserved) override { return m_target->ReservedEvent(reserved); }
  STDMETHOD(ObjectValue)(LPCOLESTR path, IUnknown* value) override { return m_target->ObjectValue(path, value); }
  STDMETHOD(StringValue)(LPCOLESTR path, LPCOLESTR value) override { return m_target->StringValue(path, value); }
  STDMETHOD(LongValue)(LPCOLESTR path, LONG value) override { return m_target->LongValue(path, value); }
  STDMETHOD(ULongValue)(LPCOLESTR path, ULONG value) override { return m_target->ULongValue(path, value); }
  STDMETHOD(DoubleValue)(LPCOLESTR path, DOUBLE value) override { return m_target->DoubleValue(path, value); }
  STDMETHOD(VariantValue)(LPCOLESTR path, VARIANT value) override { return m_target->VariantValue(path, value); }
  STDMETHOD(BoolValue)(LPCOLESTR path, VARIANT_BOOL value) override { return m_target->BoolValue(path, value); }
  // The attribute calls below rely on m_attributes being set, which holds only while StartElement
  // forwards an event.
  STDMETHOD(GetValue)(LPCOLESTR name, BSTR* value) override { return m_attributes->GetValue(name, value); }
  STDMETHOD(GetLength)(LONG* count) override { return m_attributes->GetLength(count); }
  STDMETHOD(GetQName)(LONG index, BSTR* name) override { return m_attributes->GetQName(index, name); }
  STDMETHOD(GetValueByIndex)(LONG index, BSTR* value) override { return m_attributes->GetValueByIndex(index, value); }

 private:
  ITVSAXEventHandler* m_target;
  // Null except during StartElement.
  ITVSAXAttributes* m_attributes = nullptr;
};

HRESULT PlainAttributesStreamRead(IVDMRowset* rowset, const std::u16string& xml) {
  // The handler is a local that outlives the Read call, which is what its constant reference
  // counts need.
  PlainAttributesHandler handler(roads::As<ITVSAXEventHandler>(rowset));
  quodex::host::SaxReader reader;
  return reader.Read("<Root>" + qx::ToUtf8(xml) + "</Root>", &handler);
}

// Reads each case on four roads: the document and the streaming road, each once with our own
// objects and once with plain ones from a caller. All four must give the same fields and rows
// except where the case itself says that the streaming road differs.
TEST_F(RowsetReadTest, HandWrittenDocumentsOnBothRoads) {
  struct Road {
    const char* name;
    HRESULT (*read)(IVDMRowset*, const std::u16string&);
    // Selects which expected code applies, and whether streamBatches is considered.
    bool dom;
  };
  const Road roadsToRead[] = {{"document road", &DomRead, true},
                              {"document road, another DOM", &ForeignDomRead, true},
                              {"streaming road", &StreamRead, false},
                              {"streaming road, plain attribute sets", &PlainAttributesStreamRead, false}};
  for (const ReadCase& c : Cases()) {
    for (const Road& road : roadsToRead) {
      SCOPED_TRACE(std::string(c.what) + " (" + road.name + ")");
      // Each reading gets a new rowset, so nothing left by the road before can hide a difference.
      CComPtr<IVDMRowset> rowset = Create<IVDMRowset>(CLSID_Rowset);
      const HRESULT hr = road.read(rowset, c.xml);
      // A wrong code ends the whole test, as the state of the rowset would mean nothing then;
      // differences found further down are only recorded, and the loop goes on.
      ASSERT_EQ(hr, road.dom ? c.domHr : c.streamHr);
      // Reached with a failing code only when the case expects it, and then there is no content to
      // check.
      if (FAILED(hr)) continue;
      const State state = StateOf(rowset);
      EXPECT_EQ(Show(Names(state.names)), Show(c.names));
      ExpectBatches(state, !road.dom && c.streamBatches ? *c.streamBatches : c.batches);
    }
  }
}

// Covers two ways in which the metadata beside a rowset's document matters: the document loses its
// column descriptions and leans on the metadata, then the metadata is of the wrong kind and the
// document's columns have to do.
TEST_F(RowsetReadTest, EmbeddedMetaDataWithAndWithoutElementTypeAndAMetaDataOfAnotherKind) {
  CComPtr<IVDMRowset> source = MakeRowset({{u"Id", kInt, 4}, {u"Name", kString, 10}}, {{{{I4(1), Str(u"a")}}, 0}});
  roads::Doc saved = roads::SaveDom(source);
  ASSERT_EQ(saved.hr, S_OK);
  CComPtr<IXMLDOMElement> xml = quodex::test::XmlDoc::ChildOf(saved.root, u"xml");
  CComPtr<IXMLDOMElement> schema = quodex::test::XmlDoc::ChildOf(xml, u"s:Schema");
  CComPtr<IXMLDOMElement> elementType = quodex::test::XmlDoc::ChildOf(schema, u"s:ElementType");
  // Holds the element taken out of the tree; after the call the saved document has a schema
  // without columns, while the rows and the embedded metadata are untouched.
  CComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(schema->removeChild(elementType, &removed), S_OK);
  // Without ElementType the embedded metadata's fields name the columns C0, C1.
  CComPtr<IVDMRowset> loaded = Create<IVDMRowset>(CLSID_Rowset);
  ASSERT_EQ(roads::LoadDom(loaded, saved.root), S_OK);
  State state = StateOf(loaded);
  EXPECT_EQ(Show(Names(state.names)), "Id;Name;");
  ExpectBatches(state, {{0, {{I4(1), Str(u"a")}}}});

  // A streamed MetaData that is not rowset metadata is ignored: the rebuilt fields stay.
  std::string text;
  ASSERT_EQ(roads::SaveStream(source, &text), S_OK);
  const size_t type = text.find("TalveroReports.RowsetMetaData");
  // Checked before the replacement, since replace at npos would throw out_of_range.
  ASSERT_NE(type, std::string::npos);
  // Only the first occurrence changes, and the lengths may differ because the text is edited
  // before it is parsed.
  text.replace(type, std::strlen("TalveroReports.RowsetMetaData"), "TalveroReports.Fields");
  CComPtr<IVDMRowset> streamed = Create<IVDMRowset>(CLSID_Rowset);
  ASSERT_EQ(roads::LoadStream(streamed, text), S_OK);
  state = StateOf(streamed);
  EXPECT_EQ(Show(Names(state.names)), "Id;Name;");
  ExpectBatches(state, {{0, {{I4(1), Str(u"a")}}}});
}

TEST_F(RowsetReadTest, Utf16WithAByteOrderMarkAndAnXmlDeclarationOnBothRoads) {
  // The value has one character below U+0100 and one above, so a wrong byte order or a lost high
  // byte shows up in the cell.
  const std::u16string body = Doc(Col(u"a", u"string"), u"<z:row a='\u00e9\u4e2d'/>");
  // Writes the mark FF FE and then each code unit with its low byte first: U+4E2D becomes 2D 4E
  // and U+00E9 becomes E9 00.
  const auto utf16 = [](const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  };
  const std::u16string decl = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  const std::string path = ::testing::TempDir() + "rowsetread_utf16.xml";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded. Binary mode matters on Windows: in text mode the newline 0A 00 would become 0D 0A 00
  // and shift every code unit after it.
  std::ofstream(path, std::ios::binary) << utf16(decl + body);
  CComPtr<IVDMRowset> dom = Create<IVDMRowset>(CLSID_Rowset);
  ASSERT_EQ(dom->LoadFromXML(CComVariant(CComBSTR(qx::ToUtf16(path).c_str()))), S_OK);
  CComPtr<IVDMRowset> streamed = Create<IVDMRowset>(CLSID_Rowset);
  // StreamRead would not do here, as it turns the text into UTF-8 and puts Root in front of the
  // declaration. The declaration has to come first, so the text is put together by hand.
  ASSERT_EQ(roads::LoadStream(streamed, utf16(decl + u"<Root>" + body + u"</Root>")), S_OK);
  for (IVDMRowset* rowset : {dom.p, streamed.p}) ExpectBatches(StateOf(rowset), {{0, {{Str(u"\u00e9\u4e2d")}}}});
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(RowsetReadTest, TextThatDoesNotParseFailsLoadFromXmlWithTheParseErrorAndPutXmlDataWithEFail) {
  // The rowset starts with a field and a row of its own, so any part of a bad document that got
  // through would change its XMLData.
  CComPtr<IVDMRowset> rowset = MakeRowset({{u"Id", kInt, 4}}, {{{{I4(1)}}, 0}});
  CComBSTR before;
  ASSERT_EQ(rowset->get_XMLData(&before), S_OK);
  const std::u16string good = Doc(Col(u"a", u"int"), u"<z:row a='2'/>");
  // Three texts that must be refused: one ending inside a tag, a good document whose last eight
  // characters are gone, which cuts into the end tag of the data section, and a good document
  // behind a document type declaration.
  for (const std::u16string& bad : std::vector<std::u16string>{u"<xml><s:Schema", good.substr(0, good.size() - 8),
                                    u"<!DOCTYPE xml [<!ENTITY e \"x\">]>" + good}) {
    SCOPED_TRACE(Narrow(bad.c_str()));
    const std::string path = ::testing::TempDir() + "rowsetread_bad.xml";
    std::ofstream(path, std::ios::binary) << qx::ToUtf8(bad);
    const HRESULT hr = rowset->LoadFromXML(CComVariant(CComBSTR(qx::ToUtf16(path).c_str())));
    EXPECT_TRUE(FAILED(hr));
    CComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error object. Without this call the check for S_FALSE
    // after put_XMLData could find the error left by LoadFromXML.
    ASSERT_EQ(::GetErrorInfo(0, &info), S_OK);
    CComBSTR description;
    info->GetDescription(&description);
    // The description must name the file, which is how a user learns which document was bad.
    EXPECT_NE(Text(description).find(u"rowsetread_bad.xml"), std::u16string::npos) << Narrow(description);

    EXPECT_EQ(rowset->put_XMLData(CComBSTR(bad.c_str())), E_FAIL);
    CComPtr<IErrorInfo> none;
    // S_FALSE means that no error object is set: unlike LoadFromXML, put_XMLData gives the code
    // alone.
    EXPECT_EQ(::GetErrorInfo(0, &none), S_FALSE);
    CComBSTR after;
    ASSERT_EQ(rowset->get_XMLData(&after), S_OK);
    EXPECT_EQ(Show(Text(after)), Show(Text(before)));
    std::remove(path.c_str());
  }
}

TEST_F(RowsetReadTest, AReadFailingInItsRowsOrWithoutXmlLeavesTheRowsetAsItWas) {
  // The field is an int named Id, while the first document below has a string column a; a schema
  // applied before the failure would show in the XMLData.
  CComPtr<IVDMRowset> rowset = MakeRowset({{u"Id", kInt, 4}}, {{{{I4(1)}}, 0}});
  CComBSTR before;
  ASSERT_EQ(rowset->get_XMLData(&before), S_OK);
  // A document without rows fails after its schema was read.
  EXPECT_EQ(DomRead(rowset, u"<xml " + kNs + u"><s:Schema><s:ElementType>" + Col(u"a", u"string") +
                                u"</s:ElementType></s:Schema></xml>"),
            E_UNEXPECTED);
  // Two inputs with no xml element where one is expected, first as the document itself and then
  // inside a root that holds another element of the rowset.
  EXPECT_EQ(DomRead(rowset, u"<other/>"), E_UNEXPECTED);
  EXPECT_EQ(roads::LoadDomText(rowset, u"<Root><TotalRecordCount>5</TotalRecordCount></Root>"), E_UNEXPECTED);
  CComBSTR after;
  ASSERT_EQ(rowset->get_XMLData(&after), S_OK);
  EXPECT_EQ(Show(Text(after)), Show(Text(before)));
}

TEST_F(RowsetReadTest, ANodeNeitherDocumentNorElementIsInvalid) {
  CComPtr<IVDMRowset> rowset = Create<IVDMRowset>(CLSID_Rowset);
  // The element's first child is a text node, which is a valid DOM node but nothing a rowset could
  // be read from.
  roads::Doc doc = roads::ParseXml(u"<xml>text</xml>");
  CComPtr<IXMLDOMNode> text;
  ASSERT_EQ(doc.root->get_firstChild(&text), S_OK);
  try {
    RowsetXmlReader::PersistRowsetXmlLoad(text, {rowset}, nullptr, true);
    // Reached only if the reader returned without throwing; otherwise the handler checks the code.
    ADD_FAILURE() << "no error";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_INVALIDARG);
  }
}

// An attribute set whose every call fails, as a caller's parser might hand one over.
class FailingAttributes : public ITVSAXAttributes {
 public:
  // Offers the plain attribute interface alone and adds no reference, because the test keeps the
  // object on its stack.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITVSAXAttributes)) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetValue)(LPCOLESTR, BSTR*) override { return Fail(); }
  STDMETHOD(GetLength)(LONG*) override { return Fail(); }
  STDMETHOD(GetQName)(LONG, BSTR*) override { return Fail(); }
  STDMETHOD(GetValueByIndex)(LONG, BSTR*) override { return Fail(); }

 private:
  // Leaves an error object with a description on the thread, as a COM method does when it fails,
  // and then returns the code. It sets no interface GUID, so a GUID found by the test was added by
  // the code that called the set.
  static HRESULT Fail() {
    CComPtr<ICreateErrorInfo> create;
    ::CreateErrorInfo(&create);
    create->SetDescription(const_cast<LPOLESTR>(u"the attributes are gone"));
    // SetErrorInfo takes an IErrorInfo, so the object just filled in through ICreateErrorInfo is
    // asked for that interface.
    CComQIPtr<IErrorInfo> info(create);
    ::SetErrorInfo(0, info);
    return E_ACCESSDENIED;
  }
};

// Calls StartElement directly, without a parser, with attributes that cannot be read. The rowset
// must return the set's own code and keep its description.
TEST_F(RowsetReadTest, AFailingAttributeSetGivesItsCodeWithErrorInformation) {
  CComPtr<IVDMRowset> rowset = Create<IVDMRowset>(CLSID_Rowset);
  FailingAttributes attributes;
  LONG code = -1;
  const HRESULT hr = roads::As<ITVSAXEventHandler>(rowset)->StartElement(u"xml", &attributes, &code);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(::GetErrorInfo(0, &info), S_OK);
  CComBSTR description;
  info->GetDescription(&description);
  EXPECT_EQ(Show(Text(description)), "the attributes are gone");
  GUID guid{};
  info->GetGUID(&guid);
  // Fail does not set this GUID, so the value shows that the rowset named the interface whose call
  // failed.
  EXPECT_TRUE(IsEqualGUID(guid, IID_ITVSAXAttributes));
}

// ---------------------------------------------------------------------------------------------
// The rowset's own document (put XMLData, LoadFromXML) is consumed as it is read; a caller's
// document is left as it was.

std::u16string XmlDataOf(IVDMRowset* rowset) {
  CComBSTR xml;
  EXPECT_EQ(rowset->get_XMLData(&xml), S_OK);
  return Text(xml);
}

// Compares what two loads left behind, with the types checked exactly and the batches by key and
// rows.
void ExpectSameState(const State& actual, const State& expected) {
  EXPECT_EQ(Show(Names(actual.names)), Show(Names(expected.names)));
  EXPECT_EQ(actual.types, expected.types);
  ExpectBatches(actual, expected.batches);
}

// A long document as other producers write it, a row per line and a batch every 100 rows, with
// pending changes, a nested child row and a row declaring its own prefix among the rows.
std::u16string LongDocument(int rows) {
  // Rows are numbered from 0, and each multiple of 100 carries a key, so 3000 rows make 30
  // batches. The special rows after 1000, 1500 and 2000 have no key and join the batch just begun.
  std::u16string data = u"\n";
  for (int i = 0; i < rows; ++i) {
    const std::u16string n = qx::ToUtf16(std::to_string(i));
    const std::u16string key = i % 100 == 0 ? u" __FirstRecNum_='" + n + u"'" : u"";
    data += u"\t<z:row a='" + n + u"' b='label " + n + u"' c='0A0B'" + key + u"/>\n";
    if (i == 1000) data += u"\t<rs:insert>\n\t\t<z:row a='-1' b='new'/>\n\t</rs:insert>\n";
    if (i == 1500)
      data += u"\t<rs:update><rs:original><z:row a='-2' b='old'/></rs:original><z:row b='changed'/></rs:update>\n";
    // The prefix y stands for the same namespace as z, so this is a row like the others; the row
    // nested in it is a child and must not be counted.
    if (i == 2000) data += u"\t<y:row xmlns:y='#RowsetSchema' a='-3'><z:row a='99'/></y:row>\n";
  }
  return Doc(Col(u"a", u"int") + Col(u"b", u"string") + Col(u"c", u"bin.hex"), data);
}

// Loads each text three ways, as the rowset's own document, as a caller's document and as a
// caller's element, and expects the same state each time. The caller's trees are written out
// before and after, so even one removed row would be noticed.
TEST_F(RowsetReadTest, TheRowsetsOwnDocumentReadsAsACallersDocumentWhichStaysAsItWas) {
  // The long document has to stay at index 0, since the end of the test uses it again.
  std::vector<std::u16string> texts = {LongDocument(3000)};
  // put_XMLData must succeed below, so the cases whose document road is expected to fail are left
  // out.
  for (const ReadCase& c : Cases())
    if (c.domHr == S_OK) texts.push_back(c.xml);
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(Show(text.substr(0, 300)));
    CComPtr<IVDMRowset> own = Create<IVDMRowset>(CLSID_Rowset);
    ASSERT_EQ(own->put_XMLData(CComBSTR(text.c_str())), S_OK);
    // A caller's document, which LoadFromXML copies, and a caller's element holding the document.
    quodex::test::XmlDoc document = quodex::test::XmlDoc::Parse(text);
    quodex::test::XmlDoc element = quodex::test::XmlDoc::Parse(u"<Root>" + text + u"</Root>");
    // Taken before any load, as the reference for the comparison afterwards.
    const std::u16string documentBefore = document.Xml(), elementBefore = element.Xml();
    CComPtr<IVDMRowset> fromDocument = Create<IVDMRowset>(CLSID_Rowset);
    ASSERT_EQ(fromDocument->LoadFromXML(CComVariant(static_cast<IDispatch*>(document.doc.p))), S_OK);
    CComPtr<IVDMRowset> fromElement = Create<IVDMRowset>(CLSID_Rowset);
    ASSERT_EQ(roads::LoadDom(fromElement, element.root), S_OK);
    EXPECT_EQ(document.Xml(), documentBefore);
    EXPECT_EQ(element.Xml(), elementBefore);
    const State expected = StateOf(own);
    ExpectSameState(StateOf(fromDocument), expected);
    ExpectSameState(StateOf(fromElement), expected);
  }
  // The long document's rows all arrived, the pending ones included.
  CComPtr<IVDMRowset> own = Create<IVDMRowset>(CLSID_Rowset);
  ASSERT_EQ(own->put_XMLData(CComBSTR(texts[0].c_str())), S_OK);
  const State state = StateOf(own);
  ASSERT_EQ(state.batches.size(), 30u);
  // Batch 10 begins at row 1000: its hundred numbered rows and the inserted one make 101.
  EXPECT_EQ(state.batches[10].second.size(), 101u);
  // The update gives one row, not two, as the original and its change are merged.
  EXPECT_EQ(state.batches[15].second.size(), 101u);
  // The y:row adds one; if its nested row were counted too, there would be 102.
  EXPECT_EQ(state.batches[20].second.size(), 101u);
  // The last row shows that reading went on to the end, and that 0A0B in column c was taken as
  // hexadecimal digits.
  EXPECT_TRUE(SameRows({state.batches[29].second.back()}, {{I4(2999), Str(u"label 2999"), Blob({0x0A, 0x0B})}}));
}

// A code of the test's own, so a load that returns it must have passed on the failure of
// FailingBatches::Add unchanged.
constexpr HRESULT kBatchesFull = static_cast<HRESULT>(0x80041235);

// A batch list whose Add fails from a given call on, standing in for the rowset's class.
class ATL_NO_VTABLE FailingBatches : public CComObjectRootEx<CComMultiThreadModel>,
                                     public CComCoClass<FailingBatches, &CLSID_RecordBatches>,
                                     public IVDMRecordBatches {
 public:
  DECLARE_NOT_AGGREGATABLE(FailingBatches)
  BEGIN_COM_MAP(FailingBatches)
    COM_INTERFACE_ENTRY(IVDMRecordBatches)
  END_COM_MAP()
  static inline int adds = 0;
  // Add fails from the call with this number on, counting from one. Both values are static because
  // COM creates the object during the load, and the test has no pointer to it; the test resets
  // them before each load.
  static inline int failingAdd = 0;
  // Holds a counted reference to each batch that was accepted.
  std::vector<CComPtr<IVDMRecordBatch>> items;

  // Only get_Item, get_Count and Add work; a load that needed any other member would get E_NOTIMPL
  // instead of the expected code.
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  STDMETHOD(Clone)(VARIANT_BOOL, IVDMRecordBatches**) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IVDMRecordBatches*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(Equals)(IVDMRecordBatches*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(get_ClassName)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(get__NewEnum)(IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(get_Item)(LONG index, IVDMRecordBatch** ppVal) override {
    // A negative index is turned away before the cast, which would make it a huge unsigned number.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return E_INVALIDARG;
    return items[static_cast<size_t>(index)].CopyTo(ppVal);
  }
  STDMETHOD(put_Item)(LONG, IVDMRecordBatch*) override { return E_NOTIMPL; }
  STDMETHOD(get_Count)(LONG* pVal) override {
    *pVal = static_cast<LONG>(items.size());
    return S_OK;
  }
  // Counts the call first and then compares, so with failingAdd at 25 the first 24 batches are
  // kept, and the 25th and later ones are refused without being stored.
  STDMETHOD(Add)(IVDMRecordBatch* batch) override {
    if (++adds >= failingAdd) {
      CComPtr<ICreateErrorInfo> create;
      CreateErrorInfo(&create);
      create->SetDescription(const_cast<LPOLESTR>(u"the batches are full"));
      CComQIPtr<IErrorInfo> info(create);
      SetErrorInfo(0, info);
      return kBatchesFull;
    }
    items.emplace_back(batch);
    return S_OK;
  }
  STDMETHOD(Remove)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(Insert)(LONG, IVDMRecordBatch*) override { return E_NOTIMPL; }
  STDMETHOD(RemoveAll)() override { return E_NOTIMPL; }
  STDMETHOD(EnsureCapacity)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(FindIndexOf)(IVDMRecordBatch*, LONG*) override { return E_NOTIMPL; }
};

// Makes a load fail at the 25th batch, when most rows have been read, and expects the rowset and
// the caller's trees to be as before. The rowset is made before the class is replaced, so its own
// first content comes from the real batch list.
TEST_F(RowsetReadTest, ALateRowFailingAfterRowsWereFreedLeavesTheRowsetAsItWasWithTheSameError) {
  CComPtr<IVDMRowset> rowset = MakeRowset({{u"Id", kInt, 4}}, {{{{I4(1)}}, 0}});
  const std::u16string before = XmlDataOf(rowset);
  const std::u16string text = LongDocument(3000);
  const std::string path = ::testing::TempDir() + "rowsetread_late_failure.xml";
  std::ofstream(path, std::ios::binary) << qx::ToUtf8(text);
  quodex::test::XmlDoc document = quodex::test::XmlDoc::Parse(text);
  quodex::test::XmlDoc element = quodex::test::XmlDoc::Parse(u"<Root>" + text + u"</Root>");
  const std::u16string documentBefore = document.Xml(), elementBefore = element.Xml();

  // The factory object starts with a count of zero, and the CComPtr below gives it its first
  // reference. SetVoid tells it which function creates the instances.
  auto* made = new CComObjectNoLock<CComClassFactory>();
  made->SetVoid(reinterpret_cast<void*>(&FailingBatches::_CreatorClass::CreateInstance));
  CComPtr<IUnknown> factory(static_cast<IClassFactory*>(made));
  DWORD cookie = 0;
  // From here until the revoke, COM gives out FailingBatches in this process for
  // CLSID_RecordBatches.
  ASSERT_EQ(CoRegisterClassObject(CLSID_RecordBatches, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  // The first two loads read documents the rowset makes for itself, from a text and from a file;
  // the last two read trees that belong to the caller.
  const std::function<HRESULT()> loads[] = {
      [&] { return rowset->put_XMLData(CComBSTR(text.c_str())); },
      [&] { return rowset->LoadFromXML(CComVariant(CComBSTR(qx::ToUtf16(path).c_str()))); },
      [&] { return rowset->LoadFromXML(CComVariant(static_cast<IDispatch*>(document.doc.p))); },
      [&] { return roads::LoadDom(rowset, element.root); },
  };
  std::vector<std::pair<GUID, std::string>> errors;
  // The checks in this loop are non-fatal on purpose of order: leaving the test here would skip
  // the revoke, and later tests in the process would get the failing class.
  for (const auto& load : loads) {
    FailingBatches::adds = 0;
    FailingBatches::failingAdd = 25;  // the batch of row 2400
    EXPECT_EQ(load(), kBatchesFull);
    // Exactly 25 calls mean that the load stopped at the first refusal and did not try further
    // batches.
    EXPECT_EQ(FailingBatches::adds, 25);
    CComPtr<IErrorInfo> info;
    GUID guid = GUID_NULL;
    CComBSTR description;
    // Reading the error also clears it, so each load is judged by its own error object.
    if (::GetErrorInfo(0, &info) == S_OK && info) {
      info->GetGUID(&guid);
      info->GetDescription(&description);
    }
    errors.emplace_back(guid, Narrow(description));
  }
  // Has to come before the rest of the process creates batch lists again.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // The rowset's own document fails as a caller's, with the collaborator's error.
  EXPECT_EQ(errors[0].first, IID_IVDMRecordBatches);
  EXPECT_NE(errors[0].second.find("the batches are full"), std::string::npos) << errors[0].second;
  // Compares the file and the caller's document with the text load. The load of the caller's
  // element is covered by its result code in the loop above.
  for (size_t k = 1; k < 3; ++k) {
    EXPECT_EQ(errors[k].first, errors[0].first) << k;
    EXPECT_EQ(errors[k].second, errors[0].second) << k;
  }
  EXPECT_EQ(Show(XmlDataOf(rowset)), Show(before));
  EXPECT_EQ(document.Xml(), documentBefore);
  EXPECT_EQ(element.Xml(), elementBefore);
  std::remove(path.c_str());
}

// Uses the rowset as a script would, with every member found by name through IDispatch.
TEST_F(RowsetReadTest, AScriptClientPutsXmlDataAndLoadsFromXmlByNameThenReadsRecordBatches) {
  CComPtr<IVDMRowset> rowset = Create<IVDMRowset>(CLSID_Rowset);
  quodex::test::DispatchCall call(rowset);
  // The second row's key 100 starts a second batch, which explains the count of 2 below.
  const std::u16string xml = Doc(Col(u"a", u"int"), u"<z:row a='1'/><z:row a='2' __FirstRecNum_='100'/>");
  CComVariant ignored;
  ASSERT_EQ(call.Invoke(u"XMLData", DISPATCH_PROPERTYPUT, {CComVariant(xml.c_str())}, &ignored), S_OK);
  // Goes in two steps, as a script expression would: RecordBatches gives an object in a variant,
  // and Count is then asked of that object by name.
  const auto batchCount = [&] {
    CComVariant batches, count;
    EXPECT_EQ(call.Invoke(u"RecordBatches", DISPATCH_PROPERTYGET, {}, &batches), S_OK);
    EXPECT_EQ(batches.vt, VT_DISPATCH);
    EXPECT_EQ(quodex::test::DispatchCall(batches.pdispVal).Invoke(u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    return count.lVal;
  };
  EXPECT_EQ(batchCount(), 2);

  CComPtr<IXMLDOMDocument> document;
  _xml_util::CreateDomDocument(&document);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(document->loadXML(CComBSTR(Doc(Col(u"a", u"int"), u"<z:row a='3'/>").c_str()), &ok), S_OK);
  CComVariant loaded;
  ASSERT_EQ(call.Invoke(u"LoadFromXML", DISPATCH_METHOD, {CComVariant(document.p)}, &loaded), S_OK);
  // One batch, not three: the load replaced the two batches put before instead of adding to them.
  EXPECT_EQ(batchCount(), 1);
}

}  // namespace
