#include "engine/ExitShutdown.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "engine/Resources.h"
#include "platform/kernel.h"
#include "platform/thread.h"

namespace {

void OnExit(int status, void*) { ShutDownAtExit(status); }

}  // namespace

void InstallExitShutdown() {
  static const bool installed = ::on_exit(OnExit, nullptr) == 0;
  (void)installed;
}

void ShutDownAtExit(int status) {
  if (EngineObjectsExist()) {
    AppRecord* app = g_lpApp;
    TraceLog_Append("The program ends (status " + std::to_string(status) +
                    ") before its windows closed: recordings closed, threads stopped, settings saved");
    // A release step that could not finish the first time gets a second round; what is still
    // running then is left to the end below.
    if (!CloseRecordingsAndStopThreads()) CloseRecordingsAndStopThreads();
    app->CSettingINI.SaveSetting();
    plat::SetEvent(app->h_EndofShowImageEvent.load());
  }
  plat::JoinEndedThreads();
  if (plat::LiveThreadCount() != 0) {
    TraceLog_Append("The program ends with " + std::to_string(plat::LiveThreadCount()) +
                    " thread(s) still running");
    std::fflush(nullptr);
    ::_exit(status);
  }
}
