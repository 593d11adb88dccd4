// TokenIterator: splits a text into tokens at delimiter texts, with quoting. Its users assign
// the quote text, the escaped-quote text (the form a quote takes inside quotes) and the
// delimiters, in the order they are tried, before tokenizing. Comparisons are exact.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/com.h"

class TokenIterator {
 public:
  TokenIterator() = default;
  virtual ~TokenIterator() = default;
  TokenIterator(const TokenIterator&) = delete;
  TokenIterator& operator=(const TokenIterator&) = delete;

  // Assigns the input (NULL: empty) and rewinds.
  void SetInput(const OLECHAR* text);
  // Puts the position at the start of the input.
  void Rewind() noexcept { m_pos = 0; }

  // The next token: a delimiter (isDelimiter set) or the text up to the next delimiter outside
  // quotes, with the quotes removed and escaped quotes turned back into quotes. An empty quoted
  // value gives an empty token. False at the end of the input, the outputs left unchanged.
  // Raises std::bad_alloc when the token buffer cannot grow.
  bool NextToken(std::u16string& token, bool& isDelimiter);

  // result = quote text, the value with every quote text replaced by the escaped-quote text,
  // quote text. A NULL value leaves result unchanged.
  void QuoteValue(const OLECHAR* value, std::u16string& result) const;

  std::u16string m_quote;
  std::u16string m_escapedQuote;
  std::vector<std::u16string> m_delimiters;

 private:
  void EnsureTokenCapacity(size_t needed);
  void AppendToToken(const char16_t* text, size_t length);

  std::u16string m_input;
  size_t m_pos = 0;
  std::unique_ptr<char16_t[]> m_token;
  size_t m_tokenCapacity = 0;
  size_t m_tokenLength = 0;
};
