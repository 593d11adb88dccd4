/*
 * Copies, compares, saves and loads a command table: the shared procedure code runs first, then
 * the command text is handled.
 */
#include "schema/commandtable.h"

#include "foundation/dmbstr_x.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CVDMCommandTable::CopyOrCompare(IVDMTable* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  CComPtr<IVDMCommandTable> target;
  HRESULT hr = CopyOrCompareProcedure(other, deep, equal, mode, target);
  // An empty target means the procedure step has already settled the result, so its code goes back
  // unchanged.
  if (!target) return hr;
  if (mode == kCopy) return target->put_CommandText(m_commandText);
  return CompareText(m_commandText, target.p, &IVDMCommandTable::get_CommandText, DMBstr::caseSensitive, equal);
}

HRESULT CVDMCommandTable::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistProcedureDom(element, load, context);
  _xml_util::PersistStringMember(element, load, u"CommandText", m_commandText, context);
  return S_OK;
}
