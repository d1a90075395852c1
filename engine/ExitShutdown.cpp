#include "engine/ExitShutdown.h"

#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "engine/EngineHosts.h"
#include "engine/Resources.h"
#include "platform/kernel.h"
#include "platform/thread.h"

namespace {

// The armed stops. Made once and never destroyed: exit handlers and windows going late still
// find it.
struct ExitStops {
  std::recursive_mutex mutex;  // a stop may disarm itself
  std::vector<ExitThreadStop*> armed;
};

ExitStops& Stops() {
  static ExitStops* stops = new ExitStops;
  return *stops;
}

// What is left of the shut-down when the process ends before its windows closed; answers
// whether anything was.
bool ShutDownWhatIsLeft() {
  const std::size_t windowThreads = StopWindowThreadsAtExit();
  if (windowThreads != 0) {
    TraceLog_Append("The program ends before its windows closed: " + std::to_string(windowThreads) +
                    " window thread(s) stopped");
  }
  if (!EngineObjectsExist()) return windowThreads != 0;
  AppRecord* app = g_lpApp;
  // A release step that could not finish the first time gets a second round; what is still
  // running then is left to the end below.
  if (!CloseRecordingsAndStopThreads()) CloseRecordingsAndStopThreads();
  // The alarm entries the list could not take yet; what stays unlisted is traced (the display
  // may be gone).
  FlushPendingAlarmEntries();
  const bool saved = app->CSettingINI.SaveSetting() != 0;
  plat::SetEvent(app->h_EndofShowImageEvent.load());
  TraceLog_Append(
      std::string(
          "The program ends before its windows closed: recordings closed, threads stopped, ") +
      (saved ? "settings saved" : "settings not saved"));
  return true;
}

// Ends the process at once with `status` while a thread of ours still runs.
void EndWhileThreadsRun(int status) {
  plat::JoinEndedThreads();
  if (plat::LiveThreadCount() == 0) return;
  TraceLog_Append("The program ends (status " + std::to_string(status) + ") with " +
                  std::to_string(plat::LiveThreadCount()) + " thread(s) still running");
  std::fflush(nullptr);
  ::_exit(status);
}

void OnExit(int status, void*) { ShutDownAtExit(status); }

// Destroyed at the very start of exit() on the main thread, before every exit handler.
struct AtExitStart {
  bool installed = false;
  ~AtExitStart() {
    if (installed && ShutDownWhatIsLeft()) EndWhileThreadsRun(1);
  }
};

}  // namespace

void InstallExitShutdown() {
  static const bool installed = ::on_exit(OnExit, nullptr) == 0;
  (void)installed;
  // A thread's thread_local objects go when it ends; only the main thread ends with the process.
  if (::syscall(SYS_gettid) == ::getpid()) {
    thread_local AtExitStart atExitStart;
    atExitStart.installed = true;
  }
}

void ShutDownAtExit(int status) {
  ShutDownWhatIsLeft();
  EndWhileThreadsRun(status);
}

ExitThreadStop::~ExitThreadStop() { Disarm(); }

void ExitThreadStop::Arm(std::function<void()> stop) {
  ExitStops& stops = Stops();
  std::lock_guard<std::recursive_mutex> lock(stops.mutex);
  stop_ = std::move(stop);
  if (!armed_) stops.armed.push_back(this);
  armed_ = true;
}

void ExitThreadStop::Disarm() {
  ExitStops& stops = Stops();
  std::lock_guard<std::recursive_mutex> lock(stops.mutex);
  if (!armed_) return;
  armed_ = false;
  std::erase(stops.armed, this);
  stop_ = nullptr;
}

bool ExitThreadStop::Armed() const {
  ExitStops& stops = Stops();
  std::lock_guard<std::recursive_mutex> lock(stops.mutex);
  return armed_;
}

std::size_t StopWindowThreadsAtExit() {
  ExitStops& stops = Stops();
  std::lock_guard<std::recursive_mutex> lock(stops.mutex);
  std::size_t ran = 0;
  while (!stops.armed.empty()) {
    ExitThreadStop* entry = stops.armed.back();
    stops.armed.pop_back();
    entry->armed_ = false;
    std::function<void()> stop = std::move(entry->stop_);
    entry->stop_ = nullptr;
    // The stop may disarm its own entry (already off the list) or go with its window.
    if (stop) stop();
    ++ran;
  }
  return ran;
}
