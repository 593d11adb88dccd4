// LCIDs, ICU locales and the locale texts of the platform's conversions.
#include "com/locale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uloc.h>

#include <atomic>
#include <cstdlib>
#include <unordered_map>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "com/oleauto.h"

namespace qx {
namespace {

// Turns LCIDs into ICU locale names and those names into the separators, patterns and words that
// conversions use. A lookup first resolves the LCID to a name, taking the user's default from a
// pinned name or the environment, then finds or builds one shared entry per name under g_mutex.
// Entries are never erased, so each thread can keep raw pointers to them without locking. Changing
// the default locale raises a generation number, which makes the per-thread pointers for default
// LCIDs count as stale.
constexpr LCID kEnUs = 0x0409;

// Guards the two user-name optionals and g_formats. It is not recursive, so code holding it must
// call UserNameLocked and not UserDefaultLocaleName, which would lock it again.
std::mutex g_mutex;
std::atomic<unsigned> g_generation{1};  // changes with the user's default locale
std::optional<std::string> g_pinnedUser;    // set by SetUserDefaultLocaleName
std::optional<std::string> g_cachedUser;    // resolved from the environment
std::map<std::string, std::unique_ptr<LocaleFormats>> g_formats;  // by ICU name; never erased

// "de_DE.UTF-8@euro" -> "de_DE"; "de-DE" -> "de_DE"; "C"/"POSIX"/"" -> "".
std::string CleanPosixName(const char* raw) {
  std::string s = raw ? raw : "";
  size_t cut = s.find_first_of(".@");
  if (cut != std::string::npos) s.resize(cut);
  for (char& c : s)
    if (c == '-') c = '_';
  // Tested after the codeset is cut, so "C.UTF-8" also ends up empty.
  if (s == "C" || s == "POSIX") s.clear();
  return s;
}

// The ICU name with a country: "de" -> "de_DE"; "" stays "".
std::string CanonicalIcuName(const std::string& name) {
  if (name.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  char canon[ULOC_FULLNAME_CAPACITY];
  uloc_canonicalize(name.c_str(), canon, sizeof canon, &err);
  if (U_FAILURE(err)) return {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  // ICU calls return at once when err already holds a failure, so it is reset before each one.
  err = U_ZERO_ERROR;
  uloc_getCountry(canon, country, sizeof country, &err);
  // A name that already has a country is kept as canonicalized, script included. Only one without
  // goes through the likely subtags: "de" becomes "de_Latn_DE", from which language and country
  // give "de_DE".
  if (country[0] != 0) return canon;
  char likely[ULOC_FULLNAME_CAPACITY];
  err = U_ZERO_ERROR;
  uloc_addLikelySubtags(canon, likely, sizeof likely, &err);
  if (U_FAILURE(err)) return canon;
  char lang[ULOC_LANG_CAPACITY] = {};
  err = U_ZERO_ERROR;
  uloc_getLanguage(likely, lang, sizeof lang, &err);
  err = U_ZERO_ERROR;
  uloc_getCountry(likely, country, sizeof country, &err);
  if (lang[0] == 0 || country[0] == 0) return canon;
  return std::string(lang) + "_" + country;
}

std::string UserNameFromEnvironment() {
  const char* vars[] = {"QUODEX_USER_LOCALE", "LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* v : vars) {
    const char* value = std::getenv(v);
    // The first variable that is set and not empty decides. If its name is unusable the answer is
    // en_US, and later variables are not tried: LC_ALL=C with LANG=de_DE gives en_US.
    if (value && *value) {
      std::string name = CanonicalIcuName(CleanPosixName(value));
      if (name.empty() || uloc_getLCID(name.c_str()) == 0) return "en_US";
      return name;
    }
  }
  return "en_US";
}

// Call with g_mutex held. A pinned name wins; otherwise the environment is read once and kept
// until SetUserDefaultLocaleName clears it.
std::string UserNameLocked() {
  if (g_pinnedUser) return *g_pinnedUser;
  if (!g_cachedUser) g_cachedUser = UserNameFromEnvironment();
  return *g_cachedUser;
}

bool IsDefaultLangId(LCID lcid) {
  // Only the low 16 bits count, so a sort order in the upper half does not hide a default: 0x10400
  // matches like 0x400.
  LANGID lang = static_cast<LANGID>(lcid & 0xFFFF);
  return lang == 0x0400 || lang == 0x0800 || lang == 0x0C00 || lang == 0x1400;
}

// The ICU name of an explicit LCID; "" when ICU does not know it.
std::string IcuNameOfLcid(LCID lcid) {
  char buf[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = uloc_getLocaleForLCID(lcid, buf, sizeof buf, &err);
  if (U_FAILURE(err) || n <= 0) return {};
  std::string name(buf, static_cast<size_t>(n));
  // ICU's root is treated as unknown here, since the neutral LCIDs are handled before this call
  // and any other value must name a real locale.
  if (name == "root") return {};
  return name;
}

std::u16string ToU16(const icu::UnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// Narrow and ordinary no-break spaces become plain spaces, as the platform writes them.
std::u16string PlainSpaces(std::u16string s) {
  for (char16_t& c : s)
    if (c == 0x202F || c == 0x00A0) c = u' ';
  return s;
}

// Every run of 'y' outside quotes becomes "yyyy".
std::u16string FourDigitYears(const std::u16string& p) {
  std::u16string out;
  bool quoted = false;
  for (size_t i = 0; i < p.size();) {
    char16_t c = p[i];
    if (c == u'\'') {
      // A doubled quote '' flips the flag twice and so leaves the state as it was.
      quoted = !quoted;
      out += c;
      ++i;
    } else if (!quoted && c == u'y') {
      while (i < p.size() && p[i] == u'y') ++i;
      out += u"yyyy";
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

DateOrder OrderOf(const std::u16string& p) {
  // Compares where each letter first appears: "dd.MM.yyyy" has d at 0, M at 3 and y at 6, giving
  // DMY. Whatever matches neither test falls through to MDY.
  size_t d = p.find(u'd'), m = p.find(u'M'), y = p.find(u'y');
  if (y != std::u16string::npos && (y < m || m == std::u16string::npos) && (y < d || d == std::u16string::npos))
    return DateOrder::YMD;
  if (d != std::u16string::npos && m != std::u16string::npos && d < m) return DateOrder::DMY;
  return DateOrder::MDY;
}

struct BoolWords {
  const char* lang;
  const char16_t* t;
  const char16_t* f;
};
// The words of true and false the platform uses per language; English elsewhere.
constexpr BoolWords kBoolWords[] = {
    {"de", u"Wahr", u"Falsch"},      {"fr", u"Vrai", u"Faux"},       {"es", u"Verdadero", u"Falso"},
    {"it", u"Vero", u"Falso"},       {"nl", u"Waar", u"Onwaar"},     {"pt", u"Verdadeiro", u"Falso"},
    {"sv", u"Sant", u"Falskt"},      {"da", u"Sand", u"Falsk"},      {"nb", u"Sann", u"Usann"},
    {"fi", u"Tosi", u"Epätosi"},
};

// Uses fixed texts and no ICU data, so the neutral form does not vary with the ICU installed.
// Fields not set here, such as grouping 3, keep the struct's defaults.
std::unique_ptr<LocaleFormats> NeutralFormats() {
  auto f = std::make_unique<LocaleFormats>();
  f->lcid = 0;
  f->icuName = "root";
  f->decimalSeparator = u".";
  f->groupSeparator = u",";
  f->negativeSign = u"-";
  f->currencySymbol = u"\u00A4";
  f->shortDatePattern = u"MM/dd/yyyy";
  f->timePattern = u"HH:mm:ss";
  f->dateTimePattern = f->shortDatePattern + u" " + f->timePattern;
  f->amDesignator = u"AM";
  f->pmDesignator = u"PM";
  f->trueText = u"True";
  f->falseText = u"False";
  static const char16_t* const kMonths[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                              u"July",    u"August",   u"September", u"October", u"November", u"December"};
  for (int i = 0; i < 12; ++i) {
    f->monthNames[i] = kMonths[i];
    f->monthAbbrevs[i] = std::u16string(kMonths[i]).substr(0, 3);
  }
  f->dateOrder = DateOrder::MDY;
  return f;
}

// Never returns null: an ICU step that fails leaves a fallback or the struct's default in place.
std::unique_ptr<LocaleFormats> BuildFormats(const std::string& name) {
  icu::Locale loc(name.c_str());
  auto f = std::make_unique<LocaleFormats>();
  f->lcid = uloc_getLCID(name.c_str());
  f->icuName = name;

  UErrorCode err = U_ZERO_ERROR;
  icu::DecimalFormatSymbols sym(loc, err);
  if (U_SUCCESS(err)) {
    f->decimalSeparator = ToU16(sym.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    f->groupSeparator = ToU16(sym.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    f->currencySymbol = ToU16(sym.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
  }
  if (f->decimalSeparator.empty()) f->decimalSeparator = u".";
  if (f->groupSeparator.empty()) f->groupSeparator = u",";
  f->negativeSign = u"-";

  err = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(loc, err));
  if (U_SUCCESS(err) && nf) {
    if (auto* df = dynamic_cast<icu::DecimalFormat*>(nf.get())) {
      // Grouping sizes 3 and 2, as in 12,34,567, become 32; otherwise a primary size of 1 to 9 is
      // used directly and anything else leaves the default 3.
      int32_t primary = df->getGroupingSize();
      int32_t secondary = df->getSecondaryGroupingSize();
      if (primary == 3 && secondary == 2)
        f->grouping = 32;
      else if (primary > 0 && primary <= 9)
        f->grouping = static_cast<UINT>(primary);
    }
  }

  // Takes ownership of df and deletes it. A null df, or one that is not a SimpleDateFormat, yields
  // an empty pattern, which the fallbacks below replace.
  auto patternOf = [&](icu::DateFormat* df) {
    std::u16string p;
    if (auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(df)) {
      icu::UnicodeString u;
      sdf->toPattern(u);
      p = ToU16(u);
    }
    delete df;
    return p;
  };
  f->shortDatePattern = FourDigitYears(PlainSpaces(patternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc))));
  f->timePattern = PlainSpaces(patternOf(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc)));
  if (f->shortDatePattern.empty()) f->shortDatePattern = u"MM/dd/yyyy";
  if (f->timePattern.empty()) f->timePattern = u"HH:mm:ss";
  f->dateTimePattern = f->shortDatePattern + u" " + f->timePattern;
  f->dateOrder = OrderOf(f->shortDatePattern);

  err = U_ZERO_ERROR;
  icu::DateFormatSymbols dsym(loc, err);
  std::string lang = loc.getLanguage();
  if (U_SUCCESS(err)) {
    int32_t count = 0;
    const icu::UnicodeString* ampm = dsym.getAmPmStrings(count);
    if (count >= 2) {
      f->amDesignator = ToU16(ampm[0]);
      f->pmDesignator = ToU16(ampm[1]);
    }
    const icu::UnicodeString* months = dsym.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    for (int i = 0; i < 12 && i < count; ++i) f->monthNames[i] = ToU16(months[i]);
    months = dsym.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    for (int i = 0; i < 12 && i < count; ++i) {
      std::u16string a = ToU16(months[i]);
      if (!a.empty() && a.back() == u'.') a.pop_back();  // "März" / "janv." -> "janv"
      f->monthAbbrevs[i] = a;
    }
  }
  // English designators are upper case on the platform (ICU's en_GB has "am"/"pm").
  if (lang == "en" || f->amDesignator.empty()) {
    f->amDesignator = u"AM";
    f->pmDesignator = u"PM";
  }

  f->trueText = u"True";
  f->falseText = u"False";
  for (const BoolWords& w : kBoolWords) {
    // Matches on the language alone, so de_AT gets the German words too; a language not in the
    // table keeps True and False.
    if (lang == w.lang) {
      f->trueText = w.t;
      f->falseText = w.f;
    }
  }
  return f;
}

}  // namespace

void SetUserDefaultLocaleName(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Raised while the mutex is held: a thread that sees the new number and then asks for the
  // default name waits until the name has been changed.
  g_generation.fetch_add(1);
  // Dropped even when a name is being pinned, so that a later unpinning reads the environment
  // afresh.
  g_cachedUser.reset();
  if (name == nullptr) {
    g_pinnedUser.reset();
    return;
  }
  std::string n = CanonicalIcuName(CleanPosixName(name));
  if (n.empty() || uloc_getLCID(n.c_str()) == 0) n = "en_US";
  g_pinnedUser = n;
}

std::string UserDefaultLocaleName() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return UserNameLocked();
}

LCID LcidFromLocaleName(const char* name) {
  std::string n = CanonicalIcuName(CleanPosixName(name));
  if (n.empty()) return 0;
  return uloc_getLCID(n.c_str());
}

LCID ResolveLcid(LCID lcid) {
  if (IsDefaultLangId(lcid)) {
    LCID user = LcidFromLocaleName(UserDefaultLocaleName().c_str());
    return user != 0 ? user : kEnUs;
  }
  return lcid;
}

bool IsNeutralLcid(LCID lcid) {
  LCID r = ResolveLcid(lcid);
  return r == LOCALE_NEUTRAL || r == LOCALE_INVARIANT;
}

std::string IcuLocaleNameFromLcid(LCID lcid) {
  if (IsDefaultLangId(lcid)) return UserDefaultLocaleName();
  if (lcid == LOCALE_NEUTRAL || lcid == LOCALE_INVARIANT) return "root";
  return IcuNameOfLcid(lcid);
}

icu::Locale IcuLocaleFromLcid(LCID lcid) {
  std::string name = IcuLocaleNameFromLcid(lcid);
  if (name.empty()) {
    // A default-constructed icu::Locale is ICU's default locale, so it must be marked bogus to
    // tell callers that the LCID is invalid.
    icu::Locale bogus;
    bogus.setToBogus();
    return bogus;
  }
  if (name == "root") return icu::Locale::getRoot();
  return icu::Locale(name.c_str());
}

bool IsValidLcid(LCID lcid) { return !IcuLocaleNameFromLcid(lcid).empty(); }

unsigned LocaleGeneration() { return g_generation.load(std::memory_order_acquire); }

namespace {
const LocaleFormats* LookUpFormats(LCID lcid) {
  // Resolved before the lock is taken, because resolving a default LCID locks g_mutex itself.
  std::string name = IcuLocaleNameFromLcid(lcid);
  if (name.empty()) return nullptr;
  // Formats depend on the language and country only (sort orders and keywords do not count).
  if (name != "root") {
    // Drops keywords so that de_DE@collation=phonebook shares the entry of de_DE.
    size_t at = name.find('@');
    if (at != std::string::npos) name.resize(at);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_formats.find(name);
  if (it != g_formats.end()) return it->second.get();
  std::unique_ptr<LocaleFormats> f = name == "root" ? NeutralFormats() : BuildFormats(name);
  const LocaleFormats* result = f.get();
  g_formats.emplace(name, std::move(f));
  return result;
}
}  // namespace

const LocaleFormats* GetLocaleFormats(LCID lcid) {
  // Each thread remembers what it looked up; the entries of the default LCIDs hold while the
  // user's default locale stays the same.
  struct Entry {
    unsigned generation;
    const LocaleFormats* formats;
  };
  thread_local std::unordered_map<LCID, Entry> cache;
  // Read before the lookup. If the default changes in between, the entry carries the old number
  // and is looked up again next time; read afterwards, old formats could be stored under the new
  // number.
  const unsigned generation = LocaleGeneration();
  auto it = cache.find(lcid);
  // Explicit LCIDs ignore the generation, since what they map to does not depend on the user's
  // default.
  if (it != cache.end() && (it->second.generation == generation || !IsDefaultLangId(lcid))) return it->second.formats;
  const LocaleFormats* f = LookUpFormats(lcid);
  if (f) cache[lcid] = Entry{generation, f};
  return f;
}

}  // namespace qx

LCID GetUserDefaultLCID() { return qx::ResolveLcid(LOCALE_USER_DEFAULT); }
LCID GetSystemDefaultLCID() { return qx::ResolveLcid(LOCALE_SYSTEM_DEFAULT); }
LANGID GetUserDefaultLangID() { return static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFF); }
