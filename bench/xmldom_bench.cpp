// The document object model against pugixml on the same bytes, in the same run: loading from a
// stream, from text (loadXML), walking with getAttribute, save and the xml property, over
// documents of rows with ten attributes each. Each DOM benchmark reports its time as a ratio of
// the pugixml run on the same size ("vs_pugixml"), and loads report their peak allocation as a
// multiple of the text ("peak_x_text"), counted by the allocation functions below. The
// attribute map of one element with many attributes is walked by item(i) and by nextNode
// (DomAttributeItems, DomAttributeNextNode: time per walk, attributes per second).
//
//   build/bench/xmldom_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "bench_util.h"
#include "atl/ccombstr.h"
#include "atl/ccomptr.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "xmldom/xmldom.h"

// ---------------------------------------------------------------------------------------------
// Allocation counting: every malloc of the process goes through these, so the peak of the bytes
// in use during one load is known.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {

using quodex::bench::Baselines;
// Counting runs only while a peak is measured, so the timed runs pay nothing for it.
std::atomic<bool> g_counting{false};
std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};
void Count(long long delta) {
  long long now = g_inUse.fetch_add(delta, std::memory_order_relaxed) + delta;
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

extern "C" void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  if (p && g_counting.load(std::memory_order_relaxed)) Count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
extern "C" void* calloc(size_t n, size_t m) {
  void* p = __libc_calloc(n, m);
  if (p && g_counting.load(std::memory_order_relaxed)) Count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
extern "C" void* realloc(void* old, size_t n) {
  if (!g_counting.load(std::memory_order_relaxed)) return __libc_realloc(old, n);
  long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p) Count(static_cast<long long>(malloc_usable_size(p)) - before);
  else if (n == 0) Count(-before);
  return p;
}
extern "C" void free(void* p) {
  if (p && g_counting.load(std::memory_order_relaxed)) Count(-static_cast<long long>(malloc_usable_size(p)));
  __libc_free(p);
}

namespace {

// Peak bytes allocated while f runs, beyond what was in use when it started (blocks freed in
// the meantime that were allocated before only lower the count, never raise the peak).
template <class F>
long long PeakDuring(F&& f) {
  g_inUse.store(0);
  g_peak.store(0);
  g_counting.store(true);
  f();
  g_counting.store(false);
  return g_peak.load();
}

// Rows of ten attributes until the text has about `bytes` bytes.
const std::string& Rows(size_t bytes) {
  static std::map<size_t, std::string> cache;
  std::string& s = cache[bytes];
  if (!s.empty()) return s;
  s = "<rows>\n";
  for (long i = 0; s.size() < bytes; ++i) {
    s += "<r";
    for (int a = 0; a < 10; ++a) {
      s += " c" + std::to_string(a) + "=\"";
      // Values as a rowset holds them: numbers, dates and texts.
      s += a % 3 == 0   ? std::to_string(i * 7 + a)
           : a % 3 == 1 ? "2024-03-" + std::to_string(1 + i % 28) + "T09:07:00.000"
                        : "text &amp; more " + std::to_string(i) + " caf\xC3\xA9 des amis";
      s += '"';
    }
    s += "/>\n";
  }
  s += "</rows>\n";
  return s;
}

std::u16string Wide(const std::string& s) {
  std::u16string w;
  w.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == 0xC3) w += static_cast<char16_t>(0xC0 | (static_cast<unsigned char>(s[++i]) & 0x3F));
    else w += static_cast<char16_t>(b);
  }
  return w;
}

CComPtr<IXMLDOMDocument> NewDocument() {
  CComPtr<IXMLDOMDocument> doc;
  CoCreateInstance(CLSID_FreeThreadedDOMDocument40, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                   reinterpret_cast<void**>(&doc.p));
  return doc;
}

CComPtr<IStream> StreamOf(const std::string& bytes) {
  CComPtr<IStream> s;
  s.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  return s;
}

template <class F>
void Timed(benchmark::State& state, const std::string& key, bool baseline, F&& body) {
  quodex::bench::TimedAgainstBaseline(state, key, baseline, "vs_pugixml", Rows(state.range(0)).size(), body);
}

constexpr unsigned kPugiOptions = pugi::parse_default | pugi::parse_declaration;

void PugiLoad(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  Timed(state, "load" + std::to_string(state.range(0)), true, [&] {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), kPugiOptions, pugi::encoding_utf8));
  });
  pugi::xml_document doc;
  long long peak = PeakDuring([&] { doc.load_buffer(text.data(), text.size(), kPugiOptions, pugi::encoding_utf8); });
  state.counters["peak_x_text"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

void DomLoadStream(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  CComPtr<IStream> stream = StreamOf(text);
  auto doc = NewDocument();
  Timed(state, "load" + std::to_string(state.range(0)), false, [&] {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    VARIANT_BOOL ok;
    if (doc->load(CComVariant(static_cast<IUnknown*>(stream.p)), &ok) != S_OK) state.SkipWithError("load failed");
  });
  auto fresh = NewDocument();
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  long long peak = PeakDuring([&] {
    VARIANT_BOOL ok;
    fresh->load(CComVariant(static_cast<IUnknown*>(stream.p)), &ok);
  });
  state.counters["peak_x_text"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

void DomLoadXml(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  CComBSTR wide(Wide(text).c_str());
  auto doc = NewDocument();
  Timed(state, "load" + std::to_string(state.range(0)), false, [&] {
    VARIANT_BOOL ok;
    if (doc->loadXML(wide, &ok) != S_OK) state.SkipWithError("loadXML failed");
  });
}

const char16_t* const kNames[] = {u"c0", u"c1", u"c2", u"c3", u"c4", u"c5", u"c6", u"c7", u"c8", u"c9"};

void PugiWalk(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size(), kPugiOptions, pugi::encoding_utf8);
  const char* names[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
  Timed(state, "walk" + std::to_string(state.range(0)), true, [&] {
    size_t total = 0;
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling())
      for (const char* n : names) total += std::strlen(r.attribute(n).value());
    benchmark::DoNotOptimize(total);
  });
}

// The same walk handing each value on as UTF-16 text, as a DOM's caller receives it (a reused
// buffer: no allocation); DomWalk also reports its ratio to this ("vs_pugixml_utf16").
void PugiWalkUtf16(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size(), kPugiOptions, pugi::encoding_utf8);
  const char* names[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
  std::u16string value;
  Timed(state, "walk16" + std::to_string(state.range(0)), true, [&] {
    size_t total = 0;
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling())
      for (const char* n : names) {
        value.clear();
        for (const char* p = r.attribute(n).value(); *p; ++p) {
          auto b = static_cast<unsigned char>(*p);
          if (b < 0x80) {
            value += static_cast<char16_t>(b);
          } else {  // two-byte sequences only in these documents
            value += static_cast<char16_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(p[1]) & 0x3F));
            ++p;
          }
        }
        total += value.size();
      }
    benchmark::DoNotOptimize(total);
  });
}

void DomWalk(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  auto doc = NewDocument();
  VARIANT_BOOL ok;
  doc->load(CComVariant(static_cast<IUnknown*>(StreamOf(text).p)), &ok);
  CComPtr<IXMLDOMElement> root;
  doc->get_documentElement(&root);
  CComBSTR names[10];
  for (int i = 0; i < 10; ++i) names[i] = kNames[i];
  Timed(state, "walk" + std::to_string(state.range(0)), false, [&] {
    size_t total = 0;
    CComPtr<IXMLDOMNode> row;
    root->get_firstChild(&row);
    while (row) {
      CComPtr<IXMLDOMElement> e;
      row->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&e.p));
      for (auto& n : names) {
        VARIANT v;
        e->getAttribute(n, &v);
        total += SysStringLen(v.bstrVal);
        VariantClear(&v);
      }
      CComPtr<IXMLDOMNode> next;
      row->get_nextSibling(&next);
      row = next;
    }
    benchmark::DoNotOptimize(total);
  });
  const std::string key16 = "walk16" + std::to_string(state.range(0));
  if (Baselines().count(key16) && Baselines()[key16] > 0 && state.counters.count("vs_pugixml"))
    state.counters["vs_pugixml_utf16"] =
        state.counters["vs_pugixml"] * Baselines()["walk" + std::to_string(state.range(0))] / Baselines()[key16];
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

void PugiSave(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size(), kPugiOptions, pugi::encoding_utf8);
  Timed(state, "save" + std::to_string(state.range(0)), true, [&] {
    StringWriter w;
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
    benchmark::DoNotOptimize(w.out.size());
  });
}

void DomSave(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  auto doc = NewDocument();
  VARIANT_BOOL ok;
  doc->load(CComVariant(static_cast<IUnknown*>(StreamOf(text).p)), &ok);
  Timed(state, "save" + std::to_string(state.range(0)), false, [&] {
    CComPtr<IStream> out = StreamOf("");
    if (doc->save(CComVariant(static_cast<IUnknown*>(out.p))) != S_OK) state.SkipWithError("save failed");
  });
}

void DomXml(benchmark::State& state) {
  const std::string& text = Rows(state.range(0));
  auto doc = NewDocument();
  VARIANT_BOOL ok;
  doc->load(CComVariant(static_cast<IUnknown*>(StreamOf(text).p)), &ok);
  Timed(state, "save" + std::to_string(state.range(0)), false, [&] {
    CComBSTR xml;
    if (doc->get_xml(&xml) != S_OK) state.SkipWithError("xml failed");
  });
}

// One element with `count` attributes, held by its attribute map.
struct WideElement {
  CComPtr<IXMLDOMDocument> doc = NewDocument();
  CComPtr<IXMLDOMNamedNodeMap> map;
  explicit WideElement(long count) {
    std::string text = "<e";
    for (long i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    text += "/>";
    VARIANT_BOOL ok;
    doc->load(CComVariant(static_cast<IUnknown*>(StreamOf(text).p)), &ok);
    CComPtr<IXMLDOMElement> e;
    doc->get_documentElement(&e);
    e->get_attributes(&map);
  }
};

// length, then item(0) .. item(length - 1), as a reader of every attribute does.
void DomAttributeItems(benchmark::State& state) {
  WideElement w(state.range(0));
  for (auto _ : state) {
    LONG n = 0;
    w.map->get_length(&n);
    for (LONG i = 0; i < n; ++i) {
      CComPtr<IXMLDOMNode> a;
      if (w.map->get_item(i, &a) != S_OK) state.SkipWithError("item failed");
      benchmark::DoNotOptimize(a.p);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// reset, then nextNode until the end.
void DomAttributeNextNode(benchmark::State& state) {
  WideElement w(state.range(0));
  for (auto _ : state) {
    w.map->reset();
    long n = 0;
    for (CComPtr<IXMLDOMNode> a; w.map->nextNode(&a) == S_OK; a.Release()) ++n;
    if (n != state.range(0)) state.SkipWithError("nextNode missed attributes");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SIZES ->Arg(1 << 20)->Arg(10 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)
BENCHMARK(PugiLoad) SIZES;
BENCHMARK(DomLoadStream) SIZES;
BENCHMARK(DomLoadXml) SIZES;
BENCHMARK(PugiWalk) SIZES;
BENCHMARK(PugiWalkUtf16) SIZES;
BENCHMARK(DomWalk) SIZES;
BENCHMARK(PugiSave) SIZES;
BENCHMARK(DomSave) SIZES;
BENCHMARK(DomXml) SIZES;
BENCHMARK(DomAttributeItems)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(DomAttributeNextNode)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
