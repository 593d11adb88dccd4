/*
 * Keeps values under names in a map, one VARIANT per name, and offers them through typed
 * properties, a text form, XML and the COM property bag calls Read and Write. Public writes run
 * through put_Item, which reduces the value to a supported by-value type before StoreAsHeld copies
 * it into the map. Reads go through Find, and a name that is not there gives S_FALSE and not an
 * error. Values may be objects whose release runs foreign code, so replaced or removed values are
 * released only after the map is consistent again. A list view of the names is made on demand and
 * cut loose when the bag dies.
 */
#include "dmpropertybag.h"

#include <string>
#include <utility>
#include <vector>

#include "fields/vdmstringsinpropertybag.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmbstrbuffer_x.h"
#include "foundation/int_cast.h"
#include "foundation/persistdom.h"
#include "foundation/tokeniterator.h"
#include "foundation/variantutil_x.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablemap.h"
#include "foundation/dmproperty.h"

namespace {

// The element names of one entry in the XML form; changing one makes bags saved earlier unreadable
// under that name.
constexpr LPCOLESTR kItemElement = u"Property";
constexpr LPCOLESTR kNameElement = u"Name";
constexpr LPCOLESTR kValueElement = u"Value";
// ToString and FromString share these three, so that what one writes the other can split again.
constexpr OLECHAR kSeparator[] = u",";
constexpr OLECHAR kQuote[] = u"\"";
constexpr OLECHAR kEscapedQuote[] = u"\"\"";

// Raises a failure of a call on another object with the error information it left.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw DMError::MakeComError(hr);
}

// Matches plain types only: with VT_BYREF or VT_ARRAY added the number differs and the answer is
// no. VT_NULL, VT_ERROR and the 64-bit integers are not kept either.
bool IsKeptType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2:
    case VT_UI4:
      return true;
    default:
      return false;
  }
}

// The value a caller puts, as the bag keeps it: a by-value view that shares the caller's
// strings and objects (the put copies it). A type the bag does not keep raises E_INVALIDARG.
VARIANT NormalizePropertyValue(const VARIANT& given) {
  const VARIANT* value = &given;
  // Unwraps one level, as script callers often pass a reference to a VARIANT. The inner value may
  // itself be a reference to a plain type, which is handled below; a second reference to a VARIANT
  // is refused.
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    if (value->pvarVal == nullptr) DM_THROW_ERROR(E_INVALIDARG, u"The reference to a value is NULL.");
    value = value->pvarVal;
  }
  if (IsKeptType(value->vt)) return *value;
  const VARTYPE plain = static_cast<VARTYPE>(value->vt & ~VT_BYREF);
  // Splits the reference flag from the type: 0x4003 gives 3, a reference to a VT_I4. An array
  // reference such as 0x6003 leaves 0x2003, which is not kept. VT_EMPTY is ruled out because there
  // is nothing to read behind it.
  if ((value->vt & VT_BYREF) != 0 && plain != VT_EMPTY && plain != VT_VARIANT && IsKeptType(plain)) {
    if (value->byref == nullptr) DM_THROW_ERROR(E_INVALIDARG, u"The reference to a value is NULL.");
    VARIANT out;
    VariantInit(&out);
    out.vt = plain;
    switch (plain) {
      case VT_I1: out.cVal = *value->pcVal; break;
      case VT_UI1: out.bVal = *value->pbVal; break;
      case VT_I2: out.iVal = *value->piVal; break;
      case VT_UI2: out.uiVal = *value->puiVal; break;
      case VT_I4: out.lVal = *value->plVal; break;
      case VT_UI4: out.ulVal = *value->pulVal; break;
      case VT_R4: out.fltVal = *value->pfltVal; break;
      case VT_R8: out.dblVal = *value->pdblVal; break;
      case VT_CY: out.cyVal = *value->pcyVal; break;
      case VT_DATE: out.date = *value->pdate; break;
      case VT_BOOL: out.boolVal = *value->pboolVal; break;
      case VT_BSTR: out.bstrVal = *value->pbstrVal; break;
      case VT_UNKNOWN: out.punkVal = *value->ppunkVal; break;
      case VT_DISPATCH: out.pdispVal = *value->ppdispVal; break;
      // A DECIMAL covers the whole VARIANT including vt, so copying it overwrites the type; vt has
      // to be set after the copy.
      case VT_DECIMAL:
        out = VARIANT{};
        out.decVal = *value->pdecVal;
        out.vt = VT_DECIMAL;
        break;
      default: break;
    }
    // Still borrows the caller's string or object, so this result must not be cleared.
    return out;
  }
  DM_THROW_ERROR(E_INVALIDARG, u"A property bag cannot hold a value of this type.");
}

// Exchanges the raw bytes, with no allocation and no reference counting. Each value still has
// exactly one owner afterwards, so nothing leaks and nothing is freed twice.
void SwapValues(VARIANT& a, VARIANT& b) noexcept {
  const VARIANT held = a;
  a = b;
  b = held;
}

// Both types can be read through punkVal afterwards, since the pointers share one place in the
// union and IDispatch derives from IUnknown.
bool IsObject(const VARIANT& value) { return value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH; }

// Values compared as VariantUtil::AreEqual compares them, except that a failing Equals of two
// objects is raised rather than read as "different".
bool ValuesEqual(const VARIANT& a, const VARIANT& b) {
  if (IsObject(a) && IsObject(b)) {
    // The same object is equal to itself without a call to Equals. Two different objects can be
    // equal only if both answer IVDMObject.
    if (CloneableUtil::IsSameObject(a.punkVal, b.punkVal)) return true;
    CComPtr<IVDMObject> mine;
    CComPtr<IVDMObject> theirs;
    if (a.punkVal != nullptr) a.punkVal->QueryInterface(IID_IVDMObject, reinterpret_cast<void**>(&mine));
    if (b.punkVal != nullptr) b.punkVal->QueryInterface(IID_IVDMObject, reinterpret_cast<void**>(&theirs));
    if (!mine || !theirs) return false;
    VARIANT_BOOL equal = VARIANT_FALSE;
    Check(mine->Equals(b.punkVal, &equal));
    return equal != VARIANT_FALSE;
  }
  // Also reached when only one side is an object.
  return VariantUtil::AreEqual(a, b);
}

// A typed put: the value as a VARIANT of that type under the name (put_Item copies it).
template <class V>
HRESULT PutTyped(CDMPropertyBag* bag, BSTR id, VARTYPE vt, V VARIANT::*field, V newVal) {
  // A NULL name is refused here, before put_Item is called.
  if (id == nullptr) return E_POINTER;
  VARIANT value;
  value.vt = vt;
  // The member pointer selects the union field that fits vt: a LONG of 5 sets VT_I4 and lVal. The
  // VARIANT only borrows an object pointer, hence no clearing.
  value.*field = newVal;
  return bag->put_Item(id, value);
}

// A typed get: the value under the name converted by read; any result of get_Item but S_OK is
// handed back as it is.
template <class V>
HRESULT GetTyped(CDMPropertyBag* bag, BSTR id, V* pVal, HRESULT (*read)(const VARIANT&, V*)) {
  if (id == nullptr || pVal == nullptr) return E_POINTER;
  CComVariant value;
  const HRESULT hr = bag->get_Item(id, &value);
  // For an unknown name this passes on S_FALSE and leaves *pVal unwritten, so a caller can preset
  // a default but must compare with S_OK and not just test for success.
  if (hr != S_OK) return hr;
  return read(value, pVal);
}

}  // namespace

void CDMPropertyBag::FinalRelease() noexcept {
  // A caller may still hold the name list after the bag is gone, so the view is told to let go of
  // the bag. This has to precede the release, which may destroy the view the raw pointer refers
  // to.
  if (m_keyViewImpl != nullptr) m_keyViewImpl->Detach();
  m_keyViewImpl = nullptr;
  m_keyView.Release();
  CDMObjectRoot<CDMPropertyBag>::FinalRelease();
}

// Returns a pointer into the map, good only until that entry is changed or removed. The key is
// copied as zero-terminated text, so characters after an embedded zero do not count; storing and
// removing build their keys the same way.
const CComVariant* CDMPropertyBag::Find(BSTR name) const {
  const CComBSTR key(static_cast<LPCOLESTR>(name));
  const auto found = m_entries.find(key);
  return found != m_entries.end() ? &found->second : nullptr;
}

// Copies the names, so the result stays valid while the bag changes.
std::vector<CComBSTR> CDMPropertyBag::CopyNames() const {
  std::vector<CComBSTR> names;
  names.reserve(m_entries.size());
  for (const auto& entry : m_entries) names.push_back(entry.first);
  return names;
}

// Stores without checking the type; callers pass a value that is already normalized or comes from
// another bag.
void CDMPropertyBag::StoreAsHeld(BSTR name, const VARIANT& value) {
  CComBSTR key(static_cast<LPCOLESTR>(name));
  const auto found = m_entries.find(key);
  if (found != m_entries.end()) {
    CComVariant copy(value);
    // After the swap copy holds the old value, which is released on return, when the entry already
    // has the new one. Code run by that release sees a finished map.
    SwapValues(found->second, copy);
    return;
  }
  m_entries.emplace(std::move(key), CComVariant(value));
}

HRESULT CDMPropertyBag::CopyOrCompare(IVDMPropertyBag* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  // Anything but S_OK settles the call before the entries are looked at.
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;
  if (mode == kCompare) {
    if (!CompareWith(other)) *equal = VARIANT_FALSE;
    return S_OK;
  }
  CopyInto(other, deep);
  return S_OK;
}

bool CDMPropertyBag::CompareWith(IVDMPropertyBag* other) {
  LONG count = 0;
  if (FAILED(other->get_Count(&count))) count = 0;
  // With equal counts it is enough to look up the names of this bag in the other: if all three of
  // three are found there, the other has no room for a fourth.
  if (count < 0 || static_cast<size_t>(count) != m_entries.size()) return false;
  for (const auto& [name, value] : m_entries) {
    CComVariant theirs;
    const HRESULT hr = other->get_Item(name, &theirs);
    if (hr != S_OK) return false;  // a failing read, or a name the other lacks
    // The other bag may hand out as VT_DISPATCH what is held here as VT_UNKNOWN; ValuesEqual
    // treats both as objects, so this makes no difference.
    if (!ValuesEqual(value, theirs)) return false;
  }
  return true;
}

void CDMPropertyBag::CopyInto(IVDMPropertyBag* other, BOOL deep) {
  // Set when the other bag is of this class; entries then go straight into its map. A different
  // implementation gets them through put_Item.
  DMImplementation<CDMPropertyBag> target(other);
  // The target ends up with the entries of this bag only; a failure further on leaves it partly
  // filled.
  Check(other->RemoveAll());
  for (const auto& [name, value] : m_entries) {
    CComVariant copy;
    if (deep && IsObject(value) && value.punkVal != nullptr) {
      CComPtr<IVDMObject> object;
      // Only objects that answer IVDMObject can be cloned. Others are shared with the target even
      // in a deep copy.
      if (SUCCEEDED(value.punkVal->QueryInterface(IID_IVDMObject, reinterpret_cast<void**>(&object))) && object) {
        CComPtr<IVDMObject> clone;
        Check(object->Clone(VARIANT_TRUE, &clone));
        // The clone is held as VT_UNKNOWN even if the source was VT_DISPATCH; get_Item asks for
        // IDispatch again when it is read. The pointer is set to NULL first so that copy can be
        // destroyed properly if the query fails.
        copy.vt = VT_UNKNOWN;
        copy.punkVal = nullptr;
        if (clone) Check(clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&copy.punkVal)));
      } else {
        copy = value;
      }
    } else {
      copy = value;
    }
    if (target) {
      target->StoreAsHeld(name, copy);
    } else {
      Check(other->put_Item(name, copy));
    }
  }
}

HRESULT CDMPropertyBag::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  // An adapter over the live map, so reading fills m_entries directly and does not pass put_Item.
  CXmlSerializableMap<Entries> container(m_entries, kNameElement, kValueElement);
  if (load) {
    _xml_util::ReadContainer(element, nullptr, kItemElement, container, context);
  } else {
    _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
    _xml_util::WriteContainer(element, nullptr, kItemElement, container, context);
  }
  return S_OK;
}

STDMETHODIMP CDMPropertyBag::StartElement(LPCOLESTR path, ITVSAXAttributes* pAttributes, LONG* pCode) {
  // An empty path stands for the element of the bag itself. A name left over from earlier input is
  // dropped so that it cannot be paired with a value of the new one.
  if (pCode != nullptr && (path == nullptr || *path == 0)) m_pendingName.Empty();
  return ITVSAXEventHandlerImpl<CDMPropertyBag>::StartElement(path, pAttributes, pCode);
}

STDMETHODIMP CDMPropertyBag::get_Count(LONG* pVal) {
  return DMGetCount(m_entries, pVal);
}

// The caller's VARIANT must be initialized, because it is cleared before it is filled. For an
// unknown name it is left untouched and S_FALSE is returned.
STDMETHODIMP CDMPropertyBag::get_Item(BSTR PropertyID, VARIANT* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    const CComVariant* value = Find(PropertyID);
    if (value == nullptr) return S_FALSE;
    // Automation clients need IDispatch, so an object held as VT_UNKNOWN is handed out as
    // VT_DISPATCH when it supports that. The reference from QueryInterface passes to the caller;
    // other objects fall through to the plain copy.
    if (value->vt == VT_UNKNOWN && value->punkVal != nullptr) {
      IDispatch* dispatch = nullptr;
      if (SUCCEEDED(value->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) &&
          dispatch != nullptr) {
        VariantClear(pVal);
        pVal->vt = VT_DISPATCH;
        pVal->pdispVal = dispatch;
        return S_OK;
      }
    }
    VariantClear(pVal);
    Check(VariantCopy(pVal, value));
    return S_OK;
  });
}

STDMETHODIMP CDMPropertyBag::put_Item(BSTR PropertyID, VARIANT newVal) {
  return DMComBoundary([&]() -> HRESULT {
    // An unsupported type raises before the map is touched, so the old value survives.
    StoreAsHeld(PropertyID, NormalizePropertyValue(newVal));
    return S_OK;
  });
}

// Replaces the value of an existing name; a duplicate is no error.
STDMETHODIMP CDMPropertyBag::Add(BSTR PropertyID, VARIANT vVal) { return put_Item(PropertyID, vVal); }

STDMETHODIMP CDMPropertyBag::Remove(BSTR PropertyID) {
  return DMComBoundary([&]() -> HRESULT {
    const auto found = m_entries.find(CComBSTR(static_cast<LPCOLESTR>(PropertyID)));
    // Removing an unknown name counts as success.
    if (found == m_entries.end()) return S_OK;
    // Taken out first, released after: code run by the release never sees a half-changed map.
    CComVariant old;
    SwapValues(old, found->second);
    m_entries.erase(found);
    return S_OK;
  });
}

STDMETHODIMP CDMPropertyBag::RemoveAll() {
  Entries old;
  // The map is already empty when old releases the values on return, so an object that calls back
  // finds an empty bag.
  old.swap(m_entries);
  return S_OK;
}

// The map needs no space set aside, so only a negative number is refused.
STDMETHODIMP CDMPropertyBag::EnsureCapacity(LONG MaxCapacity) { return MaxCapacity < 0 ? E_INVALIDARG : S_OK; }

STDMETHODIMP CDMPropertyBag::Contains(BSTR PropertyID, VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  // Any exception becomes a plain E_FAIL here, without going through the shared boundary.
  try {
    *pVal = Find(PropertyID) != nullptr ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// Writes name=value pairs joined by commas, in map order. An object or a NULL string leaves
// nothing after the equals sign, while an empty text is still passed to the quoting.
STDMETHODIMP CDMPropertyBag::ToString(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    TokenIterator quoting;
    quoting.m_quote = kQuote;
    quoting.m_escapedQuote = kEscapedQuote;
    DMBstrBuffer buffer;
    std::u16string quoted;
    for (const auto& [name, value] : m_entries) {
      CComBSTR formatted;
      const OLECHAR* text = nullptr;
      if (value.vt == VT_BSTR) {
        text = value.bstrVal;
      } else if (!IsObject(value)) {
        const HRESULT hr = VariantUtil::FormatVariant(&value, &formatted, 0);
        if (FAILED(hr)) return hr;
        // A formatter that succeeds without a string counts as empty text, which keeps it apart
        // from the NULL used for objects.
        text = formatted.m_str != nullptr ? formatted.m_str : u"";
      }
      // Each entry adds at least an equals sign, so a length above 0 means that an entry came
      // before.
      if (buffer.Length() > 0) buffer.Append(kSeparator);
      buffer.Append(name);
      buffer.Append(u'=');
      if (text != nullptr) {
        quoted.clear();
        quoting.QuoteValue(text, quoted);
        buffer.Append(quoted.data(), int_cast<UINT>(quoted.size()));
      }
    }
    return buffer.CopyTo(pVal);
  });
}

// Reads the text form back. Every value returns as a string: a LONG 5 written by ToString is the
// text 5 afterwards. The old entries go first, so a failure midway leaves only those read so far.
STDMETHODIMP CDMPropertyBag::FromString(BSTR StringValue) {
  return DMComBoundary([&]() -> HRESULT {
    Check(RemoveAll());
    TokenIterator tokens;
    tokens.m_quote = kQuote;
    tokens.m_escapedQuote = kEscapedQuote;
    tokens.m_delimiters = {u"=", kSeparator};
    tokens.SetInput(StringValue);
    CComBSTR name(u"");
    bool afterEquals = false;
    std::u16string token;
    bool isDelimiter = false;
    while (tokens.NextToken(token, isDelimiter)) {
      if (isDelimiter) {
        // An equals sign makes the next token a value, a comma makes it a name. For A=1,B=2 this
        // stores 1 under A, then switches back to names for B.
        afterEquals = token == u"=";
      } else if (!afterEquals) {
        name = CComBSTR(int_cast<int>(token.size()), token.data());
      } else {
        // Built from the token's length, since it is a piece of text and not a BSTR. A name is
        // stored only here, so one without a value token leaves no entry.
        CComVariant value(CComBSTR(int_cast<int>(token.size()), token.data()));
        Check(put_Item(name, value));
      }
    }
    return S_OK;
  });
}

STDMETHODIMP CDMPropertyBag::get_PropertyIDs(IVDMStrings** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    // One view is made and kept, and every caller gets the same one. The members are set only
    // after Create succeeded, so a failure is tried again on the next read.
    if (!m_keyView) {
      CVDMStringsInPropertyBag* view = nullptr;
      CComPtr<IVDMStrings> held;
      Check(CVDMStringsInPropertyBag::Create(this, &view, &held));
      m_keyView = held;
      m_keyViewImpl = view;
    }
    return m_keyView.CopyTo(pVal);
  });
}

STDMETHODIMP CDMPropertyBag::put_BoolValue(BSTR PropertyID, VARIANT_BOOL newVal) {
  return PutTyped(this, PropertyID, VT_BOOL, &VARIANT::boolVal, newVal);
}

STDMETHODIMP CDMPropertyBag::put_LongValue(BSTR PropertyID, LONG newVal) {
  return PutTyped(this, PropertyID, VT_I4, &VARIANT::lVal, newVal);
}

STDMETHODIMP CDMPropertyBag::put_DoubleValue(BSTR PropertyID, DOUBLE newVal) {
  return PutTyped(this, PropertyID, VT_R8, &VARIANT::dblVal, newVal);
}

// A NULL string is stored as a string value without text, so the name exists afterwards.
STDMETHODIMP CDMPropertyBag::put_StringValue(BSTR PropertyID, BSTR newVal) {
  if (PropertyID == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    CComVariant value;
    value.vt = VT_BSTR;
    // Makes value safe to destroy if the allocation below fails. put_Item stores its own copy and
    // this one is freed on return.
    value.bstrVal = nullptr;
    if (newVal != nullptr) {
      value.bstrVal = SysAllocString(newVal);
      if (value.bstrVal == nullptr) return E_OUTOFMEMORY;
    }
    return put_Item(PropertyID, value);
  });
}

STDMETHODIMP CDMPropertyBag::put_ObjectValue(BSTR PropertyID, IDispatch* newVal) {
  return PutTyped(this, PropertyID, VT_DISPATCH, &VARIANT::pdispVal, newVal);
}

STDMETHODIMP CDMPropertyBag::get_BoolValue(BSTR PropertyID, VARIANT_BOOL* pVal) {
  return GetTyped(this, PropertyID, pVal, &VariantUtil::GetBoolValue);
}

STDMETHODIMP CDMPropertyBag::get_LongValue(BSTR PropertyID, LONG* pVal) {
  return GetTyped(this, PropertyID, pVal, &VariantUtil::GetLongValue);
}

STDMETHODIMP CDMPropertyBag::get_DoubleValue(BSTR PropertyID, DOUBLE* pVal) {
  return GetTyped(this, PropertyID, pVal, &VariantUtil::GetDoubleValue);
}

// Reads the entry in place. Booleans give the fixed words True and False whatever the locale; an
// empty value or an object gives S_OK with a NULL string, so S_FALSE still means only that the
// name is unknown.
STDMETHODIMP CDMPropertyBag::get_StringValue(BSTR PropertyID, BSTR* pVal) {
  if (PropertyID == nullptr || pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    const CComVariant* value = Find(PropertyID);
    if (value == nullptr) return S_FALSE;
    switch (value->vt) {
      case VT_BSTR:
        // A string is copied by its length, so embedded zeros survive.
        if (value->bstrVal == nullptr) return S_OK;
        *pVal = SysAllocStringLen(value->bstrVal, SysStringLen(value->bstrVal));
        return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
      case VT_BOOL:
        *pVal = SysAllocString(value->boolVal != VARIANT_FALSE ? u"True" : u"False");
        return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
      case VT_EMPTY:
      case VT_UNKNOWN:
      case VT_DISPATCH:
        return S_OK;
      default:
        return VariantUtil::FormatVariant(value, pVal, 0);
    }
  });
}

STDMETHODIMP CDMPropertyBag::get_ObjectValue(BSTR PropertyID, IDispatch** pVal) {
  if (PropertyID == nullptr || pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    const CComVariant* value = Find(PropertyID);
    if (value == nullptr) return S_FALSE;
    // A value that yields no IDispatch gives E_UNEXPECTED, apart from the S_FALSE of an unknown
    // name.
    return VariantUtil::QueryObject(*value, IID_IDispatch, reinterpret_cast<void**>(pVal)) ? S_OK : E_UNEXPECTED;
  });
}

STDMETHODIMP CDMPropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) {
  const HRESULT hr = DMComBoundary([&]() -> HRESULT {
    CComBSTR name(pszPropName);
    return get_Item(name, pVar);
  });
  // An unknown name is S_FALSE, which counts as success, and is therefore not logged.
  if (SUCCEEDED(hr) || pErrorLog == nullptr) return hr;
  CComPtr<IErrorInfo> info;
  // Takes the error object away from the thread, which is why it is set again before returning:
  // the caller still finds the details.
  GetErrorInfo(0, &info);
  // Zeroed, so the strings can be freed below even when no error object was there to fill them.
  EXCEPINFO record{};
  if (info) {
    info->GetSource(&record.bstrSource);
    info->GetDescription(&record.bstrDescription);
    info->GetHelpFile(&record.bstrHelpFile);
    info->GetHelpContext(&record.dwHelpContext);
  }
  record.pfnDeferredFillIn = nullptr;
  record.scode = hr;
  pErrorLog->AddError(pszPropName, &record);
  SysFreeString(record.bstrSource);
  SysFreeString(record.bstrDescription);
  SysFreeString(record.bstrHelpFile);
  SetErrorInfo(0, info);
  return hr;
}

STDMETHODIMP CDMPropertyBag::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
  // Checked here because the value is dereferenced to pass it on. The type rules of put_Item
  // apply.
  if (pVar == nullptr) return E_POINTER;
  return DMComBoundary([&]() -> HRESULT {
    CComBSTR name(pszPropName);
    return put_Item(name, *pVar);
  });
}
