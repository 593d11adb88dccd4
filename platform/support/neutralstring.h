// Numbers as text: the language-neutral form (digits, '-' and '.', no grouping), the form of a
// locale (its decimal separator and minus sign), and plain integer reading in a base.
//
// Doubles are written with a precision of significant digits in the shortest of the fixed and
// the exponent form (an exponent when it is below -4 or not below the precision, written "E",
// a sign and at least two digits: "1.5E+20"); trailing zeros of the fraction are not written.
// Not-finite values are "INF", "-INF" and "NAN". Readers accept blanks around the number, want
// the whole text to be the number and return false otherwise (also when it does not fit).
#pragma once

#include "support/slocaleid.h"
#include "support/swcharstring.h"

namespace VUDar400 {

class QX_PLATFORM_API NeutralString {
 public:
  static SWCharString FromNumber(LONG value);
  static SWCharString FromNumber(ULONG value);
  static SWCharString FromNumber(double value, int precision = 15);

  static bool ToNumber(std::u16string_view text, LONG& value);
  static bool ToNumber(std::u16string_view text, ULONG& value);
  static bool ToNumber(std::u16string_view text, double& value);
};

// The forms of a locale; locale 0 is the neutral form, 1024 the user's default locale.
class QX_PLATFORM_API SStringConvByLocale {
 public:
  static SWCharString ToString(LCID locale, LONG value);
  static SWCharString ToString(LCID locale, ULONG value);
  static SWCharString ToString(LCID locale, double value, int precision = 15);

  // Reads the locale's form (its grouping separators are accepted).
  static bool FromString(LCID locale, std::u16string_view text, LONG& value);
  static bool FromString(LCID locale, std::u16string_view text, ULONG& value);
  static bool FromString(LCID locale, std::u16string_view text, double& value);
};

class QX_PLATFORM_API SWCharStringConv {
 public:
  // An integer in a base from 2 to 36 (letters of either case above 9), with an optional sign.
  static bool FromString(std::u16string_view text, int& value, int base = 10);
};

}  // namespace VUDar400
