// DMBstrBuffer: a growing BSTR builder.
#include "dmbstrbuffer_x.h"

#include <algorithm>

#include "atl/comdef.h"

namespace {

// The limit is the BSTR's own length, so the scan stays inside the buffer even when the text fills
// it completely.
UINT TextLength(const OLECHAR* s, UINT limit) {
  UINT n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

}  // namespace

void DMBstrBuffer::EnsureCapacity(UINT n) {
  const UINT capacity = SysStringLen(m_bstr);
  // The NULL test matters for n = 0: a fresh buffer has capacity 0 but must still be allocated to
  // count as an empty text.
  if (m_bstr != nullptr && capacity >= n) return;
  constexpr UINT kMax = 0x3FFFFFF0u;  // the largest BSTR length in characters
  // Doubling keeps repeated small appends cheap. A fresh buffer asked for 5 gets 6; asked for 8
  // next, it gets max(8, 12) + 1 = 13. The sum is 64-bit so that it cannot wrap before the limit
  // check.
  const unsigned long long wanted = std::max<unsigned long long>(n, 2ull * capacity) + 1;
  if (wanted > kMax) _com_issue_error(E_OUTOFMEMORY);
  const auto newCapacity = static_cast<UINT>(wanted);
  BSTR grown = SysAllocStringLen(nullptr, newCapacity);
  if (grown == nullptr) _com_issue_error(E_OUTOFMEMORY);
  if (m_bstr != nullptr) {
    std::copy(m_bstr, m_bstr + capacity, grown);
    // SysAllocStringLen leaves the characters uninitialised when given no source, and the text
    // must end in a NUL.
    std::fill(grown + capacity, grown + newCapacity, OLECHAR(0));
    SysFreeString(m_bstr);
  } else {
    std::fill(grown, grown + newCapacity, OLECHAR(0));
    m_end = 0;
    m_endKnown = true;
  }
  m_bstr = grown;
}

void DMBstrBuffer::Append(const OLECHAR* text, UINT length) {
  if (length == 0 || text == nullptr) return;
  if (!m_endKnown) {
    m_end = m_bstr != nullptr ? TextLength(m_bstr, SysStringLen(m_bstr)) : 0;
    m_endKnown = true;
  }
  // Written as a subtraction because m_end + length could wrap in a UINT; m_end itself never
  // exceeds the limit.
  if (length > 0x3FFFFFF0u - m_end) _com_issue_error(E_OUTOFMEMORY);
  EnsureCapacity(m_end + length);
  std::copy(text, text + length, m_bstr + m_end);
  m_end += length;
  // When the text fills the capacity exactly, this index is the terminator slot that each BSTR has
  // beyond its length.
  m_bstr[m_end] = 0;
}

void DMBstrBuffer::Append(const OLECHAR* text) {
  if (text == nullptr || text[0] == 0) return;
  UINT n = 0;
  while (text[n] != 0) ++n;
  Append(text, n);
}

void DMBstrBuffer::Append(OLECHAR ch) { Append(&ch, 1); }

HRESULT DMBstrBuffer::CopyTo(BSTR* out) const {
  if (out == nullptr) return E_POINTER;
  if (m_bstr == nullptr) {
    *out = nullptr;
    return S_OK;
  }
  *out = SysAllocStringLen(m_bstr, TextLength(m_bstr, SysStringLen(m_bstr)));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void DMBstrBuffer::Free() noexcept {
  SysFreeString(m_bstr);
  m_bstr = nullptr;
  m_endKnown = false;
  m_end = 0;
}

UINT DMBstrBuffer::Length() const noexcept {
  if (m_bstr == nullptr) return 0;
  return m_endKnown ? m_end : TextLength(m_bstr, SysStringLen(m_bstr));
}
