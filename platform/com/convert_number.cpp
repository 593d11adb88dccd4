// Numbers: reading number texts, exact 96-bit decimals, rounding half to even, number texts,
// and the Var* functions of decimals, currency and doubles.
#include <unicode/uchar.h>

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "com/convert_internal.h"

namespace qx_cv {
namespace {

// An empty separator or symbol never matches, so a locale without one cannot make a caller advance
// by zero characters. The subtraction is unsigned, so i must not exceed s.size().
bool StartsWith(std::u16string_view s, size_t i, std::u16string_view what) {
  return !what.empty() && s.size() - i >= what.size() && s.compare(i, what.size(), what) == 0;
}

// Space, no-break space and narrow no-break space count as the same group separator, so "1 234"
// typed with plain spaces is read in a locale that groups with one of the others.
bool IsSpaceLike(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F; }

// Rounds the magnitude digits * 10^exp10 to an integer, half to even; false when it has more
// than 38 digits.
bool RoundToInteger(const std::string& digits, int exp10, u128& out) {
  out = 0;
  if (digits.empty()) return true;
  long long n = static_cast<long long>(digits.size());
  // The count of digits before the decimal point: "12345" with exp10 -2 has 3. It goes negative
  // when zeros follow the point, as for "5" with exp10 -3 (0.005), which gives -2.
  long long intDigits = n + exp10;
  // 10^38 is below 2^128, so up to 38 digits accumulate in a u128 without overflow, even after the
  // final increment.
  if (intDigits > 38) return false;
  if (exp10 >= 0) {
    for (char c : digits) out = out * 10 + static_cast<unsigned>(c - '0');
    for (int i = 0; i < exp10; ++i) out *= 10;
    return true;
  }
  u128 ip = 0;
  for (long long i = 0; i < intDigits; ++i) ip = ip * 10 + static_cast<unsigned>(digits[static_cast<size_t>(i)] - '0');
  // The dropped part, compared with one half.
  int cmp;  // -1 below, 0 exactly half, 1 above
  // The value is below 0.1, so it lies under one half whatever its digits are. With intDigits
  // exactly 0 the first digit is the tenths digit and is compared below.
  if (intDigits < 0) {
    cmp = -1;
  } else {
    char first = digits[static_cast<size_t>(intDigits)];
    if (first > '5') {
      cmp = 1;
    } else if (first < '5') {
      cmp = -1;
    } else {
      // A leading 5 is a tie only if zeros alone follow it: 2.5 rounds to 2 and 3.5 to 4, but
      // 2.501 goes up to 3.
      cmp = 0;
      for (size_t i = static_cast<size_t>(intDigits) + 1; i < digits.size(); ++i)
        if (digits[i] != '0') cmp = 1;
    }
  }
  if (cmp > 0 || (cmp == 0 && (ip & 1) != 0)) ++ip;
  out = ip;
  return true;
}

// Fills the buffer from its end, since division yields the lowest digit first. Zero gives an empty
// string, which is how Number represents it; IntText has to put the "0" back.
std::string U128Digits(u128 v) {
  if (v == 0) return {};
  char buf[48];
  int i = 47;
  buf[i] = 0;
  while (v != 0) {
    buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(buf + i);
}

}  // namespace

bool ByValue(const VARIANT* v, VARIANT& out) {
  // Only one variant-in-variant level is followed. The inner variant may itself be a reference to
  // a plain type, which the code below then resolves.
  if (V_VT(v) == (VT_BYREF | VT_VARIANT)) {
    if (!v->pvarVal) return false;
    v = v->pvarVal;
  }
  if (!(V_VT(v) & VT_BYREF)) {
    // A plain structure copy: strings and objects are still owned by the source, so the view must
    // not be passed to VariantClear and must not outlive the source.
    out = *v;
    return true;
  }
  if (!v->byref) return false;
  VARTYPE vt = V_VT(v) & ~VT_BYREF;
  VariantInit(&out);
  out.vt = vt;
  // Types of the same width share a case, because only the bits are copied and out.vt says how to
  // read them.
  switch (vt) {
    case VT_I1: case VT_UI1: out.bVal = *static_cast<BYTE*>(v->byref); break;
    case VT_I2: case VT_UI2: case VT_BOOL: out.iVal = *static_cast<SHORT*>(v->byref); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: out.lVal = *static_cast<LONG*>(v->byref); break;
    case VT_I8: case VT_UI8: case VT_CY: out.llVal = *static_cast<LONGLONG*>(v->byref); break;
    case VT_R4: out.fltVal = *static_cast<FLOAT*>(v->byref); break;
    case VT_R8: case VT_DATE: out.dblVal = *static_cast<DOUBLE*>(v->byref); break;
    case VT_BSTR: out.bstrVal = *static_cast<BSTR*>(v->byref); break;
    case VT_UNKNOWN: case VT_DISPATCH: out.punkVal = *static_cast<IUnknown**>(v->byref); break;
    // DECIMAL overlays the whole VARIANT including vt, so the copy overwrites the tag set above
    // and it has to be written again.
    case VT_DECIMAL: out.decVal = *static_cast<DECIMAL*>(v->byref); out.vt = VT_DECIMAL; break;
    // Other types, such as arrays, stay references: vt keeps VT_BYREF, so a caller can still meet
    // that flag after a true result.
    default: out.byref = v->byref; out.vt = V_VT(v); break;
  }
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0 || c == 0x202F; }

// Returns a view into the same characters, so the original text must outlive the result.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds one code unit at a time, so foldings that change the length do not match ("ß" and "ss"
// differ), and surrogates match only when identical.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (u_foldCase(a[i], U_FOLD_CASE_DEFAULT) != u_foldCase(b[i], U_FOLD_CASE_DEFAULT)) return false;
  }
  return true;
}

// The length is passed explicitly, so embedded null characters survive. On success the caller owns
// the string; on failure *out is left untouched.
HRESULT MakeBstr(std::u16string_view s, BSTR* out) {
  BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  if (!b) return E_OUTOFMEMORY;
  *out = b;
  return S_OK;
}

// Leading zeros do not affect the value, so exp10 stays as it is. For a zero such as "0.00" the
// digits become empty while exp10 remains -2, from which NumberToDec takes the scale.
void Normalize(Number& n) {
  size_t lead = n.digits.find_first_not_of('0');
  if (lead == std::string::npos)
    n.digits.clear();
  else
    n.digits.erase(0, lead);
}

// Value-preserving: "1500" * 10^-2 becomes "15" * 10^0. Expects digits already normalized, so that
// a non-empty string holds at least one nonzero digit.
void StripTrailingZeros(Number& n) {
  if (n.digits.empty()) {
    n.exp10 = 0;
    return;
  }
  size_t last = n.digits.find_last_not_of('0');
  n.exp10 += static_cast<int>(n.digits.size() - 1 - last);
  n.digits.resize(last + 1);
}

// A single pass with the cursor i: leading sign, parenthesis and currency, then either a radix
// number or a decimal one, then the trailing parts. The flags sign, paren and currency span both
// ends, so each mark is accepted once in the whole text. The whole text must be consumed. On
// failure out may be partly filled and must not be used.
HRESULT ParseNumber(std::u16string_view s, const qx::LocaleFormats& f, Number& out) {
  out = Number{};
  size_t i = 0;
  const size_t n = s.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(s[i])) ++i;
  };
  auto atGroup = [&]() -> size_t {
    if (StartsWith(s, i, f.groupSeparator)) return f.groupSeparator.size();
    if (f.groupSeparator.size() == 1 && IsSpaceLike(f.groupSeparator[0]) && i < n && IsSpaceLike(s[i])) return 1;
    return 0;
  };
  bool sign = false, paren = false, currency = false;
  skipBlanks();
  // The marks may come in either order, so "-$5" and "$-5" both work where "$" is the currency
  // symbol. A parenthesis means negative and excludes a separate sign.
  for (;;) {
    if (!currency && StartsWith(s, i, f.currencySymbol)) {
      currency = true;
      i += f.currencySymbol.size();
      skipBlanks();
    } else if (!sign && !paren && i < n && (s[i] == u'+' || s[i] == u'-')) {
      sign = true;
      out.neg = s[i] == u'-';
      ++i;
    } else if (!sign && !paren && i < n && s[i] == u'(') {
      paren = true;
      out.neg = true;
      ++i;
    } else {
      break;
    }
  }
  if (i < n && s[i] == u'&') {
    // "&H" hexadecimal, "&O" or "&" octal
    ++i;
    int base = 8;
    if (i < n && (s[i] == u'H' || s[i] == u'h')) {
      base = 16;
      ++i;
    } else if (i < n && (s[i] == u'O' || s[i] == u'o')) {
      ++i;
    }
    size_t start = i;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
      int d;
      char16_t c = s[i];
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (base == 16 && c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (base == 16 && c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        break;
      // An 8 or 9 in an octal text is rejected here; a character that is no digit at all ends the
      // loop and is judged by the checks after it.
      if (d >= base) return DISP_E_TYPEMISMATCH;
      // Tests the bound before multiplying, as v * base + d could wrap. Sixteen F digits still
      // fit; a seventeenth significant digit overflows.
      if (v > (UINT64_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return DISP_E_OVERFLOW;
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (i == start) return DISP_E_TYPEMISMATCH;
    if (paren) {
      if (i >= n || s[i] != u')') return DISP_E_TYPEMISMATCH;
      ++i;
    }
    skipBlanks();
    if (i != n) return DISP_E_TYPEMISMATCH;
    out.hexOct = true;
    out.raw = v;
    // The decimal digits are filled as well, so NumberToDouble and NumberToDec can use the number
    // without looking at hexOct. They see the unsigned value, while NumberToInt works from raw.
    out.digits = std::to_string(v);
    Normalize(out);
    return S_OK;
  }
  std::string intDigits, fracDigits;
  for (;;) {
    if (i < n && s[i] >= u'0' && s[i] <= u'9') {
      intDigits += static_cast<char>(s[i]);
      ++i;
    } else if (size_t g = !intDigits.empty() ? atGroup() : 0; g != 0 &&
               !(StartsWith(s, i, f.decimalSeparator))) {
      // Separators count only after a first integer digit, and group sizes are not checked: with
      // "," as separator, "1,2,3" reads as 123. If group and decimal separator are the same text,
      // it is taken as the decimal one.
      i += g;
    } else {
      break;
    }
  }
  if (StartsWith(s, i, f.decimalSeparator)) {
    i += f.decimalSeparator.size();
    while (i < n && s[i] >= u'0' && s[i] <= u'9') {
      fracDigits += static_cast<char>(s[i]);
      ++i;
    }
  }
  // One side of the separator may be empty, so "5." and ".5" are numbers, but a separator alone is
  // not.
  if (intDigits.empty() && fracDigits.empty()) return DISP_E_TYPEMISMATCH;
  long long exponent = 0;
  if (i < n && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd')) {
    ++i;
    bool eneg = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
      eneg = s[i] == u'-';
      ++i;
    }
    size_t start = i;
    while (i < n && s[i] >= u'0' && s[i] <= u'9') {
      // Growth stops once the exponent reaches six digits (at most 999999), so a long run of
      // digits cannot overflow; the rest is still consumed. Such an exponent is far beyond the
      // range of a double.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - u'0');
      ++i;
    }
    if (i == start) return DISP_E_TYPEMISMATCH;
    if (eneg) exponent = -exponent;
  }
  // Trailing parts: currency symbol, sign, closing parenthesis, blanks.
  skipBlanks();
  // The currency symbol may stand before or after the trailing sign or closing parenthesis, as in
  // "(5 $)" and "(5) $"; hence the second test further down.
  if (!currency && StartsWith(s, i, f.currencySymbol)) {
    currency = true;
    i += f.currencySymbol.size();
    skipBlanks();
  }
  if (!sign && !paren && i < n && (s[i] == u'+' || s[i] == u'-')) {
    out.neg = s[i] == u'-';
    ++i;
    skipBlanks();
  }
  if (paren) {
    if (i >= n || s[i] != u')') return DISP_E_TYPEMISMATCH;
    ++i;
    skipBlanks();
  }
  if (!currency && StartsWith(s, i, f.currencySymbol)) {
    i += f.currencySymbol.size();
    skipBlanks();
  }
  if (i != n) return DISP_E_TYPEMISMATCH;
  out.digits = intDigits + fracDigits;
  // Each fraction digit lowers the exponent by one: "1.5E3" gives "15" with 3 - 1 = 2, that is
  // 1500.
  out.exp10 = static_cast<int>(exponent - static_cast<long long>(fracDigits.size()));
  Normalize(out);
  // There is no negative zero: "-0.00" leaves here as plain zero with exp10 -2.
  if (out.digits.empty()) out.neg = false;
  return S_OK;
}

// For 16 bits these give -32768..32767 signed and 0..65535 unsigned. The 128-bit type keeps the
// shifts in range for all widths up to 64.
i128 IntMin(int bits, bool isSigned) { return isSigned ? -(i128(1) << (bits - 1)) : 0; }
i128 IntMax(int bits, bool isSigned) { return isSigned ? (i128(1) << (bits - 1)) - 1 : (i128(1) << bits) - 1; }

HRESULT NumberToInt(const Number& n, int bits, bool isSigned, i128& out) {
  if (n.hexOct) {
    i128 v = static_cast<i128>(n.raw);
    if (n.neg) v = -v;
    // At 16 bits &H8000 becomes 32768 - 65536 = -32768, while &H10000 is wider than the type and
    // fails the range check. With a minus sign the text is an ordinary value: "-&HFFFF" is -65535
    // and overflows 16 bits.
    if (!n.neg && isSigned && bits < 64 && v <= IntMax(bits, false)) {
      // The bit pattern of the type: &HFFFF is -1 as a 16-bit integer.
      if (v > IntMax(bits, true)) v -= i128(1) << bits;
    } else if (!n.neg && isSigned && bits == 64) {
      v = static_cast<i128>(static_cast<std::int64_t>(n.raw));
    }
    if (v < IntMin(bits, isSigned) || v > IntMax(bits, isSigned)) return DISP_E_OVERFLOW;
    out = v;
    return S_OK;
  }
  u128 mag;
  if (!RoundToInteger(n.digits, n.exp10, mag)) return DISP_E_OVERFLOW;
  // Keeps the cast to signed and the negation inside i128; the limits of a 64-bit type lie far
  // below this bound.
  if (mag > (u128(1) << 100)) return DISP_E_OVERFLOW;
  i128 v = static_cast<i128>(mag);
  if (n.neg) v = -v;
  // The range is checked after rounding: for a signed 16-bit result 32767.4 is accepted, 32767.5
  // becomes 32768 and overflows, and -32768.5 rounds to the even -32768 and fits.
  if (v < IntMin(bits, isSigned) || v > IntMax(bits, isSigned)) return DISP_E_OVERFLOW;
  out = v;
  return S_OK;
}

HRESULT NumberToDouble(const Number& n, double& out) {
  if (n.digits.empty()) {
    out = 0.0;
    return S_OK;
  }
  // Builds a text such as "150e-2" for from_chars, which ignores the process locale and rounds
  // correctly from all the digits.
  std::string text = n.digits + "e" + std::to_string(n.exp10);
  double v = 0.0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars reports this same error for too large and too small values and leaves v unchanged;
  // the position of the leading digit tells them apart.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small is zero. Too large overflows, except up to the 15-digit text of the largest
    // double ("1.79769313486232E+308"), which the platform writes and reads back as that double.
    if (static_cast<long long>(n.digits.size()) + n.exp10 > 0) {
      Number m = n;
      StripTrailingZeros(m);
      static const std::string kMaxText = "179769313486232";
      // The largest double has 309 digits before the decimal point, so another position cannot be
      // the accepted text. With both strings padded to one length, string order is numeric order:
      // 1.79769313486232E+308 passes, 1.797693134862321E+308 overflows.
      long long position = static_cast<long long>(m.digits.size()) + m.exp10;
      std::string padded = m.digits;
      padded.resize(std::max(padded.size(), kMaxText.size()), '0');
      std::string limit = kMaxText;
      limit.resize(padded.size(), '0');
      if (position != 309 || padded > limit) return DISP_E_OVERFLOW;
      v = DBL_MAX;
    } else {
      v = 0.0;
    }
  } else if (r.ec != std::errc()) {
    return DISP_E_TYPEMISMATCH;
  }
  if (!std::isfinite(v)) return DISP_E_OVERFLOW;
  out = n.neg ? -v : v;
  return S_OK;
}

HRESULT NumberToDec(const Number& n, Dec& out) {
  out = Dec{};
  if (n.digits.empty()) {
    // Zero keeps its scale ("0.00").
    if (n.exp10 < 0) out.scale = std::min(-n.exp10, 28);
    return S_OK;
  }
  const std::string& d = n.digits;
  long long len = static_cast<long long>(d.size());
  if (n.exp10 >= 0) {
    // 2^96 - 1 has 29 digits, so anything longer cannot fit. This also bounds the u128 arithmetic;
    // the exact limit is tested afterwards.
    if (len + n.exp10 > 29) return DISP_E_OVERFLOW;
    u128 v = 0;
    for (char c : d) v = v * 10 + static_cast<unsigned>(c - '0');
    for (int i = 0; i < n.exp10; ++i) v *= 10;
    if (v > kDecMax) return DISP_E_OVERFLOW;
    out.mant = v;
    out.neg = n.neg;
    return S_OK;
  }
  // value = d * 10^exp10 with exp10 < 0: keep as many digits as the scale (<= 28) and the
  // 96 bits allow, rounding half to even from the original digits.
  int scale = -n.exp10;
  long long intDigits = len + n.exp10;
  if (intDigits > 29) return DISP_E_OVERFLOW;
  // Tries the largest scale first and gives up one decimal place at a time. For
  // 12345678901234567890 followed by 13 decimals, scale 10 would need 30 digits, so scale 9 with
  // 29 digits is kept. Each attempt rounds the original digits, as rounding an already rounded
  // value could move a tie.
  for (int s = std::min(scale, 28); s >= 0; --s) {
    // Round d * 10^exp10 to s places: the integer of d * 10^(exp10 + s).
    u128 v;
    if (!RoundToInteger(d, n.exp10 + s, v)) continue;
    if (v > kDecMax) continue;
    out.mant = v;
    out.scale = s;
    // A negative value that rounds away completely loses its sign: -1E-40 becomes zero with scale
    // 28.
    out.neg = n.neg && v != 0;
    return S_OK;
  }
  return DISP_E_OVERFLOW;
}

HRESULT TextNumberToDec(Number n, Dec& out) {
  // Takes the unsigned value, not a bit pattern: &HFFFFFFFFFFFFFFFF is 18446744073709551615 here,
  // whereas NumberToInt reads it as -1 for a signed 64-bit type.
  if (n.hexOct) {
    out = IntToDec(n.neg ? -static_cast<i128>(n.raw) : static_cast<i128>(n.raw));
    return S_OK;
  }
  // Zeros that end the fraction are dropped: "4294967296.0" has scale 0, "1.50" scale 1.
  while (n.exp10 < 0 && !n.digits.empty() && n.digits.back() == '0') {
    n.digits.pop_back();
    ++n.exp10;
  }
  // A zero text loses its scale too: "0.00" gives scale 0, although NumberToDec by itself would
  // keep 2.
  if (n.digits.empty()) n.exp10 = 0;
  return NumberToDec(n, out);
}

HRESULT NumberToCy(const Number& n, LONGLONG& out) {
  if (n.hexOct) {
    i128 v;
    HRESULT hr = NumberToInt(n, 64, true, v);
    if (FAILED(hr)) return hr;
    // Checked by division before the multiplication, so the scaled value fits 64 bits; the largest
    // whole amount is 922337203685477.
    if (v > IntMax(64, true) / 10000 || v < IntMin(64, true) / 10000) return DISP_E_OVERFLOW;
    out = static_cast<LONGLONG>(v * 10000);
    return S_OK;
  }
  Number scaled = n;
  // Currency counts ten-thousandths, so raising the exponent by 4 lets NumberToInt do the rounding
  // and the range check. "1.23455" becomes 12345.5, a tie after an odd digit, and gives 12346,
  // that is 1.2346.
  if (!scaled.digits.empty()) scaled.exp10 += 4;
  i128 v;
  HRESULT hr = NumberToInt(scaled, 64, true, v);
  if (FAILED(hr)) return hr;
  out = static_cast<LONGLONG>(v);
  return S_OK;
}

HRESULT DoubleToInt(double d, int bits, bool isSigned, i128& out) {
  // NaN compares false with everything and would slip through the range test below; infinities are
  // caught by that test.
  if (std::isnan(d)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(d);  // the default rounding mode rounds half to even
  double lo = static_cast<double>(IntMin(bits, isSigned));
  // An exclusive power of two is exact as a double, whereas 2^63 - 1 is not representable and
  // would round up to 2^63, letting that value through to the cast.
  double hiExclusive = std::ldexp(1.0, isSigned ? bits - 1 : bits);
  if (r < lo || r >= hiExclusive) return DISP_E_OVERFLOW;
  out = static_cast<i128>(r);
  return S_OK;
}

HRESULT DoubleToCy(double d, LONGLONG& out) {
  if (std::isnan(d)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(d * 10000.0);
  // The bounds are -2^63 inclusive and 2^63 exclusive, both exact doubles, so the cast that
  // follows stays in range.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return DISP_E_OVERFLOW;
  out = static_cast<LONGLONG>(r);
  return S_OK;
}

HRESULT DoubleToDec(double d, int significant, Dec& out) {
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  char buf[64];
  // One digit stands before the point, hence significant - 1 after it. With 15 digits 0.1 gives
  // "1.00000000000000e-01", which parses to 10^14 * 10^-15 and is stripped to "1" * 10^-1. Binary
  // noise beyond the requested digits is gone by then.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, significant - 1);
  if (r.ec != std::errc()) return E_FAIL;
  std::u16string text(buf, r.ptr);
  // The text was produced here, not by a user, so it is parsed with the neutral formats rather
  // than those of a caller's locale. The lookup runs once.
  static const qx::LocaleFormats* plain = qx::GetLocaleFormats(LOCALE_NEUTRAL);
  Number n;
  HRESULT hr = ParseNumber(text, *plain, n);
  if (FAILED(hr)) return hr;
  StripTrailingZeros(n);  // 0.1 has scale 1, 100 has scale 0
  return NumberToDec(n, out);
}

bool DecFromDECIMAL(const DECIMAL& d, Dec& out) {
  // Sign bits other than DECIMAL_NEG are refused rather than ignored. On false, out is unchanged.
  if (d.scale > 28 || (d.sign & ~DECIMAL_NEG) != 0) return false;
  out.mant = (u128(d.Hi32) << 64) | d.Lo64;
  out.scale = d.scale;
  out.neg = (d.sign & DECIMAL_NEG) != 0;
  return true;
}

DECIMAL DecToDECIMAL(const Dec& d) {
  DECIMAL r;
  // Clears the reserved field as well, so equal values give identical bytes. The mantissa must
  // already be below 2^96, since the casts below drop higher bits.
  std::memset(&r, 0, sizeof r);
  r.scale = static_cast<BYTE>(d.scale);
  r.sign = d.neg ? DECIMAL_NEG : 0;
  r.Hi32 = static_cast<ULONG>(d.mant >> 64);
  r.Lo64 = static_cast<ULONGLONG>(d.mant);
  return r;
}

// The scale becomes a negative exponent and trailing zeros stay, so 1.50 is "150" * 10^-2. A
// DECIMAL zero with its sign bit set comes out as plain zero.
Number DecToNumber(const Dec& d) {
  Number n;
  n.neg = d.neg;
  n.digits = U128Digits(d.mant);
  n.exp10 = -d.scale;
  Normalize(n);
  if (n.digits.empty()) n.neg = false;
  return n;
}

Dec IntToDec(i128 v) {
  Dec d;
  d.neg = v < 0;
  d.mant = static_cast<u128>(v < 0 ? -v : v);
  return d;
}

Dec CyToDec(LONGLONG cy) {
  Dec d = IntToDec(cy);
  // Currency is an integer of ten-thousandths, so 12345 with scale 4 is exactly 1.2345.
  d.scale = 4;
  return d;
}

// Works on digit strings, because bringing two mantissas to a common scale could need a factor of
// 10^28 and more than 128 bits. 1.5 and 1.50 compare equal, and zeros are equal whatever their
// scale or sign.
int CompareDec(const Dec& a, const Dec& b) {
  Number x = DecToNumber(a), y = DecToNumber(b);
  StripTrailingZeros(x);
  StripTrailingZeros(y);
  int sx = x.digits.empty() ? 0 : (x.neg ? -1 : 1);
  int sy = y.digits.empty() ? 0 : (y.neg ? -1 : 1);
  if (sx != sy) return sx < sy ? -1 : 1;
  if (sx == 0) return 0;
  // Same sign: compare magnitudes by their position of the leading digit, then digit by digit.
  long long mx = static_cast<long long>(x.digits.size()) + x.exp10;
  long long my = static_cast<long long>(y.digits.size()) + y.exp10;
  int mag;
  if (mx != my) {
    mag = mx < my ? -1 : 1;
  } else {
    size_t len = std::max(x.digits.size(), y.digits.size());
    std::string dx = x.digits, dy = y.digits;
    // Padding aligns the digits: 1.5 against 1.499 compares "1500" with "1499".
    dx.resize(len, '0');
    dy.resize(len, '0');
    int c = dx.compare(dy);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Among negative numbers the larger magnitude is the smaller value.
  return sx > 0 ? mag : -mag;
}

std::u16string IntText(i128 v) {
  bool neg = v < 0;
  std::string digits = U128Digits(static_cast<u128>(neg ? -v : v));
  if (digits.empty()) digits = "0";
  std::u16string r;
  if (neg) r += u'-';
  for (char c : digits) r += static_cast<char16_t>(c);
  return r;
}

namespace {

// The decimal digits of d rounded to `significant` places, half away from zero, from the exact
// binary value (a double has at most 767 significant digits); trailing zeros dropped. exp10 is
// the power of ten of the first digit.
void RoundedDigits(double d, int significant, std::string& digits, int& exp10) {
  char buf[800];
  // With 780 places after the point the expansion is exact, so to_chars does no rounding of its
  // own that the step below would round again. The buffer holds these digits plus the point and
  // exponent.
  auto r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(d), std::chars_format::scientific, 780);
  *r.ptr = 0;  // buf: "d.ddd...e+XX"
  std::string all;
  all += buf[0];
  const char* p = buf + 2;
  while (p < r.ptr && *p != 'e') all += *p++;
  exp10 = std::atoi(p + 1);
  // As the digits are exact, the next one alone decides: 5 or more means at least half.
  // significant must be at least 1 and no more than 780.
  bool up = all[static_cast<size_t>(significant)] >= '5';
  all.resize(static_cast<size_t>(significant));
  if (up) {
    size_t i = all.size();
    while (i > 0 && all[i - 1] == '9') all[--i] = '0';
    if (i == 0) {
      // The carry ran through every digit: 9.99 to two digits goes from "99" to "00", becomes
      // "10", and the exponent rises by one, giving 10.
      all.insert(all.begin(), '1');
      all.pop_back();
      ++exp10;
    } else {
      ++all[i - 1];
    }
  }
  size_t last = all.find_last_not_of('0');
  all.resize(last == std::string::npos ? 1 : last + 1);
  digits = all;
}

}  // namespace

std::u16string DoubleText(double d, int significant, const qx::LocaleFormats& f) {
  if (std::isnan(d)) return u"NaN";
  if (std::isinf(d)) return d > 0 ? u"INF" : u"-INF";
  if (d == 0.0) return u"0";  // no "-0"
  std::string digits;
  int e;
  RoundedDigits(d, significant, digits, e);
  const int len = static_cast<int>(digits.size());
  std::u16string out;
  if (d < 0) out += u'-';
  auto put = [&](char c) { out += static_cast<char16_t>(c); };
  // Plain decimals while the digits, with the zeros before them, fit the digit positions;
  // otherwise one digit before the separator and an exponent of at least two digits.
  if (e >= 0 && e < significant) {
    for (int i = 0; i <= e || i < len; ++i) {
      if (i == e + 1) out += f.decimalSeparator;
      put(i < len ? digits[static_cast<size_t>(i)] : '0');
    }
  } else if (e < 0 && -e - 1 + len <= significant) {
    put('0');
    out += f.decimalSeparator;
    for (int i = 0; i < -e - 1; ++i) put('0');
    for (char c : digits) put(c);
  } else {
    put(digits[0]);
    if (len > 1) {
      out += f.decimalSeparator;
      for (int i = 1; i < len; ++i) put(digits[static_cast<size_t>(i)]);
    }
    out += e < 0 ? u"E-" : u"E+";
    int a = e < 0 ? -e : e;
    if (a < 10) put('0');
    for (char c : std::to_string(a)) put(c);
  }
  return out;
}

std::u16string DecText(const Dec& d, const qx::LocaleFormats& f) {
  Number n = DecToNumber(d);
  StripTrailingZeros(n);
  if (n.digits.empty()) return u"0";
  std::u16string out;
  if (n.neg) out += u'-';
  long long len = static_cast<long long>(n.digits.size());
  long long intDigits = len + n.exp10;
  auto put = [&](char c) { out += static_cast<char16_t>(c); };
  // No integer digits: "15" * 10^-3 has intDigits -1, so one zero goes between the separator and
  // the digits, giving 0.015.
  if (intDigits <= 0) {
    put('0');
    out += f.decimalSeparator;
    for (long long i = 0; i < -intDigits; ++i) put('0');
    for (char c : n.digits) put(c);
  } else if (n.exp10 >= 0) {
    for (char c : n.digits) put(c);
    for (int i = 0; i < n.exp10; ++i) put('0');
  } else {
    // The separator goes before the digit at index intDigits: "12345" * 10^-2 breaks at index 3,
    // giving 123.45.
    for (long long i = 0; i < len; ++i) {
      if (i == intDigits) out += f.decimalSeparator;
      put(n.digits[static_cast<size_t>(i)]);
    }
  }
  return out;
}

}  // namespace qx_cv

using namespace qx_cv;

// The scale does not show in the text: 1.50 is written as "1.5". An unknown locale or a malformed
// DECIMAL gives E_INVALIDARG.
HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG /*dwFlags*/, BSTR* pbstrOut) {
  return Guarded([&]() -> HRESULT {
    if (!pdecIn || !pbstrOut) return E_INVALIDARG;
    const qx::LocaleFormats* f = qx::GetLocaleFormats(lcid);
    if (!f) return E_INVALIDARG;
    Dec d;
    if (!DecFromDECIMAL(*pdecIn, d)) return E_INVALIDARG;
    return MakeBstr(DecText(d, *f), pbstrOut);
  });
}

HRESULT VarDecFromStr(LPCOLESTR strIn, LCID lcid, ULONG /*dwFlags*/, DECIMAL* pdecOut) {
  return Guarded([&]() -> HRESULT {
    if (!pdecOut) return E_INVALIDARG;
    const qx::LocaleFormats* f = qx::GetLocaleFormats(lcid);
    if (!f) return E_INVALIDARG;
    Number n;
    // A null string is read as an empty one, which ParseNumber rejects with DISP_E_TYPEMISMATCH.
    // *pdecOut is written only after both steps succeed.
    HRESULT hr = ParseNumber(strIn ? std::u16string_view(strIn) : std::u16string_view(), *f, n);
    if (FAILED(hr)) return hr;
    Dec d;
    hr = TextNumberToDec(n, d);
    if (FAILED(hr)) return hr;
    *pdecOut = DecToDECIMAL(d);
    return S_OK;
  });
}

// Goes through the exact decimal form and not a double, so all four places are right even for the
// largest amounts.
HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG /*dwFlags*/, BSTR* pbstrOut) {
  return Guarded([&]() -> HRESULT {
    if (!pbstrOut) return E_INVALIDARG;
    const qx::LocaleFormats* f = qx::GetLocaleFormats(lcid);
    if (!f) return E_INVALIDARG;
    return MakeBstr(DecText(CyToDec(cyIn.int64), *f), pbstrOut);
  });
}

HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut) {
  return Guarded([&]() -> HRESULT {
    if (!pdecIn || !pdblOut) return E_INVALIDARG;
    Dec d;
    if (!DecFromDECIMAL(*pdecIn, d)) return E_INVALIDARG;
    // Rounds once, from the exact decimal digits to the nearest double; dividing the mantissa by a
    // power of ten could round more than once.
    return NumberToDouble(DecToNumber(d), *pdblOut);
  });
}

HRESULT VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG /*dwFlags*/, BSTR* pbstrOut) {
  return Guarded([&]() -> HRESULT {
    if (!pbstrOut) return E_INVALIDARG;
    const qx::LocaleFormats* f = qx::GetLocaleFormats(lcid);
    if (!f) return E_INVALIDARG;
    // Fifteen digits hide binary noise, so 0.1 + 0.2 is written as "0.3"; reading the text back
    // need not give the same double.
    return MakeBstr(DoubleText(dblIn, 15, *f), pbstrOut);
  });
}

HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG /*dwFlags*/, DOUBLE* pdblOut) {
  return Guarded([&]() -> HRESULT {
    if (!pdblOut) return E_INVALIDARG;
    const qx::LocaleFormats* f = qx::GetLocaleFormats(lcid);
    if (!f) return E_INVALIDARG;
    Number n;
    HRESULT hr = ParseNumber(strIn ? std::u16string_view(strIn) : std::u16string_view(), *f, n);
    if (FAILED(hr)) return hr;
    // A hexadecimal text yields its unsigned value: "&HFFFF" is 65535 here, not the -1 it is as a
    // signed 16-bit integer.
    return NumberToDouble(n, *pdblOut);
  });
}
