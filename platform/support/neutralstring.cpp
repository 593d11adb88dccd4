// Number texts: neutral by the C++ character conversions, by locale through ICU.
#include "support/neutralstring.h"

#include <unicode/unum.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "com/locale.h"
#include "support/support_internal.h"

namespace VUDar400 {

namespace {

std::u16string_view Trim(std::u16string_view s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The ASCII text of s, or false when s has other characters.
bool Narrow(std::u16string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c == 0 || c > 0x7E) return false;
    out += static_cast<char>(c);
  }
  return true;
}

SWCharString Widen(std::string_view s) { return SWCharString(s.begin(), s.end()); }

std::string DoubleText(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  precision = std::clamp(precision, 1, 40);
  char buf[96];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  std::string text(buf, r.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

bool SpecialDouble(std::u16string_view text, double& value) {
  std::string s;
  if (!Narrow(text, s)) return false;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s == "INF" || s == "+INF") {
    value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == "-INF") {
    value = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == "NAN") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

template <class T>
bool ReadInteger(std::u16string_view text, T& value, int base) {
  std::string s;
  if (!Narrow(Trim(text), s) || s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-' || *first == '+') return false;
  }
  T result{};
  auto r = std::from_chars(first, last, result, base);
  if (r.ec != std::errc() || r.ptr != last) return false;
  value = result;
  return true;
}

// Number formats by locale, one set per thread.
struct FormatDeleter {
  void operator()(UNumberFormat* f) const { unum_close(f); }
};
using FormatPtr = std::unique_ptr<UNumberFormat, FormatDeleter>;

UNumberFormat* FormatFor(const std::string& localeId, bool integerOnly) {
  thread_local std::map<std::string, FormatPtr> cache;
  const std::string key = (integerOnly ? "i:" : "d:") + localeId;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  FormatPtr fmt(unum_open(UNUM_DECIMAL, nullptr, 0, localeId.empty() ? "en_US_POSIX" : localeId.c_str(), nullptr, &status));
  if (U_FAILURE(status)) fmt.reset();
  if (fmt && integerOnly) unum_setAttribute(fmt.get(), UNUM_PARSE_INT_ONLY, 1);
  UNumberFormat* result = fmt.get();
  cache.emplace(key, std::move(fmt));
  return result;
}

// The neutral text with the locale's decimal separator and minus sign (the platform's
// separators, so that these texts agree with the Automation conversions).
SWCharString Localize(const std::string& neutral, LCID locale) {
  const qx::LocaleFormats* formats = qx::GetLocaleFormats(locale);
  const SWCharString decimal = formats != nullptr && !formats->decimalSeparator.empty() ? formats->decimalSeparator : u".";
  const SWCharString minus = formats != nullptr && !formats->negativeSign.empty() ? formats->negativeSign : u"-";
  SWCharString out;
  for (size_t i = 0; i < neutral.size(); ++i) {
    const char c = neutral[i];
    if (c == '.') out += decimal;
    else if (c == '-' && i == 0) out += minus;
    else out += static_cast<char16_t>(c);
  }
  return out;
}

bool ParseLocale(LCID locale, std::u16string_view text, bool integerOnly, double* d, int64_t* i) {
  text = Trim(text);
  if (text.empty()) return false;
  UNumberFormat* fmt = FormatFor(support_internal::IcuLocaleId(locale), integerOnly);
  if (fmt == nullptr) return false;
  const SWCharString copy(text);
  int32_t pos = 0;
  UErrorCode status = U_ZERO_ERROR;
  const auto* chars = reinterpret_cast<const UChar*>(copy.c_str());
  const auto len = static_cast<int32_t>(copy.size());
  if (integerOnly) *i = unum_parseInt64(fmt, chars, len, &pos, &status);
  else *d = unum_parseDouble(fmt, chars, len, &pos, &status);
  return U_SUCCESS(status) && pos == len;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SWCharString NeutralString::FromNumber(LONG value) { return Widen(std::to_string(value)); }
SWCharString NeutralString::FromNumber(ULONG value) { return Widen(std::to_string(value)); }
SWCharString NeutralString::FromNumber(double value, int precision) { return Widen(DoubleText(value, precision)); }

bool NeutralString::ToNumber(std::u16string_view text, LONG& value) { return ReadInteger(text, value, 10); }

bool NeutralString::ToNumber(std::u16string_view text, ULONG& value) { return ReadInteger(text, value, 10); }

bool NeutralString::ToNumber(std::u16string_view text, double& value) {
  text = Trim(text);
  if (SpecialDouble(text, value)) return true;
  std::string s;
  if (!Narrow(text, s) || s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+') ++first;
  // Only plain decimal forms: no hexadecimal, no words (those are handled above).
  if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.' || *first == '-')) return false;
  double result = 0;
  auto r = std::from_chars(first, last, result, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last) return false;
  value = result;
  return true;
}

// ---------------------------------------------------------------------------------------------

SWCharString SStringConvByLocale::ToString(LCID locale, LONG value) {
  if (locale == kLocaleNeutral) return NeutralString::FromNumber(value);
  return Localize(std::to_string(value), locale);
}

SWCharString SStringConvByLocale::ToString(LCID locale, ULONG value) {
  if (locale == kLocaleNeutral) return NeutralString::FromNumber(value);
  return Localize(std::to_string(value), locale);
}

SWCharString SStringConvByLocale::ToString(LCID locale, double value, int precision) {
  if (locale == kLocaleNeutral) return NeutralString::FromNumber(value, precision);
  return Localize(DoubleText(value, precision), locale);
}

bool SStringConvByLocale::FromString(LCID locale, std::u16string_view text, LONG& value) {
  if (locale == kLocaleNeutral) return NeutralString::ToNumber(text, value);
  int64_t v = 0;
  if (!ParseLocale(locale, text, true, nullptr, &v)) return false;
  if (v < std::numeric_limits<LONG>::min() || v > std::numeric_limits<LONG>::max()) return false;
  value = static_cast<LONG>(v);
  return true;
}

bool SStringConvByLocale::FromString(LCID locale, std::u16string_view text, ULONG& value) {
  if (locale == kLocaleNeutral) return NeutralString::ToNumber(text, value);
  int64_t v = 0;
  if (!ParseLocale(locale, text, true, nullptr, &v)) return false;
  if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<ULONG>::max())) return false;
  value = static_cast<ULONG>(v);
  return true;
}

bool SStringConvByLocale::FromString(LCID locale, std::u16string_view text, double& value) {
  if (locale == kLocaleNeutral) return NeutralString::ToNumber(text, value);
  if (SpecialDouble(Trim(text), value)) return true;
  double v = 0;
  if (!ParseLocale(locale, text, false, &v, nullptr)) return false;
  value = v;
  return true;
}

// ---------------------------------------------------------------------------------------------

bool SWCharStringConv::FromString(std::u16string_view text, int& value, int base) {
  if (base < 2 || base > 36) return false;
  return ReadInteger(text, value, base);
}

}  // namespace VUDar400
