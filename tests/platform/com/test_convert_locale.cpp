// Locales: LCIDs to ICU locales, the user's default locale from the environment, and the
// platform's forms of ICU's patterns.
#include "test_convert_util.h"

using namespace convert_test;

namespace {

// Both forms of "no particular country", 0 and 0x7F, count as valid LCIDs as well as neutral ones,
// so validity and neutrality must be asked separately. An id such as 0x1234 is neither mapped nor
// replaced by the root locale.
TEST(ConvertLocale, LcidsMapToIcuLocales) {
  struct Case {
    LCID lcid;
    const char* name;
  } cases[] = {{1033, "en_US"}, {2057, "en_GB"}, {1031, "de_DE"}, {0x040C, "fr_FR"}, {0, "root"}, {0x7F, "root"}};
  for (const Case& c : cases) {
    EXPECT_EQ(qx::IcuLocaleNameFromLcid(c.lcid), c.name) << c.lcid;
    EXPECT_TRUE(qx::IsValidLcid(c.lcid)) << c.lcid;
  }
  EXPECT_TRUE(qx::IsNeutralLcid(0));
  EXPECT_TRUE(qx::IsNeutralLcid(LOCALE_INVARIANT));
  EXPECT_FALSE(qx::IsNeutralLcid(1033));
  EXPECT_FALSE(qx::IsValidLcid(0x1234));
  // The result for an unknown LCID is a null pointer, not the root locale's formats, so callers
  // have to test it before reading a pattern.
  EXPECT_EQ(qx::GetLocaleFormats(0x1234), nullptr);
  EXPECT_EQ(qx::LcidFromLocaleName("de-DE"), 1031u);
  EXPECT_EQ(qx::LcidFromLocaleName("de"), 1031u);  // the likely country
  EXPECT_EQ(qx::LcidFromLocaleName("en_GB.UTF-8"), 2057u);
  // An unknown name gives 0, which is also the LCID that maps to "root", so the number alone does
  // not tell the two apart.
  EXPECT_EQ(qx::LcidFromLocaleName("xx_YY"), 0u);
}

// The user's default follows the environment as POSIX programs read it, unless pinned.
class UserDefaultLocale : public ::testing::Test {
 protected:
  // A null value removes the variable for the test, and the destructor puts the old one back, so
  // the tests below can call setenv freely. TearDown runs before these members are destroyed; a
  // reset that read the environment at once would therefore still see the test's values.
  ScopedEnv quodex_{"QUODEX_USER_LOCALE", nullptr};
  ScopedEnv all_{"LC_ALL", nullptr};
  ScopedEnv messages_{"LC_MESSAGES", nullptr};
  ScopedEnv lang_{"LANG", nullptr};
  void TearDown() override { qx::SetUserDefaultLocaleName(nullptr); }
  // The default is remembered between calls, so a setenv alone would not show. Every step that
  // changes a variable has to go through here to see its effect.
  static LCID Reread() {
    qx::SetUserDefaultLocaleName(nullptr);  // forget what was read before
    return GetUserDefaultLCID();
  }
};

// The variables pile up: no step removes an earlier one, so each new answer proves that the later
// variable outranks those already set. Reordering the steps would lose that proof.
TEST_F(UserDefaultLocale, ComesFromTheEnvironmentInPosixOrder) {
  EXPECT_EQ(Reread(), 1033u) << "nothing set: en_US";
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(Reread(), 1031u);
  setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  EXPECT_EQ(Reread(), 0x040Cu) << "LC_MESSAGES before LANG";
  // The codeset and the modifier after the name do not matter to the lookup: "en_GB.UTF-8@euro"
  // gives 2057 just as "en_GB" does.
  setenv("LC_ALL", "en_GB.UTF-8@euro", 1);
  EXPECT_EQ(Reread(), 2057u) << "LC_ALL before LC_MESSAGES";
  setenv("QUODEX_USER_LOCALE", "de_AT", 1);
  EXPECT_EQ(Reread(), 0x0C07u) << "the setting before everything";
  setenv("QUODEX_USER_LOCALE", "C", 1);
  EXPECT_EQ(Reread(), 1033u) << "C is en_US";
  setenv("QUODEX_USER_LOCALE", "C.UTF-8", 1);
  EXPECT_EQ(Reread(), 1033u);
  setenv("QUODEX_USER_LOCALE", "POSIX", 1);
  EXPECT_EQ(Reread(), 1033u);
  // LC_ALL still holds en_GB here, so 2057 shows that the search went on to the next variable;
  // treating the empty text like "C" would give 1033.
  setenv("QUODEX_USER_LOCALE", "", 1);
  EXPECT_EQ(Reread(), 2057u) << "an empty setting counts as none";
  EXPECT_EQ(qx::ResolveLcid(LOCALE_SYSTEM_DEFAULT), 2057u) << "the system default follows the same settings";
}

TEST_F(UserDefaultLocale, PinningOverridesTheEnvironment) {
  setenv("LANG", "de_DE.UTF-8", 1);
  qx::SetUserDefaultLocaleName("en_GB");
  EXPECT_EQ(GetUserDefaultLCID(), 2057u);
  EXPECT_EQ(qx::ResolveLcid(LOCALE_USER_DEFAULT), 2057u);
  EXPECT_EQ(qx::IcuLocaleNameFromLcid(LOCALE_USER_DEFAULT), "en_GB");
  EXPECT_EQ(qx::GetLocaleFormats(LOCALE_USER_DEFAULT)->shortDatePattern, u"dd/MM/yyyy");
  qx::SetUserDefaultLocaleName("de");
  EXPECT_EQ(GetUserDefaultLCID(), 1031u);
  // The default locale is what the conversions with 1024 use.
  Bstr b;
  ASSERT_EQ(VarBstrFromR8(1.5, LOCALE_USER_DEFAULT, 0, &b), S_OK);
  EXPECT_EQ(b.u8(), "1,5");
  qx::SetUserDefaultLocaleName(nullptr);
  EXPECT_EQ(GetUserDefaultLCID(), 1031u) << "back to LANG";
}

// ICU's patterns in the platform's form: four-digit years, seconds, plain spaces, no comma.
TEST(ConvertLocale, PatternsTakeThePlatformsForm) {
  struct Case {
    LCID lcid;
    const char16_t* date;
    const char16_t* time;
    const char16_t* decimal;
    const char16_t* group;
    const char16_t* trueText;
  } cases[] = {
      {1033, u"M/d/yyyy", u"h:mm:ss a", u".", u",", u"True"},
      {2057, u"dd/MM/yyyy", u"HH:mm:ss", u".", u",", u"True"},
      {1031, u"dd.MM.yyyy", u"HH:mm:ss", u",", u".", u"Wahr"},
      {0, u"MM/dd/yyyy", u"HH:mm:ss", u".", u",", u"True"},
  };
  for (const Case& c : cases) {
    const qx::LocaleFormats* f = qx::GetLocaleFormats(c.lcid);
    // Stops the test on a null result, since the checks below read through the pointer.
    ASSERT_NE(f, nullptr) << c.lcid;
    EXPECT_EQ(U8(f->shortDatePattern), U8(c.date)) << c.lcid;
    EXPECT_EQ(U8(f->timePattern), U8(c.time)) << c.lcid;
    EXPECT_EQ(U8(f->dateTimePattern), U8(std::u16string(c.date) + u" " + c.time)) << c.lcid;
    EXPECT_EQ(U8(f->decimalSeparator), U8(c.decimal)) << c.lcid;
    EXPECT_EQ(U8(f->groupSeparator), U8(c.group)) << c.lcid;
    EXPECT_EQ(U8(f->trueText), U8(c.trueText)) << c.lcid;
    EXPECT_EQ(f->amDesignator, u"AM") << c.lcid;
  }
  EXPECT_EQ(qx::GetLocaleFormats(1033)->dateOrder, qx::DateOrder::MDY);
  EXPECT_EQ(qx::GetLocaleFormats(1031)->dateOrder, qx::DateOrder::DMY);
  EXPECT_EQ(qx::GetLocaleFormats(1031)->monthNames[2], u"M\u00E4rz");
  EXPECT_EQ(qx::GetLocaleFormats(0x4009)->grouping, 32u) << "en-IN groups 3;2";
  // A sort variant of a locale has its locale's formats.
  EXPECT_EQ(qx::GetLocaleFormats(0x10407), qx::GetLocaleFormats(1031));
}

}  // namespace
