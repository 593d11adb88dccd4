// Record: the values of one row, owned by the record. Callers make it through the COM runtime
// (or by cloning a record); it copies into and compares with any record, a cursor's current
// record included, and persists its values as "Item" elements on both XML roads.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "foundation/elementmap.h"
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "foundation/sax_util.h"
#include "idmvariantcollectionimpl.h"
#include "internal_i.h"
#include "quodex_i.h"

class ATL_NO_VTABLE CDMRecord
    : public CDMObjectRoot<CDMRecord>,
      public CComCoClass<CDMRecord, &CLSID_Record>,
      public Cloneable<CDMRecord,
                       IDMVariantCollectionImpl<IDispatchImpl<IVDMRecord, &IID_IVDMRecord, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                                                DMVariantVector>,
                       IVDMRecord>,
      public ITVSAXEventHandlerImpl<CDMRecord>,
      public ITVXmlSerializeImpl<CDMRecord>,
      public ISXmlSerializableImpl<CDMRecord>,
      public IVDMObjectImpl<CDMRecord, IVDMRecord> {
 public:
  DM_DECLARE_CLASS_NAME(Record)
  DM_DECLARE_REGISTRY(Record, 301)
  DECLARE_AGGREGATABLE(CDMRecord)

  BEGIN_COM_MAP(CDMRecord)
    COM_INTERFACE_ENTRY(IVDMRecord)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
    COM_INTERFACE_ENTRY(ITVRecordStorage)
  END_COM_MAP()

  // Document road: the version, then one VARIANT element "Item" per value, in order, directly
  // under the record's element. Loading empties the record, then appends one value per "Item".
  // Integer types up to 32 bits come back as VT_I4; a value without a text form (an array, a
  // blob) cannot be saved (E_UNEXPECTED).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road: one "Item" per value through the writer's VARIANT operation; the start of
  // the record's own element empties it, each "Item" value appends one.
  DM_BEGIN_ELEMENT_MAP(CDMRecord)
    DM_ELEMENT_ENTRY(u"Item", m_values, _sax_util::g_SAXAtlVariantVectorSerializer)
  DM_END_ELEMENT_MAP()
};
