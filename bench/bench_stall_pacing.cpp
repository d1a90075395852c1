// How even the live pictures come, and how far behind the recorder they are shown, as a tester
// sees it: the fake recorder runs as its own process (build/bin/fake-recorder on 127.0.0.1,
// port TRELVIX_PACING_PORT or 18081) as a K46R at 320x240 (or a K47R at 640x480) at 25 pictures
// a second, each picture leaving `delay` ms plus up to `jitter` ms after it was due, and logs
// when each picture left (--send-log); the client's own stream threads (re-login, receive,
// compose, show with the pacing timer, the mailbox worker) run on the real clock and a window
// records the time of every draw. 15 s into the stream the network's delay changes for good
// (--delay-step), or a child process stops this process (SIGSTOP) for `stop` ms and lets it go
// on (SIGCONT), or nothing happens. Counters, over the draws of the 12 s before that moment and
// of 3 s to 15 s after it (after the stop):
//   gap_sd_before_ms, gap_sd_after_ms   standard deviation of the gaps between draws (the
//                                       paint-gap spread; target: as small after as before)
//   gap_mean_*_ms, gap_max_*_ms         their mean (40 at 25 fps) and the longest gap
//   offset_sd_*_ms                      standard deviation of each draw's time less its
//                                       picture's header time (0: all drawn the same time
//                                       after their header time)
//   lag_med_*_ms, lag_p95_*_ms          median and 95th percentile of how long after its
//                                       picture left the recorder each draw came
//   lag_due_med_*_ms                    the median after the picture was due (its header
//                                       time): the network's delay and jitter included
//   draws_*                             the draws counted in each stretch
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/UiInterfaces.h"
#include "engine/AppRecord.h"
#include "engine/Mailbox.h"
#include "engine/Resources.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "platform/types.h"
#include "session/SessionRecord.h"
#include "tests/support/StubMainWindow.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The main window as the engine sees it: each draw is timed and finished at once.
class TimedWindow : public StubMainWindow, public plat::MessageSink {
 public:
  TimedWindow() { hwnd_ = plat::RegisterMessageSink(this); }
  ~TimedWindow() override { plat::UnregisterMessageSink(hwnd_); }
  void ShowImage() override {
    AppRecord* app = g_lpApp;
    if (!app || app->f_VideoRunning.load() == 0) return;
    // The picture's header time, from the decoded slot the show thread holds while it is drawn.
    const std::uint8_t* frame = app->lp_CurrentFrame.load();
    const std::uint8_t* decoded = app->lp_DecodedBuffer.load();
    const unsigned slots = app->w_DecodeSlots.load() ? app->w_DecodeSlots.load() : 1;
    const auto slot = static_cast<std::size_t>(frame - decoded) / (kPictureBufferSize / slots);
    const std::uint32_t header = app->dw_FrameTimeMs[slot % kDecodeSlotCount].load();
    {
      std::lock_guard<std::mutex> lock(m_);
      draws_.push_back({Clock::now(), header});
    }
    plat::SetEvent(app->h_FinishShowImageJobEvent.load());
  }
  void OnPostedMessage(unsigned, plat::WPARAM, plat::LPARAM) override {}

  struct Draw {
    Clock::time_point at;
    std::uint32_t headerMs = 0;
  };
  std::vector<Draw> Draws() {
    std::lock_guard<std::mutex> lock(m_);
    return draws_;
  }

 private:
  std::mutex m_;
  std::vector<Draw> draws_;
};

class NoChannelBar : public IChannelBar {
 public:
  int SwitchChannel(plat::BYTE) override { return 1; }
  void SwitchChannelForAlarm(plat::BYTE) override {}
  void SetCurrentChannel(plat::BYTE) override {}
  void Arrange() override {}
  plat::BYTE GetCurrentChannel() const override { return 0; }
  int GetChannelCount() const override { return 0; }
};

struct GapStats {
  double mean = 0, sd = 0, max = 0;
  double offsetSd = 0;  // of each draw's time less its header time
  double lagMedian = 0, lag95 = 0, lagDueMedian = 0;
  std::size_t draws = 0;
};

double Mean(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m += x;
  return v.empty() ? 0 : m / static_cast<double>(v.size());
}
double Sd(const std::vector<double>& v) {
  const double m = Mean(v);
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return v.empty() ? 0 : std::sqrt(s / static_cast<double>(v.size()));
}
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

double Ms(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// What the recorder's send log says of a picture: when it was due and when it left, in ms on
// the steady clock, by its header time.
struct Sent {
  double due = 0, left = 0;
};
std::map<std::uint32_t, Sent> ReadSendLog(const std::string& path) {
  std::map<std::uint32_t, Sent> out;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return out;
  unsigned header = 0;
  long long due = 0, left = 0;
  while (std::fscanf(f, "%u %lld %lld", &header, &due, &left) == 3)
    out[header] = Sent{static_cast<double>(due), static_cast<double>(left)};
  std::fclose(f);
  return out;
}

// The gaps between the draws that lie in [from, to), and the lag of each behind the recorder.
GapStats Gaps(const std::vector<TimedWindow::Draw>& draws,
              const std::map<std::uint32_t, Sent>& sent, Clock::time_point from,
              Clock::time_point to) {
  std::vector<double> gaps, offsets, lags, lagsDue;
  for (std::size_t i = 1; i < draws.size(); ++i) {
    if (draws[i - 1].at < from || draws[i].at >= to) continue;
    gaps.push_back(
        std::chrono::duration<double, std::milli>(draws[i].at - draws[i - 1].at).count());
    offsets.push_back(
        std::chrono::duration<double, std::milli>(draws[i].at - draws.front().at).count() -
        static_cast<double>(draws[i].headerMs - draws.front().headerMs));
    auto s = sent.find(draws[i].headerMs);
    if (s != sent.end()) {
      lags.push_back(Ms(draws[i].at) - s->second.left);
      lagsDue.push_back(Ms(draws[i].at) - s->second.due);
    }
  }
  GapStats s;
  s.draws = gaps.size();
  if (gaps.empty()) return s;
  s.mean = Mean(gaps);
  s.sd = Sd(gaps);
  s.max = *std::max_element(gaps.begin(), gaps.end());
  s.offsetSd = Sd(offsets);
  s.lagMedian = Quantile(lags, 0.5);
  s.lag95 = Quantile(lags, 0.95);
  s.lagDueMedian = Quantile(lagsDue, 0.5);
  return s;
}

struct Model {
  const char* id;
  int width, height;
};
constexpr Model kModels[] = {{"K46R", 320, 240}, {"K47R", 640, 480}};

pid_t SpawnRecorder(int port, const Model& model, int jitterMs, int delayMs, int stepAtMs,
                    int stepToMs, const std::string& sendLog) {
  const std::string exe = std::string(TRELVIX_BIN_DIR) + "/fake-recorder";
  std::vector<std::string> args = {exe,
                                   "--port",
                                   std::to_string(port),
                                   "--model",
                                   model.id,
                                   "--width",
                                   std::to_string(model.width),
                                   "--height",
                                   std::to_string(model.height),
                                   "--fps",
                                   "25",
                                   "--jitter-ms",
                                   std::to_string(jitterMs),
                                   "--delay-ms",
                                   std::to_string(delayMs),
                                   "--send-log",
                                   sendLog};
  if (stepAtMs >= 0) {
    args.push_back("--delay-step");
    args.push_back(std::to_string(stepAtMs));
    args.push_back(std::to_string(stepToMs));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its request log would drown the benchmark's table.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, exe.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return failed ? 0 : pid;
}

// A child that stops this process after `afterMs` for `stopMs`; only signal-safe calls in it.
pid_t StopLater(int afterMs, int stopMs) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  auto nap = [](int ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0) {
    }
  };
  nap(afterMs);
  ::kill(parent, SIGSTOP);
  nap(stopMs);
  ::kill(parent, SIGCONT);
  ::_exit(0);
}

void BM_Pacing(benchmark::State& state) {
  const Model& model = kModels[state.range(0) ? 1 : 0];
  const int jitterMs = static_cast<int>(state.range(1));
  const int stopMs = static_cast<int>(state.range(2));
  const int delayMs = static_cast<int>(state.range(3));
  const int delayToMs = static_cast<int>(state.range(4));
  const bool step = delayToMs != delayMs;
  const char* portText = std::getenv("TRELVIX_PACING_PORT");
  const int port = portText ? std::atoi(portText) : 18081;
  constexpr int kBeforeMs = 15000, kAfterMs = 15000;
  // The delay changes this long into the recorder's stream: about 15 s after its first pictures
  // were drawn.
  constexpr int kStepAtMs = 16000;
  const std::string sendLog = (std::filesystem::temp_directory_path() /
                               ("trelvix-send-" + std::to_string(::getpid()) + ".log"))
                                  .string();
  for (auto _ : state) {
    std::filesystem::remove(sendLog);
    const pid_t recorder =
        SpawnRecorder(port, model, jitterMs, delayMs, step ? kStepAtMs : -1, delayToMs, sendLog);
    if (!recorder) {
      state.SkipWithError("the fake recorder did not start");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TimedWindow window;
    NoChannelBar bar;
    auto* app = new AppRecord();
    app->ApplyStartValues();
    g_lpApp = app;
    g_strLocalIP.Set("127.0.0.1");
    app->SetServerName("127.0.0.1");
    app->CSettingINI.m_wWebPort = static_cast<plat::WORD>(port);
    app->CSettingINI.m_strUsername.Set("admin");
    app->CSettingINI.m_strPassword.Set("1234");
    app->CSettingINI.m_strRecordPath.Set(std::filesystem::temp_directory_path().string());
    app->h_MainDialogHandle = window.GetHwnd();
    app->lp_MainDialog = &window;
    app->C_ChannelBar = &bar;
    // As the program's start-up and main window do for a model that paces its pictures.
    app->C_MMTimer.SetResolution();
    app->C_MMTimer.Start(model.id);
    bool ok = AllocateSystemBuffer() == 1 && InitProcessResource() == 1 && StartReLoginThread();
    Clock::time_point eventAt{};
    if (ok) {
      // The stream's first pictures, then the stretch before the stop.
      for (int i = 0; i < 100 && window.Draws().size() < 25; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ok = window.Draws().size() >= 25;
    }
    if (ok) {
      eventAt = Clock::now() + std::chrono::milliseconds(kBeforeMs);
      const pid_t stopper = stopMs > 0 ? StopLater(kBeforeMs, stopMs) : 0;
      std::this_thread::sleep_for(
          std::chrono::milliseconds(kBeforeMs + stopMs + kAfterMs + (step ? 1500 : 500)));
      if (stopper > 0) ::waitpid(stopper, nullptr, 0);
    }
    app->C_MMTimer.Stop();
    ExitLoginResource();
    ExitProcessResource();
    FreeSystemBuffer();
    FreeSemaphore();
    g_lpApp = nullptr;
    delete app;
    ::kill(recorder, SIGTERM);
    ::waitpid(recorder, nullptr, 0);
    const auto sent = ReadSendLog(sendLog);
    std::filesystem::remove(sendLog);
    if (!ok) {
      state.SkipWithError("no stream from the fake recorder");
      break;
    }
    if (step && !sent.empty()) {
      // The recorder's stream started when its first picture was due.
      double first = sent.begin()->second.due;
      for (const auto& entry : sent) first = std::min(first, entry.second.due);
      eventAt = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double, std::milli>(first + kStepAtMs)));
    }
    const auto draws = window.Draws();
    using ms = std::chrono::milliseconds;
    const GapStats before = Gaps(draws, sent, eventAt - ms(kBeforeMs - 3000), eventAt);
    const GapStats after =
        Gaps(draws, sent, eventAt + ms(stopMs + 3000), eventAt + ms(stopMs + kAfterMs));
    state.counters["gap_sd_before_ms"] = before.sd;
    state.counters["gap_sd_after_ms"] = after.sd;
    state.counters["gap_mean_before_ms"] = before.mean;
    state.counters["gap_mean_after_ms"] = after.mean;
    state.counters["gap_max_before_ms"] = before.max;
    state.counters["gap_max_after_ms"] = after.max;
    state.counters["offset_sd_before_ms"] = before.offsetSd;
    state.counters["offset_sd_after_ms"] = after.offsetSd;
    state.counters["lag_med_before_ms"] = before.lagMedian;
    state.counters["lag_med_after_ms"] = after.lagMedian;
    state.counters["lag_p95_before_ms"] = before.lag95;
    state.counters["lag_p95_after_ms"] = after.lag95;
    state.counters["lag_due_med_before_ms"] = before.lagDueMedian;
    state.counters["lag_due_med_after_ms"] = after.lagDueMedian;
    state.counters["draws_before"] = static_cast<double>(before.draws);
    state.counters["draws_after"] = static_cast<double>(after.draws);
  }
}

// A K46R (model 0) with 20 ms of network jitter and without, stopped for 0.4 s; the same with
// 20 ms of jitter under a delay that rises for good by 30 and by 50 ms, and falls by 50 ms; a
// K47R (model 1) at 640x480 on a quiet network, left alone.
BENCHMARK(BM_Pacing)
    ->ArgNames({"model", "jitter", "stop", "delay", "delay_to"})
    ->Args({0, 20, 400, 0, 0})
    ->Args({0, 0, 400, 0, 0})
    ->Args({0, 20, 0, 0, 30})
    ->Args({0, 20, 0, 0, 50})
    ->Args({0, 20, 0, 50, 0})
    ->Args({1, 0, 0, 0, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
