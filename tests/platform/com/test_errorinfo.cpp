/*
 * These tests pin down the per-thread error object of COM: an object is filled through
 * ICreateErrorInfo, read back through IErrorInfo, and passed along by SetErrorInfo and
 * GetErrorInfo. The stored object is state shared between calls on a thread, so a test that sets
 * one also takes it back or clears it before it ends. A successful get moves the reference to the
 * caller and leaves the slot empty, which is why a second get reports S_FALSE.
 */
#include <gtest/gtest.h>

#include <thread>

#include "com/com.h"

namespace {

// The caller owns the returned reference. Releasing create does not destroy the object, because
// info holds its own reference to it.
IErrorInfo* MakeError(const char16_t* description) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  return info;
}

// Borrows info without releasing it. The BSTR belongs to the caller of GetDescription, so it is
// copied before being freed; SysFreeString accepts null.
std::u16string DescriptionOf(IErrorInfo* info) {
  BSTR d = nullptr;
  info->GetDescription(&d);
  std::u16string s = d ? d : u"(null)";
  SysFreeString(d);
  return s;
}

TEST(ErrorInfo, ObjectKeepsWhatWasSet) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  const GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  create->SetGUID(g);
  create->SetSource(const_cast<LPOLESTR>(u"quodex.so"));
  create->SetDescription(const_cast<LPOLESTR>(u"It failed"));
  create->SetHelpContext(42);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);

  // One object: both interfaces give the same IUnknown.
  IUnknown *u1 = nullptr, *u2 = nullptr;
  create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
  info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
  EXPECT_EQ(u1, u2);
  u1->Release();
  u2->Release();

  GUID got;
  info->GetGUID(&got);
  EXPECT_TRUE(IsEqualGUID(got, g));
  BSTR s = nullptr;
  info->GetSource(&s);
  EXPECT_EQ(std::u16string(s), u"quodex.so");
  SysFreeString(s);
  EXPECT_EQ(DescriptionOf(info), u"It failed");
  // Starts non-null so that the null check proves GetHelpFile wrote the output.
  BSTR help = reinterpret_cast<BSTR>(1);
  info->GetHelpFile(&help);
  EXPECT_EQ(help, nullptr);  // never set
  DWORD ctx = 0;
  info->GetHelpContext(&ctx);
  EXPECT_EQ(ctx, 42u);
  create->Release();
  info->Release();
}

TEST(ErrorInfo, GetHandsOverAndClears) {
  IErrorInfo* info = MakeError(u"first");
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  info->Release();  // the thread holds its own reference

  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(DescriptionOf(got), u"first");
  got->Release();

  // A non-null start again: GetErrorInfo must write null even when it returns S_FALSE.
  IErrorInfo* again = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_EQ(again, nullptr);

  // Setting NULL clears what was set.
  info = MakeError(u"second");
  SetErrorInfo(0, info);
  info->Release();
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
}

TEST(ErrorInfo, EachThreadHasItsOwn) {
  IErrorInfo* mine = MakeError(u"main thread");
  SetErrorInfo(0, mine);
  mine->Release();

  std::u16string seenByOther;
  HRESULT otherFirst = E_FAIL;
  std::thread other([&] {
    IErrorInfo* got = nullptr;
    otherFirst = GetErrorInfo(0, &got);  // nothing: the main thread's is not visible here
    IErrorInfo* its = MakeError(u"other thread");
    SetErrorInfo(0, its);
    its->Release();
    if (GetErrorInfo(0, &got) == S_OK) {
      seenByOther = DescriptionOf(got);
      got->Release();
    }
    // Left set when the thread ends: released with the thread.
    its = MakeError(u"left behind");
    SetErrorInfo(0, its);
    its->Release();
  });
  // The join must come before the captured results are read, and it also ensures the other
  // thread's sets and its exit have happened before the main thread's error is checked.
  other.join();
  EXPECT_EQ(otherFirst, S_FALSE);
  EXPECT_EQ(seenByOther, u"other thread");

  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  EXPECT_EQ(DescriptionOf(got), u"main thread");
  got->Release();
}

}  // namespace
