// Error information: the object CreateErrorInfo makes, and the per-thread slot that
// SetErrorInfo fills and GetErrorInfo empties.
#include <atomic>
#include <mutex>
#include <new>

#include "com/runtime_internal.h"

namespace {

// Stores error details in a reference-counted object and hands it over through one slot per
// thread. A caller fills the object through ICreateErrorInfo, queries it for IErrorInfo and passes
// that to SetErrorInfo; GetErrorInfo on the same thread takes it out again. Strings are copied on
// the way in and out, so callers keep their own and free what they receive. CopyOf copies by byte
// length and thus keeps embedded nulls.
BSTR CopyOf(BSTR s) {
  return s ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s)) : nullptr;
}

class ErrorInfo final : public ICreateErrorInfo, public IErrorInfo {
 public:
  // IUnknown (both bases share one identity: the ICreateErrorInfo base).
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICreateErrorInfo) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else if (riid == IID_IErrorInfo) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object may be gone by the return.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // ICreateErrorInfo
  STDMETHODIMP SetGUID(REFGUID rguid) override {
    std::lock_guard lock(mutex_);
    guid_ = rguid;
    return S_OK;
  }
  STDMETHODIMP SetSource(LPOLESTR s) override { return Set(source_, s); }
  STDMETHODIMP SetDescription(LPOLESTR s) override { return Set(description_, s); }
  STDMETHODIMP SetHelpFile(LPOLESTR s) override { return Set(helpFile_, s); }
  STDMETHODIMP SetHelpContext(DWORD ctx) override {
    std::lock_guard lock(mutex_);
    helpContext_ = ctx;
    return S_OK;
  }

  // IErrorInfo
  STDMETHODIMP GetGUID(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *pGUID = guid_;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* p) override { return Get(source_, p); }
  STDMETHODIMP GetDescription(BSTR* p) override { return Get(description_, p); }
  STDMETHODIMP GetHelpFile(BSTR* p) override { return Get(helpFile_, p); }
  STDMETHODIMP GetHelpContext(DWORD* p) override {
    if (!p) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *p = helpContext_;
    return S_OK;
  }

 private:
  // Private, so the object can only live on the heap and end through Release.
  ~ErrorInfo() {
    SysFreeString(source_);
    SysFreeString(description_);
    SysFreeString(helpFile_);
  }
  HRESULT Set(BSTR& field, LPOLESTR s) {
    BSTR copy = nullptr;
    // The copy is made before the old string is freed, so a failed allocation leaves the field
    // unchanged. A null argument clears the field.
    if (s && !(copy = SysAllocString(s))) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    SysFreeString(field);
    field = copy;
    return S_OK;
  }
  HRESULT Get(BSTR field, BSTR* out) {
    if (!out) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    *out = CopyOf(field);
    return (field && !*out) ? E_OUTOFMEMORY : S_OK;
  }

  // Starts at 1, the creator's reference, which is why CreateErrorInfo calls no AddRef.
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  GUID guid_ = GUID_NULL;
  BSTR source_ = nullptr;
  BSTR description_ = nullptr;
  BSTR helpFile_ = nullptr;
  DWORD helpContext_ = 0;
};

// The thread's current error object; released when the thread ends.
struct ThreadErrorSlot {
  IErrorInfo* info = nullptr;
  ~ThreadErrorSlot() {
    if (info) info->Release();
  }
};
thread_local ThreadErrorSlot t_error;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = new (std::nothrow) ErrorInfo();
  return *pperrinfo ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  // Taken before the old object is released, since both may be the same object with the slot
  // holding its last reference.
  if (perrinfo) perrinfo->AddRef();
  IErrorInfo* old = t_error.info;
  t_error.info = perrinfo;
  // Released only after the slot is updated, because the release may run a destructor that uses
  // the slot again.
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  if (dwReserved != 0) return E_INVALIDARG;
  *pperrinfo = t_error.info;
  // The slot's reference moves to the caller, so there is no AddRef and the caller must release
  // it. A second call finds the slot empty and returns S_FALSE.
  t_error.info = nullptr;
  return *pperrinfo ? S_OK : S_FALSE;
}
