// Rowset: one query result between the caller's components: the description of its columns
// (MetaData), its rows in record batches (RecordBatches) and four numbers that say how much of
// the result it holds and how its records are keyed. It computes nothing from its rows.
#pragma once

#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atldisp.h"
#include "com/com.h"
#include "foundation/cloneable.h"
#include "foundation/dmobjectroot.h"
#include "foundation/dmquodex.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "rowsetxmlformat.h"

// The members of a rowset, in persistence order, then its working state.
struct CDMRowsetData {
  CComPtr<IVDMRowsetMetaData> m_metaData;  // made on first read
  LONG m_totalRecordCount = 0;
  LONG m_firstRecordKey = -1;
  bool m_isRecordKeyConsecutive = true;
  LONG m_batchSize = 100;
  CComPtr<IVDMRecordBatches> m_recordBatches;  // made on first read

  // Working state of the XML roads, never persisted, copied or compared: the buffer that
  // Base64 decoding reuses, and the column names the streaming reader collects.
  RowsetXmlFormat::ScratchBuffer m_scratch;
  std::vector<CComBSTR> m_columnNames;
};

class ATL_NO_VTABLE CDMRowset
    : public CDMObjectRoot<CDMRowset>,
      public CComCoClass<CDMRowset, &CLSID_Rowset>,
      public Cloneable<CDMRowset, IDispatchImpl<IVDMRowset, &IID_IVDMRowset, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMRowset>,
      public IVDMObjectImpl<CDMRowset, IVDMRowset>,
      public CDMRowsetData {
 public:
  DM_DECLARE_CLASS_NAME(Rowset)
  DM_DECLARE_REGISTRY(Rowset, 301)
  DECLARE_AGGREGATABLE(CDMRowset)

  BEGIN_COM_MAP(CDMRowset)
    COM_INTERFACE_ENTRY(IVDMRowset)
    COM_INTERFACE_ENTRY(IDispatch)
    DM_COM_INTERFACE_ENTRY_MARSHALER()
    COM_INTERFACE_ENTRY(IVDMObject)
  END_COM_MAP()

  // Copy, in this order: MetaData (deep: a clone of the held object; shallow: the held
  // pointer; none stays none), TotalRecordCount, FirstRecordKey, IsRecordKeyConsecutive,
  // BatchSize, RecordBatches as MetaData. Compare in the same order, the two children through
  // both getters, so both rowsets then hold them.
  HRESULT CopyOrCompare(IVDMRowset* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // IVDMRowset
  // An empty RowsetMetaData is made on first read (a failure names "RowsetMetaData"); a put of
  // NULL is taken and the next read makes a new one.
  STDMETHOD(get_MetaData)(IVDMRowsetMetaData** pVal) override;
  STDMETHOD(put_MetaData)(IVDMRowsetMetaData* newVal) override;
  STDMETHOD(get_TotalRecordCount)(LONG* pVal) override;
  STDMETHOD(put_TotalRecordCount)(LONG newVal) override;
  // FALSE for a TotalRecordCount of 2147483647 or -1, TRUE for any other.
  STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* pVal) override;
  // Zero and negative sizes are taken: the rowset then writes no row.
  STDMETHOD(get_BatchSize)(LONG* pVal) override;
  STDMETHOD(put_BatchSize)(LONG newVal) override;
  // An empty RecordBatches is made on first read (a failure names "RecordBatches").
  STDMETHOD(get_RecordBatches)(IVDMRecordBatches** pVal) override;
  STDMETHOD(put_RecordBatches)(IVDMRecordBatches* newVal) override;
  STDMETHOD(get_IsRecordKeyConsecutive)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_IsRecordKeyConsecutive)(VARIANT_BOOL newVal) override;
  // The rowset's own XML document; E_NOTIMPL until its writers and readers are in place.
  STDMETHOD(LoadFromXML)(VARIANT XmlSource) override;
  STDMETHOD(SaveToXML)(VARIANT Destination) override;
  STDMETHOD(get_XMLData)(BSTR* pVal) override;
  STDMETHOD(put_XMLData)(BSTR newVal) override;
  STDMETHOD(SaveToXMLEx)(VARIANT Destination, LONG lStartRow, LONG lStartCol, LONG cRows, LONG cCols,
                         VARIANT_BOOL vbSpecialField) override;
  STDMETHOD(get_FirstRecordKey)(LONG* pVal) override;
  STDMETHOD(put_FirstRecordKey)(LONG newVal) override;
};
