// Locales of the platform: LCID values, their ICU locales, the user's default locale and the
// texts the platform's conversions use (separators, date and time patterns, AM/PM, the words
// of true and false).
//
// LCID values:
//   0 (LOCALE_NEUTRAL) and 0x7F (LOCALE_INVARIANT): the neutral form. Numbers use "." as the
//     decimal separator and "," for groups, dates "MM/dd/yyyy" and times "HH:mm:ss", the words
//     "True"/"False"; its ICU locale is the root locale. (LOCALE_NEUTRAL is kept
//     language-neutral on purpose rather than taken as the user's language, so that texts
//     written in locale 0 read back the same on every machine.)
//   0x400 (LOCALE_USER_DEFAULT) and 0x800 (LOCALE_SYSTEM_DEFAULT): the user's default locale,
//     taken as POSIX programs take it: the environment variable QUODEX_USER_LOCALE when set,
//     else LC_ALL, else LC_MESSAGES, else LANG; "C", "POSIX" or nothing gives en_US. A codeset
//     or modifier ("de_DE.UTF-8@euro") is dropped. SetUserDefaultLocaleName pins it (tests).
//   any other value: the ICU locale of uloc_getLocaleForLCID (1033 en_US, 2057 en_GB,
//     1031 de_DE, ...). A value ICU does not know is invalid (IsValidLcid is false).
//
// ICU's data differs in places from the texts the platform's conversions write; the patterns
// here are the platform's forms built from ICU's data: short dates with four-digit
// years ("M/d/yyyy", "dd/MM/yyyy", "dd.MM.yyyy"), times with seconds and a plain space before
// AM/PM ("h:mm:ss a"), and date and time joined by one space without a comma.
#pragma once

#include <unicode/locid.h>

#include <string>

#include "com/types.h"

namespace qx {

// Resolves the default LCIDs (0x400, 0x800 and their sort variants) to the user's default
// locale's LCID; other values are returned unchanged. The result of a neutral LCID is 0 or 0x7F.
QX_PLATFORM_API LCID ResolveLcid(LCID lcid);
// True for the neutral LCIDs 0 and 0x7F (after resolving).
QX_PLATFORM_API bool IsNeutralLcid(LCID lcid);
// True when the LCID maps to a locale (neutral and default LCIDs included).
QX_PLATFORM_API bool IsValidLcid(LCID lcid);

// The ICU locale of an LCID (the root locale for the neutral LCIDs, the user's default for
// 0x400/0x800; a bogus locale for an invalid LCID).
QX_PLATFORM_API icu::Locale IcuLocaleFromLcid(LCID lcid);
// The same as an ICU locale name ("en_US", "de_DE", "root" for neutral; "" when invalid).
QX_PLATFORM_API std::string IcuLocaleNameFromLcid(LCID lcid);
// The LCID of an ICU or POSIX locale name ("de_DE", "de-DE", "de_DE.UTF-8"); 0 when unknown.
// A language alone takes its most likely country ("de" gives 1031).
QX_PLATFORM_API LCID LcidFromLocaleName(const char* name);

// The user's default locale. SetUserDefaultLocaleName pins it to a name (POSIX or ICU form);
// NULL returns to the environment (read again at the next use).
QX_PLATFORM_API void SetUserDefaultLocaleName(const char* name);
// The ICU name of the user's default locale ("en_US" when the environment names none).
QX_PLATFORM_API std::string UserDefaultLocaleName();

// A number that changes whenever the user's default locale may have changed (for caches of
// what the default LCIDs resolve to).
QX_PLATFORM_API unsigned LocaleGeneration();

// The order of day, month and year in a locale's short date.
enum class DateOrder { MDY, DMY, YMD };

// The texts a locale's conversions use. Patterns use ICU's pattern syntax (y, M, d, H, h, m, s,
// a, quoted literals) in the platform's form described above.
struct LocaleFormats {
  LCID lcid = 0;                 // the resolved LCID
  std::string icuName;           // "en_US"; "root" for the neutral form
  std::u16string decimalSeparator;
  std::u16string groupSeparator;
  std::u16string negativeSign;   // always "-": the platform writes plain hyphen-minus signs
  std::u16string currencySymbol;
  UINT grouping = 3;             // NUMBERFMT form: 3 for "3;0", 32 for "3;2;0"
  UINT numDigits = 2;            // fraction digits of GetNumberFormatW
  UINT leadingZero = 1;
  UINT negativeOrder = 1;        // "-1.1"
  std::u16string shortDatePattern;  // "M/d/yyyy"
  std::u16string timePattern;       // "h:mm:ss a"
  std::u16string dateTimePattern;   // shortDatePattern + " " + timePattern
  std::u16string amDesignator;      // "AM"
  std::u16string pmDesignator;      // "PM"
  std::u16string trueText;          // "True", de "Wahr"
  std::u16string falseText;         // "False", de "Falsch"
  std::u16string monthNames[12];    // wide month names of the formatting context
  std::u16string monthAbbrevs[12];  // abbreviated month names
  DateOrder dateOrder = DateOrder::MDY;
};

// The formats of an LCID; NULL for an invalid LCID. The result stays valid for the life of
// the process (a later change of the user's default locale gives other objects).
QX_PLATFORM_API const LocaleFormats* GetLocaleFormats(LCID lcid);

}  // namespace qx
