// Locale identifiers to ICU locales for the support library.
#include "support/support_internal.h"

#include <unicode/uloc.h>

#include <cstdlib>

namespace VUDar400::support_internal {

std::string IcuLocaleId(KpLocale locale) {
  if (locale == kLocaleNeutral) return std::string();
  if (locale == kLocaleUserDefault) {
    const char* env = std::getenv("LC_ALL");
    if (env == nullptr || *env == 0) env = std::getenv("LC_MESSAGES");
    if (env == nullptr || *env == 0) env = std::getenv("LANG");
    std::string name = env != nullptr ? env : "";
    const size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos) name.erase(cut);
    if (name.empty() || name == "C" || name == "POSIX") return "en_US";
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_canonicalize(name.c_str(), canonical, sizeof canonical, &status);
    return U_SUCCESS(status) ? std::string(canonical) : std::string("en_US");
  }
  char name[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = uloc_getLocaleForLCID(locale, name, sizeof name, &status);
  if (U_FAILURE(status) || len <= 0) return std::string();
  return std::string(name, static_cast<size_t>(len));
}

icu::Locale IcuLocale(KpLocale locale) {
  const std::string id = IcuLocaleId(locale);
  return id.empty() ? icu::Locale::getRoot() : icu::Locale(id.c_str());
}

std::string LanguageTag(const std::string& icuLocaleId) {
  if (icuLocaleId.empty() || icuLocaleId == "root") return std::string();
  char tag[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = uloc_toLanguageTag(icuLocaleId.c_str(), tag, sizeof tag, false, &status);
  if (U_FAILURE(status) || len <= 0) return std::string();
  std::string result(tag, static_cast<size_t>(len));
  return result == "und" ? std::string() : result;
}

}  // namespace VUDar400::support_internal
