// The current record of a record-batch cursor: IVDMRecord over the batch row the cursor last
// bound it to, so that reading and writing it reads and writes the batch's own row (its values
// are a DMBatchRow). A row deleted from its batch, or a batch emptied or released, leaves the
// record showing the row it was last bound to, detached from the batch.
//
// Before its first bind the record has no row and reads as an empty record that ignores writes
// (see idmvariantcollectionimpl.h); a clone is such a record. It has no class object, no
// marshaler and no persistence; its ClassName is "TalveroReport.Record".
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "dmbatchrow.h"
#include "idmvariantcollectionimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMCachedRecord
    : public CComObjectRootEx<CComMultiThreadModel>,
      public Cloneable<CDMCachedRecord,
                       IDMVariantCollectionImpl<IDispatchImpl<IVDMRecord, &IID_IVDMRecord, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                                                DMBatchRow>,
                       IVDMRecord> {
 public:
  // The class name of Cloneable's ClassName (not "TalveroReports.Record").
  static constexpr LPCOLESTR ProgIDText() noexcept { return u"TalveroReport.Record"; }

  BEGIN_COM_MAP(CDMCachedRecord)
    COM_INTERFACE_ENTRY(IVDMRecord)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVRecordStorage)
  END_COM_MAP()

  // Shows the batch's row at that index from now on; E_INVALIDARG for an index that is no row.
  HRESULT Bind(CDMRecordBatch* batch, LONG index) noexcept;
};
