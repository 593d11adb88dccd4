/*
 * Keeps an ordered list of BSTR texts in a vector and offers it to COM callers by 0-based
 * position. The public methods check their arguments first, and those that may allocate vector
 * storage run inside DMComBoundary, so that C++ exceptions do not cross the interface.
 * CopyOrCompare instead throws through Check when the other list fails. Enumeration goes through a
 * cursor that reads the live vector, so changes to the list show up in an enumerator already
 * handed out.
 */
#include "dmstrings.h"

#include <limits>
#include <new>
#include <utility>

#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/int_cast.h"
#include "foundation/liveenumvariant.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablevector.h"
#include "foundation/dmproperty.h"

namespace {

constexpr LPCOLESTR kItemElement = u"Name";
// EnsureCapacity refuses a request of this many items or more.
constexpr LONG kCapacityLimit = LONG{1} << 30;

// Raises a failure of a call on another object with the error information it left.
void Check(HRESULT hr) {
  // Throws instead of returning, so CopyOrCompare can chain calls without testing each result;
  // whoever calls it has to be ready for the exception.
  if (FAILED(hr)) throw DMError::MakeComError(hr);
}

}  // namespace

// The cursor of the list's enumerator: it walks the list's own items by position and never
// reads past the end the list has at the moment of each step.
class CDMStringsCursor {
 public:
  CDMStringsCursor() = default;
  CDMStringsCursor(CDMStrings* list, IUnknown* holder) : m_list(list), m_holder(holder) {}

  HRESULT Next(VARIANT* item) {
    // The size is read again at each step, so a list that shrinks simply ends the walk. The
    // position does not follow its item: with m_next at 2, Remove(0) moves the old item 2 to place
    // 1, and the next step returns the old item 3.
    if (m_list == nullptr || m_next >= m_list->m_items.size()) return S_FALSE;
    const BSTR text = m_list->m_items[m_next].m_str;
    BSTR copy = nullptr;
    if (text != nullptr) {
      copy = SysAllocStringLen(text, SysStringLen(text));
      // Returning before m_next moves means that a later call tries the same item again.
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    item->vt = VT_BSTR;
    item->bstrVal = copy;
    ++m_next;
    return S_OK;
  }

  void Reset() { m_next = 0; }

 private:
  CDMStrings* m_list = nullptr;
  CComPtr<IUnknown> m_holder;  // keeps the list alive
  size_t m_next = 0;
};

bool CDMStrings::TextsEqual(BSTR a, BSTR b) noexcept {
  // VarBstrCmp reports its outcome as an HRESULT in which 0, the value of S_OK, means "less than"
  // and VARCMP_EQ is 1. Testing for success or for S_OK would therefore give wrong answers.
  return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
}

HRESULT CDMStrings::CopyOrCompare(IVDMStrings* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  // Anything but S_OK ends the call here, with the result already settled.
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    LONG count = 0;
    Check(other->get_Count(&count));
    if (count < 0 || static_cast<size_t>(count) != m_items.size()) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    // IsIndex is tested again on each pass because the calls on the other list run code outside
    // this class, which might shorten m_items meanwhile.
    for (LONG i = 0; i < count && IsIndex(i); ++i) {
      CComBSTR theirs;
      Check(other->get_Item(i, &theirs));
      if (!TextsEqual(m_items[static_cast<size_t>(i)], theirs)) {
        *equal = VARIANT_FALSE;
        return S_OK;
      }
    }
    return S_OK;
  }

  // A list of this class takes a NULL item as an empty text made NULL in its place; another
  // implementation gets the empty text.
  const bool sameClass = static_cast<bool>(DMImplementation<CDMStrings>(other));
  const CComBSTR empty(u"");

  Check(other->RemoveAll());
  const LONG count = int_cast<LONG>(m_items.size());
  Check(other->EnsureCapacity(count));
  for (LONG i = 0; i < count && IsIndex(i); ++i) {
    const BSTR text = m_items[static_cast<size_t>(i)];
    if (text != nullptr) {
      Check(other->Add(text));
    } else {
      Check(other->Add(empty));
      // Add refuses NULL, so the empty text just appended holds the place and is then replaced at
      // index i. The index fits because RemoveAll emptied the target and each earlier pass added
      // one item.
      if (sameClass) Check(other->put_Item(i, nullptr));
    }
  }
  return S_OK;
}

HRESULT CDMStrings::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  CXmlSerializableBSTRVector container(m_items);
  if (load) {
    _xml_util::ReadContainer(element, nullptr, kItemElement, container, context);
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    _xml_util::WriteContainer(element, nullptr, kItemElement, container, context);
  }
  return S_OK;
}

HRESULT CDMStrings::InsertAt(LONG index, BSTR text) noexcept {
  if (text == nullptr) return E_POINTER;
  if (!IsIndex(index)) return E_INVALIDARG;
  return DMComBoundary([&]() -> HRESULT {
    // The index has been checked to be below the size, so begin() + index is a valid position and
    // the items from there on move up by one.
    m_items.emplace(m_items.begin() + index, static_cast<LPCOLESTR>(text));
    return S_OK;
  });
}

STDMETHODIMP CDMStrings::get_Count(LONG* pVal) {
  return DMGetCount(m_items, pVal);
}

STDMETHODIMP CDMStrings::get_Item(LONG Index, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!IsIndex(Index)) return DISP_E_BADINDEX;
  const BSTR text = m_items[static_cast<size_t>(Index)];
  *pVal = nullptr;
  if (text == nullptr) return S_OK;
  *pVal = SysAllocStringLen(text, SysStringLen(text));
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDMStrings::put_Item(LONG Index, BSTR newVal) {
  if (!IsIndex(Index)) return DISP_E_BADINDEX;
  return DMComBoundary([&]() -> HRESULT {
    // A NULL newVal is accepted here, unlike in Add, and makes the item NULL.
    m_items[static_cast<size_t>(Index)] = CComBSTR(static_cast<LPCOLESTR>(newVal));
    return S_OK;
  });
}

STDMETHODIMP CDMStrings::get__NewEnum(IUnknown** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    // The cursor holds a reference to the controlling unknown, so an enumerator keeps the list
    // alive, and its outer object too when the list is aggregated.
    return CDMLiveEnumVARIANT<CDMStringsCursor>::Create(CDMStringsCursor(this, GetControllingUnknown()), pVal);
  });
}

STDMETHODIMP CDMStrings::Add(BSTR NewString) {
  if (NewString == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    // Positions and counts are passed as LONG, so the list must not outgrow that type; the
    // boundary turns the exception into a failure code.
    if (m_items.size() >= static_cast<size_t>(std::numeric_limits<LONG>::max())) throw std::bad_alloc();
    m_items.emplace_back(static_cast<LPCOLESTR>(NewString));
    return S_OK;
  });
}

STDMETHODIMP CDMStrings::Remove(LONG Index) {
  if (!IsIndex(Index)) return DISP_E_BADINDEX;
  // The text is moved out before the slot is erased and is freed only on return, when the list is
  // consistent again.
  CComBSTR old(std::move(m_items[static_cast<size_t>(Index)]));
  m_items.erase(m_items.begin() + Index);
  return S_OK;
}

STDMETHODIMP CDMStrings::EnsureCapacity(LONG MaxCapacity) {
  if (MaxCapacity < 0) return E_INVALIDARG;
  if (MaxCapacity == 0) return S_OK;
  // Refusing here keeps a huge request from reaching reserve. CopyOrCompare passes its item count
  // through this method, so the limit applies to copies as well.
  if (MaxCapacity >= kCapacityLimit) return E_OUTOFMEMORY;
  return DMComBoundary([&]() -> HRESULT {
    m_items.reserve(static_cast<size_t>(MaxCapacity));
    return S_OK;
  });
}

STDMETHODIMP CDMStrings::FindIndexOf(BSTR String, LONG* pVal) {
  if (String == nullptr || pVal == nullptr) return E_POINTER;
  *pVal = -1;
  const size_t count = m_items.size();
  for (size_t i = 0; i < count; ++i) {
    // The first match wins, and -1 stays when there is none. Because NULL equals an empty text,
    // searching for "" also finds a NULL item.
    if (TextsEqual(m_items[i], String)) {
      *pVal = static_cast<LONG>(i);
      break;
    }
  }
  return S_OK;
}

STDMETHODIMP CDMStrings::RemoveAll() {
  std::vector<CComBSTR> old;
  // Swapping empties the list at once; the texts and the storage are freed when old goes out of
  // scope.
  old.swap(m_items);
  return S_OK;
}
