// AdoNetDataSet: hands the library an ADO.NET data set. The library never looks inside it: it
// holds the wrapper object that a .NET class outside the library implements
// (IVDMAdoNetDataSetWrapper) and an opaque delegate pointer of the caller, and clones, copies
// and compares the data set through the wrapper's own operations.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "cloneable.h"
#include "com/com.h"
#include "dmobjectroot.h"
#include "internal_i.h"
#include "isxmlserializableimpl.h"
#include "itvsaxeventhandlerimpl.h"
#include "itvxmlserializeimpl.h"
#include "quodex_i.h"
#include "saxadonetdatasetserializer.h"

// The .NET wrapper class (Orvanti.Kestrune.DataSetConversion.AdoNetDataSetWrapper,
// CLSID_AdoNetDataSetWrapper of internal_i.h) is registered by this library for the .NET
// runtime's COM shim and created by its class identifier.

class ATL_NO_VTABLE CAdoNetDataSet
    : public CDMObjectRoot<CAdoNetDataSet>,
      public CComCoClass<CAdoNetDataSet, &CLSID_AdoNetDataSet>,
      public Cloneable<CAdoNetDataSet,
                       IDispatchImpl<IVDMAdoNetDataSet, &IID_IVDMAdoNetDataSet, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMAdoNetDataSet>,
      public ITVSAXEventHandlerImpl<CAdoNetDataSet>,
      public ITVXmlSerializeImpl<CAdoNetDataSet>,
      public ISXmlSerializableImpl<CAdoNetDataSet>,
      public IVDMObjectImpl<CAdoNetDataSet, IVDMAdoNetDataSet> {
 public:
  DM_DECLARE_CLASS_NAME(AdoNetDataSet)
  DECLARE_AGGREGATABLE(CAdoNetDataSet)

  // Script 301 for the class, then script 302 for the wrapper class.
  static constexpr int kRegistryScript = 301;
  static HRESULT UpdateRegistry(BOOL bRegister) noexcept;

  // The persistence interfaces (ITVSAXEventHandler, ITVXmlSerialize, ISPersistXml) take their
  // places between IDispatch and IMarshal.
  BEGIN_COM_MAP(CAdoNetDataSet)
    COM_INTERFACE_ENTRY(IVDMAdoNetDataSet)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Members, in the order in which they are copied and compared: the wrapper (equal when it is
  // the same object or the wrapper's Equals says so), then the delegate (equal when it is the
  // same pointer value).
  HRESULT CopyOrCompare(IVDMAdoNetDataSet* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute, then the wrapper's XML as one CDATA section of the
  // child "AdoNetDataSetWrapper" (no such element without a wrapper). Loading makes a new
  // wrapper through the COM runtime, hands it the text and then holds it (without the element
  // the data set holds no wrapper); the delegate keeps its value.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road: the wrapper's XML as the text of "AdoNetDataSetWrapper" (no element without
  // a wrapper); reading it makes a new wrapper and replaces the held one. The delegate is not
  // written.
  DM_BEGIN_ELEMENT_MAP(CAdoNetDataSet)
    DM_ELEMENT_ENTRY_ARG(u"AdoNetDataSetWrapper", m_wrapper, _sax_util::g_SAXAdoNetDataSetSerializer,
                         &IID_IVDMAdoNetDataSetWrapper, nullptr)
  DM_END_ELEMENT_MAP()

  // IVDMAdoNetDataSet
  STDMETHOD(get_AdoNetDataSetWrapper)(IVDMAdoNetDataSetWrapper** ppVal) override;
  STDMETHOD(put_AdoNetDataSetWrapper)(IVDMAdoNetDataSetWrapper* newVal) override;
  STDMETHOD(get_DotNetDelegate)(void** ppVal) override;
  STDMETHOD(put_DotNetDelegate)(void* newVal) override;

 protected:
  CComPtr<IVDMAdoNetDataSetWrapper> m_wrapper;  // not made on first read
  void* m_delegate = nullptr;                   // stored and copied only, never called
};
