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

#include <functional>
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

using quodex::bench::DeepCloneOnce;
using quodex::bench::ExpatParse;
using quodex::bench::LoadDomText;
using quodex::bench::Make;
using quodex::bench::Numbered;
using quodex::bench::PersistContext;
using quodex::bench::PugiParse;

constexpr int kFieldsPerTable = 100;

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

CComBSTR DomText(IVDMDataDocument* doc) { return quodex::bench::DomText(doc, u"DataDocument", PersistContext(false)); }

std::string StreamText(IVDMDataDocument* doc) { return quodex::bench::StreamText(doc, u"DataDocument"); }

// Times body once per iteration (manual time); then the baseline, when there is one, as often.
template <class Body>
void Measure(benchmark::State& state, Body&& body, const std::function<void()>& baseline = {}) {
  quodex::bench::MeasurePerUnit(state, "field", static_cast<double>(FieldObjects(state.range(0))), body, baseline);
}

void BM_DeepClone(benchmark::State& state) {
  const CComPtr<IVDMDataDocument> doc = Build(state.range(0));
  Measure(
      state,
      [&] { DeepCloneOnce<IVDMDocument>(state, doc); });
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
      });
}

void BM_DomSave(benchmark::State& state) {
  const CComPtr<IVDMDataDocument> doc = Build(state.range(0));
  const CComBSTR text = DomText(doc);
  Measure(state, [&] { benchmark::DoNotOptimize(DomText(doc).m_str); }, [&] { PugiParse(text); });
}

void BM_DomLoad(benchmark::State& state) {
  const CComBSTR text = DomText(Build(state.range(0)));
  Measure(
      state,
      [&] {
        CComPtr<IVDMDataDocument> doc = Make<IVDMDataDocument>(CLSID_DataDocument);
        if (!LoadDomText(doc, text)) state.SkipWithError("load failed");
      },
      [&] { PugiParse(text); });
}

void BM_StreamSave(benchmark::State& state) {
  const CComPtr<IVDMDataDocument> doc = Build(state.range(0));
  const std::string xml = StreamText(doc);
  Measure(state, [&] { benchmark::DoNotOptimize(StreamText(doc).data()); }, [&] { ExpatParse(xml); });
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
      [&] { ExpatParse(xml); });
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
