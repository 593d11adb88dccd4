// The clocks and timed runs that every benchmark program shares (wall time and this thread's
// CPU time, the runs of a benchmark and their counters per unit); bench_util.h adds what the
// programs against the registered server need.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace quodex::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs body once per iteration of the state, its wall time the iteration's manual time;
// gives the total of those times, and the number of runs to *runs.
template <class Body>
double TimeEachRun(benchmark::State& state, Body&& body, int64_t* runs) {
  double measured = 0;
  *runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    body();
    const double s = Seconds(Clock::now() - start);
    state.SetIterationTime(s);
    measured += s;
    ++*runs;
  }
  return measured;
}

// Runs baseline that many times; gives the total of their wall times.
template <class Baseline>
double TimeRepeated(int64_t runs, Baseline&& baseline) {
  double base = 0;
  for (int64_t i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    baseline();
    base += Seconds(Clock::now() - start);
  }
  return base;
}

// Times the runs of body (TimeEachRun) and reports "ns_per_<unit>", the time per unit of a run
// of units units. With a baseline, times it as often (TimeRepeated) and reports "ratio" (the
// measured time over the baseline's, 0 when that is 0) and "baseline_ns_per_<unit>".
template <class Body>
void MeasurePerUnit(benchmark::State& state, const std::string& unit, double units, Body&& body,
                    const std::function<void()>& baseline = {}) {
  int64_t runs = 0;
  const double measured = TimeEachRun(state, body, &runs);
  const double perUnit = runs > 0 && units > 0 ? 1e9 / static_cast<double>(runs) / units : 0;
  state.counters["ns_per_" + unit] = measured * perUnit;
  if (!baseline) return;
  const double base = TimeRepeated(runs, baseline);
  state.counters["ratio"] = base > 0 ? measured / base : 0;
  state.counters["baseline_ns_per_" + unit] = base * perUnit;
}

// The CPU time of this thread: the ratios hold on a machine that other work keeps busy.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace quodex::bench
