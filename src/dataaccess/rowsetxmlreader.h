// The readers of the rowset document (the format is told in rowsetxmlformat.h): one walks DOM
// elements, the other takes the streaming reader's start-element events one at a time. Both
// rebuild the metadata from the schema unless the document embeds a "MetaData" object, and
// make new record batches from the rows: a row whose "__FirstRecNum_" is 0 or more starts a
// batch with that key, any other continues the current one.
//
// Both accept the documents other producers of the format write: names by namespace and
// local name whatever the prefixes, schema attributes they do not use ignored, a type on
// "s:AttributeType" itself or none, the type vocabulary's other names, pending-change
// sections (inserted rows added, updated rows as their original values with the changes
// applied, deleted rows left out), nested child rows ignored.
//
// "bin.hex" columns: our writers put Base64 there, other producers hexadecimal digits. A text
// is read as Base64 when it holds a character only Base64 uses (G-Z, g-z, "+", "/", "=") or
// when the document has the shape our writers emit (its columns named "C0", "C1", ... in
// order); otherwise as hexadecimal digits. White space inside binary texts is skipped.
//
// Column value types come from the metadata's fields; columns of unknown type and untyped
// columns keep their texts as strings. A text that does not convert adds an empty value.
//
// Every function raises its failures as _com_error (a collaborator's failure through
// CheckRowsetHr, naming the failing interface).
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "atl/atlbase.h"
#include "com/com.h"
#include "foundation/saxattributesview.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "rowsetxmlformat.h"
#include "rowsink.h"
#include "xmldom/xmldom.h"

namespace RowsetXmlReader {

// What the readers change of a rowset: its MetaData and RecordBatches through its own
// interface.
struct RowsetTarget {
  IVDMRowset* rowset = nullptr;
};

// Whose document the document road reads. The caller's is left as it is. A private one (the
// rowset parsed it and hands it to no one) is consumed when it is our own DOM's: each part of
// the data section is freed once read, so that the rows being built take the memory the
// document gives back.
enum class DocumentOwner { Caller, Private };

// The document road. node is a document (its document element, named "xml") or an element
// (its first child "xml"); anything else is E_INVALIDARG, no "xml" E_UNEXPECTED. The rowset
// receives the new metadata and batches only when the whole read succeeded.
void PersistRowsetXmlLoad(IUnknown* node, const RowsetTarget& target, ISPersistXmlContext* context, bool standalone,
                          DocumentOwner owner = DocumentOwner::Caller);
void ReadRowsetXml(IXMLDOMElement* xml, const RowsetTarget& target, ISPersistXmlContext* context, bool standalone,
                   DocumentOwner owner = DocumentOwner::Caller);

// The elements of a rowset document the streaming reader acts on, by their paths; rows last.
enum class StreamElement { kOther, kXml, kAttributeType, kDatatype, kData, kRow, kOriginalRow, kChangedRow };

// The streaming road's state between the events of one rowset document.
class StreamReader {
 public:
  // One start event below the rowset's element but "MetaData" (path of local names).
  void OnRowsetElement(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, LPCOLESTR path,
                       ITVSAXAttributes* attributes);
  // An embedded "MetaData" object arrived: it replaces the metadata when it is rowset metadata.
  void OnMetaData(const RowsetTarget& target, IUnknown* object);

 private:
  // An attribute of the current element; the views are valid until the next element.
  struct Attribute {
    std::u16string_view qname, value, ns, local;
  };
  // The attributes of an element at that depth, decoded, their names resolved.
  void ReadAttributes(ITVSAXAttributes* attributes, size_t depth);
  void PopDeclarations(size_t depth);
  // A row element read from the view's texts; false (to be read as any element) at a name with
  // a prefix.
  bool PlainRow(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, ITVSAXAttributesView* view,
                size_t depth, StreamElement element);
  void StartRow(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, bool original);
  void FinishRow(LONG key, bool original, bool changes);
  std::u16string_view NamespaceOf(std::u16string_view prefix) const;
  void Row(const RowsetTarget& target, std::vector<CComBSTR>& columnNames, bool original, bool changes);
  void PrepareRows(const RowsetTarget& target, std::vector<CComBSTR>& columnNames);
  void OrderByNumber(IVDMRowsetMetaData* metaData, std::vector<CComBSTR>& columnNames);

  // Declarations seen, with the depth of the element that made them.
  struct Declaration {
    std::u16string prefix, ns;
    size_t depth;
  };
  std::vector<Declaration> m_declarations;
  // The current element's attributes but its namespace declarations: the first m_count, with
  // their texts in m_units (decoded from an attribute view) or m_bstrs.
  std::vector<Attribute> m_attributes;
  size_t m_count = 0;
  std::vector<char16_t> m_units;
  std::vector<std::pair<std::string_view, std::string_view>> m_raw;  // the view's name and value bytes
  std::vector<std::pair<CComBSTR, CComBSTR>> m_bstrs;
  ColumnIndex m_columnIndex;
  std::vector<LONG> m_numbers;  // each column's "rs:number", -1 when none
  bool m_embedded = false;      // the metadata is the document's "MetaData"
  RowSink m_sink;
  bool m_sinkReady = false;
  std::vector<CellText> m_texts;
  std::vector<CComBSTR> m_original;  // an update's original values, kept until its changed row
  bool m_haveOriginal = false;
  LONG m_originalKey = -1;
};

}  // namespace RowsetXmlReader
