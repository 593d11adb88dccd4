// Helpers shared by the conversion sources (numbers, decimals, dates, texts); not part of the
// platform's interface.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "com/com.h"
#include "com/guarded.h"
#include "com/locale.h"

namespace qx_cv {

using u128 = unsigned __int128;
using i128 = __int128;

// A number read from text or taken from a DECIMAL: (neg ? -1 : 1) * digits * 10^exp10.
// digits holds decimal digits without leading zeros ("" is zero); trailing zeros are kept, so
// that exp10 keeps the scale a text was written with ("1.50" is 150 * 10^-2).
// A hexadecimal or octal text ("&H1F", "&O17") sets hexOct and keeps its value in raw.
struct Number {
  bool neg = false;
  std::string digits;
  int exp10 = 0;
  bool hexOct = false;
  std::uint64_t raw = 0;
};

// A DECIMAL as magnitude (< 2^96), scale (0..28) and sign.
struct Dec {
  u128 mant = 0;
  int scale = 0;
  bool neg = false;
};
constexpr u128 kDecMax = (u128(1) << 96) - 1;

// Reads a number in the locale's form: blanks around it, a sign before or after it or
// parentheses around it, the currency symbol, group separators in the integer part, the
// decimal separator, an exponent (E or D), or "&H"/"&O" forms. DISP_E_TYPEMISMATCH otherwise.
HRESULT ParseNumber(std::u16string_view text, const qx::LocaleFormats& f, Number& out);
void Normalize(Number& n);           // strips leading zeros
void StripTrailingZeros(Number& n);  // moves trailing zeros into exp10

// Integer of a width: rounding half to even, DISP_E_OVERFLOW outside the range. A hexadecimal
// or octal number that fits the width is taken as the type's bit pattern (&HFFFF is -1 as VT_I2).
HRESULT NumberToInt(const Number& n, int bits, bool isSigned, i128& out);
HRESULT NumberToDouble(const Number& n, double& out);  // DISP_E_OVERFLOW when not finite
HRESULT NumberToDec(const Number& n, Dec& out);        // rounds to 28 places, DISP_E_OVERFLOW
// A number read from text as a decimal: zeros that end the fraction are dropped.
HRESULT TextNumberToDec(Number n, Dec& out);
HRESULT NumberToCy(const Number& n, LONGLONG& out);    // rounds to 4 places half to even

// Integer bounds of a width.
i128 IntMin(int bits, bool isSigned);
i128 IntMax(int bits, bool isSigned);
HRESULT DoubleToInt(double d, int bits, bool isSigned, i128& out);  // half to even
HRESULT DoubleToCy(double d, LONGLONG& out);
HRESULT DoubleToDec(double d, int significant, Dec& out);  // through a text of that many digits

bool DecFromDECIMAL(const DECIMAL& d, Dec& out);  // false for a scale above 28 or a bad sign
DECIMAL DecToDECIMAL(const Dec& d);
Number DecToNumber(const Dec& d);
Dec IntToDec(i128 v);
Dec CyToDec(LONGLONG cy);
// Exact comparison of two decimals: -1, 0, 1.
int CompareDec(const Dec& a, const Dec& b);

// Texts. Doubles round to that many significant digits half away from zero and are plain
// decimals while the digits and the zeros before them fit that many places ("0.000056789");
// beyond, one digit, the fraction and an exponent ("5.6789E-12", "1E+15"); in the locale's
// decimal separator. Decimals and currency have no exponent and no trailing zeros.
std::u16string DoubleText(double d, int significant, const qx::LocaleFormats& f);
std::u16string DecText(const Dec& d, const qx::LocaleFormats& f);
std::u16string IntText(i128 v);

// Dates
struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, dayOfWeek = 0;
  long long days = 0;  // calendar days from 30 December 1899
  int seconds = 0;     // seconds into the day
};
constexpr double kDateMin = -657435.0;  // exclusive: 1 January 100 is -657434
constexpr double kDateMax = 2958466.0;  // exclusive: 31 December 9999 is 2958465
// A DATE as calendar fields rounded to whole seconds; false outside 1 January 100 to
// 31 December 9999.
bool DateToParts(double date, DateParts& p);
// Calendar fields (checked strictly) to a DATE; false when invalid.
bool PartsToDate(int year, int month, int day, int hour, int minute, int second, double& out);
HRESULT FormatDate(double date, const qx::LocaleFormats& f, ULONG flags, std::u16string& out);
HRESULT ParseDate(std::u16string_view text, const qx::LocaleFormats& f, ULONG flags, double& out);

// Compares two texts in a locale with the NORM_ flags; VARCMP_LT, VARCMP_EQ or VARCMP_GT
// (or E_INVALIDARG for an unknown locale). LCID 0 compares code units (case-folded with
// NORM_IGNORECASE).
HRESULT CompareText(std::u16string_view a, std::u16string_view b, LCID lcid, ULONG flags);

// A by-value view of a VARIANT: VT_BYREF followed (a VT_VARIANT reference once), strings and
// objects not copied (the view owns nothing). False for a NULL reference.
bool ByValue(const VARIANT* v, VARIANT& out);

// Runs the body of an exported function: no exception leaves it.
using qx::Guarded;

// Allocation of results
HRESULT MakeBstr(std::u16string_view s, BSTR* out);  // E_OUTOFMEMORY

// ASCII case-insensitive comparison of UTF-16 texts (with simple Unicode case folding).
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
std::u16string_view Trim(std::u16string_view s);
bool IsBlank(char16_t c);

}  // namespace qx_cv
