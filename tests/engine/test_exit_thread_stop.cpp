// The program's end: its steps run in their order, each step's entries newest first, each once,
// none that was disarmed; whatever started the end, it runs once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/AlarmListLock.h"
#include "core/SettingINI.h"
#include "core/SettingINIForTest.h"
#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "core/TraceLogForTest.h"
#include "engine/AppRecord.h"
#include "engine/ExitShutdown.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/filesForTest.h"
#include "platform/kernel.h"
#include "platform/kernelForTest.h"
#include "platform/signals.h"
#include "platform/signalsForTest.h"
#include "record/AlarmRecord.h"
#include "record/RecordFrameRing.h"
#include "record/UserRecord.h"
#include "tests/record/RecorderFixture.h"
#include "tests/support/DeathTestFolder.h"
#include "tests/support/OvrReader.h"
#include "tests/support/ShutdownSignal.h"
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
  TheMainWindowRuns();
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

namespace {

// A repeated signal: the first noted, the second ends the process once its last words are said.
// What happens to the settings depends on where the end's save stands then.
enum class SaveAtTheSecondSignal {
  UnderWay,  // the end's first save has begun and not yet renamed its file
  NotBegun,  // the GUI thread has not read the first signal yet (the save the signal began on a
             // thread of its own may have finished before the words, or the words make it)
  Stalled,   // a save under way is stuck (a stalled disk): the bound holds, the process ends
  StalledInItsFlush,              // a save is stuck flushing its temporary, which the words remove
  StalledInItsFlushThroughALink,  // the same, Setting.ini a link: the temporary is beside its
                                  // target
  NoMainWindow,                   // the login window's way out: nothing is saved, whatever changed
};

std::atomic<bool> g_inSave{false};
std::atomic<bool> g_saveStalls{false};

// The settings' save holds here until the last words are under way, or for good when stalled.
void HoldTheSave() {
  g_inSave = true;
  while (g_saveStalls || !plat::LastWordsUnderWay()) std::this_thread::yield();
}

// The settings' save holds in the flush of its temporary for good.
void HoldTheFlush(const std::string&) {
  g_inSave = true;
  for (;;) std::this_thread::yield();
}

// What Setting.ini holds before the end in SecondSignal: a comment, the operator's keys and a key
// the program does not know.
constexpr const char* kSettingsBefore =
    "; kept by hand\r\n[Ovistra]\r\nServer Name=127.0.0.1\r\nImage Resolution=1\r\n"
    "Username=tester\r\nNot Ours=7\r\n";

// The folders of the ending processes are the test's own: a death test's child runs the test
// again and takes the folder its parent made from this variable.
constexpr const char* kFolderVariable = "TRELVIX_TEST_END_FOLDER";

[[noreturn]] void SecondSignal(const std::string& folder, SaveAtTheSecondSignal when) {
  ::setenv("HOME", folder.c_str(), 1);
  plat::SetProgramFolder(folder);
  TraceLog_Init(kTraceLogLineLimit, folder);
  const bool inItsFlush = when == SaveAtTheSecondSignal::StalledInItsFlush ||
                          when == SaveAtTheSecondSignal::StalledInItsFlushThroughALink;
  if (when == SaveAtTheSecondSignal::StalledInItsFlushThroughALink &&
      (!plat::CreateDirectories(folder + "real") ||
       ::symlink("real/Setting.ini", (folder + "Setting.ini").c_str()) != 0))
    std::_Exit(5);
  { std::ofstream(folder + "Setting.ini", std::ios::binary) << kSettingsBefore; }
  static AppRecord app;
  app.CSettingINI.LoadSetting();
  app.CSettingINI.m_nImageResolution = 2;  // the operator's change (in the main window)
  app.h_KernelMessageLockSem = plat::CreateSemaphore(1, 1);
  g_lpApp = &app;
  if (when != SaveAtTheSecondSignal::NoMainWindow) TheMainWindowRuns();
  InstallExitShutdown();
  plat::InstallShutdownSignals();
  const bool stuck = when == SaveAtTheSecondSignal::Stalled || inItsFlush;
  g_saveStalls = when == SaveAtTheSecondSignal::Stalled;
  // The stuck save's bound passes at once on a fast clock.
  if (stuck) plat::SetTimeScale(1000.0);
  if (inItsFlush) {
    plat::SetAtomicWriteSeam(HoldTheFlush);
  } else {
    SetSettingSaveSeam(HoldTheSave);
  }
  if (when == SaveAtTheSecondSignal::NotBegun) {
    // A manual recording runs, before its first picture: the words remove its file, as a stop
    // removes it.
    std::string recordings = folder;
    if (app.C_UserRecord.AllocateBuffer() != 1 || app.C_UserRecord.StartRecord(recordings) != 1)
      std::_Exit(4);
  }
  SendShutdownSignal(SIGTERM);
  if (when == SaveAtTheSecondSignal::UnderWay) {
    static std::thread ending([] { StartTheEnd(EndStart::MainWindowClose, 0); });
    while (!g_inSave) std::this_thread::yield();
  } else if (stuck) {
    // A save stuck on its disk (the end itself would leave it behind at its bound, on the fast
    // clock at once, and end the process on its own).
    static std::thread saving([] { g_lpApp->CSettingINI.SaveSetting(); });
    while (!g_inSave) std::this_thread::yield();
  }
  SendShutdownSignal(SIGINT);
  std::_Exit(3);
}

std::string FileText(const std::string& file) {
  std::vector<std::uint8_t> bytes;
  plat::ReadWholeFile(file, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A person insists (a second SIGTERM or SIGINT) while the end saves the settings: the save that
// has begun finishes before the process ends, and one the end had not begun yet is made by the
// last words; a save stuck on its disk holds the end no longer than its bound, and one stuck in
// the flush of its temporary loses the temporary, so the file stays as it was with nothing beside
// it, which the words then tell as settings not saved. Before a main window ran nothing is saved
// at all. The last words say which.
TEST(ProgramEnd, ARepeatedSignalKeepsTheSettingsTheEndBeganToSave) {
  struct Case {
    SaveAtTheSecondSignal when;
    bool saved;
    const char* words;
  };
  const Case cases[] = {
      {SaveAtTheSecondSignal::UnderWay, true, "settings saved before; no recording is left"},
      {SaveAtTheSecondSignal::NotBegun, true,
       "The program ends at once at a repeated signal; settings saved"},
      {SaveAtTheSecondSignal::Stalled, false, "did not finish within"},
      {SaveAtTheSecondSignal::StalledInItsFlush, false,
       "its temporary removed, settings not saved; no recording is left unfinished; the "
       "temporary of a save cut short removed: "},
      {SaveAtTheSecondSignal::StalledInItsFlushThroughALink, false,
       "its temporary removed, settings not saved; no recording is left unfinished; the "
       "temporary of a save cut short removed: @real/Setting.ini.tmp-"},
      {SaveAtTheSecondSignal::NoMainWindow, false,
       "The program ends at once at a repeated signal; settings left as they were (no main "
       "window ran); no recording is left unfinished"},
  };
  const DeathTestFolder shared(kFolderVariable, "end-signal");
  const std::string& root = shared.Folder();
  for (const Case& c : cases) {
    const std::string folder = root + std::to_string(static_cast<int>(c.when)) + "/";
    std::filesystem::create_directories(folder);
    EXPECT_EXIT(SecondSignal(folder, c.when), ::testing::KilledBySignal(SIGINT), "")
        << static_cast<int>(c.when);
    const std::string settings = FileText(folder + "Setting.ini");
    if (c.saved) {
      EXPECT_NE(settings.find("Image Resolution=2"), std::string::npos)
          << static_cast<int>(c.when) << "\n"
          << settings;
    } else {
      EXPECT_EQ(settings, kSettingsBefore) << static_cast<int>(c.when);
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    if (c.when == SaveAtTheSecondSignal::StalledInItsFlushThroughALink) {
      EXPECT_TRUE(std::filesystem::is_symlink(folder + "Setting.ini"));
    }
    const std::string trace = FileText(folder + kTraceLogFileName);
    EXPECT_NE(trace.find("The program ends at once at a repeated signal"), std::string::npos)
        << trace;
    std::string words = c.words;
    if (const std::size_t at = words.find('@'); at != std::string::npos)
      words.replace(at, 1, folder);
    EXPECT_NE(trace.find(words), std::string::npos) << static_cast<int>(c.when) << "\n" << trace;
    if (c.when == SaveAtTheSecondSignal::NotBegun) {
      EXPECT_NE(trace.find("removed: " + folder), std::string::npos) << trace;
      for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_NE(e.path().extension(), ".ovr") << e.path();
    }
  }
}

std::atomic<bool> g_endWaitsForTheList{false};
// The end's flush looks at the list's lock another holds: it waits.
void NoteTheListsWait(const char* moment, const std::string&) {
  if (std::string(moment) == "waiting") g_endWaitsForTheList = true;
}

// An alarm's entry the list refused (a file that is no alarm list stood there), then the list put
// right and its locks held by another holder
// (opens of their own, whose flocks the writers' steps wait for); the end begins at a SIGTERM and
// waits in its flush for the list, and a second signal comes then.
[[noreturn]] void SecondSignalWhileTheEndWaitsForTheList(const std::string& folder) {
  ::setenv("HOME", folder.c_str(), 1);
  plat::SetProgramFolder(folder);
  TraceLog_Init(kTraceLogLineLimit, folder);
  const std::string list = folder + kAlarmDBFileName;
  // The list and its lock file made by a first entry.
  g_SystemConfig.AlarmDB_SetFileName(folder + "first.ovr");
  if (g_SystemConfig.AlarmDB_AddItem(1, "192.168.1.10") != 1) std::_Exit(7);
  { std::ofstream(list, std::ios::binary) << "not a list"; }
  g_SystemConfig.AlarmDB_SetFileName(folder + "alarm.ovr");
  if (g_SystemConfig.AlarmDB_AddItem(1, "192.168.1.10") != 0) std::_Exit(4);
  const std::vector<std::uint8_t> empty = BuildAlarmDB({});
  if (!plat::WriteFileAtomic(list, empty.data(), empty.size())) std::_Exit(5);
  const int lockFd = ::open((list + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  const int listFd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  if (lockFd < 0 || listFd < 0 || ::flock(lockFd, LOCK_EX) != 0 || ::flock(listFd, LOCK_EX) != 0)
    std::_Exit(6);
  static AppRecord app;
  app.h_KernelMessageLockSem = plat::CreateSemaphore(1, 1);
  g_lpApp = &app;
  InstallExitShutdown();
  plat::InstallShutdownSignals();
  // The end's own bound for the list stays far off: only the words can keep the entry.
  plat::SetTimeScale(0.01);
  SetAlarmListLockSeam(NoteTheListsWait);
  SendShutdownSignal(SIGTERM);
  static std::thread ending([] { StartTheEnd(EndStart::MainWindowClose, 0); });
  while (!g_endWaitsForTheList) std::this_thread::yield();
  SendShutdownSignal(SIGINT);
  std::_Exit(3);
}

// A person insists while the end waits for another holder of the list's lock: the last words keep
// the entry the list has not taken in this user's kept file, and say so; the next start lists it.
TEST(ProgramEnd, ARepeatedSignalWhileTheEndWaitsForTheListKeepsTheEntryForTheNextStart) {
  const DeathTestFolder shared(kFolderVariable, "end-kept");
  const std::string folder = shared.Folder() + "kept/";
  std::filesystem::create_directories(folder);
  EXPECT_EXIT(SecondSignalWhileTheEndWaitsForTheList(folder), ::testing::KilledBySignal(SIGINT),
              "");
  const std::string list = folder + kAlarmDBFileName;
  const std::string kept = AlarmDBKeptFileName(list);
  const std::string trace = FileText(folder + kTraceLogFileName);
  // The trace keeps each line on one line: the words' line break is a space there.
  const std::size_t said = trace.find("1 alarm-list entry not listed, kept in " + kept +
                                      " and listed at the next start:");
  ASSERT_NE(said, std::string::npos) << trace;
  EXPECT_EQ(trace.find(folder + "alarm.ovr", said) - said,
            std::string("1 alarm-list entry not listed, kept in " + kept +
                        " and listed at the next start:   ")
                .size())
      << trace;
  plat::SetProgramFolder(folder);
  SystemConfig next;
  EXPECT_EQ(next.AlarmDB_ListKeptNow(), "");
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(plat::ReadWholeFile(list, bytes));
  AlarmDBHeader header;
  std::vector<AlarmDBItem> items;
  ASSERT_EQ(ParseAlarmDB(bytes.data(), bytes.size(), header, items), AlarmDBParse::Ok);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::string(items[0].szFileName), folder + "alarm.ovr");
  EXPECT_FALSE(plat::FileExists(kept));
}

}  // namespace

namespace {

// What the stream does while a person insists on the end during a recording.
enum class StreamAtTheSecondSignal {
  FeedsFrames,  // frames go on being written into both recordings
  ReLogin,      // the stream's threads are being torn down (the manual file stays open)
};

constexpr const char* kRecordFolderVariable = "TRELVIX_TEST_RECORD_END_FOLDER";

// A child's recorders: the frame ring, a manual and an alarm recorder on the test host, their
// threads started; `fs`, when given, is the manual recorder's file system. The child ends with
// status 4 when one of them cannot be made.
void StartTheRecorders(rectest::TestHost& host, CRecordFrameRing& ring, CUserRecord& user,
                       CAlarmRecord& alarm, IRecordFileSystem* fs = nullptr) {
  if (ring.AllocateBuffer() != 1) std::_Exit(4);
  host.ring = &ring;
  host.endEvent = plat::CreateEvent(true, false);
  for (CRecordCore* r : {static_cast<CRecordCore*>(&alarm), static_cast<CRecordCore*>(&user)}) {
    r->SetHost(&host);
    r->SetFrameRing(&ring);
    if (r->AllocateBuffer() != 1 || r->CreateResource() != 1) std::_Exit(4);
  }
  if (fs) user.SetFileSystem(fs);
  if (alarm.CreateThread(0) != 1 || user.CreateThread(0) != 1) std::_Exit(4);
}

// A manual and an alarm recording of five frames each run; then SIGTERM and SIGINT come at once.
[[noreturn]] void SecondSignalWhileRecording(const std::string& folder,
                                             StreamAtTheSecondSignal stream) {
  ::setenv("HOME", folder.c_str(), 1);
  plat::SetProgramFolder(folder);
  TraceLog_Init(kTraceLogLineLimit, folder);
  InstallExitShutdown();
  plat::InstallShutdownSignals();
  static rectest::TestHost host;
  static CRecordFrameRing ring;
  static CUserRecord user;
  static CAlarmRecord alarm;
  StartTheRecorders(host, ring, user, alarm);
  static std::atomic<std::uint32_t> frame{1};
  static auto feed = [] { rectest::FeedFrame(ring, alarm, user, frame++); };
  std::string recordings = folder;
  if (user.StartRecord(recordings) != 1) std::_Exit(4);
  recordings = folder;
  if (alarm.StartRecord(recordings) != 1) std::_Exit(4);
  while (user.m_fRecording.load() == 0) std::this_thread::yield();
  for (int k = 0; k < 5; ++k) feed();
  // The manual recorder writes each frame on its own thread: the fifth is in its file once the
  // recorder gives its slot back.
  if (plat::WaitForSingleObject(user.m_hFreeSem, 10000) != plat::WAIT_OBJECT_0) std::_Exit(4);
  plat::ReleaseSemaphore(user.m_hFreeSem, 1);
  if (stream == StreamAtTheSecondSignal::FeedsFrames) {
    static std::thread feeding([] {
      for (;;) feed();
    });
  } else {
    static std::thread tearing([] {
      plat::SetEvent(host.endEvent);
      alarm.ExitThread();
      user.ExitThread();
    });
  }
  SendShutdownSignal(SIGTERM);
  SendShutdownSignal(SIGINT);
  std::_Exit(3);
}

// A person insists during a recording, while frames are written or the stream's threads are
// torn down for a re-login: every recording the process had open reads whole (header count,
// records and index agree) with the frames written before, and the last words name what they
// finished.
TEST(ProgramEnd, ARepeatedSignalLeavesEveryRecordingReadable) {
  const DeathTestFolder shared(kRecordFolderVariable, "end-record");
  const std::string& root = shared.Folder();
  for (const StreamAtTheSecondSignal stream :
       {StreamAtTheSecondSignal::FeedsFrames, StreamAtTheSecondSignal::ReLogin}) {
    SCOPED_TRACE(static_cast<int>(stream));
    const std::string folder = root + std::to_string(static_cast<int>(stream)) + "/";
    std::filesystem::create_directories(folder);
    EXPECT_EXIT(SecondSignalWhileRecording(folder, stream), ::testing::KilledBySignal(SIGINT), "");
    const std::string trace = FileText(folder + kTraceLogFileName);
    EXPECT_NE(trace.find("The program ends at once at a repeated signal; recordings finished "
                         "with their index: "),
              std::string::npos)
        << trace;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().extension() != ".ovr") continue;
      ++files;
      const std::string path = e.path().string();
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(plat::ReadWholeFile(path, bytes)) << path;
      ovrtest::File read;
      std::string err;
      EXPECT_TRUE(ovrtest::ReadFile(bytes, read, err)) << path << ": " << err;
      const bool isAlarm = path.find("ALARM_") != std::string::npos;
      // The alarm recorder takes its frames from the ring on its own thread: when the signals
      // come it may not have reached the last frame fed yet.
      EXPECT_GE(read.count, isAlarm ? 1u : 5u) << path;
      EXPECT_EQ(read.header.kind, isAlarm ? 1 : 0) << path;
      // The manual file is the words' to finish in either case; the alarm's may be its
      // thread's at the stream's end.
      if (!isAlarm) {
        EXPECT_NE(trace.find(path), std::string::npos) << path << "\n" << trace;
      }
      if (isAlarm && stream == StreamAtTheSecondSignal::FeedsFrames) {
        EXPECT_NE(trace.find(path + " (an alarm recording, not in the alarm list)"),
                  std::string::npos)
            << trace;
      }
    }
    EXPECT_EQ(files, 2);
  }
}

}  // namespace

namespace {

// What another thread holds while a person insists on the end during a recording whose writer
// is stuck in a frame's write (its disk stalls) and keeps its file's lock.
enum class HeldAtTheSecondSignal {
  KernelTable,      // the kernel objects' table's lock (a thread in the middle of a kernel call)
  Trace,            // the trace's lock (a trace line on a slow disk), let go once the words
                    // finished what they could
  TraceThroughout,  // the trace's lock, for good
};

constexpr const char* kHeldFolderVariable = "TRELVIX_TEST_HELD_END_FOLDER";

bool ReadsWhole(const std::string& path, std::uint32_t frames) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  ovrtest::File read;
  std::string error;
  return ovrtest::ReadFile(bytes, read, error) && read.count == frames;
}

// An alarm and a manual recording of six frames; the manual one's writer is stuck in the sixth.
// Then SIGTERM and SIGINT, while another thread holds `held`.
[[noreturn]] void SecondSignalWhileHeld(const std::string& folder, HeldAtTheSecondSignal held) {
  ::setenv("HOME", folder.c_str(), 1);
  plat::SetProgramFolder(folder);
  TraceLog_Init(kTraceLogLineLimit, folder);
  // The program's record, with the operator's change after a main window ran: the words take
  // the record and save the settings.
  static AppRecord app;
  app.CSettingINI.LoadSetting();
  app.CSettingINI.m_nImageResolution = 2;
  g_lpApp = &app;
  TheMainWindowRuns();
  InstallExitShutdown();
  plat::InstallShutdownSignals();
  static rectest::TestHost host;
  static rectest::GatedFs gated;
  static CRecordFrameRing ring;
  static CUserRecord user;
  static CAlarmRecord alarm;
  StartTheRecorders(host, ring, user, alarm, &gated);
  std::string recordings = folder;
  if (user.StartRecord(recordings) != 1) std::_Exit(4);
  recordings = folder;
  if (alarm.StartRecord(recordings) != 1) std::_Exit(4);
  while (user.m_fRecording.load() == 0) std::this_thread::yield();
  for (std::uint32_t k = 1; k <= 5; ++k) rectest::FeedFrame(ring, alarm, user, k);
  // Both recorders have written the fifth frame.
  for (CRecordCore* r : {static_cast<CRecordCore*>(&alarm), static_cast<CRecordCore*>(&user)}) {
    if (plat::WaitForSingleObject(r->m_hFreeSem, 10000) != plat::WAIT_OBJECT_0) std::_Exit(4);
    plat::ReleaseSemaphore(r->m_hFreeSem, 1);
  }
  gated.Close();
  rectest::FeedFrame(ring, alarm, user, 6);
  while (!gated.Held()) std::this_thread::yield();
  // The alarm recorder has written the sixth frame.
  if (plat::WaitForSingleObject(alarm.m_hFreeSem, 10000) != plat::WAIT_OBJECT_0) std::_Exit(4);
  plat::ReleaseSemaphore(alarm.m_hFreeSem, 1);
  const std::string alarmPath = alarm.CurrentPath();
  // The words' bounds stand still until the clock is carried past them, however long a busy
  // machine takes to get there.
  plat::SetManualClock(true);
  plat::SetLastWordsRealBoundForTest(60000);
  static std::atomic<bool> letGo{false};
  static std::atomic<bool> holding{false};
  static std::thread holder([held] {
    auto hold = [](auto& lock) {
      {
        const std::lock_guard<std::remove_reference_t<decltype(lock)>> kept(lock);
        holding = true;
        while (!letGo.load()) std::this_thread::yield();
      }
      holding = false;
    };
    if (held == HeldAtTheSecondSignal::KernelTable) {
      hold(plat::KernelTableLockForTest());
    } else {
      hold(TraceLog_LockForTest());
    }
  });
  while (!holding.load()) std::this_thread::yield();
  SendShutdownSignal(SIGTERM);
  ::kill(::getpid(), SIGINT);
  // The words finish the alarm recording while the lock stays held ...
  while (!ReadsWhole(alarmPath, 6)) std::this_thread::yield();
  // ... and its helper has told them so: only the stuck one's helper runs on.
  while (plat::LastWordsHelpersBusy() > 1) std::this_thread::yield();
  if (held != HeldAtTheSecondSignal::TraceThroughout) {
    letGo = true;
    while (holding.load()) std::this_thread::yield();  // let go before the clock moves on
  }
  // ... and give up the stuck one at their bound (300 ms); then the line goes to the trace at
  // once where its lock was let go, and otherwise its lock is tried until their bound (1000 ms).
  // The clock moves on only for that: carried there before the words reached the trace, it would
  // leave them no time to wait for another writer of a trace line (the first signal's end).
  plat::Advance(300);
  if (held == HeldAtTheSecondSignal::TraceThroughout) plat::Advance(700);
  // The signals' thread ends the process once the words are said.
  for (;;) std::this_thread::yield();
}

// A person insists while another thread holds a lock the program's threads take (the kernel
// objects' table's, the trace's) and a recording's writer is stuck in its write: the last words
// need neither lock (the application record's use among what they take), save the settings,
// finish the other recording whole, and name in the trace what they finished and what they could
// not; a trace whose lock stays held loses only their line.
TEST(ProgramEnd, TheLastWordsNeedNoLockAnotherThreadHolds) {
  struct Case {
    HeldAtTheSecondSignal held;
    bool traced;
  };
  const Case cases[] = {
      {HeldAtTheSecondSignal::KernelTable, true},
      {HeldAtTheSecondSignal::Trace, true},
      {HeldAtTheSecondSignal::TraceThroughout, false},
  };
  const DeathTestFolder shared(kHeldFolderVariable, "end-held");
  const std::string& root = shared.Folder();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.held));
    const std::string folder = root + std::to_string(static_cast<int>(c.held)) + "/";
    std::filesystem::create_directories(folder);
    EXPECT_EXIT(SecondSignalWhileHeld(folder, c.held), ::testing::KilledBySignal(SIGINT), "");
    std::string alarmPath, userPath;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().extension() != ".ovr") continue;
      (e.path().filename().string().rfind("ALARM_", 0) == 0 ? alarmPath : userPath) =
          e.path().string();
    }
    ASSERT_FALSE(alarmPath.empty());
    ASSERT_FALSE(userPath.empty());
    EXPECT_TRUE(ReadsWhole(alarmPath, 6)) << alarmPath;
    EXPECT_NE(FileText(folder + "Setting.ini").find("Image Resolution=2"), std::string::npos);
    const std::string trace = FileText(folder + kTraceLogFileName);
    if (!c.traced) {
      EXPECT_EQ(trace.find("The program ends at once"), std::string::npos) << trace;
      continue;
    }
    // Saved by the words, or by the end's first work before them.
    EXPECT_NE(trace.find("The program ends at once at a repeated signal; settings saved"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("; recordings finished with their index: " + alarmPath +
                         " (an alarm recording, not in the alarm list); "
                         "recordings left unfinished, without their index (a write "
                         "under way or the disk held them past 300 ms): " +
                         userPath),
              std::string::npos)
        << trace;
  }
}

}  // namespace
