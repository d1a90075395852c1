// The show thread with the pacing timer, on the manual clock: a held picture waits for one
// tick at its due time on the stream's clock, late wake-ups and late pictures are not carried
// into the pictures that follow, the timer sleeps while nothing waits, and stopping the timer
// or ending the thread during a wait frees it at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "session/MMTimer.h"
#include "session/ShowThread.h"
#include "tests/support/ShowPacingRig.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"

using namespace plat;

namespace {

// Moves the manual clock in 1 ms steps, letting woken threads run between the steps.
void StepClock(int ms) {
  for (int i = 0; i < ms; ++i) {
    Advance(1);
    std::this_thread::yield();
  }
}

// Hands the show a picture it holds for a quarter of `interval`: a first one (shown as it
// comes), one that came a quarter of an interval after its place (shown as it comes, it sets
// the spread) and one that comes at its place. The clock stands at that one's arrival.
void GiveHeldPicture(ShowPacingRig& rig, std::int32_t interval) {
  ASSERT_TRUE(rig.Give(interval));
  ASSERT_TRUE(rig.TakeDraw());
  rig.FinishDraw();
  Advance(static_cast<DWORD>(interval + interval / 4));
  ASSERT_TRUE(rig.Give(interval));
  ASSERT_TRUE(rig.TakeDraw());
  rig.FinishDraw();
  Advance(static_cast<DWORD>(interval - interval / 4));
  ASSERT_TRUE(rig.Give(interval));
}

}  // namespace

// The first picture is shown as it comes. A picture is due at its place on the stream's clock
// (the one before's + its interval) plus the least delay of the pictures before it and the
// spread they came within: the second picture came 12 ms after its place, so the ones after it
// are held 12 ms past theirs, each shown when the clock reaches that time, not a millisecond
// before, after one wake-up of the show thread; a picture already due passes at once.
TEST(ShowPacing, HeldPictureIsShownExactlyAtItsDueTime) {
  ManualClock manual;
  ShowPacingRig rig;
  const std::uint64_t t0 = GetTickCount64();
  struct Step {
    std::int32_t interval;
    std::uint64_t arrives;  // after t0
    std::uint64_t due;      // after t0
  } steps[] = {{40, 0, 0}, {40, 52, 52}, {25, 65, 77}, {199, 264, 276}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.interval);
    StepClock(static_cast<int>(t0 + s.arrives - GetTickCount64()));
    ASSERT_TRUE(rig.Give(s.interval));
    if (s.due > s.arrives) {
      // The show thread's 200 ms wait for the tick and the timer's sleep to the due time.
      AwaitTimedWaits(2);
      const std::uint64_t wakeups = ThreadWaitWakeups(rig.Thread());
      StepClock(static_cast<int>(t0 + s.due - 1 - GetTickCount64()));
      EXPECT_FALSE(rig.DrawPosted());
      EXPECT_EQ(TimedWaitCount(), 2u);
      Advance(1);
      ASSERT_TRUE(rig.TakeDraw());
      EXPECT_EQ(ThreadWaitWakeups(rig.Thread()) - wakeups, 1u) << "the wait ends once, at its time";
    } else {
      ASSERT_TRUE(rig.TakeDraw());
    }
    EXPECT_EQ(GetTickCount64(), t0 + s.due);
    rig.FinishDraw();
  }
  // Late (its place t0 + 304, due at t0 + 316): shown as soon as it comes, with no timed wait.
  Advance(140);
  ASSERT_TRUE(rig.Give(40));
  ASSERT_TRUE(rig.TakeDraw());
  EXPECT_EQ(GetTickCount64(), t0 + 416);
  rig.FinishDraw();
  // Intervals outside 1..199 are not paced.
  for (std::int32_t interval : {0, 200, -3}) {
    ASSERT_TRUE(rig.Give(interval));
    ASSERT_TRUE(rig.TakeDraw()) << interval;
    rig.FinishDraw();
  }
  EXPECT_EQ(GetTickCount64(), t0 + 416);
}

// A stream of 10,000 pictures 40 ms apart, each reaching the show up to 10 ms before it is due,
// with every wake-up of the timer 1-3 ms late and every draw taking 1-3 ms: no picture is shown
// before its due time on the stream's clock, and none more than an interval after it, the last
// one included. Lateness taken as the start of the next interval would add up to seconds.
TEST(ShowPacing, LateWakeupsAreNotCarriedAlongAStream) {
  ManualClock manual;
  ShowPacingRig rig;
  constexpr std::int32_t kInterval = 40;
  const auto stream =
      ShowPacingRig::PacedStream(10000, kInterval, [](std::size_t i) { return (i * 7) % 11; });
  const auto shown = rig.PlayStream(
      stream, [](std::size_t i) { return 1 + static_cast<std::uint32_t>(i * 5 % 3); },
      [](std::size_t i) { return 1 + static_cast<std::uint32_t>(i % 3); });
  ASSERT_EQ(shown.size(), stream.size());
  std::size_t waited = 0;
  std::uint64_t worst = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    ASSERT_GE(shown[i].at, stream[i].due) << i;
    worst = std::max(worst, shown[i].at - stream[i].due);
    waited += shown[i].waited;
  }
  EXPECT_LE(worst, static_cast<std::uint64_t>(kInterval));
  EXPECT_LE(shown.back().at - stream.back().due, static_cast<std::uint64_t>(kInterval));
  EXPECT_GT(waited, stream.size() / 2) << "the early pictures waited for the timer";
}

// Ten pictures held up on the way arrive together, late: each is shown at once, one after the
// other, and the pictures after them are shown at their due times again (early ones wait for
// them), not an interval after the burst's last one: the burst moved the clock neither later
// nor, through their long delays, its spread.
TEST(ShowPacing, BurstOfLatePicturesIsCaughtUp) {
  ManualClock manual;
  ShowPacingRig rig;
  constexpr std::int32_t kInterval = 40;
  constexpr std::uint32_t kLate = 2;  // every wake-up of the timer
  // Each reaches the show 0..10 ms before it is due: the latest of them set the clock.
  auto stream =
      ShowPacingRig::PacedStream(60, kInterval, [](std::size_t i) { return (i * 7) % 11; });
  for (std::size_t i = 20; i < 30; ++i) stream[i].arrives = stream[30].arrives;
  const auto shown = rig.PlayStream(
      stream, [](std::size_t) { return kLate; }, [](std::size_t) { return 1u; });
  ASSERT_EQ(shown.size(), stream.size());
  for (std::size_t i = 20; i < 30; ++i) {
    EXPECT_FALSE(shown[i].waited) << i;
    EXPECT_EQ(shown[i].at, stream[30].arrives + (i - 20)) << "one draw after the other";
  }
  EXPECT_LE(shown[30].at - stream[30].due, static_cast<std::uint64_t>(kInterval));
  for (std::size_t i = 1; i < stream.size(); ++i) {
    if (i >= 20 && i <= 30) continue;
    // Held to its due time, or shown as it came when it came at that very time.
    EXPECT_EQ(shown[i].waited, stream[i].arrives < stream[i].due) << i;
    EXPECT_EQ(shown[i].at, stream[i].due + (shown[i].waited ? kLate : 0)) << i;
  }
}

// A stream that the network brings 0..20 ms after each picture's due time, the first one on
// time: once a window of them has come, every picture is held to the spread they came within
// (the latest but one in twenty), each shown one interval after the one before (give or take
// the timer's late wake-up), not as each comes.
TEST(ShowPacing, JitteredPicturesAreHeldToTheirSpread) {
  ManualClock manual;
  ShowPacingRig rig;
  constexpr std::int32_t kInterval = 40;
  constexpr std::uint32_t kLate = 2;  // every wake-up of the timer
  auto stream = ShowPacingRig::PacedStream(300, kInterval, [](std::size_t) { return 0u; });
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i].arrives = stream[i].due + (i * 13) % 21;
  const auto shown = rig.PlayStream(
      stream, [](std::size_t) { return kLate; }, [](std::size_t) { return 1u; });
  ASSERT_EQ(shown.size(), stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) ASSERT_GE(shown[i].at, stream[i].arrives) << i;
  const std::size_t settled = ShowSchedule::kWindowMs / kInterval;
  std::size_t waited = 0;
  for (std::size_t i = settled; i < stream.size(); ++i) {
    waited += shown[i].waited;
    EXPECT_GE(shown[i].at, stream[i].due + 19) << i;
    EXPECT_LE(shown[i].at, stream[i].due + 20 + kLate) << i;
    const std::uint64_t gap = shown[i].at - shown[i - 1].at;
    EXPECT_GE(gap + 3, static_cast<std::uint64_t>(kInterval)) << i;
    EXPECT_LE(gap, kInterval + 3u) << i;
  }
  EXPECT_GT(waited, (stream.size() - settled) * 9 / 10);
}

namespace {

// A stream `count` pictures 40 ms apart on its own clock, each reaching the show `delay(i)` ms
// after it is due (in order: never before the picture before it).
std::vector<ShowPacingRig::Picture> DelayedStream(
    std::size_t count, const std::function<std::uint64_t(std::size_t)>& delay) {
  std::vector<ShowPacingRig::Picture> out(count);
  const std::uint64_t t0 = GetTickCount64();
  for (std::size_t i = 0; i < count; ++i) {
    out[i].due = t0 + i * 40;
    out[i].interval = i == 0 ? 0 : 40;
    out[i].arrives = out[i].due + delay(i);
    if (i > 0) out[i].arrives = std::max(out[i].arrives, out[i - 1].arrives);
  }
  return out;
}

std::uint64_t Median(std::vector<std::uint64_t> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

// 10,000 pictures that a quiet network brings 0..4 ms after they are due, one in thirty held
// up 5..19 ms more (seeded): the show stays on the earliest of them. Each late one is shown as
// it comes and moves no picture after it, so how long after the least delay the pictures are
// shown stays within the quiet spread and the timer's wake-up, at the median over the whole
// stream and over its last thousand pictures alike, and no picture waits beyond the spread.
TEST(ShowPacing, LatenessDoesNotAccumulateOverALongStream) {
  ManualClock manual;
  ShowPacingRig rig;
  constexpr std::uint32_t kLate = 2;  // every wake-up of the timer
  std::mt19937 random(20240601);
  std::vector<std::uint64_t> jitter(10000);
  for (auto& j : jitter) j = random() % 30 == 0 ? 5 + random() % 15 : random() % 5;
  const auto stream = DelayedStream(jitter.size(), [&](std::size_t i) { return jitter[i]; });
  const auto shown = rig.PlayStream(
      stream, [](std::size_t) { return kLate; }, [](std::size_t) { return 1u; });
  ASSERT_EQ(shown.size(), stream.size());
  std::vector<std::uint64_t> beyond;  // shown after the least delay (0)
  for (std::size_t i = 0; i < stream.size(); ++i) {
    ASSERT_GE(shown[i].at, stream[i].arrives) << i;
    beyond.push_back(shown[i].at - stream[i].due);
  }
  EXPECT_LE(Median(beyond), 4 + kLate);
  EXPECT_LE(Median({beyond.end() - 1000, beyond.end()}), 4 + kLate);
  EXPECT_LE(*std::max_element(beyond.begin(), beyond.end()), 19u + kLate);
}

// The network's delay changes for good 8 s into a stream that comes 0..20 ms late (seeded):
// it falls (by less and by more than half an interval) or rises (by more than the spread).
// The show follows it, falls within a few seconds (the pictures between held to an even
// pace), rises within a second and a half, and is paced again there: each picture shown within the
// spread after its place on the new delay, never before it came, one interval after the one before,
// most of them held for the timer.
TEST(ShowPacing, LastingChangeOfTheDelayIsFollowed) {
  constexpr std::uint32_t kLate = 2;    // every wake-up of the timer
  constexpr std::size_t kChange = 200;  // 8 s in
  struct Case {
    std::uint64_t before, after;  // the delay, less the jitter
    std::uint64_t followMs;
  } cases[] = {{15, 0, 3000}, {60, 10, 3000}, {0, 30, 1500}, {0, 50, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " ms -> " << c.after << " ms");
    ManualClock manual;
    ShowPacingRig rig;
    std::mt19937 random(static_cast<unsigned>(c.before * 100 + c.after));
    const auto stream = DelayedStream(
        500, [&](std::size_t i) { return (i < kChange ? c.before : c.after) + random() % 21; });
    const auto shown = rig.PlayStream(
        stream, [](std::size_t) { return kLate; }, [](std::size_t) { return 1u; });
    ASSERT_EQ(shown.size(), stream.size());
    const std::size_t from = kChange + c.followMs / 40;
    std::size_t waited = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      ASSERT_GE(shown[i].at, stream[i].arrives) << i;
      // The pictures that come earlier at a fall are held to a pace a tenth of an interval
      // shorter, not shown together.
      if (c.after < c.before && i >= kChange) {
        EXPECT_GE(shown[i].at - shown[i - 1].at, 33u) << i;
      }
      if (i < from) continue;
      waited += shown[i].waited;
      EXPECT_LE(shown[i].at, stream[i].due + c.after + 20 + kLate) << i;
      const std::uint64_t gap = shown[i].at - shown[i - 1].at;
      EXPECT_GE(gap + 3, 40u) << i;
      EXPECT_LE(gap, 43u) << i;
    }
    EXPECT_GT(waited, (stream.size() - from) * 8 / 10);
  }
}

// The stream's clock kept through what the show cannot follow, each from a live stream (the
// show gets only the newest picture that arrived while it was busy): a draw that stalls for
// 400 ms while the frames go on (taken in unshown, they still move the clock), a recorder
// whose clock runs 10 % faster than ours (the schedule would run ahead for good), and a
// stream that comes 400 ms late for good after a stall (the schedule would stay behind). In
// each, within a second after the fault every picture is held until it is due again and the
// pictures are shown evenly, each within a few intervals of its arrival.
TEST(ShowPacing, PacedAgainWithinASecondAfterTheStreamLeftTheClock) {
  constexpr std::uint32_t kLate = 2;  // every wake-up of the timer
  struct Case {
    const char* name;
    std::int32_t headerInterval;  // on the recorder's clock
    std::uint64_t arrivalInterval;
    std::uint64_t stallFrom;  // the picture whose draw stalls (0: none)
    std::uint64_t lateFrom;   // the pictures from this one on come 400 ms late (0: none)
  } cases[] = {
      {"draw stalled", 40, 40, 20, 0},
      {"recorder's clock faster", 44, 40, 0, 0},
      {"late for good after a stall", 40, 40, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock manual;
    ShowPacingRig rig;
    constexpr std::size_t kCount = 150;
    std::vector<ShowPacingRig::Picture> stream(kCount);
    const std::uint64_t t0 = GetTickCount64();
    for (std::size_t i = 0; i < kCount; ++i) {
      // Each reaches the show 0..10 ms before it is due on the stream's schedule.
      stream[i].arrives = t0 + i * c.arrivalInterval - (i == 0 ? 0 : (i * 7) % 11);
      if (c.lateFrom && i >= c.lateFrom) stream[i].arrives += 400;
      stream[i].interval = i == 0 ? 0 : c.headerInterval;
    }
    const auto shown = rig.PlayStream(
        stream, [](std::size_t) { return kLate; },
        [&c](std::size_t i) { return c.stallFrom && i == c.stallFrom ? 400u : 1u; }, true);
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.back().picture, kCount - 1);
    // A second after the fault (and 60 pictures into the stream) on: the pictures wait for
    // their due times again (after a new start of the clock those that come later than the
    // one it started from are shown as they come), one interval apart, and soon after they
    // came.
    const std::uint64_t settled = t0 + 60 * c.arrivalInterval + 1000;
    const std::uint64_t shortest = std::min<std::uint64_t>(c.arrivalInterval, c.headerInterval);
    const std::uint64_t longest = std::max<std::uint64_t>(c.arrivalInterval, c.headerInterval);
    std::size_t checked = 0, waited = 0;
    for (std::size_t k = 1; k < shown.size(); ++k) {
      const auto& p = shown[k];
      if (stream[p.picture].arrives < settled) continue;
      ++checked;
      waited += p.waited;
      EXPECT_LE(p.at - stream[p.picture].arrives, 3 * c.arrivalInterval) << p.picture;
      if (p.picture - shown[k - 1].picture != 1) continue;
      const std::uint64_t gap = p.at - shown[k - 1].at;
      EXPECT_GE(gap + 11, shortest) << p.picture;
      EXPECT_LE(gap, longest + 11) << p.picture;
    }
    EXPECT_GT(checked, 30u);
    EXPECT_GT(waited, checked / 3);
    EXPECT_GT(checked, 30u);
  }
}

// Nothing armed, the timer thread sleeps without a time limit: no timed wait, no wake-up,
// before the first picture and after the last one, however far the clock moves.
TEST(ShowPacing, TimerDoesNotTickWhileNoPictureWaits) {
  ManualClock manual;
  ShowPacingRig rig;
  const HANDLE timerThread = rig.Timer().m_uTimerId.load();
  ASSERT_NE(timerThread, 0u);
  StepClock(50);
  EXPECT_EQ(TimedWaitCount(), 0u);
  EXPECT_EQ(ThreadWaitWakeups(timerThread), 0u);

  ASSERT_NO_FATAL_FAILURE(GiveHeldPicture(rig, 30));
  AwaitTimedWaits(2);
  StepClock(7);
  ASSERT_TRUE(rig.TakeDraw());
  rig.FinishDraw();
  ASSERT_TRUE(WaitUntil([] { return TimedWaitCount() == 0; }));
  const std::uint64_t afterShow = ThreadWaitWakeups(timerThread);
  StepClock(300);
  EXPECT_EQ(TimedWaitCount(), 0u);
  EXPECT_EQ(ThreadWaitWakeups(timerThread), afterShow);
}

// Stopping the timer while a picture waits lets it through at once, and the following ones
// unpaced; ending the show thread while a picture waits ends it at once. The clock stays put.
TEST(ShowPacing, StopOrEndDuringAWaitFreesTheShowThread) {
  ManualClock manual;
  {
    ShowPacingRig rig;
    ASSERT_NO_FATAL_FAILURE(GiveHeldPicture(rig, 120));
    const std::uint64_t t0 = GetTickCount64();
    AwaitTimedWaits(2);
    rig.Timer().Stop();
    ASSERT_TRUE(rig.TakeDraw());
    rig.FinishDraw();
    ASSERT_TRUE(rig.Give(120));
    ASSERT_TRUE(rig.TakeDraw());
    rig.FinishDraw();
    EXPECT_EQ(GetTickCount64(), t0);
  }
  {
    ShowPacingRig rig;
    ASSERT_NO_FATAL_FAILURE(GiveHeldPicture(rig, 120));
    const std::uint64_t t0 = GetTickCount64();
    AwaitTimedWaits(2);
    EXPECT_TRUE(rig.End());
    EXPECT_FALSE(rig.DrawPosted());
    EXPECT_EQ(GetTickCount64(), t0);
  }
}

// The timer's answers: a tick at the armed time (at once for a time already reached), 1 after
// 200 ms of silence, 2 for the caller's end event, -1 when stopped during the wait.
TEST(ShowPacing, TimerWaitAnswers) {
  ManualClock manual;
  CMMTimer timer;
  timer.Start("K47R");
  const HANDLE end = CreateEvent(false, false);
  EXPECT_EQ(timer.Arm(GetTickCount64()), 1);
  EXPECT_EQ(timer.Wait(), 0);

  std::atomic<int> answer{99};
  auto waitOn = [&](HANDLE endEvent) {
    answer = 99;
    return std::thread([&timer, &answer, endEvent] { answer = timer.Wait(endEvent); });
  };
  {
    timer.Arm(GetTickCount64() + 50);
    std::thread t = waitOn(0);
    AwaitTimedWaits(2);
    Advance(49);
    EXPECT_EQ(answer.load(), 99);
    Advance(1);
    t.join();
    EXPECT_EQ(answer.load(), 0);
  }
  {
    // Re-armed later before its time: the earlier tick is dropped.
    timer.Arm(GetTickCount64() + 10);
    timer.Arm(GetTickCount64() + 30);
    std::thread t = waitOn(0);
    AwaitTimedWaits(2);
    StepClock(29);
    EXPECT_EQ(answer.load(), 99);
    Advance(1);
    t.join();
    EXPECT_EQ(answer.load(), 0);
  }
  {
    std::thread t = waitOn(0);
    AwaitTimedWaits(1);
    Advance(200);
    t.join();
    EXPECT_EQ(answer.load(), 1);
  }
  {
    std::thread t = waitOn(end);
    AwaitTimedWaits(1);
    SetEvent(end);
    t.join();
    EXPECT_EQ(answer.load(), 2);
  }
  {
    timer.Arm(GetTickCount64() + 150);
    std::thread t = waitOn(end);
    AwaitTimedWaits(2);
    timer.Stop();
    t.join();
    EXPECT_EQ(answer.load(), -1);
  }
  EXPECT_EQ(timer.Arm(GetTickCount64()), 0);
  EXPECT_EQ(timer.Wait(), -1);
  CloseHandle(end);
}
