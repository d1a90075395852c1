// The General page's Server Log button: the download it starts, its cancel and the viewer it opens.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "config/EventLogViewers.h"
#include "config/SheetProgress.h"
#include "config/ToolBoxPropertyPage.h"
#include "core/TraceLog.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "session/EventLog.h"
#include "tests/config/bounded_stop.h"
#include "tests/config/config_fixture.h"
#include "tests/support/FailureText.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

namespace {

using Jobs = std::vector<std::pair<int, int>>;

class ServerLogPageTest : public RecorderPageTest {
 protected:
  // Installs both hooks before CreatePage, so every download the page starts reports its progress
  // and its viewer into the fixture instead of opening a real window.
  void Open(ToolBoxPropertyPage& page) {
    // The progress writer can run on the download's thread, so each (job, value) pair is appended
    // under mutex_.
    page.m_ServerLog.m_progress = [this](int j, int v) {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.emplace_back(j, v);
    };
    // Keeps only the family and the record count the viewer would have shown; the record bytes are
    // ignored.
    page.m_ServerLog.m_runViewer = [this](EventLogFamily family, const std::uint8_t*,
                                          std::uint32_t count) {
      viewers_.emplace_back(family, count);
    };
    host_.resize(500, 400);
    page.CreatePage(&host_);
  }
  // Returns a copy taken under the lock, so the test can inspect the jobs while the download
  // thread may still be appending.
  Jobs TakenJobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
  }
  // The same button reads "Server Log" when idle and "Cancel" while a download runs.
  static QString Caption(ToolBoxPropertyPage& page) {
    return page.Item<QPushButton>(IDC_TOOLBOX_SERVERLOG)->text();
  }
  QWidget host_;
  std::mutex mutex_;
  Jobs jobs_;
  std::vector<std::pair<EventLogFamily, std::uint32_t>> viewers_;
};

// K42R must open the Dvr viewer and K40R the Server viewer, each with the 45 records the fake
// recorder serves by default.
TEST_F(ServerLogPageTest, DownloadOpensTheViewerOfTheFamily) {
  for (const char* model : {"K40R", "K42R"}) {
    SCOPED_TRACE(model);
    Model(model);
    // The fixture outlives each loop pass, so the previous model's viewer is dropped before the
    // next download.
    viewers_.clear();
    ToolBoxPropertyPage page;
    Open(page);
    EXPECT_EQ(Caption(page), "Server Log");
    page.Command(IDC_TOOLBOX_SERVERLOG);
    EXPECT_EQ(Caption(page), "Cancel");
    // Events are pumped while waiting, so the page sees the download's end and opens the viewer on
    // this thread.
    ASSERT_TRUE(
        WaitUntil([&] { return page.m_ServerLog.m_byLogState == CServerLog::LogState::Idle; }, 5000,
                  PumpEvents));
    EXPECT_EQ(Caption(page), "Server Log");
    EXPECT_FALSE(page.m_ServerLog.IsThreadRunning());
    ASSERT_EQ(viewers_.size(), 1u);
    EXPECT_EQ(viewers_[0].first,
              std::string(model) == "K42R" ? EventLogFamily::Dvr : EventLogFamily::Server);
    EXPECT_EQ(viewers_[0].second, 45u);
  }
}

TEST_F(ServerLogPageTest, FailureIsReportedAndHiddenWhereNoLogExists) {
  MessageBoxRecorder boxes;
  Model("K40R");
  fake::EventLogSettings log;
  // With this count reply the download fails with the generic message box and opens no viewer.
  log.countReply = "COUNT=5";
  fake_.SetEventLog(log);
  {
    ToolBoxPropertyPage page;
    Open(page);
    page.Command(IDC_TOOLBOX_SERVERLOG);
    ASSERT_TRUE(
        WaitUntil([&] { return page.m_ServerLog.m_byLogState == CServerLog::LogState::Idle; }, 5000,
                  PumpEvents));
    EXPECT_TRUE(viewers_.empty());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Read server log is failed");
    // Refused with 401 in a session the recorder still takes: said as that request's refusal.
    fake_.RefuseCommand("/Getlog.cgi", true);
    page.Command(IDC_TOOLBOX_SERVERLOG);
    ASSERT_TRUE(
        WaitUntil([&] { return page.m_ServerLog.m_byLogState == CServerLog::LogState::Idle; },
                  20000, PumpEvents));
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[1], failtest::Refused("Read server log is failed", 401, true));
    // Refusal is turned off again inside the block, before the page goes.
    fake_.RefuseCommand("/Getlog.cgi", false);
  }
  // Whether the Server Log button and the max-log field are shown depends on model and firmware:
  // K40R hides them at 1006 and shows them at 1007, K45R at 1100 hides them, K41R at 1000 shows
  // them.
  struct Case {
    const char* model;
    const char* firmware;
    bool shown;
  } cases[] = {{"K40R", "1006", false},
               {"K40R", "1007", true},
               {"K45R", "1100", false},
               {"K41R", "1000", true}};
  for (const Case& c : cases) {
    Model(c.model, c.firmware);
    ToolBoxPropertyPage page;
    Open(page);
    // isHidden reports an explicit hide even though the host is never shown, so this checks the
    // page's own choice.
    EXPECT_EQ(!page.GetDlgItem(IDC_TOOLBOX_SERVERLOG)->isHidden(), c.shown)
        << c.model << " " << c.firmware;
    EXPECT_EQ(!page.GetDlgItem(IDC_TOOLBOX_MAXLOG)->isHidden(), c.shown);
  }
}

TEST_F(ServerLogPageTest, MaxLogListKeepsDigitsWithinTheLimit) {
  Model("K40R");
  ToolBoxPropertyPage page;
  Open(page);
  auto* edit = page.Item<QLineEdit>(IDC_TOOLBOX_MAXLOG);
  // The edit starts with 300.
  EXPECT_EQ(edit->text(), "300");
  // Non-digits are dropped and the value is capped at 2048: "12a3" gives 123, while "5000" and the
  // eleven-digit string both give 2048 without overflowing; "0" stays 0.
  const std::pair<const char*, int> typed[] = {
      {"5000", 2048}, {"12a3", 123}, {"99999999999", 2048}, {"0", 0}};
  for (const auto& [text, value] : typed) {
    edit->setText(QString::fromLatin1(text));
    // setText alone does not emit textEdited, so the signal is emitted by hand to run the page's
    // handler.
    emit edit->textEdited(edit->text());  // as typed
    EXPECT_EQ(page.m_ServerLog.m_nMaxLogList, value) << text;
    EXPECT_EQ(edit->text(), QString::number(value));
  }
}

TEST_F(ServerLogPageTest, CancelDuringAStalledPage) {
  Model("K40R");
  fake::EventLogSettings log;
  // The first log page is never answered, so the download hangs after the count request.
  log.stallPage = 0;
  fake_.SetEventLog(log);
  PostedMessages unused;
  // Taken before the page exists, so the comparison below proves that Cancel leaves no extra
  // thread behind.
  const std::size_t threadsBefore = plat::LiveThreadCount();
  ToolBoxPropertyPage page;
  Open(page);
  page.Command(IDC_TOOLBOX_SERVERLOG);
  ASSERT_TRUE(fake_.WaitForRequests(2, 5000));  // the count, then the page that never comes
  // Waits for at least two progress reports, so Cancel comes while the download is inside its page
  // request.
  ASSERT_TRUE(WaitUntil([&] { return TakenJobs().size() >= 2; }));
  // A second press of the same button cancels; by the time it returns, the state, the caption and
  // the thread are all settled.
  page.Command(IDC_TOOLBOX_SERVERLOG);
  EXPECT_EQ(Caption(page), "Server Log");
  EXPECT_EQ(page.m_ServerLog.m_byLogState, CServerLog::LogState::Idle);
  EXPECT_FALSE(page.m_ServerLog.IsThreadRunning());
  EXPECT_EQ(plat::LiveThreadCount(), threadsBefore);
  // Pumps events, so any late message from the cancelled thread would have reached the page and
  // opened a viewer.
  ProcessEvents(20);
  EXPECT_TRUE(viewers_.empty());
  const Jobs jobs = TakenJobs();
  ASSERT_FALSE(jobs.empty());
  // Progress reporting ends with the pair (4, 0) and began with (1, 0).
  EXPECT_EQ(jobs.back(), std::make_pair(4, 0));
  EXPECT_EQ(jobs.front(), std::make_pair(1, 0));
}

// The download cannot end in time (its progress writer is held in a wait that no
// cancellation ends): Cancel gives up on it after the bound, the thread keeps its buffer,
// count and event, and the page may go; the thread ends later without touching the page.
TEST_F(ServerLogPageTest, CancelPastTheBoundLeavesTheDownloadItsRun) {
  // The trace log goes to a temporary folder, so the "kept server log download" line can be read
  // back.
  TempDir dir("serverlog");
  TraceLog_Init(300, dir.Folder());
  Model("K40R");
  struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false, released = false;
  };
  auto hold = std::make_shared<Hold>();  // the thread's copy of the writer keeps it
  auto page = std::make_unique<ToolBoxPropertyPage>();
  Open(*page);
  // Only the first call blocks; later calls see held already set and return at once.
  page->m_ServerLog.m_progress = [hold](int, int) {
    std::unique_lock<std::mutex> lock(hold->mutex);
    if (hold->held) return;
    hold->held = true;
    hold->cv.notify_all();
    hold->cv.wait(lock, [&] { return hold->released; });
  };
  // released is set under the lock before the notify, so the waiting writer cannot miss it.
  auto release = [hold] {
    {
      std::lock_guard<std::mutex> lock(hold->mutex);
      hold->released = true;
    }
    hold->cv.notify_all();
  };
  page->Command(IDC_TOOLBOX_SERVERLOG);
  {
    std::unique_lock<std::mutex> lock(hold->mutex);
    // Cancel is pressed only once the thread is known to be blocked inside the writer.
    ASSERT_TRUE(hold->cv.wait_for(lock, std::chrono::seconds(10), [&] { return hold->held; }));
  }
  StopPastItsBound(CServerLog::kThreadEndBoundMs, [&] { page->Command(IDC_TOOLBOX_SERVERLOG); });
  EXPECT_EQ(Caption(*page), "Server Log");
  EXPECT_EQ(page->m_ServerLog.m_byLogState, CServerLog::LogState::Idle);
  EXPECT_FALSE(page->m_ServerLog.IsThreadRunning());
  // The blocked download is counted as stranded, not as running.
  EXPECT_EQ(plat::StrandedThreadCount(), 1u);
  EXPECT_NE(TempDir::Read(dir / "trace.log").find("kept server log download"), std::string::npos);
  // The page is destroyed before the writer is released, so the thread finishes with no page left
  // to touch.
  page.reset();
  release();
  EXPECT_TRUE(WaitUntil([] { return plat::StrandedThreadCount() == 0; }));
  ProcessEvents(10);
  EXPECT_TRUE(viewers_.empty());
  TraceLog_Close();
}

// The viewer a download opens is shown without a loop of its own: the page's handler has
// returned while it shows the records it keeps, and it goes with the page.
TEST_F(ServerLogPageTest, TheViewerIsShownWithoutALoopOfItsOwnAndGoesWithThePage) {
  Model("K40R");
  // Finds the first visible viewer among the top-level widgets, or returns null.
  auto shown = []() -> CEventLogViewer* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* v = dynamic_cast<CEventLogViewer*>(w);
      if (v && v->isVisible()) return v;
    }
    return nullptr;
  };
  // Whatever viewer is still shown goes after a while, so that the test ends either way.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (CEventLogViewer* v = shown()) v->EndDialog(0);
  });
  closer.start(10000);
  auto page = std::make_unique<ToolBoxPropertyPage>();
  host_.resize(500, 400);
  // Open is not used here, so the page keeps its own viewer hook and a real viewer appears.
  page->CreatePage(&host_);
  page->Command(IDC_TOOLBOX_SERVERLOG);
  CEventLogViewer* viewer = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (viewer = shown()) != nullptr; }, 5000, PumpEvents));
  // The page is already idle while the viewer is still shown: the command handler returned without
  // running a loop of its own.
  EXPECT_EQ(page->m_ServerLog.m_byLogState, CServerLog::LogState::Idle);
  EXPECT_EQ(viewer->Family(), EventLogFamily::Server);
  EXPECT_EQ(viewer->m_nRecordCount, 45u);
  EXPECT_EQ(viewer->List()->topLevelItemCount(), 45);
  // The QPointer becomes null once the viewer is destroyed, which the reset of the page must
  // cause.
  QPointer<QWidget> alive(viewer);
  page.reset();
  EXPECT_TRUE(alive.isNull());
}

}  // namespace
