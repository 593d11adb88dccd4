// The writers of the rowset document (the format is told in rowsetxmlformat.h): one builds it
// as DOM elements, the other drives the caller's streaming writer. Both choose the columns
// with RowsetXmlFormat::SelectColumns, walk the rows with RowsetXmlFormat::ForEachRow and take
// each value's text from RowsetXmlFormat::ValueToText, so the two roads write the same
// document.
//
// Every function raises its failures as _com_error (a collaborator's failure through
// CheckRowsetHr, naming the failing interface).
#pragma once

#include "atl/atlbase.h"
#include "com/com.h"
#include "internal_i.h"
#include "quodex_i.h"
#include "rowsetxmlformat.h"
#include "xmldom/xmldom.h"

namespace RowsetXmlWriter {

// What a write covers: the rows from startRow (rowCount rows, all of them when negative), the
// fields from startColumn (columnCount of them, all when negative), special fields only when
// specialFields is set.
struct RowsetRange {
  LONG startRow = 0;
  LONG startColumn = 0;
  LONG rowCount = -1;
  LONG columnCount = -1;
  bool specialFields = true;
};

// What the writers read of a rowset.
struct RowsetSource {
  IVDMRowset* rowset = nullptr;             // RecordBatches and BatchSize, through its getters
  IVDMRowsetMetaData* metaData = nullptr;   // the held metadata, NULL when none (never made here)
};

// A document written through the rowset's public entry points: no "MetaData", and the
// column-selection errors (no metadata or fields: E_UNEXPECTED; a start column outside the
// fields: 0x80070585) fail the write. An embedded document carries "MetaData" and writes a
// rowset without metadata or fields as a schema without columns and rows without values.
enum class DocumentKind { Standalone, Embedded };

// The document road. node is a document (the "xml" element becomes its document element,
// replacing one it has) or an element ("xml" is appended as its last child); anything else is
// E_INVALIDARG. "xml" is filled completely before it goes into the node, so a failed write
// leaves the node as it was.
void PersistRowsetXmlSave(IUnknown* node, const RowsetSource& source, ISPersistXmlContext* context, DocumentKind kind,
                          const RowsetRange& range);
// Fills "xml": its schema, then its rows.
void WriteRowsetXml(IXMLDOMElement* xml, const RowsetSource& source, ISPersistXmlContext* context, DocumentKind kind,
                    const RowsetRange& range);

// The streaming road: "xml" and everything in it through the writer, each element's attributes
// in a list made by CLSID_TVXmlAttributeList. writerArgument goes to every writer call.
void StreamRowsetXml(ITVXmlWriter* writer, void* writerArgument, const RowsetSource& source, DocumentKind kind,
                     const RowsetRange& range);

}  // namespace RowsetXmlWriter
