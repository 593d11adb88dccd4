// GetNumberFormatW: a number text ("-1234.5") in a locale's or a caller's number format.
#include "com/convert_internal.h"

namespace {

// Turns a plain decimal text into display text with rounding, digit grouping and a negative style.
// GetNumberFormatW takes its settings from the caller's structure or the locale table, splits the
// value into integer and fraction digits, passes them through RoundDigits and then Grouped, and
// adds the sign last. Failures go through Fail, which stores a code in this per-thread variable
// and returns 0; a success leaves the stored code unchanged.
thread_local DWORD t_lastError = 0;

int Fail(DWORD code) {
  t_lastError = code;
  return 0;
}

// Rounds the digits "int.frac" to `places` fraction digits, half away from zero.
void RoundDigits(std::string& intPart, std::string& frac, UINT places) {
  if (frac.size() <= places) {
    frac.append(places - frac.size(), '0');
    return;
  }
  // The first dropped digit alone decides: "9.96" to one place sees '6', so the carry turns the
  // kept 9 into 0, then the integer 9 into 0, and ends as "10.0".
  bool up = frac[places] >= '5';
  frac.resize(places);
  if (!up) return;
  for (size_t i = frac.size(); i-- > 0;) {
    if (frac[i] != '9') {
      ++frac[i];
      return;
    }
    frac[i] = '0';
  }
  for (size_t i = intPart.size(); i-- > 0;) {
    if (intPart[i] != '9') {
      ++intPart[i];
      return;
    }
    intPart[i] = '0';
  }
  // Reached when the carry ran through every digit, or when intPart is empty, as for ".96" to one
  // place, which gives "1.0".
  intPart.insert(intPart.begin(), '1');
}

// Inserts the group separator: groups of `grouping` digits from the right, or for 32 a first
// group of 3 and then groups of 2; 0 groups nothing.
std::u16string Grouped(const std::string& digits, UINT grouping, std::u16string_view sep) {
  std::u16string reversed;
  const size_t first = grouping == 32 ? 3 : grouping;
  const size_t rest = grouping == 32 ? 2 : grouping;
  size_t count = 0, size = first;
  for (size_t i = digits.size(); i-- > 0;) {
    if (size != 0 && count == size) {
      // The separator goes in backwards because the whole string is reversed at the end. It is
      // added only when another digit follows, so none leads the number: "1234567" gives
      // "12,34,567" for 32.
      reversed.append(sep.rbegin(), sep.rend());
      count = 0;
      size = rest;
    }
    reversed += static_cast<char16_t>(digits[i]);
    ++count;
  }
  return std::u16string(reversed.rbegin(), reversed.rend());
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

int GetNumberFormatW(LCID Locale, DWORD dwFlags, LPCWSTR lpValue, const NUMBERFMTW* lpFormat, LPWSTR lpNumberStr,
                     int cchNumber) {
  try {
    // A null buffer is accepted only with cchNumber 0, the size query.
    if (!lpValue || cchNumber < 0 || (cchNumber > 0 && !lpNumberStr)) return Fail(ERROR_INVALID_PARAMETER);
    if ((dwFlags & ~LOCALE_NOUSEROVERRIDE) != 0 || (lpFormat && dwFlags != 0)) return Fail(ERROR_INVALID_FLAGS);
    NUMBERFMTW fmt;
    std::u16string decimalSep, groupSep;
    if (lpFormat) {
      if (!lpFormat->lpDecimalSep || !lpFormat->lpThousandSep || lpFormat->NumDigits > 9 || lpFormat->LeadingZero > 1 ||
          (lpFormat->Grouping > 9 && lpFormat->Grouping != 32) || lpFormat->NegativeOrder > 4)
        return Fail(ERROR_INVALID_PARAMETER);
      fmt = *lpFormat;
      decimalSep = lpFormat->lpDecimalSep;
      groupSep = lpFormat->lpThousandSep;
    } else {
      const qx::LocaleFormats* f = qx::GetLocaleFormats(Locale);
      if (!f) return Fail(ERROR_INVALID_PARAMETER);
      fmt.NumDigits = f->numDigits;
      fmt.LeadingZero = f->leadingZero;
      fmt.Grouping = f->grouping;
      fmt.NegativeOrder = f->negativeOrder;
      decimalSep = f->decimalSeparator;
      groupSep = f->groupSeparator;
    }

    // The value: an optional "-", digits, an optional "." with digits; nothing else.
    std::u16string_view v(lpValue);
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && v[i] == u'-') {
      neg = true;
      ++i;
    }
    std::string intPart, frac;
    while (i < v.size() && v[i] >= u'0' && v[i] <= u'9') intPart += static_cast<char>(v[i++]);
    if (i < v.size() && v[i] == u'.') {
      ++i;
      while (i < v.size() && v[i] >= u'0' && v[i] <= u'9') frac += static_cast<char>(v[i++]);
    }
    // Accepts "5." and ".5" but rejects "", "-", ".", spaces and a plus sign.
    if (i != v.size() || (intPart.empty() && frac.empty())) return Fail(ERROR_INVALID_PARAMETER);

    RoundDigits(intPart, frac, fmt.NumDigits);
    // Leading zeros go only after rounding, which may still carry into them.
    size_t lead = intPart.find_first_not_of('0');
    intPart = lead == std::string::npos ? std::string() : intPart.substr(lead);
    // A value that rounds to zero loses its sign: "-0.004" with two digits is not shown as
    // negative.
    bool zero = intPart.empty() && frac.find_first_not_of('0') == std::string::npos;
    // Without fraction digits a zero is needed even if LeadingZero is 0, or the text would be
    // empty.
    if (intPart.empty() && (fmt.LeadingZero || fmt.NumDigits == 0)) intPart.assign(1, '0');

    std::u16string number = Grouped(intPart, fmt.Grouping, groupSep);
    if (fmt.NumDigits > 0) {
      number += decimalSep;
      for (char c : frac) number += static_cast<char16_t>(c);
    }
    std::u16string text;
    if (neg && !zero) {
      switch (fmt.NegativeOrder) {
        case 0: text = u"(" + number + u")"; break;
        case 1: text = u"-" + number; break;
        case 2: text = u"- " + number; break;
        case 3: text = number + u"-"; break;
        default: text = number + u" -"; break;
      }
    } else {
      text = number;
    }

    int needed = static_cast<int>(text.size()) + 1;
    // The size includes the terminator: "1,234.50" needs 9.
    if (cchNumber == 0) return needed;
    if (cchNumber < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(text.begin(), text.end(), lpNumberStr);
    lpNumberStr[text.size()] = 0;
    return needed;
  } catch (...) {
    return Fail(ERROR_OUTOFMEMORY);
  }
}
