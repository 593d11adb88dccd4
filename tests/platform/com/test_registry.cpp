#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/com.h"

extern char** environ;

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

LONG SetText(HKEY key, const char16_t* name, const std::u16string& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

std::u16string GetText(HKEY key, const char16_t* name, LONG* rc = nullptr) {
  WCHAR buf[512];
  DWORD size = sizeof buf, type = 0;
  LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  if (rc) *rc = r;
  if (r != ERROR_SUCCESS || type != REG_SZ) return u"<none>";
  return std::u16string(buf, size / sizeof(WCHAR) - 1);
}

HKEY Create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition), ERROR_SUCCESS);
  return key;
}

std::string RegistryFile() {
  char buf[4096];
  QxRegistryFilePath(buf, sizeof buf);
  return buf;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Registry, KeysAndValues) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Quodex\\Test", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetText(key, nullptr, u"default"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, u"Name", u"value"), ERROR_SUCCESS);
  const DWORD number = 0xDEADBEEF;
  ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  RegCloseKey(key);

  key = Create(HKEY_CURRENT_USER, u"Software\\Quodex\\Test\\", &disposition);  // trailing backslash allowed
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(GetText(key, nullptr), u"default");
  EXPECT_EQ(GetText(key, u""), u"default");  // "" and NULL both name the default value
  EXPECT_EQ(GetText(key, u"Name"), u"value");

  DWORD got = 0, type = 0, size = sizeof got;
  ASSERT_EQ(RegQueryValueExW(key, u"Number", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(got, number);

  // Size queries and a buffer that is too small.
  size = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  BYTE small[4];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);

  LONG rc;
  GetText(key, u"Missing", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  HKEY none = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nowhere", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &none), ERROR_BAD_PATHNAME);

  // The roots are separate trees.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quodex", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST(Registry, NamesIgnoreTheCaseOfAsciiLettersAndKeepTheirSpelling) {
  HKEY key = Create(HKEY_CLASSES_ROOT, u"MixedCase\\Sub");
  ASSERT_EQ(SetText(key, u"ThreadingModel", u"Both"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, u"THREADINGMODEL", u"Apartment"), ERROR_SUCCESS);  // the same value
  RegCloseKey(key);

  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"MIXEDCASE\\sub", 0, KEY_READ, &again), ERROR_SUCCESS);
  EXPECT_EQ(GetText(again, u"threadingmodel"), u"Apartment");
  WCHAR name[64];
  DWORD cch = 64;
  ASSERT_EQ(RegEnumValueW(again, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, cch), u"ThreadingModel");  // first spelling kept
  cch = 64;
  EXPECT_EQ(RegEnumValueW(again, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(again);

  // Only A to Z fold: other letters are compared as they are.
  HKEY accented = Create(HKEY_CLASSES_ROOT, u"\u00c9t\u00e9");
  RegCloseKey(accented);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"\u00e9t\u00e9", 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"\u00c9T\u00e9", 0, KEY_READ, &again), ERROR_SUCCESS);
  RegCloseKey(again);

  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    cch = 64;
    LONG rc = RegEnumKeyExW(root, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, cch);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"MixedCase", u"\u00c9t\u00e9"}));
  cch = 3;  // "MixedCase" does not fit
  EXPECT_EQ(RegEnumKeyExW(root, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(root);
}

TEST(Registry, DeletingKeysAndTrees) {
  HKEY top = Create(HKEY_CLASSES_ROOT, u"CLSID\\{X}");
  RegCloseKey(Create(top, u"InprocServer32"));
  RegCloseKey(Create(top, u"ProgID"));
  SetText(top, nullptr, u"class");

  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), ERROR_ACCESS_DENIED);  // has subkeys
  EXPECT_EQ(RegDeleteKeyW(top, u"progid"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(top, u"ProgID"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(top, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(top, nullptr), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"clsid\\{x}"), ERROR_SUCCESS);
  // A handle to a deleted key reports it.
  EXPECT_EQ(SetText(top, u"v", u"x"), ERROR_KEY_DELETED);
  RegCloseKey(top);
  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_ALL_ACCESS, &clsid), ERROR_SUCCESS);
  WCHAR name[64];
  DWORD cch = 64;
  EXPECT_EQ(RegEnumKeyExW(clsid, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Without a subkey the tree deletion empties the key and keeps it.
  RegCloseKey(Create(clsid, u"A\\B"));
  SetText(clsid, u"v", u"x");
  ASSERT_EQ(RegDeleteTreeW(clsid, nullptr), ERROR_SUCCESS);
  cch = 64;
  EXPECT_EQ(RegEnumKeyExW(clsid, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  LONG rc;
  GetText(clsid, u"v", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  RegCloseKey(clsid);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Nowhere"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, AccessRightsOfAHandleAreKept) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\ReadOnly"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ReadOnly", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(SetText(key, u"v", u"x"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST(Registry, ValuesSurviveAReadBackExactly) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Odd \"Names\"");
  const std::u16string texts[] = {u"quote \" backslash \\ tab\t line\r\n", u"\u00e9\u4e2d\U0001F600", u""};
  ASSERT_EQ(SetText(key, u"a", texts[0]), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, u"b\\c", texts[1]), ERROR_SUCCESS);  // value names may hold backslashes
  ASSERT_EQ(SetText(key, u"empty", texts[2]), ERROR_SUCCESS);
  const BYTE blob[] = {0, 1, 0xFF, 0x80};
  ASSERT_EQ(RegSetValueExW(key, u"blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  const char16_t unterminated[] = {u'n', u'o', 0xD800};  // no NUL and a lone surrogate: kept as bytes
  ASSERT_EQ(RegSetValueExW(key, u"raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), sizeof unterminated),
            ERROR_SUCCESS);
  RegCloseKey(key);

  QxRegistryResetCache();  // read everything back from the file
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\odd \"names\"", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetText(key, u"a"), texts[0]);
  EXPECT_EQ(GetText(key, u"B\\C"), texts[1]);
  EXPECT_EQ(GetText(key, u"empty"), texts[2]);
  BYTE got[16];
  DWORD type = 0, size = sizeof got;
  ASSERT_EQ(RegQueryValueExW(key, u"blob", nullptr, &type, got, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(got, blob, size), 0);
  size = sizeof got;
  ASSERT_EQ(RegQueryValueExW(key, u"raw", nullptr, &type, got, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  ASSERT_EQ(size, sizeof unterminated);
  EXPECT_EQ(std::memcmp(got, unterminated, size), 0);
  RegCloseKey(key);
}

// Runs f in a child process; the child's exit status is f's result.
template <class F>
pid_t Spawn(F f) {
  pid_t pid = fork();
  if (pid == 0) _exit(f());
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Registry, AnotherProcessSeesChangesAndTheCacheFollowsTheFile) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Shared");
  ASSERT_EQ(SetText(key, u"from", u"parent"), ERROR_SUCCESS);

  pid_t child = Spawn([] {
    QxRegistryResetCache();  // nothing inherited: read the file
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
    if (GetText(k, u"from") != u"parent") return 2;
    if (SetText(k, u"from", u"child") != ERROR_SUCCESS) return 3;
    RegCloseKey(k);
    return 0;
  });
  ASSERT_EQ(ExitStatus(child), 0);
  // This process's tree is read again because the file changed.
  EXPECT_EQ(GetText(key, u"from"), u"child");
  RegCloseKey(key);
}

TEST(Registry, ConcurrentWritersLoseNothing) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  constexpr int kPerWriter = 60;
  auto writer = [&](char tag) {
    return Spawn([&, tag] {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) return 9;  // released together when the pipe closes
      for (int i = 0; i < kPerWriter; ++i) {
        const std::u16string path = u"Software\\Race\\" + W(std::string(1, tag) + std::to_string(i));
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr))
          return 1;
        if (SetText(k, u"by", W(std::string(1, tag)))) return 2;
        RegCloseKey(k);
      }
      return 0;
    });
  };
  pid_t a = writer('a'), b = writer('b');
  close(go[0]);
  close(go[1]);
  EXPECT_EQ(ExitStatus(a), 0);
  EXPECT_EQ(ExitStatus(b), 0);

  HKEY race = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_READ, &race), ERROR_SUCCESS);
  int count = 0;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    DWORD cch = 64;
    if (RegEnumKeyExW(race, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(race, name, 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetText(k, u"by"), std::u16string(1, name[0]));
    RegCloseKey(k);
    ++count;
  }
  EXPECT_EQ(count, 2 * kPerWriter);
  RegCloseKey(race);
}

TEST(Registry, ADamagedFileIsReportedAndNeverOverwritten) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Before");
  RegCloseKey(key);
  const std::string path = RegistryFile();
  std::string good = ReadFile(path);
  ASSERT_NE(good.find("end\n"), std::string::npos);

  const std::string damaged[] = {
      good.substr(0, good.size() - 4),                   // cut short: no closing line
      "quodex-registry 1\nkey \"HKEY_CLASSES_ROOT\" \"unterminated\nend\n",
      "quodex-registry 1\nvalue \"\" sz \"before any key\"\nend\n",
      "something else entirely\n",
  };
  for (const std::string& text : damaged) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Before", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\After", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadFile(path), text);  // left exactly as it was
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Any.Thing", &clsid), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
  }

  // Repaired by hand: usable again.
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << good; }
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Before", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST(Registry, AnUnreadableFileIsAnError) {
  const std::string path = RegistryFile();
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // a folder where the file should be
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &k), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_REGISTRY_IO_FAILED);
  rmdir(path.c_str());
}

TEST(Registry, FollowsTheEnvironmentVariable) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\InFirst");
  RegCloseKey(k);
  const std::string first = RegistryFile();
  const std::string second = first + ".other";
  setenv("QUODEX_REGISTRY", second.c_str(), 1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\InFirst", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  setenv("QUODEX_REGISTRY", first.c_str(), 1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\InFirst", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace

namespace {

TEST(Registry, ABatchWritesOnceAtItsEndAndHoldsOffOtherWriters) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Existing"));
  const std::string path = RegistryFile();
  const std::string before = ReadFile(path);

  ASSERT_EQ(QxRegistryBeginBatch(), ERROR_SUCCESS);
  ASSERT_EQ(QxRegistryBeginBatch(), ERROR_SUCCESS);  // nested
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Batch");
  ASSERT_EQ(SetText(key, u"v", u"1"), ERROR_SUCCESS);
  EXPECT_EQ(GetText(key, u"v"), u"1");  // visible in this process at once
  RegCloseKey(key);
  EXPECT_EQ(ReadFile(path), before);  // not yet written

  // Another process that writes meanwhile (here regsvr registering the test server) waits
  // for the batch. It is started fresh: a fork would inherit this thread's locks.
  pid_t child = 0;
  char* argv[] = {const_cast<char*>(QX_REGSVR_PATH), const_cast<char*>(QX_TESTSERVER_PATH), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&child, argv[0], &quiet, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  usleep(300 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);  // still waiting for the lock

  ASSERT_EQ(QxRegistryEndBatch(), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(path), before);  // the inner end writes nothing
  ASSERT_EQ(QxRegistryEndBatch(), ERROR_SUCCESS);
  EXPECT_NE(ReadFile(path).find("\"Batch\""), std::string::npos);
  EXPECT_EQ(ExitStatus(child), 0);

  // The other process's change went on top of the batch: both are there.
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Batch", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"QuodexTest.Widget", &clsid), S_OK);
  EXPECT_EQ(QxRegistryEndBatch(), ERROR_INVALID_FUNCTION);  // no batch open
}

}  // namespace
