// Critical sections, their scoped lock and the thread models of the object templates.
#pragma once

#include <pthread.h>

#include <new>

#include "com/com.h"
#include "atl/comdef.h"

// A recursive mutex that is set up by Init and torn down by Term.
class CComCriticalSection {
 public:
  CComCriticalSection() noexcept = default;
  CComCriticalSection(const CComCriticalSection&) = delete;
  CComCriticalSection& operator=(const CComCriticalSection&) = delete;
  ~CComCriticalSection() = default;

  HRESULT Init() noexcept {
    if (m_init) return S_OK;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return E_OUTOFMEMORY;
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(&m_sec, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return E_OUTOFMEMORY;
    m_init = true;
    return S_OK;
  }
  HRESULT Term() noexcept {
    if (m_init) {
      pthread_mutex_destroy(&m_sec);
      m_init = false;
    }
    return S_OK;
  }
  HRESULT Lock() noexcept {
    if (!m_init) return E_UNEXPECTED;
    return pthread_mutex_lock(&m_sec) == 0 ? S_OK : E_FAIL;
  }
  HRESULT Unlock() noexcept {
    if (!m_init) return E_UNEXPECTED;
    return pthread_mutex_unlock(&m_sec) == 0 ? S_OK : E_FAIL;
  }
  bool IsInitialized() const noexcept { return m_init; }

 private:
  pthread_mutex_t m_sec{};
  bool m_init = false;
};

// Initialised at construction, deleted at destruction.
class CComAutoCriticalSection : public CComCriticalSection {
 public:
  CComAutoCriticalSection() {
    if (FAILED(CComCriticalSection::Init())) throw std::bad_alloc();
  }
  ~CComAutoCriticalSection() { CComCriticalSection::Term(); }

 private:
  HRESULT Init();  // not to be called
  HRESULT Term();
};

// Initialised by Init (so that the failure can be reported), deleted at destruction.
class CComSafeDeleteCriticalSection : public CComCriticalSection {
 public:
  ~CComSafeDeleteCriticalSection() { CComCriticalSection::Term(); }
};

class CComFakeCriticalSection {
 public:
  HRESULT Init() noexcept { return S_OK; }
  HRESULT Term() noexcept { return S_OK; }
  HRESULT Lock() noexcept { return S_OK; }
  HRESULT Unlock() noexcept { return S_OK; }
};

// Holds a critical section locked for its own lifetime (or between Lock and Unlock).
template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs) {
    if (bInitialLock) {
      HRESULT hr = Lock();
      if (FAILED(hr)) throw _com_error(hr);
    }
  }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;
  ~CComCritSecLock() {
    if (m_locked) Unlock();
  }
  HRESULT Lock() noexcept {
    if (m_locked) return S_OK;
    HRESULT hr = m_cs.Lock();
    if (SUCCEEDED(hr)) m_locked = true;
    return hr;
  }
  void Unlock() noexcept {
    if (m_locked) {
      m_cs.Unlock();
      m_locked = false;
    }
  }

 private:
  TLock& m_cs;
  bool m_locked = false;
};

// Interlocked counts and a real critical section per object.
class CComMultiThreadModelNoCS {
 public:
  static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(InterlockedIncrement(p)); }
  static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(InterlockedDecrement(p)); }
  using AutoCriticalSection = CComFakeCriticalSection;
  using AutoDeleteCriticalSection = CComFakeCriticalSection;
  using CriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComMultiThreadModel {
 public:
  static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(InterlockedIncrement(p)); }
  static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(InterlockedDecrement(p)); }
  using AutoCriticalSection = CComAutoCriticalSection;
  using AutoDeleteCriticalSection = CComSafeDeleteCriticalSection;
  using CriticalSection = CComCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;
