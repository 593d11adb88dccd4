#include "nullgrouppath.h"

STDMETHODIMP CNullGroupPath::get_Count(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  return S_OK;
}

HRESULT CNullGroupPath::CopyOrCompare(IVDMGroupPath* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  // The opening checks already give the whole answer: equal, and nothing to copy.
  return DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
}

HRESULT CNullGroupPath::PersistDom(IXMLDOMElement*, BOOL, ISPersistXmlContext*) { return S_OK; }
