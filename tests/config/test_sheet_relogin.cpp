// An open configuration sheet across a re-login: another recorder at the address gets nothing
// of the sheet, the same recorder after a stream cut gets the operator's edits.
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>

#include "core/Strings.h"
#include "session/Command.h"
#include "session/Login.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "tests/config/pages_fixture.h"
#include "tests/support/FailureText.h"
#include "tests/support/QtWait.h"
#include "tests/support/WaitUntil.h"

namespace {

class SheetReLoginTest : public PagesTest {
 protected:
  // The sheet's recorder: the fake answers with this MAC and the record holds it, as after
  // the first login.
  void ConnectAs(const char* model, const char* firmware, const char* mac) {
    fake::Identity id = fake_.GetIdentity();
    id.mac = mac;
    fake_.SetIdentity(id);
    app_->sz_MacAddress.Set(mac);
    Connect(model, firmware);
  }
  // What a re-login does to the record when `model`/`firmware`/`mac` answers at the address:
  // the login reply is stored and, for another recorder, its name is read.
  void ReLoginTo(const char* model, const char* firmware, const char* mac) {
    const std::string productBefore = app_->GetProductID();
    const std::string macBefore = app_->sz_MacAddress.Text();
    AnswerAs(model, firmware, mac);
    if (app_->GetProductID() != productBefore || app_->sz_MacAddress.Text() != macBefore) {
      std::string name;
      ReadRecorderName(model, name);
      app_->strDeviceName.Set(name);
    }
    fake_.ClearRequests();
  }
  std::size_t SetRequests() const {
    std::size_t n = 0;
    for (const std::string& p : Paths()) n += p == "/SetSysCfg.cgi" ? 1 : 0;
    return n;
  }
};

TEST_F(SheetReLoginTest,
       AnotherRecorderAtTheAddressGetsNothingAndTheMessageNamesWhatWasNotApplied) {
  struct Case {
    const char* model;
    const char* firmware;
    const char* mac;
  } cases[] = {
      {"K41R", "1100", "00112233CCDD"},  // another recorder of the same model
      {"K40R", "1010", "00112233CCDD"},  // another model (a mail sender in SYSTEM)
      {"K47R", "1010", "00112233AABB"},  // another model, the same MAC
  };
  // The sheet learns it from the main window's rebuild after the re-login, or at the latest
  // when APPLY is pressed.
  for (const Case& c : cases)
    for (const bool told : {true, false}) {
      SCOPED_TRACE(std::string(c.model) + (told ? ", told by the re-login" : ", at APPLY"));
      ConnectAs("K41R", "1100", "00112233AABB");
      const std::string system = fake_.Section("SYSTEM");
      auto sheet = OpenSheet();
      ASSERT_TRUE(Show(*sheet, sheet->m_GeneralPage));
      ASSERT_TRUE(sheet->m_GeneralPage.GetDlgItem(ToolBoxPropertyPage::IDC_TITLE)->isEnabled());
      Type(sheet->m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, QStringLiteral("Gate"));
      ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
      Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2121"));

      ReLoginTo(c.model, c.firmware, c.mac);
      MessageBoxRecorder boxes;
      if (told) {
        sheet->RecorderAnswered();
      } else {
        sheet->SheetButton(IDC_SHEET_APPLY)->click();
        EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::OtherRecorder);
      }
      EXPECT_EQ(SetRequests(), 0u);
      EXPECT_EQ(fake_.Section("SYSTEM"), system);
      EXPECT_FALSE(sheet->IsSheetOpen());
      ASSERT_EQ(boxes.Texts().size(), 1u);
      const std::string text = boxes.Texts()[0];
      // What the sheet knows: its own recorder, and that another one answered. The one at the
      // address may be gone again by the time the message is read (A, B, A within 2 s), so
      // the message names none as the recorder answering now.
      EXPECT_NE(text.find("Another recorder answered"), std::string::npos) << text;
      EXPECT_NE(text.find("K41R, MAC 00112233AABB, firmware 1100"), std::string::npos) << text;
      EXPECT_EQ(text.find(c.model == std::string("K41R") ? "00112233CCDD" : c.model),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Nothing was sent"), std::string::npos) << text;
      EXPECT_NE(text.find("General"), std::string::npos) << text;
      EXPECT_NE(text.find("FTP"), std::string::npos) << text;
    }
}

TEST_F(SheetReLoginTest, TheSameRecorderAfterAStreamCutGetsTheEdits) {
  struct Case {
    const char* firmware;  // 1100: one ALL fetch; 1020: single sections
    int port;
  } cases[] = {{"1100", 2121}, {"1020", 2122}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ConnectAs("K41R", c.firmware, "00112233AABB");
    const std::string ftp = fake_.Section("FTP");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
    Type(sheet->m_FtpPage, IDC_FTP_PORT, QString::number(c.port));

    ReLoginTo("K41R", c.firmware, "00112233AABB");
    MessageBoxRecorder boxes;
    sheet->RecorderAnswered();  // the same recorder: the sheet stays as it is
    EXPECT_TRUE(sheet->IsSheetOpen());
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_TRUE(boxes.Texts().empty());
    ASSERT_EQ(Sent("FTP").size(), 1u);
    std::string expected = ftp;
    expected[sect::FtpSection::kOffPort] = static_cast<char>(c.port & 0xFF);
    expected[sect::FtpSection::kOffPort + 1] = static_cast<char>(c.port >> 8);
    EXPECT_EQ(Sent("FTP")[0], expected);
    EXPECT_EQ(SetRequests(), 1u);
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
  }
}

TEST_F(SheetReLoginTest, TheSameRecorderBackAfterAnotherSendsNothingAndTheSheetStaysOpen) {
  ConnectAs("K41R", "1100", "00112233AABB");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2123"));
  ReLoginTo("K40R", "1010", "00112233CCDD");
  ReLoginTo("K41R", "1100", "00112233AABB");
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_EQ(SetRequests(), 0u);
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::SectionsLost);
  EXPECT_TRUE(sheet->IsSheetOpen());
  EXPECT_EQ(sheet->m_FtpPage.Item<QLineEdit>(IDC_FTP_PORT)->text(), QStringLiteral("2123"));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("Nothing was sent"), std::string::npos) << boxes.Texts()[0];
}

// Between a cut and the next confirmed login another recorder takes the address, handing out
// the same session identifier: APPLY sends it nothing, says so with its failure message, and the
// sheet stays open with the edits, which go once the sheet's recorder is confirmed again.
TEST_F(SheetReLoginTest, ApplyAfterACutSendsNothingAndKeepsTheEditsForTheNextApply) {
  ConnectAs("K41R", "1100", "00112233AABB");
  const fake::Identity first = fake_.GetIdentity();
  const std::string ftp = fake_.Section("FTP");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2124"));

  RecorderIdentityStore(*app_).Cut("the stream lost");
  fake::Identity other = first;
  other.mac = "00112233CCDD";
  fake_.SetIdentity(other);
  fake_.ClearRequests();
  {
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
    EXPECT_EQ(fake_.Section("FTP"), ftp);
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NotConfirmed);
    EXPECT_TRUE(sheet->IsSheetOpen());
    EXPECT_EQ(sheet->m_FtpPage.Item<QLineEdit>(IDC_FTP_PORT)->text(), QStringLiteral("2124"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    const std::string text = boxes.Texts()[0];
    EXPECT_EQ(text.rfind(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED), 0), 0u) << text;
    EXPECT_NE(text.find("nothing was sent"), std::string::npos) << text;
    EXPECT_EQ(text.find("Another recorder"), std::string::npos) << text;
  }
  // The sheet's recorder again, confirmed: the next APPLY sends the edits.
  fake_.SetIdentity(first);
  ReLoginTo("K41R", "1100", "00112233AABB");
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_TRUE(boxes.Texts().empty());
  ASSERT_EQ(Sent("FTP").size(), 1u);
  std::string expected = ftp;
  expected[sect::FtpSection::kOffPort] = static_cast<char>(2124 & 0xFF);
  expected[sect::FtpSection::kOffPort + 1] = static_cast<char>(2124 >> 8);
  EXPECT_EQ(Sent("FTP")[0], expected);
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
}

// A cut during APPLY: the recorder refuses the first section for its session (it restarted and
// forgot it). Nothing more is sent, the sheet stays open with every edit, and the next APPLY,
// once the recorder is confirmed again, sends them all.
TEST_F(SheetReLoginTest, ACutDuringApplyStopsTheSendsAndKeepsTheEdits) {
  ConnectAs("K41R", "1100", "00112233AABB");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_GeneralPage));
  Type(sheet->m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, QStringLiteral("Gate"));
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2125"));
  fake::Identity restarted = fake_.GetIdentity();
  restarted.sessionId += "R";
  fake_.SetIdentity(restarted);
  fake_.ClearRequests();
  {
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_EQ(SetRequests(), 1u) << ::testing::PrintToString(Paths());
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NotConfirmed);
    EXPECT_TRUE(sheet->IsSheetOpen());
    EXPECT_EQ(sheet->m_FtpPage.Item<QLineEdit>(IDC_FTP_PORT)->text(), QStringLiteral("2125"));
    // One box, with the reason: the section went and its session was refused; the recorder
    // is asked again and the edits stay for the next APPLY.
    ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
    const std::string text = boxes.Texts()[0];
    EXPECT_EQ(text.rfind(std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) +
                             "\nFTP: " + SessionRefusedNote(),
                         0),
              0u)
        << text;
    // The General page's title was not sent.
    EXPECT_NE(text.find("\nNot sent: General.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("The settings stay on the pages"), std::string::npos) << text;
    EXPECT_EQ(text.find("nothing was sent"), std::string::npos) << text;
  }
  ReLoginTo("K41R", "1100", "00112233AABB");
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(Sent("FTP").size(), 1u);
  EXPECT_EQ(Sent("SYSTEM").size(), 1u);
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
}

// The recorder forgets the session, the re-login leads back, and it forgets the new one at
// once: the second APPLY is told the session was refused as the first, keeps the sheet open
// with the edit, and the APPLY after the next login sends it.
TEST_F(SheetReLoginTest, ApplyAfterASecondLossKeepsTheEditsForTheRecorderThatComesBack) {
  ConnectAs("K41R", "1100", "00112233AABB");
  const std::string ftp = fake_.Section("FTP");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2127"));
  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    fake_.DropSession();
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_EQ(SetRequests(), 1u) << ::testing::PrintToString(Paths());
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NotConfirmed);
    ASSERT_TRUE(sheet->IsSheetOpen());
    EXPECT_EQ(sheet->m_FtpPage.Item<QLineEdit>(IDC_FTP_PORT)->text(), QStringLiteral("2127"));
    ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(boxes.Texts()[0].rfind(std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) +
                                         "\nFTP: " + SessionRefusedNote(),
                                     0),
              0u)
        << boxes.Texts()[0];
    EXPECT_EQ(fake_.Section("FTP"), ftp);
    ReLoginTo("K41R", "1100", "00112233AABB");
  }
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
  ASSERT_EQ(Sent("FTP").size(), 1u);
  std::string expected = ftp;
  expected[sect::FtpSection::kOffPort] = static_cast<char>(2127 & 0xFF);
  expected[sect::FtpSection::kOffPort + 1] = static_cast<char>(2127 >> 8);
  EXPECT_EQ(Sent("FTP")[0], expected);
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
}

// A 401 whose check gets no answer cuts nothing: APPLY says no answer came (the recorder may
// have carried it out), the session stands and the sheet stays open with its edits for the
// next APPLY, as after any request the recorder did not take.
TEST_F(SheetReLoginTest, ApplyWhoseCheckGetsNoAnswerCutsNothing) {
  ConnectAs("K41R", "1100", "00112233AABB");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2128"));
  fake_.RefuseCommand("/SetSysCfg.cgi", true);
  fake::RawReply none;  // the check's connection closes without a word
  fake_.SetRawReply("/Getdeviceinfo.cgi", none);
  fake_.ClearRequests();
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/SetSysCfg.cgi", "/Getdeviceinfo.cgi"}));
  ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(boxes.Texts()[0],
            failtest::ApplyStopped(
                std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) + "\nFTP: " +
                OutcomeNote(SendOutcome::Unanswered, RecorderAnswer::Confirmed, 0, false)));
  EXPECT_TRUE(SessionFor(sheet->OpenedFor()).has_value()) << "the session stands";
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
  EXPECT_TRUE(sheet->IsSheetOpen());
}

// APPLY refused by a recorder whose session stands (the account may not change its settings):
// one box, saying the recorder refused the request; the session is not cut, and the sheet stays
// open with its edits.
TEST_F(SheetReLoginTest, ApplyRefusedInASessionTheRecorderStillTakesSaysSoOnce) {
  ConnectAs("K41R", "1100", "00112233AABB");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2126"));
  fake_.RefuseCommand("/SetSysCfg.cgi", true);
  fake_.ClearRequests();
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_EQ(SetRequests(), 1u) << ::testing::PrintToString(Paths());
  ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(boxes.Texts()[0],
            failtest::ApplyRefused(
                std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) + "\nFTP: " +
                "The recorder refused this request (status 401): it was not carried out. The "
                "session stands."));
  EXPECT_TRUE(SessionFor(sheet->OpenedFor()).has_value()) << "the session stands";
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
  EXPECT_TRUE(sheet->IsSheetOpen());
}

// APPLY answered busy (202), to the section itself or to the check of its session after a 401:
// one box says the recorder is busy, this was not carried out and the edits stay; the sheet
// stays open with every page's edits and nothing is cut, so no login follows. The next APPLY
// sends the same section bytes and closes the sheet as after any success.
TEST_F(SheetReLoginTest, ApplyAnsweredBusyKeepsTheSheetAndTheNextApplySendsTheSameBytes) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&)> busy;
    std::function<void(fake::FakeRecorder&)> over;
    int status;       // LastRefusedStatus of the busy reply
    const char* dns;  // the DNS server typed
  } cases[] = {
      {"the section answered 202", [](fake::FakeRecorder& f) { f.BusyFirst("/SetSysCfg.cgi", 1); },
       [](fake::FakeRecorder&) {}, 202, "10.0.0.9"},
      {"a 401 whose check is answered 202",
       [](fake::FakeRecorder& f) {
         f.RefuseCommand("/SetSysCfg.cgi", true);
         f.BusyFirst("/Getdeviceinfo.cgi", 1);
       },
       [](fake::FakeRecorder& f) { f.RefuseCommand("/SetSysCfg.cgi", false); }, 401, "10.0.0.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectAs("K42R", "1100", "00112233AABB");
    const std::string session = app_->GetSessionId();
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_DnsPage));
    Type(sheet->m_DnsPage, IDC_DNS_SERVER, QString::fromLatin1(c.dns));
    c.busy(fake_);
    fake_.ClearRequests();
    std::string first;
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(SetRequests(), 1u) << ::testing::PrintToString(Paths());
      ASSERT_EQ(Sent("DNS").size(), 1u);
      first = Sent("DNS")[0];
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Busy);
      EXPECT_TRUE(sheet->IsSheetOpen());
      EXPECT_EQ(sheet->m_DnsPage.Item<QLineEdit>(IDC_DNS_SERVER)->text(),
                QString::fromLatin1(c.dns));
      ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
      EXPECT_EQ(boxes.Texts()[0], std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) +
                                      "\nDDNS: " + BusyNote(c.status) +
                                      "\nNothing more was sent: the settings stay on the pages "
                                      "for the next APPLY.");
    }
    c.over(fake_);
    EXPECT_TRUE(SessionFor(sheet->OpenedFor()).has_value()) << "the session stands";
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(Paths(), std::vector<std::string>{"/SetSysCfg.cgi"}) << "no login in between";
    ASSERT_EQ(Sent("DNS").size(), 1u);
    EXPECT_EQ(Sent("DNS")[0], first);
    EXPECT_EQ(fake_.Section("DNS"), first);
    EXPECT_EQ(app_->GetSessionId(), session);
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    EXPECT_FALSE(sheet->IsSheetOpen());
  }
}

// A busy reply stops APPLY where it came, as a cut does: the later pages' sections are not
// sent (and no further box is shown), every page keeps its edits, and the next APPLY sends them
// all, the busy section with the same bytes.
TEST_F(SheetReLoginTest, ApplyAnsweredBusySendsNothingAfterTheBusySection) {
  ConnectAs("K42R", "1100", "00112233AABB");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  Type(sheet->m_FtpPage, IDC_FTP_PORT, QStringLiteral("2129"));
  ASSERT_TRUE(Show(*sheet, sheet->m_DnsPage));
  Type(sheet->m_DnsPage, IDC_DNS_SERVER, QStringLiteral("10.0.0.9"));
  ASSERT_TRUE(Show(*sheet, sheet->m_GeneralPage));
  Type(sheet->m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, QStringLiteral("Gate"));
  fake_.BusyFirst("/SetSysCfg.cgi", 1);
  fake_.ClearRequests();
  std::string ftp;
  {
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    // FTP goes first; DNS, SYSTEM and the rest are not sent.
    EXPECT_EQ(Paths(), std::vector<std::string>{"/SetSysCfg.cgi"});
    ASSERT_EQ(Sent("FTP").size(), 1u);
    ftp = Sent("FTP")[0];
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Busy);
    ASSERT_TRUE(sheet->IsSheetOpen());
    EXPECT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(sheet->m_FtpPage.Item<QLineEdit>(IDC_FTP_PORT)->text(), QStringLiteral("2129"));
    EXPECT_EQ(sheet->m_DnsPage.Item<QLineEdit>(IDC_DNS_SERVER)->text(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(sheet->m_GeneralPage.Item<QLineEdit>(ToolBoxPropertyPage::IDC_TITLE)->text(),
              QStringLiteral("Gate"));
  }
  fake_.ClearRequests();
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
  ASSERT_EQ(Sent("FTP").size(), 1u);
  EXPECT_EQ(Sent("FTP")[0], ftp);
  EXPECT_EQ(Sent("DNS").size(), 1u);
  EXPECT_EQ(Sent("SYSTEM").size(), 1u);
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
}

// The Server Log download of the sheet asks only the recorder the sheet was opened for, even
// when another one answers, confirmed, before the sheet has been told.
TEST_F(SheetReLoginTest, TheServerLogDownloadIsOfTheSheetsRecorder) {
  MessageBoxRecorder boxes;
  ConnectAs("K41R", "1100", "00112233AABB");
  auto sheet = OpenSheet();
  ToolBoxPropertyPage& page = sheet->m_GeneralPage;
  ASSERT_TRUE(Show(*sheet, page));
  int viewers = 0;
  page.m_ServerLog.m_progress = [](int, int) {};
  page.m_ServerLog.m_runViewer = [&viewers](EventLogFamily, const std::uint8_t*, std::uint32_t) {
    ++viewers;
  };
  ReLoginTo("K41R", "1100", "00112233CCDD");
  page.Command(IDC_TOOLBOX_SERVERLOG);
  ASSERT_TRUE(WaitUntil([&] { return page.m_ServerLog.m_byLogState == CServerLog::LogState::Idle; },
                        5000, PumpEvents));
  EXPECT_TRUE(fake_.Requests().empty()) << ::testing::PrintToString(Paths());
  EXPECT_EQ(viewers, 0);
}

TEST_F(SheetReLoginTest, RebootGoesOnlyToTheRecorderTheSheetWasOpenedFor) {
  ConnectAs("K40R", "1010", "00112233AABB");
  auto sheet = OpenSheet();
  ReLoginTo("K40R", "1010", "00112233CCDD");
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_REBOOT)->click();
  EXPECT_EQ(fake_.RebootCount(), 0);
  EXPECT_TRUE(fake_.Requests().empty());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("REBOOT was not sent"), std::string::npos) << boxes.Texts()[0];
  EXPECT_FALSE(sheet->IsSheetOpen());
}

}  // namespace
