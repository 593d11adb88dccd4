/*
 * Presents the selected fields of another list as a list of their own. Calls that take a view
 * index walk the source list with a selected-field iterator, turn the index into a source index
 * through SourceIndexOrRaise, and forward the work to the source list. Nothing is cached, so an
 * indexed access costs a walk, and an index obtained earlier may name another field once either
 * list has been edited. Code that can raise runs inside DMComBoundary, which hands the error back
 * as an HRESULT.
 */
#include "datadef/vdmfieldsinresultfields.h"

#include <vector>

#include "datadef/selectedfielditerator.h"
#include "datadef/selectedfieldreverseiterator.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/int_cast.h"

HRESULT CVDMFieldsInResultFields::Create(IVDMFields* list, REFIID selection, IVDMFields** ppView) noexcept {
  if (ppView == nullptr || list == nullptr) return E_POINTER;
  *ppView = nullptr;
  CComObject<CVDMFieldsInResultFields>* object = nullptr;
  const HRESULT hr = CComObject<CVDMFieldsInResultFields>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // CreateInstance hands out the object with a reference count of zero. This pointer takes the
  // first reference, and Detach later passes that same reference to the caller.
  CComPtr<IVDMFields> view(object);
  // The view keeps its own reference, so the list lives at least as long as the view. Other
  // methods use m_list without a check and rely on it being set here.
  object->m_list = list;
  object->m_selection = selection;
  *ppView = view.Detach();
  return S_OK;
}

LONG CVDMFieldsInResultFields::ViewIndexToSourceIndex(LONG viewIndex) {
  // A negative index could not reach zero in the countdown below, so it is answered without a
  // walk.
  if (viewIndex < 0) return -1;
  CSelectedFieldIterator walk(m_list, m_selection);
  CComPtr<IVDMField> field;
  LONG source = -1;
  while (walk.NextSelected(field, &source)) {
    // Counts down over the selected fields. With selected fields at source 1, 4 and 6, view index
    // 2 is compared as 2, 1, 0 and returns 6; view index 3 runs out of fields and gives -1.
    if (viewIndex-- == 0) return source;
  }
  return -1;
}

LONG CVDMFieldsInResultFields::SourceIndexOrRaise(LONG viewIndex) {
  const LONG source = ViewIndexToSourceIndex(viewIndex);
  // Raising lets callers use the result directly as an argument, but they must then call this
  // inside DMComBoundary.
  if (source < 0) DM_THROW_ERROR(E_INVALIDARG, u"No summary field stands at the index.");
  return source;
}

STDMETHODIMP CVDMFieldsInResultFields::get_Count(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    CSelectedFieldIterator walk(m_list, m_selection);
    CComPtr<IVDMField> field;
    LONG source = -1;
    // Counted in a local, so the caller's value stays untouched if the walk raises.
    LONG count = 0;
    while (walk.NextSelected(field, &source)) ++count;
    *pVal = count;
    return S_OK;
  });
}

STDMETHODIMP CVDMFieldsInResultFields::get_Item(LONG Index, IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  return DMComBoundary([&]() -> HRESULT { return m_list->get_Item(SourceIndexOrRaise(Index), ppVal); });
}

STDMETHODIMP CVDMFieldsInResultFields::put_Item(LONG Index, IVDMField* newVal) {
  // The replacement is not tested against the selection. A field that does not answer it still
  // takes the place in the source list, but drops out of the view, and later view indexes move
  // down by one.
  return DMComBoundary([&]() -> HRESULT { return m_list->put_Item(SourceIndexOrRaise(Index), newVal); });
}

STDMETHODIMP CVDMFieldsInResultFields::Insert(LONG Index, IVDMField* newField) {
  // With selected fields at source 1 and 4, Insert(1) becomes Insert(4) on the source list.
  // Unselected fields at 2 and 3 stay ahead of the new field.
  return DMComBoundary([&]() -> HRESULT { return m_list->Insert(SourceIndexOrRaise(Index), newField); });
}

STDMETHODIMP CVDMFieldsInResultFields::Remove(LONG Index) {
  return DMComBoundary([&]() -> HRESULT { return m_list->Remove(SourceIndexOrRaise(Index)); });
}

// There is no index to translate. The field counts in the view only if it answers the selection.
STDMETHODIMP CVDMFieldsInResultFields::Add(IVDMField* newField) { return m_list->Add(newField); }

STDMETHODIMP CVDMFieldsInResultFields::EnsureCapacity(LONG MaxCapacity) { return m_list->EnsureCapacity(MaxCapacity); }

STDMETHODIMP CVDMFieldsInResultFields::RemoveAll() {
  return DMComBoundary([&]() -> HRESULT {
    // Walks backwards because a removal shifts the fields behind it. With selected fields at 1 and
    // 4, removing 4 first leaves 1 valid; removing 1 first would move the other field to 3.
    CSelectedFieldReverseIterator walk(m_list, m_selection);
    CComPtr<IVDMField> field;
    LONG source = -1;
    while (walk.NextSelected(field, &source)) {
      const HRESULT hr = m_list->Remove(source);
      // Fields removed before the failure stay removed.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

STDMETHODIMP CVDMFieldsInResultFields::FindIndexOf(IVDMField* newField, LONG* pVal) {
  if (newField == nullptr || pVal == nullptr) return E_POINTER;
  *pVal = -1;
  return DMComBoundary([&]() -> HRESULT {
    CSelectedFieldIterator walk(m_list, m_selection);
    CComPtr<IVDMField> field;
    LONG source = -1;
    // The counter advances once per selected field, so a match at source 4 that is the second
    // selected field is reported as 1.
    for (LONG view = 0; walk.NextSelected(field, &source); ++view) {
      if (CloneableUtil::ObjectsEqual<IVDMField>(field, newField)) {
        *pVal = view;
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

STDMETHODIMP CVDMFieldsInResultFields::Find(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType,
                                            KpLocale Locale, LONG* pVal) {
  // A NULL name is refused before pVal is written, so the caller's value is left as it was.
  if (FieldName == nullptr || pVal == nullptr) return E_POINTER;
  *pVal = -1;
  return DMComBoundary([&]() -> HRESULT {
    CSelectedFieldIterator walk(m_list, m_selection);
    CComPtr<IVDMField> field;
    LONG source = -1;
    for (LONG view = 0; walk.NextSelected(field, &source); ++view) {
      CComBSTR name;
      const HRESULT hr = field->get_DisplayName(DisplayNameType, Locale, &name);
      if (FAILED(hr)) return hr;
      // The length test keeps an empty search text from matching a field that has no display name.
      if (name.Length() != 0 && DMBstr::IsEqual(name, FieldName, DMBstr::caseInsensitive)) {
        *pVal = view;
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

STDMETHODIMP CVDMFieldsInResultFields::FindField(BSTR FieldName, TvFieldDisplayNameTypeEnum DisplayNameType,
                                                 KpLocale Locale, IVDMField** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  LONG index = -1;
  // Find's S_FALSE is not a failure code, so a search without a match passes the check below with
  // index still -1 and ends as NULL with S_OK.
  const HRESULT hr = Find(FieldName, DisplayNameType, Locale, &index);
  if (FAILED(hr)) return hr;
  if (index >= 0) get_Item(index, ppVal);
  return S_OK;
}

STDMETHODIMP CVDMFieldsInResultFields::get__NewEnum(IUnknown** ppUnk) {
  if (ppUnk == nullptr) return E_POINTER;
  *ppUnk = nullptr;
  CComPtr<IVDMFields> snapshot;
  // The source list's own enumerator would also give the unselected fields, so a shallow copy is
  // enumerated instead. Later additions to or removals from the source list do not reach that
  // copy.
  const HRESULT hr = Clone(VARIANT_FALSE, &snapshot);
  if (FAILED(hr)) return hr;
  return snapshot->get__NewEnum(ppUnk);
}

STDMETHODIMP CVDMFieldsInResultFields::Clone(VARIANT_BOOL DeepClone, IVDMFields** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  CComPtr<IVDMFields> list;
  HRESULT hr = ::CoCreateInstance(CLSID_Fields, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMFields,
                                  reinterpret_cast<void**>(&list));
  if (FAILED(hr)) return hr;
  // The local pointer owns the new list until the copy succeeds, so a failure frees the partly
  // filled list and the caller gets NULL.
  hr = CopyTo(list, DeepClone);
  if (FAILED(hr)) return hr;
  *ppVal = list.Detach();
  return S_OK;
}

// The selected fields are gathered before the target is emptied: the target may be the viewed
// list itself, which then keeps only them.
STDMETHODIMP CVDMFieldsInResultFields::CopyTo(IVDMFields* target, VARIANT_BOOL DeepCopy) {
  if (target == nullptr) return E_POINTER;
  // Compares COM identity, since two interface pointers to one object may differ. Copying the view
  // onto itself would otherwise empty the selection and add it again.
  if (AtlIsSameObject(GetControllingUnknown(), target)) return S_OK;
  return DMComBoundary([&]() -> HRESULT {
    std::vector<CComPtr<IVDMField>> fields;
    {
      // The iterator lives only in this block, so it is gone before the target, possibly the list
      // it walks, is changed.
      CSelectedFieldIterator walk(m_list, m_selection);
      CComPtr<IVDMField> field;
      LONG source = -1;
      while (walk.NextSelected(field, &source)) fields.push_back(field);
    }
    // From here on a failure leaves the target changed: its old fields may be gone and only part
    // of the new ones added.
    HRESULT hr = target->RemoveAll();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = target->EnsureCapacity(int_cast<LONG>(fields.size())))) return hr;
    for (const CComPtr<IVDMField>& field : fields) {
      CComPtr<IVDMField> added(field);
      if (DeepCopy != VARIANT_FALSE) {
        // Clone writes over the raw pointer, so the reference held must be given up first or it
        // would leak.
        added.Release();
        if (FAILED(hr = field->Clone(VARIANT_TRUE, &added))) return hr;
      }
      if (FAILED(hr = target->Add(added))) return hr;
    }
    return S_OK;
  });
}

// Equal when the other list holds as many fields as the view and, at each view index, a field
// equal to the selected one there (ObjectsEqual). An item the other list cannot hand out
// makes them unequal.
STDMETHODIMP CVDMFieldsInResultFields::Equals(IVDMFields* other, VARIANT_BOOL* pvbEquals) {
  if (other == nullptr || pvbEquals == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    *pvbEquals = VARIANT_FALSE;
    LONG mine = 0;
    LONG theirs = 0;
    HRESULT hr = get_Count(&mine);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = other->get_Count(&theirs))) return hr;
    // Without the count test, a longer list that merely begins with the view's fields would pass
    // the walk below.
    if (mine != theirs) return S_OK;
    CSelectedFieldIterator walk(m_list, m_selection);
    CComPtr<IVDMField> field;
    LONG source = -1;
    for (LONG view = 0; walk.NextSelected(field, &source); ++view) {
      CComPtr<IVDMField> counterpart;
      if (FAILED(other->get_Item(view, &counterpart))) return S_OK;
      if (!CloneableUtil::ObjectsEqual<IVDMField>(field, counterpart)) return S_OK;
    }
    *pvbEquals = VARIANT_TRUE;
    return S_OK;
  });
}

STDMETHODIMP CVDMFieldsInResultFields::get_ClassName(BSTR* pbsClassName) {
  if (pbsClassName == nullptr) return E_POINTER;
  *pbsClassName = nullptr;
  // The view reports the class name of the list it shows, not one of its own.
  if (!m_list) return E_NOTIMPL;
  return m_list->get_ClassName(pbsClassName);
}
