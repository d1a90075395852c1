#include <gtest/gtest.h>
#include <QApplication>

#include "platform/files.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  // As the program's main(): the shut-down signals blocked before any thread exists, taken only
  // by the signals' own thread; the tests send them to the process (kill), never to a thread.
  plat::BlockShutdownSignals();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The skin pictures lie beside the built program.
  plat::SetProgramFolder(TRELVIX_TEST_BIN_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
