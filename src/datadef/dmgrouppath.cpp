/*
 * Keeps an ordered list of VARIANT items and turns it into one line of text and back, which is
 * also what DOM storage uses. FromString and a copy into another path both add items through Add,
 * so the list owns its own copy of each. The type of an item decides its treatment: strings get a
 * leading "/" and can be split into qualifier and value, other types are written as plain text.
 * FromString clears items and flag before parsing, so nothing of the earlier path survives.
 */
#include "dmgrouppath.h"

#include <string_view>
#include <utility>

#include "foundation/dmboundary.h"
#include "foundation/dmbstrbuffer_x.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/int_cast.h"
#include "foundation/persistdom.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"
#include "foundation/dmproperty.h"

namespace {

constexpr LPCOLESTR kPathElement = u"Path";
constexpr std::u16string_view kByValuePrefix = u"byval:";
// The prefix and the character after it, which ToString always writes as "/".
constexpr size_t kByValueSkip = kByValuePrefix.size() + 1;
// Used for both writing and reading numbers, so the text does not depend on the user's regional
// settings.
constexpr LCID kNeutralLocale = 0;

std::u16string_view TextOf(BSTR text) noexcept {
  // The view borrows the string's memory and must not outlive it. A NULL BSTR is a valid empty
  // string.
  return text != nullptr ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// out = a VT_BSTR of part of a string item; an empty part is a NULL string.
HRESULT PutPart(std::u16string_view part, VARIANT* out) noexcept {
  BSTR text = nullptr;
  if (!part.empty()) {
    text = SysAllocStringLen(part.data(), static_cast<UINT>(part.size()));
    if (text == nullptr) return E_OUTOFMEMORY;
  }
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

}  // namespace

HRESULT CDMGroupPath::CheckIndex(LONG index) const noexcept {
  return index >= 0 && static_cast<size_t>(index) < m_items.size() ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CDMGroupPath::get_Count(LONG* pVal) {
  return DMGetCount(m_items, pVal);
}

STDMETHODIMP CDMGroupPath::get_Item(LONG Index, VARIANT* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (FAILED(CheckIndex(Index))) return E_INVALIDARG;
  // VariantCopy clears its target first; on an uninitialised out parameter it could free a stray
  // pointer.
  VariantInit(pVal);
  return VariantCopy(pVal, &m_items[static_cast<size_t>(Index)]);
}

STDMETHODIMP CDMGroupPath::Add(VARIANT Item) {
  return DMComBoundary([&]() -> HRESULT {
    CComVariant copy;
    const HRESULT hr = copy.Copy(&Item);
    if (FAILED(hr)) return hr;
    // Growing the list can throw, and no exception may leave a COM method, hence the DMComBoundary
    // around it.
    m_items.push_back(std::move(copy));
    return S_OK;
  });
}

STDMETHODIMP CDMGroupPath::ToString(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    DMBstrBuffer text;
    const size_t count = m_items.size();
    for (size_t i = 0; i < count; ++i) {
      const VARIANT& item = m_items[i];
      if (item.vt == VT_BSTR) {
        // The flag reaches the text only here: with ByValue set, the integers 0 and 3 still give
        // "0-3", which reads back with ByValue off.
        if (i == 0 && m_byValue == VARIANT_TRUE) {
          text.Append(kByValuePrefix.data(), static_cast<UINT>(kByValuePrefix.size()));
        }
        text.Append(u'/');
        text.Append(item.bstrVal, SysStringLen(item.bstrVal));
      } else {
        // An item without a neutral text (VT_EMPTY, VT_NULL) contributes nothing but its "-".
        CComBSTR neutral;
        if (SUCCEEDED(VariantUtil::FormatVariant(&item, &neutral, kNeutralLocale))) {
          text.Append(neutral.m_str, neutral.Length());
        }
        // The "-" belongs to the item before it, whatever follows: 3 and then the string "A" give
        // "3-/A".
        if (i + 1 < count) text.Append(u'-');
      }
    }
    // No text gives a NULL string with S_OK, which FromString takes as the empty path.
    if (text.Length() == 0) return S_OK;
    return text.CopyTo(pVal);
  });
}

STDMETHODIMP CDMGroupPath::FromString(BSTR Path) {
  return DMComBoundary([&]() -> HRESULT {
    RemoveAll();
    m_byValue = VARIANT_FALSE;
    std::u16string_view rest = TextOf(Path);
    if (rest.empty()) return S_OK;

    // Without a prefix only "-" splits, so "A/B" is read as one item.
    OLECHAR separator = u'-';
    bool malformed = false;
    if (rest.starts_with(kByValuePrefix)) {
      m_byValue = VARIANT_TRUE;
      separator = u'/';
      if (rest.size() < kByValueSkip) {
        malformed = true;  // "byval:" alone: the skipped character does not exist
      } else {
        rest.remove_prefix(kByValueSkip);
      }
    } else if (rest.front() == u'/') {
      separator = u'/';
      rest.remove_prefix(1);
    }

    while (!malformed) {
      // Happens only in the first round, when the prefix was the whole text ("/" or "byval:/"): a
      // separator at the very end is refused below, so later rounds have text left.
      if (rest.empty()) {
        malformed = true;
        break;
      }
      // A separator before the first "]" does not split, wherever the "[" stands.
      size_t from = 0;
      if (rest.find(u'[') != std::u16string_view::npos) {
        from = rest.find(u']');
        if (from == std::u16string_view::npos) {
          malformed = true;
          break;
        }
      }
      // For "Region[North]/City[Oslo]" the first "]" is at 12 and the "/" is found at 13, giving
      // the item "Region[North]". The next round finds no separator and takes "City[Oslo]" as the
      // last item.
      const size_t at = rest.find(separator, from);
      // Either case would make an empty item: "/A//B" fails in its second round, where "/B" is
      // left, and "/A/" in its first.
      if (at == 0 || (at != std::u16string_view::npos && at == rest.size() - 1)) {
        malformed = true;
        break;
      }
      // When at is npos, substr takes all that is left.
      const std::u16string_view itemText = rest.substr(0, at);
      CComBSTR text(static_cast<int>(itemText.size()), itemText.data());
      if (!text) return E_OUTOFMEMORY;
      CComVariant item;
      // Numbers are tried in the "-" form only, so the "12" of "/12" stays a string.
      if (separator == u'-') {
        CComVariant number;
        if (SUCCEEDED(VariantUtil::StringToFieldValue(VT_I4, text, &number, kNeutralLocale)) && number.vt == VT_I4) {
          item = std::move(number);
        }
      }
      if (item.vt == VT_EMPTY) item = text;
      // Through the interface, as any client would add it; a failure keeps what was added.
      const HRESULT hr = static_cast<IVDMGroupPath*>(this)->Add(item);
      if (FAILED(hr)) return hr;
      if (at == std::u16string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
    if (!malformed) return S_OK;
    // Items read before the bad spot are already in the list, such as the "A" of "/A//B".
    RemoveAll();
    DM_THROW_ERROR(E_INVALIDARG, u"The text is not a group path.");
  });
}

STDMETHODIMP CDMGroupPath::Remove(LONG Index) {
  if (FAILED(CheckIndex(Index))) return E_INVALIDARG;
  // Taken out first and cleared after, so that releasing an object item never sees a
  // half-changed list.
  CComVariant old(std::move(m_items[static_cast<size_t>(Index)]));
  m_items.erase(m_items.begin() + Index);
  return S_OK;
}

STDMETHODIMP CDMGroupPath::RemoveAll() {
  std::vector<CComVariant> old;
  // The items are released when old goes out of scope, after the list is empty, so an object that
  // calls back on release finds a consistent path. The reserved capacity goes with them, so
  // EnsureCapacity has to come after this call.
  old.swap(m_items);
  return S_OK;
}

STDMETHODIMP CDMGroupPath::EnsureCapacity(LONG MaxCapacity) {
  if (MaxCapacity < 0) return E_INVALIDARG;
  if (MaxCapacity == 0) return S_OK;
  if (MaxCapacity >= kDMCollectionCapacityLimit) return E_OUTOFMEMORY;
  return DMComBoundary([&]() -> HRESULT {
    m_items.reserve(static_cast<size_t>(MaxCapacity));
    return S_OK;
  });
}

STDMETHODIMP CDMGroupPath::GetQualifierItem(LONG Index, VARIANT* pVal) {
  if (pVal == nullptr) return E_POINTER;
  CComVariant item;
  const HRESULT hr = get_Item(Index, &item);
  if (FAILED(hr)) return hr;
  // Written only once get_Item has succeeded; a bad index leaves the caller's VARIANT untouched.
  VariantInit(pVal);
  if (item.vt != VT_BSTR) return S_OK;
  const std::u16string_view text = TextOf(item.bstrVal);
  const size_t open = text.find(u'[');
  // Detach hands over the copy already made, without duplicating the string again.
  if (open == std::u16string_view::npos) return item.Detach(pVal);
  return PutPart(text.substr(0, open), pVal);
}

STDMETHODIMP CDMGroupPath::GetValueItem(LONG Index, VARIANT* pVal) {
  if (pVal == nullptr) return E_POINTER;
  CComVariant item;
  const HRESULT hr = get_Item(Index, &item);
  if (FAILED(hr)) return hr;
  VariantInit(pVal);
  if (item.vt != VT_BSTR) return item.Detach(pVal);
  const std::u16string_view text = TextOf(item.bstrVal);
  const size_t open = text.find(u'[');
  if (open == std::u16string_view::npos) return item.Detach(pVal);
  const size_t close = text.find(u']');
  // "Region[North" still has the qualifier "Region", but its value is refused.
  if (close == std::u16string_view::npos) return E_INVALIDARG;
  // A "]" before the "[" leaves nothing between them.
  if (close <= open) return PutPart({}, pVal);
  // "Region[North]" has open at 6 and close at 12, so 5 characters from 7 on: "North".
  return PutPart(text.substr(open + 1, close - open - 1), pVal);
}

STDMETHODIMP CDMGroupPath::put_ByValue(VARIANT_BOOL newVal) {
  // A client may pass 1 for true; ToString and CopyOrCompare test for the exact value, so it is
  // normalised here.
  m_byValue = newVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMGroupPath::get_ByValue(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_byValue;
  return S_OK;
}

HRESULT CDMGroupPath::CopyOrCompare(IVDMGroupPath* other, BOOL /*deep*/, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  const LONG count = int_cast<LONG>(m_items.size());

  // Starts from FALSE, so each early S_OK below means a difference; only passing the last test
  // gives TRUE.
  if (mode == kCompare) {
    *equal = VARIANT_FALSE;
    LONG theirs = 0;
    hr = other->get_Count(&theirs);
    if (FAILED(hr)) return hr;
    if (theirs != count) return S_OK;
    for (LONG i = 0; i < count; ++i) {
      CComVariant item;
      hr = other->get_Item(i, &item);
      if (FAILED(hr)) return hr;
      if (!VariantUtil::AreEqual(m_items[static_cast<size_t>(i)], item)) return S_OK;
    }
    VARIANT_BOOL flag = VARIANT_FALSE;
    hr = other->get_ByValue(&flag);
    if (FAILED(hr)) return hr;
    if (flag == m_byValue) *equal = VARIANT_TRUE;
    return S_OK;
  }

  // Items are VARIANT copies in either depth: strings are duplicated, objects shared.
  hr = other->RemoveAll();
  if (FAILED(hr)) return hr;
  if (count > 0) {
    hr = other->EnsureCapacity(count);
    if (FAILED(hr)) return hr;
    // The size is tested again each round because Add runs on another object, and this list would
    // be indexed past its end if that call led back and shortened it.
    for (LONG i = 0; i < count && static_cast<size_t>(i) < m_items.size(); ++i) {
      hr = other->Add(m_items[static_cast<size_t>(i)]);
      if (FAILED(hr)) return hr;
    }
  }
  // Needed for an empty path too, since RemoveAll does not reset the target's flag.
  other->put_ByValue(m_byValue);
  return hr;
}

HRESULT CDMGroupPath::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  if (load) {
    // If this stays NULL, FromString still clears the earlier items and flag.
    CComBSTR text;
    _xml_util::ReadString(element, kPathElement, &text);
    // A text that does not read leaves the path empty; the load still succeeds.
    FromString(text);
    return S_OK;
  }
  CComBSTR text;
  // The text also carries the item type: the string "12" is saved as "/12", the integer 12 as
  // "12".
  ToString(&text);
  _xml_util::WriteString(element, kPathElement, text, context);
  return S_OK;
}
