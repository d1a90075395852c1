/*
 * Chooses Qt's offscreen platform before the QApplication exists, then runs the tests, naming
 * skipped ones.
 */
#include <gtest/gtest.h>
#include <QApplication>

#include "tests/support/TestSkips.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RunTestsTellingSkips();
}
