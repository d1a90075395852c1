// The manual clock for a test: while a ManualClock lives, the tick count stands still and
// moves only by plat::Advance, so a timed wait ends when the test carries the clock there.
#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <map>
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

namespace manual_clock_detail {

// The other threads of this process, each with the count of its switches off a core so far;
// false when one of them is running or waiting for a core (/proc's state R).
inline bool ReadParkedThreads(std::map<long, long long>& switches) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return true;
  const long self = ::syscall(SYS_gettid);
  bool parked = true;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.' || std::stol(e->d_name) == self) continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream stat(task + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // ended meanwhile
    // The state follows the name, which is in parentheses and may hold anything.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') {
      parked = false;
      break;
    }
    long long count = 0;
    std::ifstream status(task + "/status");
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        count += std::stoll(line.substr(line.find(':') + 1));
    }
    switches[std::stol(e->d_name)] = count;
  }
  ::closedir(tasks);
  return parked;
}

}  // namespace manual_clock_detail

// Whether every other thread of this process is parked, as /proc tells it: none is running or
// waiting for a core (a thread blocked in a wait, a poll, a read or on a lock counts as
// parked). The threads are read one after another, twice: they count as parked only when both
// readings find them all parked, the same threads, none of which has run in between, so that
// a thread that woke another and then parked while the first reading went on is not missed.
// A step of the manual clock taken only then does not overtake a thread that a busy machine
// holds back (a wait timing out that would not have timed out in real time); a thread blocked
// on a lock on its way to read the clock can still be overtaken.
inline bool OtherThreadsParked() {
  std::map<long, long long> first, second;
  return manual_clock_detail::ReadParkedThreads(first) &&
         manual_clock_detail::ReadParkedThreads(second) && first == second;
}

// Spins (yielding, no timed sleep) until every other thread of this process is parked: a thread
// the last step of the clock woke has then done what the step let it do (a wait that ended has
// returned, and its thread has gone on to its next wait or its end), so a test can look at
// what the step did, or see that a wait did not end.
inline void AwaitOtherThreadsParked() {
  EXPECT_TRUE(WaitUntil(OtherThreadsParked, 10000, [] { std::this_thread::yield(); }));
}
