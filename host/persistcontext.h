// The serialization context of one document on the document-model road: what a caller hands
// to an object's ISPersistXml::Save and Load together with the document element.
//
//   CComPtr<ISPersistXmlContext> context;
//   quodex::host::CreatePersistXmlContext(quodex::host::kPersistContentReferences, nullptr, &context);
//   CComPtr<ISPersistXml> persist;  // the object to save, asked for ISPersistXml
//   persist->Save(rootElement, 0, context);
//   ...
//   CComPtr<ISPersistXmlContext> reading;
//   quodex::host::CreatePersistXmlContext(0, factory, &reading);
//   loaded->Load(rootElement, reading);
//
// Use one context per document and per direction (one to save, a fresh one to load); it lives
// for the length of that document and holds a reference to every object it has seen.
//
// What it keeps:
// - Object ids: GetObjectId gives every object (by COM identity) its own id, 1, 2, 3 ... in the
//   order in which it is first asked; the same object always gets the same id. A nested object
//   written with an id is written in full at each place it occurs (or as a content reference,
//   below); on loading, the first element with an id is read and every later element with the
//   same id gives the same object again. RegisterObject and RegisterContent ignore id 0 (an
//   element without "id").
// - Content ids (flag kPersistContentReferences): an object whose content the context already
//   holds (the same object, or one whose ISPersistXmlContentReference::IsSameContent says so)
//   is written as a bare reference with "content-id" instead of its content.
// - The flags (below) and the version of the document: the first object saved sets it; with
//   kPersistInheritVersion, nested objects of the same version leave their "version" out.
// - An optional object factory (see objectfactory.h) through which nested objects are made
//   when a document is loaded. Without one, the library makes a nested object from the ProgID
//   "<xsi:type>.<version>" (for example "TalveroReports.Table.2"), which the library itself
//   never registers: to load documents with nested objects, give the context a factory.
//
// Flags:
//   kPersistSkipEmpty          a NULL text or object member writes no element
//   kPersistContentReferences  content the context already holds is written as "content-id"
//   kPersistInheritVersion     "version" is left out where it equals the document's
//
// Failure codes of Save and Load besides the usual ones (E_INVALIDARG for a node that is not
// an element, E_UNEXPECTED for a value of the wrong type, the document's and the conversions'
// codes):
//   0x8004D810  a password longer than 16,777,215 bytes (UTF-8) cannot be written
//   0x8004D811  the file named by QUODEX_PASSWORD_SCRAMBLE_TABLE cannot be read or is not valid
//   0x8004D820  the document nests objects more than 256 levels deep
//   0x8004D821  an "id" or "content-id" names an object that encloses it
//
// The context is not tied to a thread, but it expects one document at a time: its operations
// take a lock, yet the order of ids follows the order of the calls.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"

namespace quodex::host {

constexpr LONG kPersistSkipEmpty = 1;
constexpr LONG kPersistContentReferences = 2;
constexpr LONG kPersistInheritVersion = 4;

// A new context with the flags and the object factory (or none).
HRESULT CreatePersistXmlContext(LONG flags, ISPersistXmlObjectFactory* factory, ISPersistXmlContext** ppContext);

class ATL_NO_VTABLE CPersistXmlContext : public CComObjectRootEx<CComMultiThreadModel>, public ISPersistXmlContext {
 public:
  BEGIN_COM_MAP(CPersistXmlContext)
    COM_INTERFACE_ENTRY(ISPersistXmlContext)
  END_COM_MAP()

  void SetFlags(LONG flags);
  void SetObjectFactory(ISPersistXmlObjectFactory* factory);
  // Forgets every id, content and the version (flags and factory stay).
  void Clear();
  // How many objects and contents the context holds.
  size_t ObjectCount() const;
  size_t ContentCount() const;

  // ISPersistXmlContext
  STDMETHOD(Unused1)() override { return E_NOTIMPL; }
  // E_INVALIDARG for a NULL object, E_POINTER for a NULL out pointer.
  STDMETHOD(GetObjectId)(IUnknown* pObject, LONG* pId) override;
  // S_OK with the object, or S_FALSE and NULL when the id names none.
  STDMETHOD(LookupObject)(LONG id, IUnknown** ppObject) override;
  // S_FALSE and nothing kept for an id below 1 or a NULL object.
  STDMETHOD(RegisterObject)(LONG id, IUnknown* pObject) override;
  STDMETHOD(Unused5)() override { return E_NOTIMPL; }
  STDMETHOD(Unused6)() override { return E_NOTIMPL; }
  STDMETHOD(Unused7)() override { return E_NOTIMPL; }
  STDMETHOD(Unused8)() override { return E_NOTIMPL; }
  STDMETHOD(Unused9)() override { return E_NOTIMPL; }
  STDMETHOD(Unused10)() override { return E_NOTIMPL; }
  STDMETHOD(Unused11)() override { return E_NOTIMPL; }
  STDMETHOD(Unused12)() override { return E_NOTIMPL; }
  STDMETHOD(Unused13)() override { return E_NOTIMPL; }
  STDMETHOD(Unused14)() override { return E_NOTIMPL; }
  STDMETHOD(Unused15)() override { return E_NOTIMPL; }
  STDMETHOD(Unused16)() override { return E_NOTIMPL; }
  STDMETHOD(GetFlags)(LONG* pFlags) override;
  STDMETHOD(Unused18)() override { return E_NOTIMPL; }
  STDMETHOD(Unused19)() override { return E_NOTIMPL; }
  // S_OK with the factory or NULL.
  STDMETHOD(GetObjectFactory)(ISPersistXmlObjectFactory** ppFactory) override;
  // S_OK with the id of content the context holds that is the object or equal to it; S_FALSE
  // and 0 when it holds none. A failing IsSameContent is taken as "not the same".
  STDMETHOD(GetContentId)(IUnknown* pObject, LONG* pId) override;
  STDMETHOD(LookupContent)(LONG id, IUnknown** ppContent) override;
  // S_FALSE and nothing kept for an id below 1, a NULL object or an id already in use.
  STDMETHOD(RegisterContent)(LONG id, IUnknown* pContent) override;
  // NULL while no version is held.
  STDMETHOD(GetVersion)(BSTR* pbsVersion) override;
  STDMETHOD(SetVersion)(BSTR bsVersion) override;

 private:
  mutable std::mutex m_lock;
  LONG m_flags = 0;
  CComPtr<ISPersistXmlObjectFactory> m_factory;
  CComBSTR m_version;
  LONG m_nextId = 1;
  std::map<LONG, CComPtr<IUnknown>> m_objects;  // by id
  std::map<IUnknown*, LONG> m_ids;              // by identity
  std::vector<std::pair<LONG, CComPtr<IUnknown>>> m_contents;  // in registration order
  std::map<LONG, size_t> m_contentIndex;                         // id -> place in m_contents
};

}  // namespace quodex::host
