// TokenIterator: tokens, delimiters, quotes and escaped quotes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/tokeniterator.h"

namespace {

using Tokens = std::vector<std::pair<std::u16string, bool>>;

// The property-bag setup: a double quote, two of them inside quotes, "=" and ",".
void Configure(TokenIterator& it) {
  it.m_quote = u"\"";
  it.m_escapedQuote = u"\"\"";
  it.m_delimiters = {u"=", u","};
}

Tokens All(TokenIterator& it) {
  Tokens out;
  std::u16string token;
  bool delimiter = false;
  while (it.NextToken(token, delimiter)) out.emplace_back(token, delimiter);
  return out;
}

TEST(TokenIteratorTest, PropertyBagExample) {
  TokenIterator it;
  Configure(it);
  it.SetInput(u"a=\"x\"\"y\",b=\"\"");
  const Tokens expected = {{u"a", false}, {u"=", true}, {u"x\"y", false}, {u",", true},
                           {u"b", false}, {u"=", true}, {u"", false}};
  EXPECT_EQ(expected, All(it));
  // At the end the outputs are left as they were.
  std::u16string token = u"kept";
  bool delimiter = true;
  EXPECT_FALSE(it.NextToken(token, delimiter));
  EXPECT_EQ(u"kept", token);
  EXPECT_TRUE(delimiter);
  // Rewind starts over.
  it.Rewind();
  EXPECT_EQ(expected, All(it));
}

TEST(TokenIteratorTest, CasesOfQuotingAndDelimiters) {
  struct Case {
    const OLECHAR* input;
    Tokens tokens;
  } cases[] = {
      {u"", {}},
      {nullptr, {}},
      {u"a", {{u"a", false}}},
      {u",", {{u",", true}}},
      {u",,", {{u",", true}, {u",", true}}},
      {u"\"\",x", {{u"", false}, {u",", true}, {u"x", false}}},      // empty quoted value, then its delimiter
      {u"\"a,b=c\"", {{u"a,b=c", false}}},                          // delimiters inside quotes
      {u"\"\"\"\"\"\"", {{u"\"\"", false}}},                        // two escaped quotes inside quotes
      {u"ab\"cd\"ef", {{u"abcdef", false}}},                        // quotes inside a token
      {u"\"open", {{u"open", false}}},                              // an unclosed quote runs to the end
      {u"a = b", {{u"a ", false}, {u"=", true}, {u" b", false}}},  // blanks are kept
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input != nullptr ? std::string(k.input, k.input + std::u16string_view(k.input).size()) : "NULL");
    TokenIterator it;
    Configure(it);
    it.SetInput(k.input);
    EXPECT_EQ(k.tokens, All(it));
  }
}

TEST(TokenIteratorTest, MultiCharacterDelimitersInListOrder) {
  TokenIterator it;
  it.m_delimiters = {u"::", u":", u""};  // an empty delimiter never matches
  it.SetInput(u"a::b:c");
  const Tokens expected = {{u"a", false}, {u"::", true}, {u"b", false}, {u":", true}, {u"c", false}};
  EXPECT_EQ(expected, All(it));
  // Without a quote text quotes are ordinary characters.
  it.SetInput(u"\"x\":y");
  const Tokens plain = {{u"\"x\"", false}, {u":", true}, {u"y", false}};
  EXPECT_EQ(plain, All(it));
}

TEST(TokenIteratorTest, LongInputsAndRepeatedUse) {
  TokenIterator it;
  Configure(it);
  std::u16string longValue(5000, u'v');
  it.SetInput((u"k=\"" + longValue + u"\",k2=w").c_str());
  const Tokens tokens = All(it);
  ASSERT_EQ(7u, tokens.size());
  EXPECT_EQ(longValue, tokens[2].first);
  EXPECT_EQ(u"w", tokens[6].first);
  it.SetInput(u"short");
  EXPECT_EQ((Tokens{{u"short", false}}), All(it));
}

TEST(TokenIteratorTest, QuoteValue) {
  TokenIterator it;
  Configure(it);
  struct Case {
    const OLECHAR* value;
    std::u16string quoted;
  } cases[] = {
      {u"a\"b", u"\"a\"\"b\""},
      {u"", u"\"\""},
      {u"\"\"", u"\"\"\"\"\"\""},
      {u"plain", u"\"plain\""},
  };
  for (const Case& k : cases) {
    std::u16string result;
    it.QuoteValue(k.value, result);
    EXPECT_EQ(k.quoted, result);
    // What is quoted reads back as one token.
    TokenIterator reader;
    Configure(reader);
    reader.SetInput(result.c_str());
    EXPECT_EQ((Tokens{{std::u16string(k.value), false}}), All(reader));
  }
  std::u16string untouched = u"same";
  it.QuoteValue(nullptr, untouched);
  EXPECT_EQ(u"same", untouched);
}

}  // namespace
