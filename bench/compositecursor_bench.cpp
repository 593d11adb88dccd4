// A walk over 10^6 one-value rows with MoveNext and BindItem: through a composite of 1,000
// batch cursors, through one batch cursor over one batch of all rows, and a raw loop over the
// same values in a std::vector<VARIANT>, in the same run. MoveTo at random positions of the
// composite. Reported per value: ns_per_value, and ratio_to_raw (the walk's time over the raw
// loop's, measured once per run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "atl/atlbase.h"
#include "bench_main.h"
#include "bench_util.h"
#include "com/com.h"
#include "quodex_i.h"

namespace {

using quodex::bench::Make;

constexpr LONG kRows = 1000000;
constexpr LONG kChildren = 1000;

// A batch of `count` rows holding first, first + 1, ... written through a cursor.
CComPtr<IVDMRecordBatch> Batch(LONG first, LONG count) {
  CComPtr<IVDMRecordBatch> batch = Make<IVDMRecordBatch>(CLSID_RecordBatch);
  CComPtr<IVDMCursor> cursor;
  batch->CreateCursor(tvCursorTypeReadAndWrite, 0, &cursor);
  CComPtr<IVDMRecord> record;
  cursor->get_CurrentRecord(&record);
  batch->EnsureCapacity(count);
  for (LONG i = 0; i < count; ++i) {
    cursor->AddNew();
    record->Add(CComVariant(static_cast<int>(first + i)));
  }
  return batch;
}

CComPtr<IVDMCursor> CursorOf(IVDMRecordBatch* batch) {
  CComPtr<IVDMCursor> cursor;
  batch->CreateCursor(tvCursorTypeReadOnly, 0, &cursor);
  return cursor;
}

struct Data {
  std::vector<CComPtr<IVDMRecordBatch>> parts;
  CComPtr<IVDMRecordBatch> whole;
  std::vector<VARIANT> raw;
  Data() {
    const LONG each = kRows / kChildren;
    for (LONG c = 0; c < kChildren; ++c) parts.push_back(Batch(c * each, each));
    whole = Batch(0, kRows);
    raw.resize(kRows);
    for (LONG i = 0; i < kRows; ++i) {
      VariantInit(&raw[static_cast<size_t>(i)]);
      raw[static_cast<size_t>(i)].vt = VT_I4;
      raw[static_cast<size_t>(i)].lVal = i;
    }
  }
  CComPtr<IVDMCompositeCursor> Composite() const {
    CComPtr<IVDMCompositeCursor> composite = Make<IVDMCompositeCursor>(CLSID_CompositeCursor);
    for (const auto& part : parts) composite->Add(CursorOf(part));
    return composite;
  }
};

Data& Shared() {
  static Data* data = new Data();  // kept to the end of the process
  return *data;
}

double RawSecondsPerWalk() {
  static const double seconds = [] {
    const Data& data = Shared();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kRepeats = 20;
    long long sum = 0;
    for (int r = 0; r < kRepeats; ++r) {
      for (const VARIANT& v : data.raw) {
        VARIANT bound = v;  // what BindItem hands out: a view, no copy of the value
        sum += bound.lVal;
      }
      benchmark::DoNotOptimize(sum);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRepeats;
  }();
  return seconds;
}

long long Walk(IVDMCursor* cursor) {
  CComPtr<IVDMRecord> record;
  cursor->get_CurrentRecord(&record);
  long long sum = 0;
  VARIANT value;
  for (HRESULT hr = cursor->MoveFirst(); hr == S_OK; hr = cursor->MoveNext(nullptr)) {
    record->BindItem(0, &value);
    sum += value.lVal;
  }
  return sum;
}

// Times each walk and reports ns per value and the ratio to the raw loop.
template <class WalkOnce>
void Timed(benchmark::State& state, WalkOnce walk) {
  const double raw = RawSecondsPerWalk();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(walk());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perWalk = total / static_cast<double>(state.iterations());
  state.counters["ns_per_value"] = perWalk * 1e9 / kRows;
  state.counters["ratio_to_raw"] = perWalk / raw;
}

void BM_RawLoop(benchmark::State& state) {
  const Data& data = Shared();
  Timed(state, [&] {
    long long sum = 0;
    for (const VARIANT& v : data.raw) {
      VARIANT bound = v;
      sum += bound.lVal;
    }
    return sum;
  });
}

void BM_OneBatchCursor(benchmark::State& state) {
  CComPtr<IVDMCursor> cursor = CursorOf(Shared().whole);
  Timed(state, [&] { return Walk(cursor); });
}

void BM_Composite(benchmark::State& state) {
  CComPtr<IVDMCompositeCursor> composite = Shared().Composite();
  Timed(state, [&] { return Walk(composite); });
}

void BM_CompositeMoveToRandom(benchmark::State& state) {
  CComPtr<IVDMCompositeCursor> composite = Shared().Composite();
  std::mt19937 random(12345);
  std::uniform_int_distribution<LONG> position(0, kRows - 1);
  for (auto _ : state) benchmark::DoNotOptimize(composite->MoveTo(position(random), 0));
}

BENCHMARK(BM_RawLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneBatchCursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Composite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeMoveToRandom)->Unit(benchmark::kMicrosecond);

}  // namespace

QUODEX_BENCHMARK_MAIN();
