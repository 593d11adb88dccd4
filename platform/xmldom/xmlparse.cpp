// Reading documents: the input is turned into UTF-8 (ICU converts other encodings), checked
// for well-formedness by a single pass over the text that also refuses document type
// declarations and undefined entities, and then built into a pugixml tree in place (pugixml
// takes the buffer over, so the text is never copied again). pugixml on its own
// accepts much that is not XML (text outside the document element, several document elements,
// duplicate attributes, undefined entities, a DOCTYPE it silently skips), so the check comes
// first and gives every error its exact place.
#include <cstdint>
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
// The well-formedness check: one pass over the text that checks what pugixml does not (every
// character allowed and well encoded, names, references, one document element, duplicate
// attributes, no DTD) and places every error. Plain ASCII runs are skipped by a table lookup per
// byte; only markup and non-ASCII characters take a slower path.
enum : unsigned char { kNameStart = 1, kName = 2, kPlainText = 4, kPlainAttr = 8, kSpace = 16 };

struct ByteClasses {
  unsigned char c[256] = {};
  constexpr ByteClasses() {
    for (int b = 0x20; b < 0x80; ++b) {
      bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':';
      if (letter) c[b] |= kNameStart | kName;
      if ((b >= '0' && b <= '9') || b == '-' || b == '.') c[b] |= kName;
      if (b != '<' && b != '&' && b != ']') c[b] |= kPlainText;
      if (b != '<' && b != '&' && b != '"' && b != '\'') c[b] |= kPlainAttr;
    }
    for (int b : {0x9, 0xA, 0xD}) c[b] |= kPlainText | kPlainAttr;
    for (int b : {0x20, 0x9, 0xA, 0xD}) c[b] |= kSpace;
  }
};
constexpr ByteClasses kBytes;

inline bool Is(unsigned char b, unsigned char cls) { return (kBytes.c[b] & cls) != 0; }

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
      return Error(XMLDOM_E_UNCLOSED_TAG, u"The following tags were not closed: " + OpenNames() + u".", s_.size());
    if (!seenRoot_) return Error(XMLDOM_E_NO_ROOT, u"The document has no document element.", s_.size());
    return true;
  }

  // True when some element has xml:space (so white space may have to be kept beneath it).
  bool SawXmlSpace() const { return sawXmlSpace_; }

 private:
  bool Error(HRESULT code, std::u16string reason, size_t at) { return Fail(f_, code, std::move(reason), s_, at); }
  bool Eof() { return Error(XMLDOM_E_UNEXPECTED_EOF, u"Unexpected end of input.", s_.size()); }
  bool Starts(std::string_view t) const { return s_.size() - p_ >= t.size() && s_.compare(p_, t.size(), t) == 0; }
  unsigned char At(size_t i) const { return static_cast<unsigned char>(s_[i]); }
  // Moves p_ past the bytes of class cls, through a raw pointer (the hot loops of the check).
  void SkipClass(unsigned char cls) {
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data()) + p_;
    const auto* end = reinterpret_cast<const unsigned char*>(s_.data()) + s_.size();
    while (p < end && (kBytes.c[*p] & cls)) ++p;
    p_ = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(s_.data()));
  }
  // The same for attribute values and text, eight bytes at a time while none of them can be
  // special: a quote (values), '<', '&', ']' (text), a control byte or a non-ASCII byte.
  void SkipPlain(bool value) {
    const auto* base = reinterpret_cast<const unsigned char*>(s_.data());
    const auto* p = base + p_;
    const auto* end = base + s_.size();
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto has = [&](uint64_t w, unsigned char c) {
      uint64_t x = w ^ (kOnes * c);
      return (x - kOnes) & ~x & kHigh;
    };
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      uint64_t special = (w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) | has(w, '<') | has(w, '&');
      special |= value ? has(w, '"') | has(w, '\'') : has(w, ']');
      if (special) {
        // The lowest flagged byte is always a real one (a false flag can only follow it), so the
        // scan stops right there, with no byte loop whose end the processor cannot foresee.
        p_ = static_cast<size_t>(p - base) + (static_cast<unsigned>(__builtin_ctzll(special)) >> 3);
        return;
      }
      p += 8;
    }
    p_ = static_cast<size_t>(p - base);
    SkipClass(value ? kPlainAttr : kPlainText);
  }

  std::u16string OpenNames() const {
    std::u16string names;
    for (size_t i = open_.size(); i-- > 0;) {
      if (!names.empty()) names += u", ";
      names += u"'" + U16(open_[i]) + u"'";
      if (open_.size() - i >= 8 && i > 0) {
        names += u", ...";
        break;
      }
    }
    return names;
  }

  // Checks the non-ASCII character or control byte at p_ and steps over it; false (with the
  // error set) when the bytes are not UTF-8 or the character is not allowed in XML.
  bool TakeSpecial() {
    unsigned char b = At(p_);
    if (b < 0x80) {
      if (b >= 0x20 || b == 0x9 || b == 0xA || b == 0xD) {
        ++p_;
        return true;
      }
      return BadChar(b);
    }
    size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = n != 0 && p_ + n <= s_.size();
    char32_t c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char t = At(p_ + k);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return Error(XMLDOM_E_BAD_ENCODING, u"An invalid character was found in text content: the bytes are not "
                                          u"valid in the document's encoding.", p_);
    if (!IsXmlChar(c)) return BadChar(c);
    p_ += n;
    return true;
  }
  bool BadChar(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return Error(XMLDOM_E_INVALID_CHARACTER, u"An invalid character was found in text content: " + U16(buf) + u".",
                 p_);
  }
  bool SkipSpace() {
    size_t start = p_;
    SkipClass(kSpace);
    return p_ > start;
  }

  // A name at p_; hash gets a hash of its bytes (for the duplicate-attribute check).
  bool Name(std::string_view& name, const char16_t* what, unsigned* hash = nullptr) {
    size_t start = p_;
    if (p_ >= s_.size()) return Eof();
    unsigned h = 2166136261u;
    unsigned char b = At(p_);
    if (Is(b, kNameStart)) {
      ++p_;
    } else if (b >= 0x80) {
      if (!TakeSpecial()) return false;
      if (!IsNameStartChar(CharAt(start))) p_ = start;
    }
    if (p_ == start)
      return Error(XMLDOM_E_BAD_NAME, std::u16string(u"A name was started with an invalid character ") + what + u".",
                   p_);
    while (p_ < s_.size()) {
      SkipClass(kName);
      if (p_ >= s_.size()) break;
      b = At(p_);
      if (b < 0x80) break;
      size_t at = p_;
      if (!TakeSpecial()) return false;
      if (!IsNameChar(CharAt(at))) {
        p_ = at;
        break;
      }
    }
    name = s_.substr(start, p_ - start);
    for (char ch : name) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    if (hash) *hash = h;
    return true;
  }
  char32_t CharAt(size_t at) const {
    const char* q = s_.data() + at;
    return NextChar(q, s_.data() + s_.size());
  }

  bool Expect(char ch, HRESULT code, const char16_t* what) {
    if (p_ >= s_.size()) return Eof();
    if (s_[p_] != ch) return Error(code, std::u16string(u"Expected ") + what + u".", p_);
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
        else return BadNumber(hex, start);
        value = value * (hex ? 16 : 10) + d;
        if (value > 0x10FFFF) value = 0x110000;  // stays invalid without overflowing
        ++digits;
        ++p_;
      }
      if (p_ >= s_.size()) return Eof();
      if (digits == 0) return BadNumber(hex, start);
      if (!IsXmlChar(value))
        return Error(XMLDOM_E_BAD_REFERENCE, u"A character reference names a character that XML does not allow.",
                     start);
      ++p_;
      return true;
    }
    std::string_view name;
    if (!Name(name, u"after '&'")) return false;
    if (p_ >= s_.size()) return Eof();
    if (s_[p_] != ';') return Error(XMLDOM_E_MISSING_SEMICOLON, u"A semicolon character was expected.", start);
    ++p_;
    if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot")
      return Error(XMLDOM_E_UNDEFINED_ENTITY, u"Reference to undefined entity '" + U16(name) + u"'.", start);
    return true;
  }
  bool BadNumber(bool hex, size_t at) {
    return hex ? Error(XMLDOM_E_BAD_HEX_REF, u"Invalid character in a hexadecimal character reference.", at)
               : Error(XMLDOM_E_BAD_DECIMAL_REF, u"Invalid character in a decimal character reference.", at);
  }

  bool Text() {
    const bool top = open_.empty();
    while (p_ < s_.size()) {
      if (top) SkipClass(kSpace);
      else SkipPlain(false);
      if (p_ >= s_.size()) break;
      unsigned char b = At(p_);
      if (b == '<') return true;
      if (top && !Is(b, kSpace)) {
        if (b >= 0x80 || b < 0x20) {
          size_t at = p_;
          if (!TakeSpecial()) return false;
          p_ = at;
        }
        return Error(XMLDOM_E_INVALID_AT_TOP_LEVEL, u"Invalid at the top level of the document.", p_);
      }
      if (b == '&') {
        if (!Reference()) return false;
        continue;
      }
      if (b == ']') {
        if (Starts("]]>"))
          return Error(XMLDOM_E_CDATA_END_IN_TEXT, u"The literal string ']]>' is not allowed in element content.", p_);
        ++p_;
        continue;
      }
      if (!TakeSpecial()) return false;
    }
    return true;
  }

  bool Markup() {
    if (p_ + 1 < s_.size()) {
      char next = s_[p_ + 1];
      if (next == '/') return EndTag();
      if (next != '!' && next != '?') return StartTag();
    }
    if (Starts("<!--")) return Comment();
    if (Starts("<![CDATA[")) return CData();
    if (Starts("<!DOCTYPE"))
      return Error(XMLDOM_E_DTD_PROHIBITED, u"A document type declaration (DTD) is not allowed.", p_);
    if (Starts("<!")) return Error(XMLDOM_E_BAD_SYNTAX, u"Unknown markup after '<!'.", p_);
    if (Starts("<?")) return PI();
    return StartTag();
  }

  // Skips checked characters up to the terminator t; false at the end of input.
  bool Until(std::string_view t, bool& found) {
    found = false;
    while (p_ < s_.size()) {
      unsigned char b = At(p_);
      if (b == static_cast<unsigned char>(t[0]) && Starts(t)) {
        found = true;
        return true;
      }
      if (b >= 0x20 && b < 0x80) {
        ++p_;
        continue;
      }
      if (!TakeSpecial()) return false;
    }
    return true;
  }

  bool Comment() {
    p_ += 4;
    bool found;
    if (!Until("--", found)) return false;
    if (!found) return Eof();
    if (!Starts("-->")) return Error(XMLDOM_E_BAD_COMMENT, u"Incorrect syntax was used in a comment.", p_);
    p_ += 3;
    return true;
  }

  bool CData() {
    if (open_.empty()) return Error(XMLDOM_E_INVALID_AT_TOP_LEVEL, u"Invalid at the top level of the document.", p_);
    p_ += 9;
    bool found;
    if (!Until("]]>", found)) return false;
    if (!found) return Eof();
    p_ += 3;
    return true;
  }

  bool PI() {
    size_t start = p_;
    p_ += 2;
    std::string_view target;
    if (!Name(target, u"as the target of a processing instruction")) return false;
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
      return Error(XMLDOM_E_MISPLACED_DECLARATION, u"Invalid xml declaration: it is allowed only at the very start "
                                                   u"of the document.", start);
    if (!Starts("?>") && !SkipSpace()) {
      if (p_ >= s_.size()) return Eof();
      return Error(XMLDOM_E_MISSING_WHITESPACE, u"Required white space was missing.", p_);
    }
    bool found;
    if (!Until("?>", found)) return false;
    if (!found) return Eof();
    p_ += 2;
    return true;
  }

  // A quoted value in the declaration.
  bool DeclValue(std::string_view& value) {
    SkipSpace();
    if (!Expect('=', XMLDOM_E_MISSING_EQUALS, u"'='")) return false;
    SkipSpace();
    if (p_ >= s_.size()) return Eof();
    char q = s_[p_];
    if (q != '"' && q != '\'')
      return Error(XMLDOM_E_MISSING_QUOTE, u"A string literal was expected, but no opening quote character was found.",
                   p_);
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
      return Error(XMLDOM_E_BAD_DECLARATION, u"Invalid syntax for an xml declaration.", at);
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
    attrCount_ = 0;
    while (true) {
      bool space = SkipSpace();
      if (p_ >= s_.size()) return Eof();
      unsigned char b = At(p_);
      if (b == '>') {
        ++p_;
        open_.push_back(name);
        seenRoot_ = true;
        return true;
      }
      if (b == '/') {
        ++p_;
        if (!Expect('>', XMLDOM_E_EXPECTING_TAG_END, u"'>' after '/'")) return false;
        seenRoot_ = true;
        return true;
      }
      if (!space) {
        if (Is(b, kNameStart) || b >= 0x80)
          return Error(XMLDOM_E_MISSING_WHITESPACE, u"Required white space was missing.", p_);
        return Error(XMLDOM_E_EXPECTING_TAG_END, u"The character '>' was expected.", p_);
      }
      size_t attrAt = p_;
      std::string_view attr;
      unsigned hash = 0;
      if (!Name(attr, u"for an attribute", &hash)) return false;
      if (IsDuplicate(attr, hash))
        return Error(XMLDOM_E_DUPLICATE_ATTRIBUTE, u"Duplicate attribute '" + U16(attr) + u"'.", attrAt);
      if (attr == "xml:space") sawXmlSpace_ = true;
      SkipSpace();
      if (!Expect('=', XMLDOM_E_MISSING_EQUALS, u"'=' between the attribute and its value")) return false;
      SkipSpace();
      if (p_ >= s_.size()) return Eof();
      char q = s_[p_];
      if (q != '"' && q != '\'')
        return Error(XMLDOM_E_MISSING_QUOTE,
                     u"A string literal was expected, but no opening quote character was found.", p_);
      ++p_;
      while (true) {
        SkipPlain(true);
        if (p_ >= s_.size()) return Eof();
        b = At(p_);
        if (b == static_cast<unsigned char>(q)) {
          ++p_;
          break;
        }
        if (b == '"' || b == '\'') {
          ++p_;
          continue;
        }
        if (b == '<')
          return Error(XMLDOM_E_LT_IN_ATTRIBUTE, u"The character '<' cannot be used in an attribute value.", p_);
        if (b == '&') {
          if (!Reference()) return false;
          continue;
        }
        if (!TakeSpecial()) return false;
      }
    }
  }

  // Hashes are compared first; the names only when two hashes agree. The first attributes of
  // an element live in fixed arrays; an element with many more uses a set.
  bool IsDuplicate(std::string_view attr, unsigned hash) {
    if (attrCount_ < kFewAttributes) {
      for (size_t i = 0; i < attrCount_; ++i)
        if (attrHashes_[i] == hash && attrNames_[i] == attr) return true;
      attrHashes_[attrCount_] = hash;
      attrNames_[attrCount_++] = attr;
      if (attrCount_ == kFewAttributes) {
        attrSet_.clear();
        attrSet_.insert(attrNames_, attrNames_ + kFewAttributes);
      }
      return false;
    }
    return !attrSet_.emplace(attr).second;
  }

  bool EndTag() {
    size_t start = p_;
    p_ += 2;
    std::string_view name;
    if (!Name(name, u"after '</'")) return false;
    SkipSpace();
    if (!Expect('>', XMLDOM_E_EXPECTING_TAG_END, u"'>' to end the end tag")) return false;
    if (open_.empty())
      return Error(XMLDOM_E_UNEXPECTED_END_TAG, u"The end tag '" + U16(name) + u"' was not expected at this location.",
                   start);
    if (open_.back() != name)
      return Error(XMLDOM_E_TAG_MISMATCH,
                   u"End tag '" + U16(name) + u"' does not match the start tag '" + U16(open_.back()) + u"'.", start);
    open_.pop_back();
    return true;
  }

  static constexpr size_t kFewAttributes = 32;
  std::string_view s_;
  ParseFailure& f_;
  size_t p_ = 0;
  std::vector<std::string_view> open_;
  size_t attrCount_ = 0;
  unsigned attrHashes_[kFewAttributes];
  std::string_view attrNames_[kFewAttributes];
  std::unordered_set<std::string_view> attrSet_;  // used once an element has many attributes
  bool seenRoot_ = false;
  bool sawXmlSpace_ = false;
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

// Encodings the platform's parser refuses although ICU could read them.
bool IsRefusedEncoding(UConverter* conv) {
  switch (ucnv_getType(conv)) {
    case UCNV_UTF7:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_CESU8:
    case UCNV_IMAP_MAILBOX:
      return true;
    default:
      return false;
  }
}

bool IsKnownEncoding(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name.c_str(), &status);
  bool known = U_SUCCESS(status) && conv && !IsRefusedEncoding(conv);
  if (conv) ucnv_close(conv);
  return known;
}

// Converts bytes in the named encoding to UTF-8 in out (U+0000 stays a 0 byte, so the check finds
// it, and a lone surrogate keeps its three-byte form, which the check refuses).
HRESULT ConvertToUtf8(const char* data, size_t size, const char* encoding, OwnedText& out, ParseFailure& f) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(encoding, &status);
  if (U_FAILURE(status) || !conv || IsRefusedEncoding(conv)) {
    if (conv) ucnv_close(conv);
    f.code = XMLDOM_E_UNSUPPORTED_ENCODING;
    f.reason = u"System does not support the specified encoding '" + ToUtf16(encoding) + u"'.";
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
  if (status == U_MEMORY_ALLOCATION_ERROR) return E_OUTOFMEMORY;
  if (!out.Allocate(InternalLengthBound(wide.data(), produced))) return E_OUTOFMEMORY;
  out.size = EncodeInternal(wide.data(), produced, out.data, true);
  if (U_FAILURE(status)) {
    Fail(f, XMLDOM_E_BAD_ENCODING,
         u"An invalid character was found in text content: the bytes are not valid in the encoding '" +
             ToUtf16(encoding) + u"'.",
         out.View(), out.size);
    return S_FALSE;
  }
  return S_OK;
}

bool IsUnicodeFamily(const std::string& lower) {
  return lower.starts_with("utf-16") || lower.starts_with("utf-32") || lower.starts_with("ucs-") ||
         lower.starts_with("iso-10646") || lower == "unicode" || lower == "utf16" || lower == "utf32";
}

// Makes the UTF-8 text of the document: the input itself (less a byte-order mark) or a
// converted copy that replaces it.
HRESULT DecodeInput(OwnedText& text, size_t& skip, ParseFailure& f) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data);
  const size_t size = text.size;
  auto at = [&](size_t i) -> int { return i < size ? b[i] : -1; };
  const char* chars = text.data;
  const char* wideName = nullptr;
  size_t bom = 0;
  skip = 0;
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    skip = 3;
    return S_OK;
  }
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) wideName = "UTF-32LE", bom = 4;
  else if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) wideName = "UTF-32BE", bom = 4;
  else if (at(0) == 0xFF && at(1) == 0xFE) wideName = "UTF-16LE", bom = 2;
  else if (at(0) == 0xFE && at(1) == 0xFF) wideName = "UTF-16BE", bom = 2;
  else if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0) wideName = "UTF-32LE";
  else if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<') wideName = "UTF-32BE";
  else if (at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) wideName = "UTF-16LE";
  else if (at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') wideName = "UTF-16BE";
  std::string declared;
  if (!wideName) {
    std::string_view raw(chars, size);
    declared = DeclaredEncoding(raw);
    std::string lower = Lower(declared);
    if (declared.empty() || lower == "utf-8" || lower == "utf8") return S_OK;
    if (IsUnicodeFamily(lower)) {
      f.code = XMLDOM_E_UNSUPPORTED_ENCODING;
      f.reason = u"Switch from current encoding to specified encoding not supported: the document declares '" +
                 ToUtf16(declared) + u"' but is not written in it.";
      Locate(raw, raw.find(declared), f);
      return S_FALSE;
    }
  }
  // The byte-order mark or the first characters decide; the declaration's name is not
  // consulted again.
  OwnedText converted;
  const char* name = wideName ? wideName : declared.c_str();
  HRESULT hr = ConvertToUtf8(chars + bom, size - bom, name, converted, f);
  if (hr == S_FALSE && f.line == 0 && !wideName) {
    std::string_view raw(chars, size);
    Locate(raw, raw.find(declared), f);
  }
  if (hr == S_OK) text = std::move(converted);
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

bool IsWhiteSpaceOnly(const char* s) {
  for (; *s; ++s)
    if (!IsXmlSpace(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Drops the text nodes of white space only, except beneath xml:space="preserve" (an element's
// own xml:space="default" ends a preserving scope). Walks without recursion.
void DropWhiteSpace(pugi::xml_node root) {
  std::vector<bool> preserving{false};
  pugi::xml_node cur = root.first_child();
  while (cur) {
    if (cur.type() == pugi::node_element) {
      bool keep = preserving.back();
      if (pugi::xml_attribute space = cur.attribute("xml:space")) {
        std::string_view v = space.value();
        if (v == "preserve") keep = true;
        else if (v == "default") keep = false;
      }
      if (cur.first_child()) {
        preserving.push_back(keep);
        cur = cur.first_child();
        continue;
      }
    }
    const bool drop = cur.type() == pugi::node_pcdata && !preserving.back() && IsWhiteSpaceOnly(cur.value());
    pugi::xml_node next = cur.next_sibling();
    pugi::xml_node parent = cur.parent();
    if (drop) parent.remove_child(cur);
    while (!next) {
      if (parent == root) return;
      preserving.pop_back();
      next = parent.next_sibling();
      parent = parent.parent();
    }
    cur = next;
  }
}

}  // namespace

bool OwnedText::Allocate(size_t n) {
  Reset();
  data = static_cast<char*>(pugi::get_memory_allocation_function()(n ? n : 1));
  size = data ? n : 0;
  return data != nullptr;
}

void OwnedText::Reset() {
  if (data) pugi::get_memory_deallocation_function()(data);
  data = nullptr;
  size = 0;
}

HRESULT ParseDocument(OwnedText text, bool preserveWhiteSpace, bool isUnicodeText, pugi::xml_document& doc,
                      ParseFailure& failure) {
  failure = ParseFailure();
  doc.reset();
  size_t skip = 0;
  if (isUnicodeText) {
    if (text.View().starts_with("\xEF\xBB\xBF")) skip = 3;  // U+FEFF before the markup
    // The declared encoding plays no part in reading a string, but save writes in it: one that
    // cannot be written is refused now.
    std::string_view raw = text.View().substr(skip);
    std::string declared = DeclaredEncoding(raw);
    if (!declared.empty() && !IsUnicodeFamily(Lower(declared)) && !IsKnownEncoding(declared)) {
      failure.code = XMLDOM_E_UNSUPPORTED_ENCODING;
      failure.reason = u"System does not support the specified encoding '" + ToUtf16(declared) + u"'.";
      Locate(raw, raw.find(declared), failure);
      return S_FALSE;
    }
  } else {
    HRESULT hr = DecodeInput(text, skip, failure);
    if (hr != S_OK) return hr;
  }
  std::string_view view = text.View().substr(skip);
  if (view.empty()) {
    Fail(failure, XMLDOM_E_NO_ROOT, u"XML document must have a top level element.", view, 0);
    return S_FALSE;
  }
  Checker checker(view, failure);
  if (!checker.Run()) return S_FALSE;
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                     pugi::parse_pi | pugi::parse_comments | pugi::parse_declaration;
  const bool prune = !preserveWhiteSpace && checker.SawXmlSpace();
  if (preserveWhiteSpace || prune) options |= pugi::parse_ws_pcdata;
  if (skip) std::memmove(text.data, text.data + skip, view.size());
  size_t size = view.size();
  pugi::xml_parse_result r = doc.load_buffer_inplace_own(text.Release(), size, options, pugi::encoding_utf8);
  if (r.status == pugi::status_out_of_memory) {
    doc.reset();
    return E_OUTOFMEMORY;
  }
  if (!r) {
    // The check passed, so this does not happen for any input the check knows; the place is
    // given in the text as pugixml left it.
    doc.reset();
    Fail(failure, XMLDOM_E_BAD_SYNTAX, PugiReason(r.status), std::string_view(), 0);
    return S_FALSE;
  }
  if (prune) DropWhiteSpace(doc);
  return S_OK;
}

}  // namespace qx_xml
