// The platform's flat functions are callable from C: the library exports them unmangled, and a
// C program declares them from the platform's header and uses them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "run_program.h"

namespace {

// The names `nm -D` lists as defined in the file, mangled names as they stand.
std::set<std::string> DefinedSymbols(const char* file) {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only '") + file + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name) names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(CApi, TheFlatFunctionsAreExportedWithCLinkage) {
  const std::set<std::string> names = DefinedSymbols(QX_PLATFORM_LIBRARY_PATH);
  ASSERT_FALSE(names.empty()) << "nm listed nothing for " << QX_PLATFORM_LIBRARY_PATH;
  const char* expected[] = {
      // the COM runtime
      "CoInitializeEx", "CoUninitialize", "CoCreateInstance", "CoGetClassObject", "CoRegisterClassObject",
      "CLSIDFromProgID", "StringFromGUID2", "CoTaskMemAlloc", "CoTaskMemFree", "CoCreateFreeThreadedMarshaler",
      // OLE Automation
      "SysAllocString", "SysFreeString", "SysStringLen", "VariantInit", "VariantClear", "VariantChangeTypeEx",
      "VarBstrFromR8", "VarDateFromStr", "VarCmp", "VarBstrCmp", "SafeArrayCreate", "SetErrorInfo",
      "LoadRegTypeLib", "RegisterTypeLib",
      // the registry, locales, system messages, streams
      "RegOpenKeyExW", "RegCreateKeyExW", "RegQueryValueExW", "RegCloseKey", "QxRegistryResetCache",
      "GetUserDefaultLCID", "GetNumberFormatW", "FormatMessageW", "GetLastError", "SHCreateMemStream",
      // the XML document's class identifiers
      "CLSID_DOMDocument40", "CLSID_FreeThreadedDOMDocument40"};
  for (const char* name : expected) {
    EXPECT_EQ(names.count(name), 1u) << name << " is not exported under its plain name";
    // No C++ (mangled) definition of the same function: "_Z" + its length + its name.
    const std::string mangled = "_Z" + std::to_string(std::string(name).size()) + name;
    for (const std::string& n : names) EXPECT_NE(n.rfind(mangled, 0), 0u) << n;
  }
}

TEST(CApi, ACProgramCreatesARegisteredClassAndConverts) {
  std::string out;
  ASSERT_EQ(RunProgram({QX_REGSVR_PATH, QX_TESTSERVER_PATH}, &out), 0) << out;
  out.clear();
  EXPECT_EQ(RunProgram({QX_C_CLIENT_PATH, "QuodexTest.Widget"}, &out), 0) << out;
  EXPECT_NE(out.find("created and released"), std::string::npos) << out;
  EXPECT_NE(out.find("converted 1.234,5 to 1234.5"), std::string::npos) << out;
  EXPECT_NE(out.find("done"), std::string::npos) << out;
  // Without the registration the class is not found.
  out.clear();
  ASSERT_EQ(RunProgram({QX_REGSVR_PATH, "-u", QX_TESTSERVER_PATH}, &out), 0) << out;
  out.clear();
  EXPECT_EQ(RunProgram({QX_C_CLIENT_PATH, "QuodexTest.Widget"}, &out), 1) << out;
  EXPECT_NE(out.find("FAILED CLSIDFromProgID: 0x800401F3"), std::string::npos) << out;
}

}  // namespace
