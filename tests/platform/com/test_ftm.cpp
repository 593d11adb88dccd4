/*
 * These tests cover the free-threaded marshaler both aggregated into an outer object and standing
 * alone. When aggregated, its IMarshal face shares the outer object's identity and count, while
 * its inner unknown keeps its own. When standing alone, it writes an interface pointer into a
 * stream for in-process use, and the reference held by that data is either moved to the
 * unmarshaling caller or given back by ReleaseMarshalData.
 */
#include <gtest/gtest.h>

#include "com/com.h"
#include "counted_object.h"

namespace {

// An outer object that aggregates the free-threaded marshaler as an object of the platform does.
class Outer final : public IUnknown {
 public:
  // The member initializers have already set refs to 1 when this body hands out this, so the count
  // is valid during the call.
  Outer() { EXPECT_EQ(CoCreateFreeThreadedMarshaler(this, &marshaler_), S_OK); }
  // This releases the inner unknown, whose count is separate from refs.
  ~Outer() {
    if (marshaler_) marshaler_->Release();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // No AddRef here: the marshaler counts the new pointer on its outer object, taking refs from 1
    // to 2.
    if (riid == IID_IMarshal) return marshaler_->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, since the test keeps the object on the stack and only watches
  // the count.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ULONG refs = 1;
  IUnknown* marshaler_ = nullptr;
};

TEST(FreeThreadedMarshaler, AnswersIMarshalForItsOuterObject) {
  Outer outer;
  IMarshal* marshal = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the IMarshal face counts on the outer object

  // Its IUnknown methods delegate: identity is the outer object's.
  IUnknown* identity = nullptr;
  ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  marshal->Release();
  EXPECT_EQ(outer.refs, 1u);

  // The inner unknown does not delegate.
  IUnknown* inner = nullptr;
  ASSERT_EQ(outer.marshaler_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  EXPECT_EQ(inner, outer.marshaler_);
  inner->Release();
  void* other = nullptr;
  EXPECT_EQ(outer.marshaler_->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
}

TEST(FreeThreadedMarshaler, MarshalsWithinTheProcessAsThePointer) {
  CountedObject target;
  IUnknown* ftm = nullptr;
  ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, &ftm), S_OK);
  IMarshal* marshal = nullptr;
  ASSERT_EQ(ftm->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);

  CLSID cls;
  ASSERT_EQ(marshal->GetUnmarshalClass(IID_IDispatch, &target, MSHCTX_INPROC, nullptr, 0, &cls), S_OK);
  EXPECT_EQ(marshal->GetUnmarshalClass(IID_IDispatch, &target, MSHCTX_LOCAL, nullptr, 0, &cls), E_NOTIMPL);

  IStream* stream = SHCreateMemStream(nullptr, 0);
  ASSERT_EQ(marshal->MarshalInterface(stream, IID_IDispatch, static_cast<IDispatch*>(&target), MSHCTX_INPROC, nullptr, 0),
            S_OK);
  EXPECT_EQ(target.refs(), 2u);  // the marshal data holds a reference
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  // Marshaling leaves the position behind the written data, so the stream must be rewound before
  // reading.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  IDispatch* out = nullptr;
  ASSERT_EQ(marshal->UnmarshalInterface(stream, IID_IDispatch, reinterpret_cast<void**>(&out)), S_OK);
  EXPECT_EQ(out, static_cast<IDispatch*>(&target));
  // The count stays at 2, one for target itself and one now owned by out; the Release below brings
  // it back to 1.
  EXPECT_EQ(target.refs(), 2u);  // moved to the caller
  out->Release();

  // Data that is released instead of unmarshaled gives its reference back.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(marshal->MarshalInterface(stream, IID_IUnknown, static_cast<IDispatch*>(&target), MSHCTX_INPROC, nullptr, 0),
            S_OK);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(marshal->ReleaseMarshalData(stream), S_OK);
  EXPECT_EQ(target.refs(), 1u);

  stream->Release();
  marshal->Release();
  ftm->Release();
}

}  // namespace
