// The callers' serialization context and object factory of the document road.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/com.h"
#include "com/typeinfo.h"
#include "internal_i.h"
#include "objectfactory.h"
#include "persistcontext.h"
#include "quodex_i.h"
#include "support/quodex_server.h"
#include "xmldom/xmldom.h"

using quodex::host::CPersistXmlContext;
using quodex::host::CreatePersistXmlContext;
using quodex::host::CreatePersistXmlObjectFactory;
using quodex::host::FindCoclassByName;
using quodex::test::QuodexServerTest;

namespace {

// A null BSTR becomes an empty string, so this helper can't tell null from empty; tests that care
// check m_str directly. The length comes from SysStringLen rather than a terminator, so embedded
// nulls survive.
std::u16string Text(BSTR text) { return text != nullptr ? std::u16string(text, SysStringLen(text)) : u""; }

// An object whose content is its value; IsSameContent compares values and can be told to fail.
class ATL_NO_VTABLE CValueObject : public CComObjectRootEx<CComMultiThreadModel>,
                                   public ISPersistXmlContentReference {
 public:
  // The map offers the content interface besides IUnknown. A memory stream has no such interface,
  // which is how the tests get an object that can only match by identity.
  BEGIN_COM_MAP(CValueObject)
    COM_INTERFACE_ENTRY(ISPersistXmlContentReference)
  END_COM_MAP()

  CValueObject() { ++live; }
  ~CValueObject() { --live; }

  // CreateInstance hands back an object with a reference count of zero, so the QueryInterface into
  // held takes the first reference. From then on the returned pointer owns the object, and the
  // last release deletes it and lowers live. sameResult takes effect when IsSameContent is called
  // on this object, not when it is passed as the argument.
  static CComPtr<IUnknown> Make(int value, HRESULT sameResult = S_OK) {
    CComObject<CValueObject>* object = nullptr;
    EXPECT_EQ(CComObject<CValueObject>::CreateInstance(&object), S_OK);
    object->value = value;
    object->sameResult = sameResult;
    CComPtr<IUnknown> held;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&held));
    return held;
  }

  // The result is set to VARIANT_FALSE before anything can return, so a forced failure or a
  // foreign object never leaves an old value behind. The forced failure comes before pOther is
  // touched. An object without the content interface gives S_FALSE, and two objects with the value
  // 10 give S_OK with VARIANT_TRUE.
  STDMETHOD(IsSameContent)(IUnknown* pOther, VARIANT_BOOL* pvbSame) override {
    *pvbSame = VARIANT_FALSE;
    if (FAILED(sameResult)) return sameResult;
    CComPtr<ISPersistXmlContentReference> other;
    if (pOther->QueryInterface(IID_ISPersistXmlContentReference, reinterpret_cast<void**>(&other)) != S_OK) {
      return S_FALSE;
    }
    *pvbSame = static_cast<CValueObject*>(other.p)->value == value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(GetContent)(IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved7)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved8)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved9)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved10)() override { return E_NOTIMPL; }

  int value = 0;
  HRESULT sameResult = S_OK;
  // Shared by all instances and atomic, since objects may be released on any thread under the
  // multithreaded model. It must be back at zero when a test ends.
  static inline std::atomic<int> live{0};
};

// A plain COM object with a second interface: a memory stream.
CComPtr<IStream> Stream() {
  // Attach takes over the reference that SHCreateMemStream returns; a plain assignment would add a
  // second one and leak the stream.
  CComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(nullptr, 0));
  EXPECT_TRUE(stream);
  return stream;
}

// The check is EXPECT because ASSERT macros need a function returning void. If creation fails, the
// caller gets whatever the pointer holds and the test goes on.
CComPtr<ISPersistXmlContext> NewContext(LONG flags = 0, ISPersistXmlObjectFactory* factory = nullptr) {
  CComPtr<ISPersistXmlContext> context;
  EXPECT_EQ(CreatePersistXmlContext(flags, factory, &context), S_OK);
  return context;
}

// The downcast reaches ObjectCount, ContentCount and Clear, which the tests call on the
// implementation class. It holds only for contexts that CreatePersistXmlContext made.
CPersistXmlContext* Impl(ISPersistXmlContext* context) { return static_cast<CPersistXmlContext*>(context); }

// Asking for an id also assigns one to an object the context hasn't seen, so this call changes the
// context. The start value of -1 exposes a call that succeeds without writing the id.
LONG IdOf(ISPersistXmlContext* context, IUnknown* object) {
  LONG id = -1;
  EXPECT_EQ(context->GetObjectId(object, &id), S_OK);
  return id;
}

class PersistContextTest : public ::testing::Test {
 protected:
  // Runs after the test body has returned and its local smart pointers have let go, so an object
  // still alive here is kept by a leaked reference.
  void TearDown() override { EXPECT_EQ(CValueObject::live, 0) << "the context released what it held"; }
};

TEST_F(PersistContextTest, ObjectIdsFollowTheObjectsIdentityInTheOrderFirstAsked) {
  CComPtr<ISPersistXmlContext> context = NewContext();
  CComPtr<IStream> a = Stream();
  CComPtr<IStream> b = Stream();
  CComPtr<IUnknown> aUnknown;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&aUnknown));
  EXPECT_EQ(IdOf(context, a), 1);
  EXPECT_EQ(IdOf(context, b), 2);
  EXPECT_EQ(IdOf(context, a), 1);
  // Ids belong to the COM identity, not to the pointer passed in: the IStream and IUnknown
  // pointers of one object both give 1.
  EXPECT_EQ(IdOf(context, aUnknown), 1) << "another interface of the same object";

  CComPtr<IUnknown> found;
  EXPECT_EQ(context->LookupObject(2, &found), S_OK);
  EXPECT_TRUE(AtlIsSameObject(found, b));
  // CComPtr's address operator expects an empty pointer; passing a full one would overwrite it
  // without a release. Emptying it also gives the null check after the failed lookup its meaning.
  found.Release();
  EXPECT_EQ(context->LookupObject(3, &found), S_FALSE);
  EXPECT_EQ(found.p, nullptr);

  // A start value other than zero shows that the failing call itself resets the id to 0.
  LONG id = 7;
  EXPECT_EQ(context->GetObjectId(nullptr, &id), E_INVALIDARG);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(context->GetObjectId(a, nullptr), E_POINTER);
  EXPECT_EQ(context->LookupObject(1, nullptr), E_POINTER);
}

TEST_F(PersistContextTest, RegisteredObjectsKeepTheirIdsAndIdZeroIsIgnored) {
  CComPtr<ISPersistXmlContext> context = NewContext();
  CComPtr<IUnknown> a = CValueObject::Make(1);
  CComPtr<IUnknown> b = CValueObject::Make(2);
  CComPtr<IUnknown> c = CValueObject::Make(3);
  EXPECT_EQ(context->RegisterObject(0, a), S_FALSE);
  CComPtr<IUnknown> found;
  EXPECT_EQ(context->LookupObject(0, &found), S_FALSE);
  EXPECT_EQ(context->RegisterObject(2, a), S_OK);
  EXPECT_EQ(context->LookupObject(2, &found), S_OK);
  EXPECT_TRUE(AtlIsSameObject(found, a));
  EXPECT_EQ(IdOf(context, a), 2) << "a registered object keeps its id";
  // Id 2 was registered for a, so b gets the lowest free id, 1. The next candidate, 2, is taken,
  // so c gets 3.
  EXPECT_EQ(IdOf(context, b), 1);
  EXPECT_EQ(IdOf(context, c), 3) << "ids in use are skipped";
  EXPECT_EQ(context->RegisterObject(4, nullptr), S_FALSE);
  // Counts a, b and c. The ignored registrations, one with id 0 and one with a null object, added
  // nothing.
  EXPECT_EQ(Impl(context)->ObjectCount(), 3u);
}

TEST_F(PersistContextTest, ContentIsFoundByIdentityOrBySameContent) {
  CComPtr<ISPersistXmlContext> context = NewContext(quodex::host::kPersistContentReferences);
  CComPtr<IUnknown> held = CValueObject::Make(10);
  CComPtr<IUnknown> equal = CValueObject::Make(10);
  CComPtr<IUnknown> other = CValueObject::Make(11);
  CComPtr<IUnknown> failing = CValueObject::Make(10, E_UNEXPECTED);
  CComPtr<IStream> plain = Stream();
  LONG id = -1;
  // Unlike GetObjectId, asking for a content id assigns none: an unknown object gives S_FALSE and
  // id 0 until RegisterContent is called.
  EXPECT_EQ(context->GetContentId(held, &id), S_FALSE);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(context->RegisterContent(0, held), S_FALSE);
  EXPECT_EQ(Impl(context)->ContentCount(), 0u);
  EXPECT_EQ(context->RegisterContent(4, held), S_OK);
  EXPECT_EQ(context->RegisterContent(4, other), S_FALSE) << "the first content of an id stays";
  EXPECT_EQ(context->RegisterContent(5, plain), S_OK);

  EXPECT_EQ(context->GetContentId(held, &id), S_OK);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(context->GetContentId(equal, &id), S_OK);
  EXPECT_EQ(id, 4) << "equal content";
  // The value 11 differs from the registered 10, and the refused registration under id 4 left no
  // trace. The id drops from 4 to 0, so a miss clears the output.
  EXPECT_EQ(context->GetContentId(other, &id), S_FALSE);
  EXPECT_EQ(id, 0);
  // Both values are 10, so asking the registered object would have found a match. The miss shows
  // that the object passed in is the one asked to compare, and that its E_UNEXPECTED is not passed
  // on to the caller.
  EXPECT_EQ(context->GetContentId(failing, &id), S_FALSE) << "a failing comparison is no match";
  EXPECT_EQ(context->GetContentId(plain, &id), S_OK);
  EXPECT_EQ(id, 5) << "an object without content references matches itself";
  // The new stream has the same empty content as the registered one but is a different object, and
  // without the content interface identity is all that counts.
  EXPECT_EQ(context->GetContentId(Stream(), &id), S_FALSE);

  CComPtr<IUnknown> found;
  EXPECT_EQ(context->LookupContent(4, &found), S_OK);
  EXPECT_TRUE(AtlIsSameObject(found, held));
  found.Release();
  EXPECT_EQ(context->LookupContent(6, &found), S_FALSE);
  EXPECT_EQ(found.p, nullptr);
}

TEST_F(PersistContextTest, FlagsVersionAndFactoryAreHeldAndClearForgetsTheDocument) {
  CComPtr<ISPersistXmlObjectFactory> factory;
  ASSERT_EQ(CreatePersistXmlObjectFactory(&factory), S_OK);
  CComPtr<ISPersistXmlContext> context = NewContext(5, factory);
  LONG flags = 0;
  EXPECT_EQ(context->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, 5);
  CComPtr<ISPersistXmlObjectFactory> got;
  EXPECT_EQ(context->GetObjectFactory(&got), S_OK);
  EXPECT_TRUE(AtlIsSameObject(got, factory));

  CComBSTR version;
  EXPECT_EQ(context->GetVersion(&version), S_OK);
  EXPECT_EQ(version.m_str, nullptr);
  CComBSTR two(u"2");
  EXPECT_EQ(context->SetVersion(two), S_OK);
  // CComBSTR's address operator expects an empty string too, so the old value is freed before each
  // reuse.
  version.Empty();
  context->GetVersion(&version);
  EXPECT_EQ(Text(version), u"2");

  CComPtr<IUnknown> object = CValueObject::Make(1);
  // Called for its side effect: the context now holds the object by its id, and the next line adds
  // a hold as content.
  IdOf(context, object);
  context->RegisterContent(1, object);
  // Dropping the test's own reference leaves the context as sole owner, so live shows whether
  // Clear releases both holds.
  object.Release();
  EXPECT_EQ(CValueObject::live, 1) << "held by the context";
  Impl(context)->Clear();
  EXPECT_EQ(CValueObject::live, 0);
  version.Empty();
  context->GetVersion(&version);
  EXPECT_EQ(version.m_str, nullptr);
  context->GetFlags(&flags);
  EXPECT_EQ(flags, 5);

  CComPtr<ISPersistXmlContext> none = NewContext();
  got.Release();
  // A context without a factory still answers S_OK, with a null pointer, so callers must check the
  // pointer and not just the result.
  EXPECT_EQ(none->GetObjectFactory(&got), S_OK);
  EXPECT_EQ(got.p, nullptr);
  EXPECT_EQ(none->Unused1(), E_NOTIMPL);
  EXPECT_EQ(none->Unused19(), E_NOTIMPL);
}

// ---------------------------------------------------------------------------------------------
// The object factory, against the registered server.

class ObjectFactoryTest : public QuodexServerTest {};

TEST_F(ObjectFactoryTest, EveryCoclassOfTheTypeLibraryIsInTheFallbackTable) {
  CComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(LIBID_TalveroReportsQuodexLib, 12, 0, 0, &library), S_OK);
  int coclasses = 0;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    ASSERT_EQ(library->GetTypeInfoType(i, &kind), S_OK);
    if (kind != TKIND_COCLASS) continue;
    ++coclasses;
    CComBSTR name;
    ASSERT_EQ(library->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr), S_OK);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfo(i, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // The GUID is copied because attr's memory belongs to the type info and is invalid after
    // ReleaseTypeAttr.
    const GUID expected = attr->guid;
    info->ReleaseTypeAttr(attr);
    CLSID clsid;
    ASSERT_TRUE(FindCoclassByName(name, &clsid)) << std::string(name.m_str, name.m_str + name.Length());
    EXPECT_TRUE(IsEqualGUID(clsid, expected));
    // The lower-case prefix checks that the library part of a ProgID is matched without regard to
    // case. The bare coclass name was looked up just before.
    std::u16string progId = u"talveroreports." + Text(name);
    EXPECT_TRUE(FindCoclassByName(progId.c_str(), &clsid));
    EXPECT_TRUE(IsEqualGUID(clsid, expected));
  }
  // Guards against a loop that passes because it met no coclasses. Adding a coclass to the library
  // or removing one means changing this number.
  EXPECT_EQ(coclasses, 101);
  CLSID clsid;
  EXPECT_FALSE(FindCoclassByName(u"TalveroReports.NoSuchClass", &clsid));
  // Table is a class of the library, so it is the foreign prefix that makes this lookup fail.
  EXPECT_FALSE(FindCoclassByName(u"Other.Table", &clsid));
  EXPECT_FALSE(FindCoclassByName(nullptr, &clsid));
}

TEST_F(ObjectFactoryTest, MakesClassesByProgIdWhateverTheVersionAndByTheCoclassWithoutOne) {
  CComPtr<ISPersistXmlObjectFactory> factory;
  ASSERT_EQ(CreatePersistXmlObjectFactory(&factory), S_OK);
  CComBSTR type(u"TalveroReports.AdoNetDataSet");
  // The cast gives the list a single element type; a bare nullptr beside the string literals would
  // not compile.
  for (const char16_t* version : {u"2", u"1", static_cast<const char16_t*>(nullptr)}) {
    CComBSTR v(version);
    CComPtr<ISPersistXml> object;
    ASSERT_EQ(factory->CreateObject(type, v, IID_ISPersistXml, reinterpret_cast<void**>(&object)), S_OK);
    CComQIPtr<IVDMAdoNetDataSet> data(object);
    EXPECT_TRUE(data);
  }

  // Without the ProgID in the registry the coclass table still finds the class.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"TalveroReports.AdoNetDataSet"), 0);
  CLSID unused;
  // Proves that the registry route is closed, so the creation below can only succeed through the
  // coclass table. The class's CLSID key is untouched and still leads to the server.
  ASSERT_NE(CLSIDFromProgID(type, &unused), S_OK);
  CComPtr<ISPersistXml> object;
  CComBSTR two(u"2");
  EXPECT_EQ(factory->CreateObject(type, two, IID_ISPersistXml, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_TRUE(object);

  struct Case {
    const char16_t* type;
    HRESULT expected;
  };
  // A ProgID of another party is not made, even when it names one of the library's classes.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Other.Thing\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
  OLECHAR clsidText[64];
  StringFromGUID2(CLSID_AdoNetDataSet, clsidText, 64);
  // The size is in bytes and includes the terminator: a GUID string has 38 characters, so (38 + 1)
  // * 2 = 78.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsidText),
                           static_cast<DWORD>((std::char_traits<OLECHAR>::length(clsidText) + 1) * sizeof(OLECHAR))),
            0);
  RegCloseKey(key);
  // A coclass of the library whose class is not registered (its keys removed here).
  OLECHAR tableClsid[64];
  StringFromGUID2(CLSID_Table, tableClsid, 64);
  const std::u16string tableKey = u"CLSID\\" + std::u16string(tableClsid);
  // With both keys gone the table still knows the name, but COM can't create the class. That is
  // why this case expects REGDB_E_CLASSNOTREG, while names the factory doesn't accept give
  // CLASS_E_CLASSNOTAVAILABLE.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, tableKey.c_str()), 0);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"TalveroReports.Table"), 0);
  for (const Case& c : {Case{u"TalveroReports.NoSuchClass", CLASS_E_CLASSNOTAVAILABLE},
                        Case{u"Other.Thing", CLASS_E_CLASSNOTAVAILABLE}, Case{u"", CLASS_E_CLASSNOTAVAILABLE},
                        Case{u"TalveroReports.Table", REGDB_E_CLASSNOTREG}}) {
    CComBSTR t(c.type);
    CComPtr<IUnknown> none;
    EXPECT_EQ(factory->CreateObject(t, two, IID_IUnknown, reinterpret_cast<void**>(&none)), c.expected)
        << std::string(c.type, c.type + std::char_traits<char16_t>::length(c.type));
    EXPECT_EQ(none.p, nullptr);
  }
  CComPtr<IUnknown> none;
  EXPECT_EQ(factory->CreateObject(nullptr, two, IID_IUnknown, reinterpret_cast<void**>(&none)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory->CreateObject(type, two, IID_IUnknown, nullptr), E_POINTER);
  // The class is found and made, but the object doesn't offer the requested interface, so the
  // error differs from that of an unknown class.
  EXPECT_EQ(factory->CreateObject(type, two, IID_IClassFactory, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

TEST_F(ObjectFactoryTest, TheContextsVersionDecidesTheVersionAttributeOfALibraryObject) {
  CComPtr<IVDMAdoNetDataSet> data = Create<IVDMAdoNetDataSet>(CLSID_AdoNetDataSet);
  CComQIPtr<ISPersistXml> persist(data);
  ASSERT_TRUE(persist);
  struct Case {
    LONG flags;
    const char16_t* held;
    bool written;
  };
  // Only flags 4 together with version 2 leaves the attribute out. Flags 0 with the same version
  // writes it, and so does flags 4 with version 3 or with no version set.
  for (const Case& c : {Case{0, u"2", true}, Case{4, u"2", false}, Case{4, u"3", true}, Case{4, nullptr, true}}) {
    // Each case gets a new document and root, so an attribute written by an earlier case can't be
    // mistaken for this one's.
    CComPtr<IXMLDOMDocument> document;
    ASSERT_EQ(CoCreateInstance(CLSID_FreeThreadedDOMDocument40, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    CComPtr<IXMLDOMElement> root;
    CComBSTR name(u"DataSet");
    ASSERT_EQ(document->createElement(name, &root), S_OK);
    CComPtr<ISPersistXmlContext> context = NewContext(c.flags);
    CComBSTR held(c.held);
    // The null case skips SetVersion altogether, leaving the context's version as it was created.
    if (c.held != nullptr) context->SetVersion(held);
    ASSERT_EQ(persist->Save(root, 0, context), S_OK);
    CComVariant version;
    CComBSTR attribute(u"version");
    root->getAttribute(attribute, &version);
    // A missing attribute comes back as VT_NULL, so the variant's type tells whether one was
    // written, whatever its text.
    EXPECT_EQ(version.vt == VT_BSTR, c.written) << "flags " << c.flags;
  }
}

}  // namespace
