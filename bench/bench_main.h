// The main function of a benchmark program against the registered server: a temporary
// registry, the server registered in it (DllRegisterServer), a multithreaded apartment, then
// every benchmark of the program. Exit status 1 when the server cannot be registered.
//
//   QUODEX_BENCHMARK_MAIN();   // once, at namespace scope, in place of BENCHMARK_MAIN()
//   QUODEX_BENCHMARK_MAIN_RELEASING([] { g_cache.clear(); });   // objects kept between
//                                                                 // benchmarks let go first
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

#include "com/com.h"
#include "support/quodex_server.h"
#include "support/temp_registry.h"

namespace quodex::bench {

template <class Release>
int RunOnRegisteredServer(int argc, char** argv, Release release) {
  std::optional<quodex::test::TempRegistry> registry;
  registry.emplace();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = 1;
  {
    quodex::test::QuodexLibrary library;
    if (library.loaded() && library.Register() == S_OK) {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      release();  // while the server is still loaded
      result = 0;
    } else {
      std::fprintf(stderr, "the server cannot be registered\n");
    }
  }
  CoUninitialize();
  return result;
}

}  // namespace quodex::bench

#define QUODEX_BENCHMARK_MAIN_RELEASING(release) \
  int main(int argc, char** argv) { return ::quodex::bench::RunOnRegisteredServer(argc, argv, release); }
#define QUODEX_BENCHMARK_MAIN() QUODEX_BENCHMARK_MAIN_RELEASING([] {})
