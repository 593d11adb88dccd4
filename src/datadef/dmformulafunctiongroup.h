// FormulaFunctionGroup: a named, ordered list of the formula catalogue whose items are formula
// functions or nested groups, to any depth. Items are held as IDispatch, exactly as given: the
// group does not check their kind. A deep copy duplicates the whole subtree; FindIndexOf looks
// for the very object.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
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

class ATL_NO_VTABLE CDMFormulaFunctionGroup
    : public CDMObjectRoot<CDMFormulaFunctionGroup>,
      public CComCoClass<CDMFormulaFunctionGroup, &CLSID_FormulaFunctionGroup>,
      public Cloneable<CDMFormulaFunctionGroup,
                       IDMComPtrCollectionDispatchImpl<IDispatch, IVDMFormulaFunctionGroup>,
                       IVDMFormulaFunctionGroup>,
      public ITVSAXEventHandlerImpl<CDMFormulaFunctionGroup>,
      public ITVXmlSerializeImpl<CDMFormulaFunctionGroup>,
      public ISXmlSerializableImpl<CDMFormulaFunctionGroup>,
      public IVDMObjectImpl<CDMFormulaFunctionGroup, IVDMFormulaFunctionGroup> {
 public:
  DM_DECLARE_CLASS_NAME(FormulaFunctionGroup)
  DM_DECLARE_REGISTRY(FormulaFunctionGroup, 300)
  DECLARE_AGGREGATABLE(CDMFormulaFunctionGroup)

  BEGIN_COM_MAP(CDMFormulaFunctionGroup)
    COM_INTERFACE_ENTRY(IVDMFormulaFunctionGroup)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Copy: the name, then the other's items replaced by this group's: the same items for a
  // shallow copy; for a deep one a clone of each group or function (NULL stays NULL), an item
  // of another kind stopping the copy with E_NOINTERFACE after the items before it.
  // Compare: the name (case-sensitive, NULL equals empty), the counts, then the items pairwise
  // in order: the same object, or a group equal to a group, or a function equal to a function.
  HRESULT CopyOrCompare(IVDMFormulaFunctionGroup* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road: the version, "Name", then "Items" (also when empty) with one "Item" object
  // element per item. Loading reads the name, empties the group and appends every "Item".
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  DM_BEGIN_ELEMENT_MAP(CDMFormulaFunctionGroup)
    DM_ELEMENT_ENTRY(u"Name", m_name, _sax_util::g_SAXAtlBSTRSerializer)
    DM_ELEMENT_OBJECT_VECTOR(u"Items/Item", m_coll)
  DM_END_ELEMENT_MAP()

  // IVDMFormulaFunctionGroup (the collection methods come from the template)
  STDMETHOD(get_Name)(BSTR* pVal) override;
  STDMETHOD(put_Name)(BSTR newVal) override;

 protected:
  CComBSTR m_name;

 private:
  HRESULT CopyInto(IVDMFormulaFunctionGroup* other, BOOL deep);
  HRESULT Compare(IVDMFormulaFunctionGroup* other, VARIANT_BOOL* equal);
};
