// DMBstrFormat: numbered placeholders.
#include "dmbstrformat_x.h"

#include <new>

#include "atl/comdef.h"
#include "dmbstrbuffer_x.h"

DMBstrFormat& DMBstrFormat::Append(const OLECHAR* argument) { return Append(DMBstr(argument)); }

DMBstrFormat& DMBstrFormat::Append(const DMBstr& argument) {
  try {
    // Copying a DMBstr only shares its text, so the growth of the vector is what can run out of
    // memory here.
    m_args.push_back(argument);
  } catch (const std::bad_alloc&) {
    _com_issue_error(E_OUTOFMEMORY);
  }
  return *this;
}

HRESULT DMBstrFormat::Format(BSTR* out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    const OLECHAR* pattern = m_pattern.c_str();
    const int length = m_pattern.length();
    if (length == 0) {
      *out = SysAllocString(u"");
      return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // Counts each argument once, so this is a starting size and not a bound: a pattern that
    // repeats "%1" may need more, and the buffer then grows by itself.
    unsigned long long reserve = static_cast<unsigned long long>(length);
    for (const DMBstr& arg : m_args) reserve += static_cast<unsigned long long>(arg.length());
    if (reserve > 0x3FFFFFF0u) return E_OUTOFMEMORY;
    DMBstrBuffer buffer;
    buffer.EnsureCapacity(static_cast<UINT>(reserve));

    const size_t count = m_args.size();
    int literal = 0;  // start of the pending literal text
    int i = 0;
    while (i < length) {
      // A "%" in the last position has nothing after it and stays literal text.
      if (pattern[i] != u'%' || i + 1 >= length) {
        ++i;
        continue;
      }
      if (pattern[i + 1] == u'%') {
        buffer.Append(pattern + literal, static_cast<UINT>(i - literal));
        buffer.Append(u'%');
        i += 2;
        literal = i;
        continue;
      }
      int j = i + 1;
      size_t number = 0;
      while (j < length && pattern[j] >= u'0' && pattern[j] <= u'9') {
        // Stops accumulating once the number exceeds the count, which prevents overflow while the
        // remaining digits are still consumed. With one argument, "%12" is therefore number 12 and
        // stays as written; it is not argument 1 followed by "2".
        if (number <= count) number = number * 10 + static_cast<size_t>(pattern[j] - u'0');
        ++j;
      }
      if (j > i + 1 && number >= 1 && number <= count) {
        // Flushes the text since the last replacement, then inserts the argument. Only the pattern
        // is scanned, so a "%1" inside an argument is not expanded.
        buffer.Append(pattern + literal, static_cast<UINT>(i - literal));
        const DMBstr& arg = m_args[number - 1];
        if (arg.length() > 0) buffer.Append(arg.c_str(), static_cast<UINT>(arg.length()));
        i = j;
        literal = i;
      } else {
        // The literal start is left where it is, so the "%" and any digits after it go out with
        // the next flush.
        ++i;  // the '%' stays as a literal character
      }
    }
    buffer.Append(pattern + literal, static_cast<UINT>(length - literal));
    return buffer.CopyTo(out);
  } catch (const _com_error& e) {
    return e.Error();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
