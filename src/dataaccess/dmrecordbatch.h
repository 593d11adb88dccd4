// RecordBatch: a run of consecutive rows of a query result, the key of its first row and the
// rows' values, kept in a few large cell blocks (DMRowStore). It has no record objects: its rows
// are read and written only through the cursors it makes (CreateCursor), whose current record
// works on the row in place (DMBatchRow). The batch lists the records bound to its rows: it
// moves their index when a row before theirs is deleted, and hands a row's values over to them
// when that row is deleted or the batch emptied or released. A batch copies and compares itself
// by walking cursors; it has no XML persistence of its own.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "dmbatchrow.h"
#include "dmrowstore.h"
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

  // The records still bound to a row take its values.
  void FinalRelease() noexcept;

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
  // Every row let go (a record bound to one keeps its values); the key stays.
  STDMETHOD(RemoveAll)() override;

  // What the batch's cursors and records call. A row index outside 0 .. count-1 gives
  // E_INVALIDARG; E_OUTOFMEMORY leaves the batch as it was.
  DMRowStore& Rows() noexcept { return m_store; }
  // Binds row to the row at index (the values it held before are let go after).
  HRESULT BindRow(LONG index, DMBatchRow& row) noexcept;
  // Takes row off the list of the batch it is bound to, if any.
  static void Unbind(DMBatchRow& row) noexcept;
  HRESULT DeleteRecord(LONG index) noexcept;
  // Appends a new, empty row.
  HRESULT AddRecord() noexcept;
  // Appends a row of width VT_EMPTY values and gives its cells, for the XML readers to read the
  // values into (valid until the batch changes).
  HRESULT AppendRecord(size_t width, VARIANT** cells) noexcept;

 private:
  HRESULT CopyInto(IVDMRecordBatch* other);
  HRESULT CompareWith(IVDMRecordBatch* other, VARIANT_BOOL* equal);
  bool IsRow(LONG index) const noexcept { return index >= 0 && static_cast<size_t>(index) < m_store.Rows(); }
  // Hands the values of every bound row over to its records and empties the list (the rows
  // stay, empty); E_OUTOFMEMORY, with nothing changed, when they cannot be had.
  HRESULT DetachAll() noexcept;
  void Link(DMBatchRow& row) noexcept;
  void Unlink(DMBatchRow& row) noexcept;

  LONG m_firstRecordKey = 0;
  DMRowStore m_store;
  DMBatchRow* m_bound = nullptr;  // the first of the records bound to a row
};
