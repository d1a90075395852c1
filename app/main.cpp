// The program: the Qt application, the message boxes on the GUI thread, and the real
// windows plugged into the start-up.
#include <QApplication>
#include <QFileDialog>
#include <QScreen>

#include "app/TrelvixApp.h"
#include "config/DownloadFilePage.h"
#include "config/FileDialogs.h"
#include "config/LoginToolDialogs.h"
#include "config/MySystemDialog.h"
#include "config/PlaybackSearchDlg.h"
#include "config/UpgradeFWDlg.h"
#include "config/WriteCDSettingDlg.h"
#include "connect/LoginDialog.h"
#include "engine/AppRecord.h"
#include "engine/ExitShutdown.h"
#include "mainwnd/TrelvixDlg.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "ui/SignalShutdown.h"
#include "ui/Window.h"

namespace {

class QtWindowFactory : public IWindowFactory {
 public:
  int RunLoginDialog(const LoginDialogFields& fields) override {
    LoginDialog login;
    login.SetStoredFields(fields.strHostText, fields.strUserText, fields.strPortText,
                          fields.strBitRateText);
    return login.DoModal();
  }

  int RunMainDialog() override { return RunTrelvixMainDialog(); }

  int GetDisplayDpiX() override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP interrupt no thread: blocked here, before any thread exists, so
  // every thread inherits the block; the signals' own thread (ui::SignalShutdown below) takes
  // them.
  plat::BlockShutdownSignals();
  QApplication application(argc, argv);
  // The toolkit ends the program with exit() when the display goes away: before anything else of
  // that end (the toolkit's own teardown among it) the handler stops the windows' threads, then
  // closes the recordings, stops the engine's threads and saves the settings. Installed on this,
  // the GUI thread, where the toolkit calls exit().
  InstallExitShutdown();
  ui::InstallMessageBoxHandler();
  // SIGTERM, SIGINT and SIGHUP, taken on their own thread, close the windows as the operator
  // would (the main window's close saves the settings and closes the recordings); a repeated
  // SIGTERM or SIGINT ends at once after the last words, a later SIGHUP is ignored. The first
  // one, and the display's loss (watched on a thread of its own under the xcb platform), begin
  // the end at once: the settings saved and the requests cut, whatever the GUI thread waits for.
  ui::SignalShutdown signalShutdown;
  QtWindowFactory windows;
  theApp.SetWindowFactory(&windows);
  SystemSheetFactory sheets;
  SetSystemSheetFactory(&sheets);
  // The recorder's playback search, opened from the main window's panel.
  ModalToolDialogs modalTools;
  SetModalToolDialogs(&modalTools);
  // The network backup's download folder: the folder picker.
  SetBackupFolderPicker([](QWidget* parent, std::string& folder) {
    std::string chosen;
    if (PickFolder(parent, folder, chosen) != 1) return false;
    folder = chosen;
    return true;
  });
  // The login window's folder picker, program copy and firmware upgrade.
  CLoginToolDialogs::SetFirmwareUpgradeRunner([] { return RunUpgradeFirmwareDialog(); });
  CLoginToolDialogs loginTools;
  SetLoginToolDialogs(&loginTools);
  DiscImageFileDialog imageFiles;
  SetDiscImageFileChooser(&imageFiles);
  const int result = theApp.Run();
  SetDiscImageFileChooser(nullptr);
  // A thread of ours that a bounded stop gave up on ends the process here, before the toolkit's
  // objects and exit handlers go. The display lost makes the status 1, also when a signal that
  // came right after the loss closed the windows.
  return StartTheEnd(EndStart::ProcessExit, result).status;
}
