/*
 * Rebuilds a rowset's metadata and record batches from rowset XML, on two roads that share the
 * type vocabulary, the number reading and the row sink. On the document road PersistRowsetXmlLoad
 * finds the "xml" element, and ReadRowsetXml reads the schema, then the data, into local objects
 * before it puts both into the target. On the streaming road OnRowsetElement takes elements in
 * document order and changes the target as they arrive: "xml" resets the state, the column
 * elements build fields, "data" puts new batches, and rows follow. Column names and cells
 * correspond by position on both roads, so columns are sorted before the sink learns their types.
 */
#include "rowsetxmlreader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "atl/comdef.h"
#include "foundation/dm_error_x.h"
#include "foundation/fieldutil.h"
#include "foundation/persistdom.h"
#include "foundation/saxattributesview.h"
#include "foundation/xml_util.h"
#include "xmldom/xmlrowaccess.h"

namespace RowsetXmlReader {

using namespace std::string_view_literals;

namespace {

using RowsetXmlFormat::GetNames;

// The type vocabulary of the readers: the writers' names first, then the format's other ones.
VARTYPE ReaderXdrType(BSTR type, LONG* length) {
  // A missing or empty type ends here as VT_ERROR with the length untouched. Any other text goes
  // to the writers' vocabulary first and reaches the table below only when that does not know it.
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
    // A fixed-size type overrides the schema's length, while the variable ones keep it: "date"
    // with a maxLength of 20 gives 8, "uuid" with 20 stays at 20.
    if (length != nullptr && entry.length >= 0) *length = entry.length;
    return entry.vt;
  }
  return VT_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Schema, shared by both roads

// What the schema says of one column.
struct Column {
  // This is the name looked up in the rows, such as "C0"; it is not necessarily the name the field
  // gets.
  CComBSTR name;    // the attribute name of its values
  CComBSTR rsName;  // the real column name, when it differs
  bool hasRsName = false;
  CComBSTR type;    // "dt:type", NULL when none
  LONG length = 0;
  LONG number = -1;  // "rs:number", -1 when none
};

// A decimal 32-bit integer (white space around it and a sign allowed); fallback otherwise. Char
// is char16_t, or char for the bytes of stored text.
template <class Char>
LONG ToLong(std::basic_string_view<Char> text, LONG fallback) {
  std::basic_string_view<Char> t = Trimmed(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // A sign with nothing after it is no number. White space was trimmed before the sign was taken,
  // so "+ 5" fails at the blank in the loop below.
  if (t.empty()) return fallback;
  long long value = 0;
  for (const Char c : t) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // Checking inside the loop keeps the accumulator far from overflow however many digits follow.
    // The bound is one above the largest LONG so that "-2147483648" still passes; the unsigned
    // "2147483648" passes here too and is turned away after the sign is applied.
    if (value > 2147483648LL) return fallback;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return fallback;
  return static_cast<LONG>(value);
}

LONG ToLong(BSTR text, LONG fallback) { return ToLong(View(text), fallback); }

// Stored text as a new string.
CComBSTR Decoded(std::string_view stored) {
  // The buffer starts with one unit per stored byte, which is the most that decoding can produce,
  // and is then cut to the count that DecodeText returns.
  std::u16string units(stored.size(), u'\0');
  units.resize(qx_xml::DecodeText(stored, units.data()));
  CComBSTR text;
  text.Attach(::SysAllocStringLen(units.data(), static_cast<UINT>(units.size())));
  // An empty text still gives an allocated string of length 0, so NULL here means that memory ran
  // out.
  if (!text) _com_issue_error(E_OUTOFMEMORY);
  return text;
}

// Makes a field with a name but no type yet. Callers follow up with SetFieldType, because on the
// streaming road the type may arrive later, in a separate datatype element.
CComPtr<IVDMField> MakeField(const Column& column) {
  CComPtr<IVDMField> field;
  HRESULT hr = ::CoCreateInstance(CLSID_DBField, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMField,
                                  reinterpret_cast<void**>(&field));
  if (FAILED(hr)) _com_issue_error(hr);
  CHECK_ROWSET_HR(field->put_Name(column.hasRsName ? column.rsName : column.name), IID_IVDMField);
  return field;
}

// The length is a by-value copy that ReaderXdrType may replace, so the type has to be resolved
// before put_Length. For an unknown or missing type, VT_ERROR goes through the field type mapping
// and the length stays as the caller gave it.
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

// Callers add fields to the returned collection and never put it back, so they count on it being
// the metadata's live collection. A NULL collection is raised as E_UNEXPECTED, which spares them a
// check.
CComPtr<IVDMFields> FieldsOf(IVDMRowsetMetaData* metaData) {
  CComPtr<IVDMFields> fields;
  CHECK_ROWSET_HR(metaData->get_DataFields(&fields), IID_IVDMRowsetMetaData);
  if (!fields) _com_issue_error(E_UNEXPECTED);
  return fields;
}

// Our writers name the columns "C0", "C1", ... in order.
bool WriterShape(const std::vector<CComBSTR>& names) {
  // Both the spelling and the order count: "C0", "C1" matches, while "C1", "C0" or a list starting
  // at "C1" does not. Callers must therefore pass the names after any sorting by ordinal. The
  // answer goes to the sink's SetBase64Only.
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
  // The getter is passed as a member pointer, so that one checked call serves the node name, the
  // base name and the namespace.
  CComBSTR text;
  CHECK_ROWSET_HR((node->*get)(&text), IID_IXMLDOMNode);
  return text;
}

// Compares the namespace and the local name, never the prefix, so a document may bind other
// prefixes to the rowset namespaces. The node type is tested first, which keeps text and comment
// nodes from being asked for names.
bool IsElement(IXMLDOMNode* node, const CComBSTR& ns, std::u16string_view local) {
  DOMNodeType type{};
  CHECK_ROWSET_HR(node->get_nodeType(&type), IID_IXMLDOMNode);
  if (type != NODE_ELEMENT) return false;
  return View(NodeText(node, &IXMLDOMNode::get_baseName)) == local &&
         View(NodeText(node, &IXMLDOMNode::get_namespaceURI)) == View(ns);
}
bool IsElement(IXMLDOMNode* node, const CComBSTR& ns, const CComBSTR& local) { return IsElement(node, ns, View(local)); }

// Calls visit(child) for every child node in order.
template <class Visit>
void ForEachChild(IXMLDOMNode* parent, Visit&& visit) {
  CComPtr<IXMLDOMNode> child;
  CHECK_ROWSET_HR(parent->get_firstChild(&child), IID_IXMLDOMNode);
  while (child) {
    visit(child.p);
    // The next sibling is asked for after the visit, so a visitor must leave the child in its
    // place under the parent; removing it would end or divert the walk.
    CComPtr<IXMLDOMNode> next;
    CHECK_ROWSET_HR(child->get_nextSibling(&next), IID_IXMLDOMNode);
    child = next;
  }
}

CComPtr<IXMLDOMNode> FirstChild(IXMLDOMNode* parent, const CComBSTR& ns, std::u16string_view local) {
  CComPtr<IXMLDOMNode> found;
  ForEachChild(parent, [&](IXMLDOMNode* child) {
    // The walk cannot be stopped early, so later children still pass through here; the test on
    // found keeps the first match and saves the name comparisons after it.
    if (!found && IsElement(child, ns, local)) found = child;
  });
  return found;
}
CComPtr<IXMLDOMNode> FirstChild(IXMLDOMNode* parent, const CComBSTR& ns, const CComBSTR& local) {
  return FirstChild(parent, ns, View(local));
}

// Calls visit(namespace, local name, value) for every attribute of the element but the
// namespace declarations.
template <class Visit>
void ForEachAttribute(IXMLDOMNode* element, Visit&& visit) {
  CComPtr<IXMLDOMNamedNodeMap> map;
  CHECK_ROWSET_HR(element->get_attributes(&map), IID_IXMLDOMNode);
  // A node without an attribute collection counts as one without attributes.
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
    // An attribute that is there always reaches the visitor with a non-NULL text. That keeps an
    // empty value apart from a missing attribute, which produces no visit at all.
    if (!value) value = u"";
    visit(NodeText(attribute, &IXMLDOMNode::get_namespaceURI), NodeText(attribute, &IXMLDOMNode::get_baseName),
          value);
  }
}

// Collects one column from its AttributeType element, matching attributes by namespace, so that
// the plain "name" and "rs:name" land in different members. Attributes that match nothing are
// ignored.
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
  // The datatype child is read after the element's own attributes and overwrites what they set.
  // With dt:type="string" on the AttributeType and dt:type="int" on the child, the column becomes
  // "int"; an attribute the child lacks keeps its earlier value.
  if (CComPtr<IXMLDOMNode> datatype = FirstChild(attributeType, n.nsS, n.datatype)) {
    ForEachAttribute(datatype, [&](const CComBSTR& ns, const CComBSTR& local, CComBSTR& value) {
      if (View(ns) == View(n.nsDt) && View(local) == View(n.type)) column.type = value;
      if (View(ns) == View(n.nsDt) && View(local) == View(n.maxLength)) column.length = ToLong(value, 0);
    });
  }
  if (!column.name) column.name = u"";
  return column;
}

// Carries results from the schema step to the data step. Position k in names is cell k of each row
// and is matched with field k of the metadata, so the two orders must agree.
struct DocumentRead {
  std::vector<CComBSTR> names;
  CComPtr<IVDMRowsetMetaData> metaData;
  CComPtr<IVDMRecordBatches> batches;
};

void ReadRowsetSchema(IXMLDOMElement* xml, ISPersistXmlContext* context, bool standalone, DocumentRead& read) {
  const auto& n = GetNames();
  CComPtr<IXMLDOMNode> schema = FirstChild(xml, n.nsS, n.schema);
  if (!schema) DM_THROW_ERROR(E_UNEXPECTED, u"The rowset document has no schema");
  // An embedded document may carry a complete metadata object inside its schema. It is tried
  // first, and if it cannot be read or is of another kind, metaData stays NULL and the fields are
  // built from the column elements below.
  if (!standalone) {
    CComQIPtr<IXMLDOMElement> schemaElement(schema);
    try {
      CComPtr<IUnknown> object;
      _xml_util::ReadObject(schemaElement, n.metaData, &object, nullptr, context);
      if (object) object->QueryInterface(IID_IVDMRowsetMetaData, reinterpret_cast<void**>(&read.metaData));
    } catch (const _com_error&) {
      // Dropping a partly obtained object makes the test on embedded false, which selects the
      // fallback to the schema's own columns.
      read.metaData.Release();
    }
  }
  const bool embedded = read.metaData != nullptr;
  CComPtr<IXMLDOMNode> elementType = FirstChild(schema, n.nsS, n.elementType);
  // Without a row type, the embedded metadata is the one source of columns. The attribute names
  // are then made up by the writers' pattern, so three fields give "C0", "C1" and "C2".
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
  // Taken after the sort, so that cell positions follow the ordinals. Columns numbered 2, 0, 1 are
  // read as 0, 1, 2, but if one of them has no number, the document order stands for them all.
  for (const Column& column : columns) read.names.push_back(column.name);
  // Embedded metadata already has its fields, so the schema contributes just the attribute names;
  // adding fields here would double the columns.
  if (embedded) return;
  read.metaData = NewMetaData();
  CComPtr<IVDMFields> fields = FieldsOf(read.metaData);
  for (const Column& column : columns) {
    CComPtr<IVDMField> field = MakeField(column);
    SetFieldType(field, column.type, column.length);
    CHECK_ROWSET_HR(fields->Add(field), IID_IVDMFields);
  }
}

// The rows of the data section walked through the DOM's interfaces: any implementation's.
class InterfaceRoad {
 public:
  using Node = CComPtr<IXMLDOMNode>;
  // The texts of a row, owned until the next call of the same slot.
  using Storage = std::vector<CComBSTR>;

  // Keeps a reference to the index, which must therefore outlive the road and have its names
  // assigned before rows are read.
  explicit InterfaceRoad(ColumnIndex& index) : m_index(index) {}
  template <class Visit>
  void ForEachChild(const Node& parent, Visit&& visit) {
    RowsetXmlReader::ForEachChild(parent, [&](IXMLDOMNode* child) { visit(Node(child)); });
  }
  bool Is(const Node& node, const CComBSTR& ns, std::u16string_view local) {
    return IsElement(node, ns, local);
  }
  Node FirstChild(const Node& parent, const CComBSTR& ns, std::u16string_view local) {
    return RowsetXmlReader::FirstChild(parent, ns, local);
  }
  // The texts of a row's columns, in one pass over its attributes; the key when it has one.
  LONG RowTexts(const Node& row, std::vector<CellText>& texts, Storage& storage) {
    // The cells are reused from row to row. Without this reset, a column missing in this row would
    // show the previous row's value.
    std::fill(texts.begin(), texts.end(), CellText());
    storage.resize(texts.size());
    LONG key = -1;
    ForEachAttribute(row, [&](const CComBSTR& ns, const CComBSTR& local, CComBSTR& value) {
      // Columns and the record key are attributes in no namespace, so a namespaced attribute of
      // the same local name is not mistaken for one.
      if (ns.Length() != 0) return;
      if (View(local) == View(GetNames().firstRecNum)) {
        key = ToLong(value, -1);
        return;
      }
      const size_t k = m_index.Find(View(local));
      if (k == ColumnIndex::npos) return;
      // The string moves from the visitor's temporary into the slot before the cell views it. A
      // view of value itself would dangle as soon as this visit returned.
      storage[k].Attach(value.Detach());
      texts[k] = View(storage[k]);
    });
    return key;
  }

 private:
  ColumnIndex& m_index;
};

// A stored name of our DOM against one of the format's names (ASCII).
bool SameName(std::string_view stored, std::u16string_view name) {
  // Bytes and UTF-16 units can be counted against each other because the format's names are ASCII;
  // a stored name with a multibyte character cannot match.
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (static_cast<unsigned char>(stored[i]) != name[i]) return false;
  return true;
}

// The rows of the data section walked in our own DOM's tree, without node objects. With a
// release (a private document), the children that ForEachChild has visited are freed, with the
// text and other nodes between them, every few children and at the end.
class TreeRoad {
 public:
  using Node = qx_xml::ElementView;
  // A row's texts stay in the document: its cells are views of them.
  struct Storage {};

  // A NULL release means that the tree belongs to someone else and stays whole. The index is held
  // by reference and must outlive the road.
  TreeRoad(ColumnIndex& index, qx_xml::ElementRelease* release) : m_index(index), m_release(release) {}
  static constexpr size_t kFreedTogether = 32;
  template <class Visit>
  void ForEachChild(const Node& parent, Visit&& visit) {
    // Local to the call because the walk nests: an "insert" section counts its rows separately
    // from the children of the data element.
    size_t visited = 0;
    for (Node child = parent.FirstChildElement(); child;) {
      // Fetched before the visit, since the release below may free child. With 70 children, nodes
      // are freed after the 32nd, the 64th and the 70th, where next is empty.
      const Node next = child.NextSiblingElement();
      visit(child);
      // The visited children are freed a few at a time, the last ones at the end.
      if (m_release != nullptr && (++visited % kFreedTogether == 0 || !next)) {
        // The namespace found for the children stays known: their parent stays.
        if (m_cached && !(m_cachedParent == parent)) m_cached = false;
        // The gathered name and attribute texts may be views into nodes about to be freed.
        // Forgetting the node forces Gather to read afresh instead of trusting them.
        m_gathered = Node();
        m_release->FreeChildrenBefore(parent, next);
      }
      child = next;
    }
  }
  bool Is(const Node& node, const CComBSTR& ns, std::u16string_view local) {
    Gather(node);
    // The local name is compared first, so the namespace is worked out just for elements whose
    // name already fits.
    return SameName(m_colon == std::string_view::npos ? m_qname : m_qname.substr(m_colon + 1), local) &&
           SameName(NamespaceOf(node), View(ns));
  }
  Node FirstChild(const Node& parent, const CComBSTR& ns, std::u16string_view local) {
    for (Node child = parent.FirstChildElement(); child; child = child.NextSiblingElement())
      if (Is(child, ns, local)) return child;
    return {};
  }
  // The cells are views of the document's own bytes, so the caller must hand them to the sink
  // before the row's node can be freed. ReadRows does so inside the visit, which ends before
  // ForEachChild releases anything.
  LONG RowTexts(const Node& row, std::vector<CellText>& texts, Storage&) {
    std::fill(texts.begin(), texts.end(), CellText());
    // Usually costs nothing, because the Is test that recognised the row has already gathered the
    // same node.
    Gather(row);
    LONG key = -1;
    for (size_t i = 0; i < m_attributes.size(); ++i) {
      const Attribute& a = m_attributes[i];
      const NameMeaning meaning = MeaningOf(i, a);
      if (meaning.what == NameMeaning::kKey) {
        key = ToLong(a.value, -1);
      } else if (meaning.what == NameMeaning::kColumn) {
        texts[meaning.column] = CellText::FromBytes(a.value);
      }
    }
    return key;
  }

 private:
  using Attribute = qx_xml::ElementView::Attribute;

  // The name and attributes of an element, read once for both its namespace and its texts.
  void Gather(const Node& node) {
    // The second test keeps an empty node from matching the empty m_gathered that a release leaves
    // behind.
    if (m_gathered == node && node) return;
    m_qname = node.QualifiedName();
    m_colon = m_qname.find(':');
    m_attributes.clear();
    m_declares = node.AppendAttributes(m_attributes);
    m_gathered = node;
  }

  // An unprefixed name by its position in the row; a prefixed one only in no namespace, as the
  // attribute collection shows them (declarations left out).
  NameMeaning MeaningOf(size_t position, const Attribute& a) {
    const std::string_view name = a.qualifiedName;
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos) return m_index.MeaningAt(position, name);
    // The namespace is resolved just for prefixed names, so a row of unprefixed attributes needs
    // no such lookup. An attribute in a namespace gets a default meaning, which is neither key nor
    // column.
    if (name.starts_with("xmlns:") || !a.view.NamespaceURI().empty()) return NameMeaning{};
    return m_index.MeaningOf(name.substr(colon + 1));
  }

  // The namespace of an element's name; the siblings of one parent that declare nothing share
  // what their prefix means there.
  std::string_view NamespaceOf(const Node& node) {
    Gather(node);
    const std::string_view prefix = m_colon == std::string_view::npos ? std::string_view() : m_qname.substr(0, m_colon);
    // An element with declarations of its own may rebind its prefix, so it is asked directly and
    // its answer is not cached for its siblings.
    if (m_declares) return node.NamespaceURI();
    const Node parent = node.Parent();
    // The cache holds for one parent and one prefix. A thousand "z:row" siblings without
    // declarations cost a single lookup, while a move into an "insert" section or to an "rs:"
    // sibling replaces the entry.
    if (!m_cached || !(m_cachedParent == parent) || m_cachedPrefix != prefix) {
      m_cachedUri = node.NamespaceURI();
      m_cachedParent = parent;
      m_cachedPrefix.assign(prefix);
      m_cached = true;
    }
    return m_cachedUri;
  }

  ColumnIndex& m_index;
  qx_xml::ElementRelease* m_release;
  std::string_view m_qname;             // of m_gathered
  size_t m_colon = 0;                   // where its prefix ends, npos for none
  std::vector<Attribute> m_attributes;  // of m_gathered
  bool m_declares = false;              // one of them is a namespace declaration
  Node m_gathered;
  bool m_cached = false;
  Node m_cachedParent;
  std::string m_cachedPrefix;  // a copy: the name it came from may be freed
  std::string_view m_cachedUri;  // a view of the parent's or an ancestor's declaration
};

// The rows of the data section, the insert and update sections' included, into the sink.
template <class Road>
void ReadRows(Road& road, const typename Road::Node& data, size_t columns, RowSink& sink) {
  const auto& n = GetNames();
  // Both cell lists are made once and reused for the whole walk; their size is the column count,
  // which MeaningOf and Find positions index into.
  std::vector<CellText> texts(columns), original(columns);
  // Two storages are needed because an update keeps cells of two rows alive together: the changed
  // cells are laid over the original ones as views, and both sets must last until AddRow.
  typename Road::Storage rowStorage, originalStorage;
  const auto addRow = [&](const typename Road::Node& row) {
    const LONG key = road.RowTexts(row, texts, rowStorage);
    sink.AddRow(key, texts);
  };
  // Plain rows, insert sections and update sections are handled in document order, so the sink
  // gets the rows in that order. Children of other names are passed over.
  road.ForEachChild(data, [&](const typename Road::Node& child) {
    if (road.Is(child, n.nsZ, View(n.row))) {
      addRow(child);
    } else if (road.Is(child, n.nsRs, u"insert")) {
      road.ForEachChild(child, [&](const typename Road::Node& row) {
        if (road.Is(row, n.nsZ, View(n.row))) addRow(row);
      });
    } else if (road.Is(child, n.nsRs, u"update")) {
      // The original values, then the changed columns of the row that follows them.
      std::fill(original.begin(), original.end(), CellText());
      // The changed row's key wins when it has one, else the original's is used: an original key
      // of 7 and a changed row without a key give 7. If neither has one, the key stays -1.
      LONG key = -1;
      if (typename Road::Node section = road.FirstChild(child, n.nsRs, u"original")) {
        if (typename Road::Node row = road.FirstChild(section, n.nsZ, View(n.row)))
          key = road.RowTexts(row, original, originalStorage);
      }
      if (typename Road::Node changed = road.FirstChild(child, n.nsZ, View(n.row))) {
        const LONG changedKey = road.RowTexts(changed, texts, rowStorage);
        if (changedKey >= 0) key = changedKey;
        for (size_t k = 0; k < texts.size(); ++k) {
          // A cell absent from the changed row means that the value did not change. An original of
          // C0="1" C1="a" and a change of C1="b" give the row "1", "b".
          if (texts[k]) original[k] = texts[k];
        }
      }
      // Called once per update section, whichever of its two rows are there; a section without a
      // changed row passes on the original values as they are.
      sink.AddRow(key, original);
    }
  });
}

// Needs the schema step to have filled read.names and read.metaData, since the index and the
// sink's column types come from them. The new batches go into read and reach the target rowset
// later, in ReadRowsetXml.
void ReadRowsetData(IXMLDOMElement* xml, DocumentRead& read, DocumentOwner owner) {
  const auto& n = GetNames();
  CComPtr<IXMLDOMNode> data = FirstChild(xml, n.nsRs, n.data);
  if (!data) DM_THROW_ERROR(E_UNEXPECTED, u"The rowset document has no data");
  ColumnIndex index;
  index.Assign(read.names);
  const HRESULT hr = ::CoCreateInstance(CLSID_RecordBatches, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMRecordBatches,
                                        reinterpret_cast<void**>(&read.batches));
  if (FAILED(hr)) _com_issue_error(hr);
  // The sink gets its batches, column types and Base64 setting before the walk, because rows reach
  // it as soon as the walk begins.
  RowSink sink;
  sink.SetBatches(read.batches);
  sink.SetColumnTypes(read.metaData, read.names.size());
  sink.SetBase64Only(WriterShape(read.names));
  // Our own DOM's tree is walked directly; any other DOM through its interfaces. No node object
  // stands for anything below data: the tree road makes none.
  const auto walk = [&](qx_xml::ElementView view, qx_xml::ElementRelease* release) {
    TreeRoad road(index, release);
    ReadRows(road, view, read.names.size(), sink);
  };
  // With a private document the rows are freed while they are read, so the data section is used up
  // afterwards and cannot be read a second time. A shared document is walked without a release and
  // stays complete.
  const bool walked =
      owner == DocumentOwner::Private
          ? qx_xml::ReadOwnElement(data, [&](qx_xml::ElementView view, qx_xml::ElementRelease& release) {
              walk(view, &release);
            })
          : qx_xml::ReadElement(data, [&](qx_xml::ElementView view) { walk(view, nullptr); });
  // This second walk relies on a false result meaning that no row was delivered; otherwise the
  // rows would enter the sink twice.
  if (!walked) {
    InterfaceRoad road(index);
    ReadRows(road, data, read.names.size(), sink);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

void PersistRowsetXmlLoad(IUnknown* node, const RowsetTarget& target, ISPersistXmlContext* context, bool standalone,
                          DocumentOwner owner) {
  CComQIPtr<IXMLDOMDocument> document(node);
  CComQIPtr<IXMLDOMElement> element(node);
  // The node has to be a document or an element. A NULL node leaves both pointers empty and ends
  // here as well.
  if (!document && !element) _com_issue_error(E_INVALIDARG);
  CComPtr<IXMLDOMElement> xml;
  if (document) {
    CComPtr<IXMLDOMElement> root;
    CHECK_ROWSET_HR(document->get_documentElement(&root), IID_IXMLDOMDocument);
    // For a document, the root itself has to be "xml". For an element, the code below looks for an
    // "xml" child, so a caller passes the parent of the rowset's element, not that element.
    if (root && View(NodeText(root, &IXMLDOMNode::get_nodeName)) == View(GetNames().xml)) xml = root;
  } else {
    _xml_util::FindChildElement(element, GetNames().xml, &xml);
  }
  if (!xml) DM_THROW_ERROR(E_UNEXPECTED, u"No rowset document (\"xml\") is there to read");
  ReadRowsetXml(xml, target, context, standalone, owner);
}

void ReadRowsetXml(IXMLDOMElement* xml, const RowsetTarget& target, ISPersistXmlContext* context, bool standalone,
                   DocumentOwner owner) {
  if (target.rowset == nullptr) _com_issue_error(E_UNEXPECTED);
  // Both parts are read into this local first. A failure in the schema or in the rows leaves the
  // target's metadata and batches as they were.
  DocumentRead read;
  ReadRowsetSchema(xml, context, standalone, read);
  ReadRowsetData(xml, read, owner);
  CHECK_ROWSET_HR(target.rowset->put_MetaData(read.metaData), IID_IVDMRowset);
  CHECK_ROWSET_HR(target.rowset->put_RecordBatches(read.batches), IID_IVDMRowset);
}

// ---------------------------------------------------------------------------------------------
// Streaming road

namespace {

// A path against one of the format's, compared as bytes.
bool IsPath(std::u16string_view path, std::u16string_view known) {
  return path.size() == known.size() && std::memcmp(path.data(), known.data(), known.size() * sizeof(char16_t)) == 0;
}

// The element of a path and its depth (its count of names).
struct PathElement {
  StreamElement element;
  size_t depth;
};

// Turns a path into an element kind and a depth. The depths written out for the row paths must
// equal their count of names, such as 5 for "xml/data/update/original/row", because the depth
// decides which namespace declarations are still in force.
PathElement ElementOf(std::u16string_view path) {
  // Rows first: they are nearly every element.
  if (IsPath(path, u"xml/data/row")) return {StreamElement::kRow, 3};
  // A row of an insert section is an ordinary row; just its depth differs.
  if (IsPath(path, u"xml/data/insert/row")) return {StreamElement::kRow, 4};
  if (IsPath(path, u"xml/data/update/original/row")) return {StreamElement::kOriginalRow, 5};
  if (IsPath(path, u"xml/data/update/row")) return {StreamElement::kChangedRow, 4};
  // One more than the number of slashes: "xml/Schema/ElementType/AttributeType" has three and so a
  // depth of 4.
  const size_t depth = static_cast<size_t>(std::count(path.begin(), path.end(), u'/')) + 1;
  if (IsPath(path, u"xml")) return {StreamElement::kXml, depth};
  if (IsPath(path, u"xml/Schema/ElementType/AttributeType")) return {StreamElement::kAttributeType, depth};
  if (IsPath(path, u"xml/Schema/ElementType/AttributeType/datatype")) return {StreamElement::kDatatype, depth};
  if (IsPath(path, u"xml/data")) return {StreamElement::kData, depth};
  return {StreamElement::kOther, depth};
}

}  // namespace

// Searches from the newest declaration back, so an inner element's binding of a prefix hides an
// outer one. An unknown prefix that is not one of the usual four gives an empty namespace.
std::u16string_view StreamReader::NamespaceOf(std::u16string_view prefix) const {
  for (auto it = m_declarations.rbegin(); it != m_declarations.rend(); ++it) {
    if (it->prefix == prefix) return it->ns;
  }
  // Declarations outside the rowset's element: the usual prefixes.
  const auto& n = GetNames();
  if (prefix == View(n.s)) return View(n.nsS);
  if (prefix == View(n.dt)) return View(n.nsDt);
  if (prefix == View(n.rs)) return View(n.nsRs);
  if (prefix == View(n.z)) return View(n.nsZ);
  return {};
}

// Fills the first m_count entries of m_attributes with the element's attributes, names resolved
// and declarations removed. The entries are views into buffers that the next call reuses, so they
// hold for the current element.
void StreamReader::ReadAttributes(ITVSAXAttributes* attributes, size_t depth) {
  PopDeclarations(depth);
  size_t total = 0;
  CComQIPtr<ITVSAXAttributesView> view(attributes);
  if (view) {
    // The reader's own texts, decoded into one buffer (a text has no more units than bytes).
    total = view->AttributeCount();
    // The buffers grow but never shrink, so entries past total may be left from an earlier
    // element; loops must stop at total or m_count, not at the vector's size.
    if (m_attributes.size() < total) m_attributes.resize(total);
    if (m_raw.size() < total) m_raw.resize(total);
    size_t bytes = 0;
    for (size_t i = 0; i < total; ++i) {
      auto& [name, value] = m_raw[i];
      view->AttributeAt(i, &name, &value);
      bytes += name.size() + value.size();
    }
    // Sized for the sum of the names and values before the first view is taken. Growing it during
    // the decoding could move the buffer and leave the earlier views dangling.
    if (m_units.size() < bytes) m_units.resize(bytes);
    char16_t* out = m_units.data();
    for (size_t i = 0; i < total; ++i) {
      Attribute& attribute = m_attributes[i];
      const size_t nameUnits = qx_xml::DecodeText(m_raw[i].first, out);
      attribute.qname = std::u16string_view(out, nameUnits);
      out += nameUnits;
      const size_t valueUnits = qx_xml::DecodeText(m_raw[i].second, out);
      attribute.value = std::u16string_view(out, valueUnits);
      out += valueUnits;
    }
  } else {
    LONG count = 0;
    CHECK_ROWSET_HR(attributes->GetLength(&count), IID_ITVSAXAttributes);
    total = count > 0 ? static_cast<size_t>(count) : 0;
    if (m_attributes.size() < total) m_attributes.resize(total);
    // Grown before the loop for the same reason: the views taken below point at strings held in
    // this vector.
    if (m_bstrs.size() < total) m_bstrs.resize(total);
    for (size_t i = 0; i < total; ++i) {
      auto& [name, value] = m_bstrs[i];
      // The strings are reused, and passing the address of one that still holds text would leak
      // that text.
      name.Empty();
      value.Empty();
      CHECK_ROWSET_HR(attributes->GetQName(static_cast<LONG>(i), &name), IID_ITVSAXAttributes);
      CHECK_ROWSET_HR(attributes->GetValueByIndex(static_cast<LONG>(i), &value), IID_ITVSAXAttributes);
      m_attributes[i].qname = View(name);
      m_attributes[i].value = View(value);
    }
  }
  for (size_t i = 0; i < total; ++i) {
    const std::u16string_view q = m_attributes[i].qname;
    // Declarations outlive this element's buffers, so they are stored as strings of their own.
    // Cutting six units turns "xmlns:z" into the prefix "z".
    if (q.starts_with(u"xmlns:"sv))
      m_declarations.push_back({std::u16string(q.substr(6)), std::u16string(m_attributes[i].value), depth});
  }
  // The names resolved once every declaration of the element is known; declarations left out.
  m_count = 0;
  for (size_t i = 0; i < total; ++i) {
    // Works on a copy, because the kept attributes are packed to the front of the same vector. As
    // m_count never exceeds i, no entry still to be read is overwritten.
    Attribute attribute = m_attributes[i];
    const std::u16string_view q = attribute.qname;
    if (q == u"xmlns"sv || q.starts_with(u"xmlns:"sv)) continue;
    const size_t colon = q.find(u':');
    if (colon == std::u16string_view::npos) {
      attribute.ns = {};
      attribute.local = q;
    } else {
      // The namespace may be a view into m_declarations, so no declaration may be added or dropped
      // while this element's attributes are in use.
      attribute.ns = NamespaceOf(q.substr(0, colon));
      attribute.local = q.substr(colon + 1);
    }
    m_attributes[m_count++] = attribute;
  }
}

// Handles one element of the stream. The columnNames list belongs to the caller but must come back
// unchanged from call to call, because it runs parallel to m_numbers and gives the cell positions.
void StreamReader::OnRowsetElement(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, LPCOLESTR path,
                                   ITVSAXAttributes* attributes) {
  if (target.rowset == nullptr || attributes == nullptr) _com_issue_error(E_UNEXPECTED);
  const auto& n = GetNames();
  // A NULL path is treated as an empty one, which matches none of the known elements.
  const std::u16string_view p = path ? std::u16string_view(path) : u"";
  const auto [element, depth] = ElementOf(p);
  // This comparison needs the row kinds to be numbered from kRow up and the other kinds below it.
  if (element >= StreamElement::kRow) {
    // A row read straight from the reader's texts when its names have no prefix, as nearly
    // every row's have.
    CComQIPtr<ITVSAXAttributesView> view(attributes);
    // A false result means that a prefixed name turned up and nothing went to the sink. The
    // general way below then starts the row over and resets the cells partly filled here.
    if (view && PlainRow(target, columnNames, view, depth, element)) return;
  }
  // Done even for elements that are otherwise ignored, since their namespace declarations apply to
  // the elements inside them.
  ReadAttributes(attributes, depth);
  // An attribute's value as a new string; NULL when the element has no such attribute.
  const auto find = [&](const std::u16string_view ns, const std::u16string_view local) -> CComBSTR {
    for (size_t i = 0; i < m_count; ++i) {
      const Attribute& a = m_attributes[i];
      if (a.ns == ns && a.local == local) return CComBSTR(static_cast<int>(a.value.size()), a.value.data());
    }
    return CComBSTR();
  };
  if (element == StreamElement::kXml) {
    // The start of a document drops whatever an earlier one left: the metadata, the names, the
    // ordinals and a held original row. The batches are replaced later, when the data element
    // arrives.
    CHECK_ROWSET_HR(target.rowset->put_MetaData(NewMetaData()), IID_IVDMRowset);
    columnNames.clear();
    m_numbers.clear();
    m_embedded = false;
    m_sinkReady = false;
    m_haveOriginal = false;
  } else if (element == StreamElement::kAttributeType) {
    Column column;
    column.name = find(u"", View(n.name));
    if (!column.name) column.name = u"";
    if (CComBSTR rsName = find(View(n.nsRs), View(n.name))) {
      column.rsName.Attach(rsName.Detach());
      column.hasRsName = true;
    }
    columnNames.push_back(column.name);
    // Pushed together with the name, with -1 standing for no ordinal, so that the two lists stay
    // parallel for OrderByNumber.
    m_numbers.push_back(ToLong(find(View(n.nsRs), u"number"), -1));
    CComPtr<IVDMRowsetMetaData> metaData;
    CHECK_ROWSET_HR(target.rowset->get_MetaData(&metaData), IID_IVDMRowset);
    CComPtr<IVDMField> field = MakeField(column);
    SetFieldType(field, find(View(n.nsDt), View(n.type)), ToLong(find(View(n.nsDt), View(n.maxLength)), 0));
    CHECK_ROWSET_HR(FieldsOf(metaData)->Add(field), IID_IVDMFields);
    // A change to the columns makes the sink's setup stale; the next row then runs PrepareRows
    // again.
    m_sinkReady = false;
  } else if (element == StreamElement::kDatatype) {
    CComPtr<IVDMRowsetMetaData> metaData;
    CHECK_ROWSET_HR(target.rowset->get_MetaData(&metaData), IID_IVDMRowset);
    CComPtr<IVDMFields> fields = FieldsOf(metaData);
    LONG count = 0;
    CHECK_ROWSET_HR(fields->get_Count(&count), IID_IVDMFields);
    CComPtr<IVDMField> field;
    // The datatype element belongs to the AttributeType that encloses it, whose field was added
    // last. This works because elements arrive in document order and the fields are not sorted
    // until the first row.
    CHECK_ROWSET_HR(fields->get_Item(count - 1, &field), IID_IVDMFields);
    if (!field) _com_issue_error(E_UNEXPECTED);
    SetFieldType(field, find(View(n.nsDt), View(n.type)), ToLong(find(View(n.nsDt), View(n.maxLength)), 0));
    m_sinkReady = false;
  } else if (element == StreamElement::kData) {
    CComPtr<IVDMRecordBatches> batches;
    const HRESULT hr = ::CoCreateInstance(CLSID_RecordBatches, nullptr, CLSCTX_INPROC_SERVER, IID_IVDMRecordBatches,
                                          reinterpret_cast<void**>(&batches));
    if (FAILED(hr)) _com_issue_error(hr);
    CHECK_ROWSET_HR(target.rowset->put_RecordBatches(batches), IID_IVDMRowset);
    m_sinkReady = false;
  } else if (element >= StreamElement::kRow) {
    Row(target, columnNames, element == StreamElement::kOriginalRow, element == StreamElement::kChangedRow);
  }
}

// Columns in the order of their ordinals when every one has one, as on the document road.
void StreamReader::OrderByNumber(IVDMRowsetMetaData* metaData, std::vector<CComBSTR>& columnNames) {
  // Nothing moves when the lists are empty or of different lengths, when a column lacks an
  // ordinal, or when the order is already right.
  if (m_numbers.size() != columnNames.size() || m_numbers.empty() ||
      std::any_of(m_numbers.begin(), m_numbers.end(), [](LONG number) { return number < 0; }) ||
      std::is_sorted(m_numbers.begin(), m_numbers.end()))
    return;
  std::vector<size_t> order(m_numbers.size());
  // After the sort, order[k] is the old position of the column that moves to k. Ordinals 2, 0, 1
  // for "C0", "C1", "C2" give the order 1, 2, 0 and the names "C1", "C2", "C0".
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_numbers[a] < m_numbers[b]; });
  std::vector<CComBSTR> names(columnNames.size());
  std::vector<LONG> numbers(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    names[k] = columnNames[order[k]];
    numbers[k] = m_numbers[order[k]];
  }
  // Embedded metadata keeps its own field order; just the attribute names are brought into ordinal
  // order to match it.
  if (!m_embedded) {
    CComPtr<IVDMFields> fields = FieldsOf(metaData);
    LONG count = 0;
    CHECK_ROWSET_HR(fields->get_Count(&count), IID_IVDMFields);
    if (static_cast<size_t>(count) == order.size()) {
      // All fields are fetched before the first is put back, because put_Item overwrites positions
      // whose fields are still needed further on.
      std::vector<CComPtr<IVDMField>> held(order.size());
      for (size_t k = 0; k < order.size(); ++k)
        CHECK_ROWSET_HR(fields->get_Item(static_cast<LONG>(k), &held[k]), IID_IVDMFields);
      for (size_t k = 0; k < order.size(); ++k)
        CHECK_ROWSET_HR(fields->put_Item(static_cast<LONG>(k), held[order[k]]), IID_IVDMFields);
    }
  }
  columnNames.swap(names);
  // Keeping the sorted ordinals makes a later call return early instead of permuting the columns a
  // second time.
  m_numbers.swap(numbers);
}

// Runs before each row but does its work just for the first one after the schema, the metadata or
// the batches have changed.
void StreamReader::PrepareRows(const RowsetTarget& target, std::vector<CComBSTR>& columnNames) {
  if (m_sinkReady) return;
  CComPtr<IVDMRowsetMetaData> metaData;
  CHECK_ROWSET_HR(target.rowset->get_MetaData(&metaData), IID_IVDMRowset);
  // Has to come first: the column types, the check of the names and the column index below all
  // depend on the final column positions.
  OrderByNumber(metaData, columnNames);
  CComPtr<IVDMRecordBatches> batches;
  CHECK_ROWSET_HR(target.rowset->get_RecordBatches(&batches), IID_IVDMRowset);
  m_sink.SetBatches(batches);
  m_sink.SetColumnTypes(metaData, columnNames.size());
  m_sink.SetBase64Only(WriterShape(columnNames));
  m_columnIndex.Assign(columnNames);
  m_sinkReady = true;
}

// Called when an element at this depth starts, so declarations made at the same depth or deeper
// belong to elements that have ended. A start at depth 4 keeps those of depths 1 to 3. Entries are
// added in order of depth, so looking at the last one is enough.
void StreamReader::PopDeclarations(size_t depth) {
  // Declarations of elements that have ended go.
  while (!m_declarations.empty() && m_declarations.back().depth >= depth) m_declarations.pop_back();
}

void StreamReader::StartRow(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, bool original) {
  PrepareRows(target, columnNames);
  m_texts.assign(columnNames.size(), CellText());
  // Cleared just for a new original row. For a changed row the held values must survive, since
  // FinishRow fills the gaps from them.
  if (original) m_original.assign(columnNames.size(), CComBSTR());
}

bool StreamReader::PlainRow(const RowsetTarget& target, std::vector<CComBSTR>& columnNames,
                            ITVSAXAttributesView* view, size_t depth, StreamElement element) {
  PopDeclarations(depth);
  const bool original = element == StreamElement::kOriginalRow;
  StartRow(target, columnNames, original);
  LONG key = -1;
  const size_t count = view->AttributeCount();
  for (size_t i = 0; i < count; ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    view->AttributeTextsAt(i, &name, &value);
    const NameMeaning meaning = m_columnIndex.MeaningAt(i, name);
    // Leaves before FinishRow, so the sink and the held original's flag are untouched and the
    // caller can read the same row again through Row.
    if (meaning.what == NameMeaning::kPrefixed) return false;
    if (meaning.what == NameMeaning::kKey) {
      key = ToLong(std::string_view(value), -1);
    } else if (meaning.what == NameMeaning::kColumn) {
      if (original) {
        // Copied, because the changed row that needs these values arrives in a later call, when
        // the reader's texts may be gone. The cells of other rows can stay views, as FinishRow
        // passes them to the sink within this call.
        m_original[meaning.column] = Decoded(value);
      } else {
        m_texts[meaning.column] = CellText::FromBytes(value);
      }
    }
  }
  FinishRow(key, original, element == StreamElement::kChangedRow);
  return true;
}

// The general way for a row, from the attributes that ReadAttributes has resolved. It serves
// readers without the attribute view and rows with prefixed names.
void StreamReader::Row(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, bool original, bool changes) {
  StartRow(target, columnNames, original);
  LONG key = -1;
  for (size_t i = 0; i < m_count; ++i) {
    const Attribute& a = m_attributes[i];
    // Judged by the resolved namespace, not by the prefix, so a prefixed attribute in no namespace
    // can still name a column.
    if (!a.ns.empty()) continue;
    const NameMeaning meaning = m_columnIndex.MeaningOf(a.local);
    if (meaning.what == NameMeaning::kKey) {
      key = ToLong(a.value, -1);
    } else if (meaning.what == NameMeaning::kColumn) {
      if (original) {
        m_original[meaning.column] = CComBSTR(static_cast<int>(a.value.size()), a.value.data());
      } else {
        m_texts[meaning.column] = a.value;
      }
    }
  }
  FinishRow(key, original, changes);
}

void StreamReader::FinishRow(LONG key, bool original, bool changes) {
  // An original row is not a record yet. It is held with its key until the changed row of the same
  // update arrives.
  if (original) {
    m_haveOriginal = true;
    m_originalKey = key;
    return;
  }
  if (changes && m_haveOriginal) {
    for (size_t k = 0; k < m_texts.size() && k < m_original.size(); ++k) {
      // Fills just the cells the changed row lacks: with an original of "1", "a" and a change of
      // the second cell to "b", the row becomes "1", "b". The borrowed cells are views of
      // m_original, which stays unchanged until AddRow has run.
      if (!m_texts[k] && m_original[k]) m_texts[k] = View(m_original[k]);
    }
    if (key < 0) key = m_originalKey;
  }
  // Cleared for ordinary rows too, so a held original serves at most one changed row and cannot
  // leak into a later update.
  m_haveOriginal = false;
  m_sink.AddRow(key, m_texts);
}

// Takes an embedded metadata object in place of the fields built from the column elements. A NULL
// object or target is ignored without an error.
void StreamReader::OnMetaData(const RowsetTarget& target, IUnknown* object) {
  if (object == nullptr || target.rowset == nullptr) return;
  CComQIPtr<IVDMRowsetMetaData> metaData(object);
  if (!metaData) return;  // not rowset metadata: what was built so far stays
  CHECK_ROWSET_HR(target.rowset->put_MetaData(metaData), IID_IVDMRowset);
  // Tells OrderByNumber to leave this object's fields in their own order, while the cleared flag
  // below makes the next row take its column types from the new metadata.
  m_embedded = true;
  m_sinkReady = false;
}

}  // namespace RowsetXmlReader
