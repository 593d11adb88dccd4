/*
 * Hands comparing, copying and XML work to the shared table base and adds no steps of its own.
 */
#include "schema/dmtable.h"

HRESULT CDMTable::CopyOrCompare(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMTable> table;
  return CopyOrCompareTable(other, deep, equal, mode, table);
}

HRESULT CDMTable::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistTableDom(element, load, context);
  return S_OK;
}
