// DMBatchRow: the values of a batch cursor's current record (dmcachedrecord.h): the row of a
// record batch it is bound to, read and written in the batch's own cell storage, addressed by
// the row's index. The batch keeps a list of the rows bound to it (CDMRecordBatch::BindRow) and
// keeps their indexes right when rows before them are deleted. When the row itself is deleted,
// or the batch emptied or released, the batch hands the row's values over: from then on they
// are the record's own (shared by every record that showed that row), detached from the batch.
// Unbound (never bound) it has no values. It gives IDMVariantCollectionImpl the functions that
// template asks of its container (see idmvariantcollectionimpl.h).
#pragma once

#include <cstddef>

#include "atl/ccomvariant.h"
#include "com/com.h"
#include "dmrowstore.h"
#include "idmvariantcollectionimpl.h"

class CDMRecordBatch;

class DMBatchRow {
 public:
  DMBatchRow() = default;
  DMBatchRow(const DMBatchRow&) = delete;
  DMBatchRow& operator=(const DMBatchRow&) = delete;
  // Leaves the list of the batch it is bound to.
  ~DMBatchRow();

  bool HasValues() const noexcept { return m_batch != nullptr || m_detached != nullptr; }
  // What follows needs values (HasValues).
  size_t Count() const noexcept { return m_batch != nullptr ? m_rows->Length(m_index) : m_detached->size(); }
  VARIANT& At(size_t i) noexcept { return m_batch != nullptr ? m_rows->Cells(m_index)[i] : (*m_detached)[i]; }
  void Insert(size_t at, CComVariant& value);
  void Take(size_t at, CComVariant& taken) noexcept;
  void RemoveAll();
  void Reserve(size_t count);
  // The same for every record that shows this row, while it shows it.
  void* Identity() noexcept;

 private:
  friend class CDMRecordBatch;

  CDMRecordBatch* m_batch = nullptr;  // while bound
  DMRowStore* m_rows = nullptr;       // m_batch's rows
  size_t m_index = 0;                 // of the row in m_rows
  DMBatchRow* m_previous = nullptr;   // in m_batch's list
  DMBatchRow* m_next = nullptr;
  VariantVectorPtr m_detached;  // the values handed over, once the row left its batch
};

inline bool DMHasValues(const DMBatchRow& row) noexcept { return row.HasValues(); }
inline size_t DMValueCount(const DMBatchRow& row) noexcept { return row.Count(); }
inline VARIANT& DMValueAt(DMBatchRow& row, size_t i) noexcept { return row.At(i); }
inline void DMInsertValue(DMBatchRow& row, size_t at, CComVariant& value) { row.Insert(at, value); }
inline void DMTakeValue(DMBatchRow& row, size_t at, CComVariant& taken) noexcept { row.Take(at, taken); }
inline void DMRemoveAllValues(DMBatchRow& row) { row.RemoveAll(); }
inline void DMReserveValues(DMBatchRow& row, size_t count) { row.Reserve(count); }
inline void* DMValuesIdentity(DMBatchRow& row) noexcept { return row.Identity(); }
