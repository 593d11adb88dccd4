// A connection directory through the registered server: a tree of R roots with C children
// each (10 x 100, about 10^3 items, and 100 x 1,000, about 10^5), every item named, typed and
// holding a UID bag with one entry, every tenth child a connection directory item. Timed: a
// deep clone, Equals against a deep clone, and saving and loading on both XML roads. Each
// benchmark reports ns_per_item (Equals after a first comparison, which makes the children
// never read on both trees); the persistence benchmarks also report the raw parse of the
// same bytes in the same run (pugixml for the document text, expat for the streaming text) as
// baseline_ns_per_item and ratio.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <pugixml.hpp>
#include <string>

#include "atl/atlbase.h"
#include "bench_main.h"
#include "bench_util.h"
#include "com/com.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace {

using quodex::bench::Clock;
using quodex::bench::Make;

std::u16string Numbered(const char16_t* stem, long i) {
  std::u16string text(stem);
  for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
  return text;
}

CComPtr<IVDMDirectoryItem> MakeItem(bool connection, const std::u16string& name, TvDirectoryItemTypeEnum type) {
  CComPtr<IVDMDirectoryItem> item =
      Make<IVDMDirectoryItem>(connection ? CLSID_ConnectionDirectoryItem : CLSID_DirectoryItem);
  item->put_Name(CComBSTR(name.c_str()));
  item->put_Type(type);
  CComPtr<IVDMPropertyBag> uid;
  item->get_UID(&uid);
  uid->put_StringValue(CComBSTR(u"Path"), CComBSTR(name.c_str()));
  return item;
}

CComPtr<IVDMConnectionDirectory> MakeTree(long roots, long children) {
  CComPtr<IVDMConnectionDirectory> directory = Make<IVDMConnectionDirectory>(CLSID_ConnectionDirectory);
  directory->put_Name(CComBSTR(u"Data sources"));
  CComPtr<IVDMDirectoryItems> rootList;
  directory->get_Roots(&rootList);
  for (long r = 0; r < roots; ++r) {
    CComPtr<IVDMDirectoryItem> root = MakeItem(false, Numbered(u"Server", r), tvDirectoryItemTypeServer);
    CComPtr<IVDMDirectoryItems> list;
    root->get_Children(&list);
    list->EnsureCapacity(children);
    for (long c = 0; c < children; ++c) {
      const bool connection = c % 10 == 0;
      list->Add(MakeItem(connection, Numbered(u"Item", c),
                         connection ? tvDirectoryItemTypeConnection : tvDirectoryItemTypeReport));
    }
    rootList->Add(root);
  }
  return directory;
}

long Items(const benchmark::State& state) { return static_cast<long>(state.range(0) * (state.range(1) + 1)); }

void PerItem(benchmark::State& state) {
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(Items(state)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The raw parse baseline, timed apart in the same run over `repeats` parses: its time per item,
// and ratio = time of one iteration / time of one baseline parse.
void Baseline(benchmark::State& state, double seconds, long repeats) {
  const double perParse = seconds / static_cast<double>(repeats);
  state.counters["baseline_ns_per_item"] = perParse * 1e9 / static_cast<double>(Items(state));
  state.counters["ratio"] =
      benchmark::Counter(perParse, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double ParsePugi(const std::string& text, long repeats) {
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < repeats; ++i) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ParseExpat(const std::string& text, long repeats) {
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < repeats; ++i) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    benchmark::DoNotOptimize(XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1));
    XML_ParserFree(parser);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

void BM_DeepClone(benchmark::State& state) {
  CComPtr<IVDMConnectionDirectory> tree = MakeTree(state.range(0), state.range(1));
  for (auto _ : state) {
    CComPtr<IVDMConnectionDirectory> clone;
    if (tree->Clone(VARIANT_TRUE, &clone) != S_OK) state.SkipWithError("clone failed");
  }
  PerItem(state);
}

void BM_Equals(benchmark::State& state) {
  CComPtr<IVDMConnectionDirectory> tree = MakeTree(state.range(0), state.range(1));
  CComPtr<IVDMConnectionDirectory> clone;
  tree->Clone(VARIANT_TRUE, &clone);
  // The first comparison makes every child never read (the leaves' Children, the connection
  // items' Connection) on both trees through the COM runtime; the loop times the later ones.
  VARIANT_BOOL warm = VARIANT_FALSE;
  tree->Equals(clone, &warm);
  for (auto _ : state) {
    VARIANT_BOOL equal = VARIANT_FALSE;
    if (tree->Equals(clone, &equal) != S_OK || equal != VARIANT_TRUE) state.SkipWithError("not equal");
  }
  PerItem(state);
}

// The tree saved into the root of a new document; its text into *xml.
bool SaveDom(IVDMConnectionDirectory* tree, std::string* xml) {
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  CComPtr<IXMLDOMElement> root;
  doc->createElement(CComBSTR(u"Root"), &root);
  doc->putref_documentElement(root);
  CComPtr<ISPersistXmlContext> context;
  quodex::host::CreatePersistXmlContext(0, nullptr, &context);
  CComPtr<ISPersistXml> persist;
  tree->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist));
  if (persist->Save(root, 0, context) != S_OK) return false;
  if (xml != nullptr) {
    CComBSTR text;
    doc->get_xml(&text);
    *xml = Narrow(text);
  }
  return true;
}

void BM_SaveDom(benchmark::State& state) {
  CComPtr<IVDMConnectionDirectory> tree = MakeTree(state.range(0), state.range(1));
  for (auto _ : state) {
    if (!SaveDom(tree, nullptr)) state.SkipWithError("save failed");
  }
  PerItem(state);
  std::string xml;
  SaveDom(tree, &xml);
  Baseline(state, ParsePugi(xml, 5), 5);
}

void BM_LoadDom(benchmark::State& state) {
  std::string xml;
  SaveDom(MakeTree(state.range(0), state.range(1)), &xml);
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(CComBSTR(std::u16string(xml.begin(), xml.end()).c_str()), &ok);
  CComPtr<IXMLDOMElement> root;
  doc->get_documentElement(&root);
  CComPtr<ISPersistXmlObjectFactory> factory;
  quodex::host::CreatePersistXmlObjectFactory(&factory);
  for (auto _ : state) {
    CComPtr<ISPersistXmlContext> context;
    quodex::host::CreatePersistXmlContext(0, factory, &context);
    CComPtr<ISPersistXml> loaded = Make<ISPersistXml>(CLSID_ConnectionDirectory);
    if (loaded->Load(root, context) != S_OK) state.SkipWithError("load failed");
  }
  PerItem(state);
  Baseline(state, ParsePugi(xml, 5), 5);
}

void BM_SaveStream(benchmark::State& state) {
  CComPtr<IVDMConnectionDirectory> tree = MakeTree(state.range(0), state.range(1));
  CComPtr<ITVXmlSerialize> serializable;
  tree->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serializable));
  std::string xml;
  for (auto _ : state) {
    xml.clear();
    if (quodex::host::SerializeToXml(u"Root", serializable, &xml) != S_OK) state.SkipWithError("save failed");
  }
  PerItem(state);
  Baseline(state, ParseExpat(xml, 5), 5);
}

void BM_LoadStream(benchmark::State& state) {
  CComPtr<IVDMConnectionDirectory> tree = MakeTree(state.range(0), state.range(1));
  CComPtr<ITVXmlSerialize> serializable;
  tree->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serializable));
  std::string xml;
  quodex::host::SerializeToXml(u"Root", serializable, &xml);
  for (auto _ : state) {
    quodex::host::SaxReader reader;
    CComPtr<IVDMConnectionDirectory> loaded;
    if (reader.ReadObject(xml, IID_IVDMConnectionDirectory, reinterpret_cast<void**>(&loaded)) != S_OK)
      state.SkipWithError("load failed");
  }
  PerItem(state);
  Baseline(state, ParseExpat(xml, 5), 5);
}

#define DIRECTORY_SIZES ->Args({10, 100})->Args({100, 1000})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_DeepClone) DIRECTORY_SIZES;
BENCHMARK(BM_Equals) DIRECTORY_SIZES;
BENCHMARK(BM_SaveDom) DIRECTORY_SIZES;
BENCHMARK(BM_LoadDom) DIRECTORY_SIZES;
BENCHMARK(BM_SaveStream) DIRECTORY_SIZES;
BENCHMARK(BM_LoadStream) DIRECTORY_SIZES;

}  // namespace

QUODEX_BENCHMARK_MAIN();
