// DMBstr: BSTR operations.
#include "dmbstr_x.h"

#include "atl/comdef.h"
#include "dmbstrbuffer_x.h"
#include "support/sassert.h"
#include "support/swcharstring.h"

namespace {

// Counts to the first NUL instead of asking the BSTR for its stored length, so it also works on
// plain character pointers; characters after an embedded NUL are invisible to everything built on
// it.
size_t TextLength(const OLECHAR* s) {
  if (s == nullptr) return 0;
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

std::u16string_view View(const OLECHAR* s) { return s != nullptr ? std::u16string_view(s) : std::u16string_view(); }

// Takes over b whatever happens. Building the shared_ptr allocates its control block, and if that
// fails the string is already freed when the error is raised, so callers must not free b
// themselves.
std::shared_ptr<OLECHAR> Share(BSTR b) {
  try {
    return std::shared_ptr<OLECHAR>(b, [](OLECHAR* p) { SysFreeString(p); });
  } catch (...) {  // the deleter has run
    _com_issue_error(E_OUTOFMEMORY);
  }
}

}  // namespace

DMBstr::DMBstr(const OLECHAR* text) {
  if (text == nullptr) return;
  BSTR copy = SysAllocString(text);
  if (copy == nullptr) _com_issue_error(E_OUTOFMEMORY);
  m_text = Share(copy);
}

DMBstr::DMBstr(std::u16string_view text) {
  // An empty view still gives an allocated empty BSTR, so a DMBstr made here is never NULL, unlike
  // one made from a NULL pointer.
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (copy == nullptr) _com_issue_error(E_OUTOFMEMORY);
  m_text = Share(copy);
}

DMBstr DMBstr::Attach(BSTR text) {
  DMBstr result;
  if (text != nullptr) result.m_text = Share(text);
  return result;
}

int DMBstr::length() const noexcept { return static_cast<int>(TextLength(m_text.get())); }

int DMBstr::FindChar(OLECHAR ch, int fromIndex) const {
  const int len = length();
  if (len == 0) return -1;
  if (fromIndex < 0) fromIndex = 0;
  // Stricter than Find, which accepts a start equal to the length because an empty needle can
  // match there; a single character cannot.
  if (fromIndex >= len) return -1;
  const size_t at = View(m_text.get()).find(ch, static_cast<size_t>(fromIndex));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

// When Substring returns NULL for an empty or invalid range, Attach leaves the result NULL, so
// IsNull is true for it.
DMBstr DMBstr::Mid(int startIndex, int endIndex) const { return Attach(Substring(m_text.get(), startIndex, endIndex)); }

HRESULT DMBstr::CopyTo(BSTR* out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A NULL text is a success with a NULL result, which keeps it apart from a failed allocation
  // below.
  if (m_text == nullptr) return S_OK;
  *out = SysAllocStringLen(m_text.get(), static_cast<UINT>(TextLength(m_text.get())));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool DMBstr::IsEqual(const OLECHAR* a, const OLECHAR* b, int options) {
  S_ASSERT(options == caseSensitive || options == caseInsensitive);
  if (options != caseSensitive) options = caseInsensitive;
  // Also settles the case of two NULLs. From here at most one pointer is NULL, so reading the
  // first character of the other one is valid.
  if (a == b) return true;
  if (a == nullptr) return b[0] == 0;
  if (b == nullptr) return a[0] == 0;
  if (options == caseSensitive) return View(a) == View(b);
  return VUDar400::SCompareNoCase(View(a), View(b)) == 0;
}

bool DMBstr::StartsWith(const OLECHAR* pwsStr, const OLECHAR* pwsPrefix, int nOffset) {
  if (pwsStr == nullptr) return false;
  const size_t len = TextLength(pwsStr);
  S_ASSERT(nOffset >= 0);
  S_ASSERT_EXPR(nOffset == 0 || (nOffset > 0 && len > static_cast<size_t>(nOffset)),
                "nOffset == 0 || wcslen(pwsStr) > (size_t)nOffset");
  // An offset equal to the length passes this test: the rest is then empty and begins only with an
  // empty or NULL prefix. The test also keeps substr from throwing out_of_range.
  if (nOffset < 0 || static_cast<size_t>(nOffset) > len) return false;
  return View(pwsStr).substr(static_cast<size_t>(nOffset)).starts_with(View(pwsPrefix));
}

BSTR DMBstr::Concat(const OLECHAR* psz1, const OLECHAR* psz2, const OLECHAR* psz3, const OLECHAR* psz4,
                    const OLECHAR* psz5, const OLECHAR* psz6, const OLECHAR* psz7, const OLECHAR* psz8,
                    const OLECHAR* psz9, const OLECHAR* psz10, const OLECHAR* psz11, const OLECHAR* psz12,
                    const OLECHAR* psz13, const OLECHAR* psz14) {
  S_ASSERT(psz1 != NULL);
  const OLECHAR* parts[] = {psz1, psz2, psz3, psz4, psz5, psz6, psz7, psz8, psz9, psz10, psz11, psz12, psz13, psz14};
  // Starting at 1 makes EnsureCapacity allocate even if all parts are empty, so CopyTo yields an
  // empty BSTR and not NULL. The 64-bit sum cannot wrap before the limit check that guards the
  // cast to UINT.
  unsigned long long total = 1;
  for (const OLECHAR* p : parts) total += TextLength(p);
  if (total > 0x3FFFFFF0u) _com_issue_error(E_OUTOFMEMORY);
  DMBstrBuffer buffer;
  buffer.EnsureCapacity(static_cast<UINT>(total));
  for (const OLECHAR* p : parts) buffer.Append(p);
  BSTR result = nullptr;
  const HRESULT hr = buffer.CopyTo(&result);
  if (FAILED(hr)) _com_issue_error(hr);
  return result;
}

BSTR DMBstr::Substring(const OLECHAR* bsBuf, int nStartIndex, int nEndIndex) {
  S_ASSERT(bsBuf != NULL);
  S_ASSERT(nEndIndex == -1 || nEndIndex > nStartIndex);
  if (bsBuf == nullptr) return nullptr;
  const size_t len = TextLength(bsBuf);
  // With the text "abcd", start 1 and end 3 give "bc", start 1 and end -1 give "bcd", and start 4
  // gives NULL because it is no longer inside the text.
  if (nStartIndex < 0 || static_cast<size_t>(nStartIndex) >= len) return nullptr;
  size_t end = len;
  if (nEndIndex != -1) {
    if (nEndIndex < 0 || static_cast<size_t>(nEndIndex) > len) return nullptr;
    end = static_cast<size_t>(nEndIndex);
  }
  // The assertion above does not stop a reversed or empty range everywhere, and the unsigned
  // subtraction below would wrap for a reversed one.
  if (end <= static_cast<size_t>(nStartIndex)) return nullptr;
  BSTR result = SysAllocStringLen(bsBuf + nStartIndex, static_cast<UINT>(end - static_cast<size_t>(nStartIndex)));
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  return result;
}
