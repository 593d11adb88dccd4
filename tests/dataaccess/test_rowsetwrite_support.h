// What the rowset writer tests share: rowsets built from fields and batches, the standalone
// document written on both roads (the document road through the rowset's SaveToXMLEx, the
// streaming road through the host writer), each saved as text and parsed again, and a compact
// form of a parsed element that the tests compare with documents written out in full.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/comdef.h"
#include "attributelist.h"
#include "dataaccess/rowsetxmlwriter.h"
#include "support/xml_roads.h"
#include "support/xmldoc.h"
#include "test_batch_support.h"
#include "xmldom/xmldom.h"
#include "xmlwriter.h"

namespace rwtest {

using namespace datest;
using quodex::test::Narrow;
using quodex::test::Text;

// The compact form of a parsed node: <name a="v" ...>content</name>, <name .../> when empty,
// attributes in their order, texts exact ("&", "<", ">", quotes, tab, line feed and carriage
// return as references).
inline std::u16string Escaped(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\t': out += u"&#9;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\r': out += u"&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::u16string Canon(IXMLDOMNode* node) {
  DOMNodeType type{};
  node->get_nodeType(&type);
  if (type != NODE_ELEMENT) {
    CComBSTR text;
    node->get_text(&text);
    return Escaped(Text(text));
  }
  CComBSTR name;
  node->get_nodeName(&name);
  std::u16string out = u"<" + Text(name);
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  node->get_attributes(&attributes);
  LONG count = 0;
  if (attributes) attributes->get_length(&count);
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IXMLDOMNode> attribute;
    attributes->get_item(i, &attribute);
    CComBSTR attributeName, value;
    attribute->get_nodeName(&attributeName);
    attribute->get_text(&value);
    out += u" " + Text(attributeName) + u"=\"" + Escaped(Text(value)) + u"\"";
  }
  std::u16string content;
  CComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  while (child) {
    content += Canon(child);
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = next;
  }
  return content.empty() ? out + u"/>" : out + u">" + content + u"</" + Text(name) + u">";
}

// A document parsed from UTF-8 bytes; NULL root when they do not parse.
inline CComPtr<IXMLDOMElement> ParseBytes(const std::string& bytes, CComPtr<IXMLDOMDocument>& doc) {
  _xml_util::CreateDomDocument(&doc);
  CComVariant source;
  source.vt = VT_ARRAY | VT_UI1;
  source.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(source.parray, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(source.parray);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->load(source, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE) << bytes;
  CComPtr<IXMLDOMElement> root;
  doc->get_documentElement(&root);
  return root;
}

// The rowset document's namespace attributes as its start tag opens them.
inline const std::u16string kXmlStart =
    u"<xml xmlns:s=\"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882\" xmlns:dt=\"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882\""
    u" xmlns:rs=\"urn:schemas-microsoft-com:rowset\" xmlns:z=\"#RowsetSchema\">";

// One column of the schema, compact.
inline std::u16string Column(int k, const std::u16string& name, const std::u16string& type,
                             const std::u16string& length) {
  const std::u16string c = u"C" + std::u16string(1, static_cast<char16_t>(u'0' + k));
  return u"<s:AttributeType name=\"" + c + u"\" rs:name=\"" + name + u"\" rs:nullable=\"true\"><s:datatype dt:type=\"" +
         type + u"\" dt:maxLength=\"" + length + u"\"/></s:AttributeType>";
}

// The whole standalone document, compact, from its columns and its rows (each "<z:row .../>").
inline std::u16string Document(const std::u16string& columns, const std::u16string& rows) {
  const std::u16string elementType = columns.empty() ? u"<s:ElementType name=\"row\"/>"
                                                     : u"<s:ElementType name=\"row\">" + columns + u"</s:ElementType>";
  return kXmlStart + u"<s:Schema ID=\"RowsetSchema\">" + elementType + u"</s:Schema>" +
         (rows.empty() ? u"<rs:data/>" : u"<rs:data>" + rows + u"</rs:data>") + u"</xml>";
}

// A field of the registered server: its name, value type and length.
struct FieldSpec {
  const OLECHAR* name;
  TvFieldValueTypeEnum type;
  LONG length;
  bool special = false;
};

// A batch: its rows and its first record key.
struct BatchSpec {
  std::vector<Row> rows;
  LONG key = 0;
};

// The outcome of one write on one road: the code, and the compact "xml" element.
struct Written {
  HRESULT hr = E_FAIL;
  std::u16string xml;
};

class RowsetWriteTest : public DataAccessTest {
 protected:
  void SetUp() override {
    DataAccessTest::SetUp();
    m_lists.emplace();
    ASSERT_EQ(m_lists->result(), S_OK);
  }
  void TearDown() override {
    m_lists.reset();
    DataAccessTest::TearDown();
  }

  CComPtr<IVDMRowsetMetaData> MetaData(const std::vector<FieldSpec>& fields) {
    CComPtr<IVDMRowsetMetaData> metaData = Create<IVDMRowsetMetaData>(CLSID_RowsetMetaData);
    CComPtr<IVDMFields> list;
    EXPECT_EQ(metaData->get_DataFields(&list), S_OK);
    for (const FieldSpec& spec : fields) {
      CComPtr<IVDMField> field = Create<IVDMField>(spec.special ? CLSID_SpecialField : CLSID_DBField);
      EXPECT_EQ(field->put_Name(CComBSTR(spec.name)), S_OK);
      if (!spec.special) {
        EXPECT_EQ(field->put_Type(spec.type), S_OK);
        EXPECT_EQ(field->put_Length(spec.length), S_OK);
      }
      EXPECT_EQ(list->Add(field), S_OK);
    }
    return metaData;
  }

  CComPtr<IVDMRowset> MakeRowset(const std::vector<FieldSpec>& fields, const std::vector<BatchSpec>& batches,
                                 LONG batchSize = 100) {
    CComPtr<IVDMRowset> rowset = Create<IVDMRowset>(CLSID_Rowset);
    EXPECT_EQ(rowset->put_MetaData(MetaData(fields)), S_OK);
    CComPtr<IVDMRecordBatches> list;
    EXPECT_EQ(rowset->get_RecordBatches(&list), S_OK);
    for (const BatchSpec& batch : batches) EXPECT_EQ(list->Add(MakeBatch(batch.rows, batch.key)), S_OK);
    EXPECT_EQ(rowset->put_BatchSize(batchSize), S_OK);
    return rowset;
  }

  // The document road: SaveToXMLEx into a document, whose text is parsed again.
  static Written DomRoad(IVDMRowset* rowset, const RowsetXmlWriter::RowsetRange& r = {}) {
    Written out;
    CComPtr<IXMLDOMDocument> target;
    _xml_util::CreateDomDocument(&target);
    out.hr = rowset->SaveToXMLEx(CComVariant(target.p), r.startRow, r.startColumn, r.rowCount, r.columnCount,
                                 r.specialFields ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(out.hr)) return out;
    CComBSTR text;
    out.hr = target->get_xml(&text);
    if (FAILED(out.hr)) return out;
    out.xml = Canon(quodex::test::XmlDoc::Parse(Text(text)).root);
    return out;
  }

  // The streaming road: the standalone document inside a "Root" element of the host writer.
  static Written StreamRoad(IVDMRowset* rowset, const RowsetXmlWriter::RowsetRange& r = {}) {
    Written out;
    CComPtr<IVDMRowsetMetaData> metaData;
    rowset->get_MetaData(&metaData);
    const RowsetXmlWriter::RowsetSource source{rowset, metaData};
    CComPtr<quodex::host::CXmlWriter> writer;
    EXPECT_EQ(quodex::host::CXmlWriter::Create(nullptr, &writer.p), S_OK);
    EXPECT_EQ(writer->StartElement(u"Root", nullptr, nullptr), S_OK);
    out.hr = Raised([&] {
      RowsetXmlWriter::StreamRowsetXml(writer, nullptr, source, RowsetXmlWriter::DocumentKind::Standalone, r);
    });
    if (FAILED(out.hr)) return out;
    EXPECT_EQ(writer->EndElement(u"Root", nullptr), S_OK);
    CComPtr<IXMLDOMDocument> doc;
    CComPtr<IXMLDOMElement> root = ParseBytes(writer->Text(), doc);
    CComPtr<IXMLDOMElement> xml = quodex::test::XmlDoc::ChildOf(root, u"xml");
    if (xml) out.xml = Canon(xml);
    return out;
  }

  // Both roads write the document; the two are the same.
  static std::u16string BothRoads(IVDMRowset* rowset, const RowsetXmlWriter::RowsetRange& r = {}) {
    const Written dom = DomRoad(rowset, r);
    const Written stream = StreamRoad(rowset, r);
    EXPECT_EQ(dom.hr, S_OK);
    EXPECT_EQ(stream.hr, S_OK);
    EXPECT_EQ(Narrow(dom.xml.c_str()), Narrow(stream.xml.c_str())) << "the roads differ";
    return dom.xml;
  }

  // Takes the host's attribute-list class out of the class table (a test puts its own there).
  void ReleaseAttributeLists() { m_lists.reset(); }

  // The interface the thread's error information names (GUID_NULL when none is set).
  static GUID ErrorInterface() {
    CComPtr<IErrorInfo> info;
    GUID guid = GUID_NULL;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetGUID(&guid);
    return guid;
  }

 private:
  std::optional<quodex::host::AttributeListClassRegistration> m_lists;
};

inline std::string Show(const std::u16string& text) { return Narrow(text.c_str()); }

}  // namespace rwtest
