/*
 * Presents the names in a property bag as a list of strings, turning list calls into lookups and
 * changes on the bag's own map. Nothing is cached, so a position holds only until the bag next
 * changes, and calls by position walk the map from its start. Enumeration goes by name instead,
 * through a cursor that survives changes between steps. Clone and CopyTo carry the names alone
 * into another list, without the values.
 */
#include "vdmstringsinpropertybag.h"

#include <iterator>
#include <set>
#include <vector>

#include "fields/dmpropertybag.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmbstr_x.h"
#include "foundation/int_cast.h"
#include "foundation/liveenumvariant.h"
#include "foundation/sax_util.h"

namespace {

// Meant for use inside a DMComBoundary lambda, since it throws. S_FALSE passes as success.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw DMError::MakeComError(hr);
}

// Two names are the same when neither sorts before the other, the test an ordered map applies to
// its keys. "Total" and "TOTAL" are therefore one name.
bool SameName(const CComBSTR& a, const CComBSTR& b) {
  const CComBSTRCaseInsensitiveLess less;
  return !less(a, b) && !less(b, a);
}

// The cursor of the view's enumerator: it holds the bag and the last name it yielded, and each
// step looks up the first name after that one in the bag's map as it stands.
class KeyCursor {
 public:
  KeyCursor() = default;
  explicit KeyCursor(CDMPropertyBag* bag) : m_bag(bag), m_holder(bag->GetControllingUnknown()) {}

  HRESULT Next(VARIANT* item) {
    if (m_bag == nullptr) return S_FALSE;
    const CDMPropertyBag::Entries& entries = m_bag->GetEntries();
    // The search goes by name, so the last one need not be in the map any more. With a, b and c
    // held, if a is yielded and then a and b are removed, the next step gives c.
    const auto next = m_started ? entries.upper_bound(m_last) : entries.begin();
    if (next == entries.end()) return S_FALSE;
    CComBSTR name(next->first);
    CComBSTR yielded(name);
    item->vt = VT_BSTR;
    item->bstrVal = yielded.Detach();
    m_last.Attach(name.Detach());
    m_started = true;
    return S_OK;
  }

  void Reset() {
    m_started = false;
    m_last.Empty();
  }

 private:
  CDMPropertyBag* m_bag = nullptr;
  CComPtr<IUnknown> m_holder;  // keeps the bag alive
  CComBSTR m_last;
  // Tells a fresh cursor from one whose last name was itself empty, which m_last alone could not.
  bool m_started = false;
};

}  // namespace

HRESULT CVDMStringsInPropertyBag::Create(CDMPropertyBag* bag, CVDMStringsInPropertyBag** view,
                                         IVDMStrings** held) noexcept {
  *view = nullptr;
  *held = nullptr;
  CComObject<CVDMStringsInPropertyBag>* object = nullptr;
  HRESULT hr = CComObject<CVDMStringsInPropertyBag>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // CreateInstance returns an object with a reference count of zero, so this pointer takes the
  // first reference. *view carries none and is good only while a counted reference lives.
  CComPtr<IVDMStrings> counted(object);
  // Left uncounted because the bag owns the view; a reference back would be a cycle that keeps
  // both alive.
  object->m_bag = bag;
  *view = object;
  *held = counted.Detach();
  return S_OK;
}

STDMETHODIMP CVDMStringsInPropertyBag::get_Count(LONG* pVal) {
  if (m_bag == nullptr) return E_UNEXPECTED;
  return m_bag->get_Count(pVal);
}

STDMETHODIMP CVDMStringsInPropertyBag::get_Item(LONG Index, BSTR* pVal) {
  if (m_bag == nullptr) return E_UNEXPECTED;
  const CDMPropertyBag::Entries& entries = m_bag->GetEntries();
  // The sign is tested first, so the cast never sees a negative number. With three entries 0 to 2
  // pass and 3 is refused.
  if (Index < 0 || static_cast<size_t>(Index) >= entries.size()) return E_INVALIDARG;
  if (pVal == nullptr) return E_POINTER;
  const BSTR name = std::next(entries.begin(), Index)->first;
  *pVal = nullptr;
  if (name == nullptr) return S_OK;
  *pVal = SysAllocStringLen(name, SysStringLen(name));
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The entry takes the new name, keeping its value as held; a new name that differs from the
// old only in case leaves the entry as it is.
STDMETHODIMP CVDMStringsInPropertyBag::put_Item(LONG Index, BSTR newVal) {
  if (m_bag == nullptr) return E_UNEXPECTED;
  CDMPropertyBag::Entries& entries = m_bag->GetEntries();
  if (Index < 0 || static_cast<size_t>(Index) >= entries.size()) return E_INVALIDARG;
  if (newVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    const auto at = std::next(entries.begin(), Index);
    // The old name and the value are copied because the map changes below while these would still
    // point into it.
    const CComBSTR oldName(at->first);
    const CComBSTR newName(static_cast<LPCOLESTR>(newVal));
    if (SameName(oldName, newName)) return S_OK;
    const CComVariant value(at->second);
    // Storing comes first, so if it throws the old entry is still in place. The map is ordered by
    // name, so the entry may move and Index may then stand for another one.
    m_bag->StoreAsHeld(newName, value);
    return m_bag->Remove(oldName);
  });
}

STDMETHODIMP CVDMStringsInPropertyBag::get__NewEnum(IUnknown** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (m_bag == nullptr) return E_UNEXPECTED;
  return DMComBoundary([&]() -> HRESULT { return CDMLiveEnumVARIANT<KeyCursor>::Create(KeyCursor(m_bag), pVal); });
}

// A new name gets an empty text; a name the bag holds keeps its entry as it is.
STDMETHODIMP CVDMStringsInPropertyBag::Add(BSTR NewString) {
  if (m_bag == nullptr) return E_UNEXPECTED;
  return DMComBoundary([&]() -> HRESULT {
    VARIANT_BOOL held = VARIANT_FALSE;
    Check(m_bag->Contains(NewString, &held));
    if (held != VARIANT_FALSE) return S_OK;
    CComVariant empty(u"");
    return m_bag->put_Item(NewString, empty);
  });
}

STDMETHODIMP CVDMStringsInPropertyBag::Remove(LONG Index) {
  if (m_bag == nullptr) return E_UNEXPECTED;
  CComBSTR name;
  // The position becomes a name first, under get_Item's range check, as the bag removes by name.
  const HRESULT hr = get_Item(Index, &name);
  if (FAILED(hr)) return hr;
  return m_bag->Remove(name);
}

STDMETHODIMP CVDMStringsInPropertyBag::EnsureCapacity(LONG MaxCapacity) {
  if (m_bag == nullptr) return E_UNEXPECTED;
  return m_bag->EnsureCapacity(MaxCapacity);
}

STDMETHODIMP CVDMStringsInPropertyBag::FindIndexOf(BSTR String, LONG* pVal) {
  if (pVal == nullptr || String == nullptr) return E_POINTER;
  *pVal = -1;
  if (m_bag == nullptr) return E_UNEXPECTED;
  LONG index = 0;
  for (const auto& entry : m_bag->GetEntries()) {
    // Case counts here, unlike in put_Item and Equals. In a bag of Total and Year, Year gives 1
    // but year gives -1 with S_FALSE, which is a success code.
    if (DMBstr::IsEqual(entry.first, String, DMBstr::caseSensitive)) {
      *pVal = index;
      return S_OK;
    }
    ++index;
  }
  return S_FALSE;
}

STDMETHODIMP CVDMStringsInPropertyBag::RemoveAll() {
  if (m_bag == nullptr) return E_UNEXPECTED;
  return m_bag->RemoveAll();
}

STDMETHODIMP CVDMStringsInPropertyBag::Clone(VARIANT_BOOL DeepClone, IVDMStrings** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  if (m_bag == nullptr) return E_UNEXPECTED;
  CComPtr<IVDMStrings> list;
  HRESULT hr = ::CoCreateInstance(CLSID_Strings, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMStrings,
                                  reinterpret_cast<void**>(&list));
  if (FAILED(hr)) return hr;
  hr = CopyTo(list, DeepClone);
  if (FAILED(hr)) return hr;
  *ppVal = list.Detach();
  return S_OK;
}

STDMETHODIMP CVDMStringsInPropertyBag::CopyTo(IVDMStrings* Strings, VARIANT_BOOL /*DeepCopy*/) {
  if (Strings == nullptr) return E_POINTER;
  if (m_bag == nullptr) return E_UNEXPECTED;
  // Without this test a copy onto itself would empty the bag and add the names back with empty
  // texts, losing the values.
  if (AtlIsSameObject(GetControllingUnknown(), Strings)) return S_OK;
  return DMComBoundary([&]() -> HRESULT {
    // The names first: the target may be a view of a bag whose changes reach this one.
    std::vector<CComBSTR> names;
    for (const auto& entry : m_bag->GetEntries()) names.push_back(entry.first);
    Check(Strings->RemoveAll());
    Check(Strings->EnsureCapacity(int_cast<LONG>(names.size())));
    const CComBSTR empty(u"");
    for (const CComBSTR& name : names) Check(Strings->Add(name.m_str != nullptr ? name.m_str : empty.m_str));
    return S_OK;
  });
}

// Equal when the other holds as many strings as the bag holds names, each of them a name of
// the bag and each name of the bag among them (names compared without case).
STDMETHODIMP CVDMStringsInPropertyBag::Equals(IVDMStrings* Strings, VARIANT_BOOL* pvbEquals) {
  if (Strings == nullptr || pvbEquals == nullptr) return E_POINTER;
  if (m_bag == nullptr) return E_UNEXPECTED;
  return DMComBoundary([&]() -> HRESULT {
    *pvbEquals = VARIANT_FALSE;
    LONG count = 0;
    Check(Strings->get_Count(&count));
    const CDMPropertyBag::Entries& entries = m_bag->GetEntries();
    if (count < 0 || static_cast<size_t>(count) != entries.size()) return S_FALSE;
    // The set catches repeats. If the bag holds A and B and the other list A and a, the counts
    // match and each string is found, but the set has one name and B is missing from it.
    std::set<CComBSTR, CComBSTRCaseInsensitiveLess> theirs;
    for (LONG i = 0; i < count; ++i) {
      CComBSTR text;
      Check(Strings->get_Item(i, &text));
      if (entries.find(text) == entries.end()) return S_FALSE;
      theirs.insert(std::move(text));
    }
    for (const auto& entry : entries) {
      if (theirs.find(entry.first) == theirs.end()) return S_FALSE;
    }
    *pvbEquals = VARIANT_TRUE;
    return S_OK;
  });
}

STDMETHODIMP CVDMStringsInPropertyBag::get_ClassName(BSTR* pbsClassName) {
  if (pbsClassName == nullptr) return E_POINTER;
  *pbsClassName = nullptr;
  return E_NOTIMPL;
}
