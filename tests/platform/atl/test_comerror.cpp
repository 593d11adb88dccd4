// _com_error: the code, the counted error object and the system message.
#include <gtest/gtest.h>

#include <string>

#include "atl_test_util.h"

namespace {

// A new error object with the description, as IErrorInfo (one reference).
IErrorInfo* MakeErrorInfo(LPCOLESTR description) {
  CComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(u"unit"));
  IErrorInfo* info = nullptr;
  // QueryInterface adds the reference the caller receives. When `create` goes out of scope it
  // drops its own, so the object leaves here with just that one.
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  return info;
}

// Release returns the count after its decrement, so the pair leaves the count unchanged and
// reports it as it was before the call. The number means something only while no other thread
// holds the object.
ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST(ComErrorTest, TakesOverOrAddsTheReference) {
  IErrorInfo* info = MakeErrorInfo(u"broken");
  const ULONG base = RefCount(info);
  // This extra reference is the one `owning` consumes, since the two-argument constructor adds
  // none. The count goes base + 1 here, stays there for `owning`, rises to base + 2 for `counted`,
  // and falls back to base when both are destroyed.
  info->AddRef();
  {
    _com_error owning(E_FAIL, info);  // takes the added reference over
    EXPECT_EQ(RefCount(info), base + 1);
    _com_error counted(E_FAIL, info, true);
    EXPECT_EQ(RefCount(info), base + 2);
  }
  EXPECT_EQ(RefCount(info), base);
  info->Release();
}

TEST(ComErrorTest, CopiesShareTheErrorObjectCounted) {
  IErrorInfo* info = MakeErrorInfo(u"broken");
  const ULONG base = RefCount(info);
  {
    _com_error a(E_INVALIDARG, info, true);
    _com_error b(a);
    EXPECT_EQ(RefCount(info), base + 2);
    _com_error c(S_OK);
    c = b;
    EXPECT_EQ(RefCount(info), base + 3);
    EXPECT_EQ(c.Error(), E_INVALIDARG);
    // Self-assignment must neither drop the shared reference nor add a second one, so the count
    // stays at base + 3.
    c = c;
    EXPECT_EQ(RefCount(info), base + 3);
    // The count does not rise, so the reference passes from `c` to `moved`. The three holders are
    // now `a`, `b` and `moved`.
    _com_error moved(std::move(c));
    EXPECT_EQ(RefCount(info), base + 3);
    EXPECT_EQ(moved.Error(), E_INVALIDARG);

    IErrorInfo* got = moved.ErrorInfo();  // with a reference added
    EXPECT_EQ(got, info);
    EXPECT_EQ(RefCount(info), base + 4);
    // The reference from ErrorInfo belongs to the caller. Without this Release the count after the
    // block would be base + 1.
    got->Release();
    EXPECT_TRUE(moved.Description() == u"broken");
    EXPECT_TRUE(moved.Source() == u"unit");
  }
  EXPECT_EQ(RefCount(info), base);
  info->Release();
}

TEST(ComErrorTest, WithoutErrorObject) {
  _com_error e(E_POINTER);
  EXPECT_EQ(e.ErrorInfo(), nullptr);
  EXPECT_EQ(e.Description().m_str, nullptr);
  try {
    _com_issue_error(E_ACCESSDENIED);
    FAIL() << "no throw";
  } catch (const _com_error& caught) {
    EXPECT_EQ(caught.Error(), E_ACCESSDENIED);
  }
}

// The system's own text for a code, as FormatMessageW gives it (empty if none).
std::u16string SystemText(HRESULT hr) {
  LPWSTR buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
  // hence the cast, and the system's allocation has to go back through LocalFree. The returned
  // length leaves out the terminating null.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0x0400, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::u16string text = n != 0 && buffer != nullptr ? std::u16string(buffer, n) : std::u16string();
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

TEST(ComErrorTest, ErrorMessageIsTheSystemTextWithoutItsLineBreak) {
  std::u16string system = SystemText(E_OUTOFMEMORY);
  // These must be ASSERTs: on a text shorter than two characters the subtraction below would wrap
  // around.
  ASSERT_GE(system.size(), 2u);
  ASSERT_EQ(system.substr(system.size() - 2), u"\r\n");
  system.resize(system.size() - 2);
  _com_error e(E_OUTOFMEMORY);
  EXPECT_EQ(std::u16string(e.ErrorMessage()), system);
  EXPECT_EQ(e.ErrorMessage(), e.ErrorMessage());  // made once and kept
  _com_error copy(e);
  EXPECT_EQ(std::u16string(copy.ErrorMessage()), system);
}

TEST(ComErrorTest, ErrorMessageForCodesWithoutSystemText) {
  // The dispatch number is the low word less 0x0200, so 0xFFFF gives 65535 - 512 = 65023. The
  // other codes are printed in upper-case hex without leading zeros, so 0x00001ABC gives 0x1ABC.
  struct Case {
    HRESULT hr;
    const char16_t* text;
  } cases[] = {
      {static_cast<HRESULT>(0x80040200UL), u"IDispatch error #0"},
      {static_cast<HRESULT>(0x80040203UL), u"IDispatch error #3"},
      {static_cast<HRESULT>(0x8004FFFFUL), u"IDispatch error #65023"},
      {static_cast<HRESULT>(0x8FFF1234UL), u"Unknown error 0x8FFF1234"},
      {static_cast<HRESULT>(0x00001ABCUL), u"Unknown error 0x1ABC"},
  };
  for (const Case& c : cases) {
    // The fallback texts are used only for codes the system does not know, so a code with a system
    // text would make the case meaningless.
    ASSERT_TRUE(SystemText(c.hr).empty()) << std::hex << c.hr;
    _com_error e(c.hr);
    EXPECT_EQ(std::u16string(e.ErrorMessage()), c.text) << std::hex << c.hr;
  }
}

}  // namespace
