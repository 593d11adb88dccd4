// Reading documents: the input is turned into UTF-8 (ICU converts other encodings), checked
// for well-formedness by a single pass over the text that also refuses document type
// declarations and undefined entities, and then built into a pugixml tree. pugixml on its own
// accepts much that is not XML (text outside the document element, several document elements,
// duplicate attributes, undefined entities, a DOCTYPE it silently skips), so the check comes
// first and gives every error its exact place.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <unicode/ucnv.h>

#include "xmldom/xmldom_impl.h"

namespace qx_xml {
namespace {

// ---------------------------------------------------------------------------------------------
// Positions
void Locate(std::string_view text, size_t offset, ParseFailure& f) {
  if (offset > text.size()) offset = text.size();
  LONG line = 1;
  LONG column = 1;
  LONG chars = 0;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    ++chars;
    if (b == '\n' || (b == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      column = 1;
      lineStart = i + 1;
    } else if (b != '\r') {
      ++column;
    }
  }
  f.line = line;
  f.linepos = column;
  f.filepos = chars;
  size_t lineEnd = lineStart;
  size_t count = 0;
  while (lineEnd < text.size() && text[lineEnd] != '\n' && text[lineEnd] != '\r' && count < 1024) {
    if ((static_cast<unsigned char>(text[lineEnd]) & 0xC0) != 0x80) ++count;
    ++lineEnd;
  }
  while (lineEnd < text.size() && (static_cast<unsigned char>(text[lineEnd]) & 0xC0) == 0x80) ++lineEnd;
  f.srcText = ToUtf16(text.substr(lineStart, lineEnd - lineStart));
}

bool Fail(ParseFailure& f, HRESULT code, std::u16string reason, std::string_view text, size_t offset) {
  f.code = code;
  f.reason = std::move(reason);
  Locate(text, offset, f);
  return false;
}

std::u16string U16(std::string_view s) { return ToUtf16(s); }

// ---------------------------------------------------------------------------------------------
// The well-formedness check.
class Checker {
 public:
  Checker(std::string_view s, ParseFailure& f) : s_(s), f_(f) {}

  bool Run() {
    if (Starts("<?xml") && s_.size() > 5 && IsXmlSpace(static_cast<unsigned char>(s_[5]))) {
      if (!Declaration()) return false;
    }
    while (p_ < s_.size()) {
      if (s_[p_] == '<') {
        if (!Markup()) return false;
      } else if (!Text()) {
        return false;
      }
    }
    if (!open_.empty())
      return Error(XMLDOM_E_UNEXPECTED_EOF,
                   u"Unexpected end of input: the element '" + U16(open_.back()) + u"' is not closed.", s_.size());
    if (!seenRoot_) return Error(XMLDOM_E_NO_ROOT, u"The document has no document element.", s_.size());
    return true;
  }

 private:
  bool Error(HRESULT code, std::u16string reason, size_t at) { return Fail(f_, code, std::move(reason), s_, at); }
  bool Eof() { return Error(XMLDOM_E_UNEXPECTED_EOF, u"Unexpected end of input.", s_.size()); }
  bool Starts(std::string_view t) const { return p_ <= s_.size() && s_.substr(p_).starts_with(t); }

  // Decodes the character at p_ without moving; false (with the error set) when the bytes are
  // not UTF-8 or the character is not allowed in XML.
  bool Peek(char32_t& c, size_t& len) {
    auto b = static_cast<unsigned char>(s_[p_]);
    if (b < 0x80) {
      c = b;
      len = 1;
    } else {
      size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      bool ok = n != 0 && p_ + n <= s_.size();
      c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
      for (size_t k = 1; ok && k < n; ++k) {
        auto t = static_cast<unsigned char>(s_[p_ + k]);
        if ((t & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (t & 0x3F);
      }
      static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return Error(XMLDOM_E_BAD_ENCODING, u"The input holds a byte sequence that is not valid in its encoding.", p_);
      len = n;
    }
    if (!IsXmlChar(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
      return Error(XMLDOM_E_INVALID_CHARACTER, u"The character " + U16(buf) + u" is not allowed in XML.", p_);
    }
    return true;
  }
  // Checks and consumes one character.
  bool Take(char32_t& c) {
    size_t len;
    if (!Peek(c, len)) return false;
    p_ += len;
    return true;
  }

  bool SkipSpace() {
    size_t start = p_;
    while (p_ < s_.size() && IsXmlSpace(static_cast<unsigned char>(s_[p_]))) ++p_;
    return p_ > start;
  }

  bool Name(std::string_view& name, const char16_t* what) {
    size_t start = p_;
    if (p_ >= s_.size()) return Eof();
    char32_t c;
    size_t len;
    if (!Peek(c, len)) return false;
    if (!IsNameStartChar(c))
      return Error(XMLDOM_E_BAD_NAME, std::u16string(u"A name was expected ") + what + u".", p_);
    p_ += len;
    while (p_ < s_.size()) {
      if (!Peek(c, len)) return false;
      if (!IsNameChar(c)) break;
      p_ += len;
    }
    name = s_.substr(start, p_ - start);
    return true;
  }

  bool Expect(char ch, const char16_t* what) {
    if (p_ >= s_.size()) return Eof();
    if (s_[p_] != ch) return Error(XMLDOM_E_BAD_SYNTAX, std::u16string(u"Expected ") + what + u".", p_);
    ++p_;
    return true;
  }

  // &...; in text or an attribute value; p_ is at '&'.
  bool Reference() {
    size_t start = p_++;
    if (p_ >= s_.size()) return Eof();
    if (s_[p_] == '#') {
      ++p_;
      bool hex = p_ < s_.size() && s_[p_] == 'x';
      if (hex) ++p_;
      char32_t value = 0;
      size_t digits = 0;
      while (p_ < s_.size() && s_[p_] != ';') {
        char ch = s_[p_];
        unsigned d;
        if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
        else if (hex && ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
        else if (hex && ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
        else return Error(XMLDOM_E_BAD_REFERENCE, u"A character reference is malformed.", start);
        value = value * (hex ? 16 : 10) + d;
        if (value > 0x10FFFF) value = 0x110000;  // stays invalid without overflowing
        ++digits;
        ++p_;
      }
      if (p_ >= s_.size()) return Eof();
      if (digits == 0) return Error(XMLDOM_E_BAD_REFERENCE, u"A character reference is malformed.", start);
      if (!IsXmlChar(value))
        return Error(XMLDOM_E_BAD_REFERENCE, u"A character reference names a character that XML does not allow.",
                     start);
      ++p_;
      return true;
    }
    std::string_view name;
    if (!Name(name, u"after '&'")) return false;
    if (p_ >= s_.size()) return Eof();
    if (s_[p_] != ';') return Error(XMLDOM_E_BAD_REFERENCE, u"An entity reference is not ended by ';'.", start);
    ++p_;
    if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot")
      return Error(XMLDOM_E_UNDEFINED_ENTITY, u"Reference to undefined entity '" + U16(name) + u"'.", start);
    return true;
  }

  bool Text() {
    const bool top = open_.empty();
    while (p_ < s_.size()) {
      auto b = static_cast<unsigned char>(s_[p_]);
      if (b == '<') return true;
      if (top && !IsXmlSpace(b)) {
        char32_t c;
        size_t len;
        if (!Peek(c, len)) return false;
        return Error(XMLDOM_E_INVALID_AT_TOP_LEVEL,
                     seenRoot_ ? u"Only markup may follow the document element."
                               : u"Only markup may precede the document element.",
                     p_);
      }
      if (b == '&') {
        if (!Reference()) return false;
        continue;
      }
      if (b == ']' && Starts("]]>")) return Error(XMLDOM_E_BAD_SYNTAX, u"The text ']]>' is not allowed in content.", p_);
      if (b >= 0x20 && b < 0x80) {
        ++p_;
        continue;
      }
      char32_t c;
      if (!Take(c)) return false;
    }
    return true;
  }

  bool Markup() {
    if (Starts("<!--")) return Comment();
    if (Starts("<![CDATA[")) return CData();
    if (Starts("<!DOCTYPE"))
      return Error(XMLDOM_E_DTD_PROHIBITED, u"A document type declaration (DTD) is not allowed.", p_);
    if (Starts("<!")) return Error(XMLDOM_E_BAD_SYNTAX, u"Unknown markup after '<!'.", p_);
    if (Starts("<?")) return PI();
    if (Starts("</")) return EndTag();
    return StartTag();
  }

  bool Comment() {
    p_ += 4;
    while (true) {
      if (p_ >= s_.size()) return Eof();
      if (s_[p_] == '-' && Starts("--")) {
        if (Starts("-->")) {
          p_ += 3;
          return true;
        }
        return Error(XMLDOM_E_BAD_COMMENT, u"A comment may not hold '--'.", p_);
      }
      char32_t c;
      if (!Take(c)) return false;
    }
  }

  bool CData() {
    if (open_.empty())
      return Error(XMLDOM_E_INVALID_AT_TOP_LEVEL, u"A CDATA section is not allowed outside the document element.",
                   p_);
    p_ += 9;
    while (true) {
      if (p_ >= s_.size()) return Eof();
      if (s_[p_] == ']' && Starts("]]>")) {
        p_ += 3;
        return true;
      }
      char32_t c;
      if (!Take(c)) return false;
    }
  }

  bool PI() {
    size_t start = p_;
    p_ += 2;
    std::string_view target;
    if (!Name(target, u"as the target of a processing instruction")) return false;
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
      return Error(XMLDOM_E_BAD_DECLARATION, u"The XML declaration is allowed only at the very start of the document.",
                   start);
    if (!Starts("?>") && !SkipSpace()) {
      if (p_ >= s_.size()) return Eof();
      return Error(XMLDOM_E_BAD_SYNTAX, u"Expected white space or '?>' after the target of a processing instruction.",
                   p_);
    }
    while (true) {
      if (p_ >= s_.size()) return Eof();
      if (s_[p_] == '?' && Starts("?>")) {
        p_ += 2;
        return true;
      }
      char32_t c;
      if (!Take(c)) return false;
    }
  }

  // A quoted value in the declaration.
  bool DeclValue(std::string_view& value) {
    SkipSpace();
    if (!Expect('=', u"'='")) return false;
    SkipSpace();
    if (p_ >= s_.size()) return Eof();
    char q = s_[p_];
    if (q != '"' && q != '\'') return Error(XMLDOM_E_BAD_DECLARATION, u"Expected a quoted value in the XML declaration.", p_);
    size_t start = ++p_;
    while (p_ < s_.size() && s_[p_] != q) ++p_;
    if (p_ >= s_.size()) return Eof();
    value = s_.substr(start, p_ - start);
    ++p_;
    return true;
  }

  bool Declaration() {
    p_ = 5;
    auto bad = [&](size_t at) {
      return Error(XMLDOM_E_BAD_DECLARATION, u"The XML declaration is malformed.", at);
    };
    SkipSpace();
    std::string_view value;
    if (!Starts("version")) return bad(p_);
    p_ += 7;
    size_t at = p_;
    if (!DeclValue(value)) return false;
    if (value.size() < 3 || !value.starts_with("1.") ||
        value.substr(2).find_first_not_of("0123456789") != std::string_view::npos)
      return bad(at);
    bool space = SkipSpace();
    if (space && Starts("encoding")) {
      p_ += 8;
      at = p_;
      if (!DeclValue(value)) return false;
      bool ok = !value.empty() && ((value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z');
      for (char ch : value)
        ok = ok && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                    ch == '_' || ch == '-');
      if (!ok) return bad(at);
      space = SkipSpace();
    }
    if (space && Starts("standalone")) {
      p_ += 10;
      at = p_;
      if (!DeclValue(value)) return false;
      if (value != "yes" && value != "no") return bad(at);
      SkipSpace();
    }
    if (p_ >= s_.size()) return Eof();
    if (!Starts("?>")) return bad(p_);
    p_ += 2;
    return true;
  }

  bool StartTag() {
    size_t start = p_;
    ++p_;
    std::string_view name;
    if (!Name(name, u"after '<'")) return false;
    if (open_.empty() && seenRoot_)
      return Error(XMLDOM_E_MULTIPLE_ROOTS, u"Only one top level element is allowed in an XML document.", start);
    attrs_.clear();
    while (true) {
      bool space = SkipSpace();
      if (p_ >= s_.size()) return Eof();
      if (s_[p_] == '>') {
        ++p_;
        open_.push_back(name);
        seenRoot_ = true;
        return true;
      }
      if (s_[p_] == '/') {
        ++p_;
        if (!Expect('>', u"'>' after '/'")) return false;
        seenRoot_ = true;
        return true;
      }
      if (!space) return Error(XMLDOM_E_BAD_SYNTAX, u"Expected white space, '>' or '/>' in a start tag.", p_);
      size_t attrAt = p_;
      std::string_view attr;
      if (!Name(attr, u"for an attribute")) return false;
      if (IsDuplicate(attr))
        return Error(XMLDOM_E_DUPLICATE_ATTRIBUTE, u"The attribute '" + U16(attr) + u"' is given twice.", attrAt);
      SkipSpace();
      if (!Expect('=', u"'=' after an attribute name")) return false;
      SkipSpace();
      if (p_ >= s_.size()) return Eof();
      char q = s_[p_];
      if (q != '"' && q != '\'') return Error(XMLDOM_E_BAD_SYNTAX, u"An attribute value must be quoted.", p_);
      ++p_;
      while (true) {
        if (p_ >= s_.size()) return Eof();
        auto b = static_cast<unsigned char>(s_[p_]);
        if (b == static_cast<unsigned char>(q)) {
          ++p_;
          break;
        }
        if (b == '<') return Error(XMLDOM_E_BAD_SYNTAX, u"The character '<' is not allowed in an attribute value.", p_);
        if (b == '&') {
          if (!Reference()) return false;
          continue;
        }
        if (b >= 0x20 && b < 0x80) {
          ++p_;
          continue;
        }
        char32_t c;
        if (!Take(c)) return false;
      }
    }
  }

  bool IsDuplicate(std::string_view attr) {
    if (attrs_.size() < 16) {
      for (auto a : attrs_)
        if (a == attr) return true;
      attrs_.push_back(attr);
      if (attrs_.size() == 16) {
        attrSet_.clear();
        attrSet_.insert(attrs_.begin(), attrs_.end());
      }
      return false;
    }
    if (!attrSet_.emplace(attr).second) return true;
    attrs_.push_back(attr);
    return false;
  }

  bool EndTag() {
    size_t start = p_;
    p_ += 2;
    std::string_view name;
    if (!Name(name, u"after '</'")) return false;
    SkipSpace();
    if (!Expect('>', u"'>' to end the end tag")) return false;
    if (open_.empty())
      return Error(XMLDOM_E_TAG_MISMATCH, u"The end tag '" + U16(name) + u"' has no matching start tag.", start);
    if (open_.back() != name)
      return Error(XMLDOM_E_TAG_MISMATCH,
                   u"The end tag '" + U16(name) + u"' does not match the start tag '" + U16(open_.back()) + u"'.",
                   start);
    open_.pop_back();
    return true;
  }

  std::string_view s_;
  ParseFailure& f_;
  size_t p_ = 0;
  std::vector<std::string_view> open_;
  std::vector<std::string_view> attrs_;
  std::unordered_set<std::string_view> attrSet_;  // used once an element has many attributes
  bool seenRoot_ = false;
};

// ---------------------------------------------------------------------------------------------
// Encodings
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The encoding the declaration of an ASCII-compatible document names; empty without one.
std::string DeclaredEncoding(std::string_view s) {
  if (!s.starts_with("<?xml") || s.size() < 6 || !IsXmlSpace(static_cast<unsigned char>(s[5]))) return {};
  size_t end = s.find("?>");
  if (end == std::string_view::npos) end = std::min<size_t>(s.size(), 1024);
  std::string_view decl = s.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < decl.size() && IsXmlSpace(static_cast<unsigned char>(decl[at]))) ++at;
  if (at >= decl.size() || decl[at] != '=') return {};
  ++at;
  while (at < decl.size() && IsXmlSpace(static_cast<unsigned char>(decl[at]))) ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
  char q = decl[at++];
  size_t close = decl.find(q, at);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(at, close - at));
}

// Converts bytes in the named encoding to UTF-8 (U+0000 stays a 0 byte, so the check finds it).
HRESULT ConvertToUtf8(const char* data, size_t size, const char* encoding, std::string& out, ParseFailure& f) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(encoding, &status);
  if (U_FAILURE(status) || !conv) {
    f.code = XMLDOM_E_UNSUPPORTED_ENCODING;
    f.reason = u"The encoding '" + ToUtf16(encoding) + u"' is not supported.";
    return S_FALSE;
  }
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string wide;
  wide.resize(size + 16);
  const char* src = data;
  const char* srcEnd = data + size;
  size_t produced = 0;
  while (true) {
    UChar* target = reinterpret_cast<UChar*>(wide.data()) + produced;
    UChar* targetEnd = reinterpret_cast<UChar*>(wide.data()) + wide.size();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &target, targetEnd, &src, srcEnd, nullptr, true, &status);
    produced = static_cast<size_t>(target - reinterpret_cast<UChar*>(wide.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      wide.resize(wide.size() * 2);
      continue;
    }
    break;
  }
  ucnv_close(conv);
  wide.resize(produced);
  if (status == U_MEMORY_ALLOCATION_ERROR) return E_OUTOFMEMORY;
  // The text as UTF-8, keeping a lone surrogate in its three-byte form, which the check then
  // refuses as bad encoding.
  out.clear();
  out.reserve(wide.size() + wide.size() / 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  if (U_FAILURE(status)) {
    Fail(f, XMLDOM_E_BAD_ENCODING,
         u"The input holds a byte sequence that is not valid in the encoding '" + ToUtf16(encoding) + u"'.", out,
         out.size());
    return S_FALSE;
  }
  return S_OK;
}

bool IsUnicodeFamily(const std::string& lower) {
  return lower.starts_with("utf-16") || lower.starts_with("utf-32") || lower.starts_with("ucs-") ||
         lower.starts_with("iso-10646") || lower == "unicode" || lower == "utf16" || lower == "utf32";
}

// Makes the UTF-8 text of the document: a view of the input or a converted copy in storage.
HRESULT DecodeInput(const unsigned char* b, size_t size, std::string& storage, std::string_view& text,
                    ParseFailure& f) {
  auto at = [&](size_t i) -> int { return i < size ? b[i] : -1; };
  const char* chars = reinterpret_cast<const char*>(b);
  const char* wideName = nullptr;
  size_t skip = 0;
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    text = std::string_view(chars + 3, size - 3);
    return S_OK;
  }
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) wideName = "UTF-32LE", skip = 4;
  else if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) wideName = "UTF-32BE", skip = 4;
  else if (at(0) == 0xFF && at(1) == 0xFE) wideName = "UTF-16LE", skip = 2;
  else if (at(0) == 0xFE && at(1) == 0xFF) wideName = "UTF-16BE", skip = 2;
  else if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0) wideName = "UTF-32LE";
  else if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<') wideName = "UTF-32BE";
  else if (at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) wideName = "UTF-16LE";
  else if (at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') wideName = "UTF-16BE";
  if (wideName) {
    // The byte-order mark or the first characters decide; the declaration's name is not
    // consulted again.
    HRESULT hr = ConvertToUtf8(chars + skip, size - skip, wideName, storage, f);
    text = storage;
    return hr;
  }
  std::string_view raw(chars, size);
  std::string declared = DeclaredEncoding(raw);
  std::string lower = Lower(declared);
  if (declared.empty() || lower == "utf-8" || lower == "utf8") {
    text = raw;
    return S_OK;
  }
  if (IsUnicodeFamily(lower)) {
    f.code = XMLDOM_E_UNSUPPORTED_ENCODING;
    f.reason = u"The document declares the encoding '" + ToUtf16(declared) + u"' but is not written in it.";
    Locate(raw, raw.find(declared), f);
    return S_FALSE;
  }
  HRESULT hr = ConvertToUtf8(chars, size, declared.c_str(), storage, f);
  if (hr == S_FALSE && f.line == 0) Locate(raw, raw.find(declared), f);
  text = storage;
  return hr;
}

std::u16string PugiReason(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_bad_pi: return u"A processing instruction is malformed.";
    case pugi::status_bad_comment: return u"A comment is malformed.";
    case pugi::status_bad_cdata: return u"A CDATA section is malformed.";
    case pugi::status_bad_pcdata: return u"Text content is malformed.";
    case pugi::status_bad_start_element: return u"A start tag is malformed.";
    case pugi::status_bad_attribute: return u"An attribute is malformed.";
    case pugi::status_bad_end_element: return u"An end tag is malformed.";
    case pugi::status_end_element_mismatch: return u"An end tag does not match its start tag.";
    case pugi::status_no_document_element: return u"The document has no document element.";
    default: return u"The document is malformed.";
  }
}

}  // namespace

HRESULT ParseDocument(const void* data, size_t size, bool preserveWhiteSpace, bool isUnicodeText,
                      pugi::xml_document& doc, ParseFailure& failure) {
  failure = ParseFailure();
  doc.reset();
  std::string storage;
  std::string_view text;
  if (isUnicodeText) {
    text = std::string_view(static_cast<const char*>(data), size);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // U+FEFF before the markup
  } else {
    HRESULT hr = DecodeInput(static_cast<const unsigned char*>(data), size, storage, text, failure);
    if (hr != S_OK) return hr;
  }
  if (text.empty()) {
    Fail(failure, XMLDOM_E_NO_ROOT, u"The document is empty.", text, 0);
    return S_FALSE;
  }
  if (!Checker(text, failure).Run()) return S_FALSE;
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                     pugi::parse_pi | pugi::parse_comments;
  if (preserveWhiteSpace) options |= pugi::parse_ws_pcdata;
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (r.status == pugi::status_out_of_memory) {
    doc.reset();
    return E_OUTOFMEMORY;
  }
  if (!r) {
    doc.reset();
    Fail(failure, XMLDOM_E_BAD_SYNTAX, PugiReason(r.status), text, static_cast<size_t>(r.offset));
    return S_FALSE;
  }
  return S_OK;
}

}  // namespace qx_xml
