#include "rowsink.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "atl/comdef.h"
#include "foundation/fieldutil.h"
#include "xmldom/xmlrowaccess.h"

namespace RowsetXmlReader {

namespace {

// An ASCII text against a lower-case ASCII word, letters in any case.
template <class Char>
bool EqualsNoCase(std::basic_string_view<Char> text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != word[i]) return false;
  }
  return true;
}

// Whether stored text is ASCII: then its bytes are its units. Eight bytes at a time.
bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  if (n >= 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    high |= word;
    p += 4, n -= 4;
  }
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ULL) == 0;
}

// What a binary text holds, found in one pass: white space, and characters only Base64 uses
// (a text without them is read as hexadecimal digits).
struct BinaryText {
  bool space = false;
  bool base64 = false;
  bool wide = false;  // a byte above 0x7F: stored text beyond ASCII
};

// The classes of the ASCII characters that matter to a binary text.
constexpr unsigned char kSpaceClass = 1, kBase64Class = 2;
constexpr auto kBinaryClasses = [] {
  std::array<unsigned char, 128> classes{};
  for (int c = 0; c < 128; ++c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') classes[c] = kSpaceClass;
    if ((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z') || c == '+' || c == '/' || c == '=') classes[c] = kBase64Class;
  }
  return classes;
}();

template <class Char>
BinaryText Classify(std::basic_string_view<Char> text) {
  unsigned found = 0;
  bool wide = false;
  for (const Char c : text) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    found |= unit < 128 ? kBinaryClasses[unit] : 0u;
    wide |= unit >= 128;
  }
  return BinaryText{(found & kSpaceClass) != 0, (found & kBase64Class) != 0, sizeof(Char) == 1 && wide};
}

// The value of each hexadecimal digit, -1 for every other ASCII character.
constexpr auto kHexDigits = [] {
  std::array<signed char, 128> digits{};
  for (int c = 0; c < 128; ++c) {
    digits[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  }
  return digits;
}();

template <class Char>
int HexDigit(Char c) {
  const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
  return unit < 128 ? kHexDigits[unit] : -1;
}

// Hexadecimal digits to a byte array, decoded into scratch first; false (nothing set) for an
// empty text, an odd count or another character.
template <class Char>
bool HexToByteArray(std::basic_string_view<Char> digits, VARIANT* value, std::vector<BYTE>& scratch) {
  if (digits.empty() || digits.size() % 2 != 0) return false;
  const size_t size = digits.size() / 2;
  scratch.resize(size);
  int bad = 0;
  for (size_t i = 0; i < size; ++i) {
    const int high = HexDigit(digits[2 * i]), low = HexDigit(digits[2 * i + 1]);
    bad |= high | low;  // negative once a digit is not one
    scratch[i] = static_cast<BYTE>(high * 16 + low);
  }
  if (bad < 0) return false;
  SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (array == nullptr) _com_issue_error(E_OUTOFMEMORY);
  std::memcpy(array->pvData, scratch.data(), size);
  value->vt = VT_ARRAY | VT_UI1;
  value->parray = array;
  return true;
}

// A Base64 text into value; nothing set when it yields no byte.
template <class Char>
void ReadBase64(std::basic_string_view<Char> text, VARIANT* value) {
  const HRESULT hr = RowsetXmlFormat::Base64ToByteArray(text.data(), static_cast<ULONG>(text.size()), value);
  if (hr == E_OUTOFMEMORY) _com_issue_error(hr);
  if (FAILED(hr)) ::VariantClear(value);
}

// Whether a text has a character outside "!" to "~": white space, a control character or one
// beyond ASCII.
template <class Char>
bool HasOtherThanVisibleAscii(std::basic_string_view<Char> text) {
  size_t i = 0;
  if constexpr (sizeof(Char) == 1) {
    // Eight bytes at a time: a byte below 0x21, 0x7F itself, or one with its high bit set.
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      const uint64_t below = (word - kOnes * 0x21) & ~word;
      const uint64_t del = word ^ (kOnes * 0x7F);
      if (((below | word | ((del - kOnes) & ~del)) & kHigh) != 0) return true;
    }
  }
  for (; i < text.size(); ++i) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[i]);
    if (unit <= 0x20 || unit >= 0x7F) return true;
  }
  return false;
}

// The first "+" or "-" of text from position from on; npos for none.
template <class Char>
size_t FirstSign(std::basic_string_view<Char> text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == '+' || text[i] == '-') return i;
  return std::basic_string_view<Char>::npos;
}

// A date text with or without a zone ("Z", "+hh:mm", "-hh:mm") and fraction, or a time alone.
// The zone is cut off at the first sign of the time, and the fields are read from the text
// itself.
template <class Char>
bool ReadDate(std::basic_string_view<Char> text, VARIANT* value) {
  text = Trimmed(text);
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  constexpr size_t npos = std::basic_string_view<Char>::npos;
  // A text without "T" is a time when it has a ":" or nothing (midnight), else a day alone
  // (no zone to cut).
  const size_t t = text.find(Char('T'));
  const bool timeAlone = t == npos && (text.empty() || text.find(Char(':')) != npos);
  const size_t zone = t != npos ? FirstSign(text, t + 1) : timeAlone ? FirstSign(text, 0) : npos;
  if (zone != npos) text = text.substr(0, zone);
  DATE date = 0;
  if (!RowsetXmlFormat::TextViewToDate(text, timeAlone, &date)) return false;
  value->vt = VT_DATE;
  value->date = date;
  return true;
}

// A text of the form [-]digits[.digits] with at most 15 digits, read exactly: the digits are a
// whole number a double holds exactly, and so is the power of ten it is divided by, so the one
// division rounds correctly, as from_chars does. False for every other text.
bool ShortDecimal(const char* first, const char* last, double* value) {
  constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = first != last && *first == '-';
  if (negative) ++first;
  if (last - first > 16) return false;  // more than 15 digits and a point
  long long whole = 0;
  int digits = 0, fraction = -1;  // fraction: the digits after the point, -1 before one
  for (const char* p = first; p != last; ++p) {
    if (*p == '.') {
      if (fraction >= 0) return false;
      fraction = 0;
      continue;
    }
    if (*p < '0' || *p > '9' || ++digits > 15) return false;
    whole = whole * 10 + (*p - '0');
    if (fraction >= 0) ++fraction;
  }
  if (digits == 0 || fraction == 0 || *first == '.') return false;
  const double d = fraction > 0 ? static_cast<double>(whole) / kPowers[fraction] : static_cast<double>(whole);
  *value = negative ? -d : d;
  return true;
}

// A number column's text in the plain decimal forms ("-12", "2.5e-3"), read as the neutral
// reading of TextToValue reads them; false for any other text, which is left to it.
template <class Char>
bool ReadPlainNumber(VARTYPE vt, std::basic_string_view<Char> text, VARIANT* value) {
  constexpr size_t kLongest = 39;
  if (text.empty() || text.size() > kLongest) return false;
  if (vt == VT_R8) {
    // The characters of a plain decimal, as bytes (a text of bytes is read where it is).
    char narrow[kLongest + 1];
    for (size_t i = 0; i < text.size(); ++i) {
      const Char c = text[i];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return false;
      if constexpr (!std::is_same_v<Char, char>) narrow[i] = static_cast<char>(c);
    }
    const char* first = narrow;
    if constexpr (std::is_same_v<Char, char>) first = text.data();
    const char* last = first + text.size();
    if (*first == '+') {
      ++first;
      if (first == last || *first == '-' || *first == '+') return false;
    }
    if (!((*first >= '0' && *first <= '9') || *first == '.' || *first == '-')) return false;
    double d = 0;
    if (!ShortDecimal(first, last, &d)) {
      const auto r = std::from_chars(first, last, d, std::chars_format::general);
      if (r.ec != std::errc() || r.ptr != last) return false;
    }
    value->vt = VT_R8;
    value->dblVal = d;
    return true;
  }
  LONG lo = 0, hi = 0;
  switch (vt) {
    case VT_I1: lo = SCHAR_MIN, hi = SCHAR_MAX; break;
    case VT_UI1: hi = UCHAR_MAX; break;
    case VT_I2: lo = SHRT_MIN, hi = SHRT_MAX; break;
    case VT_UI2: hi = USHRT_MAX; break;
    case VT_I4: lo = INT32_MIN, hi = INT32_MAX; break;
    default: return false;
  }
  // An optional sign and decimal digits, read straight from the text; a value beyond a LONG is
  // left to TextToValue.
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  const bool negative = text[0] == '-';
  if (i == text.size()) return false;
  long long n = 0;
  for (; i < text.size(); ++i) {
    const Char c = text[i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > -static_cast<long long>(INT32_MIN)) return false;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return false;
  const LONG l = static_cast<LONG>(n);
  if (l < lo || l > hi) return true;  // an overflow: no value
  value->vt = vt;
  switch (vt) {
    case VT_I1: value->cVal = static_cast<CHAR>(l); break;
    case VT_UI1: value->bVal = static_cast<BYTE>(l); break;
    case VT_I2: value->iVal = static_cast<SHORT>(l); break;
    case VT_UI2: value->uiVal = static_cast<USHORT>(l); break;
    default: value->lVal = l; break;
  }
  return true;
}

}  // namespace

void ColumnIndex::Assign(const std::vector<CComBSTR>& names) {
  m_index.clear();
  m_names.assign(names.size(), std::u16string());
  for (size_t k = 0; k < names.size(); ++k) m_names[k] = View(names[k]);
  m_first.assign(m_names.size(), false);
  for (size_t k = 0; k < m_names.size(); ++k) m_first[k] = m_index.emplace(m_names[k], k).second;
  m_next = 0;
  m_known.clear();
}

size_t ColumnIndex::Find(std::u16string_view name) noexcept {
  size_t k = npos;
  if (m_next < m_names.size() && m_first[m_next] && m_names[m_next] == name) {
    k = m_next;
  } else {
    const auto it = m_index.find(name);
    if (it == m_index.end()) return npos;
    k = it->second;
  }
  m_next = k + 1;
  return k;
}

NameMeaning ColumnIndex::MeaningOf(std::u16string_view name) noexcept {
  if (name == View(RowsetXmlFormat::GetNames().firstRecNum)) return NameMeaning{NameMeaning::kKey};
  const size_t k = Find(name);
  return k == npos ? NameMeaning{} : NameMeaning{NameMeaning::kColumn, k};
}

NameMeaning ColumnIndex::MeaningOf(std::string_view stored) {
  char16_t units[64];
  if (stored.size() <= std::size(units)) return MeaningOf(std::u16string_view(units, qx_xml::DecodeText(stored, units)));
  std::u16string longName(stored.size(), u'\0');
  longName.resize(qx_xml::DecodeText(stored, longName.data()));
  return MeaningOf(longName);
}

NameMeaning ColumnIndex::Learn(size_t position, std::string_view stored) {
  if (stored.find(':') != std::string_view::npos) return NameMeaning{NameMeaning::kPrefixed};
  if (m_known.size() <= position) m_known.resize(position + 1);
  Known& known = m_known[position];
  known.meaning = stored == "xmlns" ? NameMeaning{} : MeaningOf(stored);
  known.name.assign(stored);
  known.valid = true;
  return known.meaning;
}

void RowSink::SetColumnTypes(IVDMRowsetMetaData* metaData, size_t columns) {
  m_columns.assign(columns, ColumnReading{});
  CComPtr<IVDMFields> fields;
  CHECK_ROWSET_HR(metaData->get_DataFields(&fields), IID_IVDMRowsetMetaData);
  if (!fields) _com_issue_error(E_UNEXPECTED);
  LONG count = 0;
  CHECK_ROWSET_HR(fields->get_Count(&count), IID_IVDMFields);
  for (size_t c = 0; c < columns && c < static_cast<size_t>(count); ++c) {
    CComPtr<IVDMField> field;
    CHECK_ROWSET_HR(fields->get_Item(static_cast<LONG>(c), &field), IID_IVDMFields);
    if (!field) continue;
    TvFieldValueTypeEnum type{};
    CHECK_ROWSET_HR(field->get_Type(&type), IID_IVDMField);
    const VARTYPE vt = FieldUtil::FieldValueTypeToVarType(type);
    m_columns[c].vt = vt == VT_ERROR ? static_cast<VARTYPE>(VT_BSTR) : vt;
  }
  m_typesKnown = true;
}

void RowSink::SetBatches(IVDMRecordBatches* batches) {
  m_batches = batches;
  m_cursor.Release();
  m_batch.Release();
  m_ownBatch = nullptr;
}

// A row with a key starts a new batch; one without continues the list's last batch.
void RowSink::StartBatch(LONG key) {
  LONG count = 0;
  CHECK_ROWSET_HR(m_batches->get_Count(&count), IID_IVDMRecordBatches);
  m_cursor.Release();
  if (key < 0 && count > 0) {
    CComPtr<IVDMRecordBatch> last;
    CHECK_ROWSET_HR(m_batches->get_Item(count - 1, &last), IID_IVDMRecordBatches);
    if (!last) _com_issue_error(E_UNEXPECTED);
    if (m_ownBatch != nullptr && m_batch.IsEqualObject(last)) return;
    m_batch = last;
    m_ownBatch = nullptr;
    CHECK_ROWSET_HR(m_batch->CreateCursor(tvCursorTypeReadOnly, 0, &m_cursor), IID_IVDMRecordBatch);
    return;
  }
  // The batch before is likely as long: the new one takes room for as many rows.
  LONG expected = 0;
  if (m_ownBatch != nullptr) CHECK_ROWSET_HR(m_ownBatch->get_RecordCount(&expected), IID_IVDMRecordBatch);
  CComObject<CDMRecordBatch>* made = nullptr;
  HRESULT hr = CComObject<CDMRecordBatch>::CreateInstance(&made);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<IVDMRecordBatch> batch(made);
  CHECK_ROWSET_HR(batch->put_FirstRecordKey(key < 0 ? 0 : key), IID_IVDMRecordBatch);
  CHECK_ROWSET_HR(batch->EnsureCapacity(expected), IID_IVDMRecordBatch);
  CHECK_ROWSET_HR(m_batches->Add(batch), IID_IVDMRecordBatches);
  m_batch = batch;
  m_ownBatch = made;
}

void RowSink::AddRow(LONG key, const std::vector<CellText>& texts) {
  if ((m_ownBatch == nullptr && !m_cursor) || key >= 0) StartBatch(key);
  if (m_ownBatch != nullptr) {
    // The values go straight into the new row's cells; a row that cannot be read goes again.
    VARIANT* cells = nullptr;
    CHECK_ROWSET_HR(m_ownBatch->AppendRecord(m_columns.size(), &cells), IID_IVDMRecordBatch);
    try {
      for (size_t c = 0; c < m_columns.size(); ++c) {
        if (c < texts.size() && texts[c]) ReadValue(m_columns[c], texts[c], &cells[c]);
      }
    } catch (...) {
      LONG count = 0;
      m_ownBatch->get_RecordCount(&count);
      m_ownBatch->DeleteRecord(count - 1);
      throw;
    }
    return;
  }
  DMVariantVector row(m_columns.size());
  for (size_t c = 0; c < m_columns.size(); ++c) {
    if (c < texts.size() && texts[c]) ReadValue(m_columns[c], texts[c], &row[c]);
  }
  CHECK_ROWSET_HR(m_cursor->AddNew(), IID_IVDMCursor);
  CComPtr<IVDMRecord> record;
  CHECK_ROWSET_HR(m_cursor->get_CurrentRecord(&record), IID_IVDMCursor);
  if (!record) _com_issue_error(E_UNEXPECTED);
  CHECK_ROWSET_HR(record->EnsureCapacity(static_cast<LONG>(m_columns.size())), IID_IVDMRecord);
  for (CComVariant& value : row) CHECK_ROWSET_HR(record->Add(value), IID_IVDMRecord);
}

template <>
std::u16string& RowSink::Packed<char16_t>() {
  return m_packed;
}
template <>
std::string& RowSink::Packed<char>() {
  return m_packedBytes;
}

void RowSink::ReadValue(const ColumnReading& column, const CellText& text, VARIANT* value) {
  if (text.IsBytes()) {
    ReadText(column, text.Bytes(), value);
  } else {
    ReadText(column, text.Units(), value);
  }
}

std::u16string_view RowSink::Decoded(std::string_view bytes) {
  if (m_units.size() < bytes.size()) m_units.resize(bytes.size());
  return std::u16string_view(m_units.data(), qx_xml::DecodeText(bytes, m_units.data()));
}

// Char is char16_t, or char for stored text. Stored text is read as its bytes where the result
// is that of its characters: the readings of numbers, dates and booleans take ASCII alone, and a
// byte beyond ASCII fails them as its character does. Strings and binary texts beyond ASCII, and
// texts left to TextToValue, are decoded first.
template <class Char>
void RowSink::ReadText(const ColumnReading& column, std::basic_string_view<Char> text, VARIANT* value) {
  constexpr bool kBytes = std::is_same_v<Char, char>;
  using Unit = std::make_unsigned_t<Char>;
  if (column.vt == VT_BSTR) {
    if constexpr (kBytes) {
      if (!IsAscii(text)) return ReadText(column, Decoded(text), value);
    }
    // Up to a U+0000, as a string value of a terminated text is.
    text = text.substr(0, text.find(Char(0)));
    value->bstrVal = ::SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (value->bstrVal == nullptr) _com_issue_error(E_OUTOFMEMORY);
    for (size_t i = 0; i < text.size(); ++i) value->bstrVal[i] = static_cast<Unit>(text[i]);
    value->vt = VT_BSTR;
  } else if (column.vt == (VT_ARRAY | VT_UI1)) {
    // The usual texts in one pass: our writers' Base64 without white space, other producers'
    // hexadecimal digits.
    if (m_base64Only && !HasOtherThanVisibleAscii(text)) {
      ReadBase64(text, value);
      return;
    }
    if (!m_base64Only && HexToByteArray(text, value, m_bytes)) return;
    const BinaryText kind = Classify(text);
    if constexpr (kBytes) {
      if (kind.wide) return ReadText(column, Decoded(text), value);
    }
    std::basic_string_view<Char> packed = text;
    if (kind.space) {
      std::basic_string<Char>& buffer = Packed<Char>();
      buffer.clear();
      for (const Char c : text)
        if (!IsSpace(c)) buffer += c;
      packed = buffer;
    }
    if (m_base64Only || kind.base64) {
      ReadBase64(packed, value);
    } else if (!HexToByteArray(packed, value, m_bytes)) {
      ::VariantClear(value);
    }
  } else if (column.vt == VT_BOOL) {
    const std::basic_string_view<Char> t = Trimmed(text);
    const bool isTrue = EqualsNoCase(t, "true") || (t.size() == 1 && t[0] == '1');
    if (isTrue || EqualsNoCase(t, "false") || (t.size() == 1 && t[0] == '0')) {
      value->vt = VT_BOOL;
      value->boolVal = isTrue ? VARIANT_TRUE : VARIANT_FALSE;
    }
  } else if (column.vt == VT_DATE) {
    if (!ReadDate(text, value)) ::VariantClear(value);
  } else if (!ReadPlainNumber(column.vt, text, value)) {
    if constexpr (kBytes) {
      ReadText(column, Decoded(text), value);
    } else {
      const std::u16string terminated(text);
      const HRESULT hr = RowsetXmlFormat::TextToValue(column.vt, terminated.c_str(), value);
      if (FAILED(hr)) _com_issue_error(hr);
    }
  }
}

}  // namespace RowsetXmlReader
