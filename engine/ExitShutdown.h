// The shut-down of a process ended by exit() while the engine runs: the toolkit ends the
// program that way when its display goes away (a log-out, an X server restart, a remote display
// dropped), in the middle of the main window's run and without closing any window.
//
// What it does, in this order, without touching a window or the display:
//   1. the windows' threads that use the toolkit or post to windows (the sheet's progress
//      painter, the sheet's downloads, the firmware upload) are stopped, each by the stop its
//      window armed (ExitThreadStop);
//   2. what the main window's close does to the engine: the recordings are finished with their
//      index, the session and process threads are stopped, the alarm-list entries kept for
//      later are written and Setting.ini is saved (a failure is traced; no message box, the
//      display may be gone).
// The trace says what was done once it is done. When the windows closed already (their threads
// stopped, the engine's own shut-down ran), nothing of that is left to do.
//
// The toolkit's own teardown runs in exit handlers too, some of them made while the program
// ran, after this handler was installed, and exit() runs those first. So the handler runs
// before every exit handler: at the very start of exit() on the thread that installed it (the
// GUI thread, the one the toolkit calls exit() on), and, for an exit() on another thread, as an
// exit handler of its own. An end that comes before the windows closed is a failure: its status
// is 1, as the toolkit's.
//
// Whatever ended the process, a thread of ours that still runs afterwards (one a bounded stop
// gave up on, or the worker of a window that never closed) must not see the statics it uses
// destroyed under it: the process then ends at once, without running the rest of the exit
// handlers and destructors.
#pragma once
#include <cstddef>
#include <functional>

// Installs the handler once; install it after the application's toolkit object exists, on the
// GUI thread.
void InstallExitShutdown();

// What the exit handler runs, for a process ending with `status`; it ends the process itself
// only when threads of ours are left running. main() runs it too before it returns, while the
// toolkit's objects still exist.
void ShutDownAtExit(int status);

// A window's stop for a thread it started that uses the toolkit or posts to windows. The
// window arms it while the thread runs and disarms it when it has stopped the thread itself
// (or goes); an end of the process that comes first runs the stop. The stop runs on the
// exiting thread and touches no window: it ends the thread within its bound (or leaves it to
// the thread, as the window's own stop does) and may tell the recorder, as the window's cancel
// would.
class ExitThreadStop {
 public:
  ExitThreadStop() = default;
  ~ExitThreadStop();
  ExitThreadStop(const ExitThreadStop&) = delete;
  ExitThreadStop& operator=(const ExitThreadStop&) = delete;

  void Arm(std::function<void()> stop);  // replaces a stop armed before
  void Disarm();                         // waits for its stop when that runs on another thread
  bool Armed() const;

 private:
  std::function<void()> stop_;
  bool armed_ = false;  // under the stops' lock
  friend std::size_t StopWindowThreadsAtExit();
};

// Runs the armed stops, newest first, and disarms them; answers how many ran. The exit
// handler's first step.
std::size_t StopWindowThreadsAtExit();
