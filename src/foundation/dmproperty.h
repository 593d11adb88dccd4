// Property helpers shared by the classes: object members made on first read, text getters and
// the blocks of reserved methods.
#pragma once

#include <type_traits>

#include "atl/atlbase.h"
#include "com/com.h"
#include "dm_error_x.h"
#include "dmboundary.h"
#include "int_cast.h"

// The getter of an object member that is made on first read. While the member is NULL the
// child is created through the COM runtime by its class identifier for interface Child with
// CLSCTX_ALL and kept in the member; a failed creation is raised with the property's name as
// context (DMError::CheckHr: "<system message> - <property>") and returned with that error
// information set on the thread. Then the member is handed out with a reference added;
// a NULL out pointer gives E_POINTER, the child having been created all the same.
template <class Child>
HRESULT DMGetChildMadeOnFirstRead(CComPtr<Child>& member, REFCLSID clsid, LPCOLESTR property, Child** ppVal,
                                  const char* sourceFile, int line) noexcept {
  return DMComBoundary([&]() -> HRESULT {
    if (!member) {
      Child* created = nullptr;
      HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(Child), reinterpret_cast<void**>(&created));
      if (FAILED(hr) && created != nullptr) {
        created->Release();
        created = nullptr;
      }
      DMError::CheckHr(sourceFile, line, hr, property);
      member.Attach(created);
    }
    if (ppVal == nullptr) return E_POINTER;
    return member.CopyTo(ppVal);
  });
}

#define DM_GET_CHILD_MADE_ON_FIRST_READ(member, clsid, property, ppVal) \
  DMGetChildMadeOnFirstRead((member), (clsid), (property), (ppVal), __FILE_NAME__, __LINE__)

// The getter of a text member: E_POINTER for a NULL out pointer; NULL for an empty or missing
// text (never an empty string); otherwise a new copy, or E_OUTOFMEMORY and NULL when the copy
// cannot be made.
inline HRESULT DMGetText(BSTR member, BSTR* pVal) noexcept {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  const UINT length = SysStringLen(member);
  if (length == 0) return S_OK;
  *pVal = SysAllocStringLen(member, length);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The getter of a plain member (a number, an enumeration): E_POINTER for a NULL out pointer.
template <class T>
HRESULT DMGetValue(std::type_identity_t<T> member, T* pVal) noexcept {
  if (pVal == nullptr) return E_POINTER;
  *pVal = member;
  return S_OK;
}

// A boolean member as the VARIANT_BOOL of the interfaces.
constexpr VARIANT_BOOL DMVariantBool(bool value) noexcept { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The getter of a boolean member as a VARIANT_BOOL: E_POINTER for a NULL out pointer.
inline HRESULT DMGetFlag(bool member, VARIANT_BOOL* pVal) noexcept {
  if (pVal == nullptr) return E_POINTER;
  *pVal = DMVariantBool(member);
  return S_OK;
}

// The getter of an object member held as given (NULL handed out as NULL), with a reference
// added: E_POINTER for a NULL out pointer.
template <class I>
HRESULT DMGetObject(I* member, I** ppVal) noexcept {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = member;
  if (member != nullptr) member->AddRef();
  return S_OK;
}

// The getter of a count: the size of the container, E_POINTER for a NULL out pointer; a size
// beyond a LONG fails inside the boundary.
template <class Container>
HRESULT DMGetCount(const Container& items, LONG* pVal) noexcept {
  if (pVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    *pVal = int_cast<LONG>(items.size());
    return S_OK;
  });
}

// A block of reserved methods reserved1 .. reservedN (N from 1 to 10) that do nothing and
// return S_OK; DM_RESERVED_METHODS_NOTIMPL for the two interfaces whose reserved methods
// return E_NOTIMPL (IVDMGroupPath, IVDMXMLDataSet).
#define DM_RESERVED_METHODS(n) DM_RESERVED_METHODS_##n(S_OK)
#define DM_RESERVED_METHODS_NOTIMPL(n) DM_RESERVED_METHODS_##n(E_NOTIMPL)

#define DM_RESERVED_METHOD(i, hr) \
  STDMETHOD(reserved##i)() override { return hr; }
#define DM_RESERVED_METHODS_1(hr) DM_RESERVED_METHOD(1, hr)
#define DM_RESERVED_METHODS_2(hr) DM_RESERVED_METHODS_1(hr) DM_RESERVED_METHOD(2, hr)
#define DM_RESERVED_METHODS_3(hr) DM_RESERVED_METHODS_2(hr) DM_RESERVED_METHOD(3, hr)
#define DM_RESERVED_METHODS_4(hr) DM_RESERVED_METHODS_3(hr) DM_RESERVED_METHOD(4, hr)
#define DM_RESERVED_METHODS_5(hr) DM_RESERVED_METHODS_4(hr) DM_RESERVED_METHOD(5, hr)
#define DM_RESERVED_METHODS_6(hr) DM_RESERVED_METHODS_5(hr) DM_RESERVED_METHOD(6, hr)
#define DM_RESERVED_METHODS_7(hr) DM_RESERVED_METHODS_6(hr) DM_RESERVED_METHOD(7, hr)
#define DM_RESERVED_METHODS_8(hr) DM_RESERVED_METHODS_7(hr) DM_RESERVED_METHOD(8, hr)
#define DM_RESERVED_METHODS_9(hr) DM_RESERVED_METHODS_8(hr) DM_RESERVED_METHOD(9, hr)
#define DM_RESERVED_METHODS_10(hr) DM_RESERVED_METHODS_9(hr) DM_RESERVED_METHOD(10, hr)
