#include <gtest/gtest.h>
#include <QApplication>
#include <QSettings>

#include "platform/signals.h"
#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  // As the program's main(): the shut-down signals blocked before any thread exists, taken only
  // by the signals' own thread; the tests send them to the process (kill), never to a thread.
  plat::BlockShutdownSignals();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A file dialog keeps its state among the user's settings (QtProject.conf in the home's
  // configuration folder): the tests keep them in a folder of their own.
  const TempDir settings("qt-settings");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(settings.path()));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
