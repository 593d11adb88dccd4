// The data document's header, its copies and comparisons, both XML roads and a script client.
#include "support/dispatch_call.h"
#include "test_datadocument_support.h"
#include "support/xml_roads.h"

namespace {

using datadoctest::DataDocumentTest;
using datadoctest::Same;
namespace roads = quodex::test::roads;

// An IVDMDocument that is no data document.
class ATL_NO_VTABLE OtherDocument
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispatchImpl<IVDMDocument, &IID_IVDMDocument, &LIBID_TalveroReportsQuodexLib, 12, 0> {
 public:
  // The map offers no data-document interface, so a query for one fails on this object; the test
  // of foreign documents depends on that.
  BEGIN_COM_MAP(OtherDocument)
    COM_INTERFACE_ENTRY(IVDMDocument)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  STDMETHOD(Clone)(VARIANT_BOOL, IVDMDocument**) override { return E_NOTIMPL; }
  // The stubs fail with E_NOTIMPL, a code the test does not expect. A data document that tried to
  // read or write this object's members and passed the error on would therefore be noticed.
  STDMETHOD(CopyTo)(IVDMDocument*, VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(Equals)(IVDMDocument*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(get_ClassName)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(get_Name)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(put_Name)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(get_UID)(IVDMPropertyBag**) override { return E_NOTIMPL; }
  STDMETHOD(put_UID)(IVDMPropertyBag*) override { return E_NOTIMPL; }
  STDMETHOD(get_Options)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(put_Options)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(get_RemoteID)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(put_RemoteID)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(get_Timestamp)(VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(put_Timestamp)(VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(reserved3)() override { return S_OK; }
  STDMETHOD(reserved2)() override { return S_OK; }
  STDMETHOD(reserved1)() override { return S_OK; }
};

// WithHeader gives every test the same non-default header, so a member that a load, clone or
// comparison skips shows up as a difference. Only the options vary by caller.
class DataDocumentHeaderTest : public DataDocumentTest {
 protected:
  // A header with every member set: all seven option flags or a value outside them, a
  // timestamp with milliseconds and a bag with one property.
  CComPtr<IVDMDataDocument> WithHeader(LONG options) {
    CComPtr<IVDMDataDocument> doc = Document();
    EXPECT_EQ(doc->put_Name(CComBSTR(u"Sales")), S_OK);
    EXPECT_EQ(doc->put_RemoteID(CComBSTR(u"remote-7")), S_OK);
    EXPECT_EQ(doc->put_Options(options), S_OK);
    // The whole part counts days and .5 is noon. The added 0.123 seconds are divided by the 86400
    // seconds of a day. The explicit VT_DATE is needed because a bare double would make a VT_R8
    // variant.
    CComVariant stamp(46000.5 + 0.123 / 86400.0, VT_DATE);
    EXPECT_EQ(doc->put_Timestamp(stamp), S_OK);
    CComPtr<IVDMPropertyBag> bag;
    // The bag handed out is the document's own, so filling it is enough and no put_UID follows.
    EXPECT_EQ(doc->get_UID(&bag), S_OK);
    EXPECT_EQ(bag->put_Item(CComBSTR(u"Id"), CComVariant(u"A-1")), S_OK);
    return doc;
  }
};

TEST_F(DataDocumentHeaderTest, TheHeaderRoundTripsOnBothRoads) {
  // The value 127 sets the seven lowest bits, 0x1000 is a single bit outside them, and -1 sets all
  // bits and checks that the sign survives the text form.
  for (LONG options : {127L, 0x1000L, -1L}) {
    SCOPED_TRACE(options);
    CComPtr<IVDMDataDocument> doc = WithHeader(options);
    const roads::Doc saved = roads::SaveDom(doc);
    ASSERT_EQ(saved.hr, S_OK);
    CComPtr<IVDMDataDocument> fromDom = Document();
    ASSERT_EQ(roads::LoadDom(fromDom, saved.root), S_OK);
    std::string xml;
    ASSERT_EQ(roads::SaveStream(doc, &xml), S_OK);
    CComPtr<IVDMDataDocument> fromStream = Document();
    ASSERT_EQ(roads::LoadStream(fromStream, xml), S_OK);
    // Both loaded documents go through the same checks; the holders above keep them alive while
    // the list has only raw pointers.
    for (IVDMDataDocument* loaded : {fromDom.p, fromStream.p}) {
      LONG read = 0;
      EXPECT_EQ(loaded->get_Options(&read), S_OK);
      EXPECT_EQ(read, options);
      CComVariant stamp;
      EXPECT_EQ(loaded->get_Timestamp(&stamp), S_OK);
      CComVariant expected;
      doc->get_Timestamp(&expected);
      EXPECT_EQ(stamp.vt, VT_DATE);
      // The tolerance of 1e-9 days is about 0.09 milliseconds. It allows for rounding in the text
      // form, but dropping the 123 milliseconds would be an error of about 1.4e-6 days and fail.
      EXPECT_NEAR(stamp.date, expected.date, 1e-9);
      EXPECT_TRUE(Equal(loaded, doc));
    }
  }
}

TEST_F(DataDocumentHeaderTest, AnElementWithoutOptionsAndNameLoadsZeroAndNull) {
  CComPtr<IVDMDataDocument> doc = WithHeader(5);
  // The document already has options 5 and the name Sales, so the load has to reset members whose
  // elements are absent and not leave the old values in place.
  ASSERT_EQ(roads::LoadDomText(doc, u"<Root version=\"2\"><RemoteID>r</RemoteID></Root>"), S_OK);
  LONG options = -1;
  EXPECT_EQ(doc->get_Options(&options), S_OK);
  EXPECT_EQ(options, 0);
  // The string starts as x, so the null seen below must have been written by the call.
  CComBSTR name(u"x");
  EXPECT_EQ(doc->get_Name(&name), S_OK);
  EXPECT_EQ(name.m_str, nullptr);
}

TEST_F(DataDocumentHeaderTest, ComparisonsGoMemberByMember) {
  CComPtr<IVDMDataDocument> doc = WithHeader(3);
  CComPtr<IVDMDocument> copy;
  ASSERT_EQ(doc->Clone(VARIANT_TRUE, &copy), S_OK);
  EXPECT_TRUE(Equal(doc, copy));
  ASSERT_EQ(copy->put_Name(CComBSTR(u"SALES")), S_OK);
  EXPECT_FALSE(Equal(doc, copy));  // names differing in case
  // Each changed member is put back before the next one is altered, so every unequal result has
  // exactly one cause.
  ASSERT_EQ(copy->put_Name(CComBSTR(u"Sales")), S_OK);
  ASSERT_EQ(copy->put_Options(4), S_OK);
  EXPECT_FALSE(Equal(doc, copy));
  ASSERT_EQ(copy->put_Options(3), S_OK);
  // The new timestamp differs in type as well as value, a long integer against a date.
  ASSERT_EQ(copy->put_Timestamp(CComVariant(1L)), S_OK);
  EXPECT_FALSE(Equal(doc, copy));
}

TEST_F(DataDocumentHeaderTest, AnotherKindOfDocumentIsNeitherCopiedNorEqual) {
  CComObject<OtherDocument>* raw = nullptr;
  ASSERT_EQ(CComObject<OtherDocument>::CreateInstance(&raw), S_OK);
  // CreateInstance returns an object with a reference count of zero. This holder takes the first
  // reference, and its release destroys the object.
  CComPtr<IVDMDocument> other(raw);
  CComPtr<IVDMDataDocument> doc = WithHeader(1);
  // The two calls treat a foreign kind differently: copying into it is an error, while comparing
  // with it succeeds and answers false.
  EXPECT_EQ(doc->CopyTo(other, VARIANT_TRUE), E_NOINTERFACE);
  // The flag starts as true so that the false below has to come from the call.
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(doc->Equals(other, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST_F(DataDocumentHeaderTest, AShallowCloneSharesItsChildrenADeepOneNone) {
  CComPtr<IVDMDataDocument> doc = WithHeader(0);
  CComPtr<IVDMDatabase> database;
  CComPtr<IVDMDataDefinition> definition;
  CComPtr<IVDMPropertyBag> bag;
  // The children are fetched before any cloning, so the clones are compared with the source's own
  // objects.
  ASSERT_EQ(doc->get_Database(&database), S_OK);
  ASSERT_EQ(doc->get_DataDefinition(&definition), S_OK);
  ASSERT_EQ(doc->get_UID(&bag), S_OK);
  for (VARIANT_BOOL deep : {VARIANT_FALSE, VARIANT_TRUE}) {
    CComPtr<IVDMDocument> clone;
    ASSERT_EQ(doc->Clone(deep, &clone), S_OK);
    CComQIPtr<IVDMDataDocument> copy(clone);
    ASSERT_TRUE(copy);
    const bool shared = deep == VARIANT_FALSE;
    // Identity must match the kind of clone: the shallow one returns the very same children, the
    // deep one different objects. Equality with the source is required of both.
    EXPECT_EQ(Same(Get<IVDMDataDocument>(copy.p, &IVDMDataDocument::get_Database), database), shared);
    EXPECT_EQ(Same(Get<IVDMDataDocument>(copy.p, &IVDMDataDocument::get_DataDefinition), definition), shared);
    EXPECT_EQ(Same(Get<IVDMDocument>(copy.p, &IVDMDocument::get_UID), bag), shared);
    EXPECT_TRUE(Equal(copy, doc));
  }
}

TEST_F(DataDocumentHeaderTest, AScriptClientCreatesNamesAndClonesADocument) {
  CComPtr<IDispatch> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DataDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  quodex::test::DispatchCall call(doc);
  ASSERT_EQ(call.Invoke(u"Name", DISPATCH_PROPERTYPUT, {CComVariant(u"Scripted")}, nullptr), S_OK);
  CComVariant clone;
  // The deep flag is passed as a boolean variant, as a script would send it, and the clone comes
  // back as a dispatch object that can be called by name in turn.
  ASSERT_EQ(call.Invoke(u"Clone", DISPATCH_METHOD, {CComVariant(true)}, &clone), S_OK);
  ASSERT_EQ(clone.vt, VT_DISPATCH);
  CComVariant name;
  ASSERT_EQ(quodex::test::DispatchCall(clone.pdispVal).Invoke(u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
  ASSERT_EQ(name.vt, VT_BSTR);
  // The name is read from the clone, so it proves both that the put by name took effect and that
  // the clone carried it over.
  EXPECT_EQ(roads::Text(name.bstrVal), u"Scripted");
  CComVariant className;
  ASSERT_EQ(call.Invoke(u"ClassName", DISPATCH_PROPERTYGET, {}, &className), S_OK);
  EXPECT_EQ(roads::Text(className.bstrVal), u"TalveroReports.DataDocument");
}

}  // namespace
