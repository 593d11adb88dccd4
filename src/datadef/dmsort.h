// Sorts: the field by which a report's rows or groups are ordered and the direction of the
// order. IVDMSortImpl is the sort base that Sort and TopNSort (dmtopnsort.h) are built on: it
// holds the sort field and the direction, copies and compares them (CopyOrCompareBase) and
// persists them on both roads.
//
// The sort field is a shared reference (normally to a field of the data definition's lists):
// a put stores it as given, a shallow copy shares it and only a deep copy clones it. It is
// not made on first read.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmproperty.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/enumxmltag.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "xmldom/xmldom.h"

// The members of the sort base, in their order on both roads.
class IVDMSortImplData {
 protected:
  CComPtr<IVDMField> m_sortField;
  TvSortDirectionEnum m_direction = tvSortDirectionAscendingOrder;
};

// The sort base of class T with the dual interface I (IVDMSort or one derived from it) and the
// direction a new sort starts with.
template <class T, class I, TvSortDirectionEnum kDefaultDirection>
class ATL_NO_VTABLE IVDMSortImpl : public Cloneable<T, IDispatchImpl<I, &__uuidof(I), &LIBID_TalveroReportsQuodexLib, 12, 0>,
                                                    IVDMSort>,
                                   public IVDMSortImplData {
 public:
  using SortBase = IVDMSortImpl;

  IVDMSortImpl() noexcept { m_direction = kDefaultDirection; }

  DM_BEGIN_ELEMENT_MAP(IVDMSortImpl)
    DM_ELEMENT_OBJECT(u"SortField", m_sortField)
    DM_ELEMENT_ENUM(u"Direction", m_direction, _xml_util::g_SortDirectionEnumTagMap)
  DM_END_ELEMENT_MAP()

  // IVDMSort. The direction is stored without a range check.
  STDMETHOD(get_SortField)(IVDMField** ppVal) override {
    if (ppVal == nullptr) return E_POINTER;
    return m_sortField.CopyTo(ppVal);
  }
  STDMETHOD(put_SortField)(IVDMField* newVal) override {
    m_sortField = newVal;
    return S_OK;
  }
  STDMETHOD(get_Direction)(TvSortDirectionEnum* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = m_direction;
    return S_OK;
  }
  STDMETHOD(put_Direction)(TvSortDirectionEnum newVal) override {
    m_direction = newVal;
    return S_OK;
  }
  DM_RESERVED_METHODS(5)

 protected:
  // The sort field and the direction of this sort and other. Copy: the field (a deep clone,
  // NULL, or the same field) and then the direction through the other's puts. Compare: both
  // fields read through their getters and compared with ObjectsEqual, then the directions.
  // The result is not reset to TRUE here; a failing call returns its code.
  HRESULT CopyOrCompareBase(IVDMSort* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // The document road of the base: "SortField" (the field as a nested object) and "Direction"
  // (its tag text). Loading releases the held field first and keeps a read object only when
  // it is a field; a missing or unknown direction text keeps the direction.
  void PersistSortDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);
};

// Sort: a sort field and a direction (ascending by default). It copies into, and compares with,
// any IVDMSort (a TopNSort included) through those two members only.
class ATL_NO_VTABLE CDMSort : public CDMObjectRoot<CDMSort>,
                              public CComCoClass<CDMSort, &CLSID_Sort>,
                              public IVDMSortImpl<CDMSort, IVDMSort, tvSortDirectionAscendingOrder>,
                              public ITVSAXEventHandlerImpl<CDMSort>,
                              public ITVXmlSerializeImpl<CDMSort>,
                              public ISXmlSerializableImpl<CDMSort>,
                              public IVDMObjectImpl<CDMSort, IVDMSort> {
 public:
  DM_DECLARE_CLASS_NAME(Sort)
  DM_DECLARE_REGISTRY(Sort, 301)
  DECLARE_AGGREGATABLE(CDMSort)

  BEGIN_COM_MAP(CDMSort)
    COM_INTERFACE_ENTRY(IVDMSort)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  HRESULT CopyOrCompare(IVDMSort* other, BOOL deep, VARIANT_BOOL* equal, int mode);
  // The version, then the base's "SortField" and "Direction".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMSort)
    DM_ELEMENT_CHAIN(SortBase)
  DM_END_ELEMENT_MAP()
};

// ---------------------------------------------------------------------------------------------

template <class T, class I, TvSortDirectionEnum kDefaultDirection>
HRESULT IVDMSortImpl<T, I, kDefaultDirection>::CopyOrCompareBase(IVDMSort* other, BOOL deep, VARIANT_BOOL* equal,
                                                                 int mode) {
  if (other == nullptr) return E_POINTER;
  HRESULT hr;
  if (mode == CloneableUtil::kCompare) {
    if (equal == nullptr) return E_POINTER;
    CComPtr<IVDMField> mine;
    CComPtr<IVDMField> theirs;
    hr = get_SortField(&mine);
    if (FAILED(hr)) return hr;
    hr = other->get_SortField(&theirs);
    if (FAILED(hr)) return hr;
    if (!CloneableUtil::ObjectsEqual<IVDMField>(mine, theirs)) {
      *equal = VARIANT_FALSE;
      return S_OK;
    }
    TvSortDirectionEnum direction = tvSortDirectionAscendingOrder;
    hr = other->get_Direction(&direction);
    if (FAILED(hr)) return hr;
    if (direction != m_direction) *equal = VARIANT_FALSE;
    return S_OK;
  }
  CComPtr<IVDMField> field = m_sortField;
  if (deep && m_sortField) {
    field.Release();
    hr = m_sortField->Clone(VARIANT_TRUE, &field);
    if (FAILED(hr)) return hr;
  }
  hr = other->put_SortField(field);
  if (FAILED(hr)) return hr;
  return other->put_Direction(m_direction);
}

template <class T, class I, TvSortDirectionEnum kDefaultDirection>
void IVDMSortImpl<T, I, kDefaultDirection>::PersistSortDom(IXMLDOMElement* element, BOOL load,
                                                           ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    m_sortField.Release();
    CComPtr<IUnknown> object;
    ReadObject(element, u"SortField", &object, nullptr, context);
    if (object) object->QueryInterface(__uuidof(IVDMField), reinterpret_cast<void**>(&m_sortField));
    ReadEnumText(element, u"Direction", m_direction, g_SortDirectionEnumTagMap);
    return;
  }
  WriteObject(element, u"SortField", static_cast<IUnknown*>(m_sortField), context);
  WriteEnumText(element, u"Direction", m_direction, g_SortDirectionEnumTagMap, context);
}
