// DMBstrBuffer: a growing BSTR builder. The text lives in a BSTR whose own length is the
// capacity; the end position is where the terminating NUL stands.
#pragma once

#include "com/com.h"

class DMBstrBuffer {
 public:
  DMBstrBuffer() noexcept = default;
  ~DMBstrBuffer() { Free(); }
  DMBstrBuffer(const DMBstrBuffer&) = delete;
  DMBstrBuffer& operator=(const DMBstrBuffer&) = delete;

  // Grows to hold at least n characters (plus the NUL): the new capacity is
  // max(n, 2 x capacity) + 1. A new buffer starts as an empty text. Raises E_OUTOFMEMORY as
  // _com_error when the memory cannot be had; the old buffer is then kept.
  void EnsureCapacity(UINT n);

  // Appends length characters of text (nothing for 0). Raises E_OUTOFMEMORY.
  void Append(const OLECHAR* text, UINT length);
  // Appends a text up to its NUL; NULL or empty: nothing.
  void Append(const OLECHAR* text);
  void Append(OLECHAR ch);

  // A new BSTR of the text: NULL for a buffer never grown. E_POINTER, E_OUTOFMEMORY.
  HRESULT CopyTo(BSTR* out) const;

  // Frees the text and forgets the end position.
  void Free() noexcept;

  UINT Capacity() const noexcept { return SysStringLen(m_bstr); }
  // Characters up to the end position (0 for a buffer never grown).
  UINT Length() const noexcept;
  // The text (NULL for a buffer never grown).
  const OLECHAR* Text() const noexcept { return m_bstr; }

 private:
  BSTR m_bstr = nullptr;
  bool m_endKnown = false;
  UINT m_end = 0;
};
