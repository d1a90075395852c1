// The windows opened for one recorder when another answers at the address (another MAC or
// another model, handing out the same session identifier): each closes, the sheet's message
// names it, and nothing of it reaches the recorder that answers now.
#include <QComboBox>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/CDetectionEditDlg.h"
#include "config/CDeviceEditDlg.h"
#include "config/CEventPage.h"
#include "config/CSNTPPage.h"
#include "config/CScheduleRecordPage.h"
#include "config/CameraPage.h"
#include "config/DetectionPage.h"
#include "config/EventLogViewers.h"
#include "config/MailPropertyPage.h"
#include "config/PlaybackSearchDlg.h"
#include "config/UpgradeFWDlg.h"
#include "config/WriteCDSettingDlg.h"
#include "mainwnd/RecorderWindows.h"
#include "platform/thread.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "tests/config/pages_fixture.h"
#include "tests/config/recordings_fixture.h"
#include "tests/support/TestSession.h"

namespace {

class RecorderWindowsTest : public PagesTest {
 protected:
  // The first recorder, logged in as the main window's login stores it.
  void AsTheFirstRecorder(const char* model = "K41R", const char* firmware = "1100") {
    AnswerAs(model, firmware, "00112233AABB");
    Connect(model, firmware);
  }
};

// Every window the sheet, its pages or the main window open: made and shown while the first
// recorder answers; another recorder answers and the main window's rebuild tells the sheet.
TEST_F(RecorderWindowsTest, EveryWindowClosesWithTheSheetsMessageAndSendsNothing) {
  std::vector<sl::SearchListRecord> records(1);
  struct Case {
    const char* name;  // as the message names it
    std::function<std::unique_ptr<ui::Window>()> make;
  };
  const Case cases[] = {
      {"Server Log", [] { return std::make_unique<CServerLogDlg>(); }},
      {"Write CD Setting", [] { return std::make_unique<CWriteCDSettingDlg>(); }},
      {"Device editor", [] { return std::make_unique<CDeviceEditDlg>(); }},
      {"Detection editor", [] { return std::make_unique<CDetectionEditDlg>(); }},
      {"Full Record List",
       [&records] {
         return std::make_unique<CFullListDlg>(nullptr, &records, "ALARM LIST", 0, 0);
       }},
      {"Playback Search", [] { return std::make_unique<CPlaybackSearchDlg>(); }},
      {"Upgrade Firmware", [] { return std::make_unique<CUpgradeFWDlg>(); }},
      {"Camera editor", [] { return std::make_unique<CCameraEditDlg>(); }},
      {"Time setting", [] { return std::make_unique<CTimeSettingDlg>(); }},
      {"Mail address editor", [] { return std::make_unique<CMailAccountEditDlg>(); }},
  };
  for (const char* other : {"K41R,00112233CCDD", "K47R,00112233AABB"}) {
    const std::string model = std::string(other).substr(0, 4);
    const std::string mac = std::string(other).substr(5);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " -> " + other);
      AsTheFirstRecorder();
      auto sheet = OpenSheet();
      std::unique_ptr<ui::Window> window = c.make();
      window->show();
      ASSERT_TRUE(window->isVisible());
      AnswerAs(model.c_str(), model == "K47R" ? "1010" : "1100", mac.c_str());
      fake_.ClearRequests();
      MessageBoxRecorder boxes;
      sheet->RecorderAnswered();
      EXPECT_FALSE(window->isVisible());
      EXPECT_FALSE(sheet->IsSheetOpen());
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_NE(boxes.Texts()[0].find(c.name), std::string::npos) << boxes.Texts()[0];
      EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
    }
  }
}

// The Detection editor opened from its page, the sheet waiting in its modal run: another recorder
// answers (only its firmware differs) and the sheet's message names the editor and what changed.
TEST_F(RecorderWindowsTest, TheDetectionEditorOfTheSheetIsNamedInItsMessage) {
  AsTheFirstRecorder("K43R", "1100");
  auto sheet = OpenSheet();
  DetectionPage& page = sheet->m_DetectionPage;
  ASSERT_TRUE(Show(*sheet, page));
  page.List()->SelectRow(1);
  MessageBoxRecorder boxes;
  bool editorOpenAfter = true;
  page.runEditor = [&](CDetectionEditDlg& editor) {
    editor.show();
    AnswerAs("K43R", "1101", "00112233AABB");
    fake_.ClearRequests();
    sheet->RecorderAnswered();
    editorOpenAfter = editor.isVisible();
    return int(plat::IDCANCEL);
  };
  page.OnButtonEdit();
  EXPECT_FALSE(editorOpenAfter);
  EXPECT_FALSE(sheet->IsSheetOpen());
  EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("Detection editor"), std::string::npos) << boxes.Texts()[0];
  EXPECT_NE(boxes.Texts()[0].find("another firmware"), std::string::npos) << boxes.Texts()[0];
}

// CLEAR SERVER LOG: another recorder answers while the question is up; Yes sends nothing, says
// so, and the viewer closes.
TEST_F(RecorderWindowsTest, ClearServerLogAfterAnotherRecorderAnsweredSendsNothing) {
  AsTheFirstRecorder("K44R", "0003");
  CServerLogDlg viewer;
  viewer.show();
  MessageBoxRecorder boxes(plat::IDYES);
  bool asked = false;
  boxes.OnBox([&](const std::string&) {
    if (asked) return;
    asked = true;
    AnswerAs("K47R", "1010", "00112233CCDD");
  });
  fake_.ClearRequests();
  viewer.Command(IDC_LOG_CLEAR);
  EXPECT_EQ(fake_.ClearLogCount(), 0);
  EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_NE(boxes.Texts()[1].find("CLEAR SERVER LOG was not sent"), std::string::npos)
      << boxes.Texts()[1];
  EXPECT_FALSE(viewer.isVisible());
}

// CLEAR SERVER LOG after a cut, another recorder at the address with the same session
// identifier: nothing is sent, the viewer says the command failed and that nothing was sent,
// and stays open.
TEST_F(RecorderWindowsTest, ClearServerLogAfterACutSendsNothingAndTheViewerStays) {
  AsTheFirstRecorder("K44R", "0003");
  CServerLogDlg viewer;
  viewer.show();
  RecorderIdentityStore(*app_).Cut("the stream lost");
  fake::Identity other = fake_.GetIdentity();
  other.mac = "00112233CCDD";
  fake_.SetIdentity(other);
  fake_.ClearRequests();
  MessageBoxRecorder boxes(plat::IDYES);
  viewer.Command(IDC_LOG_CLEAR);
  EXPECT_EQ(fake_.ClearLogCount(), 0);
  EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[1].rfind("Clear server log is failed", 0), 0u) << boxes.Texts()[1];
  EXPECT_NE(boxes.Texts()[1].find("nothing was sent"), std::string::npos) << boxes.Texts()[1];
  EXPECT_TRUE(viewer.isVisible());
}

// Playback Search's OK after another recorder answered (the main window not yet rebuilt):
// nothing searched on it, a message, the dialog closed.
TEST_F(RecorderWindowsTest, PlaybackSearchOfAnotherRecorderSendsNothing) {
  AsTheFirstRecorder("K42R", "1100");
  CPlaybackSearchDlg dialog;
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.show();
  AnswerAs("K47R", "1010", "00112233AABB");
  fake_.ClearRequests();
  MessageBoxRecorder boxes;
  dialog.Command(IDC_PS_OK);
  EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("The playback search was not sent"), std::string::npos)
      << boxes.Texts()[0];
  EXPECT_FALSE(dialog.isVisible());
  // The same recorder again (a stream cut): the search goes, in its session.
  AsTheFirstRecorder("K42R", "1100");
  CPlaybackSearchDlg again;
  ASSERT_TRUE(again.OnInitDialog());
  AnswerAs("K42R", "1100", "00112233AABB");
  fake_.ClearRequests();
  again.Command(IDC_PS_OK);
  ASSERT_FALSE(Paths().empty());
  EXPECT_EQ(Paths()[0], "/SearchPlayBack.cgi");
}

// Sync Time on the time-server page once another recorder answers: nothing is sent, and the
// sheet closes with its message.
TEST_F(RecorderWindowsTest, SyncTimeGoesOnlyToTheSheetsRecorder) {
  AsTheFirstRecorder("K40R", "1010");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_SntpPage));
  AnswerAs("K40R", "1010", "00112233CCDD");
  fake_.ClearRequests();
  MessageBoxRecorder boxes;
  sheet->m_SntpPage.Item<QPushButton>(IDC_SNTP_SYNC)->click();
  ProcessEvents(5);
  EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
  EXPECT_FALSE(sheet->IsSheetOpen());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("Another recorder answered"), std::string::npos)
      << boxes.Texts()[0];
}

// The backup's progress dialog while its download runs: another recorder answers (the same
// session identifier) and the sheet is told. The dialog closes, the whole chunks that came from
// the first recorder stay under the partial name (nothing under the backup's name), and
// neither the cancel (/CancelNB.cgi, which a K41R from firmware 1043 gets on Cancel) nor any
// other request reaches the recorder that answers now.
TEST_F(RecordingsTest, TheBackupOfAnotherRecorderStopsAndNothingReachesTheOneAnsweringNow) {
  MessageBoxRecorder boxes;
  fake::BackupSettings held;
  held.totalBytes = 1 << 20;
  held.stallAfterChunks = 2;
  fake_.SetBackup(held);
  AnswerAs("K41R", "1046", "00112233AABB");
  auto sheet = std::make_unique<MySystemDialog>();
  DownloadFilePage& page = Open(*sheet, sheet->m_NetworkBackupPage);
  page.SetFolder(dir_.path());
  page.Command(IDC_BK_START);
  QPointer<CDownloadProgressDlg> progress = page.ProgressDialog();
  ASSERT_FALSE(progress.isNull()) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(WaitUntil([&] { return CountOf("/NetworkBk.cgi") == 1; }, 10000, PumpEvents));
  // Both chunks written before the stall, so what the download keeps is known.
  const std::string file = dir_.path() + "/CH01_0001.dvr";
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(file, ec) == 2 * held.chunkSize && !ec;
      },
      10000, PumpEvents));
  AnswerAs("K47R", "1010", "00112233CCDD");
  fake_.ClearRequests();
  sheet->RecorderAnswered();
  EXPECT_TRUE(progress.isNull() || !progress->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 5000, PumpEvents));
  ProcessEvents(20);
  EXPECT_TRUE(fake_.Requests().empty());
  EXPECT_EQ(BackupFilesIn(dir_), std::vector<std::string>{"CH01_0001.partial.dvr"});
  ASSERT_FALSE(boxes.Texts().empty());
  EXPECT_NE(boxes.Texts().back().find("DVR-Network Backup"), std::string::npos)
      << boxes.Texts().back();
  // The message names the file that keeps what arrived.
  EXPECT_NE(boxes.Texts().back().find("CH01_0001.partial.dvr"), std::string::npos)
      << boxes.Texts().back();
}

// The download thread itself: started for one recorder while another answers, it asks nothing.
TEST_F(RecordingsTest, ABackupDownloadForAnotherRecorderSendsNoRequest) {
  BackupsOf(100000);
  AnswerAs("K41R", "1046", "00112233AABB");
  nb::DownloadContext context(CurrentRecorder());
  PrepareDownload(context, "other");
  int status = 0;
  context.hooks.status = [&status](int s, int) {
    if (s != nb::DS_PROGRESS) status = s;
  };
  AnswerAs("K41R", "1046", "00112233CCDD");
  fake_.ClearRequests();
  nb::DownloadFileThread(&context);
  EXPECT_EQ(status, nb::DS_OTHER_RECORDER);
  EXPECT_TRUE(fake_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(context.filePath));
  plat::CloseHandle(context.startEvent);
  plat::CloseHandle(context.stopEvent);
}

// The Search List and the event log downloads: each page is asked only of the recorder the
// download began with.
TEST_F(RecordingsTest, ListAndLogDownloadsAskNothingOfAnotherRecorder) {
  AnswerAs("K41R", "1046", "00112233AABB");
  const RecorderIdentity first = CurrentRecorder();
  AnswerAs("K41R", "1046", "00112233CCDD");
  fake_.ClearRequests();
  std::vector<sl::SearchListRecord> got;
  EXPECT_EQ(sl::FetchSearchList(first, 0, 0, 10, got, nullptr, nullptr), sl::FetchResult::Failed);
  std::vector<std::uint8_t> buffer(kEventLogBufferSize);
  std::atomic<std::uint32_t> count{0};
  ServerLogJob job(first);
  job.buffer = buffer.data();
  job.count = &count;
  EXPECT_EQ(Get_Server_Log_Thread(job), SERVERLOG_FAILED);
  EXPECT_TRUE(fake_.Requests().empty());
}

// The one place: the identity is set as a whole by the login's store and read as a whole; a
// command's session is the current one only while its window's recorder answers, and only
// once the device information confirmed it, until the next cut.
TEST(RecorderIdentity, SetAsAWholeAndTheSessionOnlyForItsRecorderOnceConfirmed) {
  AppRecord app;
  g_lpApp = &app;
  app.ApplyStartValues();
  const auto store = [](const std::string& reply) {
    LoginReplyValues values;
    ASSERT_EQ(ParseLoginReply(reply, values), LoginParseResult::Ok);
    StoreLoginReply(values, false);
  };
  // What the device information's answer in the login's session does.
  const auto confirm = [&app] {
    RecorderIdentityStore identity(app);
    const std::optional<RecorderSession> login = identity.LoginSession();
    ASSERT_TRUE(login.has_value());
    identity.Confirm(*login);
  };
  const auto sessionOf = [](const RecorderIdentity& r) -> std::optional<std::string> {
    const std::optional<RecorderSession> s = SessionFor(r);
    return s ? std::optional<std::string>(s->Id()) : std::nullopt;
  };
  store("Session-ID=S1;Firmware-Version=1100;Product-ID=K41R;MAC-Address=00112233AABB;");
  const RecorderIdentity a = CurrentRecorder();
  EXPECT_EQ(a, (RecorderIdentity{"00112233AABB", "K41R", "1100", "S1"}));
  // The login reply alone confirms nothing.
  EXPECT_EQ(sessionOf(a), std::nullopt);
  EXPECT_EQ(WhoAnswers(a), RecorderAnswer::NotConfirmed);
  confirm();
  EXPECT_EQ(sessionOf(a), std::optional<std::string>("S1"));
  // A cut: nothing in any session, its own included, and a session taken before stands no more.
  const RecorderSession before = *SessionFor(a);
  RecorderIdentityStore(app).Cut("the stream lost");
  EXPECT_EQ(sessionOf(a), std::nullopt);
  EXPECT_FALSE(before.StillConfirmed());
  EXPECT_EQ(WhoAnswers(a), RecorderAnswer::NotConfirmed);
  // The same recorder after the re-login: the new session, once confirmed.
  store("Session-ID=S2;Firmware-Version=1100;Product-ID=K41R;MAC-Address=00112233AABB;");
  EXPECT_EQ(sessionOf(a), std::nullopt);
  confirm();
  EXPECT_EQ(sessionOf(a), std::optional<std::string>("S2"));
  EXPECT_FALSE(before.StillConfirmed());
  // Another MAC, model or firmware, even with the same session: nothing, confirmed or not.
  for (const char* other : {"Firmware-Version=1100;Product-ID=K41R;MAC-Address=00112233CCDD;",
                            "Firmware-Version=1100;Product-ID=K47R;MAC-Address=00112233AABB;",
                            "Firmware-Version=1101;Product-ID=K41R;MAC-Address=00112233AABB;"}) {
    SCOPED_TRACE(other);
    store(std::string("Session-ID=S2;") + other);
    EXPECT_EQ(WhoAnswers(a), RecorderAnswer::Another);
    confirm();
    EXPECT_EQ(sessionOf(a), std::nullopt);
    EXPECT_FALSE(IsSysCfgSectionFetched(SYSCFG_FTP));
  }
  // A reply without a key keeps the record's part of it, the session always its own.
  store("Session-ID=S3;Product-ID=K41R;");
  EXPECT_EQ(CurrentRecorder(), (RecorderIdentity{"00112233AABB", "K41R", "1101", "S3"}));
  g_lpApp = nullptr;
}

}  // namespace
