// The registrar and the registry scripts 300, 301 and 302.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "atl_test_util.h"
#include "support/temp_registry.h"

namespace {

// These tests run registry scripts and read the registry back to see what was written or removed.
// Each script goes to AtlRegistryRunScript with a replacement table and a flag, TRUE to register
// and FALSE to unregister, and the small helpers then open keys and return what they hold. The
// scripts numbered 300 to 302 are read from disk and widened first, while others are written
// inline. The last test takes the longer way, through the global ATL module and a registered
// resource. Both directions need the same script and replacements, because the replacements decide
// which keys are meant.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One byte becomes one code unit, so a multi-byte UTF-8 character in a script would turn into
// several wrong characters.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // ASCII scripts

std::u16string Script(int id) {
  const std::string text = ReadFile(std::string(QX_REGISTRY_SCRIPTS_DIR) + "/" + std::to_string(id) + ".rgs");
  // ReadFile gives an empty string for a file it can't open, so a missing script shows up here
  // with its number. The check is non-fatal because gtest's ASSERT macros can't be used in a
  // function that returns a value.
  EXPECT_FALSE(text.empty()) << id;
  return Widen(text);
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(HKEY root, const std::u16string& path) {
  HKEY hk = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return false;
  RegCloseKey(hk);
  return true;
}

// A REG_SZ value (name NULL: the default value), or nothing.
std::optional<std::u16string> Text(HKEY root, const std::u16string& path, const char16_t* name = nullptr) {
  HKEY hk = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return std::nullopt;
  // Room for 1024 code units, terminator included. A longer value makes the query fail with
  // ERROR_MORE_DATA and is reported as nothing.
  char16_t buf[1024];
  DWORD type = 0, cb = sizeof buf;
  LSTATUS rc = RegQueryValueExW(hk, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
  // The key is closed before the result is looked at, so the early return below doesn't leak the
  // handle.
  RegCloseKey(hk);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  // The size comes back in bytes and normally includes the stored terminator. "Both" is 10 bytes,
  // so 5 units are copied and the loop below trims them to 4.
  std::u16string s(buf, cb / sizeof(char16_t));
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

// A missing value differs from a stored 0: the first gives nullopt, the second gives 0. A value of
// another type also gives nullopt, even if its data fits in four bytes.
std::optional<DWORD> Number(HKEY root, const std::u16string& path, const char16_t* name) {
  HKEY hk = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return std::nullopt;
  DWORD value = 0, type = 0, cb = sizeof value;
  LSTATUS rc = RegQueryValueExW(hk, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb);
  RegCloseKey(hk);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

// Direct children alone are listed, without their own subkeys. A key that can't be opened gives
// the same empty list as a key without children, and an empty path lists the root itself.
std::vector<std::u16string> Subkeys(HKEY root, const std::u16string& path) {
  std::vector<std::u16string> names;
  HKEY hk = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    // A key name has at most 255 characters, so 256 leaves space for the terminator.
    char16_t name[256];
    // The length is both input and output: capacity going in, characters without the terminator
    // coming out. It has to be set again on every round, or a short name would shrink the room for
    // the next one.
    DWORD len = 256;
    // The loop has no count to go by; it ends on the first error, which after the last subkey is
    // ERROR_NO_MORE_ITEMS.
    if (RegEnumKeyExW(hk, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  RegCloseKey(hk);
  return names;
}

// Missing parent keys are created along the way, so a deep path needs one call. A failed ASSERT
// here leaves this helper but not the test that called it. A null name sets the default value.
void SetText(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& value) {
  HKEY hk = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hk, nullptr), ERROR_SUCCESS);
  // REG_SZ data is counted in bytes with its terminator: "old" is stored as (3 + 1) * 2 = 8 bytes.
  RegSetValueExW(hk, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(hk);
}

const char16_t kClass[] = u"{11112222-3333-4444-5555-666677778888}";
const char16_t kLib[] = u"{AAAABBBB-CCCC-DDDD-EEEE-FFFF00001111}";
const std::u16string kClassKey = std::u16string(u"CLSID\\") + kClass;

// The pair of nulls ends the table, so new entries must go before it. MODULE has to be listed here
// because these runs call the registrar directly, with no module to supply its own path.
const _ATL_REGMAP_ENTRY kReplacements301[] = {{u"MODULE", u"/opt/lib/libserver.so"},
                                              {u"ClassUUID", kClass},
                                              {u"HelpString", u"Connection Class"},
                                              {u"TypeLibVersion", u"12.0"},
                                              {u"TypeLibUUID", kLib},
                                              {u"ProgID", u"TalveroReports.Connection"},
                                              {u"viProgID", u""},
                                              {nullptr, nullptr}};

class RegistrarTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so this member is constructed before the test body
  // and destroyed after it. The tests don't mention it by name, but they rely on starting without
  // keys from one another.
  quodex::test::TempRegistry registry_;
};

TEST_F(RegistrarTest, Script301WritesClassAndProgIdAndUnregisterRemovesThem) {
  const std::u16string script = Script(301);
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), kReplacements301, TRUE), S_OK);

  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"TalveroReports.Connection"), u"Connection Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"TalveroReports.Connection\\CLSID"), kClass);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey), u"Connection Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\ProgID"), u"TalveroReports.Connection");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + u"\\Programmable"));
  // The key exists but has no default value, which Text reports differently from an empty string.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\Programmable"), std::nullopt);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\InprocServer32"), u"/opt/lib/libserver.so");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\TypeLib"), kLib);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\Version"), u"12.0");
  std::vector<std::u16string> sub = Subkeys(HKEY_CLASSES_ROOT, kClassKey);
  // Five are the subkeys checked above: ProgID, Programmable, InprocServer32, TypeLib and Version.
  // The count catches an extra key that the single checks would miss.
  EXPECT_EQ(sub.size(), 5u);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TalveroReports.Connection.1"));

  // Another class under CLSID survives; CLSID itself is kept.
  SetText(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}", nullptr, u"other");
  // The same table is passed again so that the replacements lead to the keys written above.
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), kReplacements301, FALSE), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TalveroReports.Connection"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}"));

  // Unregistering what is not there succeeds.
  EXPECT_EQ(AtlRegistryRunScript(script.c_str(), kReplacements301, FALSE), S_OK);
}

TEST_F(RegistrarTest, Script300HasNoProgId) {
  const _ATL_REGMAP_ENTRY repl[] = {{u"MODULE", u"/x.so"},       {u"ClassUUID", kClass},   {u"HelpString", u"TableJoin Class"},
                                    {u"TypeLibVersion", u"12.0"}, {u"TypeLibUUID", kLib},   {u"ProgID", u""},
                                    {u"viProgID", u""},           {nullptr, nullptr}};
  const std::u16string script = Script(300);
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), repl, TRUE), S_OK);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey), u"TableJoin Class");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + u"\\ProgID"));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\Version"), u"12.0");
  // One fewer than script 301 leaves, as ProgID is absent.
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, kClassKey).size(), 4u);
  // An empty path counts the keys directly under the root, so a stray ProgID key elsewhere in
  // HKEY_CLASSES_ROOT would fail this.
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, u"").size(), 1u);  // CLSID only
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), repl, FALSE), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
}

TEST_F(RegistrarTest, Script302RegistersTheWrapperClass) {
  // The checks below read entries 1 and 3 by index, so adding or moving an entry ahead of them
  // changes what is compared.
  const _ATL_REGMAP_ENTRY repl[] = {
      {u"ClassUUID", kClass},
      {u"AssemblyFullName",
       u"Orvanti.Kestrune.DataSetConversion, Version=12.0.1100.0, Culture=neutral, PublicKeyToken=3c5e9a01b7d24f68"},
      {u"RuntimeVersion", u"v1.0.5000"},
      {u"AssemblyFullName_DOTNET2",
       u"Orvanti.Kestrune.DataSetConversion, Version=12.0.2000.0, Culture=neutral, PublicKeyToken=3c5e9a01b7d24f68"},
      {u"AssemblyVersion_DOTNET2", u"12.0.2000.0"},
      {u"RuntimeVersion_DOTNET2", u"v2.0.50727"},
      {nullptr, nullptr}};
  const std::u16string script = Script(302);
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), repl, TRUE), S_OK);
  const std::u16string cls = u"Orvanti.Kestrune.DataSetConversion.AdoNetDataSetWrapper";
  const std::u16string inproc = kClassKey + u"\\InprocServer32";
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey), cls);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc), u"mscoree.dll");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc, u"ThreadingModel"), u"Both");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc, u"Class"), cls);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc, u"Assembly"), std::u16string(repl[1].szData));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc, u"RuntimeVersion"), u"v1.0.5000");
  // The class data is repeated in a subkey named after RuntimeVersion. A second one, checked
  // below, is named after AssemblyVersion_DOTNET2 and holds the newer assembly name with runtime
  // v2.0.50727.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc + u"\\v1.0.5000", u"Class"), cls);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc + u"\\v1.0.5000", u"Assembly"), std::u16string(repl[1].szData));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc + u"\\v1.0.5000", u"RuntimeVersion"), u"v1.0.5000");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc + u"\\12.0.2000.0", u"Class"), cls);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc + u"\\12.0.2000.0", u"Assembly"), std::u16string(repl[3].szData));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, inproc + u"\\12.0.2000.0", u"RuntimeVersion"), u"v2.0.50727");
  // Comparing the whole list checks the name and also that there is exactly one category.
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, kClassKey + u"\\Implemented Categories"),
            std::vector<std::u16string>{u"{62C8FE65-4EBB-45E7-B440-6E39B2CDBF29}"});
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), repl, FALSE), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  // CLSID stays even though the class removed was the sole one this test put there.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
}

TEST_F(RegistrarTest, ForceRemoveClearsStaleContentOnReRegistration) {
  const std::u16string script = Script(301);
  // Both leftovers must be in place before registration: one sits under the class key, which gets
  // replaced, the other under the ProgID key, which is merged into.
  SetText(HKEY_CLASSES_ROOT, kClassKey + u"\\Stale", nullptr, u"old");
  SetText(HKEY_CLASSES_ROOT, u"TalveroReports.Connection\\Extra", nullptr, u"kept");
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), kReplacements301, TRUE), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey + u"\\Stale"));
  // A plain key is neither cleared at registration nor removed while it has other subkeys.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"TalveroReports.Connection\\Extra"));
  ASSERT_EQ(AtlRegistryRunScript(script.c_str(), kReplacements301, FALSE), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"TalveroReports.Connection\\Extra"));
  // The script's own subkey goes although its parent has to stay for the sake of Extra.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TalveroReports.Connection\\CLSID"));
}

TEST_F(RegistrarTest, NamedValuesNumbersDeleteAndKeptKeys) {
  const char16_t* script =
      u"HKLM {\n"
      u"  NoRemove Software {\n"
      u"    NoRemove 'Kept Key' {\n"
      u"      val Flags = d 1024\n"
      u"      val Hex = d '0x400'\n"
      u"      val Basic = d &H10\n"
      u"      NoRemove val Stays = s 'yes'\n"
      u"      val 'It''s' = s 'a ''quoted'' 100%% text'\n"
      u"    }\n"
      u"    Delete Obsolete\n"
      u"  }\n"
      u"}\n";
  // The key to be deleted gets a child, so the Delete line has to remove a whole subtree.
  SetText(HKEY_LOCAL_MACHINE, u"Software\\Obsolete\\Deep", nullptr, u"x");
  // No table is needed: the script names no replacement, and its doubled percent sign stands for a
  // plain one.
  ASSERT_EQ(AtlRegistryRunScript(script, nullptr, TRUE), S_OK);
  const std::u16string kept = u"Software\\Kept Key";
  // Three number forms are read: decimal 1024, quoted hex 0x400, which is also 1024, and &H10,
  // which is 16.
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, kept, u"Flags"), 1024u);
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, kept, u"Hex"), 0x400u);
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, kept, u"Basic"), 16u);
  // Inside quotes a doubled quote gives one quote, in the value's name as well as in its text, and
  // %% gives one percent sign.
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kept, u"It's"), u"a 'quoted' 100% text");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Obsolete"));

  ASSERT_EQ(AtlRegistryRunScript(script, nullptr, FALSE), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kept));
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, kept, u"Flags"), std::nullopt);  // values it wrote are removed
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kept, u"It's"), std::nullopt);
  // NoRemove works on a single value too: this one outlives unregistration while Flags, in the
  // same key, is removed.
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kept, u"Stays"), u"yes");
}

TEST_F(RegistrarTest, MalformedScriptsWriteNothing) {
  const _ATL_REGMAP_ENTRY repl[] = {{u"Known", u"k"}, {nullptr, nullptr}};
  const char16_t* bad[] = {
      u"HKCR { A { B }",                     // unterminated block
      u"HKCR { A = s 'open }",               // unterminated quote
      u"HKCR { A = x 'y' }",                 // unknown value type
      u"HKCR { A = d 'twelve' }",            // not a number
      u"HKCR { A { val = s 'y' } }",         // value without a name
      u"HKCR { %Unknown% }",                 // unknown replacement
      u"HKCR { %Known }",                    // unterminated replacement
      u"HKXX { A }",                         // unknown root
      u"HKCR { First } HKCR { A = s }",      // the error comes after a valid part
  };
  for (const char16_t* script : bad) {
    EXPECT_EQ(AtlRegistryRunScript(script, repl, TRUE), DISP_E_EXCEPTION) << std::string(script, script + 20);
  }
  // Checked once after all the bad scripts. The last one has a valid First key ahead of its error,
  // so this also shows that a valid beginning isn't left behind. It must come before the good
  // script below, which does write a key.
  EXPECT_TRUE(Subkeys(HKEY_CLASSES_ROOT, u"").empty());
  EXPECT_EQ(AtlRegistryRunScript(u"HKCR { %known% = s '%KNOWN%' }", repl, TRUE), S_OK);  // names without case
  // Both spellings resolve to Known, so the key is named k and its default value is k.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"k"), u"k");
  EXPECT_EQ(AtlRegistryRunScript(nullptr, repl, TRUE), E_INVALIDARG);
}

// The script as the module's own resource, with MODULE = the module's file.
TEST_F(RegistrarTest, ModuleRunsItsResourceScriptWithModulePath) {
  // The resource entry below points into this string instead of holding the text, so the bytes
  // must stay put while the resource is registered. Being static, they even outlast the test.
  static const std::string text = ReadFile(std::string(QX_REGISTRY_SCRIPTS_DIR) + "/301.rgs");
  HMODULE self = nullptr;
  // With the FROM_ADDRESS flag the name argument is an address inside the wanted module, here that
  // of ReadFile. UNCHANGED_REFCOUNT means the handle must not be given to FreeLibrary.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&ReadFile), &self));
  const ModuleResource resources[] = {{u"REGISTRY", 301, text.data(), text.size()}};
  ASSERT_EQ(RegisterModuleResources(self, resources, 1), S_OK);

  CAtlModule* module = _pAtlModule;
  ASSERT_NE(module, nullptr);
  // The cast is unchecked, so the program's global module has to be a CComModule.
  CComModule* com = static_cast<CComModule*>(module);
  // A lone null entry is the end mark, so Init gets a map without classes.
  _ATL_OBJMAP_ENTRY empty[] = {{nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};
  ASSERT_EQ(com->Init(empty, self, nullptr), S_OK);

  OLECHAR path[4096];
  const DWORD n = GetModuleFileNameW(self, path, 4096);
  ASSERT_GT(n, 0u);
  // MODULE is left out; the module adds it, and the InprocServer32 check below compares it with
  // the path just read.
  const _ATL_REGMAP_ENTRY repl[] = {{u"ClassUUID", kClass},   {u"HelpString", u"Connection Class"},
                                    {u"TypeLibVersion", u"12.0"}, {u"TypeLibUUID", kLib},
                                    {u"ProgID", u"TalveroReports.Connection"}, {nullptr, nullptr}};
  EXPECT_EQ(module->UpdateRegistryFromResource(301, TRUE, repl), S_OK);
  // The returned length leaves out the terminator, so exactly the path's characters are compared.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey + u"\\InprocServer32"), std::u16string(path, n));
  EXPECT_EQ(module->UpdateRegistryFromResource(301, FALSE, repl), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  // No resource 999 was registered, and the lookup failure comes back as an HRESULT made from the
  // Win32 error.
  EXPECT_EQ(module->UpdateRegistryFromResource(999, TRUE, repl), HRESULT_FROM_WIN32(ERROR_RESOURCE_NOT_FOUND));

  // Setup is undone in reverse order: first Init, then the resource registration.
  com->Term();
  UnregisterModuleResources(self);
}

}  // namespace
