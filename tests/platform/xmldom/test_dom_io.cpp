// Reading and writing documents: text round trips, files, file: URLs, streams and documents
// as sources and destinations, encodings, refused URLs, parse errors with their places, and
// writes that refuse what XML cannot carry.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/xmldom/dom_test_util.h"

using namespace domtest;

namespace {

namespace fs = std::filesystem;

// Gives a test its own directory and deletes it, with all it holds, when the object goes out of
// scope, also when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/xmldom-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code, remove_all reports failure through ec instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Only joins the path; nothing is created, so it also serves for names that must not exist.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Widens byte by byte without decoding UTF-8, so it is right for ASCII only. The paths and numbers
// passed here are ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file is flushed and closed when out is destroyed on return, so a load that follows sees all
// the bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// load() of a VARIANT; returns the HRESULT and fills ok.
HRESULT Load(IXMLDOMDocument* doc, const VARIANT& source, VARIANT_BOOL* ok) { return doc->load(source, ok); }

// The path travels as a string VARIANT, the same form in which load takes a URL.
HRESULT LoadPath(IXMLDOMDocument* doc, const std::u16string& path, VARIANT_BOOL* ok) {
  return Load(doc, CComVariant(path.c_str()), ok);
}

// Builds a tree from values full of characters that parsing alters, writes it, and demands that
// reading the markup gives the same values and the same markup again.
TEST(DomText, AValueSurvivesWritingAndReadingBack) {
  // Characters that a reader would otherwise change or misread.
  const std::u16string attrValue = u"tab\tlf\ncr\rcrlf\r\n quote\" apos' amp& lt< gt> \u00E9\u20AC\U0001F600";
  const std::u16string textValue = u"cr\r crlf\r\n lf\n ]]> amp& lt< gt> \u00E9\U0001F600  ";
  const std::u16string cdataValue = u"<markup & \"quotes\">\n";
  auto doc = NewDocument();
  auto root = NewElement(doc, u"r");
  Append(doc, root);
  ASSERT_EQ(root->setAttribute(CComBSTR(u"v"), CComVariant(attrValue.c_str())), S_OK);
  CComPtr<IXMLDOMText> text;
  ASSERT_EQ(doc->createTextNode(CComBSTR(textValue.c_str()), &text), S_OK);
  Append(root, text);
  CComPtr<IXMLDOMCDATASection> cdata;
  ASSERT_EQ(doc->createCDATASection(CComBSTR(cdataValue.c_str()), &cdata), S_OK);
  Append(root, cdata);

  // In attributes tab, LF and CR are written as references, because a reader turns the raw
  // characters into spaces. In text only CR needs one: the value CR LF is written as "&#13;" and
  // then a raw CR LF, which reads back as CR and then LF.
  std::u16string xml = Xml(doc);
  EXPECT_NE(xml.find(u"tab&#9;lf&#10;cr&#13;crlf&#13;&#10;"), std::u16string::npos) << Narrow(xml);
  EXPECT_NE(xml.find(u"cr&#13; crlf&#13;\r\n"), std::u16string::npos) << Narrow(xml);

  // Neither node is white space alone, so both must survive even when white space is not
  // preserved, including the two spaces that end the text.
  for (VARIANT_BOOL preserve : {VARIANT_TRUE, VARIANT_FALSE}) {
    auto back = NewDocument();
    ASSERT_EQ(back->put_preserveWhiteSpace(preserve), S_OK);
    LoadXml(back, xml.c_str());
    auto r = Root(back);
    EXPECT_EQ(Attr(r, u"v"), attrValue);
    CComPtr<IXMLDOMNode> t, c;
    ASSERT_EQ(r->get_firstChild(&t), S_OK);
    ASSERT_EQ(t->get_nextSibling(&c), S_OK);
    CComVariant data;
    ASSERT_EQ(t->get_nodeValue(&data), S_OK);
    EXPECT_EQ(Str(data.bstrVal), textValue);
    EXPECT_EQ(Text(c), cdataValue);
    EXPECT_EQ(Xml(back), xml);
  }
}

// The prefix xsi is used but declared nowhere, and the document must still load. Attributes are
// then found by their full prefixed name.
TEST(DomText, PrefixedNamesNeedNoNamespaceDeclaration) {
  auto doc = NewDocument();
  LoadXml(doc, u"<Table xsi:type=\"TalveroReports.Table\" version=\"2\"><Name xsi:nil=\"true\"></Name></Table>");
  auto root = Root(doc);
  EXPECT_EQ(Attr(root, u"xsi:type"), u"TalveroReports.Table");
  CComPtr<IXMLDOMNode> name;
  ASSERT_EQ(root->get_firstChild(&name), S_OK);
  // Starts as the opposite of the expected answer, so the check passes only if the call really
  // writes it. The same is done with ok in the tests of failing loads.
  VARIANT_BOOL has = VARIANT_TRUE;
  EXPECT_EQ(name->hasChildNodes(&has), S_FALSE);  // <Name></Name> reads back without a text child
  EXPECT_EQ(has, VARIANT_FALSE);
  EXPECT_EQ(Xml(doc), u"<Table xsi:type=\"TalveroReports.Table\" version=\"2\"><Name xsi:nil=\"true\"/></Table>\r\n");
}

// Without preservation only the text nodes made of white space alone disappear; " x " keeps its
// spaces. With it the line feeds stay in the tree and get_xml writes each as CR LF.
TEST(DomText, WhiteSpaceIsKeptOnlyWhenAskedFor) {
  const char16_t* text = u"<a>\n  <b> x </b>\n</a>";
  struct Case {
    VARIANT_BOOL preserve;
    const char16_t* xml;
  } cases[] = {{VARIANT_FALSE, u"<a><b> x </b></a>\r\n"}, {VARIANT_TRUE, u"<a>\r\n  <b> x </b>\r\n</a>\r\n"}};
  for (const auto& c : cases) {
    auto doc = NewDocument();
    ASSERT_EQ(doc->put_preserveWhiteSpace(c.preserve), S_OK);
    LoadXml(doc, text);
    EXPECT_EQ(Xml(doc), c.xml);
  }
}

// Raw line ends become LF in text, so "x\r\ny\rz&#13;" reads as x, LF, y, LF, z, CR. In the
// attribute the raw CR LF becomes one space, not two. The CR given as a reference is kept in both
// places.
TEST(DomText, LineEndsAreNormalisedOnReadingButCharacterReferencesStay) {
  auto doc = NewDocument();
  LoadXml(doc, u"<a v=\"1\r\n2&#13;\">x\r\ny\rz&#13;</a>");
  auto root = Root(doc);
  CComPtr<IXMLDOMNode> text;
  ASSERT_EQ(root->get_firstChild(&text), S_OK);
  CComVariant data;
  ASSERT_EQ(text->get_nodeValue(&data), S_OK);
  EXPECT_EQ(Str(data.bstrVal), u"x\ny\nz\r");
  EXPECT_EQ(Attr(root, u"v"), u"1 2\r");
}

// The tree accepts any string, so the refusal has to come from the writers. Each case puts one
// value into a fresh document, then expects save and get_xml to fail with the same code.
TEST(DomWrite, ContentXmlCannotCarryMakesSaveAndXmlFail) {
  struct Case {
    const char* what;
    std::u16string text;
    bool attribute;
    bool cdata;
    HRESULT code;
  } cases[] = {
      {"control character in text", u"a\u0001b", false, false, XMLDOM_E_UNREPRESENTABLE_CHAR},
      {"NUL in text", std::u16string(u"a\0b", 3), false, false, XMLDOM_E_UNREPRESENTABLE_CHAR},
      {"U+FFFE in an attribute", u"a\uFFFEb", true, false, XMLDOM_E_UNREPRESENTABLE_CHAR},
      {"lone surrogate in an attribute", std::u16string(1, char16_t(0xD800)), true, false,
       XMLDOM_E_UNREPRESENTABLE_CHAR},
      {"vertical tab in CDATA", u"\u000B", false, true, XMLDOM_E_UNREPRESENTABLE_CHAR},
      {"CDATA end inside CDATA", u"x]]>y", false, true, XMLDOM_E_UNWRITABLE_CONTENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = NewDocument();
    auto root = NewElement(doc, u"r");
    Append(doc, root);
    // The constructor with a length is needed for the NUL case: one that stops at a terminator
    // would cut the value to "a" and nothing would be refused.
    CComBSTR value(static_cast<int>(c.text.size()), c.text.data());
    if (c.attribute) {
      // This VARIANT only borrows the BSTR that value owns. It must not be cleared, or the string
      // would be freed twice.
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = value;
      ASSERT_EQ(root->setAttribute(CComBSTR(u"a"), v), S_OK);
      EXPECT_EQ(Attr(root, u"a"), c.text);  // kept unchanged in the tree
    } else if (c.cdata) {
      CComPtr<IXMLDOMCDATASection> n;
      ASSERT_EQ(doc->createCDATASection(value, &n), S_OK);
      Append(root, n);
    } else {
      CComPtr<IXMLDOMText> n;
      ASSERT_EQ(doc->createTextNode(value, &n), S_OK);
      Append(root, n);
      EXPECT_EQ(Text(root), c.text);
    }
    CComPtr<IStream> stream = StreamOf("");
    EXPECT_EQ(doc->save(CComVariant(stream.p)), c.code);
    EXPECT_NE(ErrorDescription(), u"");
    EXPECT_EQ(StreamBytes(stream), "");  // nothing half-written
    CComBSTR xml;
    EXPECT_EQ(doc->get_xml(&xml), c.code);
    // Writing just the element fails as well, so the check does not depend on starting from the
    // document node.
    EXPECT_EQ(root->get_xml(&xml), c.code);
  }
}

// The data of a processing instruction is read without the white space after its target and
// up to the first "?>", so data that begins with white space or holds "?>" is not written.
TEST(DomWrite, ProcessingInstructionDataThatCannotReadBackIsRefused) {
  const struct {
    const char16_t* data;
    HRESULT code;
  } cases[] = {{u"d ?", S_OK}, {u" d", XMLDOM_E_UNWRITABLE_CONTENT}, {u"\td", XMLDOM_E_UNWRITABLE_CONTENT},
               {u"a?>b", XMLDOM_E_UNWRITABLE_CONTENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.data));
    auto doc = NewDocument();
    LoadXml(doc, u"<r><?p x?></r>");
    CComPtr<IXMLDOMNode> node;
    ASSERT_EQ(Root(doc)->get_firstChild(&node), S_OK);
    // get_firstChild answers a plain node; put_data and get_data need the interface of the
    // processing instruction, which CComQIPtr asks for.
    CComQIPtr<IXMLDOMProcessingInstruction> pi(node);
    ASSERT_TRUE(pi);
    // Setting the data succeeds even for values that cannot be written; the refusal comes at save.
    ASSERT_EQ(pi->put_data(CComBSTR(c.data)), S_OK);
    CComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(doc->save(CComVariant(stream.p)), c.code);
    // A refused save leaves nothing to read back, so only the accepted case goes on.
    if (FAILED(c.code)) continue;
    auto back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The temporary stream lives until the end of the full expression, so the raw pointer stays
    // valid throughout load.
    ASSERT_EQ(back->load(CComVariant(StreamOf(StreamBytes(stream)).p), &ok), S_OK);
    CComPtr<IXMLDOMNode> read;
    ASSERT_EQ(Root(back)->get_firstChild(&read), S_OK);
    CComBSTR data;
    ASSERT_EQ(CComQIPtr<IXMLDOMProcessingInstruction>(read)->get_data(&data), S_OK);
    EXPECT_EQ(Str(data), c.data);
  }
}

// Saves once, then loads the same file through each accepted spelling of its name: plain path,
// file URL without a host, with localhost, with no slashes before the path, and with the scheme in
// capitals.
TEST(DomFiles, SaveAndLoadThroughFileNamesAndFileUrls) {
  TempDir dir;
  auto doc = NewDocument();
  LoadXml(doc, u"<r a=\"\u00E9\">\u20AC</r>");
  // The space in the name lets the last source show that percent escapes are decoded:
  // "doc%20one.xml" has to reach "doc one.xml".
  const std::string path = dir.File("doc one.xml");
  ASSERT_EQ(doc->save(CComVariant(Wide(path).c_str())), S_OK);
  // With no declaration in the document the bytes are UTF-8, and the markup ends with CR LF.
  EXPECT_EQ(ReadBytes(path), "<r a=\"\xC3\xA9\">\xE2\x82\xAC</r>\r\n");

  const std::u16string sources[] = {Wide(path), u"file://" + Wide(path), u"file://localhost" + Wide(path),
                                    u"file:" + Wide(path), u"FILE://" + Wide(dir.File("doc%20one.xml"))};
  for (const auto& source : sources) {
    SCOPED_TRACE(Narrow(source));
    auto back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(LoadPath(back, source, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(Xml(back), u"<r a=\"\u00E9\">\u20AC</r>\r\n");
    EXPECT_EQ(ParseErrorOf(back).code, 0);
  }

  // A file URL can also be a destination.
  const std::string second = dir.File("second.xml");
  ASSERT_EQ(doc->save(CComVariant((u"file://" + Wide(second)).c_str())), S_OK);
  EXPECT_EQ(ReadBytes(second), ReadBytes(path));
}

// The two directions report differently. A failed load answers S_FALSE and leaves the details in
// the parse error; a failed save returns the error code itself and sets the thread's error
// information.
TEST(DomFiles, MissingAndUnwritableFilesAreReported) {
  TempDir dir;
  auto doc = NewDocument();
  // Gives the document content first, so that finding it empty later proves the failed load
  // cleared it.
  LoadXml(doc, u"<keep/>");
  const std::u16string missing = Wide(dir.File("missing.xml"));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(LoadPath(doc, missing, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  ParseResult r = ParseErrorOf(doc);
  EXPECT_EQ(r.code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(r.url, missing);
  // The reason must name the file, so that its text alone tells which one was not found.
  EXPECT_NE(r.reason.find(missing), std::u16string::npos);
  CComPtr<IXMLDOMElement> none;
  EXPECT_EQ(doc->get_documentElement(&none), S_FALSE);  // a failed load leaves the document empty

  // The failed load emptied the document, so it needs content again before save is tried.
  LoadXml(doc, u"<keep/>");
  // Directories missing from the path are not created by save; the whole call fails.
  EXPECT_EQ(doc->save(CComVariant(Wide(dir.File("no/such/dir/x.xml")).c_str())),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(ErrorDescription(), u"");
}

// A file URL with a host other than localhost counts as a network address, and the scheme is
// matched without regard to case. Load and save must both refuse, each through its own way of
// reporting.
TEST(DomFiles, NetworkUrlsAreRefused) {
  const char16_t* urls[] = {u"http://example.com/doc.xml", u"https://example.com/doc.xml", u"ftp://example.com/doc.xml",
                            u"file://server/share/doc.xml", u"gopher://example.com/x", u"HTTP://EXAMPLE.COM/"};
  for (const char16_t* url : urls) {
    SCOPED_TRACE(Narrow(url));
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(LoadPath(doc, url, &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ParseResult r = ParseErrorOf(doc);
    EXPECT_EQ(r.code, XMLDOM_E_URL_REFUSED);
    EXPECT_EQ(r.url, url);
    EXPECT_NE(r.reason.find(u"network"), std::u16string::npos) << Narrow(r.reason);
    // The refused load left no content. Loading some here means that save is refused for its
    // destination and not for an empty document.
    LoadXml(doc, u"<r/>");
    EXPECT_EQ(doc->save(CComVariant(url)), XMLDOM_E_URL_REFUSED);
    EXPECT_NE(ErrorDescription().find(u"network"), std::u16string::npos);
  }
}

// A stream travels in a VARIANT as an interface pointer. The test writes to one, reads the same
// stream back, then tries the indirect form and a VARIANT of an unsuitable type.
TEST(DomStreams, LoadFromAndSaveToStreams) {
  auto doc = NewDocument();
  LoadXml(doc, u"<r><x>\u00E9</x></r>");
  CComPtr<IStream> out = StreamOf("");
  ASSERT_EQ(doc->save(CComVariant(out.p)), S_OK);
  EXPECT_EQ(StreamBytes(out), "<r><x>\xC3\xA9</x></r>\r\n");  // no declaration: UTF-8 without one

  // StreamBytes left the position at the end; without this rewind load would find no bytes.
  LARGE_INTEGER zero{};
  out->Seek(zero, STREAM_SEEK_SET, nullptr);
  auto back = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(Load(back, CComVariant(out.p), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(Xml(back), u"<r><x>\u00E9</x></r>\r\n");

  // The stream also passes by reference, as a VARIANT holding a VARIANT.
  CComPtr<IStream> again = StreamOf("<by-ref/>");
  // The variant below only points at this one, so inner has to stay alive and unchanged until load
  // returns.
  CComVariant inner(static_cast<IUnknown*>(again.p));
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  ASSERT_EQ(Load(back, ref, &ok), S_OK);
  EXPECT_EQ(Xml(back), u"<by-ref/>\r\n");

  // Sources of other kinds are refused.
  EXPECT_EQ(Load(back, CComVariant(5), &ok), E_INVALIDARG);
  EXPECT_EQ(doc->save(CComVariant(5)), E_INVALIDARG);
}

TEST(DomStreams, LargeDocumentsWriteWhetherReadInOrBuilt) {
  // A document read in is written into room reserved from its text; one built node by node
  // grows its buffer many times. Both give the same markup, in UTF-16 and in UTF-8.
  const std::u16string attrValue = u"<&>\"\t \u00E9\u20AC\U0001F600 plain text that runs on";
  const std::u16string textValue = u"a & b\n\u00E9\U0001F600 and \"quoted\" text\tthat runs on";
  std::u16string expected = u"<rows>";
  auto built = NewDocument();
  auto rows = NewElement(built, u"rows");
  Append(built, rows);
  // The row number at the end of each value makes a lost, repeated or misplaced row visible in the
  // comparison.
  for (int i = 0; i < 3000; ++i) {
    const std::u16string n = Wide(std::to_string(i));
    auto row = NewElement(built, u"row");
    SetAttr(row, u"v", (attrValue + n).c_str());
    CComPtr<IXMLDOMText> text;
    ASSERT_EQ(built->createTextNode(CComBSTR((textValue + n).c_str()), &text), S_OK);
    Append(row, text);
    Append(rows, row);
    // Text and attributes escape differently: in the attribute the quote becomes "&quot;" and the
    // tab "&#9;", while the text keeps both raw. LF in text is expected as CR LF here, the way
    // get_xml writes it.
    expected += u"<row v=\"&lt;&amp;&gt;&quot;&#9; \u00E9\u20AC\U0001F600 plain text that runs on" + n +
                u"\">a &amp; b\r\n\u00E9\U0001F600 and \"quoted\" text\tthat runs on" + n + u"</row>";
  }
  expected += u"</rows>\r\n";
  auto read = NewDocument();
  // Reading turns each CR LF in text back into LF, so this tree holds the same values as the built
  // one.
  LoadXml(read, expected.c_str());
  std::string utf8;  // the expected markup with LF for CR LF in text, as save writes it
  // Encodes the expected UTF-16 by hand, so that the check of save does not rest on the converter
  // it is testing.
  for (size_t i = 0; i < expected.size(); ++i) {
    char32_t c = expected[i];
    // Drops the CR of each pair inside the document. The pair that ends it has i + 2 equal to the
    // size and is kept, since save ends with CR LF too.
    if (c == u'\r' && expected[i + 1] == u'\n' && i + 2 < expected.size()) continue;
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. The expected text holds whole pairs only, so a high half always has a
    // partner.
    if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (expected[++i] - 0xDC00);
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      // For U+00E9, the upper bits give 3 and the lower six 0x29, so the bytes are C3 A9.
      utf8 += static_cast<char>(0xC0 | (c >> 6)), utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC becomes the three bytes E2 82 AC.
      utf8 += static_cast<char>(0xE0 | (c >> 12)), utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18)), utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  for (IXMLDOMDocument* doc : {built.p, read.p}) {
    CComBSTR xml;
    ASSERT_EQ(doc->get_xml(&xml), S_OK);
    EXPECT_EQ(SysStringLen(xml), expected.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both of these very long strings
    // on a mismatch.
    EXPECT_TRUE(Str(xml) == expected);
    CComPtr<IStream> out = StreamOf("");
    ASSERT_EQ(doc->save(CComVariant(out.p)), S_OK);
    EXPECT_TRUE(StreamBytes(out) == utf8);
  }
}

// A document passed in a VARIANT is copied node by node into the other one, in either direction,
// with no shared nodes afterwards.
TEST(DomStreams, DocumentsCanBeSourceAndDestination) {
  auto source = NewDocument();
  LoadXml(source, u"<r><x a=\"1\"/></r>");
  auto copy = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(Load(copy, CComVariant(source.p), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // Changing the copy alone is what reveals sharing: the source must still print without the new
  // attribute.
  SetAttr(Root(copy), u"changed", u"yes");
  EXPECT_EQ(Xml(source), u"<r><x a=\"1\"/></r>\r\n");  // an independent copy
  EXPECT_EQ(Xml(copy), u"<r changed=\"yes\"><x a=\"1\"/></r>\r\n");

  auto target = NewDocument();
  ASSERT_EQ(copy->save(CComVariant(target.p)), S_OK);
  EXPECT_EQ(Xml(target), Xml(copy));

  // Loading replaces the content of the target, so when source and target are one object the tree
  // must not be emptied before it has been read.
  ASSERT_EQ(Load(copy, CComVariant(copy.p), &ok), S_OK);  // itself: nothing changes
  EXPECT_EQ(Xml(copy), u"<r changed=\"yes\"><x a=\"1\"/></r>\r\n");
  // The root element offers the node interface but not the document interface, so load has to look
  // at what the object is and not merely accept any node.
  CComPtr<IXMLDOMNode> element(Root(copy));
  EXPECT_EQ(Load(target, CComVariant(element.p), &ok), E_INVALIDARG);  // a node is not a document
}

// Each case spells the same two characters in other bytes. With no BOM, the UTF-16LE case can only
// be recognised from the byte pattern itself, since its declaration is readable only once the
// encoding is known.
TEST(DomEncodings, InputInEveryEncodingReadsTheSameText) {
  const std::u16string expected = u"\u00E9\u20AC";
  // Low byte first, then the high byte; the optional BOM goes in front in the same order.
  // Surrogates need no special care, as each code unit is written separately.
  auto utf16le = [](const std::u16string& s, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char16_t c : s) out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
    return out;
  };
  auto utf16be = [](const std::u16string& s, bool bom) {
    std::string out = bom ? "\xFE\xFF" : "";
    for (char16_t c : s) out += static_cast<char>(c >> 8), out += static_cast<char>(c & 0xFF);
    return out;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "<r>\xC3\xA9\xE2\x82\xAC</r>"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF<r>\xC3\xA9\xE2\x82\xAC</r>"},
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xC3\xA9\xE2\x82\xAC</r>"},
      {"UTF-16LE with BOM", utf16le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>" + expected + u"</r>", true)},
      {"UTF-16BE with BOM", utf16be(u"<r>" + expected + u"</r>", true)},
      {"UTF-16LE without BOM", utf16le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>" + expected + u"</r>", false)},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9\x80</r>"},
      {"ISO-8859-15", "<?xml version='1.0' encoding='ISO-8859-15'?>\n<r>\xE9\xA4</r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(Load(doc, CComVariant(StreamOf(c.bytes).p), &ok), S_OK) << Narrow(ParseErrorOf(doc).reason);
    EXPECT_EQ(Text(Root(doc)), expected);
  }

  // loadXML takes text that is already decoded: a declared encoding is not applied again.
  auto doc = NewDocument();
  // ISO-8859-1 has no euro sign, so the text could not come out right if the declared encoding
  // were applied to it.
  LoadXml(doc, u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00E9\u20AC</r>");
  EXPECT_EQ(Text(Root(doc)), expected);
}

// Decoding problems must surface like other parse errors: S_FALSE, a code, a place and a reason.
// No failing HRESULT is expected.
TEST(DomEncodings, BadBytesAndUnknownEncodingsAreParseErrors) {
  struct Case {
    const char* what;
    std::string bytes;
    HRESULT code;
    LONG line, linepos;
  } cases[] = {
      {"invalid UTF-8", "<r>\n ok\xC3(</r>", XMLDOM_E_BAD_ENCODING, 2, 4},
      {"overlong UTF-8", "<r>\xC0\xAF</r>", XMLDOM_E_BAD_ENCODING, 1, 4},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-charset\"?><r/>", XMLDOM_E_UNSUPPORTED_ENCODING, 1,
       31},
      {"UTF-16 declared over 8-bit bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
       XMLDOM_E_UNSUPPORTED_ENCODING, 1, 31},
      {"byte not in Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x81</r>", XMLDOM_E_BAD_ENCODING, 1,
       46},
  };
  // Line and column count from 1. In the first case the second line starts with a space, "o" and
  // "k", so the bad byte is at column 4. An encoding that cannot be used is reported at the first
  // character of its name, column 31 in both cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(Load(doc, CComVariant(StreamOf(c.bytes).p), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ParseResult r = ParseErrorOf(doc);
    EXPECT_EQ(r.code, c.code) << Narrow(r.reason);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.linepos, c.linepos);
    EXPECT_FALSE(r.reason.empty());
  }
}

// Each malformed input must yield exactly one expected code and place, counted from 1. An
// undefined entity points at its ampersand, a repeated attribute at the second name, and input
// that ends too soon at one past its last character: `<a><b>` has six characters and gives column
// 7. CR LF counts as a single line end.
TEST(DomParse, MalformedAndRefusedInputGivesCodeLineAndPosition) {
  struct Case {
    std::u16string text;
    HRESULT code;
    LONG line, linepos;
  } cases[] = {
      {u"<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>", XMLDOM_E_DTD_PROHIBITED, 1, 1},
      {u"<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"http://example.com/a.dtd\">\n<a/>", XMLDOM_E_DTD_PROHIBITED, 2,
       1},
      {u"<a>&foo;</a>", XMLDOM_E_UNDEFINED_ENTITY, 1, 4},
      {u"<a b=\"&unknown;\"/>", XMLDOM_E_UNDEFINED_ENTITY, 1, 7},
      {u"<a>&#1;</a>", XMLDOM_E_BAD_REFERENCE, 1, 4},
      {u"<a>&#xD800;</a>", XMLDOM_E_BAD_REFERENCE, 1, 4},
      {u"<a>&amp</a>", XMLDOM_E_MISSING_SEMICOLON, 1, 4},
      {u"<a>\u0001</a>", XMLDOM_E_INVALID_CHARACTER, 1, 4},
      {std::u16string(u"<a>\0</a>", 8), XMLDOM_E_INVALID_CHARACTER, 1, 4},
      {u"<a>\n  <b>\n</a>", XMLDOM_E_TAG_MISMATCH, 3, 1},
      {u"<a>\r\n<b>\r\n</a>", XMLDOM_E_TAG_MISMATCH, 3, 1},
      {u"</a>", XMLDOM_E_UNEXPECTED_END_TAG, 1, 1},
      {u"<a><b>", XMLDOM_E_UNCLOSED_TAG, 1, 7},
      {u"<a b=\"1", XMLDOM_E_UNEXPECTED_EOF, 1, 8},
      {u"<a><!-- never ends", XMLDOM_E_UNEXPECTED_EOF, 1, 19},
      {u"<a b=\"1\" b=\"2\"/>", XMLDOM_E_DUPLICATE_ATTRIBUTE, 1, 10},
      {u"<\u00E9><b x='1' x='2'/></\u00E9>", XMLDOM_E_DUPLICATE_ATTRIBUTE, 1, 13},
      {u"<a/><b/>", XMLDOM_E_MULTIPLE_ROOTS, 1, 5},
      {u"text<a/>", XMLDOM_E_INVALID_AT_TOP_LEVEL, 1, 1},
      {u"<a/>\ntrailing", XMLDOM_E_INVALID_AT_TOP_LEVEL, 2, 1},
      {u"<![CDATA[x]]><a/>", XMLDOM_E_INVALID_AT_TOP_LEVEL, 1, 1},
      {u"", XMLDOM_E_NO_ROOT, 1, 1},
      {u"  <!-- only a comment -->  ", XMLDOM_E_NO_ROOT, 1, 28},
      {u" <?xml version=\"1.0\"?><a/>", XMLDOM_E_MISPLACED_DECLARATION, 1, 2},
      {u"<?xml version=\"2\"?><a/>", XMLDOM_E_BAD_DECLARATION, 1, 14},
      {u"<a><!-- x -- y --></a>", XMLDOM_E_BAD_COMMENT, 1, 11},
      {u"<a b=c/>", XMLDOM_E_MISSING_QUOTE, 1, 6},
      {u"<a b='<'/>", XMLDOM_E_LT_IN_ATTRIBUTE, 1, 7},
      {u"<a>]]></a>", XMLDOM_E_CDATA_END_IN_TEXT, 1, 4},
      {u"<a b=\"1\"c=\"2\"/>", XMLDOM_E_MISSING_WHITESPACE, 1, 9},
      {u"<a b \"1\"/>", XMLDOM_E_MISSING_EQUALS, 1, 6},
      {u"<a b='1'?>", XMLDOM_E_EXPECTING_TAG_END, 1, 9},
      {u"<a>&#x1G;</a>", XMLDOM_E_BAD_HEX_REF, 1, 4},
      {u"<a>&#1a;</a>", XMLDOM_E_BAD_DECIMAL_REF, 1, 4},
      {u"<1a/>", XMLDOM_E_BAD_NAME, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    // Passing the length keeps the NUL in the case that holds one; otherwise the text would end
    // there and fail with another error.
    CComBSTR text(static_cast<int>(c.text.size()), c.text.data());
    EXPECT_EQ(doc->loadXML(text, &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ParseResult r = ParseErrorOf(doc);
    EXPECT_EQ(r.code, c.code) << Narrow(r.reason);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.linepos, c.linepos);
    EXPECT_FALSE(r.reason.empty());
    // Text handed to loadXML has no source to name, so the URL stays empty.
    EXPECT_EQ(r.url, u"");
    CComPtr<IXMLDOMElement> none;
    EXPECT_EQ(doc->get_documentElement(&none), S_FALSE);
  }
}

// Reads every property of a parse error through its own getter, then loads good text to see that
// the document gets a new outcome while the old error object keeps its own.
TEST(DomParse, TheParseErrorOfAFileNamesItAndASuccessClearsIt) {
  TempDir dir;
  const std::string path = dir.File("bad.xml");
  WriteBytes(path, "<r>\n  <x>\n</r>\n");
  auto doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_TRUE;
  ASSERT_EQ(LoadPath(doc, Wide(path), &ok), S_FALSE);
  CComPtr<IXMLDOMParseError> pe;
  ASSERT_EQ(doc->get_parseError(&pe), S_OK);
  LONG code = 0, line = 0, linepos = 0, filepos = 0;
  CComBSTR url, src;
  EXPECT_EQ(pe->get_errorCode(&code), S_OK);
  EXPECT_EQ(pe->get_line(&line), S_OK);
  EXPECT_EQ(pe->get_linepos(&linepos), S_OK);
  EXPECT_EQ(pe->get_filepos(&filepos), S_OK);
  EXPECT_EQ(pe->get_url(&url), S_OK);
  EXPECT_EQ(pe->get_srcText(&src), S_OK);
  EXPECT_EQ(code, XMLDOM_E_TAG_MISMATCH);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(linepos, 1);
  // The file position counts from 0: "<r>" and its LF take 0 to 3, the second line takes 4 to 9,
  // so the wrong end tag starts at 10.
  EXPECT_EQ(filepos, 10);
  EXPECT_EQ(Str(url), Wide(path));
  // The source text is the line of the error alone, without its line end.
  EXPECT_EQ(Str(src), u"</r>");

  LoadXml(doc, u"<fine/>");
  CComPtr<IXMLDOMParseError> none;
  ASSERT_EQ(doc->get_parseError(&none), S_OK);
  // With no error to report the getter answers S_FALSE and still writes 0 into code.
  EXPECT_EQ(none->get_errorCode(&code), S_FALSE);
  EXPECT_EQ(code, 0);
  // The object of the failed load keeps telling its own outcome.
  EXPECT_EQ(pe->get_errorCode(&code), S_OK);
  EXPECT_EQ(code, XMLDOM_E_TAG_MISMATCH);
}

// Feeds each proper prefix of one document that uses many kinds of markup, from the empty text up
// to the one lacking just the last ">". The same document object takes them all, so each load also
// starts from the state a failed one left behind.
TEST(DomParse, EveryTruncationOfADocumentFailsCleanly) {
  const std::u16string full =
      u"<?xml version=\"1.0\"?>\n<!-- c -->\n<r a=\"1&amp;2\" b='x'>\n <s:x xsi:type=\"t\">t&#233;&lt;"
      u"<![CDATA[<c>]]><?p d?></s:x>\u00E9\U0001F600</r>";
  auto doc = NewDocument();
  for (size_t n = 0; n < full.size(); ++n) {
    // The prefix would end with the high half of a pair. Such a text is not valid UTF-16, so it is
    // left out.
    if (n > 0 && full[n - 1] >= 0xD800 && full[n - 1] <= 0xDBFF) continue;  // inside a surrogate pair
    VARIANT_BOOL ok = VARIANT_TRUE;
    CComBSTR text(static_cast<int>(n), full.data());
    EXPECT_EQ(doc->loadXML(text, &ok), S_FALSE) << n;
    EXPECT_EQ(ok, VARIANT_FALSE);
    ParseResult r = ParseErrorOf(doc);
    EXPECT_NE(r.code, 0);
    EXPECT_GE(r.line, 1);
    EXPECT_GE(r.linepos, 1);
  }
  // The whole text must load, or the failures above would prove nothing about the cutting.
  LoadXml(doc, full.c_str());
  // The entity and character references are resolved and the CDATA content is included, while the
  // comment, the processing instruction and the white space before the inner element add nothing.
  EXPECT_EQ(Text(Root(doc)), u"t\u00E9<<c>\u00E9\U0001F600");
}

// At this depth a parser, writer or text collector that called itself once per level would be
// likely to exhaust the stack. Parsing, get_text, get_xml, save and the release of the tree all
// meet that depth here.
TEST(DomParse, DeepDocumentsNeitherOverflowTheStackNorFail) {
  constexpr int kDepth = 200000;
  std::u16string text;
  text.reserve(kDepth * 8);
  for (int i = 0; i < kDepth; ++i) text += u"<d>";
  text += u"x";
  for (int i = 0; i < kDepth; ++i) text += u"</d>";
  auto doc = NewDocument();
  LoadXml(doc, text.c_str());
  EXPECT_EQ(Text(doc), u"x");
  std::u16string xml = Xml(doc);
  // Each level costs "<d>" and "</d>", 7 characters, so the size is 1,400,000 plus 1 for the "x"
  // and 2 for the line end.
  EXPECT_EQ(xml.size(), kDepth * 7 + 1 + 2);  // and the CR LF that ends the document
  CComPtr<IStream> out = StreamOf("");
  EXPECT_EQ(doc->save(CComVariant(out.p)), S_OK);

  // Cutting four characters removes one "</d>", which leaves the outermost element open. The
  // failure comes only at the very end, when the tree being given up is at its full depth.
  text.resize(text.size() - 4);  // one end tag short
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(doc->loadXML(CComBSTR(text.c_str()), &ok), S_FALSE);
  EXPECT_EQ(ParseErrorOf(doc).code, XMLDOM_E_UNCLOSED_TAG);
}

// Mutated documents (deterministic): every input either fails with a placed parse error or
// loads, and then saves, reads back and saves again to the same bytes and the same text.
TEST(DomParse, MutatedDocumentsFailCleanlyOrReadBackTheSame) {
  // The seeds cover declared encodings, a BOM, references, white space, a document type and odd
  // spacing inside a tag. The UTF-16 seed needs its length of 18 spelled out, as it contains NUL
  // bytes.
  const std::vector<std::string> seeds = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1&amp;2\" b='x&#9;y'>\n <s:x xsi:type=\"t\">t&#233;&lt;"
      "<![CDATA[<c>]]><?p d?></s:x>\xC3\xA9\xF0\x9F\x98\x80<!-- c --></r>",
      "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?><a b=\"\xE9\">\xE9\r\n\xFF</a>",
      "\xEF\xBB\xBF<a>&#x10FFFF;&#13;&quot;&apos;</a>",
      std::string("\xFF\xFE<\0a\0>\0x\0<\0/\0a\0>\0", 18),
      "<a>  <b> x </b>\t<c/>\n</a>",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<a\r\nb\r=\"\r\n\"\t/>",
  };
  // Fragments that open, close or break some construct, and byte sequences that are invalid in
  // UTF-8. The NUL is built by count, because a plain literal would give an empty string.
  const std::vector<std::string> pieces = {
      "<", ">", "&", ";", "]]>", std::string(1, '\0'), "\r", "<!DOCTYPE x>", "&#x0;", "\xC0\x80", "\xED\xA0\x80",
      "\xFF\xFE", "<![CDATA[", "<?", "?>", "<!--", "--", "\"", "'", "</", "/>", "&#xD800;", "encoding='UTF-16'",
      "encoding='x'", "<?xml version='1.0'?>", "\xC3", "\xF4\x90\x80\x80"};
  // A fixed seed and plain remainders give the same inputs on every run. Each draw feeds the next,
  // so adding, removing or reordering one changes all the inputs after it.
  std::mt19937 rng(20240611);
  auto doc = NewDocument();
  auto again = NewDocument();
  int loaded = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string s = seeds[rng() % seeds.size()];
    for (int edits = 1 + static_cast<int>(rng() % 2); edits > 0; --edits) {
      // The range includes the end of the string, so an insertion can append. The cases that touch
      // an existing byte test for that position first.
      size_t at = rng() % (s.size() + 1);
      switch (rng() % 5) {
        case 0: if (at < s.size()) s[at] = static_cast<char>(rng()); break;
        case 1: s.insert(at, pieces[rng() % pieces.size()]); break;
        case 2: s.erase(at, rng() % 8); break;
        case 3: s.resize(at); break;
        // Repeats up to 15 bytes in place, which easily yields doubled tags or attributes.
        default: if (at < s.size()) s.insert(at, s.substr(at, rng() % 16)); break;
      }
    }
    // Both documents need the same setting: otherwise the second could drop white space that the
    // first kept, and the texts would differ for no fault of the writer.
    const VARIANT_BOOL preserve = rng() % 2 ? VARIANT_TRUE : VARIANT_FALSE;
    ASSERT_EQ(doc->put_preserveWhiteSpace(preserve), S_OK);
    ASSERT_EQ(again->put_preserveWhiteSpace(preserve), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr;
    // Half of the inputs go through the byte decoder and half skip it, so both ways into the
    // parser are tried.
    if (rng() % 2) {
      hr = doc->load(CComVariant(StreamOf(s).p), &ok);
    } else {
      std::u16string wide;
      // Going through unsigned char prevents sign extension: the byte E9 becomes U+00E9 and not
      // U+FFE9.
      for (char c : s) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
      hr = doc->loadXML(CComBSTR(static_cast<int>(wide.size()), wide.data()), &ok);
    }
    if (hr != S_OK) {
      // Bad input must answer S_FALSE; a failing HRESULT here is an error in itself.
      ASSERT_EQ(hr, S_FALSE) << s;
      ParseResult r = ParseErrorOf(doc);
      EXPECT_NE(r.code, 0) << s;
      EXPECT_GE(r.line, 1) << s;
      EXPECT_GE(r.linepos, 1) << s;
      continue;
    }
    ++loaded;
    CComPtr<IStream> first = StreamOf("");
    // Whatever the parser accepts the writer must be able to write, so a refusal at this point
    // fails the test.
    ASSERT_EQ(doc->save(CComVariant(first.p)), S_OK) << s;
    std::string saved = StreamBytes(first);
    ASSERT_EQ(again->load(CComVariant(StreamOf(saved).p), &ok), S_OK) << saved;
    CComPtr<IStream> second = StreamOf("");
    ASSERT_EQ(again->save(CComVariant(second.p)), S_OK);
    // The second save is compared with the first and not with the input, whose spelling may
    // differ, for instance in its quotes or line ends.
    EXPECT_EQ(StreamBytes(second), saved) << s;
    EXPECT_EQ(Text(again), Text(doc)) << s;
  }
  EXPECT_GT(loaded, 100);  // the mutations leave enough documents readable to test the writer
}

// Removed nodes are freed once no node object reaches them; a deep removed subtree must be
// freed without recursion, whichever way it left the tree.
TEST(DomParse, DeepSubtreesTakenOutOfTheTreeAreFreedSafely) {
  constexpr int kDepth = 200000;
  std::u16string text = u"<r>";
  for (int i = 0; i < kDepth; ++i) text += u"<d>";
  for (int i = 0; i < kDepth; ++i) text += u"</d>";
  text += u"</r>";
  auto doc = NewDocument();
  auto other = NewDocument();
  LoadXml(other, u"<o/>");
  for (int way = 0; way < 4; ++way) {
    // The previous pass changed the tree, so each one starts from a fresh load.
    LoadXml(doc, text.c_str());
    {
      // The inner block releases root, deep and out before the elements below are created. A node
      // object still held would keep the removed subtree alive and nothing would be freed.
      CComPtr<IXMLDOMElement> root = Root(doc);
      CComPtr<IXMLDOMNode> deep, out;
      ASSERT_EQ(root->get_firstChild(&deep), S_OK);
      switch (way) {
        case 0: ASSERT_EQ(root->removeChild(deep, &out), S_OK); break;
        // Setting the text replaces all children, so the chain leaves without any call that names
        // it.
        case 1: ASSERT_EQ(root->put_text(CComBSTR(u"t")), S_OK); break;
        // Replacing the document element takes the old root out together with the chain below it.
        case 2: ASSERT_EQ(doc->putref_documentElement(NewElement(doc, u"n")), S_OK); break;
        case 3: ASSERT_EQ(Root(other)->appendChild(deep, &out), S_OK); break;  // copied, then taken out
      }
    }
    NewElement(doc, u"x");  // frees what was taken out
    NewElement(other, u"x");
    // Shows that the chain has really left. The longest remainder is `<r>t</r>` with its CR LF, 10
    // characters, while the chain would take over a million.
    EXPECT_LT(Xml(doc).size(), 16u) << way;
  }
}

}  // namespace
