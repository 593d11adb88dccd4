// How deeply objects nest inside one another. Every road that walks an object tree (clone,
// copy, compare, both persistence roads) counts one level per nested object on the calling
// thread and refuses to go deeper than kMaxObjectNesting, so that an object that holds itself,
// or a chain deeper than any reader takes, fails with PERSIST_E_NESTING_TOO_DEEP instead of
// exhausting the stack.
//
// Clone, CopyTo and Equals of the framework (cloneable.h) count through DMNestingLevel; code
// that walks a tree of its own (the formula-form name builders of fields, for instance) can
// count through it too:
//
//   DMNestingLevel level;
//   if (!level.Entered()) return DMNestingLevel::TooDeep();
#pragma once

#include "com/com.h"

// Objects nest deeper than kMaxObjectNesting.
inline constexpr HRESULT PERSIST_E_NESTING_TOO_DEEP = MAKE_HRESULT(1, FACILITY_ITF, 0xD820);

namespace _xml_util {
inline constexpr int kMaxObjectNesting = 256;
}  // namespace _xml_util

// One level of the calling thread's count of objects being cloned, copied or compared inside
// one another: entered on construction unless the count already stands at kMaxObjectNesting,
// left on destruction.
class DMNestingLevel {
 public:
  DMNestingLevel() noexcept;
  ~DMNestingLevel();
  DMNestingLevel(const DMNestingLevel&) = delete;
  DMNestingLevel& operator=(const DMNestingLevel&) = delete;

  bool Entered() const noexcept { return m_entered; }

  // PERSIST_E_NESTING_TOO_DEEP, with error information on the thread saying that the objects
  // nest too deeply.
  static HRESULT TooDeep() noexcept;

  // How many levels the calling thread has entered now.
  static int Current() noexcept;

 private:
  bool m_entered;
};
