// The library's own implementation behind an interface pointer, for the few operations that
// need more than the public interface offers (a copy into another object of the same class
// that keeps values exactly as held).
//
//   BEGIN_COM_MAP(CThing)
//     ...
//     DM_COM_INTERFACE_ENTRY_IMPLEMENTATION()   // last; no interface of the table's list
//   END_COM_MAP()
//
//   DMImplementation<CThing> other(otherInterface);
//   if (other) other->SomethingOnlyTheClassCanDo();
//
// The entry answers one identifier only, the class's CLSID asked as an interface identifier,
// and hands out the object itself with a reference. It has no interface identifier of its own,
// so ISPersistXml::GetInterfaces does not list it. Objects of other classes or other libraries
// (and an aggregated object whose outer object does not pass the question on) do not answer,
// and are treated through their interface.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"

template <class T>
HRESULT DMImplementationEntry(void* pv, REFIID riid, void** ppv, DWORD_PTR) noexcept {
  if (!IsEqualIID(riid, T::GetObjectCLSID())) return E_NOINTERFACE;
  T* self = static_cast<T*>(pv);
  self->GetUnknown()->AddRef();
  *ppv = self;
  return S_OK;
}

#define DM_COM_INTERFACE_ENTRY_IMPLEMENTATION() \
  {nullptr, 0, &DMImplementationEntry<_ComMapClass>, _ATL_INTMAP_ENTRY::Func},

// A counted hold on the implementation of class T behind an object, or nothing.
template <class T>
class DMImplementation {
 public:
  explicit DMImplementation(IUnknown* object) noexcept {
    void* found = nullptr;
    if (object != nullptr && object->QueryInterface(T::GetObjectCLSID(), &found) == S_OK) {
      m_object = static_cast<T*>(found);
    }
  }
  ~DMImplementation() {
    if (m_object != nullptr) m_object->GetUnknown()->Release();
  }
  DMImplementation(const DMImplementation&) = delete;
  DMImplementation& operator=(const DMImplementation&) = delete;

  explicit operator bool() const noexcept { return m_object != nullptr; }
  T* operator->() const noexcept { return m_object; }
  T* get() const noexcept { return m_object; }

 private:
  T* m_object = nullptr;
};
