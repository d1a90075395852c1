// The operator's side buttons with the whole engine behind the main window: disconnect and
// connect again, manual recording, snapshots and a resolution change that re-lays the window
// out when pictures of the new size arrive.
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/SettingINI.h"
#include "core/Strings.h"
#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "engine/EngineHosts.h"
#include "engine/ExitShutdown.h"
#include "engine/Mailbox.h"
#include "engine/Resources.h"
#include "mainwnd/ChannelBar.h"
#include "mainwnd/ChannelBarForTest.h"
#include "mainwnd/CmosToolBarDlg.h"
#include "mainwnd/Layout.h"
#include "mainwnd/TrelvixDlg.h"
#include "mainwnd_fixture.h"
#include "platform/clock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "platform/wave.h"
#include "session/Command.h"
#include "session/ReLogin.h"
#include "session/Receiver.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "tests/record/RecorderFixture.h"
#include "tests/support/ExitRun.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/LockHolder.h"
#include "tests/support/OvrReader.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShutdownSignal.h"
#include "tests/support/SignalMasks.h"
#include "tests/support/manual_clock.h"
#include "ui/SignalShutdown.h"
#include "ui/Surface.h"
#include "ui/VtxButton.h"
#include "ui/WindowManagerClose.h"

namespace {

using mwtest::EngineFixture;

constexpr std::int32_t kNoOpKernelMessage = 99;  // a code the mailbox ignores

// The default pictures, held back until the test opens the gate.
class GateProducer : public fake::StreamProducer {
 public:
  explicit GateProducer(const fake::StreamSettings& s) : inner_(s) {}
  bool NextPacket(int index, bool newHeader, std::string& packet) override {
    WaitUntil([this] { return open.load(); }, 10000);
    return inner_.NextPacket(index, newHeader, packet);
  }
  std::atomic<bool> open{false};

 private:
  fake::DefaultStreamProducer inner_;
};

// For its scope the product's time-outs on the real clock (a request's and its session check's)
// are stretched a hundredfold, past any wait of the test, and the tick count runs as slowly:
// what the test counts while a request waits is counted before that request's bound can pass,
// however slow the machine. The pictures of a model without the show's timer (K41R) are shown
// as they come, on no clock. The scale the fixture set comes back at the end of the scope;
// a request begun meanwhile keeps its stretched bound, so the test lets it go itself.
class BoundsHeld {
 public:
  BoundsHeld() : before_(plat::GetTimeScale()) { plat::SetTimeScale(before_ / 100); }
  ~BoundsHeld() { plat::SetTimeScale(before_); }
  BoundsHeld(const BoundsHeld&) = delete;
  BoundsHeld& operator=(const BoundsHeld&) = delete;

 private:
  double before_;
};

class OperatorE2E : public EngineFixture {
 protected:
  bool Start() { return EngineFixture::Start(true); }
  // A K41R whose frames report R.E.T.R. on and carry an alarm word, with R.E.T.R. alarms
  // recorded: an alarm recording starts with the stream.
  void AlarmingK41R() {
    Device("K41R", "1030", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;LINKDEVICE=14;");
    fake_.SetRetrState(1);
    fake_.SetReportRetr(true);
    fake::StreamSettings s;
    s.alarmWord = 0x0002;
    fake_.SetStreamSettings(s);
    app_->CSettingINI.m_byRetrAlarmRecord = 1;
  }
  void Press(int id) {
    dlg_->Command(id);
    ProcessEvents();
  }
  // The recorder answers its logins `delayMs` late, with its identity as it stands now.
  void HoldTheLoginAnswer(int delayMs) {
    const fake::Identity id = fake_.GetIdentity();
    const std::string body = "Session-ID=" + id.sessionId + ";Firmware-Version=" + id.firmware +
                             ";Product-ID=" + id.productId + ";MAC-Address=" + id.mac +
                             ";Host-Name=" + id.hostName + ";";
    fake::RawReply slowLogin;
    slowLogin.bytes =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    slowLogin.delayMs = delayMs;
    fake_.SetRawReply("/Login.cgi", slowLogin);
  }
  // A K41R of several channels whose alarms switch the view and which refuses the switch to the
  // account, its stream running (in the shown window where `shown`) in a session it confirmed.
  bool StreamWithTheSwitchRefused(bool shown) {
    Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
    app_->CSettingINI.m_byAlarmAutoSwitchVideo = 1;
    fake_.RefuseCommand("/SetChannel.cgi", true);
    if (!Start()) return false;
    if (shown) dlg_->show();
    return WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); }, 10000,
                     PumpEvents);
  }
  // Whether as many as a second of pictures (24) are read, composed and painted in the shown
  // window within `ms` real milliseconds.
  bool PicturesRunOn(int ms) {
    const std::uint64_t frames = g_StreamCounters.frames.load();
    const auto composed = app_->dw_StatFrames.load();
    const std::uint64_t painted = dlg_->View().PicturesPainted();
    return WaitUntil(
        [&] {
          return g_StreamCounters.frames.load() >= frames + 24 &&
                 app_->dw_StatFrames.load() >= composed + 24 &&
                 dlg_->View().PicturesPainted() >= painted + 24;
        },
        ms, PumpEvents);
  }
  // A small disk for the manual recorder; it outlives the window's shut-down in TearDown.
  rectest::FaultFs disk_;
  std::vector<std::string> Files(const std::string& folder, const std::string& prefix) const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) v.push_back(e.path().string());
    }
    return v;
  }
  // A recording read and checked as a recording file with its index and pictures.
  static void ExpectWholeRecording(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(plat::ReadWholeFile(path, bytes)) << path;
    ovrtest::File file;
    std::string error;
    ASSERT_TRUE(ovrtest::ReadFile(bytes, file, error)) << path << ": " << error;
    EXPECT_GT(file.count, 0u) << path;
    EXPECT_EQ(file.count, file.frames.size()) << path;
  }
  // The one manual recording in the record folder, read and checked as a recording file.
  void ReadTheRecording(ovrtest::File& file) const {
    const auto files = Files(folder_ + "rec", "USER_MJPEG_");
    ASSERT_EQ(files.size(), 1u);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(plat::ReadWholeFile(files[0], bytes));
    std::string error;
    ASSERT_TRUE(ovrtest::ReadFile(bytes, file, error)) << error;
  }
};

TEST_F(OperatorE2E, DisconnectStopsTheStreamAndConnectBringsItBack) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(
      WaitUntil([&] { return !dlg_->View().Displayed().isEmpty() && app_->f_Streaming.load(); },
                10000, PumpEvents));
  CVtxButton* connect = dlg_->Button(IDC_CONNECT);
  ASSERT_NE(connect, nullptr);

  Press(IDC_CONNECT);  // disconnect
  EXPECT_EQ(app_->f_Connected.load(), 0);
  EXPECT_EQ(dlg_->StatusText(), "DISCONNECT!!");
  ASSERT_TRUE(WaitUntil([&] { return connect->m_wImageIndex == 1; }, 10000, PumpEvents));
  EXPECT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() == 0; }, 10000, PumpEvents));
  const int sent = fake_.FramesSent();
  const int videoRequests = Requests("/Getvideo.cgi"), loginRequests = Requests("/Login.cgi");
  // No reconnection after a disconnect: every kernel message posted so far has been handled
  // (a later post got through twice) and no re-login thread exists; nor does one after the
  // stopped clock is carried past a re-login's pauses and longest back-off.
  auto handled = [] {
    for (int i = 0; i < 2; ++i) {
      if (!PostKernelMessage(kNoOpKernelMessage, 0, 10000)) return false;
    }
    return true;
  };
  ASSERT_TRUE(handled());
  EXPECT_EQ(app_->h_ReLoginThread.load(), 0u);
  plat::SetManualClock(true);
  plat::Advance(kReLoginFailPauseMs + ReLoginBackoffMs(std::uint64_t{1} << 40) +
                kReLoginRetryPauseMs + kReLoginReleasePauseMs);
  plat::SetManualClock(false);
  ASSERT_TRUE(handled());
  EXPECT_EQ(app_->h_ReLoginThread.load(), 0u);
  EXPECT_EQ(Requests("/Getvideo.cgi"), videoRequests) << "no reconnection after a disconnect";
  EXPECT_EQ(Requests("/Login.cgi"), loginRequests) << "no reconnection after a disconnect";
  // Without a picture the commands say so.
  Press(IDC_SNAPSHOT);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_CONNECT_SERVER_FIRST)});

  // Connect while the recorder holds its login answer. The re-login thread counts as connected
  // from its start, so a second press during that login disconnects: the thread ends and no
  // stream is asked for.
  const int logins = Requests("/Login.cgi");
  HoldTheLoginAnswer(5000);
  Press(IDC_CONNECT);
  ASSERT_TRUE(WaitUntil([&] { return Requests("/Login.cgi") > logins; }, 10000, PumpEvents));
  EXPECT_EQ(app_->f_Connected.load(), 1);
  Press(IDC_CONNECT);
  EXPECT_EQ(app_->f_Connected.load(), 0);
  EXPECT_EQ(app_->h_ReLoginThread.load(), 0u);
  fake_.ClearRawReply("/Login.cgi");

  // Connect again: one re-login thread, and the stream returns.
  Press(IDC_CONNECT);
  ASSERT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 3 && app_->f_Connected.load(); },
                        30000, PumpEvents))
      << "status: " << dlg_->StatusText() << ", logins " << Requests("/Login.cgi") - logins
      << ", streams " << Requests("/Getvideo.cgi") - videoRequests;
  EXPECT_GE(Requests("/Login.cgi"), logins + 2);
  EXPECT_EQ(Requests("/Getvideo.cgi"), videoRequests + 1) << "one stream, from one re-login thread";
  // The login built the window's keys anew: the connect button is a new one.
  EXPECT_TRUE(
      WaitUntil([&] { return dlg_->Button(IDC_CONNECT)->m_wImageIndex == 0; }, 10000, PumpEvents));
}

// Another program's read lease on trace.log never given up (a file server sharing the folder):
// LNK's switch off ends the stream and LNK's switch on asks the recorder again and brings the
// pictures back, their threads tracing all the way without waiting for the lease: no line gets
// into the log while it is held (one that waited for the lease's break would be there), and the
// lines come in, in order, once it is gone.
TEST_F(OperatorE2E, ALeaseOnTheTraceHoldsNeitherLnksStopNorItsLogin) {
  const std::string log = folder_ + "trace.log";
  auto logText = [&] {
    std::vector<std::uint8_t> bytes;
    plat::ReadWholeFile(log, bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  TraceLog_Init(300, folder_);
  TraceLog_Append("before the lease");
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(
      WaitUntil([&] { return !dlg_->View().Displayed().isEmpty() && app_->f_Streaming.load(); },
                10000, PumpEvents));
  const int sent = fake_.FramesSent();
  const int logins = Requests("/Login.cgi");
  std::string held;
  {
    LeaseHolder lease(log, F_RDLCK);
    if (!lease.Held()) {
      TraceLog_Close();
      GTEST_SKIP() << lease.Why();
    }
    held = logText();
    Press(IDC_CONNECT);  // the link off
    EXPECT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() == 0; }, 10000, PumpEvents));
    Press(IDC_CONNECT);  // the link on
    EXPECT_TRUE(WaitUntil(
        [&] {
          return Requests("/Login.cgi") > logins && fake_.FramesSent() > sent + 3 &&
                 app_->f_Streaming.load() != 0;
        },
        30000, PumpEvents))
        << "status: " << dlg_->StatusText();
    EXPECT_TRUE(lease.Breaking());
    EXPECT_EQ(logText(), held) << "a line waited for the lease's break";
  }
  TraceLog_Append("the lease is gone");
  const std::string text = logText();
  TraceLog_Close();
  EXPECT_EQ(text.rfind(held, 0), 0u) << text;
  EXPECT_NE(text.find("login success\r\n", held.size()), std::string::npos) << text;
  EXPECT_GT(text.size(), held.size() + std::string("the lease is gone\r\n").size()) << text;
  EXPECT_EQ(text.substr(text.size() - 19), "the lease is gone\r\n") << text;
}

// Carries the standing test clock on, 10 ms at a time whenever every other thread of the
// program is parked and `may` allows it, until `done` (for up to a minute of real time); answers
// how far it carried it. `at` is told how far the clock is before each step.
std::uint64_t CarryTheClockUntil(const std::atomic<bool>& done, const std::function<bool()>& may,
                                 const std::function<void(std::uint64_t)>& at) {
  const std::uint64_t start = plat::GetTickCount64();
  WaitUntil(
      [&] {
        if (done.load()) return true;
        if (may() && OtherThreadsParked()) {
          at(plat::GetTickCount64() - start);
          plat::Advance(10);
        }
        return false;
      },
      60000, [] { std::this_thread::yield(); });
  return plat::GetTickCount64() - start;
}

// Drives the standing test clock on until `done`, 20 ms at a time once every other thread of the
// program is parked, or all the same 250 real ms after the last step: a busy machine keeps some
// thread waiting for a core most of the time, and a step taken then may overtake it, but no bound
// of the product runs out in less than twelve times its length in real time. For up to two
// minutes of real time.
void DriveTheClockUntil(const std::atomic<bool>& done) {
  auto lastStep = std::chrono::steady_clock::now();
  WaitUntil(
      [&] {
        if (done.load()) return true;
        if (OtherThreadsParked() ||
            std::chrono::steady_clock::now() - lastStep >= std::chrono::milliseconds(250)) {
          plat::Advance(20);
          lastStep = std::chrono::steady_clock::now();
        }
        return false;
      },
      120000, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

// DISCONNECT (LNK) during a manual recording from a K47R, and the end a shut-down signal begins
// 50 ms after it, on the test clock, which moves only while every thread of the program waits:
// the teardown DISCONNECT asks for does not wait again for the receiver's acknowledgement that
// DISCONNECT's own wait took, so DISCONNECT is over (and the next LNK taken) well within a
// second, and the end after it, or after CONNECT brought the pictures back, is as quick as the
// end alone (no teardown holding the session lock the end's close of the recordings needs); the
// recording is whole.
struct DisconnectEndCase {
  const char* name;
  bool disconnect;
  bool reconnect;  // CONNECT after DISCONNECT
  bool end;
};
void PrintTo(const DisconnectEndCase& c, std::ostream* os) { *os << c.name; }

class DisconnectAndEnd : public OperatorE2E,
                         public ::testing::WithParamInterface<DisconnectEndCase> {};

TEST_P(DisconnectAndEnd, NeitherWaitsForTheReceiverTwice) {
  const DisconnectEndCase& c = GetParam();
  Device("K47R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(
      WaitUntil([&] { return !dlg_->View().Displayed().isEmpty() && app_->f_Streaming.load(); },
                10000, PumpEvents));
  Press(IDC_RECORD);
  const int sent = fake_.FramesSent();
  ASSERT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 5; }, 10000, PumpEvents));

  // The receiver looks at its stop request between polls of the stream's socket, in real time:
  // the clock stands until it has ended, so what the clock moved is what the program waited on it.
  const auto receiverEnded = [this] {
    const plat::HANDLE receiver = app_->h_GetJpegImageThread.load();
    return receiver == 0 || plat::WaitForSingleObject(receiver, 0) == plat::WAIT_OBJECT_0;
  };
  if (c.disconnect) {
    ManualClock clock;
    std::atomic<bool> done{false};
    std::uint64_t took = 0;
    std::thread carrier([&] {
      took = CarryTheClockUntil(done, receiverEnded, [&](std::uint64_t moved) {
        if (c.end && !c.reconnect && moved >= 50 && !plat::TheEndHasBegun())
          plat::BeginTheEnd(plat::EndCause::Signal);
      });
    });
    dlg_->Command(IDC_CONNECT);
    done = true;
    carrier.join();
    EXPECT_EQ(app_->f_Connected.load(), 0);
    EXPECT_LT(took, 1000u) << "DISCONNECT waited for the receiver again";
  }
  if (c.reconnect) {  // CONNECT, on the running clock, until the pictures come again
    const int before = fake_.FramesSent();
    Press(IDC_CONNECT);
    ASSERT_TRUE(
        WaitUntil([&] { return app_->f_Streaming.load() && fake_.FramesSent() > before + 5; },
                  20000, PumpEvents));
  }
  if (c.end) {
    ManualClock clock;
    if (!plat::TheEndHasBegun()) plat::BeginTheEnd(plat::EndCause::Signal);
    std::atomic<bool> done{false};
    std::uint64_t took = 0;
    std::thread carrier(
        [&] { took = CarryTheClockUntil(done, receiverEnded, [](std::uint64_t) {}); });
    dlg_->DestroyWindow();
    done = true;
    carrier.join();
    dlg_.reset();
    plat::ForgetTheEnd();
    EXPECT_LT(took, 1000u) << "the end waited for a teardown";
  } else {
    dlg_->DestroyWindow();
    dlg_.reset();
  }
  ovrtest::File file;
  ASSERT_NO_FATAL_FAILURE(ReadTheRecording(file));
  EXPECT_GT(file.count, 0u);
  EXPECT_EQ(file.count, file.frames.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisconnectAndEnd,
    ::testing::Values(DisconnectEndCase{"Disconnect", true, false, false},
                      DisconnectEndCase{"EndAlone", false, false, true},
                      DisconnectEndCase{"EndAfterDisconnect", true, false, true},
                      DisconnectEndCase{"EndAfterConnect", true, true, true}),
    [](const ::testing::TestParamInfo<DisconnectEndCase>& c) { return std::string(c.param.name); });

// Carries the standing test clock to `tick`, 10 ms at a time whenever every other thread of the
// program is parked (for up to a minute of real time).
void CarryTheClockTo(std::uint64_t tick) {
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::uint64_t now = plat::GetTickCount64();
        if (now >= tick) return true;
        if (OtherThreadsParked()) plat::Advance(std::min<std::uint64_t>(10, tick - now));
        return false;
      },
      60000, [] { std::this_thread::yield(); }));
}

// Another recorder takes the address during a manual recording (a key refused for the session,
// its check refused too, so the stream ends and the reconnection begins), and the operator's LNK
// switches the link off at a moment of the reconnection, on the test clock. DISCONNECT waits for
// no acknowledgement of a receiver that ended on the cut, so the window takes the press at once;
// after it no login and no stream request follow (one asked for in the same instant is stopped
// before its first picture), no picture is drawn or recorded, however far the clock goes, the
// status line and LNK say the link is off, and the next LNK logs in once and brings the pictures
// back. Pressed while the mailbox still tears the stream side down, the reconnection starts no
// re-login: the recording stays in its file and no box speaks of a new one. Pressed once the
// re-login found the other recorder (the recording went on in a new file) and asked for the
// window's rebuild, the rebuild's box says that the new file takes pictures only once the link
// is on again. Pressed in the pause between the window's rebuild and the stream's release, at
// that pause's end (the release falls inside DISCONNECT's own wait for the re-login), as the
// release happens, or once the stream was asked for but before its first picture came (the
// recorder holds its pictures until after the press), the box the rebuild showed before the
// press said the recording goes on in a new file.
enum class Moment {
  TheMailboxTearsDown,
  TheReLoginAskedForTheRebuild,
  InThePauseBeforeTheRelease,
  AtThePausesEnd,
  AsTheStreamIsReleased,
  TheStreamAskedForNoPictureYet,
};
struct DisconnectMoment {
  const char* name;
  Moment at;
};
void PrintTo(const DisconnectMoment& c, std::ostream* os) { *os << c.name; }

class DisconnectDuringAReconnection : public OperatorE2E,
                                      public ::testing::WithParamInterface<DisconnectMoment> {};

TEST_P(DisconnectDuringAReconnection, StaysOffAndTheNextLnkLogsInOnce) {
  const Moment at = GetParam().at;
  const bool reLoginFoundTheOther = at != Moment::TheMailboxTearsDown;
  const bool rebuiltBeforeThePress = at > Moment::TheReLoginAskedForTheRebuild;
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  app_->sz_MacAddress.Set(fake_.GetIdentity().mac);  // as the login stored it
  {
    const fake::Identity first = fake_.GetIdentity();
    RecorderIdentityStore(*app_).SetRecorder(
        RecorderIdentity{first.mac, first.productId, first.firmware, first.sessionId});
  }
  ASSERT_TRUE(Start());
  dlg_->show();  // its paints take the pictures
  ASSERT_TRUE(WaitUntil(
      [&] {
        return !dlg_->View().Displayed().isEmpty() && app_->f_Streaming.load() &&
               WindowSession().has_value();
      },
      10000, PumpEvents));
  Press(IDC_RECORD);
  const int sent = fake_.FramesSent();
  ASSERT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 5; }, 10000, PumpEvents));
  const std::string file = app_->C_UserRecord.CurrentPath();
  // The stream the re-login asks for holds its pictures until the test lets them go.
  const auto gate = std::make_shared<GateProducer>(fake::StreamSettings{});
  fake_.SetStreamProducer(gate);

  std::optional<ManualClock> clock;
  clock.emplace();
  fake::Identity other = fake_.GetIdentity();
  other.mac = "00112233CCDD";
  fake_.SetIdentity(other);
  fake_.DropSessionAt("/Setquality.cgi");
  const plat::HANDLE receiver = app_->h_GetJpegImageThread.load();
  Press(IDC_QUALITY);
  // The receiver ends on the cut and hands the reconnection to the mailbox, whose teardown then
  // waits on the standing clock; carried on, the re-login asks for the window's rebuild, which
  // waits for the GUI thread (this one) while the re-login waits for it on the clock.
  ASSERT_TRUE(WaitUntil(
      [&] { return plat::WaitForSingleObject(receiver, 0) == plat::WAIT_OBJECT_0; }, 10000));
  AwaitOtherThreadsParked();
  const int videosBefore = Requests("/Getvideo.cgi");
  if (reLoginFoundTheOther) {
    std::atomic<bool> asked{false};
    CarryTheClockUntil(
        asked, [&] { return !(asked = dlg_->RebuildPending()); }, [](std::uint64_t) {});
    ASSERT_TRUE(dlg_->RebuildPending());
    ASSERT_NE(app_->C_UserRecord.CurrentPath(), file);
  }
  if (rebuiltBeforeThePress) {
    // The re-login looks at the window's rebuild every 20 ms: done now, it sees it at its next
    // look and then pauses before it releases the stream.
    AwaitOtherThreadsParked();
    const std::uint64_t pauseEnds = plat::GetTickCount64() + 20 + kReLoginReleasePauseMs;
    ProcessEvents();
    ASSERT_FALSE(dlg_->RebuildPending());
    // The rebuild's box, told once the window stands (while the link is on).
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const std::string& text : boxes_.Texts())
            if (text.find(kGoesOnInANewFile) != std::string::npos) return true;
          return false;
        },
        10000, PumpEvents));
    switch (at) {
      case Moment::InThePauseBeforeTheRelease:
        CarryTheClockTo(pauseEnds - kReLoginReleasePauseMs / 2);
        break;
      case Moment::AtThePausesEnd:
        CarryTheClockTo(pauseEnds - 10);
        break;
      case Moment::AsTheStreamIsReleased:
        CarryTheClockTo(pauseEnds);
        break;
      default:
        CarryTheClockTo(pauseEnds);
        ASSERT_TRUE(WaitUntil([&] { return Requests("/Getvideo.cgi") > videosBefore; }, 10000))
            << "the stream was not asked for";
        break;
    }
  }
  EXPECT_EQ(app_->f_Connected.load(), 1) << "LNK switches the link off";
  const int logins = Requests("/Login.cgi");
  const int videos = Requests("/Getvideo.cgi");
  const std::string recordingIn = app_->C_UserRecord.CurrentPath();
  const auto recorded = [&] {
    std::error_code error;
    const auto size = std::filesystem::file_size(recordingIn, error);
    return error ? std::uintmax_t{0} : size;
  };
  const std::uintmax_t recordedBefore = recorded();
  const std::uint64_t handedOn = g_StreamCounters.frames.load();  // to be shown and recorded
  const std::uint64_t painted = dlg_->View().PicturesPainted();

  std::atomic<bool> done{false};
  std::uint64_t took = 0;
  std::thread carrier([&] {
    took = CarryTheClockUntil(
        done, [] { return true; }, [](std::uint64_t) {});
  });
  dlg_->Command(IDC_CONNECT);
  done = true;
  carrier.join();
  gate->open = true;  // a stream left running would now bring its pictures
  // A receiver that ended on the cut is not waited for. One released before the press ends at its
  // next look between two socket polls, which run on real time while the clock is carried: how
  // far the clock went then says nothing, so only the other moments bound it.
  const bool released = GetParam().at == Moment::AsTheStreamIsReleased ||
                        GetParam().at == Moment::TheStreamAskedForNoPictureYet;
  if (!released) {
    EXPECT_LT(took, 1000u) << "DISCONNECT waited for a receiver that had ended";
  }
  EXPECT_EQ(app_->f_Connected.load(), 0);
  // Nothing the reconnection could start sends or shows, however far the clock goes, and the
  // mailbox's reconnection is over (a later post got through).
  for (int i = 0; i < 40 && !HasFailure(); ++i) {
    AwaitOtherThreadsParked();
    ProcessEvents();
    plat::Advance(1000);
  }
  ASSERT_TRUE(PostKernelMessage(kNoOpKernelMessage, 0, 10000));
  ASSERT_TRUE(PostKernelMessage(kNoOpKernelMessage, 0, 10000));
  AwaitOtherThreadsParked();
  ProcessEvents();
  EXPECT_EQ(app_->f_Connected.load(), 0);
  EXPECT_EQ(app_->f_VideoRunning.load(), 0);
  EXPECT_EQ(app_->h_ReLoginThread.load(), 0u);
  EXPECT_EQ(Requests("/Login.cgi"), logins) << "a login after DISCONNECT";
  // The one request the release may have sent in the same instant as the press.
  EXPECT_LE(Requests("/Getvideo.cgi"),
            at == Moment::AsTheStreamIsReleased ? videosBefore + 1 : videos)
      << "a stream after DISCONNECT";
  EXPECT_EQ(g_StreamCounters.frames.load(), handedOn) << "a picture shown after DISCONNECT";
  EXPECT_EQ(app_->C_UserRecord.CurrentPath(), recordingIn);
  EXPECT_EQ(recorded(), recordedBefore) << "a picture recorded after DISCONNECT";
  EXPECT_EQ(dlg_->StatusText(), "DISCONNECT!!");
  ASSERT_NE(dlg_->Button(IDC_CONNECT), nullptr);
  EXPECT_EQ(dlg_->Button(IDC_CONNECT)->m_wImageIndex, 1) << "LNK does not show the link off";
  std::string told;
  for (const std::string& text : boxes_.Texts()) told += text + "\n";
  EXPECT_EQ(told.find(kGoesOnInANewFile) != std::string::npos, rebuiltBeforeThePress) << told;
  EXPECT_EQ(told.find(kGoesOnOnceTheLinkIsOn) != std::string::npos,
            at == Moment::TheReLoginAskedForTheRebuild)
      << told;
  if (HasFailure()) return;

  // The next LNK: one login, one stream, and the pictures come again. Until the stream is asked
  // for, the standing clock is driven on (DriveTheClockUntil), so that the re-login's wait for the
  // stream side's rebuild does not run out on a busy machine (a failed attempt would log in
  // again); then, with the stream's time-outs held, the pictures are waited for.
  const int framesBefore = fake_.FramesSent();
  const int videosWhileOff = Requests("/Getvideo.cgi");
  std::atomic<bool> asked{false};
  std::thread lnkCarrier([&] { DriveTheClockUntil(asked); });
  Press(IDC_CONNECT);
  asked = WaitUntil([&] { return Requests("/Getvideo.cgi") > videosWhileOff; }, 120000, PumpEvents);
  const bool streamAskedFor = asked.load();
  asked = true;
  lnkCarrier.join();
  clock.reset();
  ASSERT_TRUE(streamAskedFor) << "status: " << dlg_->StatusText();
  BoundsHeld held;
  ASSERT_TRUE(WaitUntil(
      [&] {
        return app_->f_Streaming.load() && fake_.FramesSent() > framesBefore + 5 &&
               dlg_->View().PicturesPainted() > painted;
      },
      30000, PumpEvents))
      << "status: " << dlg_->StatusText();
  EXPECT_EQ(Requests("/Login.cgi"), logins + 1) << "the next LNK logs in once";
  EXPECT_EQ(Requests("/Getvideo.cgi"), videosWhileOff + 1);
}

INSTANTIATE_TEST_SUITE_P(
    When, DisconnectDuringAReconnection,
    ::testing::Values(
        DisconnectMoment{"TheMailboxTearsDown", Moment::TheMailboxTearsDown},
        DisconnectMoment{"TheReLoginFoundTheOtherRecorder", Moment::TheReLoginAskedForTheRebuild},
        DisconnectMoment{"InThePauseBeforeTheRelease", Moment::InThePauseBeforeTheRelease},
        DisconnectMoment{"AtThePausesEnd", Moment::AtThePausesEnd},
        DisconnectMoment{"AsTheStreamIsReleased", Moment::AsTheStreamIsReleased},
        DisconnectMoment{"TheStreamAskedForNoPictureYet", Moment::TheStreamAskedForNoPictureYet}),
    [](const ::testing::TestParamInfo<DisconnectMoment>& c) { return std::string(c.param.name); });

// A window's native events as the platform hands them (QWidget::nativeEvent is protected).
struct NativeEvents : QWidget {
  static bool Send(QWidget* window, const QByteArray& type, void* message) {
    qintptr result = 0;
    return (window->*(&NativeEvents::nativeEvent))(type, message, &result);
  }
};

// The window manager's close comes while a modal box blocks the main window, as after a key whose
// request got no answer (the toolkit drops a close for a blocked window): the close is kept and
// taken once the box is answered, which runs the program's end and ends the window's run. What
// the window was told of its blocking before the close (an unblocking that came late, after the
// box was up) does not decide: the box up when the close arrives does. The close may also be read
// before the box comes (the window's native events are read when the display's queue is, the
// close itself delivered later): the toolkit then delivers it inside the box's loop, where it
// drops it, so the window must have taken it as it was read.
struct CloseBehindABox {
  const char* name;
  std::vector<QEvent::Type> toldBeforeTheClose;  // besides what the toolkit tells
  bool readBeforeTheBoxCame = false;
};
void PrintTo(const CloseBehindABox& c, std::ostream* os) { *os << c.name; }

class WindowManagersClose : public OperatorE2E,
                            public ::testing::WithParamInterface<CloseBehindABox> {};

TEST_P(WindowManagersClose, BehindABoxIsTakenOnceTheBoxIsAnswered) {
  Device("K47R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  bool closed = false;
  ASSERT_TRUE(RunModal(
      [&] {
        // The client message of the window manager's close, as the xcb platform hands it on;
        // answers whether the window took it (else the toolkit delivers the close itself).
        const auto windowManagersClose = [&] {
          ui::SetWindowManagersCloseAtoms(301, 302);
          ui::XClientMessage close{
              33 | 0x80, 32, 0, static_cast<std::uint32_t>(dlg_->winId()), 301, {302, 0, 0, 0, 0}};
          return NativeEvents::Send(dlg_.get(), "xcb_generic_event_t", &close);
        };
        bool leftToTheToolkit = false;
        if (GetParam().readBeforeTheBoxCame) leftToTheToolkit = !windowManagersClose();
        QMessageBox box(dlg_.get());
        QTimer::singleShot(0, &box, [&] {
          for (const QEvent::Type type : GetParam().toldBeforeTheClose) {
            QEvent told(type);
            QCoreApplication::sendEvent(dlg_.get(), &told);
          }
          if (!GetParam().readBeforeTheBoxCame) leftToTheToolkit = !windowManagersClose();
          // The toolkit delivers a close left to it now, inside the box's loop: a window a
          // modal window blocks does not get it.
          const QWindow* modal = QGuiApplication::modalWindow();
          if (leftToTheToolkit && (!modal || modal == dlg_->windowHandle())) dlg_->close();
          box.done(0);  // the operator answers the box
        });
        box.exec();
        closed = WaitUntil([&] { return !dlg_->isVisible(); }, 10000, PumpEvents);
      },
      true));
  EXPECT_TRUE(closed) << "the close was lost";
  EXPECT_FALSE(EngineObjectsExist()) << "the program's end did not run";
}

INSTANTIATE_TEST_SUITE_P(
    Told, WindowManagersClose,
    ::testing::Values(CloseBehindABox{"AsTheToolkitTellsIt", {}},
                      CloseBehindABox{"UnblockedWhileTheBoxIsUp", {QEvent::WindowUnblocked}},
                      CloseBehindABox{"OutOfOrder",
                                      {QEvent::WindowUnblocked, QEvent::WindowBlocked,
                                       QEvent::WindowUnblocked}},
                      CloseBehindABox{"ReadBeforeTheBoxCame", {}, true}),
    [](const ::testing::TestParamInfo<CloseBehindABox>& c) { return std::string(c.param.name); });

// A press on LNK that the toolkit drops because a modal box blocks the main window. Made while the
// box was up (the display's event after the mark it took as the box came), it is dropped as every
// key behind a box is: the link stays as it was, after the box is answered too. Made before the
// box came (the window's own request held its thread, and the box at the request's end came up
// before the press was read), it is taken at once, while the box is up, and not again once the
// box is answered. As the core protocol's press and as X Input 2's. The display's count may have
// gone on far while the box stood: past half the wire's 16-bit range (the 16 bits alone would say
// "before"), or past a quarter of xcb's 32-bit count (no press is taken in that block any more).
// The link's state decides, never the status line, which the stream's figures rewrite.
struct LnkBehindABox {
  const char* name;
  bool input2;                // X Input 2's press, else the core protocol's
  std::int64_t fromTheMark;   // the press's full sequence number less the block's first mark
  std::uint32_t displayWent;  // how far the display's count went from the mark before the press
  bool taken;
};
void PrintTo(const LnkBehindABox& c, std::ostream* os) { *os << c.name; }

class LnkPressedBehindABox : public OperatorE2E,
                             public ::testing::WithParamInterface<LnkBehindABox> {
 protected:
  void TearDown() override {
    ui::SetDisplaySequenceMarks({});
    OperatorE2E::TearDown();
  }
};

TEST_P(LnkPressedBehindABox, IsTakenOnlyWhenMadeBeforeTheBoxCame) {
  const LnkBehindABox c = GetParam();
  Device("K47R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  // The block's first mark, then where the display's count stands at every later look.
  static constexpr std::uint32_t kMark = 0xFFFF1234;
  int marks = 0;
  ui::SetDisplaySequenceMarks([&marks, c] {
    return std::optional<std::uint32_t>(marks++ == 0 ? kMark : kMark + c.displayWent);
  });
  const auto sequence = static_cast<std::uint32_t>(kMark + c.fromTheMark);
  ASSERT_TRUE(RunModal(
      [&] {
        ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() != 0; }, 10000, PumpEvents));
        const auto window = static_cast<std::uint32_t>(dlg_->winId());
        QMessageBox box(dlg_.get());
        int linkOffWhileUp = -1;
        QTimer::singleShot(0, &box, [&] {
          CVtxButton* lnk = dlg_->Button(IDC_CONNECT);
          ASSERT_NE(lnk, nullptr);
          const QPoint at = lnk->mapTo(dlg_.get(), lnk->rect().center());
          alignas(8) std::uint8_t press[64] = {};
          if (c.input2) {
            const ui::XInputButtonPress input{35,
                                              131,
                                              static_cast<std::uint16_t>(sequence),
                                              22,
                                              4,
                                              2,
                                              0,
                                              1,
                                              0,
                                              window,
                                              0,
                                              sequence,
                                              0,
                                              0,
                                              at.x() * 65536,
                                              at.y() * 65536};
            std::memcpy(press, &input, sizeof input);
          } else {
            const ui::XButtonPress core{4,
                                        1,
                                        static_cast<std::uint16_t>(sequence),
                                        0,
                                        0,
                                        window,
                                        0,
                                        0,
                                        0,
                                        static_cast<std::int16_t>(at.x()),
                                        static_cast<std::int16_t>(at.y()),
                                        0,
                                        1,
                                        0,
                                        sequence};
            std::memcpy(press, &core, sizeof core);
          }
          NativeEvents::Send(dlg_.get(), "xcb_generic_event_t", press);
          ProcessEvents();
          linkOffWhileUp = app_->f_LinkOff.load();
          box.done(0);  // the operator answers the box
        });
        box.exec();
        // Whatever the answer's unblocking sets off has run.
        ProcessEvents();
        ProcessEvents();
        EXPECT_EQ(linkOffWhileUp, c.taken ? 1 : 0)
            << "the press was not taken at the request's end, or taken behind the box";
        EXPECT_EQ(app_->f_LinkOff.load(), c.taken ? 1 : 0);
        if (c.taken) {
          EXPECT_EQ(dlg_->StatusText(), "DISCONNECT!!");
        } else {
          EXPECT_NE(app_->f_Streaming.load(), 0) << "the pictures stopped";
        }
      },
      true));
}

INSTANTIATE_TEST_SUITE_P(
    Made, LnkPressedBehindABox,
    ::testing::Values(LnkBehindABox{"WhileTheBoxWasUp", false, 1, 0, false},
                      LnkBehindABox{"WhileTheBoxWasUpInput2", true, 1, 0, false},
                      LnkBehindABox{"BeforeTheBoxCame", false, -1, 0, true},
                      LnkBehindABox{"BeforeTheBoxCameInput2", true, -1, 0, true},
                      // The wire's 16 bits of this press are below the mark's.
                      LnkBehindABox{"PastHalfTheWiresRange", false, 0x8001, 0x8001, false},
                      LnkBehindABox{"PastHalfTheWiresRangeInput2", true, 0x8001, 0x8001, false},
                      // 32 bits of this press are below the mark's: the looks at the count
                      // while the box stood closed the block to presses.
                      LnkBehindABox{"PastHalfTheFullRange", false, 0x80000001, 0x7FFFFFF0, false}),
    [](const ::testing::TestParamInfo<LnkBehindABox>& c) { return std::string(c.param.name); });

// The recorder ends the command session (another login of the account, a time-out) while the
// pictures run on. The key refused for it says so; the stream ends as a lost one does, and the
// re-login's own login and device information confirm the recorder before a key goes again, in
// the new session. Meanwhile a key sends nothing and says the recorder is being asked again.
TEST_F(OperatorE2E, AKeyRefusedForItsSessionLeadsBackToTheRecorderBeforeTheNextKey) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  {
    const fake::Identity first = fake_.GetIdentity();
    RecorderIdentityStore(*app_).SetRecorder(
        RecorderIdentity{first.mac, first.productId, first.firmware, first.sessionId});
  }
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  const std::string oldSession = fake_.GetIdentity().sessionId;
  const int quality = app_->CSettingINI.m_nAlarmTriggerQuality.load();
  const int logins = Requests("/Login.cgi");
  fake_.DropSessionAt("/Setquality.cgi");
  Press(IDC_QUALITY);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0],
            std::string(LoadStr(IDS_CHANGE_QUALITY_FAILED)) + "\n" + SessionRefusedNote());
  EXPECT_EQ(app_->CSettingINI.m_nAlarmTriggerQuality.load(), quality);
  const fake::Identity id = fake_.GetIdentity();
  ASSERT_NE(id.sessionId, oldSession);

  // The re-login's login is answered a moment late: a key pressed meanwhile sends nothing.
  HoldTheLoginAnswer(1500);
  ASSERT_TRUE(WaitUntil([&] { return Requests("/Login.cgi") > logins; }, 20000, PumpEvents))
      << "no re-login after the session was refused";
  const int qualityRequests = Requests("/Setquality.cgi");
  Press(IDC_QUALITY);
  ASSERT_EQ(boxes_.Texts().size(), 2u);
  EXPECT_EQ(boxes_.Texts()[1],
            std::string(LoadStr(IDS_CHANGE_QUALITY_FAILED)) + "\n" + NotConfirmedNote());
  EXPECT_EQ(Requests("/Setquality.cgi"), qualityRequests);
  fake_.ClearRawReply("/Login.cgi");

  // The recorder answered the re-login's device information, but its stream is not asked for
  // yet (the re-login waits for the window's rebuild, which waits for this thread): the key
  // still sends nothing, so the stream comes back before it.
  ASSERT_TRUE(WaitUntil([&] { return app_->RecorderNow().confirmed; }, 20000));
  Press(IDC_QUALITY);
  ASSERT_EQ(boxes_.Texts().size(), 3u);
  EXPECT_EQ(boxes_.Texts()[2],
            std::string(LoadStr(IDS_CHANGE_QUALITY_FAILED)) + "\n" + StreamAwaitedNote());
  EXPECT_EQ(Requests("/Setquality.cgi"), qualityRequests);

  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        20000, PumpEvents));
  Press(IDC_QUALITY);
  EXPECT_EQ(boxes_.Texts().size(), 3u);
  EXPECT_EQ(fake_.Quality(), (quality + 1) % 3);
  // In order: the refused key, the check of its session (refused too), the new login and its
  // device information, the key again in the session that login was handed.
  const auto requests = fake_.Requests();
  std::vector<std::string> after;
  for (const auto& r : requests) {
    if (r.path == "/Setquality.cgi" || r.path == "/Login.cgi" || r.path == "/Getdeviceinfo.cgi")
      after.push_back(r.path + (r.query.count("Cookie") ? " " + r.query.at("Cookie") : ""));
  }
  const auto refused = std::find(after.begin(), after.end(), "/Setquality.cgi " + oldSession);
  ASSERT_NE(refused, after.end());
  EXPECT_EQ(std::vector<std::string>(refused, after.end()),
            (std::vector<std::string>{
                "/Setquality.cgi " + oldSession, "/Getdeviceinfo.cgi " + oldSession, "/Login.cgi",
                "/Getdeviceinfo.cgi " + id.sessionId, "/Setquality.cgi " + id.sessionId}));
}

// LNK switches the link on again: until the recorder has said who it is and its stream is asked
// for again, a key sends nothing and says which it waits for (nothing was cut); once the pictures
// run, the key goes out. The keys that need the pictures themselves say the same, where with the
// link off they say to connect first (pressing LNK now would switch the link off).
TEST_F(OperatorE2E, AKeyPressedBeforeTheStreamComesBackAfterLnkSaysWhatItWaitsFor) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  Press(IDC_CONNECT);  // DISCONNECT
  ASSERT_EQ(dlg_->StatusText(), "DISCONNECT!!");
  const int logins = Requests("/Login.cgi");
  const int qualityRequests = Requests("/Setquality.cgi");
  const std::string failed = LoadStr(IDS_CHANGE_QUALITY_FAILED);
  struct PicturesKey {
    int id;
    const char* notDone;
  };
  const PicturesKey keys[] = {{IDC_RECORD, "The recording was not started."},
                              {IDC_SNAPSHOT, "No snapshot was taken."},
                              {IDC_COLOR, "The colour settings were not opened."},
                              {IDC_SYSTEM_CONFIG, "The configuration sheet was not opened."}};
  for (const PicturesKey& key : keys) {
    SCOPED_TRACE(key.notDone);
    boxes_.Clear();
    Press(key.id);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_CONNECT_SERVER_FIRST)});
  }
  boxes_.Clear();
  Press(IDC_CONNECT);
  // The login answered and the recorder said who it is, and the re-login named the window's
  // recorder by it (the window was first laid out before its MAC was known); the stream waits
  // for the window's rebuild, which waits for this thread.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Requests("/Login.cgi") > logins && app_->RecorderNow().confirmed &&
               app_->windowRecorder.Get().SameRecorderAs(app_->RecorderNow().identity);
      },
      20000));
  // The keys that need the pictures (no event taken between them: the stream stays held).
  for (const PicturesKey& key : keys) {
    SCOPED_TRACE(key.notDone);
    boxes_.Clear();
    dlg_->Command(key.id);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{key.notDone + ("\n" + StreamAwaitedNote())});
  }
  boxes_.Clear();
  Press(IDC_QUALITY);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0], failed + "\n" + StreamAwaitedNote());
  EXPECT_EQ(boxes_.Texts()[0].find("cut"), std::string::npos) << boxes_.Texts()[0];
  EXPECT_EQ(Requests("/Setquality.cgi"), qualityRequests);
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        20000, PumpEvents));
  Press(IDC_QUALITY);
  EXPECT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(Requests("/Setquality.cgi"), qualityRequests + 1);
}

// The recorder forgets the session, the re-login leads back, and it forgets the new one again
// within the minute: the second key refused is told as the first (the session refused, the
// recorder asked again), a login follows, and the next key goes out in its session, answered.
TEST_F(OperatorE2E, ASessionLostAgainWithinAMinuteLeadsBackAgain) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  const int quality = app_->CSettingINI.m_nAlarmTriggerQuality.load();
  const std::string lost =
      std::string(LoadStr(IDS_CHANGE_QUALITY_FAILED)) + "\n" + SessionRefusedNote();
  for (std::size_t loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    const int logins = Requests("/Login.cgi");
    const std::string session = fake_.GetIdentity().sessionId;
    fake_.DropSessionAt("/Setquality.cgi");
    Press(IDC_QUALITY);
    ASSERT_EQ(boxes_.Texts().size(), loss);
    EXPECT_EQ(boxes_.Texts().back(), lost);
    ASSERT_NE(fake_.GetIdentity().sessionId, session);
    ASSERT_TRUE(WaitUntil([&] { return Requests("/Login.cgi") > logins; }, 30000, PumpEvents))
        << "no re-login after the session was refused";
    ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                          30000, PumpEvents));
    EXPECT_EQ(WindowSession()->Id(), fake_.GetIdentity().sessionId);
  }
  Press(IDC_QUALITY);
  EXPECT_EQ(boxes_.Texts().size(), 2u);
  EXPECT_EQ(fake_.Quality(), (quality + 1) % 3);
  EXPECT_EQ(app_->CSettingINI.m_nAlarmTriggerQuality.load(), (quality + 1) % 3);
}

// A recorder that refuses one request to the account while its session stands for all else:
// the key's box says the recorder refused that request, the session and the picture stay (no
// login, no new stream, whatever the number of presses), and once the recorder takes the
// request the next key goes out and is answered.
TEST_F(OperatorE2E, AKeyTheRecorderRefusesInASessionItStillTakesKeepsThePictureAndTheSession) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  const std::uint64_t before = g_StreamCounters.frames.load();  // the process's count so far
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() > before; }, 10000, PumpEvents));
  const int quality = app_->CSettingINI.m_nAlarmTriggerQuality.load();
  const int logins = Requests("/Login.cgi"), streams = Requests("/Getvideo.cgi");
  const int asked = Requests("/Setquality.cgi");
  fake_.RefuseCommand("/Setquality.cgi", true);
  const std::string refused =
      std::string(LoadStr(IDS_CHANGE_QUALITY_FAILED)) + "\n" +
      OutcomeNote(SendOutcome::Refused, RecorderAnswer::Confirmed, 401, true);
  EXPECT_NE(refused.find("refused this request (status 401)"), std::string::npos) << refused;
  EXPECT_NE(refused.find("The session stands."), std::string::npos) << refused;
  EXPECT_EQ(refused.find("being asked"), std::string::npos) << refused;
  for (std::size_t press = 1; press <= 5; ++press) {
    const std::uint64_t frames = g_StreamCounters.frames.load();
    Press(IDC_QUALITY);
    ASSERT_EQ(boxes_.Texts().size(), press);
    EXPECT_EQ(boxes_.Texts().back(), refused);
    // The pictures go on between the presses.
    ASSERT_TRUE(
        WaitUntil([&] { return g_StreamCounters.frames.load() >= frames + 6; }, 20000, PumpEvents))
        << "press " << press;
  }
  EXPECT_EQ(Requests("/Setquality.cgi"), asked + 5);
  EXPECT_EQ(app_->CSettingINI.m_nAlarmTriggerQuality.load(), quality);
  EXPECT_TRUE(app_->f_Streaming.load());
  EXPECT_TRUE(WindowSession().has_value());
  EXPECT_EQ(Requests("/Login.cgi"), logins);
  EXPECT_EQ(Requests("/Getvideo.cgi"), streams);

  fake_.RefuseCommand("/Setquality.cgi", false);
  Press(IDC_QUALITY);
  EXPECT_EQ(boxes_.Texts().size(), 5u);
  EXPECT_EQ(fake_.Quality(), (quality + 1) % 3);
  EXPECT_EQ(app_->CSettingINI.m_nAlarmTriggerQuality.load(), (quality + 1) % 3);
  EXPECT_EQ(Requests("/Login.cgi"), logins);
}

// A key whose request went out but got no whole answer: the recorder may have carried it out,
// and the box says so rather than that it was refused or not sent.
TEST_F(OperatorE2E, AKeyWithoutAWholeAnswerSaysTheRecorderMayHaveCarriedItOut) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  const int resolution = app_->CSettingINI.m_nImageResolution.load();
  const int logins = Requests("/Login.cgi");
  struct Case {
    const char* reply;
    std::string note;
    const char* says;
  } cases[] = {
      // The connection ends inside the head.
      {"HTTP/1.1 200 OK\r\nContent-Le",
       OutcomeNote(SendOutcome::Unanswered, RecorderAnswer::Confirmed, 0, false),
       "may have carried this out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    boxes_.Clear();
    fake::RawReply raw;
    raw.bytes = c.reply;
    fake_.SetRawReply("/Setresolution.cgi", raw);
    Press(IDC_RESOLUTION);
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    EXPECT_EQ(boxes_.Texts()[0],
              std::string(LoadStr(IDS_CHANGE_RESOLUTION_FAILED)) + "\n" + c.note);
    EXPECT_NE(boxes_.Texts()[0].find(c.says), std::string::npos) << boxes_.Texts()[0];
    EXPECT_EQ(boxes_.Texts()[0].find("not carried out"), std::string::npos) << boxes_.Texts()[0];
    EXPECT_EQ(app_->CSettingINI.m_nImageResolution.load(), resolution);
    EXPECT_TRUE(WindowSession().has_value());
    EXPECT_EQ(Requests("/Login.cgi"), logins);
  }
}

// A busy recorder (its reply 202) carried nothing out: every key's box says it is busy under a
// heading that agrees (never a time-out), whether the key's own request or the check of its
// session after a 401 was answered 202. Nothing is cut: no login, no new stream, the pictures
// go on and the next key goes out in the same session.
TEST_F(OperatorE2E, AKeyTheRecorderIsBusyForSaysSoInEveryBox) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  const std::uint64_t before = g_StreamCounters.frames.load();  // the process's count so far
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() > before; }, 10000, PumpEvents));
  const int logins = Requests("/Login.cgi"), streams = Requests("/Getvideo.cgi");
  const std::string session = WindowSession()->Id();
  struct Case {
    const char* name;
    int key;
    const char* busyPath;     // answered 202
    const char* refusedPath;  // answered 401 (nullptr: none)
    unsigned heading;
    int status;  // the key's own reply
  } cases[] = {
      {"resolution answered 202", IDC_RESOLUTION, "/Setresolution.cgi", nullptr,
       IDS_CHANGE_RESOLUTION_FAILED, 202},
      // Its failure is "Send command timeout" where no answer came.
      {"colour answered 202", IDC_COLOR, "/GetColor.cgi", nullptr, IDS_SEND_COMMAND_FAILED, 202},
      {"quality refused, its check answered 202", IDC_QUALITY, "/Getdeviceinfo.cgi",
       "/Setquality.cgi", IDS_CHANGE_QUALITY_FAILED, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    fake_.BusyCommand(c.busyPath, true);
    if (c.refusedPath) fake_.RefuseCommand(c.refusedPath, true);
    const std::uint64_t frames = g_StreamCounters.frames.load();
    Press(c.key);
    fake_.BusyCommand(c.busyPath, false);
    if (c.refusedPath) fake_.RefuseCommand(c.refusedPath, false);
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    const std::string text = boxes_.Texts()[0];
    EXPECT_EQ(text, std::string(LoadStr(c.heading)) + "\n" + BusyNote(c.status));
    EXPECT_NE(text.find("busy (status 202)"), std::string::npos) << text;
    EXPECT_NE(text.find("not carried out"), std::string::npos) << text;
    EXPECT_EQ(text.find("timeout"), std::string::npos) << text;
    EXPECT_EQ(text.find("may have"), std::string::npos) << text;
    ASSERT_TRUE(
        WaitUntil([&] { return g_StreamCounters.frames.load() >= frames + 6; }, 20000, PumpEvents));
    ASSERT_TRUE(WindowSession().has_value());
    EXPECT_EQ(WindowSession()->Id(), session);
    EXPECT_EQ(Requests("/Login.cgi"), logins);
    EXPECT_EQ(Requests("/Getvideo.cgi"), streams);
  }
  // The recorder no longer busy: the key goes out in the same session and is taken.
  boxes_.Clear();
  const int quality = app_->CSettingINI.m_nAlarmTriggerQuality.load();
  Press(IDC_QUALITY);
  EXPECT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(fake_.Quality(), (quality + 1) % 3);
  EXPECT_EQ(Requests("/Login.cgi"), logins);
}

// After the operator's LNK switched the link off nothing asks the recorder: a key pressed then
// sends nothing, even with the session the recorder no longer takes (no check of it), and its
// box says the link is off, never that the recorder is being asked. LNK on again brings the
// recorder back and the key goes out.
TEST_F(OperatorE2E, AfterLnkSwitchedTheLinkOffNoBoxSaysTheRecorderIsBeingAsked) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  Press(IDC_CONNECT);  // the link off
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() == 0; }, 10000, PumpEvents));
  const std::size_t before = boxes_.Texts().size();
  const std::size_t requestsBefore = fake_.Requests().size();
  const int logins = Requests("/Login.cgi");
  const int quality = app_->CSettingINI.m_nAlarmTriggerQuality.load();
  fake_.DropSession();
  Press(IDC_QUALITY);
  Press(IDC_QUALITY);
  ASSERT_EQ(boxes_.Texts().size(), before + 2);
  const std::vector<std::string> texts = boxes_.Texts();
  for (std::size_t i = before; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    EXPECT_EQ(text.rfind(LoadStr(IDS_CHANGE_QUALITY_FAILED), 0), 0u) << text;
    EXPECT_EQ(text.find("being asked"), std::string::npos) << text;
    EXPECT_NE(text.find("LNK"), std::string::npos) << text;
  }
  ProcessEvents();
  EXPECT_EQ(Requests("/Login.cgi"), logins) << "nothing asks while the link is off";
  EXPECT_EQ(fake_.Requests().size(), requestsBefore) << "nothing is sent while the link is off";
  EXPECT_EQ(app_->CSettingINI.m_nAlarmTriggerQuality.load(), quality);

  Press(IDC_CONNECT);  // the link on
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        30000, PumpEvents));
  Press(IDC_QUALITY);
  EXPECT_EQ(boxes_.Texts().size(), before + 2);
  EXPECT_EQ(fake_.Quality(), (quality + 1) % 3);
}

// Every picture of the stream carries a motion alarm of channel 3 and the client follows
// alarms to their channel, but the recorder refuses the switch to the account. The channel
// bar's worker asks once, tells the operator once and the stream goes on: no request per
// picture, no box per picture, no login, the pictures run on.
TEST_F(OperatorE2E, AnAlarmsChannelSwitchTheRecorderRefusesIsAskedOnceAndToldOnce) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
  app_->CSettingINI.m_byAlarmAutoSwitchVideo = 1;
  fake::StreamSettings s;
  s.motionWord = 0x0004;
  fake_.SetStreamSettings(s);
  fake_.RefuseCommand("/SetChannel.cgi", true);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  ASSERT_TRUE(WaitUntil([&] { return Requests("/SetChannel.cgi") >= 1; }, 20000, PumpEvents));
  const int logins = Requests("/Login.cgi"), streams = Requests("/Getvideo.cgi");
  const std::uint64_t frames = g_StreamCounters.frames.load();
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() >= frames + 24; }, 30000, PumpEvents));
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 10000, PumpEvents));
  ProcessEvents();
  EXPECT_EQ(Requests("/SetChannel.cgi"), 1);
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  // Its heading says the command failed, not that it timed out: the recorder answered. It
  // says what the refusal holds.
  EXPECT_EQ(boxes_.Texts()[0],
            std::string(LoadStr(IDS_SEND_COMMAND_FAILED)) + "\n" +
                OutcomeNote(SendOutcome::Refused, RecorderAnswer::Confirmed, 401, true) +
                "\nAlarms will not switch the view until the recorder is confirmed again or a "
                "channel is taken by hand.");
  EXPECT_EQ(Requests("/Login.cgi"), logins);
  EXPECT_EQ(Requests("/Getvideo.cgi"), streams);
  EXPECT_TRUE(app_->f_Streaming.load());
  EXPECT_TRUE(WindowSession().has_value());
}

// The alarms of channel 3 begin while the recorder refuses the switch to the account and
// leaves the check of the session unanswered: the switch and its check wait on the channel
// bar's worker, and the stream is read, counted and recorded meanwhile. Then the session ends
// (another login of the account) and the check is refused: the identity is cut, the stream
// ends, the re-login confirms the recorder, and in that new stretch the alarm's switch goes
// out again and is taken, once, though the alarms go on.
TEST_F(OperatorE2E, AnAlarmsChannelSwitchWaitsOffTheStreamAndLeadsBackAfterItsSessionIsLost) {
  ASSERT_TRUE(StreamWithTheSwitchRefused(false));
  fake_.HoldCommand("/Getdeviceinfo.cgi", true);
  {
    // The check's bound cannot pass while the pictures are counted.
    BoundsHeld held;
    fake::StreamSettings s;
    s.motionWord = 0x0004;
    fake_.SetStreamSettings(s);
    ASSERT_TRUE(WaitUntil([&] { return fake_.HeldCommands("/Getdeviceinfo.cgi") == 1; }, 20000,
                          PumpEvents));
    // Read on the receive thread, and composed into the record ring.
    const std::uint64_t frames = g_StreamCounters.frames.load();
    const auto composed = app_->dw_StatFrames.load();
    EXPECT_TRUE(WaitUntil(
        [&] {
          return g_StreamCounters.frames.load() >= frames + 24 &&
                 app_->dw_StatFrames.load() >= composed + 24;
        },
        60000, PumpEvents))
        << "the stream waits for the switch's check";
    EXPECT_EQ(fake_.HeldCommands("/Getdeviceinfo.cgi"), 1) << "the pictures came while it waits";
    EXPECT_EQ(Requests("/SetChannel.cgi"), 1);
    EXPECT_TRUE(boxes_.Texts().empty());
  }

  const int logins = Requests("/Login.cgi");
  fake_.RefuseCommand("/SetChannel.cgi", false);
  fake_.DropSession();
  fake_.HoldCommand("/Getdeviceinfo.cgi", false);
  ASSERT_TRUE(
      WaitUntil([&] { return Requests("/Login.cgi") > logins && Requests("/SetChannel.cgi") >= 2; },
                30000, PumpEvents))
      << "logins " << Requests("/Login.cgi") - logins << ", switches "
      << Requests("/SetChannel.cgi");
  const std::uint64_t later = g_StreamCounters.frames.load();
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() >= later + 24; }, 10000, PumpEvents));
  ProcessEvents();
  EXPECT_EQ(Requests("/SetChannel.cgi"), 2) << "a switch taken is not asked for again";
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(boxes_.Texts()[0],
            std::string(LoadStr(IDS_SEND_COMMAND_FAILED)) + "\n" + SessionRefusedNote());
  EXPECT_TRUE(app_->f_Streaming.load());
  EXPECT_TRUE(WindowSession().has_value());
}

// The alarms of channel 2 begin while the recorder refuses the switch to the account and leaves
// the check of the session after the refusal unanswered. While that check waits the pictures are
// read, composed and painted in the shown window: nothing that takes in or shows the stream
// waits for the switch. Then the check is answered (the recorder still takes the session): the
// switch is held, told once, and the pictures go on.
TEST_F(OperatorE2E, TheStreamIsPaintedWhileAnAlarmsSwitchWaitsForItsSessionCheck) {
  ASSERT_TRUE(StreamWithTheSwitchRefused(true));
  fake_.HoldNth("/Getdeviceinfo.cgi", 1);
  {
    // The check's bound cannot pass while the pictures are counted.
    BoundsHeld held;
    fake::StreamSettings s;
    s.motionWord = 0x0002;
    fake_.SetStreamSettings(s);
    ASSERT_TRUE(WaitUntil([&] { return fake_.HeldCommands("/Getdeviceinfo.cgi") == 1; }, 20000,
                          PumpEvents));
    // Read, composed and painted while the check waits: as many as a second of pictures.
    EXPECT_TRUE(PicturesRunOn(60000)) << "the pictures wait for the switch's check";
    EXPECT_EQ(fake_.HeldCommands("/Getdeviceinfo.cgi"), 1) << "the pictures came while it waits";
    EXPECT_EQ(Requests("/SetChannel.cgi"), 1);
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  }

  // The check answered: the recorder still takes the session, so the switch is held.
  fake_.HoldCommand("/Getdeviceinfo.cgi", false);
  ASSERT_TRUE(WaitUntil([&] { return boxes_.Texts().size() == 1; }, 30000, PumpEvents));
  EXPECT_NE(boxes_.Texts()[0].find("Alarms will not switch the view"), std::string::npos)
      << boxes_.Texts()[0];
  EXPECT_TRUE(PicturesRunOn(60000)) << "after the check was answered";
  EXPECT_EQ(Requests("/SetChannel.cgi"), 1) << "a held switch is not asked again";
  EXPECT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_TRUE(app_->f_Streaming.load());
  EXPECT_TRUE(WindowSession().has_value());
}

// As above, but the check is never answered: its bound passes, the switch is asked again at the
// next alarm, refused, and its check answered. After that the pictures are read, composed and
// painted on, and the operator is told of both failures, once each.
TEST_F(OperatorE2E, TheStreamIsPaintedAfterAnAlarmsSwitchsCheckWentUnanswered) {
  ASSERT_TRUE(StreamWithTheSwitchRefused(true));
  fake_.HoldNth("/Getdeviceinfo.cgi", 1);
  fake::StreamSettings s;
  s.motionWord = 0x0002;
  fake_.SetStreamSettings(s);

  // The check's bound passes: the switch is asked again, refused, and its check answered; the
  // switch is then held, so nothing asks it again while the pictures are counted.
  ASSERT_TRUE(WaitUntil([&] { return boxes_.Texts().size() == 2; }, 30000, PumpEvents));
  EXPECT_TRUE(PicturesRunOn(60000)) << "after the switch asked again";
  EXPECT_EQ(Requests("/SetChannel.cgi"), 2);
  EXPECT_EQ(fake_.HeldCommandsEver("/Getdeviceinfo.cgi"), 1);
  EXPECT_EQ(boxes_.Texts()[0],
            WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_TIMEOUT), SendOutcome::Unanswered,
                            RecorderAnswer::Confirmed, 0, false));
  EXPECT_NE(boxes_.Texts()[1].find("Alarms will not switch the view"), std::string::npos)
      << boxes_.Texts()[1];
  fake_.HoldCommand("/Getdeviceinfo.cgi", false);
  EXPECT_TRUE(app_->f_Streaming.load());
  EXPECT_TRUE(WindowSession().has_value());
}

// A recorder whose picture follows the channel taken (as the fake recorder program's does): the
// picture on channel 1, motion on channel 1 asks for nothing, motion on channel 2 switches the
// view there once, and the channel bar shows the channel the stream then carries.
TEST_F(OperatorE2E, AnAlarmsSwitchTakenPutsThePictureOnItsChannel) {
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
  app_->CSettingINI.m_byAlarmAutoSwitchVideo = 1;
  app_->CSettingINI.m_bySelectedChannel = 1;  // the window's start takes channel 1
  fake_.SetFollowChannel(true);
  fake::StreamSettings s;
  s.channel = 1;
  s.motionWord = 0x0001;  // channel 1, the one shown
  fake_.SetStreamSettings(s);
  ASSERT_TRUE(Start());
  CChannelBar& bar = dlg_->Layout().Channels();
  ASSERT_TRUE(
      WaitUntil([&] { return app_->f_Streaming.load() && bar.Current() == 1; }, 10000, PumpEvents));
  const int started = Requests("/SetChannel.cgi");
  const std::uint64_t frames = g_StreamCounters.frames.load();
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() >= frames + 12; }, 10000, PumpEvents));
  EXPECT_EQ(Requests("/SetChannel.cgi"), started) << "the channel shown";
  const int logins = Requests("/Login.cgi");
  s.motionWord = 0x0002;  // channel 2
  fake_.SetStreamSettings(s);
  ASSERT_TRUE(WaitUntil([&] { return bar.Current() == 2; }, 10000, PumpEvents));
  const std::uint64_t later = g_StreamCounters.frames.load();
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() >= later + 12; }, 10000, PumpEvents));
  EXPECT_EQ(Requests("/SetChannel.cgi"), started + 1) << "a switch taken is not asked for again";
  EXPECT_EQ(Requests("/Login.cgi"), logins);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
}

// A K41R whose pictures carry a lasting motion alarm of channel 3, with the alarms followed to
// their channel, on the test clock: LNK pressed right after an alarm's switch was answered busy
// (202), its retry waiting for its second, or while the recorder holds the switch unanswered
// (it answers 500 once let go, after the press). Nothing reaches the recorder in the 10 s after
// the press, nothing more is told than the busy switch before it, and after the next CONNECT the
// alarms switch the view again.
struct LnkDuringAnAlarmsSwitch {
  const char* name;
  bool inFlight;  // the switch waits for its answer as LNK is pressed; else its retry waits
};
void PrintTo(const LnkDuringAnAlarmsSwitch& c, std::ostream* os) { *os << c.name; }

class LnkDuringAnAlarmsSwitchTest : public OperatorE2E,
                                    public ::testing::WithParamInterface<LnkDuringAnAlarmsSwitch> {
};

TEST_P(LnkDuringAnAlarmsSwitchTest, NothingReachesTheRecorderAfterThePress) {
  const bool inFlight = GetParam().inFlight;
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
  app_->CSettingINI.m_byAlarmAutoSwitchVideo = 1;
  if (inFlight)
    fake_.HoldCommand("/SetChannel.cgi", true);
  else
    fake_.BusyCommand("/SetChannel.cgi", true);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); },
                        10000, PumpEvents));
  std::optional<ManualClock> clock;
  clock.emplace();
  fake::StreamSettings s;
  s.motionWord = 0x0004;
  fake_.SetStreamSettings(s);
  CChannelBar& bar = dlg_->Layout().Channels();
  if (inFlight) {
    ASSERT_TRUE(
        WaitUntil([&] { return fake_.HeldCommands("/SetChannel.cgi") == 1; }, 20000, PumpEvents));
    fake_.FailCommand("/SetChannel.cgi", true);
  } else {
    // Answered busy and told; the alarms that go on wait for the retry's second.
    ASSERT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 20000, PumpEvents));
    ASSERT_TRUE(WaitUntil([&] { return !AlarmSwitchIdle(bar); }, 10000, PumpEvents));
  }
  AwaitOtherThreadsParked();
  ASSERT_EQ(Requests("/SetChannel.cgi"), 1);
  const std::vector<std::string> toldBefore = boxes_.Texts();
  const std::size_t atThePress = fake_.Requests().size();
  std::atomic<bool> done{false};
  std::thread carrier([&] {
    CarryTheClockUntil(
        done, [] { return true; }, [](std::uint64_t) {});
  });
  dlg_->Command(IDC_CONNECT);
  done = true;
  carrier.join();
  ASSERT_EQ(app_->f_LinkOff.load(), 1);
  if (inFlight) fake_.HoldCommand("/SetChannel.cgi", false);
  for (int second = 0; second < 10; ++second) {
    AwaitOtherThreadsParked();
    ProcessEvents();
    plat::Advance(1000);
  }
  AwaitOtherThreadsParked();
  ProcessEvents();
  std::vector<std::string> after;
  const std::vector<fake::RecordedRequest> requests = fake_.Requests();
  for (std::size_t i = atThePress; i < requests.size(); ++i) after.push_back(requests[i].path);
  EXPECT_EQ(after, std::vector<std::string>{}) << "sent after LNK";
  EXPECT_EQ(boxes_.Texts(), toldBefore);
  if (HasFailure()) return;

  // The next CONNECT, on the running clock: the alarms switch the view again, and the recorder
  // takes it.
  clock.reset();
  fake_.FailCommand("/SetChannel.cgi", false);
  fake_.BusyCommand("/SetChannel.cgi", false);
  Press(IDC_CONNECT);
  ASSERT_TRUE(WaitUntil([&] { return Requests("/SetChannel.cgi") == 2 && AlarmSwitchIdle(bar); },
                        30000, PumpEvents))
      << "status: " << dlg_->StatusText();
  const std::uint64_t frames = g_StreamCounters.frames.load();
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() >= frames + 12; }, 10000, PumpEvents));
  ProcessEvents();
  EXPECT_EQ(Requests("/SetChannel.cgi"), 2) << "a switch taken is not asked for again";
  EXPECT_EQ(boxes_.Texts(), toldBefore);
}

INSTANTIATE_TEST_SUITE_P(When, LnkDuringAnAlarmsSwitchTest,
                         ::testing::Values(LnkDuringAnAlarmsSwitch{"TheBusySwitchsRetryWaits",
                                                                   false},
                                           LnkDuringAnAlarmsSwitch{"TheSwitchIsInFlight", true}),
                         [](const ::testing::TestParamInfo<LnkDuringAnAlarmsSwitch>& c) {
                           return std::string(c.param.name);
                         });

TEST_F(OperatorE2E, RecordingAndSnapshotFiles) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  app_->CSettingINI.m_strRecordPath.Set(folder_ + "no-such-folder");
  auto gate = std::make_shared<GateProducer>(fake::StreamSettings{});
  fake_.SetStreamProducer(gate);
  ASSERT_TRUE(Start());
  // Snapshot while the stream runs but before its first picture: the first one is saved.
  ASSERT_TRUE(WaitUntil([&] { return app_->f_VideoRunning.load() == 1; }, 10000, PumpEvents));
  Press(IDC_SNAPSHOT);
  EXPECT_TRUE(Files(folder_ + "snap", "").empty());
  gate->open = true;
  EXPECT_TRUE(
      WaitUntil([&] { return Files(folder_ + "snap", "").size() == 1; }, 10000, PumpEvents));
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents));
  EXPECT_TRUE(boxes_.Texts().empty());

  // A folder that does not exist: 4018 and the button keeps its face.
  Press(IDC_RECORD);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_CREATE_RECORD_FILE_FAILED)});
  EXPECT_EQ(dlg_->Button(IDC_RECORD)->m_wImageIndex, 0);

  app_->CSettingINI.m_strRecordPath.Set(folder_ + "rec");
  Press(IDC_RECORD);
  EXPECT_EQ(dlg_->Button(IDC_RECORD)->m_wImageIndex, 1);
  EXPECT_EQ(dlg_->Button(IDC_RECORD)->toolTip().toStdString(), "RECORDING");
  const int sent = fake_.FramesSent();
  ASSERT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 10; }, 10000, PumpEvents));
  Press(IDC_RECORD);
  EXPECT_EQ(dlg_->Button(IDC_RECORD)->m_wImageIndex, 0);
  EXPECT_EQ(dlg_->Button(IDC_RECORD)->toolTip().toStdString(), "RECORD");
  ovrtest::File file;
  ASSERT_NO_FATAL_FAILURE(ReadTheRecording(file));
  EXPECT_GT(file.frames.size(), 0u);

  // Snapshot after the first picture: another file in the snapshot folder.
  for (const std::string& f : Files(folder_ + "snap", "")) std::filesystem::remove(f);
  Press(IDC_SNAPSHOT);
  EXPECT_TRUE(
      WaitUntil([&] { return Files(folder_ + "snap", "").size() == 1; }, 10000, PumpEvents));
}

TEST_F(OperatorE2E, ResolutionChangeReLaysTheWindowOutAtTheNewPictureSize) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  fake::StreamSettings s;
  s.width = 704;
  s.height = 480;
  s.pictureSize = 0;
  fake_.SetStreamSettings(s);
  fake_.SetResolutionSize(1, 352, 240);
  app_->CSettingINI.m_nImageResolution = 0;
  ASSERT_TRUE(Start());
  auto windowOf = [](unsigned layout) {
    const LayoutRow& L = LayoutRowOf(layout);
    return QSize(L[LV_WINDOW + 2] - L[LV_WINDOW], L[LV_WINDOW + 3] - L[LV_WINDOW + 1]);
  };
  // 704 x 480 pictures: the PAL VGA layout of the family.
  ASSERT_TRUE(
      WaitUntil([&] { return app_->w_LayoutMode.load() == 8 && dlg_->size() == windowOf(8); },
                10000, PumpEvents));
  Press(IDC_RESOLUTION);
  EXPECT_EQ(fake_.Resolution(), 1);
  EXPECT_EQ(app_->CSettingINI.m_nImageResolution.load(), 1);
  // 352 x 240 pictures from the next frame on: the small layout, a smaller window.
  EXPECT_TRUE(
      WaitUntil([&] { return app_->w_LayoutMode.load() == 7 && dlg_->size() == windowOf(7); },
                10000, PumpEvents));
  EXPECT_LT(dlg_->width(), windowOf(8).width());
}

// The sensor toolbar's faces follow the state byte of the frame headers, not the clicks.
TEST_F(OperatorE2E, SensorToolbarFollowsTheStreamEndToEnd) {
  Device("K47R", "1000", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  CCmosToolBarDlg* bar = dlg_->Layout().CmosToolBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents));
  bar->Command(8602);  // right-top quarter
  EXPECT_EQ(fake_.SensorState() & 0x0F, 2);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return bar->ToolButton(2)->m_wImageIndex == 1 && bar->ToolButton(0)->m_wImageIndex == 0;
      },
      10000, PumpEvents));
  bar->Command(CCmosToolBarDlg::IDC_HORIZONTAL_ROTATE);
  EXPECT_TRUE(WaitUntil([&] { return bar->HorizontalRotate() == 1; }, 10000, PumpEvents));
  bar->Command(CCmosToolBarDlg::IDC_VERTICAL_ROTATE);
  EXPECT_TRUE(WaitUntil([&] { return bar->VerticalRotate() == 1 && bar->HorizontalRotate() == 1; },
                        10000, PumpEvents));
  EXPECT_EQ(fake_.SensorState(), 0xC2);
}

// The R.E.T.R. key asks for the opposite of the reported state; its face follows the panel
// byte of the frames that come after.
TEST_F(OperatorE2E, RetrKeyFaceFollowsTheFrames) {
  Device("K41R", "1030", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;LINKDEVICE=14;");
  fake_.SetRetrState(0);
  fake_.SetReportRetr(true);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents));
  CVtxButton* key = dlg_->Button(IDC_RETR);
  ASSERT_NE(key, nullptr);
  Press(IDC_RETR);
  EXPECT_EQ(fake_.RetrState(), 1);
  EXPECT_TRUE(WaitUntil([&] { return app_->C_ControlD.GetRetrState() == 1; }, 10000, PumpEvents));
  EXPECT_TRUE(WaitUntil([&] { return key->toolTip().toStdString() == "R.E.T.R.(Enable)"; }, 10000,
                        PumpEvents));
  Press(IDC_RETR);
  EXPECT_EQ(fake_.RetrState(), 0);
  EXPECT_TRUE(WaitUntil([&] { return key->toolTip().toStdString() == "R.E.T.R.(Disable)"; }, 10000,
                        PumpEvents));
}

// The disk fills during a manual recording: the record button returns to idle with one lasting
// message naming the file with '/', no file without pictures is left, and the next press
// starts a new recording.
TEST_F(OperatorE2E, ARecordingTheFullDiskEndsReturnsTheButtonToIdleWithOneMessage) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  app_->C_UserRecord.SetFileSystem(&disk_);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents));
  CVtxButton* button = dlg_->Button(IDC_RECORD);
  const std::string rec = folder_ + "rec";
  const auto expectIdleAfterBoxes = [&](std::size_t count) {
    ASSERT_TRUE(WaitUntil([&] { return boxes_.Texts().size() >= count; }, 30000, PumpEvents))
        << dlg_->StatusText();
    ProcessEvents();
    EXPECT_EQ(boxes_.Texts().size(), count);
    EXPECT_FALSE(app_->C_UserRecord.IsFileOpen());
    EXPECT_EQ(button->m_wImageIndex, 0);
    EXPECT_EQ(button->toolTip().toStdString(), "RECORD");
    const std::string text = boxes_.Texts().back();
    EXPECT_EQ(text.rfind("Write record file is failed: " + rec + "/USER_MJPEG_", 0), 0u) << text;
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
  };

  // Room for the header and some pictures.
  disk_.space = 200 * 1024;
  Press(IDC_RECORD);
  EXPECT_EQ(button->m_wImageIndex, 1);
  expectIdleAfterBoxes(1);
  ovrtest::File file;
  ASSERT_NO_FATAL_FAILURE(ReadTheRecording(file));
  EXPECT_GT(file.frames.size(), 0u);

  // The disk is full: the next press starts a recording, which ends at its first picture
  // and leaves nothing behind.
  disk_.space = 0;
  Press(IDC_RECORD);
  EXPECT_EQ(button->m_wImageIndex, 1);
  expectIdleAfterBoxes(2);
  EXPECT_EQ(Files(rec, "USER_MJPEG_").size(), 1u);

  // Room again: press and press stop a recording as always.
  disk_.space = INT64_MAX / 2;
  Press(IDC_RECORD);
  ASSERT_TRUE(
      WaitUntil([&] { return app_->C_UserRecord.m_fRecording.load() == 1; }, 10000, PumpEvents));
  const int sent = fake_.FramesSent();
  ASSERT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 3; }, 10000, PumpEvents));
  Press(IDC_RECORD);
  EXPECT_EQ(button->m_wImageIndex, 0);
  EXPECT_EQ(Files(rec, "USER_MJPEG_").size(), 2u);
  EXPECT_EQ(boxes_.Texts().size(), 2u);
}

// The record folder is deleted during a manual and an alarm recording: both recordings stop
// and are told in one message as gone (not as a write failure naming a file that exists), the
// record button returns to idle, no alarm-list entry names a missing file, and the alarms that
// go on tell nothing more while the folder is missing.
TEST_F(OperatorE2E, TheRecordFolderDeletedUnderTheRecordingsStopsThemWithOneMessage) {
  AlarmingK41R();
  app_->CSettingINI.m_strTriggerWavPath.Set(std::string(TRELVIX_BIN_DIR) + "/alarm.wav");
  const std::string rec = folder_ + "rec";
  app_->CSettingINI.m_strRecordPath.Set(rec);
  // The stream's time-outs are held: a reconnection that a busy machine brought about would end
  // the alarm recording named here (and list it) and go on in a new file before the folder goes,
  // or fail its attempts while the pictures are waited for.
  BoundsHeld held;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents));
  CVtxButton* button = dlg_->Button(IDC_RECORD);
  Press(IDC_RECORD);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return app_->C_UserRecord.m_fRecording.load() == 1 &&
               app_->C_AlarmRecord.m_fFileOpen.load() == 1;
      },
      10000, PumpEvents));
  const std::string manualFile = app_->C_UserRecord.CurrentPath();
  const std::string alarmFile = app_->C_AlarmRecord.CurrentPath();
  const int sent = fake_.FramesSent();
  ASSERT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 5; }, 10000, PumpEvents));

  std::filesystem::remove_all(rec);
  // The window gathers the ends told within a second into one message. Its events wait until
  // both recorders have told theirs, so a thread that a busy machine holds back for longer
  // still shows in the one message.
  ASSERT_TRUE(WaitUntil(
      [&] { return app_->C_UserRecord.FailureTold() && app_->C_AlarmRecord.FailureTold(); },
      30000));
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 30000, PumpEvents))
      << dlg_->StatusText();
  // The alarms go on past the retry pause, which the clock is carried over at once (no time-out
  // of the stream is that short): no more words.
  {
    ManualClock clock;
    plat::Advance(CAlarmRecord::kRetryPauseMs);
  }
  const std::uint64_t later = g_StreamCounters.frames.load();
  ASSERT_TRUE(
      WaitUntil([&] { return g_StreamCounters.frames.load() > later + 20; }, 30000, PumpEvents));
  ProcessEvents();
  const std::string stopped =
      " was moved or deleted (or its folder).\nThe recording ended there; a moved file keeps what was recorded.";
  const std::string alarmText = "The alarm record file " + alarmFile + stopped;
  const std::string manualText = "The record file " + manualFile + stopped;
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  const std::string text = boxes_.Texts()[0];
  EXPECT_TRUE(text == alarmText + "\n\n" + manualText || text == manualText + "\n\n" + alarmText)
      << text;
  EXPECT_FALSE(app_->C_UserRecord.IsFileOpen());
  EXPECT_EQ(button->m_wImageIndex, 0);
  EXPECT_EQ(dlg_->StatusText().find('\n'), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rec));
  // Any alarm-list entry names a file that exists.
  std::vector<std::uint8_t> list;
  if (plat::ReadWholeFile(folder_ + "AlarmData.dat", list)) {
    AlarmDBHeader header;
    std::vector<AlarmDBItem> items;
    ASSERT_EQ(ParseAlarmDB(list.data(), list.size(), header, items), AlarmDBParse::Ok);
    for (const AlarmDBItem& item : items)
      EXPECT_TRUE(plat::FileExists(item.szFileName)) << item.szFileName;
  }
}

// An alarm that ends while another client of the folder keeps the alarm list's lock (a
// suspended laptop, a stalled share) is kept for later; when the lock is still taken at the
// window's close, the operator is told which recording is not listed and that it is kept beside
// the list for the next start. The list stands, empty (a lock file without its list keeps no
// entry off: the list is made).
TEST_F(OperatorE2E, AnAlarmListLockedUntilTheCloseTellsWhichRecordingIsNotListed) {
  AlarmingK41R();
  app_->CSettingINI.m_strTriggerWavPath.Set(std::string(TRELVIX_BIN_DIR) + "/alarm.wav");
  app_->CSettingINI.m_strRecordPath.Set(folder_ + "rec");
  const std::vector<std::uint8_t> empty = BuildAlarmDB({});
  ASSERT_TRUE(plat::WriteFileAtomic(folder_ + kAlarmDBFileName, empty.data(), empty.size()));
  LockHolder other(folder_ + kAlarmDBFileName + ".lock");
  ASSERT_TRUE(other.Held());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(
      WaitUntil([&] { return app_->C_AlarmRecord.m_fFileOpen.load() == 1; }, 10000, PumpEvents));
  const std::string alarmFile = app_->C_AlarmRecord.CurrentPath();
  const int sent = fake_.FramesSent();
  ASSERT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 5; }, 10000, PumpEvents));

  ASSERT_TRUE(dlg_->DestroyWindow());
  const std::string kept = AlarmDBKeptFileName(folder_ + kAlarmDBFileName);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{AlarmEntriesNotListedText(
                                "The alarm list " + folder_ + kAlarmDBFileName +
                                    " could not be written: another program holds its lock.",
                                {alarmFile}, kept)});
  EXPECT_TRUE(plat::FileExists(alarmFile));
  std::vector<std::uint8_t> listed;
  EXPECT_TRUE(plat::ReadWholeFile(folder_ + kAlarmDBFileName, listed));
  EXPECT_EQ(listed, empty);
  // Kept beside the list for the next start.
  EXPECT_TRUE(plat::FileExists(kept));
  EXPECT_EQ(g_SystemConfig.AlarmDB_PendingCount(), 0u);
}

// The alarm list cannot be written (here it is a symbolic link that cannot be followed, a loop;
// its folder not writable, a read-only file and the other links are told alike): the first alarm
// that ends is told at once, in one box naming the list, the reason and the recording, and on
// the status line, which keeps the words for kStatusWordsKeptMs on the program's clock while the
// stream's figures come (every 2 s) before they take the line again. The next alarm tells nothing
// more; the close's box names the list, the reason and both recordings, which stay whole.
TEST_F(OperatorE2E, AnAlarmTheListCannotTakeIsToldAtOnceAndTheStatusLineKeepsTheWords) {
  AlarmingK41R();
  app_->CSettingINI.m_strTriggerWavPath.Set(std::string(TRELVIX_BIN_DIR) + "/alarm.wav");
  app_->CSettingINI.m_strRecordPath.Set(folder_ + "rec");
  const std::string list = folder_ + kAlarmDBFileName;
  ASSERT_EQ(::symlink(kAlarmDBFileName, list.c_str()), 0);
  ASSERT_TRUE(Start());
  fake::StreamSettings alarm;
  alarm.alarmWord = 0x0002;
  // One alarm recording with some frames, ended by the stream; answers its file.
  const auto recordAnAlarm = [&]() -> std::string {
    fake_.SetStreamSettings(alarm);
    EXPECT_TRUE(
        WaitUntil([&] { return app_->C_AlarmRecord.m_fFileOpen.load() == 1; }, 10000, PumpEvents));
    const std::string file = app_->C_AlarmRecord.CurrentPath();
    const int sent = fake_.FramesSent();
    EXPECT_TRUE(WaitUntil([&] { return fake_.FramesSent() > sent + 5; }, 10000, PumpEvents));
    fake_.SetStreamSettings(fake::StreamSettings{});  // the alarm ends: its recording stops
    EXPECT_TRUE(
        WaitUntil([&] { return app_->C_AlarmRecord.m_fFileOpen.load() == 0; }, 10000, PumpEvents));
    return file;
  };
  const std::uint64_t before = plat::GetTickCount64();
  const std::string first = recordAnAlarm();
  const std::string why = "it is a link to " + list +
                          ", where no file can be reached (Too many levels of symbolic links)";
  const std::string told = AlarmListRefusedText(list, why, first);
  const std::string words = told.substr(0, told.find('\n'));
  ASSERT_TRUE(WaitUntil([&] { return dlg_->StatusText() == words; }, 10000, PumpEvents))
      << dlg_->StatusText();
  // The words stay while the figures come, as long as the program's clock says: each line read
  // is judged by the clock read after it, so a slow step never judges a line read too late.
  for (;;) {
    PumpEvents();
    const std::string line = dlg_->StatusText();
    if (plat::GetTickCount64() >= before + CTrelvixDlg::kStatusWordsKeptMs) break;
    ASSERT_EQ(line, words);
  }
  ASSERT_TRUE(WaitUntil([&] { return dlg_->StatusText().rfind("FR:", 0) == 0; }, 10000, PumpEvents))
      << dlg_->StatusText();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{told});

  // Told once: a second alarm and the writer's retries (every 3 s) say nothing more.
  const std::string second = recordAnAlarm();
  const std::uint64_t retried = plat::GetTickCount64() + 2 * kKeptRetryMs;
  ASSERT_TRUE(WaitUntil([&] { return plat::GetTickCount64() > retried; }, 10000, PumpEvents));
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{told});
  EXPECT_EQ(g_SystemConfig.AlarmDB_KeptRecordings(), (std::vector<std::string>{first, second}));

  ASSERT_TRUE(dlg_->DestroyWindow());
  EXPECT_EQ(boxes_.Texts(),
            (std::vector<std::string>{
                told, AlarmEntriesNotListedText(AlarmListNotWrittenText(list, why), {first, second},
                                                AlarmDBKeptFileName(list))}));
  EXPECT_TRUE(std::filesystem::is_symlink(list));
  ASSERT_NO_FATAL_FAILURE(ExpectWholeRecording(first));
  ASSERT_NO_FATAL_FAILURE(ExpectWholeRecording(second));
}

// The window's modal run with the whole engine and a manual recording; once the recording has
// pictures and `ready` holds, `act` runs on the window's event loop (as a signal's or the
// display's end reaches the program), and the run goes on until the window closes.
class EndedRunE2E : public OperatorE2E {
 protected:
  void RunAManualRecording(const std::function<bool()>& ready, const std::function<void()>& act) {
    ASSERT_EQ(AllocateSystemBuffer(), 1);
    ASSERT_EQ(InitialSemaphore(), 1);
    ASSERT_EQ(InitProcessResource(), 1);
    ASSERT_EQ(InitLoginResource(), 1);
    app_->w_LoginResult = 30;
    app_->f_Connected = 1;
    dlg_ = std::make_unique<CTrelvixDlg>();
    dlg_->Layout().SetWorkArea(QRect(0, 0, 1280, 1000));
    bool recording = false;
    bool acted = false;
    int sent = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (!recording && !dlg_->View().Displayed().isEmpty()) {
        dlg_->Command(IDC_RECORD);
        recording = true;
        sent = fake_.FramesSent();
      } else if (recording && !acted && app_->C_UserRecord.m_fRecording.load() &&
                 fake_.FramesSent() > sent + 5 && ready()) {
        acted = true;
        act();
      }
    });
    driver.start(20);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      ADD_FAILURE() << "no shut-down; status: " << dlg_->StatusText();
      dlg_->close();
    });
    watchdog.start(60000);
    dlg_->DoModal();
    driver.stop();
    watchdog.stop();
    ASSERT_TRUE(acted);
  }

  // In a process of its own (a death test, whose child runs the test anew: the folder reaches
  // it in `variable`), `setUp` and then a manual recording that ends the process with exit(1)
  // once `ready`, as the toolkit does when the display goes; answers the folder it worked in.
  std::string ExitDuringAManualRecording(const char* variable,
                                         const std::function<void(const std::string&)>& setUp,
                                         const std::function<bool()>& ready) {
    const char* named = std::getenv(variable);
    const std::string folder = named ? std::string(named) : folder_;
    if (!named) ::setenv(variable, folder.c_str(), 1);
    std::filesystem::create_directories(folder + "rec");
    {
      const fake::ThreadsafeDeathTests style;
      EXPECT_EXIT(
          {
            plat::SetProgramFolder(folder);
            app_->CSettingINI.m_strProgramPath.Set(folder);
            app_->CSettingINI.m_strRecordPath.Set(folder + "rec");
            setUp(folder);
            fake::StopAfterTheProgramsEnd(fake_);
            InstallExitShutdown();
            RunAManualRecording(ready, [] { std::exit(1); });
            std::_Exit(2);  // the window closed by itself
          },
          ::testing::ExitedWithCode(1), "");
    }
    ::unsetenv(variable);
    return folder;
  }

  // One recording of `prefix` in `folder` read and checked as a recording file with its index.
  static void ExpectAClosedRecording(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) files.push_back(e.path().string());
    }
    ASSERT_FALSE(files.empty()) << prefix;
    for (const std::string& f : files) {
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(plat::ReadWholeFile(f, bytes));
      ovrtest::File file;
      std::string error;
      ASSERT_TRUE(ovrtest::ReadFile(bytes, file, error)) << f << ": " << error;
      EXPECT_GT(file.count, 0u) << f;
      EXPECT_EQ(file.count, file.frames.size()) << f;
    }
  }

  static void ExpectTheSettingsSaved(const std::string& folder) {
    const std::string ini = folder + "Setting.ini";
    ASSERT_TRUE(plat::FileExists(ini));
    EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Record Path", "", ini), folder + "rec");
  }
};

// Signals while the window runs modally with a manual recording (every thread of the program
// blocks them; their own thread takes them): the first one runs the window's own close, the
// recording is finished with its index and Setting.ini is saved. A hang-up after it (a log-out
// sends SIGTERM and SIGHUP at once, a closing terminal SIGHUP, SIGCONT, SIGHUP) does not cut that
// shut-down short.
struct SignalRun {
  const char* name;
  std::vector<int> sequence;
};
void PrintTo(const SignalRun& run, std::ostream* os) { *os << run.name; }

class SignalDuringRecording : public EndedRunE2E,
                              public ::testing::WithParamInterface<SignalRun> {};

TEST_P(SignalDuringRecording, ClosesTheRecordingWithItsIndexAndSavesTheSettings) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  ui::SignalShutdown shutdown;
  ASSERT_TRUE(shutdown.Installed());
  const std::vector<int> sequence = GetParam().sequence;
  std::vector<std::string> taking;
  std::size_t threads = 0;
  ASSERT_NO_FATAL_FAILURE(RunAManualRecording([] { return true; },
                                              [&] {
                                                // While the program records, none of its threads
                                                // takes the signals: they interrupt none.
                                                taking = ThreadsTakingShutdownSignals(0, threads);
                                                for (int signo : sequence)
                                                  SendShutdownSignal(signo);
                                              }));
  EXPECT_EQ(taking, std::vector<std::string>{});
  EXPECT_GT(threads, 10u);
  EXPECT_EQ(shutdown.Signal(), sequence.front());

  ovrtest::File file;
  ASSERT_NO_FATAL_FAILURE(ReadTheRecording(file));
  EXPECT_GT(file.count, 0u);
  EXPECT_EQ(file.count, file.frames.size());
  EXPECT_EQ(app_->CSettingINI.SettingFilePath(), folder_ + "Setting.ini");
  ExpectTheSettingsSaved(folder_);
  EXPECT_TRUE(boxes_.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, SignalDuringRecording,
                         ::testing::Values(SignalRun{"Term", {SIGTERM}},
                                           SignalRun{"TermHup", {SIGTERM, SIGHUP}},
                                           SignalRun{"HupContHup", {SIGHUP, SIGCONT, SIGHUP}}),
                         [](const ::testing::TestParamInfo<SignalRun>& run) {
                           return std::string(run.param.name);
                         });

// SIGTERM during a manual and an alarm recording whose alarm-list entry the list cannot take
// (another client keeps its lock): the end waits for nobody. No message box comes; Setting.ini
// is saved before the end waits for the list's lock; both recordings are closed with their
// index, and the trace names the recording kept beside the list for the next start. The list
// stands, empty (a lock file without its list keeps no entry off: the list is made).
TEST_F(EndedRunE2E, ASignalWithAnAlarmTheListCannotTakeShowsNothingAndSavesFirst) {
  TraceLog_Init(300, folder_);
  AlarmingK41R();
  app_->CSettingINI.m_strTriggerWavPath.Set(std::string(TRELVIX_BIN_DIR) + "/alarm.wav");
  const std::vector<std::uint8_t> empty = BuildAlarmDB({});
  ASSERT_TRUE(plat::WriteFileAtomic(folder_ + kAlarmDBFileName, empty.data(), empty.size()));
  LockHolder other(folder_ + kAlarmDBFileName + ".lock");
  ASSERT_TRUE(other.Held());
  ui::SignalShutdown shutdown;
  std::string alarmFile;
  ASSERT_NO_FATAL_FAILURE(RunAManualRecording(
      [&] {
        if (app_->C_AlarmRecord.m_fFileOpen.load() != 1) return false;
        alarmFile = app_->C_AlarmRecord.CurrentPath();
        return true;
      },
      [] { SendShutdownSignal(SIGTERM); }));

  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  ASSERT_NO_FATAL_FAILURE(ExpectAClosedRecording(folder_ + "rec", "USER_MJPEG_"));
  ASSERT_NO_FATAL_FAILURE(ExpectAClosedRecording(folder_ + "rec", "ALARM_MJPEG_"));
  ExpectTheSettingsSaved(folder_);
  std::vector<std::uint8_t> listed;
  EXPECT_TRUE(plat::ReadWholeFile(folder_ + kAlarmDBFileName, listed));
  EXPECT_EQ(listed, empty);
  std::vector<std::uint8_t> trace;
  ASSERT_TRUE(plat::ReadWholeFile(folder_ + "trace.log", trace));
  const std::string text(trace.begin(), trace.end());
  const std::size_t saved = text.find("settings saved");
  const std::size_t unlisted =
      text.find("kept in " + AlarmDBKeptFileName(folder_ + kAlarmDBFileName) +
                " and listed at the next start: " + alarmFile);
  ASSERT_NE(saved, std::string::npos) << text;
  ASSERT_NE(unlisted, std::string::npos) << text;
  EXPECT_LT(saved, unlisted) << text;
  TraceLog_Close();
}

// The toolkit ends the program with exit(1) from inside the window's event handling when the
// display goes away. During a manual and an alarm recording from a K41R that reports its
// R.E.T.R. state in every frame, that end closes both recordings with their index and saves
// Setting.ini, as the window's close would.
TEST_F(EndedRunE2E, AnExitUnderTheWindowsClosesTheRecordingsAndSavesTheSettings) {
  const std::string folder = ExitDuringAManualRecording(
      "TRELVIX_TEST_EXIT_FOLDER", [this](const std::string&) { AlarmingK41R(); },
      [this] { return app_->C_AlarmRecord.m_fFileOpen.load() == 1; });

  ASSERT_NO_FATAL_FAILURE(ExpectAClosedRecording(folder + "rec", "USER_MJPEG_"));
  ASSERT_NO_FATAL_FAILURE(ExpectAClosedRecording(folder + "rec", "ALARM_MJPEG_"));
  ExpectTheSettingsSaved(folder);
}

// The trace of such an end says what was done once it is done: a Setting.ini that cannot be
// written is traced as not saved, first, before the recording is closed with its index.
TEST_F(EndedRunE2E, AnExitThatCannotSaveTheSettingsTracesThemNotSaved) {
  const std::string folder = ExitDuringAManualRecording(
      "TRELVIX_TEST_EXIT_TRACE_FOLDER",
      [this](const std::string& in) {
        TraceLog_Init(300, in);
        Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
        // A folder stands where the file goes.
        std::filesystem::create_directories(app_->CSettingINI.SettingFilePath() + "/inside");
      },
      [] { return true; });

  ASSERT_NO_FATAL_FAILURE(ExpectAClosedRecording(folder + "rec", "USER_MJPEG_"));
  std::vector<std::uint8_t> trace;
  ASSERT_TRUE(plat::ReadWholeFile(folder + "trace.log", trace));
  const std::string text(trace.begin(), trace.end());
  const std::size_t closed = text.find("recordings closed, threads stopped");
  const std::size_t notSaved = text.find("settings not saved");
  ASSERT_NE(closed, std::string::npos) << text;
  EXPECT_NE(notSaved, std::string::npos) << text;
  EXPECT_LT(notSaved, closed) << text;
  EXPECT_EQ(text.find("settings saved"), std::string::npos) << text;
}

// The main window's close that cannot save the settings says so, and why.
TEST_F(OperatorE2E, ACloseThatCannotSaveTheSettingsTellsTheOperator) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  const std::string ini = app_->CSettingINI.SettingFilePath();
  ASSERT_TRUE(plat::CreateDirectories(ini + "/inside"));  // a folder stands where the file goes
  ASSERT_TRUE(dlg_->DestroyWindow());
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{SettingsNotSavedText(ini, "it is not a regular file")});
}

// Another program's read lease on Setting.ini never given up (a file server sharing the folder):
// the main window's close waits for it only within its save's bound and ends (no save is left
// behind, which would end the process at once); its box says the settings were not saved because
// another program holds the file, and the file keeps its bytes.
TEST_F(OperatorE2E, ACloseWhileAnotherProgramHoldsTheSettingsSaysTheyWereNotSaved) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Start());
  const std::string ini = app_->CSettingINI.SettingFilePath();
  ASSERT_EQ(app_->CSettingINI.SaveSetting(), 1);
  std::vector<std::uint8_t> before;
  ASSERT_TRUE(plat::ReadWholeFile(ini, before));
  app_->CSettingINI.m_nBrightness = app_->CSettingINI.m_nBrightness.load() + 1;
  LeaseHolder lease(ini, F_RDLCK);
  if (!lease.Held()) GTEST_SKIP() << lease.Why();
  // The save has ended when the next step begins. One left behind at its bound would have the
  // end's list end this process at once, with a close's status 0, as if the test had passed.
  std::string failureAtTheNextStep;
  ExitStep afterTheSave;
  afterTheSave.Arm(EndStep::StopWindowThreads, "the test's look at the settings' save", 1000, [&] {
    failureAtTheNextStep = app_->CSettingINI.SaveFailure();
    if (failureAtTheNextStep.empty()) {
      std::fprintf(stderr, "the settings' save was left behind at its bound\n");
      std::_Exit(1);
    }
  });
  ASSERT_TRUE(dlg_->DestroyWindow());
  EXPECT_TRUE(lease.Breaking());
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{SettingsNotSavedText(
                                ini, "the file may not be written (another program holds it)")});
  std::vector<std::uint8_t> after;
  ASSERT_TRUE(plat::ReadWholeFile(ini, after));
  EXPECT_EQ(after, before);
}

// Another program's write lease on a picture of the skin at the start (a file server sharing the
// folder, never giving it up): the window's thread waits for it a moment, the power key is left
// without its pictures, and one box, once the window is built, names the picture and the reason.
TEST_F(OperatorE2E, ASkinPictureHeldByAnotherProgramIsToldOnceTheWindowIsBuilt) {
  // The skin's folder of this test's own: each picture a link to the built one, but the one held,
  // which is a file of its own (a lease is this process's to take only on a file of its user's).
  const std::string skin = folder_ + "BMP";
  std::filesystem::remove(skin);
  ASSERT_TRUE(std::filesystem::create_directory(skin));
  for (const auto& e : std::filesystem::directory_iterator(std::string(TRELVIX_BIN_DIR) + "/BMP")) {
    const std::string name = e.path().filename().string();
    if (name == "power.bmp")
      std::filesystem::copy_file(e.path(), skin + "/" + name);
    else
      std::filesystem::create_symlink(e.path(), skin + "/" + name);
  }
  const std::string held = plat::MapPath("BMP\\power.bmp");
  ASSERT_EQ(held, skin + "/power.bmp");
  LeaseHolder lease(held, F_WRLCK);
  if (!lease.Held()) GTEST_SKIP() << lease.Why();
  plat::SetThreadLeaseWait(plat::kLeaseMomentMs);  // this test's thread is the window's
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  const bool started = Start();
  plat::SetThreadLeaseWait(-1);
  ASSERT_TRUE(started);
  EXPECT_TRUE(lease.Breaking());
  const std::vector<std::string> told{
      ui::UnreadPicturesText({held + " could not be read (another program holds it)"})};
  EXPECT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 10000, PumpEvents));
  ProcessEvents(3);
  EXPECT_EQ(boxes_.Texts(), told);
}

}  // namespace
