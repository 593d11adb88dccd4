// The cursor that stands in for a NULL child of a composite cursor: it holds no record, every
// move answers S_FALSE and it counts 0 records, a known total, at its end.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CEmptyCursor
    : public CDMObjectRoot<CEmptyCursor>,
      public IDispatchImpl<IVDMCursor, &IID_IVDMCursor, &LIBID_TalveroReportsQuodexLib, 12, 0>,
      public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CEmptyCursor)
    COM_INTERFACE_ENTRY(IVDMCursor)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // A new empty cursor (not through the COM runtime: it has no class identifier).
  static HRESULT Create(IVDMCursor** ppCursor) noexcept;

  // ISupportErrorInfo: S_OK for every interface.
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID) override { return S_OK; }

  // IVDMCursor
  STDMETHOD(get_CurrentRecord)(IVDMRecord** ppVal) override;
  STDMETHOD(MoveFirst)() override { return S_FALSE; }
  STDMETHOD(MoveLast)() override { return S_FALSE; }
  STDMETHOD(MoveNext)(VARIANT_BOOL* pvbOk) override;
  STDMETHOD(MovePrevious)(VARIANT_BOOL* pvbOk) override;
  STDMETHOD(MoveTo)(LONG, LONG) override { return S_FALSE; }
  STDMETHOD(AddNew)() override { return E_NOTIMPL; }
  STDMETHOD(Delete)() override { return E_NOTIMPL; }
  STDMETHOD(get_RecordCount)(LONG* pVal) override;
  STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* pVal) override;
  STDMETHOD(get_CurrentRecordNumber)(LONG* pVal) override;
  STDMETHOD(get_IsEOF)(VARIANT_BOOL* pVal) override;
  DM_RESERVED_METHODS(10)
};
