// How even the live pictures come after the whole client was stopped for a moment, as a tester
// sees it: the fake recorder runs as its own process (build/bin/fake-recorder on 127.0.0.1,
// port TRELVIX_PACING_PORT or 18081) as a K46R at 25 pictures a second, each picture leaving up
// to `jitter` ms after it was due; the client's own stream threads (re-login, receive, compose,
// show with the pacing timer, the mailbox worker) run on the real clock and a window records
// the time of every draw. After 15 s a child process stops this process (SIGSTOP) for `stop` ms
// and lets it go on (SIGCONT). Counters, over the gaps between draws:
//   gap_sd_before_ms  standard deviation over the 12 s before the stop
//   gap_sd_after_ms   the same from 3 s to 15 s after the stop (target: as before)
//   gap_mean_*_ms     their means (40 at 25 fps)
//   gap_max_*_ms      the longest gap of each stretch
//   offset_sd_*_ms    standard deviation of each draw's time less its picture's header time (0:
//                     every picture drawn at the same time after its header time)
//   draws_*           the draws counted in each stretch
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
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The main window as the engine sees it: each draw is timed and finished at once.
class TimedWindow : public IMainWindow, public plat::MessageSink {
 public:
  TimedWindow() { hwnd_ = plat::RegisterMessageSink(this); }
  ~TimedWindow() override { plat::UnregisterMessageSink(hwnd_); }
  plat::HWND GetHwnd() const override { return hwnd_; }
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
  int SetStatusText(const std::string&) override { return 1; }
  void ChangeItemPositionForDeviceModified() override {}
  void RelayoutControls() override {}
  void ClearOnlineUserText() override {}
  void ClearAlarmInputText() override {}
  void SetRetrButtonState(bool) override {}
  void ResetPtzModeButton() override {}
  void DeleteDisplayContext() override {}
  void SwitchLayout(int) override {}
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
  plat::HWND hwnd_ = 0;
  std::mutex m_;
  std::vector<Draw> draws_;
};

class NoChannelBar : public IChannelBar {
 public:
  int SwitchChannel(plat::BYTE) override { return 1; }
  void SetCurrentChannel(plat::BYTE) override {}
  void Arrange() override {}
  plat::BYTE GetCurrentChannel() const override { return 0; }
  int GetChannelCount() const override { return 0; }
};

struct GapStats {
  double mean = 0, sd = 0, max = 0;
  double offsetSd = 0;  // of each draw's time less its header time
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

// The gaps between the draws that lie in [from, to).
GapStats Gaps(const std::vector<TimedWindow::Draw>& draws, Clock::time_point from,
              Clock::time_point to) {
  std::vector<double> gaps, offsets;
  for (std::size_t i = 1; i < draws.size(); ++i) {
    if (draws[i - 1].at < from || draws[i].at >= to) continue;
    gaps.push_back(
        std::chrono::duration<double, std::milli>(draws[i].at - draws[i - 1].at).count());
    offsets.push_back(
        std::chrono::duration<double, std::milli>(draws[i].at - draws.front().at).count() -
        static_cast<double>(draws[i].headerMs - draws.front().headerMs));
  }
  GapStats s;
  s.draws = gaps.size();
  if (gaps.empty()) return s;
  s.mean = Mean(gaps);
  s.sd = Sd(gaps);
  s.max = *std::max_element(gaps.begin(), gaps.end());
  s.offsetSd = Sd(offsets);
  return s;
}

pid_t SpawnRecorder(int port, int jitterMs) {
  const std::string exe = std::string(TRELVIX_BIN_DIR) + "/fake-recorder";
  std::vector<std::string> args = {exe,       "--port",      std::to_string(port),
                                   "--model", "K46R",        "--fps",
                                   "25",      "--jitter-ms", std::to_string(jitterMs)};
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

void BM_PacingAfterAStop(benchmark::State& state) {
  const int jitterMs = static_cast<int>(state.range(0));
  const int stopMs = static_cast<int>(state.range(1));
  const char* portText = std::getenv("TRELVIX_PACING_PORT");
  const int port = portText ? std::atoi(portText) : 18081;
  constexpr int kBeforeMs = 15000, kAfterMs = 15000;
  for (auto _ : state) {
    const pid_t recorder = SpawnRecorder(port, jitterMs);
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
    app->C_MMTimer.Start("K46R");
    bool ok = AllocateSystemBuffer() == 1 && InitProcessResource() == 1 && StartReLoginThread();
    Clock::time_point stopAt{};
    if (ok) {
      // The stream's first pictures, then the stretch before the stop.
      for (int i = 0; i < 100 && window.Draws().size() < 25; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ok = window.Draws().size() >= 25;
    }
    if (ok) {
      stopAt = Clock::now() + std::chrono::milliseconds(kBeforeMs);
      const pid_t stopper = StopLater(kBeforeMs, stopMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(kBeforeMs + stopMs + kAfterMs + 500));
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
    if (!ok) {
      state.SkipWithError("no stream from the fake recorder");
      break;
    }
    const auto draws = window.Draws();
    using ms = std::chrono::milliseconds;
    const GapStats before = Gaps(draws, stopAt - ms(kBeforeMs - 3000), stopAt);
    const GapStats after = Gaps(draws, stopAt + ms(stopMs + 3000), stopAt + ms(stopMs + kAfterMs));
    state.counters["gap_sd_before_ms"] = before.sd;
    state.counters["gap_sd_after_ms"] = after.sd;
    state.counters["gap_mean_before_ms"] = before.mean;
    state.counters["gap_mean_after_ms"] = after.mean;
    state.counters["gap_max_before_ms"] = before.max;
    state.counters["gap_max_after_ms"] = after.max;
    state.counters["offset_sd_before_ms"] = before.offsetSd;
    state.counters["offset_sd_after_ms"] = after.offsetSd;
    state.counters["draws_before"] = static_cast<double>(before.draws);
    state.counters["draws_after"] = static_cast<double>(after.draws);
  }
}

// 20 ms of network jitter, stopped for 0.4 s; without jitter for comparison.
BENCHMARK(BM_PacingAfterAStop)
    ->Args({20, 400})
    ->Args({0, 400})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
