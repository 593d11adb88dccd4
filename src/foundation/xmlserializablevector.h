// The document-model road of a collection: its items, a vector of counted pointers, adapted to
// the container helpers of xml_util.h (WriteContainer / ReadContainer).
//
// A collection class declares its PersistDom with its element names:
//
//   DM_COLLECTION_PERSIST_DOM(nullptr, u"Alert")       // item elements under the object's element
//   DM_COLLECTION_PERSIST_DOM(u"Sorts", u"Sort")       // ... under a container element "Sorts"
//
// Saving writes the "version" attribute ("2") and one item element per item in order; each
// item is a nested object ("xsi:type", "id", "content-id", content; see persistdom.h) and a
// NULL item an empty element. Loading first empties the collection, then reads every item
// element in document order and appends what it gives: the object asked for the collection's
// item interface, or a NULL item for an element without an object and for an object that does
// not answer the item interface (never a pointer of another type). A failure part way leaves
// the items read so far.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "atl/comdef.h"
#include "com/com.h"
#include "internal_i.h"
#include "persistdom.h"
#include "xml_util.h"
#include "xmldom/xmldom.h"

// The item policy of CXmlSerializableVector for items held as CComPtr<Item>.
template <class Item>
class CAtlComPointerSerializer {
 public:
  using Held = CComPtr<Item>;

  // The nested object of the item element (reused by "id" or "content-id", else created by its
  // type and version and loaded), without a factory of its own: the context's is used. The
  // item becomes that object asked for Item, or NULL.
  static void Read(IXMLDOMElement* element, ISPersistXmlContext* context, CComPtr<Item>& item) {
    CComPtr<IUnknown> object;
    _xml_util::ReadObjectElement(element, &object, nullptr, context);
    item.Release();
    if (object && FAILED(object->QueryInterface(__uuidof(Item), reinterpret_cast<void**>(&item)))) item.Release();
  }

  // The item written into the (empty) item element through its ISPersistXml; nothing for a
  // NULL item. An item without ISPersistXml cannot be written and raises E_NOINTERFACE.
  static void Write(IXMLDOMElement* element, ISPersistXmlContext* context, Item* item) {
    CComPtr<ISPersistXml> persist;
    if (item != nullptr) {
      const HRESULT hr = item->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist));
      if (FAILED(hr) || !persist) _com_issue_error(E_NOINTERFACE);
    }
    _xml_util::WriteObjectElement(element, persist, context);
  }
};

// The item policy of CXmlSerializableVector for VARIANT items held as CComVariant: each item is
// a VARIANT element ("VariantType", "xsi:nil" for VT_NULL, the value as text; see xml_util.h).
class CAtlComVariantSerializer {
 public:
  using Held = CComVariant;

  // The item becomes the element's value (cleared first); a value that does not read raises.
  static void Read(IXMLDOMElement* element, ISPersistXmlContext* context, CComVariant& item) {
    _xml_util::ReadVariantElement(element, &item, nullptr, context);
  }

  static void Write(IXMLDOMElement* element, ISPersistXmlContext* context, const CComVariant& item) {
    _xml_util::WriteVariantElement(element, item, context);
  }
};

// A vector of items seen as a container of the document-model road: counted pointers by
// default, or what the item policy holds (CComVariant with CAtlComVariantSerializer).
template <class Item, class ItemPolicy = CAtlComPointerSerializer<Item>>
class CXmlSerializableVector : public _xml_util::CXmlSerializableContainer {
 public:
  using Items = std::vector<typename ItemPolicy::Held>;

  explicit CXmlSerializableVector(Items& items) noexcept : m_items(items) {}

  size_t Count() override { return m_items.size(); }

  void Clear() override {
    Items old;
    old.swap(m_items);
  }

  void ReadItem(IXMLDOMElement* element, ISPersistXmlContext* context) override {
    typename ItemPolicy::Held item;
    ItemPolicy::Read(element, context, item);
    m_items.push_back(std::move(item));
  }

  // An index outside the items raises E_UNEXPECTED.
  void WriteItem(IXMLDOMElement* element, ISPersistXmlContext* context, size_t index) override {
    if (index >= m_items.size()) _com_issue_error(E_UNEXPECTED);
    ItemPolicy::Write(element, context, m_items[index]);
  }

 private:
  Items& m_items;
};

// A vector of texts seen as a container of the document-model road: each item is the text of
// its item element (WriteElementValue / ReadElementValue of xml_util.h: a NULL text is written
// nil and reads back NULL, an element without text reads as an empty text).
class CXmlSerializableBSTRVector : public _xml_util::CXmlSerializableContainer {
 public:
  using Items = std::vector<CComBSTR>;

  explicit CXmlSerializableBSTRVector(Items& items) noexcept : m_items(items) {}

  size_t Count() override { return m_items.size(); }

  void Clear() override {
    Items old;
    old.swap(m_items);
  }

  void ReadItem(IXMLDOMElement* element, ISPersistXmlContext*) override {
    CComBSTR text;
    _xml_util::ReadElementValue(element, &text);
    m_items.push_back(std::move(text));
  }

  // An index outside the items raises E_UNEXPECTED.
  void WriteItem(IXMLDOMElement* element, ISPersistXmlContext*, size_t index) override {
    if (index >= m_items.size()) _com_issue_error(E_UNEXPECTED);
    _xml_util::WriteElementValue(element, m_items[index]);
  }

 private:
  Items& m_items;
};

// PersistDom of a collection whose items are held in items (see the top of this file).
template <class Item>
HRESULT PersistCollectionDom(std::vector<CComPtr<Item>>& items, IXMLDOMElement* element, BOOL load,
                             ISPersistXmlContext* context, const OLECHAR* containerName, const OLECHAR* itemName,
                             const OLECHAR* version = _xml_util::kPersistVersion) {
  CXmlSerializableVector<Item> container(items);
  if (load) {
    _xml_util::ReadContainer(element, containerName, itemName, container, context);
  } else {
    _xml_util::WriteVersion(element, version, context);
    _xml_util::WriteContainer(element, containerName, itemName, container, context);
  }
  return S_OK;
}

// The PersistDom of a collection class built on IDMComPtrCollectionImpl (its items m_coll),
// with version "2" or the one given.
#define DM_COLLECTION_PERSIST_DOM(containerName, itemName)                                              \
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {               \
    return ::PersistCollectionDom(this->m_coll, element, load, context, (containerName), (itemName)); \
  }
#define DM_COLLECTION_PERSIST_DOM_VERSION(containerName, itemName, version)                                        \
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {                          \
    return ::PersistCollectionDom(this->m_coll, element, load, context, (containerName), (itemName), (version)); \
  }
