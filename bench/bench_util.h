// What the benchmark programs against the registered server share: the clocks and timed runs
// (bench_timing.h), objects made through the server, numbered names, the host's serialization
// context, the raw parses that the XML roads are measured against (pugixml on UTF-16 text,
// expat on UTF-8 text) and the texts of an object on both roads.
//
//   CComPtr<IVDMTable> table = quodex::bench::Make<IVDMTable>(CLSID_Table);
//   const double start = quodex::bench::ThreadSeconds();
#pragma once

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "atl/atlbase.h"
#include "bench_timing.h"
#include "com/com.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace quodex::bench {

// A new object of the class through the registered server (NULL when it cannot be made).
template <class I>
CComPtr<I> Make(REFCLSID clsid) {
  CComPtr<I> object;
  ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
  return object;
}

// "<prefix><i>" as a BSTR.
inline CComBSTR Numbered(const char* prefix, long i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld", prefix, i);
  return CComBSTR(std::u16string(text, text + std::char_traits<char>::length(text)).c_str());
}

// A serialization context of the host, with the host's object factory or without one.
inline CComPtr<ISPersistXmlContext> PersistContext(bool withFactory) {
  CComPtr<ISPersistXmlObjectFactory> factory;
  if (withFactory) quodex::host::CreatePersistXmlObjectFactory(&factory);
  CComPtr<ISPersistXmlContext> context;
  quodex::host::CreatePersistXmlContext(0, factory, &context);
  return context;
}

// The baseline times of the program's runs by key, for the ratios of later runs.
inline std::map<std::string, double>& Baselines() {
  static std::map<std::string, double> b;
  return b;
}

// Times body by this thread's CPU time in each iteration. A baseline run keeps its mean time
// under key; any other run reports its mean over that baseline's as the counter ratioName. The
// bytes of one run give the bytes per second.
template <class F>
void TimedAgainstBaseline(benchmark::State& state, const std::string& key, bool baseline, const char* ratioName,
                          size_t bytes, F&& body) {
  double total = 0;
  long n = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    body();
    total += ThreadSeconds() - t0;
    ++n;
  }
  const double per = n ? total / static_cast<double>(n) : 0;
  if (baseline) Baselines()[key] = per;
  else if (Baselines().count(key) && Baselines()[key] > 0) state.counters[ratioName] = per / Baselines()[key];
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// pugixml parsing the UTF-16 text into a document.
inline void PugiParse(const CComBSTR& text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_buffer(text.m_str, text.Length() * sizeof(OLECHAR), pugi::parse_default, pugi::encoding_utf16_le);
  benchmark::DoNotOptimize(result.status);
}

// expat parsing the UTF-8 text, counting its elements.
inline void ExpatParse(const std::string& xml) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  long elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(elements);
}

// The object saved through ISPersistXml into the root element of that name of a new
// document, with the context (none when NULL), as the document's text.
inline CComBSTR DomText(IUnknown* object, const OLECHAR* rootName, ISPersistXmlContext* context) {
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  CComPtr<IXMLDOMElement> root;
  doc->createElement(CComBSTR(rootName), &root);
  doc->putref_documentElement(root);
  CComQIPtr<ISPersistXml> persist(object);
  persist->Save(root, 0, context);
  CComBSTR text;
  doc->get_xml(&text);
  return text;
}

// Loads the object from the text on the document road: the text parsed into a new document,
// its document element loaded through ISPersistXml with the host's context and object factory.
// False when the text does not parse or the load fails.
inline bool LoadDomText(IUnknown* object, const CComBSTR& text) {
  CComPtr<IXMLDOMDocument> doc;
  _xml_util::CreateDomDocument(&doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(text, &ok);
  CComPtr<IXMLDOMElement> root;
  doc->get_documentElement(&root);
  CComQIPtr<ISPersistXml> persist(object);
  return ok == VARIANT_TRUE && SUCCEEDED(persist->Load(root, PersistContext(true)));
}

// One deep clone of the object, kept from the optimizer; a failed clone ends the benchmark with
// an error.
template <class I>
void DeepCloneOnce(benchmark::State& state, I* object) {
  CComPtr<I> clone;
  if (FAILED(object->Clone(VARIANT_TRUE, &clone))) state.SkipWithError("Clone failed");
  benchmark::DoNotOptimize(clone.p);
}

// The object written by the host's streaming writer as the document element of that name.
inline std::string StreamText(IUnknown* object, const char16_t* rootName) {
  CComQIPtr<ITVXmlSerialize> serializable(object);
  std::string xml;
  quodex::host::SerializeToXml(rootName, serializable, &xml);
  return xml;
}

}  // namespace quodex::bench
