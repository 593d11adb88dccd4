// IVDMDataConditionFormulasImpl: a map from an id (the kind of option a formula overrides) to a
// condition formula, shared by the group-options and the top-N condition-formula maps. A map
// class names its dual interface I (derived from IVDMDataConditionFormulas), its id
// enumeration and the tag map that spells ids in XML:
//
//   class ATL_NO_VTABLE CThingConditionFormulas
//       : public CDMObjectRoot<CThingConditionFormulas>,
//         public CComCoClass<CThingConditionFormulas, &CLSID_ThingConditionFormulas>,
//         public IVDMDataConditionFormulasImpl<CThingConditionFormulas, IVDMThingConditionFormulas,
//                                              TvThingConditionFormulaTypeEnum>, ...
//     static constexpr const _xml_util::CEnumXmlTag& IdTagMap() noexcept { return _xml_util::g_...; }
//
// Entries are kept and visited in ascending id; an entry may hold NULL and still counts; any
// long id is accepted. Formulas are shared by reference: after an InternalItem put or a
// shallow copy, one formula may sit in several maps.
//
// Both roads write the entries in ascending id as "Formula" items of "ID" (the id's tag text,
// empty for an id the tag map cannot name) and "Value" (the formula); see
// xmlserializablemap.h for the document road and saxenum2conditionformulamapserializer.h for
// the streaming road. Ids that the tag map cannot name do not survive a reload.
#pragma once

#include <new>
#include <utility>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "datadef/saxenum2conditionformulamapserializer.h"
#include "foundation/cloneable.h"
#include "foundation/dmboundary.h"
#include "foundation/dmproperty.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/int_cast.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "foundation/xmlserializablemap.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

template <class T, class I, class IdEnum>
class ATL_NO_VTABLE IVDMDataConditionFormulasImpl
    : public Cloneable<T, IDispatchImpl<I, &__uuidof(I), &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMDataConditionFormulas> {
 public:
  using FormulaMap = _sax_util::LONG2ConditionFormulaMap;

  // Compare: equal counts, then every id of this map holds a formula equal (ObjectsEqual) to
  // the other's formula of that id, an id the other lacks counting as NULL. Copy: the other
  // is emptied and then holds exactly this map's ids, each with a deep clone of the formula
  // (deep) or the formula itself (shallow); the first failure stops the copy.
  HRESULT CopyOrCompare(IVDMDataConditionFormulas* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
    HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
    if (hr != S_OK) return hr;
    if (mode == CloneableUtil::kCompare) return CompareFormulas(other, equal);
    CopyFormulas(other, deep);
    return S_OK;
  }

  // Document road: the version, then one "Formula" per entry directly under the element.
  // Loading empties the map and reads every "Formula" in document order: one without "ID" or
  // "Value" fails with E_UNEXPECTED (the entries before it stay), one whose "ID" the tag map
  // does not know is skipped, and of several with one id the first wins.
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
    CXmlSerializableMap<FormulaMap, CEnumTypeSerializer, CAtlComPointerSerializer<IVDMDataConditionFormula>> entries(
        m_formulas, kIdElement, kValueElement, CEnumTypeSerializer(T::IdTagMap()));
    if (load) {
      _xml_util::ReadContainer(element, nullptr, kItemElement, entries, context);
    } else {
      _xml_util::WriteVersion(element, _xml_util::kPersistVersion, context);
      _xml_util::WriteContainer(element, nullptr, kItemElement, entries, context);
    }
    return S_OK;
  }

  DM_BEGIN_ELEMENT_MAP(T)
    DM_ELEMENT_MAP_ENTRY_ARG(u"Formula/[ID,Value]", m_formulas, m_pendingId,
                             _sax_util::g_SAXEnum2ConditionFormulaMapSerializer, &T::IdTagMap())
  DM_END_ELEMENT_MAP()

  // IVDMDataConditionFormulas
  STDMETHOD(get_Count)(LONG* pVal) override { return DMGetCount(m_formulas, pVal); }

  // S_FALSE and NULL for an id without an entry; the map is not changed.
  STDMETHOD(get_InternalItem)(LONG id, IVDMDataConditionFormula** ppVal) override {
    if (ppVal == nullptr) return E_POINTER;
    *ppVal = nullptr;
    const auto found = m_formulas.find(id);
    if (found == m_formulas.end()) return S_FALSE;
    return found->second.CopyTo(ppVal);
  }

  // Stores the pointer as given (NULL too), replacing what the entry held.
  STDMETHOD(put_InternalItem)(LONG id, IVDMDataConditionFormula* newVal) override {
    return DMComBoundary([&]() -> HRESULT {
      CComPtr<IVDMDataConditionFormula> stored(newVal);
      // The old formula is released once the new one is in place.
      std::swap(m_formulas[id], stored);
      return S_OK;
    });
  }

  STDMETHOD(RemoveAll)() override {
    FormulaMap old;
    old.swap(m_formulas);
    return S_OK;
  }

  // S_OK whether or not the id had an entry.
  STDMETHOD(RemoveInternalItem)(LONG id) override {
    const auto found = m_formulas.find(id);
    if (found == m_formulas.end()) return S_OK;
    CComPtr<IVDMDataConditionFormula> old(std::move(found->second));
    m_formulas.erase(found);
    return S_OK;
  }

  DM_RESERVED_METHODS(9)
  DM_RESERVED_METHOD(0, S_OK)

  // The derived interface: Formula get makes a default formula for an id without one.
  STDMETHOD(get_Formula)(IdEnum id, IVDMDataConditionFormula** ppVal) override {
    return GetOrCreateFormula(static_cast<LONG>(id), ppVal);
  }
  STDMETHOD(put_Formula)(IdEnum id, IVDMDataConditionFormula* newVal) override {
    return put_InternalItem(static_cast<LONG>(id), newVal);
  }
  STDMETHOD(RemoveFormula)(IdEnum id) override { return RemoveInternalItem(static_cast<LONG>(id)); }

 protected:
  // The formula of id; while the entry is missing or holds NULL, a new DataConditionFormula
  // made through the COM runtime is stored under id first. A failed creation returns its code
  // and leaves the map as it was.
  HRESULT GetOrCreateFormula(LONG id, IVDMDataConditionFormula** ppVal) {
    if (ppVal == nullptr) return E_POINTER;
    HRESULT hr = get_InternalItem(id, ppVal);
    if (*ppVal != nullptr) return hr;
    CComPtr<IVDMDataConditionFormula> created;
    hr = created.CoCreateInstance(CLSID_DataConditionFormula, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    hr = put_InternalItem(id, created);
    if (FAILED(hr)) return hr;
    *ppVal = created.Detach();
    return S_OK;
  }

  FormulaMap m_formulas;
  // The id of the "ID" read last on the streaming road (see the serializer).
  LONG m_pendingId = _sax_util::CSAXEnum2ConditionFormulaMapSerializer::kNoPendingId;

 private:
  static constexpr LPCOLESTR kItemElement = u"Formula";
  static constexpr LPCOLESTR kIdElement = u"ID";
  static constexpr LPCOLESTR kValueElement = u"Value";

  // A failing Count is returned; a failing InternalItem counts as a difference.
  HRESULT CompareFormulas(IVDMDataConditionFormulas* other, VARIANT_BOOL* equal) {
    LONG count = 0;
    const HRESULT hr = other->get_Count(&count);
    if (FAILED(hr)) return hr;
    *equal = VARIANT_FALSE;
    if (count != int_cast<LONG>(m_formulas.size())) return S_OK;
    for (const auto& [id, formula] : m_formulas) {
      CComPtr<IVDMDataConditionFormula> theirs;
      if (FAILED(other->get_InternalItem(id, &theirs))) return S_OK;
      if (!CloneableUtil::ObjectsEqual<IVDMDataConditionFormula>(theirs, formula)) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  }

  // Failures are raised with this header and line as their location.
  void CopyFormulas(IVDMDataConditionFormulas* other, BOOL deep) {
    DM_CHECK_HRESULT(other->RemoveAll());
    for (const auto& [id, formula] : m_formulas) {
      CComPtr<IVDMDataConditionFormula> stored = formula;
      if (deep && formula) {
        stored.Release();
        DM_CHECK_HRESULT(formula->Clone(VARIANT_TRUE, &stored));
      }
      DM_CHECK_HRESULT(other->put_InternalItem(id, stored));
    }
  }
};

// The document road of an owner's condition-formula member (group options, top-N sorts): the
// map is written as a nested object only when one is held and it has entries; otherwise the
// child is written as for no object (an empty element, none under context flag 1).
inline void DMWriteConditionFormulas(IXMLDOMElement* element, const OLECHAR* name, IVDMDataConditionFormulas* map,
                                     ISPersistXmlContext* context) {
  LONG count = 0;
  if (map != nullptr) DM_CHECK_HRESULT(map->get_Count(&count));
  _xml_util::WriteObject(element, name, static_cast<IUnknown*>(count > 0 ? map : nullptr), context);
}

// Releases the held map, then holds the object read from the child when it answers I (else no
// map is held and the next read of the member makes an empty one).
template <class I>
void DMReadConditionFormulas(IXMLDOMElement* element, const OLECHAR* name, CComPtr<I>& member,
                             ISPersistXmlContext* context) {
  member.Release();
  CComPtr<IUnknown> object;
  _xml_util::ReadObject(element, name, &object, nullptr, context);
  if (object) object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&member));
}
