#include "dmrowset.h"

#include "foundation/dmproperty.h"

namespace {

// The two counts that say the total is not known yet.
constexpr LONG kTotalUnknown = 2147483647;
constexpr LONG kTotalUnknownToo = -1;

HRESULT GetLong(LONG member, LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = member;
  return S_OK;
}

}  // namespace

STDMETHODIMP CDMRowset::get_MetaData(IVDMRowsetMetaData** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_metaData, CLSID_RowsetMetaData, u"RowsetMetaData", pVal);
}

STDMETHODIMP CDMRowset::put_MetaData(IVDMRowsetMetaData* newVal) {
  m_metaData = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_TotalRecordCount(LONG* pVal) { return GetLong(m_totalRecordCount, pVal); }

STDMETHODIMP CDMRowset::put_TotalRecordCount(LONG newVal) {
  m_totalRecordCount = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_IsTotalRecordKnown(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const bool unknown = m_totalRecordCount == kTotalUnknown || m_totalRecordCount == kTotalUnknownToo;
  *pVal = unknown ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_BatchSize(LONG* pVal) { return GetLong(m_batchSize, pVal); }

STDMETHODIMP CDMRowset::put_BatchSize(LONG newVal) {
  m_batchSize = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_RecordBatches(IVDMRecordBatches** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_recordBatches, CLSID_RecordBatches, u"RecordBatches", pVal);
}

STDMETHODIMP CDMRowset::put_RecordBatches(IVDMRecordBatches* newVal) {
  m_recordBatches = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_IsRecordKeyConsecutive(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_isRecordKeyConsecutive ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMRowset::put_IsRecordKeyConsecutive(VARIANT_BOOL newVal) {
  m_isRecordKeyConsecutive = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_FirstRecordKey(LONG* pVal) { return GetLong(m_firstRecordKey, pVal); }

STDMETHODIMP CDMRowset::put_FirstRecordKey(LONG newVal) {
  m_firstRecordKey = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::LoadFromXML(VARIANT) { return E_NOTIMPL; }

STDMETHODIMP CDMRowset::SaveToXML(VARIANT) { return E_NOTIMPL; }

STDMETHODIMP CDMRowset::get_XMLData(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDMRowset::put_XMLData(BSTR) { return E_NOTIMPL; }

STDMETHODIMP CDMRowset::SaveToXMLEx(VARIANT, LONG, LONG, LONG, LONG, VARIANT_BOOL) { return E_NOTIMPL; }

HRESULT CDMRowset::CopyOrCompare(IVDMRowset* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    const auto differ = [equal] {
      *equal = VARIANT_FALSE;
      return S_OK;
    };
    CComPtr<IVDMRowsetMetaData> myMetaData, theirMetaData;
    if (FAILED(hr = get_MetaData(&myMetaData)) || FAILED(hr = other->get_MetaData(&theirMetaData))) return hr;
    if (!ObjectsEqual<IVDMRowsetMetaData>(myMetaData, theirMetaData)) return differ();
    LONG value = 0;
    if (FAILED(hr = other->get_TotalRecordCount(&value))) return hr;
    if (value != m_totalRecordCount) return differ();
    if (FAILED(hr = other->get_FirstRecordKey(&value))) return hr;
    if (value != m_firstRecordKey) return differ();
    VARIANT_BOOL consecutive = VARIANT_FALSE;
    if (FAILED(hr = other->get_IsRecordKeyConsecutive(&consecutive))) return hr;
    if ((consecutive != VARIANT_FALSE) != m_isRecordKeyConsecutive) return differ();
    if (FAILED(hr = other->get_BatchSize(&value))) return hr;
    if (value != m_batchSize) return differ();
    CComPtr<IVDMRecordBatches> myBatches, theirBatches;
    if (FAILED(hr = get_RecordBatches(&myBatches)) || FAILED(hr = other->get_RecordBatches(&theirBatches))) return hr;
    if (!ObjectsEqual<IVDMRecordBatches>(myBatches, theirBatches)) return differ();
    return S_OK;
  }

  CComPtr<IVDMRowsetMetaData> metaData;
  if (FAILED(hr = DMChildForCopy<IVDMRowsetMetaData>(m_metaData, deep, metaData)) ||
      FAILED(hr = other->put_MetaData(metaData)))
    return hr;
  if (FAILED(hr = other->put_TotalRecordCount(m_totalRecordCount)) ||
      FAILED(hr = other->put_FirstRecordKey(m_firstRecordKey)) ||
      FAILED(hr = other->put_IsRecordKeyConsecutive(m_isRecordKeyConsecutive ? VARIANT_TRUE : VARIANT_FALSE)) ||
      FAILED(hr = other->put_BatchSize(m_batchSize)))
    return hr;
  CComPtr<IVDMRecordBatches> batches;
  if (FAILED(hr = DMChildForCopy<IVDMRecordBatches>(m_recordBatches, deep, batches))) return hr;
  return other->put_RecordBatches(batches);
}
