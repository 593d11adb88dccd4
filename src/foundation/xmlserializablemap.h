// The document-model road of a map: its entries adapted to the container helpers of xml_util.h
// (WriteContainer / ReadContainer), as CXmlSerializableVector adapts a vector.
//
// Each entry is one item element holding a key element and a value element, whose names the
// owner chooses; a key policy writes and reads the key, a value policy the value. By default
// the map is one from texts to VARIANTs (the property bag's entries):
//
//   _sax_util::BSTR2VariantNoCaseMap entries;
//   CXmlSerializableMap<_sax_util::BSTR2VariantNoCaseMap> container(entries, u"Name", u"Value");
//   _xml_util::WriteContainer(element, nullptr, u"Property", container, context);
//
//   <Property><Name>City</Name><Value VariantType="String">Bern</Value></Property>
//
// and a map keyed by integer ids spells its ids through a tag map:
//
//   CXmlSerializableMap<std::map<LONG, CComPtr<IVDMThing>>, CEnumTypeSerializer, CAtlComPointerSerializer<IVDMThing>>
//       container(things, u"ID", u"Value", CEnumTypeSerializer(g_ThingKindEnumTagMap));
//
//   <Thing><ID>Kind</ID><Value xsi:type="TalveroReports.Thing" version="2">...</Value></Thing>
//
// Entries are written in map order. Reading takes the first key and value child of each item
// element; an item without either raises E_UNEXPECTED (the entries read before it stay). An
// item whose key the key policy cannot read is skipped; when a key is read a second time
// (under the map's ordering), the entry read first stays.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "enumxmltag.h"
#include "internal_i.h"
#include "persistdom.h"
#include "xml_util.h"
#include "xmldom/xmldom.h"
#include "xmlserializablevector.h"

// Key policy: a text key as the text of its element (WriteElementValue / ReadElementValue).
class CBSTRKeySerializer {
 public:
  void Write(IXMLDOMElement* element, const CComBSTR& key) const { _xml_util::WriteElementValue(element, key); }
  bool Read(IXMLDOMElement* element, CComBSTR& key) const {
    _xml_util::ReadElementValue(element, &key);
    return true;
  }
};

// Key policy: an integer id written as the text of its value in a tag map. An id without text
// leaves its key element empty; reading knows only the texts of the map (exactly, case
// included), so such an element does not give an id back.
class CEnumTypeSerializer {
 public:
  explicit CEnumTypeSerializer(const _xml_util::CEnumXmlTag& map) noexcept : m_map(&map) {}

  void Write(IXMLDOMElement* element, LONG key) const {
    CComBSTR text;
    const HRESULT hr = _xml_util::ValueToText(*m_map, key, &text);
    if (FAILED(hr)) _com_issue_error(hr);
    if (text.Length() != 0) _xml_util::WriteNodeValue(element, CComVariant(text));
  }

  // False when the element's text is no text of the map.
  bool Read(IXMLDOMElement* element, LONG& key) const {
    CComVariant text;
    _xml_util::ReadNodeValue(element, &text);
    return text.vt == VT_BSTR && _xml_util::FindTextValue(*m_map, text.bstrVal, &key);
  }

 private:
  const _xml_util::CEnumXmlTag* m_map;
};

// The value policy by default: CAtlComVariantSerializer (xmlserializablevector.h), one VARIANT
// element per value.
template <class Map, class KeyPolicy = CBSTRKeySerializer, class ValuePolicy = CAtlComVariantSerializer>
class CXmlSerializableMap : public _xml_util::CXmlSerializableContainer {
 public:
  CXmlSerializableMap(Map& map, const OLECHAR* keyName = u"Key", const OLECHAR* valueName = u"Value",
                      KeyPolicy keyPolicy = KeyPolicy()) noexcept
      : m_map(map), m_keyName(keyName), m_valueName(valueName), m_keyPolicy(keyPolicy), m_at(map.end()) {}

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
    typename Map::key_type key{};
    if (!m_keyPolicy.Read(keyElement, key)) return;
    typename Map::mapped_type value{};
    ValuePolicy::Read(valueElement, context, value);
    m_map.emplace(std::move(key), std::move(value));
    m_at = m_map.end();
  }

  // The entries are written in map order: consecutive indexes step one entry on. An index
  // outside the map raises E_UNEXPECTED.
  void WriteItem(IXMLDOMElement* item, ISPersistXmlContext* context, size_t index) override {
    if (index >= m_map.size()) _com_issue_error(E_UNEXPECTED);
    if (m_at == m_map.end() || index != m_atIndex + 1) {
      m_at = std::next(m_map.begin(), static_cast<std::ptrdiff_t>(index));
    } else {
      ++m_at;
    }
    m_atIndex = index;
    CComPtr<IXMLDOMElement> keyElement = _xml_util::CreateElement(item, m_keyName);
    m_keyPolicy.Write(keyElement, m_at->first);
    _xml_util::AppendChild(item, keyElement);
    CComPtr<IXMLDOMElement> valueElement = _xml_util::CreateElement(item, m_valueName);
    ValuePolicy::Write(valueElement, context, m_at->second);
    _xml_util::AppendChild(item, valueElement);
  }

 private:
  Map& m_map;
  const OLECHAR* m_keyName;
  const OLECHAR* m_valueName;
  KeyPolicy m_keyPolicy;
  typename Map::iterator m_at;  // the entry written last
  size_t m_atIndex = 0;
};
