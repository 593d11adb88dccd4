// The value-list template of the record classes: an ordered, 0-based list of VARIANT values
// behind IVDMRecord, either owned by the record (DMVariantVector) or the row of a record batch
// it is bound to (DMBatchRow, dmbatchrow.h, without values while bound to no row). The template
// reaches its container only through the DM...Value functions below, which each container
// gives.
//
//   class ATL_NO_VTABLE CThingRecord
//       : ...,
//         public Cloneable<CThingRecord,
//                          IDMVariantCollectionImpl<IDispatchImpl<IVDMRecord, ...>, DMVariantVector>,
//                          IVDMRecord> { ... };
//
// Values enter by VariantCopy (strings and arrays copied, objects shared with a reference) and
// each is a complete VARIANT owned by the container. A new value is always copied before the
// old one goes, so a value handed in as a BindItem view of this very record stays valid while
// it is read. A copy that fails leaves the record as it was and returns the copy's code.
//
// Without values (an unbound batch row) the record reads as empty and ignores writes: Count 0,
// Item DISP_E_BADINDEX, Remove and BindItem E_INVALIDARG; Add, Insert at 0, RemoveAll and
// EnsureCapacity answer S_OK and store nothing.
//
// Copy and compare of every record class go through IVDMRecordUtil (CopyOrCompare below), and
// ITVRecordStorage gives the address of the values as their identity. No lock is taken.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "atl/ccomvariant.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmboundary.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/ivdmrecordutil.h"
#include "internal_i.h"
#include "quodex_i.h"

using DMVariantVector = std::vector<CComVariant>;
// The values of a batch row once the row has left its batch, shared by the records that showed it.
using VariantVectorPtr = std::shared_ptr<DMVariantVector>;

// What the template asks of its container, here of values the record owns. Insert takes the
// value over (leaving it VT_EMPTY) and may raise std::bad_alloc; Take moves a value out into
// taken (VT_EMPTY before) and closes the gap; RemoveAll frees the old values only once the
// container is empty.
inline bool DMHasValues(const DMVariantVector&) noexcept { return true; }
inline size_t DMValueCount(const DMVariantVector& values) noexcept { return values.size(); }
inline VARIANT& DMValueAt(DMVariantVector& values, size_t i) noexcept { return values[i]; }
inline void DMInsertValue(DMVariantVector& values, size_t at, CComVariant& value) {
  values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
}
inline void DMTakeValue(DMVariantVector& values, size_t at, CComVariant& taken) noexcept {
  std::swap(static_cast<VARIANT&>(taken), static_cast<VARIANT&>(values[at]));
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
}
inline void DMRemoveAllValues(DMVariantVector& values) {
  DMVariantVector old;
  old.swap(values);
}
inline void DMReserveValues(DMVariantVector& values, size_t count) { values.reserve(count); }
inline void* DMValuesIdentity(DMVariantVector& values) noexcept { return &values; }

// The enumerator of _NewEnum (dmrecordvalueenum.h).
HRESULT DMCreateRecordValueEnum(IVDMRecord* record, IUnknown** ppEnum) noexcept;

// FindValueIndex's equality: both VT_NULL, or the same VARTYPE and VarCmp (user's default
// locale, no flags: strings by case) answering VARCMP_EQ. A failing VarCmp counts as unequal.
bool DMAreValuesEqual(const VARIANT& searched, const VARIANT& held) noexcept;

template <class Base, class Container>
class ATL_NO_VTABLE IDMVariantCollectionImpl : public Base, public ITVRecordStorage {
 public:
  STDMETHOD(get_Count)(LONG* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = Size();
    return S_OK;
  }

  // The caller's VARIANT is cleared by the copy.
  STDMETHOD(get_Item)(LONG Index, VARIANT* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    if (!IsIndex(Index)) return DISP_E_BADINDEX;
    return ::VariantCopy(pVal, &DMValueAt(m_values, static_cast<size_t>(Index)));
  }

  STDMETHOD(put_Item)(LONG Index, VARIANT newVal) override {
    if (!IsIndex(Index)) return DISP_E_BADINDEX;
    CComVariant copy;
    const HRESULT hr = copy.Copy(&newVal);
    if (FAILED(hr)) return hr;
    // The old value is freed only after the new one is in place.
    std::swap(static_cast<VARIANT&>(copy), DMValueAt(m_values, static_cast<size_t>(Index)));
    return S_OK;
  }

  STDMETHOD(get__NewEnum)(IUnknown** pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    return DMCreateRecordValueEnum(static_cast<IVDMRecord*>(this), pVal);
  }

  STDMETHOD(Add)(VARIANT val) override {
    if (!DMHasValues(m_values)) return S_OK;
    CComVariant copy;
    const HRESULT hr = copy.Copy(&val);
    if (FAILED(hr)) return hr;
    return DMComBoundary([&]() -> HRESULT {
      CheckRoom();
      DMInsertValue(m_values, DMValueCount(m_values), copy);
      return S_OK;
    });
  }

  STDMETHOD(Insert)(LONG Index, VARIANT* Value) override {
    if (Index < 0 || Index > Size()) return E_INVALIDARG;
    if (Value == nullptr) return E_POINTER;
    if (!DMHasValues(m_values)) return S_OK;
    CComVariant copy;
    const HRESULT hr = copy.Copy(Value);
    if (FAILED(hr)) return hr;
    return DMComBoundary([&]() -> HRESULT {
      CheckRoom();
      DMInsertValue(m_values, static_cast<size_t>(Index), copy);
      return S_OK;
    });
  }

  STDMETHOD(Remove)(LONG Index) override {
    if (!IsIndex(Index)) return E_INVALIDARG;
    // Taken out first and freed after, so that a release never sees a half-changed list.
    CComVariant old;
    DMTakeValue(m_values, static_cast<size_t>(Index), old);
    return S_OK;
  }

  STDMETHOD(RemoveAll)() override {
    if (!DMHasValues(m_values)) return S_OK;
    return DMComBoundary([&]() -> HRESULT {
      DMRemoveAllValues(m_values);
      return S_OK;
    });
  }

  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override {
    if (MaxCapacity < 1 || !DMHasValues(m_values)) return S_OK;
    if (MaxCapacity >= kDMCollectionCapacityLimit) return E_OUTOFMEMORY;
    return DMComBoundary([&]() -> HRESULT {
      DMReserveValues(m_values, static_cast<size_t>(MaxCapacity));
      return S_OK;
    });
  }

  // The held VARIANT itself, not a copy: the caller must not clear it, and it is valid only
  // until the record's values change or the record goes.
  STDMETHOD(BindItem)(LONG Index, VARIANT* pVal) override {
    if (!IsIndex(Index)) return E_INVALIDARG;
    if (pVal == nullptr) return E_POINTER;
    *pVal = DMValueAt(m_values, static_cast<size_t>(Index));
    return S_OK;
  }

  // The index of the first value equal to *value by DMAreValuesEqual; -1 when none (S_OK).
  HRESULT FindValueIndex(VARIANT* value, LONG* pIndex) noexcept {
    if (pIndex == nullptr) return E_POINTER;
    *pIndex = -1;
    if (value == nullptr) return E_POINTER;
    if (!DMHasValues(m_values)) return S_OK;
    CComVariant searched;
    const HRESULT hr = searched.Copy(value);
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < DMValueCount(m_values); ++i) {
      if (DMAreValuesEqual(searched, DMValueAt(m_values, i))) {
        *pIndex = static_cast<LONG>(i);
        break;
      }
    }
    return S_OK;
  }

  // ITVRecordStorage: the address of the values (NULL while unbound).
  STDMETHOD(GetStorageIdentity)(void** ppIdentity) override {
    if (ppIdentity == nullptr) return E_POINTER;
    *ppIdentity = DMHasValues(m_values) ? DMValuesIdentity(m_values) : nullptr;
    return S_OK;
  }

  // Records of every class copy into and compare with each other through IVDMRecord alone;
  // the depth plays no part (values are always copied by value).
  HRESULT CopyOrCompare(IVDMRecord* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
    HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
    if (hr != S_OK) return hr;
    if (mode == CloneableUtil::kCompare) return IVDMRecordUtil::CompareRecords(static_cast<IVDMRecord*>(this), other, equal);
    return IVDMRecordUtil::CopyRecord(static_cast<IVDMRecord*>(this), other);
  }

 protected:
  // At most kDMCollectionCapacityLimit values are ever held (CheckRoom), so the count fits.
  LONG Size() noexcept { return DMHasValues(m_values) ? static_cast<LONG>(DMValueCount(m_values)) : 0; }
  bool IsIndex(LONG index) noexcept { return index >= 0 && index < Size(); }

  Container m_values{};

 private:
  // Every value stays addressable by a LONG index.
  void CheckRoom() {
    if (DMValueCount(m_values) >= static_cast<size_t>(kDMCollectionCapacityLimit)) throw std::bad_alloc();
  }
};
