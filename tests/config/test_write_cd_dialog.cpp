// The "Write CD Setting" dialog and the disc writer's progress on the sheet's bar.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "config/SheetProgress.h"
#include "config/WriteCDSettingDlg.h"
#include "core/SettingINI.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

namespace {

// The program path is the scratch folder, so the player setup file is absent unless a test writes
// it there; names holds two drive names of up to 256 bytes each.
class WriteCDDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.m_strProgramPath = dir.Folder();
    std::strcpy(names[0], "Image Recorder");
    std::strcpy(names[1], "File Drive disc.bin");
  }
  TempDir dir{"writecd"};
  CSettingINI settings;
  CWriteCD writer{&settings};
  char names[2][256] = {};
};

TEST_F(WriteCDDialogTest, ShowsTheChoicesAndCancelWritingEndsWithTwo) {
  settings.m_nWriteCDClose = 1;
  settings.m_nWriteCDAddPlayer = 1;
  CWriteCDSettingDlg dlg(nullptr, &writer);
  // With two drives Prepare returns 1, keeps the file size in the writer and splits the path at
  // its last slash: folder "/backups/", name "CH01_0001.dvr".
  ASSERT_EQ(dlg.Prepare("/backups/CH01_0001.dvr", names, 2, kMediaCD, 5000), 1);
  EXPECT_EQ(writer.m_dwFileSize, 5000u);
  EXPECT_EQ(dlg.m_strFolder, "/backups/");
  // A zero-delay single shot runs once DoModal's event loop has started, so these checks see the
  // prepared dialog, and the last click ends the modal loop.
  QTimer::singleShot(0, &dlg, [&] {
    auto* combo = dlg.Item<QComboBox>(CWriteCDSettingDlg::kDriveId);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->itemText(1), "File Drive disc.bin");
    EXPECT_EQ(dlg.GetDlgItemText(CWriteCDSettingDlg::kSourceFileId), "/backups/CH01_0001.dvr");
    EXPECT_EQ(dlg.GetDlgItemText(CWriteCDSettingDlg::kFileNameId), "CH01_0001.dvr");
    EXPECT_TRUE(dlg.Item<QCheckBox>(CWriteCDSettingDlg::kCloseDiscId)->isChecked());
    EXPECT_TRUE(dlg.Item<QPushButton>(CWriteCDSettingDlg::kCdId)->isChecked());
    EXPECT_FALSE(dlg.Item<QPushButton>(CWriteCDSettingDlg::kDvdId)->isChecked());
    // "Append Player " starts off (the setting too); no setup file here: nothing to append.
    auto* player = dlg.Item<QCheckBox>(CWriteCDSettingDlg::kAppendPlayerId);
    EXPECT_FALSE(player->isChecked());
    EXPECT_FALSE(player->isEnabled());
    // The setting was 1 before Prepare; with no setup file it is turned to 0 along with the
    // unchecked box.
    EXPECT_EQ(settings.m_nWriteCDAddPlayer.load(), 0);
    // The operator's changes.
    dlg.Item<QPushButton>(CWriteCDSettingDlg::kDvdId)->click();
    EXPECT_EQ(dlg.m_nDiscKind, kMediaDVD);
    EXPECT_TRUE(dlg.Item<QPushButton>(CWriteCDSettingDlg::kDvdId)->isChecked());
    EXPECT_FALSE(dlg.Item<QPushButton>(CWriteCDSettingDlg::kCdId)->isChecked());
    dlg.Item<QCheckBox>(CWriteCDSettingDlg::kCloseDiscId)->click();
    // The click writes the setting at once, before any OK.
    EXPECT_EQ(settings.m_nWriteCDClose.load(), 0);
    combo->setCurrentIndex(1);
    EXPECT_EQ(dlg.m_nSelectedDrive, 1);
    dlg.Item<QPushButton>(CWriteCDSettingDlg::kCancelWritingId)->click();
  });
  EXPECT_EQ(dlg.DoModal(), CWriteCDSettingDlg::kCancelWriting);
}

TEST_F(WriteCDDialogTest, OkHandsTheChoicesToTheWriter) {
  // A setup file in the program folder is what enables Append Player.
  TempDir::Write(dir / kPlayerSetupFile, "setup");
  CWriteCDSettingDlg dlg(nullptr, &writer);
  ASSERT_EQ(dlg.Prepare("/backups/CH01_0001.dvr", names, 2, kMediaDVD, 1), 1);
  QTimer::singleShot(0, &dlg, [&] {
    EXPECT_TRUE(dlg.Item<QPushButton>(CWriteCDSettingDlg::kDvdId)->isChecked());
    auto* player = dlg.Item<QCheckBox>(CWriteCDSettingDlg::kAppendPlayerId);
    ASSERT_TRUE(player->isEnabled());
    player->click();
    EXPECT_EQ(settings.m_nWriteCDAddPlayer.load(), 1);
    dlg.Item<QCheckBox>(CWriteCDSettingDlg::kCloseDiscId)->click();
    dlg.Item<QComboBox>(CWriteCDSettingDlg::kDriveId)->setCurrentIndex(1);
    dlg.Item<QLineEdit>(CWriteCDSettingDlg::kFileNameId)->setText("Monday.dvr");
    dlg.Item<QPushButton>(CWriteCDSettingDlg::kOkId)->click();
  });
  ASSERT_EQ(dlg.DoModal(), plat::IDOK);
  // ApplyTo joins the kept folder to the typed name, giving "/backups/Monday.dvr", and hands the
  // close-disc choice and the drive index to the writer.
  dlg.ApplyTo(writer);
  EXPECT_EQ(writer.m_strFileName, "/backups/Monday.dvr");
  EXPECT_EQ(writer.m_fCloseDisc, 1);
  EXPECT_EQ(writer.m_nSelectedDrive, 1);
  EXPECT_EQ(settings.m_nWriteCDClose.load(), 1);

  CWriteCDSettingDlg none(nullptr, &writer);
  EXPECT_EQ(none.Prepare("/backups/CH01_0001.dvr", names, 0, kMediaCD, 1), 0);  // no drive
}

// Each progress notification is posted as a sheet job; a painter thread stands in for the sheet
// and takes the jobs.
TEST(WriteCDProgress, NotificationsBecomeSheetJobs) {
  auto block = std::make_shared<ProgressJobBlock>();
  SetProgressJobBlock(block);
  std::mutex mutex;
  std::vector<std::pair<int, int>> jobs;
  std::thread painter([&] {
    int job = 0, value = 0;
    // Take gives the next job and value, or false once the block is closed; Done lets the poster
    // waiting on that job go on.
    while (block->Take(job, value)) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.emplace_back(job, value);
      }
      block->Done();
    }
  });
  WriteCD_Progress_Callback(0, 0);
  WriteCD_Progress_Callback(1, 42);
  WriteCD_Progress_Callback(2, 0);
  WriteCD_Progress_Callback(7, 1);  // not a notification
  WriteCD_Progress_Callback(1, 43);
  // Each post waited for the job before it; the last one still needs its painter.
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.size() >= 5;
  }));
  // Close makes Take return false, so the painter leaves its loop and can be joined.
  block->Close();
  painter.join();
  // Clears the installed block, so later callbacks have no sheet to post to.
  SetProgressJobBlock(nullptr);
  // Four notifications give five jobs, in order; code 7 gives none.
  EXPECT_EQ(jobs, (std::vector<std::pair<int, int>>{{1, 0}, {2, 100}, {3, 42}, {4, 0}, {3, 43}}));
}

// The burning thread asks for the image file: the dialog runs on the user-interface thread
// while that thread waits for the answer.
TEST(DiscImageFileDialogTest, RunsOnTheGuiThreadForAWorker) {
  // Two cases: the operator accepts a typed path (answer true) or rejects the dialog (answer
  // false).
  TempDir dir("imagefile");
  struct Case {
    bool accept;
    bool answer;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    DiscImageFileDialog chooser;
    std::string path;
    std::atomic<bool> finished{false};
    // Starts as the opposite of the expected answer, so a call that never assigns it fails the
    // check.
    bool answer = !c.answer;
    QTimer operatorHand;
    // On the GUI thread, the timer looks every 10 ms for the modal file dialog opened by the
    // worker's request, then accepts or rejects it.
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dlg) return;
      if (c.accept) {
        // As typed into the name box (which has the focus, so selectFile would leave it).
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(dir / "backup.iso"));
        static_cast<QDialog*>(dlg)->accept();  // as the OK button does
      } else {
        dlg->reject();
      }
    });
    operatorHand.start(10);
    std::thread worker([&] {
      answer = chooser.ChooseImageFile("Image.iso", path);
      finished = true;
    });
    // PumpEvents runs the GUI thread's events while waiting, which is what lets the dialog the
    // worker asked for show; the wait gives up after 10000 ms.
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }, 10000, PumpEvents));
    worker.join();
    operatorHand.stop();
    EXPECT_EQ(answer, c.answer);
    if (c.accept) {
      // The chosen path is the one typed into the name box.
      EXPECT_EQ(path, dir / "backup.iso");
    }
  }
}

}  // namespace
