/*
 * Keeps two switches as plain bool and converts them at the edges: to and from VARIANT_BOOL for
 * callers, and to and from element text when persisted. Copying and comparing read this object's
 * members directly but reach the other object only through its interface.
 */
#include "datadef/querydefinitionoptions.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// The element names lack the "Enable" of the property names and must match the literals in the
// header's element map.
constexpr LPCOLESTR kAsyncQuery = u"AsyncQuery";
constexpr LPCOLESTR kSelectDistinctRecords = u"SelectDistinctRecords";

}  // namespace

HRESULT CQueryDefinitionOptions::CopyOrCompare(IVDMQueryDefinitionOptions* other, BOOL deep, VARIANT_BOOL* equal,
                                               int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  using O = IVDMQueryDefinitionOptions;
  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    compare.Flag(m_asyncQuery, other, &O::get_EnableAsyncQuery)
        .Flag(m_selectDistinctRecords, other, &O::get_EnableSelectDistinctRecords);
    return compare.Result();
  }
  DMCopySteps copy(deep);
  // The put takes a VARIANT_BOOL, whose true is -1, so the bool is converted rather than passed on
  // as 1.
  copy.Put(other, &O::put_EnableAsyncQuery, DMVariantBool(m_asyncQuery))
      .Put(other, &O::put_EnableSelectDistinctRecords, DMVariantBool(m_selectDistinctRecords));
  return copy.Result();
}

HRESULT CQueryDefinitionOptions::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    // Both members are overwritten on a load, so no earlier setting survives it.
    ReadBool(element, kAsyncQuery, &m_asyncQuery);
    ReadBool(element, kSelectDistinctRecords, &m_selectDistinctRecords);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteBool(element, kAsyncQuery, m_asyncQuery);
  WriteBool(element, kSelectDistinctRecords, m_selectDistinctRecords);
  return S_OK;
}

STDMETHODIMP CQueryDefinitionOptions::get_EnableSelectDistinctRecords(VARIANT_BOOL* pVal) {
  return DMGetFlag(m_selectDistinctRecords, pVal);
}

STDMETHODIMP CQueryDefinitionOptions::put_EnableSelectDistinctRecords(VARIANT_BOOL newVal) {
  // Comparing with VARIANT_FALSE makes every nonzero value count as true: 1 sets the switch just
  // as -1 does.
  m_selectDistinctRecords = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CQueryDefinitionOptions::get_EnableAsyncQuery(VARIANT_BOOL* pVal) { return DMGetFlag(m_asyncQuery, pVal); }

STDMETHODIMP CQueryDefinitionOptions::put_EnableAsyncQuery(VARIANT_BOOL newVal) {
  m_asyncQuery = newVal != VARIANT_FALSE;
  return S_OK;
}
