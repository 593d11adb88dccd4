// Tracing: settings from QUODEX_TRACE, output to the standard error stream or a sink.
#include "support/strace.h"

#include "support/swcharstring.h"

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

namespace VUDar400 {

// Starts false, so the first ShouldTrace takes the slow path, which reads the environment.
// ConfigureLocked then sets it to true if the level came out as 0, and later calls cost one atomic
// load. Relaxed order is enough because no other data is published through this flag; the level
// itself is read under the lock.
std::atomic<bool> g_traceIsOff{false};

namespace {

struct TraceState {
  std::mutex lock;
  bool configured = false;
  int level = 0;
  STraceSink sink = nullptr;
  void* sinkContext = nullptr;
};

TraceState& State() {
  static TraceState* state = new TraceState;  // never destroyed: tracing may run during exit
  return *state;
}

// Case does not matter: "OFF" gives 0 and "3" gives 3, while "7", "12" and "yes" all give
// STRACE_DETAIL. The cast to unsigned char is needed because tolower is undefined for negative
// char values.
int ParseSetting(const char* setting) {
  if (setting == nullptr || *setting == 0) return 0;
  std::string text(setting);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "0" || text == "off" || text == "no" || text == "false") return 0;
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') return text[0] - '0';
  return STRACE_DETAIL;
}

// Called with the lock held.
void ConfigureLocked(TraceState& st, const char* setting, bool fromEnvironment) {
  st.level = ParseSetting(fromEnvironment ? std::getenv("QUODEX_TRACE") : setting);
  st.configured = true;
  g_traceIsOff.store(st.level == 0, std::memory_order_relaxed);
}

// Takes the message by value so that it can cut line breaks off the end: "done\r\n" goes out as
// "done". The sink runs with the lock held and the mutex is not recursive, so a sink must not
// trace or call the functions here that take the lock.
void Emit(int level, const char* file, int line, std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  TraceState& st = State();
  std::lock_guard<std::mutex> lock(st.lock);
  if (st.sink != nullptr) {
    st.sink(st.sinkContext, level, file ? file : "", line, message.c_str());
    return;
  }
  std::fprintf(stderr, "quodex[%d] %s(%d): %s\n", level, file ? file : "?", line, message.c_str());
  std::fflush(stderr);
}

}  // namespace

bool ShouldTrace_slowpath(int level, const char* /*sourceFile*/, int /*line*/) {
  TraceState& st = State();
  std::lock_guard<std::mutex> lock(st.lock);
  if (!st.configured) ConfigureLocked(st, nullptr, true);
  // The first test matters for a level of 0 or less, which would otherwise pass while tracing is
  // off.
  return st.level > 0 && level <= st.level;
}

void STraceConfigure(const char* setting) {
  TraceState& st = State();
  std::lock_guard<std::mutex> lock(st.lock);
  ConfigureLocked(st, setting, setting == nullptr);
}

int STraceLevelNow() {
  TraceState& st = State();
  std::lock_guard<std::mutex> lock(st.lock);
  if (!st.configured) ConfigureLocked(st, nullptr, true);
  return st.level;
}

// Sink and context change under one lock, so a message never reaches a sink with the context of
// another.
STraceSink SetTraceSink(STraceSink sink, void* context, void** previousContext) {
  TraceState& st = State();
  std::lock_guard<std::mutex> lock(st.lock);
  STraceSink previous = st.sink;
  if (previousContext != nullptr) *previousContext = st.sinkContext;
  st.sink = sink;
  st.sinkContext = context;
  return previous;
}

void STraceObj::operator()(const char16_t* text) const {
  (*this)(text != nullptr ? std::u16string_view(text) : std::u16string_view());
}

void STraceObj::operator()(std::u16string_view text) const {
  try {
    Emit(m_level, m_file, m_line, SToUtf8(text));
  } catch (...) {
    // Tracing never disturbs the caller.
  }
}

void STraceObj::operator()(const char* text) const {
  try {
    Emit(m_level, m_file, m_line, text != nullptr ? std::string(text) : std::string());
  } catch (...) {
  }
}

}  // namespace VUDar400
