// String collections: the module's table, language files in the folder, locale fallback, the
// thread's locale, and the table format.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "com/com.h"
#include "com/locale.h"
#include "support/sresmanager.h"

using VUDar400::SResCollectionPtr;
using VUDar400::SResManager;
using VUDar400::SStringTable;

namespace {

namespace fs = std::filesystem;

// One entry per line, with a tab between id and text. Entry 7 exists with an empty text, which
// lets the tests tell that apart from an id that is absent.
constexpr char kBaseTable[] =
    "# test table\n"
    "1\tOne\n"
    "2\tTwo\n"
    "3\tThree\n"
    "7\t\n";  // an empty text

char g_moduleA;  // stand-ins for loaded modules: only their addresses count
// The fixture registers no table for this one, so it serves as the module without resources.
char g_moduleB;

// Owns a fresh directory for the language files and removes it with all its contents at the end of
// its life.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer and the string
    // cannot be const.
    std::string pattern = (fs::temp_directory_path() / "qx-sres-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The overload with an error code does not throw for file system errors, which matters inside
    // a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void Write(const std::string& name, const std::string& content) const {
    // Binary mode keeps the bytes exactly as given. The temporary stream is closed at the end of
    // the statement, so the file is complete when the method returns.
    std::ofstream(fs::path(path_) / name, std::ios::binary) << content;
  }
  std::u16string Folder() const { return std::u16string(path_.begin(), path_.end()); }

 private:
  std::string path_;
};

// Gives each test an initialised manager, a base table for g_moduleA and a folder of partial
// language files. The gaps are deliberate: for 2055, id 1 comes from de-CH, id 2 from de and id 3
// from the base table, so every step of the fallback is exercised.
class SResManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, SResManager::Initialize());
    // The size leaves out the terminating zero, which is not part of the table. The text itself
    // has static storage, so it remains valid after this function returns.
    const ModuleResource resource{u"STRINGTABLE", 1, kBaseTable, sizeof kBaseTable - 1};
    ASSERT_EQ(S_OK, RegisterModuleResources(&g_moduleA, &resource, 1));
    folder_.Write("tbl.de.strings", "1\tEins\n2\tZwei\n");
    folder_.Write("tbl.de-CH.strings", "1\tEis\n");
    folder_.Write("tbl.fr.strings", "3\tTrois\n");
    // Fixes the user's default, so lookups with locale 0 or 1024 do not depend on the machine
    // running the tests.
    qx::SetUserDefaultLocaleName("en_US");
  }
  // Undoes SetUp in reverse order: locale, module table, then the manager.
  void TearDown() override {
    qx::SetUserDefaultLocaleName(nullptr);
    UnregisterModuleResources(&g_moduleA);
    SResManager::Terminate();
  }
  // Name, folder and module together select a collection, so repeated calls within a test ask for
  // the same one.
  SResCollectionPtr Open() { return SResManager::GetCollection(u"tbl", folder_.Folder(), &g_moduleA); }

  // As a member it outlives TearDown, so the files exist for as long as the manager is in use.
  TempFolder folder_;
};

TEST_F(SResManagerTest, LooksUpByLocaleWithFallbackToTheBaseTexts) {
  SResCollectionPtr c = Open();
  ASSERT_TRUE(c);
  struct Case {
    UINT id;
    LCID locale;
    std::u16string text;
  } cases[] = {
      {1, 1033, u"One"},     {2, 2057, u"Two"},      // English: the module's table
      {1, 1031, u"Eins"},    {3, 1031, u"Three"},    // German: de file, then the base
      {1, 2055, u"Eis"},     {2, 2055, u"Zwei"},     // German (Switzerland): de-CH, de, base
      {3, 2055, u"Three"},   {3, 1036, u"Trois"},    // French file
      {1, 1036, u"One"},     {1, 1041, u"One"},      // Japanese: no file at all
      {99, 1033, u""},       {99, 1031, u""},        // an id no table has
      {7, 1033, u""},                                // an empty text
      {1, 0x12345, u"One"},                          // a locale ICU does not know
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "id " << k.id << " locale " << k.locale);
    EXPECT_EQ(k.text, c->GetString(k.id, k.locale));
  }
  // The old content shows that a failed lookup clears the output. The returned flag is the only
  // way to tell id 99, which is missing, from id 7, whose text is empty.
  std::u16string text = u"stale";
  EXPECT_FALSE(c->GetString(99, 1033, text));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(c->GetString(7, 1033, text));
}

TEST_F(SResManagerTest, UserDefaultAndThreadLocale) {
  SResCollectionPtr c = Open();
  ASSERT_TRUE(c);
  // 1024 asks for the user's default directly, while 0 takes the thread's locale first and falls
  // back to the user's default. Both give the same text as long as the thread has no locale set.
  EXPECT_EQ(u"One", c->GetString(1, 1024));
  EXPECT_EQ(u"One", c->GetString(1, 0));
  qx::SetUserDefaultLocaleName("de_DE");
  EXPECT_EQ(u"Eins", c->GetString(1, 1024));
  EXPECT_EQ(u"Eins", c->GetString(1, 0));  // no thread locale: the user's default
  qx::SetUserDefaultLocaleName("en_US");

  ULONG outer = 0, inner = 0;
  // Each call hands out a cookie that brings back the locale in force before it. Undoing the inner
  // 1036 therefore returns to 2055 and not to the user's default.
  ASSERT_EQ(S_OK, SResManager::ThreadInitialize(2055, &outer));
  EXPECT_EQ(u"Eis", c->GetString(1, 0));
  EXPECT_EQ(u"One", c->GetString(1, 1033));  // an explicit locale is not overridden
  ASSERT_EQ(S_OK, SResManager::ThreadInitialize(1036, &inner));
  EXPECT_EQ(u"Trois", c->GetString(3, 0));
  EXPECT_EQ(S_OK, SResManager::ThreadUninitialize(inner));
  EXPECT_EQ(u"Eis", c->GetString(1, 0));

  // Another thread has its own locale.
  std::u16string seen;
  // This thread is still set to 2055, but the new one has no locale and gets the user's default.
  // The join orders its write to seen before the read below.
  std::thread([&] { seen = c->GetString(1, 0); }).join();
  EXPECT_EQ(u"One", seen);

  EXPECT_EQ(S_OK, SResManager::ThreadUninitialize(outer));
  EXPECT_EQ(0u, SResManager::ThreadLocale());
  // A cookie works once; after its use the same number is refused.
  EXPECT_EQ(E_INVALIDARG, SResManager::ThreadUninitialize(outer));
  EXPECT_EQ(E_POINTER, SResManager::ThreadInitialize(1031, nullptr));
}

TEST_F(SResManagerTest, OuterCookieUndoesNestedCalls) {
  ULONG outer = 0, inner = 0;
  ASSERT_EQ(S_OK, SResManager::ThreadInitialize(1031, &outer));
  ASSERT_EQ(S_OK, SResManager::ThreadInitialize(1036, &inner));
  EXPECT_EQ(1036u, SResManager::ThreadLocale());
  // Undoing the outer call takes the nested one with it, straight to 0, no locale, without passing
  // through 1031. That also makes the inner cookie invalid.
  EXPECT_EQ(S_OK, SResManager::ThreadUninitialize(outer));
  EXPECT_EQ(0u, SResManager::ThreadLocale());
  EXPECT_EQ(E_INVALIDARG, SResManager::ThreadUninitialize(inner));
}

TEST_F(SResManagerTest, CollectionsThatCannotBeOpened) {
  // No module table and no base file.
  EXPECT_FALSE(SResManager::GetCollection(u"tbl", folder_.Folder(), &g_moduleB));
  // With neither a folder nor a module there is no source for base texts, and the result is an
  // empty pointer.
  EXPECT_FALSE(SResManager::GetCollection(u"missing", u"", nullptr));
  // A base file in the folder serves a module without a table.
  folder_.Write("other.strings", "5\tFive\n");
  folder_.Write("other.de.strings", "5\tFuenf\n");
  // Here other.strings in the folder takes the place of the module's table, and the de file is
  // layered on it as usual.
  SResCollectionPtr other = SResManager::GetCollection(u"other", folder_.Folder(), &g_moduleB);
  ASSERT_TRUE(other);
  EXPECT_EQ(u"Five", other->GetString(5, 1033));
  EXPECT_EQ(u"Fuenf", other->GetString(5, 1031));
  // An empty folder: only the module's table, no language files.
  SResCollectionPtr noFolder = SResManager::GetCollection(u"tbl", u"", &g_moduleA);
  ASSERT_TRUE(noFolder);
  // German is asked for, but without a folder tbl.de.strings is not found, so the base text
  // answers.
  EXPECT_EQ(u"One", noFolder->GetString(1, 1031));
}

TEST_F(SResManagerTest, SameCollectionWhileInitialisedAndHeldReferencesOutliveTerminate) {
  SResCollectionPtr a = Open();
  SResCollectionPtr b = Open();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  // The folder is part of what identifies a collection: same name and module, but another folder,
  // gives another object.
  EXPECT_NE(a.get(), SResManager::GetCollection(u"tbl", u"", &g_moduleA).get());

  // This extra Terminate is matched by the Initialize below, so the one in TearDown still finds an
  // initialised manager.
  SResManager::Terminate();
  EXPECT_FALSE(Open());  // not initialised
  EXPECT_EQ(u"Eins", a->GetString(1, 1031));  // still usable through the held reference
  ASSERT_EQ(S_OK, SResManager::Initialize());
  SResCollectionPtr c = Open();
  ASSERT_TRUE(c);
  // Since a is still held, its address cannot have been reused, and different pointers really mean
  // a newly built collection.
  EXPECT_NE(a.get(), c.get());
}

TEST_F(SResManagerTest, ConcurrentLookups) {
  SResCollectionPtr c = Open();
  ASSERT_TRUE(c);
  std::vector<std::thread> threads;
  // Threads only count mismatches, and the single check is made after they have finished. The
  // counter is atomic because all of them may add to it.
  std::atomic<int> wrong{0};
  const LCID locales[] = {1033, 1031, 2055, 1036};
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it. The other captures are references and rely
    // on the joins below.
    threads.emplace_back([&, t] {
      const LCID lcid = locales[t % 4];
      ULONG cookie = 0;
      SResManager::ThreadInitialize(lcid, &cookie);
      // 1036 expects the base text, because the French file holds only id 3. Two threads share
      // each locale, so equal and different lookups run side by side.
      const std::u16string expected = lcid == 1031 ? u"Eins" : lcid == 2055 ? u"Eis" : u"One";
      for (int i = 0; i < 500; ++i)
        if (c->GetString(1, 0) != expected) ++wrong;
      SResManager::ThreadUninitialize(cookie);
    });
  }
  // All threads must end before the counter is read and before the locals they refer to go out of
  // scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
}

// ---------------------------------------------------------------------------------------------
// Table format

TEST(SStringTableTest, ParsesEntriesEscapesAndComments) {
  // A doubled backslash in this literal is one backslash in the table, so \\t is an escape for the
  // parser while \t is the real separator. The text begins with a UTF-8 byte order mark and mixes
  // both kinds of line ending.
  const std::string text =
      "\xEF\xBB\xBF# comment\r\n"
      "\r\n"
      "10\t  blanks kept  \r\n"
      "11\ttab\\there\\nnew\\\\line\\r\n"
      "12\t\\u00e9t\\u00C9 and \\q and \\u12\n"
      "13\tUTF-8: \xC3\xBC\xE2\x82\xAC\n"
      "not a line\n"
      "x1\tbad id\n"
      "\tno id\n"
      "65536\ttoo large\n"
      "14 missing tab\n"
      "15\tfirst\n"
      "15\tsecond\n"
      "16\tno final line break";
  SStringTable table;
  // The result counts accepted lines: 10, 11, 12, 13, 15 twice and 16 make 7. Size() below is 6,
  // because the second line for 15 replaces the first.
  EXPECT_EQ(7u, table.Parse(text.data(), text.size()));
  // Find gives a null pointer for an unknown id; the marker text keeps that distinct from an empty
  // entry.
  auto find = [&](UINT id) { return table.Find(id) ? *table.Find(id) : std::u16string(u"<none>"); };
  EXPECT_EQ(u"  blanks kept  ", find(10));
  // The carriage return at the end comes from the escape \r in the text and is kept, whereas the
  // real one ending the line of entry 10 is dropped.
  EXPECT_EQ(u"tab\there\nnew\\line\r", find(11));
  EXPECT_EQ(u"\u00e9t\u00c9 and \\q and \\u12", find(12));
  EXPECT_EQ(u"UTF-8: \u00fc\u20ac", find(13));
  EXPECT_EQ(u"second", find(15));
  EXPECT_EQ(u"no final line break", find(16));
  EXPECT_EQ(u"<none>", find(14));
  EXPECT_EQ(u"<none>", find(0));
  EXPECT_EQ(6u, table.Size());
  // Null data yields no entries even when the given length is not zero.
  EXPECT_EQ(0u, table.Parse(nullptr, 5));
}

// The English table the library ships, against the texts its users rely on.
TEST(SStringTableTest, ShippedEnglishTable) {
  // Built from the path of this source file, so the source tree with its resources folder has to
  // be present when the test runs.
  fs::path source = fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "resources" / "strings" / "quodex.strings";
  SStringTable table;
  ASSERT_TRUE(table.Load(source.string())) << source;
  const std::map<UINT, std::u16string> expected = {
      {101, u"Others"}, {102, u"%f is any value"}, {104, u"%f = %1"}, {106, u"%f <> %1"}, {107, u"%f <= %1"},
      {108, u"%f < %1"}, {109, u"%f >= %1"}, {110, u"%f > %1"}, {111, u"%f >= %1"}, {112, u"%f <= %1"},
      {113, u"%f is between %1 and %2"}, {114, u"%f is not between %1 and %2"}, {116, u"%f is one of [...]"},
      {118, u"%f is not one of [...]"}, {119, u"%f is in period %1"}, {120, u"%f is not in period %1"},
      {121, u"%f starts with %1"}, {122, u"%f does not start with %1"}, {123, u"%f is like %1"},
      {124, u"%f is not like %1"}, {125, u"%f starts with one of [...]"},
      {126, u"%f does not start with one of [...]"}, {127, u"%f is like one of [...]"},
      {128, u"%f is not like one of [...]"}, {129, u"%1"}, {130, u"%f is true"}, {131, u"%f is false"},
      {132, u"AND"}, {133, u"OR"}, {134, u"True"}, {135, u"False"}, {136, u"Sum of (...)"},
      {137, u"Average of (...)"}, {138, u"Variance of (...)"}, {139, u"StdDev (...)"}, {140, u"Maximum (...)"},
      {141, u"Minimum (...)"}, {142, u"Count (...)"}, {143, u"PopulationVariance (...)"},
      {144, u"PopulationStdDev (...)"}, {145, u"DistinctCount (...)"}, {146, u"Correlation (...)"},
      {147, u"Covariance (...)"}, {148, u"WeightedAverage (...)"}, {149, u"Median (...)"},
      {150, u"PthPercentile (%N, ...)"}, {151, u"NthLargest (%N, ...)"}, {152, u"NthSmallest (%N, ...)"},
      {153, u"Mode (...)"}, {154, u"NthMostFrequent (%N, ...)"}, {155, u"Percentage not supported"},
      {156, u"Daily"}, {157, u"Weekly"}, {158, u"Bi-weekly"}, {159, u"Semi-monthly"}, {160, u"Monthly"},
      {161, u"Quarterly"}, {162, u"Semi-annually"}, {163, u"Annually"}, {164, u"By Second"},
      {165, u"By Minute"}, {166, u"By Hour"}, {167, u"By AM PM"}, {168, u"Percentage Of Sum (...)"},
      {169, u"Percentage Of Average (...)"}, {170, u"Percentage Of Maximum (...)"},
      {171, u"Percentage Of Minimum (...)"}, {172, u"Percentage Of Count (...)"},
      {173, u"Percentage Of DistinctCount (...)"}, {174, u"GroupName ( %1)"}, {175, u"%f is null"},
      {176, u"%f is not null"}};
  // Equal sizes rule out extra entries and the loop rules out missing or altered ones, so together
  // they demand an exact match. Adding a text to the shipped table means adding it here as well.
  EXPECT_EQ(expected.size(), table.Size());
  for (const auto& [id, text] : expected) {
    // Fatal on purpose, because the next line dereferences the result.
    ASSERT_NE(nullptr, table.Find(id)) << id;
    EXPECT_EQ(text, *table.Find(id)) << id;
  }
  // These ids are the gaps inside the range and its neighbours on both sides, 100 and 177.
  for (UINT missing : {100u, 103u, 105u, 115u, 117u, 177u}) EXPECT_EQ(nullptr, table.Find(missing)) << missing;
}

}  // namespace
