// Saving a rowset of 10^4, 10^5 and 10^6 rows (an integer, a double, a 20-character string, a
// date, a boolean and a 16-byte blob per row; batches of 100 rows, or one batch) on both roads,
// each against a raw baseline in the same run:
//   document road   get XMLData (the standalone document built in the DOM and written as text)
//                   against pugixml on the same document: saving it ("vs_pugixml_save") and
//                   building it node by node from a parsed copy then saving it
//                   ("vs_pugixml_build_save")
//   streaming road  the embedded document through the host writer into memory, against expat
//                   parsing the bytes written ("vs_expat")
// Counters: rows_per_s, MB_per_s (bytes of the UTF-8 text written per second). Every side is
// timed by its thread's CPU time.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <ctime>
#include <string>

#include <pugixml.hpp>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "attributelist.h"
#include "bench_main.h"
#include "bench_util.h"
#include "com/com.h"
#include "quodex_i.h"
#include "xmlwriter.h"

namespace {

using quodex::bench::Make;
using quodex::bench::ThreadSeconds;

CComVariant Blob16(long row) {
  CComVariant v;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, 16);
  v.vt = VT_ARRAY | VT_UI1;
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  for (int i = 0; i < 16; ++i) static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>(row * 31 + i * 7);
  SafeArrayUnaccessData(v.parray);
  return v;
}

// n rows in batches of batchSize rows.
CComPtr<IVDMRowset> MakeRowset(long n, long batchSize) {
  CComPtr<IVDMRowset> rowset = Make<IVDMRowset>(CLSID_Rowset);
  CComPtr<IVDMRowsetMetaData> metaData;
  rowset->get_MetaData(&metaData);
  CComPtr<IVDMFields> fields;
  metaData->get_DataFields(&fields);
  const struct {
    const OLECHAR* name;
    TvFieldValueTypeEnum type;
    LONG length;
  } columns[] = {{u"id", tvFieldValueTypeInt32sField, 4},      {u"amount", tvFieldValueTypeNumberField, 8},
                 {u"label", tvFieldValueTypeStringField, 20},  {u"when", tvFieldValueTypeDateTimeField, 8},
                 {u"flag", tvFieldValueTypeBooleanField, 2},   {u"key", tvFieldValueTypeBlobField, 16}};
  for (const auto& c : columns) {
    CComPtr<IVDMField> field = Make<IVDMField>(CLSID_DBField);
    field->put_Name(CComBSTR(c.name));
    field->put_Type(c.type);
    field->put_Length(c.length);
    fields->Add(field);
  }
  rowset->put_BatchSize(batchSize);
  CComPtr<IVDMRecordBatches> batches;
  rowset->get_RecordBatches(&batches);
  for (long first = 0; first < n; first += batchSize) {
    CComPtr<IVDMRecordBatch> batch = Make<IVDMRecordBatch>(CLSID_RecordBatch);
    const long count = std::min(batchSize, n - first);
    batch->put_FirstRecordKey(first);
    batch->EnsureCapacity(count);
    CComPtr<IVDMCursor> cursor;
    batch->CreateCursor(tvCursorTypeReadAndWrite, 0, &cursor);
    CComPtr<IVDMRecord> record;
    cursor->get_CurrentRecord(&record);
    for (long i = first; i < first + count; ++i) {
      cursor->AddNew();
      record->Add(CComVariant(static_cast<int>(i)));
      record->Add(CComVariant(i * 0.25 + 0.1));
      std::u16string label = u"row label ";
      const std::string digits = std::to_string(1000000000 + i);
      label.append(digits.begin(), digits.end());
      record->Add(CComVariant(label.c_str()));
      CComVariant when(45000.0 + static_cast<double>(i % 100000) / 1440.0);
      when.vt = VT_DATE;
      record->Add(when);
      record->Add(CComVariant(i % 2 == 0));
      record->Add(Blob16(i));
    }
    batches->Add(batch);
  }
  return rowset;
}

std::string Narrow(BSTR text) {
  std::string out;
  const UINT length = SysStringLen(text);
  out.reserve(length);
  for (UINT i = 0; i < length; ++i) out += static_cast<char>(text[i]);  // the document is ASCII
  return out;
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void CopyChildren(pugi::xml_node from, pugi::xml_node to) {
  for (pugi::xml_node child : from.children()) {
    pugi::xml_node made = to.append_child(child.name());
    for (pugi::xml_attribute a : child.attributes()) made.append_attribute(a.name()).set_value(a.value());
    CopyChildren(child, made);
  }
}

void Report(benchmark::State& state, long rows, size_t bytes, double seconds) {
  state.counters["rows_per_s"] = rows / seconds;
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
}

void BM_DocumentRoad(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  CComPtr<IVDMRowset> rowset = MakeRowset(n, state.range(1) == 0 ? 100 : n);
  double ours = 0, save = 0, buildSave = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    CComBSTR xml;
    double start = ThreadSeconds();
    rowset->get_XMLData(&xml);
    const double elapsed = (ThreadSeconds() - start);
    state.SetIterationTime(elapsed);
    ours += elapsed;
    const std::string text = Narrow(xml);
    bytes = text.size();
    xml.Empty();

    pugi::xml_document parsed;
    parsed.load_buffer(text.data(), text.size());
    start = ThreadSeconds();
    {
      StringWriter out;
      parsed.save(out, "", pugi::format_raw);
      benchmark::DoNotOptimize(out.text.data());
    }
    save += (ThreadSeconds() - start);
    start = ThreadSeconds();
    {
      pugi::xml_document built;
      CopyChildren(parsed, built);
      StringWriter out;
      built.save(out, "", pugi::format_raw);
      benchmark::DoNotOptimize(out.text.data());
    }
    buildSave += (ThreadSeconds() - start);
  }
  const double iterations = static_cast<double>(state.iterations());
  Report(state, n, bytes, ours / iterations);
  state.counters["vs_pugixml_save"] = ours / save;
  state.counters["vs_pugixml_build_save"] = ours / buildSave;
}

void BM_StreamingRoad(benchmark::State& state) {
  const long n = static_cast<long>(state.range(0));
  CComPtr<IVDMRowset> rowset = MakeRowset(n, state.range(1) == 0 ? 100 : n);
  CComPtr<ITVXmlSerialize> serializable;
  rowset->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serializable));
  quodex::host::AttributeListClassRegistration lists;
  double ours = 0, expat = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string xml;
    double start = ThreadSeconds();
    const HRESULT hr = quodex::host::SerializeToXml(u"Rowset", serializable, &xml);
    const double elapsed = (ThreadSeconds() - start);
    if (FAILED(hr)) state.SkipWithError("the host writer failed");
    state.SetIterationTime(elapsed);
    ours += elapsed;
    bytes = xml.size();

    start = ThreadSeconds();
    XML_Parser parser = XML_ParserCreate(nullptr);
    benchmark::DoNotOptimize(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1));
    XML_ParserFree(parser);
    expat += (ThreadSeconds() - start);
  }
  const double iterations = static_cast<double>(state.iterations());
  Report(state, n, bytes, ours / iterations);
  state.counters["vs_expat"] = ours / expat;
}

// Arguments: rows, then 0 for batches of 100 rows or 1 for a single batch.
BENCHMARK(BM_DocumentRoad)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_StreamingRoad)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace

QUODEX_BENCHMARK_MAIN();
