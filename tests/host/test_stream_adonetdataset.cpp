// AdoNetDataSet on the streaming road, through the registered server: the wrapper's XML as the
// text of one element, a new wrapper made on reading, the delegate never written, and the
// failures of the wrapper and of wrong values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/quodex_server.h"
#include "test_stream_support.h"

using quodex::host::SaxReader;
using quodex::test::QuodexServerTest;
using quodex::test::TestDataSetWrapper;

namespace {

// Builds data sets from the registered server, writes them to XML text and reads that text back
// through the host's SaxReader, either into an object made from the type in the text or into one
// that exists already. Make prepares the object under test, and XmlOf and DelegateOf fetch its two
// properties again through the COM interface. The last test also calls the event handler directly,
// to send it kinds of value events of its own choice. The delegate here is a made-up address that
// these tests compare as a bare value, and its digits double as a search text.
void* const kDelegate = reinterpret_cast<void*>(static_cast<uintptr_t>(0x4242));
// The text already holds an escaped ampersand, so writing has to escape it a second time (&amp;
// becomes &amp;amp;) and reading has to undo exactly one of the two levels.
constexpr const char16_t* kXml = u"<NewDataSet><Table a=\"1\">x &amp; y\u00E9</Table></NewDataSet>";

class StreamAdoNetDataSetTest : public QuodexServerTest {
 protected:
  // A null xml means that no wrapper is put at all, so the object keeps the state it was created
  // in. If the creation fails, an empty pointer is returned for the caller to check.
  CComPtr<IVDMAdoNetDataSet> Make(LPCOLESTR xml, void* delegate = nullptr) {
    CComPtr<IVDMAdoNetDataSet> data = Create<IVDMAdoNetDataSet>(CLSID_AdoNetDataSet);
    if (!data) return data;
    if (xml != nullptr) {
      EXPECT_EQ(data->put_AdoNetDataSetWrapper(TestDataSetWrapper::Make(xml)), S_OK);
    }
    EXPECT_EQ(data->put_DotNetDelegate(delegate), S_OK);
    return data;
  }
  static std::u16string XmlOf(IVDMAdoNetDataSet* data) {
    CComPtr<IVDMAdoNetDataSetWrapper> wrapper;
    EXPECT_EQ(data->get_AdoNetDataSetWrapper(&wrapper), S_OK);
    // The marker keeps a missing wrapper apart from a wrapper whose text is NULL or empty, since
    // both of those give an empty string.
    if (!wrapper) return u"(no wrapper)";
    CComBSTR xml;
    EXPECT_EQ(wrapper->get_Xml(&xml), S_OK);
    return xml.m_str != nullptr ? std::u16string(xml.m_str) : u"";
  }
  static void* DelegateOf(IVDMAdoNetDataSet* data) {
    // Starts from a value that is not null, so a nullptr result must have been written by the
    // getter.
    void* delegate = reinterpret_cast<void*>(1);
    EXPECT_EQ(data->get_DotNetDelegate(&delegate), S_OK);
    return delegate;
  }
};

TEST_F(StreamAdoNetDataSetTest, TheWrappersXmlTravelsAsTextAndComesBackInANewWrapper) {
  CComPtr<IVDMAdoNetDataSet> data = Make(kXml, kDelegate);
  ASSERT_TRUE(data);
  const std::string xml = streamtest::Write(data, u"DataSet");
  EXPECT_NE(xml.find("<DataSet xsi:type=\"TalveroReports.AdoNetDataSet\" version=\"2\""), std::string::npos) << xml;
  // The match runs through the closing DataSet tag, so nothing may follow the wrapper's element.
  EXPECT_NE(xml.find("><AdoNetDataSetWrapper>&lt;NewDataSet&gt;&lt;Table a=\"1\"&gt;x &amp;amp; y\xC3\xA9"
                     "&lt;/Table&gt;&lt;/NewDataSet&gt;</AdoNetDataSetWrapper></DataSet>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("4242"), std::string::npos) << "the delegate is not written";

  // The data set is made from its type by the host's factory, the wrapper by its class.
  SaxReader reader;
  CComPtr<IVDMAdoNetDataSet> read;
  ASSERT_EQ(reader.ReadObject(xml, IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&read)), S_OK)
      << reader.ErrorDescription();
  EXPECT_EQ(XmlOf(read), kXml);
  EXPECT_EQ(DelegateOf(read), nullptr);
  CComPtr<IVDMAdoNetDataSetWrapper> original, copy;
  ASSERT_EQ(data->get_AdoNetDataSetWrapper(&original), S_OK);
  ASSERT_EQ(read->get_AdoNetDataSetWrapper(&copy), S_OK);
  // AtlIsSameObject compares the COM identities, so two different interface pointers to one object
  // would not pass as two wrappers.
  EXPECT_FALSE(AtlIsSameObject(original, copy));

  VARIANT_BOOL equal = VARIANT_TRUE;
  ASSERT_EQ(read->Equals(data, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE) << "the delegates differ";
  // With the delegate put as well, Equals turns true although the wrappers are two separate
  // objects, so it does not go by the wrappers' identity.
  ASSERT_EQ(read->put_DotNetDelegate(kDelegate), S_OK);
  ASSERT_EQ(read->Equals(data, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(StreamAdoNetDataSetTest, ReadingReplacesTheHeldWrapperAndKeepsTheDelegate) {
  const std::string xml = streamtest::Write(Make(u"<new/>"), u"DataSet");
  CComPtr<IVDMAdoNetDataSet> target = Make(u"<old/>", kDelegate);
  // This reference keeps the old wrapper alive once the target has let go of it, so that its text
  // can still be examined at the end.
  CComPtr<IVDMAdoNetDataSetWrapper> old;
  ASSERT_EQ(target->get_AdoNetDataSetWrapper(&old), S_OK);
  SaxReader reader;
  ASSERT_EQ(reader.Read(xml, streamtest::HandlerOf(target)), S_OK) << reader.ErrorDescription();
  EXPECT_EQ(XmlOf(target), u"<new/>");
  EXPECT_EQ(DelegateOf(target), kDelegate);
  EXPECT_EQ(TestDataSetWrapper::From(old)->xml, CComBSTR(u"<old/>")) << "the old wrapper is released, not changed";
}

TEST_F(StreamAdoNetDataSetTest, WithoutAWrapperNoElementIsWritten) {
  CComPtr<IVDMAdoNetDataSet> empty = Make(nullptr, kDelegate);
  const std::string xml = streamtest::Write(empty, u"DataSet");
  EXPECT_EQ(xml.find("AdoNetDataSetWrapper"), std::string::npos) << xml;
  SaxReader reader;
  CComPtr<IVDMAdoNetDataSet> read;
  ASSERT_EQ(reader.ReadObject(xml, IID_IVDMAdoNetDataSet, reinterpret_cast<void**>(&read)), S_OK);
  EXPECT_EQ(XmlOf(read), u"(no wrapper)");
}

TEST_F(StreamAdoNetDataSetTest, AFailingWrapperAndValuesOfTheWrongKindAreReported) {
  CComPtr<IVDMAdoNetDataSet> data = Make(kXml);
  CComPtr<IVDMAdoNetDataSetWrapper> wrapper;
  ASSERT_EQ(data->get_AdoNetDataSetWrapper(&wrapper), S_OK);
  // The failure planted in the wrapper has to come out of the writer with its own code, not
  // replaced by a general one.
  TestDataSetWrapper::From(wrapper)->xmlResult = E_ACCESSDENIED;
  std::string xml;
  EXPECT_EQ(quodex::host::SerializeToXml(u"DataSet", streamtest::SerializableOf(data), &xml), E_ACCESSDENIED);
  // XmlOf expects S_OK from get_Xml, so the planted failure must be gone before the checks below.
  TestDataSetWrapper::From(wrapper)->xmlResult = S_OK;

  CComPtr<ITVSAXEventHandler> handler = streamtest::HandlerOf(data);
  LONG code = -1;
  ASSERT_EQ(handler->StartElement(u"AdoNetDataSetWrapper", nullptr, &code), S_OK);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(handler->LongValue(u"AdoNetDataSetWrapper", 1), E_UNEXPECTED);
  // This VARIANT holds a text and is refused all the same: the kind of the event counts, not what
  // it carries.
  CComVariant text(u"<x/>");
  EXPECT_EQ(handler->VariantValue(u"AdoNetDataSetWrapper", text), E_UNEXPECTED);
  EXPECT_EQ(handler->StringValue(u"DotNetDelegate", u"1"), E_UNEXPECTED) << "the delegate has no element";
  EXPECT_EQ(XmlOf(data), kXml) << "the wrapper is kept";
  EXPECT_EQ(handler->StartElement(u"", nullptr, &code), S_OK);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(XmlOf(data), kXml) << "starting the own element resets nothing here";

  CComPtr<ITVXmlSerialize> serialize = streamtest::SerializableOf(data);
  CComBSTR type;
  ASSERT_EQ(serialize->GetTypeName(&type), S_OK);
  EXPECT_EQ(std::u16string(type), u"TalveroReports.AdoNetDataSet");
}

}  // namespace
