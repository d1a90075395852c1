// The reads the Network Backup, Search List, Date and Record Setting pages make of the recorder
// when they are entered: once at the first entry, again only when the operator asks (entering
// the page again) or when the sheet's recorder is back after a cut, and then behind the stream's
// request; a read the recorder refuses in a session it still takes is told by each entry that
// made it (never by the read at the recorder's return) and never makes the client log in again.
#include <gtest/gtest.h>
#include <QRect>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/CEventPage.h"
#include "config/DVRDatePage.h"
#include "config/DVRRecordPage.h"
#include "config/DownloadFilePage.h"
#include "config/MySystemDialog.h"
#include "mainwnd/SystemSheet.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "tests/config/config_fixture.h"
#include "tests/mainwnd/mainwnd_fixture.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

namespace {

// A page that reads the recorder when it is entered, the request it reads with, what a refusal
// of it says, and how many reads its first entry makes of a recorder that answers (the Search
// List and Network Backup pages share the disk list request).
struct PageCase {
  const char* name;
  std::function<ui::PropertyPage&(MySystemDialog&)> page;
  const char* path;
  const char* refusal;
};

const std::vector<PageCase>& PageCases() {
  static const std::vector<PageCase> cases = {
      {"Network Backup",
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_NetworkBackupPage; },
       "/GetDvrHDD.cgi",
       "The recorder refused to read its disk list (status 401).\nStart asks the recorder "
       "again."},
      {"Search List", [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_SearchListPage; },
       "/GetDvrHDD.cgi",
       "The recorder refused to read its disk list (status 401).\nDownload HDD List asks the "
       "recorder again."},
      {"Date", [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_DatePage; },
       "/GetDvrDate.cgi",
       "The recorder refused to read its date settings (status 401).\nEntering the page again "
       "asks the recorder again."},
      {"Record Setting",
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_RecordSettingPage; },
       "/GetRecordSetting.cgi",
       "The recorder refused to read its record settings (status 401).\nEntering the page again "
       "asks the recorder again."},
  };
  return cases;
}

std::size_t CountOf(const fake::FakeRecorder& fake, const std::string& path) {
  std::size_t n = 0;
  for (const auto& r : fake.Requests()) n += r.path == path;
  return n;
}

// ---- the sheet alone ---------------------------------------------------------------------------

class PageReadsTest : public RecorderPageTest {
 protected:
  void SetUp() override {
    RecorderPageTest::SetUp();
    if (HasFatalFailure()) return;
    Model("K41R", "1058");
    fake_.SetPlausibleSections();
  }
  std::unique_ptr<MySystemDialog> NewSheet() {
    auto sheet = std::make_unique<MySystemDialog>();
    sheet->CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
    // Another page first: each case enters its page from there.
    sheet->SetActivePage(&sheet->m_NetworkPage);
    return sheet;
  }
};

// A refused read: one request at the first entry (never a second one from the same entry), one
// box; each entry again asks once more and, refused again, says so again; once the recorder
// answers, the next entry reads and later entries read no more and tell nothing.
TEST_F(PageReadsTest, EachEntryReadsOnceAndEachRefusedEntryTellsIt) {
  for (const PageCase& c : PageCases()) {
    SCOPED_TRACE(c.name);
    auto sheet = NewSheet();
    ui::PropertyPage& page = c.page(*sheet);
    fake_.RefuseCommand(c.path, true);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;

    ASSERT_TRUE(sheet->SetActivePage(&page));
    EXPECT_EQ(CountOf(fake_, c.path), 1u) << "the first entry reads once";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.refusal});

    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_NetworkPage));
    ASSERT_TRUE(sheet->SetActivePage(&page));
    EXPECT_EQ(CountOf(fake_, c.path), 2u) << "entering again asks again";
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{c.refusal, c.refusal}))
        << "the entry again says so again";
    EXPECT_EQ(CountOf(fake_, "/Login.cgi"), 0u);
    EXPECT_TRUE(SessionFor(app_->Recorder()).has_value()) << "a refused read cuts nothing";

    fake_.RefuseCommand(c.path, false);
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_NetworkPage));
    ASSERT_TRUE(sheet->SetActivePage(&page));
    EXPECT_EQ(CountOf(fake_, c.path), 3u);
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_NetworkPage));
    ASSERT_TRUE(sheet->SetActivePage(&page));
    EXPECT_EQ(CountOf(fake_, c.path), 3u) << "what was read is not read again";
    EXPECT_EQ(boxes.Texts().size(), 2u);
  }
}

// A page's box when the recorder answered its read 202 (`check` false), or refused it with 401
// and answered the check of its session 202: the refusal's text with the busy reply instead.
std::string BusyText(const PageCase& c, bool check) {
  const std::string refusal = c.refusal;
  const std::string head = "The recorder refused to read its ";
  const std::size_t status = refusal.find(" (status 401).");
  const std::string what = refusal.substr(head.size(), status - head.size());
  const std::string again = refusal.substr(refusal.find('\n'));
  if (!check)
    return "The recorder is busy (status 202): it did not read its " + what + ". Try again later." +
           again;
  return head + what +
         " (status 401) and, asked whether the session stands, answered that it is busy (status "
         "202). Try again later." +
         again;
}

// 202 is the recorder's busy reply: a read answered so, or refused with 401 whose check of its
// session is answered so, is told by its entry as busy, cuts nothing and brings no login; the
// next entry once the recorder is no longer busy reads.
TEST_F(PageReadsTest, ABusyReadIsToldAsBusyAndCutsNothing) {
  for (const PageCase& c : PageCases()) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (check ? ": its check answered 202" : ": answered 202"));
      auto sheet = NewSheet();
      ui::PropertyPage& page = c.page(*sheet);
      const char* busy = check ? "/Getdeviceinfo.cgi" : c.path;
      fake_.BusyCommand(busy, true);
      if (check) fake_.RefuseCommand(c.path, true);
      fake_.ClearRequests();
      MessageBoxRecorder boxes;

      ASSERT_TRUE(sheet->SetActivePage(&page));
      EXPECT_EQ(CountOf(fake_, c.path), 1u);
      EXPECT_EQ(CountOf(fake_, "/Getdeviceinfo.cgi"), check ? 1u : 0u);
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{BusyText(c, check)});
      EXPECT_EQ(CountOf(fake_, "/Login.cgi"), 0u);
      EXPECT_TRUE(SessionFor(app_->Recorder()).has_value()) << "a busy reply cuts nothing";

      fake_.BusyCommand(busy, false);
      fake_.RefuseCommand(c.path, false);
      ASSERT_TRUE(sheet->SetActivePage(&sheet->m_NetworkPage));
      ASSERT_TRUE(sheet->SetActivePage(&page));
      EXPECT_EQ(CountOf(fake_, c.path), 2u);
      EXPECT_EQ(boxes.Texts().size(), 1u);
      EXPECT_EQ(CountOf(fake_, "/Login.cgi"), 0u);
    }
  }
}

// A read the page makes by itself at its recorder's return (the entry's read was withheld by a
// cut) puts up no box, though the recorder refuses it: nobody asked for it then. The next entry
// asks again and says that it was refused.
TEST_F(PageReadsTest, AReadAtTheRecordersReturnTellsNoRefusalTheNextEntryDoes) {
  for (const PageCase& c : PageCases()) {
    SCOPED_TRACE(c.name);
    AnswerAs("K41R", "1058", "00112233AABB");
    auto sheet = NewSheet();
    ui::PropertyPage& page = c.page(*sheet);
    fake_.RefuseCommand(c.path, true);
    RecorderIdentityStore(*app_).Cut("the stream lost");
    fake_.ClearRequests();
    MessageBoxRecorder boxes;

    ASSERT_TRUE(sheet->SetActivePage(&page));
    EXPECT_EQ(CountOf(fake_, c.path), 0u) << "withheld by the cut";
    AnswerAs("K41R", "1058", "00112233AABB");
    sheet->RecorderAnswered();
    sheet->StreamReleased();
    EXPECT_EQ(CountOf(fake_, c.path), 1u) << "read at the recorder's return";
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());

    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_NetworkPage));
    ASSERT_TRUE(sheet->SetActivePage(&page));
    EXPECT_EQ(CountOf(fake_, c.path), 2u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.refusal});
    fake_.RefuseCommand(c.path, false);
  }
}

// A page whose read the recorder answers is read once at its first entry.
TEST_F(PageReadsTest, AReadThatIsAnsweredIsMadeOnce) {
  for (const PageCase& c : PageCases()) {
    SCOPED_TRACE(c.name);
    auto sheet = NewSheet();
    ui::PropertyPage& page = c.page(*sheet);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    ASSERT_TRUE(sheet->SetActivePage(&page));
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_NetworkPage));
    ASSERT_TRUE(sheet->SetActivePage(&page));
    EXPECT_EQ(CountOf(fake_, c.path), 1u);
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
  }
}

// Start and Download HDD List ask for a refused disk list again and say that the recorder
// refused it, never that it holds no record or disk; the entry between them, whose read is
// refused too, says so in its own box.
TEST_F(PageReadsTest, TheButtonsAskAgainAndSayTheListWasRefused) {
  auto sheet = NewSheet();
  fake_.RefuseCommand("/GetDvrHDD.cgi", true);
  DownloadFilePage& backup = sheet->m_NetworkBackupPage;
  CEventPage& list = sheet->m_SearchListPage;
  ASSERT_TRUE(sheet->SetActivePage(&backup));
  ASSERT_TRUE(sheet->SetActivePage(&list));
  fake_.ClearRequests();
  MessageBoxRecorder boxes;
  list.Command(IDC_SL_DOWNLOAD);
  EXPECT_FALSE(list.IsDownloading());
  ASSERT_TRUE(sheet->SetActivePage(&backup));
  EXPECT_EQ(CountOf(fake_, "/GetDvrHDD.cgi"), 2u);
  backup.Command(IDC_BK_START);
  EXPECT_EQ(CountOf(fake_, "/GetDvrHDD.cgi"), 3u);
  EXPECT_EQ(
      boxes.Texts(),
      (std::vector<std::string>{
          "The recorder refused to read its disk list (status 401). No list was downloaded.",
          "The recorder refused to read its disk list (status 401).\nStart asks the recorder "
          "again.",
          "The recorder refused to read its disk list (status 401). No backup was started."}));
  EXPECT_EQ(CountOf(fake_, "/NetworkBk.cgi"), 0u);
  EXPECT_EQ(CountOf(fake_, "/Login.cgi"), 0u);
}

// ---- the whole engine behind the main window ---------------------------------------------------

class PageReadsE2E : public mwtest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (!app_) return;
    Device("K41R", "1058", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
    fake_.SetPlausibleSections();
    const fake::Identity id = fake_.GetIdentity();
    RecorderIdentityStore(*app_).SetRecorder(
        RecorderIdentity{id.mac, id.productId, id.firmware, id.sessionId});
    previousFactory_ = GetSystemSheetFactory();
    SetSystemSheetFactory(&factory_);
  }
  void TearDown() override {
    if (app_) CloseSystemSheet();
    PumpEventsFor(50);
    SetSystemSheetFactory(previousFactory_);
    EngineFixture::TearDown();
  }
  // The engine streaming, and the configuration sheet opened as its button opens it.
  MySystemDialog* StartAndOpenTheSheet() {
    if (!Start()) return nullptr;
    if (!WaitUntil([&] { return app_->f_Streaming.load() && WindowSession().has_value(); }, 10000,
                   PumpEvents))
      return nullptr;
    OnSystemConfig(dlg_.get(), QRect(0, 0, 1280, 1000));
    return dynamic_cast<MySystemDialog*>(app_->lp_SystemDialog.load());
  }
  // Waits until the recorder has sent `frames` more pictures.
  bool FramesGoOn(int frames) {
    const int until = fake_.FramesSent() + frames;
    return WaitUntil([&] { return fake_.FramesSent() >= until; }, 20000, PumpEvents);
  }

  SystemSheetFactory factory_;
  ISystemSheetFactory* previousFactory_ = nullptr;
};

// A recorder that refuses one page's read in every session, the page entered once and nothing
// touched: the pictures keep coming, nobody logs in again, the read is made once and its refusal
// told once.
class RefusedReadE2E : public PageReadsE2E, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RefusedReadE2E, LeavesTheStreamRunning) {
  const PageCase& c = PageCases()[GetParam()];
  MySystemDialog* sheet = StartAndOpenTheSheet();
  ASSERT_NE(sheet, nullptr);
  fake_.RefuseCommand(c.path, true);
  fake_.ClearRequests();
  boxes_.Clear();

  ASSERT_TRUE(sheet->SetActivePage(&c.page(*sheet)));
  EXPECT_TRUE(FramesGoOn(48)) << "the stream stopped";
  EXPECT_TRUE(FramesGoOn(48)) << "the stream stopped";
  EXPECT_EQ(Requests("/Login.cgi"), 0);
  EXPECT_EQ(CountOf(fake_, c.path), 1u);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{c.refusal});
  EXPECT_TRUE(app_->f_Streaming.load());
  EXPECT_TRUE(WindowSession().has_value());
}

INSTANTIATE_TEST_SUITE_P(Pages, RefusedReadE2E, ::testing::Range<std::size_t>(0, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           std::string name = PageCases()[param.param].name;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

// The recorder forgets the session while the pictures run (a cut): the Network Backup page's
// disk list, refused for that session, is withheld; the re-login confirms the recorder, releases
// the stream, and only once the stream's request has gone out the list is read, once, in the new
// session: the recorder receives the stream's request before the read.
TEST_F(PageReadsE2E, AReadACutWithheldIsMadeOnceBehindTheReleasedStream) {
  MySystemDialog* sheet = StartAndOpenTheSheet();
  ASSERT_NE(sheet, nullptr);
  const std::string oldSession = fake_.GetIdentity().sessionId;
  fake_.ClearRequests();
  boxes_.Clear();
  fake_.DropSession();
  DownloadFilePage& page = sheet->m_NetworkBackupPage;
  ASSERT_TRUE(sheet->SetActivePage(&page));
  const std::string newSession = fake_.GetIdentity().sessionId;
  ASSERT_NE(newSession, oldSession);

  ASSERT_TRUE(WaitUntil([&] { return CountOf(fake_, "/GetDvrHDD.cgi") >= 2; }, 30000, PumpEvents))
      << "the withheld list was not read after the recorder came back";
  EXPECT_TRUE(FramesGoOn(48));
  EXPECT_TRUE(page.m_bDiskListRead);
  EXPECT_EQ(CountOf(fake_, "/GetDvrHDD.cgi"), 2u);
  EXPECT_EQ(Requests("/Login.cgi"), 1);
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());

  // In the order the recorder received them: the refused read, the check of its session, the
  // re-login's login and device information, the stream's request in the new session, and only
  // then the read again in the new session.
  std::vector<std::string> order;
  for (const auto& r : fake_.Requests()) {
    const bool stream = r.path == "/Getvideo.cgi" && !r.query.count("Fake");
    if (stream || r.path == "/GetDvrHDD.cgi" || r.path == "/Login.cgi" ||
        r.path == "/Getdeviceinfo.cgi")
      order.push_back(r.path + (r.query.count("Cookie") ? " " + r.query.at("Cookie") : ""));
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "/GetDvrHDD.cgi " + oldSession, "/Getdeviceinfo.cgi " + oldSession,
                       "/Login.cgi", "/Getdeviceinfo.cgi " + newSession,
                       "/Getvideo.cgi " + newSession, "/GetDvrHDD.cgi " + newSession}));
}

}  // namespace
