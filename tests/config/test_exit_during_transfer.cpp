// The process ended by exit() while a transfer of the configuration sheet runs, as the toolkit
// ends it when the display goes away: every thread the sheet's windows started is stopped
// before any exit handler made while the program ran (the toolkit makes its own teardown
// then), a download the recorder runs is cancelled as the window's Cancel cancels it, and the
// status is 1.
#include <QApplication>
#include <QLineEdit>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/CEventPage.h"
#include "config/DownloadFilePage.h"
#include "config/MySystemDialog.h"
#include "config/SheetProgress.h"
#include "config/ToolBoxPropertyPage.h"
#include "engine/ExitShutdown.h"
#include "platform/thread.h"
#include "session/SearchList.h"
#include "tests/config/config_fixture.h"
#include "tests/support/ExitRun.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "ui/Controls.h"

namespace {

// A painter that never finishes its drawing: its stop has to give up on it.
class StuckPainter : public CSheetProgressPainter {
 public:
  std::atomic<bool> drawing{false};

 protected:
  void DrawBar(QImage&, const QRect&, int, int, int) override {
    drawing = true;
    std::promise<void>().get_future().wait();
  }
};

class StuckPainterSheet : public MySystemDialog {
 public:
  std::shared_ptr<StuckPainter> painter = std::make_shared<StuckPainter>();

 protected:
  std::shared_ptr<CSheetProgressPainter> NewProgressPainter() override { return painter; }
};

// Stands for the toolkit's teardown: made once the program runs, so exit() destroys it before
// the exit handlers installed at start-up. No thread of ours may run then, and `check` (what the
// recorder was told) must hold.
std::function<bool()> g_teardownCheck;
struct TeardownStandIn {
  ~TeardownStandIn() {
    if (plat::LiveThreadCount() != 0) {
      std::fprintf(stderr, "%zu thread(s) of ours ran into the teardown\n",
                   plat::LiveThreadCount());
      ::_exit(3);
    }
    if (g_teardownCheck && !g_teardownCheck()) {
      std::fprintf(stderr, "the recorder was not told\n");
      ::_exit(4);
    }
  }
};

void ExitUnderTheWindows() {
  static TeardownStandIn standIn;
  std::exit(1);
}

class ExitDuringTransfer;
struct Transfer {
  const char* name;
  // Opens a sheet, starts the transfer in it and calls ExitUnderTheWindows while it runs.
  std::function<void(ExitDuringTransfer&)> run;
};
void PrintTo(const Transfer& t, std::ostream* os) { *os << t.name; }

class ExitDuringTransfer : public RecorderPageTest, public ::testing::WithParamInterface<Transfer> {
 public:
  void SetUp() override {
    RecorderPageTest::SetUp();
    if (HasFatalFailure()) return;
    Model("K41R", "1046");
    fake_.SetPlausibleSections();
    sl::g_PendingBackup.Clear();
  }
  fake::FakeRecorder& Fake() { return fake_; }
  std::size_t CountOf(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : fake_.Requests()) n += r.path == path;
    return n;
  }

  TempDir dir_{"exit-transfer"};
};

TEST_P(ExitDuringTransfer, StopsTheSheetsThreadsBeforeTheTeardownAndEndsWithStatusOne) {
  const fake::ThreadsafeDeathTests style;
  EXPECT_EXIT(
      {
        fake::StopAfterTheProgramsEnd(fake_);
        InstallExitShutdown();
        MessageBoxRecorder boxes;
        GetParam().run(*this);
        std::_Exit(2);  // the transfer never ran
      },
      ::testing::ExitedWithCode(1), "");
}

// A sheet made for the end: the process ends with it open.
template <class Sheet = MySystemDialog>
Sheet& OpenSheet() {
  auto* sheet = new Sheet;
  sheet->CreateSheet(nullptr, QRect(0, 0, 1280, 1024));
  return *sheet;
}

const Transfer kTransfers[] = {
    {"PainterStuckInItsDrawing",
     [](ExitDuringTransfer&) {
       auto& stuck = OpenSheet<StuckPainterSheet>();
       if (!PostProgressJob(PROGRESS_JOB_EMPTY)) return;
       if (!WaitUntil([&] { return stuck.painter->drawing.load(); }, 10000, PumpEvents)) return;
       ExitUnderTheWindows();
     }},
    {"SearchList",
     [](ExitDuringTransfer& t) {
       MySystemDialog& sheet = OpenSheet();
       fake::RecordingsSettings list;
       list.diskReply = std::string("\x05", 1) + std::string(32, '\0');
       list.lists[2] = {fake::FakeRecorder::SearchRecord(0x02, 2007, 1, 22, 9, 30, 5)};
       list.holdSearchList = true;
       t.Fake().SetRecordings(list);
       CEventPage& page = sheet.m_SearchListPage;
       sheet.SetActivePage(&page);
       page.Item<ui::DropList>(IDC_SL_HDD)->SetCurSel(1);
       page.Item<ui::DropList>(IDC_SL_TYPE)->SetCurSel(0);
       page.Item<QLineEdit>(IDC_SL_MAX)->setText(QStringLiteral("50"));
       page.Command(IDC_SL_DOWNLOAD);
       if (!WaitUntil([&] { return t.Fake().HeldSearchLists() > 0; }, 10000, PumpEvents)) return;
       ExitUnderTheWindows();
     }},
    {"ServerLog",
     [](ExitDuringTransfer& t) {
       MySystemDialog& sheet = OpenSheet();
       fake::EventLogSettings log;
       log.holdPages = true;
       t.Fake().SetEventLog(log);
       ToolBoxPropertyPage& general = sheet.m_GeneralPage;
       sheet.SetActivePage(&general);
       general.Command(IDC_TOOLBOX_SERVERLOG);
       if (!WaitUntil([&] { return t.Fake().HeldLogPages() > 0; }, 10000, PumpEvents)) return;
       ExitUnderTheWindows();
     }},
    {"NetworkBackup",
     [](ExitDuringTransfer& t) {
       MySystemDialog& sheet = OpenSheet();
       fake::BackupSettings s;
       s.stallAfterChunks = 1;
       t.Fake().SetBackup(s);
       // Cancel tells a recorder of this firmware to stop sending; so does the end.
       g_teardownCheck = [&t] { return t.CountOf("/CancelNB.cgi") == 1; };
       DownloadFilePage& page = sheet.m_NetworkBackupPage;
       sheet.SetActivePage(&page);
       page.SetFolder(t.dir_.path());
       page.Command(IDC_BK_START);
       if (!WaitUntil([&] { return t.Fake().RunningBackups() > 0; }, 10000, PumpEvents)) return;
       ExitUnderTheWindows();
     }},
};

std::string TransferName(const ::testing::TestParamInfo<Transfer>& transfer) {
  return transfer.param.name;
}

INSTANTIATE_TEST_SUITE_P(Transfers, ExitDuringTransfer, ::testing::ValuesIn(kTransfers),
                         TransferName);

}  // namespace
