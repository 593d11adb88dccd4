// DMBstr: a string value that shares one BSTR text (which may be NULL) between its copies, and
// the BSTR operations of the library. A NULL text stands for the empty string unless an
// operation says otherwise. No operation reads outside its text, whatever its arguments.
#pragma once

#include <memory>
#include <string_view>

#include "com/com.h"
#include "support/sassert.h"

class DMBstr {
 public:
  enum Options { caseSensitive = 0, caseInsensitive = 1 };

  DMBstr() noexcept = default;
  // Copies the text (NULL stays NULL). Raises E_OUTOFMEMORY as _com_error.
  DMBstr(const OLECHAR* text);
  explicit DMBstr(std::u16string_view text);
  // Takes over a BSTR the caller owns.
  static DMBstr Attach(BSTR text);

  const OLECHAR* c_str() const noexcept { return m_text.get(); }
  operator const OLECHAR*() const noexcept { return m_text.get(); }
  bool IsNull() const noexcept { return m_text == nullptr; }

  // Characters up to the first NUL; 0 for NULL.
  int length() const noexcept;

  // Index of the first occurrence of needle at or after fromIndex (a negative index counts as
  // 0; a NULL needle is empty); -1 when the text is NULL or empty, when fromIndex lies beyond
  // its length, or when nothing is found.
  int Find(const OLECHAR* needle, int nFromIndex = 0) const {
    const int len = length();
    if (len == 0) return -1;
    if (nFromIndex < 0) nFromIndex = 0;
    S_ASSERT(length() >= nFromIndex);
    if (nFromIndex > len) return -1;
    const std::u16string_view text(m_text.get(), static_cast<size_t>(len));
    const size_t at = text.find(needle != nullptr ? std::u16string_view(needle) : std::u16string_view(),
                                static_cast<size_t>(nFromIndex));
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
  }
  // Index of the first ch at or after fromIndex; -1 as for Find.
  int FindChar(OLECHAR ch, int fromIndex = 0) const;
  // StartsWith of the held text.
  bool StartsWith(const OLECHAR* prefix, int offset = 0) const { return StartsWith(c_str(), prefix, offset); }
  // A DMBstr of Substring(text, start, end); end -1: to the end of the text.
  DMBstr Mid(int startIndex, int endIndex = -1) const;
  // A new BSTR of the text (NULL for NULL). E_POINTER, E_OUTOFMEMORY.
  HRESULT CopyTo(BSTR* out) const;

  // Equal texts: the same pointer; both non-NULL and equal exactly or ignoring case; one
  // NULL and the other empty. Another option is asserted and taken as caseInsensitive.
  static bool IsEqual(const OLECHAR* a, const OLECHAR* b, int options = caseSensitive);
  // True when the text from offset on begins with the whole prefix (exact). False for a NULL
  // text and for an offset outside the text.
  static bool StartsWith(const OLECHAR* pwsStr, const OLECHAR* pwsPrefix, int nOffset = 0);
  // A new BSTR of all non-NULL arguments in order; never NULL. Raises E_OUTOFMEMORY.
  static BSTR Concat(const OLECHAR* psz1, const OLECHAR* psz2 = nullptr, const OLECHAR* psz3 = nullptr,
                     const OLECHAR* psz4 = nullptr, const OLECHAR* psz5 = nullptr, const OLECHAR* psz6 = nullptr,
                     const OLECHAR* psz7 = nullptr, const OLECHAR* psz8 = nullptr, const OLECHAR* psz9 = nullptr,
                     const OLECHAR* psz10 = nullptr, const OLECHAR* psz11 = nullptr, const OLECHAR* psz12 = nullptr,
                     const OLECHAR* psz13 = nullptr, const OLECHAR* psz14 = nullptr);
  // A new BSTR of the characters from start up to, not including, end (-1: to the end); NULL
  // when start is not inside the text, when end lies beyond it, or when the range is empty.
  // Raises E_OUTOFMEMORY.
  static BSTR Substring(const OLECHAR* bsBuf, int nStartIndex, int nEndIndex = -1);

 private:
  std::shared_ptr<OLECHAR> m_text;
};
