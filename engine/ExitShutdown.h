// The program's end: one ordered list of steps, run once whatever started the end. One
// function starts it from every entry point (StartTheEnd): the main window's close, the
// operator's or a shut-down signal's; the application's run once its windows closed (a login
// window closed with no main window); main()'s return and the exit handler; an exit() on the
// GUI thread (the toolkit's end when the display goes away). The steps, in their order
// (kEndSteps in ExitShutdown.cpp is the list; reordering the end is reordering that table):
//   1. SaveSettings: Setting.ini (only once a main window ran: TheMainWindowRuns), then what
//      open windows hold that the operator's close would have saved (the address book's
//      entries); first, before anything that may wait (a stalled record disk, the list's lock,
//      the recorder's answers), so a repeated signal or a kill during the rest costs none of it
//      (settings never loaded are not written); an end begun by a signal or the display's loss
//      saved the settings as it began (InstallExitShutdown): the ending thread waits for that
//      save within the step's budget and the step writes only what changed since; a save still
//      running then is left behind (traced) and the process ends at once (below);
//   2. StopWindowThreads: the windows' threads that use the toolkit or post to windows (the
//      sheet's progress painter, the sheet's downloads, the network backup with its burn's
//      wait, the firmware upload) are stopped, each by the entry its window armed; none of
//      them talks to the recorder here;
//   3. FinishRecordings: the recordings are finished with their index and the session and
//      process threads stopped; Setting.ini is saved again when a value changed meanwhile;
//   4. AddPendingAlarmEntries: alarm-list entries the program still holds go into the list
//      (waiting for another client's lock within its bound);
//   5. FinishOrUndoWork: the work the program began and did not end is finished or undone
//      (the empty file a backup's Start made, a program copy cut short, the disc library's
//      image of a burn still writing);
//   6. TellTheRecorder: what a signal's end tells the recorder (the backup's and the firmware
//      upload's cancel, each only while its transfer had not ended), each request within
//      kTellTheRecorderBoundSec to send and as long to read.
// Each piece of work (the engine's part of a step, each window's entry) runs on a thread of its
// own and is waited for within its bound and what is left of its step's budget (kEndSteps); a
// piece still running then is cancelled, left behind (traced) and the end goes on to the next.
// So the whole end takes at most kEndBoundMs. When something was left behind, or a thread of
// ours still runs at the end of an exit (the save the end's beginning made too), the process
// ends at once with _exit: the record and the statics it uses are not destroyed under it, the
// exit handlers and destructors still to come are skipped (the steps did what they would have
// done for the program), and the temporaries of the writes still under way are removed first
// (plat::RemoveTemporariesUnderWay, traced), so a save cut short leaves its file as it was.
// No step touches a window, needs the display or waits for a person: what fails is traced and
// handed back (EndOutcome) for the main window's close to tell the operator once the list is
// done, when the operator and not a signal closed it.
//
// Where the end runs:
//   - the main window's close runs it (the record, the settings' server and session and the
//     trace are all still there); the application's run and main() then find it done;
//   - without a main window the application's run runs it once its login window closed;
//   - an exit() on the thread that installed it (the GUI thread: the toolkit ends the program
//     with exit(1) when its display goes away, in the middle of the main window's run and
//     without closing any window) runs it at the very start of exit(), before every exit
//     handler (the toolkit's own teardown among them), from a thread_local object's
//     destructor. Such an end is a failure: its status is 1, as the toolkit's;
//   - an exit() on another thread destroys no thread_local of the GUI thread: the end then
//     runs only as the exit handler installed at start-up, that is after every exit handler
//     registered later (the toolkit's teardown and the disc library's among them), while the
//     GUI thread and the windows' threads still run and may use what those handlers tore
//     down. The program itself calls exit() only on the GUI thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The steps of the end. Their order is the order of kEndSteps in ExitShutdown.cpp.
enum class EndStep : int {
  SaveSettings = 0,
  StopWindowThreads,
  FinishRecordings,
  AddPendingAlarmEntries,
  FinishOrUndoWork,
  TellTheRecorder,
};
inline constexpr int kEndStepCount = 6;

// The send bound and the read bound of each request of the TellTheRecorder step, in seconds.
inline constexpr int kTellTheRecorderBoundSec = 2;

// The longest the whole end takes: the sum of its steps' budgets (ExitShutdown.cpp checks it).
inline constexpr int kEndBoundMs = 75000;

// The tick (plat::GetTickCount64) by which the end's bound runs out: the start of its list plus
// kEndBoundMs; 0 before the end began. The trace's close after the list (TraceLog_CloseBy) waits
// for its kept lines only until then.
std::uint64_t TheEndsDeadline();

// What started the end.
enum class EndStart {
  MainWindowClose,  // the main window's close, by the operator or by a shut-down signal
  WindowsClosed,    // the application's run, its windows closed (with or without a main window)
  ProcessExit,      // main()'s return or the exit handler: the process ends with its status
  GuiThreadExit,    // exit() on the GUI thread (the display's loss): status 1
};

// What the end did that the operator may have to be told.
struct EndOutcome {
  bool ran = false;            // this start ran the list; false when an earlier start had
  bool settingsSaved = true;   // false when Setting.ini could not be saved
  std::string unlistedAlarms;  // the recordings left out of the alarm list; empty when none
  std::size_t leftBehind = 0;  // pieces of work still running at their bound
  // The status the process ends with: the one given, 1 when the display was lost (also when a
  // signal came right after the loss and closed the windows).
  int status = 0;
};

// Starts the end from `start`: runs the list once for the process (a later start waits for the
// first one's end and runs nothing more; a start from inside a step goes on). For ProcessExit
// and GuiThreadExit it then ends the process at once with `status` when a thread of ours still
// runs; any start does so right after the list when a piece of work was left behind. A display
// lost (plat::TheDisplayWasLost) makes `status` 1; the outcome says which status it is, and
// main() ends the process with it.
EndOutcome StartTheEnd(EndStart start, int status = 0);

// Installs the exit handlers once; install it after the application's toolkit object exists, on
// the GUI thread. It gives the end's beginning (plat::SetTheEndsFirstWork: the first shut-down
// signal, the display's loss) its first work: the settings saved at once (once a main window
// ran) on a thread of their own, while the GUI thread may still wait for the recorder (the end's
// first step then saves only what changed since). It also gives an insisting signal
// (plat::SetLastWords) its last words, each piece on a helper of the words made beforehand and
// waited for within its bound: the settings saved once a main window ran (a save under way let
// finish within plat::kLastSaveBoundMs, one not made yet made), then the open recordings finished
// with their index within a bound of their own (FinishRecordingsAtOnce), the temporaries of the
// saves still under way removed, and the trace (its lock tried within the words' bound) names them,
// those a write under way or the disk kept unfinished, a save that did not finish in its bound,
// and the recordings whose alarm-list entries are still kept and go unwritten.
void InstallExitShutdown();

// From the main window's start on (its initialisation done), the end saves the settings. An end
// before it (the login window's way out, whichever way it goes: its EXIT, Escape or close, a
// shut-down signal, the display's loss, an insisting signal's last words) writes no Setting.ini
// and leaves none of its temporaries. A new application record (ResetTheEndForANewRun) forgets
// it.
void TheMainWindowRuns();

// Makes the end ready to run again once it has run: a new application record does (the program
// makes one record), and so does a test that runs a main window again on its record (tests run
// the application and its main window many times in one process). Nothing while an end runs.
void ResetTheEndForANewRun();

// The way out lets go of the application record before it frees it: from now on the end's own
// threads take it no more (an end begun now saves nothing: the way out's end saved the settings),
// and a save the end's beginning is making with it is waited for, within the settings' save
// bound on the program's clock. False, traced, when that save still runs then: the record and
// the trace must be kept, and main()'s end (StartTheEnd(EndStart::ProcessExit)) ends the process
// at once without destroying anything, its save's temporary removed.
bool ReleaseTheRecordFromTheEnd();

// A window's entry in one step of the end. The window arms it while there is something to do
// at the end (a thread runs, a file waits, edits are held) and disarms it when it did that
// itself (or goes); an end of the process that comes first runs the entry in its step, newest
// first within the step. The entry runs on a thread of its own while the ending thread waits
// for it within its bound, so it touches no window (the window's data only, which nothing else
// touches meanwhile) and may disarm itself.
class ExitStep {
 public:
  ExitStep() = default;
  ~ExitStep();
  ExitStep(const ExitStep&) = delete;
  ExitStep& operator=(const ExitStep&) = delete;

  // Replaces what was armed before. `what` names the work in the trace (a literal).
  void Arm(EndStep step, const char* what, int boundMs, std::function<void()> run);
  void Disarm();

 private:
  EndStep step_ = EndStep::StopWindowThreads;
  const char* what_ = "";
  int boundMs_ = 0;
  std::function<void()> run_;
  bool armed_ = false;  // under the entries' lock
  friend struct EndEntryAccess;
};

// An entry the end owns, for work a window leaves to the end when it goes (a close by a
// shut-down signal leaves the recorder's cancel to the last step, as the display's loss does).
void AddEndStep(EndStep step, const char* what, int boundMs, std::function<void()> run);

// A window's stop for a thread it started that uses the toolkit or posts to windows: its entry
// in StopWindowThreads. The stop ends the thread within its bound (or leaves it to the thread, as
// the window's own stop does) and tells the recorder nothing; what the window's Cancel tells
// the recorder is an entry of its own in TellTheRecorder.
class ExitThreadStop : public ExitStep {
 public:
  static constexpr int kBoundMs = 10000;
  void Arm(std::function<void()> stop) {
    ExitStep::Arm(EndStep::StopWindowThreads, "a window's thread", kBoundMs, std::move(stop));
  }
};

// Runs the armed entries of `step`, newest first, each within its bound, and disarms them;
// answers how many ran (a run left behind at its bound counts).
std::size_t RunEndStep(EndStep step);
