// Points the platform's registry at a fresh temporary file for as long as the object lives,
// and removes the file afterwards. Child processes started meanwhile inherit the setting.
//
//   TEST(Foo, Bar) { quodex::test::TempRegistry registry; ... }
//
// or, for every test of a program, once at namespace scope in one of its sources:
//
//   QUODEX_TEMP_REGISTRY_FOR_EACH_TEST();   // a fresh registry for each test
//   QUODEX_TEMP_REGISTRY_FOR_PROCESS();     // one registry for the whole run
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quodex::test {

class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  // The registry file (it need not exist yet) and the folder that holds it.
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string path_;
  std::optional<std::string> previous_;  // QUODEX_REGISTRY before
};

// A test listener that gives every test its own TempRegistry.
class TempRegistryPerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override;
  void OnTestEnd(const ::testing::TestInfo&) override;

 private:
  std::optional<TempRegistry> current_;
};

// A GoogleTest environment that holds one TempRegistry from set-up to tear-down.
class TempRegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { registry_.emplace(); }
  void TearDown() override { registry_.reset(); }

 private:
  std::optional<TempRegistry> registry_;
};

// Install TempRegistryPerTest in the program's listeners, or TempRegistryEnvironment in its
// environments; both return true.
bool InstallTempRegistryPerTest();
bool InstallTempRegistryForProcess();

}  // namespace quodex::test

#define QUODEX_TEMP_REGISTRY_FOR_EACH_TEST() \
  [[maybe_unused]] static const bool quodex_temp_registry_installed_ = ::quodex::test::InstallTempRegistryPerTest()

#define QUODEX_TEMP_REGISTRY_FOR_PROCESS() \
  [[maybe_unused]] static const bool quodex_temp_registry_installed_ = ::quodex::test::InstallTempRegistryForProcess()
