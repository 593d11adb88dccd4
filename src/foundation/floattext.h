// The shortest text that reads back to the same floating-point value: plain digits for
// decimal exponents from -5 to 16, else the scientific form ("1.5e+20"), "." as decimal point
// and no grouping. Both XML roads write numbers with it.
#pragma once

#include <algorithm>
#include <charconv>
#include <string>

namespace quodex {

template <class F>
std::string ShortestFloatText(F value) {
  char buffer[400];  // room for the longest fixed form of any finite value
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* e = std::find(buffer, result.ptr, 'e');
  int exponent = 0;
  if (e != result.ptr) std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, exponent);
  if (exponent >= -5 && exponent < 17) result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace quodex
