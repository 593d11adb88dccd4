// The password scrambler: the marked form and its buffer protocol, the two older forms, the
// settings that can replace the built-in table, and passwords as document elements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/passwordscrambler.h"
#include "test_persistdom_support.h"

using namespace _xml_util;
using persistdom_test::CScriptedContext;
using persistdom_test::Narrow;
using persistdom_test::Raised;
using persistdom_test::Text;
using persistdom_test::XmlDoc;

namespace {

// Runs the two-call protocol. The first call, with a null buffer, must return false and leave the
// room needed in size; the second fills a buffer of that size and sets size to the characters
// written. The result is cut to that second value, which is smaller than the buffer.
std::string Encrypt(const std::string& password, const ScrambleSettings& settings = ScrambleSettings::Defaults()) {
  size_t size = 0;
  EXPECT_FALSE(EncryptPasswordDB(password.data(), password.size(), nullptr, &size, settings));
  std::vector<char> buffer(size, 0);
  EXPECT_TRUE(EncryptPasswordDB(password.data(), password.size(), buffer.data(), &size, settings));
  return std::string(buffer.data(), size);
}

// Decrypts with a buffer of the size the first call asks for; "<fail>" when that fails.
std::string Decrypt(const std::string& text, const ScrambleSettings& settings = ScrambleSettings::Defaults()) {
  size_t size = 0;
  // Success on the sizing call means there is nothing to write, so the result is empty and no
  // second call is made.
  if (DecryptPasswordDB(text.data(), text.size(), nullptr, &size, settings)) return std::string();
  std::vector<char> buffer(size, 0);
  if (!DecryptPasswordDB(text.data(), text.size(), buffer.data(), &size, settings)) return "<fail>";
  return std::string(buffer.data(), size);
}

TEST(PasswordScrambler, MarkedFormHasTheLengthOfItsGroupsAndOnlyCharactersFromZeroToLowerO) {
  // Twelve lengths take the grouping through four full turns, so passwords that end one, two and
  // three bytes into a group are each met several times.
  for (size_t n = 1; n <= 12; ++n) {
    const std::string password(n, 'p');
    const std::string marked = Encrypt(password);
    // Each started group of three bytes gives four characters after five leading ones. For n = 4,
    // (4 + 2) / 3 is 2 groups, so 5 + 8 = 13.
    EXPECT_EQ(marked.size(), 5 + 4 * ((n + 2) / 3)) << n;
    ASSERT_FALSE(marked.empty());
    EXPECT_EQ(marked[0], 'z');
    for (size_t i = 1; i < marked.size(); ++i) {
      EXPECT_GE(marked[i], '0') << marked;
      EXPECT_LE(marked[i], 'o') << marked;
    }
    EXPECT_EQ(Decrypt(marked), password);
  }
  EXPECT_EQ(Encrypt("a").size(), 9u);
  EXPECT_EQ(Encrypt("abcd").size(), 13u);
}

TEST(PasswordScrambler, TheSameBytesScrambleDifferentlyAtEachPosition) {
  const std::string marked = Encrypt(std::string(30, 'x'));
  // Drops the five leading characters, which leaves ten groups of four for the 30 equal bytes.
  // Without a position-dependent step these ten groups would be identical.
  std::string groups = marked.substr(5);
  bool differ = false;
  for (size_t g = 4; g + 4 <= groups.size(); g += 4) differ = differ || groups.compare(g, 4, groups, 0, 4) != 0;
  EXPECT_TRUE(differ) << "repeated characters do not give repeated groups: " << marked;
}

TEST(PasswordScrambler, EncryptTellsTheRoomItNeedsAndRefusesTooLongPasswords) {
  char buffer[64];
  size_t size = sizeof buffer;
  // The preset character shows that the call itself writes the ending zero for an empty password.
  // That case succeeds with size 0 and has no mark or header.
  buffer[0] = 'x';
  EXPECT_TRUE(EncryptPasswordDB("", 0, buffer, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], 0);

  const std::string password = "seven77";
  // The room asked for is larger than the text written. Seven bytes make 3 groups, so 12 + 8 = 20
  // is demanded, while 5 + 12 = 17 characters and an ending zero are stored. A buffer of 19 is
  // refused although the result would fit.
  const size_t need = 4 * ((password.size() + 2) / 3) + 8;
  size = need - 1;
  EXPECT_FALSE(EncryptPasswordDB(password.data(), password.size(), buffer, &size));
  EXPECT_EQ(size, need);
  size = need;
  EXPECT_TRUE(EncryptPasswordDB(password.data(), password.size(), buffer, &size));
  EXPECT_EQ(size, 5 + 4 * ((password.size() + 2) / 3));
  EXPECT_EQ(buffer[size], 0);

  size = sizeof buffer;
  // The length claimed is far beyond the 64-byte buffer, so the refusal has to come before any
  // password byte is read. Size 0, unlike the count given for a small buffer, says that no room
  // would be enough.
  EXPECT_FALSE(EncryptPasswordDB(buffer, kMaxPasswordBytes + 1, buffer, &size)) << "the header holds 3 bytes";
  EXPECT_EQ(size, 0u);
}

TEST(PasswordScrambler, TheLongestPasswordFitsTheHeader) {
  const std::string password(kMaxPasswordBytes, 'q');
  const std::string marked = Encrypt(password);
  // No rounding up is needed because the limit is a multiple of three: 16,777,215 / 3 = 5,592,405
  // groups, which gives 22,369,625 characters in all.
  EXPECT_EQ(marked.size(), 5 + 4 * (kMaxPasswordBytes / 3));
  EXPECT_EQ(Decrypt(marked), password);
}

TEST(PasswordScrambler, DecryptReadsTheMarkedTheUnmarkedAndTheOldestForm) {
  // The space and the two bytes of the accented letter lie outside the characters of the packed
  // form. The plain password can therefore only be read as the oldest form, which the steps below
  // depend on.
  const std::string password = "s3cr\xC3\xA9t pass";
  // The unmarked form: the packed bytes scrambled with the old version, without the "z".
  ScrambleSettings old = ScrambleSettings::Defaults();
  // Unmarked texts are read with the old version, so Encrypt has to be made to write with it.
  // Making the two versions equal does that without touching the table.
  old.currentVersion = old.oldVersion;
  // Only the "z" goes; the rest of the header stays, as the unmarked form has it too.
  const std::string unmarked = Encrypt(password, old).substr(1);
  // The oldest form: the bytes themselves, scrambled with the old version. Scrambling is its
  // own inverse, so reading the password as the oldest form gives that text.
  const std::string oldest = Decrypt(password);
  // The oldest form has no header and no groups, so its length equals the password's. The next
  // check makes sure that something was scrambled at all.
  ASSERT_EQ(oldest.size(), password.size());
  ASSERT_NE(oldest, password);

  // Decrypt is not told which form it gets; the text alone decides. These three calls take the
  // same settings and must each arrive at the same password.
  EXPECT_EQ(Decrypt(Encrypt(password)), password);
  EXPECT_EQ(Decrypt(unmarked), password);
  EXPECT_EQ(Decrypt(oldest), password);
  EXPECT_NE(Decrypt(Encrypt(password, old)), password) << "a marked text is read with the current version";
}

TEST(PasswordScrambler, AMarkedTextOfTheWrongLengthIsReadAsAnOlderFormNotRefused) {
  const std::string marked = Encrypt("password");
  // Eight bytes give 17 characters. Adding "0000" makes 21, which is a proper length for four
  // groups with permitted characters, so only the length held in the header can give it away. The
  // second text breaks a group, and the third also adds a character above "o".
  for (const std::string& text : {marked + "0000", marked.substr(0, marked.size() - 1), marked + "\x7F"}) {
    const std::string read = Decrypt(text);
    EXPECT_EQ(read.size(), text.size()) << "read as the oldest form: " << text;
    // Holds because the scrambled bytes are again read as the oldest form, where scrambling twice
    // gives back the start.
    EXPECT_EQ(Decrypt(read), text) << "and that form is the text's own bytes scrambled";
  }
}

TEST(PasswordScrambler, DecryptTellsTheRoomItNeedsForEachForm) {
  const std::string marked = Encrypt("abcdefg");  // 7 bytes: 7 + 3 needed
  size_t size = 4;
  char buffer[32];
  // A buffer that is too small is not an error of its own: the call returns false and replaces
  // size with the room needed, 10 for this text. After success size is the real length, 7.
  EXPECT_FALSE(DecryptPasswordDB(marked.data(), marked.size(), buffer, &size));
  EXPECT_EQ(size, 10u);
  size = 10;
  EXPECT_TRUE(DecryptPasswordDB(marked.data(), marked.size(), buffer, &size));
  EXPECT_EQ(std::string(buffer, size), "abcdefg");

  const std::string plain = "never scrambled";
  size = 3;
  // The oldest form needs no spare room: one byte out for each byte in, here 15.
  EXPECT_FALSE(DecryptPasswordDB(plain.data(), plain.size(), buffer, &size));
  EXPECT_EQ(size, plain.size());
  size = 0;
  // Empty text succeeds even with no room, because nothing has to be stored.
  EXPECT_TRUE(DecryptPasswordDB("", 0, buffer, &size));
  EXPECT_EQ(size, 0u);
}

TEST(PasswordScrambler, TextsConvertToUtf8AndBackWithoutLosingAnyUnit) {
  // Lengths are passed where a text holds a zero or a lone surrogate. Built from the pointer
  // alone, the last text would end after four units at its inner zero. Lone surrogates have no
  // valid UTF-8 form, yet they must come back unchanged.
  const std::u16string texts[] = {
      u"plain",
      u"\u00E9l\u00E8ve \u4E2D\u6587 \u0416",
      u"emoji \U0001F600 end",
      std::u16string(u"lone \xD800 high", 12),
      std::u16string(u"lone \xDC01 low", 11),
      std::u16string(u"\xDBFF", 1),
      std::u16string(u"nul \0 inside", 12),
  };
  for (const std::u16string& text : texts) {
    EXPECT_EQ(BytesToPassword(PasswordToBytes(text)), text);
  }
  EXPECT_EQ(PasswordToBytes(u"\u00E9"), "\xC3\xA9");
  // 0xFF never starts a UTF-8 sequence and 0xC3 lacks its second byte. Each bad byte gives one
  // replacement character.
  EXPECT_EQ(BytesToPassword("\xFF\xC3"), std::u16string(u"\xFFFD\xFFFD")) << "bytes that are not UTF-8";
  // Decoded loosely these two bytes would give "/". They must count as two bad bytes instead,
  // since a character has only one valid encoding.
  EXPECT_EQ(BytesToPassword("\xC0\xAF"), std::u16string(u"\xFFFD\xFFFD")) << "an overlong form";
}

// ---------------------------------------------------------------------------------------------
// Settings

std::string HexTable(uint8_t start) {
  // Builds 128 bytes as 256 hex digits with a space after every 16 bytes, so Parse must skip
  // spaces inside a table. Byte i is start + 7 * i, cut to eight bits: HexTable(3) begins 03 0a
  // 11.
  std::string hex;
  const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 128; ++i) {
    const uint8_t b = static_cast<uint8_t>(start + i * 7);
    hex += digits[b >> 4];
    hex += digits[b & 15];
    if (i % 16 == 15) hex += ' ';
  }
  return hex;
}

TEST(PasswordScramblerSettings, AValidTextReplacesTheTableAndParameters) {
  // The text mixes a comment, an empty line, a leading space, a carriage return and equals signs
  // with and without spaces, all of which must be accepted. The old version 9 lies below the
  // threshold 10 and the current version 11 above it, as the settings require.
  const std::string text = "# custom table\n\n table = " + HexTable(3) +
                           "\nblock-length = 5\r\nblock-step=9\nstart-offset = 1\nthreshold = 10\nshift = 64\n"
                           "current-version = 11\nold-version = 9\n";
  ScrambleSettings custom;
  ASSERT_TRUE(ScrambleSettings::Parse(text, custom));
  // Entry 1 is 3 + 7 = 10, so the digits were paired and placed in the right order.
  EXPECT_EQ(custom.table[1], 10);
  EXPECT_EQ(custom.blockLength, 5u);
  EXPECT_EQ(custom.shift, 64u);
  EXPECT_EQ(custom.currentVersion, 11u);

  const std::string password = "shared secret";
  const std::string marked = Encrypt(password, custom);
  EXPECT_NE(marked, Encrypt(password));
  EXPECT_EQ(Decrypt(marked, custom), password);
  EXPECT_NE(Decrypt(marked), password) << "readers need the writers' table";

  ScrambleSettings partial;
  ASSERT_TRUE(ScrambleSettings::Parse("shift = 3\n", partial));
  EXPECT_EQ(partial.table, ScrambleSettings::Defaults().table) << "names left out keep their values";
  EXPECT_EQ(partial.shift, 3u);
}

TEST(PasswordScramblerSettings, InvalidTextsAreRefused) {
  // A table needs exactly 256 digits. The first case keeps 254 characters, of which seven are
  // spaces, so 247 digits remain; the second has 129 bytes; the third holds a letter that is no
  // hex digit. The largest shift shown, 2147483648, is one more than a signed 32-bit number holds.
  const std::string cases[] = {
      "table = " + HexTable(0).substr(0, 254),
      "table = " + HexTable(0) + "00",
      "table = " + HexTable(0).replace(4, 1, "g"),
      "block-length = 0",
      "threshold = 100",  // the current version lies below it
      "old-version = 8",  // the old version lies on the shifting side
      "shift = -1",
      "shift = 2147483648",
      "shift",
      "colour = blue",
  };
  for (const std::string& text : cases) {
    ScrambleSettings settings;
    // The preset 99 shows that a refusal resets the settings. If Parse merely left them alone, a
    // caller could go on with a mix of old and new values.
    settings.shift = 99;
    EXPECT_FALSE(ScrambleSettings::Parse(text, settings)) << text;
    EXPECT_EQ(settings.shift, ScrambleSettings::Defaults().shift) << "the defaults after a refusal";
  }
}

// Gives each test its own folder for the table file and removes the environment variable
// afterwards, so that no later test in the process scrambles with a custom table.
class ScrambleSettingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array, not
    // a pointer to a literal.
    char dir[] = "/tmp/quodex-scramble-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    path_ = folder_ + "/table.txt";
  }
  void TearDown() override {
    unsetenv("QUODEX_PASSWORD_SCRAMBLE_TABLE");
    // The file goes first because rmdir removes only empty folders. A test that wrote no file
    // makes this call fail, which is ignored.
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  void Write(const std::string& text) {
    // Opening truncates the file, so a second call replaces the first text. The stream closes on
    // return, and the text is on disk before the settings are read.
    std::ofstream out(path_);
    out << text;
  }
  std::string folder_;
  std::string path_;
};

TEST_F(ScrambleSettingFile, TheSettingNamesTheFileThatReplacesTheDefaults) {
  ScrambleSettings storage;
  // A value inherited from the shell that runs the tests would otherwise decide what the next call
  // returns.
  ASSERT_EQ(unsetenv("QUODEX_PASSWORD_SCRAMBLE_TABLE"), 0);
  ASSERT_NE(ScrambleSettings::FromEnvironment(storage), nullptr);
  EXPECT_EQ(storage.table, ScrambleSettings::Defaults().table);

  Write("table = " + HexTable(17) + "\n");
  setenv("QUODEX_PASSWORD_SCRAMBLE_TABLE", path_.c_str(), 1);
  // The variable and the file are looked at again on each call: the same storage gives the
  // defaults, then this table, then a refusal once the file is overwritten.
  const ScrambleSettings* read = ScrambleSettings::FromEnvironment(storage);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->table[0], 17);

  Write("table = short\n");
  EXPECT_EQ(ScrambleSettings::FromEnvironment(storage), nullptr) << "an invalid file is refused, not ignored";
  setenv("QUODEX_PASSWORD_SCRAMBLE_TABLE", (folder_ + "/missing").c_str(), 1);
  // A missing file also gives null rather than the built-in table. Otherwise a mistyped path would
  // lead to passwords that readers with the intended table cannot read.
  EXPECT_EQ(ScrambleSettings::FromEnvironment(storage), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Passwords as elements

TEST(PasswordElements, PasswordsRoundTripThroughDocumentsWhateverTheirCharacters) {
  // The scrambled text can itself contain "<" and ">", which lie between "0" and "o", so the round
  // trip also depends on the document escaping element text.
  const std::u16string passwords[] = {
      u"x",
      u"secret",
      u"p\u00E4ssw\u00F6rd \u20AC",
      u"\u5BC6\u7801\U0001F511",
      std::u16string(1000, u'\u00FF'),
      std::u16string(u"lone \xDC00", 6),
      u"<&>\"' \t\r\n",
  };
  XmlDoc d = XmlDoc::New();
  for (size_t i = 0; i < std::size(passwords); ++i) {
    CComBSTR password(static_cast<int>(passwords[i].size()), passwords[i].data());
    // Gives the names Pa, Pb and so on, one child for each password. The reading loop has to build
    // them the same way.
    const std::u16string name = u"P" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    WriteEncryptedString(d.root, name.c_str(), password, nullptr);
  }
  XmlDoc back = d.Reparse();
  for (size_t i = 0; i < std::size(passwords); ++i) {
    const std::u16string name = u"P" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    CComPtr<IXMLDOMElement> element = back.Child(name.c_str());
    EXPECT_EQ(XmlDoc::Attribute(element, u"EncrAlgo"), u"KP8-EncryptPasswordDB");
    CComBSTR text;
    element->get_text(&text);
    EXPECT_EQ(text.Length() > 0 ? text[0] : 0, u'z');
    // Looks for the first three units, or fewer in a shorter password. Even the single "x" is a
    // fair test: it lies above "o" and is not the mark, so a marked text cannot contain it.
    EXPECT_EQ(Text(text).find(passwords[i].substr(0, 3)), std::u16string::npos) << "not in clear";
    BSTR read = nullptr;
    ReadEncryptedString(back.root, name.c_str(), &read);
    EXPECT_EQ(Text(read), passwords[i]) << Narrow(name.c_str());
    // The string read belongs to the caller, which must free it.
    SysFreeString(read);
  }
}

TEST(PasswordElements, NullAndEmptyPasswordsAndMarkingEdgeCases) {
  CScriptedContext* scripted = nullptr;
  // The skip flag matters only for a null password. With it no element appears, without a context
  // an element with the attribute is written, and an empty password is written in spite of the
  // flag.
  CComPtr<ISPersistXmlContext> skipEmpty = CScriptedContext::Make(&scripted, kContextSkipEmpty);
  XmlDoc d = XmlDoc::New();
  CComBSTR empty(u"");
  WriteEncryptedString(d.root, u"NullSkipped", nullptr, skipEmpty);
  WriteEncryptedString(d.root, u"Null", nullptr, nullptr);
  WriteEncryptedString(d.root, u"Empty", empty, skipEmpty);
  EXPECT_EQ(d.Child(u"NullSkipped"), nullptr);
  ASSERT_NE(d.Child(u"Null"), nullptr);
  EXPECT_EQ(XmlDoc::Attribute(d.Child(u"Null"), u"EncrAlgo"), u"KP8-EncryptPasswordDB");
  EXPECT_FALSE(XmlDoc::HasAttribute(d.Child(u"Null"), u"xsi:nil"));
  ASSERT_NE(d.Child(u"Empty"), nullptr) << "an empty password is written";
  EXPECT_EQ(XmlDoc::ChildCount(d.Child(u"Empty")), 0);

  XmlDoc back = d.Reparse();
  // The old text shows that the reader sets the result in every case, even when the element is
  // missing; a caller must not mistake a former value for the password.
  BSTR read = SysAllocString(u"stale");
  ReadEncryptedString(back.root, u"Null", &read);
  EXPECT_EQ(read, nullptr);
  read = SysAllocString(u"stale");
  ReadEncryptedString(back.root, u"Empty", &read);
  EXPECT_EQ(read, nullptr);
  read = SysAllocString(u"stale");
  ReadEncryptedString(back.root, u"Missing", &read);
  EXPECT_EQ(read, nullptr);

  // The attribute is not consulted: a text without it reads the same.
  CComBSTR marked;
  ASSERT_EQ(ScramblePassword(u"pw", 2, &marked), S_OK);
  XmlDoc bare = XmlDoc::Parse(u"<R><P>" + Text(marked) + u"</P><Q EncrAlgo=\"KP8-EncryptPasswordDB\"/></R>");
  ReadEncryptedString(bare.root, u"P", &read);
  EXPECT_EQ(Text(read), u"pw");
  SysFreeString(read);
  read = nullptr;
  // The reverse case: the attribute without any text gives null.
  ReadEncryptedString(bare.root, u"Q", &read);
  EXPECT_EQ(read, nullptr);
}

TEST(PasswordElements, ATextThatWasNeverScrambledReadsAsDifferentCharactersNotAnError) {
  XmlDoc d = XmlDoc::Parse(u"<R><P>plain text</P></R>");
  BSTR read = nullptr;
  // The space rules out the packed form, so the text is taken as the oldest one, where any bytes
  // are acceptable. The reader cannot tell that it was never scrambled.
  ReadEncryptedString(d.root, u"P", &read);
  ASSERT_NE(read, nullptr);
  EXPECT_NE(Text(read), u"plain text");
  SysFreeString(read);
}

TEST(PasswordElements, APasswordLongerThanTheHeaderHoldsIsRefused) {
  // 5,592,406 characters of three UTF-8 bytes each: one byte more than the header holds.
  const size_t count = kMaxPasswordBytes / 3 + 1;
  std::u16string text(count, u'\u4E2D');
  CComBSTR password(static_cast<int>(text.size()), text.data());
  CComBSTR marked;
  EXPECT_EQ(ScramblePassword(password, password.Length(), &marked), PASSWORD_E_TOO_LONG);
  EXPECT_EQ(marked.m_str, nullptr);
  XmlDoc d = XmlDoc::New();
  // ScramblePassword reports the limit as a result code, while the element writer raises it. The
  // exception is caught here by hand because its description is checked as well as its code.
  try {
    WriteEncryptedString(d.root, u"P", password, nullptr);
    ADD_FAILURE() << "nothing raised";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), PASSWORD_E_TOO_LONG);
    EXPECT_NE(Text(e.Description()).find(u"16,777,215"), std::u16string::npos);
  }
  // An element left behind would later read as a missing password and hide the failure.
  EXPECT_EQ(d.Child(u"P"), nullptr) << "nothing is left in the document";
}

}  // namespace
