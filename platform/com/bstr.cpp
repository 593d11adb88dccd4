// BSTR: [4-byte byte length][UTF-16 text][NUL]. The pointer handed out points at the text.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "com/com.h"

namespace {

constexpr UINT kMaxBytes = 0x7FFFFFF0u;  // keeps the prefix and allocation size in range

BSTR AllocBytes(const void* src, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // Prefix, text, and a two-byte terminator (also for odd byte lengths).
  auto* block = static_cast<char*>(std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  DWORD len = bytes;
  std::memcpy(block, &len, sizeof len);
  char* text = block + sizeof(DWORD);
  if (src) std::memcpy(text, src, bytes);
  text[bytes] = 0;
  text[bytes + 1] = 0;
  return reinterpret_cast<BSTR>(text);
}

char* BlockOf(BSTR b) { return reinterpret_cast<char*>(b) - sizeof(DWORD); }

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  UINT n = 0;
  while (psz[n]) ++n;
  return SysAllocStringLen(psz, n);
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(strIn, ui * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // psz may point into *pbstr: copy before freeing the old string.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  UINT n = 0;
  while (psz && psz[n]) ++n;  // NULL: an empty string
  return SysReAllocStringLen(pbstr, psz, n);
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD len;
  std::memcpy(&len, BlockOf(bstr), sizeof len);
  return len;
}

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }
