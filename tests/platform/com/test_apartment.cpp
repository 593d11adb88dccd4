/*
 * Checks the per-thread bookkeeping of COM initialisation: the nesting count, the kind of
 * apartment, and what a thread without its own initialisation reports. Cases that change this
 * state run on short-lived threads, so nothing leaks into the test runner's thread. Each
 * successful initialisation, S_FALSE included, is paired with one CoUninitialize.
 */
#include <gtest/gtest.h>

#include <thread>

#include "com/com.h"

namespace {

// Each case runs on a fresh thread, so it starts without an apartment.
template <class F>
void OnNewThread(F f) {
  // Joining at once makes the call synchronous, so a nested thread finishes while its parent's
  // apartment still exists.
  std::thread t(f);
  t.join();
}

TEST(Apartment, RepeatsCountAndAChangeOfKindIsRefused) {
  OnNewThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    APTTYPE type;
    APTTYPEQUALIFIER q;
    ASSERT_EQ(CoGetApartmentType(&type, &q), S_OK);
    EXPECT_EQ(type, APTTYPE_STA);
    CoUninitialize();
    // Still initialised once: the refused call did not count.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // The count went 1, 2, then 1 after the first CoUninitialize and 2 again; these two calls
    // bring it to 0.
    CoUninitialize();
    CoUninitialize();
    // Fully uninitialised: any kind may start again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoGetApartmentType(&type, &q), S_OK);
    EXPECT_EQ(type, APTTYPE_MTA);
    EXPECT_EQ(q, APTTYPEQUALIFIER_NONE);
    CoUninitialize();
  });
}

TEST(Apartment, CoInitializeIsSingleThreadedAndThreadsAreIndependent) {
  OnNewThread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    OnNewThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); CoUninitialize(); });
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
  });
  // The reserved argument must be null. The call fails, so there is nothing to undo on this
  // thread.
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
}

TEST(Apartment, UninitialisedThreadBelongsToTheImplicitMultithreadedApartment) {
  OnNewThread([] {
    APTTYPE type;
    APTTYPEQUALIFIER q;
    EXPECT_EQ(CoGetApartmentType(&type, &q), CO_E_NOTINITIALIZED);
    CoUninitialize();  // harmless without initialisation
  });
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The outer thread holds the multithreaded apartment throughout, and that is what the
    // uninitialised inner thread is counted into.
    OnNewThread([] {
      APTTYPE type;
      APTTYPEQUALIFIER q;
      ASSERT_EQ(CoGetApartmentType(&type, &q), S_OK);
      EXPECT_EQ(type, APTTYPE_MTA);
      EXPECT_EQ(q, APTTYPEQUALIFIER_IMPLICIT_MTA);
    });
    CoUninitialize();
  });
}

}  // namespace
