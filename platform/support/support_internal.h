// Helpers shared by the sources of the support library; not part of its interface.
#pragma once

#include <unicode/locid.h>

#include <string>

#include "support/slocaleid.h"

namespace VUDar400::support_internal {

// The ICU locale id of a locale identifier: 1024 the user's default; "" for the neutral
// (root) locale and for an identifier no locale has.
std::string IcuLocaleId(LCID locale);
icu::Locale IcuLocale(LCID locale);

// The BCP 47 tag of an ICU locale id ("de_CH" -> "de-CH"); empty for the root locale.
std::string LanguageTag(const std::string& icuLocaleId);

}  // namespace VUDar400::support_internal
