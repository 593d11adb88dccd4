// The collection template at 10^4, 10^5 and 10^6 items: adding, walking by Item and by the
// enumerator, deep-cloning and comparing. Each benchmark also times its raw baseline in the same
// run, a std::vector of CComPtr doing the same work on the same items, and reports
//   ratio        collection time / baseline time
//   ns_per_item  collection time per item (flat when the cost grows linearly)
// and the fitted complexity over the three sizes (BigO, RMS).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "atl/atlbase.h"
#include "bench_timing.h"
#include "com/com.h"
#include "test_collection_classes.h"

using namespace collection_test;

namespace {

using ItemVector = std::vector<CComPtr<ITestItem>>;

// n items, made once per size and kept for the whole run.
const ItemVector& ItemsOf(size_t n) {
  static std::map<size_t, ItemVector> cache;
  ItemVector& items = cache[n];
  if (items.empty()) {
    items.reserve(n);
    for (size_t i = 0; i < n; ++i) items.push_back(MakeItem(u"item", static_cast<LONG>(i)));
  }
  return items;
}

CComPtr<ITestItems> CollectionOf(const ItemVector& items) {
  CComPtr<ITestItems> coll = MakeItems();
  coll->EnsureCapacity(static_cast<LONG>(items.size()));
  for (ITestItem* item : items) coll->Add(item);
  return coll;
}

// Runs body once per benchmark iteration, timed manually, then baseline as often, and reports
// the counters described at the top.
template <class Body>
void Measure(benchmark::State& state, size_t n, Body&& body, const std::function<void()>& baseline = {}) {
  state.SetComplexityN(static_cast<int64_t>(n));
  quodex::bench::MeasurePerUnit(state, "item", static_cast<double>(n), body, baseline);
}

void BM_Add(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const ItemVector& items = ItemsOf(n);
  Measure(
      state, n,
      [&] {
        CComPtr<ITestItems> coll = MakeItems();
        for (ITestItem* item : items) coll->Add(item);
        benchmark::DoNotOptimize(coll.p);
      },
      [&] {
        ItemVector raw;
        for (ITestItem* item : items) raw.emplace_back(item);
        benchmark::DoNotOptimize(raw.data());
      });
}

void BM_WalkByItem(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const ItemVector& items = ItemsOf(n);
  CComPtr<ITestItems> coll = CollectionOf(items);
  Measure(
      state, n,
      [&] {
        LONG count = 0;
        coll->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
          CComPtr<ITestItem> item;
          coll->get_Item(i, &item);
          benchmark::DoNotOptimize(item.p);
        }
      },
      [&] {
        for (size_t i = 0; i < items.size(); ++i) {
          CComPtr<ITestItem> item(items[i]);
          benchmark::DoNotOptimize(item.p);
        }
      });
}

void BM_WalkByEnumerator(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const ItemVector& items = ItemsOf(n);
  CComPtr<ITestItems> coll = CollectionOf(items);
  Measure(
      state, n,
      [&] {
        CComPtr<IUnknown> unknown;
        coll->get__NewEnum(&unknown);
        CComQIPtr<IEnumVARIANT> enumerator(unknown);
        VARIANT v;
        VariantInit(&v);
        while (enumerator->Next(1, &v, nullptr) == S_OK) {
          benchmark::DoNotOptimize(v.pdispVal);
          VariantClear(&v);
        }
      },
      // The same work by hand: a snapshot of each item's IDispatch, then handing out copies.
      [&] {
        std::vector<CComPtr<IDispatch>> snapshot;
        snapshot.reserve(items.size());
        for (ITestItem* item : items) {
          CComPtr<IDispatch> disp;
          item->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
          snapshot.push_back(std::move(disp));
        }
        for (const CComPtr<IDispatch>& disp : snapshot) {
          CComPtr<IDispatch> copy(disp);
          benchmark::DoNotOptimize(copy.p);
        }
      });
}

void BM_DeepClone(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const ItemVector& items = ItemsOf(n);
  CComPtr<ITestItems> coll = CollectionOf(items);
  Measure(
      state, n,
      [&] {
        CComPtr<ITestItems> clone;
        coll->Clone(VARIANT_TRUE, &clone);
        benchmark::DoNotOptimize(clone.p);
      },
      [&] {
        ItemVector clones;
        clones.reserve(items.size());
        for (ITestItem* item : items) {
          CComPtr<ITestItem> clone;
          item->Clone(VARIANT_TRUE, &clone);
          clones.push_back(std::move(clone));
        }
        benchmark::DoNotOptimize(clones.data());
      });
}

void BM_Compare(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const ItemVector& items = ItemsOf(n);
  CComPtr<ITestItems> coll = CollectionOf(items);
  CComPtr<ITestItems> clone;
  coll->Clone(VARIANT_TRUE, &clone);
  ItemVector clones;
  for (LONG i = 0; i < static_cast<LONG>(n); ++i) {
    CComPtr<ITestItem> item;
    clone->get_Item(i, &item);
    clones.push_back(item);
  }
  Measure(
      state, n,
      [&] {
        VARIANT_BOOL equal = VARIANT_FALSE;
        coll->Equals(clone, &equal);
        if (equal != VARIANT_TRUE) state.SkipWithError("the clone is not equal");
      },
      [&] {
        bool equal = true;
        for (size_t i = 0; i < n && equal; ++i) equal = CloneableUtil::ObjectsEqual<ITestItem>(items[i], clones[i]);
        benchmark::DoNotOptimize(equal);
      });
}

#define COLLECTION_BENCHMARK(fn) \
  BENCHMARK(fn)->RangeMultiplier(10)->Range(10000, 1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)

COLLECTION_BENCHMARK(BM_Add);
COLLECTION_BENCHMARK(BM_WalkByItem);
COLLECTION_BENCHMARK(BM_WalkByEnumerator);
COLLECTION_BENCHMARK(BM_DeepClone);
COLLECTION_BENCHMARK(BM_Compare);

}  // namespace

BENCHMARK_MAIN();
