// Start-up and shut-down end to end with test windows.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>

#include "app_test_support.h"
#include "core/TemporaryPlaces.h"
#include "engine/ExitShutdown.h"
#include "platform/fileopen.h"
#include "platform/filesForTest.h"
#include "platform/signals.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/manual_clock.h"

using namespace apptest;

namespace {

class StartupTest : public AppFixture {};

// Runs `work` on a thread of its own; whether it ended within `room` of real time (else it is
// left to end before this returns).
bool EndsWithin(
    std::chrono::milliseconds room, const std::function<void()>& work,
    const std::function<void()>& whileLate = [] {}) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  const bool ended = WaitUntil([&] { return done.load(); }, static_cast<int>(room.count()));
  while (!done.load()) {
    whileLate();
    std::this_thread::yield();
  }
  worker.join();
  return ended;
}

// Whether `work` ends without waiting on the clock: under the manual clock such a wait stands
// still until the clock is carried past it.
bool EndsWithoutATimedWait(const std::function<void()>& work) {
  ManualClock clock;
  return EndsWithin(std::chrono::seconds(30), work, [] { plat::Advance(100); });
}

TEST_F(StartupTest, WithoutControlFileTheProgramEndsWithTheMessageAndNothingLeft) {
  MessageBoxRecorder boxes;
  TestWindows windows;
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.Run(), 0);

  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Open device control file is failed\n" + folder_ +
                                     "CtrlFile.ini could not be read (No such file "
                                     "or directory)."});
  EXPECT_EQ(windows.loginRuns, 0u);
  EXPECT_EQ(windows.mainRuns, 0);
  EXPECT_EQ(g_lpApp, nullptr);
  EXPECT_EQ(plat::LiveThreadCount(), baseThreads_);
  EXPECT_EQ(plat::LiveHandleCount(), baseHandles_);
}

// The skin's folder that cannot be used is told once, naming it, however often the login window
// comes back, and the program goes on; a folder spelt otherwise is the skin's folder too.
TEST_F(StartupTest, ASkinFolderThatCannotBeUsedIsToldOnceAndTheProgramGoesOn) {
  InstallControlFile();
  const std::string skin = folder_ + "BMP";
  std::filesystem::remove(skin);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;  // empty: no box
  } cases[] = {
      {"missing", [] {}, " could not be read (No such file or directory)."},
      {"a file", [&] { WriteText(skin, "x"); }, " could not be read (Not a directory)."},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(skin.c_str(), 0600), 0); },
       " could not be read (Not a directory)."},
      {"a dangling link",
       [&] { std::filesystem::create_directory_symlink(folder_ + "gone", skin); },
       " could not be read (No such file or directory)."},
      {"a folder spelt bmp", [&] { std::filesystem::create_directory(folder_ + "bmp"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    MessageBoxRecorder boxes;
    TestWindows windows;
    windows.script = {{plat::IDOK, 100}, {plat::IDCANCEL, 0}};
    CTrelvixApp app(&windows);
    EXPECT_EQ(app.Run(), 0);

    EXPECT_EQ(windows.loginRuns, 2u);
    const std::string named = plat::MapPath("BMP");
    EXPECT_EQ(boxes.Texts(),
              *c.why ? std::vector<std::string>{"The windows' pictures and buttons cannot be "
                                                "shown.\n" +
                                                named + c.why}
                     : std::vector<std::string>{});
    std::error_code ec;
    std::filesystem::remove(skin, ec);
    std::filesystem::remove(folder_ + "bmp", ec);
  }
}

// The program's window thread waits for another program's lease on a file it opens (a file
// server's, never given up) no longer than a moment: the open then fails, in words saying that
// another program holds the file.
TEST_F(StartupTest, TheWindowsThreadWaitsForALeaseOnlyAMoment) {
  InstallControlFile();
  const std::string file = folder_ + "shared.ini";
  WriteText(file, "[Shared]\r\n");
  LeaseHolder lease(file, F_RDLCK);
  if (!lease.Held()) GTEST_SKIP() << lease.Why();
  struct OpeningWindows : TestWindows {
    int RunLoginDialog(const LoginDialogFields& fields) override {
      fd = plat::OpenRegularFile(file, O_WRONLY, 0, &why);
      return TestWindows::RunLoginDialog(fields);
    }
    std::string file;
    int fd = -2;
    std::string why;
  } windows;
  windows.file = file;
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(windows.loginRuns, 1u);
  EXPECT_EQ(windows.fd, -1);
  if (windows.fd >= 0) ::close(windows.fd);
  EXPECT_EQ(windows.why, file + " could not be opened (another program holds it)");
  EXPECT_TRUE(lease.Breaking());
}

// Another program's write lease on Setting.ini at the start (a file server sharing the folder,
// never giving it up): the window's thread waits for it only a moment, once, and the operator is
// told at once, in a box naming the file and the reason; the login window then offers the
// built-in settings. Once the lease is gone, the end's save after a main window writes none of
// them over the operator's values: the file keeps its bytes.
TEST_F(StartupTest, SettingsHeldByAnotherProgramAtTheStartAreToldAndNeverSavedOver) {
  InstallControlFile();
  const std::string ini = folder_ + "Setting.ini";
  const std::string before = ReadText(ini);
  auto lease = std::make_unique<LeaseHolder>(ini, F_WRLCK);
  if (!lease->Held()) GTEST_SKIP() << lease->Why();
  MessageBoxRecorder boxes;
  struct LeaseGoneAtTheLogin : TestWindows {
    int RunLoginDialog(const LoginDialogFields& fields) override {
      boxesAtLogin = boxes->Texts();
      held->reset();
      return TestWindows::RunLoginDialog(fields);
    }
    MessageBoxRecorder* boxes = nullptr;
    std::unique_ptr<LeaseHolder>* held = nullptr;
    std::vector<std::string> boxesAtLogin;
  } windows;
  windows.boxes = &boxes;
  windows.held = &lease;
  windows.script = {{plat::IDOK, 30}};
  windows.main.onInit = [](AppRecord*) {};
  windows.main.RequestClose();
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.Run(), 0);

  const std::vector<std::string> told{
      SettingsUnreadText(ini + " could not be read (another program holds it)")};
  EXPECT_EQ(windows.boxesAtLogin, told);
  EXPECT_EQ(boxes.Texts(), told);
  EXPECT_EQ(windows.lastFields.strUserText, "vexor");
  EXPECT_EQ(windows.mainRuns, 1);
  EXPECT_EQ(ReadText(ini), before);
  EXPECT_NE(
      ReadText(folder_ + "trace.log")
          .find("Settings not read: " + ini + " could not be read (another program holds it)"),
      std::string::npos);
}

TEST_F(StartupTest, ExitStepWithoutRecordDoesNothing) {
  TestWindows windows;
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_EQ(g_lpApp, nullptr);
}

// What the login window's runs lead to: how often it is shown and whether the main window
// follows. Whatever the path, shut-down leaves no thread and no kernel object behind.
struct LoginCase {
  const char* name;
  std::vector<TestWindows::LoginStep> script;
  std::size_t loginRuns;
  bool mainShown;
};

class LoginPathTest : public AppFixture, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginPathTest, LoginOutcomeDecidesTheMainWindowAndShutDownReleasesAll) {
  InstallControlFile();
  MessageBoxRecorder boxes;
  TestWindows windows;
  windows.script = GetParam().script;
  windows.main.onInit = [](AppRecord*) {};
  windows.main.RequestClose();  // the main window closes as soon as it runs
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.Run(), 0);

  EXPECT_EQ(windows.loginRuns, GetParam().loginRuns);
  EXPECT_EQ(windows.mainRuns, GetParam().mainShown ? 1 : 0);
  // No worker thread exists while the login window runs.
  for (std::size_t n : windows.threadsDuringLogin) EXPECT_EQ(n, baseThreads_);
  EXPECT_EQ(g_lpApp, nullptr);
  EXPECT_EQ(plat::LiveThreadCount(), baseThreads_);
  EXPECT_EQ(plat::LiveHandleCount(), baseHandles_);
  EXPECT_TRUE(boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LoginPathTest,
    ::testing::Values(
        LoginCase{"Cancelled", {{plat::IDCANCEL, 0}}, 1, false},
        LoginCase{"FailedThenCancelled", {{plat::IDOK, 100}, {plat::IDCANCEL, 0}}, 2, false},
        LoginCase{"FailedThenLoggedIn", {{plat::IDOK, 100}, {plat::IDOK, 30}}, 2, true},
        LoginCase{"LoggedIn20", {{plat::IDOK, 20}}, 1, true},
        LoginCase{"LoggedIn0", {{plat::IDOK, 0}}, 1, true},
        LoginCase{"TooManyUsersSkipsMainWindow", {{plat::IDOK, 102}}, 1, false}),
    [](const ::testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

// The main window cannot read the recorder right after the login window's login (a cut): its
// message asks to try again, and the login window comes back rather than the program ending.
// The session of the window that could not start goes; the next login gets one of its own.
TEST_F(StartupTest, AMainWindowThatCannotStartLeadsBackToTheLoginWindow) {
  InstallControlFile();
  struct Case {
    const char* name;
    int initFailures;
    std::vector<TestWindows::LoginStep> script;  // then cancelled
    std::size_t loginRuns;
    int mainRuns;
  } cases[] = {
      {"logged in at the third", 2, {{plat::IDOK, 30}, {plat::IDOK, 30}, {plat::IDOK, 30}}, 3, 3},
      {"cancelled after it", 1, {{plat::IDOK, 30}}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxRecorder boxes;
    TestWindows windows;
    windows.script = c.script;
    windows.mainInitFailures = c.initFailures;
    windows.main.onInit = [](AppRecord*) {};
    windows.main.RequestClose();
    CTrelvixApp app(&windows);
    EXPECT_EQ(app.Run(), 0);

    EXPECT_EQ(windows.loginRuns, c.loginRuns);
    EXPECT_EQ(windows.mainRuns, c.mainRuns);
    // Each main window starts with as many threads as the first: no session is left over.
    for (std::size_t n : windows.threadsAtMainRun) EXPECT_EQ(n, windows.threadsAtMainRun[0]);
    EXPECT_EQ(g_lpApp, nullptr);
    EXPECT_EQ(plat::LiveThreadCount(), baseThreads_);
    EXPECT_EQ(plat::LiveHandleCount(), baseHandles_);
    EXPECT_TRUE(boxes.Texts().empty());
  }
}

TEST_F(StartupTest, FullStartCreatesEveryGroupAndTheMainWindowsCloseReleasesThemOnce) {
  InstallControlFile();
  MessageBoxRecorder boxes;
  TestWindows windows;
  windows.script = {{plat::IDOK, 30}};
  std::vector<std::string> missingAtInit;
  std::size_t threadsAtInit = 0;
  std::size_t handlesAfterClose = 0;
  std::vector<std::string> leftAfterClose;
  windows.main.onInit = [&](AppRecord* app) {
    for (const auto& [name, h] : HandleMembers(app)) {
      const std::string n = name;
      const bool expectedNow = n != "h_ReLoginThread" && n != "h_UpgradeFirmwareThread" &&
                               n != "h_PlayAudioWavThread" && n != "h_AlarmWavBufferDoneEvent" &&
                               n != "h_StopAlarmWavEvent";
      if (expectedNow && h == 0) missingAtInit.push_back(n);
    }
    threadsAtInit = plat::LiveThreadCount();
    windows.main.RequestClose();
  };
  windows.main.afterClose = [&](AppRecord* app) {
    leftAfterClose = NonZeroHandles(app);
    handlesAfterClose = plat::LiveHandleCount();
    EXPECT_EQ(plat::LiveThreadCount(), baseThreads_);
  };
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.Run(), 0);

  EXPECT_EQ(windows.mainRuns, 1);
  EXPECT_TRUE(missingAtInit.empty()) << ::testing::PrintToString(missingAtInit);
  // Mailbox, teardown, rebuild; watchdog, receive, compose, show; two recorders.
  EXPECT_GE(threadsAtInit, baseThreads_ + 9);
  // The window's close releases the session and process objects; the pipeline semaphores
  // and the buffers are the exit step's.
  EXPECT_EQ(leftAfterClose,
            (std::vector<std::string>{"h_FreePacketSem", "h_PacketReadySem", "h_FreeDecodedSem",
                                      "JPEGImageBufferRelSem", "h_GrabDoneSem"}));
  // The exit step ran the release routines again: they found nothing more to close.
  EXPECT_EQ(plat::LiveThreadCount(), baseThreads_);
  EXPECT_EQ(plat::LiveHandleCount(), baseHandles_);
  EXPECT_LE(baseHandles_, handlesAfterClose);

  // The login window got the settings' texts; the display's density was kept.
  EXPECT_EQ(windows.lastFields.strHostText, "127.0.0.1");
  EXPECT_EQ(windows.lastFields.strUserText, "tester");
  EXPECT_EQ(windows.lastFields.strPortText, "1");
  EXPECT_EQ(windows.lastFields.strBitRateText, "1200");
  EXPECT_TRUE(plat::FileExists(folder_ + "DebugTrace.log"));
  EXPECT_TRUE(boxes.Texts().empty());
}

// What a window left for the program's end (a closed backup's cancel to the recorder) runs within
// the application's run, after the main window's close and before the record goes: the request
// still has the record's server, port and session, and the trace still takes its line.
TEST_F(StartupTest, TheEndsEntriesRunBeforeTheRecordIsReleased) {
  InstallControlFile();
  TestWindows windows;
  windows.script = {{plat::IDOK, 30}};
  bool ran = false, recordThere = false;
  windows.main.onInit = [&](AppRecord*) {
    AddEndStep(EndStep::TellTheRecorder, "a test's cancel", 1000, [&] {
      ran = true;
      recordThere = g_lpApp != nullptr;
    });
    windows.main.RequestClose();
  };
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(recordThere);
  EXPECT_EQ(g_lpApp, nullptr);
}

// A burn's image temporary and a program copy's file temporaries, left by a process that ended
// at once (a second shut-down signal during the burn or the copy), are removed by the next start
// once their process is gone and nobody wrote them for a while; the operator's own files beside
// them, and a temporary of a running process, stay.
TEST_F(StartupTest, TheNextStartRemovesTheTemporariesAnEndedProcessLeft) {
  InstallControlFile();
  const std::string discs = dir_ + "/discs/";
  const std::string copy = dir_ + "/copy/";
  ASSERT_TRUE(plat::CreateDirectories(discs));
  ASSERT_TRUE(plat::CreateDirectories(copy + "BMP/LOGIN"));
  const std::string image = discs + "Image.iso";
  plat::JoinEndedThreads();  // a child inherits the record of every thread
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);
  const std::string of = std::to_string(ended);
  const std::vector<std::string> left = {image + ".part-" + of + "-Ab12Cd",
                                         copy + "trelvix.tmp-" + of + "-Xy12Zw",
                                         copy + "BMP/LOGIN/Go.bmp.tmp-" + of + "-Qr56St"};
  const std::vector<std::string> stay = {
      image, image + ".part-" + std::to_string(::getpid()) + "-Ef34Gh", image + ".part",
      discs + "Other.iso",
      image + ".tmp-" + of + "-Ab12Cd",  // no burn's
      copy + "trelvix", copy + "BMP/notes.tmp",
      copy + "BMP/LOGIN/Go.bmp.tmp-" + std::to_string(::getpid()) + "-Uv78Wx",
      // The operator's, shaped like temporaries, in and below the copy's folder.
      copy + "budget.ods.tmp-" + of + "-final1", copy + "BMP/LOGIN/Stop.bmp.tmp-" + of + "-Qr56St",
      copy + "Documents/thesis.odt.tmp-2024-backup", copy + "Pictures/holiday.jpg.tmp-1999-edited"};
  for (const std::vector<std::string>* files : {&left, &stay}) {
    for (const std::string& file : *files) {
      plat::CreateDirectories(plat::FolderOf(file));
      TempDir::Write(file, "bytes of " + file);
      TempDir::Age(file, static_cast<int>(plat::kStaleTemporaryAge.count()) + 60);
    }
  }
  // The burn's image, noted when the operator chose it in a run of the program, and the copy
  // that process began.
  plat::SetRegistryKey(kRegistryKeyName);
  NoteTemporaryPlace(image);
  NoteProgramCopy(copy, {"trelvix", "CtrlFile.ini", "BMP/LOGIN/Go.bmp"}, ended);

  TestWindows windows;  // the login window is cancelled
  CTrelvixApp app(&windows);
  EXPECT_EQ(app.Run(), 0);
  for (const std::string& file : left) EXPECT_FALSE(plat::FileExists(file)) << file;
  for (const std::string& file : stay) EXPECT_EQ(TempDir::Read(file), "bytes of " + file);
}

TEST_F(StartupTest, StartValuesAndDisplayDensity) {
  InstallControlFile();
  TestWindows windows;
  windows.dpi = 144;
  windows.script = {{plat::IDOK, 30}};
  float scale = 0;
  int lifeTime = 0;
  std::uint16_t slots = 0, decodeSlots = 0;
  std::string registryKey;
  windows.main.onInit = [&](AppRecord* app) {
    scale = app->fl_DpiScale.load();
    lifeTime = app->dw_LifeTime.load();
    slots = app->w_PacketSlots.load();
    decodeSlots = app->w_DecodeSlots.load();
    windows.main.RequestClose();
  };
  CTrelvixApp app(&windows);
  app.Run();
  EXPECT_FLOAT_EQ(scale, 1.5f);
  EXPECT_EQ(lifeTime, -1);
  EXPECT_EQ(slots, 2);
  EXPECT_EQ(decodeSlots, 1);
  EXPECT_EQ(plat::GetRegistryKey(), "Ovistra web server");
  EXPECT_EQ(g_strLocalIP.Get(), "127.0.0.1");
}

TEST_F(StartupTest, ReleaseRoutinesRunTwiceDoNothingTheSecondTime) {
  MakeRecord();
  ASSERT_EQ(AllocateSystemBuffer(), 1);
  ASSERT_EQ(InitialSemaphore(), 1);
  ASSERT_EQ(InitProcessResource(), 1);
  ASSERT_EQ(InitLoginResource(), 1);
  EXPECT_TRUE(SessionObjectsExist());

  // The stream threads wait for a start event that never comes and never acknowledge the
  // stop: each is cancelled after its bound, so the whole release stays bounded. Its bounds add
  // up to under 4 s of the test clock, and a cancelled thread gets at most 2 s (real) to
  // unwind: a minute is room for any load, and a wait without a bound never ends.
  EXPECT_TRUE(EndsWithin(std::chrono::minutes(1), [] { EXPECT_EQ(ExitLoginResource(), 1); }));
  EXPECT_FALSE(SessionObjectsExist());
  EXPECT_EQ(plat::StrandedThreadCount(), 0u);
  const std::size_t handlesAfterLogin = plat::LiveHandleCount();
  // Again: nothing is left to stop, and nothing is waited for.
  EXPECT_TRUE(EndsWithoutATimedWait([] { EXPECT_EQ(ExitLoginResource(), 1); }));
  EXPECT_EQ(plat::LiveHandleCount(), handlesAfterLogin);

  EXPECT_EQ(ExitProcessResource(), 1);
  const std::size_t handlesAfterProcess = plat::LiveHandleCount();
  EXPECT_EQ(plat::LiveThreadCount(), baseThreads_);
  EXPECT_EQ(ExitProcessResource(), 1);
  EXPECT_EQ(plat::LiveHandleCount(), handlesAfterProcess);

  EXPECT_EQ(FreeSemaphore(), 1);
  EXPECT_EQ(FreeSemaphore(), 1);
  EXPECT_EQ(FreeSystemBuffer(), 1);
  EXPECT_EQ(FreeSystemBuffer(), 1);
  EXPECT_TRUE(NonZeroHandles(g_lpApp).empty()) << ::testing::PrintToString(NonZeroHandles(g_lpApp));
  EXPECT_EQ(g_lpApp->lp_PacketBuffer.load(), nullptr);
  EXPECT_EQ(g_lpApp->lp_DecodedBuffer.load(), nullptr);
  EXPECT_EQ(g_lpApp->lp_PacketHeaders.load(), nullptr);
  DeleteRecord();
  EXPECT_EQ(plat::LiveHandleCount(), baseHandles_);
}

// A thread that ignores its cancellation outlives the bounded stop: the exit step then keeps
// the buffers, the semaphores and the record it may still use instead of freeing them under
// it, and frees them normally once it has gone.
TEST_F(StartupTest, AThreadThatOutlivesItsStopKeepsTheBuffersAndTheRecord) {
  AppRecord* app = MakeRecord();
  ASSERT_EQ(AllocateSystemBuffer(), 1);
  ASSERT_EQ(InitialSemaphore(), 1);
  std::atomic<bool> release{false};
  std::atomic<bool> touched{false};
  app->h_ComposeImageDataThread.store(plat::CreateThread([app, &release, &touched] {
    while (!release.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // never cancellable
    touched = app->lp_DecodedBuffer.load() != nullptr && app->h_FreeDecodedSem.load() != 0;
    return plat::DWORD{0};
  }));
  TestWindows windows;
  CTrelvixApp program(&windows);
  EXPECT_EQ(program.ExitInstance(), 0);
  EXPECT_EQ(plat::StrandedThreadCount(), 1u);
  ASSERT_EQ(g_lpApp, app);
  EXPECT_NE(app->lp_DecodedBuffer.load(), nullptr);
  EXPECT_NE(app->lp_PacketBuffer.load(), nullptr);
  EXPECT_NE(app->h_FreeDecodedSem.load(), 0u);
  EXPECT_EQ(FreeSystemBuffer(), 0);

  release = true;
  ASSERT_TRUE(WaitUntil([] { return plat::StrandedThreadCount() == 0; }));
  EXPECT_TRUE(touched.load());
  EXPECT_EQ(FreeSemaphore(), 1);
  EXPECT_EQ(FreeSystemBuffer(), 1);
  EXPECT_EQ(app->lp_DecodedBuffer.load(), nullptr);
  DeleteRecord();
}

TEST_F(StartupTest, PipelineSemaphoresHaveTheirCounts) {
  AppRecord* app = MakeRecord();
  ASSERT_EQ(AllocateSystemBuffer(), 1);
  ASSERT_EQ(InitialSemaphore(), 1);
  struct Expect {
    const char* name;
    plat::HANDLE h;
    long units;  // units that can be taken at once
    long max;    // units that can be given back from empty
  };
  const Expect expects[] = {
      {"free packet", app->h_FreePacketSem.load(), 1, 1},
      {"packet ready", app->h_PacketReadySem.load(), 0, 1},
      {"free decoded", app->h_FreeDecodedSem.load(), 1, 1},
      {"decoded ready", app->JPEGImageBufferRelSem.load(), 0, 1},
      {"grab done", app->h_GrabDoneSem.load(), 0, 1},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.h, 0u);
    long taken = 0;
    while (plat::WaitForSingleObject(e.h, 0) == plat::WAIT_OBJECT_0) ++taken;
    EXPECT_EQ(taken, e.units);
    long given = 0;
    while (given < 10 && plat::ReleaseSemaphore(e.h, 1)) ++given;
    EXPECT_EQ(given, e.max);
  }
  FreeSemaphore();
  FreeSystemBuffer();
  DeleteRecord();
}

TEST_F(StartupTest, SemaphoresWithoutBuffersAreRefused) {
  MakeRecord();  // slot counts still 0
  EXPECT_EQ(InitialSemaphore(), 0);
  FreeSemaphore();
  DeleteRecord();
  EXPECT_EQ(plat::LiveHandleCount(), baseHandles_);
}

// ---- a file-size limit ----

constexpr rlim_t kFileSizeLimit = 1 << 20;

// A login window during which a file of the program is written past the file-size limit.
class FileSizeLimitWindows : public TestWindows {
 public:
  explicit FileSizeLimitWindows(std::string file) : file_(std::move(file)) {}

  int RunLoginDialog(const LoginDialogFields& fields) override {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const std::vector<char> bytes(2 * kFileSizeLimit, 'x');
      std::size_t done = 0;
      for (;;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          refused = n < 0 ? errno : 0;
          break;
        }
        done += static_cast<std::size_t>(n);
      }
      written = done;
      ::close(fd);
    }
    return TestWindows::RunLoginDialog(fields);
  }

  std::size_t written = 0;
  int refused = 0;  // errno of the write that was refused

 private:
  std::string file_;
};

// The program from its start to its end in a process of its own, started with SIGXFSZ's default
// action as a shell starts it, under a file-size limit. Ends with status 0 when the write past
// the limit was refused with EFBIG and the program went on to its end.
[[noreturn]] void RunUnderAFileSizeLimit(const std::string& folder) {
  ::signal(SIGXFSZ, SIG_DFL);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = kFileSizeLimit;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  FileSizeLimitWindows windows(folder + "large.bin");
  CTrelvixApp app(&windows);
  const int result = app.Run();
  const bool ok = result == 0 && windows.loginRuns == 1 && windows.refused == EFBIG &&
                  windows.written == kFileSizeLimit;
  std::_Exit(ok ? 0 : 2);
}

// A write past the file-size limit (`ulimit -f`) is refused like one on a full disk: the program
// goes on instead of being ended by SIGXFSZ.
TEST_F(StartupTest, AWritePastTheFileSizeLimitIsRefusedAndTheProgramGoesOn) {
  InstallControlFile();
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunUnderAFileSizeLimit(folder_), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- the way out while the settings' save the end began is slowed by its disk ----

// Where the end begins while the save it began is slowed (every flush of the disk slow).
enum class EndBegins {
  Never,             // the login window's EXIT: no signal, no loss of the display
  AtTheLoginWindow,  // a signal or the display's loss while the login window is up
  DuringTheWayOut,   // a signal after the way out's own save, before the record is released
};

struct SlowSaveCase {
  const char* name;
  bool mainWindowRan;  // the end saves the settings only once a main window ran
  EndBegins when;
  plat::EndCause cause;
  bool pastItsBound;   // the save takes longer than the settings' save bound (5 s)
  int status;          // the process's exit status
  const char* user;    // the user name Setting.ini holds after the end; null: the file untouched
  const char* traced;  // a line of the trace; null for none
};

// The save held in its flush, on the program's clock (the manual clock of the ending process).
std::atomic<int> g_flushMs{0};
std::atomic<bool> g_flushHeld{false};

void SlowSettingsFlush(const std::string& temporary) {
  if (g_flushMs.load() == 0 || temporary.find("/Setting.ini.tmp-") == std::string::npos) return;
  g_flushHeld = true;
  plat::Sleep(static_cast<plat::DWORD>(g_flushMs.load()));
}

// Carries the manual clock on whenever the slowed save and the way out both wait on it and no
// other thread runs: the disk's time passes only while the program waits for it.
std::atomic<bool> g_driving{true};
std::atomic<bool> g_driven{false};

void DriveTheClock() {
  while (g_driving.load()) {
    if (plat::TimedWaitCount() >= 2 && OtherThreadsParked()) {
      plat::Advance(250);
    } else {
      std::this_thread::yield();
    }
  }
  g_driven = true;
}

// The end begins as `c` says while the settings' save is slowed: the user name changed at the
// login window before.
class SlowSaveWindows : public TestWindows {
 public:
  explicit SlowSaveWindows(const SlowSaveCase& c) : c_(c) {}

  int RunLoginDialog(const LoginDialogFields&) override {
    ++loginRuns;
    // The program's login window never comes back once a main window ran; its mark stands in
    // for one that ran before (the end's save is the same).
    if (c_.mainWindowRan) TheMainWindowRuns();
    g_lpApp->CSettingINI.m_strUsername.Set("operator7");
    if (c_.when == EndBegins::Never) return plat::IDCANCEL;  // EXIT
    if (c_.when == EndBegins::DuringTheWayOut) {
      // After the way out saved the settings: a change, then a signal (the last step's entry
      // stands in for the moment).
      AddEndStep(EndStep::TellTheRecorder, "a late signal", 1000, [this] {
        g_lpApp->CSettingINI.m_strUsername.Set("operator8");
        BeginTheSlowSave(plat::EndCause::Signal);
      });
      return plat::IDCANCEL;  // the operator's close
    }
    BeginTheSlowSave(c_.cause);
    // The toolkit ends the program with exit(1) when its display goes away; a signal closes
    // the login window.
    if (c_.cause == plat::EndCause::DisplayLost) std::exit(1);
    return plat::IDCANCEL;
  }

 private:
  void BeginTheSlowSave(plat::EndCause cause) const {
    // Within its bound the flush takes 2 s; past it, longer than the process lives.
    g_flushMs = c_.pastItsBound ? 60000 : 2000;
    plat::BeginTheEnd(cause);
    // Before a main window ran nothing is saved.
    while (c_.mainWindowRan && !g_flushHeld.load()) std::this_thread::yield();
  }
  const SlowSaveCase& c_;
};

// The settings with the recorder on 127.0.0.1, user "tester", as the fixture's.
void WriteSettings(const std::string& folder) {
  WriteText(folder + "Setting.ini",
            "[Ovistra]\r\nServer Name=127.0.0.1\r\nServerPort=1\r\nUsername=tester\r\n"
            "Record Path=" +
                folder + "rec\r\nSnapshot Path=" + folder + "snap\r\n");
}

// The program from its start to its end in a process of its own, as main() runs it.
[[noreturn]] void RunWhileTheSaveIsSlow(const std::string& folder, const SlowSaveCase& c) {
  plat::SetProgramFolder(folder);
  ::setenv("TRELVIX_REGISTRY_FILE", (folder + "registry.ini").c_str(), 1);
  plat::SetManualClock(true);
  InstallExitShutdown();
  g_flushMs = 0;
  plat::SetAtomicWriteSeam(SlowSettingsFlush);
  std::thread(DriveTheClock).detach();
  // An exit() (the display's loss) stops the driver after the end, before the statics go.
  std::atexit([] {
    g_driving = false;
    while (!g_driven.load()) std::this_thread::yield();
  });
  SlowSaveWindows windows(c);
  CTrelvixApp app(&windows);
  const int result = app.Run();
  std::_Exit(StartTheEnd(EndStart::ProcessExit, result).status);
}

// The login window's way out writes no settings, whichever way it goes (its EXIT, a signal, the
// display's loss, with a slow disk): Setting.ini stays byte for byte as it was, whatever the login
// window changed, and nothing is left beside it. Once a main window ran, every way out waits for
// the settings' save the end began, whichever way the end began and whenever it did: a signal or
// the display's loss saves the settings on a thread of their own while the window closes (or
// the toolkit calls exit()), and a signal during the way out does so while the record is about
// to go. The save finishes before the process ends and the record is freed only after it (ASan);
// a save slower than its bound is named in the trace, its temporary is removed and the process
// ends at once with the file as it was before that save. No temporary is ever left.
TEST_F(StartupTest, EveryWayOutWaitsForTheSaveTheEndBegan) {
  using plat::EndCause;
  constexpr const char* kLeft = "The program's end begins: settings left as they were";
  const SlowSaveCase cases[] = {
      {"EXIT at the login window", false, EndBegins::Never, EndCause::Signal, false, 0, nullptr,
       nullptr},
      {"a signal at the login window", false, EndBegins::AtTheLoginWindow, EndCause::Signal, false,
       0, nullptr, kLeft},
      {"the display lost at the login window", false, EndBegins::AtTheLoginWindow,
       EndCause::DisplayLost, false, 1, nullptr, kLeft},
      {"a signal", true, EndBegins::AtTheLoginWindow, EndCause::Signal, false, 0, "operator7",
       "The program's end begins: settings saved"},
      {"the display lost", true, EndBegins::AtTheLoginWindow, EndCause::DisplayLost, false, 1,
       "operator7", "The program's end begins: settings saved"},
      {"a signal during the way out", true, EndBegins::DuringTheWayOut, EndCause::Signal, false, 0,
       "operator8", "The program's end begins: settings saved"},
      {"a signal, past the bound", true, EndBegins::AtTheLoginWindow, EndCause::Signal, true, 0,
       "tester",
       "the settings' save the end began still runs at its bound of 5000 ms, left behind"},
      {"the display lost, past the bound", true, EndBegins::AtTheLoginWindow, EndCause::DisplayLost,
       true, 1, "tester",
       "the settings' save the end began still runs at its bound of 5000 ms, left behind"},
      {"a signal during the way out, past the bound", true, EndBegins::DuringTheWayOut,
       EndCause::Signal, true, 0, "operator7",
       "kept application record: the settings' save the end began still runs after 5000 ms"},
  };
  constexpr const char* kRootVariable = "TRELVIX_TEST_SLOW_SAVE_FOLDER";
  std::string root = folder_;
  if (const char* parents = std::getenv(kRootVariable)) root = parents;
  ::setenv(kRootVariable, root.c_str(), 1);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int n = 0;
  for (const SlowSaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = root + "case" + std::to_string(n++) + "/";
    std::filesystem::create_directories(folder);
    folder_ = folder;
    InstallControlFile();
    WriteSettings(folder);
    const std::string before = ReadText(folder + "Setting.ini");
    EXPECT_EXIT(RunWhileTheSaveIsSlow(folder, c), ::testing::ExitedWithCode(c.status), "");
    const std::string settings = ReadText(folder + "Setting.ini");
    if (!c.user) {
      EXPECT_EQ(settings, before);
    } else {
      EXPECT_NE(settings.find(std::string("Username=") + c.user + "\r\n"), std::string::npos)
          << settings;
      EXPECT_EQ(settings.rfind("[Ovistra]\r\nServer Name=127.0.0.1\r\nServerPort=1\r\n", 0), 0u)
          << settings;
      EXPECT_NE(settings.find("Snapshot Path=" + folder + "snap\r\n"), std::string::npos)
          << settings;
    }
    for (const auto& e : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    const std::string trace = ReadText(folder + kTraceLogFileName);
    if (c.traced) {
      EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
    }
    if (c.pastItsBound) {
      EXPECT_NE(trace.find("The program ends: the temporary of a write cut short removed: " +
                           folder + "Setting.ini.tmp-"),
                std::string::npos)
          << trace;
    }
  }
  GTEST_FLAG_SET(death_test_style, style);
  ::unsetenv(kRootVariable);
}

}  // namespace
