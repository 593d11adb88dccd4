// Loading a rowset of 10^4, 10^5 and 10^6 rows (an integer, a double, a string, a date, a
// boolean and a 16-byte blob per row) on both roads, each against a raw parser on the same
// bytes in the same run, from two documents:
//   doc:0  ours: the writers' documents, batches of 100 rows ("__FirstRecNum_" splits)
//   doc:1  another producer's style: the usual s/dt/rs/z declarations, types in s:datatype with
//          the schema attributes such producers add, "rs:name" only for an aliased column,
//          single quotes, one batch, hexadecimal binary values
// Roads:
//   BM_DocumentRoad   put XMLData with the standalone document's text, against pugixml parsing
//                     the same UTF-16 text into a document ("vs_pugixml", base_ms) and its UTF-8
//                     bytes ("vs_pugixml_utf8")
//   BM_StreamingRoad  the document as the rowset's element through the host reader, against expat
//                     parsing the same bytes with empty element and text handlers ("vs_expat",
//                     base_ms) and without handlers ("vs_expat_bare")
// Each side is timed by its thread's CPU time (freed memory kept, see kMemoryKept); the sides
// take turns going first. Counters are
// medians over the iterations: ms, base_ms, the ratios, us_per_row, MB_per_s (UTF-8 bytes of the
// document per second).
//
// BM_PeakMemory/<road>/<doc> loads 10^6 rows once and reports the peak growth of the process's
// resident memory during the load (VmHWM reset through /proc/self/clear_refs just before it,
// after malloc_trim), "peak_per_text" dividing it by the UTF-8 bytes of the document, and
// "bytes_per_row" the heap the loaded rowset still holds after the load (malloc's bytes in use),
// per row; road 0 the document road, 1 the streaming road, 2 pugixml parsing the same bytes.
// Run it on its own:
//   build/bench/rowsetread_bench --benchmark_filter=PeakMemory
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "attributelist.h"
#include "bench_main.h"
#include "bench_util.h"
#include "com/com.h"
#include "com/utf.h"
#include "quodex_i.h"
#include "saxreader.h"
#include "xmlwriter.h"

namespace {

using quodex::bench::Make;
using quodex::bench::ThreadSeconds;

// Freed memory stays with the process (no mapping of its own for a large block, no trimming), so
// after the first iteration neither side's time holds the kernel's page faults of fresh memory:
// pugixml and expat take their buffers in a few large blocks, the loads in many small ones.
const bool kMemoryKept = [] { return mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1; }();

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

// The same six columns as another producer of the format writes them, in one batch.
std::string OtherProducerDocument(long n) {
  std::string xml =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\n"
      "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\n"
      "\txmlns:rs='urn:schemas-microsoft-com:rowset'\n"
      "\txmlns:z='#RowsetSchema'>\n"
      "<s:Schema id='RowsetSchema'>\n"
      "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\n"
      "\t\t<s:AttributeType name='Id' rs:number='1' rs:basecatalog='Sales' rs:basetable='Orders'"
      " rs:basecolumn='Id' rs:keycolumn='true' rs:autoincrement='true'>\n"
      "\t\t\t<s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' rs:fixedlength='true'"
      " rs:maybenull='false'/>\n\t\t</s:AttributeType>\n"
      "\t\t<s:AttributeType name='Amount' rs:number='2' rs:nullable='true' rs:writeunknown='true'>\n"
      "\t\t\t<s:datatype dt:type='float' dt:maxLength='8' rs:precision='15' rs:fixedlength='true'/>\n"
      "\t\t</s:AttributeType>\n"
      "\t\t<s:AttributeType name='Label' rs:number='3' rs:nullable='true' rs:writeunknown='true'>\n"
      "\t\t\t<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='50'/>\n\t\t</s:AttributeType>\n"
      "\t\t<s:AttributeType name='c3' rs:name='Order Date' rs:number='4' rs:nullable='true'>\n"
      "\t\t\t<s:datatype dt:type='dateTime' rs:dbtype='timestamp' dt:maxLength='16' rs:scale='3'"
      " rs:precision='23' rs:fixedlength='true'/>\n\t\t</s:AttributeType>\n"
      "\t\t<s:AttributeType name='Shipped' rs:number='5' rs:writeunknown='true'>\n"
      "\t\t\t<s:datatype dt:type='boolean' dt:maxLength='2' rs:fixedlength='true' rs:maybenull='false'/>\n"
      "\t\t</s:AttributeType>\n"
      "\t\t<s:AttributeType name='Stamp' rs:number='6' rs:nullable='true' rs:writeunknown='true'>\n"
      "\t\t\t<s:datatype dt:type='bin.hex' dt:maxLength='16' rs:fixedlength='true'/>\n\t\t</s:AttributeType>\n"
      "\t\t<s:extends type='rs:rowbase'/>\n\t</s:ElementType>\n</s:Schema>\n<rs:data>\n";
  char row[320];
  static const char kHex[] = "0123456789ABCDEF";
  for (long i = 0; i < n; ++i) {
    char stamp[33];
    for (int b = 0; b < 16; ++b) {
      const unsigned byte = static_cast<unsigned char>(i + b);
      stamp[2 * b] = kHex[byte >> 4];
      stamp[2 * b + 1] = kHex[byte & 15];
    }
    stamp[32] = 0;
    const long minute = i % 1440;
    const int length = std::snprintf(row, sizeof row,
                                     "\t<z:row Id='%ld' Amount='%.17g' Label='label %ld' c3='2023-03-%02ldT%02ld:%02ld:00'"
                                     " Shipped='%s' Stamp='%s'/>\n",
                                     i, static_cast<double>(i) * 0.25 + 0.1, i, 1 + i % 28, minute / 60, minute % 60,
                                     i % 2 == 0 ? "True" : "False", stamp);
    xml.append(row, static_cast<size_t>(length));
  }
  xml += "</rs:data>\n</xml>";
  return xml;
}

// The documents of one size: the document road's text (UTF-16) and UTF-8 bytes, and the
// streaming road's bytes (the document as the rowset's element).
struct Texts {
  CComBSTR domText;
  std::string domBytes;
  std::string streamBytes;
};

std::map<std::pair<int, long>, Texts>& Cache() {
  static std::map<std::pair<int, long>, Texts> cache;
  return cache;
}

const Texts& TextsOf(int doc, long n) {
  auto [it, made] = Cache().try_emplace({doc, n});
  Texts& texts = it->second;
  if (!made) return texts;
  if (doc == 0) {
    CComPtr<IVDMRowset> source = RowsetOf(n);
    source->get_XMLData(&texts.domText);
    texts.domBytes = qx::ToUtf8(std::u16string_view(texts.domText.m_str, texts.domText.Length()));
    quodex::host::AttributeListClassRegistration lists;
    CComQIPtr<ITVXmlSerialize> serializable(source);
    quodex::host::SerializeToXml(u"Rowset", serializable, &texts.streamBytes);
  } else {
    texts.domBytes = OtherProducerDocument(n);
    texts.domText = qx::ToUtf16(texts.domBytes).c_str();
    texts.streamBytes = "<Rowset>" + texts.domBytes + "</Rowset>";
  }
  return texts;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t k = values.size() / 2;
  return values.size() % 2 == 1 ? values[k] : (values[k - 1] + values[k]) / 2;
}

// A raw parse of the same document that a load is measured against, and its ratio's name.
struct Baseline {
  const char* ratioName;
  std::function<void()> parse;
};

// Times ours and each baseline once per iteration, taking turns at going first.
template <class Ours>
void Compare(benchmark::State& state, size_t bytes, Ours&& ours, const std::vector<Baseline>& baselines) {
  const long n = static_cast<long>(state.range(1));
  std::vector<double> oursTimes;
  std::vector<std::vector<double>> baseTimes(baselines.size());
  bool oursFirst = false;
  for (auto _ : state) {
    const auto timeBaselines = [&] {
      for (size_t b = 0; b < baselines.size(); ++b) {
        const double start = ThreadSeconds();
        baselines[b].parse();
        baseTimes[b].push_back(ThreadSeconds() - start);
      }
    };
    if (!oursFirst) timeBaselines();
    const double start = ThreadSeconds();
    if (!ours()) state.SkipWithError("the load failed");
    const double elapsed = ThreadSeconds() - start;
    oursTimes.push_back(elapsed);
    state.SetIterationTime(elapsed);
    if (oursFirst) timeBaselines();
    oursFirst = !oursFirst;
  }
  if (!kMemoryKept) state.SkipWithError("freed memory cannot be kept");
  const double mine = Median(oursTimes);
  state.counters["ms"] = mine * 1e3;
  state.counters["us_per_row"] = mine * 1e6 / static_cast<double>(n);
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / mine;
  for (size_t b = 0; b < baselines.size(); ++b) state.counters[baselines[b].ratioName] = mine / Median(baseTimes[b]);
  state.counters["base_ms"] = Median(baseTimes[0]) * 1e3;
}

bool DocumentLoad(const Texts& texts) {
  CComPtr<IVDMRowset> target = Make<IVDMRowset>(CLSID_Rowset);
  return SUCCEEDED(target->put_XMLData(texts.domText));
}

void PugiParseUtf8(const Texts& texts) {
  pugi::xml_document parsed;
  benchmark::DoNotOptimize(parsed.load_buffer(texts.domBytes.data(), texts.domBytes.size()));
}

bool StreamLoad(const Texts& texts) {
  CComPtr<IVDMRowset> target = Make<IVDMRowset>(CLSID_Rowset);
  CComQIPtr<ITVSAXEventHandler> handler(target);
  quodex::host::SaxReader reader;
  return SUCCEEDED(reader.Read(texts.streamBytes, handler));
}

void ExpatParseBare(const Texts& texts) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  benchmark::DoNotOptimize(XML_Parse(parser, texts.streamBytes.data(), static_cast<int>(texts.streamBytes.size()), 1));
  XML_ParserFree(parser);
}

void BM_DocumentRoad(benchmark::State& state) {
  const Texts& texts = TextsOf(static_cast<int>(state.range(0)), static_cast<long>(state.range(1)));
  Compare(state, texts.domBytes.size(), [&] { return DocumentLoad(texts); },
          {{"vs_pugixml", [&] { quodex::bench::PugiParse(texts.domText); }},
           {"vs_pugixml_utf8", [&] { PugiParseUtf8(texts); }}});
}

void BM_StreamingRoad(benchmark::State& state) {
  const Texts& texts = TextsOf(static_cast<int>(state.range(0)), static_cast<long>(state.range(1)));
  Compare(state, texts.streamBytes.size(), [&] { return StreamLoad(texts); },
          {{"vs_expat", [&] { quodex::bench::ExpatParse(texts.streamBytes); }},
           {"vs_expat_bare", [&] { ExpatParseBare(texts); }}});
}

// The value of a "Vm...:" line of /proc/self/status, in bytes.
double StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) * 1024.0;
  }
  return 0;
}

void BM_PeakMemory(benchmark::State& state) {
  const int road = static_cast<int>(state.range(0));
  const Texts& texts = TextsOf(static_cast<int>(state.range(1)), 1000000);
  for (auto _ : state) {
    malloc_trim(0);
    const double before = StatusBytes("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again at the current size
    const double heldBefore = static_cast<double>(mallinfo2().uordblks);
    double held = 0;
    {
      CComPtr<IVDMRowset> target = Make<IVDMRowset>(CLSID_Rowset);
      bool ok = true;
      if (road == 0) {
        ok = SUCCEEDED(target->put_XMLData(texts.domText));
      } else if (road == 1) {
        CComQIPtr<ITVSAXEventHandler> handler(target);
        quodex::host::SaxReader reader;
        ok = SUCCEEDED(reader.Read(texts.streamBytes, handler));
      } else {
        pugi::xml_document parsed;
        ok = static_cast<bool>(parsed.load_buffer(texts.domBytes.data(), texts.domBytes.size()));
      }
      if (!ok) state.SkipWithError("the load failed");
      held = static_cast<double>(mallinfo2().uordblks) - heldBefore;
    }
    const double peak = StatusBytes("VmHWM:") - before;
    state.SetIterationTime(1);
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["text_MB"] = static_cast<double>(texts.domBytes.size()) / 1e6;
    state.counters["peak_per_text"] = peak / static_cast<double>(texts.domBytes.size());
    state.counters["bytes_per_row"] = held / 1e6;
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int doc : {0, 1}) {
    b->Args({doc, 10000});
    b->Args({doc, 100000});
    b->Args({doc, 1000000});
  }
}

BENCHMARK(BM_DocumentRoad)->Apply(Sizes)->ArgNames({"doc", "rows"})->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_StreamingRoad)->Apply(Sizes)->ArgNames({"doc", "rows"})->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_PeakMemory)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"road", "doc"})->UseManualTime()->Iterations(1);

}  // namespace

QUODEX_BENCHMARK_MAIN_RELEASING([] { Cache().clear(); });
