// FormulaFunctionCatalog: the formula syntaxes a formula editor offers, in order, the root of
// the formula function catalogue. Each syntax is written as an element "Item" directly under
// the catalogue's element, on both roads.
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
#include "foundation/xmlserializablevector.h"
#include "internal_i.h"
#include "quodex_i.h"

// Puts an ordered COM collection together from templates and macros, with no field or method
// written out in the class itself. The collection base is typed on IVDMFormulaSyntax for the items
// and on IVDMFormulaFunctionCatalog for the list, and CloneableCollection wraps it for copying and
// comparing. The two collection macros at the end set up persistence, one for each road. Both are
// given the same item name and have to stay in step, or a catalogue written on one road could not
// be read back on the other.
class ATL_NO_VTABLE CDMFormulaFunctionCatalog
    : public CDMObjectRoot<CDMFormulaFunctionCatalog>,
      public CComCoClass<CDMFormulaFunctionCatalog, &CLSID_FormulaFunctionCatalog>,
      public CloneableCollection<CDMFormulaFunctionCatalog,
                                 IDMComPtrCollectionDispatchImpl<IVDMFormulaSyntax, IVDMFormulaFunctionCatalog>,
                                 IVDMFormulaFunctionCatalog, IVDMFormulaSyntax>,
      public ITVSAXEventHandlerImpl<CDMFormulaFunctionCatalog>,
      public ITVXmlSerializeImpl<CDMFormulaFunctionCatalog>,
      public ISXmlSerializableImpl<CDMFormulaFunctionCatalog>,
      public IVDMObjectImpl<CDMFormulaFunctionCatalog, IVDMFormulaFunctionCatalog> {
 public:
  DM_DECLARE_CLASS_NAME(FormulaFunctionCatalog)
  DM_DECLARE_REGISTRY(FormulaFunctionCatalog, 300)
  DECLARE_AGGREGATABLE(CDMFormulaFunctionCatalog)

  BEGIN_COM_MAP(CDMFormulaFunctionCatalog)
    COM_INTERFACE_ENTRY(IVDMFormulaFunctionCatalog)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    COM_INTERFACE_ENTRY(IVDMObject)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
  END_COM_MAP()

  DM_COLLECTION_PERSIST_DOM(nullptr, u"Item")
  DM_COLLECTION_ELEMENT_MAP(CDMFormulaFunctionCatalog, u"Item")
};
