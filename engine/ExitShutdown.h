// The program's end: one ordered list of steps, run once whatever started the end (the main
// window's close and main()'s return, a shut-down signal, the display's loss, an exit() on the
// GUI thread). The steps, in their order (kEndSteps in ExitShutdown.cpp is the list):
//   1. StopWindowThreads: the windows' threads that use the toolkit or post to windows (the
//      sheet's progress painter, the sheet's downloads, the network backup with its burn's
//      wait, the firmware upload) are stopped, each by the entry its window armed; none of
//      them talks to the recorder here;
//   2. FinishRecordings: the recordings are finished with their index and the session and
//      process threads stopped (the engine's part of the main window's close);
//   3. AddPendingAlarmEntries: alarm-list entries the program still holds go into the list;
//   4. SaveSettings: Setting.ini, then what open windows hold that the operator's close would
//      have saved (the address book's entries);
//   5. FinishOrUndoWork: the work the program began and did not end is finished or undone
//      (the empty file a backup's Start made, a program copy cut short, the disc library's
//      image of a burn still writing);
//   6. TellTheRecorder: what a signal's end tells the recorder (the backup's and the firmware
//      upload's cancel, each only while its transfer had not ended), each request within
//      kTellTheRecorderBoundSec to send and as long to read, so a recorder gone with the
//      network holds nothing above it;
// and then, when a thread of ours still runs (one a bounded stop gave up on, a burn its drive
// holds), the process ends at once with _exit: the statics it uses are not destroyed under
// it, and the exit handlers and destructors still to come are skipped (steps 1 to 6 did
// what they would have done for the program).
// Every step touches no window and needs no display: where a window's close would have done a
// step's work, its entry does that work without the window (a failure is traced, no message
// box). After the windows closed in the ordinary way (the operator's close, a signal's) their
// entries are disarmed and the engine's steps 2 and 4 were done by the main window's close;
// what is left still runs (step 5's disc image, step 6's end). The trace says what was done.
//
// Where the end runs:
//   - the application's run runs it (RunEndStepsAfterTheWindows) once its windows closed,
//     before it releases the record, so the last step still reaches the recorder; main()
//     then calls ShutDownAtExit, which only ends the process at once when threads are left;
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
#include <functional>

// The steps of the end, in their order.
enum class EndStep : int {
  StopWindowThreads = 0,
  FinishRecordings,
  AddPendingAlarmEntries,
  SaveSettings,
  FinishOrUndoWork,
  TellTheRecorder,
};
inline constexpr int kEndStepCount = 6;

// The send bound and the read bound of each request of the TellTheRecorder step, in seconds.
inline constexpr int kTellTheRecorderBoundSec = 2;

// Installs the handler once; install it after the application's toolkit object exists, on the
// GUI thread.
void InstallExitShutdown();

// Runs the end's steps (once for the process: a later call waits for the first one's end and
// does nothing more) for a process ending with `status`; it ends the process itself only when
// threads of ours are left running.
void ShutDownAtExit(int status);

// The application's run calls it once its windows have closed and before it releases the
// record: the entries the windows left for the end (the address book's entries, unfinished
// work, the recorder's cancels) run while the record, the settings' server and session and the
// trace are still there. The engine's own part of steps 2 and 4 was done by the main window's
// close (or there was no main window) and is not done again. Runs the steps once for the
// process, as ShutDownAtExit, which then only ends the process when threads are left.
void RunEndStepsAfterTheWindows();

// A window's entry in one step of the end. The window arms it while there is something to do
// at the end (a thread runs, a file waits, edits are held) and disarms it when it did that
// itself (or goes); an end of the process that comes first runs the entry in its step, newest
// first within the step. The entry runs on the ending thread, touches no window and keeps to
// its bound (traced when it does not).
class ExitStep {
 public:
  ExitStep() = default;
  ~ExitStep();
  ExitStep(const ExitStep&) = delete;
  ExitStep& operator=(const ExitStep&) = delete;

  // Replaces what was armed before. `what` names the work in the trace (a literal).
  void Arm(EndStep step, const char* what, int boundMs, std::function<void()> run);
  void Disarm();  // waits for its run when that runs on another thread
  bool Armed() const;

 private:
  EndStep step_ = EndStep::StopWindowThreads;
  const char* what_ = "";
  int boundMs_ = 0;
  std::function<void()> run_;
  bool armed_ = false;  // under the entries' lock
  friend std::size_t RunEndStep(EndStep step);
};

// An entry the end owns, for work a window leaves to the end when it goes (a close by a
// shut-down signal leaves the recorder's cancel to the last step, as the display's loss does).
void AddEndStep(EndStep step, const char* what, int boundMs, std::function<void()> run);

// A window's stop for a thread it started that uses the toolkit or posts to windows: its entry
// in the first step. The stop ends the thread within its bound (or leaves it to the thread, as
// the window's own stop does) and tells the recorder nothing; what the window's Cancel tells
// the recorder is an entry of its own in TellTheRecorder.
class ExitThreadStop : public ExitStep {
 public:
  static constexpr int kBoundMs = 10000;
  void Arm(std::function<void()> stop) {
    ExitStep::Arm(EndStep::StopWindowThreads, "a window's thread", kBoundMs, std::move(stop));
  }
};

// Runs the armed entries of `step`, newest first, and disarms them; answers how many ran.
std::size_t RunEndStep(EndStep step);
// The first step's entries.
inline std::size_t StopWindowThreadsAtExit() { return RunEndStep(EndStep::StopWindowThreads); }
