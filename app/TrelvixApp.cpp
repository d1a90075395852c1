#include "app/TrelvixApp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include "core/StartupChecks.h"
#include "core/TemporaryPlaces.h"
#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "engine/ExitShutdown.h"
#include "engine/Resources.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/signals.h"
#include "scaling/Resize.h"
#include "session/CtrlFile.h"

using namespace plat;

CTrelvixApp theApp;

namespace {

// Every window's pictures and buttons come from the skin's folder; without it (missing, not a
// folder, not to be searched) the windows open bare. Told once at the start, naming the folder,
// and the program goes on.
void TellASkinFolderThatCannotBeUsed() {
  const std::string folder = MapPath("BMP");
  struct stat st {};
  int error = 0;
  if (::stat(folder.c_str(), &st) != 0)
    error = errno;
  else if (!S_ISDIR(st.st_mode))
    error = ENOTDIR;
  else if (::access(folder.c_str(), X_OK) != 0)
    error = errno;
  if (error == 0) return;
  MessageBox(0, "The windows' pictures and buttons cannot be shown.\n" +
                    ReadFailureText(folder, error) + ".");
}

}  // namespace

CTrelvixApp::CTrelvixApp(IWindowFactory* windows) : m_pWindows(windows) {}

CTrelvixApp::~CTrelvixApp() = default;

int CTrelvixApp::InitLocalIPAddress() {
  g_strLocalIP.Set(GetLocalIPv4());
  return 1;
}

int CTrelvixApp::InitKernelObject() {
  if (!g_lpApp) {
    AppRecord* app = new AppRecord();
    g_lpApp = app;
  }
  g_lpApp->ApplyStartValues();
  g_lpApp->C_MMTimer.SetResolution();
  const int loaded = LoadCtrlFile();
  LinkCtrlFileDevices();  // also after a failed load: every type is left unlinked
  return loaded;
}

int CTrelvixApp::GetDisplayDpi() {
  AppRecord* app = g_lpApp;
  int dpi = m_pWindows ? m_pWindows->GetDisplayDpiX() : 96;
  if (dpi <= 0) dpi = 96;
  app->w_LogPixelsX.store(static_cast<WORD>(dpi));
  app->fl_DpiScale.store(static_cast<float>(dpi) / 96.0f);
  return 1;
}

BOOL CTrelvixApp::InitInstance() {
  // A write past the process's file-size limit fails as on a full disk and never ends the
  // program. A signal's disposition is the whole process's, whichever thread sets it, and no
  // file is written before this point.
  IgnoreTheFileSizeSignal();
  // Sockets need no initialisation here, nor does the control look of the windows.
  SetRegistryKey(kRegistryKeyName);
  InitLocalIPAddress();

  if (!InitKernelObject()) return FALSE_;
  AppRecord* app = g_lpApp;
  GetDisplayDpi();
  app->f_HasMmx.store(ProcessorHasMmx() ? 1 : 0);
  if (!AllocateSystemBuffer()) return FALSE_;
  if (!InitialSemaphore()) return FALSE_;

  app->CSettingINI.LoadSetting();
  const std::string programFolder = app->CSettingINI.m_strProgramPath.Get();
  TraceLog_Init(kTraceLogLineLimit, programFolder);
  // Settings that could not be read were told in a box at their load; the trace keeps it too.
  if (const std::string unread = app->CSettingINI.LoadFailure(); !unread.empty())
    TraceLog_Append("Settings not read: " + unread);
  // A key store the program may not write (the burns' and copies' notes) is told in the trace.
  plat::SetKeyStoreFailureReport(&TraceLog_Append);
  app->C_DebugTraceLog.Open(programFolder);
  // The resize build for trials and measurements, chosen once before any thread resizes.
  TraceLog_Append(scaling::SelectResizeBuild(std::getenv("TRELVIX_RESIZE_BUILD")));
  // Temporaries an earlier process left outside the program folder (a burn's image file or a
  // program copy cut short by a second shut-down signal or a kill), as it noted them; those
  // beside the program's own files go with their loads.
  RemoveStaleTemporariesOfNotedPlaces();

  if (!m_pWindows) return FALSE_;
  TellASkinFolderThatCannotBeUsed();
  bool processObjects = false;
  for (;;) {
    // The login window, until it ends with a login or is cancelled.
    for (;;) {
      LoginDialogFields fields;
      fields.strHostText = app->CSettingINI.m_strServerName.Get();
      fields.strUserText = app->CSettingINI.m_strUsername.Get();
      fields.strPortText = std::to_string(app->CSettingINI.m_wWebPort.load());
      fields.strBitRateText = kLoginBitRateText;
      if (m_pWindows->RunLoginDialog(fields) != IDOK) return FALSE_;
      if (app->w_LoginResult.load() != LOGIN_RESULT_FAILED) break;
    }

    // Made once: a main window that could not start leaves them idle for the next one.
    if (!processObjects && !InitProcessResource()) return FALSE_;
    processObjects = true;
    if (!InitLoginResource()) return FALSE_;

    if (!IsLoggedInResult(app->w_LoginResult.load())) return FALSE_;
    if (m_pWindows->RunMainDialog() != kMainWindowNotStarted) return FALSE_;
    // The main window could not read the recorder after the login (the connection was cut,
    // the recorder refused): it told the operator to try again, so the login window comes
    // back. The session it was to run goes; no stream was released.
    if (!ExitLoginResource()) return FALSE_;
  }
}

int CTrelvixApp::ExitInstance() {
  // A start-up that ended before the record existed leaves nothing to release.
  AppRecord* app = g_lpApp;
  if (!app) return 0;
  // The settings' save the end's beginning makes (a signal or the display's loss at any moment of
  // the way out) is let finish; while it still runs, the record and the trace it uses are kept
  // and main()'s end ends the process at once.
  if (!ReleaseTheRecordFromTheEnd()) return 0;
  ExitLoginResource();
  ExitProcessResource();
  // A thread that did not end within its bound may still use the buffers and the record:
  // they are then left to the end of the process instead of being freed under it.
  const bool freed = FreeSystemBuffer() != 0;
  const bool closed = FreeSemaphore() != 0;
  // The trace's kept lines (another program held the log) are written within what is left of
  // the end's bound.
  if (!freed || !closed || KeepForStrandedThreads("application record")) {
    TraceLog_CloseBy(TheEndsDeadline());
    return 0;
  }
  TraceLog_CloseBy(TheEndsDeadline());
  g_lpApp = nullptr;
  delete app;
  return 0;
}

int CTrelvixApp::Run() {
  // This is the window's thread while the program runs: no open of it waits for another
  // program's lease on a file longer than a moment (a file server gives the lease up within
  // milliseconds of its break).
  struct WindowsThread {
    WindowsThread() { SetThreadLeaseWait(kLeaseMomentMs); }
    ~WindowsThread() { SetThreadLeaseWait(-1); }
    WindowsThread(const WindowsThread&) = delete;
    WindowsThread& operator=(const WindowsThread&) = delete;
  } windowsThread;
  InitInstance();
  // The main window's close ran the end; without one, what the windows left for the end runs
  // here while the record is still there: the recorder's cancels need its server, port and
  // session.
  StartTheEnd(EndStart::WindowsClosed);
  return ExitInstance();
}
