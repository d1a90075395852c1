// The bounded stop of a window's worker: a thread that ends (by itself or at its cancel) is
// joined; one that does not end within the bound and its cancel is traced and left to itself.
// On the GUI thread (this test's), the program's end cuts the wait for the bound.
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/WorkerStop.h"
#include "core/TraceLog.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "tests/config/bounded_stop.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

// Five cases, one worker thread each. How the worker ends, whether the stop cancels it first and
// whether the program's end has begun decide two things: whether the stop waits out its 500 ms
// bound, and whether it joins the thread or leaves it.
TEST(WorkerStop, JoinsAThreadThatEndsAndLeavesOneThatDoesNotToItself) {
  TempDir dir("workerstop");
  TraceLog_Init(300, dir.Folder());
  // Returns ends at once. WaitsCancellably blocks on an event nothing sets, so only a cancel ends
  // it. WaitsBeyondCancel blocks on a future that only this test releases, after the checks.
  enum class Worker { Returns, WaitsCancellably, WaitsBeyondCancel };
  struct Case {
    const char* name;
    Worker worker;
    bool cancel;
    bool waitsForTheBound;
    // The expected result of StopWorkerWithinBound; endBegun makes the case call BeginTheEnd
    // before the stop.
    bool ended;
    bool endBegun = false;
  };
  const Case cases[] = {
      {"ends by itself", Worker::Returns, false, false, true},
      {"cancelled first: ends at once", Worker::WaitsCancellably, true, false, true},
      {"not cancelled first: cancelled past the bound", Worker::WaitsCancellably, false, true,
       true},
      {"the end has begun: cancelled without waiting for the bound", Worker::WaitsCancellably,
       false, false, true, true},
      {"ends neither in the bound nor at its cancel", Worker::WaitsBeyondCancel, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the worker starts, so the final wait can tell when every thread of this case
    // has gone.
    const std::size_t threads = plat::LiveThreadCount();
    const plat::HANDLE never = plat::CreateEvent(true, false);
    // The shared future is copied into the worker, so a thread the stop has given up can still be
    // released afterwards.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::atomic<bool> started{false};
    plat::HANDLE thread = plat::CreateThread(
        [&c, never, released, &started]() -> plat::DWORD {
          started = true;
          if (c.worker == Worker::WaitsCancellably)
            plat::WaitForSingleObject(never, plat::INFINITE);
          if (c.worker == Worker::WaitsBeyondCancel) released.wait();
          return 0;
        },
        nullptr, "worker");
    ASSERT_NE(thread, 0u);
    // The stop must meet a running worker, not one still starting.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    if (c.endBegun) plat::BeginTheEnd(plat::EndCause::Signal);
    bool ended = false;
    const bool returnedAtOnce = ReturnsWithoutWaitingForABound(
        500, [&] { ended = StopWorkerWithinBound(thread, 500, "test download", c.cancel); }, 300);
    // Undoes BeginTheEnd, so the next case starts with no end under way.
    plat::ForgetTheEnd();
    EXPECT_EQ(returnedAtOnce, !c.waitsForTheBound);
    EXPECT_EQ(ended, c.ended);
    // The handle is cleared whether the thread was joined or left.
    EXPECT_EQ(thread, 0u);
    const bool traced =
        TempDir::Read(dir / "trace.log").find("kept test download") != std::string::npos;
    EXPECT_EQ(traced, !c.ended);
    EXPECT_EQ(plat::StrandedThreadCount(), c.ended ? 0u : 1u);
    // Lets the stranded WaitsBeyondCancel worker return, so it is gone before the next case counts
    // threads; no other worker waits on this future.
    release->set_value();
    EXPECT_TRUE(WaitUntil(
        [&] { return plat::LiveThreadCount() == threads && plat::StrandedThreadCount() == 0; }));
    plat::CloseHandle(never);
  }
  TraceLog_Close();
}

}  // namespace
