/*
 * Remembers the objects and contents met while one document is saved or loaded, each under a
 * number, along with the document's flags, version and object factory. Saving asks for numbers
 * with GetObjectId and GetContentId; loading files objects under the numbers it read and looks
 * them up again. Objects are compared by their COM identity, which is fetched before the lock is
 * taken. One mutex guards all the state, and calls into foreign objects that compare content are
 * made without it.
 */
#include "persistcontext.h"

#include <cstdint>
#include <new>

namespace quodex::host {

namespace {

constexpr LONG kMaxId = INT32_MAX;

// COM promises the same IUnknown pointer for an object whichever interface is asked, so these
// pointers can be compared and used as map keys. A null object or a failed query gives null.
CComPtr<IUnknown> Identity(IUnknown* object) {
  CComPtr<IUnknown> identity;
  if (object != nullptr) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  return identity;
}

}  // namespace

HRESULT CreatePersistXmlContext(LONG flags, ISPersistXmlObjectFactory* factory, ISPersistXmlContext** ppContext) {
  if (ppContext == nullptr) return E_POINTER;
  *ppContext = nullptr;
  CComObject<CPersistXmlContext>* context = nullptr;
  HRESULT hr = CComObject<CPersistXmlContext>::CreateInstance(&context);
  if (FAILED(hr)) return hr;
  // Takes the first reference, so the context is freed if a later step leaves early; Detach then
  // passes that reference to the caller.
  CComPtr<ISPersistXmlContext> held(context);
  context->SetFlags(flags);
  context->SetObjectFactory(factory);
  *ppContext = held.Detach();
  return S_OK;
}

void CPersistXmlContext::SetFlags(LONG flags) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_flags = flags;
}

void CPersistXmlContext::SetObjectFactory(ISPersistXmlObjectFactory* factory) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_factory = factory;
}

void CPersistXmlContext::Clear() {
  // The objects are released outside the lock: their destruction may call anywhere.
  std::map<LONG, CComPtr<IUnknown>> objects;
  std::vector<std::pair<LONG, CComPtr<IUnknown>>> contents;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The maps and the list go together: m_ids holds bare pointers kept alive by m_objects, and
    // m_contentIndex holds places in m_contents. Clearing one alone would leave stale entries in
    // its partner.
    objects.swap(m_objects);
    contents.swap(m_contents);
    m_contentIndex.clear();
    m_ids.clear();
    m_version.Empty();
    m_nextId = 1;
  }
}

size_t CPersistXmlContext::ObjectCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  // Counts ids in use, so an object registered under two ids counts twice.
  return m_objects.size();
}

size_t CPersistXmlContext::ContentCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_contents.size();
}

STDMETHODIMP CPersistXmlContext::GetObjectId(IUnknown* pObject, LONG* pId) {
  if (pId == nullptr) return E_POINTER;
  *pId = 0;
  if (pObject == nullptr) return E_INVALIDARG;
  try {
    CComPtr<IUnknown> identity = Identity(pObject);
    if (!identity) return E_NOINTERFACE;
    std::lock_guard<std::mutex> guard(m_lock);
    auto known = m_ids.find(identity);
    if (known != m_ids.end()) {
      *pId = known->second;
      return S_OK;
    }
    // Skips ids that RegisterObject has already filled. With 1 and 2 registered, the first new
    // object gets 3 and the next starts at 4. The limit is tested before the increment, so the
    // number cannot overflow.
    while (m_objects.count(m_nextId) != 0) {
      if (m_nextId == kMaxId) return E_FAIL;
      ++m_nextId;
    }
    const LONG id = m_nextId;
    m_objects.emplace(id, identity);
    m_ids.emplace(identity.p, id);
    if (m_nextId < kMaxId) ++m_nextId;
    *pId = id;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CPersistXmlContext::LookupObject(LONG id, IUnknown** ppObject) {
  if (ppObject == nullptr) return E_POINTER;
  *ppObject = nullptr;
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = m_objects.find(id);
  if (found == m_objects.end()) return S_FALSE;
  // The caller's reference is added under the lock, so a Clear on another thread cannot release
  // the object in between.
  return found->second.CopyTo(ppObject);
}

STDMETHODIMP CPersistXmlContext::RegisterObject(LONG id, IUnknown* pObject) {
  if (id < 1 || pObject == nullptr) return S_FALSE;
  try {
    CComPtr<IUnknown> identity = Identity(pObject);
    if (!identity) return E_NOINTERFACE;
    // Declared before the guard and so destroyed after it, which puts the release of the old
    // object outside the lock.
    CComPtr<IUnknown> replaced;
    std::lock_guard<std::mutex> guard(m_lock);
    auto& slot = m_objects[id];
    if (slot) {
      auto mapped = m_ids.find(slot.p);
      // The old object may be about to die, and a new one could get its address and inherit this
      // id. The entry goes only if it names this id: an object registered as 5 and then 7 keeps 5
      // when 7 is replaced.
      if (mapped != m_ids.end() && mapped->second == id) m_ids.erase(mapped);
      replaced = slot;  // released after the lock
    }
    slot = identity;
    // An object that already has an id keeps it, since emplace does not overwrite.
    m_ids.emplace(identity.p, id);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CPersistXmlContext::GetFlags(LONG* pFlags) {
  if (pFlags == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(m_lock);
  *pFlags = m_flags;
  return S_OK;
}

STDMETHODIMP CPersistXmlContext::GetObjectFactory(ISPersistXmlObjectFactory** ppFactory) {
  if (ppFactory == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(m_lock);
  *ppFactory = nullptr;
  return m_factory.CopyTo(ppFactory);
}

STDMETHODIMP CPersistXmlContext::GetContentId(IUnknown* pObject, LONG* pId) {
  if (pId == nullptr) return E_POINTER;
  *pId = 0;
  if (pObject == nullptr) return E_INVALIDARG;
  try {
    CComPtr<IUnknown> identity = Identity(pObject);
    std::vector<std::pair<LONG, CComPtr<IUnknown>>> contents;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // The copy holds references, so the contents stay alive during the comparisons even if the
      // context is cleared meanwhile.
      contents = m_contents;
    }
    // The comparisons call into the objects, so they run outside the lock.
    CComPtr<ISPersistXmlContentReference> reference;
    pObject->QueryInterface(IID_ISPersistXmlContentReference, reinterpret_cast<void**>(&reference));
    // The first match in registration order wins. With A as 3 and B as 5, asking for B gives 3 if
    // B reports the same content as A.
    for (const auto& [id, content] : contents) {
      if (content == identity) {
        *pId = id;
        return S_OK;
      }
      // An object without this interface can match only by identity.
      if (reference) {
        VARIANT_BOOL same = VARIANT_FALSE;
        if (reference->IsSameContent(content, &same) == S_OK && same != VARIANT_FALSE) {
          *pId = id;
          return S_OK;
        }
      }
    }
    return S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CPersistXmlContext::LookupContent(LONG id, IUnknown** ppContent) {
  if (ppContent == nullptr) return E_POINTER;
  *ppContent = nullptr;
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_contentIndex.find(id);
  if (found == m_contentIndex.end()) return S_FALSE;
  return m_contents[found->second].second.CopyTo(ppContent);
}

STDMETHODIMP CPersistXmlContext::RegisterContent(LONG id, IUnknown* pContent) {
  if (id < 1 || pContent == nullptr) return S_FALSE;
  try {
    CComPtr<IUnknown> identity = Identity(pContent);
    if (!identity) return E_NOINTERFACE;
    std::lock_guard<std::mutex> guard(m_lock);
    // The first content keeps its id, unlike RegisterObject, where a later object takes the place
    // of the earlier one.
    if (m_contentIndex.count(id) != 0) return S_FALSE;
    m_contents.emplace_back(id, identity);
    try {
      m_contentIndex.emplace(id, m_contents.size() - 1);
    } catch (...) {
      // Takes the entry back out, so that list and index still agree after a failed allocation.
      m_contents.pop_back();
      throw;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CPersistXmlContext::GetVersion(BSTR* pbsVersion) {
  if (pbsVersion == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(m_lock);
  *pbsVersion = nullptr;
  // An empty version is reported as NULL with S_OK, the same as none.
  if (m_version.Length() == 0) return S_OK;
  *pbsVersion = m_version.Copy();
  return *pbsVersion != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPersistXmlContext::SetVersion(BSTR bsVersion) {
  CComBSTR copy(bsVersion);
  // The copy is made and checked before anything changes, so the old version survives a failed
  // allocation. NULL is accepted and clears the version.
  if (bsVersion != nullptr && !copy) return E_OUTOFMEMORY;
  std::lock_guard<std::mutex> guard(m_lock);
  m_version.Attach(copy.Detach());
  return S_OK;
}

}  // namespace quodex::host
