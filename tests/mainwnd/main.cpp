#include <gtest/gtest.h>
#include <QApplication>

#include "platform/signals.h"

int main(int argc, char** argv) {
  // As the program's main(): the shut-down signals blocked before any thread exists, taken only
  // by the signals' own thread; the tests send them to the process (kill), never to a thread.
  plat::BlockShutdownSignals();
  // Windows offscreen, but in a test's child run on the display that test started.
  if (!qEnvironmentVariableIsSet("TRELVIX_TEST_ON_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
