/*
 * Redirects QUODEX_REGISTRY to a file in a new temporary folder, then restores the old value and
 * deletes the folder on destruction. The variable is process-wide, so overlapping objects must be
 * destroyed in reverse order of creation. The installers give GoogleTest a listener or an
 * environment that holds such an object.
 */
#include "support/temp_registry.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "com/com.h"

namespace quodex::test {

TempRegistry::TempRegistry() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quodex-registry-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary registry folder");
  // mkdtemp has replaced the X's in place, so pattern now names the created folder.
  folder_ = pattern;
  path_ = folder_ + "/registry";
  // Unset leaves previous_ empty and is later unset again; set but empty is restored as empty.
  if (const char* old = std::getenv("QUODEX_REGISTRY")) previous_ = old;
  setenv("QUODEX_REGISTRY", path_.c_str(), 1);
  QxRegistryResetCache();
}

TempRegistry::~TempRegistry() {
  if (previous_) {
    setenv("QUODEX_REGISTRY", previous_->c_str(), 1);
  } else {
    unsetenv("QUODEX_REGISTRY");
  }
  QxRegistryResetCache();
  std::error_code ec;
  // With ec a failed removal is ignored; an exception leaving the destructor would terminate the
  // run.
  std::filesystem::remove_all(folder_, ec);
}

void TempRegistryPerTest::OnTestStart(const ::testing::TestInfo&) { current_.emplace(); }

void TempRegistryPerTest::OnTestEnd(const ::testing::TestInfo&) { current_.reset(); }

bool InstallTempRegistryPerTest() {
  // The listener list owns what it is given. Installing from a static initialiser runs before
  // main, which GoogleTest allows for listeners.
  static bool installed = false;
  if (!installed) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TempRegistryPerTest);
    installed = true;
  }
  // The result lets the macro's static initialiser make this call.
  return true;
}

bool InstallTempRegistryForProcess() {
  static bool installed = false;
  if (!installed) {
    ::testing::AddGlobalTestEnvironment(new TempRegistryEnvironment);  // owned by GoogleTest
    installed = true;
  }
  return true;
}

}  // namespace quodex::test
