// The main window against the fake recorder: its initialisation requests, layouts, the live
// picture, the status line, the channel bar, access levels, full screen and shut-down.
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <ostream>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "core/Strings.h"
#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "engine/ExitShutdown.h"
#include "mainwnd/ChannelBarForTest.h"
#include "mainwnd/CmosToolBarDlg.h"
#include "mainwnd/DisplayPath.h"
#include "mainwnd/MainCommands.h"
#include "mainwnd/TrelvixDlg.h"
#include "mainwnd_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "record/RecordCore.h"
#include "record/RecorderHost.h"
#include "session/Command.h"
#include "session/Login.h"
#include "session/ReLogin.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "tests/support/EndGivesWay.h"
#include "tests/support/ExitRun.h"
#include "tests/support/FailureText.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LockHolder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"
#include "ui/VtxButton.h"
#include "ui/Window.h"

// Sizes in failure messages.
inline void PrintTo(const QSize& size, std::ostream* os) {
  *os << size.width() << "x" << size.height();
}

namespace {

using mwtest::RecordFixture;
using mwtest::WindowFixture;

const QRect kWorkArea(0, 0, 1280, 1000);

std::string Describe(const fake::RecordedRequest& r) {
  std::string s = r.path;
  const auto option = r.query.find("Option");
  if (option != r.query.end()) s += ":" + option->second;
  return s;
}

class MainWindowTest : public WindowFixture {
 protected:
  // Runs the initialisation of a fresh window.
  bool Init(int resolution = 0) {
    app_->CSettingINI.m_nImageResolution = resolution;
    dlg_ = std::make_unique<CTrelvixDlg>();
    dlg_->Layout().SetWorkArea(kWorkArea);
    const bool ok = dlg_->OnInitDialog();
    ProcessEvents();
    return ok;
  }

  // A multichannel K41R's window on `channel`, for the alarms' switch: no request or box noted
  // yet.
  CChannelBar& AlarmSwitchWindow(plat::BYTE channel) {
    Device("K41R", "1050", "USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
    app_->CSettingINI.m_bySelectedChannel = channel;
    EXPECT_TRUE(Init(0));
    boxes_.Clear();
    fake_.ClearRequests();
    return dlg_->Layout().Channels();
  }

  // A folder of its own for the trace from now on.
  std::string TraceInto(const std::string& name) {
    const std::string folder = folder_ + name + "/";
    std::filesystem::create_directories(folder);
    TraceLog_Init(kTraceLogLineLimit, folder);
    return folder;
  }

  // A bottom-up picture: the top `split` rows (as seen) red, the others blue, column 0 green.
  void SetPicture(int w, int h, int split) {
    frame_.assign(std::size_t(w) * h * 3, 0);
    for (int y = 0; y < h; ++y) {
      const int memoryRow = h - 1 - y;
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &frame_[(std::size_t(memoryRow) * w + x) * 3];
        if (x == 0) {
          p[1] = 200;
        } else if (y < split) {
          p[2] = 200;
        } else {
          p[0] = 200;
        }
      }
    }
    app_->lp_CurrentFrame = frame_.data();
    app_->w_FrameWidth = static_cast<std::uint16_t>(w);
    app_->w_FrameHeight = static_cast<std::uint16_t>(h);
    app_->f_VideoRunning = 1;
  }

  // ShowImage as the mailbox worker calls it, then the queued GUI work.
  void ShowOnWorker() {
    std::thread worker([this] { dlg_->ShowImage(); });
    worker.join();
    ProcessEvents(3);
  }

  static bool IsRed(QRgb c) { return qRed(c) > 150 && qBlue(c) < 60; }
  static bool IsBlue(QRgb c) { return qBlue(c) > 150 && qRed(c) < 60; }

  std::vector<std::uint8_t> frame_;
};

// ---- initialisation
// ------------------------------------------------------------------------------

struct InitCase {
  const char* name;
  const char* model;
  const char* firmware;
  const char* info;
  int selectedChannel;
  std::vector<std::string> requests;
  bool newHeader;
  const char* channelSent;
  std::uint8_t accessMode;
};

class InitSequenceTest : public MainWindowTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitSequenceTest, RequestsFollowModelAndFirmware) {
  const InitCase& c = GetParam();
  Device(c.model, c.firmware, c.info);
  app_->CSettingINI.m_bySelectedChannel = static_cast<std::uint8_t>(c.selectedChannel);
  if (std::string(c.model) == "K40R") {
    std::string alarm(24, '\x01');
    alarm[9] = 0;
    fake_.SetSection("ALARM", alarm);
  }
  ASSERT_TRUE(Init());
  std::vector<std::string> seen;
  std::string newhr, ch, cookie;
  for (const auto& r : fake_.Requests()) {
    seen.push_back(Describe(r));
    if (r.path == "/Getdeviceinfo.cgi") {
      newhr = r.query.count("NEWHR") ? r.query.at("NEWHR") : "";
      ch = r.query.at("CH");
      cookie = r.query.count("Cookie") ? r.query.at("Cookie") : "";
    }
  }
  EXPECT_EQ(seen, c.requests);
  EXPECT_EQ(newhr, c.newHeader ? "1" : "");
  EXPECT_EQ(app_->m_RTPH_Struct.f_NewHeader.load(), c.newHeader ? 1 : 0);
  EXPECT_EQ(ch, c.channelSent);
  EXPECT_EQ(cookie, "A1B2C3D4E5F6");
  EXPECT_EQ(app_->by_AccessMode.load(), c.accessMode);
  EXPECT_EQ(app_->lp_MainDialog.load(), static_cast<IMainWindow*>(dlg_.get()));
  // Only a full initialisation releases the stream and the watchdog.
  EXPECT_EQ(plat::WaitForSingleObject(app_->h_StartToGetJpegImageEvent.load(), 0),
            plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForSingleObject(app_->h_StartLifeTimeEvent.load(), 0), plat::WAIT_OBJECT_0);
  EXPECT_EQ(dlg_->StatusText(), "Start to get image!!");
}

INSTANTIATE_TEST_SUITE_P(Models, InitSequenceTest,
                         ::testing::Values(InitCase{"K41R_new_admin",
                                                    "K41R",
                                                    "1046",
                                                    "USERLEVEL=30;MULTICH=1;VIDEOMODE=0;",
                                                    17,
                                                    {"/GetSysCfg.cgi:INF", "/Getdeviceinfo.cgi",
                                                     "/GetSysCfg.cgi:SYSTEM", "/GetSysCfg.cgi:INF"},
                                                    true,
                                                    "0",
                                                    0},
                                           InitCase{"K41R_old_high",
                                                    "K41R",
                                                    "1030",
                                                    "USERLEVEL=20;MULTICH=0;VIDEOMODE=1;",
                                                    3,
                                                    {"/Getdeviceinfo.cgi", "/GetSysCfg.cgi:SYSTEM"},
                                                    false,
                                                    "3",
                                                    1},
                                           InitCase{"K41R_1040_admin",
                                                    "K41R",
                                                    "1040",
                                                    "USERLEVEL=30;MULTICH=0;VIDEOMODE=0;",
                                                    3,
                                                    {"/GetSysCfg.cgi:INF", "/Getdeviceinfo.cgi",
                                                     "/GetSysCfg.cgi:SYSTEM", "/GetSysCfg.cgi:INF"},
                                                    false,
                                                    "3",
                                                    0},
                                           InitCase{"K43R_high",
                                                    "K43R",
                                                    "1046",
                                                    "USERLEVEL=20;MULTICH=1;VIDEOMODE=0;",
                                                    5,
                                                    {"/GetSysCfg.cgi:INF", "/Getdeviceinfo.cgi",
                                                     "/GetSysCfg.cgi:SYSTEM"},
                                                    true,
                                                    "0",
                                                    1},
                                           InitCase{
                                               "K40R_normal",
                                               "K40R",
                                               "1010",
                                               "USERLEVEL=10;VIDEOMODE=0;",
                                               0,
                                               {"/Getdeviceinfo.cgi", "/GetSysCfg.cgi:SYSTEM",
                                                "/GetSysCfg.cgi:ALARM", "/SetSysCfg.cgi:ALARM"},
                                               true,
                                               "1",
                                               3},
                                           InitCase{"K40R_old",
                                                    "K40R",
                                                    "1005",
                                                    "USERLEVEL=10;VIDEOMODE=0;",
                                                    2,
                                                    {"/Getdeviceinfo.cgi", "/GetSysCfg.cgi:SYSTEM"},
                                                    false,
                                                    "2",
                                                    3},
                                           InitCase{"K47R_guest",
                                                    "K47R",
                                                    "1000",
                                                    "USERLEVEL=0;VIDEOMODE=0;",
                                                    5,
                                                    {"/Getdeviceinfo.cgi"},
                                                    true,
                                                    "2",
                                                    2},
                                           InitCase{"K45R",
                                                    "K45R",
                                                    "1050",
                                                    "USERLEVEL=20;VIDEOMODE=1;",
                                                    1,
                                                    {"/Getdeviceinfo.cgi"},
                                                    false,
                                                    "2",
                                                    1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MainWindowTest, AdministratorsModelNameIsRewrittenOnlyWhenItStartsRvx507) {
  Device("K44R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  std::string inf = fake_.Section("INF");
  inf.resize(44, '\0');
  inf.replace(24, 8, "RVX-507X");
  fake_.SetSection("INF", inf);
  ASSERT_TRUE(Init());
  const auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Describe(requests[2]), "/SetSysCfg.cgi:INF");
  ASSERT_EQ(requests[2].body.size(), 44u);
  EXPECT_EQ(requests[2].body.substr(24, 8), std::string("RVX-507\0", 8));
}

// The alarm list that refused an alarm's entry is written after all: the operator's word of the
// refusal gives way to one that says so, one box at a time. A refusal not shown yet is never
// shown; a box that shows it is closed and the next one tells the rest of what it told with the
// answer in its place (and what came meanwhile); a refusal the operator closed already is answered
// by a box of its own.
TEST_F(MainWindowTest, AnAlarmListWrittenAfterAllTakesThePlaceOfItsRefusal) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init(0));
  boxes_.Clear();
  const std::string list = folder_ + kAlarmDBFileName;
  const std::string refused =
      AlarmListRefusedText(list, "the file is not an alarm list", "/rec/a.ovr");
  const std::string listed = AlarmListWrittenAfterAllText(list, {"/rec/a.ovr"});
  const std::string ended =
      "The alarm record file /rec/b.ovr was moved or deleted (or its folder).";
  const std::string later = "The record file /rec/c.ovr was moved or deleted (or its folder).";

  dlg_->UserRecordingEnded(refused);
  dlg_->AlarmListWrittenAfterAll(refused, listed);
  EXPECT_EQ(dlg_->StatusText(), "The alarm list " + list + " was written after all.");
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 10000, PumpEvents));
  ProcessEvents();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{listed});

  boxes_.Clear();
  int up = 0, most = 0;
  bool stillShown = true;
  boxes_.OnBox([&](const std::string& text) {
    most = std::max(most, ++up);
    if (text == ended + "\n\n" + refused) {
      QMessageBox shown;
      shown.setText(QString::fromStdString(text));
      shown.show();
      EXPECT_TRUE(dlg_->Commands().ReplaceRecordingEnded(refused, listed));
      stillShown = shown.isVisible();
      dlg_->Commands().ShowRecordingsEnded({later});
    }
    --up;
  });
  dlg_->Commands().ShowRecordingsEnded({ended, refused});
  EXPECT_FALSE(stillShown);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{ended + "\n\n" + refused,
                                                      ended + "\n\n" + listed + "\n\n" + later}));

  boxes_.OnBox(nullptr);
  boxes_.Clear();
  dlg_->AlarmListWrittenAfterAll(refused, listed);
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 10000, PumpEvents));
  ProcessEvents();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{listed});
}

// What the main window gathers is told after a "written after all" as before it, every time: the
// list's writer, held back by another program's lock past its bound, tells the refusal (status
// line and box); the lock let go, the entry is written and told written after all; held again
// with a new alarm, the new refusal is told again, and so is a manual recording that ended
// because its folder was moved (as its recorder tells it). The writer's bound runs on the test
// clock; every box is answered at once.
TEST_F(MainWindowTest, EveryWordIsToldAfterAWrittenAfterAllAsBefore) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init(0));
  boxes_.Clear();
  const std::string list = folder_ + kAlarmDBFileName;
  // The list stands (a lock file without its list keeps no entry off: the list is made), and the
  // lock file held has the writers' shape, so its holder keeps the writer back.
  const std::vector<std::uint8_t> empty = BuildAlarmDB({});
  ASSERT_TRUE(plat::WriteFileAtomic(list, empty.data(), empty.size()));
  const ManualClock clock;
  const auto handOff = [](const std::string& recording) {
    g_SystemConfig.AlarmDB_SetFileName(recording);
    g_SystemConfig.AlarmDB_HandOffItem(1, "127.0.0.1");
  };
  // The window's events run while the writer's bound is carried on, until `n` boxes came.
  const auto boxesCame = [&](std::size_t n) {
    return WaitUntil(
        [&] {
          PumpEvents();
          if (boxes_.Texts().size() >= n) return true;
          plat::Advance(1000);
          return false;
        },
        30000);
  };
  const auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  const std::string refusedA = AlarmListRefusedText(list, kAlarmListLockHeld, "/rec/a.ovr");
  const std::string listedA = AlarmListWrittenAfterAllText(list, {"/rec/a.ovr"});
  const std::string refusedB = AlarmListRefusedText(list, kAlarmListLockHeld, "/rec/b.ovr");
  {
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    LockHolder lock(list + ".lock");
    ASSERT_TRUE(lock.Held());
    handOff("/rec/a.ovr");
    ASSERT_TRUE(boxesCame(1));
    EXPECT_EQ(dlg_->StatusText(), firstLine(refusedA));
  }
  ASSERT_TRUE(boxesCame(2));
  EXPECT_EQ(dlg_->StatusText(), firstLine(listedA));
  {
    plat::JoinEndedThreads();
    LockHolder lock(list + ".lock");
    ASSERT_TRUE(lock.Held());
    handOff("/rec/b.ovr");
    ASSERT_TRUE(boxesCame(3));
    EXPECT_EQ(dlg_->StatusText(), firstLine(refusedB));
  }
  const std::string listedB = AlarmListWrittenAfterAllText(list, {"/rec/b.ovr"});
  ASSERT_TRUE(boxesCame(4));
  EXPECT_EQ(dlg_->StatusText(), firstLine(listedB));
  const std::string moved =
      RecordFailureText(false, {RecordFailure::Gone, folder_ + "rec/USER_MJPEG_1.ovr"});
  DefaultRecorderHost().UserRecordingEnded(moved);
  ASSERT_TRUE(boxesCame(5));
  EXPECT_EQ(dlg_->StatusText(), firstLine(moved));
  EXPECT_EQ(boxes_.Texts(),
            (std::vector<std::string>{refusedA, listedA, refusedB, listedB, moved}));
  EXPECT_EQ(g_SystemConfig.AlarmDB_PendingCount(), 0u);
  plat::JoinEndedThreads();
}

// The entries an earlier end kept beside the list are listed once the main window runs, and the
// window tells them written after all; the file they were kept in goes.
TEST_F(MainWindowTest, TheStartListsWhatTheEarlierEndKeptAndTellsIt) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  const std::string list = folder_ + kAlarmDBFileName;
  const std::string kept = list + kAlarmDBKeptSuffix;
  AlarmDBItem entry;
  CopyAlarmDBText(entry.szFileName, kAlarmDBFileNameSize, "/rec/kept.ovr");
  CopyAlarmDBText(entry.szServerIP, kAlarmDBServerIPSize, "127.0.0.1");
  entry.dwFrames = 9;
  std::string bytes(kAlarmDBItemSize, '\0');
  WriteAlarmDBItem(entry, reinterpret_cast<std::uint8_t*>(bytes.data()));
  TempDir::Write(kept, bytes);
  ASSERT_TRUE(Init(0));
  const std::string listed = AlarmListWrittenAfterAllText(list, {"/rec/kept.ovr"});
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 10000, PumpEvents));
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{listed});
  EXPECT_EQ(dlg_->StatusText(), listed.substr(0, listed.find('\n')));
  ASSERT_TRUE(WaitUntil([&] { return !g_SystemConfig.AlarmDB_Writing(); }, 10000));
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(plat::ReadWholeFile(list, image));
  AlarmDBHeader header;
  std::vector<AlarmDBItem> items;
  ASSERT_EQ(ParseAlarmDB(image.data(), image.size(), header, items), AlarmDBParse::Ok);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_STREQ(items[0].szFileName, "/rec/kept.ovr");
  EXPECT_FALSE(plat::FileExists(kept));
  plat::JoinEndedThreads();
}

// The box that a "written after all" closes leaves no window active while the next box is made
// (the answer in its place): that box, and every box after it while none is active, is shown over
// the main window that asked for it, not alone, where a window manager may put it behind the main
// window and leave every later word waiting behind a box nobody sees. A window that is hidden
// owns no box.
TEST_F(MainWindowTest, ABoxAskedForWhileNoWindowIsActiveIsShownOverTheWindowThatAskedForIt) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init(0));
  dlg_->show();
  ProcessEvents();
  {
    // The box that was up: active while it stands, gone with its answer.
    auto box = std::make_unique<QMessageBox>();
    box->show();
    box->activateWindow();
    ASSERT_TRUE(
        WaitUntil([&] { return QApplication::activeWindow() == box.get(); }, 10000, PumpEvents));
  }
  ProcessEvents();
  if (QApplication::activeWindow() != nullptr)
    GTEST_SKIP() << "this platform makes another window active once a box is gone";
  EXPECT_EQ(ui::BoxOwner(dlg_->Hwnd()), dlg_.get());
  CTrelvixDlg hidden;
  EXPECT_EQ(ui::BoxOwner(hidden.Hwnd()), nullptr);
  dlg_->hide();
  EXPECT_EQ(ui::BoxOwner(dlg_->Hwnd()), nullptr);
}

TEST_F(MainWindowTest, FailedDeviceInformationEndsTheWindowWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&)> fault;
    int requests;  // device-information requests the recorder saw
  };
  const Case cases[] = {
      {"status 500", [](fake::FakeRecorder& f) { f.SetStatus500(true); }, 1},
      {"empty body",
       [](fake::FakeRecorder& f) {
         f.SetRawReply("/Getdeviceinfo.cgi",
                       {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {}, true, 0});
       },
       1},
      {"body cut short",
       [](fake::FakeRecorder& f) {
         f.SetRawReply("/Getdeviceinfo.cgi",
                       {"HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\nLIFETIME=60;USERLEVEL=30;",
                        {},
                        true,
                        0});
       },
       1},
      {"session refused", [](fake::FakeRecorder&) { SetSessionIdOfNoRecord("NOT-THE-SESSION"); },
       1},
      {"connection refused", [](fake::FakeRecorder& f) { f.RefuseConnectionsFor(2000); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device("K41R", "1030", "USERLEVEL=30;");
    SetSessionIdOfNoRecord("A1B2C3D4E5F6");
    fake_.ClearRequests();
    c.fault(fake_);
    const std::size_t boxesBefore = boxes_.Texts().size();
    EXPECT_FALSE(Init());
    const auto texts = boxes_.Texts();
    ASSERT_EQ(texts.size(), boxesBefore + 1);
    EXPECT_EQ(texts.back(), LoadStr(IDS_GET_CONFIG_ERROR));
    // Nothing after the request ran: no stream, no watchdog, no buttons, no further requests.
    EXPECT_EQ(plat::WaitForSingleObject(app_->h_StartToGetJpegImageEvent.load(), 0),
              plat::WAIT_TIMEOUT);
    EXPECT_EQ(plat::WaitForSingleObject(app_->h_StartLifeTimeEvent.load(), 0), plat::WAIT_TIMEOUT);
    EXPECT_EQ(dlg_->Button(IDC_CLOSE), nullptr);
    const auto requests = fake_.Requests();
    EXPECT_EQ(static_cast<int>(requests.size()), c.requests);
    for (const auto& r : requests) EXPECT_EQ(r.path, "/Getdeviceinfo.cgi");
    dlg_.reset();
    fake_.SetStatus500(false);
    fake_.ClearRawReply("/Getdeviceinfo.cgi");
  }
  // Its modal run ends at once with -1, which the start-up takes for a window that could not
  // start (it shows the login window again), and leaves nothing of it in the record.
  Device("K41R", "1030", "USERLEVEL=30;");
  fake_.SetStatus500(true);
  {
    CTrelvixDlg dlg;
    EXPECT_EQ(dlg.DoModal(), -1);
  }
  EXPECT_EQ(app_->lp_MainDialog.load(), nullptr);
  EXPECT_EQ(app_->h_MainDialogHandle.load(), 0u);
  EXPECT_EQ(boxes_.Texts().back(), LoadStr(IDS_GET_CONFIG_ERROR));
  fake_.SetStatus500(false);
}

TEST_F(MainWindowTest, UnknownModelEndsTheWindowWithAMessage) {
  Device("K99R", "1030", "USERLEVEL=30;");
  EXPECT_FALSE(Init());
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_LOGIN_ERROR)});
  EXPECT_EQ(plat::WaitForSingleObject(app_->h_StartLifeTimeEvent.load(), 0), plat::WAIT_TIMEOUT);
}

// The first login and a re-login read the device information alike, so a reconnection leaves
// the same devices and the same R.E.T.R. state (alarm sound and recording keep working).
TEST_F(MainWindowTest, FirstLoginAndReLoginGiveTheSameDevices) {
  struct Case {
    const char* model;
    const char* info;
    std::vector<std::uint8_t> types;
    int retr;
  };
  const Case cases[] = {
      {"K41R", "USERLEVEL=30;LINKDEVICE=14;RETR=1;VIDEOMODE=0;", {19}, 1},
      {"K43R",
       "USERLEVEL=30;LINKDEVICE=21;RETR=0;SLAVENUM=1;SID=4;STYPE=1;SPROTOCOL=1;",
       {23, 18},
       0},
      {"K41R", "USERLEVEL=30;MASTERNUM=2;MID=3;MTYPE=1;MID=5;MTYPE=8;", {11, 8}, 0},
      // RETR without a linked device: the recorder is entered by its model code.
      {"K41R", "USERLEVEL=30;RETR=1;VIDEOMODE=0;", {19}, 1},
      {"K42R", "USERLEVEL=30;RETR=1;SLAVENUM=1;SID=4;STYPE=1;SPROTOCOL=1;", {22, 18}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.info);
    app_->C_ControlD.Reset();  // as a fresh program starts
    Device(c.model, "1030", c.info);
    ASSERT_TRUE(Init());
    auto snapshot = [this] {
      std::vector<std::pair<int, int>> v;
      for (int i = 0; i < app_->C_ControlD.GetEntryCount(); ++i) {
        const ControlDeviceEntry e = app_->C_ControlD.GetEntry(i);
        v.emplace_back(e.byType, e.wFlags);
      }
      return v;
    };
    const auto first = snapshot();
    ASSERT_EQ(first.size(), c.types.size());
    for (std::size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(first[i].first, c.types[i]);
    EXPECT_EQ(app_->C_ControlD.GetRetrState(), c.retr);
    // What the re-login thread does with the same reply.
    app_->C_ControlD.Reset();
    DeviceInfoValues dev;
    ParseDeviceInfoReply(c.info, DeviceInfoScope::Full, RetrKeyApplies(c.model, "1030", 0), c.model,
                         dev);
    StoreDeviceInfo(dev, DeviceInfoScope::Full);
    EXPECT_EQ(snapshot(), first);
    EXPECT_EQ(app_->C_ControlD.GetRetrState(), c.retr);
    dlg_.reset();
  }
}

// ---- layouts
// --------------------------------------------------------------------------------------

struct SizeCase {
  const char* model;
  const char* info;
  int resolution;
  int layout;
  int width, height;
  int titleLeft;
};

TEST_F(MainWindowTest, WindowSizeAndButtonsFollowTheLayout) {
  const SizeCase cases[] = {
      {"K41R", "USERLEVEL=30;VIDEOMODE=0;", 0, 0, 722, 608, 663},
      {"K41R", "USERLEVEL=30;VIDEOMODE=1;", 1, 3, 370, 414, 311},
      {"K40R", "USERLEVEL=30;VIDEOMODE=1;", 0, 8, 722, 705, 663},
      {"K47R", "USERLEVEL=30;VIDEOMODE=1;", 1, 13, 370, 366, 311},
      {"K44R", "USERLEVEL=30;VIDEOMODE=0;", 2, 7, 370, 366, 311},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " layout " + std::to_string(c.layout));
    Device(c.model, "1050", c.info);
    ASSERT_TRUE(Init(c.resolution));
    EXPECT_EQ(app_->w_LayoutMode.load(), c.layout);
    EXPECT_EQ(dlg_->size(), QSize(c.width, c.height));
    EXPECT_EQ(dlg_->Button(IDC_CLOSE)->geometry(), QRect(c.titleLeft + 34, 8, 13, 13));
    EXPECT_EQ(dlg_->Button(IDC_MINIMIZE)->geometry(), QRect(c.titleLeft, 8, 13, 13));
    // The side buttons run right to left from the first entry's place.
    const bool vga = c.width == 722;
    const int count = dlg_->Layout().Sides().Count();
    ASSERT_GT(count, 0);
    CVtxButton* last = dlg_->Button(1006);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->geometry(), vga ? QRect(688, 34, 26, 26) : QRect(336, 35, 26, 26));
    EXPECT_EQ(dlg_->Button(1002)->geometry().left(), (vga ? 688 : 336) - (count - 1) * 26);
    EXPECT_TRUE(dlg_->WindowRegion().contains(QPoint(c.width / 2, c.height / 2)));
    EXPECT_FALSE(dlg_->WindowRegion().contains(QPoint(0, 0)));  // rounded corner
    // Showing the window keeps that size (keys placed beyond it do not grow it).
    dlg_->show();
    ProcessEvents();
    EXPECT_EQ(dlg_->size(), QSize(c.width, c.height));
    dlg_.reset();
    fake_.ClearRequests();
  }
}

// The window has its layout's size when it is shown, closed and with the panel open, for every
// model family, Image Resolution and video standard; the panel keys lying below the closed
// window do not make it grow, nor does showing it again.
TEST_F(MainWindowTest, ShownWindowHasItsLayoutSizeClosedAndOpen) {
  struct Size {
    int width, closed, open;
  };
  const Size ntscVga{722, 608, 680}, ntscQvga{370, 366, 461}, palVga{722, 705, 776},
      palQvga{370, 414, 509};
  // By standard (NTSC, PAL) and Image Resolution (VGA, QVGA, the small size in the QVGA layout).
  const Size sizes[2][3] = {{ntscVga, ntscQvga, ntscQvga}, {palVga, palQvga, palQvga}};
  const char* const infos[] = {"USERLEVEL=30;", "USERLEVEL=30;LINKDEVICE=14;RETR=1;"};
  for (const char* model : {"K40R", "K41R", "K44R", "K47R"}) {
    for (int video = 0; video < 2; ++video) {
      for (int resolution = 0; resolution < 3; ++resolution) {
        for (const char* info : infos) {
          const std::string fullInfo =
              std::string(info) + "VIDEOMODE=" + std::to_string(video) + ";";
          SCOPED_TRACE(std::string(model) + " " + fullInfo + " resolution " +
                       std::to_string(resolution));
          // A K47R has one standard.
          const Size want =
              std::string(model) == "K47R" ? sizes[0][resolution] : sizes[video][resolution];
          const QSize closed(want.width, want.closed), open(want.width, want.open);
          app_->C_ControlD.Reset();  // as a fresh program starts
          Device(model, "1050", fullInfo);
          ASSERT_TRUE(Init(resolution));
          dlg_->show();
          ProcessEvents();
          EXPECT_EQ(dlg_->size(), closed);
          // A panel type shows its keys and the DOWN key at once; the operator folds it in first.
          if (dlg_->Button(IDC_CAMERA_TOOL_DOWN)->isVisible()) {
            dlg_->Command(IDC_CAMERA_TOOL_DOWN);
            ProcessEvents();
            EXPECT_EQ(dlg_->size(), closed);
          }
          ASSERT_TRUE(dlg_->Button(IDC_CAMERA_TOOL)->isVisible());
          dlg_->Command(IDC_CAMERA_TOOL);
          ProcessEvents();
          EXPECT_EQ(dlg_->size(), open);
          dlg_->hide();
          dlg_->show();  // as after a minimise
          ProcessEvents();
          EXPECT_EQ(dlg_->size(), open);
          dlg_->Command(IDC_CAMERA_TOOL_DOWN);
          ProcessEvents();
          EXPECT_EQ(dlg_->size(), closed);
          // A re-layout (as after a re-login) picks the closed or the open size by the panel's
          // state.
          dlg_->RelayoutControls();
          const QSize laidOut = dlg_->size();
          EXPECT_TRUE(laidOut == closed || laidOut == open);
          dlg_->hide();
          dlg_->show();
          ProcessEvents();
          EXPECT_EQ(dlg_->size(), laidOut);
          dlg_->hide();
          dlg_.reset();
          fake_.ClearRequests();
        }
      }
    }
  }
}

// The address, device name or recorder clock beside the title buttons is wholly visible: its
// last pixels lie left of the minimise button, whatever the font makes of its width.
TEST_F(MainWindowTest, AddressTextEndsBeforeTheTitleButtons) {
  struct TextCase {
    const char* model;
    const char* info;
    int resolution;
  };
  const TextCase cases[] = {{"K47R", "USERLEVEL=30;VIDEOMODE=1;", 1},
                            {"K40R", "USERLEVEL=30;VIDEOMODE=1;", 0},
                            {"K41R", "USERLEVEL=30;VIDEOMODE=1;", 1},
                            {"K41R", "USERLEVEL=30;VIDEOMODE=0;", 0}};
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " resolution " + std::to_string(c.resolution));
    Device(c.model, "1050", c.info);
    ASSERT_TRUE(Init(c.resolution));
    // The clock (or a K41R's device name) is shown while the pointer is away from the text.
    DvrDateTime t;
    t.wYear = 2008;
    t.wMonth = 12;
    t.wDay = 28;
    t.wHour = 20;
    t.wMinute = 48;
    t.wSecond = 58;
    app_->st_DvrTime.Set(t);
    app_->strDeviceName.Set("WAREHOUSE 2008");
    app_->f_MouseOverStatus = 1;
    const int buttonsLeft = dlg_->Button(IDC_MINIMIZE)->geometry().left();
    for (int id : {IDC_MINIMIZE, IDC_FULLSCREEN, IDC_CLOSE}) dlg_->Button(id)->hide();
    const QImage face = dlg_->grab().toImage();
    int rightmost = -1;
    for (int y = 4; y < 24; ++y) {
      for (int x = 0; x < face.width(); ++x) {
        const QRgb p = face.pixel(x, y);
        if (qRed(p) > 160 && qGreen(p) > 160 && qBlue(p) < 90) rightmost = std::max(rightmost, x);
      }
    }
    EXPECT_GE(rightmost, 0) << "no yellow text drawn";
    EXPECT_LT(rightmost, buttonsLeft);
    dlg_.reset();
    fake_.ClearRequests();
  }
}

// The device name is a recorder text: shown through the codec of the configuration pages, so
// its byte 80 is the euro sign there and here.
TEST_F(MainWindowTest, TheDeviceNameIsShownAsThePagesShowIt) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=1;");
  ASSERT_TRUE(Init(1));
  app_->strDeviceName.Set("\x80");
  app_->f_MouseOverStatus = 1;
  for (int id : {IDC_MINIMIZE, IDC_FULLSCREEN, IDC_CLOSE}) dlg_->Button(id)->hide();
  const QImage face = dlg_->grab().toImage();
  int yellow = 0;
  for (int y = 4; y < 24; ++y) {
    for (int x = 0; x < face.width(); ++x) {
      const QRgb p = face.pixel(x, y);
      if (qRed(p) > 160 && qGreen(p) > 160 && qBlue(p) < 90) ++yellow;
    }
  }
  EXPECT_GT(yellow, 0) << "the euro sign is not drawn";
}

// ---- the live picture
// ------------------------------------------------------------------------------

struct PictureCase {
  const char* model;
  int w, h;
  int layout;          // after the picture
  int shownW, shownH;  // on the 720 x 576 surface
  bool doubled;
};

TEST_F(MainWindowTest, PicturesArePlacedAndDoubledAsTheLayoutSays) {
  const PictureCase cases[] = {
      {"K41R", 640, 228, 0, 640, 456, true},
      {"K41R", 640, 240, 2, 640, 480, true},
      {"K40R", 704, 576, 8, 704, 576, true},  // doubled to 1152 rows, cut to the memory bitmap
      {"K41R", 320, 240, 3, 320, 240, false},
      {"K47R", 640, 480, 12, 640, 480, false},  // never doubled on a K47R
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    Device(c.model, "1050", "USERLEVEL=30;VIDEOMODE=0;");
    ASSERT_TRUE(Init());
    SetPicture(c.w, c.h, c.h / 2);
    ShowOnWorker();
    EXPECT_EQ(plat::WaitForSingleObject(app_->h_FinishShowImageJobEvent.load(), 0),
              plat::WAIT_OBJECT_0);
    EXPECT_EQ(app_->w_LayoutMode.load(), c.layout);
    EXPECT_EQ(dlg_->View().Displayed(), QRect(0, 0, c.shownW, c.shownH));
    const QImage surface = dlg_->View().Surface();
    const int doubledSplit = (c.h / 2) * (c.doubled ? 2 : 1);
    EXPECT_TRUE(IsRed(surface.pixel(5, 1)));
    EXPECT_TRUE(IsRed(surface.pixel(c.shownW - 1, doubledSplit - 2)));
    if (doubledSplit + 2 < c.shownH) {
      EXPECT_TRUE(IsBlue(surface.pixel(c.shownW - 1, doubledSplit + 2)));
    }
    EXPECT_EQ(qGreen(surface.pixel(0, c.shownH - 1)), 200);
    // On the window: at the origin of the layout's video area, inside its frame.
    const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
    const QImage window = dlg_->Grab();
    EXPECT_TRUE(IsRed(window.pixel(L[12] + 5, L[13] + 1)));
    EXPECT_EQ(qGreen(window.pixel(L[12], L[13] + 3)), 200);
    EXPECT_EQ(QColor(window.pixel(L[12] - 2, L[13] - 2)), QColor(Qt::black));
    dlg_.reset();
  }
}

// A picture of a size the layout does not follow (a D1 picture in the QVGA layout of a K41R)
// stays inside the video area: the window outside it, its frame included, is unchanged.
TEST_F(MainWindowTest, PictureOfAnUnexpectedSizeStaysInsideTheVideoArea) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init(2));
  const unsigned layout = app_->w_LayoutMode.load();
  const LayoutRow& L = LayoutRowOf(layout);
  const QRect video(L[LV_VIDEO], L[LV_VIDEO + 1], L[LV_VIDEO + 2] - L[LV_VIDEO],
                    L[LV_VIDEO + 3] - L[LV_VIDEO + 1]);
  ASSERT_LT(video.width(), 704);
  // No statistics update: the tick count stands still from the last update on, however long a
  // busy machine takes between the two looks (the status line would change outside the area).
  const ManualClock clock;
  app_->dw_StatTick = static_cast<std::int32_t>(plat::GetTickCount());
  const QImage before = dlg_->Grab();
  SetPicture(704, 576, 288);
  ShowOnWorker();
  EXPECT_EQ(app_->w_LayoutMode.load(), layout);
  EXPECT_EQ(dlg_->View().Displayed(), QRect(0, 0, 704, 576));
  const QImage after = dlg_->Grab();
  ASSERT_EQ(after.size(), before.size());
  int changedOutside = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (!video.contains(x, y) && after.pixel(x, y) != before.pixel(x, y) && changedOutside++ == 0)
        ADD_FAILURE() << "changed outside the video area at " << x << "," << y;
  EXPECT_EQ(changedOutside, 0);
  EXPECT_TRUE(IsRed(after.pixel(video.right(), video.top() + 1)));
  EXPECT_EQ(qGreen(after.pixel(video.left(), video.bottom())), 200);
}

// The mailbox worker shows pictures while the GUI thread paints the window and runs the queued
// repaints (the race check of the window's share under ThreadSanitizer).
TEST_F(MainWindowTest, PicturesFromTheWorkerWhileTheWindowPaints) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  SetPicture(640, 228, 114);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 120; ++i) dlg_->ShowImage();
    done = true;
  });
  int paints = 0;
  while (!done.load() || paints < 5) {
    (void)dlg_->Grab();
    ProcessEvents();
    ++paints;
  }
  worker.join();
  ProcessEvents();
  const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
  EXPECT_TRUE(IsRed(dlg_->Grab().pixel(L[LV_VIDEO] + 5, L[LV_VIDEO + 1] + 1)));
  EXPECT_EQ(plat::WaitForSingleObject(app_->h_FinishShowImageJobEvent.load(), 0),
            plat::WAIT_OBJECT_0);
}

TEST_F(MainWindowTest, NothingIsDrawnWhileTheStreamIsDown) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  SetPicture(320, 240, 120);
  app_->f_VideoRunning = 0;
  ShowOnWorker();
  EXPECT_TRUE(dlg_->View().Displayed().isEmpty());
  EXPECT_EQ(plat::WaitForSingleObject(app_->h_FinishShowImageJobEvent.load(), 0),
            plat::WAIT_TIMEOUT);
}

TEST_F(MainWindowTest, StatusLineEveryTwoSecondsAndVideoLoss) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  SetPicture(320, 240, 120);
  // A slow clock: the two seconds below stay exact while the test runs.
  plat::SetTimeScale(0.0001);
  const std::uint32_t now = plat::GetTickCount();
  app_->dw_StatTick = static_cast<std::int32_t>(now - 2000);
  app_->dw_StatFrames = 25;
  app_->dw_StatFramesLast = 0;
  app_->dw_StatBytes = 250000;
  app_->m_RTPH_Struct.m_wAlarmData = 0x0006;
  ShowOnWorker();
  EXPECT_EQ(dlg_->StatusText(), "FR:12.50 fps DR:976 kbps ");
  EXPECT_EQ(dlg_->AlarmChannelText(), "2");
  EXPECT_EQ(app_->dw_StatKbps.load(), 976);
  EXPECT_EQ(app_->dw_StatBytes.load(), 0);
  EXPECT_EQ(app_->dw_StatFramesLast.load(), 25);

  // Within two seconds of the last update nothing changes.
  app_->dw_StatBytes = 1000;
  ShowOnWorker();
  EXPECT_EQ(dlg_->StatusText(), "FR:12.50 fps DR:976 kbps ");
  EXPECT_EQ(app_->dw_StatBytes.load(), 1000);

  // A tick ahead of the clock (negative difference) skips the update too.
  app_->dw_StatTick = static_cast<std::int32_t>(plat::GetTickCount() + 5000);
  ShowOnWorker();
  EXPECT_EQ(app_->dw_StatBytes.load(), 1000);

  app_->dw_StatTick = static_cast<std::int32_t>(plat::GetTickCount() - 2000);
  app_->f_VideoLoss = 1;
  app_->m_RTPH_Struct.m_wAlarmData = 0;
  ShowOnWorker();
  plat::SetTimeScale(1.0);
  EXPECT_EQ(dlg_->StatusText(), "Video Loss!");
  EXPECT_EQ(dlg_->AlarmChannelText(), "");
}

TEST_F(MainWindowTest, HotPointCrossIsDrawnForTheCountedPicturesOnly) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  app_->by_HotPointMode = 2;
  app_->w_HotPointRect[0] = 50;
  app_->w_HotPointRect[1] = 60;
  app_->w_HotPointFrames = 1;
  SetPicture(320, 240, 0);  // all blue
  ShowOnWorker();
  EXPECT_TRUE(IsRed(dlg_->View().Surface().pixel(50, 60)));
  EXPECT_EQ(app_->w_HotPointFrames.load(), 0);
  SetPicture(320, 240, 0);
  ShowOnWorker();
  EXPECT_TRUE(IsBlue(dlg_->View().Surface().pixel(50, 60)));
}

TEST_F(MainWindowTest, SnapshotAndGrabCopyTheDoubledPicture) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  std::vector<std::uint8_t> grab(kPictureBufferSize);
  app_->lp_GrabBuffer = grab.data();
  app_->h_GrabDoneSem = plat::CreateSemaphore(0, 1);
  SetPicture(640, 228, 114);
  app_->f_GrabRequest = 1;
  app_->f_SnapshotRequest = 1;
  ShowOnWorker();
  EXPECT_EQ(app_->w_GrabWidth.load(), 640);
  EXPECT_EQ(app_->w_GrabHeight.load(), 456);
  EXPECT_EQ(plat::WaitForSingleObject(app_->h_GrabDoneSem.load(), 0), plat::WAIT_OBJECT_0);
  EXPECT_EQ(app_->f_GrabRequest.load(), 0);
  EXPECT_EQ(app_->f_SnapshotRequest.load(), 0);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder_ + "snap"))
    files += e.path().extension() == ".jpg";
  EXPECT_EQ(files, 1);

  // A snapshot folder that does not exist: the message is posted, the request cleared.
  app_->CSettingINI.m_strSnapshotPath.Set(folder_ + "missing/deeper");
  app_->f_SnapshotRequest = 1;
  ShowOnWorker();
  EXPECT_EQ(app_->f_SnapshotRequest.load(), 0);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_SNAPSHOT_FAILED)});
  app_->lp_GrabBuffer = nullptr;
  plat::CloseHandle(app_->h_GrabDoneSem.exchange(0));
}

// A snapshot that the process's file-size limit refuses (EFBIG) is told as that limit, not as a
// snapshot folder to check, and leaves no file behind.
TEST_F(MainWindowTest, ASnapshotPastTheFileSizeLimitSaysSo) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  std::filesystem::create_directories(folder_ + "snap");
  SetPicture(640, 228, 114);
  app_->f_SnapshotRequest = 1;
  {
    FileSizeLimit limit(64);
    ShowOnWorker();
  }
  ProcessEvents();
  EXPECT_EQ(app_->f_SnapshotRequest.load(), 0);
  ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  const std::string text = boxes_.Texts()[0];
  EXPECT_NE(text.find("file-size limit"), std::string::npos) << text;
  EXPECT_EQ(text.find("path is valid"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_empty(folder_ + "snap"));
}

// ---- channel bar
// --------------------------------------------------------------------------------------

TEST_F(MainWindowTest, ChannelBarPagesAndSwitches) {
  Device("K41R", "1050", "USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
  app_->CSettingINI.m_bySelectedChannel = 2;
  ASSERT_TRUE(Init(0));
  CChannelBar& bar = dlg_->Layout().Channels();
  ASSERT_TRUE(bar.IsActive());
  auto visible = [&bar] {
    std::vector<int> v;
    const auto p = bar.Placements();
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i].visible) v.push_back(static_cast<int>(i));
    }
    return v;
  };
  // VGA: the recorder button and channels 1-8, then 9-16.
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 18}));
  EXPECT_EQ(dlg_->Button(8412)->m_wImageIndex, 0);  // channel 2 selected
  EXPECT_EQ(dlg_->Button(8411)->m_wImageIndex, 1);
  dlg_->Command(IDC_CHANNEL_PAGE_NEXT);
  ProcessEvents();
  EXPECT_EQ(visible(), (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_FALSE(dlg_->Button(8411)->isVisibleTo(dlg_.get()));
  EXPECT_TRUE(dlg_->Button(8420)->isVisibleTo(dlg_.get()));
  dlg_->Command(IDC_CHANNEL_PAGE_NEXT);  // no page after the last
  EXPECT_EQ(bar.Page(), 9);
  dlg_->Command(IDC_CHANNEL_PAGE_PREV);
  EXPECT_EQ(bar.Page(), 0);

  // QVGA: pages of four.
  app_->by_ResolutionMode = 1;
  bar.Arrange();
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 18}));
  bar.PageNext();
  EXPECT_EQ(visible(), (std::vector<int>{4, 5, 6, 7, 17, 18}));

  // Switching: a request for another channel, none for the current one.
  fake_.ClearRequests();
  dlg_->Command(8413);
  dlg_->Command(8412);
  // (A multichannel recorder is also asked for its PTZ slaves before each switch.)
  auto requests = fake_.Requests();
  std::erase_if(requests, [](const fake::RecordedRequest& r) { return r.path == "/PTZReset.cgi"; });
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/SetChannel.cgi");
  EXPECT_EQ(requests[0].query.at("CH"), "3");
  EXPECT_EQ(requests[0].query.at("Cookie"), "A1B2C3D4E5F6");
  EXPECT_EQ(bar.Current(), 2);  // follows only what the stream reports

  // The stream reports channel 3.
  std::thread([&bar] { bar.SetCurrentChannel(3); }).join();
  ProcessEvents();
  EXPECT_EQ(bar.Current(), 3);
  EXPECT_EQ(app_->CSettingINI.m_bySelectedChannel.load(), 3);
  EXPECT_EQ(dlg_->Button(8413)->m_wImageIndex, 0);
  EXPECT_EQ(dlg_->Button(8412)->m_wImageIndex, 1);

  // A failing switch from a worker (an alarm) shows its message without waiting.
  fake_.SetStatus500(true);
  int result = -1;
  std::thread([&bar, &result] { result = bar.SwitchChannel(5); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{failtest::Refused("Send command to device is failed !!")});
}

// The channels the stream's alarms ask for, as the receive thread hands them over.
void AlarmAsks(CChannelBar& bar, plat::BYTE channel) {
  std::thread([&bar, channel] { bar.SwitchChannelForAlarm(channel); }).join();
}

std::vector<std::string> ChannelsSent(const fake::FakeRecorder& fake) {
  std::vector<std::string> channels;
  for (const fake::RecordedRequest& r : fake.Requests()) {
    if (r.path == "/SetChannel.cgi") channels.push_back(r.query.at("CH"));
  }
  return channels;
}

// An alarm's switch returns at once while the recorder keeps the one before unanswered: the
// alarms meanwhile only replace the one channel that waits (the latest wins), which goes out
// once the recorder answered. A channel the recorder took is not asked for again by the alarms
// until the stream reports another channel.
TEST_F(MainWindowTest, AlarmsSwitchOnTheBarsWorkerTheLatestWaitingOneGoingOut) {
  Device("K41R", "1050", "USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
  app_->CSettingINI.m_bySelectedChannel = 0;
  ASSERT_TRUE(Init(0));
  CChannelBar& bar = dlg_->Layout().Channels();
  fake_.ClearRequests();
  fake_.HoldCommand("/SetChannel.cgi", true);
  AlarmAsks(bar, 3);
  ASSERT_TRUE(WaitUntil([&] { return fake_.HeldCommands("/SetChannel.cgi") == 1; }, 10000));
  AlarmAsks(bar, 4);
  AlarmAsks(bar, 6);
  AlarmAsks(bar, 5);
  EXPECT_FALSE(AlarmSwitchIdle(bar));
  EXPECT_EQ(fake_.HeldCommandsEver("/SetChannel.cgi"), 1);
  fake_.HoldCommand("/SetChannel.cgi", false);
  ASSERT_TRUE(
      WaitUntil([&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() >= 2; }, 10000));
  EXPECT_EQ(ChannelsSent(fake_), (std::vector<std::string>{"3", "5"}));

  // Taken, while the stream still shows channel 0: the alarms of 5 ask nothing; those of 3 do.
  AlarmAsks(bar, 5);
  EXPECT_TRUE(AlarmSwitchIdle(bar));
  AlarmAsks(bar, 3);
  ASSERT_TRUE(
      WaitUntil([&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() >= 3; }, 10000));
  // The stream reports channel 3, then 2: an alarm of 3 asks again.
  std::thread([&bar] { bar.SetCurrentChannel(3); }).join();
  AlarmAsks(bar, 3);
  EXPECT_TRUE(AlarmSwitchIdle(bar));
  std::thread([&bar] { bar.SetCurrentChannel(2); }).join();
  AlarmAsks(bar, 3);
  ASSERT_TRUE(
      WaitUntil([&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() >= 4; }, 10000));
  EXPECT_EQ(ChannelsSent(fake_), (std::vector<std::string>{"3", "5", "3", "3"}));
  ProcessEvents();
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
}

// Whether the alarm's worker waits for the tick `tick` before its next try (on the test clock).
bool WorkerWaitsUntil(std::uint64_t tick) {
  return WaitUntil(
      [tick] {
        const std::vector<std::uint64_t> deadlines = plat::TimedWaitDeadlines();
        return std::find(deadlines.begin(), deadlines.end(), tick) != deadlines.end();
      },
      10000, [] { std::this_thread::yield(); });
}

// A reply of nothing: the recorder reads the request and closes the connection.
const fake::RawReply kNoReply{};

// The trace written into `folder` so far, and how often `part` stands in it.
std::string TraceIn(const std::string& folder) {
  std::vector<std::uint8_t> bytes;
  plat::ReadWholeFile(folder + kTraceLogFileName, bytes);
  return std::string(bytes.begin(), bytes.end());
}
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool LoggedIn(const fake::FakeRecorder& fake) {
  const std::vector<fake::RecordedRequest> requests = fake.Requests();
  return std::any_of(requests.begin(), requests.end(),
                     [](const fake::RecordedRequest& r) { return r.path == "/Login.cgi"; });
}

// An alarm's switch that gets no answer (the recorder closes the connection without a reply,
// or refuses it with 401 and closes the check of its session so), or that the recorder is busy
// for (202 to the switch, or to the check after a 401), holds nothing after it: the next alarm
// that asks for a channel not shown sends its switch, the same channel included and whatever
// alarms on the channel shown came between, a second after the try that failed at the soonest
// (the test clock stands). Once the recorder answers again the next switch is taken, its
// channel is not asked for again, and the one after it goes out at once. The first failure is
// told in one box; nothing logs in. The run of failures traces one line as it begins and one with
// its count as the switch taken ends it, none for the tries between.
TEST_F(MainWindowTest, AnAlarmsSwitchWithoutAnAnswerHoldsNothingAfterIt) {
  struct Case {
    const char* name;
    const char* failing;  // the path the recorder closes without a reply, or is busy for
    bool busy;            // answered 202 rather than closed
    bool refused;         // the switch refused with 401 in the session (its check then fails)
  };
  for (const Case c : {Case{"the switch unanswered", "/SetChannel.cgi", false, false},
                       Case{"refused, its check unanswered", "/Getdeviceinfo.cgi", false, true},
                       Case{"the recorder busy for the switch", "/SetChannel.cgi", true, false},
                       Case{"refused, busy for its check", "/Getdeviceinfo.cgi", true, true}}) {
    SCOPED_TRACE(c.name);
    const std::string traceFolder =
        TraceInto("trace-" + std::to_string(c.busy) + std::to_string(c.refused));
    CChannelBar& bar = AlarmSwitchWindow(1);  // the picture shows channel 1
    ASSERT_EQ(bar.Current(), 1);
    ManualClock clock;
    const std::uint64_t start = plat::GetTickCount64();
    if (c.busy)
      fake_.BusyCommand(c.failing, true);
    else
      fake_.SetRawReply(c.failing, kNoReply);
    fake_.RefuseCommand("/SetChannel.cgi", c.refused);
    auto sent = [&](std::size_t n) {
      return WaitUntil([&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() == n; },
                       10000);
    };
    AlarmAsks(bar, 2);
    ASSERT_TRUE(sent(1));

    // An alarm on the channel shown asks nothing; channel 2 again waits for the second after
    // the failed try, then goes out.
    AlarmAsks(bar, 1);
    EXPECT_TRUE(AlarmSwitchIdle(bar)) << "the channel shown";
    AlarmAsks(bar, 2);
    ASSERT_TRUE(WorkerWaitsUntil(start + 1000));
    plat::Advance(999);
    AwaitOtherThreadsParked();
    EXPECT_FALSE(AlarmSwitchIdle(bar));
    EXPECT_EQ(ChannelsSent(fake_).size(), 1u);
    plat::Advance(1);
    ASSERT_TRUE(sent(2));

    // Alarms on the channel shown, then on channel 2 again 28 s later: it goes out at once.
    AlarmAsks(bar, 1);
    plat::Advance(28000);
    const std::uint64_t third = start + 29000;
    AlarmAsks(bar, 1);
    AlarmAsks(bar, 2);
    ASSERT_TRUE(sent(3));

    // Another channel: a second after that try.
    AlarmAsks(bar, 4);
    ASSERT_TRUE(WorkerWaitsUntil(third + 1000));
    plat::Advance(1000);
    ASSERT_TRUE(sent(4));

    // The recorder answers again: the next switch is taken (after its second) and not asked
    // for again while the picture shows channel 1; the one after it goes out at once.
    if (c.busy)
      fake_.BusyCommand(c.failing, false);
    else
      fake_.ClearRawReply(c.failing);
    fake_.RefuseCommand("/SetChannel.cgi", false);
    AlarmAsks(bar, 2);
    ASSERT_TRUE(WorkerWaitsUntil(third + 2000));
    plat::Advance(1000);
    ASSERT_TRUE(sent(5));
    AlarmAsks(bar, 2);
    EXPECT_TRUE(AlarmSwitchIdle(bar)) << "the channel taken";
    AlarmAsks(bar, 5);
    ASSERT_TRUE(sent(6));
    EXPECT_EQ(ChannelsSent(fake_), (std::vector<std::string>{"2", "2", "2", "4", "2", "5"}));

    ProcessEvents();
    if (c.busy) {
      ASSERT_EQ(boxes_.Texts().size(), 1u);
      EXPECT_NE(boxes_.Texts()[0].find("busy (status 202)"), std::string::npos)
          << boxes_.Texts()[0];
    } else {
      EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{WithOutcomeNote(
                                    LoadStr(IDS_SEND_COMMAND_TIMEOUT), SendOutcome::Unanswered,
                                    RecorderAnswer::Confirmed, 0, false)});
    }
    EXPECT_FALSE(LoggedIn(fake_));
    EXPECT_TRUE(WindowSession().has_value());
    dlg_.reset();
    const std::string trace = TraceIn(traceFolder);
    TraceLog_Close();
    EXPECT_EQ(Occurrences(trace, "the alarm's channel switch"), 2u) << trace;
    EXPECT_EQ(Occurrences(trace, "the alarm's channel switch failed, the first of a run"), 1u)
        << trace;
    EXPECT_EQ(Occurrences(trace, "the alarm's channel switch was taken after 4 failed tries"), 1u)
        << trace;
    EXPECT_EQ(Occurrences(trace, "/SetChannel.cgi"), 0u) << "a line of each try\n" << trace;
  }
}

// An alarm's switch the recorder refuses in a session that stands (401, and the check of the
// session answered) holds the alarms' switches, whatever channel they ask for and however long
// they ask, and its box says so, also when a failure without an answer was told before it.
// The operator's switch by hand ends the hold: the alarms' next channel goes out at once.
TEST_F(MainWindowTest, AnAlarmsSwitchRefusedInASessionThatStandsHoldsTheAlarmsUntilOneByHand) {
  struct Case {
    const char* name;
    bool unansweredFirst;  // an alarm's switch got no answer before
  };
  for (const Case c : {Case{"refused first", false}, Case{"after one unanswered", true}}) {
    SCOPED_TRACE(c.name);
    CChannelBar& bar = AlarmSwitchWindow(0);
    ManualClock clock;
    std::vector<std::string> expectedBoxes;
    if (c.unansweredFirst) {
      fake_.SetRawReply("/SetChannel.cgi", kNoReply);
      AlarmAsks(bar, 5);
      ASSERT_TRUE(WaitUntil([&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() == 1; },
                            10000));
      fake_.ClearRawReply("/SetChannel.cgi");
      plat::Advance(1000);
      expectedBoxes.push_back(WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_TIMEOUT),
                                              SendOutcome::Unanswered, RecorderAnswer::Confirmed, 0,
                                              false));
    }
    const std::size_t before = ChannelsSent(fake_).size();
    fake_.RefuseCommand("/SetChannel.cgi", true);
    AlarmAsks(bar, 3);
    ASSERT_TRUE(WaitUntil(
        [&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() == before + 1; }, 10000));
    const std::vector<fake::RecordedRequest> requests = fake_.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().path, "/Getdeviceinfo.cgi") << "the check of the session";
    for (const plat::BYTE channel : std::initializer_list<plat::BYTE>{2, 4, 3}) {
      AlarmAsks(bar, channel);
      EXPECT_TRUE(AlarmSwitchIdle(bar)) << int(channel);
      plat::Advance(1000);
    }
    AwaitOtherThreadsParked();
    EXPECT_EQ(ChannelsSent(fake_).size(), before + 1);
    ProcessEvents();
    expectedBoxes.push_back(
        WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_TIMEOUT), SendOutcome::Refused,
                        RecorderAnswer::Confirmed, 401, true) +
        "\nAlarms will not switch the view until the recorder is confirmed again or a channel is "
        "taken by hand.");
    EXPECT_EQ(boxes_.Texts(), expectedBoxes);

    // The operator takes channel 4: the alarms' next channel goes out at once.
    fake_.RefuseCommand("/SetChannel.cgi", false);
    dlg_->Command(8414);
    ASSERT_EQ(ChannelsSent(fake_).size(), before + 2);
    AlarmAsks(bar, 2);
    ASSERT_TRUE(WaitUntil(
        [&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() == before + 3; }, 10000));
    EXPECT_EQ(ChannelsSent(fake_).back(), "2");
    ProcessEvents();
    EXPECT_EQ(boxes_.Texts(), expectedBoxes);
    EXPECT_FALSE(LoggedIn(fake_));
    EXPECT_TRUE(WindowSession().has_value());
    dlg_.reset();
  }
}

// The bar's going and the program's end stop the alarm's switch while the recorder holds it:
// the request is cancelled, the worker joined, nothing told; after the end no alarm starts it
// again.
TEST_F(MainWindowTest, TheBarsGoingAndTheEndStopTheAlarmsSwitchItHolds) {
  struct Case {
    const char* name;
    bool end;  // the program's end rather than the bar's going
  };
  for (const Case c : {Case{"the bar's going", false}, Case{"the program's end", true}}) {
    SCOPED_TRACE(c.name);
    CChannelBar& bar = AlarmSwitchWindow(0);
    const std::size_t threads = plat::LiveThreadCount();
    const int held = fake_.HeldCommandsEver("/SetChannel.cgi");
    fake_.HoldCommand("/SetChannel.cgi", true);
    AlarmAsks(bar, 3);
    ASSERT_TRUE(WaitUntil([&] { return fake_.HeldCommands("/SetChannel.cgi") == 1; }, 10000));
    EXPECT_EQ(plat::LiveThreadCount(), threads + 1);
    if (c.end) {
      EXPECT_EQ(RunEndStep(EndStep::FinishRecordings), 1u);
      EXPECT_TRUE(WaitUntil([&] { return plat::LiveThreadCount() == threads; }, 5000));
      AlarmAsks(bar, 4);
      EXPECT_TRUE(AlarmSwitchIdle(bar));
      EXPECT_EQ(plat::LiveThreadCount(), threads);
    }
    dlg_.reset();
    EXPECT_TRUE(WaitUntil([&] { return plat::LiveThreadCount() == threads; }, 5000));
    EXPECT_EQ(RunEndStep(EndStep::FinishRecordings), 0u) << "the entry goes with the worker";
    fake_.HoldCommand("/SetChannel.cgi", false);
    ProcessEvents();
    EXPECT_EQ(fake_.HeldCommandsEver("/SetChannel.cgi"), held + 1);
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  }
}

// The paths of the requests the recorder received after the first `before` of them.
std::vector<std::string> RequestsAfter(const fake::FakeRecorder& fake, std::size_t before) {
  std::vector<std::string> paths;
  const std::vector<fake::RecordedRequest> requests = fake.Requests();
  for (std::size_t i = before; i < requests.size(); ++i) paths.push_back(requests[i].path);
  return paths;
}

// The operator's LNK while the window's recorder is connected: the link off.
void PressLnk(AppRecord& app, CTrelvixDlg& window) {
  app.f_Connected = 1;
  window.Command(IDC_CONNECT);
  ASSERT_EQ(app.f_LinkOff.load(), 1);
}

// Once LNK switched the link off no alarm's switch reaches the recorder, on the test clock: not
// the retry of a switch the recorder was busy for (its second passes after the press, and an
// alarm comes in the press's instant), nor the session check of a switch held in flight at the
// press and refused with 401 once the recorder lets it go; a switch in flight at the press is
// given up without a box whatever its answer. Nothing of it is kept: with the link on again (as
// CONNECT switches it on before its login) the alarm's next switch goes out at once and is taken.
TEST_F(MainWindowTest, NoAlarmsSwitchReachesTheRecorderOnceLnkSwitchedTheLinkOff) {
  enum class Held { No, Answered500, Refused401 };
  struct Case {
    const char* name;
    Held held;  // in flight at the press, and answered so once the recorder lets it go
  };
  for (const Case c : {Case{"the retry of a busy switch", Held::No},
                       Case{"in flight, answered 500 after the press", Held::Answered500},
                       Case{"in flight, refused with 401 after the press", Held::Refused401}}) {
    SCOPED_TRACE(c.name);
    app_->f_LinkOff = 0;
    CChannelBar& bar = AlarmSwitchWindow(0);
    ManualClock clock;
    const std::uint64_t start = plat::GetTickCount64();
    std::size_t boxes = 0;
    if (c.held == Held::No) {
      fake_.BusyCommand("/SetChannel.cgi", true);
      AlarmAsks(bar, 3);
      ASSERT_TRUE(WaitUntil([&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() == 1; },
                            10000));
      boxes = 1;  // the busy switch, told before the press
      AlarmAsks(bar, 3);
      ASSERT_TRUE(WorkerWaitsUntil(start + 1000));
    } else {
      fake_.HoldCommand("/SetChannel.cgi", true);
      AlarmAsks(bar, 3);
      ASSERT_TRUE(WaitUntil([&] { return fake_.HeldCommands("/SetChannel.cgi") == 1; }, 10000));
      if (c.held == Held::Answered500) fake_.FailCommand("/SetChannel.cgi", true);
      if (c.held == Held::Refused401) fake_.RefuseCommand("/SetChannel.cgi", true);
    }
    const std::size_t atThePress = fake_.Requests().size();
    PressLnk(*app_, *dlg_);
    AlarmAsks(bar, 3);
    if (c.held != Held::No) {
      fake_.HoldCommand("/SetChannel.cgi", false);
      ASSERT_TRUE(WaitUntil(
          [&] { return AlarmSwitchIdle(bar) && fake_.HeldCommands("/SetChannel.cgi") == 0; },
          10000));
    }
    for (int second = 0; second < 10; ++second) {
      AwaitOtherThreadsParked();
      plat::Advance(1000);
    }
    AwaitOtherThreadsParked();
    ProcessEvents();
    EXPECT_EQ(RequestsAfter(fake_, atThePress), std::vector<std::string>{});
    EXPECT_TRUE(AlarmSwitchIdle(bar));
    EXPECT_EQ(boxes_.Texts().size(), boxes) << ::testing::PrintToString(boxes_.Texts());

    // The link on again: the next alarm's switch goes out at once and is taken.
    fake_.BusyCommand("/SetChannel.cgi", false);
    fake_.FailCommand("/SetChannel.cgi", false);
    fake_.RefuseCommand("/SetChannel.cgi", false);
    app_->f_LinkOff = 0;
    const std::size_t switches = ChannelsSent(fake_).size();
    AlarmAsks(bar, 3);
    ASSERT_TRUE(WaitUntil(
        [&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() == switches + 1; }, 10000));
    AlarmAsks(bar, 3);
    EXPECT_TRUE(AlarmSwitchIdle(bar)) << "the switch was taken";
    ProcessEvents();
    EXPECT_EQ(boxes_.Texts().size(), boxes) << ::testing::PrintToString(boxes_.Texts());
    dlg_.reset();
  }
}

// A main-window key pressed after LNK switched the link off sends nothing to the recorder; its
// box says the link is off and that LNK switches it on.
TEST_F(MainWindowTest, AMainWindowKeyAfterLnkSendsNothing) {
  struct Case {
    const char* name;
    int key;
  };
  for (const Case c :
       {Case{"quality", IDC_QUALITY}, Case{"resolution", IDC_RESOLUTION},
        Case{"a device key", 8220}, Case{"the menu key", 8242}, Case{"R.E.T.R.", IDC_RETR},
        Case{"PTZ", IDC_PTZ_MODE}, Case{"a channel", 8413}}) {
    SCOPED_TRACE(c.name);
    app_->f_LinkOff = 0;
    AlarmSwitchWindow(0);
    PressLnk(*app_, *dlg_);
    const std::size_t atThePress = fake_.Requests().size();
    dlg_->Command(c.key);
    ProcessEvents();
    EXPECT_EQ(RequestsAfter(fake_, atThePress), std::vector<std::string>{});
    ASSERT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
    EXPECT_NE(boxes_.Texts()[0].find("LNK"), std::string::npos) << boxes_.Texts()[0];
    dlg_.reset();
  }
  app_->f_LinkOff = 0;
}

// Once the program's end has begun the alarm's switch sends and traces nothing: neither a try the
// end cut short while the recorder held it, nor the alarms that ask after it. The run of failures
// before it traced its beginning only.
TEST_F(MainWindowTest, OnceTheEndHasBegunTheAlarmsSwitchSendsAndTracesNothing) {
  struct Case {
    const char* name;
    bool inFlight;  // a try waits for the recorder's answer as the end begins
  };
  for (const Case c :
       {Case{"a try held as the end begins", true}, Case{"alarms after the end began", false}}) {
    SCOPED_TRACE(c.name);
    const std::string traceFolder = TraceInto("end-trace-" + std::to_string(c.inFlight));
    CChannelBar& bar = AlarmSwitchWindow(0);
    ManualClock clock;
    fake_.BusyCommand("/SetChannel.cgi", true);
    AlarmAsks(bar, 3);
    ASSERT_TRUE(
        WaitUntil([&] { return AlarmSwitchIdle(bar) && ChannelsSent(fake_).size() == 1; }, 10000));
    plat::Advance(1000);
    const std::string before = TraceIn(traceFolder);
    {
      std::unique_ptr<fake::TheEndBegun> end;
      if (c.inFlight) {
        fake_.BusyCommand("/SetChannel.cgi", false);
        fake_.HoldCommand("/SetChannel.cgi", true);
        AlarmAsks(bar, 4);
        ASSERT_TRUE(WaitUntil([&] { return fake_.HeldCommands("/SetChannel.cgi") == 1; }, 10000));
        end = std::make_unique<fake::TheEndBegun>();
        EXPECT_TRUE(WaitUntil([&] { return AlarmSwitchIdle(bar); }, 10000)) << "the try is cut";
      } else {
        end = std::make_unique<fake::TheEndBegun>();
      }
      for (const plat::BYTE channel : std::initializer_list<plat::BYTE>{5, 6}) {
        AlarmAsks(bar, channel);
        plat::Advance(1000);
        AwaitOtherThreadsParked();
        EXPECT_TRUE(AlarmSwitchIdle(bar)) << int(channel);
      }
      EXPECT_EQ(ChannelsSent(fake_).size(), c.inFlight ? 2u : 1u);
      EXPECT_EQ(TraceIn(traceFolder), before) << "traced after the end began";
    }
    fake_.HoldCommand("/SetChannel.cgi", false);
    fake_.BusyCommand("/SetChannel.cgi", false);
    dlg_.reset();
    TraceLog_Close();
    EXPECT_EQ(Occurrences(before, "the alarm's channel switch failed, the first of a run"), 1u)
        << before;
    ProcessEvents();
    EXPECT_EQ(boxes_.Texts().size(), 1u) << ::testing::PrintToString(boxes_.Texts());
  }
}

// Whether a thread waits on the test clock for `ms` from the tick `start` (the clock's tick then
// may have held a fraction of a millisecond, so the deadline may be one later).
bool AWaitEndsAfter(std::uint64_t start, plat::DWORD ms) {
  return WaitUntil(
      [start, ms] {
        for (const std::uint64_t d : plat::TimedWaitDeadlines()) {
          if (d >= start + ms && d <= start + ms + 1) return true;
        }
        return false;
      },
      10000, [] { std::this_thread::yield(); });
}

// DISCONNECT waits on the GUI thread: for a re-login thread to end (30 ms, then its cancel), for
// the stream's receiver to end at its stop (up to 5 s) and for the teardown of the stream side
// (up to 10 s); CONNECT for an earlier re-login thread to end. Each gives way to the
// program's end at once (the test clock stands, so nothing else could end it): the link is off,
// the re-login thread is gone (CONNECT starts none), and no teardown is asked for once the end
// has begun (the end's own steps stop the stream side).
class ConnectionWaitsTest : public MainWindowTest {
 protected:
  enum class Held { ReLogin, Receiver, Teardown, ReLoginAtConnect };
  struct Case {
    const char* name;
    Held held;
  };

  // Presses CONNECT (DISCONNECT while connected) while `c` holds its wait, and begins the end
  // once the window waits.
  void EndDuringTheWait(const Case& c) {
    SCOPED_TRACE(c.name);
    Device("K41R", "1050", "USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
    ASSERT_TRUE(Init(0));
    // The stream's stop and the teardown's request and answer, with nobody behind them but the
    // test.
    AtomicHandle* const events[] = {&app_->h_NotifyGetJPEGImageThreadResetEvent,
                                    &app_->h_Process_Notify_TerminateEvent,
                                    &app_->h_Process_Reply_TerminateEvent};
    for (AtomicHandle* h : events) *h = plat::CreateEvent(false, false);
    // The receiver: it ends at its stop request (before the teardown's wait) or only once the
    // test lets it go.
    const plat::HANDLE letGo = plat::CreateEvent(true, false);
    const plat::HANDLE stopRequest = app_->h_NotifyGetJPEGImageThreadResetEvent.load();
    app_->h_GetJpegImageThread = plat::CreateThread([&c, letGo, stopRequest]() -> plat::DWORD {
      const plat::HANDLE waits[2] = {c.held == Held::Teardown ? stopRequest : letGo, letGo};
      plat::WaitForMultipleObjects(2, waits, plat::FALSE_, plat::INFINITE);
      return 0;
    });
    ManualClock clock;
    const std::uint64_t start = plat::GetTickCount64();
    plat::DWORD waitedFor = 30;  // DISCONNECT's wait the end is to cut, from the start
    const bool reLogin = c.held == Held::ReLogin || c.held == Held::ReLoginAtConnect;
    if (reLogin) {
      // The recorder is busy for the re-login's login: the thread pauses on the clock.
      fake_.SetLoginBusy(true);
      SetProcessClosing(false);  // as the engine's start leaves it (an earlier test's end may not)
      ASSERT_TRUE(StartReLoginThread());
      ASSERT_TRUE(AWaitEndsAfter(start, kReLoginBusyPauseMs));
    } else {
      app_->f_Streaming = 1;
      waitedFor = c.held == Held::Receiver ? 5000 : 50;  // the teardown's wait runs in slices
    }
    // CONNECT is pressed while the operator's DISCONNECT holds the link off.
    const bool connect = c.held == Held::ReLoginAtConnect;
    app_->f_Connected = connect ? 0 : 1;
    if (connect) app_->f_LinkOff = 1;
    const std::string statusBefore = dlg_->StatusText();
    std::atomic<bool> disconnected{false}, gaveWay{false};
    std::thread ender([&] {
      EXPECT_TRUE(AWaitEndsAfter(start, waitedFor));
      gaveWay = BeginTheEndAndSeeItGiveWay(disconnected, 60000);
    });
    dlg_->Command(IDC_CONNECT);
    disconnected = true;
    ender.join();
    const bool teardownAsked =
        plat::WaitForSingleObject(app_->h_Process_Notify_TerminateEvent.load(), 0) ==
        plat::WAIT_OBJECT_0;
    plat::ForgetTheEnd();
    EXPECT_TRUE(gaveWay.load());
    EXPECT_EQ(app_->f_Connected.load(), 0);
    EXPECT_EQ(app_->f_LinkOff.load(), 1);
    EXPECT_EQ(dlg_->StatusText(), connect ? statusBefore : std::string("DISCONNECT!!"));
    EXPECT_EQ(app_->h_ReLoginThread.load(), 0u);
    EXPECT_EQ(teardownAsked, c.held == Held::Teardown) << "asked before the end began only";
    fake_.SetLoginBusy(false);
    app_->f_Streaming = 0;
    app_->f_LinkOff = 0;
    dlg_.reset();
    plat::SetEvent(letGo);
    const plat::HANDLE receiver = app_->h_GetJpegImageThread.exchange(0);
    EXPECT_EQ(plat::WaitForSingleObject(receiver, plat::INFINITE), plat::WAIT_OBJECT_0);
    plat::CloseHandle(receiver);
    plat::CloseHandle(letGo);
    for (AtomicHandle* h : events) plat::CloseHandle(h->exchange(0));
  }
};

TEST_F(ConnectionWaitsTest, TheEndEndsEachWaitOfDisconnect) {
  // (The re-login last: it cuts the recorder's identity the window is made for.)
  for (const Case c : {Case{"the receiver's end at its stop", Held::Receiver},
                       Case{"the teardown's answer", Held::Teardown},
                       Case{"a re-login pausing after a busy login", Held::ReLogin}})
    EndDuringTheWait(c);
}

TEST_F(ConnectionWaitsTest, TheEndEndsConnectsWaitForAnEarlierReLogin) {
  EndDuringTheWait({"a re-login pausing after a busy login", Held::ReLoginAtConnect});
}

TEST_F(MainWindowTest, NoChannelBarWithoutMultichannelAndTwoButtonsOnK40) {
  Device("K42R", "1050", "USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  EXPECT_FALSE(dlg_->Layout().Channels().IsActive());
  EXPECT_EQ(dlg_->Layout().Sides().Count(), 6);  // no colour button
  EXPECT_EQ(dlg_->Button(999), nullptr);
  dlg_.reset();
  Device("K40R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  app_->CSettingINI.m_bySelectedChannel = 2;
  ASSERT_TRUE(Init());
  EXPECT_TRUE(dlg_->Layout().Channels().IsActive());
  EXPECT_EQ(dlg_->Button(8411)->geometry(), QRect(20, 32, 35, 28));
  EXPECT_EQ(dlg_->Button(8412)->geometry(), QRect(55, 32, 35, 28));
  EXPECT_EQ(dlg_->Button(8412)->m_wImageIndex, 0);
}

TEST_F(MainWindowTest, SmallerRecordersPageByFourOnlyInQvga) {
  struct Case {
    const char* model;
    std::uint8_t mode;
    std::vector<int> firstPage, secondPage;
  };
  // K42R: 0 recorder, 1-8 channels, 9 left, 10 right; K43R: 1-4 channels, 5 left, 6 right.
  const Case cases[] = {
      {"K42R", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"K42R", 1, {0, 1, 2, 3, 10}, {4, 5, 6, 7, 9, 10}},
      {"K43R", 3, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},  // its page always starts at 0: all fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " mode " + std::to_string(c.mode));
    Device(c.model, "1050", "");
    app_->by_MultiChannel = 1;
    app_->by_ResolutionMode = c.mode;
    app_->CSettingINI.m_bySelectedChannel = 0;
    CChannelBar bar;
    bar.Create(nullptr, nullptr);
    auto visible = [&bar] {
      std::vector<int> v;
      const auto p = bar.Placements();
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].visible) v.push_back(static_cast<int>(i));
      }
      return v;
    };
    EXPECT_EQ(visible(), c.firstPage);
    bar.PageNext();
    EXPECT_EQ(visible(), c.secondPage);
  }
}

TEST_F(MainWindowTest, AClickOnAButtonSilencesTheAlarmSound) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  dlg_->show();
  app_->h_StopAlarmWavEvent = plat::CreateEvent(false, false);
  app_->f_AlarmAudioOn = 1;
  QTest::mouseClick(dlg_->Button(1002), Qt::LeftButton);
  EXPECT_EQ(app_->f_AlarmAudioOn.load(), 0);
  EXPECT_EQ(plat::WaitForSingleObject(app_->h_StopAlarmWavEvent.load(), 0), plat::WAIT_OBJECT_0);
  plat::CloseHandle(app_->h_StopAlarmWavEvent.exchange(0));
  dlg_->hide();
}

TEST_F(MainWindowTest, StatusMessagesOfTheLoginThread) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  struct Case {
    plat::WPARAM wParam;
    plat::LPARAM code;
    const char* text;
  };
  const Case cases[] = {
      {754, 0, "ESCAPED TIME:  12:34"},
      {0, 1, "Start login"},
      {0, 2, "Server is too busy!! Try later !!"},
      {0, 3, "Login process is failed,wait a moment !!"},
      {0, 4, "Login process is failed,wait a moment !!"},  // nothing
      {0, 7, "System relogin too many user.Wait for 40 sec!!\nApplication will try again."},
      {0, 9, "System relogin too many user.Wait for 40 sec!!\nApplication will try again."},
  };
  for (const Case& c : cases) {
    plat::PostMessage(app_->h_MainDialogHandle.load(), msg::WM_SHOWSTATUS, c.wParam, c.code);
    ProcessEvents();
    EXPECT_EQ(dlg_->StatusText(), c.text) << c.code;
  }
  // The connect button's pictures.
  plat::PostMessage(app_->h_MainDialogHandle.load(), msg::WM_SHOWSTATUS, 0,
                    msg::STATUS_DISCONNECTED_PICTURE);
  ProcessEvents(3);
  EXPECT_EQ(dlg_->Button(1002)->m_wImageIndex, 1);
  plat::PostMessage(app_->h_MainDialogHandle.load(), msg::WM_SHOWSTATUS, 0,
                    msg::STATUS_CONNECTED_PICTURE);
  ProcessEvents(3);
  EXPECT_EQ(dlg_->Button(1002)->m_wImageIndex, 0);
}

TEST_F(MainWindowTest, RelayoutFromAWorkerIsCarriedOutByTheWindow) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init(0));
  ASSERT_EQ(dlg_->size(), QSize(722, 608));
  app_->w_LayoutMode = 3;
  std::thread([this] {
    IMainWindow* w = app_->lp_MainDialog.load();
    w->ChangeItemPositionForDeviceModified();
    w->RelayoutControls();
  }).join();
  EXPECT_EQ(dlg_->size(), QSize(722, 608));  // nothing changed on the worker itself
  ProcessEvents(3);
  EXPECT_EQ(dlg_->size(), QSize(370, 414));
  EXPECT_EQ(dlg_->Button(IDC_CLOSE)->geometry(), QRect(311 + 34, 8, 13, 13));
}

// ---- access levels
// ---------------------------------------------------------------------------------

TEST_F(MainWindowTest, AccessLevelsDisableButtons) {
  struct Case {
    int level;
    std::vector<int> enabled, disabled;
    bool cameraTool;
  };
  const Case cases[] = {
      {30, {1002, 1007, 1008, 999, 1004, 1005, 1006}, {}, true},
      {20, {1002, 1007, 1008, 999, 1004, 1005}, {1006}, true},
      {10, {1002, 1004, 1005}, {1007, 1008, 999, 1006}, true},
      {0, {1002}, {1007, 1008, 999, 1004, 1005, 1006}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Device("K44R", "1050", "USERLEVEL=" + std::to_string(c.level) + ";VIDEOMODE=0;");
    ASSERT_TRUE(Init());
    for (int id : c.enabled) EXPECT_TRUE(dlg_->Button(id)->isEnabled()) << id;
    for (int id : c.disabled) EXPECT_FALSE(dlg_->Button(id)->isEnabled()) << id;
    // No linked device: the current type is the camera, whose panel opens with 8193.
    EXPECT_EQ(dlg_->Button(IDC_CAMERA_TOOL_DOWN)->isEnabled(), c.cameraTool);
    EXPECT_EQ(dlg_->Button(IDC_CAMERA_TOOL_DOWN)->isVisibleTo(dlg_.get()), c.cameraTool);
    EXPECT_FALSE(dlg_->Button(IDC_CAMERA_TOOL)->isVisibleTo(dlg_.get()));
    dlg_.reset();
  }
}

// ---- keys and full screen
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, EscapeLeavesFullScreenAndEnterAndEscapeNeverClose) {
  Device("K41R", "1050", "USERLEVEL=30;MULTICH=1;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  dlg_->move(40, 30);
  dlg_->show();
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  QTest::keyClick(dlg_.get(), Qt::Key_Return);
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_FALSE(dlg_->Layout().IsFullScreen());

  dlg_->Command(IDC_FULLSCREEN);
  EXPECT_TRUE(dlg_->Layout().IsFullScreen());
  dlg_->SetStatusText("dropped in full screen");
  SetPicture(640, 228, 114);
  ShowOnWorker();
  EXPECT_EQ(dlg_->geometry(), kWorkArea);
  dlg_->hide();
  dlg_->show();  // as after a minimise
  EXPECT_EQ(dlg_->geometry(), kWorkArea);
  EXPECT_FALSE(dlg_->Button(IDC_CLOSE)->isVisible());
  EXPECT_FALSE(dlg_->Button(8410)->isVisible());
  const QImage full = dlg_->View().FullScreenSurface();
  ASSERT_EQ(full.size(), kWorkArea.size());
  EXPECT_TRUE(IsRed(full.pixel(kWorkArea.width() - 1, 2)));
  EXPECT_TRUE(IsBlue(full.pixel(kWorkArea.width() - 1, kWorkArea.height() - 2)));
  EXPECT_EQ(dlg_->StatusText(), "Start to get image!!");

  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  ProcessEvents();
  EXPECT_FALSE(dlg_->Layout().IsFullScreen());
  EXPECT_EQ(dlg_->size(), QSize(722, 608));
  EXPECT_EQ(dlg_->pos(), QPoint((1280 - 722) >> 1, (1000 - 608) >> 1));
  EXPECT_TRUE(dlg_->Button(IDC_CLOSE)->isVisible());
  EXPECT_TRUE(dlg_->Button(8410)->isVisible());
  EXPECT_TRUE(dlg_->Button(1002)->isVisible());
  dlg_->hide();
}

// Leaving full screen centres the window of each layout in the work area (offset by its origin).
TEST_F(MainWindowTest, LeavingFullScreenCentresTheLayoutsWindow) {
  struct Case {
    const char* model;
    const char* info;
    int resolution;
    int w, h;  // picture that picks the layout
    QSize size;
    QRect workArea;
  };
  const Case cases[] = {
      {"K41R", "USERLEVEL=30;VIDEOMODE=0;", 0, 640, 228, QSize(722, 608), QRect(0, 0, 1280, 1000)},
      {"K41R", "USERLEVEL=30;VIDEOMODE=1;", 1, 320, 288, QSize(370, 414), QRect(0, 0, 1280, 1000)},
      {"K40R", "USERLEVEL=30;VIDEOMODE=1;", 0, 704, 288, QSize(722, 705), QRect(0, 0, 1280, 1000)},
      {"K44R", "USERLEVEL=30;VIDEOMODE=0;", 1, 320, 240, QSize(370, 366),
       QRect(100, 40, 1181, 901)},
      {"K47R", "USERLEVEL=30;VIDEOMODE=0;", 0, 640, 480, QSize(722, 608),
       QRect(100, 40, 1181, 901)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    Device(c.model, "1050", c.info);
    app_->CSettingINI.m_nImageResolution = c.resolution;
    dlg_ = std::make_unique<CTrelvixDlg>();
    dlg_->Layout().SetWorkArea(c.workArea);
    ASSERT_TRUE(dlg_->OnInitDialog());
    dlg_->move(3, 4);
    dlg_->show();
    SetPicture(c.w, c.h, c.h / 2);
    ShowOnWorker();
    dlg_->Command(IDC_FULLSCREEN);
    ShowOnWorker();
    ASSERT_EQ(dlg_->geometry(), c.workArea);
    QTest::keyClick(dlg_.get(), Qt::Key_Escape);
    ProcessEvents();
    EXPECT_EQ(dlg_->size(), c.size);
    const QPoint centred(c.workArea.left() + ((c.workArea.width() - c.size.width()) >> 1),
                         c.workArea.top() + ((c.workArea.height() - c.size.height()) >> 1));
    EXPECT_EQ(dlg_->pos(), centred);
    // The sensor toolbar belongs to a K47R only, and stays docked to the window's left edge.
    CCmosToolBarDlg* bar = dlg_->Layout().CmosToolBar();
    ASSERT_EQ(bar != nullptr, std::string(c.model) == "K47R");
    if (bar) {
      EXPECT_EQ(bar->pos(), centred - QPoint(43, 0));
    }
    dlg_->hide();
    dlg_.reset();
  }
}

// ---- the image-sensor toolbar of a K47R
// ----------------------------------------------------------

TEST_F(MainWindowTest, SensorToolBarDocksToTheLeftEdgeOfAK47R) {
  struct Case {
    const char* model;
    int resolution;
    bool toolbar;
  };
  const Case cases[] = {
      {"K47R", 0, true}, {"K47R", 1, true}, {"K41R", 0, false}, {"K40R", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " resolution " + std::to_string(c.resolution));
    Device(c.model, "1050", "USERLEVEL=30;VIDEOMODE=0;");
    ASSERT_TRUE(Init(c.resolution));
    CCmosToolBarDlg* bar = dlg_->Layout().CmosToolBar();
    if (!c.toolbar) {
      EXPECT_EQ(bar, nullptr);
      EXPECT_EQ(app_->C_CmosToolBar.load(), nullptr);
      dlg_.reset();
      continue;
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(app_->C_CmosToolBar.load(), static_cast<ISensorToolBar*>(bar));
    EXPECT_TRUE(bar->isVisible());
    // Left of where the centred window stands, overlapping it by two pixels.
    const QSize win = dlg_->size();
    EXPECT_EQ(bar->geometry(), QRect(((kWorkArea.width() - win.width()) >> 1) - 43,
                                     (kWorkArea.height() - win.height()) >> 1, 45, 300));
    EXPECT_TRUE(bar->WindowRegion().contains(QPoint(22, 150)));
    EXPECT_FALSE(bar->WindowRegion().contains(QPoint(0, 0)));
    EXPECT_FALSE(bar->WindowRegion().contains(QPoint(44, 299)));

    // Wherever the window goes, the toolbar follows.
    dlg_->move(100, 50);
    dlg_->show();
    ProcessEvents();
    EXPECT_EQ(bar->pos(), QPoint(100 - 45 + 2, 50));
    dlg_->move(300, 20);
    ProcessEvents();
    EXPECT_EQ(bar->pos(), QPoint(300 - 43, 20));

    // The sensor state the stream posts reaches a live window; Enter and Esc leave it open.
    EXPECT_NE(plat::PostMessage(bar->GetHwnd(), msg::WM_SENSORSTATE, 0x86, 0), 0);
    QTest::keyClick(bar, Qt::Key_Escape);
    QTest::keyClick(bar, Qt::Key_Return);
    ProcessEvents();
    EXPECT_TRUE(bar->isVisible());
    dlg_->hide();
    dlg_.reset();
    EXPECT_EQ(app_->C_CmosToolBar.load(), nullptr);  // nothing posts to a window that is gone
  }
}

// The surface drag moves the window (the toolbar with it) out of full screen only.
TEST_F(MainWindowTest, DragByTheSurfaceOutOfFullScreenOnly) {
  Device("K47R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  dlg_->move(200, 100);
  dlg_->show();
  ProcessEvents();
  auto drag = [this](QPoint from, QPoint to) {
    const QPoint g0 = dlg_->pos() + from;
    const QPoint g1 = g0 + (to - from);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(g0), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg_.get(), &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(g1), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(dlg_.get(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(g1), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dlg_.get(), &release);
    ProcessEvents();
  };
  drag(QPoint(300, 40), QPoint(330, 60));
  EXPECT_EQ(dlg_->pos(), QPoint(230, 120));
  EXPECT_EQ(dlg_->Layout().CmosToolBar()->pos(), QPoint(230 - 43, 120));
  // In a window the proposed rectangle passes unchanged; a width other than the layout's
  // takes the layout's rectangle.
  const QRect proposed(10, 20, dlg_->width(), dlg_->height());
  EXPECT_EQ(dlg_->Layout().OnMoving(proposed), proposed);

  dlg_->Command(IDC_FULLSCREEN);
  SetPicture(320, 240, 120);
  ShowOnWorker();
  ASSERT_EQ(dlg_->geometry(), kWorkArea);
  const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
  EXPECT_EQ(dlg_->Layout().OnMoving(QRect(5, 5, 1280, 1000)), QRect(0, 0, L[2], L[3]));
  drag(QPoint(300, 40), QPoint(330, 60));
  EXPECT_EQ(dlg_->geometry(), kWorkArea);
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  dlg_->hide();
}

// ---- shut-down
// --------------------------------------------------------------------------------------

TEST_F(MainWindowTest, ShutDownFinishesAnOpenRecordingAndSavesTheSettings) {
  Device("K41R", "1050", "USERLEVEL=30;VIDEOMODE=0;");
  ASSERT_TRUE(Init());
  std::string folder = folder_ + "rec";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(app_->C_UserRecord.StartRecord(folder));
  ASSERT_TRUE(app_->C_UserRecord.IsFileOpen());
  std::string path = app_->C_UserRecord.CurrentPath();
  std::replace(path.begin(), path.end(), '\\', '/');
  // The window manager's close takes the same road as the close button.
  dlg_->show();
  dlg_->close();
  EXPECT_FALSE(app_->C_UserRecord.IsFileOpen());
  // It got no picture: the finish leaves no file.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "Setting.ini"));
  EXPECT_FALSE(dlg_->isVisible());
}

}  // namespace
