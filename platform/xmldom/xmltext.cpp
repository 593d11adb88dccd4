// Text conversion between BSTRs and the tree's UTF-8, XML character classes and names.
#include "xmldom/xmldom_impl.h"

namespace qx_xml {


std::string ToInternal(const OLECHAR* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c == 0) {
      out += '\xC0';  // kept as C0 80: pugixml strings end at a NUL byte
      out += '\x80';
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);  // a lone surrogate keeps its three-byte form
  }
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

BSTR ToBstr(std::string_view s) {
  // Count first, then fill the BSTR in place.
  size_t units = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) units += NextChar(p, end) >= 0x10000 ? 2 : 1;
  if (units > 0x7FFFFFF0) return nullptr;
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!out) return nullptr;
  OLECHAR* w = out;
  p = s.data();
  while (p < end) {
    w += qx::EncodeUtf16(NextChar(p, end), w);
  }
  *w = 0;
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
