#include "dmrecordvalueenum.h"

#include "idmvariantcollectionimpl.h"

HRESULT DMCreateRecordValueEnum(IVDMRecord* record, IUnknown** ppEnum) noexcept {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  IEnumVARIANT* enumerator = nullptr;
  const HRESULT hr = CDMRecordValueEnum::Create(record, 0, &enumerator);
  if (FAILED(hr)) return hr;
  *ppEnum = enumerator;
  return S_OK;
}

HRESULT CDMRecordValueEnum::Create(IVDMRecord* record, ULONG position, IEnumVARIANT** ppEnum) noexcept {
  *ppEnum = nullptr;
  if (record == nullptr) return E_POINTER;
  CComObject<CDMRecordValueEnum>* created = nullptr;
  HRESULT hr = CComObject<CDMRecordValueEnum>::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  CComPtr<IEnumVARIANT> held(created);
  created->m_record = record;
  created->m_position = position;
  *ppEnum = held.Detach();
  return S_OK;
}

ULONG CDMRecordValueEnum::Count() const noexcept {
  LONG count = 0;
  if (FAILED(m_record->get_Count(&count)) || count < 0) return 0;
  return static_cast<ULONG>(count);
}

STDMETHODIMP CDMRecordValueEnum::Next(ULONG celt, VARIANT* rgelt, ULONG* pceltFetched) {
  if (pceltFetched != nullptr) *pceltFetched = 0;
  if (rgelt == nullptr || (celt > 1 && pceltFetched == nullptr)) return E_POINTER;
  const ULONG count = Count();
  ULONG fetched = 0;
  while (fetched < celt && m_position + fetched < count) {
    VARIANT& out = rgelt[fetched];
    ::VariantInit(&out);
    const HRESULT hr = m_record->get_Item(static_cast<LONG>(m_position + fetched), &out);
    if (FAILED(hr)) {
      for (ULONG k = 0; k <= fetched; ++k) ::VariantClear(&rgelt[k]);
      return hr;
    }
    ++fetched;
  }
  m_position += fetched;
  if (pceltFetched != nullptr) *pceltFetched = fetched;
  return fetched == celt ? S_OK : S_FALSE;
}

STDMETHODIMP CDMRecordValueEnum::Skip(ULONG celt) {
  const ULONG count = Count();
  const ULONG remaining = m_position < count ? count - m_position : 0;
  if (celt > remaining) {
    if (m_position < count) m_position = count;
    return S_FALSE;
  }
  m_position += celt;
  return S_OK;
}

STDMETHODIMP CDMRecordValueEnum::Reset() {
  m_position = 0;
  return S_OK;
}

STDMETHODIMP CDMRecordValueEnum::Clone(IEnumVARIANT** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  return Create(m_record, m_position, ppEnum);
}
