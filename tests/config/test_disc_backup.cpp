// The network backup's copy to disc: the burn asking for the image file and cancelled, the
// copy started from the page, a start refused while a stranded burn still runs, and the disc
// settings closed by the program's end.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <dlfcn.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "config/DownloadFilePage.h"
#include "config/MySystemDialog.h"
#include "config/WriteCDSettingDlg.h"
#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "record/DiscApiLoader.h"
#include "tests/config/bounded_stop.h"
#include "tests/config/image_recorder_fixture.h"
#include "tests/config/recordings_fixture.h"
#include "tests/disc/fake/fake_discapi.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShutdownSignal.h"
#include "tests/support/TempDir.h"
#include "ui/SignalShutdown.h"

namespace {

// Copy to CD onto the image recorder: after the download the burn asks for the image file and
// the burning thread waits for the answer. Cancel answers "no": the thread ends at once, the
// dialog does not wait for its bound, and the question's dialog closes.
TEST_F(RecordingsTest, CancelWhileTheBurnAsksForTheImageFileEndsTheThreadAtOnce) {
  MessageBoxRecorder boxes;
  ImageRecorderAsking disc(dir_);
  ASSERT_NE(disc.script, nullptr) << dlerror();
  BackupsOf(100000);
  MySystemDialog sheet;
  DownloadFilePage& page = sheet.m_NetworkBackupPage;
  ChooseBackup(page, dir_ / "disc.dvr");
  page.m_bCopyToCD = 1;
  CWriteCD& writer = app_->C_WriteCD;
  ASSERT_EQ(writer.InitDiscApi(page.m_strFilePath, &WriteCD_Progress_Callback), 1)
      << ::testing::PrintToString(boxes.Texts());
  writer.m_nSelectedDrive = 0;  // the image recorder
  writer.m_strFileName = page.m_strFilePath;
  const std::size_t threads = plat::LiveThreadCount();
  {
    CDownloadProgressDlg dialog(nullptr, page);
    // Whatever is still shown goes after a while, so that the test ends either way.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QFileDialog* d = ImageRecorderAsking::Shown()) d->reject();
    });
    // The operator presses Cancel once the file dialog is shown.
    bool cancelled = false, atOnce = false;
    std::size_t threadsAfter = 0;
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
      if (cancelled || !ImageRecorderAsking::Shown()) return;
      cancelled = true;
      closer.start(5000);
      atOnce = ReturnsWithoutWaitingForABound(CDownloadProgressDlg::kStopBoundMs,
                                              [&] { dialog.Command(IDC_BKDLG_CANCEL); });
      threadsAfter = plat::LiveThreadCount();
    });
    operatorHand.start(5);
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_TRUE(WaitUntil([&] { return cancelled; }, 10000, PumpEvents));
    operatorHand.stop();
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(threadsAfter, threads);  // the burning thread had ended
    EXPECT_EQ(plat::StrandedThreadCount(), 0u);
    EXPECT_TRUE(
        WaitUntil([] { return ImageRecorderAsking::Shown() == nullptr; }, 3000, PumpEvents));
  }
  EXPECT_TRUE(WaitUntil([&] { return plat::LiveThreadCount() == threads; }, 10000, PumpEvents));
  EXPECT_EQ(disc.script->requestAnswer, DISC_ANSWER_IMAGE_CANCEL);  // the library was told
}

// Copy to CD through the page: Start shows the disc settings and returns at once; OK with the
// image recorder starts the download, whose burn then asks for the image file; Cancel ends
// the thread at once and the start is over.
TEST_F(RecordingsTest, CopyToCdFromThePageRunsWithoutLoopsOfItsOwnAndCancelsAtOnce) {
  MessageBoxRecorder boxes;
  ImageRecorderAsking disc(dir_);
  ASSERT_NE(disc.script, nullptr) << dlerror();
  BackupsOf(100000);
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  page.SetFolder(dir_.path());
  auto* copy = page.Item<QCheckBox>(IDC_BK_COPYCD);
  copy->click();
  ASSERT_TRUE(copy->isChecked());
  const std::size_t threads = plat::LiveThreadCount();
  page.Command(IDC_BK_START);
  ASSERT_TRUE(page.BackupRunning()) << ::testing::PrintToString(boxes.Texts());
  auto* settings = qobject_cast<CWriteCDSettingDlg*>(QApplication::activeModalWidget());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(page.ProgressDialog(), nullptr);  // not before the disc settings are chosen
  settings->Item<QComboBox>(CWriteCDSettingDlg::kDriveId)
      ->setCurrentIndex(0);  // the image recorder
  settings->Command(CWriteCDSettingDlg::kOkId);
  ASSERT_TRUE(WaitUntil([] { return ImageRecorderAsking::Shown() != nullptr; }, 10000, PumpEvents));
  CDownloadProgressDlg* progress = page.ProgressDialog();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->Finished());  // the download is in; the burn waits for the answer
  EXPECT_TRUE(ReturnsWithoutWaitingForABound(CDownloadProgressDlg::kStopBoundMs,
                                             [&] { progress->Command(IDC_BKDLG_CANCEL); }));
  EXPECT_FALSE(page.BackupRunning());
  EXPECT_TRUE(WaitUntil(
      [&] { return ImageRecorderAsking::Shown() == nullptr && plat::LiveThreadCount() == threads; },
      5000, PumpEvents));
  EXPECT_EQ(disc.script->requestAnswer, DISC_ANSWER_IMAGE_CANCEL);
  EXPECT_EQ(TempDir::Read(dir_ / "CH01_0001.dvr").size(), 100000u);
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), dir_ / "CH01_0002.dvr");
}

// A burn that does not stop within the dialog's bound keeps the record's disc writer and player
// link. A second start is refused with a message and a trace line and leaves the burn's abort
// set; the burn ends once its drive lets it go, and a start after that goes ahead.
TEST_F(RecordingsTest, AStartWhileAStrandedBurnStillRunsIsRefused) {
  TraceLog_Init(300, dir_.Folder());
  MessageBoxRecorder boxes;
  ImageRecorderAsking disc(dir_);
  ASSERT_NE(disc.script, nullptr) << dlerror();
  disc.script->askRequest = 0;
  BackupsOf(100000);
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  page.SetFolder(dir_.path());
  page.Item<QCheckBox>(IDC_BK_COPYCD)->click();
  CWriteCD& writer = app_->C_WriteCD;
  // Start, the image recorder chosen in the disc settings.
  auto startToTheImageRecorder = [&] {
    page.Command(IDC_BK_START);
    auto* settings = qobject_cast<CWriteCDSettingDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(settings, nullptr) << ::testing::PrintToString(boxes.Texts());
    settings->Item<QComboBox>(CWriteCDSettingDlg::kDriveId)->setCurrentIndex(0);
    settings->Command(CWriteCDSettingDlg::kOkId);
    ASSERT_NE(page.ProgressDialog(), nullptr) << ::testing::PrintToString(boxes.Texts());
  };
  disc.HoldBurns(true);
  startToTheImageRecorder();
  ASSERT_TRUE(WaitUntil([&] { return disc.HeldBurns() == 1; }, 10000, PumpEvents));
  StopPastItsBound(CDownloadProgressDlg::kStopBoundMs,
                   [&] { page.ProgressDialog()->Command(IDC_BKDLG_CANCEL); });
  ASSERT_FALSE(page.BackupRunning());
  ASSERT_EQ(plat::StrandedThreadCount(), 1u);
  EXPECT_EQ(writer.m_byAbort.load(), 1);

  const std::size_t boxesBefore = boxes.Texts().size();
  page.Command(IDC_BK_START);
  EXPECT_FALSE(page.BackupRunning());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(writer.m_byAbort.load(), 1);
  EXPECT_EQ(boxes.Texts().size(), boxesBefore + 1);
  EXPECT_EQ(boxes.Texts().back(),
            "The previous backup is still ending. Start again once it has ended.");
  EXPECT_NE(TempDir::Read(dir_ / "trace.log").find("refused a network backup start"),
            std::string::npos);
  EXPECT_TRUE(TempDir::Read(dir_ / "CH01_0002.dvr").empty());

  disc.HoldBurns(false);
  EXPECT_TRUE(WaitUntil([] { return plat::StrandedThreadCount() == 0; }, 10000, PumpEvents));
  EXPECT_EQ(writer.m_byAbort.load(), 0);
  EXPECT_FALSE(DownloadFilePage::PreviousBackupEnding());
  startToTheImageRecorder();
  CDownloadProgressDlg* second = page.ProgressDialog();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return second->Status() == "Download process is finished"; }, 10000,
                        PumpEvents));
  second->Command(IDC_BKDLG_CANCEL);
  EXPECT_FALSE(page.BackupRunning());
  EXPECT_EQ(TempDir::Read(dir_ / "CH01_0002.dvr").size(), 100000u);
  TraceLog_Close();
}

// The disc settings closed by the program's end (SIGTERM, SIGHUP) start nothing: no request,
// and the file Start made goes; so does the sheet's going while they are asked. The operator's
// own close of them still downloads, without a disc.
TEST_F(RecordingsTest, DiscSettingsClosedByTheProgramsEndStartNothing) {
  enum class End { Signal, SheetGoes, OperatorCloses, AnotherRecorder };
  struct Case {
    const char* name;
    End end;
    int signo;
  };
  const Case cases[] = {
      {"SIGTERM", End::Signal, SIGTERM},
      {"SIGHUP", End::Signal, SIGHUP},
      {"the sheet goes", End::SheetGoes, 0},
      {"the operator's close", End::OperatorCloses, 0},
      {"another recorder answers", End::AnotherRecorder, 0},
  };
  BackupsOf(100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxRecorder boxes;
    ImageRecorderAsking disc(dir_);
    ASSERT_NE(disc.script, nullptr) << dlerror();
    AnswerAs("K41R", "1046", "00112233AABB");
    fake_.ClearRequests();
    auto sheet = std::make_unique<MySystemDialog>();
    DownloadFilePage& page = Open(*sheet, sheet->m_NetworkBackupPage);
    page.SetFolder(dir_.path());
    if (!page.Item<QCheckBox>(IDC_BK_COPYCD)->isChecked())
      page.Item<QCheckBox>(IDC_BK_COPYCD)->click();
    page.Command(IDC_BK_START);
    QPointer<CWriteCDSettingDlg> settings =
        qobject_cast<CWriteCDSettingDlg*>(QApplication::activeModalWidget());
    ASSERT_FALSE(settings.isNull()) << ::testing::PrintToString(boxes.Texts());
    ASSERT_EQ(BackupFilesIn(dir_), std::vector<std::string>{"CH01_0001.dvr"});
    std::unique_ptr<ui::SignalShutdown> shutdown;
    switch (c.end) {
      case End::Signal:
        shutdown = std::make_unique<ui::SignalShutdown>();
        ASSERT_TRUE(shutdown->Installed());
        ASSERT_TRUE(SendShutdownSignal(c.signo));
        break;
      case End::SheetGoes:
        sheet.reset();
        break;
      case End::OperatorCloses:
        settings->close();
        break;
      case End::AnotherRecorder:
        // A recorder of another model answers, with the same session identifier; the main
        // window's rebuild tells the sheet.
        AnswerAs("K47R", "1010", "00112233CCDD");
        sheet->RecorderAnswered();
        ASSERT_FALSE(boxes.Texts().empty());
        EXPECT_NE(boxes.Texts().back().find("Write CD Setting"), std::string::npos)
            << boxes.Texts().back();
        break;
    }
    EXPECT_TRUE(
        WaitUntil([&] { return settings.isNull() || !settings->isVisible(); }, 5000, PumpEvents));
    if (c.end == End::OperatorCloses) {
      CDownloadProgressDlg* progress = page.ProgressDialog();
      ASSERT_NE(progress, nullptr);
      EXPECT_TRUE(WaitUntil([&] { return progress->Status() == "Download process is finished"; },
                            10000, PumpEvents));
      progress->Command(IDC_BKDLG_CANCEL);
      EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 5000, PumpEvents));
      EXPECT_EQ(CountOf("/NetworkBk.cgi"), 1u);
      EXPECT_EQ(TempDir::Read(dir_ / "CH01_0001.dvr").size(), 100000u);
      std::filesystem::remove(dir_ / "CH01_0001.dvr");
      continue;
    }
    ProcessEvents(50);  // a start would go out here
    if (sheet) {
      EXPECT_EQ(page.ProgressDialog(), nullptr);
    }
    EXPECT_EQ(CountOf("/NetworkBk.cgi"), 0u);
    EXPECT_EQ(BackupFilesIn(dir_), std::vector<std::string>{});
  }
}

}  // namespace
