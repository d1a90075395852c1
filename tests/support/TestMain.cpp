// The tests' main: GoogleTest's, telling the skipped cases (TestSkips.h). An executable with a
// main of its own (one that makes the application object first) calls RunTestsTellingSkips.
#include <gtest/gtest.h>

#include "tests/support/TestSkips.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RunTestsTellingSkips();
}
