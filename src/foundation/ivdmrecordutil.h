// Copying and comparing records (IVDMRecord) value by value, through the record interface
// only, so that records of every class copy into and compare with each other.
#pragma once

#include "com/com.h"
#include "quodex_i.h"

class IVDMRecordUtil {
 public:
  // Makes the target hold copies of the source's values, in order. A failing record call ends
  // the copy with its code and error information, the values added so far staying in the
  // target. A record copied onto itself, or onto a record that shows the same values
  // (ITVRecordStorage), stays as it is. E_POINTER for a NULL record.
  static HRESULT CopyRecord(IVDMRecord* source, IVDMRecord* target);

  // *result = VARIANT_TRUE when both records hold equal values in order (VariantUtil::AreEqual;
  // VT_EMPTY and VT_NULL match each other). Failures as in CopyRecord. E_POINTER for a NULL
  // record or result.
  static HRESULT CompareRecords(IVDMRecord* a, IVDMRecord* b, VARIANT_BOOL* result);
};
