// The property bag and the string list at 10^3 and 10^5 entries, through the registered server:
// bag puts, lookups, ToString, FromString, deep clone, Equals and both XML roads; list Add,
// FindIndexOf of the last item and Equals. Where a plain container does the same work, its time
// in the same run is the baseline:
//   ratio        object time / baseline time
//   ns_per_item  object time per entry (flat when the cost grows linearly)
// Lookups are expected logarithmic (ns_per_item grows slowly), the rest linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_main.h"
#include "bench_util.h"
#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/sax_util.h"
#include "foundation/xml_util.h"
#include "persistcontext.h"
#include "objectfactory.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "support/quodex_server.h"
#include "support/temp_registry.h"
#include "xmlwriter.h"

namespace {

using quodex::bench::Make;

// Asks the object for another interface and returns an owning pointer. A refused query is not
// reported but leaves the pointer null, so callers should ask only for interfaces the object has.
template <class Q>
CComPtr<Q> As(IUnknown* object) {
  CComPtr<Q> q;
  object->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(&q));
  return q;
}

// The names "name0000000" ... made once per size.
const std::vector<CComBSTR>& NamesOf(size_t n) {
  // The cache lives until the program ends, and std::map keeps references stable, so callers may
  // hold the returned vector while other sizes are added.
  static std::map<size_t, std::vector<CComBSTR>> cache;
  std::vector<CComBSTR>& names = cache[n];
  if (names.empty()) {
    char text[32];
    for (size_t i = 0; i < n; ++i) {
      // Padding to seven digits keeps the names distinct and equally long, and makes alphabetical
      // order match numeric order: index 42 gives "Name0000042".
      std::snprintf(text, sizeof text, "Name%07zu", i);
      std::u16string wide(text, text + std::char_traits<char>::length(text));
      names.emplace_back(wide.c_str());
    }
  }
  return names;
}

// Fills a new bag with n distinct names that all carry the same string value, so two bags of one
// size have equal content.
CComPtr<IVDMPropertyBag> BagOf(size_t n) {
  CComPtr<IVDMPropertyBag> bag = Make<IVDMPropertyBag>(CLSID_PropertyBag);
  CComVariant value(u"some value");
  for (const CComBSTR& name : NamesOf(n)) bag->put_Item(name, value);
  return bag;
}

// Adds the names in the order of NamesOf, which puts names.back() at the end of the list; the
// search benchmark relies on that.
CComPtr<IVDMStrings> ListOf(size_t n) {
  CComPtr<IVDMStrings> list = Make<IVDMStrings>(CLSID_Strings);
  for (const CComBSTR& name : NamesOf(n)) list->Add(name);
  return list;
}

// Times body once per iteration, then baseline (NoBaseline: none) as often, and reports the counters.
template <class Body>
void Measure(benchmark::State& state, size_t n, Body&& body, const std::function<void()>& baseline = {}) {
  // Hands n to the library for the complexity fit; without it Complexity() has no size to fit
  // against.
  state.SetComplexityN(static_cast<int64_t>(n));
  quodex::bench::MeasurePerUnit(state, "item", static_cast<double>(n), body, baseline);
}

// Converts to an empty std::function, the same value as Measure's default argument.
constexpr std::nullptr_t NoBaseline = nullptr;

using RawBag = _sax_util::BSTR2VariantNoCaseMap;

void BM_BagPut(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<CComBSTR>& names = NamesOf(n);
  CComVariant value(u"some value");
  Measure(
      state, n,
      [&] {
        // The bag is made inside the body so that every pass inserts new entries instead of
        // overwriting those of the pass before. Its creation and release therefore count in the
        // time, as do those of the raw map.
        CComPtr<IVDMPropertyBag> bag = Make<IVDMPropertyBag>(CLSID_PropertyBag);
        for (const CComBSTR& name : names) bag->put_Item(name, value);
        benchmark::DoNotOptimize(bag.p);
      },
      [&] {
        RawBag raw;
        for (const CComBSTR& name : names) raw[name] = value;
        benchmark::DoNotOptimize(raw);
      });
}

// Each pass looks up all n names, so the time divided by n is that of one lookup. Both containers
// are filled before the timing.
void BM_BagLookup(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<CComBSTR>& names = NamesOf(n);
  CComPtr<IVDMPropertyBag> bag = BagOf(n);
  RawBag raw;
  for (const CComBSTR& name : names) raw[name] = CComVariant(u"some value");
  Measure(
      state, n,
      [&] {
        for (const CComBSTR& name : names) {
          // Declared inside the loop so that each lookup starts with an empty variant and the
          // string received is freed at once.
          CComVariant value;
          bag->get_Item(name, &value);
          benchmark::DoNotOptimize(value.bstrVal);
        }
      },
      [&] {
        for (const CComBSTR& name : names) {
          // Copies the variant, so the baseline pays for a string copy too. The result of find is
          // used without a test against end() because every name was inserted above.
          CComVariant value(raw.find(name)->second);
          benchmark::DoNotOptimize(value.bstrVal);
        }
      });
}

void BM_BagToString(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComPtr<IVDMPropertyBag> bag = BagOf(n);
  Measure(
      state, n,
      [&] {
        CComBSTR text;
        bag->ToString(&text);
        benchmark::DoNotOptimize(text.m_str);
      },
      NoBaseline);
}

// The text is made once, outside the timing. The same bag takes it in every pass, so only the
// first pass of a run starts from an empty bag.
void BM_BagFromString(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComBSTR text;
  BagOf(n)->ToString(&text);
  CComPtr<IVDMPropertyBag> bag = Make<IVDMPropertyBag>(CLSID_PropertyBag);
  Measure(
      state, n, [&] { bag->FromString(text); }, NoBaseline);
}

void BM_BagDeepClone(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComPtr<IVDMPropertyBag> bag = BagOf(n);
  Measure(
      state, n,
      [&] {
        // The out pointer must be empty when its address is passed, so it is local to the pass;
        // releasing the whole clone is thus part of the time.
        CComPtr<IVDMPropertyBag> clone;
        bag->Clone(VARIANT_TRUE, &clone);
        benchmark::DoNotOptimize(clone.p);
      },
      NoBaseline);
}

// The bags are built separately with equal content: the comparison finds no early difference to
// stop at, and the two are not the same object. The answer itself is not checked.
void BM_BagEquals(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComPtr<IVDMPropertyBag> a = BagOf(n);
  CComPtr<IVDMPropertyBag> b = BagOf(n);
  Measure(
      state, n,
      [&] {
        VARIANT_BOOL equal = VARIANT_FALSE;
        a->Equals(b, &equal);
        benchmark::DoNotOptimize(equal);
      },
      NoBaseline);
}

// Times a save and a load together, including the making of the document. The load reads the
// element tree just written, so no XML text is produced or parsed here. The target bag is reused
// from pass to pass.
void BM_BagDomRoundTrip(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComPtr<IVDMPropertyBag> bag = BagOf(n);
  CComPtr<IVDMPropertyBag> loaded = Make<IVDMPropertyBag>(CLSID_PropertyBag);
  Measure(
      state, n,
      [&] {
        CComPtr<IXMLDOMDocument> doc;
        _xml_util::CreateDomDocument(&doc);
        CComPtr<IXMLDOMElement> root;
        doc->createElement(CComBSTR(u"Root"), &root);
        doc->putref_documentElement(root);
        CComPtr<ISPersistXmlContext> saving;
        // Saving and loading each get their own context, both without an object factory.
        quodex::host::CreatePersistXmlContext(0, nullptr, &saving);
        As<ISPersistXml>(bag)->Save(root, 0, saving);
        CComPtr<ISPersistXmlContext> reading;
        quodex::host::CreatePersistXmlContext(0, nullptr, &reading);
        As<ISPersistXml>(loaded)->Load(root, reading);
      },
      NoBaseline);
}

void BM_BagStreamRoundTrip(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComPtr<IVDMPropertyBag> bag = BagOf(n);
  CComPtr<IVDMPropertyBag> loaded = Make<IVDMPropertyBag>(CLSID_PropertyBag);
  // The target bag is itself the handler of the reader's events, so parsing fills it directly. The
  // interface is fetched once, outside the timing.
  CComPtr<ITVSAXEventHandler> handler = As<ITVSAXEventHandler>(loaded);
  Measure(
      state, n,
      [&] {
        // Unlike the DOM round trip, this one goes through real text: the bag is serialized to a
        // string, which a new reader then parses.
        std::string xml;
        quodex::host::SerializeToXml(u"Root", As<ITVXmlSerialize>(bag), &xml);
        quodex::host::SaxReader reader;
        reader.Read(xml, handler);
      },
      NoBaseline);
}

void BM_StringsAdd(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<CComBSTR>& names = NamesOf(n);
  Measure(
      state, n,
      [&] {
        CComPtr<IVDMStrings> list = Make<IVDMStrings>(CLSID_Strings);
        for (const CComBSTR& name : names) list->Add(name);
        benchmark::DoNotOptimize(list.p);
      },
      [&] {
        // No capacity is reserved, so the cost of growing the vector is included, and each element
        // is a fresh copy of the string.
        std::vector<CComBSTR> raw;
        for (const CComBSTR& name : names) raw.emplace_back(name);
        benchmark::DoNotOptimize(raw.data());
      });
}

// The name sought is the last one, the worst case for a front-to-back search: with n = 1000 the
// baseline makes 1000 comparisons and stops at index 999. The time per item is therefore the cost
// of one step, not of one search.
void BM_StringsFindLast(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<CComBSTR>& names = NamesOf(n);
  CComPtr<IVDMStrings> list = ListOf(n);
  Measure(
      state, n,
      [&] {
        LONG index = -1;
        list->FindIndexOf(names.back(), &index);
        benchmark::DoNotOptimize(index);
      },
      [&] {
        size_t found = 0;
        for (size_t i = 0; i < names.size(); ++i) {
          // VarBstrCmp reports less, equal and greater as different success codes, so the result
          // must be compared with VARCMP_EQ; a SUCCEEDED test would accept the first name.
          if (VarBstrCmp(names[i], names.back(), LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ)) {
            found = i;
            break;
          }
        }
        benchmark::DoNotOptimize(found);
      });
}

// Two separately built lists with equal items, so the comparison has no difference to stop at.
void BM_StringsEquals(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComPtr<IVDMStrings> a = ListOf(n);
  CComPtr<IVDMStrings> b = ListOf(n);
  Measure(
      state, n,
      [&] {
        VARIANT_BOOL equal = VARIANT_FALSE;
        a->Equals(b, &equal);
        benchmark::DoNotOptimize(equal);
      },
      NoBaseline);
}

// UseManualTime makes the library take the time that the measuring code sets for each iteration
// instead of its own clock. Complexity() without an argument lets the library choose the best
// fitting curve, since lookups and the linear work are not expected to grow alike.
#define QX_SIZES ->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Complexity()
BENCHMARK(BM_BagPut) QX_SIZES;
BENCHMARK(BM_BagLookup) QX_SIZES;
BENCHMARK(BM_BagToString) QX_SIZES;
BENCHMARK(BM_BagFromString) QX_SIZES;
BENCHMARK(BM_BagDeepClone) QX_SIZES;
BENCHMARK(BM_BagEquals) QX_SIZES;
BENCHMARK(BM_BagDomRoundTrip) QX_SIZES;
BENCHMARK(BM_BagStreamRoundTrip) QX_SIZES;
BENCHMARK(BM_StringsAdd) QX_SIZES;
BENCHMARK(BM_StringsFindLast) QX_SIZES;
BENCHMARK(BM_StringsEquals) QX_SIZES;

}  // namespace

// The form without a release step is enough here: the only objects kept in statics are the cached
// names, which are plain strings and not objects of the server.
QUODEX_BENCHMARK_MAIN();
