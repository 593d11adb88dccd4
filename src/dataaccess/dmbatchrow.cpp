#include "dmbatchrow.h"

#include "dmrecordbatch.h"

DMBatchRow::~DMBatchRow() { CDMRecordBatch::Unbind(*this); }

size_t DMBatchRow::Count() const noexcept {
  return m_batch != nullptr ? m_batch->Rows().Length(m_index) : m_detached->size();
}

VARIANT& DMBatchRow::At(size_t i) noexcept {
  return m_batch != nullptr ? m_batch->Rows().Cells(m_index)[i] : (*m_detached)[i];
}

void DMBatchRow::Insert(size_t at, CComVariant& value) {
  if (m_batch != nullptr) {
    m_batch->Rows().InsertCell(m_index, at, value);
  } else {
    m_detached->insert(m_detached->begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
  }
}

void DMBatchRow::Take(size_t at, CComVariant& taken) noexcept {
  if (m_batch != nullptr) {
    m_batch->Rows().TakeCell(m_index, at, taken);
  } else {
    DMTakeValue(*m_detached, at, taken);
  }
}

void DMBatchRow::RemoveAll() {
  if (m_batch != nullptr) {
    m_batch->Rows().ClearRow(m_index);
  } else {
    DMRemoveAllValues(*m_detached);
  }
}

void DMBatchRow::Reserve(size_t count) {
  if (m_batch != nullptr) {
    m_batch->Rows().ReserveCells(m_index, count);
  } else {
    m_detached->reserve(count);
  }
}

void* DMBatchRow::Identity() noexcept {
  return m_batch != nullptr ? m_batch->Rows().Identity(m_index) : m_detached.get();
}
