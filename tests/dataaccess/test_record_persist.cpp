// Record on both XML roads through real XML text: one "Item" per value, the number, order,
// types and values kept (integer types up to 32 bits come back as VT_I4), loading replacing
// what the record held.
#include <gtest/gtest.h>

#include <string>

#include "support/stream_roundtrip.h"
#include "support/xmldoc.h"
#include "test_batch_support.h"

using namespace datest;
using quodex::test::XmlDoc;

namespace {

class RecordPersistTest : public DataAccessTest {
 protected:
  static CComPtr<ISPersistXml> Persist(IUnknown* object) {
    CComPtr<ISPersistXml> persist;
    EXPECT_EQ(object->QueryInterface(IID_ISPersistXml, reinterpret_cast<void**>(&persist)), S_OK);
    return persist;
  }

  // The values written on either road, and what they read back as.
  static Row Written() {
    CComVariant date;
    date.vt = VT_DATE;
    date.date = 45000.5;
    return {CComVariant(static_cast<short>(5)), CComVariant(static_cast<BYTE>(200)), I4(-7), CComVariant(2.5),
            Str(u"a<b & \u00E9"), Null(), CComVariant(true), date, I4(2147483647)};
  }
  static Row ReadBack() {
    Row values = Written();
    values[0] = I4(5);  // the narrow integer types collapse to VT_I4
    values[1] = I4(200);
    return values;
  }
};

TEST_F(RecordPersistTest, TheDocumentRoadWritesOneItemPerValueAndReadsThemBack) {
  CComPtr<IVDMRecord> record = MakeRecord(Written());
  XmlDoc saved = XmlDoc::New(u"Record");
  ASSERT_EQ(Persist(record)->Save(saved.root, 0, nullptr), S_OK);
  XmlDoc d = saved.Reparse();
  EXPECT_EQ(XmlDoc::Attribute(d.root, u"version"), u"2");
  EXPECT_EQ(XmlDoc::ChildCount(d.root), static_cast<int>(Written().size())) << "no container element";
  CComPtr<IXMLDOMElement> first = d.Child(u"Item");
  ASSERT_TRUE(first);
  EXPECT_EQ(XmlDoc::Attribute(first, u"VariantType"), u"Integer");

  CComPtr<IVDMRecord> loaded = MakeRecord({Str(u"old"), Str(u"values")});
  ASSERT_EQ(Persist(loaded)->Load(d.root, nullptr), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(loaded), ReadBack()));

  // An element without items empties the record.
  XmlDoc empty = XmlDoc::Parse(u"<Record version=\"2\"/>");
  ASSERT_EQ(Persist(loaded)->Load(empty.root, nullptr), S_OK);
  EXPECT_TRUE(SameRow(ValuesOf(loaded), {}));
}

TEST_F(RecordPersistTest, ABlobHasNoDocumentForm) {
  CComPtr<IVDMRecord> record = MakeRecord({I4(1), Blob({1, 2, 3})});
  XmlDoc d = XmlDoc::New(u"Record");
  EXPECT_EQ(Persist(record)->Save(d.root, 0, nullptr), E_UNEXPECTED);
}

TEST_F(RecordPersistTest, TheStreamingRoadWritesOneItemPerValueAndReadsThemBack) {
  CComPtr<IVDMRecord> record = MakeRecord(Written());
  const std::string xml = quodex::test::Write(record, u"Record");
  EXPECT_NE(xml.find("<Record xsi:type=\"TalveroReports.Record\" version=\"2\""), std::string::npos) << xml;
  size_t items = 0;
  for (size_t at = xml.find("<Item"); at != std::string::npos; at = xml.find("<Item", at + 1)) ++items;
  EXPECT_EQ(items, Written().size()) << xml;

  quodex::host::SaxReader reader;
  CComPtr<IVDMRecord> read;
  ASSERT_EQ(reader.ReadObject(xml, IID_IVDMRecord, reinterpret_cast<void**>(&read)), S_OK)
      << reader.ErrorDescription();
  EXPECT_TRUE(SameRow(ValuesOf(read), ReadBack())) << xml;

  // Reading into a record that holds values replaces them.
  CComPtr<IVDMRecord> holding = MakeRecord({Str(u"old")});
  ASSERT_EQ(reader.Read(xml, quodex::test::HandlerOf(holding)), S_OK) << reader.ErrorDescription();
  EXPECT_TRUE(SameRow(ValuesOf(holding), ReadBack()));
}

}  // namespace
