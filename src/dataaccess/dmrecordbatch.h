// RecordBatch: a run of consecutive rows of a query result, the key of its first row and one
// value vector per row. It has no record objects: its rows are read and written only through
// the cursors it makes (CreateCursor), whose current record works on the row in place. A batch
// copies and compares itself by walking cursors; it has no XML persistence of its own.
#pragma once

#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "idmvariantcollectionimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMRecordBatch
    : public CDMObjectRoot<CDMRecordBatch>,
      public CComCoClass<CDMRecordBatch, &CLSID_RecordBatch>,
      public Cloneable<CDMRecordBatch,
                       IDispatchImpl<IVDMRecordBatch, &IID_IVDMRecordBatch, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMRecordBatch>,
      public IVDMObjectImpl<CDMRecordBatch, IVDMRecordBatch> {
 public:
  DM_DECLARE_CLASS_NAME(RecordBatch)
  DM_DECLARE_REGISTRY(RecordBatch, 301)
  DECLARE_AGGREGATABLE(CDMRecordBatch)

  BEGIN_COM_MAP(CDMRecordBatch)
    COM_INTERFACE_ENTRY(IVDMRecordBatch)
    COM_INTERFACE_ENTRY(IDispatch)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Copy: the key, then the other's rows replaced by copies of these, walked with a cursor on
  // each batch; the code is that of the move that ended the walk, S_FALSE after a complete
  // copy (an empty batch included). Compare: equal keys and counts, then the rows pairwise by
  // the records' Equals; two empty batches with the same key are equal. The depth is ignored.
  HRESULT CopyOrCompare(IVDMRecordBatch* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // A batch has no class name: NULL and S_OK.
  STDMETHOD(get_ClassName)(BSTR* pbsClassName) override;

  // IVDMRecordBatch
  STDMETHOD(get_FirstRecordKey)(LONG* pVal) override;
  STDMETHOD(put_FirstRecordKey)(LONG newVal) override;
  STDMETHOD(get_RecordCount)(LONG* pVal) override;
  // Every cursor reads and writes, whatever type is asked for; reserved is ignored.
  STDMETHOD(CreateCursor)(TvCursorTypeEnum CursorType, LONG reserved, IVDMCursor** ppCursor) override;
  // Room for that many rows (none made); below 1 nothing.
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override;
  // Every row let go; the key stays.
  STDMETHOD(RemoveAll)() override;

  // What the batch's cursors call. A row index outside 0 .. count-1 gives E_INVALIDARG.
  // The row's values, shared with the caller.
  HRESULT GetRecordValues(LONG index, VariantVectorPtr* row) noexcept;
  HRESULT DeleteRecord(LONG index) noexcept;
  // Appends a new, empty row; E_OUTOFMEMORY when it cannot be made.
  HRESULT AddRecord() noexcept;
  // Appends a row of values made by the caller (the XML readers), without copying them;
  // E_OUTOFMEMORY when it cannot be appended (the row is then left to the caller).
  HRESULT AppendRecord(VariantVectorPtr& row) noexcept;

 private:
  HRESULT CopyInto(IVDMRecordBatch* other);
  HRESULT CompareWith(IVDMRecordBatch* other, VARIANT_BOOL* equal);
  bool IsRow(LONG index) const noexcept { return index >= 0 && static_cast<size_t>(index) < m_rows.size(); }

  LONG m_firstRecordKey = 0;
  std::vector<VariantVectorPtr> m_rows;
};
