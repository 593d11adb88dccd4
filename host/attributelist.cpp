/*
 * Keeps XML attributes as name and value pairs in the order they were added, and puts the class
 * that makes such lists into COM's process class table. Add keeps the names non-empty and unique,
 * and the index methods hand out copies of what it stored. Registration gives a cookie, which the
 * revoke function needs to take the class out again.
 */
#include "attributelist.h"

#include <new>

namespace quodex::host {

HRESULT CXmlAttributeList::Create(ITVXmlAttributeList** ppList) {
  if (ppList == nullptr) return E_POINTER;
  *ppList = nullptr;
  CComObject<CXmlAttributeList>* list = nullptr;
  const HRESULT hr = CComObject<CXmlAttributeList>::CreateInstance(&list);
  if (FAILED(hr)) return hr;
  // CreateInstance leaves the count at 0, so this is the reference that the caller releases.
  list->AddRef();
  *ppList = list;
  return S_OK;
}

STDMETHODIMP CXmlAttributeList::Add(LPCOLESTR name, LPCOLESTR value, LONG flags) {
  if (name == nullptr || *name == 0 || flags != 0) return E_INVALIDARG;
  try {
    const std::u16string_view wanted(name);
    // Names are compared exactly, case included, so "Id" and "id" can stand side by side.
    for (const auto& attribute : m_attributes) {
      if (attribute.first == wanted) return E_INVALIDARG;
    }
    m_attributes.emplace_back(std::u16string(wanted), value != nullptr ? std::u16string(value) : std::u16string());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CXmlAttributeList::Clear() {
  m_attributes.clear();
  return S_OK;
}

STDMETHODIMP CXmlAttributeList::GetCount(LONG* pCount) {
  if (pCount == nullptr) return E_POINTER;
  *pCount = static_cast<LONG>(m_attributes.size());
  return S_OK;
}

STDMETHODIMP CXmlAttributeList::GetName(LONG index, BSTR* pbsName) {
  if (pbsName == nullptr) return E_POINTER;
  *pbsName = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= m_attributes.size()) return E_INVALIDARG;
  const std::u16string& name = m_attributes[static_cast<size_t>(index)].first;
  *pbsName = ::SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  return *pbsName != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CXmlAttributeList::GetValue(LONG index, BSTR* pbsValue) {
  if (pbsValue == nullptr) return E_POINTER;
  *pbsValue = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= m_attributes.size()) return E_INVALIDARG;
  const std::u16string& value = m_attributes[static_cast<size_t>(index)].second;
  *pbsValue = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  // An empty value gives a zero-length BSTR rather than NULL, so NULL here means that the
  // allocation failed. The caller frees the string.
  return *pbsValue != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegisterAttributeListClass(DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  auto* factory = new (std::nothrow) CComObjectNoLock<CComClassFactory>();
  if (factory == nullptr) return E_OUTOFMEMORY;
  // This tells the factory what to create, so it comes before the registration, after which a
  // client may ask for a list at once.
  factory->SetVoid(reinterpret_cast<void*>(&CXmlAttributeList::_CreatorClass::CreateInstance));
  // The factory starts with a count of 0. Held here, it is destroyed on return if the registration
  // fails.
  CComPtr<IUnknown> held(static_cast<IClassFactory*>(factory));
  // The class table keeps its own reference until the class is revoked.
  return ::CoRegisterClassObject(CLSID_TVXmlAttributeList, held, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
}

HRESULT RevokeAttributeListClass(DWORD cookie) { return ::CoRevokeClassObject(cookie); }

}  // namespace quodex::host
