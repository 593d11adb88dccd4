// Group options: how a group forms its groups. IVDMGroupOptionsImpl is the base of the four
// kinds (GroupOptions here, DateGroupOptions, BooleanGroupOptions, SpecifiedGroupOptions): it
// holds the condition formulas that override option values, and copies, compares and persists
// them for every kind (CDMGroupOptionsData). Each kind chains the base's element map first.
//
// Plain GroupOptions have no members of their own: they copy their formulas into options of any
// kind and compare with any kind by their formulas alone, so plain options may call date options
// equal while date options never call plain ones equal.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "datadef/saxconditionformulasserializer.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

// The member of the base and what every kind does with it.
class CDMGroupOptionsData {
 protected:
  // Made on first read: an empty GroupOptionsConditionFormulas. A failed creation returns its
  // code and sets no error information of its own. Then E_POINTER for a NULL out pointer.
  HRESULT GetConditionFormulas(IVDMGroupOptionsConditionFormulas** ppVal) noexcept;

  // The formulas of this object and other (the caller has checked the arguments and, when
  // comparing, set *equal to TRUE). Copy: the held map (NULL, the same map, or its deep clone)
  // to the other's put, whose code is returned; no map is made. Compare: both maps read through
  // the getters, so both objects then hold one; a difference sets *equal to FALSE.
  HRESULT CopyOrCompareBase(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The version and "ConditionFormulas" (a map without entries, or none, as no object; saving
  // makes no map). Loading releases the held map and keeps the object read only when it is a
  // group-options formula map.
  void PersistDomBase(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // The other options as the kind interface K of a kind with members of its own. S_OK when
  // they answer it; otherwise a comparison gets FALSE and S_FALSE, a copy E_NOINTERFACE (and
  // copies nothing, not even the formulas).
  template <class K>
  static HRESULT AsOwnKind(IVDMGroupOptions* other, CComPtr<K>& kind, VARIANT_BOOL* equal, int mode) noexcept {
    other->QueryInterface(__uuidof(K), reinterpret_cast<void**>(&kind));
    if (kind) return S_OK;
    if (mode != CloneableUtil::kCompare) return E_NOINTERFACE;
    *equal = VARIANT_FALSE;
    return S_FALSE;
  }

  CComPtr<IVDMGroupOptionsConditionFormulas> m_conditionFormulas;
};

// The base of the kind T whose dual interface I derives from IVDMGroupOptions.
template <class T, class I>
class ATL_NO_VTABLE IVDMGroupOptionsImpl
    : public Cloneable<T, IDispatchImpl<I, &__uuidof(I), &LIBID_TalveroReportsQuodexLib, 12, 0>, IVDMGroupOptions>,
      public CDMGroupOptionsData {
 public:
  using GroupOptionsBase = IVDMGroupOptionsImpl;

  DM_BEGIN_ELEMENT_MAP(IVDMGroupOptionsImpl)
    DM_ELEMENT_CONDITION_FORMULAS(u"ConditionFormulas", m_conditionFormulas)
  DM_END_ELEMENT_MAP()

  STDMETHOD(get_ConditionFormulas)(IVDMGroupOptionsConditionFormulas** ppVal) override {
    return GetConditionFormulas(ppVal);
  }
  STDMETHOD(put_ConditionFormulas)(IVDMGroupOptionsConditionFormulas* newVal) override {
    m_conditionFormulas = newVal;
    return S_OK;
  }
  DM_RESERVED_METHODS(3)
};

class ATL_NO_VTABLE CDMGroupOptions : public CDMObjectRoot<CDMGroupOptions>,
                                      public CComCoClass<CDMGroupOptions, &CLSID_GroupOptions>,
                                      public IVDMGroupOptionsImpl<CDMGroupOptions, IVDMGroupOptions>,
                                      public ITVSAXEventHandlerImpl<CDMGroupOptions>,
                                      public ITVXmlSerializeImpl<CDMGroupOptions>,
                                      public ISXmlSerializableImpl<CDMGroupOptions>,
                                      public IVDMObjectImpl<CDMGroupOptions, IVDMGroupOptions> {
 public:
  DM_DECLARE_CLASS_NAME(GroupOptions)
  DM_DECLARE_REGISTRY(GroupOptions, 301)
  DECLARE_AGGREGATABLE(CDMGroupOptions)

  BEGIN_COM_MAP(CDMGroupOptions)
    COM_INTERFACE_ENTRY(IVDMGroupOptions)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The formulas only, with options of any kind: see the top of this file.
  HRESULT CopyOrCompare(IVDMGroupOptions* other, BOOL deep, VARIANT_BOOL* equal, int mode);
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMGroupOptions)
    DM_ELEMENT_CHAIN(GroupOptionsBase)
  DM_END_ELEMENT_MAP()
};
