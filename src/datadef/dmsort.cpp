/*
 * Binds Sort to its shared base: each method does its own opening step, then leaves the sort field
 * and direction to the base.
 */
#include "datadef/dmsort.h"

HRESULT CDMSort::CopyOrCompare(IVDMSort* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  return CopyOrCompareBase(other, deep, equal, mode);
}

HRESULT CDMSort::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (!load) _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
  PersistSortDom(element, load, context);
  return S_OK;
}
