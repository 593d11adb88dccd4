// Assertions report and continue; the trace is silent unless its setting turns it on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "support/sassert.h"
#include "support/sresstring.h"
#include "support/strace.h"

using VUDar400::SAssertCapture;

namespace {

// The returned value shows that control went past the assertion: -2 fails the check and still
// gives -4. The tests compare the condition's text, "n > 0", so rewording it here means changing
// the expected strings too.
int CheckPositive(int n) {
  S_ASSERT(n > 0);
  return n * 2;  // runs whatever the assertion said
}

TEST(SAssertTest, ReportsSourceLineAndExpressionAndContinues) {
  SAssertCapture capture;
  // The counter may already hold failures from other tests, so only the difference to this
  // starting value is checked.
  const unsigned long before = VUDar400::SAssertCount();
  EXPECT_EQ(-4, CheckPositive(-2));
  EXPECT_EQ(6, CheckPositive(3));
  // The expected number is taken as the line directly below, so the assertion has to stay right
  // after this statement.
  const int line = __LINE__ + 1;
  S_ASSERT_EXPR(1 + 1 == 3, "sum == 3");
  const auto records = capture.Records();
  // Two records, because CheckPositive(3) meets its condition and leaves none. The fatal form
  // stops the test before the indexing below could run past the end.
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("test_assert_trace.cpp", records[0].sourceFile);
  EXPECT_EQ("n > 0", records[0].expression);
  EXPECT_GT(records[0].line, 0);
  // S_ASSERT_EXPR reports the text it is handed, not the source of the condition 1 + 1 == 3.
  EXPECT_EQ("sum == 3", records[1].expression);
  EXPECT_EQ(line, records[1].line);
  EXPECT_TRUE(capture.Saw("n > 0"));
  EXPECT_FALSE(capture.Saw("n < 0"));
  EXPECT_EQ(before + 2, VUDar400::SAssertCount());
}

TEST(SAssertTest, CapturesNestAndSeeOtherThreads) {
  SAssertCapture outer;
  {
    SAssertCapture inner;
    // The join makes sure the other thread's assertion has been reported before the count is read.
    std::thread([] { CheckPositive(0); }).join();
    EXPECT_EQ(1u, inner.Count());
  }
  EXPECT_EQ(1u, outer.Count());  // the inner capture passed it on
  CheckPositive(-1);
  EXPECT_EQ(2u, outer.Count());
  outer.Clear();
  EXPECT_EQ(0u, outer.Count());
}

// Collects what the trace lets through.
struct TraceCollector {
  // Installs this object as the sink's context and keeps the former pair. The members' null
  // initialisers run before this body, so they do not wipe what is stored here.
  TraceCollector() { previous = VUDar400::SetTraceSink(&TraceCollector::Sink, this, &previousContext); }
  // The sink holds a pointer to this object, so it must be replaced before the object is gone.
  // Configuring without an argument then goes back to the environment's setting, so a level chosen
  // by one test does not reach the next.
  ~TraceCollector() {
    VUDar400::SetTraceSink(previous, previousContext);
    VUDar400::STraceConfigure();
  }
  static void Sink(void* context, int level, const char* file, int line, const char* message) {
    auto* self = static_cast<TraceCollector*>(context);
    // The line number is reduced to 1 or 0, present or not, so expected texts such as "1
    // test_assert_trace.cpp:1 error" survive edits that move lines.
    self->messages.push_back(std::to_string(level) + " " + file + ":" + std::to_string(line > 0) + " " + message);
  }
  std::vector<std::string> messages;
  VUDar400::STraceSink previous = nullptr;
  void* previousContext = nullptr;
};

TEST(STraceTest, SilentUnlessTurnedOn) {
  TraceCollector collector;
  VUDar400::STraceConfigure("");
  S_TRACE(VUDar400::STRACE_ERROR, "not shown");
  EXPECT_TRUE(collector.messages.empty());
  EXPECT_TRUE(VUDar400::g_traceIsOff.load());

  // Level 2 lets errors (1) and warnings (2) through and holds back the information message.
  VUDar400::STraceConfigure("2");
  S_TRACE(VUDar400::STRACE_ERROR, "error");
  S_TRACE(VUDar400::STRACE_WARNING, u"warning \u00fc\n");
  S_TRACE(VUDar400::STRACE_INFO, "info");
  ASSERT_EQ(2u, collector.messages.size());
  EXPECT_EQ("1 test_assert_trace.cpp:1 error", collector.messages[0]);
  EXPECT_EQ("2 test_assert_trace.cpp:1 warning \xC3\xBC", collector.messages[1]);

  VUDar400::STraceConfigure("on");
  S_TRACE(VUDar400::STRACE_DETAIL, "detail");
  EXPECT_EQ(3u, collector.messages.size());
  for (const char* off : {"0", "off", "OFF"}) {
    VUDar400::STraceConfigure(off);
    EXPECT_EQ(0, VUDar400::STraceLevelNow()) << off;
  }
}

TEST(STraceTest, EnvironmentSettingAndAssertionsInTheTrace) {
  TraceCollector collector;
  const char* old = std::getenv("QUODEX_TRACE");
  // A later setenv may invalidate the pointer from getenv, so the text is copied. Afterwards the
  // pointer only tells whether the variable was set.
  const std::string saved = old != nullptr ? old : "";
  setenv("QUODEX_TRACE", "1", 1);
  VUDar400::STraceConfigure();
  EXPECT_EQ(1, VUDar400::STraceLevelNow());
  // No capture is needed for this: a failed assertion also goes to the trace, at level 1.
  CheckPositive(-5);
  ASSERT_EQ(1u, collector.messages.size());
  EXPECT_EQ("1 test_assert_trace.cpp:1 Assertion failed: n > 0", collector.messages[0]);

  unsetenv("QUODEX_TRACE");
  VUDar400::STraceConfigure();
  CheckPositive(-5);
  EXPECT_EQ(1u, collector.messages.size());
  // Restored before the collector is destroyed, because its destructor configures the trace from
  // the environment again.
  if (old != nullptr) setenv("QUODEX_TRACE", saved.c_str(), 1);
}

TEST(STraceTest, WritesToStandardErrorWhenOn) {
  VUDar400::STraceConfigure("3");
  testing::internal::CaptureStderr();
  S_TRACE(VUDar400::STRACE_INFO, "to stderr");
  // Fetching the text also ends the capture. Google Test allows one stderr capture at a time, so
  // this must come before the second one starts.
  const std::string on = testing::internal::GetCapturedStderr();
  VUDar400::STraceConfigure("0");
  testing::internal::CaptureStderr();
  S_TRACE(VUDar400::STRACE_ERROR, "hidden");
  const std::string off = testing::internal::GetCapturedStderr();
  VUDar400::STraceConfigure();
  EXPECT_NE(std::string::npos, on.find("test_assert_trace.cpp"));
  // The message was passed without a line break, so the writer has to add it.
  EXPECT_NE(std::string::npos, on.find("to stderr\n"));
  EXPECT_EQ("", off);
}

// Pieces given with << are numbered from 1, and a doubled marker stands for one. Whatever names no
// given piece stays as written: %3, %0, a lone %, and also %10, which is not taken as %1 followed
// by a 0.
TEST(SResStringTest, NumberedPlaceholders) {
  struct Case {
    std::u16string pattern;
    std::u16string text;
  } cases[] = {
      {u"%1 - %2", u"first - second"}, {u"%2%1", u"secondfirst"}, {u"100%% %1", u"100% first"},
      {u"%3 %0 %", u"%3 %0 %"},         {u"%x", u"%x"},            {u"%10", u"%10"},
      {u"", u""},
  };
  for (const Case& k : cases) {
    VUDar400::SResString s(k.pattern, u'%');
    s << u"first" << std::u16string_view(u"second");
    EXPECT_EQ(k.text, s.ToString());
  }
  VUDar400::SResString hash(u"#1 and %1", u'#');
  // A null pointer still counts as a piece, an empty one, so #1 disappears instead of staying in
  // the text. With # as the marker, %1 is ordinary text.
  hash << static_cast<const char16_t*>(nullptr);
  EXPECT_EQ(u" and %1", hash.ToString());
}

}  // namespace
