// Cases the skip report's check (CheckSkipReport.cmake) runs through CTest: TRELVIX_PROBE makes
// them skip ("skip") or skip and fail ("skipfail"); left unset they pass, as in every other run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Probe() {
  const char* probe = std::getenv("TRELVIX_PROBE");
  return probe ? probe : "";
}

TEST(SkipProbe, Passes) { SUCCEED(); }

TEST(SkipProbe, SkipsWhenAsked) {
  if (Probe() == "skip" || Probe() == "skipfail") GTEST_SKIP() << "asked to skip";
}

TEST(SkipProbe, FailsWhenAsked) {
  if (Probe() == "skipfail") ADD_FAILURE() << "asked to fail";
}

}  // namespace
