/*
 * Holds one field pair of a table join: two field references and the operator between them.
 * CopyOrCompare and PersistDom read the three members directly, while a copy reaches its target
 * through the target's own put methods. The three members are independent of each other, so
 * callers may set them in any order.
 */
#include "schema/vdmfieldlink.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

HRESULT CVDMFieldLink::CopyOrCompare(IVDMFieldLink* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Even a success code other than S_OK ends the call here.
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    // Direction counts: with different fields A and B, a link from A to B is unequal to one from B
    // to A.
    DMCompareSteps compare(equal);
    compare.Object(m_fromField.p, other, &IVDMFieldLink::get_FromField)
        .Object(m_toField.p, other, &IVDMFieldLink::get_ToField)
        .Value(m_linkOperator, other, &IVDMFieldLink::get_LinkOperator);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  copy.Child(other, &IVDMFieldLink::put_FromField, m_fromField.p)
      .Child(other, &IVDMFieldLink::put_ToField, m_toField.p)
      .Put(other, &IVDMFieldLink::put_LinkOperator, m_linkOperator);
  return copy.Result();
}

HRESULT CVDMFieldLink::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadObjectMember(element, u"FromField", m_fromField, context);
    ReadObjectMember(element, u"ToField", m_toField, context);
    // Loading into an object already in use can therefore leave its earlier operator in place.
    ReadEnumText(element, u"LinkOperator", m_linkOperator, g_FieldLinkOperatorEnumTagMap);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteObject(element, u"FromField", static_cast<IUnknown*>(m_fromField.p), context);
  WriteObject(element, u"ToField", static_cast<IUnknown*>(m_toField.p), context);
  WriteEnumText(element, u"LinkOperator", m_linkOperator, g_FieldLinkOperatorEnumTagMap, context);
  return S_OK;
}

STDMETHODIMP CVDMFieldLink::get_FromField(IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  // CopyTo adds a reference, which the caller must release.
  return m_fromField.CopyTo(ppVal);
}

STDMETHODIMP CVDMFieldLink::put_FromField(IVDMField* newVal) {
  // The assignment references the new field and releases the old one; NULL clears this end.
  m_fromField = newVal;
  return S_OK;
}

STDMETHODIMP CVDMFieldLink::get_ToField(IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  return m_toField.CopyTo(ppVal);
}

STDMETHODIMP CVDMFieldLink::put_ToField(IVDMField* newVal) {
  m_toField = newVal;
  return S_OK;
}

STDMETHODIMP CVDMFieldLink::get_LinkOperator(TvFieldLinkOperatorEnum* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_linkOperator;
  return S_OK;
}

STDMETHODIMP CVDMFieldLink::put_LinkOperator(TvFieldLinkOperatorEnum newVal) {
  m_linkOperator = newVal;
  return S_OK;
}
