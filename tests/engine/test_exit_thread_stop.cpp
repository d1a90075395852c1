// The program's end: its steps run in their order, each step's entries newest first, each once,
// none that was disarmed; whatever started the end, it runs once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AppRecord.h"
#include "engine/ExitShutdown.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ExitThreadStop, ArmedStopsRunNewestFirstOnceAndDisarmedOnesNever) {
  std::vector<int> ran;
  ExitThreadStop painter, download, firmware;
  auto gone = std::make_unique<ExitThreadStop>();
  painter.Arm([&] { ran.push_back(1); });
  download.Arm([&] { ran.push_back(2); });
  firmware.Arm([&] { ran.push_back(3); });
  gone->Arm([&] { ran.push_back(4); });
  firmware.Disarm();  // its window stopped the thread itself
  gone.reset();       // its window went
  // A stop that stops its thread the window's own way disarms itself on the way.
  download.Arm([&] {
    ran.push_back(2);
    download.Disarm();
  });
  EXPECT_EQ(RunEndStep(EndStep::StopWindowThreads), 2u);
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
  EXPECT_EQ(RunEndStep(EndStep::StopWindowThreads), 0u);  // none is left armed
  EXPECT_EQ(ran.size(), 2u);
}

// The windows' entries armed in any order run in the order of the end's steps: the settings with
// what open windows hold first, then the windows' threads stopped, the alarm list, the
// unfinished work, and the recorder told last (a stop may leave that request to the last step,
// as the backup's does). A second start of the end (main()'s, after the display's loss began
// it) runs nothing again. In the ending process: exits 0 when all of that held.
[[noreturn]] void EndWithEntriesArmedInReverse() {
  static std::string ran;
  static ExitStep tell, undo, save, alarm;
  static ExitThreadStop stop;
  tell.Arm(EndStep::TellTheRecorder, "tell", 1000, [] { ran += "tell "; });
  undo.Arm(EndStep::FinishOrUndoWork, "undo", 1000, [] { ran += "undo "; });
  save.Arm(EndStep::SaveSettings, "save", 1000, [] { ran += "save "; });
  alarm.Arm(EndStep::AddPendingAlarmEntries, "alarm", 1000, [] { ran += "alarm "; });
  stop.Arm([] {
    ran += "stop ";
    AddEndStep(EndStep::TellTheRecorder, "left", 1000, [] { ran += "left "; });
  });
  StartTheEnd(EndStart::ProcessExit, 0);
  const std::string first = ran;
  StartTheEnd(EndStart::ProcessExit, 0);
  std::_Exit(first == "save stop alarm undo left tell " && ran == first ? 0 : 3);
}

TEST(ProgramEnd, StepsRunInTheirOrderOnceWhateverArmedThemFirst) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndWithEntriesArmedInReverse(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace

namespace {

// An entry still running at its bound (a save held by a stalled write) is left behind and the
// end goes on to its next step: the recorder is told while the save still hangs. In the ending
// process: the last step's entry ends it with 0 when the stalled save is still running then,
// with 5 when the end waited for it.
[[noreturn]] void EndWithAStalledEntry() {
  plat::SetManualClock(true);
  static std::mutex stall;
  static std::condition_variable never;
  static std::atomic<bool> stalled{false};
  static ExitStep save, tell;
  save.Arm(EndStep::SaveSettings, "a stalled save", 2000, [] {
    stalled = true;
    std::unique_lock<std::mutex> lock(stall);
    never.wait_for(lock, std::chrono::seconds(10), [] { return false; });
    stalled = false;
  });
  tell.Arm(EndStep::TellTheRecorder, "tell", 1000, [] { std::_Exit(stalled ? 0 : 5); });
  std::thread ending([] { StartTheEnd(EndStart::ProcessExit, 3); });
  // The test clock is carried past the save's bound once the end waits for the stalled save.
  while (!stalled || plat::TimedWaitCount() == 0) std::this_thread::yield();
  plat::Advance(2000);
  ending.join();
  std::_Exit(4);
}

TEST(ProgramEnd, AnEntryPastItsBoundIsLeftBehindAndTheEndGoesOn) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndWithAStalledEntry(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace

namespace {

// The settings are saved before any step that may wait: while a window's thread will not stop
// (a stalled step, where a repeated signal or a kill would end the process), Setting.ini already
// holds what the operator changed. In the ending process: 0 when it did at the stall, 5 when not.
[[noreturn]] void EndWithAStalledThreadStop(const std::string& folder) {
  static AppRecord app;
  app.CSettingINI.m_strProgramPath.Set(folder);
  app.CSettingINI.m_nImageResolution = 2;  // the operator's change in the main window
  // The engine runs: a kernel object of the process stands.
  app.h_KernelMessageLockSem = plat::CreateSemaphore(1, 1);
  g_lpApp = &app;
  static ExitThreadStop stalled;
  stalled.Arm([folder] {
    std::vector<std::uint8_t> bytes;
    const bool read = plat::ReadWholeFile(folder + "Setting.ini", bytes);
    const std::string text(bytes.begin(), bytes.end());
    std::_Exit(read && text.find("Image Resolution=2") != std::string::npos ? 0 : 5);
  });
  StartTheEnd(EndStart::MainWindowClose, 0);
  std::_Exit(4);
}

TEST(ProgramEnd, TheSettingsAreSavedBeforeAStepThatMayWait) {
  const TempDir dir("end-save");
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndWithAStalledThreadStop(dir.Folder()), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
