// The main window's operator commands against the fake recorder: side buttons, the fold-out
// panel's keys, R.E.T.R., power, pan-tilt-zoom mode, the hot point, the colour popup and the
// image-sensor toolbar.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "core/Strings.h"
#include "mainwnd/CmosToolBarDlg.h"
#include "mainwnd/ColorSettingDlg.h"
#include "mainwnd/Layout.h"
#include "mainwnd/ModalTools.h"
#include "mainwnd/SelectPtzDlg.h"
#include "mainwnd/SystemSheet.h"
#include "mainwnd/TrelvixDlg.h"
#include "mainwnd_fixture.h"
#include "session/CtrlFile.h"
#include "session/DeviceTypes.h"
#include "session/Login.h"
#include "session/RecorderIdentityStore.h"
#include "session/Rs485.h"
#include "tests/support/FailureText.h"
#include "tests/support/QtWait.h"
#include "ui/VtxButton.h"

namespace {

using mwtest::PanelFixture;
using mwtest::RecordFixture;

// Writes each byte as two upper-case hex digits and a space, so "\x05\xA5" becomes "05 A5". A
// failed comparison of RS-485 bodies then prints readable bytes instead of raw characters. The
// four-byte buffer holds the two digits, the space and snprintf's terminator.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  // Drops the trailing space. The guard matters because pop_back on an empty string is undefined,
  // so an empty body comes back as an empty string.
  if (!out.empty()) out.pop_back();
  return out;
}

// Fixture for tests that build a fresh main window against the fake recorder and fire its commands
// by id. Each test then checks the requests the fake received, the RS-485 bodies, the
// application's flags and the message boxes collected in boxes_.
class OpsTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // The base fixture may leave app_ null, and then there is nothing to configure.
    if (!app_) return;
    // A turbo repeat step of 5 is the repeat count that EveryDeviceKeySendsItsTemplate expects for
    // turbo keys while turbo is on.
    app_->by_TurboRepeatStep = 5;
  }

  // Clears the control table, sets up the fake device, builds a window on a fixed 1280x1000 work
  // area and runs its initialisation. It then drains events and forgets the start-up requests, so
  // a test sees only what its own commands send. The result is OnInitDialog's, which callers wrap
  // in ASSERT_TRUE.
  bool Init(const std::string& model, const std::string& info,
            const std::string& firmware = "1046") {
    // Done before Device so entries from a previous case or round cannot carry over into the new
    // window's control table.
    app_->C_ControlD.Reset();
    Device(model, firmware, info);
    dlg_ = std::make_unique<CTrelvixDlg>();
    dlg_->Layout().SetWorkArea(QRect(0, 0, 1280, 1000));
    const bool ok = dlg_->OnInitDialog();
    ProcessEvents(3);
    // Cleared only after the events are processed, so traffic queued during start-up is dropped as
    // well.
    fake_.ClearRequests();
    return ok;
  }
  // Runs a command by id and then processes events, so queued face updates, tooltips and boxes
  // exist before the test asserts on them.
  void Press(int id) {
    dlg_->Command(id);
    ProcessEvents(3);
  }
  // Full targets (path plus query, cookie included) of every request, in the order the fake
  // received them.
  std::vector<std::string> Targets() const {
    std::vector<std::string> v;
    for (const auto& r : fake_.Requests()) v.push_back(r.target());
    return v;
  }
  // Paths only, for checks that care about which scripts were called but not their parameters.
  std::vector<std::string> Paths() const {
    std::vector<std::string> v;
    for (const auto& r : fake_.Requests()) v.push_back(r.path);
    return v;
  }
  // The last RS-485 body in hex, or the literal "none" when nothing was sent. Table cases can then
  // compare one string, including the no-packet cases.
  std::string LastRs485() const {
    const auto bodies = fake_.Rs485Bodies();
    return bodies.empty() ? std::string("none") : Hex(bodies.back());
  }
  // Built from the identity the fake holds now, so after a test swaps that identity the expected
  // targets follow it.
  std::string Cookie() const { return "Cookie=" + fake_.GetIdentity().sessionId; }
  // The recorder itself (type `type`) current, with `ptz` PTZ entries behind it.
  void RecorderWithPtz(std::uint8_t type, int ptz) {
    // The recorder becomes entry 0, a video entry with id 0. PTZ entries follow with ids 1..ptz
    // and type 0. For example, ptz 16 gives 17 entries, and the PTZ entry at ordinal 2 has id 3.
    // The video entry is made current last, so the window starts outside PTZ mode.
    app_->C_ControlD.Reset();
    app_->C_ControlD.Add(0, 0, type, CDF_VIDEO);
    for (int i = 0; i < ptz; ++i)
      app_->C_ControlD.Add(2400, static_cast<std::uint8_t>(i + 1), 0, CDF_PTZ);
    app_->C_ControlD.MakeCurrent(CDF_VIDEO, 0);
  }
  // The running flag is stored as 1/0, matching how the other flags in app_ are set.
  void Running(bool on) { app_->f_VideoRunning = on ? 1 : 0; }
};

// ---- side buttons
// --------------------------------------------------------------------------------

// With the link switched off (LNK); with it on, they say what they wait for (the operator tests).
TEST_F(OpsTest, CommandsThatNeedARunningPictureSayConnectFirst) {
  // With the link off, each of the four commands must stop at the connect-first box without a
  // request. The snapshot flag stays 0 until the link is on and the picture runs.
  ASSERT_TRUE(Init("K44R", "USERLEVEL=30;"));
  Running(false);
  app_->f_LinkOff = 1;
  // Four presses, so four identical boxes in order; any command that went further would add a
  // request or another text.
  for (int id : {IDC_RECORD, IDC_SNAPSHOT, IDC_COLOR, IDC_SYSTEM_CONFIG}) Press(id);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>(4, LoadStr(IDS_CONNECT_SERVER_FIRST)));
  EXPECT_TRUE(fake_.Requests().empty());
  EXPECT_EQ(app_->f_SnapshotRequest.load(), 0);
  app_->f_LinkOff = 0;
  // Link back on and picture running: the snapshot command now only raises the request flag and
  // shows no box.
  Running(true);
  Press(IDC_SNAPSHOT);
  EXPECT_EQ(app_->f_SnapshotRequest.load(), 1);
}

// With no sheet factory registered, the configuration command cannot make a sheet. It must show
// the creation-failure box before reading anything, and it must leave the dialog-open flag at 0.
TEST_F(OpsTest, ConfigurationWithoutARegisteredSheetSaysSo) {
  ASSERT_TRUE(Init("K44R", "USERLEVEL=30;"));
  Running(true);
  ISystemSheetFactory* previous = GetSystemSheetFactory();
  SetSystemSheetFactory(nullptr);
  Press(IDC_SYSTEM_CONFIG);
  // The global factory is put back straight after the press, so the null registration cannot reach
  // later tests.
  SetSystemSheetFactory(previous);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Dialog box could not be created!"});
  EXPECT_TRUE(fake_.Requests().empty());  // nothing read
  EXPECT_EQ(app_->f_SystemDialogOpen.load(), 0);
}

// Resolution toggles 0↔1 and leaves any other value untouched without a request. Quality cycles
// 0→1→2→0 and leaves 7 alone. When the recorder refuses, the request with the new value was still
// sent, but the setting falls back to where it started and a refused box is shown.
TEST_F(OpsTest, ResolutionAndQualityRequestsAndRestore) {
  struct Case {
    const char* name;
    int button;
    int start;
    bool fail;
    int after;
    const char* sent;  // the query after the cookie, "" for no request
    unsigned message;  // 0: none
  };
  // Each row gives the start value, whether the fake refuses, the value expected afterwards, the
  // query expected after the cookie, and the box expected, if any.
  const Case cases[] = {
      {"VGA to QVGA", IDC_RESOLUTION, 0, false, 1, "RES=1", 0},
      {"QVGA to VGA", IDC_RESOLUTION, 1, false, 0, "RES=0", 0},
      {"value 2 sends nothing", IDC_RESOLUTION, 2, false, 2, "", 0},
      {"failed resolution restores", IDC_RESOLUTION, 0, true, 0, "RES=1",
       IDS_CHANGE_RESOLUTION_FAILED},
      {"quality 0 to 1", IDC_QUALITY, 0, false, 1, "QUA=1", 0},
      {"quality 1 to 2", IDC_QUALITY, 1, false, 2, "QUA=2", 0},
      {"quality 2 to 0", IDC_QUALITY, 2, false, 0, "QUA=0", 0},
      {"quality 7 sends nothing", IDC_QUALITY, 7, false, 7, "", 0},
      {"failed quality restores", IDC_QUALITY, 1, true, 1, "QUA=2", IDS_CHANGE_QUALITY_FAILED},
  };
  ASSERT_TRUE(Init("K47R", "USERLEVEL=30;"));
  // Cases share one window, so each case sets its own start value, failure switch and box count
  // instead of relying on Init.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reference to the application's own setting, so assigning c.start changes the value the
    // window reads on the press.
    auto& setting = c.button == IDC_RESOLUTION ? app_->CSettingINI.m_nImageResolution
                                               : app_->CSettingINI.m_nAlarmTriggerQuality;
    const char* path = c.button == IDC_RESOLUTION ? "/Setresolution.cgi" : "/Setquality.cgi";
    setting = c.start;
    // The refusal is switched per case and switched off again at the end of the loop, so a failing
    // case never leaks into the next.
    fake_.FailCommand(path, c.fail);
    fake_.ClearRequests();
    // Boxes are counted before the press, so each case checks only the box it adds itself.
    const std::size_t boxes = boxes_.Texts().size();
    Press(c.button);
    EXPECT_EQ(setting.load(), c.after);
    // A non-empty sent string means exactly one request: the path, '?', the cookie, '&' and the
    // query, e.g. "/Setquality.cgi?Cookie=…&QUA=2".
    if (*c.sent) {
      EXPECT_EQ(Targets(),
                std::vector<std::string>{std::string(path) + "?" + Cookie() + "&" + c.sent});
    } else {
      EXPECT_TRUE(fake_.Requests().empty());
    }
    // The button face follows the setting only when a request went out. For example, quality 1→2
    // shows image 2, and a refused 1→2 shows image 1 again.
    if (*c.sent) {
      EXPECT_EQ(dlg_->Button(c.button)->m_wImageIndex, c.after);
    }
    const auto texts = boxes_.Texts();
    if (c.message) {
      ASSERT_EQ(texts.size(), boxes + 1);
      EXPECT_EQ(texts.back(), failtest::Refused(LoadStr(c.message)));
    } else {
      EXPECT_EQ(texts.size(), boxes);
    }
    fake_.FailCommand(path, false);
  }
}

// The keys go only to the recorder the window was built for: after a cut another recorder at the
// address with the same session identifier logs in, and whether its device information is
// refused (the window stays built for the first one) or answers (the rebuild is yet to come),
// the HI key and the PTZ key send it nothing and fail as a refused request does.
TEST_F(OpsTest, KeysSendNothingToAnotherRecorderBeforeTheWindowIsRebuiltForIt) {
  // Runs twice: once where the second recorder's login is stored but not confirmed, and once where
  // it is confirmed. In both rounds the keys must fail locally with the nothing-sent wording.
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "its device information answered" : "its device information refused");
    ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
    RecorderWithPtz(23, 16);
    fake_.SetPtzSlaveReply("SLAVENUM=1;SID=1;STYPE=1;");
    app_->CSettingINI.m_nAlarmTriggerQuality = 0;
    // The window's own recorder takes the keys.
    Press(IDC_QUALITY);
    // Before the cut, the window's own recorder takes the quality key: 0→1 is sent, so the fake
    // now holds quality 1.
    ASSERT_EQ(Paths(), std::vector<std::string>{"/Setquality.cgi"});
    fake_.ClearRequests();

    // The cut is followed by a fake identity with another MAC and a parsed, stored login reply for
    // it. This is the state the window meets after a re-login to a different recorder at the same
    // address.
    RecorderIdentityStore(*app_).Cut("the stream lost");
    fake::Identity other = fake_.GetIdentity();
    other.mac = "00112233CCDD";
    fake_.SetIdentity(other);
    LoginReplyValues values;
    ASSERT_EQ(
        ParseLoginReply("Session-ID=" + other.sessionId + ";Firmware-Version=" + other.firmware +
                            ";Product-ID=" + other.productId + ";MAC-Address=" + other.mac + ";",
                        values),
        LoginParseResult::Ok);
    StoreLoginReply(values, false);
    // Only the confirmed round marks the new login as answered, so both identity states are tried
    // against the same window.
    if (confirmed) {
      RecorderIdentityStore identity(*app_);
      identity.Confirm(identity.LoginSession().value());
    }
    const std::size_t boxes = boxes_.Texts().size();
    // The second press tries 1→2. Because nothing may be sent, the setting falls back to 1, as a
    // refused request would leave it, and the fake still holds the 1 from the first press.
    Press(IDC_QUALITY);
    EXPECT_EQ(app_->CSettingINI.m_nAlarmTriggerQuality.load(), 1);
    // The selector stub picks PTZ number 1 and OK, so the PTZ key gets as far as it can before the
    // identity check stops it.
    dlg_->runSelectPtz = [](int& number) {
      number = 1;
      return int(plat::IDOK);
    };
    Press(IDC_PTZ_MODE);
    EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
    EXPECT_EQ(fake_.Quality(), 1);
    // Two boxes in order: the quality failure, then the PTZ key's send failure. Both use the
    // nothing-sent wording rather than the refused one.
    ASSERT_EQ(boxes_.Texts().size(), boxes + 2);
    EXPECT_EQ(boxes_.Texts()[boxes], failtest::NothingSent(LoadStr(IDS_CHANGE_QUALITY_FAILED)));
    EXPECT_EQ(boxes_.Texts()[boxes + 1], failtest::NothingSent(LoadStr(IDS_SEND_COMMAND_FAILED)));
    // Back to the first recorder for the next round.
    fake::Identity first = fake_.GetIdentity();
    // Restores the first recorder: its MAC goes back into the fake, the window is destroyed, and
    // its login reply is stored and confirmed again. The next round's Init then starts from a
    // confirmed first recorder.
    first.mac = app_->windowRecorder.Get().mac;
    fake_.SetIdentity(first);
    dlg_.reset();
    RecorderIdentityStore identity(*app_);
    identity.StoreLoginReply(app_->windowRecorder.Get());
    identity.Confirm(identity.LoginSession().value());
  }
}

// ---- colour
// --------------------------------------------------------------------------------------

TEST_F(OpsTest, ColourCommandHandsTheDeviceValuesToThePopup) {
  struct Case {
    const char* model;
    const char* info;
    fake::FakeRecorder::Color reply;
    int bri, con, hue;  // device values handed over
    int shownBri, shownCon, shownHue;
  };
  // Each row gives what the fake's GetColor reply carries, the device values the popup must
  // receive, and what its fields show. For K47R and K44R the shown values differ from the
  // handed-over ones (hue 200 shows 72), while the multichannel K41R shows them as handed. In the
  // third row, a reply with only one value hands over 128 for contrast and 0 for hue.
  const Case cases[] = {
      {"K47R", "USERLEVEL=30;", {128, 0, 200}, 0, 128, 200, 128, 128, 72},
      {"K41R", "USERLEVEL=30;MULTICH=1;", {128, 0, 200}, 0, 128, 200, 0, 128, 200},
      {"K44R", "USERLEVEL=30;", {std::nullopt, 5, std::nullopt}, 5, 128, 0, 133, 128, 128},
  };
  // A new window per model; it is reset at the end of each iteration so the popup hook and the
  // control table do not carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ASSERT_TRUE(Init(c.model, c.info));
    Running(true);
    fake_.SetColor(c.reply);
    int runs = 0;
    // The hook replaces the modal run. The window has already read the device's colour by then, so
    // the device fields can be checked before OnInitDialog fills the edits and sliders.
    dlg_->runColorPopup = [&](CColorSettingDlg& popup) {
      ++runs;
      EXPECT_EQ(popup.m_nDeviceBrightness, c.bri);
      EXPECT_EQ(popup.m_nDeviceContrast, c.con);
      EXPECT_EQ(popup.m_nDeviceHue, c.hue);
      ASSERT_TRUE(popup.OnInitDialog());
      EXPECT_EQ(popup.Edit(CColorSettingDlg::IDC_EDIT_BRIGHTNESS)->text().toInt(), c.shownBri);
      EXPECT_EQ(popup.Edit(CColorSettingDlg::IDC_EDIT_CONTRAST)->text().toInt(), c.shownCon);
      EXPECT_EQ(popup.Edit(CColorSettingDlg::IDC_EDIT_HUE)->text().toInt(), c.shownHue);
      EXPECT_EQ(popup.Slider(CColorSettingDlg::IDC_SLIDER_HUE)->value(), c.shownHue);
      // Applying unchanged values sends the device's values back.
      popup.OnOK();
    };
    Press(IDC_COLOR);
    EXPECT_EQ(runs, 1);
    // After applying unchanged values the fake holds exactly the handed-over device values. The
    // shown-value conversion must therefore round-trip. A field the fake never received reads as
    // -1 here.
    const auto color = fake_.GetColor();
    EXPECT_EQ(color.brightness.value_or(-1), c.bri);
    EXPECT_EQ(color.contrast.value_or(-1), c.con);
    EXPECT_EQ(color.hue.value_or(-1), c.hue);
    dlg_.reset();
  }
  // None of the three models may raise a box on a successful read and apply.
  EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(OpsTest, ColourRequestFailuresSayWhatTheReplySaid) {
  // A refused read must stop before the popup opens. A refused apply inside the popup gives the
  // same refused box, so two identical texts are expected.
  ASSERT_TRUE(Init("K47R", "USERLEVEL=30;"));
  Running(true);
  int runs = 0;
  dlg_->runColorPopup = [&](CColorSettingDlg& popup) {
    ++runs;
    popup.OnInitDialog();
    // The SetColor refusal is armed inside the hook, after the popup is initialised, so only the
    // apply is refused and not the read that opened it.
    fake_.FailCommand("/SetColor.cgi", true);
    popup.OnOK();
  };
  // The first press meets a refused GetColor, so the hook never runs; runs stays 0 until the read
  // is allowed again.
  fake_.FailCommand("/GetColor.cgi", true);
  Press(IDC_COLOR);
  EXPECT_EQ(runs, 0);
  fake_.FailCommand("/GetColor.cgi", false);
  Press(IDC_COLOR);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>(2, failtest::Refused(LoadStr(IDS_SEND_COMMAND_FAILED))));
}

TEST_F(OpsTest, ColourPopupSendsNothingToAnotherRecorderAndCloses) {
  // The first row changes both model and MAC. The second keeps the start MAC but reports model
  // K47R instead of K41R. In both, the message must name the MAC in effect at apply time.
  struct Case {
    const char* model;
    const char* mac;
  } cases[] = {{"K41R", "00112233CCDD"}, {"K47R", "00112233AABB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // The MAC is set before Init so the window is built for 00112233AABB; the hook then changes
    // identity under the open popup.
    app_->sz_MacAddress.Set("00112233AABB");
    ASSERT_TRUE(Init("K41R", "USERLEVEL=30;MULTICH=1;"));
    Running(true);
    const std::size_t boxesBefore = boxes_.Texts().size();
    bool shownAfter = true;
    dlg_->runColorPopup = [&](CColorSettingDlg& popup) {
      ASSERT_TRUE(popup.OnInitDialog());
      popup.show();
      // A re-login finds another recorder at the address while the popup is up.
      RecorderIdentityStore(*app_).SetProductID(c.model);
      // The MAC changes after the popup is up, so the popup has to compare identity at the moment
      // Enter is pressed, not when it opened.
      app_->sz_MacAddress.Set(c.mac);
      popup.Edit(CColorSettingDlg::IDC_EDIT_HUE)->setText("7");
      popup.OnChangeEdit(2);
      // Enter with an edited hue would normally apply. Here it must close the popup with one box
      // and no SetColor request.
      QTest::keyClick(&popup, Qt::Key_Return);
      ProcessEvents(3);
      shownAfter = popup.isVisible();
    };
    Press(IDC_COLOR);
    EXPECT_FALSE(shownAfter);
    for (const std::string& p : Paths()) EXPECT_NE(p, "/SetColor.cgi");
    const auto texts = boxes_.Texts();
    ASSERT_EQ(texts.size(), boxesBefore + 1);
    EXPECT_NE(texts.back().find("were not sent"), std::string::npos) << texts.back();
    EXPECT_NE(texts.back().find(c.mac), std::string::npos) << texts.back();
    dlg_.reset();
  }
}

// Only the firmware changed (the same model and MAC after an update): the popup's message says so
// and names both firmware versions, not the same model and MAC twice.
TEST_F(OpsTest, ColourPopupOfAnotherFirmwareSaysTheFirmwareChanged) {
  // Same model and MAC but new firmware: the message must use the firmware wording and quote both
  // versions, taken here from GetFWVersion before the change.
  app_->sz_MacAddress.Set("00112233AABB");
  ASSERT_TRUE(Init("K41R", "USERLEVEL=30;MULTICH=1;"));
  const std::string before = app_->GetFWVersion();
  Running(true);
  const std::size_t boxesBefore = boxes_.Texts().size();
  dlg_->runColorPopup = [&](CColorSettingDlg& popup) {
    ASSERT_TRUE(popup.OnInitDialog());
    popup.show();
    // The firmware is changed and the window rebuilt while the popup is shown. The rebuild, not a
    // key press, produces the box.
    RecorderIdentityStore(*app_).SetFWVersion("1200");
    dlg_->RebuildForDevice();
    ProcessEvents(3);
  };
  Press(IDC_COLOR);
  const auto texts = boxes_.Texts();
  ASSERT_EQ(texts.size(), boxesBefore + 1);
  const std::string& text = texts.back();
  EXPECT_NE(text.find("another firmware"), std::string::npos) << text;
  EXPECT_EQ(text.find("another MAC"), std::string::npos) << text;
  EXPECT_NE(text.find("firmware " + before), std::string::npos) << text;
  EXPECT_NE(text.find("firmware 1200"), std::string::npos) << text;
  for (const std::string& p : Paths()) EXPECT_NE(p, "/SetColor.cgi");
  dlg_.reset();
}

// The re-login's rebuild tells the open windows who answers: the colour popup made for another
// recorder closes at once with its message, and the open sheet is told (it decides for
// itself); the same recorder leaves the popup open.
TEST_F(OpsTest, AReLoginToAnotherRecorderClosesTheColourPopupAndTellsTheSheet) {
  // A sheet stub that always reports itself open and counts RecorderAnswered calls. The test can
  // then check the rebuild notifies an open sheet exactly once.
  struct TellingSheet : ISystemSheet {
    bool CreateSheet(QWidget*, const QRect&) override { return true; }
    bool IsSheetOpen() const override { return true; }
    void CloseSheet() override {}
    void Release() override {}
    void RecorderAnswered() override { ++told; }
    int told = 0;
  } sheet;
  // The same-recorder round keeps the popup visible and shows no box. The other-recorder round
  // hides it with one box. Both rounds tell the sheet once.
  for (bool another : {false, true}) {
    SCOPED_TRACE(another ? "another recorder" : "the same recorder");
    app_->sz_MacAddress.Set("00112233AABB");
    ASSERT_TRUE(Init("K41R", "USERLEVEL=30;MULTICH=1;"));
    Running(true);
    // The sheet is registered as open through the application's pointer and flag, the same state a
    // real opened sheet would leave.
    app_->lp_SystemDialog = &sheet;
    app_->f_SystemDialogOpen = 1;
    sheet.told = 0;
    const std::size_t boxesBefore = boxes_.Texts().size();
    bool shownAfter = false;
    dlg_->runColorPopup = [&](CColorSettingDlg& popup) {
      ASSERT_TRUE(popup.OnInitDialog());
      popup.show();
      // Only the MAC changes. In the same-recorder round the rebuild runs with unchanged identity.
      if (another) app_->sz_MacAddress.Set("00112233CCDD");
      dlg_->RebuildForDevice();
      ProcessEvents(3);
      shownAfter = popup.isVisible();
    };
    Press(IDC_COLOR);
    EXPECT_EQ(shownAfter, !another);
    EXPECT_EQ(sheet.told, 1);
    for (const std::string& p : Paths()) EXPECT_NE(p, "/SetColor.cgi");
    EXPECT_EQ(boxes_.Texts().size(), boxesBefore + (another ? 1 : 0));
    // The sheet lives on the test's stack, so the application's pointer and flag are cleared
    // before the round ends.
    app_->lp_SystemDialog = nullptr;
    app_->f_SystemDialogOpen = 0;
    dlg_.reset();
  }
}

TEST_F(OpsTest, ColourPopupEditsSlidersDefaultsAndKeys) {
  // Exercises the popup on its own: fixed size, painted panel, hidden saturation row, clamping of
  // typed values, page steps, defaults, and the Enter/Escape keys.
  ASSERT_TRUE(Init("K44R", "USERLEVEL=30;"));
  CColorSettingDlg popup;
  popup.m_nDeviceBrightness = 0;
  popup.m_nDeviceContrast = 128;
  popup.m_nDeviceHue = 0;
  ASSERT_TRUE(popup.OnInitDialog());
  EXPECT_EQ(popup.size(), QSize(304, 196));
  // The panel behind the rows is painted light grey; the title bar is the skin's.
  const QImage face = popup.grab().toImage();
  // Alpha is masked off so only the colour is compared. The point in the body must be the light
  // grey panel, and the point in the title bar must not be.
  EXPECT_EQ(face.pixel(150, 100) & 0xFFFFFF, 0xDDDDDDu);
  EXPECT_NE(face.pixel(150, 10) & 0xFFFFFF, 0xDDDDDDu);
  EXPECT_FALSE(popup.Slider(CColorSettingDlg::IDC_SLIDER_SATURATION)->isVisibleTo(&popup));
  QLineEdit* hue = popup.Edit(CColorSettingDlg::IDC_EDIT_HUE);
  struct Typed {
    const char* text;
    const char* shown;
  };
  // The cases run in order on one edit. "12a" keeps its digits, "999" clamps to 255, an empty edit
  // keeps the previous value (255 from the case before), and "7" stands. The slider always matches
  // the edit.
  for (const Typed& t :
       {Typed{"12a", "12"}, Typed{"999", "255"}, Typed{"", "255"}, Typed{"7", "7"}}) {
    hue->setText(t.text);
    popup.OnChangeEdit(2);
    EXPECT_EQ(hue->text().toStdString(), t.shown) << t.text;
    EXPECT_EQ(popup.Slider(CColorSettingDlg::IDC_SLIDER_HUE)->value(), std::stoi(t.shown))
        << t.text;
  }
  // A click on the track beside the thumb moves by the page size, once.
  QSlider* bri = popup.Slider(CColorSettingDlg::IDC_SLIDER_BRIGHTNESS);
  // The page step moves brightness by 10, once, and the edit follows the slider.
  const int before = bri->value();
  bri->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(popup.Edit(CColorSettingDlg::IDC_EDIT_BRIGHTNESS)->text().toInt(), before + 10);
  // Default shows the model's values and sends nothing.
  fake_.ClearRequests();
  // Defaults only fill the fields (175, 150, 130); the fake must see no request until the popup is
  // applied.
  popup.Command(CColorSettingDlg::IDC_DEFAULT);
  EXPECT_EQ(popup.Edit(CColorSettingDlg::IDC_EDIT_BRIGHTNESS)->text().toInt(), 175);
  EXPECT_EQ(popup.Edit(CColorSettingDlg::IDC_EDIT_CONTRAST)->text().toInt(), 150);
  EXPECT_EQ(hue->text().toInt(), 130);
  EXPECT_TRUE(fake_.Requests().empty());
  // Enter applies and keeps the popup open; Escape closes it without sending.
  popup.show();
  // The popup must be shown for key clicks to reach it. Enter applies and must leave it open.
  QTest::keyClick(&popup, Qt::Key_Return);
  ProcessEvents(3);
  EXPECT_TRUE(popup.isVisible());
  // The defaults go out with contrast as shown, while shown brightness 175 and hue 130 go out as
  // 47 and 2. The parameter order is CON, BRI, HUE.
  EXPECT_EQ(Targets(),
            std::vector<std::string>{"/SetColor.cgi?" + Cookie() + "&CON=150&BRI=47&HUE=2"});
  // Escape closes the popup, and the request count stays at the single apply.
  QTest::keyClick(&popup, Qt::Key_Escape);
  ProcessEvents(3);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(fake_.Requests().size(), 1u);
}

// ---- the panel ----------------------------------------------------------------------------------

TEST_F(OpsTest, PanelOpensToItsSizeAndShowsKeysByFlagsAndLevel) {
  struct Case {
    const char* info;
    bool alarmKey, lockKey;  // key 61 (administrators only), key 44 (access level)
  };
  // Level 30 shows both the administrator-only alarm key and the lock key; level 20 only the lock
  // key; level 10 neither.
  const Case cases[] = {
      {"USERLEVEL=30;", true, true},
      {"USERLEVEL=20;", false, true},
      {"USERLEVEL=10;", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    ASSERT_TRUE(Init("K43R", c.info, "1030"));
    // A device of type 15 is current.
    app_->C_ControlD.Reset();
    app_->C_ControlD.Add(0, 0, 15, CDF_VIDEO);
    app_->C_ControlD.MakeCurrent(CDF_VIDEO, 0);
    Press(IDC_CAMERA_TOOL);
    const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
    EXPECT_TRUE(dlg_->Layout().IsPanelOpen());
    // Each layout row holds a rectangle as left, top, right, bottom at offsets 0..3. The open
    // window's size is therefore [+2]-[+0] by [+3]-[+1].
    EXPECT_EQ(dlg_->size(), QSize(L[LV_WINDOW_OPEN + 2] - L[LV_WINDOW_OPEN],
                                  L[LV_WINDOW_OPEN + 3] - L[LV_WINDOW_OPEN + 1]));
    EXPECT_EQ(dlg_->Layout().PanelKey(PK_ALARM)->isVisibleTo(dlg_.get()), c.alarmKey);
    EXPECT_EQ(dlg_->Layout().PanelKey(PK_LOCK)->isVisibleTo(dlg_.get()), c.lockKey);
    const DeviceRect r = KeyRect(15, PK_LOCK, static_cast<int>(app_->w_LayoutMode.load()));
    EXPECT_EQ(dlg_->Layout().PanelKey(PK_LOCK)->geometry(),
              QRect(r.left, r.top, r.Width(), r.Height()));
    // Closing the panel returns the window to the closed rectangle of the same row and must hide
    // every panel key, not just the ones shown.
    Press(IDC_CAMERA_TOOL_DOWN);
    EXPECT_FALSE(dlg_->Layout().IsPanelOpen());
    EXPECT_EQ(dlg_->size(),
              QSize(L[LV_WINDOW + 2] - L[LV_WINDOW], L[LV_WINDOW + 3] - L[LV_WINDOW + 1]));
    for (int k = 0; k < kPanelKeyCount; ++k)
      EXPECT_FALSE(dlg_->Layout().PanelKey(k)->isVisibleTo(dlg_.get())) << k;
    dlg_.reset();
  }
  // A multichannel recorder has no PTZ-mode key on the panel.
  ASSERT_TRUE(Init("K41R", "USERLEVEL=30;MULTICH=1;", "1030"));
  // The panel opens on a multichannel K41R, but its PTZ-mode key must stay hidden.
  Press(IDC_CAMERA_TOOL);
  EXPECT_FALSE(dlg_->Layout().PanelKey(PK_PTZ)->isVisibleTo(dlg_.get()));
}

// A recorder of the K41R family that reports its R.E.T.R. state but no linked device still has
// itself in the control table: the UP button shows and opens the panel with its R.E.T.R. key.
TEST_F(OpsTest, RetrWithoutALinkedDeviceGivesTheRecordersPanel) {
  struct Case {
    const char* model;
    std::uint8_t type;
  };
  // Each model must end with its own type current (19, 22, 23) and R.E.T.R. state 1, purely from
  // the login's report. No linked device is given in the device information.
  for (const Case& c : {Case{"K41R", 19}, Case{"K42R", 22}, Case{"K43R", 23}}) {
    SCOPED_TRACE(c.model);
    fake_.SetRetrState(1);
    fake_.SetReportRetr(true);
    ASSERT_TRUE(Init(c.model, "LIFETIME=60;MULTICH=0;VIDEOMODE=0;USERLEVEL=30;", "1030"));
    EXPECT_EQ(app_->C_ControlD.GetCurrentType(), c.type);
    EXPECT_EQ(app_->C_ControlD.GetRetrState(), 1);
    // Only the UP button is shown while the panel is closed. Pressing it opens the panel, with the
    // administrator key visible at level 30.
    ASSERT_TRUE(dlg_->Button(IDC_CAMERA_TOOL)->isVisibleTo(dlg_.get()));
    EXPECT_FALSE(dlg_->Button(IDC_CAMERA_TOOL_DOWN)->isVisibleTo(dlg_.get()));
    Press(IDC_CAMERA_TOOL);
    EXPECT_TRUE(dlg_->Layout().IsPanelOpen());
    EXPECT_TRUE(dlg_->Layout().PanelKey(PK_ALARM)->isVisibleTo(dlg_.get()));
    dlg_.reset();
  }
}

// Every key command must send what BuildRs485Packet makes from that key's template, so a miswired
// id shows up. The hand-worked table below also catches errors the shared builder would hide.
TEST_F(OpsTest, EveryDeviceKeySendsItsTemplate) {
  // The recorder itself (type 23 on a K43R) with every key template of the control file: it
  // reports its R.E.T.R. state, so the login puts it in the control table.
  fake_.SetReportRetr(true);
  ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
  const std::uint8_t type = app_->C_ControlD.GetCurrentType();
  ASSERT_EQ(type, 23);
  const CtrlDeviceRecord* record = DeviceTypeTable[type].pCtrlRecord;
  ASSERT_NE(record, nullptr);
  // Both turbo states are run over the whole table, so a key that takes the repeat when it should
  // not, or misses it, shows up.
  for (bool turbo : {false, true}) {
    app_->f_TurboOn = turbo ? 1 : 0;
    for (int i = 0; i < kDeviceKeyCommandCount; ++i) {
      const DeviceKeyCommand& c = kDeviceKeyCommands[i];
      SCOPED_TRACE(std::to_string(c.id) + (turbo ? " turbo" : ""));
      // Counts are taken before each command, so each command's effect is checked separately.
      const std::size_t before = fake_.Rs485Bodies().size();
      const std::size_t boxes = boxes_.Texts().size();
      dlg_->Command(c.id);
      // The same as the key's own template with the repeat the table gives it.
      std::vector<std::uint8_t> expected;
      // The repeat is 5, the step set in SetUp, only when turbo is on and the table marks the key
      // as turbo; otherwise it is 1. When the builder cannot form a packet, the window must send
      // nothing and show one box.
      const Rs485Build build = BuildRs485Packet(
          record->Keys[c.key], (turbo && c.turbo) ? 5 : 1, false,
          MakeRs485Values(app_->C_ControlD, "K43R", false, app_->by_AccessMode.load()), expected);
      if (build == Rs485Build::Ok) {
        ASSERT_EQ(fake_.Rs485Bodies().size(), before + 1);
        EXPECT_EQ(fake_.Rs485Bodies().back(), std::string(expected.begin(), expected.end()));
      } else {
        EXPECT_EQ(fake_.Rs485Bodies().size(), before);
        EXPECT_EQ(boxes_.Texts().size(), boxes + 1);
      }
    }
  }

  // Bytes worked out by hand, so that a button sending another key's template shows. The
  // recorder's record (RVX 503 DVR) gives every key the template A5 %D %1 {key} %2: count 5,
  // A5, the device address 00, the access level 3C (USERLEVEL 30), the key number, the sum of
  // those four bytes; then the repeat (01, or 05 for a turbo key with turbo on) and 32.
  struct Known {
    int id;
    bool turbo;
    std::vector<std::uint8_t> body;
  };
  // Worked sums: A5+00+3C+00 = E1 for key 0; key 12 gives F3; key 22 gives 103, whose low byte 03
  // is kept. Id 8240 appears twice, so the turbo repeat 05 is checked against the plain 01.
  const Known known[] = {
      {8250, false, {0x05, 0xA5, 0x00, 0x3C, 0x00, 0xE1, 0x01, 0x32}},  // CH1, key 0
      {8271, false, {0x05, 0xA5, 0x00, 0x3C, 0x12, 0xF3, 0x01, 0x32}},  // 4CUT, key 18
      {8313, false, {0x05, 0xA5, 0x00, 0x3C, 0x22, 0x03, 0x01, 0x32}},  // PLUSE, key 34
      {8229, false, {0x05, 0xA5, 0x00, 0x3C, 0x32, 0x13, 0x01, 0x32}},  // FAST, key 50
      {8240, false, {0x05, 0xA5, 0x00, 0x3C, 0x36, 0x17, 0x01, 0x32}},  // JOYSTICK_LEFT, key 54
      {8240, true, {0x05, 0xA5, 0x00, 0x3C, 0x36, 0x17, 0x05, 0x32}},   // JOYSTICK_LEFT in turbo
      {8355, false, {0x05, 0xA5, 0x00, 0x3C, 0x42, 0x23, 0x01, 0x32}},  // SEQUENCE, key 66
  };
  for (const Known& k : known) {
    SCOPED_TRACE(std::to_string(k.id) + (k.turbo ? " turbo" : ""));
    app_->f_TurboOn = k.turbo ? 1 : 0;
    const std::size_t before = fake_.Rs485Bodies().size();
    dlg_->Command(k.id);
    ASSERT_EQ(fake_.Rs485Bodies().size(), before + 1);
    // Compared through Hex, so a mismatch prints both bodies as byte lists.
    EXPECT_EQ(Hex(fake_.Rs485Bodies().back()), Hex(std::string(k.body.begin(), k.body.end())));
  }
}

TEST_F(OpsTest, MenuKeyRuleAndMissingTemplates) {
  // A device type whose MENU template forms a packet.
  int menuType = -1;
  // The scan stops at the first type whose MENU template is present and can form a packet, so the
  // test does not depend on one particular type number.
  for (int t = 0; t < kDeviceTypeCount && menuType < 0; ++t) {
    const CtrlDeviceRecord* r = DeviceTypeTable[t].pCtrlRecord;
    if (r && !r->Keys[PK_JOYSTICK_MENU].Empty() && IsTemplateSendable(r->Keys[PK_JOYSTICK_MENU]))
      menuType = t;
  }
  ASSERT_GE(menuType, 0);
  struct Case {
    const char* model;
    const char* info;
    bool sends;
  };
  // K42R at level 20 must send nothing, while K42R at 30 and K40R at 20 send. The rule depends on
  // both model and level.
  const Case cases[] = {
      {"K42R", "USERLEVEL=20;", false},
      {"K42R", "USERLEVEL=30;", true},
      {"K40R", "USERLEVEL=20;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.info);
    ASSERT_TRUE(Init(c.model, c.info, "1030"));
    RecorderWithPtz(static_cast<std::uint8_t>(menuType), 0);
    // Turbo is on for every case, so a MENU packet carrying the turbo repeat would differ from the
    // plain one built below.
    app_->f_TurboOn = 1;
    const std::size_t before = fake_.Rs485Bodies().size();
    ASSERT_EQ(app_->C_ControlD.GetCurrentType(), menuType);
    // 8242 is the command whose body is compared with the MENU template.
    Press(8242);
    const auto bodies = fake_.Rs485Bodies();
    EXPECT_EQ(bodies.size() > before, c.sends);
    // MENU never takes the turbo repeat.
    if (bodies.size() > before) {
      std::vector<std::uint8_t> plain;
      ASSERT_EQ(
          BuildRs485Packet(
              DeviceTypeTable[menuType].pCtrlRecord->Keys[PK_JOYSTICK_MENU], 1, false,
              MakeRs485Values(app_->C_ControlD, c.model, false, app_->by_AccessMode.load()), plain),
          Rs485Build::Ok);
      EXPECT_EQ(bodies.back(), std::string(plain.begin(), plain.end()));
    }
    dlg_.reset();
  }
  // The K42R refusal at level 20 is silent: no box for any of the three cases.
  EXPECT_TRUE(boxes_.Texts().empty());
  // A type without a control-file record: 4093 for a key and for power.
  ASSERT_TRUE(Init("K40R", "USERLEVEL=30;", "1030"));
  // Unlinking all control-file devices leaves the current type without a record. The connected
  // flag is set, so power gets past its own connection check and reaches the missing record.
  LinkCtrlFileDevices(nullptr, 0);
  app_->f_Connected = 1;
  Press(8250);
  Press(IDC_POWER);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>(2, LoadStr(IDS_NO_COMMAND_PROTOCOL)));
}

TEST_F(OpsTest, PowerNeedsAConnection) {
  // Power is refused with a box, and no request, while not connected. Once connected it sends
  // exactly one RS-485 body.
  ASSERT_TRUE(Init("K40R", "USERLEVEL=30;", "1030"));
  app_->f_Connected = 0;
  Press(IDC_POWER);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_CANNOT_CONNECT_TO_DEVICE)});
  EXPECT_TRUE(fake_.Requests().empty());
  app_->f_Connected = 1;
  Press(IDC_POWER);
  EXPECT_EQ(fake_.Rs485Bodies().size(), 1u);
}

TEST_F(OpsTest, PlaybackSearchKeyRunsTheRegisteredDialog) {
  // Stub tool registry whose playback search returns a chosen result and counts runs.
  struct Tools : IModalToolDialogs {
    int result = 0;
    int runs = 0;
    int RunPlaybackSearch(QWidget*) override {
      ++runs;
      return result;
    }
  } tools;
  ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
  // The first press has nothing registered and must give the creation-failure box without running
  // anything.
  Press(IDC_MODAL_TOOL);  // nothing registered
  SetModalToolDialogs(&tools);
  Press(IDC_MODAL_TOOL);
  // Result 0 passes silently, while -1 gives the same creation-failure box, hence two runs and two
  // boxes.
  tools.result = -1;
  Press(IDC_MODAL_TOOL);
  SetModalToolDialogs(nullptr);
  EXPECT_EQ(tools.runs, 2);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>(2, "Dialog box could not be created!"));
}

TEST_F(OpsTest, RetrKeySendsTheOppositeAndTheFaceFollowsTheReport) {
  // The key sends the opposite of the reported state, and pressing does not change that state. So
  // IDC_RETR and IDM_RETR both send SET=0 while the state is still 1. Only the report moves the
  // key's face and tooltip.
  ASSERT_TRUE(Init("K41R", "USERLEVEL=30;LINKDEVICE=14;RETR=1;", "1030"));
  ASSERT_EQ(app_->C_ControlD.GetRetrState(), 1);
  Press(IDC_RETR);
  Press(IDM_RETR);
  // The state is set to 0 by hand, so the third press sends SET=1.
  app_->C_ControlD.SetRetrState(0);
  Press(IDC_RETR);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/SetRetr.cgi?" + Cookie() + "&SET=0",
                                                 "/SetRetr.cgi?" + Cookie() + "&SET=0",
                                                 "/SetRetr.cgi?" + Cookie() + "&SET=1"}));
  // The report, as the stream's header parser makes it from a worker thread.
  std::thread([this] { app_->C_ControlD.SetRetrState(1); }).join();
  // SetRetrState is called from a worker thread and joined. The face and tooltip change only once
  // the queued update runs on the UI thread, hence the event processing.
  ProcessEvents(3);
  CVtxButton* key = dlg_->Button(IDC_RETR);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->m_wImageIndex, 1);
  EXPECT_EQ(key->toolTip().toStdString(), "R.E.T.R.(Enable)");
  // Going back to 0 must flip the face and tooltip the other way.
  std::thread([this] { app_->C_ControlD.SetRetrState(0); }).join();
  ProcessEvents(3);
  EXPECT_EQ(key->m_wImageIndex, 0);
  EXPECT_EQ(key->toolTip().toStdString(), "R.E.T.R.(Disable)");
  // A refused SetRetr request gives exactly one refused box.
  fake_.FailCommand("/SetRetr.cgi", true);
  Press(IDC_RETR);
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{failtest::Refused(LoadStr(IDS_SEND_COMMAND_FAILED))});
}

// ---- pan-tilt-zoom ------------------------------------------------------------------------------

TEST_F(OpsTest, ChannelKeysReadTheSlaveListFirstOnAMultichannelRecorder) {
  // On a multichannel recorder a channel key first reads the slave list (PTZReset) and only then
  // switches the channel. The slave list rebuilds the control table behind the recorder's own
  // entry.
  ASSERT_TRUE(Init("K41R", "USERLEVEL=30;MULTICH=1;", "1030"));
  fake_.SetPtzSlaveReply("SLAVENUM=2;SID=3;STYPE=1;SPROTOCOL=1;SID=4;STYPE=8;SPROTOCOL=0;");
  Press(IDC_CHANNEL_FIRST + 2);
  const auto paths = Paths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/PTZReset.cgi");
  EXPECT_EQ(paths[1], "/SetChannel.cgi");
  // Three entries: the recorder, then one per slave. The slave with STYPE 1 and SPROTOCOL 1
  // becomes type 18, and the one with STYPE 8 becomes type 8.
  ASSERT_EQ(app_->C_ControlD.GetEntryCount(), 3);
  EXPECT_EQ(app_->C_ControlD.GetEntry(0).byId, 0);
  EXPECT_EQ(app_->C_ControlD.GetEntry(1).byId, 3);
  EXPECT_EQ(app_->C_ControlD.GetEntry(1).byType, 18);
  EXPECT_EQ(app_->C_ControlD.GetEntry(2).byType, 8);
  // A failed slave list stops the switch.
  fake_.ClearRequests();
  // A refused slave-list read stops the switch: only PTZReset is requested, and one refused box
  // follows.
  fake_.FailCommand("/PTZReset.cgi", true);
  Press(IDC_CHANNEL_FIRST + 1);
  EXPECT_EQ(Paths(), std::vector<std::string>{"/PTZReset.cgi"});
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{failtest::Refused(LoadStr(IDS_SEND_COMMAND_FAILED))});
}

TEST_F(OpsTest, PtzSelectionPackets) {
  struct Case {
    const char* name;
    int result;
    int number;
    const char* packet;  // "none" when nothing goes out
    unsigned message;
    bool ptzCurrent;
  };
  // Numbers 1..16 that have a device send a packet and make the PTZ entry current. Numbers 0 and
  // 17 are out of range, and 3 has no device, so all three give the invalid-number box. Cancel
  // (result 2) sends nothing and shows no box.
  const Case cases[] = {
      {"1", 1, 1, "02 05 06 01 32", 0, true},
      {"9", 1, 9, "02 05 0E 01 32", 0, true},
      {"10", 1, 10, "02 06 05 01 32", 0, true},
      {"16", 1, 16, "02 06 0B 01 32", 0, true},
      {"0", 1, 0, "none", IDS_PTZ_NUMBER_INVALID, false},
      {"17", 1, 17, "none", IDS_PTZ_NUMBER_INVALID, false},
      {"a number without a device", 1, 3, "none", IDS_PTZ_NUMBER_INVALID, false},
      {"cancel", 2, 1, "none", 0, false},
  };
  // Sixteen PTZ heads on the bus, none for number 3.
  std::string slaves = "SLAVENUM=16;";
  // Sixteen slaves with STYPE 1, except SID 3, which gets STYPE 0. This makes "a number without a
  // device" use number 3.
  for (int i = 1; i <= 16; ++i)
    slaves += "SID=" + std::to_string(i) + ";STYPE=" + (i == 3 ? "0" : "1") + ";";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
    // A new window and control table per case, so one case's selection cannot leave a PTZ entry
    // current for the next.
    RecorderWithPtz(23, 16);
    fake_.SetPtzSlaveReply(slaves);
    const std::size_t boxes = boxes_.Texts().size();
    const std::size_t sent = fake_.Rs485Bodies().size();
    dlg_->runSelectPtz = [&c](int& number) {
      number = c.number;
      return c.result;
    };
    Press(IDC_PTZ_MODE);
    // The last body is compared only when a new body arrived. A body from an earlier step
    // therefore cannot pass as this case's packet.
    EXPECT_EQ(fake_.Rs485Bodies().size() > sent ? LastRs485() : std::string("none"), c.packet);
    EXPECT_EQ(app_->C_ControlD.IsCurrentVideo() == 0, c.ptzCurrent);
    if (c.message) {
      ASSERT_EQ(boxes_.Texts().size(), boxes + 1);
      EXPECT_EQ(boxes_.Texts().back(), LoadStr(c.message));
    }
    if (c.ptzCurrent) {
      EXPECT_EQ(dlg_->Button(IDC_PTZ_MODE)->m_wImageIndex, 1);
      // The relayout after the selection sets the tooltips again by the current device.
      EXPECT_EQ(dlg_->Button(IDC_PTZ_MODE)->toolTip().toStdString(), "PTZ_CONTROL_ON");
      EXPECT_EQ(app_->by_HotPointMode.load(), 2);  // a PTZ head (type 11)
    }
    // Two slave-list reads appear in a cancel case, and cancel requests no other path.
    if (c.result == 2) {
      // CANCEL on a K41R-family recorder asks for the slave list once more.
      EXPECT_EQ(Paths(), (std::vector<std::string>{"/PTZReset.cgi", "/PTZReset.cgi"}));
    }
    dlg_.reset();
  }
}

TEST_F(OpsTest, EscReturnsToTheRecorderAndAFailedSelectionRestores) {
  // Two slaves (ids 4 and 5). Selecting number 1 makes the PTZ entry with id 4 current and puts
  // the key in PTZ mode.
  ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
  fake_.SetPtzSlaveReply("SLAVENUM=2;SID=4;STYPE=1;SID=5;STYPE=8;");
  RecorderWithPtz(23, 2);
  int result = 1, number = 1;
  dlg_->runSelectPtz = [&](int& n) {
    n = number;
    return result;
  };
  Press(IDC_PTZ_MODE);
  ASSERT_FALSE(app_->C_ControlD.IsCurrentVideo());
  EXPECT_EQ(app_->C_ControlD.GetCurrentId(), 4);
  // The tooltip in PTZ mode is kept so it can be compared after the failed switch.
  const std::string tooltip = dlg_->Button(IDC_PTZ_MODE)->toolTip().toStdString();
  // Another device fails: the first stays current, with its key face, tooltip and hot point.
  fake_.FailCommand("/RS485Cmd.cgi", true);
  // Number 2 with RS485Cmd refused: current id, face, tooltip, hot-point mode and frame count must
  // all stay as the first selection left them, with one refused box.
  number = 2;
  Press(IDC_PTZ_MODE);
  EXPECT_EQ(app_->C_ControlD.GetCurrentId(), 4);
  EXPECT_EQ(dlg_->Button(IDC_PTZ_MODE)->m_wImageIndex, 1);
  EXPECT_EQ(dlg_->Button(IDC_PTZ_MODE)->toolTip().toStdString(), tooltip);
  EXPECT_EQ(app_->by_HotPointMode.load(), 2);
  EXPECT_EQ(app_->w_HotPointFrames.load(), 2);
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{failtest::Refused(LoadStr(IDS_SEND_COMMAND_FAILED))});
  fake_.FailCommand("/RS485Cmd.cgi", false);
  // ESC: back to the recorder whatever was current.
  result = 20;
  // 20 is what the selection dialog returns for its ESC button (see
  // SelectDialogByTheCurrentDevice). It sends the return packet and makes the recorder's video
  // entry at ordinal 0 current, with face 0 and hot-point mode 1.
  Press(IDC_PTZ_MODE);
  EXPECT_EQ(LastRs485(), "01 10 01 32");
  EXPECT_TRUE(app_->C_ControlD.IsCurrentVideo());
  EXPECT_EQ(app_->C_ControlD.GetCurrentOrdinal(), 0);
  EXPECT_EQ(dlg_->Button(IDC_PTZ_MODE)->m_wImageIndex, 0);
  EXPECT_EQ(app_->by_HotPointMode.load(), 1);
}

TEST_F(OpsTest, GuestOnAnOlderRecorderCannotEnterPtzMode) {
  // Level 0 on this older model stops before the selection dialog is run or any request is made.
  ASSERT_TRUE(Init("K43R", "USERLEVEL=0;", "1030"));
  int runs = 0;
  // The comma expression counts the run and returns 2, so a run that did happen would act as
  // cancel.
  dlg_->runSelectPtz = [&](int&) { return ++runs, 2; };
  Press(IDC_PTZ_MODE);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(OpsTest, TurboKeyPicturesTooltipsAndRepeat) {
  // For each layout mode, turbo toggles on and off, with tooltips to match. The left joystick key
  // (8240) shows the turbo bitmap of the mode's size class; modes 3 and 5 share P_QVGA.
  ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
  struct Case {
    unsigned layout;
    const char* family;
  };
  for (const Case& c : {Case{0, "N_VGA"}, Case{4, "N_QVGA"}, Case{2, "P_VGA"}, Case{3, "P_QVGA"},
                        Case{5, "P_QVGA"}}) {
    SCOPED_TRACE(c.layout);
    app_->w_LayoutMode = c.layout;
    // Turbo is forced off before each case, so the first press always turns it on.
    app_->f_TurboOn = 0;
    Press(IDC_TURBO);
    EXPECT_EQ(app_->f_TurboOn.load(), 1);
    EXPECT_EQ(dlg_->GetDlgItem(IDC_TURBO)->toolTip().toStdString(), "TURBO_ON");
    // The turbo face of the left key is the file of the size class.
    CVtxButton* left = dlg_->Button(8240);
    ASSERT_NE(left, nullptr);
    // The bitmap is loaded from the path the key should use. A null image fails early instead of
    // comparing against nothing.
    ui::Bitmap expected(std::string("BMP\\") + c.family + "_LEFT_TURBO.bmp");
    ASSERT_FALSE(expected.IsNull());
    ASSERT_NE(left->CurrentFace(), nullptr);
    // The expected image is converted to the face's pixel format, so only pixel content is
    // compared.
    EXPECT_EQ(*left->CurrentFace(),
              expected.Image().convertToFormat(left->CurrentFace()->format()));
    Press(IDC_TURBO);
    EXPECT_EQ(app_->f_TurboOn.load(), 0);
    EXPECT_EQ(dlg_->GetDlgItem(IDC_TURBO)->toolTip().toStdString(), "TURBO_OFF");
  }
}

TEST_F(OpsTest, ActionPresetAndHotPointSwitches) {
  // The preset key toggles the preset flag 0↔1. The hot-point key and menu item toggle mode 1↔2
  // but leave 0 unchanged. None of this may make a request.
  ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
  app_->f_PresetMode = 0;
  dlg_->Commands().OnActionPresetKey();
  EXPECT_EQ(app_->f_PresetMode.load(), 1);
  dlg_->Commands().OnActionPresetKey();
  EXPECT_EQ(app_->f_PresetMode.load(), 0);
  // Both ids are run through the same three steps, so the menu item and the button share one
  // behaviour.
  for (int id : {IDC_HOT_POINT, IDM_HOT_POINT}) {
    app_->by_HotPointMode = 1;
    Press(id);
    EXPECT_EQ(app_->by_HotPointMode.load(), 2);
    Press(id);
    EXPECT_EQ(app_->by_HotPointMode.load(), 1);
    app_->by_HotPointMode = 0;
    Press(id);
    EXPECT_EQ(app_->by_HotPointMode.load(), 0);
  }
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(OpsTest, UnreachableHandlersByTheirIds) {
  // Handlers reachable only by id or message: the 8203 button, the unused message that records its
  // bytes, and leaving PTZ mode. None of the three may send a request to the fake.
  ASSERT_TRUE(Init("K40R", "USERLEVEL=30;", "1030"));
  Press(IDC_BUTTON_8203);
  RecorderWithPtz(8, 1);
  // The recorded bytes are read back from the commands object rather than from the fake.
  dlg_->SendMessage(msg::WM_UNUSED409);
  EXPECT_EQ(dlg_->Commands().Unused409Bytes(),
            (std::vector<std::uint8_t>{0xFF, 0xC0, 0, 60, 0x63, 0x7F, 1, 0x32}));
  // Leave PTZ mode from a PTZ device.
  app_->C_ControlD.MakeCurrent(CDF_PTZ, 0);
  // With a PTZ entry current and hot-point mode 2, leaving PTZ mode must return to the video entry
  // and mode 1.
  app_->by_HotPointMode = 2;
  dlg_->SendMessage(msg::WM_LEAVEPTZMODE);
  EXPECT_TRUE(app_->C_ControlD.IsCurrentVideo());
  EXPECT_EQ(app_->by_HotPointMode.load(), 1);
  EXPECT_TRUE(fake_.Requests().empty());
}

// ---- hot point ----------------------------------------------------------------------------------

TEST_F(OpsTest, HotPointClickSendsThePacketAndArmsTheMarker) {
  struct Case {
    const char* name;
    const char* model;
    std::uint8_t type;
    const char* packet;
    const char* query;
  };
  // Each type gives its own packet and query, with the cookie last in the target. The "other type"
  // row still expects a three-byte body.
  const Case cases[] = {
      {"type 8", "K40R", 8, "05 D0 03 52 12 00 01 32", "Control=K41R&CH=0&MASTER=1"},
      {"type 18", "K40R", 18, "07 D0 03 3C 52 12 00 73 01 32",
       "Control=K41R&CH=0&PELOCO=1&PROTOCOL=PELCO&MASTER=1"},
      {"type 25", "K47R", 25, "07 D0 03 3C 52 12 00 73 01 32", "Control=K41R&CH=0&MASTER=1"},
      {"other type", "K44R", 0, "00 00 00", "Control=K41R&CH=0&MASTER=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Init(c.model, "USERLEVEL=30;", "1030"));
    app_->C_ControlD.Reset();
    // The video entry is added with 3 as its second value, so it differs from RecorderWithPtz's 0.
    app_->C_ControlD.Add(0, 3, c.type, CDF_VIDEO);
    app_->C_ControlD.MakeCurrent(CDF_VIDEO, 0);
    Running(true);
    app_->by_HotPointMode = 2;
    dlg_->show();
    const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
    // The video area is cut into 16 columns and 12 rows, using integer division, so a few pixels
    // at the right and bottom can fall outside the grid.
    const int cw = (L[LV_VIDEO + 2] - L[LV_VIDEO]) / 16,
              ch = (L[LV_VIDEO + 3] - L[LV_VIDEO + 1]) / 12;
    // A press in cell (2, 1), with no move before it.
    const QPoint at(L[LV_VIDEO] + 2 * cw + 3, L[LV_VIDEO + 1] + ch + 3);
    // A press and release with no move before it. The click position comes only from the press
    // point, 3 pixels into cell (2, 1).
    QTest::mousePress(dlg_.get(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(dlg_.get(), Qt::LeftButton, {}, at);
    ProcessEvents(3);
    EXPECT_EQ(LastRs485(), c.packet);
    ASSERT_FALSE(Targets().empty());
    EXPECT_EQ(Targets().back(), "/RS485Cmd.cgi?" + std::string(c.query) + "&" + Cookie());
    // The marker is armed for 4 pictures. Its rectangle starts at the click point relative to the
    // video area, i.e. 2*cw+3 and ch+3.
    EXPECT_EQ(app_->w_HotPointFrames.load(), 4);
    EXPECT_EQ(app_->w_HotPointRect[0].load(), 2 * cw + 3);
    EXPECT_EQ(app_->w_HotPointRect[1].load(), ch + 3);
    dlg_.reset();
  }
  EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(OpsTest, HotPointBordersOffModeAndFailure) {
  // A click on the video area's left edge and a click with hot-point mode 1 must send nothing. A
  // click that RS485Cmd refuses gives one refused box and leaves the marker unarmed (0 frames).
  ASSERT_TRUE(Init("K40R", "USERLEVEL=30;", "1030"));
  app_->C_ControlD.Reset();
  app_->C_ControlD.Add(0, 3, 8, CDF_VIDEO);
  app_->C_ControlD.MakeCurrent(CDF_VIDEO, 0);
  Running(true);
  dlg_->show();
  const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
  auto click = [this](QPoint p) {
    QTest::mouseClick(dlg_.get(), Qt::LeftButton, {}, p);
    ProcessEvents(3);
  };
  app_->by_HotPointMode = 2;
  // x equals the area's left edge exactly, so it counts as on the border.
  click(QPoint(L[LV_VIDEO], L[LV_VIDEO + 1] + 50));  // on the border
  app_->by_HotPointMode = 1;
  click(QPoint(L[LV_VIDEO] + 50, L[LV_VIDEO + 1] + 50));  // hot point off
  EXPECT_TRUE(fake_.Requests().empty());
  app_->by_HotPointMode = 2;
  fake_.FailCommand("/RS485Cmd.cgi", true);
  click(QPoint(L[LV_VIDEO] + 50, L[LV_VIDEO + 1] + 50));
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{failtest::Refused(LoadStr(IDS_SEND_COMMAND_FAILED))});
  EXPECT_EQ(app_->w_HotPointFrames.load(), 0);
}

TEST_F(OpsTest, HotPointInFullScreenUsesTheClientArea) {
  ASSERT_TRUE(Init("K40R", "USERLEVEL=30;", "1030"));
  app_->C_ControlD.Reset();
  app_->C_ControlD.Add(0, 3, 8, CDF_VIDEO);
  app_->C_ControlD.MakeCurrent(CDF_VIDEO, 0);
  Running(true);
  // In full screen the grid is taken from the 1280x1000 client area, not from the layout's video
  // rectangle. The click arrives as a message with the coordinates stored beforehand.
  dlg_->Layout().OnFitScreen();
  dlg_->setGeometry(0, 0, 1280, 1000);
  app_->by_HotPointMode = 2;
  app_->w_HotPointX = 640;
  app_->w_HotPointY = 500;
  dlg_->SendMessage(msg::WM_HOTPOINTCLICK);
  // 1280 / 16 = 80 wide, 1000 / 12 = 83 high: column 7, row 6.
  EXPECT_EQ(LastRs485(), "05 D0 03 52 67 00 01 32");
  // An x within 8 pixels of the edge is dropped, so the body count stays at the one from the first
  // click.
  app_->w_HotPointX = 5;  // within 8 pixels of the edge
  dlg_->SendMessage(msg::WM_HOTPOINTCLICK);
  EXPECT_EQ(fake_.Rs485Bodies().size(), 1u);
}

// ---- image-sensor toolbar
// -------------------------------------------------------------------------

TEST_F(OpsTest, SensorToolbarSendsAndFollowsTheReports) {
  // Buttons 0..5 only follow reported states. A command sends its request, and the faces change
  // when the matching state message arrives.
  ASSERT_TRUE(Init("K47R", "USERLEVEL=30;", "1030"));
  CCmosToolBarDlg* bar = dlg_->Layout().CmosToolBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->ToolButton(0), nullptr);
  // Button 0 starts lowered (image 1) before any report.
  EXPECT_EQ(bar->ToolButton(0)->m_wImageIndex, 1);  // full frame at start
  // Left-top while the device reports full frame: MODE=1, full frame stays lowered.
  bar->Command(8601);
  // After command 8601 the faces are still those of the last report; only the report 0x01 moves
  // the lowered button from 0 to 1.
  EXPECT_EQ(bar->ToolButton(0)->m_wImageIndex, 1);
  EXPECT_EQ(bar->ToolButton(1)->m_wImageIndex, 0);
  bar->SendMessage(msg::WM_SENSORSTATE, 0x01);
  EXPECT_EQ(bar->ToolButton(0)->m_wImageIndex, 0);
  EXPECT_EQ(bar->ToolButton(1)->m_wImageIndex, 1);
  // 0x86: no mode button lowered, horizontal rotate on.
  bar->SendMessage(msg::WM_SENSORSTATE, 0x86);
  // Repeating the same state must not redraw: FaceUpdates only grows when a face actually changes.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bar->ToolButton(i)->m_wImageIndex, 0) << i;
  const int updates = bar->FaceUpdates();
  bar->SendMessage(msg::WM_SENSORSTATE, 0x86);
  EXPECT_EQ(bar->FaceUpdates(), updates);  // nothing changed, nothing shown again
  // Each rotate command puts its own axis first: HR then VR for horizontal, VR then HR for
  // vertical.
  bar->Command(CCmosToolBarDlg::IDC_HORIZONTAL_ROTATE);
  bar->SendMessage(msg::WM_SENSORSTATE, 0x40);
  bar->Command(CCmosToolBarDlg::IDC_VERTICAL_ROTATE);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/OV9653Zoom.cgi?" + Cookie() + "&MODE=1",
                                                 "/OV9653Rotate.cgi?" + Cookie() + "&HR=0&VR=0",
                                                 "/OV9653Rotate.cgi?" + Cookie() + "&VR=0&HR=0"}));
  // Enter and Escape do not close it.
  bar->show();
  // Enter and Escape reach the shown toolbar, and it must still be visible afterwards.
  QTest::keyClick(bar, Qt::Key_Return);
  QTest::keyClick(bar, Qt::Key_Escape);
  ProcessEvents(3);
  EXPECT_TRUE(bar->isVisible());
  // A refused zoom request from command 8600 gives one refused box.
  fake_.FailCommand("/OV9653Zoom.cgi", true);
  bar->Command(8600);
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{failtest::Refused(LoadStr(IDS_SEND_COMMAND_FAILED))});
}

}  // namespace

namespace {

// ---- reading the configuration ---------------------------------------------------------------

class ConfigReadTest : public RecordFixture {};

// Counts the sheets the opening fetch would make, and makes none.
struct CountingSheetFactory : ISystemSheetFactory {
  // Counts factory calls and returns no sheet. A test can then tell whether the fetch got far
  // enough to try making one.
  int made = 0;
  ISystemSheet* NewSystemSheet() override {
    ++made;
    return nullptr;
  }
};

// Which sections the configuration load asks for depends on model and firmware. Some builds read
// ALL in one request; older ones read eleven named sections. The server list has PERI and SNTP
// where the recorder list has DVRLIVE and DVRREC.
TEST_F(ConfigReadTest, SectionSequencePerFamilyAndFirmware) {
  struct Case {
    const char* model;
    const char* firmware;
    std::vector<std::string> options;
    bool newPppoe;
  };
  const std::vector<std::string> server = {"IP",    "ONLINE", "ALARM", "SECURE", "SMTP", "FTP",
                                           "RS485", "PERI",   "SNTP",  "PPPOE",  "DNS"};
  const std::vector<std::string> recorder = {"IP",    "ONLINE",  "ALARM",  "SECURE", "SMTP", "FTP",
                                             "RS485", "DVRLIVE", "DVRREC", "PPPOE",  "DNS"};
  const Case cases[] = {
      {"K40R", "0003", {"ALL"}, false},  {"K40R", "0002", server, false},
      {"K47R", "0002", server, false},   {"K44R", "1010", {"ALL"}, false},
      {"K41R", "1024", {"ALL"}, false},  {"K41R", "1023", recorder, false},
      {"K43R", "1023", recorder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.firmware);
    // Device is called without Init, so no window is built; LoadDeviceConfig runs on its own.
    Device(c.model, c.firmware, "USERLEVEL=30;");
    fake_.ClearRequests();
    // ONLINE is filled with 0x5A while the fake serves all zeros. A first byte of 0 afterwards
    // shows the section was overwritten in both the ALL and the one-by-one reads.
    std::memset(app_->SysCfg_ONLINE, 0x5A, sizeof app_->SysCfg_ONLINE);
    fake_.SetSection("ONLINE", std::string(fake::FakeRecorder::SectionSize("ONLINE"), '\0'));
    ASSERT_EQ(LoadDeviceConfig(), 1);
    std::vector<std::string> seen;
    // Each request's Option parameter is collected in order, so a wrong order fails as well as a
    // wrong set.
    for (const auto& r : fake_.Requests()) seen.push_back(r.query.at("Option"));
    EXPECT_EQ(seen, c.options);
    // No online user left over from before.
    EXPECT_EQ(app_->SysCfg_ONLINE[0], 0);
  }
}

TEST_F(ConfigReadTest, PppoeBlockByFirmware) {
  struct Case {
    const char* model;
    const char* firmware;
    bool newBlock;
  };
  const Case cases[] = {{"K40R", "0002", false}, {"K41R", "1023", false}};
  for (const Case& c : cases) {
    Device(c.model, c.firmware, "USERLEVEL=30;");
    // Both blocks are zeroed and the fake serves 0x33. Whichever block holds 0x33 afterwards is
    // the one the load wrote; in both cases that is the old block.
    std::memset(app_->SysCfg_PPPOE, 0, sizeof app_->SysCfg_PPPOE);
    std::memset(app_->SysCfg_PPPOE_New, 0, sizeof app_->SysCfg_PPPOE_New);
    fake_.SetSection("PPPOE", std::string(fake::FakeRecorder::SectionSize("PPPOE"), '\x33'));
    ASSERT_EQ(LoadDeviceConfig(), 1);
    EXPECT_EQ(app_->SysCfg_PPPOE[0], c.newBlock ? 0 : 0x33) << c.model;
    EXPECT_EQ(app_->SysCfg_PPPOE_New[0], c.newBlock ? 0x33 : 0) << c.model;
  }
}

// The sheet's opening fetch answered 202, the busy reply (to the read itself, or to the check of
// its session after a 401), whether it reads ALL sections at once or one by one: the box says
// the recorder is busy, no sheet is made and nothing is cut (no login follows).
TEST_F(ConfigReadTest, BusyFetchSaysTheRecorderIsBusyAndMakesNoSheet) {
  // A busy (202) answer must show one box, make no sheet, and leave the session and the recorder's
  // confirmed state untouched. This holds whether the busy answer comes to the read itself or to
  // the session check after a 401.
  CountingSheetFactory factory;
  struct Case {
    const char* firmware;  // 1100: one ALL read; 1023: the sections one by one
    bool refusedFirst;     // a 401 whose check of the session is answered 202
  } cases[] = {{"1100", false}, {"1023", false}, {"1100", true}, {"1023", true}};
  ISystemSheetFactory* previous = GetSystemSheetFactory();
  SetSystemSheetFactory(&factory);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.firmware) + (c.refusedFirst ? ", 401 then a busy check" : ""));
    Device("K41R", c.firmware, "USERLEVEL=30;");
    app_->f_VideoRunning = 1;
    const std::string session = app_->GetSessionId();
    // The refused case makes GetSysCfg answer 401 and the device-information check answer busy
    // first. The other case makes GetSysCfg itself answer busy first.
    if (c.refusedFirst) {
      fake_.RefuseCommand("/GetSysCfg.cgi", true);
      fake_.BusyFirst("/Getdeviceinfo.cgi", 1);
    } else {
      fake_.BusyFirst("/GetSysCfg.cgi", 1);
    }
    fake_.ClearRequests();
    const std::size_t boxesBefore = boxes_.Texts().size();
    OnSystemConfig(nullptr, QRect());
    // The 401 refusal is lifted straight after the call, so the next case starts from a normal
    // GetSysCfg.
    fake_.RefuseCommand("/GetSysCfg.cgi", false);
    EXPECT_EQ(factory.made, 0);
    EXPECT_EQ(app_->f_SystemDialogOpen.load(), 0);
    ASSERT_EQ(boxes_.Texts().size(), boxesBefore + 1);
    EXPECT_EQ(boxes_.Texts().back(),
              c.refusedFirst
                  ? "The recorder refused to read its settings (status 401) and, asked whether "
                    "the session stands, answered that it is busy (status 202): its settings were "
                    "not read and the sheet was not opened. Try again later."
                  : "The recorder is busy (status 202): its settings were not read and the sheet "
                    "was not opened. Try again later.");
    // The expected requests are the first read plus, after a 401, the one check, and nothing else:
    // no further section and no login.
    std::vector<std::string> expected = {"/GetSysCfg.cgi"};
    if (c.refusedFirst) expected.push_back("/Getdeviceinfo.cgi");
    std::vector<std::string> paths;
    for (const auto& r : fake_.Requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, expected) << "the first read failed, nothing after it, no login";
    // Neither the session identifier nor the recorder's confirmed state may change on a busy
    // answer.
    EXPECT_EQ(app_->GetSessionId(), session);
    EXPECT_EQ(WhoAnswers(app_->Recorder()), RecorderAnswer::Confirmed) << "nothing is cut";
  }
  SetSystemSheetFactory(previous);
}

TEST_F(ConfigReadTest, FirstFailureStopsWith4029AndNoSheet) {
  CountingSheetFactory factory;
  ISystemSheetFactory* previous = GetSystemSheetFactory();
  SetSystemSheetFactory(&factory);
  Device("K41R", "1023", "USERLEVEL=30;");
  app_->f_VideoRunning = 1;
  // A raw 500 reply with an empty body to the first section read must stop the whole load. The
  // generic read-error box is shown and no sheet is made.
  fake_.SetRawReply("/GetSysCfg.cgi",
                    {"HTTP/1.1 500 Error\r\nContent-Length: 0\r\n\r\n", {}, true, 0});
  OnSystemConfig(nullptr, QRect());
  SetSystemSheetFactory(previous);
  EXPECT_EQ(factory.made, 0);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_GET_CONFIG_ERROR)});
  // One request in total: the first failed read is not followed by the remaining sections.
  EXPECT_EQ(fake_.RequestCount(), 1u);  // the first read failed, nothing after it
  EXPECT_EQ(app_->f_SystemDialogOpen.load(), 0);
}

}  // namespace

namespace {

// The marker of a hot-point click on the next four pictures, and the main window's hooks that
// the re-login thread calls from its worker.
class HotPointMarkerTest : public OpsTest {
 protected:
  // Fills a w*h picture whose first byte of every pixel is 200 and the rest 0. It points the
  // application at it, calls ShowImage from a worker thread, and then processes events so the
  // queued repaint reaches the view. For 352x240 that is 253440 bytes.
  void ShowBluePicture(int w, int h) {
    frame_.assign(std::size_t(w) * h * 3, 0);
    for (std::size_t i = 0; i < frame_.size(); i += 3) frame_[i] = 200;  // blue (first byte)
    // The pointer is taken after assign on every call, because assign may move the buffer. frame_
    // is a member so it stays alive while the application points into it.
    app_->lp_CurrentFrame = frame_.data();
    app_->w_FrameWidth = static_cast<std::uint16_t>(w);
    app_->w_FrameHeight = static_cast<std::uint16_t>(h);
    app_->f_VideoRunning = 1;
    std::thread([this] { dlg_->ShowImage(); }).join();
    ProcessEvents(3);
  }
  std::vector<std::uint8_t> frame_;
};

TEST_F(HotPointMarkerTest, MarkerOnTheNextFourPictures) {
  // The click arms the marker for 4 pictures. At (100, 60) of the surface, pictures 1–4 must show
  // a strongly red, barely blue pixel, and picture 5 the plain picture again.
  ASSERT_TRUE(Init("K40R", "USERLEVEL=30;", "1030"));
  RecorderWithPtz(8, 0);
  // One picture is shown before the click so the layout settles on the picture size and the click
  // lands where the surface is later read.
  ShowBluePicture(352, 240);  // the layout settles on the picture size
  app_->by_HotPointMode = 2;
  dlg_->show();
  const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
  const QPoint at(L[LV_VIDEO] + 100, L[LV_VIDEO + 1] + 60);
  QTest::mouseClick(dlg_.get(), Qt::LeftButton, {}, at);
  ProcessEvents(3);
  ASSERT_EQ(app_->w_HotPointFrames.load(), 4);
  for (int picture = 1; picture <= 5; ++picture) {
    ShowBluePicture(352, 240);
    const QRgb c = dlg_->View().Surface().pixel(100, 60);
    EXPECT_EQ(qRed(c) > 200 && qBlue(c) < 60, picture <= 4) << "picture " << picture;
  }
}

TEST_F(HotPointMarkerTest, ReLoginHooksFromAWorker) {
  // After entering PTZ mode, the three hooks the re-login thread uses are called from a worker.
  // The PTZ key must return to face 0 once the queued updates run on the UI thread.
  ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
  RecorderWithPtz(23, 2);
  fake_.SetPtzSlaveReply("SLAVENUM=1;SID=4;STYPE=1;");
  // The comma expression stores number 1 and returns 1 (OK).
  dlg_->runSelectPtz = [](int& n) { return n = 1, 1; };
  Press(IDC_PTZ_MODE);
  ASSERT_EQ(dlg_->Button(IDC_PTZ_MODE)->m_wImageIndex, 1);
  std::thread([this] {
    dlg_->ResetPtzModeButton();
    dlg_->ChangeItemPositionForDeviceModified();
    dlg_->RelayoutControls();
  }).join();
  ProcessEvents(3);
  EXPECT_EQ(dlg_->Button(IDC_PTZ_MODE)->m_wImageIndex, 0);
}

TEST_F(HotPointMarkerTest, SelectDialogByTheCurrentDevice) {
  // The dialog fills itself from the current entry. With the recorder current it hides ESC and
  // proposes 1. With the PTZ entry at ordinal 2 current it shows ESC and proposes 3, the id
  // RecorderWithPtz gave that entry.
  ASSERT_TRUE(Init("K43R", "USERLEVEL=30;", "1030"));
  RecorderWithPtz(23, 3);
  {
    CSelectPTZDlg dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_FALSE(dialog.GetDlgItem(CSelectPTZDlg::IDC_ESC)->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.GetDlgItem(CSelectPTZDlg::IDC_CANCEL_BUTTON)->geometry(),
              QRect(172, 42, 98, 37));
    EXPECT_EQ(dialog.GetDlgItemText(CSelectPTZDlg::IDC_NUMBER).toStdString(), "1");
  }
  app_->C_ControlD.MakeCurrent(CDF_PTZ, 2);
  struct Case {
    const char* typed;
    int button;
    int result, number;
  };
  // OK returns 1 with the typed number, and an empty field reads as 0. Cancel (2) and ESC (20)
  // keep the proposed 3 and ignore the typed 5.
  for (const Case& c : {Case{"12", CSelectPTZDlg::IDC_OK_BUTTON, 1, 12},
                        Case{"", CSelectPTZDlg::IDC_OK_BUTTON, 1, 0},
                        Case{"5", CSelectPTZDlg::IDC_CANCEL_BUTTON, 2, 3},
                        Case{"5", CSelectPTZDlg::IDC_ESC, 20, 3}}) {
    // A new dialog per case, so a typed value cannot carry into the next case.
    CSelectPTZDlg dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.GetDlgItem(CSelectPTZDlg::IDC_ESC)->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.GetDlgItemText(CSelectPTZDlg::IDC_NUMBER).toStdString(), "3");
    EXPECT_EQ(dialog.GetDlgItem(CSelectPTZDlg::IDC_ESC)->toolTip().toStdString(),
              "Back to control center ");
    dialog.SetDlgItemText(CSelectPTZDlg::IDC_NUMBER, c.typed);
    dialog.show();
    dialog.Command(c.button);
    EXPECT_EQ(dialog.result(), c.result) << c.typed;
    EXPECT_EQ(dialog.m_nNumber, c.number) << c.typed;
  }
}

}  // namespace
