#include "rowsetxmlwriter.h"

#include <string>
#include <vector>

#include "atl/comdef.h"
#include "foundation/dm_error_x.h"
#include "foundation/fieldutil.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace RowsetXmlWriter {

namespace {

using RowsetXmlFormat::ColumnSelection;
using RowsetXmlFormat::GetNames;
using RowsetXmlFormat::Names;

// What the schema says of one column.
struct ColumnSchema {
  CComBSTR longName;
  const OLECHAR* type = nullptr;  // NULL for a type the vocabulary lacks
  CComBSTR maxLength;
};

ColumnSelection SelectColumns(const RowsetSource& source, DocumentKind kind, const RowsetRange& range) {
  ColumnSelection selection;
  RowsetXmlFormat::SelectColumns(source.metaData, range.startColumn, range.columnCount, range.specialFields,
                                 kind == DocumentKind::Embedded, selection);
  return selection;
}

ColumnSchema SchemaOf(const ColumnSelection& selection, size_t column) {
  CComPtr<IVDMField> field;
  CHECK_ROWSET_HR(selection.fields->get_Item(static_cast<LONG>(column), &field), IID_IVDMFields);
  if (!field) DM_THROW_ERROR(E_UNEXPECTED, u"A field of the rowset's metadata is missing");
  ColumnSchema schema;
  CHECK_ROWSET_HR(field->get_LongName(static_cast<KpLocale>(0), &schema.longName), IID_IVDMField);
  TvFieldValueTypeEnum valueType{};
  CHECK_ROWSET_HR(field->get_Type(&valueType), IID_IVDMField);
  LONG length = 0;
  CHECK_ROWSET_HR(field->get_Length(&length), IID_IVDMField);
  schema.type = RowsetXmlFormat::VarTypeToXdrType(FieldUtil::FieldValueTypeToVarType(valueType), &length);
  const std::u16string digits = [length] {
    const std::string narrow = std::to_string(length);
    return std::u16string(narrow.begin(), narrow.end());
  }();
  schema.maxLength = digits.c_str();
  if (!schema.maxLength) _com_issue_error(E_OUTOFMEMORY);
  return schema;
}

// The rowset's batches and batch size, read through its own getters.
struct RowSource {
  CComPtr<IVDMRecordBatches> batches;
  LONG batchSize = 0;
};

RowSource RowsOf(const RowsetSource& source) {
  if (source.rowset == nullptr) _com_issue_error(E_UNEXPECTED);
  RowSource rows;
  CHECK_ROWSET_HR(source.rowset->get_RecordBatches(&rows.batches), IID_IVDMRowset);
  CHECK_ROWSET_HR(source.rowset->get_BatchSize(&rows.batchSize), IID_IVDMRowset);
  return rows;
}

// Calls add(name, text) for each column of the record that has a value, in column order, then
// for the batch key when there is one.
template <class Add>
void ForEachAttribute(IVDMRecord* record, LONG key, const ColumnSelection& selection, Add&& add) {
  CComBSTR made;  // the text of the value in hand, when one had to be made
  for (size_t k = 0; k < selection.positions.size(); ++k) {
    VARIANT value;  // a view of the record's own value: never cleared here
    value.vt = VT_EMPTY;
    if (FAILED(record->BindItem(selection.positions[k], &value))) value.vt = VT_EMPTY;
    BSTR text = nullptr;
    const HRESULT hr = RowsetXmlFormat::ValueToText(value, made, &text);
    if (FAILED(hr)) _com_issue_error(hr);
    if (hr == S_OK) add(selection.names[k].m_str, text != nullptr ? text : GetNames().empty.m_str);
  }
  if (key >= 0) {
    const std::string narrow = std::to_string(key);
    const std::u16string wide(narrow.begin(), narrow.end());
    CComBSTR digits(wide.c_str());
    if (!digits) _com_issue_error(E_OUTOFMEMORY);
    add(GetNames().firstRecNum.m_str, digits.m_str);
  }
}

// ---------------------------------------------------------------------------------------------
// Document road

void SetNamespaceAttributes(IXMLDOMElement* xml) {
  const Names& n = GetNames();
  _xml_util::SetAttributeText(xml, n.xmlnsS, n.nsS);
  _xml_util::SetAttributeText(xml, n.xmlnsDt, n.nsDt);
  _xml_util::SetAttributeText(xml, n.xmlnsRs, n.nsRs);
  _xml_util::SetAttributeText(xml, n.xmlnsZ, n.nsZ);
}

// A new child element, appended at once.
CComPtr<IXMLDOMElement> AppendElement(IXMLDOMElement* parent, const OLECHAR* name) {
  CComPtr<IXMLDOMElement> element = _xml_util::CreateElement(parent, name);
  _xml_util::AppendChild(parent, element);
  return element;
}

void WriteRowsetSchema(IXMLDOMElement* xml, const RowsetSource& source, ISPersistXmlContext* context,
                       DocumentKind kind, const ColumnSelection& selection) {
  const Names& n = GetNames();
  CComPtr<IXMLDOMElement> schema = AppendElement(xml, n.sSchema);
  _xml_util::SetAttributeText(schema, n.id, n.rowsetSchema);
  CComPtr<IXMLDOMElement> elementType = AppendElement(schema, n.sElementType);
  _xml_util::SetAttributeText(elementType, n.name, n.row);
  for (size_t k = 0; k < selection.names.size(); ++k) {
    const ColumnSchema column = SchemaOf(selection, k);
    CComPtr<IXMLDOMElement> attributeType = _xml_util::CreateElement(elementType, n.sAttributeType);
    _xml_util::SetAttributeText(attributeType, n.name, selection.names[k]);
    _xml_util::SetAttributeText(attributeType, n.rsName, column.longName);
    _xml_util::SetAttributeText(attributeType, n.rsNullable, n.trueText);
    CComPtr<IXMLDOMElement> datatype = _xml_util::CreateElement(attributeType, n.sDatatype);
    _xml_util::SetAttributeText(datatype, n.dtType, column.type);  // NULL: an empty text
    _xml_util::SetAttributeText(datatype, n.dtMaxLength, column.maxLength);
    _xml_util::AppendChild(attributeType, datatype);
    _xml_util::AppendChild(elementType, attributeType);
  }
  if (kind != DocumentKind::Embedded || source.metaData == nullptr) return;
  CComPtr<ISPersistXml> persist;
  if (SUCCEEDED(source.metaData->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist))) && persist)
    _xml_util::WriteObject(schema, n.metaData, persist.p, context);
}

// The rows are made straight through the document (the names and texts are BSTRs already, and
// a value's text is handed over as a view), one row element and its attributes per record.
void WriteRowsetData(IXMLDOMElement* xml, const RowsetSource& source, const RowsetRange& range,
                     const ColumnSelection& selection) {
  const RowSource rows = RowsOf(source);
  CComPtr<IXMLDOMElement> data = AppendElement(xml, GetNames().rsData);
  CComPtr<IXMLDOMDocument> document;
  CHECK_ROWSET_HR(data->get_ownerDocument(&document), IID_IXMLDOMElement);
  if (!document) _com_issue_error(E_UNEXPECTED);
  RowsetXmlFormat::ForEachRow(
      rows.batches, rows.batchSize, range.startRow, range.rowCount, [&](IVDMRecord* record, LONG key) {
        CComPtr<IXMLDOMElement> row;
        CHECK_ROWSET_HR(document->createElement(GetNames().zRow, &row), IID_IXMLDOMDocument);
        if (!row) _com_issue_error(E_UNEXPECTED);
        ForEachAttribute(record, key, selection, [&](BSTR name, BSTR text) {
          VARIANT value;  // a view of the text, not a copy
          value.vt = VT_BSTR;
          value.bstrVal = text;
          CHECK_ROWSET_HR(row->setAttribute(name, value), IID_IXMLDOMElement);
        });
        CComPtr<IXMLDOMNode> appended;
        CHECK_ROWSET_HR(data->appendChild(row, &appended), IID_IXMLDOMElement);
      });
}

// ---------------------------------------------------------------------------------------------
// Streaming road

CComPtr<ITVXmlAttributeList> NewAttributeList() {
  CComPtr<ITVXmlAttributeList> list;
  const HRESULT hr = ::CoCreateInstance(CLSID_TVXmlAttributeList, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITVXmlAttributeList, reinterpret_cast<void**>(&list));
  CHECK_ROWSET_HR(hr, IID_ITVXmlAttributeList);
  if (!list) DM_THROW_ERROR(E_UNEXPECTED, u"No attribute list was made");
  return list;
}

void Add(ITVXmlAttributeList* list, const OLECHAR* name, const OLECHAR* value) {
  CHECK_ROWSET_HR(list->Add(name, value, 0), IID_ITVXmlAttributeList);
}

void Start(ITVXmlWriter* writer, void* argument, const OLECHAR* name, ITVXmlAttributeList* list) {
  CHECK_ROWSET_HR(writer->StartElement(name, argument, list), IID_ITVXmlWriter);
}

void End(ITVXmlWriter* writer, void* argument, const OLECHAR* name) {
  CHECK_ROWSET_HR(writer->EndElement(name, argument), IID_ITVXmlWriter);
}

void StreamRowsetSchema(ITVXmlWriter* writer, void* argument, const RowsetSource& source, DocumentKind kind,
                        const ColumnSelection& selection) {
  const Names& n = GetNames();
  CComPtr<ITVXmlAttributeList> list = NewAttributeList();
  Add(list, n.id, n.rowsetSchema);
  Start(writer, argument, n.sSchema, list);
  list = NewAttributeList();
  Add(list, n.name, n.row);
  Start(writer, argument, n.sElementType, list);
  for (size_t k = 0; k < selection.names.size(); ++k) {
    const ColumnSchema column = SchemaOf(selection, k);
    list = NewAttributeList();
    Add(list, n.name, selection.names[k]);
    Add(list, n.rsName, column.longName);
    Add(list, n.rsNullable, n.trueText);
    Start(writer, argument, n.sAttributeType, list);
    list = NewAttributeList();
    Add(list, n.dtType, column.type != nullptr ? column.type : n.empty.m_str);
    Add(list, n.dtMaxLength, column.maxLength);
    Start(writer, argument, n.sDatatype, list);
    End(writer, argument, n.sDatatype);
    End(writer, argument, n.sAttributeType);
  }
  End(writer, argument, n.sElementType);
  if (kind == DocumentKind::Embedded && source.metaData != nullptr) {
    CComPtr<ITVXmlSerialize> serializable;
    if (SUCCEEDED(source.metaData->QueryInterface(IID_ITVXmlSerialize, reinterpret_cast<void**>(&serializable))) &&
        serializable)
      CHECK_ROWSET_HR(writer->WriteObject(n.metaData, serializable, argument, 0), IID_ITVXmlWriter);
  }
  End(writer, argument, n.sSchema);
}

void StreamRowsetData(ITVXmlWriter* writer, void* argument, const RowsetSource& source, const RowsetRange& range,
                      const ColumnSelection& selection) {
  const Names& n = GetNames();
  const RowSource rows = RowsOf(source);
  Start(writer, argument, n.rsData, nullptr);
  // One list for all the rows, emptied before each of them.
  CComPtr<ITVXmlAttributeList> list = NewAttributeList();
  RowsetXmlFormat::ForEachRow(rows.batches, rows.batchSize, range.startRow, range.rowCount,
                              [&](IVDMRecord* record, LONG key) {
                                CHECK_ROWSET_HR(list->Clear(), IID_ITVXmlAttributeList);
                                ForEachAttribute(record, key, selection, [&](const OLECHAR* name, const OLECHAR* text) {
                                  Add(list, name, text);
                                });
                                Start(writer, argument, n.zRow, list);
                                End(writer, argument, n.zRow);
                              });
  End(writer, argument, n.rsData);
}

}  // namespace

void WriteRowsetXml(IXMLDOMElement* xml, const RowsetSource& source, ISPersistXmlContext* context, DocumentKind kind,
                    const RowsetRange& range) {
  const ColumnSelection selection = SelectColumns(source, kind, range);
  WriteRowsetSchema(xml, source, context, kind, selection);
  WriteRowsetData(xml, source, range, selection);
}

void PersistRowsetXmlSave(IUnknown* node, const RowsetSource& source, ISPersistXmlContext* context, DocumentKind kind,
                          const RowsetRange& range) {
  CComPtr<IXMLDOMDocument> document;
  CComPtr<IXMLDOMElement> element;
  if (node != nullptr) {
    node->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document));
    if (!document) node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
  }
  if (!document && !element) DM_THROW_ERROR(E_INVALIDARG, u"The node is neither a document nor an element");
  CComPtr<IXMLDOMElement> xml;
  if (document) {
    CHECK_ROWSET_HR(document->createElement(GetNames().xml, &xml), IID_IXMLDOMDocument);
    if (!xml) _com_issue_error(E_UNEXPECTED);
  } else {
    xml = _xml_util::CreateElement(element, GetNames().xml);
  }
  SetNamespaceAttributes(xml);
  WriteRowsetXml(xml, source, context, kind, range);
  if (document)
    CHECK_ROWSET_HR(document->putref_documentElement(xml), IID_IXMLDOMDocument);
  else
    _xml_util::AppendChild(element, xml);
}

void StreamRowsetXml(ITVXmlWriter* writer, void* writerArgument, const RowsetSource& source, DocumentKind kind,
                     const RowsetRange& range) {
  if (writer == nullptr) _com_issue_error(E_UNEXPECTED);
  const Names& n = GetNames();
  CComPtr<ITVXmlAttributeList> list = NewAttributeList();
  Add(list, n.xmlnsS, n.nsS);
  Add(list, n.xmlnsDt, n.nsDt);
  Add(list, n.xmlnsRs, n.nsRs);
  Add(list, n.xmlnsZ, n.nsZ);
  Start(writer, writerArgument, n.xml, list);
  const ColumnSelection selection = SelectColumns(source, kind, range);
  StreamRowsetSchema(writer, writerArgument, source, kind, selection);
  StreamRowsetData(writer, writerArgument, source, range, selection);
  End(writer, writerArgument, n.xml);
}

}  // namespace RowsetXmlWriter
