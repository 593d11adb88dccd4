/*
 * Turns the write calls of a self-serializing object into UTF-8 XML text, gathered in one buffer
 * that stays in memory or goes to a stream in large pieces. A whole document starts in
 * WriteDocument, which writes the root object; the object's Serialize then calls back into the
 * same writer for its members, and nested objects recurse through WriteObjectElement. Start tags
 * are built by OpenTag, characters are checked and escaped by AppendEscaped, and Written either
 * keeps an element's bytes or cuts them off again. The stack of open names ties each EndElement to
 * its start tag, and a stream failure is remembered and refuses later writes.
 */
#include "xmlwriter.h"

#include "persistdom.h"

#include "attributelist.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "com/utf.h"
#include "datetext.h"
#include "floattext.h"
#include "passwordscrambler.h"
#include "xmldom/xmldom.h"

namespace quodex::host {

// The header repeats these values instead of including persistdom.h, so the build stops here if
// one side is changed alone.
static_assert(QUODEX_E_NESTING_TOO_DEEP == PERSIST_E_NESTING_TOO_DEEP && kMaxObjectDepth == _xml_util::kMaxObjectNesting);
static_assert(QUODEX_E_OBJECT_CONTAINS_ITSELF == PERSIST_E_OBJECT_CONTAINS_ITSELF);

namespace {

constexpr LCID kXmlLocale = 2057;  // English (United Kingdom): the fixed locale of persisted values
// A threshold, not a maximum: the buffer is passed on after the write that reaches it, so one long
// text can go out in a much larger piece.
constexpr size_t kStreamChunk = 64 * 1024;

// From here on a NULL text and an empty one are the same.
std::u16string_view ViewOf(LPCOLESTR text) noexcept {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The code point at text[i] (a surrogate pair counts as one; i moves past it); 0xFFFFFFFF for a
// lone surrogate.
char32_t NextCodePoint(std::u16string_view text, size_t& i) noexcept {
  const char16_t c = text[i++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char32_t low = text[i++];
    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
  }
  // This value lies outside every range tested below, so the callers refuse a lone surrogate
  // without a check of their own.
  return 0xFFFFFFFF;
}

// The characters of XML 1.0.
bool IsXmlChar(char32_t c) noexcept {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The colon counts as a name character, so a qualified name such as "xsi:type" passes as one name;
// whether its prefix is declared is not looked at.
bool IsNameStartChar(char32_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) noexcept {
  return IsNameStartChar(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The name as UTF-8; false when it is not an XML name.
bool NameToUtf8(std::u16string_view name, std::string& out) {
  out.clear();
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size();) {
    // Has to be taken before NextCodePoint moves i; digits, "-" and "." are allowed only after the
    // first character.
    const bool first = i == 0;
    const char32_t c = NextCodePoint(name, i);
    if (first ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
    qx::AppendUtf8(out, c);
  }
  return true;
}

// Per kind (text, attribute value), the ASCII characters that are copied as they are.
struct PlainUnits {
  // The first index is 0 for text and 1 for attribute values. An entry left false sends the
  // character to the slower path of AppendEscaped, which escapes or refuses it.
  bool plain[2][128] = {};
  constexpr PlainUnits() {
    for (int kind = 0; kind < 2; ++kind)
      for (int c = 0x20; c < 0x80; ++c) plain[kind][c] = c != '&' && c != '<' && c != '>' && !(kind && c == '"');
    // Tab and line feed are plain in texts only. The carriage return is plain in neither kind,
    // because a parser would turn a bare one into a line feed.
    plain[0]['\t'] = plain[0]['\n'] = true;
  }
};
constexpr PlainUnits kPlain;

// Appends the text as escaped UTF-8; false for a character that XML cannot carry. Runs of
// plain ASCII are narrowed in one step.
bool AppendEscaped(std::string& out, std::u16string_view text, bool attribute) {
  const bool* plain = kPlain.plain[attribute ? 1 : 0];
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] < 0x80 && plain[text[j]]) ++j;
    // The output grows once for the whole run and is then filled in place, instead of being
    // appended to character by character.
    if (j > i) {
      const size_t at = out.size();
      out.resize(at + (j - i));
      char* w = out.data() + at;
      for (size_t k = i; k < j; ++k) *w++ = static_cast<char>(text[k]);
      i = j;
      if (i == n) break;
    }
    const char32_t c = NextCodePoint(text, i);
    // What was appended before the bad character stays in out; the caller has to cut it off, which
    // Written does for the buffer.
    if (!IsXmlChar(c)) return false;
    // The cases for the quote, line feed and tab are reached for attribute values only, since in
    // texts these three are plain and were copied by the run above.
    switch (c) {
      case u'&': out += "&amp;"; break;
      case u'<': out += "&lt;"; break;
      case u'>': out += "&gt;"; break;
      case u'\r': out += "&#13;"; break;
      // Attribute values would lose these to normalisation; texts keep them as they are.
      case u'"': out += "&quot;"; break;
      case u'\n': out += "&#10;"; break;
      case u'\t': out += "&#9;"; break;
      default:
        // Only characters from U+0080 up get here, because every valid ASCII character is either
        // plain or has a case above; so two bytes are the least. U+20AC takes three: E2, 82, AC.
        if (c < 0x800) {
          out += static_cast<char>(0xC0 | (c >> 6));
        } else {
          if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
          } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          }
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
  }
  return true;
}

// For ASCII only: each byte becomes one UTF-16 unit with no decoding, so a multi-byte UTF-8
// sequence would come out as wrong characters.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The shortest text of a double that reads back to it: plain digits for moderate exponents,
// the exponent form otherwise.
std::u16string DoubleText(double value) {
  // The values without digits are given the XML Schema spellings here, before the number
  // formatting.
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  return Widen(quodex::ShortestFloatText(value));
}

// "year-month-dayThour:minute:second.milliseconds" of a date, milliseconds kept.
HRESULT DateText(DATE value, std::u16string& text) {
  std::string ascii;
  if (!quodex::DateTimeText(value, ascii)) return DISP_E_OVERFLOW;
  text = Widen(ascii);
  return S_OK;
}

// The value's text in the fixed locale.
HRESULT LocaleText(const VARIANT& value, std::u16string& text) {
  VARIANT converted;
  ::VariantInit(&converted);
  // The fixed locale keeps the decimal point and the other conventions independent of the user's
  // settings, so a document written on one machine reads the same on another.
  const HRESULT hr = ::VariantChangeTypeEx(&converted, &value, kXmlLocale, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  text.assign(ViewOf(converted.bstrVal));
  ::VariantClear(&converted);
  return S_OK;
}

}  // namespace

HRESULT CXmlWriter::Create(IStream* stream, CXmlWriter** ppWriter) {
  if (ppWriter == nullptr) return E_POINTER;
  *ppWriter = nullptr;
  CComObject<CXmlWriter>* writer = nullptr;
  const HRESULT hr = CComObject<CXmlWriter>::CreateInstance(&writer);
  if (FAILED(hr)) return hr;
  // A new ATL object starts with a reference count of zero; this is the one reference the caller
  // receives and must release.
  writer->AddRef();
  writer->m_stream = stream;
  *ppWriter = writer;
  return S_OK;
}

HRESULT CXmlWriter::Append(const std::string& bytes) {
  if (FAILED(m_streamFailure)) return m_streamFailure;
  m_buffer += bytes;
  if (m_stream && m_buffer.size() >= kStreamChunk) return Flush();
  return S_OK;
}

HRESULT CXmlWriter::Flush() {
  if (FAILED(m_streamFailure)) return m_streamFailure;
  if (!m_stream || m_buffer.empty()) return S_OK;
  ULONG written = 0;
  HRESULT hr = m_stream->Write(m_buffer.data(), static_cast<ULONG>(m_buffer.size()), &written);
  // A stream may report success and still take fewer bytes than it was given; that counts as a
  // full medium, because the document would have a gap.
  if (SUCCEEDED(hr) && written != m_buffer.size()) hr = STG_E_MEDIUMFULL;
  if (FAILED(hr)) {
    // The failure is kept because part of the buffer may already be on the stream: writing it
    // again would duplicate bytes, and going on without it would lose some.
    m_streamFailure = hr;
    return hr;
  }
  m_buffer.clear();
  return S_OK;
}

// Only checks whether an element may start now; it writes nothing and changes no state. The
// element functions call it before they build a tag.
HRESULT CXmlWriter::BeginElement(LPCOLESTR name) {
  if (FAILED(m_streamFailure)) return m_streamFailure;
  if (name == nullptr) return E_INVALIDARG;
  if (m_open.empty() && m_rootWritten) return E_UNEXPECTED;  // a second top-level element
  return S_OK;
}

// The pointer is good only until the next call, which may empty the cache, so callers append the
// name before they ask for another. Invalid names are not cached and are checked again each time.
const std::string* CXmlWriter::NameOf(std::u16string_view name) {
  auto found = m_names.find(name);
  if (found != m_names.end()) return &found->second;
  std::string utf8;
  if (!NameToUtf8(name, utf8)) return nullptr;
  if (m_names.size() >= 4096) m_names.clear();  // a document of ever new names: keep the cache small
  return &m_names.emplace(std::u16string(name), std::move(utf8)).first->second;
}

HRESULT CXmlWriter::OpenTag(LPCOLESTR name, const std::vector<Attribute>& attributes, bool empty, std::string& out) {
  const std::string* tag = NameOf(ViewOf(name));
  if (tag == nullptr) return E_INVALIDARG;
  // Both conditions are needed: m_open is also empty after the root has been closed, and
  // m_rootWritten is set only once the root's tag has been accepted.
  const bool root = m_open.empty() && !m_rootWritten;
  if (root) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out += '<';
  out += *tag;
  bool declaresXsi = false;
  for (const Attribute& attribute : attributes) {
    const std::string* attributeName = NameOf(attribute.name);
    if (attributeName == nullptr) return E_INVALIDARG;
    // Remembered so that a root whose own attributes already declare the prefix does not get the
    // declaration twice; a repeated attribute would make the document ill-formed.
    declaresXsi = declaresXsi || attribute.name == u"xmlns:xsi";
    out += ' ';
    out += *attributeName;
    out += "=\"";
    // Returns with half a tag in out; the callers pass the failure to Written, which removes it.
    if (!AppendEscaped(out, attribute.value, true)) return XMLDOM_E_UNREPRESENTABLE_CHAR;
    out += '"';
  }
  if (root && !declaresXsi) {
    out += " xmlns:xsi=\"";
    AppendEscaped(out, kXsiNamespace, true);
    out += '"';
  }
  out += empty ? "/>" : ">";
  return S_OK;
}

// The element's bytes go straight into the buffer; a refused element is cut off again, so it
// leaves nothing behind.
HRESULT CXmlWriter::Written(size_t start, HRESULT hr) {
  if (FAILED(hr)) {
    // Cutting back to start works because nothing flushes the buffer between the moment start was
    // taken and this call; a flush in between would make start point at the wrong place.
    m_buffer.resize(start);
    return hr;
  }
  if (m_stream && m_buffer.size() >= kStreamChunk) return Flush();
  return S_OK;
}

HRESULT CXmlWriter::OpenElement(LPCOLESTR name, const std::vector<Attribute>& attributes) {
  if (FAILED(m_streamFailure)) return m_streamFailure;
  const bool root = m_open.empty();
  const size_t start = m_buffer.size();
  // The name is pushed only after the tag has been accepted, so a refused start tag leaves neither
  // bytes nor an open element to be closed.
  HRESULT hr = Written(start, OpenTag(name, attributes, false, m_buffer));
  if (FAILED(hr)) return hr;
  if (root) m_rootWritten = true;
  // Stored as a copy, since the caller's string need not live until the matching EndElement.
  m_open.emplace_back(ViewOf(name));
  return S_OK;
}

HRESULT CXmlWriter::WriteTextElement(LPCOLESTR name, const std::vector<Attribute>& attributes,
                                     std::u16string_view text) {
  HRESULT hr = BeginElement(name);
  if (FAILED(hr)) return hr;
  try {
    const bool root = m_open.empty();
    const size_t start = m_buffer.size();
    // With an empty text the tag closes itself as "<name/>", so neither text nor an end tag
    // follows.
    hr = OpenTag(name, attributes, text.empty(), m_buffer);
    if (SUCCEEDED(hr) && !text.empty()) {
      if (!AppendEscaped(m_buffer, text, false)) {
        hr = XMLDOM_E_UNREPRESENTABLE_CHAR;
      } else {
        m_buffer += "</";
        // Cannot be NULL here: OpenTag has just accepted the same name.
        m_buffer += *NameOf(ViewOf(name));
        m_buffer += '>';
      }
    }
    // Called for success and failure alike: it removes the partial element or passes a full buffer
    // on, and the root counts as written only when it succeeds.
    hr = Written(start, hr);
    if (SUCCEEDED(hr) && root) m_rootWritten = true;
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CXmlWriter::WriteObjectElement(LPCOLESTR name, ITVXmlSerialize* object, std::vector<Attribute> attributes,
                                       void* argument) {
  HRESULT hr = BeginElement(name);
  if (FAILED(hr)) return hr;
  // The attributes given by the caller are kept, so an empty object variant still shows
  // VariantType="Object", but there is no xsi:type.
  if (object == nullptr) return WriteTextElement(name, attributes, {});
  CComPtr<IUnknown> identity;
  // COM guarantees a stable pointer only for IUnknown; two other interface pointers of the same
  // object may differ, so a cycle could go unnoticed if they were compared.
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  for (IUnknown* enclosing : m_objects)
    if (enclosing == identity.p) return QUODEX_E_OBJECT_CONTAINS_ITSELF;
  // m_objectDepth counts the objects already open, this one not included: with 255 open the 256th
  // is written, with 256 open the next is refused. This bounds the recursion through Serialize.
  if (m_objectDepth >= kMaxObjectDepth) return QUODEX_E_NESTING_TOO_DEEP;
  try {
    CComBSTR type, version;
    hr = object->GetTypeName(&type);
    if (FAILED(hr)) return hr;
    hr = object->GetVersion(&version);
    if (FAILED(hr)) return hr;
    // The attributes are views into type and version, so both strings have to stay alive until
    // OpenElement has written the tag.
    attributes.push_back({u"xsi:type", ViewOf(type)});
    if (version.Length() != 0) attributes.push_back({u"version", ViewOf(version)});
    hr = OpenElement(name, attributes);
    if (FAILED(hr)) return hr;
    // Taken after the element was opened, so it includes the element itself. An object that leaves
    // a child open, or closes the element it was given, ends with another count and is refused.
    const size_t depth = m_open.size();
    ++m_objectDepth;
    // The list holds bare pointers without references; identity keeps the object alive until the
    // entry is taken off again after Serialize.
    m_objects.push_back(identity.p);
    hr = object->Serialize(this, argument);
    m_objects.pop_back();
    --m_objectDepth;
    if (FAILED(hr)) return hr;
    // The object must have closed whatever it opened.
    if (m_open.size() != depth) return E_UNEXPECTED;
    return EndElement(name, argument);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CXmlWriter::WriteDocument(LPCOLESTR rootName, ITVXmlSerialize* object, void* argument) {
  // A writer that has already begun a document is refused rather than started over; its buffer and
  // state are not reset.
  if (m_rootWritten || !m_open.empty()) return E_UNEXPECTED;
  const HRESULT hr = WriteObjectElement(rootName, object, {}, argument);
  if (FAILED(hr)) return hr;
  // Sends the rest that never reached the chunk size. Without a stream this does nothing and the
  // text stays in the buffer for Text.
  return Flush();
}

STDMETHODIMP CXmlWriter::StartElement(LPCOLESTR name, void*, ITVXmlAttributeList* pAttributes) {
  HRESULT hr = BeginElement(name);
  if (FAILED(hr)) return hr;
  try {
    // A member is reused to save an allocation for each start tag. That is possible because the
    // views are used up by OpenElement before any other element can start.
    std::vector<Attribute>& attributes = m_scratch;
    attributes.clear();
    std::vector<CComBSTR> texts;  // the copies another list hands out live until the tag is written
    // A NULL list makes the cast give NULL as well, and the second branch tests for it, so the tag
    // is then written without attributes.
    if (auto* own = dynamic_cast<CXmlAttributeList*>(pAttributes)) {
      // The host's own list is read in place.
      for (const auto& [attributeName, value] : own->Items()) attributes.push_back({attributeName, value});
    } else if (pAttributes != nullptr) {
      LONG count = 0;
      hr = pAttributes->GetCount(&count);
      if (FAILED(hr)) return hr;
      // Two strings for each attribute, the name at the even place and the value after it:
      // attribute 3 uses 6 and 7. The size is set once, so the strings do not move while views
      // into them are collected.
      texts.resize(2 * static_cast<size_t>(count));
      for (LONG i = 0; i < count; ++i) {
        hr = pAttributes->GetName(i, &texts[2 * i]);
        if (FAILED(hr)) return hr;
        hr = pAttributes->GetValue(i, &texts[2 * i + 1]);
        if (FAILED(hr)) return hr;
        attributes.push_back({ViewOf(texts[2 * i]), ViewOf(texts[2 * i + 1])});
      }
    }
    return OpenElement(name, attributes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CXmlWriter::EndElement(LPCOLESTR name, void*) {
  if (FAILED(m_streamFailure)) return m_streamFailure;
  if (name == nullptr) return E_INVALIDARG;
  // Elements close strictly innermost first and by the exact name: with "A" and then "B" open,
  // closing "A" is refused and both stay open.
  if (m_open.empty() || m_open.back() != ViewOf(name)) return E_UNEXPECTED;
  try {
    const size_t start = m_buffer.size();
    m_buffer += "</";
    m_buffer += *NameOf(ViewOf(name));
    m_buffer += '>';
    m_open.pop_back();
    // Nothing is cut off here; the call only passes a full buffer on. The element is already off
    // the stack, even if the stream then fails.
    return Written(start, S_OK);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CXmlWriter::WriteObject(LPCOLESTR name, ITVXmlSerialize* pObject, void* pArgument, LONG) {
  return WriteObjectElement(name, pObject, {}, pArgument);
}

// The index is not written; an item's position is given only by the order of the calls.
STDMETHODIMP CXmlWriter::WriteObjectItem(LPCOLESTR name, ITVXmlSerialize* pObject, LONG, void* pArgument, LONG) {
  return WriteObjectElement(name, pObject, {}, pArgument);
}

STDMETHODIMP CXmlWriter::WriteString(LPCOLESTR name, LPCOLESTR value, void*, LONG) {
  return WriteTextElement(name, {}, ViewOf(value));
}

STDMETHODIMP CXmlWriter::WriteStringItem(LPCOLESTR name, LPCOLESTR value, LONG, void*, LONG) {
  return WriteTextElement(name, {}, ViewOf(value));
}

STDMETHODIMP CXmlWriter::WriteLong(LPCOLESTR name, LONG value, void*, LONG) {
  try {
    // The widened text is a temporary that lives until the call returns, so the view of it stays
    // valid. It is built before WriteTextElement enters its own try block, hence the one here.
    return WriteTextElement(name, {}, Widen(std::to_string(value)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CXmlWriter::WriteULong(LPCOLESTR name, ULONG value, void*, LONG) {
  try {
    return WriteTextElement(name, {}, Widen(std::to_string(value)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CXmlWriter::WriteDouble(LPCOLESTR name, DOUBLE value, void*, LONG) {
  try {
    return WriteTextElement(name, {}, DoubleText(value));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CXmlWriter::WriteBool(LPCOLESTR name, VARIANT_BOOL value, void*, LONG) {
  // Spelled differently from a boolean in WriteVariant, whose text comes from the variant
  // conversion.
  return WriteTextElement(name, {}, value != VARIANT_FALSE ? u"true" : u"false");
}

STDMETHODIMP CXmlWriter::WriteVariant(LPCOLESTR name, VARIANT value, void* pArgument, LONG) {
  try {
    std::u16string text;
    const char16_t* typeName = nullptr;
    HRESULT hr = S_OK;
    // Each case sets the type name and the text for the common write at the end; dates and objects
    // return from their own case because their elements carry other attributes. Nothing has been
    // written yet when a type is refused.
    switch (value.vt) {
      case VT_EMPTY: typeName = u"Nothing"; break;
      case VT_NULL: typeName = u"Null"; break;
      case VT_I1:
      case VT_I2:
      case VT_I4:
      case VT_UI1:
      case VT_UI2:
      case VT_UI4:
        // An unsigned value beyond the range of "Integer" (read back as a long) keeps its value
        // as a "Double", as on the document road.
        if (value.vt == VT_UI4 && value.ulVal > 0x7FFFFFFFUL) {
          typeName = u"Double";
          text = DoubleText(static_cast<double>(value.ulVal));
          break;
        }
        typeName = u"Integer";
        hr = LocaleText(value, text);
        break;
      // The float is widened first, so the digits are those of the double: 0.1f gives
      // 0.10000000149011612, not 0.1.
      case VT_R4: typeName = u"Double"; text = DoubleText(value.fltVal); break;
      case VT_R8: typeName = u"Double"; text = DoubleText(value.dblVal); break;
      case VT_CY:
        typeName = u"Currency";
        hr = LocaleText(value, text);
        break;
      case VT_DECIMAL:
        typeName = u"Decimal";
        hr = LocaleText(value, text);
        break;
      case VT_BOOL:
        typeName = u"Boolean";
        hr = LocaleText(value, text);
        break;
      case VT_BSTR: typeName = u"String"; text.assign(ViewOf(value.bstrVal)); break;
      case VT_DATE:
        hr = DateText(value.date, text);
        if (FAILED(hr)) return hr;
        // A date is marked by xsi:type alone and gets no VariantType attribute.
        return WriteTextElement(name, {{u"xsi:type", u"dateTime"}}, text);
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        // A NULL pointer skips the interface query and leaves serializable empty, which
        // WriteObjectElement writes as an element without content.
        IUnknown* object = value.vt == VT_UNKNOWN ? value.punkVal : value.pdispVal;
        CComPtr<ITVXmlSerialize> serializable;
        if (object != nullptr &&
            FAILED(object->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serializable)))) {
          return E_UNEXPECTED;
        }
        return WriteObjectElement(name, serializable, {{u"VariantType", u"Object"}}, pArgument);
      }
      default: return E_UNEXPECTED;
    }
    if (FAILED(hr)) return hr;
    return WriteTextElement(name, {{u"VariantType", typeName}}, text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CXmlWriter::WriteEncryptedString(LPCOLESTR name, LPCOLESTR value, void*, LONG) {
  CComBSTR marked;
  const std::u16string_view password = ViewOf(value);
  // The length is counted in UTF-16 units up to the terminating zero and is 0 for NULL. The
  // attribute below is written in either case, also when the element has no text.
  const HRESULT hr = ::ScramblePassword(value, static_cast<UINT>(password.size()), &marked);
  if (FAILED(hr)) return hr;
  return WriteTextElement(name, {{kEncrAlgoAttribute, kEncrAlgoName}}, ViewOf(marked.m_str));
}

HRESULT SerializeToXml(LPCOLESTR rootName, ITVXmlSerialize* object, std::string* xml, void* argument) {
  if (xml == nullptr) return E_POINTER;
  // Cleared first and filled only after the whole document has succeeded, so on failure the caller
  // finds an empty string and no partial document.
  xml->clear();
  CComPtr<CXmlWriter> writer;
  HRESULT hr = CXmlWriter::Create(nullptr, &writer);
  if (FAILED(hr)) return hr;
  hr = writer->WriteDocument(rootName, object, argument);
  if (FAILED(hr)) return hr;
  try {
    *xml = writer->Text();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SerializeToStream(LPCOLESTR rootName, ITVXmlSerialize* object, IStream* stream, void* argument) {
  // Without this check the writer would keep the document in memory, report success and drop the
  // text on release.
  if (stream == nullptr) return E_INVALIDARG;
  CComPtr<CXmlWriter> writer;
  HRESULT hr = CXmlWriter::Create(stream, &writer);
  if (FAILED(hr)) return hr;
  // On failure, pieces flushed earlier remain on the stream; nothing here rewinds or truncates it.
  return writer->WriteDocument(rootName, object, argument);
}

}  // namespace quodex::host
