#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "com/com.h"

namespace {

int g_marker;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(Module, HandlesAndFileNames) {
  HMODULE self = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&g_marker), &self));
  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &program));
  EXPECT_EQ(self, program);  // the marker lives in the test program

  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::u16string expected = Wide(std::string(exe, static_cast<size_t>(n)));
  WCHAR buf[PATH_MAX];
  DWORD len = GetModuleFileNameW(nullptr, buf, PATH_MAX);
  EXPECT_EQ(std::u16string(buf, len), expected);
  len = GetModuleFileNameW(self, buf, PATH_MAX);
  EXPECT_EQ(std::u16string(buf, len), expected);

  // The platform library is a module of its own.
  HMODULE platform = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&SysAllocString),
                                 &platform));
  EXPECT_NE(platform, self);
  len = GetModuleFileNameW(platform, buf, PATH_MAX);
  ASSERT_GT(len, 0u);
  EXPECT_NE(std::u16string(buf, len).find(u"libplatform"), std::u16string::npos);

  // Too small a buffer: truncated, terminated, and the size comes back.
  WCHAR small[5];
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(small[4], 0);
  EXPECT_EQ(std::u16string(small), expected.substr(0, 4));

  int local = 0;  // a stack address belongs to no module
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&local), &self));
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&local), buf, PATH_MAX), 0u);
}

TEST(Module, ResourcesAreFoundByModuleTypeAndId) {
  static const char script[] = "HKCR { }";
  static const char strings[] = "table";
  const ModuleResource table[] = {
      {u"REGISTRY", 301, script, sizeof script},
      {u"STRINGTABLE", 1, strings, sizeof strings},
  };
  HMODULE module = reinterpret_cast<HMODULE>(&g_marker);
  ASSERT_EQ(RegisterModuleResources(module, table, 2), S_OK);

  const void* data = nullptr;
  SIZE_T size = 0;
  ASSERT_EQ(FindModuleResource(module, u"registry", 301, &data, &size), S_OK);  // types ignore case
  EXPECT_EQ(data, script);
  EXPECT_EQ(size, sizeof script);
  EXPECT_EQ(FindModuleResource(module, u"REGISTRY", 300, &data, &size), HRESULT_FROM_WIN32(ERROR_RESOURCE_NOT_FOUND));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(FindModuleResource(module, u"TYPELIB", 1, &data, &size), HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(FindModuleResource(reinterpret_cast<HMODULE>(&size), u"REGISTRY", 301, &data, &size),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND));

  UnregisterModuleResources(module);
  EXPECT_EQ(FindModuleResource(module, u"REGISTRY", 301, &data, &size),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST(Module, ResourceTableIsSafeAcrossThreads) {
  static const int payload = 7;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      HMODULE module = reinterpret_cast<HMODULE>(reinterpret_cast<char*>(&g_marker) + t + 1);
      const ModuleResource table[] = {{u"TYPELIB", t, &payload, sizeof payload}};
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(RegisterModuleResources(module, table, 1), S_OK);
        const void* data = nullptr;
        ASSERT_EQ(FindModuleResource(module, u"TYPELIB", t, &data, nullptr), S_OK);
        ASSERT_EQ(data, &payload);
        UnregisterModuleResources(module);
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
