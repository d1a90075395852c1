/*
 * Runs the GoogleTest cases, prints a line for each case that ran and skipped, with its reason on
 * one line, then picks main's exit code from the run's result and the skip count.
 */
#include "tests/support/TestSkips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The first skipped part's message on one line, with trailing spaces cut; "no reason given" when
// there is no such part or its message is empty.
std::string SkipReason(const testing::TestResult& result) {
  for (int p = 0; p < result.total_part_count(); ++p) {
    const testing::TestPartResult& part = result.GetTestPartResult(p);
    if (!part.skipped()) continue;
    std::string why = part.message();
    for (char& c : why)
      if (c == '\n' || c == '\r') c = ' ';
    while (!why.empty() && why.back() == ' ') why.pop_back();
    return why.empty() ? "no reason given" : why;
  }
  return "no reason given";
}

}  // namespace

int RunTestsTellingSkips() {
  const int rc = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  int skipped = 0;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!info.should_run() || !info.result()->Skipped()) continue;
      ++skipped;
      std::printf("trelvix-skipped: %s.%s: %s\n", suite.name(), info.name(),
                  SkipReason(*info.result()).c_str());
    }
  }
  std::fflush(stdout);
  const char* code = std::getenv("TRELVIX_SKIPPED_EXIT");
  // A failed run keeps rc; only a passing run with a skip and a positive number set answers that
  // number.
  if (rc == 0 && skipped > 0 && code && std::atoi(code) > 0) return std::atoi(code);
  return rc;
}
