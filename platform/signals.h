// The shut-down signals (SIGTERM, SIGINT, SIGHUP). Their handler only notes the first one in a
// pipe, which the GUI thread watches and answers with the program's own shut-down. A SIGTERM or
// SIGINT after an earlier SIGTERM or SIGINT (a person insisting) ends the process at once with
// that signal's default action; any other later signal is ignored and the shut-down finishes
// (closing the terminal sends SIGHUP twice, a log-out SIGTERM and SIGHUP at once).
// Before it ends so, the process says its last words (SetLastWords): the handler wakes a thread
// of the handler's own, which says them, and waits for it at most kLastSaveBoundMs +
// kLastWordsBoundMs (the words may first let a save under way finish).
//
// The first signal also begins the end at once, whatever any thread waits for (BeginTheEnd
// below): the requests to the recorder are cut and the end's first work (the settings' save)
// runs on a thread of its own, before the GUI thread has even read the pipe. The display's
// loss begins it the same way (WatchTheDisplay).
#pragma once
#include <signal.h>

namespace plat {

// Installs the handler for the three signals; answers the pipe's read end (non-blocking), or
// -1 when the pipe cannot be made (the signals then keep their default action). Installing
// again answers the same pipe.
int InstallShutdownSignals();
// The signal noted by the handler and not yet taken, 0 when none.
int TakeShutdownSignal();
// The default actions back (SIGHUP stays ignored once a signal began the shut-down), the pipe
// closed and the signals forgotten. The handler has stopped writing before the pipe is closed,
// so a late signal cannot write into a descriptor that reuses its number.
void RemoveShutdownSignals();

// How long an insisting signal waits for the last words before the process ends (real time:
// the handler's own wait; a thread stuck behind the interrupted one does not hold the end).
inline constexpr int kLastWordsBoundMs = 500;
// The bound of the last words' own save: a save under way on another thread is waited for at
// most this long before the words go on without it. The handler waits for the words as long
// again.
inline constexpr int kLastSaveBoundMs = 500;
// What the process says when an insisting signal ends it: `words` runs on a thread of the
// handler's own (never in the handler), which no shut-down signal interrupts. Null for none.
// Set it before the signals come; it is kept across installs.
void SetLastWords(void (*words)());

// Holds the shut-down signals off the calling thread for its scope (they go to another thread
// of the process, or wait for the scope's end): a thread holding what the last words wait for
// (the settings' save) never runs the handler, which would wait for the words while they wait
// for that thread.
class ShutdownSignalsHeld {
 public:
  ShutdownSignalsHeld();
  ~ShutdownSignalsHeld();
  ShutdownSignalsHeld(const ShutdownSignalsHeld&) = delete;
  ShutdownSignalsHeld& operator=(const ShutdownSignalsHeld&) = delete;

 private:
  sigset_t old_;  // the thread's former mask
};

// ---- The end has begun ---------------------------------------------------------------------

// Why the end began: the first shut-down signal, or the display's loss.
enum class EndCause { Signal, DisplayLost };
// Begins the end from a thread (never from a handler: the first signal's handler does the same
// itself): from now on TheEndHasBegun, the descriptor below is readable, and the end's first work
// is started on its thread (once). The display's loss is remembered even after a signal began
// the end: the process then ends with status 1.
void BeginTheEnd(EndCause cause);
bool TheEndHasBegun();
bool TheDisplayWasLost();
// Readable (never read here) once the end has begun: a wait polls it beside its own descriptor
// and so ends at once. Made once and never closed; -1 when it could not be made.
int TheEndsDescriptor();
// Whether a request of the calling thread is cut: the end has begun and the thread is not one
// of the end's own (TheEndsOwnRequests). A cut request sends nothing, and one in flight stops
// waiting for its answer.
bool RequestsCut();
// Whether the calling thread's requests are the end's own (within TheEndsOwnRequests).
bool RequestsAreTheEndsOwn();
// For its scope the calling thread's requests are the end's own (what the end tells the
// recorder): the end cuts none of them.
class TheEndsOwnRequests {
 public:
  TheEndsOwnRequests();
  ~TheEndsOwnRequests();
  TheEndsOwnRequests(const TheEndsOwnRequests&) = delete;
  TheEndsOwnRequests& operator=(const TheEndsOwnRequests&) = delete;
};
// The work done at once when the end begins (the settings' save), on a thread of its own with
// the shut-down signals blocked: never in the handler, never on the GUI thread. Null for none.
// Set it before the end begins; it is kept across installs.
void SetTheEndsFirstWork(void (*work)());
// Waits up to `waitMs` (real time) for the end's first work begun to finish; true when it has
// (or none was begun).
bool TheEndsFirstWorkDone(int waitMs);
// Makes the end ready to begin again (a new run in the same process: the tests): waits up to a
// second for a first work still running, then forgets the end and the display's loss.
void ForgetTheEnd();

// Watches the display's connection `fd` on a thread of its own without reading it (a poll for
// its hang-up alone, so the toolkit's events stay where they are): its hang-up or error begins
// the end (EndCause::DisplayLost), on whatever thread the GUI waits meanwhile. One watch at a
// time: a new one replaces the old. False when the thread cannot be made.
bool WatchTheDisplay(int fd);
// Ends the watch (before the connection is closed); nothing when none runs.
void StopWatchingTheDisplay();

}  // namespace plat
