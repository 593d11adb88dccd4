// The record of a composite cursor: one object for the composite's whole life that forwards
// every operation to the current record of the active child (its inner record). Without an
// inner record it answers as an empty, unchangeable record.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CCompositeCursorRecord
    : public CDMObjectRoot<CCompositeCursorRecord>,
      public IDispatchImpl<IVDMRecord, &IID_IVDMRecord, &LIBID_TalveroReportsQuodexLib, 12, 0>,
      public ITVRecordStorage {
 public:
  BEGIN_COM_MAP(CCompositeCursorRecord)
    COM_INTERFACE_ENTRY(IVDMRecord)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVRecordStorage)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The record the calls go to from now on (NULL: none).
  void SetInner(IVDMRecord* inner) noexcept { m_inner = inner; }

  // IVDMRecord
  STDMETHOD(Clone)(VARIANT_BOOL DeepClone, IVDMRecord** ppVal) override;
  STDMETHOD(CopyTo)(IVDMRecord* target, VARIANT_BOOL DeepCopy) override;
  STDMETHOD(Equals)(IVDMRecord* other, VARIANT_BOOL* pvbEquals) override;
  STDMETHOD(get_ClassName)(BSTR* pbsClassName) override;
  STDMETHOD(get_Count)(LONG* pVal) override;
  STDMETHOD(get_Item)(LONG Index, VARIANT* pVal) override;
  STDMETHOD(put_Item)(LONG Index, VARIANT newVal) override;
  STDMETHOD(get__NewEnum)(IUnknown** pVal) override;
  STDMETHOD(Add)(VARIANT val) override;
  STDMETHOD(Insert)(LONG Index, VARIANT* Value) override;
  STDMETHOD(Remove)(LONG Index) override;
  STDMETHOD(RemoveAll)() override;
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override;
  STDMETHOD(BindItem)(LONG Index, VARIANT* pVal) override;

  // ITVRecordStorage: the inner record's storage, so that copies between this record and the
  // one it forwards to see one row; NULL without an inner record.
  STDMETHOD(GetStorageIdentity)(void** ppIdentity) override;

 private:
  CComPtr<IVDMRecord> m_inner;
};
