// The recordings' tests against the fake recorder: the fixture of the network backup, search
// list and disc backup tests (a K41R with firmware 1046, a test folder, the recorder's backups
// and lists) and the helpers they share.
#pragma once
#include <gtest/gtest.h>
#include <QApplication>
#include <QDate>
#include <QRect>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/CEventPage.h"
#include "config/DownloadFilePage.h"
#include "config/MySystemDialog.h"
#include "platform/kernel.h"
#include "session/NetworkBackup.h"
#include "session/RecorderIdentityStore.h"
#include "session/SearchList.h"
#include "tests/config/config_fixture.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

class RecordingsTest : public RecorderPageTest {
 protected:
  void SetUp() override {
    RecorderPageTest::SetUp();
    if (HasFatalFailure()) return;
    RecorderIdentityStore(*app_).SetProductID("K41R");
    RecorderIdentityStore(*app_).SetFWVersion("1046");
    sl::g_PendingBackup.Clear();
  }
  std::size_t CountOf(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : fake_.Requests()) n += r.path == path;
    return n;
  }
  // A download of one megabyte from the fake recorder into `<name>.dvr` of the test folder,
  // started at once; its stop event is the dialog's (a check takes it). The caller closes both
  // events.
  void PrepareDownload(nb::DownloadContext& context, const std::string& name) {
    context.server = "127.0.0.1";
    context.port = fake_.Port();
    context.request.host = "127.0.0.1";
    context.request.sizeMB = 1;
    context.filePath = dir_ / (name + ".dvr");
    context.startEvent = plat::CreateEvent(false, true);
    context.stopEvent = plat::CreateEvent(false, false);
  }
  // The recorder's network backups: `bytes` bytes in its usual chunks.
  void BackupsOf(std::size_t bytes) {
    fake::BackupSettings s;
    s.totalBytes = bytes;
    fake_.SetBackup(s);
  }
  // Download HDD List, then the events until the page has handled its worker's answer.
  static void DownloadList(CEventPage& list) {
    list.Command(IDC_SL_DOWNLOAD);
    EXPECT_TRUE(WaitUntil([&list] { return !list.IsDownloading(); }, 5000, PumpEvents));
  }
  // Makes the sheet and brings `page` forward.
  template <class Page>
  static Page& Open(MySystemDialog& sheet, Page& page) {
    sheet.CreateSheet(nullptr, QRect(0, 0, 1280, 1024));
    sheet.SetActivePage(&page);
    return page;
  }
  TempDir dir_{"recordings"};
};

// Runs `action` once the next modal dialog shows, from the event loop.
inline void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(w);
    }
  });
  timer->start(5);
}

// The backup files in the test's folder.
inline std::vector<std::string> BackupFilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().extension() == ".dvr") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The page's choices for a download of one megabyte of channel 1 into `file`.
inline void ChooseBackup(DownloadFilePage& page, const std::string& file) {
  page.m_strFilePath = file;
  page.m_nBackupSize = 1;
  page.m_nChannel = 1;
  page.m_timeDate = QDate(2007, 1, 22);
  page.m_timeTime = QTime(8, 0, 0);
}
