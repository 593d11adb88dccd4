// The rowset document embedded in object documents on both roads, and the failures of a write:
// the codes of the public entry points, failing collaborators (test doubles) and what a failed
// write leaves behind.
#include "test_rowsetwrite_support.h"

namespace {

using namespace rwtest;
using RowsetXmlWriter::RowsetRange;
namespace roads = quodex::test::roads;

constexpr TvFieldValueTypeEnum kInt = tvFieldValueTypeInt32sField;

// Every element of that name below the node, in document order.
void Collect(IXMLDOMNode* node, const std::u16string& name, std::vector<CComPtr<IXMLDOMElement>>& found) {
  CComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  while (child) {
    CComPtr<IXMLDOMElement> element = roads::As<IXMLDOMElement>(child);
    if (element) {
      CComBSTR tag;
      element->get_tagName(&tag);
      if (Text(tag) == name) found.push_back(element);
      Collect(element, name, found);
    }
    CComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = next;
  }
}

// An embedded "xml" element compact, without its "MetaData", and whether it had one with the
// metadata's type.
struct Embedded {
  std::u16string xml;
  bool hasMetaData = false;
};

Embedded Detach(IXMLDOMElement* xml) {
  Embedded out;
  CComPtr<IXMLDOMElement> schema = quodex::test::XmlDoc::ChildOf(xml, u"s:Schema");
  CComPtr<IXMLDOMElement> metaData = schema ? quodex::test::XmlDoc::ChildOf(schema, u"MetaData") : nullptr;
  if (metaData) {
    out.hasMetaData = true;
    EXPECT_EQ(Show(quodex::test::XmlDoc::Attribute(metaData, u"xsi:type")), "TalveroReports.RowsetMetaData");
    CComPtr<IXMLDOMNode> removed;
    EXPECT_EQ(schema->removeChild(metaData, &removed), S_OK);
  }
  out.xml = Canon(xml);
  return out;
}

// The "xml" elements the object's document holds on each road; both roads must hold the same.
std::vector<Embedded> BothRoadsEmbedded(IUnknown* object) {
  roads::Doc dom = roads::SaveDom(object);
  EXPECT_EQ(dom.hr, S_OK);
  std::string text;
  EXPECT_EQ(roads::SaveStream(object, &text), S_OK);
  CComPtr<IXMLDOMDocument> doc;
  CComPtr<IXMLDOMElement> streamed = ParseBytes(text, doc);
  std::vector<CComPtr<IXMLDOMElement>> fromDom, fromStream;
  if (dom.root) Collect(dom.root, u"xml", fromDom);
  if (streamed) Collect(streamed, u"xml", fromStream);
  EXPECT_EQ(fromDom.size(), fromStream.size());
  std::vector<Embedded> out;
  for (size_t i = 0; i < fromDom.size() && i < fromStream.size(); ++i) {
    Embedded a = Detach(fromDom[i]);
    Embedded b = Detach(fromStream[i]);
    EXPECT_EQ(Show(a.xml), Show(b.xml)) << "the roads differ";
    EXPECT_EQ(a.hasMetaData, b.hasMetaData);
    out.push_back(a);
  }
  return out;
}

TEST_F(RowsetWriteTest, AFreshRowsetEmbedsAnEmptyDocumentAndItsFourNumbersOnBothRoads) {
  CComPtr<IVDMRowset> rowset = Create<IVDMRowset>(CLSID_Rowset);
  const std::vector<Embedded> xml = BothRoadsEmbedded(rowset);
  ASSERT_EQ(xml.size(), 1u);
  EXPECT_EQ(Show(xml[0].xml), Show(Document(u"", u"")));
  EXPECT_FALSE(xml[0].hasMetaData) << "nothing held, nothing made";

  roads::Doc dom = roads::SaveDom(rowset);
  std::string text;
  ASSERT_EQ(roads::SaveStream(rowset, &text), S_OK);
  CComPtr<IXMLDOMDocument> doc;
  CComPtr<IXMLDOMElement> streamed = ParseBytes(text, doc);
  for (IXMLDOMElement* root : {dom.root.p, streamed.p}) {
    std::vector<std::u16string> children;
    CComPtr<IXMLDOMNode> child;
    root->get_firstChild(&child);
    while (child) {
      CComBSTR name, value;
      child->get_nodeName(&name);
      child->get_text(&value);
      children.push_back(Text(name) + u"=" + (Text(name) == u"xml" ? u"" : Text(value)));
      CComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      child = next;
    }
    EXPECT_EQ(children, (std::vector<std::u16string>{u"xml=", u"TotalRecordCount=0", u"FirstRecordKey=-1",
                                                     u"RecordKeyConsecutive=true", u"BatchSize=100"}));
  }
  EXPECT_FALSE(quodex::test::XmlDoc::HasAttribute(dom.root, u"version")) << "the rowset writes no version";
}

TEST_F(RowsetWriteTest, OnlyTheEmbeddedDocumentCarriesTheMetaDataAndAnEmptyFieldListWritesNoColumn) {
  CComPtr<IVDMRowset> filled = MakeRowset({{u"id", kInt, 4}}, {{{{I4(5)}}, 3}});
  ASSERT_EQ(filled->put_TotalRecordCount(1), S_OK);
  std::vector<Embedded> xml = BothRoadsEmbedded(filled);
  ASSERT_EQ(xml.size(), 1u);
  EXPECT_TRUE(xml[0].hasMetaData);
  EXPECT_EQ(Show(xml[0].xml), Show(BothRoads(filled)));

  CComPtr<IVDMRowset> noFields = MakeRowset({}, {{{{I4(5)}, {I4(6)}}, 0}});
  xml = BothRoadsEmbedded(noFields);
  ASSERT_EQ(xml.size(), 1u);
  EXPECT_TRUE(xml[0].hasMetaData);
  EXPECT_EQ(Show(xml[0].xml), Show(Document(u"", u"<z:row __FirstRecNum_=\"0\"/><z:row/>")));
  EXPECT_EQ(DomRoad(noFields).hr, RowsetXmlFormat::kInvalidColumnIndex);
}

TEST_F(RowsetWriteTest, ARowsetsListOfTwoRowsetsOnBothRoads) {
  CComPtr<IVDMRowsets> list = Create<IVDMRowsets>(CLSID_Rowsets);
  CComPtr<IVDMRowset> first = MakeRowset({{u"a", kInt, 4}}, {{{{I4(1)}}, 0}});
  CComPtr<IVDMRowset> second = MakeRowset({{u"b", tvFieldValueTypeStringField, 3}}, {{{{Str(u"x")}, {Str(u"y")}}, -1}});
  ASSERT_EQ(list->Add(first), S_OK);
  ASSERT_EQ(list->Add(second), S_OK);
  const std::vector<Embedded> xml = BothRoadsEmbedded(list);
  ASSERT_EQ(xml.size(), 2u);
  EXPECT_EQ(Show(xml[0].xml), Show(BothRoads(first)));
  EXPECT_EQ(Show(xml[1].xml), Show(BothRoads(second)));
  EXPECT_TRUE(xml[0].hasMetaData && xml[1].hasMetaData);
}

TEST_F(RowsetWriteTest, TheCodesOfThePublicEntryPoints) {
  CComPtr<IVDMRowset> noMetaData = MakeRowset({{u"a", kInt, 4}}, {});
  ASSERT_EQ(noMetaData->put_MetaData(nullptr), S_OK);
  const struct {
    const char* what;
    CComPtr<IVDMRowset> rowset;
    RowsetRange range;
    HRESULT hr;
  } cases[] = {
      {"no metadata", noMetaData, {}, E_UNEXPECTED},
      {"no field", MakeRowset({}, {}), {}, RowsetXmlFormat::kInvalidColumnIndex},
      {"start column past the fields", MakeRowset({{u"a", kInt, 4}}, {}), {0, 1, -1, -1, true},
       RowsetXmlFormat::kInvalidColumnIndex},
      {"negative start column", MakeRowset({{u"a", kInt, 4}}, {}), {0, -1, -1, -1, true},
       RowsetXmlFormat::kInvalidColumnIndex},
      {"negative start row", MakeRowset({{u"a", kInt, 4}}, {{{{I4(1)}}, 0}}), {-1, 0, -1, -1, true}, E_INVALIDARG},
      {"a range reaching past the batch list", MakeRowset({{u"a", kInt, 4}}, {{{{I4(1)}}, 0}}),
       {150, 0, 2, -1, true}, DISP_E_BADINDEX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DomRoad(c.rowset, c.range).hr, c.hr);
    if (c.range.startRow == 0 && c.range.startColumn == 0) {
      CComBSTR xml;
      EXPECT_EQ(c.rowset->get_XMLData(&xml), c.hr);
      EXPECT_EQ(xml.m_str, nullptr);
    }
  }
}

TEST_F(RowsetWriteTest, ANodeThatIsNeitherADocumentNorAnElementIsRefused) {
  CComPtr<IVDMRowset> rowset = MakeRowset({{u"a", kInt, 4}}, {});
  CComPtr<IVDMRowsetMetaData> metaData;
  ASSERT_EQ(rowset->get_MetaData(&metaData), S_OK);
  const RowsetXmlWriter::RowsetSource source{rowset, metaData};
  quodex::test::XmlDoc d = quodex::test::XmlDoc::New();
  CComPtr<IXMLDOMText> text;
  ASSERT_EQ(d.doc->createTextNode(CComBSTR(u"t"), &text), S_OK);
  IUnknown* const notNodes[] = {text.p, rowset.p, nullptr};
  for (IUnknown* node : notNodes) {
    EXPECT_EQ(Raised([&] {
                RowsetXmlWriter::PersistRowsetXmlSave(node, source, nullptr, RowsetXmlWriter::DocumentKind::Embedded,
                                                      {});
              }),
              E_INVALIDARG);
  }
  EXPECT_EQ(roads::As<ISPersistXml>(rowset)->Save(text, 0, nullptr), E_INVALIDARG);

  // A document's element is replaced by "xml".
  ASSERT_EQ(Raised([&] {
              RowsetXmlWriter::PersistRowsetXmlSave(d.doc, source, nullptr, RowsetXmlWriter::DocumentKind::Standalone,
                                                    {});
            }),
            S_OK);
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(d.doc->get_documentElement(&root), S_OK);
  EXPECT_EQ(Show(Canon(root)), Show(Document(Column(0, u"a", u"int", u"4"), u"")));
}

// ---------------------------------------------------------------------------------------------
// Failing collaborators

void SetError(const OLECHAR* description) {
  CComPtr<ICreateErrorInfo> create;
  CreateErrorInfo(&create);
  create->SetDescription(const_cast<LPOLESTR>(description));
  CComQIPtr<IErrorInfo> info(create);
  SetErrorInfo(0, info);
}

constexpr HRESULT kFailure = static_cast<HRESULT>(0x80041234);

// A cursor over a real one whose MoveNext fails.
class ATL_NO_VTABLE FailingCursor : public CComObjectRootEx<CComMultiThreadModel>, public IVDMCursor {
 public:
  BEGIN_COM_MAP(FailingCursor)
    COM_INTERFACE_ENTRY(IVDMCursor)
  END_COM_MAP()
  CComPtr<IVDMCursor> inner;

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  STDMETHOD(get_CurrentRecord)(IVDMRecord** ppVal) override { return inner->get_CurrentRecord(ppVal); }
  STDMETHOD(MoveFirst)() override { return inner->MoveFirst(); }
  STDMETHOD(MoveLast)() override { return inner->MoveLast(); }
  STDMETHOD(MoveNext)(VARIANT_BOOL*) override {
    SetError(u"the cursor cannot move");
    return kFailure;
  }
  STDMETHOD(MovePrevious)(VARIANT_BOOL* ok) override { return inner->MovePrevious(ok); }
  STDMETHOD(MoveTo)(LONG index, LONG flags) override { return inner->MoveTo(index, flags); }
  STDMETHOD(AddNew)() override { return E_NOTIMPL; }
  STDMETHOD(Delete)() override { return E_NOTIMPL; }
  STDMETHOD(get_RecordCount)(LONG* pVal) override { return inner->get_RecordCount(pVal); }
  STDMETHOD(get_IsTotalRecordKnown)(VARIANT_BOOL* pVal) override { return inner->get_IsTotalRecordKnown(pVal); }
  STDMETHOD(get_CurrentRecordNumber)(LONG* pVal) override { return inner->get_CurrentRecordNumber(pVal); }
  STDMETHOD(get_IsEOF)(VARIANT_BOOL* pVal) override { return inner->get_IsEOF(pVal); }
  STDMETHOD(reserved10)() override { return S_OK; }
  STDMETHOD(reserved9)() override { return S_OK; }
  STDMETHOD(reserved8)() override { return S_OK; }
  STDMETHOD(reserved7)() override { return S_OK; }
  STDMETHOD(reserved6)() override { return S_OK; }
  STDMETHOD(reserved5)() override { return S_OK; }
  STDMETHOD(reserved4)() override { return S_OK; }
  STDMETHOD(reserved3)() override { return S_OK; }
  STDMETHOD(reserved2)() override { return S_OK; }
  STDMETHOD(reserved1)() override { return S_OK; }
};

// A batch over a real one that fails where it is told to.
class ATL_NO_VTABLE FailingBatch : public CComObjectRootEx<CComMultiThreadModel>, public IVDMRecordBatch {
 public:
  BEGIN_COM_MAP(FailingBatch)
    COM_INTERFACE_ENTRY(IVDMRecordBatch)
  END_COM_MAP()
  enum class Fail { Key, Cursor, Move };
  CComPtr<IVDMRecordBatch> inner;
  Fail fail = Fail::Key;

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  STDMETHOD(Clone)(VARIANT_BOOL, IVDMRecordBatch**) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IVDMRecordBatch*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(Equals)(IVDMRecordBatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(get_ClassName)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(get_FirstRecordKey)(LONG* pVal) override {
    if (fail != Fail::Key) return inner->get_FirstRecordKey(pVal);
    SetError(u"the batch has no key");
    return kFailure;
  }
  STDMETHOD(put_FirstRecordKey)(LONG value) override { return inner->put_FirstRecordKey(value); }
  STDMETHOD(get_RecordCount)(LONG* pVal) override { return inner->get_RecordCount(pVal); }
  STDMETHOD(CreateCursor)(TvCursorTypeEnum type, LONG reserved, IVDMCursor** ppCursor) override {
    if (fail == Fail::Cursor) {
      SetError(u"the batch makes no cursor");
      return kFailure;
    }
    CComObject<FailingCursor>* cursor = nullptr;
    HRESULT hr = CComObject<FailingCursor>::CreateInstance(&cursor);
    if (FAILED(hr)) return hr;
    CComPtr<IVDMCursor> held(cursor);
    if (FAILED(hr = inner->CreateCursor(type, reserved, &cursor->inner))) return hr;
    *ppCursor = held.Detach();
    return S_OK;
  }
  STDMETHOD(EnsureCapacity)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(RemoveAll)() override { return E_NOTIMPL; }
};

// An attribute list whose Add fails.
class ATL_NO_VTABLE FailingList : public CComObjectRootEx<CComMultiThreadModel>,
                                  public CComCoClass<FailingList, &CLSID_TVXmlAttributeList>,
                                  public ITVXmlAttributeList {
 public:
  DECLARE_NOT_AGGREGATABLE(FailingList)
  BEGIN_COM_MAP(FailingList)
    COM_INTERFACE_ENTRY(ITVXmlAttributeList)
  END_COM_MAP()
  STDMETHOD(Add)(LPCOLESTR, LPCOLESTR, LONG) override {
    SetError(u"the list is full");
    return kFailure;
  }
  STDMETHOD(Clear)() override { return S_OK; }
  STDMETHOD(GetCount)(LONG* pCount) override {
    *pCount = 0;
    return S_OK;
  }
  STDMETHOD(GetName)(LONG, BSTR*) override { return E_INVALIDARG; }
  STDMETHOD(GetValue)(LONG, BSTR*) override { return E_INVALIDARG; }
};

TEST_F(RowsetWriteTest, AFailingBatchOrCursorGivesItsCodeNamingTheInterfaceAndLeavesNoXmlBehind) {
  const struct {
    FailingBatch::Fail fail;
    GUID iid;
  } cases[] = {
      {FailingBatch::Fail::Key, IID_IVDMRecordBatch},
      {FailingBatch::Fail::Cursor, IID_IVDMRecordBatch},
      {FailingBatch::Fail::Move, IID_IVDMCursor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fail));
    CComPtr<IVDMRowset> rowset = MakeRowset({{u"a", kInt, 4}}, {});
    CComObject<FailingBatch>* batch = nullptr;
    ASSERT_EQ(CComObject<FailingBatch>::CreateInstance(&batch), S_OK);
    CComPtr<IVDMRecordBatch> held(batch);
    batch->inner = MakeBatch({{I4(1)}, {I4(2)}}, 0);
    batch->fail = c.fail;
    CComPtr<IVDMRecordBatches> batches;
    ASSERT_EQ(rowset->get_RecordBatches(&batches), S_OK);
    ASSERT_EQ(batches->Add(held), S_OK);

    CComBSTR xml;
    EXPECT_EQ(rowset->get_XMLData(&xml), kFailure);
    EXPECT_EQ(ErrorInterface(), c.iid);
    EXPECT_EQ(StreamRoad(rowset).hr, kFailure);
    EXPECT_EQ(ErrorInterface(), c.iid);

    // The caller's element keeps what it had and gets no "xml".
    quodex::test::XmlDoc d = quodex::test::XmlDoc::New();
    EXPECT_EQ(roads::As<ISPersistXml>(rowset)->Save(d.root, 0, nullptr), kFailure);
    EXPECT_EQ(Show(Canon(d.root)), "<Root/>");
  }
}

TEST_F(RowsetWriteTest, AFailingAttributeListGivesItsCodeNamingTheInterface) {
  CComPtr<IVDMRowset> rowset = MakeRowset({{u"a", kInt, 4}}, {{{{I4(1)}}, 0}});
  ReleaseAttributeLists();
  auto* made = new CComObjectNoLock<CComClassFactory>();
  made->SetVoid(reinterpret_cast<void*>(&FailingList::_CreatorClass::CreateInstance));
  CComPtr<IUnknown> factory(static_cast<IClassFactory*>(made));
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TVXmlAttributeList, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_EQ(StreamRoad(rowset).hr, kFailure);
  EXPECT_EQ(ErrorInterface(), IID_ITVXmlAttributeList);
  std::string text;
  EXPECT_EQ(roads::SaveStream(rowset, &text), kFailure);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

}  // namespace
