/*
 * Walks two texts in step, skipping returns before each comparison, so "a\r\nb" equals "a\nb".
 */
#include "foundation/textutil.h"

bool TextEqualSkippingReturns(const OLECHAR* a, const OLECHAR* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  constexpr OLECHAR kReturn = 13;
  for (;;) {
    while (*a == kReturn) ++a;
    while (*b == kReturn) ++b;
    if (*a != *b) return false;
    if (*a == 0) return true;
    ++a;
    ++b;
  }
}
