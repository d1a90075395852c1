// The program's end begun (as a signal begins it) while another thread of the test waits on the
// standing test clock, where only the end can end that wait.
#pragma once
#include <atomic>

#include "platform/clock.h"
#include "platform/signals.h"
#include "tests/support/WaitUntil.h"

// Begins the end and answers whether the wait gave way at once: `done` turned true within 10 s
// of real time while the clock stood. A wait that did not give way is then carried past its
// bound on the manual clock (steps of 100 ms, for up to `carryMs` real milliseconds), so the
// test goes on either way.
inline bool BeginTheEndAndSeeItGiveWay(const std::atomic<bool>& done, int carryMs) {
  plat::BeginTheEnd(plat::EndCause::Signal);
  const bool gaveWay = WaitUntil([&] { return done.load(); }, 10000);
  WaitUntil(
      [&] {
        if (done.load()) return true;
        plat::Advance(100);
        return false;
      },
      carryMs);
  return gaveWay;
}
