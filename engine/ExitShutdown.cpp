#include "engine/ExitShutdown.h"

#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/SettingINI.h"
#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "engine/EngineHosts.h"
#include "engine/Resources.h"
#include "platform/clock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "record/DiscApiLoader.h"
#include "record/RecordCore.h"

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

// How long the save made as the end begins waits for a save under way on another thread, and the
// end's first step for that save: the first step's budget.
constexpr int kBeginSaveBoundMs = 5000;

// The longest a piece of the end waits for another program's lease on a file, and how long
// before the piece's bound that wait ends at the latest (RunWithinBound).
constexpr std::uint64_t kEndLeaseWaitMs = 1000;
constexpr std::uint64_t kLeaseMarginMs = 250;

// What the running end found, for its outcome. Written by the pieces of work on their threads.
struct EndFindings {
  std::mutex mutex;
  bool settingsSaved = true;
  std::string unlistedAlarms;
  std::size_t leftBehind = 0;
};

EndFindings& Findings() {
  static EndFindings* findings = new EndFindings;
  return *findings;
}

// Runs `work` on a thread of its own and waits for it until `boundMs` has passed (the platform
// clock's time) or `deadline` (a tick) is reached, whichever comes first. A piece still running
// then is cancelled (its cancellable waits end) and left behind: its thread co-owns the work,
// the trace names it and the end goes on. Answers whether it ended in time.
// `endsOwnRequests`: the work's requests are the end's own, which the end does not cut.
bool RunWithinBound(const std::string& what, int boundMs, std::uint64_t deadline,
                    std::function<void()> work, std::string (*leftUnfinished)() = nullptr,
                    bool endsOwnRequests = false) {
  const std::uint64_t now = plat::GetTickCount64();
  std::uint64_t until = now + static_cast<std::uint64_t>(boundMs > 0 ? boundMs : 0);
  if (deadline < until) until = deadline < now ? now : deadline;
  // Another program's lease on a file the work opens (a file server's on Setting.ini) is waited
  // for a second at most, and only until a little before the bound: a file server gives a lease
  // up within milliseconds, a holder that does not within a second keeps it until the kernel
  // takes it (45 s). The open then fails, and the work says so itself within its bound instead
  // of being left behind.
  const std::uint64_t leaseUntil =
      std::min(now + kEndLeaseWaitMs, until - std::min<std::uint64_t>(kLeaseMarginMs, until - now));
  auto job = std::make_shared<std::function<void()>>(std::move(work));
  // The work, its requests the end's own where they are.
  auto run = [job, endsOwnRequests, leaseUntil] {
    const plat::LeaseWaitBound lease(leaseUntil);
    if (!endsOwnRequests) return (*job)();
    const plat::TheEndsOwnRequests own;
    (*job)();
  };
  plat::HANDLE thread = plat::CreateThread(
      [run]() -> plat::DWORD {
        run();
        return 0;
      },
      nullptr, "end-step");
  if (!thread) {  // no thread to be had: run it here
    run();
    return true;
  }
  const bool ended = plat::WaitForSingleObjectUntil(thread, until) == plat::WAIT_OBJECT_0;
  if (!ended) {
    plat::CancelThread(thread);
    {
      EndFindings& findings = Findings();
      std::lock_guard<std::mutex> lock(findings.mutex);
      ++findings.leftBehind;
    }
    std::string left = leftUnfinished ? leftUnfinished() : std::string();
    TraceLog_Append("The program ends: " + what + " still runs at its bound of " +
                    std::to_string(until - now) + " ms, left behind" +
                    (left.empty() ? std::string() : "; " + left));
  }
  plat::CloseHandle(thread);
  return ended;
}

}  // namespace

// Takes the newest armed entry of `step` off the list (disarmed); false when none is left.
struct EndEntryAccess {
  struct Taken {
    std::function<void()> run;
    std::string what;
    int boundMs = 0;
  };
  static bool TakeNewest(EndStep step, Taken& taken) {
    ExitEntries& entries = Entries();
    std::lock_guard<std::recursive_mutex> lock(entries.mutex);
    for (auto it = entries.armed.rbegin(); it != entries.armed.rend(); ++it) {
      ExitStep* entry = *it;
      if (entry->step_ != step) continue;
      entries.armed.erase(std::next(it).base());
      entry->armed_ = false;
      taken.run = std::move(entry->run_);
      entry->run_ = nullptr;
      taken.what = entry->what_;
      taken.boundMs = entry->boundMs_;
      return true;
    }
    return false;
  }
};

namespace {

// Runs the entries of `step`, newest first, until none is left; each within its bound and the
// deadline. An entry may arm or add others meanwhile (they run too when of this step). What the
// end tells the recorder are its own requests: a signal's end, which cuts every other request,
// lets them go out.
std::size_t RunEntries(EndStep step, std::uint64_t deadline) {
  std::size_t ran = 0;
  EndEntryAccess::Taken taken;
  while (EndEntryAccess::TakeNewest(step, taken)) {
    // The entry's own run is already off the list: it may disarm itself or go with its window.
    if (taken.run)
      RunWithinBound(taken.what, taken.boundMs, deadline, std::move(taken.run), nullptr,
                     step == EndStep::TellTheRecorder);
    ++ran;
  }
  return ran;
}

// ---- the engine's own work in the steps ------------------------------------------------------

// Whether the engine still runs at the start of the end (a record with its process or session
// objects): its steps' work is done only then.
bool g_engineRuns = false;

// Whether the settings are the end's to save: only once a main window ran (TheMainWindowRuns).
// An end before that (from the login window or the address book, or after a main window that
// could not start) leaves Setting.ini as it was: what the login window holds was never saved by
// it, and another client sharing the folder may have saved its own settings meanwhile.
std::atomic<bool> g_endSavesTheSettings{false};

void FinishRecordings() {
  if (!g_engineRuns) return;
  // A release step that could not finish the first time gets a second round; what is still
  // running then is left to the end below.
  if (!CloseRecordingsAndStopThreads()) CloseRecordingsAndStopThreads();
  AppRecord* app = g_lpApp;
  if (app) plat::SetEvent(app->h_EndofShowImageEvent.load());
  TraceLog_Append("The program ends: recordings closed, threads stopped");
  // The settings were saved first; what the threads changed until they stopped (a recorder's
  // answer, a login's address) is saved again, and only then.
  if (!app || !g_endSavesTheSettings.load()) return;
  // After a first save that failed this is the settings' last try, and its answer is the
  // outcome's.
  EndFindings& findings = Findings();
  bool firstSaved;
  {
    std::lock_guard<std::mutex> lock(findings.mutex);
    firstSaved = findings.settingsSaved;
  }
  bool saved;
  {
    // The first save has had its wait for another program's lease (a second): this one waits a
    // moment only, so the end keeps its time whatever another program holds.
    const plat::LeaseWaitBound lease(plat::GetTickCount64() + plat::kLeaseMomentMs);
    saved = (firstSaved ? app->CSettingINI.SaveSettingWhenChanged()
                        : app->CSettingINI.SaveSetting()) != 0;
  }
  std::lock_guard<std::mutex> lock(findings.mutex);
  findings.settingsSaved = saved;
}

// The recordings a finish left behind at its bound has not closed (a stalled record disk):
// named without waiting for the writes under way.
std::string UnfinishedRecordings() {
  AppRecord* app = g_lpApp;
  if (!app) return {};
  std::string names;
  for (const std::string& path :
       {app->C_AlarmRecord.OpenPathNow(), app->C_UserRecord.OpenPathNow()}) {
    if (path.empty()) continue;
    names += names.empty() ? "recordings left unfinished: " : ", ";
    names += path;
  }
  return names;
}

// The settings' save begun at once when a shut-down signal or the display's loss began the end
// (plat::SetTheEndsFirstWork), on a thread of its own while the GUI thread may still wait for
// the recorder: true once it saved them (or found them saved).
std::atomic<bool> g_savedAsTheEndBegan{false};

// Set once the save the end's beginning made has ended (reset as it begins). Made before main
// and never closed, so no test counts its handle as one of its own.
const plat::HANDLE g_beginSaveEnded = plat::CreateEvent(true, true);

// The application record as the end's own threads use it (the save the end's beginning makes on
// the first work's thread, the last words' save): a use is taken only while the way out has not
// let go of the record, and the record is freed only once no use is left
// (ReleaseTheRecordFromTheEnd). The count is kept under a lock of its own, held only for moments
// and never around another call: the last words take the record too, and they take no lock
// another thread may hold (the kernel objects' table's among them).
struct RecordUses {
  std::mutex mutex;
  int uses = 0;
  bool letGo = false;  // the way out has let go of the record: no use is taken any more
};

RecordUses& Uses() {
  static RecordUses* uses = new RecordUses;
  return *uses;
}

// Set by the end of the last use, for the way out's wait (which resets it before it waits). Made
// before main and never closed.
const plat::HANDLE g_recordUnused = plat::CreateEvent(true, true);

// Whether a use tells the way out's wait of its end. The last words' use does not: it would take
// the kernel objects' table's lock, and the process ends at the words' bound anyway.
enum class UseEnd { Told, Quiet };

// The record for its scope, or null when there is none or the way out has let go of it.
class RecordInUse {
 public:
  explicit RecordInUse(UseEnd end = UseEnd::Told) : end_(end) {
    RecordUses& uses = Uses();
    std::lock_guard<std::mutex> lock(uses.mutex);
    if (uses.letGo) return;
    app_ = g_lpApp;
    if (app_) ++uses.uses;
  }
  ~RecordInUse() {
    if (!app_) return;
    RecordUses& uses = Uses();
    bool last;
    {
      std::lock_guard<std::mutex> lock(uses.mutex);
      last = --uses.uses == 0;
    }
    if (last && end_ == UseEnd::Told) plat::SetEvent(g_recordUnused);
  }
  RecordInUse(const RecordInUse&) = delete;
  RecordInUse& operator=(const RecordInUse&) = delete;
  AppRecord* App() const { return app_; }

 private:
  UseEnd end_;
  AppRecord* app_ = nullptr;
};

// Lets go of the record for the end's own threads: from now on they take it no more. Waits for
// the uses under way until `until` (a tick); true when none is left.
bool LetGoOfTheRecord(std::uint64_t until) {
  RecordUses& uses = Uses();
  auto unused = [&uses] {
    std::lock_guard<std::mutex> lock(uses.mutex);
    uses.letGo = true;
    return uses.uses == 0;
  };
  for (;;) {
    if (unused()) return true;
    // Reset, then looked at again: a use that ends after the look sets it once more.
    plat::ResetEvent(g_recordUnused);
    if (unused()) return true;
    if (plat::WaitForSingleObjectUntil(g_recordUnused, until) != plat::WAIT_OBJECT_0)
      return unused();
  }
}

void SaveAsTheEndBegins() {
  plat::ResetEvent(g_beginSaveEnded);
  struct Ended {
    ~Ended() { plat::SetEvent(g_beginSaveEnded); }
  } ended;
  if (!g_endSavesTheSettings.load()) {
    if (g_lpApp)
      TraceLog_Append("The program's end begins: settings left as they were (no main window ran)");
    return;
  }
  // The way out has let go of the record (it saved the settings itself and frees it): nothing
  // of it is touched here.
  const RecordInUse record;
  AppRecord* app = record.App();
  if (!app) return;
  std::string line = "The program's end begins";
  switch (app->CSettingINI.SaveSettingAtOnce(kBeginSaveBoundMs)) {
    case CSettingINI::SaveAtOnce::Saved:
      g_savedAsTheEndBegan = true;
      line += ": settings saved";
      break;
    case CSettingINI::SaveAtOnce::Unchanged:
      g_savedAsTheEndBegan = true;
      line += ": settings saved before";
      break;
    case CSettingINI::SaveAtOnce::Failed:
      line += ": settings not saved";
      break;
    case CSettingINI::SaveAtOnce::StillUnderWay:
      line += ": a save of the settings under way did not finish, the end saves them";
      break;
    case CSettingINI::SaveAtOnce::NotLoaded:
      line += ": settings not loaded, the end saves them";
      break;
  }
  TraceLog_Append(line);
}

// Before the first step's work the ending thread waits for the save the end's beginning made
// (from every way out, whichever window is up) until `deadline`: true once that save has ended
// or none was begun. One still running then is left behind and named in the trace; the step's
// own save is not made (it would wait for that one's lock), and the way out ends the process at
// once without freeing the record (EndWhileThreadsRun).
bool AwaitTheSaveTheEndBegan(std::uint64_t deadline) {
  const std::uint64_t from = plat::GetTickCount64();
  while (!plat::TheEndsFirstWorkDone(0)) {
    if (plat::WaitForSingleObjectUntil(g_beginSaveEnded, deadline) == plat::WAIT_OBJECT_0) {
      // Its thread marks the work done right after; an earlier end's event stays set until this
      // end's save begins.
      std::this_thread::yield();
      continue;
    }
    if (plat::TheEndsFirstWorkDone(0)) break;
    {
      EndFindings& findings = Findings();
      std::lock_guard<std::mutex> lock(findings.mutex);
      ++findings.leftBehind;
      findings.settingsSaved = false;
    }
    const std::uint64_t now = plat::GetTickCount64();
    TraceLog_Append(
        "The program ends: the settings' save the end began still runs at its bound of " +
        std::to_string(now > from ? now - from : 0) + " ms, left behind");
    return false;
  }
  return true;
}

void SaveSettingIni() {
  AppRecord* app = g_lpApp;
  if (!app || !g_endSavesTheSettings.load()) return;
  // A start-up that ended before the settings were loaded leaves the file alone (it would get
  // the defaults); the engine runs only once they were.
  if (!g_engineRuns && !app->CSettingINI.Loaded()) return;
  // The save the end's beginning made was waited for (AwaitTheSaveTheEndBegan); what changed
  // since is saved again, and only then.
  const bool saved = (g_savedAsTheEndBegan.load() ? app->CSettingINI.SaveSettingWhenChanged()
                                                  : app->CSettingINI.SaveSetting()) != 0;
  if (!saved) {
    EndFindings& findings = Findings();
    std::lock_guard<std::mutex> lock(findings.mutex);
    findings.settingsSaved = false;
  }
  TraceLog_Append(
      std::string("The program ends: ") +
      (saved ? "settings saved" : "settings not saved: " + app->CSettingINI.SaveFailure()));
}

// The last words' pieces, each within its bound on the program's clock from the words' start:
// the settings' save (a save under way let finish within plat::kLastSaveBoundMs, then the write)
// and the alarm-list entries still unlisted kept for the next start, side by side; then the open
// recordings' finish; then the trace line, whose lock is tried until kLastTraceByMs. The signals'
// thread ends the process plat::kLastSaveBoundMs + plat::kLastWordsBoundMs (real time) after it
// woke them.
constexpr int kLastSaveWriteMs = 100;
constexpr int kLastRecordingsBoundMs = 300;
constexpr int kLastTraceByMs =
    plat::kLastSaveBoundMs + kLastSaveWriteMs + kLastRecordingsBoundMs + 50;
static_assert(kLastTraceByMs + 50 <= plat::kLastSaveBoundMs + plat::kLastWordsBoundMs,
              "the last words keep time for the trace's write after its lock");

// What the last words did to the recordings open at the repeated signal, for their line.
std::string RecordingsAtOnceText(const RecordingsAtOnce& said) {
  if (said.empty()) return "no recording is left unfinished";
  std::string text;
  auto list = [&text](const std::string& what, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (!text.empty()) text += "; ";
    text += what;
    for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? ", " : "") + paths[i];
  };
  std::vector<std::string> finished;
  for (const RecordingsAtOnce::Finished& f : said.finished)
    finished.push_back(f.alarm ? f.path + " (an alarm recording, not in the alarm list)" : f.path);
  list("recordings finished with their index: ", finished);
  list("recordings without a picture removed: ", said.removed);
  list(
      "recordings left unfinished, without their index (a write under way or the disk held "
      "them past " +
          std::to_string(kLastRecordingsBoundMs) + " ms): ",
      said.unfinished);
  return text;
}

// What the settings' save of the last words came to, for their line. A save that did not finish
// in its bound may still rename its temporary, unless the words removed it (`temporaryRemoved`):
// then the file stays as it was.
std::string LastSaveText(int saved, plat::WordsWork what, bool temporaryRemoved) {
  const std::string notFinished =
      temporaryRemoved ? "its temporary removed, settings not saved" : "settings maybe not saved";
  if (what != plat::WordsWork::Ended) {
    return "the settings' save did not finish within " +
           std::to_string(plat::kLastSaveBoundMs + kLastSaveWriteMs) +
           " ms (a save under way or the disk held it), " + notFinished;
  }
  switch (static_cast<CSettingINI::SaveAtOnce>(saved)) {
    case CSettingINI::SaveAtOnce::Saved:
      return "settings saved";
    case CSettingINI::SaveAtOnce::Unchanged:
      return "settings saved before";
    case CSettingINI::SaveAtOnce::Failed:
      return "settings not saved";
    case CSettingINI::SaveAtOnce::StillUnderWay:
      return "the settings' save under way did not finish within " +
             std::to_string(plat::kLastSaveBoundMs) + " ms, " + notFinished;
    case CSettingINI::SaveAtOnce::NotLoaded:
      break;
  }
  return {};
}

// An insisting signal's last words, on the words' own thread while the process is about to end.
// Each piece runs on a helper of the words made beforehand (plat::RunForTheLastWords) and is
// waited for within its bound, so nothing the words wait for is held by a thread they wait for:
// the settings' save (one under way on another thread is let finish within its bound, one the
// end had not made yet is made here) beside the alarm-list entries still unlisted, which go to this
// user's kept file for the next start (SystemConfig::AlarmDB_KeepAtOnce: its lock only if free at
// once; where the file cannot be written they are given up, and the line says why); then what the
// end cut short: the open recordings are finished with their index within kLastRecordingsBoundMs
// (those a write under way or the disk keeps longer are named unfinished). The line names what each
// piece did or could not finish in its bound; it is dropped when the trace's lock stays held past
// kLastTraceByMs. Before it the temporaries of the saves still under way are removed
// (plat::RemoveTemporariesUnderWayBy) and named.
void SayLastWords() {
  const std::uint64_t start = plat::GetTickCount64();
  struct Said {
    std::mutex mutex;
    int saved = -1;
    std::vector<std::string> kept;
    std::string keptIn, givenUp;
  };
  auto said = std::make_shared<Said>();
  // The record is taken as the end's own threads take it: not once the way out let go of it
  // (it may be freed then), and held for the save's helper, which may outlast these words.
  std::shared_ptr<const RecordInUse> record;
  if (g_endSavesTheSettings.load()) record = std::make_shared<const RecordInUse>(UseEnd::Quiet);
  AppRecord* app = record ? record->App() : nullptr;
  std::vector<std::function<void()>> works;
  works.push_back([said, start] {
    std::string keptIn, givenUp;
    std::vector<std::string> kept = g_SystemConfig.AlarmDB_KeepAtOnce(
        start + static_cast<std::uint64_t>(plat::kLastSaveBoundMs + kLastSaveWriteMs), keptIn,
        givenUp);
    std::lock_guard<std::mutex> lock(said->mutex);
    said->kept = std::move(kept);
    said->keptIn = std::move(keptIn);
    said->givenUp = std::move(givenUp);
  });
  if (app) {
    works.push_back([said, app, record] {
      const int saved =
          static_cast<int>(app->CSettingINI.SaveSettingAtOnce(plat::kLastSaveBoundMs));
      std::lock_guard<std::mutex> lock(said->mutex);
      said->saved = saved;
    });
  }
  const std::vector<plat::WordsWork> first = plat::RunForTheLastWords(
      std::move(works),
      start + static_cast<std::uint64_t>(plat::kLastSaveBoundMs + kLastSaveWriteMs));
  int saved = -1;
  std::vector<std::string> kept;
  std::string keptIn, givenUp;
  {
    std::lock_guard<std::mutex> lock(said->mutex);
    saved = said->saved;
    kept = said->kept;
    keptIn = said->keptIn;
    givenUp = said->givenUp;
  }
  const std::string recordings =
      RecordingsAtOnceText(FinishRecordingsAtOnce(kLastRecordingsBoundMs));
  // The temporaries of the saves still under way (a save held by its disk past its bound) go,
  // so the files stay as they were and nothing is left beside them; the list's lock is tried
  // within the trace's time, ahead of the trace's.
  bool all = true;
  std::vector<std::string> writtenFor;
  const std::vector<std::string> removed = plat::RemoveTemporariesUnderWayBy(
      all, start + static_cast<std::uint64_t>(kLastTraceByMs), &writtenFor);
  std::string line = "The program ends at once at a repeated signal";
  if (app) {
    // The save's own temporary, by the name the save wrote (through a link, the temporary is
    // beside the link's target).
    const bool temporaryRemoved = std::find(writtenFor.begin(), writtenFor.end(),
                                            app->CSettingINI.SettingFilePath()) != writtenFor.end();
    const std::string save = LastSaveText(saved, first[1], temporaryRemoved);
    if (!save.empty()) line += "; " + save;
  } else if (!g_endSavesTheSettings.load() && g_lpApp) {
    line += "; settings left as they were (no main window ran)";
  }
  line += "; " + recordings;
  for (const std::string& name : removed)
    line += "; the temporary of a save cut short removed: " + name;
  if (!all) line += "; a write kept its temporaries' list, a temporary of it may stay";
  if (first[0] != plat::WordsWork::Ended) {
    line += "; the alarm-list entries still unlisted could not be kept for the next start within " +
            std::to_string(plat::kLastSaveBoundMs + kLastSaveWriteMs) +
            " ms: any of them are given up";
  } else if (kept.empty()) {
    line += "; no alarm-list entry is left unwritten";
  } else {
    const std::string entries =
        std::to_string(kept.size()) + " alarm-list entr" + (kept.size() == 1 ? "y" : "ies");
    line += keptIn.empty() ? "; " + entries + " not listed and given up (" + givenUp + "):"
                           : "; " + entries + " not listed, kept in " + keptIn +
                                 " and listed at the next start:";
    for (const std::string& recording : kept) line += "\n  " + recording;
  }
  TraceLog_AppendBy(line, start + static_cast<std::uint64_t>(kLastTraceByMs));
}

void AddPendingAlarmEntries() {
  // What the list could not take yet; what stays unlisted is traced by the flush and handed to
  // the outcome (no message box here: the display may be gone, a signal's end waits for nobody).
  std::string unlisted = FlushPendingAlarmEntries();
  if (unlisted.empty()) return;
  TraceLog_Append("The program ends: " + unlisted);
  EndFindings& findings = Findings();
  std::lock_guard<std::mutex> lock(findings.mutex);
  findings.unlistedAlarms = std::move(unlisted);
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
  // What the ending thread waits for before the step's work, until the step's deadline: false
  // when it still runs then (the step's engine work is then not done). Null for nothing.
  bool (*awaitFirst)(std::uint64_t deadline);
  void (*engineWork)();  // before the windows' entries of the step; null for none
  int budgetMs;          // the step's engine work and entries together take at most this
  // What the engine work leaves undone when it is left behind, for the trace; null for none.
  std::string (*leftUnfinished)() = nullptr;
};

// The end, in its order; each step's windows' entries run after the engine's work of the step.
// Reordering the end is reordering this table.
constexpr EndStepDef kEndSteps[kEndStepCount] = {
    {EndStep::SaveSettings, "save the settings and what open windows hold", AwaitTheSaveTheEndBegan,
     SaveSettingIni, kBeginSaveBoundMs},
    {EndStep::StopWindowThreads, "stop the windows' threads", nullptr, nullptr,
     ExitThreadStop::kBoundMs},
    {EndStep::FinishRecordings, "finish the recordings", nullptr, FinishRecordings, 10000,
     UnfinishedRecordings},
    {EndStep::AddPendingAlarmEntries, "add the pending alarm-list entries", nullptr,
     AddPendingAlarmEntries, 12000},
    {EndStep::FinishOrUndoWork, "finish or undo unfinished work", nullptr,
     RemoveUnfinishedDiscImages, 30000},
    {EndStep::TellTheRecorder, "tell the recorder", nullptr, nullptr,
     4000 * kTellTheRecorderBoundSec},
};

constexpr int BudgetSum() {
  int sum = 0;
  for (const EndStepDef& def : kEndSteps) sum += def.budgetMs;
  return sum;
}
static_assert(BudgetSum() == kEndBoundMs, "kEndBoundMs is the sum of the steps' budgets");

// Ends the process at once with `status` while a thread of ours still runs, the save the end's
// beginning made among them (the way out lets go of the record first, so none begins one after
// this). The alarm-list entries still held go to this user's kept file, and the temporaries of
// the writes still under way go first: a save cut short so leaves its file as it was and nothing
// beside it.
void EndWhileThreadsRun(int status) {
  plat::JoinEndedThreads();
  const bool saveRuns = !LetGoOfTheRecord(0);
  if (plat::LiveThreadCount() == 0 && !saveRuns) return;
  const std::size_t running = plat::LiveThreadCount();
  std::string still;
  if (running != 0) still = std::to_string(running) + " thread(s) still running";
  if (saveRuns)
    still += (still.empty() ? "" : " and ") +
             std::string("the settings' save the end began still running");
  TraceLog_Append("The program ends (status " + std::to_string(status) + ") with " + still);
  // Alarm-list entries still held (the end's step for the list left behind) are kept for the next
  // start, the kept file's lock taken only if it is free at once.
  std::string keptIn, givenUp;
  const std::vector<std::string> unlisted = g_SystemConfig.AlarmDB_KeepAtOnce(
      plat::GetTickCount64() + kAlarmListEndKeepMs, keptIn, givenUp);
  for (const std::string& recording : unlisted)
    TraceLog_Append("The program ends: the alarm recording " + recording + " is not listed; " +
                    (keptIn.empty() ? "given up (" + givenUp + ")"
                                    : "kept in " + keptIn + " and listed at the next start"));
  bool all = true;
  for (const std::string& removed : plat::RemoveTemporariesUnderWay(all))
    TraceLog_Append("The program ends: the temporary of a write cut short removed: " + removed);
  if (!all)
    TraceLog_Append("The program ends: a write kept its temporaries' list past " +
                    std::to_string(plat::kTemporariesLockBoundMs) +
                    " ms, a temporary of it may stay");
  TraceLog_CloseBy(TheEndsDeadline());
  std::fflush(nullptr);
  ::_exit(status);
}

// The tick by which the end's bound runs out (TheEndsDeadline); 0 before the end began.
std::atomic<std::uint64_t> g_endDeadline{0};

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

// Runs the ordered list; `ran` false when another start ran it already.
EndOutcome RunTheList() {
  EndOutcome outcome;
  EndOnce& once = Once();
  {
    std::unique_lock<std::mutex> lock(once.mutex);
    if (once.started) {
      if (once.runner != std::this_thread::get_id())
        once.done.wait(lock, [&] { return once.finished; });
      return outcome;
    }
    once.started = true;
    once.runner = std::this_thread::get_id();
  }
  g_endDeadline = plat::GetTickCount64() + static_cast<std::uint64_t>(kEndBoundMs);
  {
    EndFindings& findings = Findings();
    std::lock_guard<std::mutex> lock(findings.mutex);
    findings.settingsSaved = true;
    findings.unlistedAlarms.clear();
    findings.leftBehind = 0;
  }
  g_engineRuns = EngineObjectsExist();
  for (const EndStepDef& def : kEndSteps) {
    const std::uint64_t deadline =
        plat::GetTickCount64() + static_cast<std::uint64_t>(def.budgetMs);
    const bool awaited = !def.awaitFirst || def.awaitFirst(deadline);
    if (def.engineWork && awaited)
      RunWithinBound(std::string("the engine's part of \"") + def.name + "\"", def.budgetMs,
                     deadline, def.engineWork, def.leftUnfinished);
    const std::size_t ran = RunEntries(def.step, deadline);
    if (ran != 0) {
      TraceLog_Append(std::string("The program ends: ") + def.name + ", " + std::to_string(ran) +
                      " window entr" + (ran == 1 ? "y" : "ies"));
    }
  }
  {
    EndFindings& findings = Findings();
    std::lock_guard<std::mutex> lock(findings.mutex);
    outcome.settingsSaved = findings.settingsSaved;
    outcome.unlistedAlarms = findings.unlistedAlarms;
    outcome.leftBehind = findings.leftBehind;
  }
  outcome.ran = true;
  {
    std::lock_guard<std::mutex> lock(once.mutex);
    once.finished = true;
  }
  once.done.notify_all();
  return outcome;
}

void OnExit(int status, void*) { StartTheEnd(EndStart::ProcessExit, status); }

// Destroyed at the very start of exit() on the main thread, before every exit handler.
struct AtExitStart {
  bool installed = false;
  ~AtExitStart() {
    // After main()'s own end (it ran already) the exit goes on as it began.
    if (installed) StartTheEnd(EndStart::GuiThreadExit, 1);
  }
};

}  // namespace

EndOutcome StartTheEnd(EndStart start, int status) {
  // The display lost is a failure, whatever began the end (a signal right after the loss too).
  if (plat::TheDisplayWasLost()) status = 1;
  EndOutcome outcome = RunTheList();
  outcome.status = status;
  switch (start) {
    case EndStart::MainWindowClose:
    case EndStart::WindowsClosed:
      // A piece of work left behind still runs: nothing it may use is torn down under it.
      if (outcome.leftBehind != 0) EndWhileThreadsRun(status);
      break;
    case EndStart::GuiThreadExit:
      // Only the start that ran the list ends the process here; after main()'s own end the
      // exit goes on as it began.
      if (outcome.ran) EndWhileThreadsRun(1);
      break;
    case EndStart::ProcessExit:
      EndWhileThreadsRun(status);
      break;
  }
  return outcome;
}

void InstallExitShutdown() {
  plat::SetLastWords(SayLastWords);
  plat::SetTheEndsFirstWork(SaveAsTheEndBegins);
  static const bool installed = ::on_exit(OnExit, nullptr) == 0;
  (void)installed;
  // A thread's thread_local objects go when it ends; only the main thread ends with the process.
  if (::syscall(SYS_gettid) == ::getpid()) {
    thread_local AtExitStart atExitStart;
    atExitStart.installed = true;
  }
}

void ResetTheEndForANewRun() {
  EndOnce& once = Once();
  std::lock_guard<std::mutex> lock(once.mutex);
  if (once.started && !once.finished) return;
  once.started = false;
  once.finished = false;
  if (!plat::TheEndHasBegun()) {
    g_savedAsTheEndBegan = false;
    g_endSavesTheSettings = false;
  }
  RecordUses& uses = Uses();
  std::lock_guard<std::mutex> usesLock(uses.mutex);
  uses.letGo = false;
}

bool ReleaseTheRecordFromTheEnd() {
  if (LetGoOfTheRecord(plat::GetTickCount64() + static_cast<std::uint64_t>(kBeginSaveBoundMs)))
    return true;
  TraceLog_Append("kept application record: the settings' save the end began still runs after " +
                  std::to_string(kBeginSaveBoundMs) + " ms");
  return false;
}

void TheMainWindowRuns() { g_endSavesTheSettings = true; }

std::uint64_t TheEndsDeadline() { return g_endDeadline.load(); }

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

std::size_t RunEndStep(EndStep step) {
  return RunEntries(step, std::numeric_limits<std::uint64_t>::max());
}
