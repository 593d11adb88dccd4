/*
 * Keeps an ordered list of value objects together with a flag that says no value is given. Add
 * turns plain values into objects before they enter the collection, and AddRangeValue ends in Add.
 * CopyOrCompare deals with the items alone; Clone, CopyTo and Equals handle the flag after the
 * items. That order matters when copying, since emptying or filling a list through RemoveAll and
 * Add clears its flag.
 */
#include "fields/vdmvalues.h"

#include "atl/ccomvariant.h"
#include "foundation/dmboundary.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablevector.h"

namespace {

// These names must match the element map in the class, or one road could not read what the other
// wrote.
constexpr const OLECHAR* kItemElement = u"Value";
constexpr const OLECHAR* kIsNoValueElement = u"IsNoValue";

// The cast makes CComVariant build a counted VT_DISPATCH, which Add recognises as an object.
CComVariant AsDispatch(IVDMValue* item) { return CComVariant(static_cast<IDispatch*>(item)); }

}  // namespace

HRESULT CVDMValues::CopyOrCompare(IVDMValues* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  if (other == nullptr) return E_POINTER;
  if (mode != kCopy) {
    if (equal == nullptr) return E_POINTER;
    *equal = VARIANT_FALSE;
    LONG mine = 0;
    LONG theirs = 0;
    HRESULT hr = get_Count(&mine);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = other->get_Count(&theirs))) return hr;
    // Unequal lists are an answer, not an error: S_OK with *equal left false.
    if (mine != theirs) return S_OK;
    for (LONG i = 0; i < mine; ++i) {
      CComPtr<IVDMValue> a;
      CComPtr<IVDMValue> b;
      if (FAILED(hr = get_Item(i, &a))) return hr;
      if (FAILED(hr = other->get_Item(i, &b))) return hr;
      if (!ObjectsEqual<IVDMValue>(a, b)) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  }

  if (equal != nullptr) *equal = VARIANT_TRUE;
  HRESULT hr = other->RemoveAll();
  if (FAILED(hr)) return hr;
  const LONG count = CollCount();
  if (count == 0) return S_OK;
  if (FAILED(hr = other->EnsureCapacity(count))) return hr;
  // Calls on the other list may change this one, so IsIndex checks each position again before the
  // item is read.
  for (LONG i = 0; i < count && IsIndex(i); ++i) {
    CComPtr<IVDMValue> item(m_coll[static_cast<size_t>(i)]);
    if (!item) {
      // Add refuses NULL: a NULL item goes in through Insert at the end.
      LONG at = 0;
      if (FAILED(hr = other->get_Count(&at))) return hr;
      if (FAILED(hr = other->Insert(at, nullptr))) return hr;
      continue;
    }
    if (deep) {
      CComPtr<IVDMValue> clone;
      // Only the local pointer is replaced by the clone; this list keeps its own item.
      if (FAILED(hr = item->Clone(VARIANT_TRUE, &clone))) return hr;
      item = clone;
    }
    if (FAILED(hr = other->Add(AsDispatch(item)))) return hr;
  }
  return S_OK;
}

HRESULT CVDMValues::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  PersistCollectionDom(m_coll, element, load, context, nullptr, kItemElement);
  if (load) {
    bool isNoValue = false;
    _xml_util::ReadBool(element, kIsNoValueElement, &isNoValue);
    // Set directly, because put_IsNoValue with true would remove the items just loaded.
    m_isNoValue = isNoValue;
  } else {
    _xml_util::WriteBool(element, kIsNoValueElement, m_isNoValue);
  }
  return S_OK;
}

STDMETHODIMP CVDMValues::Clone(VARIANT_BOOL DeepClone, IVDMValues** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  CComPtr<IVDMValues> clone;
  HRESULT hr = Cloneable::Clone(DeepClone, &clone);
  if (FAILED(hr)) return hr;
  // Putting true empties the clone: a list with the flag set and two items inserted later clones
  // to an empty list with the flag set.
  hr = clone->put_IsNoValue(m_isNoValue ? VARIANT_TRUE : VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  *ppVal = clone.Detach();
  return S_OK;
}

STDMETHODIMP CVDMValues::CopyTo(IVDMValues* Values, VARIANT_BOOL DeepCopy) {
  // Putting the flag onto this very list would drop items that were inserted after it was set.
  if (IsSameObject(GetControllingUnknown(), Values)) return S_OK;
  HRESULT hr = Cloneable::CopyTo(Values, DeepCopy);
  if (FAILED(hr)) return hr;
  return Values->put_IsNoValue(m_isNoValue ? VARIANT_TRUE : VARIANT_FALSE);
}

STDMETHODIMP CVDMValues::Equals(IVDMValues* Values, VARIANT_BOOL* pvbEquals) {
  HRESULT hr = Cloneable::Equals(Values, pvbEquals);
  if (FAILED(hr) || *pvbEquals == VARIANT_FALSE) return hr;
  VARIANT_BOOL theirs = VARIANT_FALSE;
  hr = Values->get_IsNoValue(&theirs);
  if (FAILED(hr)) return hr;
  // Their flag is reduced to true or false first, so a non-zero value other than VARIANT_TRUE also
  // counts as true.
  if ((theirs != VARIANT_FALSE) != m_isNoValue) *pvbEquals = VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CVDMValues::Add(VARIANT val) {
  m_isNoValue = false;
  return DMComBoundary([&]() -> HRESULT {
    const VARIANT value = VariantUtil::Dereference(val);
    if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) {
      CComPtr<IVDMConstantValue> constant;
      HRESULT hr = ::CoCreateInstance(CLSID_ConstantValue, nullptr, CLSCTX_ALL, IID_IVDMConstantValue,
                                      reinterpret_cast<void**>(&constant));
      if (FAILED(hr)) return hr;
      if (FAILED(hr = constant->put_Value(value))) return hr;
      return CollAdd(constant);
    }
    IUnknown* object = value.vt == VT_DISPATCH ? value.pdispVal : value.punkVal;
    CComPtr<IVDMValue> item;
    // The result code is not needed: a null object and one without the interface both leave item
    // null and end in the same error.
    if (object != nullptr) object->QueryInterface(IID_IVDMValue, reinterpret_cast<void**>(&item));
    if (!item) DM_THROW_ERROR(E_INVALIDARG, nullptr);
    return CollAdd(item);
  });
}

STDMETHODIMP CVDMValues::RemoveAll() {
  m_isNoValue = false;
  return CollRemoveAll();
}

STDMETHODIMP CVDMValues::AddRangeValue(VARIANT BeginValue, TvRangeValueBoundTypeEnum LowerBoundType, VARIANT EndValue,
                                       TvRangeValueBoundTypeEnum UpperBoundType) {
  CComPtr<IVDMParameterFieldRangeValue> range;
  HRESULT hr = ::CoCreateInstance(CLSID_ParameterFieldRangeValue, nullptr, CLSCTX_ALL, IID_IVDMParameterFieldRangeValue,
                                  reinterpret_cast<void**>(&range));
  if (FAILED(hr)) return hr;
  range->put_BeginValue(BeginValue);
  range->put_EndValue(EndValue);
  range->put_LowerBoundType(LowerBoundType);
  range->put_UpperBoundType(UpperBoundType);
  // Handed over as an object, the range is appended itself and not wrapped in a ConstantValue.
  return Add(AsDispatch(range));
}

STDMETHODIMP CVDMValues::get_IsNoValue(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_isNoValue ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CVDMValues::put_IsNoValue(VARIANT_BOOL newVal) {
  // Items go only when the flag is put to true. Putting false later does not bring them back.
  if (newVal != VARIANT_FALSE) CollRemoveAll();
  m_isNoValue = newVal != VARIANT_FALSE;
  return S_OK;
}
