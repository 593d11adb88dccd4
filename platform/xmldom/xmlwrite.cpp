// Writing markup from the tree. What is written always reads back to the same values: tab,
// line feed and carriage return in attribute values (which a reader would turn into spaces)
// and carriage return in text (which a reader would turn into a line feed) are written as
// character references, and content that XML cannot carry at all makes the write fail. Runs
// of bytes that need no escaping are appended whole.
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xmldom/xmldom_impl.h"

namespace qx_xml {
namespace {

enum class Mode { Text, Attribute, CData, Comment, PI };

// Per mode, the ASCII bytes that are copied as they are.
struct PlainBytes {
  bool plain[5][256] = {};
  constexpr PlainBytes() {
    for (int m = 0; m < 5; ++m)
      for (int b = 0x20; b < 0x80; ++b) plain[m][b] = true;
    for (int b : {'&', '<', '>'}) plain[static_cast<int>(Mode::Text)][b] = false;
    for (int b : {'&', '<', '>', '"'}) plain[static_cast<int>(Mode::Attribute)][b] = false;
    plain[static_cast<int>(Mode::CData)]['>'] = false;
    plain[static_cast<int>(Mode::Comment)]['-'] = false;
    plain[static_cast<int>(Mode::PI)]['>'] = false;
    for (int m : {static_cast<int>(Mode::CData), static_cast<int>(Mode::Comment), static_cast<int>(Mode::PI)})
      for (int b : {'\t', '\n', '\r'}) plain[m][b] = true;
    plain[static_cast<int>(Mode::Text)]['\t'] = true;
  }
};
constexpr PlainBytes kPlain;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Markup buffers
char* GrowBuffer(char* data, size_t, size_t capacity) {
  auto* p = static_cast<char*>(std::realloc(data, capacity));
  if (!p) throw std::bad_alloc();
  return p;
}
void FreeBuffer(char* data) { std::free(data); }

OLECHAR* GrowBuffer(OLECHAR* data, size_t used, size_t capacity) {
  if (capacity > 0x7FFFFFF0) throw std::bad_alloc();
  BSTR p = SysAllocStringLen(nullptr, static_cast<UINT>(capacity));
  if (!p) throw std::bad_alloc();
  if (used) std::memcpy(p, data, used * sizeof(OLECHAR));
  SysFreeString(data);
  return p;
}
void FreeBuffer(OLECHAR* data) { SysFreeString(data); }

BSTR TakeBstr(Markup<OLECHAR>& m) {
  const size_t n = m.size();
  BSTR b;
  if (!m.data() || m.capacity() - n > m.capacity() / 8 + 64) {
    // Much room left over: a string of the markup's own size.
    b = SysAllocStringLen(m.data(), static_cast<UINT>(n));
  } else {
    b = m.Release();
    ShortenBstr(b, n);
  }
  return b;
}

namespace {

// True when none of the eight bytes of v is at or above 0x80, below 0x20, or one of & < > ".
inline bool FastPlain8(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto hasZero = [](uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  if (v & kHigh) return false;
  if (((v - 0x20 * kOnes) & ~v & kHigh) != 0) return false;  // a byte below 0x20
  return !hasZero(v ^ ('&' * kOnes)) && !hasZero(v ^ ('<' * kOnes)) && !hasZero(v ^ ('>' * kOnes)) &&
         !hasZero(v ^ ('"' * kOnes));
}

// Writes into a markup buffer through a raw cursor: the buffer grows by doubling, so each
// append is a bounds check and a copy. The text comes as stored (UTF-8); a UTF-16 output (the
// xml property) converts it on the way, so the markup is made in the BSTR's own form in one
// pass.
template <class Char>
class Output {
 public:
  explicit Output(Markup<Char>& m) : m_(m), w_(m.data() + m.size()), end_(m.data() + m.capacity()) {}
  ~Output() { m_.SetSize(static_cast<size_t>(w_ - m_.data())); }
  // Room for n more units.
  [[gnu::always_inline]] void Room(size_t n) {
    if (static_cast<size_t>(end_ - w_) < n) Grow(n);
  }
  // Bytes that are ASCII or UTF-8 (UTF-16 never needs more units than UTF-8 has bytes).
  [[gnu::always_inline]] void append(const char* p, size_t n) {
    Room(n);
    if constexpr (sizeof(Char) == 1) {
      if (n <= 16) {
        for (size_t i = 0; i < n; ++i) w_[i] = p[i];
      } else {
        std::memcpy(w_, p, n);
      }
      w_ += n;
    } else {
      const char* end = p + n;
      while (p < end) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
          *w_++ = b;
          ++p;
        } else {
          w_ += qx::EncodeUtf16(NextChar(p, end), w_);
        }
      }
    }
  }
  // One character that the UTF-8 bytes at..at+n encode.
  [[gnu::always_inline]] void character(char32_t c, const char* at, size_t n) {
    if constexpr (sizeof(Char) == 1) {
      append(at, n);
    } else {
      Room(2);
      w_ += qx::EncodeUtf16(c, w_);
    }
  }
  [[gnu::always_inline]] Output& operator+=(char c) {
    Room(1);
    *w_++ = static_cast<unsigned char>(c);
    return *this;
  }
  template <size_t N>
  [[gnu::always_inline]] Output& operator+=(const char (&lit)[N]) {
    append(lit, N - 1);
    return *this;
  }
  // Copies the ASCII bytes of the text s up to 32 of them and returns where it stopped (at
  // its end, or at a byte that append must take).
  [[gnu::always_inline]] const char* ShortAscii(const char* s) {
    Room(32);
    Char* w = w_;
    for (int i = 0; i < 32; ++i) {
      auto b = static_cast<unsigned char>(*s);
      if (b == 0 || b >= 0x80) break;
      *w++ = b;
      ++s;
    }
    w_ = w;
    return s;
  }
  // Copies the bytes from p on that are written as they are (plain[b]) and returns where they
  // end. fast: the plain bytes are the ASCII ones other than < & > " and the controls (text and
  // attribute values), so sixteen (or eight) are tested at a time. The caller made room for
  // end - p units.
  [[gnu::always_inline]] const char* Plain(const char* p, const char* end, const bool* plain, bool fast) {
    Char* w = w_;  // a local cursor: the stores below cannot then be taken to change it
    while (true) {
      if (fast) {
#if defined(__SSE2__)
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
        const __m128i quot = _mm_set1_epi8('"');
        while (end - p >= 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          // Signed: the bytes from 0x80 up are below 0x20 as well.
          __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, amp));
          bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)));
          bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, quot));
          const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bad));
          if constexpr (sizeof(Char) == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
          } else {
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
          }
          const size_t k = mask ? static_cast<size_t>(__builtin_ctz(mask)) : 16;
          w += k;
          p += k;
          if (mask) break;
        }
#endif
        if (end - p >= 8 && end - p < 16) {  // eight bytes as one word
          uint64_t v;
          std::memcpy(&v, p, 8);
          if (FastPlain8(v)) {
            if constexpr (sizeof(Char) == 1) {
              std::memcpy(w, &v, 8);
            } else {  // widened four bytes at a time (the shifts take the word as little-endian)
              for (int half = 0; half < 2; ++half) {
                uint64_t x = (v >> (32 * half)) & 0xFFFFFFFFull;
                x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
                x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
                std::memcpy(w + 4 * half, &x, 8);
              }
            }
            w += 8;
            p += 8;
          }
        }
      }
      if (p == end || !plain[static_cast<unsigned char>(*p)]) break;
      // A plain byte that the tests above cannot tell (a tab in text), or the last few bytes.
      *w++ = static_cast<unsigned char>(*p++);
      if (!fast || end - p < 8) {
        while (p < end && plain[static_cast<unsigned char>(*p)]) *w++ = static_cast<unsigned char>(*p++);
        break;
      }
    }
    w_ = w;
    return p;
  }

 private:
  [[gnu::noinline]] void Grow(size_t n) {
    const size_t used = static_cast<size_t>(w_ - m_.data());
    m_.SetSize(used);  // what the buffer keeps as it grows
    m_.Reserve(std::max(m_.capacity() * 2, used + n + 4096));
    w_ = m_.data() + used;
    end_ = m_.data() + m_.capacity();
  }
  Markup<Char>& m_;
  Char* w_;
  Char* end_;
};

template <class Char>
class Writer {
 public:
  Writer(Markup<Char>& out, std::u16string& message, const WriteOptions& options)
      : out_(out), message_(message), options_(options) {}

  HRESULT Node(pugi::xml_node start, pugi::xml_node skip) {
    if (start.type() == pugi::node_document) {
      for (pugi::xml_node c = start.first_child(); !IsNull(c); c = c.next_sibling()) {
        if (SameHandle(c, skip)) continue;
        HRESULT hr = Subtree(c);
        if (FAILED(hr)) return hr;
        out_ += "\r\n";
      }
      return S_OK;
    }
    return Subtree(start);
  }

 private:
  // Walks the subtree without recursion, so that deep documents cannot exhaust the stack.
  HRESULT Subtree(pugi::xml_node start) {
    pugi::xml_node cur = start;
    while (true) {
      const pugi::xml_node child = cur.first_child();  // none for the kinds other than elements
      HRESULT hr = Open(cur, !IsNull(child));
      if (FAILED(hr)) return hr;
      if (!IsNull(child)) {
        cur = child;
        continue;
      }
      // Leave cur and every ancestor whose children are all written.
      while (true) {
        if (SameHandle(cur, start)) return S_OK;
        const pugi::xml_node next = cur.next_sibling();
        if (!IsNull(next)) {
          cur = next;
          break;
        }
        cur = cur.parent();
        Close(cur);
      }
    }
  }

  // A name or a declaration's value: short ASCII ones are copied as they are read, without
  // measuring them first.
  void Append(const char* s) {
    s = out_.ShortAscii(s);
    if (*s) out_.append(s, std::strlen(s));
  }

  HRESULT Open(pugi::xml_node n, bool hasChildren) {
    switch (n.type()) {
      case pugi::node_element: {
        out_ += '<';
        Append(n.name());
        for (pugi::xml_attribute a = n.first_attribute(); !IsNull(a); a = a.next_attribute()) {
          const char* name = a.name();
          out_ += ' ';
          Append(name);
          out_ += "=\"";
          if (!Escaped(a.value(), Mode::Attribute, name)) return code_;
          out_ += '"';
        }
        if (hasChildren) out_ += '>';
        else out_ += "/>";
        return S_OK;
      }
      case pugi::node_pcdata:
        return Escaped(n.value(), Mode::Text, ParentName(n)) ? S_OK : code_;
      case pugi::node_cdata:
        out_ += "<![CDATA[";
        if (!Escaped(n.value(), Mode::CData, ParentName(n))) return code_;
        out_ += "]]>";
        return S_OK;
      case pugi::node_comment:
        out_ += "<!--";
        if (!Escaped(n.value(), Mode::Comment, ParentName(n))) return code_;
        out_ += "-->";
        return S_OK;
      case pugi::node_declaration:
        out_ += "<?xml";
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          if (!options_.declarationEncoding && std::strcmp(a.name(), "encoding") == 0) continue;
          out_ += ' ';
          Append(a.name());
          out_ += "=\"";
          Append(a.value());  // checked when the declaration was made
          out_ += '"';
        }
        out_ += "?>";
        return S_OK;
      case pugi::node_pi:
        out_ += "<?";
        Append(n.name());
        if (*n.value()) {
          // A reader drops the white space that separates the target from the data, so data
          // that begins with white space cannot be read back as it is.
          if (IsXmlSpace(static_cast<unsigned char>(*n.value()))) {
            Refuse(XMLDOM_E_UNWRITABLE_CONTENT, u"The data of the processing instruction '" + ToUtf16(n.name()) +
                                                    u"' begins with white space, which cannot be written.");
            return code_;
          }
          out_ += ' ';
          if (!Escaped(n.value(), Mode::PI, n.name())) return code_;
        }
        out_ += "?>";
        return S_OK;
      default:
        return S_OK;  // nothing else is ever put in the tree
    }
  }

  void Close(pugi::xml_node n) {
    out_ += "</";
    Append(n.name());
    out_ += '>';
  }

  static const char* ParentName(pugi::xml_node n) {
    pugi::xml_node p = n.parent();
    return p && p.type() == pugi::node_element ? p.name() : "";
  }

  bool Refuse(HRESULT code, std::u16string text) {
    code_ = code;
    message_ = std::move(text);
    return false;
  }

  // Writes the text s as mode escapes it; false when it cannot be written. A text with nothing
  // to escape (the usual case) is copied here; the rest of one with something goes on in
  // EscapedFrom.
  [[gnu::always_inline]] bool Escaped(const char* s, Mode mode, const char* where) {
    const char* const end = s + std::strlen(s);
    out_.Room(static_cast<size_t>(end - s));
    const char* p = out_.Plain(s, end, kPlain.plain[static_cast<int>(mode)], IsFast(mode));
    return p == end || EscapedFrom(s, p, end, mode, where);
  }
  static bool IsFast(Mode mode) { return mode == Mode::Attribute || mode == Mode::Text; }

  [[gnu::noinline]] bool EscapedFrom(const char* s, const char* p, const char* const end, Mode mode,
                                     const char* where) {
    const bool* plain = kPlain.plain[static_cast<int>(mode)];
    const bool fast = IsFast(mode);
    while (true) {
      out_.Room(static_cast<size_t>(end - p));
      p = out_.Plain(p, end, plain, fast);
      if (p == end) return true;
      auto b = static_cast<unsigned char>(*p);
      if (b >= 0x20 && b < 0x80) {
        switch (b) {
          case '&': out_ += "&amp;"; break;
          case '<': out_ += "&lt;"; break;
          case '"': out_ += "&quot;"; break;
          case '>':
            if (mode == Mode::CData && p - s >= 2 && p[-1] == ']' && p[-2] == ']')
              return Refuse(XMLDOM_E_UNWRITABLE_CONTENT,
                            u"A CDATA section in '" + ToUtf16(where) + u"' holds ']]>', which cannot be written.");
            if (mode == Mode::PI && p > s && p[-1] == '?')
              return Refuse(XMLDOM_E_UNWRITABLE_CONTENT,
                            u"The processing instruction '" + ToUtf16(where) + u"' holds '?>', which cannot be written.");
            if (mode == Mode::Text || mode == Mode::Attribute) out_ += "&gt;";
            else out_ += '>';
            break;
          case '-':  // comments only
            if (p[1] == 0 || p[1] == '-')
              return Refuse(XMLDOM_E_UNWRITABLE_CONTENT,
                            u"A comment in '" + ToUtf16(where) + u"' holds '--' or ends with '-', which cannot be written.");
            out_ += '-';
            break;
          default: out_ += static_cast<char>(b); break;
        }
        ++p;
        continue;
      }
      if (b == '\n' || b == '\r' || b == '\t') {
        if (mode == Mode::Attribute) {
          if (b == '\t') out_ += "&#9;";
          else if (b == '\n') out_ += "&#10;";
          else out_ += "&#13;";
        }
        else if (b == '\r') out_ += "&#13;";  // text: a reader would make it a line feed
        else if (options_.crlf) out_ += "\r\n";
        else out_ += '\n';
        ++p;
        continue;
      }
      // A two-byte sequence is a character XML carries (C0 and C1, the stored U+0000 among
      // them, are left to NextChar).
      if (b >= 0xC2 && b < 0xE0 && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
        out_.character(static_cast<char32_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(p[1]) & 0x3F)), p, 2);
        p += 2;
        continue;
      }
      const char* at = p;
      char32_t c = NextChar(p, end);
      if (!IsXmlChar(c)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
        std::u16string place = *where ? u" (in '" + ToUtf16(where) + u"')" : std::u16string();
        return Refuse(XMLDOM_E_UNREPRESENTABLE_CHAR, u"The document holds the character " + ToUtf16(buf) + place +
                                                         u", which XML 1.0 cannot represent; nothing was written.");
      }
      out_.character(c, at, static_cast<size_t>(p - at));
    }
  }

  Output<Char> out_;
  std::u16string& message_;
  const WriteOptions& options_;
  HRESULT code_ = S_OK;
};

}  // namespace

HRESULT WriteMarkup(pugi::xml_node node, pugi::xml_node skip, Markup<char>& out, std::u16string& message,
                    const WriteOptions& options) {
  return Writer<char>(out, message, options).Node(node, skip);
}

HRESULT WriteMarkup(pugi::xml_node node, pugi::xml_node skip, Markup<OLECHAR>& out, std::u16string& message,
                    const WriteOptions& options) {
  return Writer<OLECHAR>(out, message, options).Node(node, skip);
}

}  // namespace qx_xml
