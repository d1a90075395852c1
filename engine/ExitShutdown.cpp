#include "engine/ExitShutdown.h"

#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "engine/EngineHosts.h"
#include "engine/Resources.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "record/DiscApiLoader.h"

namespace {

// The armed entries. Made once and never destroyed: exit handlers and windows going late still
// find it.
struct ExitEntries {
  std::recursive_mutex mutex;  // an entry may disarm itself
  std::vector<ExitStep*> armed;
  std::vector<std::unique_ptr<ExitStep>> owned;  // AddEndStep's, kept to the process's end
};

ExitEntries& Entries() {
  static ExitEntries* entries = new ExitEntries;
  return *entries;
}

// ---- the engine's own work in the steps ------------------------------------------------------

// Whether the program ends before the main window's close did the engine's part (the engine
// still runs), decided once at the start of the end.
bool g_engineRuns = false;

void FinishRecordings() {
  if (!g_engineRuns) return;
  // A release step that could not finish the first time gets a second round; what is still
  // running then is left to the end below.
  if (!CloseRecordingsAndStopThreads()) CloseRecordingsAndStopThreads();
  if (AppRecord* app = g_lpApp) plat::SetEvent(app->h_EndofShowImageEvent.load());
  TraceLog_Append("The program ends before its windows closed: recordings closed, threads stopped");
}

void AddPendingAlarmEntries() {
  // What the list could not take yet; what stays unlisted is traced by the flush (no message
  // box: the display may be gone). After the main window's close this finds nothing left.
  FlushPendingAlarmEntries();
}

void SaveSettingIni() {
  AppRecord* app = g_lpApp;
  if (!g_engineRuns || !app) return;
  const bool saved = app->CSettingINI.SaveSetting() != 0;
  TraceLog_Append(std::string("The program ends before its windows closed: ") +
                  (saved ? "settings saved" : "settings not saved"));
}

void RemoveUnfinishedDiscImages() {
  // The image a burn still writes (a burn its dialog let go, held by its drive): the library's
  // own exit handler would remove it, but the end below skips exit handlers while that burn runs.
  if (GetDiscApiModule() && dapi::DiscRemoveUnfinishedImages() > 0)
    TraceLog_Append("The program ends while a burn writes: its unfinished image removed");
}

// ---- the ordered list -------------------------------------------------------------------------

struct EndStepDef {
  EndStep step;
  const char* name;
  void (*engineWork)();  // before the windows' entries of the step; null for none
};

// The end, in its order; each step's windows' entries run after the engine's work of the step.
constexpr EndStepDef kEndSteps[kEndStepCount] = {
    {EndStep::StopWindowThreads, "stop the windows' threads", nullptr},
    {EndStep::FinishRecordings, "finish the recordings", FinishRecordings},
    {EndStep::AddPendingAlarmEntries, "add the pending alarm-list entries", AddPendingAlarmEntries},
    {EndStep::SaveSettings, "save the settings and what open windows hold", SaveSettingIni},
    {EndStep::FinishOrUndoWork, "finish or undo unfinished work", RemoveUnfinishedDiscImages},
    {EndStep::TellTheRecorder, "tell the recorder", nullptr},
};

// Ends the process at once with `status` while a thread of ours still runs.
void EndWhileThreadsRun(int status) {
  plat::JoinEndedThreads();
  if (plat::LiveThreadCount() == 0) return;
  TraceLog_Append("The program ends (status " + std::to_string(status) + ") with " +
                  std::to_string(plat::LiveThreadCount()) + " thread(s) still running");
  std::fflush(nullptr);
  ::_exit(status);
}

// The end runs once: the first caller runs it, a caller on another thread waits for it, and a
// caller inside it (an exit() in one of its steps) goes on.
struct EndOnce {
  std::mutex mutex;
  std::condition_variable done;
  bool started = false;
  bool finished = false;
  std::thread::id runner;
};

EndOnce& Once() {
  static EndOnce* once = new EndOnce;
  return *once;
}

// Runs the ordered list; false when another call ran it already. `windowsClosed`: the windows'
// close did the engine's part already (the application's run ended), so only the entries left
// for the end run.
bool RunTheEnd(bool windowsClosed = false) {
  EndOnce& once = Once();
  {
    std::unique_lock<std::mutex> lock(once.mutex);
    if (once.started) {
      if (once.runner != std::this_thread::get_id())
        once.done.wait(lock, [&] { return once.finished; });
      return false;
    }
    once.started = true;
    once.runner = std::this_thread::get_id();
  }
  g_engineRuns = !windowsClosed && EngineObjectsExist();
  for (const EndStepDef& def : kEndSteps) {
    if (def.engineWork) def.engineWork();
    const std::size_t ran = RunEndStep(def.step);
    if (ran != 0) {
      TraceLog_Append(std::string("The program ends: ") + def.name + ", " + std::to_string(ran) +
                      " window entr" + (ran == 1 ? "y" : "ies"));
    }
  }
  {
    std::lock_guard<std::mutex> lock(once.mutex);
    once.finished = true;
  }
  once.done.notify_all();
  return true;
}

void OnExit(int status, void*) { ShutDownAtExit(status); }

// Destroyed at the very start of exit() on the main thread, before every exit handler.
struct AtExitStart {
  bool installed = false;
  ~AtExitStart() {
    // After main()'s own end (it ran already) the exit goes on as it began.
    if (installed && RunTheEnd()) EndWhileThreadsRun(1);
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

void RunEndStepsAfterTheWindows() { RunTheEnd(true); }

void ShutDownAtExit(int status) {
  RunTheEnd();
  EndWhileThreadsRun(status);
}

void AddEndStep(EndStep step, const char* what, int boundMs, std::function<void()> run) {
  ExitEntries& entries = Entries();
  std::lock_guard<std::recursive_mutex> lock(entries.mutex);
  entries.owned.push_back(std::make_unique<ExitStep>());
  entries.owned.back()->Arm(step, what, boundMs, std::move(run));
}

ExitStep::~ExitStep() { Disarm(); }

void ExitStep::Arm(EndStep step, const char* what, int boundMs, std::function<void()> run) {
  ExitEntries& entries = Entries();
  std::lock_guard<std::recursive_mutex> lock(entries.mutex);
  step_ = step;
  what_ = what ? what : "";
  boundMs_ = boundMs;
  run_ = std::move(run);
  if (!armed_) entries.armed.push_back(this);
  armed_ = true;
}

void ExitStep::Disarm() {
  ExitEntries& entries = Entries();
  std::lock_guard<std::recursive_mutex> lock(entries.mutex);
  if (!armed_) return;
  armed_ = false;
  std::erase(entries.armed, this);
  run_ = nullptr;
}

bool ExitStep::Armed() const {
  ExitEntries& entries = Entries();
  std::lock_guard<std::recursive_mutex> lock(entries.mutex);
  return armed_;
}

std::size_t RunEndStep(EndStep step) {
  ExitEntries& entries = Entries();
  std::lock_guard<std::recursive_mutex> lock(entries.mutex);
  std::size_t ran = 0;
  for (;;) {
    ExitStep* entry = nullptr;
    for (auto it = entries.armed.rbegin(); it != entries.armed.rend(); ++it) {
      if ((*it)->step_ == step) {
        entry = *it;
        break;
      }
    }
    if (!entry) break;
    std::erase(entries.armed, entry);
    entry->armed_ = false;
    std::function<void()> run = std::move(entry->run_);
    entry->run_ = nullptr;
    const std::string what = entry->what_;
    const int boundMs = entry->boundMs_;
    // The entry may disarm itself (already off the list) or go with its window.
    const auto start = std::chrono::steady_clock::now();
    if (run) run();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    if (took > boundMs) {
      TraceLog_Append("The program ends: " + what + " took " + std::to_string(took) +
                      " ms, past its bound of " + std::to_string(boundMs) + " ms");
    }
    ++ran;
  }
  return ran;
}
