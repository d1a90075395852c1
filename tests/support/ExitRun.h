// Helpers for tests that end a process of their own the way the program ends: gtest's death
// tests, run in the thread-safe style (the child runs the test anew from its start), with the
// fake recorder kept serving until the program's own exit handlers have run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/ExitShutdown.h"
#include "platform/signals.h"
#include "tests/support/FakeRecorder.h"

namespace fake {

// While it lasts, death tests run in the thread-safe style; the style before comes back after.
class ThreadsafeDeathTests {
 public:
  ThreadsafeDeathTests() : style_(GTEST_FLAG_GET(death_test_style)) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, style_); }
  ThreadsafeDeathTests(const ThreadsafeDeathTests&) = delete;
  ThreadsafeDeathTests& operator=(const ThreadsafeDeathTests&) = delete;

 private:
  std::string style_;
};

// For its scope the program's end has begun, as the first shut-down signal begins it before the
// GUI thread reads the signal (the requests cut); then it is forgotten, also when an assertion
// left the test early, so the tests after it run as before.
class TheEndBegun {
 public:
  TheEndBegun() { plat::BeginTheEnd(plat::EndCause::Signal); }
  ~TheEndBegun() { plat::ForgetTheEnd(); }
  TheEndBegun(const TheEndBegun&) = delete;
  TheEndBegun& operator=(const TheEndBegun&) = delete;
};

// The fake recorder is no part of the program: in the dying process it stops only after the
// exit handlers registered before this call (the program's own end) have run, or, when the end
// ends the process at once (a thread of the program still runs), as the very last entry of the
// end's last step. One recorder a process.
inline void StopAfterTheProgramsEnd(FakeRecorder& recorder) {
  static FakeRecorder* stopped = nullptr;
  stopped = &recorder;
  static ExitStep last;  // armed first: the last step runs it after the program's entries
  last.Arm(EndStep::TellTheRecorder, "the test's fake recorder", 10000, [] { stopped->Stop(); });
  std::atexit([] { stopped->Stop(); });
}

}  // namespace fake
