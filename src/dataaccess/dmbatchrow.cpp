#include "dmbatchrow.h"

#include "dmrecordbatch.h"

DMBatchRow::~DMBatchRow() { CDMRecordBatch::Unbind(*this); }

void DMBatchRow::Insert(size_t at, CComVariant& value) {
  if (m_batch != nullptr) {
    m_rows->InsertCell(m_index, at, value);
  } else {
    m_detached->insert(m_detached->begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
  }
}

void DMBatchRow::Take(size_t at, CComVariant& taken) noexcept {
  if (m_batch != nullptr) {
    m_rows->TakeCell(m_index, at, taken);
  } else {
    DMTakeValue(*m_detached, at, taken);
  }
}

void DMBatchRow::RemoveAll() {
  if (m_batch != nullptr) {
    m_rows->ClearRow(m_index);
  } else {
    DMRemoveAllValues(*m_detached);
  }
}

void DMBatchRow::Reserve(size_t count) {
  if (m_batch != nullptr) {
    m_rows->ReserveCells(m_index, count);
  } else {
    m_detached->reserve(count);
  }
}

void* DMBatchRow::Identity() noexcept {
  return m_batch != nullptr ? m_rows->Identity(m_index) : m_detached.get();
}
