/*
 * Converts typed VARIANT values to XML attribute text and back, and maps variant types to XDR type
 * names in both directions. ValueToText and TextToValue choose a conversion by variant type, using
 * the Base64 and date routines here and VariantUtil for most numbers. SelectColumns fixes which
 * fields take part and under which names, and ForEachRow hands the chosen records to a visitor.
 * The conversions report through HRESULT or bool, while the column and row walkers throw. The type
 * mapping and the value texts share one constant table of names.
 */
#include "rowsetxmlformat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "atl/comdef.h"
#include "foundation/datetext.h"
#include "foundation/dm_error_x.h"
#include "foundation/floattext.h"
#include "foundation/variantutil_x.h"

namespace RowsetXmlFormat {

namespace {

// Filled by dynamic initialisation when the module loads, so static initialisers in other
// translation units must not rely on its strings.
const Names g_names;

// The result code is dropped here; a failed allocation shows as a null string, because
// MakeRowsetQName clears its output first.
CComBSTR QName(const OLECHAR* prefix, const OLECHAR* localName) {
  CComBSTR qname;
  MakeRowsetQName(prefix, localName, &qname);
  return qname;
}

CComBSTR Concat(const OLECHAR* a, const OLECHAR* b) {
  CComBSTR text(a);
  text.Append(b);
  return text;
}

// Widening goes through unsigned char, so a byte above 0x7F becomes 0x80 to 0xFF and is not
// sign-extended. A failed allocation leaves m_str null, which callers test.
CComBSTR Ascii(const char* text, size_t length) {
  CComBSTR out(static_cast<int>(length));
  if (out.m_str != nullptr)
    for (size_t i = 0; i < length; ++i) out.m_str[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Base64

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Has to lie at or above 64 with a high bit set: DecodeInto ORs four looked-up values together and
// finds a bad character by one comparison with 64.
constexpr BYTE kNotInAlphabet = 0xFF;

// The inverse of kAlphabet, built at compile time: 'A' gives 0, 'a' gives 26, '/' gives 63. The
// padding sign '=' keeps the marker value, as it is not part of the alphabet.
struct ReverseTable {
  BYTE value[256];
  constexpr ReverseTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<BYTE>(i);
  }
};
constexpr ReverseTable kReverse;

// The alphabet value of a character; 0xFF for anything else (a byte above 0x7F of an ASCII text
// included).
inline BYTE ReverseOf(OLECHAR c) { return c < 256 ? kReverse.value[c] : kNotInAlphabet; }
// Plain char may be signed; the cast keeps a byte above 0x7F from indexing before the table.
inline BYTE ReverseOf(char c) { return kReverse.value[static_cast<unsigned char>(c)]; }

// The most bytes a text of length characters decodes to: whole groups of four, less its padding.
template <class Char>
size_t DecodedLimit(const Char* text, size_t length) {
  // An unpadded tail is counted as a full group, so this is an upper bound: 8 characters give 6,
  // and 5 characters give 6 as well.
  size_t limit = (length + 3) / 4 * 3;
  // The second to last character is tested first, since a text with two padding signs would also
  // match the test for one. "QQ==" gives 3 - 2 = 1.
  if (length >= 2 && text[length - 2] == '=') {
    limit -= 2;
  } else if (length >= 1 && text[length - 1] == '=') {
    limit -= 1;
  }
  return limit;
}

// Decodes into out, at most limit bytes; the number written. Leading groups of four alphabet
// characters are decoded a group at a time, the rest character by character.
template <class Char>
size_t DecodeInto(const Char* text, size_t length, BYTE* out, size_t limit) {
  uint32_t accumulator = 0;
  size_t i = 0, written = 0;
  // A group writes three bytes at once, so it needs room for all three. A padded last group has a
  // smaller limit and falls through to the loop below.
  for (; i + 4 <= length && written + 3 <= limit; i += 4, written += 3) {
    const uint32_t a = ReverseOf(text[i]), b = ReverseOf(text[i + 1]), c = ReverseOf(text[i + 2]),
                   d = ReverseOf(text[i + 3]);
    // i has not advanced yet, so the slower loop starts again at the first character of this
    // group.
    if ((a | b | c | d) >= 64) break;
    accumulator = (a << 18) | (b << 12) | (c << 6) | d;
    out[written] = static_cast<BYTE>(accumulator >> 16);
    out[written + 1] = static_cast<BYTE>(accumulator >> 8);
    out[written + 2] = static_cast<BYTE>(accumulator);
  }
  // Counts the bits gathered by the loop below and not yet written. Bits left in accumulator from
  // the last whole group lie above these and are cut off by the cast to BYTE.
  int pending = 0;
  for (; i < length && written < limit; ++i) {
    accumulator = (accumulator << 6) | ReverseOf(text[i]);
    pending += 6;
    // For "QQ==" the limit is 1: two Q of value 16 make the 12 bits 0x410, and shifting out the 4
    // spare bits writes 0x41. The limit then ends the loop before the padding is read.
    if (pending >= 8) {
      pending -= 8;
      out[written++] = static_cast<BYTE>(accumulator >> pending);
    }
  }
  return written;
}

// ---------------------------------------------------------------------------------------------
// Dates

using quodex::kMillisecondsPerDay;

// The value of a decimal digit; above 9 for any other character.
template <class Char>
unsigned DigitOf(Char c) {
  // The unsigned subtraction wraps for characters below '0', so '/' gives 0xFFFFFFFF and one
  // comparison with 9 rejects both sides of the digit range.
  return static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c)) - '0';
}

// Reads an unsigned number of at most 0xFFFF after optional blanks, up to end: 1, or 0 when
// there is none, -1 when it is too large.
template <class Char>
int ReadNumber(const Char*& p, const Char* end, unsigned long& number) {
  if (p != end && DigitOf(*p) > 9) {  // blanks and a plus sign may come before the digits
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    if (p != end && *p == '+') ++p;
  }
  // number keeps the caller's default here, although p may already have moved past blanks and a
  // sign.
  if (p == end || DigitOf(*p) > 9) return 0;
  unsigned long n = 0;
  do {
    n = n * 10 + DigitOf(*p);
    // Testing after each digit keeps n at 655359 or less, so a long run of digits cannot overflow
    // it.
    if (n > 0xFFFF) return -1;
  } while (++p != end && DigitOf(*p) <= 9);
  number = n;
  return 1;
}

// The milliseconds of the decimal fraction digits at p, rounded (1000 for ".9995" and up).
template <class Char>
long long FractionMilliseconds(const Char* p, const Char* end) {
  long long tenths = 0;  // the first four digits, in units of 0.1 ms
  // Runs four times whatever the input. Once p meets a non-digit or the end, zeros fill the
  // remaining places, so "5" becomes 5000 tenths and 500 ms.
  for (int i = 0; i < 4; ++i) {
    tenths *= 10;
    if (p != end && *p >= '0' && *p <= '9') tenths += *p++ - '0';
  }
  return (tenths + 5) / 10;
}

// ---------------------------------------------------------------------------------------------
// Columns and rows

CComBSTR ColumnName(size_t column) {
  // Large enough for the letter, the 20 digits of a 64-bit size_t and the terminator.
  char buffer[24];
  const int n = std::snprintf(buffer, sizeof buffer, "C%zu", column);
  CComBSTR name = Ascii(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (name.m_str == nullptr) throw std::bad_alloc();
  return name;
}

CComBSTR Widen(const char* text) {
  if (text == nullptr) return CComBSTR();
  return Ascii(text, std::strlen(text));
}

}  // namespace

// The body just combines members, so the prefixes and local names it reads must already hold their
// values from their own initialisers.
Names::Names() {
  sSchema = QName(s, schema);
  sElementType = QName(s, elementType);
  sAttributeType = QName(s, attributeType);
  sDatatype = QName(s, datatype);
  rsNullable = QName(rs, nullable);
  rsName = QName(rs, name);
  dtType = QName(dt, type);
  dtMaxLength = QName(dt, maxLength);
  rsData = QName(rs, data);
  zRow = QName(z, row);
  // Unlike QName, Concat puts no separator in between, so a colon has to be part of the xmlns
  // member itself.
  xmlnsS = Concat(xmlns, s);
  xmlnsDt = Concat(xmlns, dt);
  xmlnsRs = Concat(xmlns, rs);
  xmlnsZ = Concat(xmlns, z);
}

const Names& GetNames() noexcept { return g_names; }

// Joins the two parts with a colon, or returns the local name alone when the prefix is null or
// empty. The caller owns the resulting string and frees it with SysFreeString.
HRESULT MakeRowsetQName(const OLECHAR* prefix, const OLECHAR* localName, BSTR* qname) {
  if (qname == nullptr) return E_POINTER;
  *qname = nullptr;
  // Building the string can throw; the handler turns that into E_OUTOFMEMORY so that callers have
  // just the result code to check.
  std::u16string text;
  try {
    if (prefix != nullptr && *prefix != 0) {
      text = prefix;
      text += u':';
    }
    if (localName != nullptr) text += localName;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *qname = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *qname != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------------
// Column types

BSTR VarTypeToXdrType(VARTYPE vt, LONG* length) {
  // The returned string is borrowed from the shared table and must not be freed; a type without a
  // mapping gives null. length is both input and output, and fixed stays -1 where the caller's
  // length is to be kept.
  const Names& n = g_names;
  LONG fixed = -1;
  BSTR type = nullptr;
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    // The small integer types share one name, so the round trip widens them: VT_I2 is written as
    // this type and read back as VT_I4.
    case VT_I4: { type = n.xdrInt; fixed = 4; break; }
    case VT_UI4: { type = n.xdrUi4; fixed = 4; break; }
    case VT_R4: { type = n.xdrFloat; fixed = 4; break; }
    case VT_R8: { type = n.xdrNumber; fixed = 8; break; }
    case VT_BOOL: { type = n.xdrBoolean; fixed = 2; break; }
    case VT_DATE: type = n.xdrDateTime; break;
    case VT_BSTR:
      type = n.xdrString;
      // A caller that knows the string's maximum length keeps it; a negative length is replaced by
      // the largest LONG.
      if (length != nullptr && *length < 0) fixed = 2147483647;
      break;
    case VT_ARRAY | VT_UI1:
    case VT_BLOB: type = n.xdrBinHex; break;
    default: break;
  }
  if (length != nullptr && fixed >= 0) *length = fixed;
  return type;
}

VARTYPE XdrTypeToVarType(const OLECHAR* type, LONG* length) {
  struct Entry {
    const char16_t* text;
    VARTYPE vt;
    LONG length;  // -1: the length is kept
  };
  // Names are compared exactly, including case. Several names share a variant type: i1, ui1, i2
  // and ui2 all become VT_I4, while i8 and ui8 become VT_R8, which is exact for whole numbers up
  // to 2^53.
  static constexpr Entry kTypes[] = {
      {u"int", VT_I4, 4},        {u"i1", VT_I4, 4},          {u"ui1", VT_I4, 4},      {u"i2", VT_I4, 4},
      {u"ui2", VT_I4, 4},        {u"i4", VT_I4, 4},          {u"ui4", VT_UI4, 4},     {u"float", VT_R4, 4},
      {u"r4", VT_R4, 4},         {u"number", VT_R8, 8},      {u"r8", VT_R8, 8},       {u"i8", VT_R8, 8},
      {u"ui8", VT_R8, 8},        {u"boolean", VT_BOOL, 2},   {u"dateTime", VT_DATE, 8}, {u"string", VT_BSTR, -1},
      {u"bin.hex", VT_ARRAY | VT_UI1, -1},
  };
  // A null or unknown name answers VT_ERROR and leaves length untouched.
  if (type == nullptr) return VT_ERROR;
  const std::u16string_view text(type);
  for (const Entry& entry : kTypes) {
    if (text != entry.text) continue;
    if (length != nullptr && entry.length >= 0) *length = entry.length;
    return entry.vt;
  }
  return VT_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Scratch buffer and Base64

BYTE* ScratchBuffer::Reserve(size_t size) noexcept {
  // Growing does not copy the old contents and invalidates pointers returned earlier, so a caller
  // must finish with one result before reserving again. A large enough buffer is reused as it is.
  if (m_size < size) {
    BYTE* grown = new (std::nothrow) BYTE[size + 1];
    // The old buffer and its size stay as they were when the allocation fails.
    if (grown == nullptr) return nullptr;
    m_data.reset(grown);
    m_size = size + 1;
  }
  return m_data.get();
}

void ScratchBuffer::Release() noexcept {
  m_data.reset();
  m_size = 0;
}

// This form does not check the space: out must hold (size + 2) / 3 * 4 characters. No terminator
// is written.
HRESULT Base64Encode(const BYTE* data, ULONG size, OLECHAR* out) {
  if (data == nullptr || out == nullptr) return E_INVALIDARG;
  ULONG i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes form 24 bits, cut into four indexes of 6 bits: 4D 61 6E becomes 19, 22, 5, 46,
    // that is "TWFu".
    const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    *out++ = static_cast<OLECHAR>(kAlphabet[group >> 18]);
    *out++ = static_cast<OLECHAR>(kAlphabet[(group >> 12) & 63]);
    *out++ = static_cast<OLECHAR>(kAlphabet[(group >> 6) & 63]);
    *out++ = static_cast<OLECHAR>(kAlphabet[group & 63]);
  }
  // One byte left over gives two characters and "==", two bytes give three characters and "=". The
  // single byte 0x41 becomes "QQ==".
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = (uint32_t{data[i]} << 16) | (two ? uint32_t{data[i + 1]} << 8 : 0);
    *out++ = static_cast<OLECHAR>(kAlphabet[group >> 18]);
    *out++ = static_cast<OLECHAR>(kAlphabet[(group >> 12) & 63]);
    *out++ = two ? static_cast<OLECHAR>(kAlphabet[(group >> 6) & 63]) : u'=';
    *out++ = u'=';
  }
  return S_OK;
}

HRESULT Base64Encode(const BYTE* data, ULONG size, OLECHAR* out, ULONG outSize) {
  if (data == nullptr || out == nullptr) return E_INVALIDARG;
  // The 64-bit arithmetic keeps size + 2 and the multiplication from wrapping for sizes near the
  // ULONG limit. Four bytes need 8 characters.
  if (static_cast<unsigned long long>(outSize) < (static_cast<unsigned long long>(size) + 2) / 3 * 4)
    return TYPE_E_BUFFERTOOSMALL;
  return Base64Encode(data, size, out);
}

HRESULT ByteArrayToBase64(const VARIANT& value, BSTR* text) {
  if (value.vt != (VT_ARRAY | VT_UI1)) return E_NOTIMPL;
  if (text == nullptr || value.parray == nullptr) return E_INVALIDARG;
  LONG lower = 0;
  LONG upper = -1;
  HRESULT hr = SafeArrayGetLBound(value.parray, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(value.parray, 1, &upper);
  if (FAILED(hr)) return hr;
  // Taken in 64 bits because the bounds may span more than a LONG can count. Both bounds are
  // inclusive, hence the 1.
  const long long count = static_cast<long long>(upper) - lower + 1;
  // An empty array succeeds without touching *text, so the caller must have set it beforehand, as
  // ValueToText does by emptying its string.
  if (count < 1) return S_OK;
  const unsigned long long length = (static_cast<unsigned long long>(count) + 2) / 3 * 4;
  if (length > 0x7FFFFFFFULL) return E_OUTOFMEMORY;
  void* data = nullptr;
  // From here on every way out has to unaccess the data, or the array stays locked and cannot be
  // destroyed.
  hr = SafeArrayAccessData(value.parray, &data);
  if (FAILED(hr)) return hr;
  BSTR encoded = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (encoded == nullptr) {
    SafeArrayUnaccessData(value.parray);
    return E_OUTOFMEMORY;
  }
  hr = Base64Encode(static_cast<const BYTE*>(data), static_cast<ULONG>(count), encoded);
  SafeArrayUnaccessData(value.parray);
  if (FAILED(hr)) {
    SysFreeString(encoded);
    return hr;
  }
  *text = encoded;
  return S_OK;
}

// The bytes land in scratch and belong to it; they stay valid until the buffer grows or is
// released. decoded tells how many of them count.
HRESULT Base64Decode(const OLECHAR* text, ULONG length, ScratchBuffer& scratch, ULONG* decoded) {
  if (decoded == nullptr) return E_POINTER;
  *decoded = 0;
  if (length == 0) return S_OK;
  if (text == nullptr) return E_INVALIDARG;
  // Reserves whole groups before padding is deducted, which covers any limit DecodedLimit returns.
  // The length is not 0 here, so at least 3 bytes are asked for and null means that memory ran
  // out.
  BYTE* buffer = scratch.Reserve((static_cast<size_t>(length) + 3) / 4 * 3);
  if (buffer == nullptr) return E_OUTOFMEMORY;
  *decoded = static_cast<ULONG>(DecodeInto(text, length, buffer, DecodedLimit(text, length)));
  return S_OK;
}

HRESULT Base64Decode(const OLECHAR* text, ULONG length, BYTE* buffer, ULONG bufferSize, ULONG* decoded) {
  if (decoded == nullptr) return E_POINTER;
  *decoded = 0;
  if (length == 0) return S_OK;
  if (text == nullptr || buffer == nullptr) return E_INVALIDARG;
  const size_t limit = DecodedLimit(text, length);
  // The buffer is measured against the upper bound, not the exact count: unpadded "QQ" asks for 3
  // bytes although it decodes to one.
  if (bufferSize < limit) return TYPE_E_BUFFERTOOSMALL;
  *decoded = static_cast<ULONG>(DecodeInto(text, length, buffer, limit));
  return S_OK;
}

namespace {

template <class Char>
HRESULT DecodeToByteArray(const Char* text, ULONG length, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (length == 0) return S_OK;
  if (text == nullptr) return E_INVALIDARG;
  // Every character yields six bits, so the count decoded is known before decoding, and the
  // bytes go straight into the new array.
  const size_t size = std::min(DecodedLimit(text, length), static_cast<size_t>(length) * 6 / 8);
  // A lone character carries 6 bits, less than a byte, so it ends here as success with value
  // unchanged.
  if (size == 0) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (array == nullptr) return E_OUTOFMEMORY;
  // Writing through pvData without locking works because the array is new and nothing else refers
  // to it yet.
  DecodeInto(text, length, static_cast<BYTE*>(array->pvData), size);
  // The old content is dropped after decoding, so a failed allocation leaves value intact and text
  // may even point into it.
  VariantClear(value);
  value->vt = VT_ARRAY | VT_UI1;
  value->parray = array;
  return S_OK;
}

}  // namespace

HRESULT Base64ToByteArray(const OLECHAR* text, ULONG length, VARIANT* value) {
  return DecodeToByteArray(text, length, value);
}

HRESULT Base64ToByteArray(const char* text, ULONG length, VARIANT* value) {
  return DecodeToByteArray(text, length, value);
}

// ---------------------------------------------------------------------------------------------
// Value texts

bool DateToText(DATE value, CComBSTR& text) {
  SYSTEMTIME day{};
  long long ms = 0;
  // When the date cannot be split, text keeps its earlier content and false is the sole sign.
  if (!quodex::SplitDateTime(value, day, ms)) return false;
  const long long seconds = ms / 1000;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, "%03u", static_cast<unsigned>(ms % 1000));
  // Trailing zeros go but one digit stays: 500 becomes "5", 120 becomes "12", 0 becomes "0". The
  // leading zeros of "005" must remain.
  size_t digits = 3;
  while (digits > 1 && fraction[digits - 1] == '0') --digits;
  fraction[digits] = 0;
  char buffer[80];
  // The fields carry no padding: 25449500 ms into 5 March 2024 gives "2024-3-5T7:4:9.5".
  // ReadDateText accepts this because it reads numbers of any width up to a separator.
  const int n = std::snprintf(buffer, sizeof buffer, "%d-%u-%uT%u:%u:%u.%s", static_cast<int>(day.wYear),
                              static_cast<unsigned>(day.wMonth), static_cast<unsigned>(day.wDay),
                              static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                              static_cast<unsigned>(seconds % 60), fraction);
  text = Ascii(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return text.m_str != nullptr;
}

bool TextToDate(const OLECHAR* text, DATE* value) {
  if (text == nullptr || *text == 0) return false;
  return TextViewToDate(std::u16string_view(text), false, value);
}

namespace {

template <class Char>
bool ReadDateText(std::basic_string_view<Char> text, bool timeAlone, DATE* value) {
  if (value == nullptr || (text.empty() && !timeAlone)) return false;
  // year-month-dayThour:minute:second.fraction; the reading stops at the first character that
  // does not fit, the fields not read counting as 0.
  unsigned long fields[6] = {0, 0, 0, 0, 0, 0};
  // Entry i is the character expected right after field i; the last one introduces the fraction.
  const char separators[] = {'-', '-', 'T', ':', ':', '.'};
  int first = 0;
  if (timeAlone) {
    // 30 December 1899 is day 0 of DATE, so a time alone yields just the day fraction, and an
    // empty text yields 0.
    fields[0] = 1899, fields[1] = 12, fields[2] = 30;
    first = 3;
  }
  const Char* p = text.data();
  const Char* const end = p + text.size();
  long long ms = 0;
  for (int i = first; i < 6; ++i) {
    const int read = ReadNumber(p, end, fields[i]);
    // A date needs at least a year, and a number above 0xFFFF fails in any field. With a time
    // alone i starts at 3, so a missing hour is accepted as 0.
    if (read < 0 || (read == 0 && i == 0)) return false;
    if (read == 0) break;
    if (p == end || *p != static_cast<Char>(separators[i])) break;
    ++p;
    if (i == 5) ms = FractionMilliseconds(p, end);
  }
  // Just the time fields are checked here; year, month and day are left to
  // SystemTimeToVariantTime.
  if (fields[3] > 23 || fields[4] > 59 || fields[5] > 59) return false;
  SYSTEMTIME day{};
  day.wYear = static_cast<WORD>(fields[0]);
  day.wMonth = static_cast<WORD>(fields[1]);
  day.wDay = static_cast<WORD>(fields[2]);
  double days = 0;
  if (!::SystemTimeToVariantTime(&day, &days)) return false;
  long long time = static_cast<long long>((fields[3] * 60 + fields[4]) * 60 + fields[5]) * 1000 + ms;
  // Rounding the fraction can fill the day: 23:59:59.9995 gives 86400000 ms, which becomes
  // midnight of the next day.
  if (time >= kMillisecondsPerDay) {
    time -= kMillisecondsPerDay;
    days += 1;
  }
  // In a negative DATE the fraction still counts forward from midnight but is stored as a
  // magnitude. Day -1 at 06:00 is -1.25, so t is subtracted there.
  const double t = static_cast<double>(time) / static_cast<double>(kMillisecondsPerDay);
  *value = days >= 0 ? days + t : days - t;
  return true;
}

}  // namespace

bool TextViewToDate(std::u16string_view text, bool timeAlone, DATE* value) {
  return ReadDateText(text, timeAlone, value);
}

bool TextViewToDate(std::string_view text, bool timeAlone, DATE* value) {
  return ReadDateText(text, timeAlone, value);
}

// The returned text is borrowed from value, from made or from the shared names. The caller must
// not free it and must keep value and made alive while using it.
HRESULT ValueToText(const VARIANT& value, CComBSTR& made, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  const Names& n = g_names;
  *text = n.empty;
  // Frees a string left from an earlier call; made.m_str is passed as an output below and would
  // otherwise leak or look like a fresh result.
  made.Empty();
  switch (value.vt) {
    case VT_EMPTY:
    // S_FALSE with a null text separates a missing value from an empty one, which returns S_OK
    // with the empty text.
    case VT_NULL: *text = nullptr; return S_FALSE;
    case VT_BSTR:
      if (value.bstrVal != nullptr) *text = value.bstrVal;
      return S_OK;
    case VT_BOOL:
      *text = value.boolVal != VARIANT_FALSE ? n.trueText : n.falseText;
      // The shared strings are null if their allocation failed when the table was built, which
      // surfaces here.
      return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    case VT_ARRAY | VT_UI1:
      // A failed conversion is no error: the attribute is written empty.
      if (SUCCEEDED(ByteArrayToBase64(value, &made.m_str)) && made.m_str != nullptr) *text = made;
      return S_OK;
    case VT_R4:
    case VT_R8: {
      const double d = value.vt == VT_R4 ? static_cast<double>(value.fltVal) : value.dblVal;
      if (!std::isfinite(d)) break;  // the neutral text: "INF", "-INF"
      const std::string shortest = quodex::ShortestFloatText(d);
      made = Ascii(shortest.data(), shortest.size());
      if (made.m_str == nullptr) return E_OUTOFMEMORY;
      *text = made;
      return S_OK;
    }
    case VT_DATE:
      // A date that cannot be split is written as the empty text and is not treated as an error.
      if (DateToText(value.date, made)) *text = made;
      return S_OK;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_CY:
    case VT_DECIMAL: break;
    default: return S_OK;  // no text
  }
  // Reached by the integer, currency and decimal types, and by floating values that are not
  // finite.
  HRESULT hr = VariantUtil::FormatVariant(&value, &made.m_str, 0);
  if (FAILED(hr)) return hr;
  if (made.m_str != nullptr) *text = made;
  return S_OK;
}

// value must be an initialised VARIANT, since it is cleared before a new content is stored. Text
// that is null or does not parse as a date leaves it as it was.
HRESULT TextToValue(VARTYPE vt, const OLECHAR* text, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (text == nullptr) return S_OK;
  switch (vt) {
    case VT_BSTR: {
      // Copied before the clear, so running out of memory keeps the old value and text may be the
      // string that value itself holds.
      BSTR copy = SysAllocString(text);
      if (copy == nullptr) return E_OUTOFMEMORY;
      VariantClear(value);
      value->vt = VT_BSTR;
      value->bstrVal = copy;
      return S_OK;
    }
    case VT_ARRAY | VT_UI1: {
      HRESULT hr = Base64ToByteArray(text, static_cast<ULONG>(std::char_traits<OLECHAR>::length(text)), value);
      // Running out of memory is the one failure passed on; the others leave the value unset and
      // count as success.
      return hr == E_OUTOFMEMORY ? hr : S_OK;
    }
    case VT_DATE: {
      DATE date = 0;
      if (TextToDate(text, &date)) {
        VariantClear(value);
        value->vt = VT_DATE;
        value->date = date;
      }
      return S_OK;
    }
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_DECIMAL: {
      // The result code is not an error: a text that does not convert leaves the value empty.
      HRESULT hr = VariantUtil::StringToFieldValue(vt, text, value, 0);
      if (hr == E_OUTOFMEMORY) return hr;
      // Changing the tag is enough, as neither type owns data.
      if (value->vt == VT_NULL) value->vt = VT_EMPTY;
      return S_OK;
    }
    default: return S_OK;  // a column without a value type
  }
}

// ---------------------------------------------------------------------------------------------
// Columns and rows

void SelectColumns(IVDMRowsetMetaData* metaData, LONG startColumn, LONG columnCount, bool specialFields,
                   bool allowNone, ColumnSelection& selection) {
  // Clears results of an earlier use first, so a return with no columns leaves an empty selection.
  selection = ColumnSelection();
  if (metaData == nullptr) {
    if (allowNone) return;
    DM_THROW_ERROR(E_UNEXPECTED, u"The rowset has no metadata");
  }
  CComPtr<IVDMFields> fields;
  CHECK_ROWSET_HR(metaData->get_DataFields(&fields), IID_IVDMRowsetMetaData);
  if (!fields) {
    if (allowNone) return;
    DM_THROW_ERROR(E_UNEXPECTED, u"The rowset's metadata has no fields");
  }
  LONG count = 0;
  CHECK_ROWSET_HR(fields->get_Count(&count), IID_IVDMFields);
  if (count == 0 && allowNone) return;
  // Also rejects a start column of 0 when there are no fields and allowNone is false.
  if (startColumn < 0 || startColumn >= count) DM_THROW_ERROR(kInvalidColumnIndex, nullptr);
  // A negative count means up to the last field. The sum is made in 64 bits, so a start of 5 with
  // the largest LONG is clipped to count instead of overflowing.
  const LONG end =
      columnCount < 0 ? count : static_cast<LONG>(std::min<long long>(static_cast<long long>(startColumn) + columnCount, count));

  HRESULT hr = ::CoCreateInstance(CLSID_Fields, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMFields,
                                  reinterpret_cast<void**>(&selection.fields));
  DM_CHECK_HR(hr, u"Fields");
  for (LONG i = startColumn; i < end; ++i) {
    CComPtr<IVDMField> field;
    CHECK_ROWSET_HR(fields->get_Item(i, &field), IID_IVDMFields);
    if (!field) DM_THROW_ERROR(E_UNEXPECTED, u"A field of the rowset's metadata is missing");
    if (!specialFields) {
      // A failing QueryInterface is the normal answer for an ordinary field, so its result is not
      // raised as an error.
      CComPtr<IVDMSpecialField> special;
      if (SUCCEEDED(field->QueryInterface(IID_IVDMSpecialField, reinterpret_cast<void**>(&special))) && special)
        continue;
    }
    CHECK_ROWSET_HR(selection.fields->Add(field), IID_IVDMFields);
    // Must run before the position is added, because the size serves as the next number. If field
    // 1 of three is skipped, the names are C0 and C1 while the positions are 0 and 2.
    selection.names.push_back(ColumnName(selection.positions.size()));
    selection.positions.push_back(i);
  }
}

void ForEachRow(IVDMRecordBatches* batches, LONG batchSize, LONG startRow, LONG rowCount, const RowVisitor& visit) {
  if (startRow < 0) DM_THROW_ERROR(E_INVALIDARG, u"The start row is negative");
  if (batchSize <= 0 || rowCount == 0) return;
  if (batches == nullptr) DM_THROW_ERROR(E_UNEXPECTED, u"The rowset has no record batches");
  // Relies on each batch before the wanted rows holding exactly batchSize rows. Row 25 with a
  // batch size of 10 is batch 2, offset 5.
  const long long firstBatch = startRow / batchSize;
  const long long firstOffset = startRow % batchSize;
  long long lastBatch = 0;
  long long lastOffset = -1;  // -1: the last batch runs to its end
  // Zero has already returned, so a negative count is what reaches the else branch and means all
  // rows to the end. Ten rows from row 25 end at row 34, which is batch 3, offset 4.
  if (rowCount > 0) {
    const long long lastRow = static_cast<long long>(startRow) + rowCount - 1;
    lastBatch = lastRow / batchSize;
    lastOffset = lastRow % batchSize;
  } else {
    LONG count = 0;
    CHECK_ROWSET_HR(batches->get_Count(&count), IID_IVDMRecordBatches);
    lastBatch = static_cast<long long>(count) - 1;
  }

  for (long long b = firstBatch; b <= lastBatch; ++b) {
    CComPtr<IVDMRecordBatch> batch;
    CHECK_ROWSET_HR(batches->get_Item(static_cast<LONG>(b), &batch), IID_IVDMRecordBatches);
    if (!batch) DM_THROW_ERROR(E_UNEXPECTED, u"A record batch of the rowset is missing");
    LONG key = -1;
    CHECK_ROWSET_HR(batch->get_FirstRecordKey(&key), IID_IVDMRecordBatch);
    CComPtr<IVDMCursor> cursor;
    CHECK_ROWSET_HR(batch->CreateCursor(tvCursorTypeReadOnly, 0, &cursor), IID_IVDMRecordBatch);
    long long offset = b == firstBatch ? firstOffset : 0;
    // Just the first batch can start in its middle; later ones begin at their first row.
    const HRESULT moved = b == firstBatch ? cursor->MoveTo(static_cast<LONG>(offset), 0) : cursor->MoveFirst();
    if (moved != S_OK) continue;  // the batch has no row there
    CComPtr<IVDMRecord> record;
    CHECK_ROWSET_HR(cursor->get_CurrentRecord(&record), IID_IVDMCursor);
    if (!record) DM_THROW_ERROR(E_UNEXPECTED, u"A cursor of the rowset has no current record");
    for (;;) {
      // Any negative key is passed on as -1, the one value that tells the visitor there is no key.
      visit(record, key >= 0 ? key : -1);
      key = -1;  // only the first row written from a batch carries its key
      // Tested after the visit, so the last requested row is included.
      if (b == lastBatch && lastOffset >= 0 && offset >= lastOffset) break;
      const HRESULT next = cursor->MoveNext(nullptr);
      // Failures throw here, so the test below sees success codes alone, and one other than S_OK
      // means the batch is finished.
      CHECK_ROWSET_HR(next, IID_IVDMCursor);
      if (next != S_OK) break;
      ++offset;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Errors

void CheckRowsetHr(const char* sourceFile, int line, HRESULT hr, REFIID iid) {
  if (SUCCEEDED(hr)) return;
  const _com_error callee = DMError::MakeComError(hr);
  // A plain pointer, because the _com_error thrown at the end takes over this reference and
  // releases it.
  IErrorInfo* created = nullptr;
  {
    CComPtr<IErrorInfo> inner;
    // ErrorInfo returns a pointer with its reference already added, so Attach takes it over
    // without adding another.
    inner.Attach(callee.ErrorInfo());
    CComBSTR description;
    if (inner) inner->GetDescription(&description);
    if (description.Length() == 0) {
      // A string of length 0 may still be allocated; it is freed before its address is passed as
      // an output.
      description.Empty();
      DMError::GetSystemErrorText(0x0400, hr, &description);
    }
    DMError::CreateErrorInfoEx(&created, hr, description, DMError::ModuleFileName(), Widen(sourceFile), line, iid,
                               nullptr, 0, hr, inner);
  }
  // Without an error object the exception still carries the result code.
  if (created == nullptr) throw _com_error(hr);
  throw _com_error(hr, created);
}

}  // namespace RowsetXmlFormat
