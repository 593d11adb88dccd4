// Tracing of the support library. Silent unless the environment variable QUODEX_TRACE turns it
// on: unset, empty, "0" or "off" keep it off; a number from 1 to 4 lets through the messages up
// to that level (1 errors, 2 warnings, 3 information, 4 details); any other text lets through
// everything. Messages go to the standard error stream, one line each, or to a sink a program
// installs.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "com/types.h"

namespace VUDar400 {

enum STraceLevel : int {
  STRACE_ERROR = 1,
  STRACE_WARNING = 2,
  STRACE_INFO = 3,
  STRACE_DETAIL = 4,
};

// True once the settings say that nothing is traced; the fast test of ShouldTrace. Before the
// settings are read it is false and the slow path decides.
extern QX_PLATFORM_API std::atomic<bool> g_traceIsOff;

// Whether a message of this level from this place is traced.
QX_PLATFORM_API bool ShouldTrace_slowpath(int level, const char* sourceFile, int line);

inline bool ShouldTrace(int level, const char* sourceFile, int line) {
  return !g_traceIsOff.load(std::memory_order_relaxed) && ShouldTrace_slowpath(level, sourceFile, line);
}

// Reads the settings again: from the given setting text (the form of QUODEX_TRACE), or from the
// environment when it is NULL.
QX_PLATFORM_API void STraceConfigure(const char* setting = nullptr);

// The highest level traced now (0: tracing is off).
QX_PLATFORM_API int STraceLevelNow();

// A sink receives every traced message (UTF-8, without the line break) instead of the standard
// error stream. NULL restores the standard error stream. Returns the previous sink.
using STraceSink = void (*)(void* context, int level, const char* sourceFile, int line, const char* message);
QX_PLATFORM_API STraceSink SetTraceSink(STraceSink sink, void* context, void** previousContext = nullptr);

// One trace message from a place in the code: STraceObj(level, file, line)(text).
class QX_PLATFORM_API STraceObj {
 public:
  STraceObj(int level, const char* sourceFile, int line) : m_level(level), m_file(sourceFile), m_line(line) {}
  void operator()(const char16_t* text) const;
  void operator()(const char* text) const;
  void operator()(std::u16string_view text) const;

 private:
  int m_level;
  const char* m_file;
  int m_line;
};

}  // namespace VUDar400

// Traces a text (narrow UTF-8 or UTF-16) when the settings let this level through.
#define S_TRACE(level, text)                                                              \
  do {                                                                                    \
    if (::VUDar400::ShouldTrace((level), __FILE_NAME__, __LINE__))                        \
      ::VUDar400::STraceObj((level), __FILE_NAME__, __LINE__)(text);                      \
  } while (0)
