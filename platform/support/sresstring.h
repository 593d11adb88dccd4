// Numbered formats: a pattern whose placeholders are a placeholder character followed by the
// number of an argument ("%1 - %2" with '%'), filled with texts given in argument order.
#pragma once

#include <vector>

#include "support/swcharstring.h"

namespace VUDar400 {

class QX_PLATFORM_API SResString {
 public:
  explicit SResString(std::u16string_view pattern, char16_t placeholder = u'%');

  // Adds the next argument (argument 1 first). A NULL text is an empty argument.
  SResString& operator<<(std::u16string_view text);
  SResString& operator<<(const char16_t* text) { return *this << SView(text); }

  // The pattern with each placeholder n (1 to the number of arguments) replaced by argument n;
  // the placeholder character doubled stands for itself; any other use of it stays as written.
  SWCharString ToString() const;
  operator SWCharString() const { return ToString(); }

 private:
  SWCharString m_pattern;
  char16_t m_placeholder;
  std::vector<SWCharString> m_args;
};

}  // namespace VUDar400
