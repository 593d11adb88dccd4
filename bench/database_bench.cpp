// A database of 1,000 tables of 100 database fields each, with a link and a join (two field
// links over the tables' own field objects) between each table and the next, through the
// registered server: deep clone, Equals against a deep clone, and save and load on both XML
// roads. The roads are measured against a raw parse of the same bytes in the same run: the
// document road against pugixml parsing the document's UTF-16 text, the streaming road against
// expat parsing the writer's UTF-8 text. Counters:
//   ns_per_field           time per table field (100,000 of them)
//   ratio                  time / baseline time (the roads only)
//   baseline_ns_per_field  the raw parse per field
//   bytes_per_field        the size of the text per field (the saves only)
#include <benchmark/benchmark.h>
#include <expat.h>

#include <functional>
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
using quodex::bench::Numbered;
using quodex::bench::PersistContext;
using quodex::bench::PugiParse;

constexpr int kTables = 1000;
constexpr int kFieldsPerTable = 100;
constexpr long kFields = static_cast<long>(kTables) * kFieldsPerTable;

CComPtr<IVDMDatabase> BuildDatabase() {
  CComPtr<IVDMDatabase> database = Make<IVDMDatabase>(CLSID_Database);
  CComPtr<IVDMTables> tables;
  CComPtr<IVDMTableLinks> links;
  CComPtr<IVDMTableJoins> joins;
  database->get_Tables(&tables);
  database->get_TableLinks(&links);
  database->get_TableJoins(&joins);
  tables->EnsureCapacity(kTables);
  CComPtr<IVDMFields> previous;
  for (int t = 0; t < kTables; ++t) {
    CComPtr<IVDMTable> table = Make<IVDMTable>(CLSID_Table);
    const CComBSTR alias = Numbered("T", t);
    table->put_Name(Numbered("Table", t));
    table->put_Alias(alias);
    CComPtr<IVDMFields> fields;
    table->get_DataFields(&fields);
    fields->EnsureCapacity(kFieldsPerTable);
    for (int f = 0; f < kFieldsPerTable; ++f) {
      CComPtr<IVDMDBField> field = Make<IVDMDBField>(CLSID_DBField);
      field->put_Name(Numbered("Column", f));
      field->put_TableAlias(alias);
      field->put_Type(tvFieldValueTypeInt32sField);
      fields->Add(field);
    }
    tables->Add(table);
    if (previous) {
      CComPtr<IVDMTableLink> link = Make<IVDMTableLink>(CLSID_TableLink);
      link->put_SourceTableAlias(Numbered("T", t - 1));
      link->put_TargetTableAlias(alias);
      CComPtr<IVDMStrings> from, to;
      link->get_SourceFieldNames(&from);
      link->get_TargetFieldNames(&to);
      from->Add(CComBSTR(u"Column0"));
      from->Add(CComBSTR(u"Column1"));
      to->Add(CComBSTR(u"Column0"));
      to->Add(CComBSTR(u"Column1"));
      links->Add(link);

      CComPtr<IVDMTableJoin> join = Make<IVDMTableJoin>(CLSID_TableJoin);
      join->put_SourceTableAlias(Numbered("T", t - 1));
      join->put_TargetTableAlias(alias);
      join->put_JoinOperator(tvTableJoinOperatorInnerJoin);
      CComPtr<IVDMFieldLinks> fieldLinks;
      join->get_FieldLinks(&fieldLinks);
      for (LONG f = 0; f < 2; ++f) {
        CComPtr<IVDMField> a, b;
        previous->get_Item(f, &a);
        fields->get_Item(f, &b);
        CComPtr<IVDMFieldLink> fieldLink = Make<IVDMFieldLink>(CLSID_FieldLink);
        fieldLink->put_FromField(a);
        fieldLink->put_ToField(b);
        fieldLink->put_LinkOperator(tvFieldLinkOperatorEqualLink);
        fieldLinks->Add(fieldLink);
      }
      joins->Add(join);
    }
    previous = fields;
  }
  return database;
}

// The database, made once and released before the server goes (main).
CComPtr<IVDMDatabase>& Held() {
  static CComPtr<IVDMDatabase> database;
  return database;
}

IVDMDatabase* TheDatabase() {
  if (!Held()) Held() = BuildDatabase();
  return Held();
}

CComBSTR DomText(IVDMDatabase* database) { return quodex::bench::DomText(database, u"Database", PersistContext(false)); }

std::string StreamText(IVDMDatabase* database) { return quodex::bench::StreamText(database, u"Database"); }

// Times body once per iteration (manual time); then the baseline, when there is one, as often.
template <class Body>
void Measure(benchmark::State& state, Body&& body, const std::function<void()>& baseline = {}) {
  quodex::bench::MeasurePerUnit(state, "field", static_cast<double>(kFields), body, baseline);
}

void BM_DeepClone(benchmark::State& state) {
  IVDMDatabase* database = TheDatabase();
  Measure(
      state,
      [&] { DeepCloneOnce<IVDMDatabase>(state, database); });
}

void BM_Equals(benchmark::State& state) {
  IVDMDatabase* database = TheDatabase();
  CComPtr<IVDMDatabase> clone;
  database->Clone(VARIANT_TRUE, &clone);
  VARIANT_BOOL equal = VARIANT_FALSE;
  database->Equals(clone, &equal);  // makes the children never made (bags, infos) on both sides once
  Measure(
      state,
      [&] {
        VARIANT_BOOL same = VARIANT_FALSE;
        if (FAILED(database->Equals(clone, &same)) || same != VARIANT_TRUE) state.SkipWithError("the clone differs");
      });
}

void BM_DomSave(benchmark::State& state) {
  IVDMDatabase* database = TheDatabase();
  const CComBSTR text = DomText(database);
  Measure(
      state, [&] { benchmark::DoNotOptimize(DomText(database).m_str); }, [&] { PugiParse(text); });
  state.counters["bytes_per_field"] =
      static_cast<double>(text.Length() * sizeof(OLECHAR)) / static_cast<double>(kFields);
}

void BM_DomLoad(benchmark::State& state) {
  const CComBSTR text = DomText(TheDatabase());
  Measure(
      state,
      [&] {
        CComPtr<IVDMDatabase> database = Make<IVDMDatabase>(CLSID_Database);
        if (!LoadDomText(database, text)) state.SkipWithError("load failed");
      },
      [&] { PugiParse(text); });
}

void BM_StreamSave(benchmark::State& state) {
  IVDMDatabase* database = TheDatabase();
  const std::string xml = StreamText(database);
  Measure(
      state, [&] { benchmark::DoNotOptimize(StreamText(database).data()); }, [&] { ExpatParse(xml); });
  state.counters["bytes_per_field"] = static_cast<double>(xml.size()) / static_cast<double>(kFields);
}

void BM_StreamLoad(benchmark::State& state) {
  const std::string xml = StreamText(TheDatabase());
  Measure(
      state,
      [&] {
        quodex::host::SaxReader reader;
        CComPtr<IVDMDatabase> database;
        if (FAILED(reader.ReadObject(xml, IID_IVDMDatabase, reinterpret_cast<void**>(&database))))
          state.SkipWithError("read failed");
      },
      [&] { ExpatParse(xml); });
}

#define DATABASE_BENCHMARK(fn) BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)

DATABASE_BENCHMARK(BM_DeepClone);
DATABASE_BENCHMARK(BM_Equals);
DATABASE_BENCHMARK(BM_DomSave);
DATABASE_BENCHMARK(BM_DomLoad);
DATABASE_BENCHMARK(BM_StreamSave);
DATABASE_BENCHMARK(BM_StreamLoad);

}  // namespace

QUODEX_BENCHMARK_MAIN_RELEASING([] { Held().Release(); });
