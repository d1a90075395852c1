// Another recorder model answers at the same address: after the re-login the main window is
// the one a fresh login to that model builds (channel keys, panel keys, side buttons, the
// image-sensor toolbar, the window's size), and no key of the old model is left to send it
// commands it has no use for.
#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Strings.h"
#include "mainwnd/CmosToolBarDlg.h"
#include "mainwnd/MainControls.h"
#include "mainwnd/TrelvixDlg.h"
#include "mainwnd_fixture.h"
#include "session/DeviceTypes.h"
#include "session/Sections.h"
#include "tests/support/QtWait.h"
#include "ui/VtxButton.h"

namespace {

using mwtest::EngineFixture;

const QRect kModelChangeWorkArea(0, 0, 1280, 1000);

// What the event loop does with the deletions asked for when control returns to it.
void RunDeferredDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// One recorder: what it reports, and a picture of the size its first layout stands for (so
// the pictures keep the layout the login chose).
struct RecorderModel {
  const char* code;
  const char* firmware;
  const char* info;
  int width, height;
};
const RecorderModel kK41r{"K41R", "1080", "LIFETIME=60;USERLEVEL=30;MULTICH=1;VIDEOMODE=0;", 320, 228};
const RecorderModel kK47r{"K47R", "1000", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;", 320, 240};
const RecorderModel kK44r{"K44R", "1050", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;", 352, 240};

std::string ModelRectText(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// What the operator has in front of him, as lines: the window, every control by id, the keys
// shown, the toolbar docked at the window's left edge, and what the engine reaches of them.
std::vector<std::string> DescribeWindow(CTrelvixDlg& dlg) {
  std::vector<std::string> out;
  const AppRecord* app = g_lpApp;
  out.push_back("layout " + std::to_string(app->w_LayoutMode.load()) + " window " +
                std::to_string(dlg.width()) + "x" + std::to_string(dlg.height()));
  for (int id = 900; id < 9000; ++id) {
    QWidget* w = dlg.GetDlgItem(id);
    if (!w) continue;
    std::string line = "control " + std::to_string(id) + (w->isHidden() ? " hidden " : " shown ") + ModelRectText(w->geometry());
    if (!w->isEnabled()) line += " disabled";
    if (auto* b = qobject_cast<CVtxButton*>(w)) line += " image " + std::to_string(b->m_wImageIndex);
    line += " tip '" + w->toolTip().toStdString() + "'";
    out.push_back(line);
  }
  int buttons = 0;
  for (CVtxButton* b : dlg.findChildren<CVtxButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    ++buttons;
    if (!b->isHidden()) out.push_back("key shown " + std::to_string(b->CommandId()) + " " + ModelRectText(b->geometry()));
  }
  out.push_back("keys " + std::to_string(buttons));
  CCmosToolBarDlg* sensor = dlg.CmosToolBar();
  if (sensor && !sensor->isHidden()) {
    out.push_back("sensor toolbar " + ModelRectText(sensor->geometry().translated(-dlg.pos())) + " mode " +
                  std::to_string(sensor->ZoomMode()));
  }
  out.push_back(std::string("sensor toolbar reached: ") + (app->C_CmosToolBar.load() ? "yes" : "no"));
  out.push_back("channel bar " + std::to_string(dlg.ChannelBar().IsActive()) + " count " +
                std::to_string(dlg.ChannelBar().Count()) + " current " + std::to_string(dlg.ChannelBar().Current()));
  out.push_back("side buttons " + std::to_string(dlg.SideButtons().Count()));
  return out;
}

class ModelChange : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (!app_) return;
    app_->CSettingINI.m_nImageResolution = 1;  // QVGA: a K41R pages its channels by four
  }
  void TearDown() override {
    EngineFixture::TearDown();
    ResetDeviceTypeTable();  // the K41R key rules last for the program's run
  }

  void Report(const RecorderModel& m, int channel) {
    fake::Identity id = fake_.GetIdentity();
    id.productId = m.code;
    id.firmware = m.firmware;
    fake_.SetIdentity(id);
    fake_.SetDeviceInfo(m.info);
    fake::StreamSettings s;
    s.width = m.width;
    s.height = m.height;
    s.channel = static_cast<std::uint8_t>(channel);
    fake_.SetStreamSettings(s);
  }

  // The recorder reports `m`, and the program holds what its login to `m` left, with
  // `channel` remembered.
  void LoggedInTo(const RecorderModel& m, int channel) {
    Report(m, channel);
    app_->SetProductID(m.code);
    app_->SetFWVersion(m.firmware);
    app_->C_ControlD.Reset();
    app_->CSettingINI.m_bySelectedChannel = static_cast<std::uint8_t>(channel);
  }

  // Waits until the window shows a picture.
  bool PicturesShown() {
    return WaitUntil([&] { return !dlg_->DisplayedRect().isEmpty(); }, 10000, PumpEvents);
  }

  // The window started after a login to `m` (channel 0), showing its pictures.
  void StartShowing(const RecorderModel& m) {
    LoggedInTo(m, 0);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PicturesShown());
  }

  // The window a fresh program builds after its login to `m`, with `channel` remembered.
  std::vector<std::string> FreshLogin(const RecorderModel& m, int channel) {
    LoggedInTo(m, channel);
    CTrelvixDlg dlg;
    dlg.SetWorkAreaForTest(kModelChangeWorkArea);
    EXPECT_TRUE(dlg.OnInitDialog()) << m.code;
    dlg.OnMove();  // as its first showing docks the toolbar
    ProcessEvents(3);
    std::vector<std::string> d = DescribeWindow(dlg);
    fake_.ClearRequests();
    return d;
  }

  // The recorder at the address is switched off and `m` takes its place (same port).
  void Replace(const RecorderModel& m, int channel) {
    const std::uint16_t port = fake_.Port();
    fake_.Stop();
    Report(m, channel);
    ASSERT_TRUE(fake_.Start(port));
  }

  // The re-login to `m` is done and pictures of its stream are shown (`videos`: the stream
  // requests before; `windowed`: in the window, not full screen).
  bool NewSessionShows(const RecorderModel& m, int videos, bool windowed = true) {
    if (!WaitUntil([&] { return app_->GetProductID() == m.code && Requests("/Getvideo.cgi") > videos; }, 30000,
                   PumpEvents))
      return false;
    const int frames = fake_.FramesSent();
    return WaitUntil(
        [&] { return fake_.FramesSent() >= frames + 5 && (!windowed || !dlg_->DisplayedRect().isEmpty()); }, 10000,
        PumpEvents);
  }

  std::vector<std::string> Settled(const std::vector<std::string>& expected) {
    WaitUntil([&] { return DescribeWindow(*dlg_) == expected; }, 10000, PumpEvents);
    return DescribeWindow(*dlg_);
  }
};

TEST_F(ModelChange, ReLoginToAnotherModelBuildsThatModelsWindow) {
  // What a fresh login to each model shows (the K41R again remembers channel 2, which the
  // K47R and K44R logins leave in the settings).
  const std::vector<std::string> freshK41 = FreshLogin(kK41r, 0);
  const std::vector<std::string> freshK47 = FreshLogin(kK47r, 0);
  const std::vector<std::string> freshK44 = FreshLogin(kK44r, 0);
  const std::vector<std::string> freshK41Channel2 = FreshLogin(kK41r, 2);
  ASSERT_NE(freshK41, freshK47);
  ASSERT_NE(freshK47, freshK44);

  // The recorder's name (a K41R keeps one in its SYSTEM section).
  auto nameRecorder = [&](const char* name) {
    std::string sys(kSysCfgSizeSYSTEM, '\0');
    sys.replace(sect::SystemSection::kOffDeviceName, std::strlen(name), name);
    fake_.SetSection("SYSTEM", sys);
  };
  nameRecorder("GATE-A");
  LoggedInTo(kK41r, 0);
  ASSERT_TRUE(Start());
  dlg_->OnMove();
  ASSERT_TRUE(PicturesShown());
  EXPECT_EQ(Settled(freshK41), freshK41);
  EXPECT_EQ(app_->strDeviceName.Get(), "GATE-A");
  QPointer<CVtxButton> channel2 = dlg_->Button(IDC_CHANNEL_FIRST + 2);
  ASSERT_FALSE(channel2.isNull());

  struct Step {
    const RecorderModel& model;
    int streamChannel;
    const std::vector<std::string>& fresh;
    const char* name;  // the name the window shows: the new recorder's own, or none
  };
  const Step steps[] = {{kK47r, 0, freshK47, ""}, {kK44r, 0, freshK44, ""}, {kK41r, 2, freshK41Channel2, "GATE-B"}};
  nameRecorder("GATE-B");
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("re-login to ") + step.model.code);
    const int videos = Requests("/Getvideo.cgi");
    Replace(step.model, step.streamChannel);
    ASSERT_TRUE(NewSessionShows(step.model, videos));
    EXPECT_EQ(Settled(step.fresh), step.fresh);
    EXPECT_EQ(app_->strDeviceName.Get(), step.name);
    if (step.model.code == std::string("K47R")) {
      // The K41R's channel keys are gone, and a channel command asks the K47R for nothing.
      RunDeferredDeletions();
      EXPECT_TRUE(channel2.isNull());
      dlg_->Command(IDC_CHANNEL_FIRST + 2);
      ProcessEvents(3);
      EXPECT_EQ(Requests("/SetChannel.cgi"), 0);
    }
  }
}

// A re-login to another model while the picture fills the screen: the screen stays the
// picture's, none of the new keys shows, and leaving full screen gives the new model's window.
TEST_F(ModelChange, FullScreenStaysAcrossAModelChange) {
  ASSERT_NO_FATAL_FAILURE(StartShowing(kK41r));
  dlg_->OnFitScreen();
  ASSERT_TRUE(WaitUntil([&] { return dlg_->geometry() == kModelChangeWorkArea; }, 10000, PumpEvents));

  const int videos = Requests("/Getvideo.cgi");
  Replace(kK47r, 0);
  ASSERT_TRUE(NewSessionShows(kK47r, videos, false));
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->ChannelBar().IsActive() && dlg_->CmosToolBar(); }, 10000, PumpEvents));
  ProcessEvents(3);
  RunDeferredDeletions();
  EXPECT_TRUE(dlg_->IsFullScreen());
  EXPECT_EQ(dlg_->geometry(), kModelChangeWorkArea);
  for (CVtxButton* b : dlg_->findChildren<CVtxButton*>(QString(), Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(b->isHidden()) << "key " << b->CommandId() << " shows in full screen";
  EXPECT_EQ(dlg_->GetDlgItem(IDC_CHANNEL_FIRST + 2), nullptr);

  dlg_->Layout().LeaveFullScreen(true);
  ProcessEvents(3);
  const LayoutRow& L = LayoutRowOf(app_->w_LayoutMode.load());
  EXPECT_EQ(app_->w_LayoutMode.load(), 13);
  EXPECT_EQ(dlg_->size(), MainLayout::RowRectLTRB(L, LV_WINDOW).size());
  EXPECT_FALSE(dlg_->Button(IDC_CONNECT)->isHidden());
  EXPECT_EQ(dlg_->GetDlgItem(IDC_CHANNEL_FIRST + 2), nullptr);
}

// The re-login finishes while the operator's channel key still waits in its own handler (its
// failure box is up): the key is taken out of the window at once and deleted only after its
// handler has returned.
TEST_F(ModelChange, AChannelKeyWhoseHandlerWaitsIsDeletedAfterIt) {
  ASSERT_NO_FATAL_FAILURE(StartShowing(kK41r));
  QPointer<CVtxButton> key = dlg_->Button(IDC_CHANNEL_FIRST + 2);
  ASSERT_FALSE(key.isNull());

  fake_.FailCommand("/SetChannel.cgi", true);
  bool sawRebuild = false;
  boxes_.OnBox([&](const std::string& text) {
    if (text != LoadStr(IDS_SEND_COMMAND_TIMEOUT)) return;
    boxes_.OnBox({});
    // While the box is up the K41R is replaced and the re-login runs to its end.
    Replace(kK47r, 0);
    sawRebuild = WaitUntil([&] { return app_->GetProductID() == "K47R" && !dlg_->ChannelBar().IsActive(); }, 30000,
                           PumpEvents);
    ProcessEvents(3);
    RunDeferredDeletions();
    ASSERT_FALSE(key.isNull()) << "deleted inside its own handler";
    EXPECT_TRUE(key->isHidden());
    EXPECT_NE(dlg_->GetDlgItem(IDC_CHANNEL_FIRST + 2), key.data());
  });
  key->click();
  EXPECT_TRUE(sawRebuild);
  RunDeferredDeletions();
  EXPECT_TRUE(key.isNull()) << "deleted once its handler returned";
  EXPECT_EQ(dlg_->GetDlgItem(IDC_CHANNEL_FIRST + 2), nullptr);
}

}  // namespace
