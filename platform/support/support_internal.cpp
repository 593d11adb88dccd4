// Locale identifiers to ICU locales for the support library (through the platform's locales).
#include "support/support_internal.h"

#include <unicode/uloc.h>

#include "com/locale.h"

namespace VUDar400::support_internal {

// Turns the name "root" into an empty string, which IcuLocale and LanguageTag both take to mean
// the root locale.
std::string IcuLocaleId(LCID locale) {
  std::string name = qx::IcuLocaleNameFromLcid(locale);
  return name == "root" ? std::string() : name;
}

icu::Locale IcuLocale(LCID locale) {
  const std::string id = IcuLocaleId(locale);
  return id.empty() ? icu::Locale::getRoot() : icu::Locale(id.c_str());
}

std::string LanguageTag(const std::string& icuLocaleId) {
  if (icuLocaleId.empty() || icuLocaleId == "root") return std::string();
  char tag[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  // With strict set to false, parts of the id that have no BCP 47 form are left out instead of
  // failing the call. "und", the tag for an undetermined language, is then treated like root.
  const int32_t len = uloc_toLanguageTag(icuLocaleId.c_str(), tag, sizeof tag, false, &status);
  if (U_FAILURE(status) || len <= 0) return std::string();
  std::string result(tag, static_cast<size_t>(len));
  return result == "und" ? std::string() : result;
}

}  // namespace VUDar400::support_internal
