// The shut-down signals (SIGTERM, SIGINT, SIGHUP). They interrupt no thread: main() blocks them
// before any thread exists (BlockShutdownSignals), so every thread of the process inherits the
// block, and one thread of their own takes them (from a signalfd, as sigwaitinfo would, but with
// the signals blocked in that thread too). The first one begins the end
// (BeginTheEnd below) and is noted in a pipe, which the GUI thread watches and answers with the
// program's own shut-down. A SIGTERM or SIGINT after an earlier SIGTERM or SIGINT (a person
// insisting) ends the process at once with that signal's default action; any other later signal
// is ignored and the shut-down finishes (closing the terminal sends SIGHUP twice, a log-out
// SIGTERM and SIGHUP at once). Before it ends so, the process says its last words
// (SetLastWords): the signals' thread wakes a thread of the words' own and waits for it at most
// kLastSaveBoundMs + kLastWordsBoundMs; the words hand their pieces to helper threads made
// beforehand (RunForTheLastWords), so they make no thread and wait for no piece past its bound.
//
// The first signal begins the end at once, whatever any thread waits for: the requests to the
// recorder are cut and the end's first work (the settings' save) runs on a thread of its own,
// before the GUI thread has even read the pipe. The display's loss begins it the same way
// (WatchTheDisplay).
#pragma once
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

// Blocks the three signals in the calling thread. main() calls it first, before any thread
// exists: every thread made later inherits the block, and only the signals' thread takes them.
void BlockShutdownSignals();
// Ignores SIGXFSZ for the whole process: a write past the process's file-size limit (`ulimit -f`)
// then fails with EFBIG, which every writer takes as a full disk, instead of ending the process
// at once without its recordings' index and its settings. The start-up calls it before it writes
// any file; a program the process starts gets the signal's default back (SpawnProcess).
void IgnoreTheFileSizeSignal();
// Starts the thread that takes the three signals; answers the pipe's read end (non-blocking), or
// -1 when the pipe or the thread cannot be made (the signals then keep their default action).
// Installing again answers the same pipe. A thread that does not block the signals (one a
// library made with a mask of its own) only passes a signal on to that thread: the signals'
// handler there wakes the signals' thread and does nothing else.
int InstallShutdownSignals();
// The signal noted for the GUI thread and not yet taken, 0 when none.
int TakeShutdownSignal();
// Stops the signals' thread, gives the signals their default actions back (SIGHUP stays
// ignored once a signal began the shut-down), closes the pipe and forgets the signals. Where
// the signals are blocked (every thread of the program) one that comes later stays pending.
void RemoveShutdownSignals();

// How long an insisting signal waits for the last words before the process ends (real time: the
// signals' thread's own wait, so words held up anywhere do not hold the end), beyond the bound
// of the words' save.
inline constexpr int kLastWordsBoundMs = 500;
// The bound of the last words' own save: a save under way on another thread is waited for at
// most this long before the words go on without it.
inline constexpr int kLastSaveBoundMs = 500;
// What the process says when an insisting signal ends it: `words` runs on a thread of its own,
// which no shut-down signal interrupts. Null for none. Set it before the signals come; it is
// kept across installs.
void SetLastWords(void (*words)());

// What became of a piece of the last words' work (RunForTheLastWords).
enum class WordsWork { Ended, StillRunning, NotBegun };
// Runs `works` on the last words' helpers: a few threads made once, before any signal comes
// (the first InstallShutdownSignals), with the shut-down signals blocked; each free helper takes
// the next work. Waits until every work has ended or the program's clock has reached `deadline`
// (each look at the clock a real millisecond apart); a work no helper had begun by then never
// runs. So the words make no thread (and take no lock the program's threads' start takes), and
// a piece stuck on its disk or behind a lock holds one helper, never the words. A work still
// running at the deadline goes on: it co-owns what it uses. Answers what became of each work.
std::vector<WordsWork> RunForTheLastWords(std::vector<std::function<void()>> works,
                                          std::uint64_t deadline);

// ---- The end has begun ---------------------------------------------------------------------

// Why the end began: the first shut-down signal, or the display's loss.
enum class EndCause { Signal, DisplayLost };
// Begins the end (the first signal's thread does the same): from now on TheEndHasBegun, the
// descriptor below is readable, and the end's first work is started on its thread (once). The
// display's loss is remembered even after a signal began the end: the process then ends with
// status 1.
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
// the shut-down signals blocked: never on the signals' thread, never on the GUI thread. Null for
// none.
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

// Starts `run(arg)` on a raw thread of its own that blocks the shut-down signals besides what the
// calling thread blocks (set at its creation: the caller's mask is not touched); detached when
// `thread` is null. False when it cannot be made. For the threads the end itself relies on.
bool StartThreadWithoutTheSignals(void* (*run)(void*), void* arg, pthread_t* thread);

}  // namespace plat
