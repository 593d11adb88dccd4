// The host's streaming writer and reader on rows of ten attributes, each against its raw
// baseline in the same run: the writer against appending the same text to a buffer, the reader
// against expat with empty handlers on the same bytes ("vs_baseline" is the ratio of times).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "attributelist.h"
#include "com/com.h"
#include "saxreader.h"
#include "xmlwriter.h"

namespace {


using quodex::host::CXmlAttributeList;
using quodex::host::CXmlWriter;
using quodex::host::SaxReader;

constexpr int kRowKinds = 64;  // distinct rows, written in turn

// Makes the text of one cell, its kind chosen by column % 3: columns 0, 3, 6 and 9 hold a number,
// 1, 4 and 7 a timestamp, 2, 5 and 8 a phrase. Row 5 gives 5 * 7 + 3 = 38 in column 3 and
// "2024-03-6T09:07:00.000" in column 4, the day being 1 + 5 % 28 without a leading zero.
std::u16string Value(long row, int column) {
  std::u16string text;
  std::string ascii = column % 3 == 0   ? std::to_string(row * 7 + column)
                      : column % 3 == 1 ? "2024-03-" + std::to_string(1 + row % 28) + "T09:07:00.000"
                                        : "text & more " + std::to_string(row) + " des amis";
  // Widening char by char is right only while the text is ASCII, so the accented letter is
  // appended afterwards as UTF-16.
  for (char c : ascii) text += static_cast<char16_t>(c);
  if (column % 3 == 2) text += u" caf\u00E9";
  return text;
}

// Turns a cell into the UTF-8 attribute text that the baseline appends. It covers just what Value
// produces: a quote or "<" would pass through unescaped, and every character from 0x80 up becomes
// the same two bytes, so new characters in Value need a case here.
std::string Escaped(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c == u'&') out += "&amp;";
    else if (c < 0x80) out += static_cast<char>(c);
    else out += "\xC3\xA9";  // the only non-ASCII character of the values
  }
  return out;
}

// The same rows in two forms with a common index: lists[k] and text[k] describe the same row, so
// both sides write equal content.
struct Rows {
  std::vector<CComPtr<ITVXmlAttributeList>> lists;                   // the writer's input
  std::vector<std::vector<std::pair<std::string, std::string>>> text;  // the baseline's
  size_t rowBytes = 0;
};

// Builds the rows on the first call and shares them afterwards. Both write benchmarks reach this
// before their timed body starts, so the building is not measured.
const Rows& RowKinds() {
  static Rows rows = [] {
    Rows r;
    for (int k = 0; k < kRowKinds; ++k) {
      ITVXmlAttributeList* list = nullptr;
      CXmlAttributeList::Create(&list);
      r.lists.emplace_back();
      // Attach takes over the reference that Create handed out; assigning the pointer instead
      // would add a second one and leak the list.
      r.lists.back().Attach(list);
      r.text.emplace_back();
      for (int c = 0; c < 10; ++c) {
        // One digit is added to the letter, so this naming works for at most ten columns.
        std::u16string name = u"C" + std::u16string(1, static_cast<char16_t>(u'0' + c));
        std::u16string value = Value(k, c);
        list->Add(name.c_str(), value.c_str(), 0);
        r.text.back().emplace_back("C" + std::to_string(c), Escaped(value));
      }
    }
    return r;
  }();
  return rows;
}

// Counts a row as about 300 bytes: 1 << 20 gives 1048576 / 300 = 3495 rows. The text is only near
// the requested size, which is why callers pass its measured length on as the byte count.
long RowsFor(size_t bytes) { return static_cast<long>(bytes / 300); }

// A baseline and its counterpart must build the same key, such as "write1048576", since the key is
// what ties the two runs together.
template <class F>
void Timed(benchmark::State& state, const std::string& key, bool baseline, size_t bytes, F&& body) {
  quodex::bench::TimedAgainstBaseline(state, key, baseline, "vs_baseline", bytes, body);
}

// The rows written by the host writer, as the streaming rowset writer writes them; the text's
// length, and the text itself in keep when asked.
size_t WriteRows(long rows, std::string* keep = nullptr) {
  const Rows& kinds = RowKinds();
  CXmlWriter* raw = nullptr;
  CXmlWriter::Create(nullptr, &raw);
  CComPtr<ITVXmlWriter> writer(raw);
  // The smart pointer has added its own reference, so the one from Create is dropped here. raw
  // stays usable for Text() as long as writer lives.
  raw->Release();
  writer->StartElement(u"xml", nullptr, nullptr);
  writer->StartElement(u"rs:data", nullptr, nullptr);
  for (long i = 0; i < rows; ++i) {
    // The row number wraps at kRowKinds, so row 64 repeats row 0.
    writer->StartElement(u"z:row", nullptr, kinds.lists[static_cast<size_t>(i % kRowKinds)]);
    writer->EndElement(u"z:row", nullptr);
  }
  writer->EndElement(u"rs:data", nullptr);
  writer->EndElement(u"xml", nullptr);
  if (keep) *keep = raw->Text();
  return raw->Text().size();
}

void BufferWrite(benchmark::State& state) {
  const Rows& kinds = RowKinds();
  const long rows = RowsFor(static_cast<size_t>(state.range(0)));
  // WriteRows runs once here as an argument, before the timing, and its length serves as the byte
  // count of the baseline as well as of the host writer.
  Timed(state, "write" + std::to_string(state.range(0)), true, WriteRows(rows), [&] {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    out += "<rs:data>";
    for (long i = 0; i < rows; ++i) {
      out += "<z:row";
      for (const auto& [name, value] : kinds.text[static_cast<size_t>(i % kRowKinds)]) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
      }
      out += "/>";
    }
    out += "</rs:data></xml>";
    benchmark::DoNotOptimize(out.data());
  });
}

void HostWrite(benchmark::State& state) {
  const long rows = RowsFor(static_cast<size_t>(state.range(0)));
  Timed(state, "write" + std::to_string(state.range(0)), false, WriteRows(rows), [&] {
    benchmark::DoNotOptimize(WriteRows(rows));
  });
}

// Builds each document once per size, so both readers parse the same string. References into a
// std::map survive later insertions, so a returned one stays valid when other sizes are added.
const std::string& Document(size_t bytes) {
  static std::map<size_t, std::string> cache;
  std::string& s = cache[bytes];
  if (s.empty()) WriteRows(RowsFor(bytes), &s);
  return s;
}

void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL EmptyEnd(void*, const XML_Char*) {}
void XMLCALL EmptyText(void*, const XML_Char*, int) {}

void ExpatRead(benchmark::State& state) {
  const std::string& text = Document(static_cast<size_t>(state.range(0)));
  Timed(state, "read" + std::to_string(state.range(0)), true, text.size(), [&] {
    // A parser that has been given its final chunk takes no further input, hence a new one for
    // each pass.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
    XML_SetCharacterDataHandler(parser, EmptyText);
    // In the reader's chunks, as it parses.
    for (size_t at = 0; at < text.size(); at += SaxReader::kChunkSize) {
      size_t n = std::min(SaxReader::kChunkSize, text.size() - at);
      // The last argument is true only for the chunk that reaches the end of the text; it tells
      // expat to finish the document.
      XML_Parse(parser, text.data() + at, static_cast<int>(n), at + n == text.size());
    }
    XML_ParserFree(parser);
  });
}

// A handler that takes every element as a container and does nothing else.
class ATL_NO_VTABLE EmptyHandler : public CComObjectRootEx<CComMultiThreadModel>, public ITVSAXEventHandler {
 public:
  BEGIN_COM_MAP(EmptyHandler)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
  END_COM_MAP()
  STDMETHOD(StartElement)(LPCOLESTR, ITVSAXAttributes*, LONG* code) override {
    *code = 0;
    return S_OK;
  }
  STDMETHOD(EndElement)(LPCOLESTR) override { return S_OK; }
  STDMETHOD(ReservedEvent)(void*) override { return E_NOTIMPL; }
  STDMETHOD(ObjectValue)(LPCOLESTR, IUnknown*) override { return S_OK; }
  STDMETHOD(StringValue)(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHOD(LongValue)(LPCOLESTR, LONG) override { return S_OK; }
  STDMETHOD(ULongValue)(LPCOLESTR, ULONG) override { return S_OK; }
  STDMETHOD(DoubleValue)(LPCOLESTR, DOUBLE) override { return S_OK; }
  STDMETHOD(VariantValue)(LPCOLESTR, VARIANT) override { return S_OK; }
  STDMETHOD(BoolValue)(LPCOLESTR, VARIANT_BOOL) override { return S_OK; }
};

void HostRead(benchmark::State& state) {
  const std::string& text = Document(static_cast<size_t>(state.range(0)));
  CComObject<EmptyHandler>* handler = nullptr;
  // CreateInstance returns an object with a reference count of zero; held takes the first
  // reference and keeps the handler alive through all passes.
  CComObject<EmptyHandler>::CreateInstance(&handler);
  CComPtr<ITVSAXEventHandler> held(handler);
  // One reader serves all passes, whereas the expat baseline pays for creating and freeing a
  // parser in each.
  SaxReader reader;
  Timed(state, "read" + std::to_string(state.range(0)), false, text.size(), [&] {
    if (reader.Read(std::string_view(text), held) != S_OK) state.SkipWithError(reader.ErrorDescription().c_str());
  });
}

#define SIZES ->Arg(1 << 20)->Arg(10 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)
// The library runs benchmarks in the order of registration, so each baseline comes before the host
// run that shares its key. Keep that order when adding a pair.
BENCHMARK(BufferWrite) SIZES;
BENCHMARK(HostWrite) SIZES;
BENCHMARK(ExpatRead) SIZES;
BENCHMARK(HostRead) SIZES;

}  // namespace

BENCHMARK_MAIN();
