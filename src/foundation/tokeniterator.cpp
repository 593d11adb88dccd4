// TokenIterator: tokens, delimiters and quoting.
#include "tokeniterator.h"

#include <algorithm>

void TokenIterator::SetInput(const OLECHAR* text) {
  m_input = text != nullptr ? std::u16string(text) : std::u16string();
  Rewind();
}

// Grows by at least 100 units to keep reallocations rare: from 0, a need of 8 gives 100, and a
// later need of 250 gives 250. Only the units in use are carried over.
void TokenIterator::EnsureTokenCapacity(size_t needed) {
  if (needed <= m_tokenCapacity) return;
  const size_t capacity = std::max(needed, m_tokenCapacity + 100);
  std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
  if (m_tokenLength > 0) std::copy(m_token.get(), m_token.get() + m_tokenLength, grown.get());
  m_token = std::move(grown);
  m_tokenCapacity = capacity;
}

// The text must not lie in the token buffer, because growing frees the old one.
void TokenIterator::AppendToToken(const char16_t* text, size_t length) {
  EnsureTokenCapacity(m_tokenLength + length + 1);
  std::copy(text, text + length, m_token.get() + m_tokenLength);
  m_tokenLength += length;
}

bool TokenIterator::NextToken(std::u16string& token, bool& isDelimiter) {
  const size_t end = m_input.size();
  if (m_pos >= end) return false;
  isDelimiter = false;
  m_tokenLength = 0;
  EnsureTokenCapacity(end + 1);

  const std::u16string_view input(m_input);
  auto startsHere = [&](const std::u16string& what) {
    return !what.empty() && input.substr(m_pos).starts_with(what);
  };
  bool inQuote = false;
  bool emptyQuoted = false;
  const std::u16string* delimiterToken = nullptr;
  while (m_pos < end) {
    // Tested before the plain quote, since an escaped form such as "" begins with the quote and
    // would otherwise end the quoting.
    if (inQuote && startsHere(m_escapedQuote)) {
      AppendToToken(m_quote.data(), m_quote.size());
      m_pos += m_escapedQuote.size();
      continue;
    }
    if (startsHere(m_quote)) {
      m_pos += m_quote.size();
      if (inQuote && m_tokenLength == 0) emptyQuoted = true;
      inQuote = !inQuote;
      continue;
    }
    if (!inQuote) {
      bool matched = false;
      // The first match wins, so a longer delimiter must stand before its own prefix.
      for (const std::u16string& delimiter : m_delimiters) {
        if (!startsHere(delimiter)) continue;
        // With text already gathered the position stays on the delimiter, and the next call
        // returns it: "a,b" gives "a", then ",", then "b".
        if (m_tokenLength == 0 && !emptyQuoted) {
          delimiterToken = &delimiter;
          m_pos += delimiter.size();
          isDelimiter = true;
        }
        matched = true;
        break;
      }
      if (matched) break;
    }
    AppendToToken(&input[m_pos], 1);
    ++m_pos;
  }
  if (delimiterToken != nullptr) token = *delimiterToken;
  else token.assign(m_token.get(), m_tokenLength);
  return true;
}

void TokenIterator::QuoteValue(const OLECHAR* value, std::u16string& result) const {
  if (value == nullptr) return;
  std::u16string quoted = m_quote;
  const std::u16string_view text(value);
  size_t i = 0;
  while (i < text.size()) {
    // An empty quote would match everywhere and advance by 0, looping for ever.
    if (!m_quote.empty() && text.substr(i).starts_with(m_quote)) {
      quoted += m_escapedQuote;
      i += m_quote.size();
    } else {
      quoted += text[i];
      ++i;
    }
  }
  quoted += m_quote;
  // Assigned last, so value may point into result.
  result = std::move(quoted);
}
