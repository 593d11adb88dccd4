// The document-model road of a map from texts to VARIANTs (the property bag's entries): the
// pairs adapted to the container helpers of xml_util.h (WriteContainer / ReadContainer).
//
//   _sax_util::BSTR2VariantNoCaseMap entries;
//   CXmlSerializableMap<_sax_util::BSTR2VariantNoCaseMap> container(entries, u"Name", u"Value");
//   _xml_util::WriteContainer(element, nullptr, u"Property", container, context);
//
// writes, per pair in map order, an item element holding a key element with the key as its
// text and a value element written as a VARIANT (its VariantType attribute; objects as nested
// objects, see persistdom.h):
//
//   <Property><Name>City</Name><Value VariantType="String">Bern</Value></Property>
//
// Reading takes the first key and value child of each item element; an item without either
// raises E_UNEXPECTED (the pairs read before it stay). Values are stored as read. When a key
// is read a second time (under the map's ordering), the pair read first stays.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "atl/atlbase.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "internal_i.h"
#include "persistdom.h"
#include "xml_util.h"
#include "xmldom/xmldom.h"

template <class Map>
class CXmlSerializableMap : public _xml_util::CXmlSerializableContainer {
 public:
  explicit CXmlSerializableMap(Map& map, const OLECHAR* keyName = u"Key", const OLECHAR* valueName = u"Value") noexcept
      : m_map(map), m_keyName(keyName), m_valueName(valueName), m_at(map.end()) {}

  size_t Count() override { return m_map.size(); }

  void Clear() override {
    Map old;
    old.swap(m_map);
    m_at = m_map.end();
  }

  void ReadItem(IXMLDOMElement* item, ISPersistXmlContext* context) override {
    CComPtr<IXMLDOMElement> keyElement;
    CComPtr<IXMLDOMElement> valueElement;
    _xml_util::FindChildElement(item, m_keyName, &keyElement);
    _xml_util::FindChildElement(item, m_valueName, &valueElement);
    if (!keyElement || !valueElement) _com_issue_error(E_UNEXPECTED);
    CComBSTR key;
    _xml_util::ReadElementValue(keyElement, &key);
    CComVariant value;
    _xml_util::ReadVariantElement(valueElement, &value, nullptr, context);
    m_map.emplace(std::move(key), std::move(value));
    m_at = m_map.end();
  }

  // The pairs are written in map order: consecutive indexes step one pair on. An index outside
  // the map raises E_UNEXPECTED.
  void WriteItem(IXMLDOMElement* item, ISPersistXmlContext* context, size_t index) override {
    if (index >= m_map.size()) _com_issue_error(E_UNEXPECTED);
    if (m_at == m_map.end() || index != m_atIndex + 1) {
      m_at = std::next(m_map.begin(), static_cast<std::ptrdiff_t>(index));
    } else {
      ++m_at;
    }
    m_atIndex = index;
    CComPtr<IXMLDOMElement> keyElement = _xml_util::CreateElement(item, m_keyName);
    _xml_util::WriteElementValue(keyElement, m_at->first);
    _xml_util::AppendChild(item, keyElement);
    _xml_util::WriteVariant(item, m_valueName, m_at->second, context);
  }

 private:
  Map& m_map;
  const OLECHAR* m_keyName;
  const OLECHAR* m_valueName;
  typename Map::iterator m_at;  // the pair written last
  size_t m_atIndex = 0;
};
