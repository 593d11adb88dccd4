// The table list's search by alias and the connection info's matching, through the registered
// server:
//   FindByAlias     the alias of the last of 10^5 tables (every item's Alias read through COM),
//                   against a walk of the same aliases in a plain vector with the same
//                   case-insensitive comparison;
//   IsMatch         two TVQE infos whose logon properties hold 10^3 and 10^4 equal entries
//                   each, with complete matching (the logon bags' Equals) and partial matching
//                   (one walk of the names and a lookup of each in both bags), against the same
//                   entries compared in two plain maps.
// Counter: ns_per_item (time per table or per logon property); the ratio to the baseline is
// read off the two times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "foundation/dmbstr_x.h"
#include "bench_main.h"
#include "bench_util.h"
#include "quodex_i.h"

namespace {

using quodex::bench::Make;

std::u16string Numbered(const char* prefix, size_t i) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%07zu", prefix, i);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

constexpr size_t kTables = 100000;

void BM_FindByAliasBaseline(benchmark::State& state) {
  std::vector<std::u16string> aliases;
  for (size_t i = 0; i < kTables; ++i) aliases.push_back(Numbered("Alias", i));
  const std::u16string wanted = Numbered("ALIAS", kTables - 1);
  for (auto _ : state) {
    long found = -1;
    for (size_t i = 0; i < aliases.size(); ++i) {
      if (!aliases[i].empty() && DMBstr::IsEqual(aliases[i].c_str(), wanted.c_str(), DMBstr::caseInsensitive)) {
        found = static_cast<long>(i);
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(kTables), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_FindByAlias(benchmark::State& state) {
  CComPtr<IVDMTables> list = Make<IVDMTables>(CLSID_Tables);
  list->EnsureCapacity(static_cast<LONG>(kTables));
  for (size_t i = 0; i < kTables; ++i) {
    CComPtr<IVDMTable> table = Make<IVDMTable>(CLSID_Table);
    table->put_Alias(CComBSTR(Numbered("Alias", i).c_str()));
    list->Add(table);
  }
  CComBSTR wanted(Numbered("ALIAS", kTables - 1).c_str());
  for (auto _ : state) {
    LONG index = -1;
    list->FindByAlias(wanted, &index);
    if (index != static_cast<LONG>(kTables - 1)) state.SkipWithError("not found");
    benchmark::DoNotOptimize(index);
  }
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(kTables), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

CComPtr<IVDMConnectionInfo> TvqeInfo(size_t logonProperties) {
  CComPtr<IVDMConnectionInfo> info = Make<IVDMConnectionInfo>(CLSID_ConnectionInfo);
  info->put_Kind(tvConnectionInfoKindTVQE);
  CComPtr<IVDMPropertyBag> bag;
  info->get_Attributes(&bag);
  bag->put_StringValue(CComBSTR(u"Database DLL"), CComBSTR(u"crdb_odbc.dll"));
  bag->put_StringValue(CComBSTR(u"QE_DatabaseType"), CComBSTR(u"ODBC"));
  bag->put_StringValue(CComBSTR(u"QE_ServerDescription"), CComBSTR(u"srv"));
  bag->put_StringValue(CComBSTR(u"QE_DatabaseName"), CComBSTR(u"sales"));
  CComPtr<IVDMPropertyBag> logon = Make<IVDMPropertyBag>(CLSID_PropertyBag);
  for (size_t i = 0; i < logonProperties; ++i)
    logon->put_StringValue(CComBSTR(Numbered("Property", i).c_str()), CComBSTR(Numbered("value", i).c_str()));
  CComPtr<IDispatch> object;
  logon->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
  bag->put_ObjectValue(CComBSTR(u"QE_LogonProperties"), object);
  return info;
}

void BM_IsMatch(benchmark::State& state) {
  const VARIANT_BOOL complete = state.range(0) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  const size_t logonProperties = static_cast<size_t>(state.range(1));
  CComPtr<IVDMConnectionInfo> mine = TvqeInfo(logonProperties);
  CComPtr<IVDMConnectionInfo> theirs = TvqeInfo(logonProperties);
  for (auto _ : state) {
    VARIANT_BOOL match = VARIANT_FALSE;
    mine->IsMatch(theirs, complete, &match);
    if (match != VARIANT_TRUE) state.SkipWithError("no match");
  }
  state.SetLabel(complete ? "complete" : "partial");
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(logonProperties), benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

void BM_IsMatchBaseline(benchmark::State& state) {
  const size_t logonProperties = static_cast<size_t>(state.range(0));
  std::map<std::u16string, std::u16string> a;
  std::map<std::u16string, std::u16string> b;
  for (size_t i = 0; i < logonProperties; ++i) {
    a[Numbered("property", i)] = Numbered("value", i);
    b[Numbered("property", i)] = Numbered("value", i);
  }
  for (auto _ : state) {
    bool equal = a.size() == b.size();
    for (auto it = a.begin(); equal && it != a.end(); ++it) {
      const auto other = b.find(it->first);
      equal = other != b.end() && other->second == it->second;
    }
    benchmark::DoNotOptimize(equal);
  }
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(logonProperties), benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

BENCHMARK(BM_FindByAliasBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindByAlias)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsMatchBaseline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsMatch)
    ->Args({1, 1000})
    ->Args({0, 1000})
    ->Args({1, 10000})
    ->Args({0, 10000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

QUODEX_BENCHMARK_MAIN();
