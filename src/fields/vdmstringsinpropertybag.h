// The key view of a property bag: what PropertyIDs hands out. It answers the string-list
// interface IVDMStrings but holds no names of its own: every operation reads or changes the
// bag's entries at the moment of the call, positions being places in the bag's map order.
// Not creatable by clients, not clonable through IVDMObject and not persistable.
//
// The bag keeps one reference to its view for its whole life; the view does not keep the bag
// alive. When the bag is destroyed it detaches its view, whose operations then give
// E_UNEXPECTED. The view's enumerator holds a reference to the bag and resumes after the last
// name it yielded, so names removed in between are never read.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "quodex_i.h"

class CDMPropertyBag;

class ATL_NO_VTABLE CVDMStringsInPropertyBag
    : public CDMObjectRoot<CVDMStringsInPropertyBag>,
      public IDispatchImpl<IVDMStrings, &IID_IVDMStrings, &LIBID_TalveroReportsQuodexLib, 12, 0> {
 public:
  BEGIN_COM_MAP(CVDMStringsInPropertyBag)
    COM_INTERFACE_ENTRY(IVDMStrings)
    COM_INTERFACE_ENTRY(IDispatch)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // A new view of the bag (with its free-threaded marshaler): *view the implementation, *held
  // the counted interface.
  static HRESULT Create(CDMPropertyBag* bag, CVDMStringsInPropertyBag** view, IVDMStrings** held) noexcept;

  // The bag is going: every later operation gives E_UNEXPECTED.
  void Detach() noexcept { m_bag = nullptr; }

  // IVDMStrings
  STDMETHOD(Clone)(VARIANT_BOOL DeepClone, IVDMStrings** ppVal) override;
  STDMETHOD(CopyTo)(IVDMStrings* Strings, VARIANT_BOOL DeepCopy) override;
  STDMETHOD(Equals)(IVDMStrings* Strings, VARIANT_BOOL* pvbEquals) override;
  STDMETHOD(get_ClassName)(BSTR* pbsClassName) override;
  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(LONG Index, BSTR* pVal) override;
  STDMETHOD(put_Item)(LONG Index, BSTR newVal) override;
  STDMETHOD(get__NewEnum)(IUnknown** pVal) override;
  STDMETHOD(Add)(BSTR NewString) override;
  STDMETHOD(Remove)(LONG Index) override;
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override;
  STDMETHOD(FindIndexOf)(BSTR String, LONG* pVal) override;
  STDMETHOD(RemoveAll)() override;

 private:
  CDMPropertyBag* m_bag = nullptr;  // not counted
};
