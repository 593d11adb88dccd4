// DMError: raising with context and location, error information per thread, the extended
// error object, system texts and string resources.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "atl/atlbase.h"
#include "com/locale.h"
#include "foundation/dm_error_x.h"
#include "quodex_i.h"
#include "support/sassert.h"
#include "support/sresmanager.h"
#include "support/temp_registry.h"

// Activation falls back to the registry when the extended error object is not in the class
// table: keep every test of this program away from the user's registry.
QUODEX_TEMP_REGISTRY_FOR_EACH_TEST();

namespace {

namespace fs = std::filesystem;

// Uses the stored length, so an embedded NUL would not cut the text short, and shows NULL as
// "<NULL>" to keep it apart from an empty text.
std::u16string Text(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(u"<NULL>"); }

struct ErrorFields {
  std::u16string description, source, helpFile;
  GUID guid = GUID_NULL;
  // Starts at 99 so that a 0 read later is known to come from the error object.
  DWORD helpContext = 99;
};

// Copies all fields out of the error object. The results of the getters are not checked: a text
// that was never set stays NULL and shows up as "<NULL>".
ErrorFields Read(IErrorInfo* info) {
  ErrorFields f;
  CComBSTR d, s, h;
  info->GetDescription(&d);
  info->GetSource(&s);
  info->GetHelpFile(&h);
  info->GetGUID(&f.guid);
  info->GetHelpContext(&f.helpContext);
  f.description = Text(d);
  f.source = Text(s);
  f.helpFile = Text(h);
  return f;
}

// Runs f, which must raise a _com_error, and returns it.
template <class F>
_com_error Raised(F f) {
  // Catches by reference and returns a copy, which holds its own reference to the error
  // information. An exception of another type passes through and fails the test by itself.
  try {
    f();
  } catch (const _com_error& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return _com_error(S_OK);
}

const std::u16string kOutOfMemoryText = u"Not enough memory resources are available to complete this operation.";

// The error information of a thread outlives a test, so it is cleared on both sides: before, so
// that nothing old gets attached to a new error, and after, so that nothing is left for the next
// test.
class DMErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetErrorInfo(0, nullptr); }
  void TearDown() override { SetErrorInfo(0, nullptr); }
};

// Success is decided by the sign bit alone, so 0x7FFFFFFF, the largest positive value, must pass
// as quietly as S_OK.
TEST_F(DMErrorTest, SuccessCodesRaiseNothing) {
  for (HRESULT hr : {S_OK, S_FALSE, HRESULT(0x7FFFFFFF)}) {
    EXPECT_NO_THROW(DMError::CheckHResult("file.cpp", 1, hr));
    EXPECT_NO_THROW(DMError::CheckHr("file.cpp", 1, hr, u"Strings"));
    EXPECT_NO_THROW(DM_CHECK_HRESULT(hr));
  }
}

// The description is the system message, " - " and the context; a null context still leaves the
// separator at the end. Code 0x80040201 takes the IDispatch wording of _com_error, where the
// number is the low word minus 0x200: 0x201 - 0x200 = 1.
TEST_F(DMErrorTest, CheckHrDescriptionIsTheSystemMessageThenTheContext) {
  struct Case {
    HRESULT hr;
    const OLECHAR* context;
    std::u16string description;
  } cases[] = {
      {E_OUTOFMEMORY, u"Strings", kOutOfMemoryText + u" - Strings"},
      {E_INVALIDARG, u"Fields", u"The parameter is incorrect. - Fields"},
      {HRESULT(0x80040201), u"Group", u"IDispatch error #1 - Group"},
      {HRESULT(0x8123ABCD), u"X", u"Unknown error 0x8123ABCD - X"},
      {E_FAIL, nullptr, u"Unspecified error - "},
  };
  const std::u16string module = Text(DMError::ModuleFileName());
  EXPECT_EQ(u"test_foundation", module);  // the objects are linked into this program
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.hr);
    const _com_error e = Raised([&] { DM_CHECK_HR(k.hr, k.context); });
    EXPECT_EQ(k.hr, e.Error());
    CComPtr<IErrorInfo> info;
    // ErrorInfo() returns a pointer that already carries a reference for the caller, so Attach
    // takes it over; an assignment would add a second reference and leak the object. The other
    // tests do the same.
    info.Attach(e.ErrorInfo());
    ASSERT_NE(nullptr, info);
    const ErrorFields f = Read(info);
    EXPECT_EQ(k.description, f.description);
    EXPECT_EQ(module, f.source);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, f.guid));
    EXPECT_EQ(0u, f.helpContext);
    EXPECT_EQ(u"<NULL>", f.helpFile);
  }
}

// A null file name means there is no location to add: the error comes out with the same code and
// the very same information object.
TEST_F(DMErrorTest, ThrowWithLocationWithoutFileRethrowsUnchanged) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(const_cast<LPOLESTR>(u"original"));
  CComQIPtr<IErrorInfo> info(create);
  // The last argument makes the error add its own reference, since info keeps and releases one
  // too.
  const _com_error original(E_ACCESSDENIED, info, true);
  const _com_error e = Raised([&] { DMError::ThrowWithLocation(nullptr, 10, original); });
  EXPECT_EQ(E_ACCESSDENIED, e.Error());
  CComPtr<IErrorInfo> same;
  same.Attach(e.ErrorInfo());
  EXPECT_EQ(info.p, same.p);
}

// With a file name the information is rebuilt in a new object. The description is carried over,
// but the source becomes the name of this module, so "Somewhere.Else" is gone afterwards.
TEST_F(DMErrorTest, ThrowWithLocationKeepsTheDescriptionAndNamesTheLibrary) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(const_cast<LPOLESTR>(u"inner text"));
  create->SetSource(const_cast<LPOLESTR>(u"Somewhere.Else"));
  CComQIPtr<IErrorInfo> info(create);

  const _com_error withInfo = Raised([&] { DM_THROW_WITH_LOCATION(_com_error(E_UNEXPECTED, info, true)); });
  EXPECT_EQ(E_UNEXPECTED, withInfo.Error());
  CComPtr<IErrorInfo> rebuilt;
  rebuilt.Attach(withInfo.ErrorInfo());
  ASSERT_NE(nullptr, rebuilt);
  EXPECT_NE(info.p, rebuilt.p);
  EXPECT_EQ(u"inner text", Read(rebuilt).description);
  EXPECT_EQ(u"test_foundation", Read(rebuilt).source);

  // Without error information the system message of the code is the description.
  const _com_error bare = Raised([&] { DM_THROW_WITH_LOCATION(_com_error(E_OUTOFMEMORY)); });
  CComPtr<IErrorInfo> made;
  made.Attach(bare.ErrorInfo());
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(kOutOfMemoryText, Read(made).description);
}

TEST_F(DMErrorTest, CheckHResultTakesTheThreadsErrorInformation) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(const_cast<LPOLESTR>(u"from the callee"));
  CComQIPtr<IErrorInfo> info(create);
  // Plays the part of a callee that leaves its error information on the thread before returning a
  // failure code.
  SetErrorInfo(0, info);

  const _com_error e = Raised([] { DM_CHECK_HRESULT(DISP_E_BADINDEX); });
  EXPECT_EQ(DISP_E_BADINDEX, e.Error());
  CComPtr<IErrorInfo> raised;
  raised.Attach(e.ErrorInfo());
  ASSERT_NE(nullptr, raised);
  EXPECT_EQ(u"from the callee", Read(raised).description);
  CComPtr<IErrorInfo> left;
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &left));  // taken from the thread
}

// The order of the three calls matters. The success code must leave the information on the thread,
// the first failure takes it, and the second failure finds nothing.
TEST_F(DMErrorTest, MakeComError) {
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  CComQIPtr<IErrorInfo> info(create);

  SetErrorInfo(0, info);
  {
    const _com_error success = DMError::MakeComError(S_FALSE);
    EXPECT_EQ(S_FALSE, success.Error());
    EXPECT_EQ(nullptr, CComPtr<IErrorInfo>().p);
    IErrorInfo* none = success.ErrorInfo();
    EXPECT_EQ(nullptr, none);
  }
  {
    const _com_error failure = DMError::MakeComError(E_FAIL);
    CComPtr<IErrorInfo> held;
    held.Attach(failure.ErrorInfo());
    EXPECT_EQ(info.p, held.p);  // the success code above left it on the thread
  }
  const _com_error nothing = DMError::MakeComError(E_FAIL);
  IErrorInfo* none = nothing.ErrorInfo();
  EXPECT_EQ(nullptr, none);
}

// ReportComError is the way back from exceptions to return codes: it returns the code of the error
// and leaves its information on the thread for the caller.
TEST_F(DMErrorTest, ReportComErrorHandsTheInformationToTheThread) {
  const _com_error e = Raised([] { DM_CHECK_HR(E_INVALIDARG, u"Tables"); });
  EXPECT_EQ(E_INVALIDARG, DMError::ReportComError(e));
  CComPtr<IErrorInfo> onThread;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &onThread));
  EXPECT_EQ(u"The parameter is incorrect. - Tables", Read(onThread).description);

  // GetErrorInfo above took the information off the thread, so it is put back to give the next
  // call something to clear. Otherwise a caller could read an old description next to a new code.
  SetErrorInfo(0, onThread);
  EXPECT_EQ(E_POINTER, DMError::ReportComError(_com_error(E_POINTER)));  // no information: cleared
  CComPtr<IErrorInfo> cleared;
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &cleared));
}

// Both threads report an error, and each must read back only its own.
TEST_F(DMErrorTest, ErrorInformationTravelsPerThread) {
  const _com_error e = Raised([] { DM_CHECK_HR(E_OUTOFMEMORY, u"Main"); });
  DMError::ReportComError(e);

  std::u16string otherSaw = u"?";
  std::u16string otherReported;
  // The thread writes to locals of the test by reference. The join at the end of this statement
  // completes before they are read, so no lock is needed.
  std::thread([&] {
    CComPtr<IErrorInfo> none;
    otherSaw = GetErrorInfo(0, &none) == S_FALSE ? u"none" : u"some";
    // The main thread has information waiting at this moment. If it leaked over, this error would
    // carry it and the result would read "none+made".
    const _com_error mine = DMError::MakeComError(E_FAIL);
    IErrorInfo* p = mine.ErrorInfo();
    if (p != nullptr) {
      otherSaw += u"+made";
      p->Release();
    }
    DMError::ReportComError(Raised([] { DM_CHECK_HR(E_INVALIDARG, u"Other"); }));
    CComPtr<IErrorInfo> own;
    if (GetErrorInfo(0, &own) == S_OK) otherReported = Read(own).description;
  }).join();
  EXPECT_EQ(u"none", otherSaw);
  EXPECT_EQ(u"The parameter is incorrect. - Other", otherReported);

  CComPtr<IErrorInfo> mine;
  // The main thread's information has survived the report made by the other thread.
  ASSERT_EQ(S_OK, GetErrorInfo(0, &mine));
  EXPECT_EQ(kOutOfMemoryText + u" - Main", Read(mine).description);
}

// A null description is replaced by the bare system message, without the " - " that CheckHr adds;
// a given one is used as it stands.
TEST_F(DMErrorTest, ThrowErrorDescriptionDefaultsToTheSystemText) {
  const _com_error e = Raised([] { DM_THROW_ERROR(E_OUTOFMEMORY, nullptr); });
  CComPtr<IErrorInfo> info;
  info.Attach(e.ErrorInfo());
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(kOutOfMemoryText, Read(info).description);
  const _com_error given = Raised([] { DM_THROW_ERROR(E_FAIL, u"own words"); });
  CComPtr<IErrorInfo> info2;
  info2.Attach(given.ErrorInfo());
  EXPECT_EQ(u"own words", Read(info2).description);
}

// The wording differs from CheckHr for one code: 0x80040201 is "Unknown error" here but "IDispatch
// error #1" there. A code without a message is printed in hex, and the function also takes codes
// that are not failures.
TEST_F(DMErrorTest, GetSystemErrorText) {
  struct Case {
    DWORD language;
    HRESULT hr;
    std::u16string text;
  } cases[] = {
      {0x0409, E_OUTOFMEMORY, kOutOfMemoryText},
      {0x0407, E_OUTOFMEMORY, kOutOfMemoryText},  // falls back to the user's language
      {0x0400, E_FAIL, u"Unspecified error"},
      {0x0400, HRESULT(0x80040201), u"Unknown error 0x80040201"},  // no IDispatch case here
      {0x0400, HRESULT(0x8123ABCD), u"Unknown error 0x8123ABCD"},
      {0x0400, HRESULT(0x0000ABCD), u"Unknown error 0xABCD"},  // no leading zeros
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.hr);
    CComBSTR text;
    DMError::GetSystemErrorText(k.language, k.hr, &text);
    EXPECT_EQ(k.text, Text(text));
  }
}

// Three calls but two records: a missing out pointer is asserted by the first two functions and
// passed over silently by LoadResString.
TEST_F(DMErrorTest, NullOutPointersAreAsserted) {
  VUDar400::SAssertCapture capture;
  DMError::GetSystemErrorText(0x400, E_FAIL, nullptr);
  DMError::CreateErrorInfoEx(nullptr, E_FAIL, u"d", u"s", nullptr, 0, GUID_NULL, nullptr, 0, S_OK, nullptr);
  DMError::LoadResString(kpLocaleUserDefault, 101, nullptr);  // does nothing
  const auto records = capture.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("pbsErrMsg != NULL", records[0].expression);
  EXPECT_EQ("ppErrorInfo != NULL", records[1].expression);
  EXPECT_EQ("dm_error_x.cpp", records[0].sourceFile);
}

// ---------------------------------------------------------------------------------------------
// The extended error object, registered in the process's class table for these tests.

class TestExtendedErrorInfo : public IDMExtendedErrorInfo, public ICreateErrorInfo, public IErrorInfo {
 public:
  // Counts living objects, so that DMErrorExtendedTest can check at its end that each one was
  // released.
  static std::atomic<int> live;
  TestExtendedErrorInfo() { ++live; }
  virtual ~TestExtendedErrorInfo() { --live; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // Each of the three bases brings its own IUnknown. Answering IUnknown through one fixed base
    // gives the object a single identity, as COM requires, and the casts pick the right subobject
    // pointer for each interface.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDMExtendedErrorInfo)) {
      *ppv = static_cast<IDMExtendedErrorInfo*>(this);
    } else if (IsEqualIID(riid, IID_ICreateErrorInfo)) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else if (IsEqualIID(riid, IID_IErrorInfo)) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // Kept in a local, because the member must not be read after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDMExtendedErrorInfo
  STDMETHODIMP SetCode(HRESULT hr) override { return Log("code", code = hr); }
  // The extended interface takes a const text and ICreateErrorInfo a writable one, so the two
  // SetSource overloads stay apart. They log different names but write the same member, so the
  // later call decides what is read back; SetDescription works alike.
  STDMETHODIMP SetSource(LPCOLESTR s) override { return Log("x.source", (source = s, 0)); }
  STDMETHODIMP SetDescription(LPCOLESTR s) override { return Log("x.description", (description = s, 0)); }
  STDMETHODIMP SetSourceFileName(LPCOLESTR s) override { return Log("file", (sourceFile = s, 0)); }
  STDMETHODIMP SetLine(LONG l) override { return Log("line", line = l); }
  // The smart pointer adds a reference, so a chain of inner errors lives as long as its outermost
  // object.
  STDMETHODIMP SetInnerError(IDMExtendedErrorInfo* i) override { return Log("inner", (inner = i, 0)); }
  STDMETHODIMP GetCode(HRESULT* hr) override { return *hr = code, S_OK; }
  STDMETHODIMP GetSourceFileName(BSTR* s) override { return sourceFile.CopyTo(s); }
  STDMETHODIMP GetLine(LONG* l) override { return *l = line, S_OK; }
  STDMETHODIMP GetInnerError(IDMExtendedErrorInfo** i) override { return inner.CopyTo(i); }
  // ICreateErrorInfo
  STDMETHODIMP SetGUID(REFGUID g) override { return Log("guid", (guid = g, 0)); }
  STDMETHODIMP SetSource(LPOLESTR s) override { return Log("source", (source = s, 0)); }
  STDMETHODIMP SetDescription(LPOLESTR s) override { return Log("description", (description = s, 0)); }
  STDMETHODIMP SetHelpFile(LPOLESTR s) override { return Log("helpfile", (helpFile = s, 0)); }
  STDMETHODIMP SetHelpContext(DWORD c) override { return Log("helpcontext", (helpContext = c, 0)); }
  // IErrorInfo
  STDMETHODIMP GetGUID(GUID* g) override { return *g = guid, S_OK; }
  STDMETHODIMP GetSource(BSTR* s) override { return source.CopyTo(s); }
  STDMETHODIMP GetDescription(BSTR* s) override { return description.CopyTo(s); }
  STDMETHODIMP GetHelpFile(BSTR* s) override { return helpFile.CopyTo(s); }
  STDMETHODIMP GetHelpContext(DWORD* c) override { return *c = helpContext, S_OK; }

  HRESULT code = S_OK;
  CComBSTR source, description, sourceFile, helpFile;
  LONG line = 0;
  GUID guid = GUID_NULL;
  DWORD helpContext = 0;
  CComPtr<IDMExtendedErrorInfo> inner;
  std::vector<std::string> calls;

 private:
  // The second parameter only gives the setters a place for their assignment; its value is
  // ignored.
  HRESULT Log(const char* what, long) {
    calls.emplace_back(what);
    return S_OK;
  }
  // Begins at one, the reference of whoever creates the object.
  std::atomic<ULONG> refs_{1};
};
std::atomic<int> TestExtendedErrorInfo::live{0};

class TestExtendedFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count is kept only for the return value; nothing is deleted when it falls.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives in the fixture
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new TestExtendedErrorInfo;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Drops the creator's reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this deletes it.
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

// Registers a class object for the extended error, so that raising an error creates a
// TestExtendedErrorInfo whose fields and call order the tests can inspect.
class DMErrorExtendedTest : public DMErrorTest {
 protected:
  void SetUp() override {
    DMErrorTest::SetUp();
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_DMExtendedErrorInfo, &factory_, CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie_));
  }
  // The order matters: the base class clears the thread's error information, which may still hold
  // an extended object, and only then must the count of living objects be zero.
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    DMErrorTest::TearDown();
    EXPECT_EQ(0, TestExtendedErrorInfo::live.load());
  }
  // Returns null when the error carries no extended object. The downcast is valid because the
  // factory of this fixture makes just the one class.
  static TestExtendedErrorInfo* Extended(const _com_error& e) {
    CComPtr<IErrorInfo> info;
    info.Attach(e.ErrorInfo());
    CComQIPtr<IDMExtendedErrorInfo> ext(info);
    return static_cast<TestExtendedErrorInfo*>(ext.p);  // alive while e holds it
  }

  // A member, so that it outlives the registration that refers to it.
  TestExtendedFactory factory_;
  DWORD cookie_ = 0;
};

TEST_F(DMErrorExtendedTest, CheckHrFillsTheExtendedObjectInOrder) {
  // Must stay directly above the line that raises, since the expected number is this line plus
  // one.
  const int line = __LINE__ + 1;
  const _com_error e = Raised([] { DM_CHECK_HR(E_OUTOFMEMORY, u"Strings"); });
  TestExtendedErrorInfo* x = Extended(e);
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(E_OUTOFMEMORY, x->code);
  EXPECT_EQ(kOutOfMemoryText + u" - Strings", Text(x->description));
  EXPECT_EQ(u"test_foundation", Text(x->source));
  // The bare file name is stored, without the folder.
  EXPECT_EQ(u"test_dmerror.cpp", Text(x->sourceFile));
  EXPECT_EQ(line, x->line);
  // Nothing was waiting on the thread, so there is no earlier error to chain.
  EXPECT_EQ(nullptr, x->inner.p);
  // The extended setters run first and the ICreateErrorInfo setters after them, so a reader of
  // either interface finds the object filled.
  const std::vector<std::string> order = {"code",        "x.source", "x.description", "file",
                                          "line",        "inner",    "description",   "source",
                                          "guid",        "helpcontext", "helpfile"};
  EXPECT_EQ(order, x->calls);
}

// Builds a chain of three. The callee's plain information is copied into an extended object, which
// becomes the inner error of the first raise; that one becomes the inner error of the second. Each
// raise adds its own file and line, while the description is passed along.
TEST_F(DMErrorExtendedTest, WrappingChainsInnerErrors) {
  // A plain error object from a callee becomes an extended inner error.
  CComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(const_cast<LPOLESTR>(u"callee failed"));
  create->SetSource(const_cast<LPOLESTR>(u"Callee.Object"));
  create->SetHelpContext(7);
  CComQIPtr<IErrorInfo> plain(create);
  SetErrorInfo(0, plain);

  const _com_error first = Raised([] { DMError::CheckHResult("first.cpp", 11, DISP_E_TYPEMISMATCH); });
  TestExtendedErrorInfo* outer = Extended(first);
  ASSERT_NE(nullptr, outer);
  EXPECT_EQ(u"callee failed", Text(outer->description));
  EXPECT_EQ(u"first.cpp", Text(outer->sourceFile));
  EXPECT_EQ(11, outer->line);
  auto* inner = static_cast<TestExtendedErrorInfo*>(outer->inner.p);
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, inner->code);
  EXPECT_EQ(u"callee failed", Text(inner->description));
  EXPECT_EQ(u"Callee.Object", Text(inner->source));
  EXPECT_EQ(u"<NULL>", Text(inner->sourceFile));
  EXPECT_EQ(-1, inner->line);
  EXPECT_EQ(7u, inner->helpContext);

  // Raised again higher up: the extended object itself is the next inner error.
  const _com_error second = Raised([&] { DMError::ThrowWithLocation("second.cpp", 22, first); });
  TestExtendedErrorInfo* top = Extended(second);
  ASSERT_NE(nullptr, top);
  // The same object, not another copy: an error that is already extended is linked as it is.
  EXPECT_EQ(outer, top->inner.p);
  EXPECT_EQ(22, top->line);
  EXPECT_EQ(u"second.cpp", Text(top->sourceFile));
}

// ---------------------------------------------------------------------------------------------
// String resources through the module-wide collection.

char g_testModule;

// Serves the English texts from a resource of a stand-alone module key and the German ones from a
// file in a temporary folder, so the tests cover both sources and the fallback between them.
class LoadResStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path starts from this source file, so the source tree has to be present when the test
    // runs.
    std::ifstream in(fs::path(__FILE__).parent_path() / ".." / ".." / "resources" / "strings" / "quodex.strings",
                     std::ios::binary);
    ASSERT_TRUE(in);
    table_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The entry points into table_, which is a member so that the bytes stay in place until
    // TearDown unregisters them.
    const ModuleResource resource{u"STRINGTABLE", 1, table_.data(), table_.size()};
    ASSERT_EQ(S_OK, RegisterModuleResources(&g_testModule, &resource, 1));
    // mkdtemp replaces the X characters in place, so it needs a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "qx-strings-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    // One id, a tab and the text per line; 129 is there with an empty text on purpose. The unnamed
    // stream closes at the end of this statement, so the file is complete before it is read.
    std::ofstream(fs::path(folder_) / "quodex.de.strings") << "134\tWahr\n135\tFalsch\n129\t\n";
    VUDar400::SResManager::Initialize();
    // Fixes the default language, so that the results do not depend on the machine.
    qx::SetUserDefaultLocaleName("en_US");
    // The library's own collection (when its module code opened one) steps aside meanwhile.
    previous_ = DMError::GetResourceCollection();
    DMError::SetResourceCollection(nullptr);
  }
  // Puts the previous collection back and drops the reference held here before the manager
  // terminates. The module's resources are unregistered after that, when no collection of the
  // manager should need them.
  void TearDown() override {
    DMError::SetResourceCollection(previous_.get());
    previous_.Reset();
    VUDar400::SResManager::Terminate();
    UnregisterModuleResources(&g_testModule);
    qx::SetUserDefaultLocaleName(nullptr);
    // With an error code remove_all does not throw, so a cleanup problem cannot fail the test.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Kept out of SetUp so that a test can first look at the state without a collection.
  void Open() {
    VUDar400::SResCollectionPtr c =
        VUDar400::SResManager::GetCollection(u"quodex", std::u16string(folder_.begin(), folder_.end()), &g_testModule);
    ASSERT_TRUE(c);
    DMError::SetResourceCollection(c.get());
  }
  static std::u16string Load(LCID locale, UINT id) {
    BSTR out = reinterpret_cast<BSTR>(1);  // must be set to NULL first
    // The text handed out belongs to the caller, which is why it is copied and then freed below.
    DMError::LoadResString(locale, id, &out);
    const std::u16string t = Text(out);
    SysFreeString(out);
    return t;
  }

  std::string table_;
  std::string folder_;
  VUDar400::SResCollectionPtr previous_;
};

TEST_F(LoadResStringTest, PresentAndMissingIds) {
  EXPECT_EQ(u"<NULL>", Load(1033, 101));  // no collection open
  Open();
  // German (1031) shows three outcomes: 134 is in the file and gives "Wahr"; 101 is not and falls
  // back to "Others"; 129 is there but empty, which counts as found, so the answer is NULL and not
  // the English "%1". British English (2057) gets the same texts as 1033.
  struct Case {
    LCID locale;
    UINT id;
    std::u16string text;
  } cases[] = {
      {0, 101, u"Others"},          {1033, 134, u"True"},     {2057, 135, u"False"},
      {1033, 174, u"GroupName ( %1)"}, {1033, 150, u"PthPercentile (%N, ...)"},
      {1031, 134, u"Wahr"},         {1031, 101, u"Others"},   // German file, then the English texts
      {1031, 129, u"<NULL>"},       {1033, 129, u"%1"},       // an empty German text gives NULL
      {1033, 100, u"<NULL>"},       {1033, 103, u"<NULL>"},   {1031, 117, u"<NULL>"},
      {1033, 9999, u"<NULL>"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.id << " in " << k.locale);
    EXPECT_EQ(k.text, Load(k.locale, k.id));
  }
  // Locale 0 follows the thread's locale.
  ULONG cookie = 0;
  // While the cookie is open this thread is German, so locale 0 gives "Falsch"; closing it returns
  // to the en_US default set in SetUp.
  VUDar400::SResManager::ThreadInitialize(1031, &cookie);
  EXPECT_EQ(u"Falsch", Load(0, 135));
  VUDar400::SResManager::ThreadUninitialize(cookie);
  EXPECT_EQ(u"False", Load(0, 135));

  // Without a collection the id that was found a moment ago gives NULL again, so nothing is
  // remembered from earlier loads.
  DMError::SetResourceCollection(nullptr);
  EXPECT_EQ(u"<NULL>", Load(1033, 101));
}

}  // namespace
