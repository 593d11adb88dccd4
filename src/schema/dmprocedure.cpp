/*
 * Forwards a procedure's copying, comparing and persisting to its base.
 */
#include "schema/dmprocedure.h"

HRESULT CDMProcedure::CopyOrCompare(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  // Required by the helper; not read here afterwards.
  CComPtr<IVDMProcedure> procedure;
  return CopyOrCompareProcedure(other, deep, equal, mode, procedure);
}

HRESULT CDMProcedure::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistProcedureDom(element, load, context);
  return S_OK;
}
