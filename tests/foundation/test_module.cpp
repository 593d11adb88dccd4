// The module of libquodex.so: registration and unregistration, class objects, unloading, and
// IDispatch by name, reached as a client reaches them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "atl/atlbase.h"
#include "com/com.h"
#include "com/typeinfo.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmquodex.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "support/dispatch_call.h"
#include "support/quodex_server.h"
#include "support/temp_registry.h"

using quodex::test::QuodexLibrary;
using quodex::test::QuodexServerTest;

namespace {

// For failure messages, which take narrow strings. Characters outside ASCII become question marks,
// so the result must not be used for comparisons.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// Widens char by char without decoding, which is right for ASCII text.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string GuidText(REFGUID guid) {
  OLECHAR text[64];
  StringFromGUID2(guid, text, 64);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Reading the registry back

struct RegValue {
  // Tells which of the other two members is filled. For a type that Value does not decode, both
  // keep their defaults.
  DWORD type = REG_NONE;
  std::u16string text;  // REG_SZ
  DWORD number = 0;     // REG_DWORD
};

// Owns a registry key opened for reading. A key that does not exist is a normal state and not an
// error: Value then gives nothing and the lists are empty, so tests can read a path without
// checking it first. Copying is ruled out because the destructor closes the handle.
class Key {
 public:
  Key(HKEY root, const std::u16string& path) {
    // The handle is set to null on failure because the other methods and the destructor take null
    // to mean that no key is open.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool exists() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  // The value of this name (empty name: the default value).
  std::optional<RegValue> Value(const std::u16string& name = u"") const {
    if (key_ == nullptr) return std::nullopt;
    DWORD type = 0;
    // A value larger than this buffer makes the query fail and is reported as absent.
    BYTE data[4096];
    DWORD size = sizeof(data);
    // A null name asks the registry for the default value of the key.
    if (RegQueryValueExW(key_, name.empty() ? nullptr : name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS)
      return std::nullopt;
    RegValue value;
    value.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // The size is in bytes and may include the terminator. A stored 12.0 with its terminator has
      // 10 bytes, hence 5 units, and the next line cuts it to the 4 characters that the tests
      // compare.
      value.text.assign(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
      if (const size_t nul = value.text.find(u'\0'); nul != std::u16string::npos) value.text.resize(nul);
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
      std::memcpy(&value.number, data, sizeof(DWORD));
    }
    return value;
  }

  std::vector<std::u16string> SubKeys() const {
    std::vector<std::u16string> names;
    // Enumeration goes by index until the call fails, which marks the end of the list. When no key
    // is open, the loop body does not run at all.
    for (DWORD i = 0; key_ != nullptr; ++i) {
      OLECHAR name[1024];
      // Must be set again in each round: the call takes the capacity here and replaces it with the
      // length of the name, without its terminator.
      DWORD length = 1024;
      if (RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }

  // The names of the values (the default value as "").
  std::set<std::u16string> ValueNames() const {
    std::set<std::u16string> names;
    for (DWORD i = 0; key_ != nullptr; ++i) {
      OLECHAR name[1024];
      // Capacity going in, length coming out, as in SubKeys. The default value comes back with
      // length 0 and so enters the set as an empty string.
      DWORD length = 1024;
      if (RegEnumValueW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace(name, length);
    }
    return names;
  }

 private:
  HKEY key_ = nullptr;
};

// Gives text just for REG_SZ. A REG_EXPAND_SZ value gives nothing although Value reads its text,
// so a comparison through this helper also checks the type of the value.
std::optional<std::u16string> Text(HKEY root, const std::u16string& path, const std::u16string& name = u"") {
  Key key(root, path);
  auto value = key.Value(name);
  if (!value || value->type != REG_SZ) return std::nullopt;
  return value->text;
}

bool KeyExists(HKEY root, const std::u16string& path) { return Key(root, path).exists(); }

// Every key below root with the names of its values, by path.
void CollectTree(HKEY root, const std::u16string& path, std::map<std::u16string, std::set<std::u16string>>& out) {
  Key key(root, path);
  if (!key.exists()) return;
  // The root has an empty path and is left out of the map, so its own values are not reported.
  if (!path.empty()) out[path] = key.ValueNames();
  // Goes down depth first and joins the names with backslashes, so a class key appears as CLSID
  // followed by its identifier. The results are added to whatever the map already holds.
  for (const std::u16string& sub : key.SubKeys()) CollectTree(root, path.empty() ? sub : path + u"\\" + sub, out);
}

// Ends with a separator so that the text of a class identifier can be appended directly. A test
// that needs the parent key's exact path has to cut the last character off.
const std::u16string kMarkParent = u"SOFTWARE\\Microsoft\\Internet Explorer\\ActiveX Compatibility\\";

// The class identifiers of every coclass of the registered type library.
std::vector<CLSID> CoclassesOfTypeLibrary() {
  std::vector<CLSID> result;
  CComPtr<ITypeLib> lib;
  // Loads the library through the registry, so this works just while the server is registered.
  EXPECT_EQ(LoadRegTypeLib(LIBID_TalveroReportsQuodexLib, 12, 0, 0, &lib), S_OK);
  // EXPECT_EQ records a failure but does not leave the function, so a failed load has to be caught
  // here before the pointer is used.
  if (!lib) return result;
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    // A type library also describes interfaces and other kinds of type, which have no class
    // identifier to collect.
    if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) continue;
    CComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfo(i, &info), S_OK);
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    // Copied before ReleaseTypeAttr, which gives the structure back to its type information.
    result.push_back(attr->guid);
    info->ReleaseTypeAttr(attr);
  }
  return result;
}

// The tests on this fixture find the library already registered and reach it through server().
// They read registry keys right away without registering first.
class ModuleTest : public QuodexServerTest {};

// ---------------------------------------------------------------------------------------------
// Registration

TEST_F(ModuleTest, ScriptOf301ClassWritesProgIdAndClassKeys) {
  const std::u16string clsid = GuidText(CLSID_AdoNetDataSet);
  const std::u16string classKey = u"CLSID\\" + clsid;

  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"TalveroReports.AdoNetDataSet"), u"AdoNetDataSet Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"TalveroReports.AdoNetDataSet\\CLSID"), clsid);
  // Comparing the complete list shows that CLSID is the single key below the ProgID.
  EXPECT_EQ(Key(HKEY_CLASSES_ROOT, u"TalveroReports.AdoNetDataSet").SubKeys(), std::vector<std::u16string>{u"CLSID"})
      << "no current-version key";

  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey), u"AdoNetDataSet Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\ProgID"), u"TalveroReports.AdoNetDataSet");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey + u"\\Programmable"));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32"), Wide(server().path()));
  // This named value lies beside the default value of the same key, which holds the library's
  // path.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\TypeLib"), GuidText(LIBID_TalveroReportsQuodexLib));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\Version"), u"12.0");

  std::vector<std::u16string> subKeys = Key(HKEY_CLASSES_ROOT, classKey).SubKeys();
  // Sorted so that the comparison does not depend on the order in which the registry lists the
  // keys.
  std::sort(subKeys.begin(), subKeys.end());
  EXPECT_EQ(subKeys, (std::vector<std::u16string>{u"InprocServer32", u"ProgID", u"Programmable", u"TypeLib", u"Version"}))
      << "no version-independent ProgID";
}

TEST_F(ModuleTest, ScriptOf302WritesTheWrapperClassForTheDotNetShim) {
  const std::u16string key = u"CLSID\\" + GuidText(CLSID_AdoNetDataSetWrapper);
  const std::u16string server = key + u"\\InprocServer32";
  const std::u16string className = u"Orvanti.Kestrune.DataSetConversion.AdoNetDataSetWrapper";
  const std::u16string assembly1 =
      u"Orvanti.Kestrune.DataSetConversion, Version=12.0.1100.0, Culture=neutral, PublicKeyToken=3c5e9a01b7d24f68";
  const std::u16string assembly2 =
      u"Orvanti.Kestrune.DataSetConversion, Version=12.0.2000.0, Culture=neutral, PublicKeyToken=3c5e9a01b7d24f68";

  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, key), className);
  // The registered server is the .NET runtime's own loader and not this library. The loader finds
  // the managed class through the Class, Assembly and RuntimeVersion values checked below.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, server), u"mscoree.dll");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, server, u"ThreadingModel"), u"Both");
  struct Expected {
    std::u16string key, assembly, runtime;
  };
  // The server key itself and its v1.0.5000 subkey must name the same assembly and runtime, while
  // the 12.0.2000.0 subkey names the later assembly with its newer runtime. All three name the
  // same class.
  for (const Expected& e : {Expected{server, assembly1, u"v1.0.5000"}, Expected{server + u"\\v1.0.5000", assembly1, u"v1.0.5000"},
                            Expected{server + u"\\12.0.2000.0", assembly2, u"v2.0.50727"}}) {
    SCOPED_TRACE(Narrow(e.key));
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, e.key, u"Class"), className);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, e.key, u"Assembly"), e.assembly);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, e.key, u"RuntimeVersion"), e.runtime);
  }
  EXPECT_EQ(Key(HKEY_CLASSES_ROOT, key + u"\\Implemented Categories").SubKeys(),
            std::vector<std::u16string>{u"{62C8FE65-4EBB-45E7-B440-6E39B2CDBF29}"});
}

TEST_F(ModuleTest, RegistrationRegistersTheTypeLibrary) {
  const std::u16string lib = u"TypeLib\\" + GuidText(LIBID_TalveroReportsQuodexLib) + u"\\12.0";
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, lib));
  // Below the version, the key 0 is the language-neutral entry, and the key under it names the
  // platform whose library file is given.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, lib + u"\\0\\linux64"), Wide(server().path()));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"Interface\\" + GuidText(IID_IVDMAdoNetDataSet) + u"\\TypeLib"),
            GuidText(LIBID_TalveroReportsQuodexLib));
}

TEST_F(ModuleTest, RegistrationMarksEveryCoclassAndTheWrapperAsNeverForBrowsers) {
  std::vector<CLSID> marked = CoclassesOfTypeLibrary();
  // The number is fixed on purpose: a coclass added to or removed from the type library changes
  // it, and the total of 102 below has to follow.
  ASSERT_EQ(marked.size(), 101u);
  // Added by hand because the type library does not list it among its coclasses.
  marked.push_back(CLSID_AdoNetDataSetWrapper);

  std::set<std::u16string> expected;
  for (const CLSID& clsid : marked) {
    const std::u16string text = GuidText(clsid);
    expected.insert(text);
    Key key(HKEY_LOCAL_MACHINE, kMarkParent + text);
    auto flags = key.Value(u"Compatibility Flags");
    // An assertion and not an expectation, since the lines below dereference the optional.
    ASSERT_TRUE(flags.has_value()) << Narrow(text);
    EXPECT_EQ(flags->type, REG_DWORD);
    EXPECT_EQ(flags->number, 0x400u);
  }
  // A set drops duplicates, so 102 entries show that the wrapper's identifier differs from the 101
  // of the library.
  EXPECT_EQ(expected.size(), 102u);
  const std::vector<std::u16string> keys = Key(HKEY_LOCAL_MACHINE, kMarkParent).SubKeys();
  // Equality of the sets works both ways: no identifier may lack its mark, and no further key may
  // stand beside them.
  EXPECT_EQ(std::set<std::u16string>(keys.begin(), keys.end()), expected) << "exactly the 102 identifiers are marked";
}

TEST_F(ModuleTest, UnregistrationLeavesNothingButEmptyParentKeys) {
  ASSERT_EQ(server().Unregister(), S_OK);

  std::map<std::u16string, std::set<std::u16string>> left;
  CollectTree(HKEY_CLASSES_ROOT, u"", left);
  for (const auto& [path, values] : left) {
    // Since CollectTree records keys at any depth, a leftover class key would appear with its full
    // path, match none of the three names and fail here.
    EXPECT_TRUE(path == u"CLSID" || path == u"TypeLib" || path == u"Interface") << "HKCR\\" << Narrow(path);
    EXPECT_TRUE(values.empty()) << "HKCR\\" << Narrow(path);
  }
  // Emptied first because CollectTree adds to the map, and paths left over from the other root
  // would be judged by the wrong rule.
  left.clear();
  CollectTree(HKEY_LOCAL_MACHINE, u"", left);
  const std::u16string parent = kMarkParent.substr(0, kMarkParent.size() - 1);
  for (const auto& [path, values] : left) {
    // Passes when path is a leading part of the parent's path: SOFTWARE\\Microsoft does, while a
    // remaining mark is longer than the parent and does not.
    EXPECT_EQ(parent.compare(0, path.size(), path), 0) << "HKLM\\" << Narrow(path) << " is not a parent of the marks";
    EXPECT_TRUE(values.empty()) << "HKLM\\" << Narrow(path);
  }
  EXPECT_TRUE(Key(HKEY_LOCAL_MACHINE, parent).SubKeys().empty());

  // Registering again restores the class.
  ASSERT_EQ(server().Register(), S_OK);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"TalveroReports.AdoNetDataSet\\CLSID"), GuidText(CLSID_AdoNetDataSet));
}

#ifdef QUODEX_REGSVR_PATH
// An installer's road: the regsvr command registers and unregisters the library in another
// process; the keys read back here.
TEST(ModuleRegistration, RegsvrRegistersAndUnregistersTheLibrary) {
  quodex::test::TempRegistry registry;  // the command inherits the registry's setting
  const std::string command = std::string(QUODEX_REGSVR_PATH) + " " + quodex::test::QuodexLibraryPath();
  // A result of 0 means that the shell ran and the command reported success. Its normal output is
  // discarded to keep the test log readable.
  ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, u"TalveroReports.AdoNetDataSet\\CLSID"), GuidText(CLSID_AdoNetDataSet));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kMarkParent + GuidText(CLSID_Field2)));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\" + GuidText(LIBID_TalveroReportsQuodexLib)));

  const std::string unregister = std::string(QUODEX_REGSVR_PATH) + " -u " + quodex::test::QuodexLibraryPath();
  ASSERT_EQ(std::system((unregister + " > /dev/null").c_str()), 0);
  // Both the ProgID key and the class key are looked up, since they lie in different places and
  // each has to be removed.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TalveroReports.AdoNetDataSet"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(CLSID_AdoNetDataSet)));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(CLSID_AdoNetDataSetWrapper)));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMarkParent + GuidText(CLSID_Field2)));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\" + GuidText(LIBID_TalveroReportsQuodexLib)));
}
#endif

// No class of script 300 is built yet: its registration is run directly, from the program's own
// copy of the module and its resources.
TEST(ModuleRegistration, ScriptOf300ClassWritesTheClassKeyWithoutProgId) {
  quodex::test::TempRegistry registry;
  const std::u16string classKey = u"CLSID\\" + GuidText(CLSID_TableJoin);
  // The name and the script number are passed directly, in place of a class that declares them.
  // The expected text TableJoin Class is built from this name.
  ASSERT_EQ(Quodex::UpdateClassRegistry(TRUE, CLSID_TableJoin, u"TableJoin", 300), S_OK);

  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey), u"TableJoin Class");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\Version"), u"12.0");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\TypeLib"), GuidText(LIBID_TalveroReportsQuodexLib));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey + u"\\Programmable"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey + u"\\ProgID"));
  // This script makes no ProgID, so neither the class key nor the root may carry one. Such a class
  // cannot be found by name.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TalveroReports.TableJoin"));

  ASSERT_EQ(Quodex::UpdateClassRegistry(FALSE, CLSID_TableJoin, u"TableJoin", 300), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
  // Removing a class must not take the shared parent key with it, even when no class is left below
  // it.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
}

// ---------------------------------------------------------------------------------------------
// Class objects and unloading

TEST_F(ModuleTest, TheSameClassObjectIsHandedOutEachTime) {
  CComPtr<IClassFactory> first;
  CComPtr<IClassFactory> second;
  ASSERT_EQ(server().GetClassObject(CLSID_AdoNetDataSet, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(server().GetClassObject(CLSID_AdoNetDataSet, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(first.p, second.p);
  CComPtr<IUnknown> viaRuntime;
  ASSERT_EQ(CoGetClassObject(CLSID_AdoNetDataSet, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                             reinterpret_cast<void**>(&viaRuntime)),
            S_OK);
  // The pointers may differ because they were requested as different interfaces, so their COM
  // identity is compared. It shows that the runtime hands out the same class object as the direct
  // call.
  EXPECT_TRUE(AtlIsSameObject(first, viaRuntime));
}

TEST_F(ModuleTest, ClassObjectRequestsThatCannotBeServed) {
  // Coclasses of the type library without an entry in the object map.
  const CLSID* notCreatable[] = {&CLSID_Field2, &CLSID_DataConditionFormulas, &CLSID_Cursor, &CLSID_Value2,
                                 &CLSID_ParameterFieldValue, &CLSID_Sort2};
  for (const CLSID* clsid : notCreatable) {
    // Starts as non-null, so the check after the call shows that a refused request clears the out
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(server().GetClassObject(*clsid, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE)
        << Narrow(GuidText(*clsid));
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(server().GetClassObject(CLSID_AdoNetDataSetWrapper, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(server().GetClassObject(CLSID_AdoNetDataSet, IID_IClassFactory, nullptr), E_POINTER);
  void* object = nullptr;
  // The class is known here, so the failure concerns the interface: a class object does not offer
  // IDispatch, and the code differs from that for an unknown class.
  EXPECT_EQ(server().GetClassObject(CLSID_AdoNetDataSet, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ModuleTest, CanUnloadOnlyWhenNoObjectNoClassObjectAndNoLockIsHeld) {
  // The starting point: registration alone leaves nothing that would keep the library loaded.
  EXPECT_EQ(server().CanUnloadNow(), S_OK);

  CComPtr<IClassFactory> factory;
  ASSERT_EQ(server().GetClassObject(CLSID_AdoNetDataSet, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(server().CanUnloadNow(), S_FALSE) << "a class object held by a client";

  CComPtr<IVDMAdoNetDataSet> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&object)), S_OK);
  // The lock is taken while the object is still alive, so that the two can then be given up one
  // after the other, with a check after each step.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Release();
  // The class object has been released, so the object and the lock are what still hold the
  // library.
  EXPECT_EQ(server().CanUnloadNow(), S_FALSE);

  object.Release();
  EXPECT_EQ(server().CanUnloadNow(), S_FALSE) << "a server lock";
  // The lock outlives the class object through which it was taken. A class object has to be
  // fetched again to undo it, and it must be released too before the last check.
  ASSERT_EQ(server().GetClassObject(CLSID_AdoNetDataSet, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Release();
  EXPECT_EQ(server().CanUnloadNow(), S_OK);
}

// A fresh copy of the library has made no class object yet: eight threads ask for the same one
// at the same moment and all get the one object that was made.
TEST(ModuleConcurrency, ConcurrentFirstRequestsMakeOneClassObject) {
  quodex::test::TempRegistry registry;
  for (int round = 0; round < 4; ++round) {
    // Each round uses a new file, because the loader would otherwise hand back the copy it already
    // has, in which the class object may exist.
    const std::string copy = registry.folder() + "/libquodex-copy-" + std::to_string(round) + ".so";
    std::filesystem::copy_file(quodex::test::QuodexLibraryPath(), copy);
    {
      QuodexLibrary library(copy);
      ASSERT_TRUE(library.loaded());
      constexpr int kThreads = 8;
      // Holds each thread until all eight have arrived, so that their requests fall as close
      // together as possible.
      std::latch start(kThreads);
      // Sized before the threads start. Each thread writes just its own element, so the vectors
      // need no lock.
      std::vector<IUnknown*> got(kThreads, nullptr);
      std::vector<HRESULT> results(kThreads, E_FAIL);
      std::vector<std::thread> threads;
      for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while the threads are
        // running.
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          results[i] = library.GetClassObject(CLSID_AdoNetDataSet, IID_IUnknown, reinterpret_cast<void**>(&got[i]));
        });
      }
      // Joining comes before the results are read: it ensures that each thread has finished
      // writing and that its writes are visible here.
      for (std::thread& t : threads) t.join();
      for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], S_OK);
        // Comparing with the first entry is enough, since equality with one common pointer makes
        // all eight the same.
        EXPECT_EQ(got[i], got[0]) << "thread " << i;
      }
      // Each successful request returned a reference of its own. All of them must be given back
      // before the library can report that it may be unloaded.
      for (IUnknown* unknown : got)
        if (unknown != nullptr) unknown->Release();
      EXPECT_EQ(library.CanUnloadNow(), S_OK);
    }
    // Comes after the inner block, whose end destroys the library object that uses this file.
    std::filesystem::remove(copy);
  }
}

// ---------------------------------------------------------------------------------------------
// A client by ProgID and IDispatch

using quodex::test::DispatchCall;

TEST_F(ModuleTest, ClientCreatesByProgIdAndCallsThroughIDispatchByName) {
  CLSID clsid;
  // Reads the CLSID from the ProgID key that the registration wrote, as a script client does.
  ASSERT_EQ(CLSIDFromProgID(u"TalveroReports.AdoNetDataSet", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_AdoNetDataSet);
  CComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  DispatchCall call(object);

  // The numbers are pinned because late-bound clients may keep a dispatch id once they have looked
  // it up, so changing one would break them.
  EXPECT_EQ(call.Id(u"ClassName"), 0x3ec);
  EXPECT_EQ(call.Id(u"Clone"), 0x3e9);
  EXPECT_EQ(call.Id(u"equals"), 0x3eb) << "names are found without regard to case";

  CComVariant name;
  ASSERT_EQ(call.Invoke(u"ClassName", DISPATCH_PROPERTYGET, {}, &name), S_OK);
  ASSERT_EQ(name.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(name.bstrVal), u"TalveroReports.AdoNetDataSet");

  // Clone without its optional depth: a deep clone.
  CComPtr<IVDMAdoNetDataSet> typed;
  // The typed interface of the same object is needed because the wrapper is put in place and read
  // back through it, not by name.
  ASSERT_EQ(object->QueryInterface(IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&typed)), S_OK);
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper = quodex::test::TestDataSetWrapper::Make(u"<data/>");
  ASSERT_EQ(typed->put_AdoNetDataSetWrapper(wrapper), S_OK);
  CComVariant clone;
  // No argument is passed, so the call depends on the default of the optional parameter.
  ASSERT_EQ(call.Invoke(u"Clone", DISPATCH_METHOD, {}, &clone), S_OK);
  ASSERT_EQ(clone.vt, VT_DISPATCH);
  ASSERT_NE(clone.pdispVal, nullptr);
  // Compares identity and not addresses, so two interface pointers of one object could not pass as
  // a clone.
  EXPECT_FALSE(AtlIsSameObject(clone.pdispVal, object));
  EXPECT_EQ(quodex::test::TestDataSetWrapper::From(wrapper)->cloneCalls, 1) << "the wrapper is cloned: deep";

  CComVariant cloneName;
  ASSERT_EQ(DispatchCall(clone.pdispVal).Invoke(u"ClassName", DISPATCH_PROPERTYGET, {}, &cloneName), S_OK);
  EXPECT_EQ(std::u16string(cloneName.bstrVal), u"TalveroReports.AdoNetDataSet");

  CComVariant equal;
  // The clone is passed as it came back, as a VT_DISPATCH variant, so Equals has to accept an
  // object in that form.
  ASSERT_EQ(call.Invoke(u"Equals", DISPATCH_METHOD, {clone}, &equal), S_OK);
  ASSERT_EQ(equal.vt, VT_BOOL);
  EXPECT_EQ(equal.boolVal, VARIANT_TRUE);

  // Changes just the original's wrapper. The clone still holds its own copy with the first text,
  // so the comparison must now fail, which also shows that Equals looks at the content of the
  // wrappers.
  quodex::test::TestDataSetWrapper::From(wrapper)->xml = u"<other/>";
  // Drops the earlier VARIANT_TRUE, so the value checked next comes from the second call.
  equal.Clear();
  ASSERT_EQ(call.Invoke(u"Equals", DISPATCH_METHOD, {clone}, &equal), S_OK);
  EXPECT_EQ(equal.boolVal, VARIANT_FALSE);

  // A shallow clone by the named depth argument shares the wrapper.
  CComVariant shallow;
  // The single argument is a VT_BOOL variant holding false, which overrides the default depth used
  // above.
  ASSERT_EQ(call.Invoke(u"Clone", DISPATCH_METHOD, {CComVariant(false)}, &shallow), S_OK);
  CComPtr<IVDMAdoNetDataSet> shallowTyped;
  ASSERT_EQ(shallow.pdispVal->QueryInterface(IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&shallowTyped)), S_OK);
  CComPtr<IVDMAdoNetDataSetWrapper> shared;
  ASSERT_EQ(shallowTyped->get_AdoNetDataSetWrapper(&shared), S_OK);
  // Equal pointers mean that the shallow clone refers to the original's wrapper, in contrast to
  // the deep clone, which called the wrapper's own clone method.
  EXPECT_EQ(shared.p, wrapper.p);
}

// ---------------------------------------------------------------------------------------------
// Attach, in the program's own copy of the module

TEST(ModuleAttach, OpensTheStringCollectionOfTheLibraryFolder) {
  VUDar400::SResCollectionPtr strings = DMError::GetResourceCollection();
  ASSERT_TRUE(strings) << "the collection opened at attach is handed to the error helpers";
  EXPECT_EQ(strings->Name(), u"quodex");
  // The collection's folder must be the one that ModuleFolder works out for this program's own
  // module, so the string files are looked for beside it.
  EXPECT_EQ(strings->Folder(), Quodex::ModuleFolder(Quodex::ModuleInstance()));
  CComBSTR text;
  DMError::LoadResString(1033, 134, &text);
  // A string that could not be loaded leaves a null pointer. Turning it into an empty text makes
  // the comparison fail in the normal way, since a std::u16string cannot be made from null.
  EXPECT_EQ(std::u16string(text.m_str ? text.m_str : u""), u"True");
}

TEST(ModuleAttach, ModuleFolderIsTheFilesFolderWithItsSeparator) {
  QuodexLibrary library;
  ASSERT_TRUE(library.loaded());
  const std::string path = library.path();
  // Cutting one past the last slash keeps the separator, so a path of /a/b.so would give /a/ and a
  // file name can be appended directly.
  EXPECT_EQ(Quodex::ModuleFolder(library.module()), Wide(path.substr(0, path.rfind('/') + 1)));
  // A module whose file cannot be found: the empty folder.
  EXPECT_EQ(Quodex::ModuleFolder(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x1000))), u"");
}

}  // namespace
