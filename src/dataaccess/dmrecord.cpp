#include "dmrecord.h"

#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablevector.h"

namespace {

constexpr LPCOLESTR kItemElement = u"Item";

}  // namespace

HRESULT CDMRecord::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  CXmlSerializableVector<CComVariant, CAtlComVariantSerializer> items(m_values);
  if (load) {
    _xml_util::ReadContainer(element, nullptr, kItemElement, items, context);
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    _xml_util::WriteContainer(element, nullptr, kItemElement, items, context);
  }
  return S_OK;
}
