// A Fields list of 10^3, 10^4 and 10^5 database fields against the registered server: Find by
// the formula form of the last field, deep clone, Equals, and save and load on both XML roads.
// Each reports
//   ns_per_field  time per field (flat when the cost grows linearly)
//   ratio         time / the raw baseline timed in the same run, where there is one: for Find a
//                 loop over the formula forms held as plain strings, for the two loads the DOM
//                 parsing the same bytes
// and the fitted complexity over the sizes (BigO, RMS).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_util.h"
#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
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


std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The lists made so far, released before the server is unloaded.
std::map<size_t, CComPtr<IVDMFields>> g_lists;

// A list of n database fields "F<i>" of the table "Orders", made once per size.
IVDMFields* ListOf(size_t n) {
  CComPtr<IVDMFields>& list = g_lists[n];
  if (!list) {
    list.CoCreateInstance(CLSID_Fields, nullptr, CLSCTX_INPROC_SERVER);
    list->EnsureCapacity(static_cast<LONG>(n));
    for (size_t i = 0; i < n; ++i) {
      CComPtr<IVDMDBField> field;
      field.CoCreateInstance(CLSID_DBField, nullptr, CLSCTX_INPROC_SERVER);
      field->put_Name(CComBSTR(Utf16("F" + std::to_string(i)).c_str()));
      field->put_TableAlias(CComBSTR(u"Orders"));
      field->put_Type(tvFieldValueTypeStringField);
      field->put_Length(512);
      list->Add(field);
    }
  }
  return list;
}

template <class Body>
void Measure(benchmark::State& state, size_t n, Body&& body, const std::function<void()>& baseline = {}) {
  state.SetComplexityN(static_cast<int64_t>(n));
  quodex::bench::MeasurePerUnit(state, "field", static_cast<double>(n), body, baseline);
}

void BM_FindLastByFormulaForm(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMFields* list = ListOf(n);
  const CComBSTR wanted(Utf16("{ORDERS.F" + std::to_string(n - 1) + "}").c_str());
  std::vector<std::u16string> forms;
  for (size_t i = 0; i < n; ++i) forms.push_back(Utf16("{Orders.F" + std::to_string(i) + "}"));
  Measure(
      state, n,
      [&] {
        LONG index = -1;
        list->Find(wanted, tvFieldDisplayNameFormula, kpLocaleNeutral, &index);
        if (index != static_cast<LONG>(n - 1)) state.SkipWithError("the last field was not found");
      },
      [&] {
        size_t found = n;
        for (size_t i = 0; i < n && found == n; ++i) {
          if (DMBstr::IsEqual(forms[i].c_str(), wanted, DMBstr::caseInsensitive)) found = i;
        }
        benchmark::DoNotOptimize(found);
      });
}

void BM_DeepClone(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMFields* list = ListOf(n);
  Measure(state, n, [&] {
    CComPtr<IVDMFields> clone;
    list->Clone(VARIANT_TRUE, &clone);
    benchmark::DoNotOptimize(clone.p);
  });
}

void BM_Equals(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMFields* list = ListOf(n);
  CComPtr<IVDMFields> clone;
  list->Clone(VARIANT_TRUE, &clone);
  // The first comparison makes the attribute bag of every field on both sides (a comparison
  // reads the bags); the figures are those of the comparisons after it.
  VARIANT_BOOL first = VARIANT_FALSE;
  list->Equals(clone, &first);
  Measure(state, n, [&] {
    VARIANT_BOOL equal = VARIANT_FALSE;
    list->Equals(clone, &equal);
    if (equal != VARIANT_TRUE) state.SkipWithError("the clone is not equal");
  });
}

std::u16string SaveDom(IVDMFields* list) {
  CComPtr<ISPersistXmlContext> context;
  quodex::host::CreatePersistXmlContext(0, nullptr, &context);
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  CComPtr<IXMLDOMElement> root;
  doc->createElement(CComBSTR(u"Root"), &root);
  doc->putref_documentElement(root);
  try {
    _xml_util::WriteObject(root, u"Fields", static_cast<IUnknown*>(list), context);
  } catch (const _com_error&) {
    return std::u16string();
  }
  CComBSTR text;
  doc->get_xml(&text);
  return std::u16string(text.m_str, text.Length());
}

CComPtr<IXMLDOMElement> ParseDom(const std::u16string& text) {
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(CComBSTR(text.c_str()), &ok);
  CComPtr<IXMLDOMElement> root;
  doc->get_documentElement(&root);
  return root;
}

void BM_SaveDom(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  IVDMFields* list = ListOf(n);
  Measure(state, n, [&] { benchmark::DoNotOptimize(SaveDom(list).size()); });
}

void BM_LoadDom(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::u16string text = SaveDom(ListOf(n));
  CComPtr<ISPersistXmlObjectFactory> factory;
  quodex::host::CreatePersistXmlObjectFactory(&factory);
  Measure(
      state, n,
      [&] {
        CComPtr<IXMLDOMElement> root = ParseDom(text);
        CComPtr<ISPersistXmlContext> context;
        quodex::host::CreatePersistXmlContext(0, factory, &context);
        CComPtr<IUnknown> read;
        try {
          _xml_util::ReadObject(root, u"Fields", &read, nullptr, context);
        } catch (const _com_error&) {
          read.Release();
        }
        CComQIPtr<IVDMFields> fields(read);
        LONG count = 0;
        if (fields) fields->get_Count(&count);
        if (count != static_cast<LONG>(n)) state.SkipWithError("the list did not come back");
      },
      [&] { benchmark::DoNotOptimize(ParseDom(text).p); });
}

void BM_SaveStream(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComQIPtr<ITVXmlSerialize> serializable(ListOf(n));
  Measure(state, n, [&] {
    std::string xml;
    quodex::host::SerializeToXml(u"Fields", serializable, &xml);
    benchmark::DoNotOptimize(xml.size());
  });
}

void BM_LoadStream(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CComQIPtr<ITVXmlSerialize> serializable(ListOf(n));
  std::string xml;
  quodex::host::SerializeToXml(u"Fields", serializable, &xml);
  const std::u16string text = Utf16(xml.substr(xml.find("?>") + 2));
  Measure(
      state, n,
      [&] {
        quodex::host::SaxReader reader;
        CComPtr<IVDMFields> fields;
        reader.ReadObject(xml, IID_IVDMFields, reinterpret_cast<void**>(&fields));
        LONG count = 0;
        if (fields) fields->get_Count(&count);
        if (count != static_cast<LONG>(n)) state.SkipWithError("the list did not come back");
      },
      [&] { benchmark::DoNotOptimize(ParseDom(text).p); });
}

#define FIELDS_BENCHMARK(fn) \
  BENCHMARK(fn)->RangeMultiplier(10)->Range(1000, 100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)

FIELDS_BENCHMARK(BM_FindLastByFormulaForm);
FIELDS_BENCHMARK(BM_DeepClone);
FIELDS_BENCHMARK(BM_Equals);
FIELDS_BENCHMARK(BM_SaveDom);
FIELDS_BENCHMARK(BM_LoadDom);
FIELDS_BENCHMARK(BM_SaveStream);
FIELDS_BENCHMARK(BM_LoadStream);

}  // namespace

QUODEX_BENCHMARK_MAIN_RELEASING([] { g_lists.clear(); });
