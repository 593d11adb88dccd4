#include "dmrowsetmetadata.h"

#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace {

constexpr LPCOLESTR kDataFieldsElement = u"DataFields";

}  // namespace

STDMETHODIMP CDMRowsetMetaData::get_DataFields(IVDMFields** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_dataFields, CLSID_Fields, u"Fields", pVal);
}

STDMETHODIMP CDMRowsetMetaData::put_DataFields(IVDMFields* newVal) {
  m_dataFields = newVal;
  return S_OK;
}

HRESULT CDMRowsetMetaData::CopyOrCompare(IVDMRowsetMetaData* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    CComPtr<IVDMFields> mine, theirs;
    if (FAILED(hr = get_DataFields(&mine)) || FAILED(hr = other->get_DataFields(&theirs))) return hr;
    if (!ObjectsEqual<IVDMFields>(mine, theirs)) *equal = VARIANT_FALSE;
    return S_OK;
  }

  CComPtr<IVDMFields> fields;
  if (FAILED(hr = DMChildForCopy<IVDMFields>(m_dataFields, deep, fields))) return hr;
  return other->put_DataFields(fields);
}

HRESULT CDMRowsetMetaData::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    m_dataFields.Release();
    CComPtr<IUnknown> object;
    ReadObject(element, kDataFieldsElement, &object, nullptr, context);
    if (object) object->QueryInterface(IID_IVDMFields, reinterpret_cast<void**>(&m_dataFields));
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteObject(element, kDataFieldsElement, static_cast<IUnknown*>(m_dataFields.p), context);
  return S_OK;
}
