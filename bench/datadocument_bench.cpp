// Data documents of 1,000 and 100,000 field objects through the registered server: half of
// them database fields in tables of 100, the rest spread over the data definition's lists
// (result fields referring to every table field, formula fields, parameters browsing table
// fields, summaries grouped by groups on table fields, running totals over summaries), with
// sorts on the summaries and a record filter over table fields. Measured: the deep clone with
// its re-linking, Equals against a deep clone, and save and load on both XML roads against a
// raw parse of the same bytes in the same run (pugixml for the document road's UTF-16 text,
// expat for the streaming road's UTF-8 text). Counters:
//   ns_per_field           time per field object of the document
//   ratio                  time / baseline time (the roads only)
//   baseline_ns_per_field  the raw parse per field
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "atl/atlbase.h"
#include "bench_main.h"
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

using Clock = std::chrono::steady_clock;
constexpr int kFieldsPerTable = 100;

template <class I>
CComPtr<I> Make(REFCLSID clsid) {
  CComPtr<I> object;
  ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
  return object;
}

CComBSTR Numbered(const char* prefix, long i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld", prefix, i);
  return CComBSTR(std::u16string(text, text + std::char_traits<char>::length(text)).c_str());
}

template <class L, class I>
CComPtr<I> ItemOf(L* list, LONG i) {
  CComPtr<I> item;
  list->get_Item(i, &item);
  return item;
}

// A document of about `fields` field objects (FieldObjects gives the exact count).
CComPtr<IVDMDataDocument> Build(long fields) {
  CComPtr<IVDMDataDocument> doc = Make<IVDMDataDocument>(CLSID_DataDocument);
  CComPtr<IVDMDatabase> database;
  doc->get_Database(&database);
  CComPtr<IVDMTables> tables;
  database->get_Tables(&tables);
  CComPtr<IVDMDataDefinition> d;
  doc->get_DataDefinition(&d);
  CComPtr<IVDMFields> results, formulas, parameters, totals;
  CComPtr<IVDMGroups> groups;
  CComPtr<IVDMSorts> sorts;
  CComPtr<IVDMFilter> record;
  CComPtr<IVDMFilterItems> items;
  d->get_ResultFields(&results);
  d->get_FormulaFields(&formulas);
  d->get_ParameterFields(&parameters);
  d->get_RunningTotalFields(&totals);
  d->get_Groups(&groups);
  d->get_Sorts(&sorts);
  d->get_RecordFilter(&record);
  record->get_FilterItems(&items);

  const long tableCount = fields / 2 / kFieldsPerTable;
  for (long t = 0; t < tableCount; ++t) {
    CComPtr<IVDMTable> table = Make<IVDMTable>(CLSID_Table);
    const CComBSTR alias = Numbered("T", t);
    table->put_Alias(alias);
    CComPtr<IVDMFields> columns;
    table->get_DataFields(&columns);
    for (int f = 0; f < kFieldsPerTable; ++f) {
      CComPtr<IVDMDBField> field = Make<IVDMDBField>(CLSID_DBField);
      field->put_Name(Numbered("C", f));
      field->put_TableAlias(alias);
      field->put_Type(tvFieldValueTypeInt32sField);
      columns->Add(field);
      results->Add(field);
    }
    tables->Add(table);
    // Per table: 10 formulas, 10 summaries grouped by a group on one column, 5 parameters,
    // 5 running totals over the summaries, 10 sorts and 5 filter items.
    CComPtr<IVDMGroup> group = Make<IVDMGroup>(CLSID_Group);
    group->put_ConditionField(ItemOf<IVDMFields, IVDMField>(columns, 0));
    groups->Add(group);
    for (int i = 0; i < 10; ++i) {
      CComPtr<IVDMFormulaField> formula = Make<IVDMFormulaField>(CLSID_FormulaField);
      formula->put_Name(Numbered("F", t * 10 + i));
      formula->put_Text(CComBSTR(u"1 + 1"));
      formulas->Add(formula);
      CComPtr<IVDMSummaryField> summary = Make<IVDMSummaryField>(CLSID_SummaryField);
      summary->put_SummarizedField(ItemOf<IVDMFields, IVDMField>(columns, i));
      summary->put_Group(group);
      results->Add(summary);
      CComPtr<IVDMSort> sort = Make<IVDMSort>(CLSID_Sort);
      sort->put_SortField(CComQIPtr<IVDMField>(summary.p));
      sorts->Add(sort);
      if (i >= 5) continue;
      CComPtr<IVDMParameterField> parameter = Make<IVDMParameterField>(CLSID_ParameterField);
      parameter->put_Name(Numbered("P", t * 5 + i));
      parameter->put_BrowseField(ItemOf<IVDMFields, IVDMField>(columns, i));
      parameters->Add(parameter);
      CComPtr<IVDMRunningTotalField> total = Make<IVDMRunningTotalField>(CLSID_RunningTotalField);
      total->put_Name(Numbered("R", t * 5 + i));
      total->put_SummarizedField(CComQIPtr<IVDMField>(summary.p));
      totals->Add(total);
      CComPtr<IVDMFieldRangeFilterItem> item = Make<IVDMFieldRangeFilterItem>(CLSID_FieldRangeFilterItem);
      item->put_RangeField(ItemOf<IVDMFields, IVDMField>(columns, i));
      items->Add(item);
    }
  }
  return doc;
}

long FieldObjects(long fields) { return fields / 2 / kFieldsPerTable * (kFieldsPerTable + 30); }

CComPtr<ISPersistXmlContext> Context(bool withFactory) {
  CComPtr<ISPersistXmlObjectFactory> factory;
  if (withFactory) quodex::host::CreatePersistXmlObjectFactory(&factory);
  CComPtr<ISPersistXmlContext> context;
  quodex::host::CreatePersistXmlContext(0, factory, &context);
  return context;
}

CComBSTR DomText(IVDMDataDocument* doc) {
  CComPtr<IXMLDOMDocument> dom;
  _xml_util::CreateDomDocument(&dom);
  CComPtr<IXMLDOMElement> root;
  dom->createElement(CComBSTR(u"DataDocument"), &root);
  dom->putref_documentElement(root);
  CComQIPtr<ISPersistXml>(doc)->Save(root, 0, Context(false));
  CComBSTR text;
  dom->get_xml(&text);
  return text;
}

std::string StreamText(IVDMDataDocument* doc) {
  std::string xml;
  quodex::host::SerializeToXml(u"DataDocument", CComQIPtr<ITVXmlSerialize>(doc), &xml);
  return xml;
}

void PugiParse(const CComBSTR& text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_buffer(text.m_str, text.Length() * sizeof(OLECHAR), pugi::parse_default, pugi::encoding_utf16_le);
  benchmark::DoNotOptimize(result.status);
}

void ExpatParse(const std::string& xml) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  long elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); },
      [](void*, const XML_Char*) {});
  XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(elements);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class Body, class Baseline>
void Measure(benchmark::State& state, Body body, Baseline baseline, bool hasBaseline) {
  double measured = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    body();
    const double s = Seconds(Clock::now() - start);
    state.SetIterationTime(s);
    measured += s;
    ++runs;
  }
  const double objects = static_cast<double>(FieldObjects(state.range(0)));
  const double perField = runs > 0 ? 1e9 / static_cast<double>(runs) / objects : 0;
  state.counters["ns_per_field"] = measured * perField;
  if (!hasBaseline) return;
  double base = 0;
  for (int64_t i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    baseline();
    base += Seconds(Clock::now() - start);
  }
  state.counters["ratio"] = base > 0 ? measured / base : 0;
  state.counters["baseline_ns_per_field"] = base * perField;
}

void NoBaseline() {}

void BM_DeepClone(benchmark::State& state) {
  const CComPtr<IVDMDataDocument> doc = Build(state.range(0));
  Measure(
      state,
      [&] {
        CComPtr<IVDMDocument> clone;
        if (FAILED(doc->Clone(VARIANT_TRUE, &clone))) state.SkipWithError("Clone failed");
        benchmark::DoNotOptimize(clone.p);
      },
      NoBaseline, false);
}

void BM_Equals(benchmark::State& state) {
  const CComPtr<IVDMDataDocument> doc = Build(state.range(0));
  CComPtr<IVDMDocument> clone;
  doc->Clone(VARIANT_TRUE, &clone);
  VARIANT_BOOL equal = VARIANT_FALSE;
  doc->Equals(clone, &equal);  // makes the children never made on both sides once
  Measure(
      state,
      [&] {
        VARIANT_BOOL same = VARIANT_FALSE;
        if (FAILED(doc->Equals(clone, &same)) || same != VARIANT_TRUE) state.SkipWithError("the clone differs");
      },
      NoBaseline, false);
}

void BM_DomSave(benchmark::State& state) {
  const CComPtr<IVDMDataDocument> doc = Build(state.range(0));
  const CComBSTR text = DomText(doc);
  Measure(state, [&] { benchmark::DoNotOptimize(DomText(doc).m_str); }, [&] { PugiParse(text); }, true);
}

void BM_DomLoad(benchmark::State& state) {
  const CComBSTR text = DomText(Build(state.range(0)));
  Measure(
      state,
      [&] {
        CComPtr<IXMLDOMDocument> dom;
        _xml_util::CreateDomDocument(&dom);
        VARIANT_BOOL ok = VARIANT_FALSE;
        dom->loadXML(text, &ok);
        CComPtr<IXMLDOMElement> root;
        dom->get_documentElement(&root);
        CComPtr<IVDMDataDocument> doc = Make<IVDMDataDocument>(CLSID_DataDocument);
        if (ok != VARIANT_TRUE || FAILED(CComQIPtr<ISPersistXml>(doc)->Load(root, Context(true))))
          state.SkipWithError("load failed");
      },
      [&] { PugiParse(text); }, true);
}

void BM_StreamSave(benchmark::State& state) {
  const CComPtr<IVDMDataDocument> doc = Build(state.range(0));
  const std::string xml = StreamText(doc);
  Measure(state, [&] { benchmark::DoNotOptimize(StreamText(doc).data()); }, [&] { ExpatParse(xml); }, true);
}

void BM_StreamLoad(benchmark::State& state) {
  const std::string xml = StreamText(Build(state.range(0)));
  Measure(
      state,
      [&] {
        quodex::host::SaxReader reader;
        CComPtr<IVDMDataDocument> doc;
        if (FAILED(reader.ReadObject(xml, IID_IVDMDataDocument, reinterpret_cast<void**>(&doc))))
          state.SkipWithError("read failed");
      },
      [&] { ExpatParse(xml); }, true);
}

#define DOCUMENT_BENCHMARK(fn) \
  BENCHMARK(fn)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)

DOCUMENT_BENCHMARK(BM_DeepClone);
DOCUMENT_BENCHMARK(BM_Equals);
DOCUMENT_BENCHMARK(BM_DomSave);
DOCUMENT_BENCHMARK(BM_DomLoad);
DOCUMENT_BENCHMARK(BM_StreamSave);
DOCUMENT_BENCHMARK(BM_StreamLoad);

}  // namespace

QUODEX_BENCHMARK_MAIN();
