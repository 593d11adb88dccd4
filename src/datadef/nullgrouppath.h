// NullGroupPath: stands for the absence of a group path. Its count is -1 (a GroupPath never
// has a negative count), it equals every path (while no GroupPath equals it), copying it
// changes nothing, and it writes and reads nothing on either road. Every other operation is
// E_NOTIMPL.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CNullGroupPath
    : public CDMObjectRoot<CNullGroupPath>,
      public CComCoClass<CNullGroupPath, &CLSID_NullGroupPath>,
      public Cloneable<CNullGroupPath,
                       IDispatchImpl<IVDMGroupPath, &IID_IVDMGroupPath, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMGroupPath>,
      public ITVSAXEventHandlerImpl<CNullGroupPath>,
      public ITVXmlSerializeImpl<CNullGroupPath>,
      public ISXmlSerializableImpl<CNullGroupPath>,
      public IVDMObjectImpl<CNullGroupPath, IVDMGroupPath> {
 public:
  DM_DECLARE_CLASS_NAME(NullGroupPath)
  DM_DECLARE_REGISTRY(NullGroupPath, 301)
  DECLARE_AGGREGATABLE(CNullGroupPath)

  BEGIN_COM_MAP(CNullGroupPath)
    COM_INTERFACE_ENTRY(IVDMGroupPath)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Compare: always equal. Copy: nothing is changed (the other keeps what it holds).
  HRESULT CopyOrCompare(IVDMGroupPath* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Neither a version nor any child, in both directions.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // No member: every child element is unknown to the event handler.
  DM_BEGIN_ELEMENT_MAP(CNullGroupPath)
  DM_END_ELEMENT_MAP()

  // IVDMGroupPath
  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(LONG, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(Add)(VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(ToString)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(FromString)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(Remove)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(RemoveAll)() override { return E_NOTIMPL; }
  STDMETHOD(EnsureCapacity)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(GetQualifierItem)(LONG, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(GetValueItem)(LONG, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(put_ByValue)(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(get_ByValue)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  DM_RESERVED_METHODS_NOTIMPL(10)
};
