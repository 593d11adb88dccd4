// The object factory of the document-model road: makes the nested objects of a document that
// is being loaded, from the type ("xsi:type", the class's ProgID) and version written in it.
//
//   CComPtr<ISPersistXmlObjectFactory> factory;
//   quodex::host::CreatePersistXmlObjectFactory(&factory);
//   CComPtr<ISPersistXmlContext> context;
//   quodex::host::CreatePersistXmlContext(0, factory, &context);
//   object->Load(rootElement, context);
//
// The library registers its classes under ProgIDs without a version ("TalveroReports.Table"),
// while documents name a version as well, so without a factory nested objects cannot be made.
// This factory makes the class of the type whatever the version (every class of the library
// writes and reads version "2"):
// 1. the class identifier of the type's ProgID (CLSIDFromProgID);
// 2. for the classes registered without a ProgID, the class identifier of the type library's
//    coclass whose name follows "TalveroReports." (compared without case);
// then the object is created through the COM runtime (CLSCTX_ALL) for the interface asked.
// Only types "TalveroReports.<name>" are made, so that a document cannot make the factory load
// another server registered on the machine. A type that names no class gives
// CLASS_E_CLASSNOTAVAILABLE (the library then tries the
// versioned ProgID itself); a class that is known but cannot be created gives the runtime's
// code (for example REGDB_E_CLASSNOTREG when the library is not registered).
//
// The factory keeps no state; one instance may serve any number of documents and threads.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "internal_i.h"

namespace quodex::host {

HRESULT CreatePersistXmlObjectFactory(ISPersistXmlObjectFactory** ppFactory);

// The class identifier of the type library's coclass of that name ("Table", or the ProgID form
// "TalveroReports.Table"), compared without case; false when there is none.
bool FindCoclassByName(const OLECHAR* name, CLSID* clsid);

class ATL_NO_VTABLE CPersistXmlObjectFactory : public CComObjectRootEx<CComMultiThreadModel>,
                                               public ISPersistXmlObjectFactory {
 public:
  BEGIN_COM_MAP(CPersistXmlObjectFactory)
    COM_INTERFACE_ENTRY(ISPersistXmlObjectFactory)
  END_COM_MAP()

  // The version is not looked at. E_POINTER for a NULL out pointer.
  STDMETHOD(CreateObject)(BSTR bsProgID, BSTR bsVersion, REFIID riid, void** ppObject) override;
};

}  // namespace quodex::host
