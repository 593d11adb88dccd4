// Record batches through the registered server: walking 10^6 rows of 10 values with a cursor
// (MoveNext, then BindItem or Item for each value), and cloning and comparing batches of 10^4,
// 10^5 and 10^6 rows. Each benchmark also times its raw baseline in the same run, the same
// VARIANTs in a plain std::vector of rows doing the same work, and reports
//   ratio                 batch time / baseline time
//   ns_per_value          batch time per value
//   baseline_ns_per_value baseline time per value
// and, for clone and compare, the fitted complexity over the three sizes (BigO, RMS).
//
// Baselines: the BindItem walk against reading each VARIANT in place; the Item walk against a
// VariantCopy and VariantClear of each (what Item hands a caller); Clone against copying the
// vector of rows; Equals against VariantUtil::AreEqual over every pair of values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "bench_main.h"
#include "bench_util.h"
#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "foundation/variantutil_x.h"
#include "quodex_i.h"
#include "support/quodex_server.h"
#include "support/temp_registry.h"

namespace {


using Row = std::vector<CComVariant>;
using Rows = std::vector<Row>;

constexpr int kColumns = 10;

// Row i: eight numbers of four kinds and two short strings.
Row MakeRow(int64_t i) {
  Row row;
  row.reserve(kColumns);
  for (int c = 0; c < kColumns; ++c) {
    switch (c % 5) {
      case 0: row.emplace_back(static_cast<int>(i + c)); break;
      case 1: row.emplace_back(static_cast<double>(i) * 0.5 + c); break;
      case 2: row.emplace_back(static_cast<short>(c)); break;
      case 3: row.emplace_back((i + c) % 2 == 0); break;
      default: row.emplace_back(c < 5 ? u"text" : u"other"); break;
    }
  }
  return row;
}

// n rows, made once per size.
const Rows& RawRows(size_t n) {
  static std::map<size_t, Rows> cache;
  Rows& rows = cache[n];
  if (rows.empty()) {
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) rows.push_back(MakeRow(static_cast<int64_t>(i)));
  }
  return rows;
}

// The batches of the run and their clones, released before the server is unloaded.
std::map<size_t, CComPtr<IVDMRecordBatch>> g_batches;
std::map<size_t, CComPtr<IVDMRecordBatch>> g_clones;

// A batch holding the same rows, made once per size through a cursor.
IVDMRecordBatch* BatchOf(size_t n) {
  CComPtr<IVDMRecordBatch>& batch = g_batches[n];
  if (!batch) {
    CoCreateInstance(CLSID_RecordBatch, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMRecordBatch,
                     reinterpret_cast<void**>(&batch));
    batch->EnsureCapacity(static_cast<LONG>(n));
    CComPtr<IVDMCursor> cursor;
    batch->CreateCursor(tvCursorTypeReadAndWrite, 0, &cursor);
    CComPtr<IVDMRecord> record;
    cursor->get_CurrentRecord(&record);
    for (const Row& row : RawRows(n)) {
      cursor->AddNew();
      record->EnsureCapacity(kColumns);
      for (const CComVariant& value : row) record->Add(value);
    }
  }
  return batch;
}

// Runs body once per iteration, timed by hand, then baseline as often; reports the counters
// described at the top for n rows of kColumns values.
template <class Body>
void Measure(benchmark::State& state, size_t n, Body&& body, const std::function<void()>& baseline = {}) {
  state.SetComplexityN(static_cast<int64_t>(n));
  quodex::bench::MeasurePerUnit(state, "value", static_cast<double>(n) * kColumns, body, baseline);
}

// What a reader does with a value: folds its bits into a checksum.
inline uint64_t Fold(uint64_t sum, const VARIANT& v) { return sum * 31 + v.vt + v.ullVal; }

// Walks every value of the batch through a read-only cursor and its current record: read(sum,
// record, column) folds one value into the checksum.
template <class Read>
uint64_t WalkValues(IVDMRecordBatch* batch, Read&& read) {
  CComPtr<IVDMCursor> cursor;
  batch->CreateCursor(tvCursorTypeReadOnly, 0, &cursor);
  CComPtr<IVDMRecord> record;
  cursor->get_CurrentRecord(&record);
  uint64_t sum = 0;
  for (HRESULT hr = cursor->MoveFirst(); hr == S_OK; hr = cursor->MoveNext(nullptr)) {
    LONG count = 0;
    record->get_Count(&count);
    for (LONG c = 0; c < count; ++c) sum = read(sum, record.p, c);
  }
  return sum;
}

void BM_WalkBindItem(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMRecordBatch* batch = BatchOf(n);
  const Rows& raw = RawRows(n);
  Measure(
      state, n,
      [&] {
        const uint64_t sum = WalkValues(batch, [](uint64_t folded, IVDMRecord* record, LONG c) {
          VARIANT view;
          record->BindItem(c, &view);
          return Fold(folded, view);
        });
        benchmark::DoNotOptimize(sum);
      },
      [&] {
        uint64_t sum = 0;
        for (const Row& row : raw)
          for (const CComVariant& value : row) sum = Fold(sum, value);
        benchmark::DoNotOptimize(sum);
      });
}

void BM_WalkItem(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMRecordBatch* batch = BatchOf(n);
  const Rows& raw = RawRows(n);
  Measure(
      state, n,
      [&] {
        VARIANT value;
        VariantInit(&value);
        const uint64_t sum = WalkValues(batch, [&value](uint64_t folded, IVDMRecord* record, LONG c) {
          record->get_Item(c, &value);  // clears the previous copy first
          return Fold(folded, value);
        });
        VariantClear(&value);
        benchmark::DoNotOptimize(sum);
      },
      [&] {
        uint64_t sum = 0;
        VARIANT value;
        VariantInit(&value);
        for (const Row& row : raw)
          for (const CComVariant& held : row) {
            VariantCopy(&value, &held);
            sum = Fold(sum, value);
          }
        VariantClear(&value);
        benchmark::DoNotOptimize(sum);
      });
}

void BM_Clone(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMRecordBatch* batch = BatchOf(n);
  const Rows& raw = RawRows(n);
  Measure(
      state, n,
      [&] {
        CComPtr<IVDMRecordBatch> clone;
        batch->Clone(VARIANT_TRUE, &clone);
        benchmark::DoNotOptimize(clone.p);
      },
      [&] {
        Rows copy(raw);
        benchmark::DoNotOptimize(copy.data());
      });
}

void BM_Equals(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMRecordBatch* batch = BatchOf(n);
  CComPtr<IVDMRecordBatch>& other = g_clones[n];
  if (!other) batch->Clone(VARIANT_TRUE, &other);
  const Rows& raw = RawRows(n);
  static std::map<size_t, Rows> rawCopies;
  Rows& rawOther = rawCopies[n];
  if (rawOther.empty()) rawOther = raw;
  Measure(
      state, n,
      [&] {
        VARIANT_BOOL equal = VARIANT_FALSE;
        batch->Equals(other, &equal);
        if (equal != VARIANT_TRUE) state.SkipWithError("the clone does not equal its batch");
        benchmark::DoNotOptimize(equal);
      },
      [&] {
        bool equal = raw.size() == rawOther.size();
        for (size_t i = 0; equal && i < raw.size(); ++i) {
          equal = raw[i].size() == rawOther[i].size();
          for (size_t c = 0; equal && c < raw[i].size(); ++c) equal = VariantUtil::AreEqual(raw[i][c], rawOther[i][c]);
        }
        benchmark::DoNotOptimize(equal);
      });
}

BENCHMARK(BM_WalkBindItem)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_WalkItem)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Clone)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(3)->Complexity();
BENCHMARK(BM_Equals)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(3)->Complexity();

}  // namespace

// The server registered in a temporary registry for the whole run, in the multithreaded
// apartment.
QUODEX_BENCHMARK_MAIN_RELEASING([] { g_clones.clear(); g_batches.clear(); });
