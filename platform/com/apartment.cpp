// Apartments: each thread keeps its apartment kind and the count of its initialisations.
#include <atomic>

#include "com/runtime_internal.h"

namespace {

enum class Kind { None, Single, Multi };

// Threads now in the multithreaded apartment; other threads then belong to it implicitly.
std::atomic<long> g_mtaThreads{0};

struct ThreadApartment {
  Kind kind = Kind::None;
  ULONG count = 0;
  ~ThreadApartment() {
    if (count && kind == Kind::Multi) --g_mtaThreads;  // the thread ended without CoUninitialize
  }
};
thread_local ThreadApartment t_apartment;

}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved) return E_INVALIDARG;
  const Kind kind = (dwCoInit & COINIT_APARTMENTTHREADED) ? Kind::Single : Kind::Multi;
  ThreadApartment& a = t_apartment;
  if (a.count == 0) {
    a.kind = kind;
    a.count = 1;
    if (kind == Kind::Multi) ++g_mtaThreads;
    return S_OK;
  }
  if (a.kind != kind) return RPC_E_CHANGED_MODE;
  ++a.count;
  return S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ThreadApartment& a = t_apartment;
  if (a.count == 0) return;  // not initialised: nothing to undo
  if (--a.count == 0) {
    if (a.kind == Kind::Multi) --g_mtaThreads;
    a.kind = Kind::None;
  }
}

HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (!pAptType || !pAptQualifier) return E_INVALIDARG;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  switch (t_apartment.kind) {
    case Kind::Single:
      *pAptType = APTTYPE_STA;
      return S_OK;
    case Kind::Multi:
      *pAptType = APTTYPE_MTA;
      return S_OK;
    case Kind::None:
      break;
  }
  if (g_mtaThreads.load() > 0) {
    *pAptType = APTTYPE_MTA;
    *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
    return S_OK;
  }
  *pAptType = APTTYPE_CURRENT;
  return CO_E_NOTINITIALIZED;
}
