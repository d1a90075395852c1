// Waits that give way to the end, on the stopped test clock: only the end, the handle or the
// clock carried to the bound ends them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/endwait.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"

namespace {

TEST(WaitUnlessTheEnd, EndsAtOnceWhenTheEndBeginsAndOnlyThen) {
  enum class Then { EndBegunBefore, EndBegins, HandleSignalled, ClockAtTheBound };
  struct Case {
    Then then;
    plat::DWORD answer;
  } cases[] = {{Then::EndBegunBefore, plat::WAIT_THE_END},
               {Then::EndBegins, plat::WAIT_THE_END},
               {Then::HandleSignalled, plat::WAIT_OBJECT_0},
               {Then::ClockAtTheBound, plat::WAIT_TIMEOUT}};
  const ManualClock clock;
  const plat::HANDLE event = plat::CreateEvent(false, false);
  // Twice: an end forgotten (a new run in the same process) is not taken for a new one.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.then));
      if (c.then == Then::EndBegunBefore) plat::BeginTheEnd(plat::EndCause::Signal);
      std::atomic<plat::DWORD> answer{0xDEAD};
      std::thread waiter([&] { answer = plat::WaitUnlessTheEnd(event, 10000); });
      if (c.then != Then::EndBegunBefore) {
        // It waits on the stopped clock: nothing but what comes next can end it.
        AwaitTimedWaits(1);
        EXPECT_EQ(answer.load(), 0xDEADu);
        if (c.then == Then::EndBegins) plat::BeginTheEnd(plat::EndCause::Signal);
        if (c.then == Then::HandleSignalled) plat::SetEvent(event);
        if (c.then == Then::ClockAtTheBound) plat::Advance(10000);
      }
      const bool ended = WaitUntil([&] { return answer.load() != 0xDEADu; }, 10000);
      if (!ended) plat::Advance(10000);  // the wait did not give way: let it go
      waiter.join();
      EXPECT_TRUE(ended);
      EXPECT_EQ(answer.load(), c.answer);
      plat::ForgetTheEnd();
    }
  }
  // A pause gives way the same way; a bad handle fails.
  plat::BeginTheEnd(plat::EndCause::DisplayLost);
  EXPECT_TRUE(plat::PauseUnlessTheEnd(0));
  plat::ForgetTheEnd();
  EXPECT_FALSE(plat::PauseUnlessTheEnd(0));
  plat::CloseHandle(event);
  EXPECT_EQ(plat::WaitUnlessTheEnd(event, 0), plat::WAIT_FAILED);
}

}  // namespace
