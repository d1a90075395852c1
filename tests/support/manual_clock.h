// The manual clock for a test: while a ManualClock lives, the tick count stands still and
// moves only by plat::Advance, so a timed wait ends when the test carries the clock there.
#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/support/WaitUntil.h"

struct ManualClock {
  ManualClock() { plat::SetManualClock(true); }
  ~ManualClock() { plat::SetManualClock(false); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
};

// Spins (yielding, no timed sleep) until `n` waits are blocked on the manual clock.
inline void AwaitTimedWaits(std::size_t n) {
  EXPECT_TRUE(WaitUntil([n] { return plat::TimedWaitCount() >= n; }, 10000,
                        [] { std::this_thread::yield(); }));
}

// Whether every other thread of this process is parked, as /proc tells it: none is running or
// waiting for a core (a thread blocked in a wait, a poll, a read or on a lock counts as
// parked). A step of the manual clock taken only then does not overtake a thread that a busy
// machine holds back (a wait timing out that would not have timed out in real time); a thread
// blocked on a lock on its way to read the clock can still be overtaken.
inline bool OtherThreadsParked() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return true;
  const long self = ::syscall(SYS_gettid);
  bool parked = true;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.' || std::stol(e->d_name) == self) continue;
    std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    // The state follows the name, which is in parentheses and may hold anything.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') {
      parked = false;
      break;
    }
  }
  ::closedir(tasks);
  return parked;
}

// Spins (yielding, no timed sleep) until every other thread of this process is parked: a thread
// the last step of the clock woke has then done what the step let it do (a wait that ended has
// returned, and its thread has gone on to its next wait or its end), so a test can look at
// what the step did, or see that a wait did not end.
inline void AwaitOtherThreadsParked() {
  EXPECT_TRUE(WaitUntil(OtherThreadsParked, 10000, [] { std::this_thread::yield(); }));
}
