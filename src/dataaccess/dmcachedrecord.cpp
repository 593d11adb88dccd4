#include "dmcachedrecord.h"

#include "dmrecordbatch.h"

HRESULT CDMCachedRecord::Bind(CDMRecordBatch* batch, LONG index) noexcept { return batch->BindRow(index, m_values); }
