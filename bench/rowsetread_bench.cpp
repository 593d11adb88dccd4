// Loading a rowset of 10^4, 10^5 and 10^6 rows (an integer, a double, a string, a date, a
// boolean and a 16-byte blob per row, batches of 100 rows) on both roads, each against a raw
// parser on the same bytes in the same run:
//   document road   put XMLData with the standalone document's text, against pugixml parsing
//                   the same document ("vs_pugixml")
//   streaming road  the embedded document through the host reader, against expat parsing the
//                   same bytes ("vs_expat")
// Counters: rows_per_s, MB_per_s (bytes of the UTF-8 text per second). Each side is timed by its
// thread's CPU time.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <ctime>
#include <string>

#include <pugixml.hpp>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "attributelist.h"
#include "bench_main.h"
#include "com/com.h"
#include "com/utf.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "xmlwriter.h"

namespace {

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class I>
CComPtr<I> Make(REFCLSID clsid) {
  CComPtr<I> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
  return object;
}

CComPtr<IVDMRowset> RowsetOf(long n) {
  CComPtr<IVDMRowset> rowset = Make<IVDMRowset>(CLSID_Rowset);
  CComPtr<IVDMRowsetMetaData> metaData;
  rowset->get_MetaData(&metaData);
  CComPtr<IVDMFields> fields;
  metaData->get_DataFields(&fields);
  const TvFieldValueTypeEnum types[] = {tvFieldValueTypeInt32sField,  tvFieldValueTypeNumberField,
                                        tvFieldValueTypeStringField,  tvFieldValueTypeDateTimeField,
                                        tvFieldValueTypeBooleanField, tvFieldValueTypeBlobField};
  for (TvFieldValueTypeEnum type : types) {
    CComPtr<IVDMField> field = Make<IVDMField>(CLSID_DBField);
    field->put_Name(CComBSTR(u"f"));
    field->put_Type(type);
    field->put_Length(20);
    fields->Add(field);
  }
  CComPtr<IVDMRecordBatches> batches;
  rowset->get_RecordBatches(&batches);
  for (long first = 0; first < n; first += 100) {
    CComPtr<IVDMRecordBatch> batch = Make<IVDMRecordBatch>(CLSID_RecordBatch);
    batch->put_FirstRecordKey(first);
    CComPtr<IVDMCursor> cursor;
    batch->CreateCursor(tvCursorTypeReadAndWrite, 0, &cursor);
    CComPtr<IVDMRecord> record;
    cursor->get_CurrentRecord(&record);
    for (long i = first; i < first + 100 && i < n; ++i) {
      cursor->AddNew();
      record->Add(CComVariant(static_cast<int>(i)));
      record->Add(CComVariant(i * 0.25 + 0.1));
      record->Add(CComVariant(CComBSTR(qx::ToUtf16("label " + std::to_string(i)).c_str())));
      CComVariant when(45000.0 + static_cast<double>(i % 1000) / 1440.0);
      when.vt = VT_DATE;
      record->Add(when);
      record->Add(CComVariant(i % 2 == 0));
      CComVariant blob;
      blob.parray = SafeArrayCreateVector(VT_UI1, 0, 16);
      blob.vt = VT_ARRAY | VT_UI1;
      for (int b = 0; b < 16; ++b) static_cast<unsigned char*>(blob.parray->pvData)[b] = static_cast<unsigned char>(i + b);
      record->Add(blob);
    }
    batches->Add(batch);
  }
  return rowset;
}

void Report(benchmark::State& state, long rows, size_t bytes, double seconds) {
  state.counters["rows_per_s"] = rows / seconds;
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
}

void BM_LoadDocumentRoad(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  CComBSTR xml;
  RowsetOf(n)->get_XMLData(&xml);
  const std::string bytes = qx::ToUtf8(std::u16string_view(xml.m_str, xml.Length()));
  double ours = 0, pugi = 0;
  for (auto _ : state) {
    CComPtr<IVDMRowset> target = Make<IVDMRowset>(CLSID_Rowset);
    double start = ThreadSeconds();
    if (FAILED(target->put_XMLData(xml))) state.SkipWithError("the load failed");
    const double elapsed = ThreadSeconds() - start;
    state.SetIterationTime(elapsed);
    ours += elapsed;
    target.Release();
    start = ThreadSeconds();
    {
      pugi::xml_document parsed;
      benchmark::DoNotOptimize(parsed.load_buffer(bytes.data(), bytes.size()));
    }
    pugi += ThreadSeconds() - start;
  }
  Report(state, n, bytes.size(), ours / static_cast<double>(state.iterations()));
  state.counters["vs_pugixml"] = ours / pugi;
}

void BM_LoadStreamingRoad(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  quodex::host::AttributeListClassRegistration lists;
  std::string bytes;
  {
    CComPtr<IVDMRowset> source = RowsetOf(n);
    CComQIPtr<ITVXmlSerialize> serializable(source);
    if (FAILED(quodex::host::SerializeToXml(u"Rowset", serializable, &bytes))) state.SkipWithError("no document");
  }
  double ours = 0, expat = 0;
  for (auto _ : state) {
    CComPtr<IVDMRowset> target = Make<IVDMRowset>(CLSID_Rowset);
    CComQIPtr<ITVSAXEventHandler> handler(target);
    quodex::host::SaxReader reader;
    double start = ThreadSeconds();
    if (FAILED(reader.Read(bytes, handler))) state.SkipWithError("the load failed");
    const double elapsed = ThreadSeconds() - start;
    state.SetIterationTime(elapsed);
    ours += elapsed;
    handler.Release();
    target.Release();
    start = ThreadSeconds();
    XML_Parser parser = XML_ParserCreate(nullptr);
    benchmark::DoNotOptimize(XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1));
    XML_ParserFree(parser);
    expat += ThreadSeconds() - start;
  }
  Report(state, n, bytes.size(), ours / static_cast<double>(state.iterations()));
  state.counters["vs_expat"] = ours / expat;
}

BENCHMARK(BM_LoadDocumentRoad)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_LoadStreamingRoad)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

QUODEX_BENCHMARK_MAIN();
