// Values: the ordered list of values (IVDMValue) that a parameter field offers, has chosen or
// starts with, and that filters use, with the flag IsNoValue (true: the parameter has no
// value; false: it must have one).
//
// The list is the collection of idmcomptrcollectionimpl.h over IVDMValue items (0-based, NULL
// items allowed, FindIndexOf by identity) with these differences:
// - Add takes a VARIANT: a plain value is wrapped into a new ConstantValue, a value object is
//   appended itself; AddRangeValue appends a new range. Both clear IsNoValue first, even when
//   they fail.
// - RemoveAll clears IsNoValue; putting IsNoValue true removes every item. Insert, Item,
//   Remove and EnsureCapacity leave the flag alone.
// - CopyTo and Clone carry the flag (a target whose flag becomes true ends empty); Equals is
//   true only when both flags agree as well.
//
//   IsNoValue after:  construction false; Add, AddRangeValue, RemoveAll false; put_IsNoValue
//   its argument; CopyTo the source's; a load the persisted flag (items kept even when true).
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/idmcomptrcollectionimpl.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CVDMValues
    : public CDMObjectRoot<CVDMValues>,
      public CComCoClass<CVDMValues, &CLSID_Values>,
      public Cloneable<CVDMValues, IDispatchImpl<IVDMValues, &IID_IVDMValues, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMValues>,
      public IDMComPtrCollectionImpl<IVDMValue>,
      public ITVSAXEventHandlerImpl<CVDMValues>,
      public ITVXmlSerializeImpl<CVDMValues>,
      public ISXmlSerializableImpl<CVDMValues>,
      public IVDMObjectImpl<CVDMValues, IVDMValues> {
 public:
  DM_DECLARE_CLASS_NAME(Values)
  DM_DECLARE_REGISTRY(Values, 301)
  DECLARE_AGGREGATABLE(CVDMValues)

  BEGIN_COM_MAP(CVDMValues)
    COM_INTERFACE_ENTRY(IVDMValues)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(IVDMObject)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  // The items only (the flag is for Clone, CopyTo and Equals): compare (any mode but copy)
  // wants equal counts and items equal pairwise in order (ObjectsEqual); copy empties the
  // other list and appends each item, a clone of it when deep is set, else the item itself.
  // A NULL item is copied as NULL. A copy stops at the first failure.
  HRESULT CopyOrCompare(IVDMValues* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version attribute, one object element "Value" per item directly under
  // the list's element, then "IsNoValue" ("true" or "false"). Loading empties the list, reads
  // the items in document order and then the flag (anything but "true" in any case: false).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CVDMValues)
    DM_ELEMENT_OBJECT_VECTOR(u"Value", m_coll)
    DM_ELEMENT_ENTRY(u"IsNoValue", m_isNoValue, _sax_util::g_SAXBoolSerializer)
  DM_END_ELEMENT_MAP()

  // The framework's clone, copy and compare with the flag (see the top of this file). Copying
  // onto this very list does nothing.
  STDMETHOD(Clone)(VARIANT_BOOL DeepClone, IVDMValues** ppVal) override;
  STDMETHOD(CopyTo)(IVDMValues* Values, VARIANT_BOOL DeepCopy) override;
  STDMETHOD(Equals)(IVDMValues* Values, VARIANT_BOOL* pvbEquals) override;

  STDMETHOD(get__NewEnum)(IUnknown** ppUnk) override { return CollNewEnum(ppUnk); }
  STDMETHOD(get_Item)(LONG Index, IVDMValue** ppVal) override { return CollGetItem(Index, ppVal); }
  STDMETHOD(put_Item)(LONG Index, IVDMValue* newVal) override { return CollPutItem(Index, newVal); }
  STDMETHOD(get_Count)(LONG* pVal) override { return CollGetCount(pVal); }
  // E_INVALIDARG (with error information) for a NULL object or one that is no IVDMValue; the
  // failure of making a ConstantValue is returned as it is.
  STDMETHOD(Add)(VARIANT val) override;
  STDMETHOD(Remove)(LONG Index) override { return CollRemove(Index); }
  STDMETHOD(Insert)(LONG Index, IVDMValue* Value) override { return CollInsert(Index, Value); }
  STDMETHOD(RemoveAll)() override;
  STDMETHOD(EnsureCapacity)(LONG MaxCapacity) override { return CollEnsureCapacity(MaxCapacity); }
  STDMETHOD(FindIndexOf)(IVDMValue* Value, LONG* pVal) override { return CollFindIndexOfIdentity(Value, pVal); }
  // A new ParameterFieldRangeValue with the two values and bound types, handed to Add.
  STDMETHOD(AddRangeValue)(VARIANT BeginValue, TvRangeValueBoundTypeEnum LowerBoundType, VARIANT EndValue,
                           TvRangeValueBoundTypeEnum UpperBoundType) override;
  STDMETHOD(get_IsNoValue)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_IsNoValue)(VARIANT_BOOL newVal) override;

 protected:
  bool m_isNoValue = false;
};
