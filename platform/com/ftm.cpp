// The free-threaded marshaler: an aggregatable object that answers IMarshal for its outer
// object. Within the process an interface is marshaled as its pointer, so every apartment
// uses the object directly; other contexts are not offered.
#include <atomic>
#include <new>

#include "com/runtime_internal.h"

namespace {

// The class that unmarshals the data this marshaler writes.
constexpr CLSID CLSID_InProcFreeMarshaler = {0x0000033A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The marshal data: a tag, the flags and the interface pointer (holding one reference unless
// marshaled for table use).
struct MarshalData {
  DWORD tag;
  DWORD flags;
  ULONGLONG pointer;
};
constexpr DWORD kTag = 0x4D544651;  // "QFTM"
constexpr DWORD MSHLFLAGS_NORMAL = 0;
constexpr DWORD MSHLFLAGS_TABLEWEAK = 2;

bool InProcess(DWORD context) { return context == MSHCTX_INPROC; }

HRESULT ReadData(IStream* stm, MarshalData* d) {
  if (!stm) return E_INVALIDARG;
  ULONG got = 0;
  HRESULT hr = stm->Read(d, sizeof *d, &got);
  if (FAILED(hr)) return hr;
  if (got != sizeof *d || d->tag != kTag || !d->pointer) return E_INVALIDARG;
  return S_OK;
}

class FreeThreadedMarshaler;

// The IMarshal face: its IUnknown methods go to the outer object.
class MarshalFace final : public IMarshal {
 public:
  explicit MarshalFace(FreeThreadedMarshaler* owner) : owner_(owner) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD ctx, void*, DWORD, CLSID* pCid) override {
    if (!pCid) return E_INVALIDARG;
    if (!InProcess(ctx)) return E_NOTIMPL;
    *pCid = CLSID_InProcFreeMarshaler;
    return S_OK;
  }
  STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD ctx, void*, DWORD, DWORD* pSize) override {
    if (!pSize) return E_INVALIDARG;
    if (!InProcess(ctx)) return E_NOTIMPL;
    *pSize = sizeof(MarshalData);
    return S_OK;
  }
  STDMETHODIMP MarshalInterface(IStream* stm, REFIID riid, void* pv, DWORD ctx, void*, DWORD flags) override {
    if (!stm || !pv) return E_INVALIDARG;
    if (!InProcess(ctx)) return E_NOTIMPL;
    IUnknown* itf = nullptr;
    HRESULT hr = static_cast<IUnknown*>(pv)->QueryInterface(riid, reinterpret_cast<void**>(&itf));
    if (FAILED(hr)) return hr;
    MarshalData d{kTag, flags, reinterpret_cast<ULONGLONG>(itf)};
    ULONG put = 0;
    hr = stm->Write(&d, sizeof d, &put);
    if (FAILED(hr) || put != sizeof d || flags == MSHLFLAGS_TABLEWEAK) itf->Release();
    if (FAILED(hr)) return hr;
    return put == sizeof d ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP UnmarshalInterface(IStream* stm, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    MarshalData d;
    HRESULT hr = ReadData(stm, &d);
    if (FAILED(hr)) return hr;
    auto* itf = reinterpret_cast<IUnknown*>(d.pointer);
    hr = itf->QueryInterface(riid, ppv);
    if (d.flags == MSHLFLAGS_NORMAL) itf->Release();  // the reference of the data moves to the caller
    return hr;
  }
  STDMETHODIMP ReleaseMarshalData(IStream* stm) override {
    MarshalData d;
    HRESULT hr = ReadData(stm, &d);
    if (FAILED(hr)) return hr;
    if (d.flags != MSHLFLAGS_TABLEWEAK) reinterpret_cast<IUnknown*>(d.pointer)->Release();
    return S_OK;
  }
  STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }

 private:
  FreeThreadedMarshaler* owner_;
};

// The inner object; its own IUnknown does not delegate, so the outer object can hold it.
class FreeThreadedMarshaler final : public IUnknown {
 public:
  explicit FreeThreadedMarshaler(IUnknown* outer) : outer_(outer ? outer : this), face_(this) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
    } else if (riid == IID_IMarshal) {
      *ppv = static_cast<IMarshal*>(&face_);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  IUnknown* outer() const { return outer_; }

 private:
  ~FreeThreadedMarshaler() = default;

  std::atomic<ULONG> refs_{1};
  IUnknown* outer_;  // not counted: the outer object owns this one
  MarshalFace face_;
};

STDMETHODIMP MarshalFace::QueryInterface(REFIID riid, void** ppv) { return owner_->outer()->QueryInterface(riid, ppv); }
STDMETHODIMP_(ULONG) MarshalFace::AddRef() { return owner_->outer()->AddRef(); }
STDMETHODIMP_(ULONG) MarshalFace::Release() { return owner_->outer()->Release(); }

}  // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal) {
  if (!ppunkMarshal) return E_INVALIDARG;
  *ppunkMarshal = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
  return *ppunkMarshal ? S_OK : E_OUTOFMEMORY;
}
