// CComBSTR: owns one BSTR. NULL and the empty string compare equal.
#pragma once

#include <cstddef>
#include <new>
#include <memory>
#include <utility>

#include "com/com.h"

class CComBSTR {
 public:
  BSTR m_str = nullptr;

  CComBSTR() noexcept = default;
  // A string of nSize characters whose contents are undefined (all zero here).
  explicit CComBSTR(int nSize) {
    if (nSize < 0) throw std::bad_alloc();
    m_str = SysAllocStringLen(nullptr, static_cast<UINT>(nSize));
    if (m_str == nullptr) throw std::bad_alloc();
  }
  // The first nSize characters of sz (sz may be NULL: nSize undefined characters).
  CComBSTR(int nSize, LPCOLESTR sz) {
    if (nSize < 0) throw std::bad_alloc();
    m_str = SysAllocStringLen(sz, static_cast<UINT>(nSize));
    if (m_str == nullptr) throw std::bad_alloc();
  }
  CComBSTR(LPCOLESTR pSrc) {
    if (pSrc != nullptr) {
      m_str = SysAllocString(pSrc);
      if (m_str == nullptr) throw std::bad_alloc();
    }
  }
  // The GUID's text in braces.
  explicit CComBSTR(REFGUID guid) {
    OLECHAR text[64];
    int n = StringFromGUID2(guid, text, 64);
    m_str = SysAllocStringLen(text, n > 0 ? static_cast<UINT>(n - 1) : 0);
    if (m_str == nullptr) throw std::bad_alloc();
  }
  CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {
    if (src.m_str != nullptr && m_str == nullptr) throw std::bad_alloc();
  }
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src) {
    if (m_str != src.m_str) {
      BSTR copy = src.Copy();
      if (src.m_str != nullptr && copy == nullptr) throw std::bad_alloc();
      SysFreeString(m_str);
      m_str = copy;
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) {
      SysFreeString(m_str);
      m_str = src.m_str;
      src.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR pSrc) {
    if (pSrc != m_str) {
      BSTR copy = nullptr;
      if (pSrc != nullptr) {
        copy = SysAllocString(pSrc);
        if (copy == nullptr) throw std::bad_alloc();
      }
      SysFreeString(m_str);
      m_str = copy;
    }
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }
  // The address of the held string for an out parameter; a string held before is freed
  // first so that it cannot leak.
  BSTR* operator&() noexcept {
    Empty();
    return &m_str;
  }

  unsigned int Length() const noexcept { return SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
  bool operator!() const noexcept { return m_str == nullptr; }

  // A new copy of the held string (embedded NULs kept); NULL for NULL or when out of memory.
  BSTR Copy() const noexcept {
    if (m_str == nullptr) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), SysStringByteLen(m_str));
  }
  HRESULT CopyTo(BSTR* pbstr) const noexcept {
    if (pbstr == nullptr) return E_POINTER;
    *pbstr = Copy();
    if (m_str != nullptr && *pbstr == nullptr) return E_OUTOFMEMORY;
    return S_OK;
  }
  // Stores a copy into an uninitialised VARIANT as VT_BSTR.
  HRESULT CopyTo(VARIANT* pvarDest) const noexcept {
    if (pvarDest == nullptr) return E_POINTER;
    BSTR copy = Copy();
    if (m_str != nullptr && copy == nullptr) return E_OUTOFMEMORY;
    pvarDest->vt = VT_BSTR;
    pvarDest->bstrVal = copy;
    return S_OK;
  }

  void Attach(BSTR src) noexcept {
    if (m_str != src) {
      SysFreeString(m_str);
      m_str = src;
    }
  }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  // Replaces the held string by a copy of the BSTR src (embedded NULs kept).
  HRESULT AssignBSTR(const BSTR src) noexcept {
    if (src == m_str) return S_OK;
    BSTR copy = nullptr;
    if (src != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    SysFreeString(m_str);
    m_str = copy;
    return S_OK;
  }

  HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept {
    if (lpsz == nullptr || nLen <= 0) return S_OK;
    const UINT cur = Length();
    BSTR joined = SysAllocStringLen(nullptr, cur + static_cast<UINT>(nLen));
    if (joined == nullptr) return E_OUTOFMEMORY;
    for (UINT i = 0; i < cur; ++i) joined[i] = m_str[i];
    for (int i = 0; i < nLen; ++i) joined[cur + static_cast<UINT>(i)] = lpsz[i];
    SysFreeString(m_str);
    m_str = joined;
    return S_OK;
  }
  HRESULT Append(LPCOLESTR lpsz) noexcept { return Append(lpsz, lpsz ? static_cast<int>(StrLen(lpsz)) : 0); }
  HRESULT Append(const CComBSTR& src) noexcept { return AppendBSTR(src.m_str); }
  HRESULT Append(OLECHAR ch) noexcept { return Append(&ch, 1); }
  HRESULT AppendBSTR(BSTR p) noexcept {
    if (p == m_str && p != nullptr) {
      CComBSTR self;
      if (FAILED(self.AssignBSTR(p))) return E_OUTOFMEMORY;
      return Append(self.m_str, static_cast<int>(self.Length()));
    }
    return Append(p, static_cast<int>(SysStringLen(p)));
  }
  CComBSTR& operator+=(const CComBSTR& src) {
    if (FAILED(Append(src))) throw std::bad_alloc();
    return *this;
  }
  CComBSTR& operator+=(LPCOLESTR psz) {
    if (FAILED(Append(psz))) throw std::bad_alloc();
    return *this;
  }

  // Ordinal comparisons of the characters (length included); NULL equals the empty string.
  bool operator==(const CComBSTR& other) const noexcept { return Compare(m_str, Length(), other.m_str, other.Length()) == 0; }
  bool operator==(LPCOLESTR psz) const noexcept {
    return Compare(m_str, Length(), psz, psz ? StrLen(psz) : 0) == 0;
  }
  bool operator!=(const CComBSTR& other) const noexcept { return !(*this == other); }
  bool operator!=(LPCOLESTR psz) const noexcept { return !(*this == psz); }
  bool operator<(const CComBSTR& other) const noexcept { return Compare(m_str, Length(), other.m_str, other.Length()) < 0; }

 private:
  static size_t StrLen(LPCOLESTR s) noexcept {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
  }
  static int Compare(const OLECHAR* a, size_t na, const OLECHAR* b, size_t nb) noexcept {
    const size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
  }
};
