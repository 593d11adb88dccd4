// The value list at 10^3 and 10^5 plain values, through the registered server: Add (each call
// makes a ConstantValue through the COM runtime), deep clone, Equals, and save and load on both
// XML roads. Each benchmark times a raw baseline in the same run and reports
//   ratio        list time / baseline time
//   ns_per_item  list time per value
// Baselines: Add against making the same constant values through the runtime into a vector;
// clone and compare against the same per-item calls on a vector; the document road against
// the platform's DOM parsing the same text; the streaming road against expat parsing it.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_util.h"
#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "foundation/cloneable.h"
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

using quodex::bench::Clock;
using quodex::bench::Seconds;
using quodex::bench::TimeEachRun;
using quodex::bench::TimeRepeated;

CComVariant PlainValue(size_t i) {
  // Integers, doubles and strings in turn.
  switch (i % 3) {
    case 0: return CComVariant(static_cast<LONG>(i));
    case 1: return CComVariant(static_cast<double>(i) + 0.5);
    default: return CComVariant(u"value");
  }
}

CComPtr<IVDMValues> NewList() {
  CComPtr<IVDMValues> list;
  ::CoCreateInstance(CLSID_Values, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMValues, reinterpret_cast<void**>(&list));
  return list;
}

// One list of n values per size, kept for the run (released before the server goes).
std::map<size_t, CComPtr<IVDMValues>>& Lists() {
  static std::map<size_t, CComPtr<IVDMValues>> lists;
  return lists;
}

IVDMValues* ListOf(size_t n) {
  CComPtr<IVDMValues>& list = Lists()[n];
  if (!list) {
    list = NewList();
    list->EnsureCapacity(static_cast<LONG>(n));
    for (size_t i = 0; i < n; ++i) list->Add(PlainValue(i));
  }
  return list;
}

std::vector<CComPtr<IVDMValue>> ItemsOf(IVDMValues* list) {
  LONG count = 0;
  list->get_Count(&count);
  std::vector<CComPtr<IVDMValue>> items(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) list->get_Item(i, &items[static_cast<size_t>(i)]);
  return items;
}

CComPtr<IXMLDOMDocument> NewDocument(CComPtr<IXMLDOMElement>& root) {
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  doc->createElement(CComBSTR(u"Values"), &root);
  doc->putref_documentElement(root);
  return doc;
}

CComBSTR DomText(IVDMValues* list) {
  CComPtr<IXMLDOMElement> root;
  CComPtr<IXMLDOMDocument> doc = NewDocument(root);
  CComQIPtr<ISPersistXml>(list)->Save(root, 0, nullptr);
  CComBSTR xml;
  doc->get_xml(&xml);
  return xml;
}

std::string StreamText(IVDMValues* list) {
  std::string xml;
  quodex::host::SerializeToXml(u"Values", CComQIPtr<ITVXmlSerialize>(list), &xml);
  return xml;
}

CComPtr<IXMLDOMDocument> Parse(BSTR xml) {
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(xml, &ok);
  return doc;
}

// Times body once per iteration and the baseline as often; reports the counters above.
template <class Body, class Baseline>
void Measure(benchmark::State& state, size_t n, Body body, Baseline baseline) {
  int64_t runs = 0;
  const double measured = TimeEachRun(state, body, &runs);
  const double base = TimeRepeated(runs, baseline);
  state.counters["ratio"] = base > 0 ? measured / base : 0;
  state.counters["ns_per_item"] = runs > 0 ? measured / static_cast<double>(runs) / static_cast<double>(n) * 1e9 : 0;
}

void BM_Add(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Measure(
      state, n,
      [&] {
        CComPtr<IVDMValues> list = NewList();
        for (size_t i = 0; i < n; ++i) list->Add(PlainValue(i));
        benchmark::DoNotOptimize(list.p);
      },
      [&] {
        std::vector<CComPtr<IVDMConstantValue>> raw;
        for (size_t i = 0; i < n; ++i) {
          CComPtr<IVDMConstantValue> constant;
          ::CoCreateInstance(CLSID_ConstantValue, nullptr, CLSCTX_ALL, IID_IVDMConstantValue,
                             reinterpret_cast<void**>(&constant));
          constant->put_Value(PlainValue(i));
          raw.push_back(std::move(constant));
        }
        benchmark::DoNotOptimize(raw.data());
      });
}

void BM_DeepClone(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMValues* list = ListOf(n);
  const std::vector<CComPtr<IVDMValue>> items = ItemsOf(list);
  Measure(
      state, n,
      [&] {
        CComPtr<IVDMValues> clone;
        list->Clone(VARIANT_TRUE, &clone);
        benchmark::DoNotOptimize(clone.p);
      },
      [&] {
        std::vector<CComPtr<IVDMValue>> clones;
        clones.reserve(items.size());
        for (IVDMValue* item : items) {
          CComPtr<IVDMValue> clone;
          item->Clone(VARIANT_TRUE, &clone);
          clones.push_back(std::move(clone));
        }
        benchmark::DoNotOptimize(clones.data());
      });
}

void BM_Equals(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMValues* list = ListOf(n);
  CComPtr<IVDMValues> clone;
  list->Clone(VARIANT_TRUE, &clone);
  const std::vector<CComPtr<IVDMValue>> mine = ItemsOf(list);
  const std::vector<CComPtr<IVDMValue>> theirs = ItemsOf(clone);
  Measure(
      state, n,
      [&] {
        VARIANT_BOOL equal = VARIANT_FALSE;
        list->Equals(clone, &equal);
        if (equal != VARIANT_TRUE) state.SkipWithError("the clone is not equal");
      },
      [&] {
        bool equal = true;
        for (size_t i = 0; i < n && equal; ++i) equal = CloneableUtil::ObjectsEqual<IVDMValue>(mine[i], theirs[i]);
        benchmark::DoNotOptimize(equal);
      });
}

void BM_DomSave(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMValues* list = ListOf(n);
  const CComBSTR xml = DomText(list);
  Measure(
      state, n,
      [&] {
        CComPtr<IXMLDOMElement> root;
        CComPtr<IXMLDOMDocument> doc = NewDocument(root);
        if (FAILED(CComQIPtr<ISPersistXml>(list)->Save(root, 0, nullptr))) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(doc.p);
      },
      [&] { benchmark::DoNotOptimize(Parse(xml).p); });
}

void BM_DomLoad(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const CComBSTR xml = DomText(ListOf(n));
  CComPtr<IXMLDOMDocument> doc = Parse(xml);
  CComPtr<IXMLDOMElement> root;
  doc->get_documentElement(&root);
  CComPtr<ISPersistXmlObjectFactory> factory;
  quodex::host::CreatePersistXmlObjectFactory(&factory);
  Measure(
      state, n,
      [&] {
        CComPtr<ISPersistXmlContext> context;
        quodex::host::CreatePersistXmlContext(0, factory, &context);
        CComPtr<IVDMValues> loaded = NewList();
        if (FAILED(CComQIPtr<ISPersistXml>(loaded)->Load(root, context))) state.SkipWithError("load failed");
      },
      [&] { benchmark::DoNotOptimize(Parse(xml).p); });
}

void ParseWithExpat(const std::string& xml) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  long elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetStartElementHandler(parser,
                             [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); });
  XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(elements);
}

void BM_StreamSave(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMValues* list = ListOf(n);
  const std::string xml = StreamText(list);
  Measure(
      state, n,
      [&] {
        std::string text;
        if (FAILED(quodex::host::SerializeToXml(u"Values", CComQIPtr<ITVXmlSerialize>(list), &text))) {
          state.SkipWithError("save failed");
        }
        benchmark::DoNotOptimize(text.data());
      },
      [&] { ParseWithExpat(xml); });
}

void BM_StreamLoad(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string xml = StreamText(ListOf(n));
  Measure(
      state, n,
      [&] {
        quodex::host::SaxReader reader;
        CComPtr<IVDMValues> loaded;
        if (FAILED(reader.ReadObject(xml, IID_IVDMValues, reinterpret_cast<void**>(&loaded)))) {
          state.SkipWithError("load failed");
        }
      },
      [&] { ParseWithExpat(xml); });
}

#define VALUES_BENCHMARK(fn) \
  BENCHMARK(fn)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)

VALUES_BENCHMARK(BM_Add);
VALUES_BENCHMARK(BM_DeepClone);
VALUES_BENCHMARK(BM_Equals);
VALUES_BENCHMARK(BM_DomSave);
VALUES_BENCHMARK(BM_DomLoad);
VALUES_BENCHMARK(BM_StreamSave);
VALUES_BENCHMARK(BM_StreamLoad);

}  // namespace

// The benchmarks run against the server registered in a temporary registry.
QUODEX_BENCHMARK_MAIN_RELEASING([] { Lists().clear(); });
