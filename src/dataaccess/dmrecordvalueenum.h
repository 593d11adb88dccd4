// The enumerator of a record's _NewEnum: an IEnumVARIANT over the record's live values, not a
// snapshot. It holds a reference to the record and reads it through IVDMRecord at every call,
// so a position beyond a record that shrank simply has nothing left; Next hands out copies.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMRecordValueEnum : public CComObjectRootEx<CComMultiThreadModel>, public IEnumVARIANT {
 public:
  BEGIN_COM_MAP(CDMRecordValueEnum)
    COM_INTERFACE_ENTRY(IEnumVARIANT)
  END_COM_MAP()

  // A new enumerator over the record at the position.
  static HRESULT Create(IVDMRecord* record, ULONG position, IEnumVARIANT** ppEnum) noexcept;

  // Up to celt copies into rgelt (uninitialised on entry); S_FALSE when fewer were left.
  // pceltFetched may be NULL only when celt is 1. A failing copy leaves rgelt empty.
  STDMETHOD(Next)(ULONG celt, VARIANT* rgelt, ULONG* pceltFetched) override;
  // S_FALSE when it runs off the end (the position then stands at the end).
  STDMETHOD(Skip)(ULONG celt) override;
  STDMETHOD(Reset)() override;
  // A second enumerator over the same record at the same position.
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) override;

 private:
  // The record's count now (0 when it cannot be read).
  ULONG Count() const noexcept;

  CComPtr<IVDMRecord> m_record;
  ULONG m_position = 0;
};
