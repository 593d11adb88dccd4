// Numbered formats of the support library.
#include "support/sresstring.h"

namespace VUDar400 {

// Collects arguments in order and fills them into the pattern when ToString is called. The pattern
// is scanned once from left to right, so placeholder characters inside an argument are not
// expanded.
SResString::SResString(std::u16string_view pattern, char16_t placeholder)
    : m_pattern(pattern), m_placeholder(placeholder) {}

SResString& SResString::operator<<(std::u16string_view text) {
  m_args.emplace_back(text);
  return *this;
}

SWCharString SResString::ToString() const {
  SWCharString out;
  const size_t n = m_pattern.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = m_pattern[i];
    if (c != m_placeholder || i + 1 >= n) {
      out += c;
      ++i;
      continue;
    }
    if (m_pattern[i + 1] == m_placeholder) {
      out += m_placeholder;
      i += 2;
      continue;
    }
    size_t j = i + 1;
    size_t number = 0;
    // Reads all digits as one number: with one argument, "%10" is not argument 1 followed by a 0.
    // Stopping once the count is exceeded prevents overflow.
    while (j < n && m_pattern[j] >= u'0' && m_pattern[j] <= u'9' && number <= m_args.size()) {
      number = number * 10 + static_cast<size_t>(m_pattern[j] - u'0');
      ++j;
    }
    // Digits beyond the point where the number exceeded the count keep it out of range.
    while (j < n && m_pattern[j] >= u'0' && m_pattern[j] <= u'9') {
      number = m_args.size() + 1;
      ++j;
    }
    if (j > i + 1 && number >= 1 && number <= m_args.size()) {
      out += m_args[number - 1];
      i = j;
    } else {
      // Writes just the placeholder character; the digits follow as plain text.
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace VUDar400
