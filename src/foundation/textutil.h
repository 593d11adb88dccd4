// Text comparisons that the formula texts need.
#pragma once

#include "com/types.h"

// True when both texts are the same once every carriage return (13) is taken out of each,
// compared with case. Two NULL texts are equal; a NULL text equals no other text, not even an
// empty one.
bool TextEqualSkippingReturns(const OLECHAR* a, const OLECHAR* b);
