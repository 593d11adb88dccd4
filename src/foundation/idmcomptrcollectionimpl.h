// The collection template: an ordered, 0-based list of counted interface pointers behind a dual
// interface with the ten collection methods, made clonable and comparable by the framework.
//
// The collection part of a dual interface I over items of interface Item, after Clone, CopyTo,
// Equals and ClassName: _NewEnum (get), Item (get/put, the default member), Count (get), Add,
// Remove, Insert, RemoveAll, EnsureCapacity, FindIndexOf. A collection class with both
// persistence roads is then:
//
//   class ATL_NO_VTABLE CVDMThings
//       : public CDMObjectRoot<CVDMThings>,
//         public CComCoClass<CVDMThings, &CLSID_Things>,
//         public CloneableCollection<CVDMThings, IDMComPtrCollectionDispatchImpl<IVDMThing, IVDMThings>,
//                                    IVDMThings, IVDMThing>,
//         public ITVSAXEventHandlerImpl<CVDMThings>,
//         public ITVXmlSerializeImpl<CVDMThings>,
//         public ISXmlSerializableImpl<CVDMThings>,
//         public IVDMObjectImpl<CVDMThings, IVDMThings> {
//    public:
//     DM_DECLARE_CLASS_NAME(Things)
//     BEGIN_COM_MAP(CVDMThings)
//       COM_INTERFACE_ENTRY(IVDMThings)
//       COM_INTERFACE_ENTRY(IDispatch)
//       COM_INTERFACE_ENTRY(ITVSAXEventHandler)
//       COM_INTERFACE_ENTRY(ITVXmlSerialize)
//       COM_INTERFACE_ENTRY(ISPersistXml)
//       DM_COM_INTERFACE_ENTRY_MARSHALER()
//       COM_INTERFACE_ENTRY(IVDMObject)
//     END_COM_MAP()
//     DM_COLLECTION_PERSIST_DOM(nullptr, u"Thing")     // document road, xmlserializablevector.h
//     DM_COLLECTION_ELEMENT_MAP(CVDMThings, u"Thing")  // streaming road, below
//   };
//
// CloneableCollection's last argument chooses FindIndexOf by value (the default) or by
// identity.
//
// Index rules: Item (get and put) answers an index outside 0 .. Count-1 with DISP_E_BADINDEX;
// Remove with E_INVALIDARG; Insert accepts 0 .. Count (Count appends) and answers anything
// else with E_INVALIDARG. Items are stored exactly as given (no interface query) and NULL items
// are allowed. The methods take no lock: callers serialise their use of a shared collection.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "atl/atlenum.h"
#include "cloneable.h"
#include "com/com.h"
#include "dmboundary.h"
#include "elementmap.h"
#include "int_cast.h"
#include "quodex_i.h"
#include "sax_util.h"

// EnsureCapacity refuses a request of this many items or more.
inline constexpr LONG kDMCollectionCapacityLimit = LONG{1} << 30;

// The items of a collection: a standard vector of counted pointers in insertion order. It holds
// one reference to each item and releases it on removal and on destruction. It is the member
// that both persistence roads work on (the element map names it directly).
template <class Item>
using CDMCollectionOnSTL = std::vector<CComPtr<Item>>;

// The bodies of the collection methods over a CDMCollectionOnSTL, for any interface shape: the
// dispatch implementation below forwards the ten methods of the common shape to them, and a
// collection whose interface differs (a typed Add, another Item) calls them itself.
template <class Item>
class IDMComPtrCollectionImpl {
 public:
  using ItemType = Item;
  using CollType = CDMCollectionOnSTL<Item>;
  // The enumerator handed out by _NewEnum: it owns its array of VARIANTs.
  using EnumType = CComObject<CComEnumVARIANT>;

  HRESULT CollGetItem(LONG index, Item** ppItem) const noexcept {
    if (ppItem == nullptr) return E_POINTER;
    *ppItem = nullptr;
    if (!IsIndex(index)) return DISP_E_BADINDEX;
    return m_coll[static_cast<size_t>(index)].CopyTo(ppItem);
  }

  HRESULT CollPutItem(LONG index, Item* item) noexcept {
    if (!IsIndex(index)) return DISP_E_BADINDEX;
    // The old item is released only once the new one is in place.
    CComPtr<Item> old(item);
    std::swap(old, m_coll[static_cast<size_t>(index)]);
    return S_OK;
  }

  HRESULT CollGetCount(LONG* pCount) const noexcept {
    if (pCount == nullptr) return E_POINTER;
    return DMComBoundary([&]() -> HRESULT {
      *pCount = CollCount();
      return S_OK;
    });
  }

  // E_OUTOFMEMORY when the array cannot grow; it is then unchanged.
  HRESULT CollAdd(Item* item) noexcept {
    return DMComBoundary([&]() -> HRESULT {
      CheckRoom();
      m_coll.emplace_back(item);
      return S_OK;
    });
  }

  HRESULT CollRemove(LONG index) noexcept {
    if (!IsIndex(index)) return E_INVALIDARG;
    // Taken out of the array first, released after: code run by the release never sees a
    // half-changed array.
    CComPtr<Item> old(std::move(m_coll[static_cast<size_t>(index)]));
    m_coll.erase(m_coll.begin() + index);
    return S_OK;
  }

  HRESULT CollInsert(LONG index, Item* item) noexcept {
    if (index < 0 || static_cast<size_t>(index) > m_coll.size()) return E_INVALIDARG;
    return DMComBoundary([&]() -> HRESULT {
      CheckRoom();
      m_coll.emplace(m_coll.begin() + index, item);
      return S_OK;
    });
  }

  HRESULT CollRemoveAll() noexcept {
    CollType old;
    old.swap(m_coll);
    return S_OK;
  }

  HRESULT CollEnsureCapacity(LONG maxCapacity) noexcept {
    if (maxCapacity < 0) return E_INVALIDARG;
    if (maxCapacity == 0) return S_OK;
    if (maxCapacity >= kDMCollectionCapacityLimit) return E_OUTOFMEMORY;
    return DMComBoundary([&]() -> HRESULT {
      m_coll.reserve(static_cast<size_t>(maxCapacity));
      return S_OK;
    });
  }

  // By identity: the index of the first item that is the same COM object as item (a NULL item
  // finds the first NULL item); -1 and S_OK as well when there is none.
  HRESULT CollFindIndexOfIdentity(Item* item, LONG* pIndex) const noexcept {
    if (pIndex == nullptr) return E_POINTER;
    *pIndex = -1;
    const size_t count = m_coll.size();
    for (size_t i = 0; i < count; ++i) {
      if (CloneableUtil::IsSameObject(m_coll[i], item)) {
        *pIndex = static_cast<LONG>(i);
        break;
      }
    }
    return S_OK;
  }

  // An IEnumVARIANT over a snapshot of the items: one VT_DISPATCH per item, in order, holding
  // the item's IDispatch (NULL for a NULL item or one that does not give it). Later changes of
  // the collection do not show in it.
  HRESULT CollNewEnum(IUnknown** ppEnum) const noexcept {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    EnumType* enumerator = nullptr;
    HRESULT hr = EnumType::CreateInstance(&enumerator);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> holder(enumerator->GetUnknown());  // destroys it on failure

    const size_t count = m_coll.size();
    VARIANT* snapshot = new (std::nothrow) VARIANT[count > 0 ? count : 1];
    if (snapshot == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < count; ++i) {
      VariantInit(&snapshot[i]);
      snapshot[i].vt = VT_DISPATCH;
      snapshot[i].pdispVal = nullptr;
      Item* item = m_coll[i].p;
      if (item != nullptr && FAILED(item->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&snapshot[i].pdispVal))))
        snapshot[i].pdispVal = nullptr;
    }
    hr = enumerator->Init(snapshot, snapshot + count, nullptr, AtlFlagTakeOwnership);
    if (FAILED(hr)) {
      for (size_t i = 0; i < count; ++i) VariantClear(&snapshot[i]);
      delete[] snapshot;
      return hr;
    }
    *ppEnum = holder.Detach();
    return S_OK;
  }

  // The number of items as a LONG; PositiveOverflowException above the largest LONG.
  LONG CollCount() const { return int_cast<LONG>(m_coll.size()); }
  bool IsIndex(LONG index) const noexcept { return index >= 0 && static_cast<size_t>(index) < m_coll.size(); }

  CollType m_coll;

 private:
  // Every item stays addressable by a LONG index.
  void CheckRoom() const {
    if (m_coll.size() >= static_cast<size_t>(std::numeric_limits<LONG>::max())) throw std::bad_alloc();
  }
};

// The collection methods of the dual interface I with items of interface Item, over the
// IDispatch implementation of I from the type library (by default the library's own,
// version 12.0). FindIndexOf is by identity here; CloneableCollection gives the by-value form.
template <class Item, class I, const IID* piid = &__uuidof(I), const GUID* plibid = &LIBID_TalveroReportsQuodexLib,
          WORD wMajor = 12, WORD wMinor = 0>
class ATL_NO_VTABLE IDMComPtrCollectionDispatchImpl : public IDispatchImpl<I, piid, plibid, wMajor, wMinor>,
                                                      public IDMComPtrCollectionImpl<Item> {
 public:
  STDMETHOD(get__NewEnum)(IUnknown** ppUnk) override { return this->CollNewEnum(ppUnk); }
  STDMETHOD(get_Item)(LONG Index, Item** ppVal) override { return this->CollGetItem(Index, ppVal); }
  STDMETHOD(put_Item)(LONG Index, Item* newVal) override { return this->CollPutItem(Index, newVal); }
  STDMETHOD(get_Count)(LONG* pVal) override { return this->CollGetCount(pVal); }
  STDMETHOD(Add)(Item* newItem) override { return this->CollAdd(newItem); }
  STDMETHOD(Remove)(LONG Index) override { return this->CollRemove(Index); }
  STDMETHOD(Insert)(LONG Index, Item* newItem) override { return this->CollInsert(Index, newItem); }
  STDMETHOD(RemoveAll)() override { return this->CollRemoveAll(); }
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override { return this->CollEnsureCapacity(MaxCapacity); }
  STDMETHOD(FindIndexOf)(Item* item, LONG* pVal) override { return this->CollFindIndexOfIdentity(item, pVal); }
};

// How a collection's FindIndexOf compares its items with the argument.
enum class DMFindIndexOf {
  ByValue,     // the first item equal to the argument (ObjectsEqual); -1 and S_FALSE for none
  ByIdentity,  // the first item that is the same COM object; -1 and S_OK for none
};

// The four leading methods of a collection (Cloneable) with the collection's CopyOrCompare and
// its FindIndexOf. Base is the collection's dispatch implementation
// (IDMComPtrCollectionDispatchImpl<Item, I>); T supplies ProgIDText (DM_DECLARE_CLASS_NAME).
//
// CopyOrCompare (the contract of cloneable.h):
//   compare: false unless both counts are equal and the items are equal pairwise in order by
//     ObjectsEqual (always deep); two empty collections are equal. Both sides are read through
//     I (Count, Item); a read that fails, or a failing Equals, ends the comparison with its code.
//   copy: the other's RemoveAll, then its EnsureCapacity with this count, then one Add per item
//     in order: a clone of the same depth when deep is set (a NULL item adds NULL), else the
//     same item, which both collections then share. The first failure is returned; the items
//     added before it stay.
template <class T, class Base, class I, class Item, DMFindIndexOf Find = DMFindIndexOf::ByValue>
class ATL_NO_VTABLE CloneableCollection : public Cloneable<T, Base, I> {
 public:
  HRESULT CopyOrCompare(I* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
    HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
    if (hr != S_OK) return hr;
    if (mode == CloneableUtil::kCompare) return Compare(other, equal);
    return CopyInto(other, deep);
  }

  STDMETHOD(FindIndexOf)(Item* item, LONG* pVal) override {
    if constexpr (Find == DMFindIndexOf::ByIdentity) {
      return this->CollFindIndexOfIdentity(item, pVal);
    } else {
      if (pVal == nullptr) return E_POINTER;
      *pVal = -1;
      return DMComBoundary([&]() -> HRESULT {
        LONG count = 0;
        HRESULT hr = Self()->get_Count(&count);
        if (FAILED(hr)) return hr;
        for (LONG i = 0; i < count; ++i) {
          CComPtr<Item> candidate;
          if (FAILED(Self()->get_Item(i, &candidate))) continue;  // an unreadable item is skipped
          if (CloneableUtil::ObjectsEqual<Item>(candidate, item)) {
            *pVal = i;
            return S_OK;
          }
        }
        return S_FALSE;
      });
    }
  }

 private:
  HRESULT Compare(I* other, VARIANT_BOOL* equal) {
    *equal = VARIANT_FALSE;
    LONG mine = 0;
    LONG theirs = 0;
    HRESULT hr = Self()->get_Count(&mine);
    if (FAILED(hr)) return hr;
    hr = other->get_Count(&theirs);
    if (FAILED(hr)) return hr;
    if (mine != theirs) return S_OK;
    for (LONG i = 0; i < mine; ++i) {
      CComPtr<Item> a;
      CComPtr<Item> b;
      hr = Self()->get_Item(i, &a);
      if (FAILED(hr)) return hr;
      hr = other->get_Item(i, &b);
      if (FAILED(hr)) return hr;
      if (!CloneableUtil::ObjectsEqual<Item>(a, b)) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT CopyInto(I* other, BOOL deep) {
    HRESULT hr = other->RemoveAll();
    if (FAILED(hr)) return hr;
    const LONG count = this->CollCount();
    if (count == 0) return S_OK;
    hr = other->EnsureCapacity(count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count && this->IsIndex(i); ++i) {
      CComPtr<Item> item(this->m_coll[static_cast<size_t>(i)]);
      if (deep && item) {
        CComPtr<Item> clone;
        hr = item->Clone(VARIANT_TRUE, &clone);
        if (FAILED(hr)) return hr;
        hr = other->Add(clone);
      } else {
        hr = other->Add(item);
      }
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  I* Self() noexcept { return static_cast<I*>(static_cast<T*>(this)); }
};

// The element map of a collection class on the streaming road: one entry for its items, named
// with the item element name ("Alert") or with a container name, "/" and the item name
// ("Sorts/Sort"), with the object-vector serializer. Every item is written with
// WriteObjectItem (NULL for a NULL item or one without ITVXmlSerialize); reading the
// collection's own element empties it, and each item delivered with ObjectValue is appended as
// the item interface, or as a NULL item for NULL and for an object that does not answer it.
#define DM_COLLECTION_ELEMENT_MAP(Class, itemPath) \
  DM_BEGIN_ELEMENT_MAP(Class)                      \
  DM_ELEMENT_OBJECT_VECTOR(itemPath, m_coll)       \
  DM_END_ELEMENT_MAP()
