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
#include "foundation/isxmlserializableimpl.h"
#include "foundation/itvsaxeventhandlerimpl.h"
#include "foundation/itvxmlserializeimpl.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "rowsetxmlformat.h"
#include "rowsetxmlreader.h"
#include "rowsetxmlwriter.h"
#include "saxrowsetserializer.h"

// The members of a rowset, in persistence order, then its working state.
struct CDMRowsetData {
  CComPtr<IVDMRowsetMetaData> m_metaData;  // made on first read
  LONG m_totalRecordCount = 0;
  LONG m_firstRecordKey = -1;
  bool m_isRecordKeyConsecutive = true;
  LONG m_batchSize = 100;
  CComPtr<IVDMRecordBatches> m_recordBatches;  // made on first read

  // Working state of the streaming reader, never persisted, copied or compared: the column
  // names it collects.
  std::vector<CComBSTR> m_columnNames;
  RowsetXmlReader::StreamReader m_streamReader;
};

class ATL_NO_VTABLE CDMRowset
    : public CDMObjectRoot<CDMRowset>,
      public CComCoClass<CDMRowset, &CLSID_Rowset>,
      public Cloneable<CDMRowset, IDispatchImpl<IVDMRowset, &IID_IVDMRowset, &LIBID_TalveroReportsQuodexLib, 12, 0>,
                       IVDMRowset>,
      public ITVSAXEventHandlerImpl<CDMRowset>,
      public ITVXmlSerializeImpl<CDMRowset>,
      public ISXmlSerializableImpl<CDMRowset>,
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
    COM_INTERFACE_ENTRY(ITVSAXEventHandler)
    COM_INTERFACE_ENTRY(ITVXmlSerialize)
    COM_INTERFACE_ENTRY(ISPersistXml)
  END_COM_MAP()

  // Copy, in this order: MetaData (deep: a clone of the held object; shallow: the held
  // pointer; none stays none), TotalRecordCount, FirstRecordKey, IsRecordKeyConsecutive,
  // BatchSize, RecordBatches as MetaData. Compare in the same order, the two children through
  // both getters, so both rowsets then hold them.
  HRESULT CopyOrCompare(IVDMRowset* other, BOOL deep, VARIANT_BOOL* equal, int mode);

  // Document road, no version: "xml" (the rowset document with its "MetaData", whole), then
  // "TotalRecordCount", "FirstRecordKey", "RecordKeyConsecutive" and "BatchSize". Loading reads
  // the first child "xml" (E_UNEXPECTED without one), then the four numbers (missing: 0, FALSE).
  HRESULT PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context);

  // Streaming road: "xml" is the whole rowset document (CSAXRowsetSerializer), then the four
  // numbers.
  DM_BEGIN_ELEMENT_MAP(CDMRowset)
    DM_ELEMENT_WHOLE_OBJECT(u"xml", _sax_util::g_SAXRowsetSerializer)
    DM_ELEMENT_ENTRY(u"TotalRecordCount", m_totalRecordCount, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENTRY(u"FirstRecordKey", m_firstRecordKey, _sax_util::g_SAXIntSerializer)
    DM_ELEMENT_ENTRY(u"RecordKeyConsecutive", m_isRecordKeyConsecutive, _sax_util::g_SAXBoolSerializer)
    DM_ELEMENT_ENTRY(u"BatchSize", m_batchSize, _sax_util::g_SAXIntSerializer)
  DM_END_ELEMENT_MAP()

  // Raises. Saves the rowset document into node (a document or an element; see
  // RowsetXmlWriter::PersistRowsetXmlSave) or loads it from there (RowsetXmlReader).
  void PersistRowsetXml(IUnknown* node, BOOL load, ISPersistXmlContext* context, bool standalone,
                        const RowsetXmlWriter::RowsetRange& range);
  // Raises. The embedded rowset document, whole, through the caller's streaming writer.
  void StreamRowsetXml(ITVXmlWriter* writer, void* writerArgument);
  // Raises. The streaming reader's events: an element below the rowset's own ("xml" and below,
  // paths of local names), and an embedded "MetaData" object.
  void OnRowsetElement(LPCOLESTR path, ITVSAXAttributes* attributes);
  void OnStreamedMetaData(IUnknown* object);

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
  // The rowset's own document, standalone (no "MetaData"), in a new document of its own:
  // LoadFromXML reads a file name, a file: URL, a stream or a document (a parse failure gives
  // the parse error's code and description); put XMLData gives E_FAIL without error information
  // for text that does not parse, the rowset unchanged.
  STDMETHOD(LoadFromXML)(VARIANT XmlSource) override;
  // SaveToXMLEx with 0, 0, -1, -1 and VARIANT_TRUE.
  STDMETHOD(SaveToXML)(VARIANT Destination) override;
  // The whole rowset as the document's text.
  STDMETHOD(get_XMLData)(BSTR* pVal) override;
  STDMETHOD(put_XMLData)(BSTR newVal) override;
  // Writes the range into a new document and saves that to the destination: a file name, a
  // file: URL, a stream or a document (network URLs are refused by the document).
  STDMETHOD(SaveToXMLEx)(VARIANT Destination, LONG lStartRow, LONG lStartCol, LONG cRows, LONG cCols,
                         VARIANT_BOOL vbSpecialField) override;
  STDMETHOD(get_FirstRecordKey)(LONG* pVal) override;
  STDMETHOD(put_FirstRecordKey)(LONG newVal) override;

 private:
  RowsetXmlWriter::RowsetSource WriterSource() noexcept;
  RowsetXmlReader::RowsetTarget ReaderTarget() noexcept;
  // Raises. A new document holding the standalone rowset document of the range.
  CComPtr<IXMLDOMDocument> StandaloneDocument(const RowsetXmlWriter::RowsetRange& range);
  // Raises. Loads the standalone rowset document from a document the rowset made and parsed
  // itself, consuming its rows as they are read (no one else sees that document).
  void LoadOwnDocument(IXMLDOMDocument* document);
};
