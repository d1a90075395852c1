// The pages' model of the connected recorder: the program's model over the running record (its
// sections only under the record's configuration lock), a test's parts installed in its place,
// and pages that show what an installed model holds and write their edits back into it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "config/AccountPropertyPage.h"
#include "config/AlarmPropertyPage.h"
#include "config/CDetectionEditDlg.h"
#include "config/CScheduleRecordPage.h"
#include "config/CameraPage.h"
#include "config/FTPPropertyPage.h"
#include "config/MySystemDialog.h"
#include "config/NetworkConfigPage.h"
#include "config/PageModel.h"
#include "config/ToolBoxPropertyPage.h"
#include "config/UpgradeFWDlg.h"
#include "engine/AppRecord.h"
#include "platform/kernel.h"
#include "session/RecorderIdentityStore.h"
#include "session/SectionWriters.h"
#include "session/Sections.h"
#include "tests/config/next_modal.h"
#include "tests/config/page_model_fixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "ui/Controls.h"

namespace {

// ---- the program's model over the record
// ----------------------------------------------------------

class RecordModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::make_unique<AppRecord>();
    g_lpApp = record_.get();
  }
  void TearDown() override { g_lpApp = nullptr; }
  std::unique_ptr<AppRecord> record_;
};

// Whether every part the pages ask for is `model`'s.
bool ServesEveryPart(TestPageModel& model) {
  return pagemodel::Recorder() == &model && pagemodel::Client() == &model &&
         pagemodel::Backup() == &model && pagemodel::Picture() == &model &&
         pagemodel::Firmware() == &model && pagemodel::Live() == &model;
}

TEST(PageModelWithoutRecord, PagesSeeNoRecorder) {
  ASSERT_EQ(g_lpApp.get(), nullptr);
  EXPECT_EQ(pagemodel::Recorder(), nullptr);
  EXPECT_EQ(pagemodel::Client(), nullptr);
  EXPECT_EQ(pagemodel::Backup(), nullptr);
  EXPECT_EQ(pagemodel::Picture(), nullptr);
  EXPECT_EQ(pagemodel::Firmware(), nullptr);
  EXPECT_EQ(pagemodel::Live(), nullptr);
  EXPECT_EQ(pagemodel::ConnectedDevice().productId, "");
  EXPECT_EQ(pagemodel::ProductId(), "");
  EXPECT_EQ(pagemodel::DvrChannelCount(), 0);
  EXPECT_EQ(pagemodel::Scale(), 1.0);
}

TEST_F(RecordModelTest, ReadsTheRecordsRecorderAndDisplay) {
  RecorderIdentityStore(*record_).SetProductID("K42R");
  RecorderIdentityStore(*record_).SetFWVersion("1058");
  record_->fl_DpiScale = 1.25f;
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  pagemodel::IBackup* backup = pagemodel::Backup();
  pagemodel::IFirmware* firmware = pagemodel::Firmware();
  ASSERT_NE(recorder, nullptr);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(backup, nullptr);
  ASSERT_NE(firmware, nullptr);
  EXPECT_EQ(recorder->Device().productId, "K42R");
  EXPECT_EQ(recorder->Device().firmware, "1058");
  EXPECT_EQ(pagemodel::DvrChannelCount(), 8);
  EXPECT_EQ(pagemodel::Scale(), 1.25);
  EXPECT_EQ(&client->Settings(), &record_->CSettingINI);
  EXPECT_EQ(&client->Schedule(), &record_->C_SchRecord);
  EXPECT_EQ(&backup->DiscWriter(), &record_->C_WriteCD);
  EXPECT_EQ(client->Accounts().data(), record_->AccountSlots);
  firmware->SetUploadVersion("10581");
  EXPECT_EQ(record_->sz_FWVersionChars.Text(), "1058");
  // Unknown scale reads as 1.
  record_->fl_DpiScale = 0.0f;
  EXPECT_EQ(pagemodel::Scale(), 1.0);
}

TEST_F(RecordModelTest, SectionsAreTheRecordsBlocksUnderItsLock) {
  record_->SysCfg_DNS[0] = 0x11;
  record_->SysCfg_DNS[11] = 0x22;
  pagemodel::IRecorder* model = pagemodel::Recorder();
  ASSERT_NE(model, nullptr);
  const std::vector<std::uint8_t> dns = model->ReadSection(SYSCFG_DNS);
  ASSERT_EQ(dns.size(), kSysCfgSizeDNS);
  EXPECT_EQ(dns.front(), 0x11);
  EXPECT_EQ(dns.back(), 0x22);
  EXPECT_TRUE(model->ReadSection(SYSCFG_ALL).empty());
  bool lockHeld = false;
  model->WithSections([&](const pagemodel::Sections& s) {
    // Another thread copying a section now would wait.
    lockHeld = !record_->mtx_SysCfg.try_lock();
    for (int o = 0; o < SYSCFG_ALL; ++o) EXPECT_EQ(s.block[o].size(), SysCfgSectionSizes[o]) << o;
    EXPECT_EQ(s.pppoeNew.data(), record_->SysCfg_PPPOE_New);
    EXPECT_EQ(s.videoSetting.size(), kVideoSettingBlockSize);
    s.Data(SYSCFG_DVRREC)[20] = 1;
  });
  EXPECT_TRUE(lockHeld);
  EXPECT_EQ(record_->SysCfg_DVRREC[20], 1);
}

TEST_F(RecordModelTest, AnInstalledModelStandsInUntilItsGuardGoes) {
  RecorderIdentityStore(*record_).SetProductID("K40R");
  {
    TestPageModel outer;
    outer.Connect("K43R");
    EXPECT_TRUE(ServesEveryPart(outer));
    EXPECT_EQ(pagemodel::DvrChannelCount(), 4);
    {
      TestPageModel inner;
      inner.Connect("K41R");
      EXPECT_TRUE(ServesEveryPart(inner));
      EXPECT_EQ(pagemodel::DvrChannelCount(), 16);
    }
    EXPECT_TRUE(ServesEveryPart(outer));
  }
  EXPECT_EQ(pagemodel::ProductId(), "K40R");
}

TEST_F(RecordModelTest, AnInstalledPartStandsInForItselfOnly) {
  RecorderIdentityStore(*record_).SetProductID("K42R");
  record_->fl_DpiScale = 1.5f;
  {
    TestPicture picture;
    picture.scale = 2.0f;
    EXPECT_EQ(pagemodel::Picture(), &picture);
    EXPECT_EQ(pagemodel::Scale(), 2.0);
    // Every other part is still the record's.
    EXPECT_EQ(pagemodel::ProductId(), "K42R");
    ASSERT_NE(pagemodel::Client(), nullptr);
    EXPECT_EQ(&pagemodel::Client()->Settings(), &record_->CSettingINI);
    ASSERT_NE(pagemodel::Backup(), nullptr);
    EXPECT_EQ(&pagemodel::Backup()->DiscWriter(), &record_->C_WriteCD);
    {
      TestPicture inner;
      inner.scale = 3.0f;
      EXPECT_EQ(pagemodel::Scale(), 3.0);
    }
    EXPECT_EQ(pagemodel::Picture(), &picture);
  }
  EXPECT_EQ(pagemodel::Scale(), 1.5);
}

// ---- pages over only the parts they use ---------------------------------------------------------

// No record: a part the test did not install is not there, so a page that reached for it would
// show nothing of the test's values.
class PartPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(g_lpApp.get(), nullptr); }
  QWidget host_;
};

TEST_F(PartPagesTest, ScheduleListKeepsItsWindowsInTheClientAlone) {
  TestClient client;
  ASSERT_EQ(pagemodel::Recorder(), nullptr);
  client.schedule.m_Schedule[0] = {1778000000, 1778003600, 1};
  client.schedule.m_Schedule[1] = {1778010000, 1778013600, 1};
  client.schedule.m_nScheduleCount = 2;
  CScheduleRecordPage page;
  ASSERT_TRUE(page.CreatePage(&host_));
  ASSERT_EQ(page.List()->GetItemCount(), 2);
  page.List()->SelectRow(0);
  page.OnButtonDelete();
  EXPECT_EQ(client.schedule.m_nScheduleCount, 1);
  EXPECT_EQ(client.schedule.m_Schedule[0].start, 1778010000);
  EXPECT_EQ(page.List()->GetItemCount(), 1);
}

TEST_F(PartPagesTest, GeneralPageReadsTheRecorderAndTheClient) {
  TestRecorder recorder;
  TestClient client;
  recorder.Connect("K43R", "1058");
  recorder.mac = "0011AABBCCDD";
  client.turboRepeatStep = 5;
  ToolBoxPropertyPage page;
  ASSERT_TRUE(page.CreatePage(&host_));
  EXPECT_EQ(page.m_strMac, "00:11:AA:BB:CC:DD");
  EXPECT_EQ(page.m_nTurboRepeat, 4);
  EXPECT_GE(recorder.SectionVisits(), 1);  // the device name from the system section
}

TEST_F(PartPagesTest, AlarmRefreshAcknowledgesOnTheLiveSideAlone) {
  TestLive live;
  AlarmPropertyPage page;
  ASSERT_TRUE(page.CreatePage(&host_));
  page.OnButtonAlarmRefresh();
  page.OnButtonAlarmRefresh();
  EXPECT_EQ(live.alarmAcks, 2);
}

// The upload version follows the part chosen, from the recorder's versions.
TEST_F(PartPagesTest, FirmwareDialogHandsTheRecordersVersionsToTheUpload) {
  TestRecorder recorder;
  TestClient client;
  TestFirmware firmware;
  recorder.Connect("K44R", "1013");
  recorder.bootVersion = "2001";
  recorder.version2041 = "3002";
  client.settings.m_strUpgradeFWPath.Set("/fw/");
  CUpgradeFWDlg dialog;
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.m_strVersion, "1.0.1.3");
  EXPECT_EQ(std::string(firmware.uploadVersion.data(), 4), "1013");
  const struct {
    int part;
    const char* version;
    const char* path;
  } parts[] = {
      {1, "2001", "/fw/BOOT.BIN"}, {2, "3002", "/fw/ZQ087.BIN"}, {0, "1013", "/fw/KERNEL.BIN"}};
  for (const auto& p : parts) {
    dialog.m_nPart = p.part;  // the part list stays hidden and empty
    dialog.OnSelchangePart();
    EXPECT_EQ(std::string(firmware.uploadVersion.data(), 4), p.version) << p.part;
    EXPECT_EQ(dialog.m_strPath, p.path) << p.part;
  }
}

struct PartEditor : CDetectionEditDlg {
  using CDetectionEditDlg::OnInitDialog;
};

// The editor's grab thread asks the picture part for each picture, as the drawing serves it.
TEST_F(PartPagesTest, DetectionEditorGrabsThroughThePictureAlone) {
  TestPicture picture;
  std::vector<std::uint8_t> grab(kPictureBufferSize, 0x40);
  picture.grabDone = plat::CreateSemaphore(0, 1);
  {
    PartEditor editor;
    editor.OnInitDialog();
    editor.show();
    editor.OnSetup();
    ASSERT_TRUE(WaitUntil([&] { return picture.grabRequest.load() != 0; }));
    picture.grabPixels = grab.data();
    picture.grabWidth = 320;
    picture.grabHeight = 240;
    picture.grabRequest = 0;
    plat::ReleaseSemaphore(picture.grabDone, 1);
    EXPECT_TRUE(WaitUntil([&] { return editor.PictureRunning(); }, 5000, PumpEvents));
  }
  // The editor withdrew its request on the way out.
  EXPECT_EQ(picture.grabRequest.load(), 0);
  plat::CloseHandle(picture.grabDone);
}

// ---- pages over a test's model ------------------------------------------------------------------

class ModelPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(g_lpApp.get(), nullptr); }
  // The whole text at once, as pasted.
  static void Paste(ui::Window& page, int id, const char* text) {
    auto* edit = page.Item<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromLatin1(text));
    emit edit->textEdited(edit->text());
  }
  static std::string Text(ui::Window& page, int id) {
    return page.Item<QLineEdit>(id)->text().toStdString();
  }

  TestPageModel model_;
  QWidget host_;
};

TEST_F(ModelPagesTest, CameraPageShowsTheModelsSections) {
  model_.Connect("K42R", "1058");
  std::memcpy(model_.Section(SYSCFG_DVRLIVE) + 116, "CAM1\0\0ABCDEF", 12);
  model_.Section(SYSCFG_DVRLIVE)[4] = 200;
  model_.Section(SYSCFG_DVRREC)[20] = 1;
  CameraPage page;
  ASSERT_TRUE(page.CreatePage(&host_));
  ui::ReportList* list = page.List();
  ASSERT_EQ(list->GetItemCount(), 8);
  EXPECT_EQ(list->GetItemText(0, 1).toStdString(), "CAM1");
  EXPECT_EQ(list->GetItemText(1, 1).toStdString(), "ABCDEF");
  EXPECT_EQ(list->GetItemText(0, 2).toStdString(), "200");
  EXPECT_EQ(list->GetItemText(0, 7).toStdString(), "YES");
  EXPECT_EQ(list->GetItemText(1, 7).toStdString(), "NO");
}

// An edit stays on the page until APPLY, the model's sections as the recorder has them; the
// row's values laid over the sections change only that row's bytes.
TEST_F(ModelPagesTest, CameraEditStaysOnThePageAndLaysOnlyItsRow) {
  model_.Connect("K42R", "1058");
  std::memcpy(model_.Section(SYSCFG_DVRLIVE) + 116, "CAM1\0\0", 6);
  const std::string liveBefore = model_.SectionText(SYSCFG_DVRLIVE);
  const std::string recBefore = model_.SectionText(SYSCFG_DVRREC);
  CameraPage page;
  ASSERT_TRUE(page.CreatePage(&host_));
  page.List()->SelectRow(0);
  OnNextModal([](ui::Window* w) {
    w->Item<QLineEdit>(1439)->setText(QStringLiteral("ABC"));
    w->Item<QLineEdit>(1434)->setText(QStringLiteral("17"));
    w->Item<ui::DropList>(1196)->SetCurSel(1);
    w->Item<QPushButton>(plat::IDOK)->click();
  });
  page.OnButtonEdit();
  EXPECT_EQ(page.m_bLiveChanged, 1);
  EXPECT_EQ(page.m_bRecordChanged, 1);
  EXPECT_EQ(page.m_editedRows, 1u);
  EXPECT_EQ(model_.SectionText(SYSCFG_DVRLIVE), liveBefore);
  EXPECT_EQ(model_.SectionText(SYSCFG_DVRREC), recBefore);
  std::string live = liveBefore, rec = recBefore;
  sect::WriteCameraChannel(reinterpret_cast<std::uint8_t*>(live.data()),
                           reinterpret_cast<std::uint8_t*>(rec.data()), 0, page.RowValues(0));
  std::string expected = liveBefore;
  std::memcpy(&expected[116], "ABC\0\0\0", 6);
  expected[4] = 17;
  EXPECT_EQ(live, expected);
  EXPECT_EQ(rec[20], 1);
  EXPECT_EQ(rec[21], 0);
}

TEST_F(ModelPagesTest, FtpPageShowsTheModelsSection) {
  model_.Connect("K40R", "1010");
  sect::FtpSection ftp;
  ftp.server = "ftp.example.com";
  ftp.user = "bob";
  ftp.directory = "/in";
  ftp.port = 2121;
  ftp.Encode(model_.Section(SYSCFG_FTP));
  FTPPropertyPage page;
  ASSERT_TRUE(page.CreatePage(&host_));
  EXPECT_EQ(Text(page, IDC_FTP_SERVER), "ftp.example.com");
  EXPECT_EQ(Text(page, IDC_FTP_USER), "bob");
  EXPECT_EQ(Text(page, IDC_FTP_DIRECTORY), "/in");
  EXPECT_EQ(Text(page, IDC_FTP_PORT), "2121");
  EXPECT_GE(model_.SectionVisits(), 1);
}

// The model's copy of a section is the recorder's: a set that failed leaves it as it was.
TEST_F(ModelPagesTest, ApplyLeavesTheModelsSectionWhenTheSetFailed) {
  MessageBoxRecorder boxes;  // no recorder: the set itself fails and says so
  model_.Connect("K40R", "1010");
  sect::FtpSection ftp;
  ftp.server = "ftp.example.com";
  ftp.port = 21;
  ftp.Encode(model_.Section(SYSCFG_FTP));
  const std::string before = model_.SectionText(SYSCFG_FTP);
  MySystemDialog sheet;
  sheet.CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
  ASSERT_TRUE(sheet.SetActivePage(&sheet.m_FtpPage));
  Paste(sheet.m_FtpPage, IDC_FTP_PORT, "2121");
  sheet.OnClickApply();
  EXPECT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(model_.SectionText(SYSCFG_FTP), before);
}

// The four typed-number edits keep their own rules over the one digit reader: leading zeros,
// more digits than the rule reads, and letters in between.
TEST_F(ModelPagesTest, TypedNumberEditsKeepTheirRules) {
  MessageBoxRecorder boxes;
  model_.Connect("K41R", "1058");
  FTPPropertyPage ftp;
  ASSERT_TRUE(ftp.CreatePage(&host_));
  NetworkConfigPage network;
  ASSERT_TRUE(network.CreatePage(&host_));
  AccountPropertyPage account;
  ASSERT_TRUE(account.CreatePage(&host_));
  struct Case {
    ui::PropertyPage* page;
    int id;
    const char* typed;
    const char* shown;
  } cases[] = {
      {&ftp, IDC_FTP_PORT, "000021", "21"},
      {&ftp, IDC_FTP_PORT, "0000000", "21"},
      {&ftp, IDC_FTP_PORT, "99999999", "21"},
      {&ftp, IDC_FTP_PORT, "65535", "65535"},
      {&network, IDC_NET_WEBPORT, "00080", "80"},
      {&network, IDC_NET_WEBPORT, "0000", "1"},
      {&network, IDC_NET_WEBPORT, "123456", "9999"},
      {&network, IDC_NET_WEBPORT, "9999", "9999"},
      // More than three characters are above five, leading zeros or not.
      {&account, IDC_ACC_MAXUSER, "0004", "5"},
      {&account, IDC_ACC_MAXUSER, "004", "4"},
  };
  for (const Case& c : cases) {
    Paste(*c.page, c.id, c.typed);
    EXPECT_EQ(Text(*c.page, c.id), c.shown) << c.typed;
  }
  EXPECT_EQ(network.m_nWebPort, 9999);
}

TEST_F(ModelPagesTest, MaxLogListReadsAtMostFiveDigits) {
  model_.Connect("K41R", "1058");
  ToolBoxPropertyPage page;
  ASSERT_TRUE(page.CreatePage(&host_));
  auto* edit = page.Item<QLineEdit>(IDC_TOOLBOX_MAXLOG);
  ASSERT_NE(edit, nullptr);
  // Six characters are above the limit even when the first are zeros.
  const std::pair<const char*, int> typed[] = {{"000001", 2048}, {"00001", 1}, {"x7", 7}};
  for (const auto& [text, value] : typed) {
    edit->setText(QString::fromLatin1(text));
    emit edit->textEdited(edit->text());
    EXPECT_EQ(page.m_ServerLog.m_nMaxLogList, value) << text;
  }
}

}  // namespace
