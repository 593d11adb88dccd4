// ITVXmlSerialize for a class T with an element map (elementmap.h): the type name is the
// class's ProgID, the version "2", and Serialize writes every member of the map through the
// caller's writer. T provides ProgIDText() (DM_DECLARE_CLASS_NAME) and GetElementMap()
// (DM_BEGIN_ELEMENT_MAP).
//
// Serialize writes only the object's children: its own element is written by whoever holds the
// object (the writer's WriteObject, or the caller at the top).
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "dmboundary.h"
#include "elementmap.h"
#include "internal_i.h"
#include "sax_util.h"

template <class T>
class ATL_NO_VTABLE ITVXmlSerializeImpl : public ITVXmlSerialize {
 public:
  STDMETHOD(GetTypeName)(BSTR* pbsTypeName) override {
    if (pbsTypeName == nullptr) return E_POINTER;
    *pbsTypeName = ::SysAllocString(T::ProgIDText());
    return *pbsTypeName != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  STDMETHOD(GetVersion)(BSTR* pbsVersion) override {
    if (pbsVersion == nullptr) return E_POINTER;
    *pbsVersion = ::SysAllocString(u"2");
    return *pbsVersion != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // The version is fixed; any text is accepted and changes nothing.
  STDMETHOD(SetVersion)(BSTR) override { return S_OK; }

  // The walk stops at the first failure of a serializer or of the writer and returns its code;
  // no error information is set here (the writer's own stays on the thread).
  STDMETHOD(Serialize)(ITVXmlWriter* pWriter, void* pArgument) override {
    if (pWriter == nullptr) return E_INVALIDARG;
    return DMComBoundaryCodeOnly([&]() -> HRESULT {
      WriteElementMap(T::GetElementMap(), static_cast<void*>(static_cast<T*>(this)), pWriter, pArgument);
      return S_OK;
    });
  }
};
