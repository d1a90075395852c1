// The connecting, buzzer, stream-setting, about and address-list dialogs driven by control id.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "connect/AddressBookListDlg.h"
#include "connect/ApplicationInfoDialog.h"
#include "connect/BuzzerTestDlg.h"
#include "connect/ConnectProgressDlg.h"
#include "connect/ConnectingDlg.h"
#include "connect/Mpeg4StreamSettingDlg.h"
#include "data/skin/Skin.h"
#include "engine/AppRecord.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "session/CgiRequest.h"
#include "session/RecorderIdentityStore.h"
#include "tests/connect/connect_model_fixture.h"
#include "tests/support/QtWait.h"

namespace {

class DialogTest : public ::testing::Test {
 protected:
  // The message-box handler records each text and answers IDOK, so no box waits for a user. The
  // exit hook records codes instead of ending the process.
  void SetUp() override {
    saved_ = plat::SetMessageBoxHandler(
        [this](plat::HWND, const std::string& text, const std::string&, unsigned) {
          boxes_.push_back(text);
          return plat::IDOK;
        });
    SetProgramExit([this](int code) { exits_.push_back(code); });
  }
  // Puts back the handler saved in SetUp and drops the exit hook. It also clears the no-record
  // session id, so the next test starts without a cookie.
  void TearDown() override {
    plat::SetMessageBoxHandler(saved_);
    SetProgramExit(nullptr);
    SetSessionIdOfNoRecord("");
  }
  // The handler that was in place before SetUp, put back in TearDown.
  plat::MessageBoxHandler saved_;
  // Text of each message box shown during the test, in order.
  std::vector<std::string> boxes_;
  // Exit code of each request to end the program, in order.
  std::vector<int> exits_;
};

}  // namespace

// Each OnTimer tick with kDotTimer adds one dot, up to eleven; the twelfth tick starts again from
// a single dot.
TEST_F(DialogTest, ConnectingDotsCycleAndTheEventEndsTheWait) {
  CConnectingDlg dlg(nullptr, 0);
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) {
    dlg.OnTimer(CConnectingDlg::kDotTimer);
    texts.push_back(dlg.GetDlgItemText(CConnectingDlg::kStatusId).toStdString());
  }
  EXPECT_EQ(texts[0], "Connecting.");
  EXPECT_EQ(texts[10], "Connecting...........");
  EXPECT_EQ(texts[11], "Connecting.");

  // When the dialog is handed this event, DoModal returns 0 and never asks the program to end.
  const plat::HANDLE ev = plat::CreateEvent(false, true);
  CConnectingDlg seen(nullptr, ev);
  EXPECT_EQ(seen.DoModal(), 0);
  plat::CloseHandle(ev);
  EXPECT_TRUE(exits_.empty());
}

// Both the give-up timer and the cancel command end the program with code 0; the exit hook only
// records the codes, so the test keeps running.
TEST_F(DialogTest, ConnectingGivesUpOrIsCancelledByEndingTheProgram) {
  CConnectingDlg dlg(nullptr, 0);
  dlg.OnTimer(CConnectingDlg::kGiveUpTimer);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Cann't detect server!!");
  EXPECT_EQ(exits_, std::vector<int>{0});
  dlg.Command(CConnectingDlg::kCancelId);
  EXPECT_EQ(exits_, (std::vector<int>{0, 0}));
}

TEST_F(DialogTest, BuzzerRequestsAndTheStopBeforeEachFurtherOne) {
  std::vector<std::string> sent;
  // The sender only records each request's URL and reports 1, so no network is used.
  CBuzzerTestDlg dlg(nullptr, [&](const CCgiRequest& r) {
    sent.emplace_back(r.GetUrl());
    return 1;
  });
  // Only in a session of the recorder that answers, confirmed.
  AppRecord app;
  // The buzzer sends only while g_lpApp points at a record; the id set next becomes the Cookie
  // parameter.
  app.ApplyStartValues();
  g_lpApp = &app;
  SetSessionIdOfNoRecord("abc");
  dlg.Command(CBuzzerTestDlg::kLongId);
  dlg.Command(CBuzzerTestDlg::kLongId);
  dlg.Command(CBuzzerTestDlg::kShortId);
  SetSessionIdOfNoRecord("");
  dlg.Command(CBuzzerTestDlg::kShortId);
  // Every command after the first is preceded by a stop request. The last short command, sent
  // after the id was cleared, goes without a Cookie.
  const std::vector<std::string> expect = {
      "/SetBuzzer.cgi?time=long&Cookie=abc",
      "/SetBuzzer.cgi?time=stop&Cookie=abc",
      "/SetBuzzer.cgi?time=long&Cookie=abc",
      "/SetBuzzer.cgi?Cookie=abc&time=stop",
      "/SetBuzzer.cgi?time=short&Cookie=abc",
      "/SetBuzzer.cgi?time=stop",
      "/SetBuzzer.cgi?time=short",
  };
  EXPECT_EQ(sent, expect);
  // Ends at 2 after the last command, which was a short one.
  EXPECT_EQ(dlg.m_nLastBuzzer, 2);
  // After a cut nothing goes.
  RecorderIdentityStore(app).Cut("the stream lost");
  // Cleared so that the check sees only what is sent after the cut.
  sent.clear();
  dlg.Command(CBuzzerTestDlg::kShortId);
  EXPECT_TRUE(sent.empty());
  // Reset before app goes out of scope, so that no later code reaches the destroyed record.
  g_lpApp = nullptr;

  auto* check = dlg.Item<QCheckBox>(CBuzzerTestDlg::kMultiChId);
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isHidden());
  // Message 0x1103 shows the check box and 0x1104 hides it again. The command then toggles
  // m_bMultiCh on.
  dlg.SendMessage(0x1103);
  EXPECT_FALSE(check->isHidden());
  dlg.SendMessage(0x1104);
  EXPECT_TRUE(check->isHidden());
  dlg.Command(CBuzzerTestDlg::kMultiChId);
  EXPECT_TRUE(dlg.m_bMultiCh);
}

TEST_F(DialogTest, TheBuzzerWindowPollsOnlyWhileTheModelsStreamRuns) {
  CBuzzerTestDlg dlg(nullptr, [](const CCgiRequest&) { return 1; });
  int polls = 0;
  dlg.OnMessage(CBuzzerTestDlg::kMsgPoll, [&](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    ++polls;
    return 0;
  });
  // Posted messages arrive in order: once a marker posted after the tick is in, so is a poll
  // the tick posted.
  constexpr unsigned kMarker = CBuzzerTestDlg::kMsgPoll + 0x100;
  int markers = 0;
  dlg.OnMessage(kMarker, [&](plat::WPARAM, plat::LPARAM) -> plat::LPARAM { return ++markers; });
  auto tickWith = [&](int timer) {
    dlg.OnTimer(timer);
    // Taken before posting, so the wait needs exactly one more marker than were seen before.
    const int expected = markers + 1;
    dlg.PostMessage(kMarker);
    ASSERT_TRUE(WaitUntil([&] { return markers == expected; }, 5000, PumpEvents));
  };
  auto tick = [&] { tickWith(CBuzzerTestDlg::kPollTimer); };
  tick();  // neither a model nor a record
  TestConnectModel model;
  connectmodel::ScopedModel installed(model);
  // A model is installed but its video is not running, so no poll is posted.
  tick();
  EXPECT_EQ(polls, 0);
  model.videoRunning = true;
  tick();
  EXPECT_EQ(polls, 1);
  // A timer id other than kPollTimer posts no poll, even while the video runs.
  tickWith(CBuzzerTestDlg::kPollTimer + 1);  // another timer polls nothing
  EXPECT_EQ(polls, 1);
}

TEST_F(DialogTest, Mpeg4SettingsCheckEveryRange) {
  CMpeg4StreamSettingDlg dlg;
  dlg.OnInitDialog();
  // Before any value is entered, the bit-rate field reads "0".
  EXPECT_EQ(dlg.GetDlgItemText(CMpeg4StreamSettingDlg::kBitRateId), "0");
  struct Case {
    const char *rate, *gop, *width, *height;
    bool ok;
  } cases[] = {
      {"0", "0", "0", "0", false},           {"50", "1", "1", "1", true},
      {"2000", "65535", "720", "576", true}, {"2001", "1", "1", "1", false},
      {"100", "65536", "1", "1", false},     {"100", "1", "721", "1", false},
      {"100", "1", "1", "577", false},       {"abc", "1", "1", "1", false},
  };
  for (const Case& c : cases) {
    CMpeg4StreamSettingDlg d;
    d.SetDlgItemText(CMpeg4StreamSettingDlg::kBitRateId, c.rate);
    d.SetDlgItemText(CMpeg4StreamSettingDlg::kGopId, c.gop);
    d.SetDlgItemText(CMpeg4StreamSettingDlg::kWidthId, c.width);
    d.SetDlgItemText(CMpeg4StreamSettingDlg::kHeightId, c.height);
    // Cleared so that each case counts only its own refusal box.
    boxes_.clear();
    d.OnOK();
    EXPECT_EQ(boxes_.empty(), c.ok) << c.rate << " " << c.gop << " " << c.width << " " << c.height;
    if (c.ok) {
      EXPECT_EQ(d.m_nTargetBitRate, std::stoi(c.rate));
    } else {
      // A refused entry leaves m_nTargetBitRate at its initial 0.
      EXPECT_EQ(d.m_nTargetBitRate, 0);
    }
  }
}

TEST_F(DialogTest, AboutBoxShapeAndMissingPictures) {
  // The folder does not exist, so no skin picture can be loaded. The real folder is restored right
  // after OnInitDialog, so that later tests find their pictures.
  plat::SetProgramFolder("/nonexistent-folder/");
  CApplicationInfoDialog dlg;
  dlg.OnInitDialog();
  plat::SetProgramFolder(TRELVIX_TEST_BIN_DIR);
  EXPECT_FALSE(dlg.m_bInitialised);  // no skin pictures: initialisation ends early
  // The window keeps its 304 by 238 size and its rounded shape even without pictures. The centre
  // (152, 119) is inside it and the corner is outside.
  EXPECT_EQ(dlg.size(), QSize(304, 238));
  const QRegion r = dlg.WindowRegion();
  EXPECT_TRUE(r.contains(QPoint(152, 119)));
  EXPECT_FALSE(r.contains(QPoint(0, 0)));  // a rounded corner
}

TEST_F(DialogTest, AboutBoxDrawsTheGeneratedSkinPictures) {
  plat::SetProgramFolder(TRELVIX_TEST_BIN_DIR);
  CApplicationInfoDialog dlg;
  dlg.OnInitDialog();
  ASSERT_TRUE(dlg.m_bInitialised);  // background, logo and both OK faces exist
  dlg.show();
  const QImage shot = dlg.grab().toImage();
  // Loads the skin picture from disk and returns the colour at (x, y) for comparison.
  auto filePixel = [](skin::Id id, int x, int y) {
    return QColor(QImage(QString::fromStdString(plat::MapPath(skin::Path(id)))).pixel(x, y));
  };
  const struct {
    skin::Id id;
    QPoint at, probe;
  } spots[] = {{skin::ABOUT_BACKGROUND, {0, 0}, {150, 150}},
               {skin::ABOUT_LOGO, {12, 38}, {3, 3}},
               {skin::ABOUT_OK, {250, 200}, {3, 3}}};
  // at is where the picture is placed in the window and probe is a point inside the picture. The
  // window pixel at at+probe must match the file pixel at probe.
  for (const auto& s : spots) {
    EXPECT_EQ(QColor(shot.pixel(s.at + s.probe)), filePixel(s.id, s.probe.x(), s.probe.y()))
        << skin::Get(s.id).name;
  }
}

TEST_F(DialogTest, SecondAddressBookIsAnEmptyList) {
  CAddressBookListDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "Address Book");
  auto* list = dlg.Item<QTreeWidget>(CAddressBookListDlg::kListId);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST(ConnectProgressWithoutLogin, SecondConstructorLeavesTheLoginWindowUnset) {
  CConnectProgressDlg dlg(nullptr);
  EXPECT_EQ(dlg.m_pLoginWindow, nullptr);
}
