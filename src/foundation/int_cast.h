// int_cast: a checked conversion between integer types. A value that the target type cannot
// hold raises PositiveOverflowException (too large) or NegativeOverflowException (below the
// target's smallest value); both derive from IntCastException, a std::runtime_error whose
// what() is "int cast error", so a method boundary that catches standard exceptions reports
// them as E_OUTOFMEMORY.
//
//   LONG count = int_cast<LONG>(items.size());
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

class IntCastException : public std::runtime_error {
 public:
  enum Kind : int { kPositiveOverflow = 1, kNegativeOverflow = 2 };

  IntCastException(Kind kind, std::string value, const char* sourceType, const char* targetType, const char* detail)
      : std::runtime_error("int cast error"),
        m_kind(kind),
        m_value(std::move(value)),
        m_sourceType(sourceType),
        m_targetType(targetType),
        m_detail(detail) {}

  Kind kind() const noexcept { return m_kind; }
  // The value that did not fit, in decimal.
  const std::string& value() const noexcept { return m_value; }
  const char* sourceType() const noexcept { return m_sourceType; }
  const char* targetType() const noexcept { return m_targetType; }
  // "int_cast error: positive overflow" or "int_cast error: negative overflow".
  const char* description() const noexcept { return m_detail; }

 private:
  Kind m_kind;
  std::string m_value;
  const char* m_sourceType;
  const char* m_targetType;
  const char* m_detail;
};

class PositiveOverflowException : public IntCastException {
 public:
  PositiveOverflowException(std::string value, const char* sourceType, const char* targetType)
      : IntCastException(kPositiveOverflow, std::move(value), sourceType, targetType,
                         "int_cast error: positive overflow") {}
};

class NegativeOverflowException : public IntCastException {
 public:
  NegativeOverflowException(std::string value, const char* sourceType, const char* targetType)
      : IntCastException(kNegativeOverflow, std::move(value), sourceType, targetType,
                         "int_cast error: negative overflow") {}
};

namespace int_cast_detail {

// The name of an integer type as the language spells it.
template <class T>
constexpr const char* TypeName() noexcept {
  if constexpr (std::same_as<T, signed char>) return "signed char";
  else if constexpr (std::same_as<T, unsigned char>) return "unsigned char";
  else if constexpr (std::same_as<T, short>) return "short";
  else if constexpr (std::same_as<T, unsigned short>) return "unsigned short";
  else if constexpr (std::same_as<T, int>) return "int";
  else if constexpr (std::same_as<T, unsigned int>) return "unsigned int";
  else if constexpr (std::same_as<T, long>) return "long";
  else if constexpr (std::same_as<T, unsigned long>) return "unsigned long";
  else if constexpr (std::same_as<T, long long>) return "long long";
  else if constexpr (std::same_as<T, unsigned long long>) return "unsigned long long";
  else return typeid(T).name();
}

template <class T>
std::string ValueText(T value) {
  if constexpr (std::is_signed_v<T>) return std::to_string(static_cast<long long>(value));
  else return std::to_string(static_cast<unsigned long long>(value));
}

// Integer types other than bool and the character types.
template <class T>
concept CastableInteger = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool> &&
                          !std::same_as<std::remove_cv_t<T>, char> && !std::same_as<std::remove_cv_t<T>, wchar_t> &&
                          !std::same_as<std::remove_cv_t<T>, char8_t> && !std::same_as<std::remove_cv_t<T>, char16_t> &&
                          !std::same_as<std::remove_cv_t<T>, char32_t>;

}  // namespace int_cast_detail

template <int_cast_detail::CastableInteger To, int_cast_detail::CastableInteger From>
constexpr To int_cast(From value) {
  if (std::cmp_greater(value, std::numeric_limits<To>::max()))
    throw PositiveOverflowException(int_cast_detail::ValueText(value), int_cast_detail::TypeName<From>(),
                                    int_cast_detail::TypeName<To>());
  if (std::cmp_less(value, std::numeric_limits<To>::min()))
    throw NegativeOverflowException(int_cast_detail::ValueText(value), int_cast_detail::TypeName<From>(),
                                    int_cast_detail::TypeName<To>());
  return static_cast<To>(value);
}
