// Another recorder model answers at the same address: after the re-login the main window is
// the one a fresh login to that model builds (channel keys, panel keys, side buttons, the
// image-sensor toolbar, the window's size), and no key of the old model is left to send it
// commands it has no use for. The same recorder answering again keeps the window's keys. The
// window runs modally, as the program runs it.
#include <QApplication>
#include <QPointer>

#include <functional>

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
#include "session/RecorderIdentityStore.h"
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
const RecorderModel kK41r{"K41R", "1080", "LIFETIME=60;USERLEVEL=30;MULTICH=1;VIDEOMODE=0;", 320,
                          228};
const RecorderModel kK47r{"K47R", "1000", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;", 320,
                          240};
const RecorderModel kK44r{"K44R", "1050", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;", 352,
                          240};
// K41Rs with a pan-tilt-zoom head on their bus, multichannel and single-channel.
const RecorderModel kK41rPtzMulti{
    "K41R", "1080", "LIFETIME=60;USERLEVEL=30;MULTICH=1;VIDEOMODE=0;MASTERNUM=1;MID=3;MTYPE=1;",
    320, 228};
const RecorderModel kK41rPtzSingle{
    "K41R", "1080", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;MASTERNUM=1;MID=3;MTYPE=1;",
    320, 228};

std::string ModelRectText(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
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
    std::string line = "control " + std::to_string(id) + (w->isHidden() ? " hidden " : " shown ") +
                       ModelRectText(w->geometry());
    if (!w->isEnabled()) line += " disabled";
    if (auto* b = qobject_cast<CVtxButton*>(w))
      line += " image " + std::to_string(b->m_wImageIndex);
    line += " tip '" + w->toolTip().toStdString() + "'";
    out.push_back(line);
  }
  int buttons = 0;
  for (CVtxButton* b : dlg.findChildren<CVtxButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    ++buttons;
    if (!b->isHidden())
      out.push_back("key shown " + std::to_string(b->CommandId()) + " " +
                    ModelRectText(b->geometry()));
  }
  out.push_back("keys " + std::to_string(buttons));
  CCmosToolBarDlg* sensor = dlg.Layout().CmosToolBar();
  if (sensor && !sensor->isHidden()) {
    out.push_back("sensor toolbar " + ModelRectText(sensor->geometry().translated(-dlg.pos())) +
                  " mode " + std::to_string(sensor->ZoomMode()));
  }
  out.push_back(std::string("sensor toolbar reached: ") +
                (app->C_CmosToolBar.load() ? "yes" : "no"));
  out.push_back("channel bar " + std::to_string(dlg.Layout().Channels().IsActive()) + " count " +
                std::to_string(dlg.Layout().Channels().Count()) + " current " +
                std::to_string(dlg.Layout().Channels().Current()));
  out.push_back("side buttons " + std::to_string(dlg.Layout().Sides().Count()));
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
    ResetDeviceTypeTable();  // as the next test's program starts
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
    RecorderIdentityStore(*app_).SetProductID(m.code);
    RecorderIdentityStore(*app_).SetFWVersion(m.firmware);
    app_->C_ControlD.Reset();
    app_->CSettingINI.m_bySelectedChannel = static_cast<std::uint8_t>(channel);
  }

  // Waits until the window shows a picture.
  bool PicturesShown() {
    return WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents);
  }

  // The window run after a login to `m` (channel 0), `body` run in its loop once it shows
  // pictures.
  void RunShowing(const RecorderModel& m, const std::function<void()>& body) {
    LoggedInTo(m, 0);
    bool ran = false;
    ASSERT_TRUE(RunModal([&] {
      dlg_->Layout().OnMove();
      ASSERT_TRUE(PicturesShown());
      ran = true;
      body();
    }));
    EXPECT_TRUE(ran);
  }

  // The window a fresh program builds after its login to `m`, with `channel` remembered (in
  // the device table a program starts with).
  std::vector<std::string> FreshLogin(const RecorderModel& m, int channel, bool panelOpen = false) {
    LoggedInTo(m, channel);
    ResetDeviceTypeTable();
    CTrelvixDlg dlg;
    dlg.Layout().SetWorkArea(kModelChangeWorkArea);
    EXPECT_TRUE(dlg.OnInitDialog()) << m.code;
    dlg.Layout().OnMove();  // as its first showing docks the toolbar
    if (panelOpen) dlg.Layout().OpenPanel();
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
    if (!WaitUntil(
            [&] { return app_->GetProductID() == m.code && Requests("/Getvideo.cgi") > videos; },
            30000, PumpEvents))
      return false;
    const int frames = fake_.FramesSent();
    return WaitUntil(
        [&] {
          return fake_.FramesSent() >= frames + 5 &&
                 (!windowed || !dlg_->View().Displayed().isEmpty());
        },
        10000, PumpEvents);
  }

  // The recorder's name (a K41R keeps one in its SYSTEM section).
  void NameRecorder(const char* name) {
    std::string sys(kSysCfgSizeSYSTEM, '\0');
    sys.replace(sect::SystemSection::kOffDeviceName, std::strlen(name), name);
    fake_.SetSection("SYSTEM", sys);
  }

  // What the window shows once `expected` or 10 s have come; keys waiting for their deletion
  // are deleted as the event loop deletes them.
  std::vector<std::string> Settled(const std::vector<std::string>& expected) {
    WaitUntil(
        [&] {
          RunDeferredDeletions();
          return DescribeWindow(*dlg_) == expected;
        },
        10000, PumpEvents);
    return DescribeWindow(*dlg_);
  }
};

TEST_F(ModelChange, ReLoginToAnotherModelBuildsThatModelsWindow) {
  // What a fresh login to each model shows. The K47R and K44R show channel 2, their own; the
  // K41R after them starts on the operator's channel 0 again, as its fresh login does.
  const std::vector<std::string> freshK41 = FreshLogin(kK41r, 0);
  const std::vector<std::string> freshK47 = FreshLogin(kK47r, 0);
  const std::vector<std::string> freshK44 = FreshLogin(kK44r, 0);
  ASSERT_NE(freshK41, freshK47);
  ASSERT_NE(freshK47, freshK44);

  NameRecorder("GATE-A");
  RunShowing(kK41r, [&] {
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
    const Step steps[] = {
        {kK47r, 0, freshK47, ""}, {kK44r, 0, freshK44, ""}, {kK41r, 0, freshK41, "GATE-B"}};
    NameRecorder("GATE-B");
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string("re-login to ") + step.model.code);
      const int videos = Requests("/Getvideo.cgi");
      Replace(step.model, step.streamChannel);
      ASSERT_TRUE(NewSessionShows(step.model, videos));
      EXPECT_EQ(Settled(step.fresh), step.fresh);
      EXPECT_EQ(app_->strDeviceName.Get(), step.name);
      // The device information asked for the channel the window shows.
      std::string asked;
      for (const auto& r : fake_.Requests())
        if (r.path == "/Getdeviceinfo.cgi" && r.query.count("CH")) asked = r.query.at("CH");
      EXPECT_EQ(asked, step.model.code == std::string("K41R") ? "0" : "2");
      EXPECT_EQ(app_->CSettingINI.m_bySelectedChannel.load(),
                step.model.code == std::string("K41R") ? 0 : 2);
      if (step.model.code == std::string("K47R")) {
        // The K41R's channel keys are gone, and a channel command asks the K47R for nothing.
        RunDeferredDeletions();
        EXPECT_TRUE(channel2.isNull());
        dlg_->Command(IDC_CHANNEL_FIRST + 2);
        ProcessEvents(3);
        EXPECT_EQ(Requests("/SetChannel.cgi"), 0);
      }
    }
  });
}

// A re-login to another model while the picture fills the screen: the screen stays the
// picture's, none of the new keys shows, and leaving full screen gives the new model's window.
TEST_F(ModelChange, FullScreenStaysAcrossAModelChange) {
  RunShowing(kK41r, [&] {
    dlg_->Layout().OnFitScreen();
    ASSERT_TRUE(
        WaitUntil([&] { return dlg_->geometry() == kModelChangeWorkArea; }, 10000, PumpEvents));

    const int videos = Requests("/Getvideo.cgi");
    Replace(kK47r, 0);
    ASSERT_TRUE(NewSessionShows(kK47r, videos, false));
    ASSERT_TRUE(WaitUntil(
        [&] { return !dlg_->Layout().Channels().IsActive() && dlg_->Layout().CmosToolBar(); },
        10000, PumpEvents));
    ProcessEvents(3);
    RunDeferredDeletions();
    EXPECT_TRUE(dlg_->Layout().IsFullScreen());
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
  });
}

// The re-login finishes while the operator's channel key still waits in its own handler (its
// failure box is up): the key is taken out of the window at once and deleted only after its
// handler has returned.
TEST_F(ModelChange, AChannelKeyWhoseHandlerWaitsIsDeletedAfterIt) {
  RunShowing(kK41r, [&] {
    QPointer<CVtxButton> key = dlg_->Button(IDC_CHANNEL_FIRST + 2);
    ASSERT_FALSE(key.isNull());

    fake_.FailCommand("/SetChannel.cgi", true);
    bool sawRebuild = false;
    boxes_.OnBox([&](const std::string& text) {
      if (text.rfind(LoadStr(IDS_SEND_COMMAND_FAILED), 0) != 0) return;
      boxes_.OnBox({});
      // While the box is up the K41R is replaced and the re-login runs to its end.
      Replace(kK47r, 0);
      sawRebuild = WaitUntil(
          [&] { return app_->GetProductID() == "K47R" && !dlg_->Layout().Channels().IsActive(); },
          30000, PumpEvents);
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
  });
}

// The keys of the window, as objects.
std::vector<QPointer<CVtxButton>> KeysOf(CTrelvixDlg& dlg) {
  std::vector<QPointer<CVtxButton>> keys;
  for (CVtxButton* b : dlg.findChildren<CVtxButton*>(QString(), Qt::FindDirectChildrenOnly))
    keys.emplace_back(b);
  return keys;
}

// The same recorder answers again, again and again (its stream cut, or the operator's LNK key
// off and on): the window keeps its keys, shows what a fresh login shows, and holds no more
// widgets than at the start.
TEST_F(ModelChange, ReLoginsToTheSameRecorderKeepTheWindowsKeys) {
  const std::vector<std::string> fresh = FreshLogin(kK41r, 0);
  struct Case {
    const char* name;
    bool byConnectKey;
  };
  for (const Case& c : {Case{"stream cut", false}, Case{"LNK off and on", true}}) {
    SCOPED_TRACE(c.name);
    RunShowing(kK41r, [&] {
      ASSERT_EQ(Settled(fresh), fresh);
      const std::vector<QPointer<CVtxButton>> keys = KeysOf(*dlg_);
      const int widgets = static_cast<int>(dlg_->findChildren<QWidget*>().size());
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("re-login " + std::to_string(i + 1));
        const int videos = Requests("/Getvideo.cgi");
        if (c.byConnectKey) {
          dlg_->Command(IDC_CONNECT);  // off
          ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() == 0; }, 10000, PumpEvents));
          dlg_->Command(IDC_CONNECT);  // on
        } else {
          Replace(kK41r, 0);
        }
        ASSERT_TRUE(NewSessionShows(kK41r, videos));
        EXPECT_EQ(Settled(fresh), fresh);
        RunDeferredDeletions();
        EXPECT_EQ(KeysOf(*dlg_), keys);
        EXPECT_EQ(static_cast<int>(dlg_->findChildren<QWidget*>().size()), widgets);
      }
    });
    dlg_.reset();
    FreeSemaphore();
  }
}

// A multichannel K41R with a pan-tilt-zoom head is replaced by a single-channel one: the
// panel shows the head's PTZ-mode key as a fresh login to the single-channel recorder does,
// and the keys of the recorder before are deleted while the window runs.
TEST_F(ModelChange, ASingleChannelRecorderAfterAMultichannelOneHasItsOwnPanelKeys) {
  const std::vector<std::string> freshSingle = FreshLogin(kK41rPtzSingle, 0, true);
  const std::vector<std::string> freshMulti = FreshLogin(kK41rPtzMulti, 0, true);
  ASSERT_NE(freshSingle, freshMulti);
  ASSERT_EQ(g_lpApp->C_ControlD.GetCurrentType(), DT_PTZ_SLAVE);
  const int ptzKey = DeviceTypeTable[DT_PTZ_SLAVE].Rows[PK_PTZ].wCtrlId;
  auto ptzKeyShown = [&] {
    QWidget* k = dlg_->GetDlgItem(ptzKey);
    return k && !k->isHidden() && k->isEnabled();
  };
  RunShowing(kK41rPtzMulti, [&] {
    dlg_->Layout().OpenPanel();
    EXPECT_EQ(Settled(freshMulti), freshMulti);
    EXPECT_FALSE(ptzKeyShown());
    const int videos = Requests("/Getvideo.cgi");
    Replace(kK41rPtzSingle, 0);
    ASSERT_TRUE(NewSessionShows(kK41rPtzSingle, videos));
    ASSERT_TRUE(
        WaitUntil([&] { return !dlg_->Layout().Channels().IsActive(); }, 10000, PumpEvents));
    // Also the count of keys: none of the recorder before is left in the window.
    EXPECT_EQ(Settled(freshSingle), freshSingle);
    EXPECT_TRUE(ptzKeyShown());
  });
}

// Another K41R (another MAC address) takes the place of the one shown and is still starting:
// it answers the first login but not the device information. The attempt that then succeeds
// still finds another recorder than the window was named for, and shows its name: in the same
// re-login, and after the operator's LNK key off and on between the two attempts (a new
// re-login, which starts after the recorder's login reply was stored).
TEST_F(ModelChange, AnotherRecorderWhoseFirstAttemptFailsAfterTheLoginShowsItsOwnName) {
  for (const bool byConnectKey : {false, true}) {
    SCOPED_TRACE(byConnectKey ? "LNK off and on between the attempts" : "the same re-login");
    NameRecorder("GATE-A");
    fake::Identity first = fake_.GetIdentity();
    first.mac = "00112233AABB";
    fake_.SetIdentity(first);
    app_->sz_MacAddress.Set(first.mac);
    RunShowing(kK41r, [&] {
      ASSERT_EQ(app_->strDeviceName.Get(), "GATE-A");
      const int videos = Requests("/Getvideo.cgi");
      const int infos = Requests("/Getdeviceinfo.cgi");
      const std::uint16_t port = fake_.Port();
      fake_.Stop();
      fake::Identity id = fake_.GetIdentity();
      id.mac = "00112233CCDD";
      fake_.SetIdentity(id);
      NameRecorder("GATE-B");
      fake_.FailCommand("/Getdeviceinfo.cgi", true);
      ASSERT_TRUE(fake_.Start(port));
      ASSERT_TRUE(
          WaitUntil([&] { return Requests("/Getdeviceinfo.cgi") > infos; }, 30000, PumpEvents));
      if (byConnectKey) {
        dlg_->Command(IDC_CONNECT);  // off
        ASSERT_TRUE(WaitUntil([&] { return app_->f_Connected.load() == 0; }, 10000, PumpEvents));
        fake_.FailCommand("/Getdeviceinfo.cgi", false);
        dlg_->Command(IDC_CONNECT);  // on: a new re-login
      } else {
        fake_.FailCommand("/Getdeviceinfo.cgi", false);
      }
      ASSERT_TRUE(NewSessionShows(kK41r, videos));
      EXPECT_EQ(app_->sz_MacAddress.Text(), "00112233CCDD");
      EXPECT_EQ(app_->strDeviceName.Get(), "GATE-B");
    });
    dlg_.reset();
    FreeSemaphore();
  }
}

}  // namespace
