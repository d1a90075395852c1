/*
 * Opens the login window's tool dialogs. The folder picker and the program copy pass straight to
 * their dialogs. The firmware upgrade runs whatever callable SetFirmwareUpgradeRunner last stored,
 * and the mutex keeps that stored callable consistent between the two.
 */
#include "config/LoginToolDialogs.h"

#include <mutex>

#include "config/CopyProgramDlg.h"
#include "config/FileDialogs.h"
#include "platform/messages.h"

namespace {
std::mutex g_runnerMutex;
std::function<int()> g_firmwareRunner;
}  // namespace

int CLoginToolDialogs::RunFolderPicker(QWidget* parent, const std::string& startFolder,
                                       std::string& chosen) {
  return PickFolder(parent, startFolder, chosen);
}

int CLoginToolDialogs::RunCopyProgram(QWidget* parent, const std::string& source,
                                      const std::string& destination) {
  CCopyProgramDlg dialog(parent, source, destination);
  return dialog.DoModal();
}

int CLoginToolDialogs::RunUpgradeFirmware() {
  std::function<int()> runner;
  {
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    // The runner is copied under the lock and called after the lock is released. A long upgrade
    // then never blocks registration, and a runner that calls SetFirmwareUpgradeRunner itself does
    // not deadlock on this non-recursive mutex.
    runner = g_firmwareRunner;
  }
  if (!runner) {
    plat::MessageBox(0, "The firmware upgrade is not available in this version.");
    // With no runner registered, the user gets the message and the result is 0.
    return 0;
  }
  return runner();
}

void CLoginToolDialogs::SetFirmwareUpgradeRunner(std::function<int()> runner) {
  std::lock_guard<std::mutex> lock(g_runnerMutex);
  g_firmwareRunner = std::move(runner);
}
