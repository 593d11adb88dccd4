// ISPersistXml for a class T of the library: persistence in a document element.
//
//   class CThing : ..., public ISXmlSerializableImpl<CThing>, ... {
//     BEGIN_COM_MAP(CThing)
//       ... COM_INTERFACE_ENTRY(ISPersistXml) ...
//     END_COM_MAP()
//    public:
//     // Writes (load FALSE) or reads (load TRUE) the object's members as children of the
//     // element; may raise _com_error (see persistdom.h).
//     HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);
//   };
//
// T also supplies ProgIDText (DM_DECLARE_CLASS_NAME) and its interface table (BEGIN_COM_MAP).
// Save and Load hand a node that is not an element back with E_INVALIDARG. Any exception of
// PersistDom becomes the method's code; the thread's error information is left as it is.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "dmboundary.h"
#include "internal_i.h"
#include "xmldom/xmldom.h"

template <class T>
class ATL_NO_VTABLE ISXmlSerializableImpl : public ISPersistXml {
 public:
  // The identifiers of T's interface table in table order, in an array of CoTaskMemAlloc.
  STDMETHOD(GetInterfaces)(ULONG* pCount, IID** ppIids) override {
    if (pCount == nullptr || ppIids == nullptr) return E_POINTER;
    *pCount = 0;
    *ppIids = nullptr;
    ULONG count = 0;
    for (const _ATL_INTMAP_ENTRY* entry = T::_GetEntries(); entry->kind != _ATL_INTMAP_ENTRY::End; ++entry) {
      if (entry->piid != nullptr) ++count;
    }
    if (count == 0) return S_OK;
    IID* iids = static_cast<IID*>(CoTaskMemAlloc(count * sizeof(IID)));
    if (iids == nullptr) return E_OUTOFMEMORY;
    ULONG at = 0;
    for (const _ATL_INTMAP_ENTRY* entry = T::_GetEntries(); entry->kind != _ATL_INTMAP_ENTRY::End; ++entry) {
      if (entry->piid != nullptr) iids[at++] = *entry->piid;
    }
    *pCount = count;
    *ppIids = iids;
    return S_OK;
  }

  // "TalveroReports." and the class name, also for classes registered without a ProgID.
  STDMETHOD(GetProgID)(BSTR* pbsProgID) override {
    if (pbsProgID == nullptr) return E_POINTER;
    *pbsProgID = SysAllocString(T::ProgIDText());
    return *pbsProgID != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // The flag is not looked at.
  STDMETHOD(Save)(IUnknown* pNode, LONG /*flags*/, ISPersistXmlContext* pContext) override {
    return Persist(pNode, FALSE, pContext);
  }

  STDMETHOD(Load)(IUnknown* pNode, ISPersistXmlContext* pContext) override { return Persist(pNode, TRUE, pContext); }

  STDMETHOD(GetPersistVersion)(LONG* pVersion) override {
    if (pVersion != nullptr) *pVersion = 1;
    return S_OK;
  }

 private:
  HRESULT Persist(IUnknown* node, BOOL load, ISPersistXmlContext* context) noexcept {
    return DMComBoundaryCodeOnly([&]() -> HRESULT {
      CComPtr<IXMLDOMElement> element;
      if (node != nullptr) node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
      if (!element) return E_INVALIDARG;
      return static_cast<T*>(this)->PersistDom(element, load, context);
    });
  }
};
