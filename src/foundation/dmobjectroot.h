// The root every class of the library stands on: a free-threaded object (interlocked count,
// its own critical section) that aggregates the free-threaded marshaler in FinalConstruct and
// answers IMarshal through it.
//
//   class ATL_NO_VTABLE CThing : public CDMObjectRoot<CThing>, public CComCoClass<CThing, &CLSID_Thing>, ... {
//    public:
//     DM_DECLARE_CLASS_NAME(Thing)
//     BEGIN_COM_MAP(CThing)
//       ...
//       DM_COM_INTERFACE_ENTRY_MARSHALER()
//       COM_INTERFACE_ENTRY(IVDMObject)
//     END_COM_MAP()
//   };
//
// A class that needs more at construction defines its own FinalConstruct, which first calls
// CDMObjectRoot<T>::FinalConstruct() and returns its failure; the same for FinalRelease.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"

template <class T>
class ATL_NO_VTABLE CDMObjectRoot : public CComObjectRootEx<CComMultiThreadModel> {
 public:
  // The marshaler is aggregated with the object's controlling unknown (the outer object when
  // this one is aggregated); a failure fails the creation.
  HRESULT FinalConstruct() noexcept {
    return CoCreateFreeThreadedMarshaler(static_cast<T*>(this)->GetControllingUnknown(), &m_pUnkMarshaler);
  }
  void FinalRelease() noexcept { m_pUnkMarshaler.Release(); }

  // The inner unknown of the aggregated free-threaded marshaler; NULL if it was not made.
  CComPtr<IUnknown> m_pUnkMarshaler;
};

// IMarshal, answered by the aggregated marshaler (E_NOINTERFACE while there is none).
#define DM_COM_INTERFACE_ENTRY_MARSHALER() COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)

// The class's name ("AdoNetDataSet") and ProgID ("TalveroReports.AdoNetDataSet"). The ProgID is
// the text of ClassName, of ISPersistXml::GetProgID and of ITVXmlSerialize::GetTypeName, also
// for the classes that register no ProgID.
#define DM_DECLARE_CLASS_NAME(name)                                                       \
  static constexpr LPCOLESTR ClassNameText() noexcept { return u"" #name; }              \
  static constexpr LPCOLESTR ProgIDText() noexcept { return u"TalveroReports." #name; }
