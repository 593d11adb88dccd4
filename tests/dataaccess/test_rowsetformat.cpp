// The rowset document's shared core, on its own: the column type vocabulary both ways, the value
// texts both ways, Base64 both ways, the column selection and the row walk of a write, and the
// error raised for a failing collaborator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "atl/comdef.h"
#include "dataaccess/rowsetxmlformat.h"
#include "foundation/fieldutil.h"
#include "support/xmldoc.h"
#include "test_batch_support.h"

using namespace datest;
namespace fmt = RowsetXmlFormat;

namespace {

std::u16string Text(const OLECHAR* text) { return text != nullptr ? std::u16string(text) : u"<null>"; }
std::string Show(const std::u16string& text) { return quodex::test::Narrow(text.c_str()); }

// ---------------------------------------------------------------------------------------------
// Names and column types

TEST(RowsetFormatNames, QualifiedNamesAndNamespaceAttributes) {
  const fmt::Names& n = fmt::GetNames();
  const std::pair<BSTR, const char16_t*> expected[] = {
      {n.sSchema, u"s:Schema"},       {n.sElementType, u"s:ElementType"}, {n.sAttributeType, u"s:AttributeType"},
      {n.sDatatype, u"s:datatype"},   {n.rsNullable, u"rs:nullable"},     {n.rsName, u"rs:name"},
      {n.dtType, u"dt:type"},         {n.dtMaxLength, u"dt:maxLength"},   {n.rsData, u"rs:data"},
      {n.zRow, u"z:row"},             {n.xmlnsS, u"xmlns:s"},             {n.xmlnsZ, u"xmlns:z"},
      {n.nsZ, u"#RowsetSchema"},      {n.metaDataPath, u"xml/Schema/MetaData"}};
  for (const auto& [name, text] : expected) EXPECT_EQ(Text(name), text);
  EXPECT_EQ(SysStringLen(n.zRow), 5u) << "a real BSTR with its length";

  CComBSTR plain;
  EXPECT_EQ(fmt::MakeRowsetQName(nullptr, u"xml", &plain), S_OK);
  EXPECT_EQ(Text(plain), u"xml");
  CComBSTR empty;
  EXPECT_EQ(fmt::MakeRowsetQName(u"", u"row", &empty), S_OK);
  EXPECT_EQ(Text(empty), u"row");
}

TEST(RowsetFormatTypes, EveryFieldValueTypeGivesItsTypeTextAndLength) {
  struct Case {
    TvFieldValueTypeEnum type;
    LONG length;
    const char16_t* xdr;  // nullptr: no type
    LONG maxLength;
  };
  const Case cases[] = {
      {tvFieldValueTypeInt8sField, 1, u"int", 4},          {tvFieldValueTypeInt8uField, 1, u"int", 4},
      {tvFieldValueTypeInt16sField, 2, u"int", 4},         {tvFieldValueTypeInt16uField, 2, u"int", 4},
      {tvFieldValueTypeInt32sField, 77, u"int", 4},        {tvFieldValueTypeInt32uField, 4, u"ui4", 4},
      {tvFieldValueTypeNumberField, 3, u"number", 8},      {tvFieldValueTypeCurrencyField, 8, u"number", 8},
      {tvFieldValueTypeBooleanField, 1, u"boolean", 2},    {tvFieldValueTypeDateField, 6, u"dateTime", 6},
      {tvFieldValueTypeTimeField, 7, u"dateTime", 7},      {tvFieldValueTypeDateTimeField, 8, u"dateTime", 8},
      {tvFieldValueTypeStringField, 50, u"string", 50},    {tvFieldValueTypeStringField, -1, u"string", 2147483647},
      {tvFieldValueTypeTransientMemoField, 9, u"string", 9}, {tvFieldValueTypePersistentMemoField, -5, u"string", 2147483647},
      {tvFieldValueTypeBlobField, 100, u"bin.hex", 100},   {tvFieldValueTypeBitmapField, 5, u"bin.hex", 5},
      {tvFieldValueTypeIconField, 5, u"bin.hex", 5},       {tvFieldValueTypePictureField, 5, u"bin.hex", 5},
      {tvFieldValueTypeDecimalField, 16, nullptr, 16},     {tvFieldValueTypeInt64sField, 8, nullptr, 8},
      {tvFieldValueTypeInt64uField, 8, nullptr, 8},        {tvFieldValueTypeOleField, 3, nullptr, 3},
      {tvFieldValueTypeChartField, 3, nullptr, 3},         {tvFieldValueTypeSameAsInputField, 3, nullptr, 3},
      {tvFieldValueTypePointerField, 3, nullptr, 3},       {tvFieldValueTypeReferencePointerField, 3, nullptr, 3},
      {tvFieldValueTypeUnknownField, 3, nullptr, 3},
  };
  for (const Case& c : cases) {
    LONG length = c.length;
    BSTR xdr = fmt::VarTypeToXdrType(FieldUtil::FieldValueTypeToVarType(c.type), &length);
    EXPECT_EQ(Text(xdr), c.xdr != nullptr ? c.xdr : u"<null>") << "value type " << c.type;
    EXPECT_EQ(length, c.maxLength) << "value type " << c.type;
  }
  LONG length = 9;
  EXPECT_EQ(Text(fmt::VarTypeToXdrType(VT_BLOB, &length)), u"bin.hex");
}

TEST(RowsetFormatTypes, EveryAcceptedTypeTextReadsBackCaseMatters) {
  struct Case {
    const char16_t* xdr;
    VARTYPE vt;
    LONG length;  // from an incoming length of 33
  };
  const Case cases[] = {
      {u"int", VT_I4, 4},       {u"i1", VT_I4, 4},          {u"ui1", VT_I4, 4},          {u"i2", VT_I4, 4},
      {u"ui2", VT_I4, 4},       {u"i4", VT_I4, 4},          {u"ui4", VT_UI4, 4},         {u"float", VT_R4, 4},
      {u"r4", VT_R4, 4},        {u"number", VT_R8, 8},      {u"r8", VT_R8, 8},           {u"i8", VT_R8, 8},
      {u"ui8", VT_R8, 8},       {u"boolean", VT_BOOL, 2},   {u"dateTime", VT_DATE, 8},   {u"string", VT_BSTR, 33},
      {u"bin.hex", VT_ARRAY | VT_UI1, 33},                  {u"Int", VT_ERROR, 33},      {u"", VT_ERROR, 33},
      {u"decimal", VT_ERROR, 33},
  };
  for (const Case& c : cases) {
    LONG length = 33;
    EXPECT_EQ(fmt::XdrTypeToVarType(c.xdr, &length), c.vt) << Show(c.xdr);
    EXPECT_EQ(length, c.length) << Show(c.xdr);
  }
  LONG length = 33;
  EXPECT_EQ(fmt::XdrTypeToVarType(nullptr, &length), VT_ERROR);
  EXPECT_EQ(length, 33);
}

// ---------------------------------------------------------------------------------------------
// Value texts

CComVariant Typed(VARTYPE vt, double number) {
  CComVariant v(number);
  EXPECT_EQ(VariantChangeType(&v, &v, 0, vt), S_OK);
  return v;
}

CComVariant Date(const OLECHAR* text) {
  CComVariant v;
  v.vt = VT_DATE;
  EXPECT_TRUE(fmt::TextToDate(text, &v.date)) << Show(text);
  return v;
}

// The attribute text of the value, "<none>" when it writes no attribute.
std::u16string Written(const VARIANT& value) {
  CComBSTR made;
  BSTR text = nullptr;
  const HRESULT hr = fmt::ValueToText(value, made, &text);
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
  if (hr == S_FALSE) {
    EXPECT_EQ(text, nullptr);
    return u"<none>";
  }
  EXPECT_NE(text, nullptr);
  return Text(text);
}

CComVariant Read(VARTYPE vt, const OLECHAR* text) {
  CComVariant value;
  EXPECT_EQ(fmt::TextToValue(vt, text, &value), S_OK);
  return value;
}

TEST(RowsetFormatValues, EveryKindOfValueWritesItsText) {
  CComVariant decimal = Typed(VT_DECIMAL, 12.5);
  CComVariant currency = Typed(VT_CY, -3.25);
  CComVariant nullString;
  nullString.vt = VT_BSTR;
  nullString.bstrVal = nullptr;
  CComVariant object;
  object.vt = VT_DISPATCH;
  object.pdispVal = nullptr;
  CComVariant error;
  error.vt = VT_ERROR;
  error.scode = E_FAIL;
  CComVariant wide;
  wide.vt = VT_I8;
  wide.llVal = 5;
  const std::pair<CComVariant, const char16_t*> cases[] = {
      {CComVariant(), u"<none>"},
      {Null(), u"<none>"},
      {Str(u"a < b"), u"a < b"},
      {nullString, u""},
      {CComVariant(true), u"true"},
      {CComVariant(false), u"false"},
      {Typed(VT_I1, -5), u"-5"},
      {Typed(VT_I2, -300), u"-300"},
      {I4(-2147483647 - 1), u"-2147483648"},
      {Typed(VT_UI1, 200), u"200"},
      {Typed(VT_UI2, 65535), u"65535"},
      {Typed(VT_UI4, 4294967295.0), u"4294967295"},
      {CComVariant(0.1 + 0.2), u"0.30000000000000004"},
      {CComVariant(1.0 / 3), u"0.3333333333333333"},
      {CComVariant(1e-300), u"1e-300"},
      {CComVariant(1.5e+300), u"1.5e+300"},
      {CComVariant(2.5), u"2.5"},
      {CComVariant(0.1f), u"0.10000000149011612"},
      {CComVariant(HUGE_VAL), u"INF"},
      {decimal, u"12.5"},
      {currency, u"-3.25"},
      {Date(u"1996-7-4T0:0:0"), u"1996-7-4T0:0:0.0"},
      {Date(u"2024-12-31T23:59:58.5"), u"2024-12-31T23:59:58.5"},
      {Date(u"2024-2-29T8:5:3.05"), u"2024-2-29T8:5:3.05"},
      {Date(u"1890-1-2T13:14:15.005"), u"1890-1-2T13:14:15.005"},
      {Blob({}), u""},
      {Blob({'M', 'a', 'n'}), u"TWFu"},
      {object, u""},
      {error, u""},
      {wide, u""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Written(value), text) << Describe(value);
}

TEST(RowsetFormatValues, AStringIsWrittenAsItsOwnBstr) {
  CComVariant value(u"view");
  CComBSTR made;
  BSTR text = nullptr;
  ASSERT_EQ(fmt::ValueToText(value, made, &text), S_OK);
  EXPECT_EQ(text, value.bstrVal) << "no copy";
  EXPECT_EQ(made.m_str, nullptr);
}

TEST(RowsetFormatValues, FloatingPointAndDateTextsReadBackExactly) {
  fmt::ScratchBuffer scratch;
  const double doubles[] = {0.1 + 0.2, 1.0 / 3, 1e-300, 1.5e+300, -0.0, 123456789.125, 5e-324};
  for (double d : doubles) {
    const std::u16string text = Written(CComVariant(d));
    CComVariant back = Read(VT_R8, text.c_str());
    ASSERT_EQ(back.vt, VT_R8) << Show(text);
    EXPECT_EQ(back.dblVal, d) << Show(text);
  }
  // A VT_R4 reads back as the VT_R8 of the same value.
  for (float f : {0.1f, 3.4028235e38f, 1e-45f}) {
    CComVariant back = Read(VT_R8, Written(CComVariant(f)).c_str());
    EXPECT_EQ(back.dblVal, static_cast<double>(f));
  }
  // Dates keep their milliseconds, before and after the day the scale starts.
  for (const char16_t* text : {u"2024-12-31T23:59:58.5", u"2000-1-1T0:0:0.05", u"1850-6-7T12:0:1.005",
                               u"1899-12-29T6:30:0.123", u"1996-7-4T0:0:0.0"}) {
    CComVariant date = Date(text);
    CComVariant back = Read(VT_DATE, Written(date).c_str());
    ASSERT_EQ(back.vt, VT_DATE) << Show(text);
    EXPECT_EQ(back.date, date.date) << Show(text);
    EXPECT_EQ(Written(back), text);
  }
}

TEST(RowsetFormatValues, DateTextsOfEveryFormRead) {
  const double kMs = 1.0 / 86400000;
  const CComVariant day = Date(u"1996-7-4");
  const std::pair<const char16_t*, double> cases[] = {
      {u"1996-07-04T00:00:00", 0},           {u"1996-7-4T0:0:0.0", 0},   {u"1996-7-4T0:0:0.5", 500 * kMs},
      {u"1996-7-4T0:0:0.05", 50 * kMs},      {u"1996-7-4T0:0:0.005", 5 * kMs},
      {u"1996-7-4T0:0:0.0004", 0},           {u"1996-7-4T0:0:0.0005", 1 * kMs},
      {u"1996-7-4T0:0:0.123456", 123 * kMs}, {u"1996-7-4T12", 0.5},
  };
  for (const auto& [text, offset] : cases) {
    DATE value = 0;
    ASSERT_TRUE(fmt::TextToDate(text, &value)) << Show(text);
    EXPECT_NEAR(value, day.date + offset, 1e-10) << Show(text);
  }
  // A fraction that rounds up to the next second carries into the next day.
  DATE carried = 0;
  ASSERT_TRUE(fmt::TextToDate(u"1996-7-4T23:59:59.9999", &carried));
  EXPECT_EQ(carried, Date(u"1996-7-5").date);
  for (const char16_t* bad : {u"", u"x", u"1996-13-1", u"1996-7-4T24:0:0", u"70000-1-1"}) {
    DATE value = 0;
    EXPECT_FALSE(fmt::TextToDate(bad, &value)) << Show(bad);
  }
}

TEST(RowsetFormatValues, TextsReadByTheColumnType) {
  fmt::ScratchBuffer scratch;
  struct Case {
    VARTYPE vt;
    const OLECHAR* text;
    CComVariant expected;
  };
  const Case cases[] = {
      {VT_BSTR, u"a b", Str(u"a b")},
      {VT_BSTR, u"", Str(u"")},
      {VT_I4, u"-42", I4(-42)},
      {VT_I4, u"forty", CComVariant()},
      {VT_UI4, u"4294967295", Typed(VT_UI4, 4294967295.0)},
      {VT_I1, u"-5", Typed(VT_I1, -5)},
      {VT_I2, u"-300", Typed(VT_I2, -300)},
      {VT_UI1, u"200", Typed(VT_UI1, 200)},
      {VT_UI2, u"65535", Typed(VT_UI2, 65535)},
      {VT_DECIMAL, u"-12.5", Typed(VT_DECIMAL, -12.5)},
      {VT_R8, u"1.5E+20", CComVariant(1.5e20)},
      {VT_R8, u"INF", CComVariant(HUGE_VAL)},
      {VT_R4, u"0.5", CComVariant(0.5f)},
      {VT_BOOL, u"false", CComVariant(false)},
      {VT_BOOL, u"true", CComVariant(true)},
      {VT_ARRAY | VT_UI1, u"TWFu", Blob({'M', 'a', 'n'})},
      {VT_ARRAY | VT_UI1, u"", CComVariant()},
      {VT_DATE, u"not a date", CComVariant()},
      {VT_ERROR, u"12", CComVariant()},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(Read(c.vt, c.text), c.expected)) << Show(c.text);
  // No attribute: an empty value, whatever the column.
  for (VARTYPE vt : {VARTYPE{VT_BSTR}, VARTYPE{VT_I4}, VARTYPE{VT_ARRAY | VT_UI1}}) EXPECT_EQ(Read(vt, nullptr).vt, VT_EMPTY);
}

// ---------------------------------------------------------------------------------------------
// Base64

std::u16string Encode(const std::string& bytes) {
  std::u16string out(fmt::Base64EncodedLength(static_cast<ULONG>(bytes.size())), u'?');
  EXPECT_EQ(fmt::Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<ULONG>(bytes.size()), out.data()),
            S_OK);
  return out;
}

std::string Decode(const std::u16string& text, fmt::ScratchBuffer& scratch) {
  ULONG size = 0;
  EXPECT_EQ(fmt::Base64Decode(text.data(), static_cast<ULONG>(text.size()), scratch, &size), S_OK);
  return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(scratch.Data()), size);
}

TEST(RowsetFormatBase64, TheStandardVectorsBothWays) {
  const std::pair<const char*, const char16_t*> vectors[] = {
      {"", u""},         {"f", u"Zg=="},         {"fo", u"Zm8="},         {"foo", u"Zm9v"},
      {"foob", u"Zm9vYg=="}, {"fooba", u"Zm9vYmE="}, {"foobar", u"Zm9vYmFy"},
  };
  fmt::ScratchBuffer scratch;
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(Encode(bytes), text);
    EXPECT_EQ(Decode(text, scratch), bytes) << Show(text);
  }
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  EXPECT_EQ(Decode(Encode(all), scratch), all);
}

TEST(RowsetFormatBase64, EncodingRefusesMissingBuffersAndShortOutput) {
  const BYTE bytes[] = {1, 2, 3, 4};
  OLECHAR out[8];
  EXPECT_EQ(fmt::Base64Encode(nullptr, 1, out), E_INVALIDARG);
  EXPECT_EQ(fmt::Base64Encode(bytes, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(fmt::Base64Encode(bytes, 4, out, 7), TYPE_E_BUFFERTOOSMALL);
  EXPECT_EQ(fmt::Base64Encode(bytes, 4, out, 8), S_OK);
  EXPECT_EQ(std::u16string(out, 8), u"AQIDBA==");
}

TEST(RowsetFormatBase64, ByteArraysAsText) {
  // One byte: two characters and two pads; three bytes: four characters and none.
  const std::pair<CComVariant, const char16_t*> cases[] = {{Blob({0xFF}), u"/w=="}, {Blob({0xFB, 0xEF, 0xBE}), u"++++"}};
  for (const auto& [value, text] : cases) {
    CComBSTR encoded;
    ASSERT_EQ(fmt::ByteArrayToBase64(value, &encoded), S_OK);
    EXPECT_EQ(Text(encoded), text);
    EXPECT_EQ(encoded.Length(), std::char_traits<char16_t>::length(text)) << "allocated at the exact length";
  }
  CComBSTR kept(u"kept");
  BSTR untouched = kept;
  EXPECT_EQ(fmt::ByteArrayToBase64(Blob({}), &untouched), S_OK);
  EXPECT_EQ(untouched, kept.m_str);
  CComBSTR none;
  EXPECT_EQ(fmt::ByteArrayToBase64(Str(u"AAAA"), &none), E_NOTIMPL);
  // The elements of the first dimension, whatever its lower bound.
  SAFEARRAYBOUND bound{3, 5};
  CComVariant shifted;
  shifted.vt = VT_ARRAY | VT_UI1;
  shifted.parray = SafeArrayCreate(VT_UI1, 1, &bound);
  BYTE* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(shifted.parray, reinterpret_cast<void**>(&data)), S_OK);
  data[0] = 'M', data[1] = 'a', data[2] = 'n';
  SafeArrayUnaccessData(shifted.parray);
  CComBSTR encoded;
  ASSERT_EQ(fmt::ByteArrayToBase64(shifted, &encoded), S_OK);
  EXPECT_EQ(Text(encoded), u"TWFu");
}

TEST(RowsetFormatBase64, MalformedTextsDecodeOnlyTheBytesTheyYield) {
  fmt::ScratchBuffer scratch;
  // A long value first leaves the scratch buffer full of bytes a later short text must not show.
  EXPECT_EQ(Decode(u"////////////////", scratch), std::string(12, '\xFF'));
  struct Case {
    const char16_t* text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"A", ""},                          // one character: nothing, and nothing read before it
      {u"=", ""},                          //
      {u"QQ", "A"},                        // no padding: what the characters yield
      {u"QUI", "AB"},                      //
      {u"AAAAA", std::string(3, '\0')},    // a length that is no multiple of four
      {u"Q===", "\x4F"},                   // pads are looked up like any other character
      {u"QQ==", "A"},                      //
      {u"Q!Q=", "\x4F\xF4"},               // outside the alphabet: 0xFF, nothing validated
      {u"Q\u0141QQ", "\x4F\xF4\x10"},     // above 255: 0xFF as well
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text, scratch), c.bytes) << Show(c.text);

  CComVariant value;
  EXPECT_EQ(fmt::Base64ToByteArray(u"A", 1, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY) << "a text that yields no byte gives an empty value";
  CComVariant old = Str(u"old");
  EXPECT_EQ(fmt::Base64ToByteArray(u"QQ", 2, &old), S_OK);
  EXPECT_TRUE(Same(old, Blob({'A'})));
}

// The array is made at the size the text yields before it is decoded: every length, padded or
// not, short or long (around 256 bytes and beyond), holds exactly the bytes the decoder gives.
TEST(RowsetFormatBase64, ByteArraysHoldExactlyTheDecodedBytes) {
  const std::u16string alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  fmt::ScratchBuffer scratch;
  for (size_t length : {1, 2, 3, 4, 5, 6, 7, 8, 9, 340, 341, 342, 343, 344, 345, 346, 347, 348, 1000, 1001}) {
    for (const char16_t* end : {u"", u"=", u"==", u"!"}) {
      const size_t endLength = std::char_traits<char16_t>::length(end);
      if (endLength > length) continue;
      std::u16string text;
      for (size_t i = 0; text.size() < length; ++i) text += alphabet[(i * 7) % alphabet.size()];
      text.replace(length - endLength, std::u16string::npos, end);
      const std::string expected = Decode(text, scratch);
      CComVariant value;
      ASSERT_EQ(fmt::Base64ToByteArray(text.data(), static_cast<ULONG>(text.size()), &value), S_OK);
      if (expected.empty()) {
        EXPECT_EQ(value.vt, VT_EMPTY) << Show(text);
        continue;
      }
      ASSERT_EQ(value.vt, VT_ARRAY | VT_UI1) << Show(text);
      ASSERT_EQ(value.parray->rgsabound[0].cElements, expected.size()) << Show(text);
      EXPECT_EQ(std::memcmp(value.parray->pvData, expected.data(), expected.size()), 0) << Show(text);
    }
  }
}

TEST(RowsetFormatBase64, TheScratchBufferGrowsAndTheBoundedFormChecksItsRoom) {
  fmt::ScratchBuffer scratch;
  EXPECT_EQ(scratch.Size(), 0u);
  Decode(u"AAAAAAAA", scratch);
  EXPECT_EQ(scratch.Size(), 7u) << "six bytes and one";
  Decode(u"AAAA", scratch);
  EXPECT_EQ(scratch.Size(), 7u) << "not shrunk";
  scratch.Release();
  EXPECT_EQ(scratch.Size(), 0u);
  EXPECT_EQ(scratch.Data(), nullptr);

  BYTE buffer[4] = {9, 9, 9, 9};
  ULONG size = 99;
  EXPECT_EQ(fmt::Base64Decode(u"TWFu", 4, buffer, 2, &size), TYPE_E_BUFFERTOOSMALL);
  EXPECT_EQ(fmt::Base64Decode(u"TQ==", 4, buffer, 1, &size), S_OK);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(buffer[0], 'M');
  EXPECT_EQ(buffer[1], 9) << "nothing written past the decoded bytes";
}

// ---------------------------------------------------------------------------------------------
// Columns, rows and errors over the registered server's objects

class RowsetFormatTest : public DataAccessTest {
 protected:
  CComPtr<IVDMField> Field(REFCLSID clsid, const OLECHAR* name) {
    CComPtr<IVDMField> field = Create<IVDMField>(clsid);
    EXPECT_EQ(field->put_Name(CComBSTR(name)), S_OK);
    return field;
  }

  CComPtr<IVDMRowsetMetaData> MetaData(const std::vector<CComPtr<IVDMField>>& fields) {
    CComPtr<IVDMRowsetMetaData> metaData = Create<IVDMRowsetMetaData>(CLSID_RowsetMetaData);
    CComPtr<IVDMFields> list;
    EXPECT_EQ(metaData->get_DataFields(&list), S_OK);
    for (IVDMField* field : fields) EXPECT_EQ(list->Add(field), S_OK);
    return metaData;
  }

  // The names of the selected fields, "name@position" per column.
  static std::vector<std::u16string> Chosen(const fmt::ColumnSelection& s) {
    std::vector<std::u16string> out;
    EXPECT_EQ(s.names.size(), s.positions.size());
    for (size_t k = 0; k < s.positions.size(); ++k) {
      CComPtr<IVDMField> field;
      EXPECT_EQ(s.fields->get_Item(static_cast<LONG>(k), &field), S_OK);
      CComBSTR name;
      field->get_Name(&name);
      EXPECT_EQ(Text(s.names[k]), u"C" + std::u16string(1, static_cast<char16_t>(u'0' + k)));
      out.push_back(Text(name) + u"@" + std::u16string(1, static_cast<char16_t>(u'0' + s.positions[k])));
    }
    return out;
  }

  // "batch:offset" of every visited row, "+key" when it carries one.
  static std::vector<std::string> Walk(IVDMRecordBatches* batches, LONG batchSize, LONG startRow, LONG rowCount,
                                       HRESULT* hr = nullptr) {
    std::vector<std::string> rows;
    const HRESULT result = Raised([&] {
      fmt::ForEachRow(batches, batchSize, startRow, rowCount, [&](IVDMRecord* record, LONG key) {
        Row values = ValuesOf(record);
        std::string row = values.empty() ? "?" : Describe(values[0]).substr(5);
        if (key >= 0) row += "+" + std::to_string(key);
        rows.push_back(row);
      });
    });
    if (hr != nullptr) *hr = result;
    else EXPECT_EQ(result, S_OK);
    return rows;
  }

  // Batches of the sizes; row i of batch b holds the integer b * 1000 + i, batch b has key b * 100.
  CComPtr<IVDMRecordBatches> Batches(const std::vector<int>& sizes) {
    CComPtr<IVDMRecordBatches> batches = Create<IVDMRecordBatches>(CLSID_RecordBatches);
    for (size_t b = 0; b < sizes.size(); ++b) {
      std::vector<Row> rows;
      for (int i = 0; i < sizes[b]; ++i) rows.push_back({I4(static_cast<LONG>(b * 1000 + i))});
      EXPECT_EQ(batches->Add(MakeBatch(rows, static_cast<LONG>(b * 100))), S_OK);
    }
    return batches;
  }
};

TEST_F(RowsetFormatTest, ColumnsFromTheStartColumnWithSpecialFieldsSkippedAndRenumbered) {
  CComPtr<IVDMRowsetMetaData> metaData =
      MetaData({Field(CLSID_DBField, u"a"), Field(CLSID_SpecialField, u"s"), Field(CLSID_DBField, u"b"),
                Field(CLSID_DBField, u"c")});
  struct Case {
    LONG start, count;
    bool special;
    std::vector<std::u16string> chosen;
  };
  const Case cases[] = {
      {0, -1, true, {u"a@0", u"s@1", u"b@2", u"c@3"}},
      {0, -1, false, {u"a@0", u"b@2", u"c@3"}},
      {1, 1, true, {u"s@1"}},
      {2, 1, true, {u"b@2"}},
      {1, 2, false, {u"b@2"}},
      {3, 10, true, {u"c@3"}},
      {1, 0, true, {}},
  };
  for (const Case& c : cases) {
    fmt::ColumnSelection selection;
    ASSERT_EQ(Raised([&] { fmt::SelectColumns(metaData, c.start, c.count, c.special, false, selection); }), S_OK);
    EXPECT_EQ(Chosen(selection), c.chosen) << "start " << c.start << " count " << c.count;
  }
}

TEST_F(RowsetFormatTest, ColumnSelectionErrors) {
  CComPtr<IVDMRowsetMetaData> two = MetaData({Field(CLSID_DBField, u"a"), Field(CLSID_DBField, u"b")});
  CComPtr<IVDMRowsetMetaData> none = MetaData({});
  fmt::ColumnSelection selection;
  for (LONG start : {-1, 2, 100})
    EXPECT_EQ(Raised([&] { fmt::SelectColumns(two, start, -1, true, false, selection); }), fmt::kInvalidColumnIndex);
  EXPECT_EQ(Raised([&] { fmt::SelectColumns(none, 0, -1, true, false, selection); }), fmt::kInvalidColumnIndex);
  EXPECT_EQ(Raised([&] { fmt::SelectColumns(nullptr, 0, -1, true, false, selection); }), E_UNEXPECTED);

  // The embedded form takes a rowset without metadata or fields and chooses no column.
  selection.names.emplace_back(u"stale");
  EXPECT_EQ(Raised([&] { fmt::SelectColumns(nullptr, 0, -1, true, true, selection); }), S_OK);
  EXPECT_TRUE(selection.names.empty());
  EXPECT_EQ(Raised([&] { fmt::SelectColumns(none, 0, -1, true, true, selection); }), S_OK);
  EXPECT_TRUE(selection.positions.empty());

  // A NULL field is met with an error, never a call through it.
  CComPtr<IVDMFields> fields;
  ASSERT_EQ(two->get_DataFields(&fields), S_OK);
  ASSERT_EQ(fields->Add(nullptr), S_OK);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(Raised([&] { fmt::SelectColumns(two, 0, -1, true, false, selection); }), E_UNEXPECTED);
  CComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << "with error information";
}

TEST_F(RowsetFormatTest, RowRangesOverBatchesOfBatchSizeRecords) {
  CComPtr<IVDMRecordBatches> three = Batches({100, 100, 60});
  // Start row 150, two rows: records 50 and 51 of batch 1, the first carrying its batch's key.
  EXPECT_EQ(Walk(three, 100, 150, 2), (std::vector<std::string>{"\"1050\"+100", "\"1051\""}));
  EXPECT_EQ(Walk(three, 100, 0, 3), (std::vector<std::string>{"\"0\"+0", "\"1\"", "\"2\""}));
  // Across a batch boundary, each batch's first written row carries its key.
  std::vector<std::string> across = Walk(three, 100, 98, 4);
  EXPECT_EQ(across, (std::vector<std::string>{"\"98\"+0", "\"99\"", "\"1000\"+100", "\"1001\""}));
  // A range past the last record of the last batch stops there.
  std::vector<std::string> tail = Walk(three, 100, 250, 50);
  ASSERT_EQ(tail.size(), 10u);
  EXPECT_EQ(tail.front(), "\"2050\"+200");
  EXPECT_EQ(tail.back(), "\"2059\"");
  // A range reaching a batch the list lacks fails with the list's error.
  HRESULT hr = S_OK;
  Walk(three, 100, 250, 51, &hr);
  EXPECT_EQ(hr, DISP_E_BADINDEX);
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_TRUE(IsEqualGUID(guid, IID_IVDMRecordBatches)) << "names the failing interface";
}

TEST_F(RowsetFormatTest, RowCountsAndBatchSizesThatWriteNothingOrEverything) {
  // Batches larger and smaller than BatchSize, the last one larger: a negative count writes
  // every row of each.
  CComPtr<IVDMRecordBatches> uneven = Batches({3, 7, 6});
  std::vector<std::string> all = Walk(uneven, 5, 0, -1);
  EXPECT_EQ(all.size(), 16u);
  EXPECT_EQ(all[3], "\"1000\"+100");
  EXPECT_EQ(all.back(), "\"2005\"");
  // From a start row on: its batch and offset by BatchSize, then every batch to its end.
  EXPECT_EQ(Walk(uneven, 5, 6, -1),
            (std::vector<std::string>{"\"1001\"+100", "\"1002\"", "\"1003\"", "\"1004\"", "\"1005\"", "\"1006\"",
                                      "\"2000\"+200", "\"2001\"", "\"2002\"", "\"2003\"", "\"2004\"", "\"2005\""}));
  // A batch that does not reach the start offset is skipped.
  EXPECT_EQ(Walk(uneven, 5, 4, -1).front(), "\"1000\"+100");
  for (LONG batchSize : {0, -1}) EXPECT_TRUE(Walk(uneven, batchSize, 0, -1).empty()) << batchSize;
  EXPECT_TRUE(Walk(uneven, 5, 0, 0).empty()) << "a count of 0 writes nothing";
  EXPECT_TRUE(Walk(uneven, 5, 5, 0).empty());
  EXPECT_TRUE(Walk(Batches({}), 5, 0, -1).empty());

  HRESULT hr = S_OK;
  EXPECT_TRUE(Walk(uneven, 5, -1, 2, &hr).empty());
  EXPECT_EQ(hr, E_INVALIDARG);
  // A NULL batch item is met with an error, never a call through it.
  ASSERT_EQ(uneven->Insert(1, nullptr), S_OK);
  Walk(uneven, 5, 0, -1, &hr);
  EXPECT_EQ(hr, E_UNEXPECTED);
}

TEST_F(RowsetFormatTest, AFailingCallRaisesItsCodeForTheInterfaceWithTheCalleesInformation) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(u"the callee's words"));
  CComPtr<IErrorInfo> calleeInfo;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&calleeInfo));
  SetErrorInfo(0, calleeInfo);
  EXPECT_EQ(Raised([] { CHECK_ROWSET_HR(E_ACCESSDENIED, IID_IVDMCursor); }), E_ACCESSDENIED);
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_TRUE(IsEqualGUID(guid, IID_IVDMCursor));
  CComBSTR description;
  info->GetDescription(&description);
  EXPECT_EQ(Text(description), u"the callee's words");
  EXPECT_EQ(Raised([] { CHECK_ROWSET_HR(S_FALSE, IID_IVDMCursor); }), S_OK);
}

}  // namespace
