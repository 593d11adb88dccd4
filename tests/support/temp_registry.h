// Points the platform's registry at a fresh temporary file for as long as the object lives,
// and removes the file afterwards. Child processes started meanwhile inherit the setting.
//
//   TEST(Foo, Bar) { quodex::test::TempRegistry registry; ... }
//
// or, for every test of a program, once at namespace scope in one of its sources:
//
//   QUODEX_TEMP_REGISTRY_FOR_EACH_TEST();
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

// Installs TempRegistryPerTest in the program's listeners; returns true.
bool InstallTempRegistryPerTest();

}  // namespace quodex::test

#define QUODEX_TEMP_REGISTRY_FOR_EACH_TEST() \
  [[maybe_unused]] static const bool quodex_temp_registry_installed_ = ::quodex::test::InstallTempRegistryPerTest()
