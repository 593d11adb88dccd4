// The host's streaming writer on its own: the exact text of each write operation, escaping,
// what it refuses (leaving nothing of the refused element), attribute lists created through the
// COM runtime, object cycles, and writing onto streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributelist.h"
#include "support/temp_registry.h"
#include "test_stream_support.h"
#include "xmldom/xmldom.h"

using quodex::host::AttributeListClassRegistration;
using quodex::host::CXmlAttributeList;
using quodex::host::CXmlWriter;
using saxtest::CSaxTestObject;

namespace {

// The writer puts nothing between the declaration and the root's start tag, not even a newline, so
// the two constants can be joined directly around the root's name.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Begins with a space because it follows the element name. Body expects it on Root although
// nothing in these tests asked for the namespace.
constexpr const char* kXsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Starts each test inside an open Root element. The writer is created without a stream, so what it
// writes can be read back through Text(), and a test closes Root itself when it needs a finished
// document.
class StreamWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CXmlWriter::Create(nullptr, &writer_), S_OK);
    ASSERT_EQ(writer_->StartElement(u"Root", nullptr, nullptr), S_OK);
  }
  // What the writer wrote after the root's start tag.
  std::string Body() const {
    const std::string head = std::string(kDeclaration) + "<Root" + kXsi + ">";
    const std::string& text = writer_->Text();
    // A failed check here does not stop the test, because ASSERT macros need a void function and
    // this one returns a string. If the text were shorter than the head, substr below would throw
    // out_of_range.
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    return text.substr(head.size());
  }

  CComPtr<CXmlWriter> writer_;
};

TEST_F(StreamWriterTest, EachOperationWritesOneCompleteElement) {
  // In element text the quotes stay as they are and > is escaped; attribute values, tested further
  // down, do escape the double quote.
  ASSERT_EQ(writer_->WriteString(u"S", u"a\"b'c>", nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteString(u"Null", nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteStringItem(u"Item", u"i", -1, nullptr, 0), S_OK);
  // Spelled as a subtraction because 2147483648 does not fit a 32-bit int, so the smallest LONG
  // cannot be written as one negated int literal.
  ASSERT_EQ(writer_->WriteLong(u"L", -2147483647 - 1, nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteULong(u"U", 4294967295u, nullptr, 0), S_OK);
  // The three doubles pin where exponents begin: 0.00001 is still written out, while 0.000001
  // becomes 1e-06 and 1e21 becomes 1e+21.
  ASSERT_EQ(writer_->WriteDouble(u"D", 1e21, nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteDouble(u"E", 0.00001, nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteDouble(u"G", 0.000001, nullptr, 0), S_OK);
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), and it must come out as true.
  ASSERT_EQ(writer_->WriteBool(u"T", 7, nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteBool(u"F", VARIANT_FALSE, nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteObject(u"O", nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(writer_->WriteObjectItem(u"P", nullptr, -1, nullptr, 0), S_OK);
  // An element opened and closed by two calls gets two tags even when empty, unlike the null
  // string and null objects above, which become a single empty tag.
  ASSERT_EQ(writer_->StartElement(u"s:Group", nullptr, nullptr), S_OK);
  ASSERT_EQ(writer_->EndElement(u"s:Group", nullptr), S_OK);
  ASSERT_EQ(writer_->EndElement(u"Root", nullptr), S_OK);
  EXPECT_TRUE(writer_->Complete());
  EXPECT_EQ(Body(),
            "<S>a\"b'c&gt;</S><Null/><Item>i</Item><L>-2147483648</L><U>4294967295</U><D>1e+21</D><E>0.00001</E><G>1e-06</G>"
            "<T>true</T><F>false</F><O/><P/><s:Group></s:Group></Root>");
}

TEST_F(StreamWriterTest, WhatXmlCannotCarryIsRefusedAndLeavesNothingBehind) {
  ASSERT_EQ(writer_->WriteString(u"Ok", u"1", nullptr, 0), S_OK);
  // Compared after the refused calls: an equal length shows that not even a start tag of a refused
  // element was written.
  const size_t before = writer_->Text().size();
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  const char16_t nonCharacter[] = {0xFFFE, 0};
  EXPECT_EQ(writer_->WriteString(u"Bad", u"\u0001", nullptr, 0), XMLDOM_E_UNREPRESENTABLE_CHAR);
  EXPECT_EQ(writer_->WriteString(u"Bad", lone, nullptr, 0), XMLDOM_E_UNREPRESENTABLE_CHAR);
  EXPECT_EQ(writer_->WriteString(u"Bad", nonCharacter, nullptr, 0), XMLDOM_E_UNREPRESENTABLE_CHAR);
  // In turn: no name at all, a leading digit, a space, a markup character, and a hyphen, which XML
  // permits inside a name but not at its start.
  for (const char16_t* name : {u"", u"1abc", u"a b", u"a<b", u"-x"}) {
    EXPECT_EQ(writer_->WriteLong(name, 1, nullptr, 0), E_INVALIDARG) << saxtest::Narrow(name);
  }
  EXPECT_EQ(writer_->WriteLong(nullptr, 1, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(writer_->EndElement(u"Other", nullptr), E_UNEXPECTED) << "only the open element can be closed";
  EXPECT_EQ(writer_->Text().size(), before);
  ASSERT_EQ(writer_->EndElement(u"Root", nullptr), S_OK);
  EXPECT_EQ(writer_->EndElement(u"Root", nullptr), E_UNEXPECTED);
  EXPECT_EQ(writer_->WriteLong(u"Second", 1, nullptr, 0), E_UNEXPECTED) << "one document element";
  // Non-ASCII names are XML names too.
  CComPtr<CXmlWriter> other;
  // A fresh writer is needed because the fixture's document is already complete. It also shows
  // that a value element can itself be the document element.
  ASSERT_EQ(CXmlWriter::Create(nullptr, &other), S_OK);
  EXPECT_EQ(other->WriteLong(u"Gr\u00F6\u00DFe", 1, nullptr, 0), S_OK);
}

TEST_F(StreamWriterTest, AttributeListsGiveTheStartTagItsAttributesInOrder) {
  // Must stay alive while the list is created, since it is what makes the class id known to the
  // runtime.
  AttributeListClassRegistration registration;
  ASSERT_EQ(registration.result(), S_OK);
  CComPtr<ITVXmlAttributeList> list;
  ASSERT_EQ(list.CoCreateInstance(CLSID_TVXmlAttributeList, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  ASSERT_EQ(list->Add(u"name", u"row", 0), S_OK);
  // Tab and newline must come out as character references, because an XML parser turns literal
  // ones in an attribute value into spaces.
  ASSERT_EQ(list->Add(u"rs:text", u"a<\"b\"&\tc\nd", 0), S_OK);
  ASSERT_EQ(list->Add(u"empty", nullptr, 0), S_OK);
  ASSERT_EQ(writer_->StartElement(u"s:ElementType", nullptr, list), S_OK);
  ASSERT_EQ(writer_->EndElement(u"s:ElementType", nullptr), S_OK);
  ASSERT_EQ(list->Clear(), S_OK);
  // The list takes this name without complaint; it is StartElement that checks it and refuses the
  // whole element. Body below then shows no trace of z:row.
  ASSERT_EQ(list->Add(u"bad name", u"x", 0), S_OK);
  EXPECT_EQ(writer_->StartElement(u"z:row", nullptr, list), E_INVALIDARG);
  EXPECT_EQ(Body(), "<s:ElementType name=\"row\" rs:text=\"a&lt;&quot;b&quot;&amp;&#9;c&#10;d\" empty=\"\">"
                    "</s:ElementType>");
}

TEST(StreamAttributeList, KeepsNamesAndValuesInOrderAndRefusesDuplicates) {
  CComPtr<ITVXmlAttributeList> list;
  ASSERT_EQ(CXmlAttributeList::Create(&list), S_OK);
  ASSERT_EQ(list->Add(u"a", u"1", 0), S_OK);
  ASSERT_EQ(list->Add(u"b", u"", 0), S_OK);
  EXPECT_EQ(list->Add(u"a", u"2", 0), E_INVALIDARG) << "an attribute twice would make the element malformed";
  EXPECT_EQ(list->Add(u"", u"2", 0), E_INVALIDARG);
  EXPECT_EQ(list->Add(nullptr, u"2", 0), E_INVALIDARG);
  // The last argument has to be 0; here the name and value are fine and 1 alone causes the
  // refusal.
  EXPECT_EQ(list->Add(u"c", u"2", 1), E_INVALIDARG);
  LONG count = 0;
  ASSERT_EQ(list->GetCount(&count), S_OK);
  // Four additions were refused above, so the count stays at 2, and the value at index 0 is still
  // the first one given for the name a.
  EXPECT_EQ(count, 2);
  CComBSTR name, value;
  ASSERT_EQ(list->GetName(1, &name), S_OK);
  ASSERT_EQ(list->GetValue(0, &value), S_OK);
  EXPECT_EQ(std::u16string(name), u"b");
  EXPECT_EQ(std::u16string(value), u"1");
  // Indexes run from 0 to count - 1, so with two entries both 2 and -1 are out of range.
  EXPECT_EQ(list->GetName(2, &name), E_INVALIDARG);
  EXPECT_EQ(list->GetValue(-1, &value), E_INVALIDARG);
  EXPECT_EQ(list->GetCount(nullptr), E_POINTER);
  ASSERT_EQ(list->Clear(), S_OK);
  ASSERT_EQ(list->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(list->Add(u"a", u"again", 0), S_OK) << "a cleared list takes the name again";
}

TEST(StreamAttributeList, TheClassIsCreatableOnlyWhileRegistered) {
  quodex::test::TempRegistry registry;  // the class is looked for in the registry once it has left the class table
  CComPtr<ITVXmlAttributeList> list;
  {
    AttributeListClassRegistration registration;
    ASSERT_EQ(list.CoCreateInstance(CLSID_TVXmlAttributeList, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComPtr<ITVXmlAttributeList> aggregated;
    // Any COM object would do as the outer one. IID_IUnknown is requested because aggregation
    // requires it, so the refusal cannot be blamed on the interface asked for.
    CComPtr<IUnknown> outer = streamtest::TestFactory::Make();
    IUnknown* inner = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TVXmlAttributeList, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
  }
  CComPtr<ITVXmlAttributeList> after;
  // Accepts whatever failure code the runtime gives; what matters is that creation no longer
  // succeeds.
  EXPECT_TRUE(FAILED(after.CoCreateInstance(CLSID_TVXmlAttributeList, nullptr, CLSCTX_INPROC_SERVER)));
  EXPECT_EQ(list->Add(u"x", u"y", 0), S_OK) << "a list made before outlives the registration";
}

TEST(StreamWriterObjects, AnObjectThatHoldsItselfIsRefusedInsteadOfRecursingForever) {
  CSaxTestObject* a = nullptr;
  CComPtr<IUnknown> heldA = CSaxTestObject::Make(&a);
  CSaxTestObject* b = nullptr;
  CComPtr<IUnknown> heldB = CSaxTestObject::Make(&b);
  // The path is now a, b, a: writing a reaches it again while it is still being written. The
  // references form a loop too, so neither object could be freed until one link is cut.
  a->m_child = heldB;
  b->m_child = heldA;
  std::string xml;
  EXPECT_EQ(quodex::host::SerializeToXml(u"Root", streamtest::SerializableOf(heldA), &xml),
            quodex::host::QUODEX_E_OBJECT_CONTAINS_ITSELF);
  // Pins the numeric value, so renumbering the error breaks this test.
  EXPECT_EQ(quodex::host::QUODEX_E_OBJECT_CONTAINS_ITSELF, static_cast<HRESULT>(0x8004D821));
  b->m_child.Release();  // break the cycle
  EXPECT_EQ(quodex::host::SerializeToXml(u"Root", streamtest::SerializableOf(heldA), &xml), S_OK);
}

TEST(StreamWriterObjects, AChainOfObjectsIsWrittenUpToTheLimitItsReaderTakes) {
  // Tests both sides of the limit: a chain of exactly the maximum length passes, and one object
  // more fails. The front object counts as the first level.
  for (int length : {quodex::host::kMaxObjectDepth, quodex::host::kMaxObjectDepth + 1}) {
    std::vector<CComPtr<IUnknown>> chain;
    CSaxTestObject* previous = nullptr;
    for (int i = 0; i < length; ++i) {
      CSaxTestObject* next = nullptr;
      // The vector keeps each object alive, so the raw pointer in previous stays valid while the
      // next one is linked to it.
      chain.push_back(CSaxTestObject::Make(&next));
      if (previous) previous->m_child = chain.back();
      previous = next;
    }
    std::string xml;
    EXPECT_EQ(quodex::host::SerializeToXml(u"Root", streamtest::SerializableOf(chain.front()), &xml),
              length <= quodex::host::kMaxObjectDepth ? S_OK : quodex::host::QUODEX_E_NESTING_TOO_DEEP)
        << length;
  }
}

TEST(StreamWriterObjects, TheCallersArgumentReachesEveryNestedSerialize) {
  // Notes the argument of each Serialize call and hands it on to its child through the writer, so
  // a pointer lost on the way would show up in the child's list.
  class ATL_NO_VTABLE Recorder : public CComObjectRootEx<CComMultiThreadModel>, public ITVXmlSerialize {
   public:
    BEGIN_COM_MAP(Recorder)
      COM_INTERFACE_ENTRY(ITVXmlSerialize)
    END_COM_MAP()
    STDMETHOD(GetTypeName)(BSTR* type) override { return (*type = SysAllocString(u"T")) ? S_OK : E_OUTOFMEMORY; }
    STDMETHOD(GetVersion)(BSTR* version) override { *version = nullptr; return S_OK; }
    STDMETHOD(SetVersion)(BSTR) override { return S_OK; }
    STDMETHOD(Serialize)(ITVXmlWriter* writer, void* argument) override {
      seen.push_back(argument);
      if (child) return writer->WriteObject(u"Child", child, argument, 0);
      return S_OK;
    }
    std::vector<void*> seen;
    CComPtr<ITVXmlSerialize> child;
  };
  CComObject<Recorder>* outer = nullptr;
  CComObject<Recorder>* inner = nullptr;
  ASSERT_EQ(CComObject<Recorder>::CreateInstance(&outer), S_OK);
  // CreateInstance returns an object with a reference count of zero, so it is put into a smart
  // pointer at once. The inner object is held by outer->child in the same way.
  CComPtr<ITVXmlSerialize> heldOuter(outer);
  ASSERT_EQ(CComObject<Recorder>::CreateInstance(&inner), S_OK);
  outer->child = inner;
  // Serves purely as a unique address to recognise; its value is not read.
  int argument = 0;
  std::string xml;
  ASSERT_EQ(quodex::host::SerializeToXml(u"Root", heldOuter, &xml, &argument), S_OK);
  // Comparing with a one-element vector also proves that Serialize ran exactly once.
  EXPECT_EQ(outer->seen, std::vector<void*>{&argument});
  EXPECT_EQ(inner->seen, std::vector<void*>{&argument});
  EXPECT_NE(xml.find("<Root xsi:type=\"T\" xmlns:xsi="), std::string::npos) << "no version attribute without a version";
  EXPECT_NE(xml.find("><Child xsi:type=\"T\"></Child></Root>"), std::string::npos) << xml;
}

TEST(StreamWriterObjects, AnObjectThatLeavesAnElementOpenIsRefused) {
  class ATL_NO_VTABLE Sloppy : public CComObjectRootEx<CComMultiThreadModel>, public ITVXmlSerialize {
   public:
    BEGIN_COM_MAP(Sloppy)
      COM_INTERFACE_ENTRY(ITVXmlSerialize)
    END_COM_MAP()
    STDMETHOD(GetTypeName)(BSTR* type) override { return (*type = SysAllocString(u"T")) ? S_OK : E_OUTOFMEMORY; }
    STDMETHOD(GetVersion)(BSTR* version) override { *version = nullptr; return S_OK; }
    STDMETHOD(SetVersion)(BSTR) override { return S_OK; }
    STDMETHOD(Serialize)(ITVXmlWriter* writer, void* argument) override {
      // Returns the success of StartElement, so the object itself reports no error and the writer
      // has to notice the element left open.
      return writer->StartElement(u"Open", argument, nullptr);
    }
  };
  CComObject<Sloppy>* sloppy = nullptr;
  ASSERT_EQ(CComObject<Sloppy>::CreateInstance(&sloppy), S_OK);
  CComPtr<ITVXmlSerialize> held(sloppy);
  std::string xml;
  EXPECT_EQ(quodex::host::SerializeToXml(u"Root", held, &xml), E_UNEXPECTED);
}

TEST(StreamWriterStreams, AStreamReceivesTheSameTextInChunks) {
  CSaxTestObject* object = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&object);
  // The digits alone make 180000 bytes, and markup must bring the text above the 196608 checked
  // below. Without that size the count of writes would prove nothing.
  object->m_numbers.assign(30000, 123456);
  std::string inMemory;
  ASSERT_EQ(quodex::host::SerializeToXml(u"Root", streamtest::SerializableOf(held), &inMemory), S_OK);
  ASSERT_GT(inMemory.size(), 3 * 64 * 1024u);

  streamtest::FailingStream* stream = nullptr;
  CComPtr<IStream> heldStream = streamtest::FailingStream::Make(&stream);
  ASSERT_EQ(quodex::host::SerializeToStream(u"Root", streamtest::SerializableOf(held), heldStream), S_OK);
  EXPECT_EQ(stream->data, inMemory);
  EXPECT_GT(stream->writes, 3) << "written as the buffer fills, not in one piece at the end";

  // Read back from the stream.
  CSaxTestObject* read = nullptr;
  CComPtr<IUnknown> heldRead = CSaxTestObject::Make(&read);
  quodex::host::SaxReader reader(streamtest::TestFactory::Make());
  // Reading can start at once without a Seek, which this stream does not support: Write appends to
  // data and leaves position at 0.
  ASSERT_EQ(reader.Read(heldStream, streamtest::HandlerOf(heldRead)), S_OK) << reader.ErrorDescription();
  EXPECT_EQ(read->m_numbers, object->m_numbers);
}

TEST(StreamWriterStreams, AFailingStreamFailsTheWriteAndEveryLaterOne) {
  CSaxTestObject* object = nullptr;
  CComPtr<IUnknown> held = CSaxTestObject::Make(&object);
  object->m_numbers.assign(30000, 1);
  streamtest::FailingStream* stream = nullptr;
  CComPtr<IStream> heldStream = streamtest::FailingStream::Make(&stream);
  // The stream refuses a whole write that would pass the limit, so the failure comes in the middle
  // of the document, after earlier chunks were accepted.
  stream->limit = 100000;
  stream->failure = STG_E_MEDIUMFULL;
  CComPtr<CXmlWriter> writer;
  ASSERT_EQ(CXmlWriter::Create(heldStream, &writer), S_OK);
  EXPECT_EQ(writer->WriteDocument(u"Root", streamtest::SerializableOf(held)), STG_E_MEDIUMFULL);
  // Even a tiny write, and the Flush after it, must return the stream's own code, which shows that
  // the writer remembers the first failure.
  EXPECT_EQ(writer->WriteLong(u"More", 1, nullptr, 0), STG_E_MEDIUMFULL);
  EXPECT_EQ(writer->Flush(), STG_E_MEDIUMFULL);

  // A stream that fails while it is read stops the reader with its code.
  streamtest::FailingStream* source = nullptr;
  CComPtr<IStream> heldSource = streamtest::FailingStream::Make(&source);
  source->data = "<Root><Long>1</Long></Root>";
  // The document has 27 bytes, so a read asking for more than 5 fails without delivering anything.
  // The code differs from the one used for writing, so the two cannot be confused.
  source->limit = 5;
  source->failure = STG_E_READFAULT;
  quodex::host::SaxReader reader;
  EXPECT_EQ(reader.Read(heldSource, streamtest::HandlerOf(held)), STG_E_READFAULT);
}

}  // namespace
