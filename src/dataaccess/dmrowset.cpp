#include "dmrowset.h"

#include "atl/comdef.h"
#include "foundation/dm_error_x.h"
#include "foundation/dmboundary.h"
#include "foundation/dmproperty.h"
#include "foundation/xml_util.h"

namespace {

// The two counts that say the total is not known yet.
constexpr LONG kTotalUnknown = 2147483647;
constexpr LONG kTotalUnknownToo = -1;

}  // namespace

STDMETHODIMP CDMRowset::get_MetaData(IVDMRowsetMetaData** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_metaData, CLSID_RowsetMetaData, u"RowsetMetaData", pVal);
}

STDMETHODIMP CDMRowset::put_MetaData(IVDMRowsetMetaData* newVal) {
  m_metaData = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_TotalRecordCount(LONG* pVal) { return DMGetValue(m_totalRecordCount, pVal); }

STDMETHODIMP CDMRowset::put_TotalRecordCount(LONG newVal) {
  m_totalRecordCount = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_IsTotalRecordKnown(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const bool unknown = m_totalRecordCount == kTotalUnknown || m_totalRecordCount == kTotalUnknownToo;
  *pVal = unknown ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_BatchSize(LONG* pVal) { return DMGetValue(m_batchSize, pVal); }

STDMETHODIMP CDMRowset::put_BatchSize(LONG newVal) {
  m_batchSize = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_RecordBatches(IVDMRecordBatches** pVal) {
  return DM_GET_CHILD_MADE_ON_FIRST_READ(m_recordBatches, CLSID_RecordBatches, u"RecordBatches", pVal);
}

STDMETHODIMP CDMRowset::put_RecordBatches(IVDMRecordBatches* newVal) {
  m_recordBatches = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_IsRecordKeyConsecutive(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_isRecordKeyConsecutive ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMRowset::put_IsRecordKeyConsecutive(VARIANT_BOOL newVal) {
  m_isRecordKeyConsecutive = newVal != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDMRowset::get_FirstRecordKey(LONG* pVal) { return DMGetValue(m_firstRecordKey, pVal); }

STDMETHODIMP CDMRowset::put_FirstRecordKey(LONG newVal) {
  m_firstRecordKey = newVal;
  return S_OK;
}

STDMETHODIMP CDMRowset::LoadFromXML(VARIANT XmlSource) {
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IXMLDOMDocument> document;
    _xml_util::CreateDomDocument(&document);
    CComVariant source;
    CHECK_ROWSET_HR(source.Copy(&XmlSource), IID_IXMLDOMDocument);
    VARIANT_BOOL ok = VARIANT_FALSE;
    CHECK_ROWSET_HR(document->load(source, &ok), IID_IXMLDOMDocument);
    if (!ok) _xml_util::ThrowDomParseError(document);
    LoadOwnDocument(document);
    return S_OK;
  });
}

STDMETHODIMP CDMRowset::SaveToXML(VARIANT Destination) {
  return SaveToXMLEx(Destination, 0, 0, -1, -1, VARIANT_TRUE);
}

STDMETHODIMP CDMRowset::get_XMLData(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IXMLDOMDocument> document = StandaloneDocument(RowsetXmlWriter::RowsetRange{});
    CHECK_ROWSET_HR(document->get_xml(pVal), IID_IXMLDOMDocument);
    return S_OK;
  });
}

STDMETHODIMP CDMRowset::put_XMLData(BSTR newVal) {
  return DMComBoundary([&]() -> HRESULT {
    CComPtr<IXMLDOMDocument> document;
    _xml_util::CreateDomDocument(&document);
    VARIANT_BOOL ok = VARIANT_FALSE;
    CHECK_ROWSET_HR(document->loadXML(newVal, &ok), IID_IXMLDOMDocument);
    if (!ok) {
      ::SetErrorInfo(0, nullptr);
      return E_FAIL;
    }
    LoadOwnDocument(document);
    return S_OK;
  });
}

STDMETHODIMP CDMRowset::SaveToXMLEx(VARIANT Destination, LONG lStartRow, LONG lStartCol, LONG cRows, LONG cCols,
                                    VARIANT_BOOL vbSpecialField) {
  return DMComBoundary([&]() -> HRESULT {
    const RowsetXmlWriter::RowsetRange range{lStartRow, lStartCol, cRows, cCols, vbSpecialField != VARIANT_FALSE};
    CComPtr<IXMLDOMDocument> document = StandaloneDocument(range);
    CHECK_ROWSET_HR(document->save(Destination), IID_IXMLDOMDocument);
    return S_OK;
  });
}

RowsetXmlWriter::RowsetSource CDMRowset::WriterSource() noexcept {
  return RowsetXmlWriter::RowsetSource{this, m_metaData};
}

RowsetXmlReader::RowsetTarget CDMRowset::ReaderTarget() noexcept { return RowsetXmlReader::RowsetTarget{this}; }

CComPtr<IXMLDOMDocument> CDMRowset::StandaloneDocument(const RowsetXmlWriter::RowsetRange& range) {
  CComPtr<IXMLDOMDocument> document;
  _xml_util::CreateDomDocument(&document);
  PersistRowsetXml(document, FALSE, nullptr, true, range);
  return document;
}

void CDMRowset::LoadOwnDocument(IXMLDOMDocument* document) {
  RowsetXmlReader::PersistRowsetXmlLoad(document, ReaderTarget(), nullptr, true, RowsetXmlReader::DocumentOwner::Private);
}

void CDMRowset::PersistRowsetXml(IUnknown* node, BOOL load, ISPersistXmlContext* context, bool standalone,
                                 const RowsetXmlWriter::RowsetRange& range) {
  if (load) {
    RowsetXmlReader::PersistRowsetXmlLoad(node, ReaderTarget(), context, standalone);
    return;
  }
  using RowsetXmlWriter::DocumentKind;
  RowsetXmlWriter::PersistRowsetXmlSave(node, WriterSource(), context,
                                        standalone ? DocumentKind::Standalone : DocumentKind::Embedded, range);
}

void CDMRowset::StreamRowsetXml(ITVXmlWriter* writer, void* writerArgument) {
  RowsetXmlWriter::StreamRowsetXml(writer, writerArgument, WriterSource(), RowsetXmlWriter::DocumentKind::Embedded,
                                   RowsetXmlWriter::RowsetRange{});
}

// The streaming handler returns codes alone, so the error information of a failure is set
// here, where it is made.
void CDMRowset::OnRowsetElement(LPCOLESTR path, ITVSAXAttributes* attributes) {
  try {
    m_streamReader.OnRowsetElement(ReaderTarget(), m_columnNames, path, attributes);
  } catch (const _com_error& e) {
    DMError::ReportComError(e);
    throw;
  }
}

void CDMRowset::OnStreamedMetaData(IUnknown* object) {
  try {
    m_streamReader.OnMetaData(ReaderTarget(), object);
  } catch (const _com_error& e) {
    DMError::ReportComError(e);
    throw;
  }
}

HRESULT CDMRowset::PersistDom(IXMLDOMElement* element, BOOL load, ISPersistXmlContext* context) {
  using namespace _xml_util;
  if (load) {
    CComPtr<IXMLDOMElement> xml;
    FindChildElement(element, u"xml", &xml);
    if (!xml) DM_THROW_ERROR(E_UNEXPECTED, u"The rowset's element has no rowset document (\"xml\")");
    RowsetXmlReader::ReadRowsetXml(xml, ReaderTarget(), context, false);
    ReadLong(element, u"TotalRecordCount", &m_totalRecordCount);
    ReadLong(element, u"FirstRecordKey", &m_firstRecordKey);
    ReadBool(element, u"RecordKeyConsecutive", &m_isRecordKeyConsecutive);
    ReadLong(element, u"BatchSize", &m_batchSize);
    return S_OK;
  }
  PersistRowsetXml(element, FALSE, context, false, RowsetXmlWriter::RowsetRange{});
  WriteLong(element, u"TotalRecordCount", m_totalRecordCount);
  WriteLong(element, u"FirstRecordKey", m_firstRecordKey);
  WriteBool(element, u"RecordKeyConsecutive", m_isRecordKeyConsecutive);
  WriteLong(element, u"BatchSize", m_batchSize);
  return S_OK;
}

HRESULT CDMRowset::CopyOrCompare(IVDMRowset* other, BOOL deep, VARIANT_BOOL* equal, int mode) {
  HRESULT hr = DM_BEGIN_COPY_OR_COMPARE(other, equal, mode);
  if (hr != S_OK) return hr;

  if (mode == kCompare) {
    const auto differ = [equal] {
      *equal = VARIANT_FALSE;
      return S_OK;
    };
    CComPtr<IVDMRowsetMetaData> myMetaData, theirMetaData;
    if (FAILED(hr = get_MetaData(&myMetaData)) || FAILED(hr = other->get_MetaData(&theirMetaData))) return hr;
    if (!ObjectsEqual<IVDMRowsetMetaData>(myMetaData, theirMetaData)) return differ();
    LONG value = 0;
    if (FAILED(hr = other->get_TotalRecordCount(&value))) return hr;
    if (value != m_totalRecordCount) return differ();
    if (FAILED(hr = other->get_FirstRecordKey(&value))) return hr;
    if (value != m_firstRecordKey) return differ();
    VARIANT_BOOL consecutive = VARIANT_FALSE;
    if (FAILED(hr = other->get_IsRecordKeyConsecutive(&consecutive))) return hr;
    if ((consecutive != VARIANT_FALSE) != m_isRecordKeyConsecutive) return differ();
    if (FAILED(hr = other->get_BatchSize(&value))) return hr;
    if (value != m_batchSize) return differ();
    CComPtr<IVDMRecordBatches> myBatches, theirBatches;
    if (FAILED(hr = get_RecordBatches(&myBatches)) || FAILED(hr = other->get_RecordBatches(&theirBatches))) return hr;
    if (!ObjectsEqual<IVDMRecordBatches>(myBatches, theirBatches)) return differ();
    return S_OK;
  }

  CComPtr<IVDMRowsetMetaData> metaData;
  if (FAILED(hr = DMChildForCopy<IVDMRowsetMetaData>(m_metaData, deep, metaData)) ||
      FAILED(hr = other->put_MetaData(metaData)))
    return hr;
  if (FAILED(hr = other->put_TotalRecordCount(m_totalRecordCount)) ||
      FAILED(hr = other->put_FirstRecordKey(m_firstRecordKey)) ||
      FAILED(hr = other->put_IsRecordKeyConsecutive(m_isRecordKeyConsecutive ? VARIANT_TRUE : VARIANT_FALSE)) ||
      FAILED(hr = other->put_BatchSize(m_batchSize)))
    return hr;
  CComPtr<IVDMRecordBatches> batches;
  if (FAILED(hr = DMChildForCopy<IVDMRecordBatches>(m_recordBatches, deep, batches))) return hr;
  return other->put_RecordBatches(batches);
}
