// Locales of the support library: a KpLocale is a locale identifier (LCID). 0 is the neutral
// form, 1024 the user's default locale.
#pragma once

#include "com/types.h"

using KpLocale = LCID;

namespace VUDar400 {
constexpr KpLocale kLocaleNeutral = 0;
constexpr KpLocale kLocaleUserDefault = 1024;
}  // namespace VUDar400
