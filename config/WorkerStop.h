// The stop a page or dialog gives the worker thread it started: within a bound, else traced and
// left to the thread.
#pragma once
#include "platform/types.h"

// Stops `thread` (cancelled first when `cancel` is set, so a request waiting on the network ends
// at once) and waits up to `boundMs` for it. A thread still running after the bound and its
// cancel is left to itself (it holds its own reference to what it shares with its window) and
// traced as "kept <what>: its thread did not end within its bound". The handle is closed and
// set to 0 either way; nothing for 0. Answers whether the thread has ended. On the GUI thread the
// wait for the bound gives way to the program's end: the thread is then cancelled at once and
// given only the cancel's own unwinding time (plat::StopThread's), so the windows' close and the
// rest of the end do not wait for the bound.
bool StopWorkerWithinBound(plat::HANDLE& thread, plat::DWORD boundMs, const char* what,
                           bool cancel);
