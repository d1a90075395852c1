// The shut-down signals (SIGTERM, SIGINT, SIGHUP). Their handler only notes the first one in a
// pipe, which the GUI thread watches and answers with the program's own shut-down. A SIGTERM or
// SIGINT after an earlier SIGTERM or SIGINT (a person insisting) ends the process at once with
// that signal's default action; any other later signal is ignored and the shut-down finishes
// (closing the terminal sends SIGHUP twice, a log-out SIGTERM and SIGHUP at once).
// Before it ends so, the process says its last words (SetLastWords): the handler wakes a thread
// of the handler's own, which says them, and waits for it at most kLastSaveBoundMs +
// kLastWordsBoundMs (the words may first let a save under way finish).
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

}  // namespace plat
