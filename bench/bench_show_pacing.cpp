// The show thread's pacing over a long stream, on the manual clock: a 25 fps stream whose
// pictures reach the show up to 10 ms before they are due, every wake-up of the pacing timer
// 1 to N ms late (a busy machine's scheduler) and every draw taking 1 to 3 ms. One iteration
// plays the whole stream (range 0: minutes of it; range 1: N). Counters:
//   lag_ms         how long after its due time on the stream's clock the last picture was shown
//   worst_lag_ms   the same for the picture shown latest
//   interval_ms    the stream's interval, the bound for both
//   waited%        pictures that waited for the timer (the rest were due when they arrived)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "tests/support/ShowPacingRig.h"

namespace {

constexpr std::int32_t kInterval = 40;

void BM_ShowPacingLag(benchmark::State& state) {
  const auto pictures = static_cast<std::size_t>(state.range(0)) * 60 * 1000 / kInterval;
  const auto maxLate = static_cast<std::uint32_t>(state.range(1));
  plat::SetManualClock(true);
  std::uint64_t lag = 0, worst = 0;
  std::size_t waited = 0;
  for (auto _ : state) {
    ShowPacingRig rig;
    const auto stream =
        ShowPacingRig::PacedStream(pictures, kInterval, [](std::size_t i) { return (i * 7) % 11; });
    const auto shown = rig.PlayStream(
        stream,
        [maxLate](std::size_t i) { return 1 + static_cast<std::uint32_t>(i * 5 % maxLate); },
        [](std::size_t i) { return 1 + static_cast<std::uint32_t>(i % 3); });
    if (shown.size() != stream.size()) {
      state.SkipWithError("the show thread stopped answering");
      break;
    }
    lag = shown.back().at - stream.back().due;
    worst = 0;
    waited = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      worst = std::max(worst, shown[i].at - stream[i].due);
      waited += shown[i].waited;
    }
  }
  plat::SetManualClock(false);
  state.counters["lag_ms"] = static_cast<double>(lag);
  state.counters["worst_lag_ms"] = static_cast<double>(worst);
  state.counters["interval_ms"] = kInterval;
  state.counters["waited%"] = pictures ? 100.0 * static_cast<double>(waited) / pictures : 0;
}

// An hour of stream with wake-ups up to 3 ms late, and up to 8 ms late.
BENCHMARK(BM_ShowPacingLag)
    ->Args({60, 3})
    ->Args({60, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
