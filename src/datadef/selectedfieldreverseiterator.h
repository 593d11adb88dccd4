// The walk of CSelectedFieldIterator from the end of the list to its start: removing the field
// just handed out leaves the places still to be visited as they were.
#pragma once

#include "datadef/selectedfielditerator.h"

class CSelectedFieldReverseIterator : public CSelectedFieldIterator {
 public:
  CSelectedFieldReverseIterator(IVDMFields* list, REFIID selection) : CSelectedFieldIterator(list, selection) {
    m_current = m_count - 1;
  }

 protected:
  LONG Step(LONG index) const override { return index - 1; }
};
