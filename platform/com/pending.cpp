// Entry points whose implementation is still being written; they fail cleanly until then.
#include "com/runtime_internal.h"

HRESULT CLSIDFromProgID(LPCOLESTR, LPCLSID pclsid) {
  if (pclsid) *pclsid = CLSID_NULL;
  return E_NOTIMPL;
}
