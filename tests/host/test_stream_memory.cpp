// A document of 100,000 sibling elements streams through the host reader in memory that does
// not grow with the document. The document is made as it is read (nothing holds it whole); the
// bytes the process has allocated are sampled every 1,000 elements, and after a warm-up of
// 10,000 elements they must stay within a small margin. A control read that keeps every value
// (a vector member) shows that the probe does see growth.
//
// The bytes allocated are the allocator's own count: under AddressSanitizer its allocator's
// statistics (__sanitizer_get_current_allocated_bytes), otherwise glibc's mallinfo2 (bytes in use
// in the main arena plus mapped blocks). The reads run on the test's thread, in the main arena.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "test_stream_support.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator has handed out and not taken back
// (its allocator interface; the header is not always installed with the compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using saxtest::CSaxTestObject;

namespace {

size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

constexpr long kElements = 100000;
constexpr long kWarmUp = 10000;
constexpr long kSampleEvery = 1000;

// Forwards every event to the object read and samples the allocated bytes as the values come.
class ATL_NO_VTABLE Probe : public CComObjectRootEx<CComMultiThreadModel>, public ITVSAXEventHandler {
 public:
  BEGIN_COM_MAP(Probe)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
  END_COM_MAP()

  STDMETHOD(StartElement)(LPCOLESTR path, ITVSAXAttributes* attributes, LONG* code) override {
    return target->StartElement(path, attributes, code);
  }
  STDMETHOD(EndElement)(LPCOLESTR path) override { return target->EndElement(path); }
  STDMETHOD(ReservedEvent)(void* reserved) override { return target->ReservedEvent(reserved); }
  STDMETHOD(ObjectValue)(LPCOLESTR path, IUnknown* value) override { return target->ObjectValue(path, value); }
  STDMETHOD(StringValue)(LPCOLESTR path, LPCOLESTR value) override { return target->StringValue(path, value); }
  STDMETHOD(LongValue)(LPCOLESTR path, LONG value) override {
    const HRESULT hr = target->LongValue(path, value);
    Sample();
    return hr;
  }
  STDMETHOD(ULongValue)(LPCOLESTR path, ULONG value) override { return target->ULongValue(path, value); }
  STDMETHOD(DoubleValue)(LPCOLESTR path, DOUBLE value) override { return target->DoubleValue(path, value); }
  STDMETHOD(VariantValue)(LPCOLESTR path, VARIANT value) override { return target->VariantValue(path, value); }
  STDMETHOD(BoolValue)(LPCOLESTR path, VARIANT_BOOL value) override { return target->BoolValue(path, value); }

  CComPtr<ITVSAXEventHandler> target;
  long values = 0;
  size_t baseline = 0;
  size_t peak = 0;

 private:
  void Sample() {
    ++values;
    if (values % kSampleEvery != 0) return;
    const size_t now = AllocatedBytes();
    if (values == kWarmUp) baseline = now;
    if (values >= kWarmUp) peak = std::max(peak, now);
  }
};

struct Measure {
  long values = 0;
  size_t growth = 0;
};

// Reads head + kElements items + tail into a new test object; the growth of the allocated bytes
// from the end of the warm-up to the peak.
Measure ReadGenerated(const std::string& head, std::function<std::string(long)> item, const std::string& tail,
                      CComPtr<IUnknown>& object) {
  object = CSaxTestObject::Make();
  CComObject<Probe>* probe = nullptr;
  EXPECT_EQ(CComObject<Probe>::CreateInstance(&probe), S_OK);
  CComPtr<ITVSAXEventHandler> held(probe);
  probe->target = streamtest::HandlerOf(object);
  CComPtr<IStream> stream = streamtest::GeneratedStream::Make(head, std::move(item), kElements, tail);
  quodex::host::SaxReader reader(streamtest::TestFactory::Make());
  EXPECT_EQ(reader.Read(stream, held), S_OK) << reader.ErrorDescription();
  Measure measure;
  measure.values = probe->values;
  measure.growth = probe->peak > probe->baseline ? probe->peak - probe->baseline : 0;
  return measure;
}

std::string Number(const char* name, long i) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "<%s>%ld</%s>\n", name, i, name);
  return buffer;
}

TEST(StreamMemory, ADocumentOfManySiblingsIsReadInMemoryThatDoesNotGrow) {
  CComPtr<IUnknown> object;
  const Measure flat = ReadGenerated(
      "<Root xsi:type=\"TalveroReports.SaxTestObject\">", [](long i) { return Number("Long", i); }, "</Root>", object);
  ASSERT_EQ(flat.values, kElements);
  EXPECT_EQ(CSaxTestObject::From(object)->m_long, kElements - 1);
  // The document is some 1.8 MB; the reader's own state is a few kilobytes.
  EXPECT_LT(flat.growth, 32u * 1024u) << "bytes allocated grew while reading";

  // The control: the same number of values kept in a vector must show up.
  const Measure kept = ReadGenerated(
      "<Root><Numbers>", [](long i) { return Number("Number", i); }, "</Numbers></Root>", object);
  ASSERT_EQ(kept.values, kElements);
  EXPECT_EQ(CSaxTestObject::From(object)->m_numbers.size(), static_cast<size_t>(kElements));
  EXPECT_GT(kept.growth, 256u * 1024u) << "the probe does not see a vector of 100,000 integers grow";
}

}  // namespace
