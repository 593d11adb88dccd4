/*
 * Holds two foreign XML objects by reference and moves them between data sets, documents and
 * callers without looking at their content. CopyOrCompare and PersistDom treat the data first and
 * the schema second, each through the same step. Either pointer may be null, and the getters do
 * not create a missing object.
 */
#include "dataaccess/xmldataset.h"

#include "foundation/copyorcomparesteps.h"
#include "foundation/dmboundary.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

// The object's ISPersistXml, or NULL (written as no object) when it has none.
CComPtr<ISPersistXml> PersistOf(IXmlDataObject* object) {
  CComPtr<ISPersistXml> persist;
  // The result needs no test: a failed QueryInterface sets the out pointer to null, which is the
  // "none" answer.
  if (object != nullptr) object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist));
  return persist;
}

}  // namespace

HRESULT CXMLDataSet::CopyOrCompare(IVDMXMLDataSet* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  // Tested against S_OK rather than with FAILED, so a success code other than S_OK also ends the
  // call here.
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    DMCompareSteps compare(equal);
    compare.Object(m_xmlData.p, other, &IVDMXMLDataSet::get_XMLData)
        .Object(m_xmlSchema.p, other, &IVDMXMLDataSet::get_XMLSchema);
    return compare.Result();
  }

  DMCopySteps copy(deep);
  copy.Child(other, &IVDMXMLDataSet::put_XMLData, m_xmlData.p)
      .Child(other, &IVDMXMLDataSet::put_XMLSchema, m_xmlSchema.p);
  return copy.Result();
}

HRESULT CXMLDataSet::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    ReadObjectMember(element, u"XMLData", m_xmlData, context);
    ReadObjectMember(element, u"XMLSchema", m_xmlSchema, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteObject(element, u"XMLData", PersistOf(m_xmlData).p, context);
  WriteObject(element, u"XMLSchema", PersistOf(m_xmlSchema).p, context);
  return S_OK;
}

STDMETHODIMP CXMLDataSet::get_XMLData(IXmlDataObject** ppVal) {
  return DMGetObject(m_xmlData.p, ppVal);
}

STDMETHODIMP CXMLDataSet::put_XMLData(IXmlDataObject* newVal) {
  // The smart pointer takes a reference to the new object and releases the old one; null just
  // clears the member.
  m_xmlData = newVal;
  return S_OK;
}

STDMETHODIMP CXMLDataSet::get_XMLSchema(IXmlDataObject** ppVal) {
  return DMGetObject(m_xmlSchema.p, ppVal);
}

STDMETHODIMP CXMLDataSet::put_XMLSchema(IXmlDataObject* newVal) {
  m_xmlSchema = newVal;
  return S_OK;
}
