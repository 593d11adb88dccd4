// Assertions: reported to the trace and to the installed handler; execution always continues.
#include "support/sassert.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "support/strace.h"

namespace VUDar400 {

namespace {

struct AssertState {
  std::mutex lock;
  SAssertHandler handler = nullptr;
  void* context = nullptr;
};

AssertState& State() {
  static AssertState* state = new AssertState;  // never destroyed: assertions may run during exit
  return *state;
}

std::atomic<unsigned long> g_assertCount{0};

}  // namespace

bool ShouldAssert() { return true; }

void SAssert(const char* sourceFile, int line, const char* expression) {
  g_assertCount.fetch_add(1, std::memory_order_relaxed);
  const char* file = sourceFile != nullptr ? sourceFile : "";
  const char* expr = expression != nullptr ? expression : "";
  if (ShouldTrace(STRACE_ERROR, file, line)) {
    char message[512];
    std::snprintf(message, sizeof message, "Assertion failed: %s", expr);
    STraceObj(STRACE_ERROR, file, line)(message);
  }
  AssertState& st = State();
  std::lock_guard<std::mutex> lock(st.lock);
  if (st.handler != nullptr) st.handler(st.context, file, line, expr);
}

unsigned long SAssertCount() { return g_assertCount.load(std::memory_order_relaxed); }

SAssertHandler SetAssertHandler(SAssertHandler handler, void* context, void** previousContext) {
  AssertState& st = State();
  std::lock_guard<std::mutex> lock(st.lock);
  SAssertHandler previous = st.handler;
  if (previousContext != nullptr) *previousContext = st.context;
  st.handler = handler;
  st.context = context;
  return previous;
}

}  // namespace VUDar400
