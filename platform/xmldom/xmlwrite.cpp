// Writing markup from the tree. What is written always reads back to the same values: tab,
// line feed and carriage return in attribute values (which a reader would turn into spaces)
// and carriage return in text (which a reader would turn into a line feed) are written as
// character references, and content that XML cannot carry at all makes the write fail. Runs
// of bytes that need no escaping are appended whole.
#include <cstdio>
#include <algorithm>
#include <cstring>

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

// Appends to a string through a raw cursor: the string grows by doubling and is cut to the
// written length at the end, so each append is a bounds check and a copy. The text comes as
// stored (UTF-8); a UTF-16 output (the xml property) converts it on the way, so the markup is
// made in the BSTR's own form in one pass.
template <class Char>
class Output {
 public:
  explicit Output(std::basic_string<Char>& s) : s_(s), len_(s.size()) {}
  ~Output() { s_.resize(len_); }
  [[gnu::always_inline]] void append(const char* p, size_t n) {
    if (s_.size() - len_ < n) Grow(n);  // UTF-16 never needs more units than UTF-8 has bytes
    Char* w = s_.data() + len_;
    if constexpr (sizeof(Char) == 1) {
      if (n <= 16) {
        for (size_t i = 0; i < n; ++i) w[i] = p[i];
      } else {
        std::memcpy(w, p, n);
      }
      len_ += n;
    } else {
      const char* end = p + n;
      while (p < end) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
          *w++ = b;
          ++p;
        } else {
          w += qx::EncodeUtf16(NextChar(p, end), w);
        }
      }
      len_ = static_cast<size_t>(w - s_.data());
    }
  }
  // One character that the UTF-8 bytes at..at+n encode.
  [[gnu::always_inline]] void character(char32_t c, const char* at, size_t n) {
    if constexpr (sizeof(Char) == 1) {
      append(at, n);
    } else {
      if (s_.size() - len_ < 2) Grow(2);
      len_ += qx::EncodeUtf16(c, s_.data() + len_);
    }
  }
  [[gnu::always_inline]] Output& operator+=(char c) {
    if (s_.size() == len_) Grow(1);
    s_[len_++] = static_cast<unsigned char>(c);
    return *this;
  }
  template <size_t N>
  [[gnu::always_inline]] Output& operator+=(const char (&lit)[N]) {
    append(lit, N - 1);
    return *this;
  }

 private:
  [[gnu::noinline]] void Grow(size_t n) { s_.resize(std::max({s_.capacity(), s_.size() * 2, len_ + n + 4096})); }
  std::basic_string<Char>& s_;
  size_t len_;
};

template <class Char>
class Writer {
 public:
  Writer(std::basic_string<Char>& out, std::u16string& message, const WriteOptions& options)
      : out_(out), message_(message), options_(options) {}

  HRESULT Node(pugi::xml_node start, pugi::xml_node skip) {
    if (start.type() == pugi::node_document) {
      for (pugi::xml_node c = start.first_child(); c; c = c.next_sibling()) {
        if (c == skip) continue;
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
      HRESULT hr = Open(cur);
      if (FAILED(hr)) return hr;
      if (cur.type() == pugi::node_element && cur.first_child()) {
        cur = cur.first_child();
        continue;
      }
      // Leave cur and every ancestor whose children are all written.
      while (true) {
        if (cur == start) return S_OK;
        if (pugi::xml_node next = cur.next_sibling()) {
          cur = next;
          break;
        }
        cur = cur.parent();
        Close(cur);
      }
    }
  }

  void Append(const char* s) { out_.append(s, std::strlen(s)); }

  HRESULT Open(pugi::xml_node n) {
    switch (n.type()) {
      case pugi::node_element: {
        out_ += '<';
        Append(n.name());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          out_ += ' ';
          Append(a.name());
          out_ += "=\"";
          if (!Escaped(a.value(), Mode::Attribute, a.name())) return code_;
          out_ += '"';
        }
        if (n.first_child()) out_ += '>';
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

  bool Escaped(const char* s, Mode mode, const char* where) {
    const bool* plain = kPlain.plain[static_cast<int>(mode)];
    const char* p = s;
    while (true) {
      const char* run = p;
      while (plain[static_cast<unsigned char>(*p)]) ++p;
      out_.append(run, static_cast<size_t>(p - run));
      auto b = static_cast<unsigned char>(*p);
      if (b == 0) return true;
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
      const char* at = p;
      char32_t c = NextChar(p, p + 4);  // stops at the terminating NUL, never a continuation byte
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

HRESULT WriteMarkup(pugi::xml_node node, pugi::xml_node skip, std::string& out, std::u16string& message,
                    const WriteOptions& options) {
  return Writer<char>(out, message, options).Node(node, skip);
}

HRESULT WriteMarkup(pugi::xml_node node, pugi::xml_node skip, std::u16string& out, std::u16string& message,
                    const WriteOptions& options) {
  return Writer<char16_t>(out, message, options).Node(node, skip);
}

}  // namespace qx_xml
