/*
 * Passes a plain directory item's copying, comparing and persisting to the shared directory item
 * helpers, after the common opening step for a copy or comparison.
 */
#include "schema/dmdirectoryitem.h"

HRESULT CDMDirectoryItem::CopyOrCompare(IVDMDirectoryItem* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  return CopyOrCompareDirectoryItem(this, other, deep, equal, mode);
}

HRESULT CDMDirectoryItem::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistDirectoryItemDom(element, load, context);
  return S_OK;
}
