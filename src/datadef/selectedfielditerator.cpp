/*
 * Walks a field list by index, keeping its position in m_current between calls. Step is virtual
 * and may go either way, so NextSelected tests both ends of the range.
 */
#include "datadef/selectedfielditerator.h"

#include "foundation/dm_error_x.h"

CSelectedFieldIterator::CSelectedFieldIterator(IVDMFields* list, REFIID selection)
    : m_list(list), m_selection(selection) {
  if (m_list) DM_CHECK_HRESULT(m_list->get_Count(&m_count));
}

bool CSelectedFieldIterator::NextSelected(CComPtr<IVDMField>& field, LONG* sourceIndex) {
  field.Release();
  for (; m_current >= 0 && m_current < m_count; m_current = Step(m_current)) {
    CComPtr<IVDMField> item;
    if (FAILED(m_list->get_Item(m_current, &item)) || !IsSelected(item)) continue;
    field = item;
    *sourceIndex = m_current;
    // Moving on before returning lets the next call resume past this field.
    m_current = Step(m_current);
    return true;
  }
  return false;
}

bool CSelectedFieldIterator::IsSelected(IVDMField* field) const {
  if (field == nullptr) return false;
  CComPtr<IUnknown> selected;
  return SUCCEEDED(field->QueryInterface(m_selection, reinterpret_cast<void**>(&selected))) && selected;
}
