// The end waits for no request: a shut-down signal or the display's loss while the GUI thread
// or the re-login waits for the recorder saves the settings at once, cuts the request in flight
// and closes the windows; nothing logs in after it, and the display's loss ends with status 1
// even when a signal follows at once.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/SettingINI.h"
#include "core/TraceLog.h"
#include "engine/ExitShutdown.h"
#include "mainwnd/LiveView.h"
#include "mainwnd/TrelvixDlg.h"
#include "mainwnd_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "session/RecorderIdentity.h"
#include "tests/support/ExitRun.h"
#include "tests/support/QtWait.h"
#include "tests/support/WaitUntil.h"
#include "ui/SignalShutdown.h"

namespace {

// What the ending process saw, in one line for its parent: the facts the test expects, or what
// went otherwise.
constexpr const char* kAllWell = "saved at once, closed, nothing sent after the end";
// The generous wait for what the end does at once: well inside the request's own bound (the
// check's 15 s, the re-login's 20 s) on a clock that runs in real time.
constexpr int kAtOnceMs = 10000;

class EndDuringARequest : public mwtest::EngineFixture {
 protected:
  // In a process of its own (a death test), as main() runs the program: the settings loaded,
  // the end's handlers and the signals installed, the main window run with the stream. Once the
  // pictures come, `act` runs on the GUI thread (it may wait there for the recorder) while a
  // thread of the test waits until `held` (a path the recorder holds unanswered) is held, notes
  // a setting changed, and calls `end` (a signal, the display's loss). Once the end has begun
  // the recorder answers what it held (`release`: it answers late). The process reports on
  // stderr and ends as main() does.
  [[noreturn]] void EndDuringAWait(const std::function<void()>& act, const std::string& held,
                                   const std::function<void()>& end, bool release = false) {
    ::setenv("HOME", folder_.c_str(), 1);
    TraceLog_Init(kTraceLogLineLimit, folder_);
    LoadTheSettings();
    // The request's own bounds run in real time: only the end cuts it short.
    plat::SetTimeScale(1.0);
    fake::StopAfterTheProgramsEnd(fake_);
    InstallExitShutdown();
    new ui::SignalShutdown;  // lives to the end, as main()'s
    Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");

    const std::string marker = folder_ + "noted-as-the-end-began";
    std::atomic<bool> closed{false};
    std::atomic<int> requestsAtTheEnd{-1};
    std::string failed;
    std::thread ender;
    if (!MakeWindow(true)) Fail("no window");
    bool acted = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (acted || !app_->f_Streaming.load() || !WindowSession().has_value() ||
          dlg_->View().Displayed().isEmpty())
        return;
      acted = true;
      driver.stop();
      fake_.HoldCommand(held, true);
      ender = std::thread([&] {
        if (!WaitUntil([&] { return fake_.HeldCommands(held) > 0; }, kAtOnceMs)) {
          failed += "the request was not waited for; ";
          return;
        }
        app_->CSettingINI.m_strNetworkFileDirectory.Set(marker);
        end();
        if (!WaitUntil([] { return plat::TheEndHasBegun(); }, kAtOnceMs))
          failed += "the end did not begin; ";
        requestsAtTheEnd = static_cast<int>(fake_.Requests().size());
        if (release) fake_.HoldCommand(held, false);
        if (!WaitUntil([&] { return SettingsText().find(marker) != std::string::npos; }, kAtOnceMs))
          failed += "the settings were not saved at once; ";
        if (!WaitUntil([&] { return closed.load(); }, kAtOnceMs))
          failed += "the window did not close at once; ";
      });
      act();
    });
    driver.start(20);
    dlg_->DoModal();
    closed = true;
    driver.stop();
    if (ender.joinable()) ender.join();
    if (!acted) failed += "no pictures came; ";
    const std::vector<fake::RecordedRequest> requests = fake_.Requests();
    for (std::size_t k = static_cast<std::size_t>(std::max(0, requestsAtTheEnd.load()));
         requestsAtTheEnd.load() >= 0 && k < requests.size(); ++k)
      failed += requests[k].path + " went out after the end began; ";
    if (!failed.empty()) {
      std::vector<std::uint8_t> trace;  // what the program did, for the one who reads the failure
      plat::ReadWholeFile(folder_ + kTraceLogFileName, trace);
      std::fprintf(stderr, "%s\n", std::string(trace.begin(), trace.end()).c_str());
    }
    std::fprintf(stderr, "%s\n", failed.empty() ? kAllWell : failed.c_str());
    std::fflush(stderr);
    std::_Exit(StartTheEnd(EndStart::ProcessExit, 0).status);
  }

  // The settings as the program has them once it started: read from Setting.ini (none here),
  // with the fixture's recorder and folders.
  void LoadTheSettings() {
    CSettingINI& s = app_->CSettingINI;
    const plat::WORD port = s.m_wWebPort.load();
    s.LoadSetting();
    s.m_wWebPort.store(port);
    app_->SetServerName("127.0.0.1");
    s.m_strProgramPath.Set(folder_);
    s.m_strSnapshotPath.Set(folder_ + "snap");
    s.m_strRecordPath.Set(folder_ + "rec");
    s.m_strUsername.Set("admin");
    s.m_strPassword.Set("1234");
  }

  std::string SettingsText() const {
    std::vector<std::uint8_t> bytes;
    plat::ReadWholeFile(folder_ + "Setting.ini", bytes);
    return std::string(bytes.begin(), bytes.end());
  }

  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::_Exit(4);
  }

  static void SendSigterm() { ::kill(::getpid(), SIGTERM); }
};

// The operator's HI key is refused (401) and the check of its session waits for a recorder that
// no longer answers, on the GUI thread, when SIGTERM comes: the settings are saved at once, the
// check is cut, the windows close and the end runs; nothing goes to the recorder after the
// signal (no login of a re-login the failed check would start).
TEST_F(EndDuringARequest, ASignalDuringTheChecksWaitSavesAtOnceAndEndsSendingNothing) {
  const fake::ThreadsafeDeathTests style;
  EXPECT_EXIT(EndDuringAWait(
                  [this] {
                    fake_.RefuseCommand("/Setquality.cgi", true);
                    dlg_->Command(IDC_QUALITY);
                  },
                  "/Getdeviceinfo.cgi", SendSigterm),
              ::testing::ExitedWithCode(0), kAllWell);
}

// The recorder drops the session, the key's check is refused and the re-login begins; its login,
// or (the login answered) its device information, waits for the recorder when SIGTERM comes,
// and the recorder answers it right after: the same, and the re-login sends nothing more (no
// device information, no stream asked for, no other login).
TEST_F(EndDuringARequest, ASignalDuringTheReLoginsWaitSavesAtOnceAndEndsSendingNothing) {
  for (const char* held : {"/Login.cgi", "/Getdeviceinfo.cgi"}) {
    SCOPED_TRACE(held);
    const fake::ThreadsafeDeathTests style;
    EXPECT_EXIT(EndDuringAWait(
                    [this, held] {
                      // The key's check goes first, answered: only the re-login's waits.
                      fake_.HoldCommand(held, false);
                      fake_.DropSessionAt("/Setquality.cgi");
                      dlg_->Command(IDC_QUALITY);
                      fake_.HoldCommand(held, true);
                    },
                    held, SendSigterm, true),
                ::testing::ExitedWithCode(0), kAllWell);
  }
}

// The display goes away while the GUI thread waits for the check (a connection watched on a
// thread of its own: here one end of a socket pair), and a SIGTERM follows at once, before the
// toolkit could notice the loss (the field saw 5-7 ms): the settings are saved at once, the check
// is cut, and the process ends with status 1, as at the display's loss alone.
TEST_F(EndDuringARequest, TheDisplayLostDuringTheCheckThenASignalEndsWithStatusOne) {
  const fake::ThreadsafeDeathTests style;
  static int display[2] = {-1, -1};
  EXPECT_EXIT(
      {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, display) != 0) Fail("no pair");
        if (!plat::WatchTheDisplay(display[0])) Fail("no watch");
        EndDuringAWait(
            [this] {
              fake_.RefuseCommand("/Setquality.cgi", true);
              dlg_->Command(IDC_QUALITY);
            },
            "/Getdeviceinfo.cgi",
            [] {
              ::close(display[1]);  // the display's server goes
              // The signal comes as soon as the loss is noticed, before anything else of it.
              WaitUntil([] { return plat::TheDisplayWasLost(); }, kAtOnceMs);
              SendSigterm();
            });
      },
      ::testing::ExitedWithCode(1), kAllWell);
}

}  // namespace
