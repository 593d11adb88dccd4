// Helpers of the streaming-road tests: a factory of the test objects, streams that fail or that
// make a document as they are read, and the round trip writer -> text -> reader.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "foundation/test_saxutil_classes.h"
#include "internal_i.h"
#include "saxreader.h"
#include "support/stream_roundtrip.h"
#include "xmlwriter.h"

namespace streamtest {

using saxtest::CSaxTestObject;

// Makes CSaxTestObject for the type "TalveroReports.SaxTestObject"; counts what it is asked.
class ATL_NO_VTABLE TestFactory : public CComObjectRootEx<CComMultiThreadModel>, public ISPersistXmlObjectFactory {
 public:
  BEGIN_COM_MAP(TestFactory)
    COM_INTERFACE_ENTRY(ISPersistXmlObjectFactory)
  END_COM_MAP()

  static CComPtr<ISPersistXmlObjectFactory> Make(TestFactory** factory = nullptr) {
    CComObject<TestFactory>* created = nullptr;
    CComObject<TestFactory>::CreateInstance(&created);
    CComPtr<ISPersistXmlObjectFactory> held(created);
    if (factory != nullptr) *factory = created;
    return held;
  }

  STDMETHOD(CreateObject)(BSTR type, BSTR version, REFIID riid, void** ppObject) override {
    if (ppObject == nullptr) return E_POINTER;
    *ppObject = nullptr;
    ++calls;
    lastVersion = version != nullptr ? std::u16string(version) : u"(null)";
    if (type == nullptr || std::u16string(type) != u"TalveroReports.SaxTestObject") return CLASS_E_CLASSNOTAVAILABLE;
    CComPtr<IUnknown> object = CSaxTestObject::Make();
    return object->QueryInterface(riid, ppObject);
  }

  int calls = 0;
  std::u16string lastVersion;
};

// The IStream of the test streams: they read or write in sequence and answer E_NOTIMPL for
// everything else.
class ATL_NO_VTABLE SequentialStream : public IStream {
 public:
  STDMETHOD(Seek)(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(SetSize)(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(Commit)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Revert)() override { return E_NOTIMPL; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Stat)(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }
};

// A stream whose reads and writes fail after a number of bytes.
class ATL_NO_VTABLE FailingStream : public CComObjectRootEx<CComMultiThreadModel>, public SequentialStream {
 public:
  BEGIN_COM_MAP(FailingStream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  static CComPtr<IStream> Make(FailingStream** stream) {
    CComObject<FailingStream>* created = nullptr;
    CComObject<FailingStream>::CreateInstance(&created);
    CComPtr<IStream> held(created);
    *stream = created;
    return held;
  }

  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override {
    const ULONG n = data.size() - position < cb ? static_cast<ULONG>(data.size() - position) : cb;
    if (position + n > limit) return failure;
    std::memcpy(pv, data.data() + position, n);
    position += n;
    if (pcbRead != nullptr) *pcbRead = n;
    return n < cb ? S_FALSE : S_OK;
  }
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (data.size() + cb > limit) return failure;
    data.append(static_cast<const char*>(pv), cb);
    if (pcbWritten != nullptr) *pcbWritten = cb;
    ++writes;
    return S_OK;
  }

  std::string data;
  size_t position = 0;
  size_t limit = static_cast<size_t>(-1);
  HRESULT failure = STG_E_MEDIUMFULL;
  int writes = 0;
};

// A read-only stream that makes its bytes as they are read: a head, count repetitions of an
// item made by a function of the index, and a tail. Nothing of the whole document is held.
class ATL_NO_VTABLE GeneratedStream : public CComObjectRootEx<CComMultiThreadModel>, public SequentialStream {
 public:
  BEGIN_COM_MAP(GeneratedStream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  static CComPtr<IStream> Make(std::string head, std::function<std::string(long)> item, long count, std::string tail) {
    CComObject<GeneratedStream>* created = nullptr;
    CComObject<GeneratedStream>::CreateInstance(&created);
    CComPtr<IStream> held(created);
    created->head_ = std::move(head);
    created->item_ = std::move(item);
    created->count_ = count;
    created->tail_ = std::move(tail);
    created->pending_ = created->head_;
    return held;
  }

  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override {
    ULONG done = 0;
    auto* out = static_cast<char*>(pv);
    while (done < cb) {
      if (offset_ == pending_.size()) {
        if (!Refill()) break;
      }
      const size_t n = std::min<size_t>(cb - done, pending_.size() - offset_);
      std::memcpy(out + done, pending_.data() + offset_, n);
      offset_ += n;
      done += static_cast<ULONG>(n);
    }
    if (pcbRead != nullptr) *pcbRead = done;
    return done < cb ? S_FALSE : S_OK;
  }
  STDMETHOD(Write)(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

  long produced() const { return next_; }

 private:
  bool Refill() {
    offset_ = 0;
    if (next_ < count_) {
      pending_ = item_(next_++);
      return true;
    }
    if (!tailDone_) {
      tailDone_ = true;
      pending_ = tail_;
      return true;
    }
    pending_.clear();
    return false;
  }

  std::string head_, tail_, pending_;
  std::function<std::string(long)> item_;
  long count_ = 0;
  long next_ = 0;
  size_t offset_ = 0;
  bool tailDone_ = false;
};

using quodex::test::HandlerOf;
using quodex::test::SerializableOf;
using quodex::test::Write;

}  // namespace streamtest
