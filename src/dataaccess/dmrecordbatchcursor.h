// RecordBatchCursor: a position over the rows of one record batch and one current record
// (CDMCachedRecord), the same object for the cursor's whole life, bound to the row under the
// position by every move that lands on a row. The cursor keeps its batch alive.
//
// Moves answer S_OK on a row and S_FALSE off either end, where the current record keeps the
// row it showed. MoveNext at the largest position and MovePrevious at the smallest stay where
// they are (S_FALSE). A cursor made through the COM runtime has no batch: RecordCount 0,
// IsEOF TRUE, every move S_FALSE (a negative MoveTo E_INVALIDARG), AddNew and Delete
// E_UNEXPECTED.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "dmcachedrecord.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "quodex_i.h"

class CDMRecordBatch;

class ATL_NO_VTABLE CDMRecordBatchCursor
    : public CDMObjectRoot<CDMRecordBatchCursor>,
      public CComCoClass<CDMRecordBatchCursor, &CLSID_RecordBatchCursor>,
      public IDispatchImpl<IVDMCursor, &IID_IVDMCursor, &LIBID_TalveroReportsQuodexLib, 12, 0>,
      public ISupportErrorInfoImpl<&IID_IVDMCursor> {
 public:
  DM_DECLARE_CLASS_NAME(RecordBatchCursor)
  DM_DECLARE_REGISTRY(RecordBatchCursor, 300)
  DECLARE_AGGREGATABLE(CDMRecordBatchCursor)

  BEGIN_COM_MAP(CDMRecordBatchCursor)
    COM_INTERFACE_ENTRY(IVDMCursor)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The marshaler, then the current record (unbound) at position 0.
  HRESULT FinalConstruct() noexcept;
  void FinalRelease() noexcept;

  // Attaches the batch (once, by the batch's CreateCursor); the cursor holds a reference.
  void SetBatch(CDMRecordBatch* batch) noexcept;

  // IVDMCursor
  STDMETHOD(get_CurrentRecord)(IVDMRecord** ppVal) override;
  STDMETHOD(MoveFirst)() override;
  STDMETHOD(MoveLast)() override;
  STDMETHOD(MoveNext)(VARIANT_BOOL* pvbOk) override;
  STDMETHOD(MovePrevious)(VARIANT_BOOL* pvbOk) override;
  STDMETHOD(MoveTo)(LONG Index, LONG reserved) override;
  STDMETHOD(AddNew)() override;
  STDMETHOD(Delete)() override;
  STDMETHOD(get_RecordCount)(LONG* pVal) override;
  STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* pVal) override;
  STDMETHOD(get_CurrentRecordNumber)(LONG* pVal) override;
  STDMETHOD(get_IsEOF)(VARIANT_BOOL* pVal) override;
  DM_RESERVED_METHODS(10)

  // The position one step (+1) or back (-1) from position; false at either end of the LONG
  // range, where the position cannot move on.
  static bool StepPosition(LONG position, int delta, LONG* next) noexcept;

 private:
  // The batch's row count; 0 without a batch; a failure is raised.
  LONG Count();
  // Binds the current record to the row at the position; a failure is raised.
  void BindCurrent();
  // One step forward (+1) or back (-1).
  HRESULT Step(int delta, VARIANT_BOOL* pvbOk);

  LONG m_position = 0;
  CComPtr<IVDMRecord> m_currentRecord;  // the current record, held from construction
  CDMCachedRecord* m_record = nullptr;   // the same object
  CComPtr<IVDMRecordBatch> m_batchRef;   // keeps m_batch alive
  CDMRecordBatch* m_batch = nullptr;
};
