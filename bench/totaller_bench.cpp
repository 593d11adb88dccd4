// Totaller trees of 10^3 and 10^5 nodes (fan-out 10, each node with a group path) through the
// registered server: deep clone, Equals against a deep clone, and save and load on both XML
// roads. The roads are measured against a raw parse of the same bytes in the same run: the
// document road against pugixml parsing the document's UTF-16 text, the streaming road against
// expat parsing the writer's UTF-8 text. The document road's load reads a document saved
// without ids (see BM_DomLoad). Counters:
//   ns_per_node           time per node (flat from 10^3 to 10^5 when the cost is linear)
//   ratio                 time / baseline time (the roads only)
//   baseline_ns_per_node  the raw parse per node
#include <benchmark/benchmark.h>
#include <expat.h>

#include <deque>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "bench_main.h"
#include "bench_util.h"
#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "support/quodex_server.h"
#include "support/temp_registry.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace {

using quodex::bench::DeepCloneOnce;
using quodex::bench::ExpatParse;
using quodex::bench::LoadDomText;
using quodex::bench::Make;
using quodex::bench::PersistContext;
using quodex::bench::PugiParse;

// A tree of n nodes built breadth first, ten children per node; the path of a node is its
// parent's followed by "/G[<index among its siblings>]".
CComPtr<IVDMTotallerNode> BuildTree(long n) {
  struct Pending {
    CComPtr<IVDMTotallerNode> node;
    std::u16string path;
  };
  CComPtr<IVDMTotallerNode> root = Make<IVDMTotallerNode>(CLSID_TotallerNode);
  std::deque<Pending> open{{root, u""}};
  long made = 1;
  while (!open.empty()) {
    Pending current = std::move(open.front());
    open.pop_front();
    current.node->put_Name(CComBSTR(u"group"));
    current.node->put_RecordCount(1);
    current.node->put_FirstRecordKey(made);
    CComPtr<IVDMGroupPath> path;
    current.node->get_GroupPath(&path);
    path->FromString(CComBSTR(current.path.empty() ? u"0" : current.path.c_str()));
    CComPtr<IVDMTotallerNodes> children;
    current.node->get_Children(&children);
    for (int i = 0; i < 10 && made < n; ++i, ++made) {
      CComPtr<IVDMTotallerNode> child = Make<IVDMTotallerNode>(CLSID_TotallerNode);
      children->Add(child);
      const std::string index = std::to_string(i);
      open.push_back({child, current.path + u"/G[" + std::u16string(index.begin(), index.end()) + u"]"});
    }
    if (children) {
      LONG count = 0;
      children->get_Count(&count);
      if (count == 0) current.node->put_Options(tvTotallerNodeOptionsIsLeafNode);
    }
  }
  return root;
}

// The trees, made once per size and released before the server goes.
std::map<long, CComPtr<IVDMTotallerNode>>& Trees() {
  static std::map<long, CComPtr<IVDMTotallerNode>> trees;
  return trees;
}

IVDMTotallerNode* TreeOf(long n) {
  CComPtr<IVDMTotallerNode>& tree = Trees()[n];
  if (!tree) tree = BuildTree(n);
  return tree;
}

// The tree's document text on the document road, saved with the host's context (every nested
// object gets an "id") or without one (no ids).
CComBSTR DomText(IVDMTotallerNode* tree, bool withContext = true) {
  return quodex::bench::DomText(tree, u"TotallerNode", withContext ? PersistContext(false) : CComPtr<ISPersistXmlContext>());
}

std::string StreamText(IVDMTotallerNode* tree) { return quodex::bench::StreamText(tree, u"TotallerNode"); }

// Times body once per iteration (manual time); then baseline, when given, as often.
template <class Body>
void Measure(benchmark::State& state, long n, Body&& body, const std::function<void()>& baseline = {}) {
  state.SetComplexityN(n);
  quodex::bench::MeasurePerUnit(state, "node", static_cast<double>(n), body, baseline);
}

void BM_DeepClone(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  IVDMTotallerNode* tree = TreeOf(n);
  Measure(
      state, n,
      [&] { DeepCloneOnce<IVDMTotallerNode>(state, tree); });
}

void BM_Equals(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  IVDMTotallerNode* tree = TreeOf(n);
  CComPtr<IVDMTotallerNode> clone;
  tree->Clone(VARIANT_TRUE, &clone);
  VARIANT_BOOL equal = VARIANT_FALSE;
  tree->Equals(clone, &equal);  // makes the leaves' empty child lists on both trees once
  Measure(
      state, n,
      [&] {
        VARIANT_BOOL same = VARIANT_FALSE;
        if (FAILED(tree->Equals(clone, &same)) || same != VARIANT_TRUE) state.SkipWithError("the clone is not equal");
      });
}

void BM_DomSave(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  IVDMTotallerNode* tree = TreeOf(n);
  const CComBSTR text = DomText(tree);
  Measure(
      state, n, [&] { benchmark::DoNotOptimize(DomText(tree).m_str); }, [&] { PugiParse(text); });
  state.counters["bytes_per_node"] = static_cast<double>(text.Length() * sizeof(OLECHAR)) / static_cast<double>(n);
}

// From a document without ids: the host's context looks each registered id up one by one, which
// would make the load of a document with ids grow with the square of its objects.
void BM_DomLoad(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  const CComBSTR text = DomText(TreeOf(n), false);
  Measure(
      state, n,
      [&] {
        CComPtr<IVDMTotallerNode> node = Make<IVDMTotallerNode>(CLSID_TotallerNode);
        if (!LoadDomText(node, text)) state.SkipWithError("load failed");
      },
      [&] { PugiParse(text); });
}

void BM_StreamSave(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  IVDMTotallerNode* tree = TreeOf(n);
  const std::string xml = StreamText(tree);
  Measure(
      state, n, [&] { benchmark::DoNotOptimize(StreamText(tree).data()); }, [&] { ExpatParse(xml); });
  state.counters["bytes_per_node"] = static_cast<double>(xml.size()) / static_cast<double>(n);
}

void BM_StreamLoad(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  const std::string xml = StreamText(TreeOf(n));
  Measure(
      state, n,
      [&] {
        quodex::host::SaxReader reader;
        CComPtr<IVDMTotallerNode> node;
        if (FAILED(reader.ReadObject(xml, IID_IVDMTotallerNode, reinterpret_cast<void**>(&node))))
          state.SkipWithError("read failed");
      },
      [&] { ExpatParse(xml); });
}

#define TREE_BENCHMARK(fn) \
  BENCHMARK(fn)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)

TREE_BENCHMARK(BM_DeepClone);
TREE_BENCHMARK(BM_Equals);
TREE_BENCHMARK(BM_DomSave);
TREE_BENCHMARK(BM_DomLoad);
TREE_BENCHMARK(BM_StreamSave);
TREE_BENCHMARK(BM_StreamLoad);

}  // namespace

QUODEX_BENCHMARK_MAIN_RELEASING([] { Trees().clear(); });
