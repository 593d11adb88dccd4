// Locales of the support library are locale identifiers (LCID): 0 is the neutral form, 1024 the
// user's default locale. (The object model's LCID values are such identifiers.)
#pragma once

#include "com/types.h"

namespace VUDar400 {
constexpr LCID kLocaleNeutral = 0;
constexpr LCID kLocaleUserDefault = 1024;
}  // namespace VUDar400
