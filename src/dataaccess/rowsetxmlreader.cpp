#include "rowsetxmlreader.h"

#include <algorithm>
#include <string_view>

#include "atl/comdef.h"
#include "foundation/dm_error_x.h"
#include "foundation/fieldutil.h"
#include "foundation/persistdom.h"
#include "foundation/xml_util.h"

namespace RowsetXmlReader {

namespace {

using RowsetXmlFormat::GetNames;
using RowsetXmlFormat::ScratchBuffer;

std::u16string_view View(BSTR text) { return text ? std::u16string_view(text, ::SysStringLen(text)) : u""; }
std::u16string_view View(const CComBSTR& text) { return View(text.m_str); }

bool IsSpace(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The type vocabulary of the readers: the writers' names first, then the format's other ones.
VARTYPE ReaderXdrType(BSTR type, LONG* length) {
  if (type == nullptr || ::SysStringLen(type) == 0) return VT_ERROR;
  const VARTYPE vt = RowsetXmlFormat::XdrTypeToVarType(type, length);
  if (vt != VT_ERROR) return vt;
  struct Entry {
    const char16_t* text;
    VARTYPE vt;
    LONG length;  // -1: kept
  };
  static constexpr Entry kOthers[] = {
      {u"fixed.14.4", VT_R8, 8},     {u"decimal", VT_R8, 8},    {u"float.8", VT_R8, 8},  {u"date", VT_DATE, 8},
      {u"dateTime.tz", VT_DATE, 8},  {u"time", VT_DATE, 8},     {u"time.tz", VT_DATE, 8}, {u"bin.base64", VT_ARRAY | VT_UI1, -1},
      {u"uuid", VT_BSTR, -1},        {u"char", VT_BSTR, -1},    {u"uri", VT_BSTR, -1},    {u"id", VT_BSTR, -1},
      {u"idref", VT_BSTR, -1},       {u"idrefs", VT_BSTR, -1},  {u"entity", VT_BSTR, -1}, {u"entities", VT_BSTR, -1},
      {u"enumeration", VT_BSTR, -1}, {u"nmtoken", VT_BSTR, -1}, {u"nmtokens", VT_BSTR, -1}, {u"notation", VT_BSTR, -1},
  };
  for (const Entry& entry : kOthers) {
    if (View(type) != entry.text) continue;
    if (length != nullptr && entry.length >= 0) *length = entry.length;
    return entry.vt;
  }
  return VT_ERROR;
}

// A text without the characters hexadecimal digits and Base64 share only when every one of
// them is a hexadecimal digit.
bool OnlyBase64Characters(std::u16string_view text) {
  for (char16_t c : text) {
    if ((c >= u'G' && c <= u'Z') || (c >= u'g' && c <= u'z') || c == u'+' || c == u'/' || c == u'=') return true;
  }
  return false;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Hexadecimal digits to a byte array; false (nothing set) for an odd count or another character.
bool HexToByteArray(std::u16string_view digits, VARIANT* value) {
  if (digits.empty() || digits.size() % 2 != 0) return false;
  const ULONG size = static_cast<ULONG>(digits.size() / 2);
  SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, size);
  if (array == nullptr) _com_issue_error(E_OUTOFMEMORY);
  BYTE* bytes = static_cast<BYTE*>(array->pvData);
  for (ULONG i = 0; i < size; ++i) {
    const int high = HexDigit(digits[2 * i]), low = HexDigit(digits[2 * i + 1]);
    if (high < 0 || low < 0) {
      ::SafeArrayDestroy(array);
      return false;
    }
    bytes[i] = static_cast<BYTE>(high * 16 + low);
  }
  value->vt = VT_ARRAY | VT_UI1;
  value->parray = array;
  return true;
}

// A date text with or without a zone ("Z", "+hh:mm", "-hh:mm") and fraction, or a time alone.
bool ReadDate(std::u16string_view text, VARIANT* value) {
  text = Trimmed(text);
  std::u16string made(text);
  if (!made.empty() && (made.back() == u'Z' || made.back() == u'z')) made.pop_back();
  const size_t t = made.find(u'T');
  const size_t timeStart = t == std::u16string::npos ? (made.find(u':') != std::u16string::npos ? 0 : made.size()) : t + 1;
  const size_t zone = made.find_first_of(u"+-", timeStart);
  if (timeStart < made.size() && zone != std::u16string::npos) made.erase(zone);
  if (t == std::u16string::npos && timeStart == 0) made = u"1899-12-30T" + made;
  DATE date = 0;
  if (!RowsetXmlFormat::TextToDate(made.c_str(), &date)) return false;
  value->vt = VT_DATE;
  value->date = date;
  return true;
}

CComPtr<IVDMRecordBatch> NewBatch() {
  CComPtr<IVDMRecordBatch> batch;
  const HRESULT hr = ::CoCreateInstance(CLSID_RecordBatch, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMRecordBatch,
                                        reinterpret_cast<void**>(&batch));
  if (FAILED(hr)) _com_issue_error(hr);
  return batch;
}

// ---------------------------------------------------------------------------------------------
// Schema, shared by both roads

// What the schema says of one column.
struct Column {
  CComBSTR name;    // the attribute name of its values
  CComBSTR rsName;  // the real column name, when it differs
  bool hasRsName = false;
  CComBSTR type;    // "dt:type", NULL when none
  LONG length = 0;
  LONG number = -1;  // "rs:number", -1 when none
};

// A decimal 32-bit integer (white space around it and a sign allowed); fallback otherwise.
LONG ToLong(BSTR text, LONG fallback) {
  std::u16string_view t = Trimmed(View(text));
  bool negative = false;
  if (!t.empty() && (t.front() == u'-' || t.front() == u'+')) {
    negative = t.front() == u'-';
    t.remove_prefix(1);
  }
  if (t.empty()) return fallback;
  long long value = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return fallback;
    value = value * 10 + (c - u'0');
    if (value > 2147483648LL) return fallback;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return fallback;
  return static_cast<LONG>(value);
}

CComPtr<IVDMField> MakeField(const Column& column) {
  CComPtr<IVDMField> field;
  HRESULT hr = ::CoCreateInstance(CLSID_DBField, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMField,
                                  reinterpret_cast<void**>(&field));
  if (FAILED(hr)) _com_issue_error(hr);
  CHECK_ROWSET_HR(field->put_Name(column.hasRsName ? column.rsName : column.name), IID_IVDMField);
  return field;
}

void SetFieldType(IVDMField* field, BSTR type, LONG length) {
  const VARTYPE vt = ReaderXdrType(type, &length);
  CHECK_ROWSET_HR(field->put_Type(FieldUtil::VarTypeToFieldValueType(vt)), IID_IVDMField);
  CHECK_ROWSET_HR(field->put_Length(length), IID_IVDMField);
}

CComPtr<IVDMRowsetMetaData> NewMetaData() {
  CComPtr<IVDMRowsetMetaData> metaData;
  const HRESULT hr = ::CoCreateInstance(CLSID_RowsetMetaData, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMRowsetMetaData,
                                        reinterpret_cast<void**>(&metaData));
  if (FAILED(hr)) _com_issue_error(hr);
  return metaData;
}

CComPtr<IVDMFields> FieldsOf(IVDMRowsetMetaData* metaData) {
  CComPtr<IVDMFields> fields;
  CHECK_ROWSET_HR(metaData->get_DataFields(&fields), IID_IVDMRowsetMetaData);
  if (!fields) _com_issue_error(E_UNEXPECTED);
  return fields;
}

// Our writers name the columns "C0", "C1", ... in order.
bool WriterShape(const std::vector<CComBSTR>& names) {
  if (names.empty()) return false;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string narrow = "C" + std::to_string(k);
    if (View(names[k]) != std::u16string(narrow.begin(), narrow.end())) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Document road

CComBSTR NodeText(IXMLDOMNode* node, HRESULT (IXMLDOMNode::*get)(BSTR*)) {
  CComBSTR text;
  CHECK_ROWSET_HR((node->*get)(&text), IID_IXMLDOMNode);
  return text;
}

bool IsElement(IXMLDOMNode* node, const CComBSTR& ns, const CComBSTR& local) {
  DOMNodeType type{};
  CHECK_ROWSET_HR(node->get_nodeType(&type), IID_IXMLDOMNode);
  if (type != NODE_ELEMENT) return false;
  return View(NodeText(node, &IXMLDOMNode::get_baseName)) == View(local) &&
         View(NodeText(node, &IXMLDOMNode::get_namespaceURI)) == View(ns);
}

// Calls visit(child) for every child node in order.
template <class Visit>
void ForEachChild(IXMLDOMNode* parent, Visit&& visit) {
  CComPtr<IXMLDOMNode> child;
  CHECK_ROWSET_HR(parent->get_firstChild(&child), IID_IXMLDOMNode);
  while (child) {
    visit(child.p);
    CComPtr<IXMLDOMNode> next;
    CHECK_ROWSET_HR(child->get_nextSibling(&next), IID_IXMLDOMNode);
    child = next;
  }
}

CComPtr<IXMLDOMNode> FirstChild(IXMLDOMNode* parent, const CComBSTR& ns, const CComBSTR& local) {
  CComPtr<IXMLDOMNode> found;
  ForEachChild(parent, [&](IXMLDOMNode* child) {
    if (!found && IsElement(child, ns, local)) found = child;
  });
  return found;
}

// Calls visit(namespace, local name, value) for every attribute of the element but the
// namespace declarations.
template <class Visit>
void ForEachAttribute(IXMLDOMNode* element, Visit&& visit) {
  CComPtr<IXMLDOMNamedNodeMap> map;
  CHECK_ROWSET_HR(element->get_attributes(&map), IID_IXMLDOMNode);
  if (!map) return;
  LONG count = 0;
  CHECK_ROWSET_HR(map->get_length(&count), IID_IXMLDOMNamedNodeMap);
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IXMLDOMNode> attribute;
    CHECK_ROWSET_HR(map->get_item(i, &attribute), IID_IXMLDOMNamedNodeMap);
    if (!attribute) continue;
    const CComBSTR qname = NodeText(attribute, &IXMLDOMNode::get_nodeName);
    const std::u16string_view q = View(qname);
    if (q == u"xmlns" || q.starts_with(u"xmlns:")) continue;
    CComBSTR value;
    CHECK_ROWSET_HR(attribute->get_text(&value), IID_IXMLDOMNode);
    if (!value) value = u"";
    visit(NodeText(attribute, &IXMLDOMNode::get_namespaceURI), NodeText(attribute, &IXMLDOMNode::get_baseName),
          value);
  }
}

Column ReadColumn(IXMLDOMNode* attributeType) {
  const auto& n = GetNames();
  Column column;
  ForEachAttribute(attributeType, [&](const CComBSTR& ns, const CComBSTR& local, CComBSTR& value) {
    if (ns.Length() == 0 && View(local) == View(n.name)) column.name = value;
    if (View(ns) == View(n.nsRs) && View(local) == View(n.name)) {
      column.rsName = value;
      column.hasRsName = true;
    }
    if (View(ns) == View(n.nsRs) && View(local) == u"number") column.number = ToLong(value, -1);
    if (View(ns) == View(n.nsDt) && View(local) == View(n.type)) column.type = value;
    if (View(ns) == View(n.nsDt) && View(local) == View(n.maxLength)) column.length = ToLong(value, 0);
  });
  if (CComPtr<IXMLDOMNode> datatype = FirstChild(attributeType, n.nsS, n.datatype)) {
    ForEachAttribute(datatype, [&](const CComBSTR& ns, const CComBSTR& local, CComBSTR& value) {
      if (View(ns) == View(n.nsDt) && View(local) == View(n.type)) column.type = value;
      if (View(ns) == View(n.nsDt) && View(local) == View(n.maxLength)) column.length = ToLong(value, 0);
    });
  }
  if (!column.name) column.name = u"";
  return column;
}

struct DocumentRead {
  std::vector<CComBSTR> names;
  CComPtr<IVDMRowsetMetaData> metaData;
  CComPtr<IVDMRecordBatches> batches;
};

void ReadRowsetSchema(IXMLDOMElement* xml, ISPersistXmlContext* context, bool standalone, DocumentRead& read) {
  const auto& n = GetNames();
  CComPtr<IXMLDOMNode> schema = FirstChild(xml, n.nsS, n.schema);
  if (!schema) DM_THROW_ERROR(E_UNEXPECTED, u"The rowset document has no schema");
  if (!standalone) {
    CComQIPtr<IXMLDOMElement> schemaElement(schema);
    try {
      CComPtr<IUnknown> object;
      _xml_util::ReadObject(schemaElement, n.metaData, &object, nullptr, context);
      if (object) object->QueryInterface(IID_IVDMRowsetMetaData, reinterpret_cast<void**>(&read.metaData));
    } catch (const _com_error&) {
      read.metaData.Release();
    }
  }
  const bool embedded = read.metaData != nullptr;
  CComPtr<IXMLDOMNode> elementType = FirstChild(schema, n.nsS, n.elementType);
  if (!elementType) {
    if (!embedded) DM_THROW_ERROR(E_UNEXPECTED, u"The rowset document's schema has no row type");
    LONG count = 0;
    CHECK_ROWSET_HR(FieldsOf(read.metaData)->get_Count(&count), IID_IVDMFields);
    for (LONG k = 0; k < count; ++k) {
      const std::string narrow = "C" + std::to_string(k);
      read.names.emplace_back(std::u16string(narrow.begin(), narrow.end()).c_str());
    }
    return;
  }
  std::vector<Column> columns;
  ForEachChild(elementType, [&](IXMLDOMNode* child) {
    if (IsElement(child, n.nsS, n.attributeType)) columns.push_back(ReadColumn(child));
  });
  // Columns in the order of their ordinals when every one has one.
  if (!columns.empty() && std::all_of(columns.begin(), columns.end(), [](const Column& c) { return c.number >= 0; }))
    std::stable_sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.number < b.number; });
  for (const Column& column : columns) read.names.push_back(column.name);
  if (embedded) return;
  read.metaData = NewMetaData();
  CComPtr<IVDMFields> fields = FieldsOf(read.metaData);
  for (const Column& column : columns) {
    CComPtr<IVDMField> field = MakeField(column);
    SetFieldType(field, column.type, column.length);
    CHECK_ROWSET_HR(fields->Add(field), IID_IVDMFields);
  }
}

// The texts of a row's columns, in one pass over its attributes; the key when it has one.
LONG RowTexts(IXMLDOMNode* row, const std::unordered_map<std::u16string, size_t>& index,
              std::vector<CComBSTR>& texts) {
  LONG key = -1;
  ForEachAttribute(row, [&](const CComBSTR& ns, const CComBSTR& local, CComBSTR& value) {
    if (ns.Length() != 0) return;
    if (View(local) == View(GetNames().firstRecNum)) {
      key = ToLong(value, -1);
      return;
    }
    const auto it = index.find(std::u16string(View(local)));
    if (it != index.end()) texts[it->second].Attach(value.Detach());
  });
  return key;
}

void ReadRowsetData(IXMLDOMElement* xml, DocumentRead& read, ScratchBuffer& scratch) {
  const auto& n = GetNames();
  CComPtr<IXMLDOMNode> data = FirstChild(xml, n.nsRs, n.data);
  if (!data) DM_THROW_ERROR(E_UNEXPECTED, u"The rowset document has no data");
  std::unordered_map<std::u16string, size_t> index;
  for (size_t k = 0; k < read.names.size(); ++k) index.emplace(std::u16string(View(read.names[k])), k);
  const HRESULT hr = ::CoCreateInstance(CLSID_RecordBatches, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMRecordBatches,
                                        reinterpret_cast<void**>(&read.batches));
  if (FAILED(hr)) _com_issue_error(hr);
  RowSink sink;
  sink.SetBatches(read.batches);
  sink.SetColumnTypes(read.metaData, read.names.size());
  sink.SetBase64Only(WriterShape(read.names));
  std::vector<CComBSTR> texts(read.names.size());
  const auto addRow = [&](IXMLDOMNode* row) {
    for (CComBSTR& text : texts) text.Empty();
    const LONG key = RowTexts(row, index, texts);
    sink.AddRow(key, texts, scratch);
  };
  ForEachChild(data, [&](IXMLDOMNode* child) {
    if (IsElement(child, n.nsZ, n.row)) {
      addRow(child);
    } else if (IsElement(child, n.nsRs, u"insert")) {
      ForEachChild(child, [&](IXMLDOMNode* row) {
        if (IsElement(row, n.nsZ, n.row)) addRow(row);
      });
    } else if (IsElement(child, n.nsRs, u"update")) {
      // The original values, then the changed columns of the row that follows them.
      std::vector<CComBSTR> original(read.names.size());
      LONG key = -1;
      if (CComPtr<IXMLDOMNode> originalSection = FirstChild(child, n.nsRs, u"original")) {
        if (CComPtr<IXMLDOMNode> row = FirstChild(originalSection, n.nsZ, n.row)) key = RowTexts(row, index, original);
      }
      if (CComPtr<IXMLDOMNode> changed = FirstChild(child, n.nsZ, n.row)) {
        for (CComBSTR& text : texts) text.Empty();
        const LONG changedKey = RowTexts(changed, index, texts);
        if (changedKey >= 0) key = changedKey;
        for (size_t k = 0; k < texts.size(); ++k) {
          if (texts[k]) original[k].Attach(texts[k].Detach());
        }
      }
      sink.AddRow(key, original, scratch);
    }
  });
  scratch.Release();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void RowSink::SetColumnTypes(IVDMRowsetMetaData* metaData, size_t columns) {
  m_columns.assign(columns, ColumnReading{});
  CComPtr<IVDMFields> fields = FieldsOf(metaData);
  LONG count = 0;
  CHECK_ROWSET_HR(fields->get_Count(&count), IID_IVDMFields);
  for (size_t c = 0; c < columns && c < static_cast<size_t>(count); ++c) {
    CComPtr<IVDMField> field;
    CHECK_ROWSET_HR(fields->get_Item(static_cast<LONG>(c), &field), IID_IVDMFields);
    if (!field) continue;
    TvFieldValueTypeEnum type{};
    CHECK_ROWSET_HR(field->get_Type(&type), IID_IVDMField);
    const VARTYPE vt = FieldUtil::FieldValueTypeToVarType(type);
    m_columns[c].vt = vt == VT_ERROR ? static_cast<VARTYPE>(VT_BSTR) : vt;
  }
  m_typesKnown = true;
}

void RowSink::SetBatches(IVDMRecordBatches* batches) {
  m_batches = batches;
  m_cursor.Release();
}

void RowSink::AddRow(LONG key, const std::vector<CComBSTR>& texts, ScratchBuffer& scratch) {
  if (!m_cursor || key >= 0) {
    LONG count = 0;
    CHECK_ROWSET_HR(m_batches->get_Count(&count), IID_IVDMRecordBatches);
    CComPtr<IVDMRecordBatch> batch;
    if (key < 0 && count > 0) {
      CHECK_ROWSET_HR(m_batches->get_Item(count - 1, &batch), IID_IVDMRecordBatches);
      if (!batch) _com_issue_error(E_UNEXPECTED);
    } else {
      batch = NewBatch();
      CHECK_ROWSET_HR(batch->put_FirstRecordKey(key < 0 ? 0 : key), IID_IVDMRecordBatch);
      CHECK_ROWSET_HR(m_batches->Add(batch), IID_IVDMRecordBatches);
    }
    m_cursor.Release();
    CHECK_ROWSET_HR(batch->CreateCursor(tvCursorTypeReadOnly, 0, &m_cursor), IID_IVDMRecordBatch);
  }
  CHECK_ROWSET_HR(m_cursor->AddNew(), IID_IVDMCursor);
  CComPtr<IVDMRecord> record;
  CHECK_ROWSET_HR(m_cursor->get_CurrentRecord(&record), IID_IVDMCursor);
  if (!record) _com_issue_error(E_UNEXPECTED);
  CHECK_ROWSET_HR(record->EnsureCapacity(static_cast<LONG>(m_columns.size())), IID_IVDMRecord);
  for (size_t c = 0; c < m_columns.size(); ++c)
    AddValue(record, m_columns[c], c < texts.size() ? texts[c].m_str : nullptr, scratch);
}

void RowSink::AddValue(IVDMRecord* record, const ColumnReading& column, BSTR text, ScratchBuffer& scratch) {
  CComVariant value;
  if (text != nullptr) {
    if (column.vt == VT_BSTR) {
      value = text;
    } else if (column.vt == (VT_ARRAY | VT_UI1)) {
      std::u16string packed;
      for (char16_t c : View(text))
        if (!IsSpace(c)) packed += c;
      if (m_base64Only || OnlyBase64Characters(packed)) {
        const HRESULT hr =
            RowsetXmlFormat::Base64ToByteArray(packed.c_str(), static_cast<ULONG>(packed.size()), scratch, &value);
        if (hr == E_OUTOFMEMORY) _com_issue_error(hr);
        if (FAILED(hr)) value.Clear();
      } else if (!HexToByteArray(packed, &value)) {
        value.Clear();
      }
    } else if (column.vt == VT_BOOL) {
      const std::u16string_view t = Trimmed(View(text));
      if (EqualsNoCase(t, u"true") || t == u"1") value = true;
      else if (EqualsNoCase(t, u"false") || t == u"0") value = false;
    } else if (column.vt == VT_DATE) {
      if (!ReadDate(View(text), &value)) value.Clear();
    } else {
      const HRESULT hr = RowsetXmlFormat::TextToValue(column.vt, text, scratch, &value);
      if (FAILED(hr)) _com_issue_error(hr);
    }
  }
  CHECK_ROWSET_HR(record->Add(value), IID_IVDMRecord);
}

// ---------------------------------------------------------------------------------------------

void PersistRowsetXmlLoad(IUnknown* node, const RowsetTarget& target, ISPersistXmlContext* context, bool standalone) {
  CComQIPtr<IXMLDOMDocument> document(node);
  CComQIPtr<IXMLDOMElement> element(node);
  if (!document && !element) _com_issue_error(E_INVALIDARG);
  CComPtr<IXMLDOMElement> xml;
  if (document) {
    CComPtr<IXMLDOMElement> root;
    CHECK_ROWSET_HR(document->get_documentElement(&root), IID_IXMLDOMDocument);
    if (root && View(NodeText(root, &IXMLDOMNode::get_nodeName)) == View(GetNames().xml)) xml = root;
  } else {
    _xml_util::FindChildElement(element, GetNames().xml, &xml);
  }
  if (!xml) DM_THROW_ERROR(E_UNEXPECTED, u"No rowset document (\"xml\") is there to read");
  ReadRowsetXml(xml, target, context, standalone);
}

void ReadRowsetXml(IXMLDOMElement* xml, const RowsetTarget& target, ISPersistXmlContext* context, bool standalone) {
  if (target.rowset == nullptr || target.scratch == nullptr) _com_issue_error(E_UNEXPECTED);
  DocumentRead read;
  try {
    ReadRowsetSchema(xml, context, standalone, read);
    ReadRowsetData(xml, read, *target.scratch);
  } catch (...) {
    target.scratch->Release();
    throw;
  }
  CHECK_ROWSET_HR(target.rowset->put_MetaData(read.metaData), IID_IVDMRowset);
  CHECK_ROWSET_HR(target.rowset->put_RecordBatches(read.batches), IID_IVDMRowset);
}

// ---------------------------------------------------------------------------------------------
// Streaming road

std::u16string StreamReader::NamespaceOf(const std::u16string& prefix) const {
  for (auto it = m_declarations.rbegin(); it != m_declarations.rend(); ++it) {
    if (it->prefix == prefix) return it->ns;
  }
  // Declarations outside the rowset's element: the usual prefixes.
  const auto& n = GetNames();
  if (prefix == View(n.s)) return std::u16string(View(n.nsS));
  if (prefix == View(n.dt)) return std::u16string(View(n.nsDt));
  if (prefix == View(n.rs)) return std::u16string(View(n.nsRs));
  if (prefix == View(n.z)) return std::u16string(View(n.nsZ));
  return {};
}

void StreamReader::ReadAttributes(ITVSAXAttributes* attributes, size_t depth, std::vector<Attribute>& out) {
  // Declarations of elements that have ended go.
  while (!m_declarations.empty() && m_declarations.back().depth >= depth) m_declarations.pop_back();
  LONG count = 0;
  CHECK_ROWSET_HR(attributes->GetLength(&count), IID_ITVSAXAttributes);
  std::vector<std::pair<CComBSTR, CComBSTR>> pairs(count > 0 ? static_cast<size_t>(count) : 0);
  for (LONG i = 0; i < count; ++i) {
    CHECK_ROWSET_HR(attributes->GetQName(i, &pairs[i].first), IID_ITVSAXAttributes);
    CHECK_ROWSET_HR(attributes->GetValueByIndex(i, &pairs[i].second), IID_ITVSAXAttributes);
    const std::u16string_view q = View(pairs[i].first);
    if (q.starts_with(u"xmlns:"))
      m_declarations.push_back({std::u16string(q.substr(6)), std::u16string(View(pairs[i].second)), depth});
  }
  out.clear();
  for (auto& [qname, value] : pairs) {
    const std::u16string_view q = View(qname);
    if (q == u"xmlns" || q.starts_with(u"xmlns:")) continue;
    Attribute attribute;
    const size_t colon = q.find(u':');
    if (colon == std::u16string_view::npos) {
      attribute.local = q;
    } else {
      attribute.ns = NamespaceOf(std::u16string(q.substr(0, colon)));
      attribute.local = q.substr(colon + 1);
    }
    attribute.value.Attach(value.Detach());
    if (!attribute.value) attribute.value = u"";
    out.push_back(std::move(attribute));
  }
}

void StreamReader::OnRowsetElement(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, LPCOLESTR path,
                                   ITVSAXAttributes* attributes) {
  if (target.rowset == nullptr || target.scratch == nullptr || attributes == nullptr) _com_issue_error(E_UNEXPECTED);
  const auto& n = GetNames();
  const std::u16string_view p = path ? std::u16string_view(path) : u"";
  const size_t depth = static_cast<size_t>(std::count(p.begin(), p.end(), u'/')) + 1;
  std::vector<Attribute> attrs;
  ReadAttributes(attributes, depth, attrs);
  const auto find = [&](const std::u16string_view ns, const std::u16string_view local) -> BSTR {
    for (const Attribute& a : attrs)
      if (a.ns == ns && a.local == local) return a.value.m_str;
    return nullptr;
  };
  if (p == u"xml") {
    CHECK_ROWSET_HR(target.rowset->put_MetaData(NewMetaData()), IID_IVDMRowset);
    columnNames.clear();
    m_columnIndex.clear();
    m_numbers.clear();
    m_embedded = false;
    m_sinkReady = false;
    m_haveOriginal = false;
  } else if (p == u"xml/Schema/ElementType/AttributeType") {
    Column column;
    column.name = find(u"", View(n.name));
    if (!column.name) column.name = u"";
    if (BSTR rsName = find(View(n.nsRs), View(n.name))) {
      column.rsName = rsName;
      column.hasRsName = true;
    }
    m_columnIndex.emplace(std::u16string(View(column.name)), columnNames.size());
    columnNames.push_back(column.name);
    m_numbers.push_back(ToLong(find(View(n.nsRs), u"number"), -1));
    CComPtr<IVDMRowsetMetaData> metaData;
    CHECK_ROWSET_HR(target.rowset->get_MetaData(&metaData), IID_IVDMRowset);
    CComPtr<IVDMField> field = MakeField(column);
    SetFieldType(field, find(View(n.nsDt), View(n.type)), ToLong(find(View(n.nsDt), View(n.maxLength)), 0));
    CHECK_ROWSET_HR(FieldsOf(metaData)->Add(field), IID_IVDMFields);
    m_sinkReady = false;
  } else if (p == u"xml/Schema/ElementType/AttributeType/datatype") {
    CComPtr<IVDMRowsetMetaData> metaData;
    CHECK_ROWSET_HR(target.rowset->get_MetaData(&metaData), IID_IVDMRowset);
    CComPtr<IVDMFields> fields = FieldsOf(metaData);
    LONG count = 0;
    CHECK_ROWSET_HR(fields->get_Count(&count), IID_IVDMFields);
    CComPtr<IVDMField> field;
    CHECK_ROWSET_HR(fields->get_Item(count - 1, &field), IID_IVDMFields);
    if (!field) _com_issue_error(E_UNEXPECTED);
    SetFieldType(field, find(View(n.nsDt), View(n.type)), ToLong(find(View(n.nsDt), View(n.maxLength)), 0));
    m_sinkReady = false;
  } else if (p == u"xml/data") {
    CComPtr<IVDMRecordBatches> batches;
    const HRESULT hr = ::CoCreateInstance(CLSID_RecordBatches, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMRecordBatches,
                                          reinterpret_cast<void**>(&batches));
    if (FAILED(hr)) _com_issue_error(hr);
    CHECK_ROWSET_HR(target.rowset->put_RecordBatches(batches), IID_IVDMRowset);
    m_sinkReady = false;
  } else if (p == u"xml/data/row" || p == u"xml/data/insert/row") {
    Row(target, columnNames, attrs, false, false);
  } else if (p == u"xml/data/update/original/row") {
    Row(target, columnNames, attrs, true, false);
  } else if (p == u"xml/data/update/row") {
    Row(target, columnNames, attrs, false, true);
  }
}

// Columns in the order of their ordinals when every one has one, as on the document road.
void StreamReader::OrderByNumber(IVDMRowsetMetaData* metaData, std::vector<CComBSTR>& columnNames) {
  if (m_numbers.size() != columnNames.size() || m_numbers.empty() ||
      std::any_of(m_numbers.begin(), m_numbers.end(), [](LONG number) { return number < 0; }) ||
      std::is_sorted(m_numbers.begin(), m_numbers.end()))
    return;
  std::vector<size_t> order(m_numbers.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_numbers[a] < m_numbers[b]; });
  std::vector<CComBSTR> names(columnNames.size());
  std::vector<LONG> numbers(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    names[k] = columnNames[order[k]];
    numbers[k] = m_numbers[order[k]];
  }
  if (!m_embedded) {
    CComPtr<IVDMFields> fields = FieldsOf(metaData);
    LONG count = 0;
    CHECK_ROWSET_HR(fields->get_Count(&count), IID_IVDMFields);
    if (static_cast<size_t>(count) == order.size()) {
      std::vector<CComPtr<IVDMField>> held(order.size());
      for (size_t k = 0; k < order.size(); ++k)
        CHECK_ROWSET_HR(fields->get_Item(static_cast<LONG>(k), &held[k]), IID_IVDMFields);
      for (size_t k = 0; k < order.size(); ++k)
        CHECK_ROWSET_HR(fields->put_Item(static_cast<LONG>(k), held[order[k]]), IID_IVDMFields);
    }
  }
  columnNames.swap(names);
  m_numbers.swap(numbers);
  m_columnIndex.clear();
}

void StreamReader::PrepareRows(const RowsetTarget& target, std::vector<CComBSTR>& columnNames) {
  if (m_sinkReady) return;
  CComPtr<IVDMRowsetMetaData> metaData;
  CHECK_ROWSET_HR(target.rowset->get_MetaData(&metaData), IID_IVDMRowset);
  OrderByNumber(metaData, columnNames);
  CComPtr<IVDMRecordBatches> batches;
  CHECK_ROWSET_HR(target.rowset->get_RecordBatches(&batches), IID_IVDMRowset);
  m_sink.SetBatches(batches);
  m_sink.SetColumnTypes(metaData, columnNames.size());
  m_sink.SetBase64Only(WriterShape(columnNames));
  if (m_columnIndex.size() != columnNames.size()) {
    m_columnIndex.clear();
    for (size_t k = 0; k < columnNames.size(); ++k) m_columnIndex.emplace(std::u16string(View(columnNames[k])), k);
  }
  m_sinkReady = true;
}

void StreamReader::Row(const RowsetTarget& target, std::vector<CComBSTR>& columnNames,
                       std::vector<Attribute>& attrs, bool original, bool changes) {
  PrepareRows(target, columnNames);
  std::vector<CComBSTR>& texts = original ? m_original : m_texts;
  texts.assign(columnNames.size(), CComBSTR());
  LONG key = -1;
  for (Attribute& a : attrs) {
    if (!a.ns.empty()) continue;
    if (a.local == View(GetNames().firstRecNum)) {
      key = ToLong(a.value, -1);
      continue;
    }
    const auto it = m_columnIndex.find(a.local);
    if (it != m_columnIndex.end()) texts[it->second].Attach(a.value.Detach());
  }
  if (original) {
    m_haveOriginal = true;
    m_originalKey = key;
    return;
  }
  if (changes && m_haveOriginal) {
    for (size_t k = 0; k < texts.size() && k < m_original.size(); ++k) {
      if (!texts[k]) texts[k].Attach(m_original[k].Detach());
    }
    if (key < 0) key = m_originalKey;
  }
  m_haveOriginal = false;
  try {
    m_sink.AddRow(key, texts, *target.scratch);
  } catch (...) {
    target.scratch->Release();
    throw;
  }
  target.scratch->Release();
}

void StreamReader::OnMetaData(const RowsetTarget& target, IUnknown* object) {
  if (object == nullptr || target.rowset == nullptr) return;
  CComQIPtr<IVDMRowsetMetaData> metaData(object);
  if (!metaData) return;  // not rowset metadata: what was built so far stays
  CHECK_ROWSET_HR(target.rowset->put_MetaData(metaData), IID_IVDMRowset);
  m_embedded = true;
  m_sinkReady = false;
}

}  // namespace RowsetXmlReader
