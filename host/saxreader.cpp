/*
 * Streams an XML document through expat and turns it into calls on ITVSAXEventHandler objects, or
 * builds the object tree that the document describes. SaxReader::Run makes one Session per read;
 * expat calls its Start, OnText and End, which keep a stack of open elements and a stack of
 * objects being read. The code that a handler answers at a start event decides what becomes of the
 * element: its text is collected and converted, a nested object is created and fed, or the subtree
 * is skipped. The first failure is stored, stops the parser and turns later callbacks into no-ops,
 * and line, column and description are left in the reader.
 */
#include "saxreader.h"

#include <expat.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "com/utf.h"
#include "objectfactory.h"
#include "passwordscrambler.h"
#include "saxattributesview.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace quodex::host {

namespace {

constexpr LCID kXmlLocale = 2057;  // English (United Kingdom): the fixed locale of persisted values
constexpr long long kMillisecondsPerDay = 86400000LL;

// The value codes of the streaming road (what a start event answers).
constexpr LONG kCodeNone = 0;
// Handled and none lead to the same thing here: the element becomes a container whose children go
// on to the same handler. The codes from 3 up make the reader collect the element's text and
// deliver it converted at the end tag.
constexpr LONG kCodeHandled = 1;
constexpr LONG kCodeObject = 2;
constexpr LONG kCodeString = 3;
constexpr LONG kCodeLong = 4;
constexpr LONG kCodeULong = 5;
constexpr LONG kCodeDouble = 6;
constexpr LONG kCodeVariant = 7;
constexpr LONG kCodeBool = 8;
constexpr LONG kCodeEncryptedString = 9;

// The UTF-16 form of the parser's UTF-8 (valid: expat checked it).
std::u16string ToUtf16(std::string_view in) { return qx::ToUtf16(in); }

bool IsXmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the caller's text, so the result lives no longer than that text. A text of
// nothing but white space comes back empty.
std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only, so the result does not depend on a locale. Other bytes, such as those
// of UTF-8 sequences, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Appends the local part of a qualified name ("s:Schema" -> "Schema") to a path, widened. One
// pass finds the end, the first ":" and whether the name is ASCII, as names mostly are; those
// are widened in place.
void AppendLocalName(std::u16string& path, const char* name) {
  const char* local = name;
  const char* end = name;
  bool ascii = true;
  for (; *end != 0; ++end) {
    // The test on local makes the first ":" count and no later one: "a:b:c" gives "b:c". A ":"
    // byte cannot occur inside a UTF-8 sequence, so scanning bytes is enough.
    if (*end == ':' && local == name) local = end + 1;
    ascii = ascii && static_cast<unsigned char>(*end) < 0x80;
  }
  const size_t length = static_cast<size_t>(end - local);
  if (!ascii) {
    path += ToUtf16(std::string_view(local, length));
    return;
  }
  const size_t at = path.size();
  path.resize(at + length);
  std::copy(local, end, path.begin() + static_cast<std::ptrdiff_t>(at));
}

// A decimal integer of the range [low, high].
template <class T>
HRESULT ParseInteger(std::string_view text, T& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // An unsigned target refuses a minus sign here, so "-1" for a ULONG is a type mismatch and not
  // an overflow.
  if (text.empty() || (std::is_unsigned_v<T> && text.front() == '-')) return DISP_E_TYPEMISMATCH;
  long long wide = 0;
  // Parsed as long long first, whatever T is, so that a number too large for T can be told from
  // one that is malformed: for a 32-bit LONG "2147483648" parses here and then fails the range
  // check with DISP_E_OVERFLOW, while "12x" stops before the end and is a mismatch. On failure the
  // caller's value is untouched.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (error != std::errc() || end != text.data() + text.size()) return DISP_E_TYPEMISMATCH;
  if (wide < static_cast<long long>(std::numeric_limits<T>::min()) ||
      wide > static_cast<long long>(std::numeric_limits<T>::max())) {
    return DISP_E_OVERFLOW;
  }
  value = static_cast<T>(wide);
  return S_OK;
}

// The sign is taken off by hand because from_chars does not accept a leading "+". The words for
// infinity and NaN are matched without regard to case; the sign of a NaN is dropped.
HRESULT ParseDouble(std::string_view text, double& value) {
  text = Trim(text);
  bool negative = false;
  std::string_view magnitude = text;
  if (!magnitude.empty() && (magnitude.front() == '-' || magnitude.front() == '+')) {
    negative = magnitude.front() == '-';
    magnitude.remove_prefix(1);
  }
  if (EqualsNoCase(magnitude, "inf") || EqualsNoCase(magnitude, "infinity")) {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return S_OK;
  }
  if (EqualsNoCase(magnitude, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return S_OK;
  }
  // One sign has been removed already, and from_chars would accept a further "-". Without this
  // test "--5" would read as 5.
  if (magnitude.empty() || magnitude.front() == '-' || magnitude.front() == '+') return DISP_E_TYPEMISMATCH;
  double parsed = 0;
  const auto [end, error] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), parsed);
  // A number outside the range of a double, such as "1e400", is an overflow and does not turn into
  // infinity.
  if (error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (error != std::errc() || end != magnitude.data() + magnitude.size()) return DISP_E_TYPEMISMATCH;
  value = negative ? -parsed : parsed;
  return S_OK;
}

// Accepts true and false in either case, and 1 and 0, with white space around them. An empty text
// is a mismatch, not false.
HRESULT ParseBool(std::string_view text, VARIANT_BOOL& value) {
  text = Trim(text);
  if (EqualsNoCase(text, "true") || text == "1") {
    value = VARIANT_TRUE;
  } else if (EqualsNoCase(text, "false") || text == "0") {
    value = VARIANT_FALSE;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// "year-month-dayThour:minute:second.milliseconds"; fields missing at the end count as 0.
HRESULT ParseDate(std::string_view text, DATE& value) {
  static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':', '.'};
  long long fields[7] = {};
  text = Trim(text);
  size_t p = 0;
  for (int f = 0; f < 7; ++f) {
    if (f > 0) {
      // A missing or different separator ends the loop without an error, which is how a shortened
      // date such as "2024-03-05" is accepted. Whatever is left over is caught by the length check
      // after the loop, so "2024-03-05Z" fails there.
      if (p >= text.size() || text[p] != kSeparators[f - 1]) break;
      ++p;
    }
    const size_t start = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    // A field needs at least one digit, so a separator at the very end of the text is an error.
    // The limit of nine digits keeps the conversion below from overflowing, which is why its
    // result is not checked.
    if (p == start || p - start > 9) return DISP_E_TYPEMISMATCH;
    std::from_chars(text.data() + start, text.data() + p, fields[f]);
  }
  if (p != text.size()) return DISP_E_TYPEMISMATCH;
  // Only upper bounds are tested here, and they also make the casts to WORD lossless. Whether the
  // day exists in its month is left to SystemTimeToVariantTime.
  if (fields[0] > 9999 || fields[1] > 12 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59 || fields[5] > 59 ||
      fields[6] > 999) {
    return DISP_E_TYPEMISMATCH;
  }
  // The date part alone goes through SYSTEMTIME; the time of day is added by hand below so that
  // the milliseconds count.
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(fields[0]);
  st.wMonth = static_cast<WORD>(fields[1]);
  st.wDay = static_cast<WORD>(fields[2]);
  DATE day = 0;
  if (!::SystemTimeToVariantTime(&st, &day)) return DISP_E_TYPEMISMATCH;
  // For 06:30 this is (6 * 60 + 30) * 60 * 1000 = 23400000 ms, a fraction of about 0.2708 of a
  // day. The largest time, 23:59:59.999, gives 86399999, so the fraction stays below 1. A day of
  // -1 with the time 06:00 becomes -1.25, the DATE form of a quarter past the start of that day.
  const long long ms = ((fields[3] * 60 + fields[4]) * 60 + fields[5]) * 1000 + fields[6];
  const double fraction = static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
  // Days before the base date count down, their times still count forward.
  value = day >= 0 ? day + fraction : day - fraction;
  return S_OK;
}

// The text converted in the fixed locale to the type.
HRESULT ConvertText(std::string_view text, VARTYPE type, VARIANT* out) {
  // The fixed locale is what makes a persisted number read the same under differing user settings.
  // The target must be an initialised VARIANT, because VariantChangeTypeEx clears it before
  // storing the result; ReadVariant sees to that. The temporary BSTR belongs to source and is
  // freed whether or not the conversion succeeds.
  const std::u16string utf16 = ToUtf16(text);
  VARIANT source;
  ::VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = ::SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
  if (source.bstrVal == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = ::VariantChangeTypeEx(out, &source, kXmlLocale, 0, type);
  ::VariantClear(&source);
  return hr;
}

// The ITVSAXAttributes of one element. The reader refills it for each element while it alone
// holds it. It keeps expat's UTF-8 pairs and converts only what a handler asks for; a handler
// that keeps a reference past its start event gets the pairs converted and owned (Settle), so
// the list stays valid after expat's buffer moves on. ITVSAXAttributesView hands out the pairs
// themselves.
class SaxAttributes final : public ITVSAXAttributes, public ITVSAXAttributesView {
 public:
  static SaxAttributes* Make() { return new SaxAttributes(); }

  // True when the session holds the sole reference. The acquire load pairs with the release in
  // Release, so whatever another thread did with the list before letting go has happened before
  // the list is refilled.
  bool Unique() const noexcept { return m_refs.load(std::memory_order_acquire) == 1; }

  // Stores the pointer without copying the pairs, so the contents hold only while expat's start
  // callback runs. Copies from an earlier Settle are dropped, since Name and Value read m_owned
  // only while m_atts is null.
  void Fill(const XML_Char** atts) {
    m_atts = atts;
    m_count = 0;
    m_owned.clear();
    for (const XML_Char** a = atts; a != nullptr && *a != nullptr; a += 2) ++m_count;
  }

  // Called when the start event is over: a list the handler kept takes copies of the pairs.
  void Settle() {
    // With no other holder the copying is skipped and m_atts keeps a pointer that goes stale.
    // Nothing reads it before the next Fill replaces it.
    if (Unique() || m_atts == nullptr) return;
    m_owned.clear();
    for (size_t i = 0; i < m_count; ++i) m_owned.emplace_back(m_atts[2 * i], m_atts[2 * i + 1]);
    // Set to null only after the copies are complete, because this is the switch that makes the
    // accessors use m_owned.
    m_atts = nullptr;
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // The view first: the rowset's reader asks for it at every element.
    if (IsEqualIID(riid, IID_ITVSAXAttributesView)) {
      *ppv = static_cast<ITVSAXAttributesView*>(this);
      AddRef();
      return S_OK;
    }
    // IUnknown is answered through the ITVSAXAttributes base, which gives the object a single
    // identity although it has two interface bases.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITVSAXAttributes)) {
      *ppv = static_cast<ITVSAXAttributes*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // Looks the name up as it is written in the document, prefix included. An absent attribute gives
  // S_FALSE and a null string, which SUCCEEDED does not tell apart from a found one.
  STDMETHOD(GetValue)(LPCOLESTR qualifiedName, BSTR* pbsValue) override {
    if (pbsValue == nullptr) return E_POINTER;
    *pbsValue = nullptr;
    if (qualifiedName == nullptr) return E_INVALIDARG;
    const std::u16string_view wanted(qualifiedName);
    for (size_t i = 0; i < m_count; ++i) {
      if (SameName(wanted, Name(i))) return Copy(Value(i), pbsValue);
    }
    return S_FALSE;
  }
  STDMETHOD(GetLength)(LONG* pCount) override {
    if (pCount == nullptr) return E_POINTER;
    *pCount = static_cast<LONG>(m_count);
    return S_OK;
  }
  STDMETHOD(GetQName)(LONG index, BSTR* pbsName) override {
    if (pbsName == nullptr) return E_POINTER;
    *pbsName = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_count) return E_INVALIDARG;
    return Copy(Name(static_cast<size_t>(index)), pbsName);
  }
  STDMETHOD(GetValueByIndex)(LONG index, BSTR* pbsValue) override {
    if (pbsValue == nullptr) return E_POINTER;
    *pbsValue = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_count) return E_INVALIDARG;
    return Copy(Value(static_cast<size_t>(index)), pbsValue);
  }

  size_t AttributeCount() noexcept override { return m_count; }
  // Unlike the COM methods this does no range check: index must be below AttributeCount. The
  // pointers are borrowed from expat's pairs or from m_owned, so a caller that holds no reference
  // must not use them after its start event.
  void AttributeTextsAt(size_t index, const char** qualifiedName, const char** value) noexcept override {
    *qualifiedName = m_atts ? m_atts[2 * index] : m_owned[index].first.c_str();
    *value = m_atts ? m_atts[2 * index + 1] : m_owned[index].second.c_str();
  }
  void AttributeAt(size_t index, std::string_view* qualifiedName, std::string_view* value) noexcept override {
    *qualifiedName = Name(index);
    *value = Value(index);
  }

 private:
  SaxAttributes() = default;
  ~SaxAttributes() = default;

  std::string_view Name(size_t i) const { return m_atts ? m_atts[2 * i] : std::string_view(m_owned[i].first); }
  std::string_view Value(size_t i) const { return m_atts ? m_atts[2 * i + 1] : std::string_view(m_owned[i].second); }

  // A UTF-16 name against a UTF-8 one: ASCII unit by unit, anything else converted.
  static bool SameName(std::u16string_view wanted, std::string_view name) {
    // Both names are compared as they stand while they are ASCII. At the first unit beyond it the
    // whole name is converted and compared again, since lengths in UTF-8 and UTF-16 then differ. A
    // name that is merely a prefix of the other passes the loop and is refused by the length test
    // at the end.
    size_t i = 0;
    for (; i < wanted.size() && i < name.size(); ++i) {
      const auto b = static_cast<unsigned char>(name[i]);
      if (b >= 0x80 || wanted[i] >= 0x80) return qx::ToUtf16(name) == wanted;
      if (wanted[i] != b) return false;
    }
    return i == wanted.size() && i == name.size();
  }

  static HRESULT Copy(std::string_view utf8, BSTR* out) {
    size_t i = 0;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    // SysAllocStringLen with a null source allocates room for the characters and sets the
    // terminator, so the loop fills the string without a temporary. The caller owns the BSTR.
    if (i == utf8.size()) {  // ASCII: widened straight into the BSTR
      *out = ::SysAllocStringLen(nullptr, static_cast<UINT>(utf8.size()));
      if (*out == nullptr) return E_OUTOFMEMORY;
      for (size_t k = 0; k < utf8.size(); ++k) (*out)[k] = static_cast<unsigned char>(utf8[k]);
      return S_OK;
    }
    const std::u16string text = qx::ToUtf16(utf8);
    *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  std::atomic<ULONG> m_refs{1};
  const XML_Char** m_atts = nullptr;  // expat's pairs, during the start event
  std::vector<std::pair<std::string, std::string>> m_owned;  // or copies of them, after it
  size_t m_count = 0;
};

// The value of an attribute among expat's name/value pairs; NULL when absent.
const char* FindAttribute(const XML_Char** atts, const char* name) noexcept {
  // expat ends the list with a null name. Names are compared with their prefix as written, because
  // the parser is created without namespace processing: "xsi:type" is found only under that very
  // prefix.
  for (const XML_Char** a = atts; a != nullptr && *a != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1];
  }
  return nullptr;
}

HRESULT MapExpatError(XML_Error error, bool rootStarted) noexcept {
  switch (error) {
    // expat reports the same error for an empty document and for one that ends inside its root
    // element, so the caller must say whether a root was seen.
    case XML_ERROR_NO_ELEMENTS: return rootStarted ? XMLDOM_E_UNEXPECTED_EOF : XMLDOM_E_NO_ROOT;
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return XMLDOM_E_UNEXPECTED_EOF;
    case XML_ERROR_TAG_MISMATCH: return XMLDOM_E_TAG_MISMATCH;
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return XMLDOM_E_DUPLICATE_ATTRIBUTE;
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return XMLDOM_E_MULTIPLE_ROOTS;
    case XML_ERROR_UNDEFINED_ENTITY: return XMLDOM_E_UNDEFINED_ENTITY;
    case XML_ERROR_BAD_CHAR_REF: return XMLDOM_E_BAD_REFERENCE;
    case XML_ERROR_UNKNOWN_ENCODING: return XMLDOM_E_UNSUPPORTED_ENCODING;
    case XML_ERROR_INCORRECT_ENCODING: return XMLDOM_E_BAD_ENCODING;
    case XML_ERROR_MISPLACED_XML_PI:
    case XML_ERROR_XML_DECL: return XMLDOM_E_BAD_DECLARATION;
    case XML_ERROR_INVALID_TOKEN: return XMLDOM_E_INVALID_CHARACTER;
    default: return XMLDOM_E_BAD_SYNTAX;
  }
}

}  // namespace

// One read: the parser, the objects being read and the open elements.
namespace {

// Encodings expat does not know itself (it knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII), read
// through ICU as the document road reads them: each byte value either is one character or
// starts a sequence of a fixed length, which the converter decodes. Encodings that need state
// between characters (or the platform refuses) cannot be described so and stay unknown.
struct IcuEncoding {
  UConverter* converter;
};

// expat calls this for the sequences whose first byte has a negative length in the map. The reset
// keeps a failed earlier decode from influencing this one, and -1 tells expat that the sequence is
// malformed.
int ConvertSequence(void* data, const char* s) {
  auto* e = static_cast<IcuEncoding*>(data);
  ucnv_reset(e->converter);
  UErrorCode status = U_ZERO_ERROR;
  const char* source = s;
  UChar32 c = ucnv_getNextUChar(e->converter, &source, s + 4, &status);
  return U_SUCCESS(status) ? static_cast<int>(c) : -1;
}

void ReleaseEncoding(void* data) {
  auto* e = static_cast<IcuEncoding*>(data);
  ucnv_close(e->converter);
  delete e;
}

int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &status);
  if (U_FAILURE(status) || !conv) return XML_STATUS_ERROR;
  // Only converter types that decode a character without remembering earlier ones are let through.
  // An error return makes expat end the parse with its unknown encoding error, which MapExpatError
  // translates.
  switch (ucnv_getType(conv)) {
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
    case UCNV_US_ASCII:
      break;
    default:  // stateful or refused encodings
      ucnv_close(conv);
      return XML_STATUS_ERROR;
  }
  // ICU would by default replace undecodable bytes with a substitute character and report success.
  // The probing below relies on a failure to recognise bytes that do not form a character.
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (int b = 0; b < 256; ++b) {
    // The shortest sequence starting with b that decodes: one byte, or a lead byte followed
    // by trail bytes.
    info->map[b] = -1;
    for (int length = 1; length <= 4 && info->map[b] == -1; ++length) {
      // The accepted trail bytes differ between encodings, so several are tried; one that works is
      // enough to learn the length.
      for (unsigned char trail : {0xA1, 0x40, 0x80}) {
        char bytes[4] = {static_cast<char>(b), static_cast<char>(trail), static_cast<char>(trail),
                         static_cast<char>(trail)};
        ucnv_reset(conv);
        status = U_ZERO_ERROR;
        const char* source = bytes;
        UChar32 c = ucnv_getNextUChar(conv, &source, bytes + length, &status);
        // The converter must have used exactly the bytes offered. Otherwise a short character
        // followed by something else would pass for a longer sequence.
        if (U_SUCCESS(status) && source == bytes + length) {
          // The map holds the character itself for a single byte and the negated length for a lead
          // byte: 0x41 decoding to "A" stores 0x41, a lead byte that first decodes with one trail
          // byte stores -2. A byte for which nothing decodes keeps -1, invalid.
          info->map[b] = length == 1 ? static_cast<int>(c) : -length;
          break;
        }
      }
    }
    // The ASCII characters of markup must be themselves (control bytes may differ).
    if (((b >= 0x20 && b < 0x7F) || b == 0x9 || b == 0xA || b == 0xD) && info->map[b] != b) {
      ucnv_close(conv);
      return XML_STATUS_ERROR;
    }
  }
  // From here on expat owns the converter and gives it back through ReleaseEncoding when it is
  // done. The failing returns above close it themselves.
  info->data = new IcuEncoding{conv};
  info->convert = &ConvertSequence;
  info->release = &ReleaseEncoding;
  return XML_STATUS_OK;
}

}  // namespace

// Holds the state of a single read and lives on the stack of Run. expat keeps its address as user
// data, so it must stay in place until the parser is freed. Call Parse once per session.
class SaxReader::Session {
 public:
  Session(SaxReader& reader, ITVSAXEventHandler* handler) : m_reader(reader), m_rootHandler(handler) {}
  ~Session() {
    if (m_parser != nullptr) XML_ParserFree(m_parser);
    // Gives up the session's reference only. A list that a handler kept lives on with its own
    // copies of the pairs.
    if (m_attributes != nullptr) m_attributes->Release();
  }

  HRESULT Parse(const Source& source) {
    m_parser = XML_ParserCreate(nullptr);
    if (m_parser == nullptr) return E_OUTOFMEMORY;
    m_attributes = SaxAttributes::Make();
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &Session::OnStart, &Session::OnEnd);
    XML_SetCharacterDataHandler(m_parser, &Session::OnText);
    XML_SetStartDoctypeDeclHandler(m_parser, &Session::OnDoctype);
    XML_SetEntityDeclHandler(m_parser, &Session::OnEntityDecl);
    // Together with the doctype and entity handlers, which stop the parse, this keeps declarations
    // of a DTD from adding content to the document.
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(m_parser, &OnUnknownEncoding, nullptr);

    if (source.stream == nullptr) {
      // A text in memory goes to the parser whole, as its last piece: the parser then copies it
      // once but does not count lines and columns through every piece that is not the last,
      // which costs about a tenth of the parse. Only a text beyond what one call takes is split.
      std::string_view rest = source.text;
      constexpr size_t kLargestCall = static_cast<size_t>(std::numeric_limits<int>::max() / 2);
      // The body must run once even for an empty text: the final call with no bytes is what makes
      // expat report the missing root element. With int of 32 bits one call takes at most
      // 1073741823 bytes, so a text of 1500000000 goes as 1073741823 bytes, not marked last, and
      // then 426258177 as the last piece.
      do {
        const size_t n = rest.size() < kLargestCall ? rest.size() : kLargestCall;
        const bool last = n == rest.size();
        if (XML_Parse(m_parser, rest.data(), static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
          return Failed();
        }
        rest.remove_prefix(n);
      } while (!rest.empty());
    } else {
      for (;;) {
        // The stream writes straight into expat's own buffer, which saves a copy. XML_ParseBuffer
        // must follow with the number of bytes really read.
        void* buffer = XML_GetBuffer(m_parser, static_cast<int>(kChunkSize));
        if (buffer == nullptr) return E_OUTOFMEMORY;
        ULONG read = 0;
        const HRESULT hr = source.stream->Read(buffer, static_cast<ULONG>(kChunkSize), &read);
        if (FAILED(hr)) return Fail(hr, "the stream cannot be read");
        // A read of zero bytes is the end of the stream; a short read is not. The empty last call
        // is still made, since it lets expat detect an unfinished document.
        const bool last = read == 0;
        if (XML_ParseBuffer(m_parser, static_cast<int>(read), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
          return Failed();
        }
        if (last) break;
      }
    }
    return S_OK;
  }

  CComPtr<IUnknown> m_created;  // the root object of ReadObject

 private:
  // Root is the document element. Container passes its children to the current handler, Value
  // gathers text, Object has a context of its own on m_contexts, and NullObject was announced as
  // an object but carries no xsi:type, so its content is skipped and null is delivered.
  enum class Kind { Root, Container, Value, Object, NullObject };
  struct Frame {
    Kind kind = Kind::Container;
    LONG code = kCodeNone;
    size_t pathLength = 0;      // the path of the object being read before this element
    std::string text;           // the element's own text (value elements)
    std::string variantType;    // VariantType, for code 7 (read only when variantTypeSet)
    bool variantTypeSet = false;
    bool xsiDate = false;       // xsi:type="dateTime", for code 7
  };
  // One object that is receiving events. It holds references to the object and its handler, so
  // both stay alive until their end event is over. For a handler passed in by the caller, object
  // is null.
  struct Context {
    CComPtr<ITVSAXEventHandler> handler;
    CComPtr<IUnknown> object;
    std::u16string path;  // the path of the current element, relative to the object's element
  };

  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    static_cast<Session*>(data)->Start(name, atts);
  }
  static void XMLCALL OnEnd(void* data, const XML_Char*) { static_cast<Session*>(data)->End(); }
  static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<Session*>(data);
    // Text is dropped inside skipped elements and after a failure. expat may still make a few
    // callbacks after XML_StopParser, which is why m_failure is tested here as in Start and End.
    if (self->m_skip > 0 || self->m_depth == 0 || FAILED(self->m_failure)) return;
    Frame& frame = self->m_frames[self->m_depth - 1];
    if (frame.kind != Kind::Value) return;
    try {
      // Appended and not assigned, because expat may deliver one text in several pieces. The
      // exception is caught here so that it does not unwind through expat's C code.
      frame.text.append(text, static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      self->Stop(E_OUTOFMEMORY, "out of memory");
    }
  }
  static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Session*>(data)->Stop(XMLDOM_E_DTD_PROHIBITED, "a document type declaration is not accepted");
  }
  static void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Session*>(data)->Stop(XMLDOM_E_DTD_PROHIBITED, "entity declarations are not accepted");
  }

  // The first failure wins. The code is stored before the description is copied, so running out of
  // memory for the text loses only the text. The parser is stopped for good, not suspended, and
  // the pending parse call then returns an error that Failed translates back to m_failure.
  void Stop(HRESULT hr, const char* description) noexcept {
    if (FAILED(m_failure)) return;
    m_failure = hr;
    try {
      m_description = description;
    } catch (...) {
    }
    XML_StopParser(m_parser, XML_FALSE);
  }
  void Stop(HRESULT hr, const std::string& description) noexcept { Stop(hr, description.c_str()); }

  // A handler's result: false (and the parse stopped) for a failure.
  bool Check(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) [[likely]] return true;
    StopAtPath(hr, what);
    return false;
  }
  // Kept out of line: the description is built only when something failed.
  [[gnu::noinline]] void StopAtPath(HRESULT hr, const char* what) {
    Stop(hr, std::string(what) + " failed at \"" + Narrow(CurrentPath()) + "\"");
  }

  static std::string Narrow(const std::u16string& text) {
    std::string out;
    // The result is for messages only: a UTF-16 unit beyond ASCII becomes "?", so a character
    // outside the basic plane shows as two.
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }

  const std::u16string& CurrentPath() const {
    static const std::u16string kEmpty;
    // There is no context yet while the document's own object is being created, and a failure
    // there is reported with an empty path.
    return m_contexts.empty() ? kEmpty : m_contexts.back().path;
  }

  Frame& PushFrame(Kind kind, LONG code, size_t pathLength) {
    // Frames are reused and not erased, so their strings keep their capacity from element to
    // element. Growing the vector moves the frames, so a Frame reference must not be used after
    // another PushFrame.
    if (m_depth == m_frames.size()) m_frames.emplace_back();
    Frame& frame = m_frames[m_depth++];
    frame.kind = kind;
    frame.code = code;
    frame.pathLength = pathLength;
    // Only a value element reads its text and VariantType: other kinds leave them as they are.
    if (kind == Kind::Value) {
      frame.text.clear();
      frame.variantTypeSet = false;
      frame.xsiDate = false;
    }
    return frame;
  }

  // The attribute list for a start event: the reader's own when no handler kept it.
  ITVSAXAttributes* Attributes(const XML_Char** atts) {
    if (!m_attributes->Unique()) {
      m_attributes->Release();
      m_attributes = SaxAttributes::Make();
    }
    m_attributes->Fill(atts);
    // Returned without an extra reference. A handler that wants to keep the list has to call
    // AddRef, and Settle must follow the handler's return.
    return m_attributes;
  }

  // Creates the object of an element with its xsi:type, or none (NULL) when it has no type.
  HRESULT CreateObject(const XML_Char** atts, CComPtr<IUnknown>& object) {
    object.Release();
    const char* type = FindAttribute(atts, "xsi:type");
    // S_FALSE marks an element without a type. It passes SUCCEEDED, so callers have to test for
    // it: it is an error for the document element and a null object for a nested one.
    if (type == nullptr) return S_FALSE;
    // The default factory is created on first need and kept in the reader, so later objects and
    // later reads use the same one.
    if (!m_reader.m_factory) {
      const HRESULT hr = CreatePersistXmlObjectFactory(&m_reader.m_factory);
      if (FAILED(hr)) return hr;
    }
    const char* version = FindAttribute(atts, "version");
    CComBSTR typeText(ToUtf16(type).c_str());
    CComBSTR versionText;
    if (version != nullptr) versionText = ToUtf16(version).c_str();
    return m_reader.m_factory->CreateObject(typeText, versionText, IID_IUnknown, reinterpret_cast<void**>(&object));
  }

  // Begins reading a nested (or the root) object at its own element.
  bool EnterObject(IUnknown* object, const XML_Char** atts) {
    // The count includes the root's context. The limit bounds how many objects a document can hold
    // open at once.
    if (m_contexts.size() >= static_cast<size_t>(kMaxReadObjectDepth)) {
      Stop(QUODEX_E_NESTING_TOO_DEEP, "objects are nested too deeply");
      return false;
    }
    CComPtr<ITVSAXEventHandler> handler;
    // A factory may report success without handing out an object.
    if (object == nullptr ||
        FAILED(object->QueryInterface(IID_ITVSAXEventHandler, reinterpret_cast<void**>(&handler))) || !handler) {
      Stop(E_NOINTERFACE, "an object of the document cannot read its events");
      return false;
    }
    // Pushed before the start event, so that a failure is reported with the new object's path,
    // which is empty. The push can move the contexts, so references taken earlier are dead
    // afterwards; Start returns straight after StartObject for that reason.
    m_contexts.push_back(Context{handler, object, std::u16string()});
    LONG code = kCodeNone;
    const HRESULT hr = handler->StartElement(u"", Attributes(atts), &code);
    // Settled before the result is looked at, since a handler may have kept the list even when it
    // fails. The pairs do not outlive expat's callback.
    m_attributes->Settle();
    return Check(hr, "the start of an object");
  }

  // Asks the current handler about the element and pushes a frame that matches its answer, so that
  // End can undo exactly what was done here. Skipped elements get no frame; m_skip counts them.
  void Start(const XML_Char* name, const XML_Char** atts) {
    if (FAILED(m_failure)) return;
    if (m_skip > 0) {
      ++m_skip;
      return;
    }
    try {
      if (m_depth == 0) {
        StartRoot(atts);
        return;
      }
      Frame& parent = m_frames[m_depth - 1];
      if (parent.kind == Kind::NullObject) {
        // Content of a null object has nobody to read it. The count covers the children alone, so
        // the end tag of the null object itself still reaches End and delivers null.
        ++m_skip;
        return;
      }
      Context& context = m_contexts.back();
      // The old length is all that End needs to restore the path: at "A/B" the child C makes it
      // "A/B/C", and End cuts it back to 3 characters.
      const size_t pathLength = context.path.size();
      if (!context.path.empty()) context.path.push_back(u'/');
      AppendLocalName(context.path, name);
      LONG code = kCodeNone;
      const HRESULT hr = context.handler->StartElement(context.path.c_str(), Attributes(atts), &code);
      m_attributes->Settle();
      if (!Check(hr, "the start of an element")) return;
      // S_FALSE means that the handler wants nothing of this element. The path is restored at once
      // and m_skip starts at 1 for the element itself: a child raises it to 2, the two end tags
      // bring it back to 0, and the handler gets no end event.
      if (hr == S_FALSE) {
        context.path.resize(pathLength);
        m_skip = 1;
        return;
      }
      // VariantType matters only when the handler asked for a VARIANT. The value "Object" then
      // takes the same road as the object code, so ReadVariant does not have to deal with it.
      const char* variantType = code == kCodeVariant ? FindAttribute(atts, "VariantType") : nullptr;
      if (code == kCodeObject || (variantType != nullptr && EqualsNoCase(variantType, "Object"))) {
        StartObject(atts, pathLength);
        return;
      }
      switch (code) {
        case kCodeNone:
        case kCodeHandled: PushFrame(Kind::Container, code, pathLength); return;
        case kCodeString:
        case kCodeLong:
        case kCodeULong:
        case kCodeDouble:
        case kCodeBool:
        case kCodeEncryptedString: PushFrame(Kind::Value, code, pathLength); return;
        case kCodeVariant: {
          Frame& frame = PushFrame(Kind::Value, code, pathLength);
          if (variantType != nullptr) {
            frame.variantType = variantType;
            frame.variantTypeSet = true;
          }
          const char* xsiType = FindAttribute(atts, "xsi:type");
          // Remembered now because the attributes are gone when the end tag arrives. ReadVariant
          // uses it only if VariantType is absent.
          frame.xsiDate = xsiType != nullptr && EqualsNoCase(xsiType, "dateTime");
          return;
        }
        default: Stop(E_UNEXPECTED, "an element answered an unknown value code"); return;
      }
    } catch (const std::bad_alloc&) {
      Stop(E_OUTOFMEMORY, "out of memory");
    }
  }

  void StartRoot(const XML_Char** atts) {
    PushFrame(Kind::Root, kCodeObject, 0);
    // With a caller's handler no object is created for the document element, and its xsi:type is
    // not consulted. Without one, the reader is in ReadObject mode and the type is required.
    if (m_rootHandler != nullptr) {
      m_contexts.push_back(Context{m_rootHandler, nullptr, std::u16string()});
      LONG code = kCodeNone;
      const HRESULT hr = m_rootHandler->StartElement(u"", Attributes(atts), &code);
      m_attributes->Settle();
      Check(hr, "the start of the document element");
      return;
    }
    CComPtr<IUnknown> object;
    const HRESULT hr = CreateObject(atts, object);
    // Must come before Check, which takes S_FALSE for a success and would let a null object
    // through to EnterObject.
    if (hr == S_FALSE) {
      Stop(E_UNEXPECTED, "the document element names no type (xsi:type)");
      return;
    }
    if (!Check(hr, "creating the document's object")) return;
    // Kept by the session while it is filled; Run hands it out only if the whole parse succeeds.
    m_created = object;
    EnterObject(object, atts);
  }

  // By now the parent's handler has seen the start of this element. EnterObject sends the same
  // attributes once more, to the new object under the empty path.
  void StartObject(const XML_Char** atts, size_t pathLength) {
    CComPtr<IUnknown> object;
    const HRESULT hr = CreateObject(atts, object);
    if (!Check(hr, "creating a nested object")) return;
    if (hr == S_FALSE) {
      PushFrame(Kind::NullObject, kCodeObject, pathLength);
      return;
    }
    PushFrame(Kind::Object, kCodeObject, pathLength);
    EnterObject(object, atts);
  }

  // The order of events is fixed: a nested object first gets its own end event, then its parent
  // gets ObjectValue with the finished object, then EndElement for the same path. Values likewise
  // arrive before their element's end.
  void End() {
    if (FAILED(m_failure)) return;
    if (m_skip > 0) {
      --m_skip;
      return;
    }
    try {
      // The frame is only counted off, not destroyed, so the reference stays good while nothing is
      // pushed. No branch below pushes a frame.
      Frame& frame = m_frames[--m_depth];
      switch (frame.kind) {
        case Kind::Root: {
          Context& context = m_contexts.back();
          // The root has no parent, so there is no value to deliver and no path to cut back. Its
          // context stays on the stack until the session ends.
          Check(context.handler->EndElement(u""), "the end of the document element");
          return;
        }
        case Kind::Object: {
          // Moved out before the pop, so the references keep the object alive while it is
          // delivered. After the pop the last context is the parent's, whose path still names this
          // element, and error messages use it too.
          Context child = std::move(m_contexts.back());
          m_contexts.pop_back();
          if (!Check(child.handler->EndElement(u""), "the end of an object")) return;
          Context& context = m_contexts.back();
          if (!Check(context.handler->ObjectValue(context.path.c_str(), child.object), "delivering an object")) return;
          break;
        }
        case Kind::NullObject: {
          Context& context = m_contexts.back();
          if (!Check(context.handler->ObjectValue(context.path.c_str(), nullptr), "delivering an object")) return;
          break;
        }
        case Kind::Value:
          if (!DeliverValue(frame)) return;
          break;
        case Kind::Container: break;
      }
      Context& context = m_contexts.back();
      if (!Check(context.handler->EndElement(context.path.c_str()), "the end of an element")) return;
      // Cut back last, because the value and end events above need the full path.
      context.path.resize(frame.pathLength);
    } catch (const std::bad_alloc&) {
      Stop(E_OUTOFMEMORY, "out of memory");
    }
  }

  // The counterpart of Check for text that does not convert: the message blames the document's
  // text and not the handler.
  bool Convert(HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    Stop(hr, "the text of \"" + Narrow(CurrentPath()) + "\" does not read as its value");
    return false;
  }

  // Runs at the end tag, when the text is complete. A failed conversion stops the parse without
  // calling the handler.
  bool DeliverValue(const Frame& frame) {
    Context& context = m_contexts.back();
    ITVSAXEventHandler* handler = context.handler;
    const LPCOLESTR path = context.path.c_str();
    switch (frame.code) {
      case kCodeString: {
        // Strings are delivered with their white space; the number, boolean and date parsers trim
        // it.
        const std::u16string text = ToUtf16(frame.text);
        return Check(handler->StringValue(path, text.c_str()), "delivering a text");
      }
      case kCodeEncryptedString: {
        const std::u16string text = ToUtf16(frame.text);
        CComBSTR password;
        if (!Convert(::UnscramblePassword(text.c_str(), static_cast<UINT>(text.size()), &password))) return false;
        // Delivered through StringValue like an ordinary string, so the handler receives the
        // decoded text and needs no method of its own for it.
        return Check(handler->StringValue(path, password.m_str), "delivering a password");
      }
      case kCodeLong: {
        LONG value = 0;
        if (!Convert(ParseInteger(frame.text, value))) return false;
        return Check(handler->LongValue(path, value), "delivering an integer");
      }
      case kCodeULong: {
        ULONG value = 0;
        if (!Convert(ParseInteger(frame.text, value))) return false;
        return Check(handler->ULongValue(path, value), "delivering an unsigned integer");
      }
      case kCodeDouble: {
        double value = 0;
        if (!Convert(ParseDouble(frame.text, value))) return false;
        return Check(handler->DoubleValue(path, value), "delivering a double");
      }
      case kCodeBool: {
        VARIANT_BOOL value = VARIANT_FALSE;
        if (!Convert(ParseBool(frame.text, value))) return false;
        return Check(handler->BoolValue(path, value), "delivering a boolean");
      }
      case kCodeVariant: {
        CComVariant value;
        if (!Convert(ReadVariant(frame, &value))) return false;
        return Check(handler->VariantValue(path, value), "delivering a VARIANT");
      }
      default: return true;
    }
  }

  // The text as a VT_DATE.
  static HRESULT ReadDate(std::string_view text, VARIANT* value) {
    DATE date = 0;
    const HRESULT hr = ParseDate(text, date);
    if (FAILED(hr)) return hr;
    value->vt = VT_DATE;
    value->date = date;
    return S_OK;
  }

  static HRESULT ReadVariant(const Frame& frame, VARIANT* value) {
    ::VariantClear(value);
    // Without a VariantType the text decides: xsi:type dateTime gives a date, an empty text leaves
    // VT_EMPTY, and anything else becomes a string. With VariantType "String" an empty text gives
    // an empty string instead.
    if (!frame.variantTypeSet) {
      if (frame.xsiDate) return ReadDate(frame.text, value);
      if (frame.text.empty()) return S_OK;
      return ConvertText(frame.text, VT_BSTR, value);
    }
    const std::string_view type = frame.variantType;
    if (EqualsNoCase(type, "Nothing")) return S_OK;
    if (EqualsNoCase(type, "Null")) {
      value->vt = VT_NULL;
      return S_OK;
    }
    if (EqualsNoCase(type, "String")) return ConvertText(frame.text, VT_BSTR, value);
    if (EqualsNoCase(type, "Double")) {
      double number = 0;
      const HRESULT hr = ParseDouble(frame.text, number);
      if (FAILED(hr)) return hr;
      value->vt = VT_R8;
      value->dblVal = number;
      return S_OK;
    }
    if (EqualsNoCase(type, "DateTime")) return ReadDate(frame.text, value);
    // Trimmed before the conversion, unlike "String", whose white space is part of the value.
    if (EqualsNoCase(type, "Integer")) return ConvertText(Trim(frame.text), VT_I4, value);
    if (EqualsNoCase(type, "Currency")) return ConvertText(Trim(frame.text), VT_CY, value);
    if (EqualsNoCase(type, "Boolean")) return ConvertText(Trim(frame.text), VT_BOOL, value);
    if (EqualsNoCase(type, "Decimal")) return ConvertText(Trim(frame.text), VT_DECIMAL, value);
    // An unknown type name stops the read instead of falling back to a string.
    return E_UNEXPECTED;
  }

  HRESULT Failed() {
    // Tested first, because after Stop expat knows only that it was aborted; the real cause is in
    // m_failure.
    if (FAILED(m_failure)) return Report(m_failure, m_description);
    const XML_Error error = XML_GetErrorCode(m_parser);
    // Frames are reused and not removed, so a non-empty vector means that a root element was
    // started, however many elements are open now.
    return Report(MapExpatError(error, !m_frames.empty()), XML_ErrorString(error));
  }

  HRESULT Fail(HRESULT hr, const char* description) { return Report(hr, description); }

  HRESULT Report(HRESULT hr, const std::string& description) {
    m_reader.m_errorLine = static_cast<unsigned long>(XML_GetCurrentLineNumber(m_parser));
    // expat counts lines from 1 but columns from 0, so the column is raised to match. The position
    // must be read here, while the parser still exists.
    m_reader.m_errorColumn = static_cast<unsigned long>(XML_GetCurrentColumnNumber(m_parser)) + 1;
    m_reader.m_errorDescription = description;
    return hr;
  }

  SaxReader& m_reader;
  // Not counted here: the caller keeps the handler alive for the length of the read.
  ITVSAXEventHandler* m_rootHandler;
  XML_Parser m_parser = nullptr;
  SaxAttributes* m_attributes = nullptr;
  std::vector<Frame> m_frames;  // the open elements (m_depth of them); kept for reuse
  size_t m_depth = 0;
  std::vector<Context> m_contexts;  // the objects being read, innermost last
  size_t m_skip = 0;                // depth inside an element being skipped
  HRESULT m_failure = S_OK;
  std::string m_description;
};

SaxReader::SaxReader(ISPersistXmlObjectFactory* factory) noexcept : m_factory(factory) {}

SaxReader::~SaxReader() = default;

// Clears the error details of the previous read first. A failure that does not pass through
// Report, such as a failed allocation of the parser, leaves them at zero and empty.
HRESULT SaxReader::Run(const Source& source, ITVSAXEventHandler* handler, IUnknown** created) {
  m_errorLine = 0;
  m_errorColumn = 0;
  m_errorDescription.clear();
  try {
    Session session(*this, handler);
    const HRESULT hr = session.Parse(source);
    if (FAILED(hr)) return hr;
    // Detach passes the session's reference to the caller. On failure the session's destructor
    // releases the partly filled object instead.
    if (created != nullptr) *created = session.m_created.Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    // Covers allocations made outside the callbacks, such as the first attribute list; those
    // inside are caught before they reach expat.
    return E_OUTOFMEMORY;
  }
}

HRESULT SaxReader::Read(std::string_view xml, ITVSAXEventHandler* handler) {
  if (handler == nullptr) return E_INVALIDARG;
  return Run(Source{xml, nullptr}, handler, nullptr);
}

HRESULT SaxReader::Read(IStream* stream, ITVSAXEventHandler* handler) {
  if (handler == nullptr || stream == nullptr) return E_INVALIDARG;
  return Run(Source{{}, stream}, handler, nullptr);
}

HRESULT SaxReader::ReadObject(std::string_view xml, REFIID riid, void** ppObject) {
  if (ppObject == nullptr) return E_POINTER;
  *ppObject = nullptr;
  CComPtr<IUnknown> object;
  // The null handler selects the mode that creates the root object from its xsi:type.
  const HRESULT hr = Run(Source{xml, nullptr}, nullptr, &object);
  if (FAILED(hr)) return hr;
  // The object cannot be null here, since a document element without a type, or a factory that
  // hands out nothing, has already failed the read. The caller gets a reference of its own and the
  // local one is dropped.
  return object->QueryInterface(riid, ppObject);
}

HRESULT SaxReader::ReadObject(IStream* stream, REFIID riid, void** ppObject) {
  if (ppObject == nullptr) return E_POINTER;
  *ppObject = nullptr;
  // Tested here because Run takes a null stream to mean a text in memory and would read an empty
  // document.
  if (stream == nullptr) return E_INVALIDARG;
  CComPtr<IUnknown> object;
  const HRESULT hr = Run(Source{{}, stream}, nullptr, &object);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(riid, ppObject);
}

}  // namespace quodex::host
