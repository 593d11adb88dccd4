// Assertions of the support library: a failed assertion is reported (source name, line and the
// text of the expression) to the trace and to an optional handler, and execution continues.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "com/types.h"

namespace VUDar400 {

// True when assertions are checked at all (always, in this library).
QX_PLATFORM_API bool ShouldAssert();

// Reports a failed assertion. Never stops the program and never throws.
QX_PLATFORM_API void SAssert(const char* sourceFile, int line, const char* expression);

// Number of assertions reported in this process so far.
QX_PLATFORM_API unsigned long SAssertCount();

// A handler that sees every reported assertion (in addition to the trace). Handlers are called
// on the reporting thread, under a lock of the assertion facility; a handler must not assert.
using SAssertHandler = void (*)(void* context, const char* sourceFile, int line, const char* expression);
// Installs a handler (NULL removes it) and returns the previous one with its context.
QX_PLATFORM_API SAssertHandler SetAssertHandler(SAssertHandler handler, void* context, void** previousContext = nullptr);

// Collects the assertions reported while it lives (for tests); nests, restoring the handler
// that was installed before it.
class SAssertCapture {
 public:
  struct Record {
    std::string sourceFile;
    int line;
    std::string expression;
  };

  SAssertCapture() { m_previous = SetAssertHandler(&SAssertCapture::OnAssert, this, &m_previousContext); }
  ~SAssertCapture() { SetAssertHandler(m_previous, m_previousContext); }
  SAssertCapture(const SAssertCapture&) = delete;
  SAssertCapture& operator=(const SAssertCapture&) = delete;

  std::vector<Record> Records() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records.size();
  }
  // True when an assertion with this expression text was reported.
  bool Saw(const std::string& expression) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Record& r : m_records)
      if (r.expression == expression) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.clear();
  }

 private:
  static void OnAssert(void* context, const char* sourceFile, int line, const char* expression) {
    auto* self = static_cast<SAssertCapture*>(context);
    {
      std::lock_guard<std::mutex> lock(self->m_lock);
      self->m_records.push_back(Record{sourceFile ? sourceFile : "", line, expression ? expression : ""});
    }
    if (self->m_previous != nullptr) self->m_previous(self->m_previousContext, sourceFile, line, expression);
  }

  mutable std::mutex m_lock;
  std::vector<Record> m_records;
  SAssertHandler m_previous = nullptr;
  void* m_previousContext = nullptr;
};

}  // namespace VUDar400

// The name of the current source file without its folder.
#define S_SOURCE_NAME __FILE_NAME__

// Checks an expression; a false one is reported with this source file's name, the line and the
// expression's text. Evaluates the expression once; never stops.
#define S_ASSERT(expr)                                                      \
  do {                                                                      \
    if (!(expr) && ::VUDar400::ShouldAssert())                              \
      ::VUDar400::SAssert(S_SOURCE_NAME, __LINE__, #expr);                  \
  } while (0)

// Checks a condition and reports it, when false, under the given expression text (for checks
// whose text names something the code spells differently).
#define S_ASSERT_EXPR(cond, text)                                           \
  do {                                                                      \
    if (!(cond) && ::VUDar400::ShouldAssert())                              \
      ::VUDar400::SAssert(S_SOURCE_NAME, __LINE__, text);                   \
  } while (0)
