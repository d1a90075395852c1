// The one-slot kernel-message mailbox of Process_KernelMessageThread and the request/reply
// handshakes with the teardown and rebuild workers.
//
// Posting: take the mailbox lock (h_KernelMessageLockSem), write the code and its parameter,
// release the post semaphore. The lock stays taken until the worker has handled the message,
// so the next poster waits for that.
#pragma once
#include <cstdint>
#include <string>
#include "platform/types.h"
#include "session/SessionHost.h"

// How long the shut-down waits to post the exit code: a reconnection in progress holds the
// mailbox for up to the 10 s teardown wait.
constexpr plat::DWORD kExitPostWaitMs = 15000;
// How long a requester waits for the teardown and for the rebuild.
constexpr plat::DWORD kTeardownReplyWaitMs = 10000;
constexpr plat::DWORD kRebuildReplyWaitMs = 5000;
// How long a running re-login thread is given to end before it is cancelled.
constexpr plat::DWORD kReLoginStopWaitMs = 30;

// Posts one kernel message, waiting at most lockWaitMs for the mailbox lock (a cancellable
// wait). false when the mailbox does not exist or the lock could not be taken in time; then
// nothing was written. The parameter of Run_Player_Message must stay valid until handled.
bool PostKernelMessage(std::int32_t code, std::uintptr_t param = 0,
                       plat::DWORD lockWaitMs = plat::INFINITE);

// What a requester's wait does once the program's end has begun: the GUI thread's waits give
// way to it at once (plat::WaitUnlessTheEnd), so the windows' close and the rest of the end
// follow; the workers' keep their bounds.
enum class AtTheEnd { KeepsItsBound, GivesWay };

// Asks the teardown worker to stop the stream side (session objects and pipeline semaphores)
// and waits for the answer to this very request. true when it was answered in time; false
// also when the wait gave way to the end (the teardown, asked, goes on by itself).
bool RequestSessionTeardown(plat::DWORD waitMs = kTeardownReplyWaitMs,
                            AtTheEnd atTheEnd = AtTheEnd::KeepsItsBound);

// Asks the rebuild worker to create the pipeline semaphores and the session objects afresh
// and waits for the answer to this very request. true only when the rebuild succeeded in
// time: a failed or unanswered rebuild leaves no start event to set.
bool RequestSessionRebuild(plat::DWORD waitMs = kRebuildReplyWaitMs);

// The re-login thread (h_ReLoginThread), shared by the mailbox worker and the main window's
// connect command: StartReLoginThread ends a running one (kReLoginStopWaitMs, then
// cancellation) and starts a new one; false when it cannot be started or the client is
// shutting down. StopReLoginThread ends a running one the same way. When either gives way to
// the end, its wait for the thread's lock (another start or stop of the thread) and its 30 ms
// end at once as the end begins: the thread is then cancelled at once and given its cancel's
// unwinding time (up to 2 s), or, when the lock was not taken, left to the end's own step
// (its requests are cut and it ends by itself); a start then starts nothing.
bool StartReLoginThread(AtTheEnd atTheEnd = AtTheEnd::KeepsItsBound);
void StopReLoginThread(AtTheEnd atTheEnd = AtTheEnd::KeepsItsBound);
// The reconnection's start (the mailbox worker's, after a lost stream): as StartReLoginThread,
// but nothing starts while the operator's LNK holds the link off (SessionRecord::f_LinkOff,
// read under the thread's lock, which DISCONNECT's stop takes after setting it), so a
// DISCONNECT during the reconnection's teardown is followed by no login.
bool StartReLoginThreadUnlessTheLinkIsOff();

// The player program beside the executable ("Parvilo" or "parvilo"); "" when there is none.
std::string FindPlayerProgram();
// Starts the player with the recording's path; on failure shows "Execuate player is failed"
// (string 4108) in a message box on the calling thread and answers false.
bool RunPlayerProgram(const std::string& recordingPath, plat::HWND owner = 0);

// Resets the handshake bookkeeping (done when the process objects are created).
void ResetProcessHandshakes();
// Set while the process objects are released: rebuilds are refused and no re-login starts.
void SetProcessClosing(bool closing);
bool IsProcessClosing();
