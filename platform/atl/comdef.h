// _com_error: the exception that carries a failed HRESULT and, optionally, its error object
// inside the library until a method boundary turns it back into a code.
#pragma once

#include <cstdio>
#include <new>

#include "com/com.h"
#include "atl/ccombstr.h"

class _com_error {
 public:
  // Takes over the caller's reference to perrinfo unless fAddRef is true.
  explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept
      : m_hr(hr), m_perrinfo(perrinfo) {
    if (m_perrinfo != nullptr && fAddRef) m_perrinfo->AddRef();
  }
  _com_error(const _com_error& that) noexcept : m_hr(that.m_hr), m_perrinfo(that.m_perrinfo) {
    if (m_perrinfo != nullptr) m_perrinfo->AddRef();
  }
  _com_error(_com_error&& that) noexcept : m_hr(that.m_hr), m_perrinfo(that.m_perrinfo), m_pszMsg(that.m_pszMsg) {
    that.m_perrinfo = nullptr;
    that.m_pszMsg = nullptr;
  }
  _com_error& operator=(const _com_error& that) noexcept {
    if (this != &that) {
      if (that.m_perrinfo != nullptr) that.m_perrinfo->AddRef();
      Reset();
      m_hr = that.m_hr;
      m_perrinfo = that.m_perrinfo;
    }
    return *this;
  }
  _com_error& operator=(_com_error&& that) noexcept {
    if (this != &that) {
      Reset();
      m_hr = that.m_hr;
      m_perrinfo = that.m_perrinfo;
      m_pszMsg = that.m_pszMsg;
      that.m_perrinfo = nullptr;
      that.m_pszMsg = nullptr;
    }
    return *this;
  }
  virtual ~_com_error() { Reset(); }

  HRESULT Error() const noexcept { return m_hr; }

  // The held error object with a reference added (the caller releases it), or NULL.
  IErrorInfo* ErrorInfo() const noexcept {
    if (m_perrinfo != nullptr) m_perrinfo->AddRef();
    return m_perrinfo;
  }

  // The error object's description; empty when there is no error object.
  CComBSTR Description() const {
    CComBSTR text;
    if (m_perrinfo != nullptr) m_perrinfo->GetDescription(&text);
    return text;
  }
  // The error object's source; empty when there is no error object.
  CComBSTR Source() const {
    CComBSTR text;
    if (m_perrinfo != nullptr) m_perrinfo->GetSource(&text);
    return text;
  }

  // The system message of the code, made on first request and kept. The message table's
  // text loses its trailing line break; a code the system has no text for reads
  // "IDispatch error #n" (0x80040200..0x8004FFFF) or "Unknown error 0xXXXXXXXX".
  const OLECHAR* ErrorMessage() const noexcept {
    if (m_pszMsg == nullptr) m_pszMsg = MakeMessage(m_hr);
    return m_pszMsg != nullptr ? m_pszMsg : u"";
  }

 private:
  void Reset() noexcept {
    if (m_perrinfo != nullptr) m_perrinfo->Release();
    m_perrinfo = nullptr;
    delete[] m_pszMsg;
    m_pszMsg = nullptr;
  }

  static OLECHAR* Duplicate(const OLECHAR* text, size_t len) noexcept {
    OLECHAR* copy = new (std::nothrow) OLECHAR[len + 1];
    if (copy != nullptr) {
      for (size_t i = 0; i < len; ++i) copy[i] = text[i];
      copy[len] = 0;
    }
    return copy;
  }

  static OLECHAR* MakeMessage(HRESULT hr) noexcept {
    LPWSTR system = nullptr;
    DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(hr), 0x0400, reinterpret_cast<LPWSTR>(&system), 0, nullptr);
    if (len != 0 && system != nullptr) {
      size_t n = len;
      if (n > 0 && system[n - 1] == u'\n') {
        --n;
        if (n > 0 && system[n - 1] == u'\r') --n;
      }
      OLECHAR* copy = Duplicate(system, n);
      LocalFree(system);
      return copy;
    }
    if (system != nullptr) LocalFree(system);
    char buf[32];
    const ULONG code = static_cast<ULONG>(hr);
    if (code >= 0x80040200UL && code <= 0x8004FFFFUL) {
      std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>(code - 0x80040200UL));
    } else {
      std::snprintf(buf, sizeof buf, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    }
    OLECHAR wide[32];
    size_t n = 0;
    for (; buf[n] != 0 && n < 31; ++n) wide[n] = static_cast<OLECHAR>(static_cast<unsigned char>(buf[n]));
    return Duplicate(wide, n);
  }

  HRESULT m_hr;
  IErrorInfo* m_perrinfo;
  mutable OLECHAR* m_pszMsg = nullptr;
};

// Throws a _com_error with the code and, when given, the error object (whose reference it
// takes over).
[[noreturn]] inline void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr) { throw _com_error(hr, perrinfo); }
[[noreturn]] inline void _com_issue_error(HRESULT hr) { _com_raise_error(hr); }
