/*
 * Copies, compares, loads and saves a named list whose items may themselves be groups.
 * CopyOrCompare only checks its arguments and hands on to CopyInto or Compare. These treat items
 * through CloneItem and ItemsEqual, which find out an item's kind by querying its interfaces.
 * Nested groups are cloned and compared through their own interface, so the work descends the tree
 * one level per call.
 */
#include "datadef/dmformulafunctiongroup.h"

#include "foundation/dmbstr_x.h"
#include "foundation/dmproperty.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablevector.h"

namespace {

constexpr LPCOLESTR kNameElement = u"Name";
// These two names form the path "Items/Item" that the header's element map spells out, so both
// places must agree.
constexpr LPCOLESTR kItemsElement = u"Items";
constexpr LPCOLESTR kItemElement = u"Item";

// Turns a failed query into a null pointer, so that callers can test an item's kind and use the
// result in one condition. The pointer returned owns its own reference.
template <class I>
CComPtr<I> QueryOrNull(IUnknown* object) {
  CComPtr<I> typed;
  if (object != nullptr && FAILED(object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed))))
    typed.Release();
  return typed;
}

// A deep clone of one item: a group or a function by its own Clone; NULL stays NULL.
HRESULT CloneItem(IDispatch* item, CComPtr<IDispatch>& clone) {
  clone.Release();
  if (item == nullptr) return S_OK;
  HRESULT hr;
  if (CComPtr<IVDMFormulaFunctionGroup> group = QueryOrNull<IVDMFormulaFunctionGroup>(item)) {
    CComPtr<IVDMFormulaFunctionGroup> copy;
    if (FAILED(hr = group->Clone(VARIANT_TRUE, &copy))) return hr;
    // Detach and Attach move the single reference from copy to clone, so no count changes and
    // nothing is left to release.
    clone.Attach(copy.Detach());
    return hr;
  }
  if (CComPtr<IVDMFormulaFunction> function = QueryOrNull<IVDMFormulaFunction>(item)) {
    CComPtr<IVDMFormulaFunction> copy;
    if (FAILED(hr = function->Clone(VARIANT_TRUE, &copy))) return hr;
    clone.Attach(copy.Detach());
    return hr;
  }
  return E_NOINTERFACE;
}

// Two items are equal when they are the same object, or both groups or both functions that
// equal each other. An item of another kind equals only itself. A failing Equals is raised.
bool ItemsEqual(IDispatch* a, IDispatch* b) {
  if (CloneableUtil::IsSameObject(a, b)) return true;
  if (a == nullptr || b == nullptr) return false;
  if (CComPtr<IVDMFormulaFunctionGroup> group = QueryOrNull<IVDMFormulaFunctionGroup>(a)) {
    CComPtr<IVDMFormulaFunctionGroup> theirs = QueryOrNull<IVDMFormulaFunctionGroup>(b);
    // The kind of the first item decides. If a is a group and b a function, theirs is null and the
    // items differ without any call to compare them.
    return theirs && CloneableUtil::ObjectsEqual<IVDMFormulaFunctionGroup>(group, theirs);
  }
  if (CComPtr<IVDMFormulaFunction> function = QueryOrNull<IVDMFormulaFunction>(a)) {
    CComPtr<IVDMFormulaFunction> theirs = QueryOrNull<IVDMFormulaFunction>(b);
    return theirs && CloneableUtil::ObjectsEqual<IVDMFormulaFunction>(function, theirs);
  }
  return false;
}

}  // namespace

STDMETHODIMP CDMFormulaFunctionGroup::get_Name(BSTR* pVal) { return DMGetText(m_name, pVal); }

STDMETHODIMP CDMFormulaFunctionGroup::put_Name(BSTR newVal) { return m_name.AssignBSTR(newVal); }

HRESULT CDMFormulaFunctionGroup::CopyOrCompare(IVDMFormulaFunctionGroup* other, BOOL deep, VARIANT_BOOL* equal,
                                               int mode) {
  const HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  return mode == kCompare ? Compare(other, equal) : CopyInto(other, deep);
}

HRESULT CDMFormulaFunctionGroup::CopyInto(IVDMFormulaFunctionGroup* other, BOOL deep) {
  HRESULT hr;
  if (FAILED(hr = other->put_Name(m_name)) || FAILED(hr = other->RemoveAll())) return hr;
  const LONG count = CollCount();
  if (count == 0) return S_OK;
  if (FAILED(hr = other->EnsureCapacity(count))) return hr;
  // The count is fixed at the start, so items appended during the copy are left out. Clone and Add
  // call other objects, and the IsIndex test on each pass guards the direct access to m_coll
  // should the list change meanwhile.
  for (LONG i = 0; i < count && IsIndex(i); ++i) {
    // This reference keeps the item alive through the calls below, even if the group lets go of
    // it.
    CComPtr<IDispatch> item(m_coll[static_cast<size_t>(i)]);
    if (deep) {
      CComPtr<IDispatch> clone;
      if (FAILED(hr = CloneItem(item, clone))) return hr;
      item = clone;
    }
    // A failure returns at once and nothing is rolled back: if the third of five items fails, the
    // other group keeps the new name and the first two items.
    if (FAILED(hr = other->Add(item))) return hr;
  }
  return S_OK;
}

HRESULT CDMFormulaFunctionGroup::Compare(IVDMFormulaFunctionGroup* other, VARIANT_BOOL* equal) {
  HRESULT hr;
  CComBSTR name;
  if (FAILED(hr = other->get_Name(&name))) return hr;
  if (!DMBstr::IsEqual(m_name, name)) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  LONG mine = 0;
  LONG theirs = 0;
  if (FAILED(hr = get_Count(&mine)) || FAILED(hr = other->get_Count(&theirs))) return hr;
  // Equal counts are needed before the loop, since it uses one index for both lists. Lists of 2
  // and 3 items differ here without any item being read.
  if (mine != theirs) {
    *equal = VARIANT_FALSE;
    return S_OK;
  }
  for (LONG i = 0; i < mine; ++i) {
    CComPtr<IDispatch> a;
    CComPtr<IDispatch> b;
    if (FAILED(hr = get_Item(i, &a)) || FAILED(hr = other->get_Item(i, &b))) return hr;
    if (!ItemsEqual(a, b)) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
  }
  return S_OK;
}

HRESULT CDMFormulaFunctionGroup::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  // One adapter over m_coll serves both directions. The load branch copies nothing back
  // afterwards, so it relies on the adapter to fill m_coll itself.
  CXmlSerializableVector<IDispatch> items(m_coll);
  if (load) {
    ReadString(element, kNameElement, &m_name);
    ReadContainer(element, kItemsElement, kItemElement, items, context);
    return S_OK;
  }
  WriteVersion(element, kPersistVersion, context);
  WriteString(element, kNameElement, m_name, context);
  WriteContainer(element, kItemsElement, kItemElement, items, context);
  return S_OK;
}
