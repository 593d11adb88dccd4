// The rowset document: what the rowset's writers and readers on both XML roads share. Its
// names, the column type vocabulary in both directions, the value texts in both directions
// (Base64 for binary values), the choice of the columns and rows a write covers, and the error
// raised when a collaborator fails.
//
// The document, as the writers make it:
//
//   <xml xmlns:s="uuid:BDC6E3F0-..." xmlns:dt="uuid:C2F41010-..." xmlns:rs="urn:...:rowset"
//        xmlns:z="#RowsetSchema">
//     <s:Schema ID="RowsetSchema">
//       <s:ElementType name="row">
//         <s:AttributeType name="C0" rs:name="..." rs:nullable="true">
//           <s:datatype dt:type="int" dt:maxLength="4"/>
//         </s:AttributeType> ...
//       </s:ElementType>
//       <MetaData .../>          (embedded documents only)
//     </s:Schema>
//     <rs:data>
//       <z:row C0="1" C1="text" __FirstRecNum_="0"/> ...
//     </rs:data>
//   </xml>
//
// The functions marked "raises" report failures as _com_error (method boundaries turn them
// into HRESULT and error information); the others return an HRESULT.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "atl/atlbase.h"
#include "com/com.h"
#include "quodex_i.h"

namespace RowsetXmlFormat {

// The names of the document, made once when the library loads.
struct Names {
  // Prefixes, "xmlns:" and the namespaces they stand for.
  CComBSTR s{u"s"}, dt{u"dt"}, rs{u"rs"}, z{u"z"};
  CComBSTR xmlns{u"xmlns:"};
  CComBSTR nsS{u"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882"};
  CComBSTR nsDt{u"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882"};
  CComBSTR nsRs{u"urn:schemas-microsoft-com:rowset"};
  CComBSTR nsZ{u"#RowsetSchema"};
  // Local names.
  CComBSTR xml{u"xml"}, schema{u"Schema"}, elementType{u"ElementType"}, attributeType{u"AttributeType"};
  CComBSTR datatype{u"datatype"}, name{u"name"}, nullable{u"nullable"}, maxLength{u"maxLength"}, type{u"type"};
  CComBSTR row{u"row"}, rowsetSchema{u"RowsetSchema"}, data{u"data"}, metaData{u"MetaData"};
  // The path below which an embedded metadata object arrives on the streaming road.
  CComBSTR metaDataPath{u"xml/Schema/MetaData"};
  // The attribute that carries a batch's first record key, and the schema's plain attributes.
  CComBSTR firstRecNum{u"__FirstRecNum_"};
  CComBSTR id{u"ID"}, trueText{u"true"}, falseText{u"false"}, empty{u""};
  // Qualified names (MakeRowsetQName of the prefixes and local names above).
  CComBSTR sSchema, sElementType, sAttributeType, sDatatype, rsNullable, rsName, dtType, dtMaxLength, rsData, zRow;
  // The namespace attributes of "xml": "xmlns:s", "xmlns:dt", "xmlns:rs", "xmlns:z".
  CComBSTR xmlnsS, xmlnsDt, xmlnsRs, xmlnsZ;
  // The column type texts the writers use.
  CComBSTR xdrInt{u"int"}, xdrUi4{u"ui4"}, xdrFloat{u"float"}, xdrNumber{u"number"}, xdrBoolean{u"boolean"};
  CComBSTR xdrDateTime{u"dateTime"}, xdrString{u"string"}, xdrBinHex{u"bin.hex"};

  Names();
};

// The process-wide names.
const Names& GetNames() noexcept;

// *qname = prefix ":" localName, or localName alone for a NULL or empty prefix.
HRESULT MakeRowsetQName(const OLECHAR* prefix, const OLECHAR* localName, BSTR* qname);

// ---------------------------------------------------------------------------------------------
// Column types

// The "dt:type" text of a column of the VARIANT type (a name of GetNames(), NULL for a type the
// vocabulary lacks) and its "dt:maxLength": the field's length, adjusted for the fixed-size
// types (4 for the integers, the float and the boolean's 2, 8 for the double) and 2147483647
// for a string of negative length.
BSTR VarTypeToXdrType(VARTYPE vt, LONG* length);
// The VARIANT type of a "dt:type" text (compared exactly): VT_I4, VT_UI4, VT_R4, VT_R8,
// VT_BOOL, VT_DATE, VT_BSTR, VT_ARRAY | VT_UI1, or VT_ERROR for NULL and every other text;
// *length is set for the fixed-size types and kept for the others.
VARTYPE XdrTypeToVarType(const OLECHAR* type, LONG* length);

// ---------------------------------------------------------------------------------------------
// Scratch buffer and Base64

// A heap byte buffer that Base64 decoding reuses: it grows to the needed size plus one byte
// when it is smaller, and is released at the end of every data read and write.
class ScratchBuffer {
 public:
  // At least size bytes; NULL when the buffer cannot grow (it then keeps what it held).
  BYTE* Reserve(size_t size) noexcept;
  void Release() noexcept;
  size_t Size() const noexcept { return m_size; }
  BYTE* Data() const noexcept { return m_data.get(); }

 private:
  std::unique_ptr<BYTE[]> m_data;
  size_t m_size = 0;
};

// The number of characters of the Base64 text of size bytes: (size + 2) / 3 * 4.
constexpr ULONG Base64EncodedLength(ULONG size) { return (size + 2) / 3 * 4; }

// Writes the Base64 text of the bytes (RFC 4648 alphabet, "=" padding, no line breaks) to
// out, which must hold Base64EncodedLength(size) characters; no NUL is added. A NULL data or
// out gives E_INVALIDARG; the bounded form gives TYPE_E_BUFFERTOOSMALL for an out buffer of
// fewer than the encoded length characters.
HRESULT Base64Encode(const BYTE* data, ULONG size, OLECHAR* out);
HRESULT Base64Encode(const BYTE* data, ULONG size, OLECHAR* out, ULONG outSize);

// The Base64 text of a VT_ARRAY | VT_UI1 value (else E_NOTIMPL): the elements of its first
// dimension, in a new BSTR of exactly the encoded length. An array of no element leaves *text
// untouched (S_OK).
HRESULT ByteArrayToBase64(const VARIANT& value, BSTR* text);

// Decodes length characters of text. Each character is looked up (the alphabet gives 0..63,
// anything else, "=" and characters above 255 included, 0xFF) and shifted into an
// accumulator, a byte leaving it whenever eight bits are pending; nothing is validated. The
// result is at most (length + 3) / 4 * 3 bytes, less 2 when the second-to-last character is
// "=" or less 1 when only the last one is, and never more than the characters yield: *decoded
// counts exactly the bytes written. The scratch form grows the buffer to
// (length + 3) / 4 * 3 + 1 bytes when it is smaller (E_OUTOFMEMORY when it cannot); the
// bounded form gives TYPE_E_BUFFERTOOSMALL for a buffer smaller than that result.
HRESULT Base64Decode(const OLECHAR* text, ULONG length, ScratchBuffer& scratch, ULONG* decoded);
HRESULT Base64Decode(const OLECHAR* text, ULONG length, BYTE* buffer, ULONG bufferSize, ULONG* decoded);

// *value = a new VT_ARRAY | VT_UI1 (one dimension, lower bound 0) of the decoded bytes, decoded
// straight into the array; the old value is cleared first. A text that yields no byte (an empty
// one included) leaves *value untouched (S_OK).
HRESULT Base64ToByteArray(const OLECHAR* text, ULONG length, VARIANT* value);
// The same for a text of bytes (the readers' ASCII texts); a byte above 0x7F is no character of
// the alphabet.
HRESULT Base64ToByteArray(const char* text, ULONG length, VARIANT* value);

// ---------------------------------------------------------------------------------------------
// Value texts

// The attribute text of a value. S_FALSE for VT_EMPTY and VT_NULL (no attribute); otherwise
// S_OK with *text: a string as it is (a view of the value's own BSTR), a boolean "true" or
// "false", a byte array as Base64 (an empty text for an empty array or a failed conversion),
// a floating-point value as the shortest text that reads back to the same double (a VT_R4
// through its double), a date as "year-month-dayThour:minute:second.fraction" (no leading
// zeros, milliseconds as a decimal fraction: ".0", ".5", ".05", ".005"), the other numbers in
// their neutral text, and "" for a type without a text. A made text is kept in made, which
// *text then points into. A failing neutral text is returned.
HRESULT ValueToText(const VARIANT& value, CComBSTR& made, BSTR* text);

// The value of an attribute text for a column of the VARIANT type, into *value (VT_EMPTY on
// entry). A NULL text (no attribute) gives VT_EMPTY; a string column the text; a binary column
// Base64ToByteArray (VT_EMPTY for an empty text or a failed decoding); a date column the date
// text above (any number of fraction digits, rounded to the millisecond; leading zeros and
// missing trailing fields accepted); every other column the neutral reading of the value
// (VariantUtil::StringToFieldValue, locale 0), a text that does not convert and a VT_NULL
// result giving VT_EMPTY. Only E_OUTOFMEMORY fails.
HRESULT TextToValue(VARTYPE vt, const OLECHAR* text, VARIANT* value);

// The neutral date text of the value above into text; false for a value that is no date.
bool DateToText(DATE value, CComBSTR& text);
// The date of a text in that form; false for a text that is no date.
bool TextToDate(const OLECHAR* text, DATE* value);
// The same for a text that need not be terminated (a U+0000 in it ends the reading as the end
// does). With timeAlone the text is a time alone, on 1899-12-30: the reading starts at the hour
// (an empty text is midnight).
bool TextViewToDate(std::u16string_view text, bool timeAlone, DATE* value);
// The same for a text of bytes, read as the ASCII characters they are.
bool TextViewToDate(std::string_view text, bool timeAlone, DATE* value);

// ---------------------------------------------------------------------------------------------
// Columns and rows of a write

// The columns a write covers: the taken fields in column order (column k is named "C<k>",
// whatever the start column) and the field position at which each record holds the column's
// value.
struct ColumnSelection {
  CComPtr<IVDMFields> fields;  // a new Fields holding the taken fields; NULL when none is chosen
  std::vector<CComBSTR> names;
  std::vector<LONG> positions;
};

// Raises. Chooses the columns of a write from the metadata's DataFields: the fields from
// startColumn up to startColumn + columnCount (to the last field for a negative count), less
// the special fields unless specialFields is set. No metadata (NULL) or no DataFields:
// E_UNEXPECTED, except that allowNone (the embedded form) then selects no column. A
// startColumn outside the fields, an empty list included: 0x80070585 (ERROR_INVALID_INDEX),
// again except for an empty list under allowNone. A NULL field in the range: E_UNEXPECTED.
void SelectColumns(IVDMRowsetMetaData* metaData, LONG startColumn, LONG columnCount, bool specialFields,
                   bool allowNone, ColumnSelection& selection);

// ERROR_INVALID_INDEX as an HRESULT.
inline constexpr HRESULT kInvalidColumnIndex = static_cast<HRESULT>(0x80070585);

// Called once per written row with the current record (a view that follows the batch's
// cursor) and the key to write as "__FirstRecNum_": the batch's FirstRecordKey on the first row
// written from a batch whose key is 0 or more, else -1 (no key).
using RowVisitor = std::function<void(IVDMRecord* record, LONG key)>;

// Raises. Walks the rows of a write. With B = batchSize, row r is record r mod B of batch
// r / B: the rows from startRow for rowCount rows, the range counting on every batch but the
// last holding B records. A negative rowCount runs from the start row through every batch to
// its end; a rowCount of 0, or a B of 0 or less, visits no row; a negative startRow gives
// E_INVALIDARG. A batch number the list lacks fails with the list's error; a range past the
// last record of a batch ends there; a batch whose cursor does not reach its first row is
// skipped. A NULL batch item gives E_UNEXPECTED.
void ForEachRow(IVDMRecordBatches* batches, LONG batchSize, LONG startRow, LONG rowCount, const RowVisitor& visit);

// ---------------------------------------------------------------------------------------------
// Errors

// Raises, for a failing hr of a call on a collaborator: the code with error information whose
// interface (GetGUID) is the failing one, whose description is the callee's (or the code's
// system message), with this source file and line and the callee's information as the inner
// error.
void CheckRowsetHr(const char* sourceFile, int line, HRESULT hr, REFIID iid);

#define CHECK_ROWSET_HR(hr, iid) ::RowsetXmlFormat::CheckRowsetHr(__FILE_NAME__, __LINE__, (hr), (iid))

}  // namespace RowsetXmlFormat
