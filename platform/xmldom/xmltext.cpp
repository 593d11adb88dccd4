// Text conversion between BSTRs and the tree's UTF-8, XML character classes and names. The
// conversions run once per value on every load, walk and save, so each is one pass with a
// fast path for ASCII.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xmldom/xmldom_impl.h"

namespace qx_xml {
namespace {

// Bytes of the UTF-8 form of n UTF-16 units (a lone surrogate and U+0000 take three and two).
size_t Utf8Length(const OLECHAR* s, size_t n) {
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c < 0x80 && c != 0) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) bytes += 4, ++i;
    else bytes += 3;
  }
  return bytes;
}

// Eight UTF-16 units that are all ASCII and none U+0000, as eight bytes at out.
inline bool NarrowAscii8(const OLECHAR* s, char* out) {
#if defined(__SSE2__)
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i zero = _mm_setzero_si128();
  const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF || _mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)) != 0)
    return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
  return true;
#else
  uint64_t a, b;
  std::memcpy(&a, s, 8);
  std::memcpy(&b, s + 4, 8);
  const bool ascii = ((a | b) & 0xFF80FF80FF80FF80ull) == 0;
  const bool hasZero = (((a - 0x0001000100010001ull) & ~a) | ((b - 0x0001000100010001ull) & ~b)) & 0x8000800080008000ull;
  if (!ascii || hasZero) return false;
  for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(s[k]);
  return true;
#endif
}

}  // namespace

size_t EncodeInternal(const OLECHAR* s, size_t n, char* out, bool nulAsZero) {
  char* w = out;
  for (size_t i = 0; i < n; ++i) {
    // Eight, then four ASCII units (none of them U+0000) at a time.
    while (n - i >= 8 && NarrowAscii8(s + i, w)) {
      w += 8;
      i += 8;
    }
    while (n - i >= 4) {
      uint64_t units;
      std::memcpy(&units, s + i, 8);
      const bool ascii = (units & 0xFF80FF80FF80FF80ull) == 0;
      const bool hasZero = ((units - 0x0001000100010001ull) & ~units & 0x8000800080008000ull) != 0;
      if (!ascii || hasZero) break;
      w[0] = static_cast<char>(s[i]);
      w[1] = static_cast<char>(s[i + 1]);
      w[2] = static_cast<char>(s[i + 2]);
      w[3] = static_cast<char>(s[i + 3]);
      w += 4;
      i += 4;
    }
    if (i >= n) break;
    char32_t c = s[i];
    if (c < 0x80) {
      if (c == 0 && !nulAsZero) {
        *w++ = '\xC0';  // U+0000 is kept as C0 80: pugixml strings end at a NUL byte
        *w++ = '\x80';
      } else {
        *w++ = static_cast<char>(c);
      }
      continue;
    }
    if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | (c >> 6));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
      *w++ = static_cast<char>(0xF0 | (c >> 18));
      *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    *w++ = static_cast<char>(0xE0 | (c >> 12));  // a lone surrogate keeps its three-byte form
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return static_cast<size_t>(w - out);
}

size_t InternalLengthBound(const OLECHAR* s, size_t n) {
  // A surrogate pair counts 3 + 3 for its 4 bytes: a bound. Eight ASCII units (none of them
  // U+0000) at a time count one byte each; the others one by one.
  size_t bytes = 0;
  size_t i = 0;
  char scratch[8];
  while (i < n) {
    if (n - i >= 8 && NarrowAscii8(s + i, scratch)) {
      bytes += 8;
      i += 8;
      continue;
    }
    const size_t stop = std::min(n, i + 8);
    for (; i < stop; ++i) bytes += s[i] < 0x80 && s[i] != 0 ? 1 : s[i] < 0x800 ? 2 : 3;
  }
  return bytes;
}

size_t InternalLength(const OLECHAR* s, size_t n, bool nulAsZero) {
  size_t bytes = Utf8Length(s, n);
  if (nulAsZero)
    for (size_t i = 0; i < n; ++i) bytes -= s[i] == 0 ? 1 : 0;
  return bytes;
}

std::string ToInternal(const OLECHAR* s, size_t n) {
  std::string out;
  out.resize(Utf8Length(s, n));
  out.resize(EncodeInternal(s, n, out.data(), false));
  return out;
}

char32_t NextChar(const char*& p, const char* end) {
  auto b = static_cast<unsigned char>(*p);
  if (b < 0x80) {
    ++p;
    return b;
  }
  size_t n;
  char32_t c;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    c = b & 0x07;
  } else {
    ++p;
    return 0xFFFD;
  }
  if (static_cast<size_t>(end - p) < n) {
    ++p;
    return 0xFFFD;
  }
  for (size_t k = 1; k < n; ++k) {
    auto t = static_cast<unsigned char>(p[k]);
    if ((t & 0xC0) != 0x80) {
      ++p;
      return 0xFFFD;
    }
    c = (c << 6) | (t & 0x3F);
  }
  if (n == 2 && c == 0 && b == 0xC0) {  // the stored form of U+0000
    p += 2;
    return 0;
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[n] || c > 0x10FFFF) {
    ++p;
    return 0xFFFD;
  }
  p += n;
  return c;
}

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    char16_t units[2];
    out.append(units, qx::EncodeUtf16(NextChar(p, end), units));
  }
  return out;
}

namespace {
static_assert(std::endian::native == std::endian::little, "the word tricks read bytes little-endian");
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Widens the 4 ASCII bytes of x (in memory order) to 4 units at w.
inline void Widen4(uint64_t x, OLECHAR* w) {
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  std::memcpy(w, &x, 8);
}
inline void Widen8(uint64_t word, OLECHAR* w) {
  Widen4(word & 0xFFFFFFFFull, w);
  Widen4(word >> 32, w + 4);
}
}  // namespace

size_t DecodeInternal(std::string_view s, OLECHAR* out) {
  const char* p = s.data();
  const char* end = p + s.size();
  if (s.size() >= 4 && s.size() < 8) {  // a short ASCII value: two words that overlap
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, end - 4, 4);
    if (((first | last) & 0x80808080u) == 0) {
      Widen4(first, out);
      Widen4(last, out + s.size() - 4);
      return s.size();
    }
  }
  OLECHAR* w = out;
  const char* asciiFrom = p;  // each byte from here to p gave one unit
  bool tailTried = false;
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & kHigh) break;
      Widen8(word, w);
      p += 8;
      w += 8;
    }
    if (p >= end) break;
    // The last bytes: when the eight that end the text are ASCII, and those of them before p
    // each gave one unit, the eight are widened as one word (rewriting some units).
    if (!tailTried && end - p < 8 && end - asciiFrom >= 8) {
      tailTried = true;
      uint64_t word;
      std::memcpy(&word, end - 8, 8);
      if ((word & kHigh) == 0) {
        w -= p - (end - 8);
        Widen8(word, w);
        w += 8;
        break;
      }
    }
    auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      *w++ = b;
      ++p;
      continue;
    }
    // A two-byte sequence (Latin letters) decoded here; C0 and C1 (the stored U+0000 among
    // them) and longer sequences by NextChar.
    if (b >= 0xC2 && b < 0xE0 && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
      *w++ = static_cast<OLECHAR>(((b & 0x1F) << 6) | (static_cast<unsigned char>(p[1]) & 0x3F));
      p += 2;
    } else {
      w += qx::EncodeUtf16(NextChar(p, end), w);
    }
    asciiFrom = p;
    tailTried = false;
  }
  return static_cast<size_t>(w - out);
}

BSTR ToBstr(std::string_view s) {
  // Stored text never needs more UTF-16 units than it has bytes (a four-byte sequence gives a
  // surrogate pair, a broken byte one U+FFFD), so the string is allocated at that bound and
  // decoded in one pass.
  if (s.size() > 0x7FFFFFF0) return nullptr;
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(s.size()));
  if (!out) return nullptr;
  const size_t units = DecodeInternal(s, out);
  if (units == s.size()) {
    out[units] = 0;
    return out;
  }
  // A long text that shrank by more than a quarter (text outside Latin scripts) is copied to
  // its own size rather than keep the slack.
  if (s.size() > 256 && units < s.size() - s.size() / 4) {
    BSTR exact = SysAllocStringLen(out, static_cast<UINT>(units));
    SysFreeString(out);
    return exact;
  }
  ShortenBstr(out, units);
  return out;
}

bool IsNameStartChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  if (c < 0x80) return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  return IsNameStartChar(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsXmlName(std::string_view s) {
  if (s.empty()) return false;
  const char* p = s.data();
  const char* end = p + s.size();
  if (!IsNameStartChar(NextChar(p, end))) return false;
  while (p < end)
    if (!IsNameChar(NextChar(p, end))) return false;
  return true;
}

bool IsQualifiedName(std::string_view s) {
  if (!IsXmlName(s)) return false;
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return true;
  // One colon, with a name on each side.
  if (colon == 0 || colon + 1 >= s.size() || s.find(':', colon + 1) != std::string_view::npos) return false;
  const char* p = s.data() + colon + 1;
  return IsNameStartChar(NextChar(p, s.data() + s.size()));
}

std::string NormalizeLineEnds(std::string s) {
  size_t at = s.find('\r');
  if (at == std::string::npos) return s;
  size_t w = at;
  for (size_t r = at; r < s.size(); ++r) {
    if (s[r] == '\r') {
      s[w++] = '\n';
      if (r + 1 < s.size() && s[r + 1] == '\n') ++r;
    } else {
      s[w++] = s[r];
    }
  }
  s.resize(w);
  return s;
}

HRESULT ReportError(HRESULT hr, std::u16string_view description, REFIID iid) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
    std::u16string text(description);
    create->SetGUID(iid);
    create->SetSource(const_cast<LPOLESTR>(u"xmldom"));
    create->SetDescription(text.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return hr;
}

}  // namespace qx_xml
