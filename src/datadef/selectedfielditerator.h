// A walk over the fields of a list that answer one interface (the selection interface): each
// step hands out the next such field with its index in the list. The list's count is read
// once, when the iterator is made; an item that cannot be read, a NULL item and one that does
// not answer the interface are passed over.
//
//   CSelectedFieldIterator walk(list, IID_IVDMSummaryField);
//   CComPtr<IVDMField> field;
//   LONG index = -1;
//   while (walk.NextSelected(field, &index)) { ... }
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "quodex_i.h"

class CSelectedFieldIterator {
 public:
  // Raises the failure of the list's Count as a _com_error.
  CSelectedFieldIterator(IVDMFields* list, REFIID selection);
  virtual ~CSelectedFieldIterator() = default;
  CSelectedFieldIterator(const CSelectedFieldIterator&) = delete;
  CSelectedFieldIterator& operator=(const CSelectedFieldIterator&) = delete;

  // The next selected field (field is released and replaced) and its index in the list;
  // false when the walk is over.
  bool NextSelected(CComPtr<IVDMField>& field, LONG* sourceIndex);

 protected:
  // The index after index in the direction of the walk.
  virtual LONG Step(LONG index) const { return index + 1; }
  // Whether a field belongs to the selection (a NULL field never does).
  virtual bool IsSelected(IVDMField* field) const;

  CComPtr<IVDMFields> m_list;
  IID m_selection;
  LONG m_count = 0;
  LONG m_current = 0;
};
