// GUID texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
#include "com/runtime_internal.h"

namespace {

// Converts GUIDs to and from their braced hexadecimal text. The formatter writes 38 characters and
// a NUL into a caller's buffer, and the allocating variants wrap it with task memory that the
// caller must free with CoTaskMemFree. Both string readers share one strict parser and write a
// null GUID for absent or empty text and for text they reject; only the class variant goes on to
// try the text as a ProgID.
constexpr int kGuidChars = 38;  // without the terminating NUL

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Parses exactly the braced form; false for anything else.
bool ParseGuid(LPCOLESTR s, GUID* out) {
  // Counting stops at 39, so an overlong string is not scanned to its end, and the length test
  // comes first because s[37] may be read only once 38 characters are known to exist.
  size_t n = 0;
  while (s[n] && n <= kGuidChars) ++n;
  if (n != kGuidChars || s[0] != u'{' || s[37] != u'}') return false;
  if (s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-') return false;
  auto hex = [&](int pos, int digits, std::uint64_t* v) {
    *v = 0;
    for (int i = 0; i < digits; ++i) {
      int h = HexValue(s[pos + i]);
      if (h < 0) return false;
      *v = (*v << 4) | static_cast<std::uint64_t>(h);
    }
    return true;
  };
  std::uint64_t a, b, c, d, e;
  if (!hex(1, 8, &a) || !hex(10, 4, &b) || !hex(15, 4, &c) || !hex(20, 4, &d) || !hex(25, 12, &e)) return false;
  // Written only after all five groups parsed, so a rejected text leaves out untouched.
  out->Data1 = static_cast<std::uint32_t>(a);
  out->Data2 = static_cast<std::uint16_t>(b);
  out->Data3 = static_cast<std::uint16_t>(c);
  out->Data4[0] = static_cast<std::uint8_t>(d >> 8);
  out->Data4[1] = static_cast<std::uint8_t>(d);
  // The 48-bit group goes out most significant byte first: i = 0 shifts by 40, i = 5 by 0.
  for (int i = 0; i < 6; ++i) out->Data4[2 + i] = static_cast<std::uint8_t>(e >> (8 * (5 - i)));
  return true;
}

}  // namespace

int StringFromGUID2(REFGUID g, LPOLESTR lpsz, int cchMax) {
  if (!lpsz || cchMax < kGuidChars + 1) return 0;
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  int pos = 0;
  auto put = [&](std::uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) lpsz[pos++] = kHex[(v >> (4 * i)) & 0xF];
  };
  lpsz[pos++] = u'{';
  put(g.Data1, 8);
  lpsz[pos++] = u'-';
  put(g.Data2, 4);
  lpsz[pos++] = u'-';
  put(g.Data3, 4);
  lpsz[pos++] = u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  lpsz[pos++] = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  lpsz[pos++] = u'}';
  lpsz[pos++] = 0;
  // 39 on success: the count includes the NUL, while 0 means no buffer or one too small.
  return pos;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *lplpsz, kGuidChars + 1);
  return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return StringFromCLSID(riid, lplpsz); }

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz || !*lpsz) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  if (ParseGuid(lpsz, pclsid)) return S_OK;
  // Not a GUID text: the platform also accepts a ProgID here.
  if (lpsz[0] != u'{' && SUCCEEDED(CLSIDFromProgID(lpsz, pclsid))) return S_OK;
  *pclsid = CLSID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
  if (!lpiid) return E_INVALIDARG;
  if (!lpsz || !*lpsz) {
    *lpiid = IID_NULL;
    return S_OK;
  }
  if (ParseGuid(lpsz, lpiid)) return S_OK;
  *lpiid = IID_NULL;
  return E_INVALIDARG;
}
