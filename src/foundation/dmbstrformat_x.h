// DMBstrFormat: fills a pattern's numbered placeholders ("%1", "%2", ...) with arguments
// appended in order. "%%" gives one "%"; a "%" not followed by the number of an argument (no
// digits, 0, or a number above the count) stays in the text as written.
#pragma once

#include <vector>

#include "com/com.h"
#include "dmbstr_x.h"

class DMBstrFormat {
 public:
  explicit DMBstrFormat(const OLECHAR* pattern) : m_pattern(pattern) {}
  explicit DMBstrFormat(const DMBstr& pattern) : m_pattern(pattern) {}

  // Appends the next argument (argument 1 first); NULL is an empty argument. Raises
  // E_OUTOFMEMORY as _com_error.
  DMBstrFormat& Append(const OLECHAR* argument);
  DMBstrFormat& Append(const DMBstr& argument);
  DMBstrFormat& operator<<(const OLECHAR* argument) { return Append(argument); }
  DMBstrFormat& operator<<(const DMBstr& argument) { return Append(argument); }

  // The filled text as a new BSTR (an empty pattern gives an empty text, never NULL).
  // E_POINTER for a NULL out pointer, E_OUTOFMEMORY.
  HRESULT Format(BSTR* out) const;

 private:
  DMBstr m_pattern;
  std::vector<DMBstr> m_args;
};
