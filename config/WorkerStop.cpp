#include "config/WorkerStop.h"

#include <string>

#include "core/TraceLog.h"
#include "platform/endwait.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "ui/Lifetime.h"

bool StopWorkerWithinBound(plat::HANDLE& thread, plat::DWORD boundMs, const char* what,
                           bool cancel) {
  if (!thread) return true;
  if (cancel) plat::CancelThread(thread, 31);
  // The end waits for nobody: the GUI thread waits for the thread's end or its bound only until
  // the end begins; the stop then cancels it at once.
  plat::DWORD bound = boundMs;
  if (ui::OnGuiThread()) {
    plat::WaitUnlessTheEnd(thread, boundMs);
    bound = 0;
  }
  const bool ended = plat::StopThread(thread, bound) == plat::WAIT_OBJECT_0 ||
                     plat::WaitForSingleObject(thread, 0) == plat::WAIT_OBJECT_0;
  if (!ended)
    TraceLog_Append(std::string("kept ") + what + ": its thread did not end within its bound");
  plat::CloseHandle(thread);
  thread = 0;
  return ended;
}
