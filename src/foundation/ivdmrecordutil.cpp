/*
 * Copies one record into another and compares two records item by item through the interface both
 * sides share. Both operations read the counts first, then walk the indexes from 0 with BindItem,
 * whose values stay the property of the record that gave them. The record calls of the two
 * operations go through Check, so a failure leaves the loop as an exception and the catch blocks
 * at the end turn it into a returned code.
 */
#include "foundation/ivdmrecordutil.h"

#include <new>

#include "atl/atlbase.h"
#include "foundation/dm_error_x.h"
#include "foundation/fieldutil.h"
#include "foundation/variantutil_x.h"
#include "internal_i.h"

namespace {

void Check(int line, HRESULT hr, IVDMRecord* record) {
  DMError::CheckHResult(__FILE_NAME__, line, hr, __uuidof(IVDMRecord), record);
}

// COM promises one stable pointer per object only for IID_IUnknown. Other interface pointers of
// the same object may differ, so both sides are asked for that one before they are compared.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua != nullptr && ua == ub;
}

// Two records that show the same values (ITVRecordStorage gives the same identity).
bool SameStorage(IUnknown* a, IUnknown* b) {
  // A record that does not offer the interface, or that reports a NULL identity, counts as
  // separate storage, and the copy goes ahead.
  CComPtr<ITVRecordStorage> sa, sb;
  if (FAILED(a->QueryInterface(__uuidof(ITVRecordStorage), reinterpret_cast<void**>(&sa))) || !sa) return false;
  if (FAILED(b->QueryInterface(__uuidof(ITVRecordStorage), reinterpret_cast<void**>(&sb))) || !sb) return false;
  void* ia = nullptr;
  void* ib = nullptr;
  if (FAILED(sa->GetStorageIdentity(&ia)) || FAILED(sb->GetStorageIdentity(&ib))) return false;
  return ia != nullptr && ia == ib;
}

}  // namespace

HRESULT IVDMRecordUtil::CopyRecord(IVDMRecord* source, IVDMRecord* target) {
  if (source == nullptr || target == nullptr) return E_POINTER;
  try {
    // Emptying the target first would lose the values to copy: a record copied onto itself,
    // or onto another record that shows the same values, stays as it is.
    if (SameObject(source, target) || SameStorage(source, target)) return S_OK;
    LONG count = 0;
    Check(__LINE__, source->get_Count(&count), source);
    Check(__LINE__, target->RemoveAll(), target);
    Check(__LINE__, target->EnsureCapacity(count), target);
    for (LONG i = 0; i < count; ++i) {
      // The bound value belongs to the source; the target's Add makes its own copy.
      VARIANT value;
      VariantInit(&value);
      Check(__LINE__, source->BindItem(i, &value), source);
      Check(__LINE__, target->Add(value), target);
    }
    return S_OK;
  } catch (const _com_error& e) {
    return DMError::ReportComError(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT IVDMRecordUtil::CompareRecords(IVDMRecord* a, IVDMRecord* b, VARIANT_BOOL* result) {
  if (result == nullptr) return E_POINTER;
  *result = VARIANT_TRUE;
  if (a == nullptr || b == nullptr) return E_POINTER;
  try {
    LONG countA = 0, countB = 0;
    Check(__LINE__, a->get_Count(&countA), a);
    Check(__LINE__, b->get_Count(&countB), b);
    if (countA != countB) {
      *result = VARIANT_FALSE;
      return S_OK;
    }
    for (LONG i = 0; i < countA; ++i) {
      // Both values are only bound, as in CopyRecord, so they are not cleared here; clearing them
      // could free data the records still hold.
      VARIANT va, vb;
      VariantInit(&va);
      VariantInit(&vb);
      Check(__LINE__, a->BindItem(i, &va), a);
      Check(__LINE__, b->BindItem(i, &vb), b);
      // {1, VT_NULL} and {1, VT_EMPTY} therefore compare as equal, although the types of the
      // second values differ.
      if (!VariantUtil::AreEqual(va, vb) && !(FieldUtil::IsEmptyOrNull(va.vt) && FieldUtil::IsEmptyOrNull(vb.vt))) {
        *result = VARIANT_FALSE;
        break;
      }
    }
    return S_OK;
  } catch (const _com_error& e) {
    return DMError::ReportComError(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
