// Waits that give way to the end: a wait of the GUI thread (a pause between polls, a wait for a
// worker) that ends at once when the end has begun (plat::BeginTheEnd: the first shut-down
// signal, the display's loss), as a request's wait does, so the windows' close and the rest of the
// end follow at once. The end's own work never uses them: it waits within its bounds.
#pragma once
#include "platform/types.h"

namespace plat {

// What WaitUnlessTheEnd answers when the end has begun before the handle was signalled.
constexpr DWORD WAIT_THE_END = 0x00000500u;

// Waits up to `milliseconds` (INFINITE: no bound) on the program's clock (a test's clock in
// tests: a manual clock ends it only when Advance carries it there) for `handle`, or for nothing
// when `handle` is 0 (a pause), until the end has begun. Answers WAIT_OBJECT_0 (the handle
// signalled, consumed as WaitForSingleObject consumes it; it wins when both are), WAIT_THE_END
// (at once when the end had begun before the call), WAIT_TIMEOUT, or WAIT_FAILED for a bad
// handle. Cancellable as every wait. The end is watched by a thread of its own (made at the first
// call, never ended, shut-down signals blocked there) that follows the end's descriptor; without
// that descriptor the wait sees only an end begun before it.
DWORD WaitUnlessTheEnd(HANDLE handle, DWORD milliseconds);

// A pause of `milliseconds` that gives way to the end: true when the end has begun.
inline bool PauseUnlessTheEnd(DWORD milliseconds) {
  return WaitUnlessTheEnd(0, milliseconds) == WAIT_THE_END;
}

}  // namespace plat
