// An APPLY the recorder did not take, and the next one: whatever page was edited, a section or
// request answered busy, refused (500, or 401 while the session stands), left without an
// answer, sent into a session the recorder forgot, or never sent because an earlier one was
// answered busy goes again at the next APPLY with the page's edit, and until the recorder took
// it the record (and the main window's title) keep what the recorder has.
#include <QAbstractButton>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "config/CDetectionEditDlg.h"
#include "config/CDeviceEditDlg.h"
#include "config/DVRDatePage.h"
#include "config/PageModel.h"
#include "core/SettingINI.h"
#include "core/Strings.h"
#include "mainwnd/SystemSheet.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "session/Sections.h"
#include "tests/config/next_modal.h"
#include "tests/config/pages_fixture.h"
#include "tests/support/FailureText.h"
#include "tests/support/TempDir.h"
#include "ui/Controls.h"

namespace {

class ApplyAgainTest : public PagesTest {
 protected:
  // The sheet's recorder, with a recipient on its mail page; the record holds its MAC.
  void ConnectTo(const char* model, const char* firmware) {
    std::string smtp = fake_.Section("SMTP");
    const std::string recipient = "x <x@y.z>";
    smtp.replace(sect::SmtpSection::kOffMailTo, recipient.size(), recipient);
    fake_.SetSection("SMTP", smtp);
    app_->sz_MacAddress.Set(fake_.GetIdentity().mac);
    Connect(model, firmware);
  }
  // The time-server page's edit: the time from a server of the operator's, "ntp.example", in
  // zone 7.
  static void ChooseACustomTimeServer(CSNTPPage& page) {
    page.Item<QRadioButton>(IDC_SNTP_FROM_SERVER)->click();
    page.Item<ui::DropList>(IDC_SNTP_ZONE)->SetCurSel(7);
    page.Item<QRadioButton>(IDC_SNTP_CUSTOM)->click();
    Type(page, IDC_SNTP_SERVER, "ntp.example");
  }
  // A K41R (firmware 1058, several channels) sheet whose Record Setting page was only looked at
  // and whose Alarm page's switch to the alarm's channel was ticked (stored as 0 before); none
  // when a page cannot be shown.
  std::unique_ptr<MySystemDialog> SheetWithAutoSwitchTicked() {
    app_->CSettingINI.m_byAlarmAutoSwitchVideo = 0;
    app_->by_MultiChannel = 1;
    ConnectTo("K41R", "1058");
    auto sheet = std::unique_ptr<MySystemDialog>(
        static_cast<MySystemDialog*>(SystemSheetFactory().NewSystemSheet()));
    sheet->CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
    if (!Show(*sheet, sheet->m_RecordSettingPage) || !sheet->m_RecordSettingPage.m_bFilled ||
        !Show(*sheet, sheet->m_AlarmPage))
      return nullptr;
    sheet->m_AlarmPage.Item<QAbstractButton>(AlarmPropertyPage::IDC_AUTO_SWITCH)->click();
    return sheet;
  }
  // The re-login after a cut: the recorder hands out a new session and says who it is.
  void ReLogin() {
    const fake::Identity id = fake_.GetIdentity();
    AnswerAs(id.productId.c_str(), id.firmware.c_str(), id.mac.c_str());
    fake_.ClearRequests();
  }
  // The next recipient editor answered with `address` and OK.
  static void AnswerMailEditor(const QString& address) {
    QTimer::singleShot(0, [address] {
      auto* editor = qobject_cast<CMailAccountEditDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(editor, nullptr);
      editor->Item<QLineEdit>(CMailAccountEditDlg::IDC_EDIT_ADDRESS)->setText(address);
      editor->Command(plat::IDOK);
    });
  }
  static std::string Text(const std::string& section, std::size_t offset, std::size_t width) {
    return sect::ReadText(reinterpret_cast<const std::uint8_t*>(section.data()) + offset, width);
  }
  static std::string Recipient(const fake::FakeRecorder& f) {
    return Text(f.Section("SMTP"), sect::SmtpSection::kOffMailTo, sect::SmtpSection::kMailToWidth);
  }
  static std::string RecordSection(SysCfgOption option) {
    const std::vector<std::uint8_t> bytes = pagemodel::Recorder()->ReadSection(option);
    return std::string(bytes.begin(), bytes.end());
  }
  // Types `text` over what the edit holds; an empty text clears it, as the operator would.
  static void TypeOver(ui::Window& page, int id, const QString& text) {
    auto* edit = page.Item<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(edit, text);
  }
  std::size_t Count(const std::string& path) const {
    std::size_t n = 0;
    for (const std::string& p : Paths()) n += p == path ? 1 : 0;
    return n;
  }
  // A K40R (firmware 1010, DDNS on) sheet whose DDNS page's edit (user "gate") went at an APPLY
  // with the Mail page opened beside it, and whose SMTP reply was lost: the recorder took the
  // DDNS page's SMTP, but the sheet, left open, does not know it.
  void OpenSheetWithTheDdnsPagesSmtpUnknown(std::unique_ptr<MySystemDialog>& sheet) {
    Patch("SMTP", {{sect::SmtpSection::kOffDdnsEnable, 1}});
    ConnectTo("K40R", "1010");
    sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_MailPage));
    ASSERT_TRUE(Show(*sheet, sheet->m_DnsPage));
    TypeOver(sheet->m_DnsPage, IDC_DNS_USER, "gate");
    fake_.LoseReply("/SetSysCfg.cgi?Option=SMTP", 1);
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    ASSERT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
    ASSERT_TRUE(sheet->IsSheetOpen());
  }
};

// How the first APPLY fails.
enum class Failure {
  Busy,         // the page's request answered 202
  Status500,    // the page's request answered 500
  NoAnswer,     // the page's request read, its connection closed with no reply
  Refused401,   // the page's request answered 401, the check of its session 200
  Cut,          // the recorder forgot every session just before: 401, its check refused
  EarlierBusy,  // an earlier page's section answered 202: the page's request is never sent
};

const char* Name(Failure failure) {
  switch (failure) {
    case Failure::Busy:
      return "answered busy";
    case Failure::Status500:
      return "answered 500";
    case Failure::NoAnswer:
      return "not answered";
    case Failure::Refused401:
      return "answered 401 in a session that stands";
    case Failure::Cut:
      return "after a cut";
    case Failure::EarlierBusy:
      return "after an earlier busy";
  }
  return "";
}

// The line of the first APPLY's box that says what the reply said.
std::string ReplyLine(Failure failure) {
  switch (failure) {
    case Failure::Busy:
    case Failure::EarlierBusy:
      return BusyNote(202);
    case Failure::Status500:
      return RefusedNote(500, false);
    case Failure::NoAnswer:
      return OutcomeNote(SendOutcome::Unanswered, RecorderAnswer::Confirmed, 0, false);
    case Failure::Refused401:
      return RefusedNote(401, true);
    case Failure::Cut:
      return SessionRefusedNote();
  }
  return "";
}

// How the first APPLY ends.
MySystemDialog::ApplyEnd EndOf(Failure failure) {
  switch (failure) {
    case Failure::Busy:
    case Failure::EarlierBusy:
      return MySystemDialog::ApplyEnd::Busy;
    case Failure::Cut:
      return MySystemDialog::ApplyEnd::NotConfirmed;
    case Failure::NoAnswer:
      return MySystemDialog::ApplyEnd::NoAnswer;
    default:
      return MySystemDialog::ApplyEnd::Refused;
  }
}

// A request as sent, but for the session it went in.
std::string AsSent(const fake::RecordedRequest& r) {
  std::string text = r.path;
  for (const auto& [key, value] : r.query)
    if (key != "Cookie") text += "&" + key + "=" + value;
  return text + "\n" + r.body;
}

TEST_F(ApplyAgainTest, ThePagesEditGoesAgainAtTheNextApplyUntilTheRecorderTookIt) {
  struct Row {
    const char* name;
    const char* title;  // the page's title in the sheet's tree
    const char* model;
    const char* firmware;
    std::function<void(MySystemDialog&)> edit;
    const char* path;     // the page's request
    SysCfgOption option;  // its section (SYSCFG_ALL: not a section)
    bool first;           // its step is APPLY's first: no earlier page
    std::function<bool(const fake::FakeRecorder&)> taken;  // the recorder holds the edit
    std::function<bool(MySystemDialog&)> shown = nullptr;  // the page still shows the edit
  };
  const auto account = [](MySystemDialog& sheet) -> AccountPropertyPage& {
    EXPECT_TRUE(sheet.SetActivePage(&sheet.m_AccountPage));
    return sheet.m_AccountPage;
  };
  const auto user = [](const fake::FakeRecorder& f, std::size_t slot) {
    return Text(f.Section("SECURE"), 8 + 16 * slot, 16);
  };
  const auto password = [](const fake::FakeRecorder& f, std::size_t slot) {
    return Text(f.Section("SECURE"), 88 + 16 * slot, 16);
  };
  const Row rows[] = {
      {"Account: an account added", "Account", "K41R", "1046",
       [&](MySystemDialog& sheet) {
         AccountPropertyPage& page = account(sheet);
         page.Item<QPushButton>(IDC_ACC_ADD)->click();
         Type(page, IDC_ACC_USER, "op1");
         Type(page, IDC_ACC_PASSWORD, "pw1");
         page.Item<ui::DropList>(IDC_ACC_LEVEL)->SetCurSel(2);
         page.Item<ui::DropList>(IDC_ACC_LIFETIME)->SetCurSel(4);
         page.Item<QPushButton>(IDC_ACC_OK)->click();
       },
       "/SetSysCfg.cgi", SYSCFG_SECURE, true,
       [&](const fake::FakeRecorder& f) { return user(f, 1) == "op1" && password(f, 1) == "pw1"; },
       [](MySystemDialog& sheet) {
         auto* list = sheet.m_AccountPage.Item<ui::ReportList>(IDC_ACC_LIST);
         for (int row = 0; row < list->GetItemCount(); ++row)
           if (list->GetItemText(row, 0) == "op1") return true;
         return false;
       }},
      {"Account: a password edited", "Account", "K42R", "1100",
       [&](MySystemDialog& sheet) {
         AccountPropertyPage& page = account(sheet);
         page.Item<ui::ReportList>(IDC_ACC_LIST)->SelectRow(0);
         page.Item<QPushButton>(IDC_ACC_EDIT)->click();
         Type(page, IDC_ACC_PASSWORD, "new");
         page.Item<QPushButton>(IDC_ACC_OK)->click();
       },
       "/SetSysCfg.cgi", SYSCFG_SECURE, true,
       [&](const fake::FakeRecorder& f) { return password(f, 0) == "new"; }},
      {"Account: Max users", "Account", "K40R", "1010",
       [&](MySystemDialog& sheet) { Type(account(sheet), IDC_ACC_MAXUSER, "3"); }, "/SetSysCfg.cgi",
       SYSCFG_SECURE, true,
       [](const fake::FakeRecorder& f) { return f.Section("SECURE")[2] == 3; }},
      {"Mail: a recipient edited", "Mail", "K41R", "1046",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_MailPage));
         sheet.m_MailPage.Item<ui::ReportList>(IDC_MAIL_LIST)->SelectRow(0);
         AnswerMailEditor("x2@y.z");
         sheet.m_MailPage.Item<QPushButton>(IDC_MAIL_EDIT)->click();
       },
       "/SetSysCfg.cgi", SYSCFG_SMTP, false,
       [](const fake::FakeRecorder& f) { return Recipient(f) == "x2 <x2@y.z>"; },
       [](MySystemDialog& sheet) {
         return sheet.m_MailPage.Item<ui::ReportList>(IDC_MAIL_LIST)
             ->GetItemText(0, 0)
             .contains(QStringLiteral("x2@y.z"));
       }},
      {"Mail: a recipient deleted", "Mail", "K47R", "1010",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_MailPage));
         sheet.m_MailPage.Item<ui::ReportList>(IDC_MAIL_LIST)->SelectRow(0);
         sheet.m_MailPage.Item<QPushButton>(IDC_MAIL_DELETE)->click();
       },
       "/SetSysCfg.cgi", SYSCFG_SMTP, false,
       [](const fake::FakeRecorder& f) { return Recipient(f).empty(); }},
      {"Server Time Config: from the time server, GMT zone", "Server Time Config", "K40R", "1010",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_SntpPage));
         sheet.m_SntpPage.Item<QRadioButton>(IDC_SNTP_FROM_SERVER)->click();
         sheet.m_SntpPage.Item<ui::DropList>(IDC_SNTP_ZONE)->SetCurSel(7);
       },
       "/SetSysCfg.cgi", SYSCFG_SNTP, false,
       [](const fake::FakeRecorder& f) {
         const std::string sntp = f.Section("SNTP");
         return sntp[sect::SntpSection::kOffTimeMode] == 1 &&
                sntp[sect::SntpSection::kOffZoneIndex] == 7;
       }},
      {"General: the title", "General", "K41R", "1046",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_GeneralPage));
         Type(sheet.m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Gate");
       },
       "/SetSysCfg.cgi", SYSCFG_SYSTEM, false,
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("SYSTEM"), sect::SystemSection::kOffDeviceName, 8) == "Gate";
       }},
      {"Camera: a channel's brightness", "DVR", "K42R", "1100",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_CameraPage));
         sheet.m_CameraPage.List()->SelectRow(0);
         OnNextModal([](ui::Window* w) {
           w->Item<QLineEdit>(1434)->setText(QStringLiteral("17"));
           w->Item<QPushButton>(plat::IDOK)->click();
         });
         sheet.m_CameraPage.OnButtonEdit();
       },
       "/SetSysCfg.cgi", SYSCFG_DVRLIVE, false,
       [](const fake::FakeRecorder& f) { return f.Section("DVRLIVE")[4] == 17; }},
      {"Detection: a channel's detection", "Detection", "K43R", "1100",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_DetectionPage));
         sheet.m_DetectionPage.List()->SelectRow(3);
         sheet.m_DetectionPage.runEditor = [](CDetectionEditDlg& dlg) {
           dlg.m_nDetect = 1;
           return int(plat::IDOK);
         };
         sheet.m_DetectionPage.OnDblclkDetectionList();
       },
       "/SetSysCfg.cgi", SYSCFG_DVRLIVE, false,
       [](const fake::FakeRecorder& f) {
         return f.Section("DVRLIVE")[sect::DvrLiveSection::kOffDetect + 3] == 1;
       }},
      {"Date: the ADJUST time", "Date", "K42R", "1100",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_DatePage));
         ASSERT_TRUE(sheet.m_DatePage.m_bFilled);
         sheet.m_DatePage.Picker(IDC_DATE_ADJUST)->setTime(QTime(2, 0));
       },
       "/SetDvrDate.cgi", SYSCFG_ALL, false,
       [](const fake::FakeRecorder& f) { return f.DvrDateValue("ADJUSTHOUR") == 2; },
       [](MySystemDialog& sheet) {
         return sheet.m_DatePage.Picker(IDC_DATE_ADJUST)->GetTime().time() == QTime(2, 0);
       }},
      {"Date: the clock's date", "Date", "K42R", "1100",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_DatePage));
         ASSERT_TRUE(sheet.m_DatePage.m_bFilled);
         sheet.m_DatePage.Picker(IDC_DATE_DATE)->setDate(QDate(2007, 2, 3));
       },
       "/SetDvrDate.cgi", SYSCFG_ALL, false,
       [](const fake::FakeRecorder& f) { return f.DvrDateValue("YEAR") == 2007; }},
  };
  for (const Row& row : rows)
    for (const Failure failure : {Failure::Busy, Failure::Status500, Failure::NoAnswer,
                                  Failure::Refused401, Failure::Cut, Failure::EarlierBusy}) {
      if (failure == Failure::EarlierBusy && row.first) continue;
      SCOPED_TRACE(std::string(row.name) + ", " + Name(failure));
      fake_.SetPlausibleSections();
      fake_.SetDvrDateValues("YEAR=2006;MONTH=1;DAY=31;ADJUSTHOUR=1;ADJUSTMINUTE=0");
      ConnectTo(row.model, row.firmware);
      auto sheet = OpenSheet();
      row.edit(*sheet);
      if (HasFatalFailure()) return;
      // The earlier page: Max users on the Account page, whose SECURE goes first.
      if (failure == Failure::EarlierBusy) {
        ASSERT_TRUE(Show(*sheet, sheet->m_AccountPage));
        Type(sheet->m_AccountPage, IDC_ACC_MAXUSER, "4");
      }
      switch (failure) {
        case Failure::Busy:
          fake_.BusyFirst(row.path, 1);
          break;
        case Failure::Status500:
          fake_.FailNth(row.path, 1, 500);
          break;
        case Failure::NoAnswer:
          fake_.FailNth(row.path, 1, 0);
          break;
        case Failure::Refused401:
          fake_.FailNth(row.path, 1, 401);
          break;
        case Failure::Cut:
          fake_.DropSession();
          break;
        case Failure::EarlierBusy:
          fake_.BusyFirst("/SetSysCfg.cgi", 1);
          break;
      }
      fake_.ClearRequests();
      // The page's request as the first APPLY sent it (its last one to the page's path).
      std::string first;
      {
        MessageBoxRecorder boxes;
        sheet->SheetButton(IDC_SHEET_APPLY)->click();
        EXPECT_EQ(sheet->LastApplyEnd(), EndOf(failure));
        ASSERT_TRUE(sheet->IsSheetOpen());
        ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
        // The box names the page the failure came from (the Account page's SECURE after an
        // earlier busy), says what the reply said, and that the edits wait for the next APPLY.
        const std::string box = boxes.Texts()[0];
        const std::string title = failure == Failure::EarlierBusy ? "Account" : row.title;
        EXPECT_NE(box.find("\n" + title + ": " + ReplyLine(failure) + "\n"), std::string::npos)
            << box;
        EXPECT_EQ(box.substr(box.rfind('\n') + 1),
                  failure == Failure::Cut
                      ? "The settings stay on the pages: APPLY sends them once the recorder "
                        "answers again."
                  : failure == Failure::Status500 || failure == Failure::Refused401
                      ? "What the recorder refused stays on its page for the next APPLY."
                      : "Nothing more was sent: the settings stay on the pages for the next APPLY.")
            << box;
        // Nothing of the page was taken, and the box does not say it was; after the earlier
        // page's busy reply it names the page as not sent.
        EXPECT_EQ(box.find("took"), std::string::npos) << box;
        EXPECT_EQ(box.find("\nNot sent: " + std::string(row.title) + ".\n") != std::string::npos,
                  failure == Failure::EarlierBusy)
            << box;
        EXPECT_EQ(Count(row.path),
                  failure == Failure::EarlierBusy && row.option == SYSCFG_ALL ? 0u : 1u);
        EXPECT_FALSE(row.taken(fake_));
        if (row.shown) {
          EXPECT_TRUE(row.shown(*sheet));
        }
        // The record keeps the section as the recorder has it.
        if (row.option != SYSCFG_ALL) {
          EXPECT_EQ(RecordSection(row.option), fake_.Section(SysCfgOptionNames[row.option]));
        }
        for (const fake::RecordedRequest& r : fake_.Requests())
          if (r.path == row.path) first = AsSent(r);
      }
      if (failure == Failure::Cut) ReLogin();
      fake_.ClearRequests();
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
      EXPECT_GE(Count(row.path), 1u) << ::testing::PrintToString(Paths());
      EXPECT_TRUE(row.taken(fake_));
      // The request the recorder did not take goes again with the same bytes.
      if (failure != Failure::EarlierBusy || row.option != SYSCFG_ALL) {
        bool again = false;
        for (const fake::RecordedRequest& r : fake_.Requests()) again = again || AsSent(r) == first;
        EXPECT_TRUE(again) << first;
      }
      if (failure == Failure::EarlierBusy) {
        EXPECT_EQ(fake_.Section("SECURE")[2], 4);
      }
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
      sheet.reset();
    }
}

// The main window's title bar shows the General page's title once the recorder took it: a
// SYSTEM answered busy leaves it, and the record's SYSTEM, as the recorder has them after EXIT.
TEST_F(ApplyAgainTest, TheTitleBarShowsTheTitleOnlyOnceTheRecorderTookIt) {
  ConnectTo("K41R", "1046");
  app_->strDeviceName.Set("Yard");
  const std::string system = RecordSection(SYSCFG_SYSTEM);
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_GeneralPage));
  Type(sheet->m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Gate");
  fake_.BusyFirst("/SetSysCfg.cgi", 1);
  {
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    ASSERT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Busy);
  }
  EXPECT_EQ(app_->strDeviceName.Get(), "Yard");
  sheet->SheetButton(IDC_SHEET_EXIT)->click();
  EXPECT_FALSE(sheet->IsSheetOpen());
  EXPECT_EQ(app_->strDeviceName.Get(), "Yard");
  EXPECT_EQ(RecordSection(SYSCFG_SYSTEM), system);
  EXPECT_EQ(fake_.Section("SYSTEM"), system);
  // Taken: the title bar follows.
  sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_GeneralPage));
  Type(sheet->m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Gate");
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
  EXPECT_EQ(app_->strDeviceName.Get(), "Gate");
  EXPECT_EQ(RecordSection(SYSCFG_SYSTEM), fake_.Section("SYSTEM"));
}

// The box of an APPLY that kept the Date page's request (answered busy, refused, not answered,
// or a cut) names that page by its title in the sheet's tree with what its reply said, and names
// the pages whose every request the recorder took, each once (the DVR page's two sections among
// them): its "not carried out" is the Date page's alone.
TEST_F(ApplyAgainTest, TheBoxNamesThePageNotTakenAndThePagesTheRecorderTook) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&)> fail;
    std::string reply;  // what the box says of the Date page's reply
    const char* kept;   // the box's last line
    const char* port;   // the FTP port typed
  } cases[] = {
      {"answered busy", [](fake::FakeRecorder& f) { f.BusyFirst("/SetDvrDate.cgi", 1); },
       BusyNote(202), "Nothing more was sent: the settings stay on the pages for the next APPLY.",
       "2121"},
      {"answered 500", [](fake::FakeRecorder& f) { f.FailNth("/SetDvrDate.cgi", 1, 500); },
       RefusedNote(500, false), "What the recorder refused stays on its page for the next APPLY.",
       "2123"},
      {"not answered", [](fake::FakeRecorder& f) { f.FailNth("/SetDvrDate.cgi", 1, 0); },
       OutcomeNote(SendOutcome::Unanswered, RecorderAnswer::Confirmed, 0, false),
       "Nothing more was sent: the settings stay on the pages for the next APPLY.", "2124"},
      {"a cut", [](fake::FakeRecorder& f) { f.DropSessionAt("/SetDvrDate.cgi"); },
       SessionRefusedNote(),
       "The settings stay on the pages: APPLY sends them once the recorder answers again.", "2122"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    fake_.SetDvrDateValues("ADJUSTHOUR=1;ADJUSTMINUTE=0");
    ConnectTo("K42R", "1100");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_AccountPage));
    Type(sheet->m_AccountPage, IDC_ACC_MAXUSER, "3");
    ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
    Type(sheet->m_FtpPage, IDC_FTP_PORT, c.port);
    // A channel's brightness and recording: both of the DVR page's sections.
    ASSERT_TRUE(Show(*sheet, sheet->m_CameraPage));
    sheet->m_CameraPage.List()->SelectRow(0);
    OnNextModal([](ui::Window* w) {
      w->Item<QLineEdit>(1434)->setText(QStringLiteral("17"));
      auto* record = w->Item<ui::DropList>(1196);
      record->SetCurSel(record->GetCurSel() == 1 ? 0 : 1);
      w->Item<QPushButton>(plat::IDOK)->click();
    });
    sheet->m_CameraPage.OnButtonEdit();
    ASSERT_TRUE(Show(*sheet, sheet->m_DatePage));
    sheet->m_DatePage.Picker(IDC_DATE_ADJUST)->setTime(QTime(2, 0));
    c.fail(fake_);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_EQ(Sent("SECURE").size(), 1u);
    EXPECT_EQ(Sent("DVRLIVE").size(), 1u);
    EXPECT_EQ(Sent("DVRREC").size(), 1u);
    ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(boxes.Texts()[0],
              std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) + "\nDate: " + c.reply +
                  "\nThe recorder took everything this APPLY sent of: Account, FTP, DVR.\n" +
                  c.kept);
    EXPECT_TRUE(sheet->IsSheetOpen());
    sheet.reset();
  }
}

// Sync Time's write of the time-server choice into the recorder's settings, answered busy or
// refused, is told as an APPLY step's failure is, and the choice waits on the page for the
// next APPLY, which sends it: nothing is lost without a word.
TEST_F(ApplyAgainTest, SyncTimesSettingsWriteNotTakenIsToldAndGoesWithTheNextApply) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&)> fail;
    std::string line;  // what the box says of the reply
  } cases[] = {
      {"answered busy", [](fake::FakeRecorder& f) { f.BusyFirst("/SetSysCfg.cgi", 1); },
       BusyNote(202)},
      {"answered 500", [](fake::FakeRecorder& f) { f.FailNth("/SetSysCfg.cgi", 1, 500); },
       RefusedNote(500, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    ConnectTo("K40R", "1010");
    const std::string sntp = fake_.Section("SNTP");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_SntpPage));
    CSNTPPage& page = sheet->m_SntpPage;
    ChooseACustomTimeServer(page);
    c.fail(fake_);
    fake_.ClearRequests();
    {
      MessageBoxRecorder boxes;
      page.Item<QPushButton>(IDC_SNTP_SYNC)->click();
      // The sheet's write follows the sync's exchange.
      QApplication::processEvents();
      EXPECT_EQ(Paths(), (std::vector<std::string>{"/SyncTime.cgi", "/SetSysCfg.cgi"}));
      ASSERT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
      EXPECT_EQ(boxes.Texts()[0],
                std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) + "\n" + c.line +
                    "\nThe time-server choice was not stored in the recorder's settings: it "
                    "stays on the page for the next APPLY.");
      EXPECT_EQ(RecordSection(SYSCFG_SNTP), sntp);
    }
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    EXPECT_EQ(Sent("SNTP").size(), 1u);
    const std::string now = fake_.Section("SNTP");
    EXPECT_EQ(now[sect::SntpSection::kOffTimeMode], 1);
    EXPECT_EQ(now[sect::SntpSection::kOffZoneIndex], 7);
    EXPECT_EQ(Text(now, 8, 28), "ntp.example");
    EXPECT_EQ(RecordSection(SYSCFG_SNTP), now);
    sheet.reset();
  }
}

// Sync Time taken (its exchange and the choice's write into SNTP answered 200): the recorder
// holds what the time-server page shows, so a close names no edit of that page, also when the
// last APPLY left it.
TEST_F(ApplyAgainTest, ASyncTimeTakenLeavesNoEditOfItsPageToDrop) {
  struct Case {
    const char* name;
    bool refusedFirst;  // an APPLY refused the page's SNTP before the Sync Time
  } cases[] = {{"edited, then Sync Time", false}, {"refused at APPLY, then Sync Time", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    ConnectTo("K40R", "1010");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_SntpPage));
    CSNTPPage& page = sheet->m_SntpPage;
    ChooseACustomTimeServer(page);
    if (c.refusedFirst) {
      MessageBoxRecorder boxes;
      fake_.FailNth("/SetSysCfg.cgi", 1, 500);
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      ASSERT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
    }
    ASSERT_NE(sheet->WhatACloseDrops(), "");
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    page.Item<QPushButton>(IDC_SNTP_SYNC)->click();
    QApplication::processEvents();
    ASSERT_EQ(Paths(), (std::vector<std::string>{"/SyncTime.cgi", "/SetSysCfg.cgi"}));
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(sheet->WhatACloseDrops(), "");
    sheet.reset();
  }
}

// The Record Setting page's request goes at every APPLY once the page was looked at. A recorder
// (or an account) that refuses it, with 500 or with 401 in a session that stands, holds back
// nothing else: every APPLY stores the client's own settings (the Alarm page's switch to the
// alarm's channel among them, and the end saves them in Setting.ini), its one box names the
// refused page, and the sheet stays open until EXIT.
TEST_F(ApplyAgainTest, ARecordSettingRefusedAtEveryApplyHoldsBackNothingElse) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&, bool)> refuse;
    int status;
    bool sessionStands;
  } cases[] = {
      {"500", [](fake::FakeRecorder& f, bool on) { f.FailCommand("/SetRecordSetting.cgi", on); },
       500, false},
      {"401 in a session that stands",
       [](fake::FakeRecorder& f, bool on) { f.RefuseCommand("/SetRecordSetting.cgi", on); }, 401,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder("apply-settings");
    app_->CSettingINI.m_strProgramPath.Set(folder.Folder());
    std::unique_ptr<MySystemDialog> sheet = SheetWithAutoSwitchTicked();
    ASSERT_NE(sheet, nullptr) << "the Record Setting and Alarm pages could not be shown";
    c.refuse(fake_, true);
    const std::string box = failtest::ApplyRefused(failtest::RefusedPage(
        LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED), "Record Setting", c.status, c.sessionStands));
    for (int apply = 1; apply <= 2; ++apply) {
      SCOPED_TRACE("APPLY " + std::to_string(apply));
      fake_.ClearRequests();
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(Count("/SetRecordSetting.cgi"), 1u);
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{box});
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
      EXPECT_TRUE(sheet->IsSheetOpen());
      EXPECT_EQ(app_->CSettingINI.m_byAlarmAutoSwitchVideo.load(), 1);
    }
    EXPECT_TRUE(SessionFor(sheet->OpenedFor()).has_value()) << "the session stands";
    sheet->SheetButton(IDC_SHEET_EXIT)->click();
    EXPECT_FALSE(sheet->IsSheetOpen());
    EXPECT_EQ(app_->CSettingINI.m_byAlarmAutoSwitchVideo.load(), 1);
    // What the program's end saves.
    ASSERT_NE(app_->CSettingINI.SaveSetting(), 0);
    EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Alarm auto switch video", "",
                                            app_->CSettingINI.SettingFilePath()),
              "1");
    c.refuse(fake_, false);
    sheet.reset();
  }
}

// An APPLY stopped by a busy reply, no answer or a cut stores the client's own settings as well:
// they are the client's, whatever became of the recorder's.
TEST_F(ApplyAgainTest, AnApplyStoppedOrCutStoresTheClientsOwnSettings) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&)> fail;
    MySystemDialog::ApplyEnd end;
  } cases[] = {
      {"busy", [](fake::FakeRecorder& f) { f.BusyFirst("/SetRecordSetting.cgi", 1); },
       MySystemDialog::ApplyEnd::Busy},
      {"not answered", [](fake::FakeRecorder& f) { f.FailNth("/SetRecordSetting.cgi", 1, 0); },
       MySystemDialog::ApplyEnd::NoAnswer},
      {"a cut", [](fake::FakeRecorder& f) { f.DropSessionAt("/SetRecordSetting.cgi"); },
       MySystemDialog::ApplyEnd::NotConfirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MySystemDialog> sheet = SheetWithAutoSwitchTicked();
    ASSERT_NE(sheet, nullptr) << "the Record Setting and Alarm pages could not be shown";
    c.fail(fake_);
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
    EXPECT_NE(boxes.Texts().at(0).find("\nRecord Setting: "), std::string::npos)
        << boxes.Texts().at(0);
    EXPECT_EQ(sheet->LastApplyEnd(), c.end);
    EXPECT_TRUE(sheet->IsSheetOpen());
    EXPECT_EQ(app_->CSettingINI.m_byAlarmAutoSwitchVideo.load(), 1);
    sheet.reset();
    if (c.end == MySystemDialog::ApplyEnd::NotConfirmed) ReLogin();
  }
}

// A request refused with a status, also a 401 in a session that stands, keeps its page's edit
// and holds back nothing after it: the later pages are sent and taken, one box tells every
// refused page with what its reply said, and the next APPLY sends only what the recorder did not
// take, with the same bytes. A busy reply or no answer still stops the APPLY there: nothing
// after it goes out, and the next APPLY sends it all.
TEST_F(ApplyAgainTest, ARefusedPageHoldsBackNoLaterPageWhileBusyOrNoAnswerStopsThem) {
  const std::string failed = LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED);
  const std::string refusedKept = "What the recorder refused stays on its page for the next APPLY.";
  const std::string stoppedKept =
      "Nothing more was sent: the settings stay on the pages for the next APPLY.";
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&)> fail;
    bool later;  // the General and Date pages are sent in the first APPLY
    MySystemDialog::ApplyEnd end;
    std::string box;
    bool dateAgain;  // the Date page's request goes again at the next APPLY
  } cases[] = {
      {"FTP refused 500", [](fake::FakeRecorder& f) { f.FailNth("/SetSysCfg.cgi", 1, 500); }, true,
       MySystemDialog::ApplyEnd::Refused,
       failed + "\nFTP: " + RefusedNote(500, false) +
           "\nThe recorder took everything this APPLY sent of: General, Date.\n" + refusedKept,
       false},
      {"FTP refused 401, the session stands",
       [](fake::FakeRecorder& f) { f.FailNth("/SetSysCfg.cgi", 1, 401); }, true,
       MySystemDialog::ApplyEnd::Refused,
       failed + "\nFTP: " + RefusedNote(401, true) +
           "\nThe recorder took everything this APPLY sent of: General, Date.\n" + refusedKept,
       false},
      {"FTP and Date refused",
       [](fake::FakeRecorder& f) {
         f.FailNth("/SetSysCfg.cgi", 1, 500);
         f.FailNth("/SetDvrDate.cgi", 1, 403);
       },
       true, MySystemDialog::ApplyEnd::Refused,
       failed + "\nFTP: " + RefusedNote(500, false) + "\nDate: " + RefusedNote(403, false) +
           "\nThe recorder took everything this APPLY sent of: General.\n" + refusedKept,
       true},
      {"FTP busy", [](fake::FakeRecorder& f) { f.BusyFirst("/SetSysCfg.cgi", 1); }, false,
       MySystemDialog::ApplyEnd::Busy,
       failed + "\nFTP: " + BusyNote(202) + "\nNot sent: General, Date.\n" + stoppedKept, true},
      {"FTP not answered", [](fake::FakeRecorder& f) { f.FailNth("/SetSysCfg.cgi", 1, 0); }, false,
       MySystemDialog::ApplyEnd::NoAnswer,
       failed +
           "\nFTP: " + OutcomeNote(SendOutcome::Unanswered, RecorderAnswer::Confirmed, 0, false) +
           "\nNot sent: General, Date.\n" + stoppedKept,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    fake_.SetDvrDateValues("ADJUSTHOUR=1;ADJUSTMINUTE=0");
    ConnectTo("K42R", "1100");
    const std::string ftp = fake_.Section("FTP");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
    Type(sheet->m_FtpPage, IDC_FTP_PORT, "2130");
    ASSERT_TRUE(Show(*sheet, sheet->m_GeneralPage));
    Type(sheet->m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Gate");
    ASSERT_TRUE(Show(*sheet, sheet->m_DatePage));
    sheet->m_DatePage.Picker(IDC_DATE_ADJUST)->setTime(QTime(2, 0));
    c.fail(fake_);
    fake_.ClearRequests();
    std::string first;
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      ASSERT_EQ(Sent("FTP").size(), 1u);
      first = Sent("FTP")[0];
      EXPECT_EQ(fake_.Section("FTP"), ftp);
      EXPECT_EQ(Sent("SYSTEM").size(), c.later ? 1u : 0u);
      EXPECT_EQ(Count("/SetDvrDate.cgi"), c.later ? 1u : 0u);
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box});
      EXPECT_EQ(sheet->LastApplyEnd(), c.end);
      ASSERT_TRUE(sheet->IsSheetOpen());
      EXPECT_EQ(sheet->m_FtpPage.Item<QLineEdit>(IDC_FTP_PORT)->text(), QStringLiteral("2130"));
    }
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(Sent("FTP"), std::vector<std::string>{first});
    EXPECT_EQ(fake_.Section("FTP"), first);
    // What the recorder took in the first APPLY is not sent again.
    EXPECT_EQ(Sent("SYSTEM").size(), c.later ? 0u : 1u);
    EXPECT_EQ(Count("/SetDvrDate.cgi"), c.dateAgain ? 1u : 0u);
    EXPECT_EQ(Text(fake_.Section("SYSTEM"), sect::SystemSection::kOffDeviceName, 8), "Gate");
    EXPECT_EQ(fake_.DvrDateValue("ADJUSTHOUR"), 2);
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    sheet.reset();
  }
}

// A page whose first request the recorder took and whose second it refused, or left without an
// answer, is named as not taken, with the note that the recorder holds part of its settings:
// a "Mail from" longer than 15 characters goes as its first 15 in SMTP and the rest in a second
// section (SNTP on a DVR, SYSTEM on a K40R), and the K40R General page's title goes in SYSTEM
// and its channel names in RS485. The next APPLY sends the part not taken, and only that.
TEST_F(ApplyAgainTest, APageRefusedAfterPartOfItWasTakenSaysSoAndTheNextApplySendsTheRest) {
  const std::string failed = LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED);
  const std::string partly =
      " The recorder took the page's other requests, so it holds part of the page's settings "
      "until an APPLY sends the rest.";
  const std::string sender = "longsender@example.org";
  const auto head = [](const fake::FakeRecorder& f) {
    return Text(f.Section("SMTP"), sect::SmtpSection::kOffMailFrom, 16);
  };
  const auto editMail = [&](MySystemDialog& sheet) {
    ASSERT_TRUE(Show(sheet, sheet.m_MailPage));
    Type(sheet.m_MailPage, IDC_MAIL_FROM, QString::fromStdString(sender));
  };
  struct Row {
    const char* name;
    const char* model;
    const char* firmware;
    std::function<void(MySystemDialog&)> edit;
    int status;  // of the page's second request (0: no answer)
    const char* title;
    const char* takenOption;  // the request taken
    const char* keptOption;   // the request not taken, sent again
    MySystemDialog::ApplyEnd end;
    std::function<bool(const fake::FakeRecorder&)> partTaken;  // the recorder holds the first
    std::function<bool(const fake::FakeRecorder&)> whole;      // and then the whole edit
  };
  const Row rows[] = {
      {"Mail on a K41R, SNTP refused", "K41R", "1046", editMail, 500, "Mail", "SMTP", "SNTP",
       MySystemDialog::ApplyEnd::Refused,
       [&](const fake::FakeRecorder& f) { return head(f) == "longsender@exam"; },
       [&](const fake::FakeRecorder& f) {
         return head(f) == "longsender@exam" &&
                Text(f.Section("SNTP"), sect::SntpSection::kOffServer, 28) == "ple.org";
       }},
      {"Mail on a K41R, SNTP not answered", "K41R", "1046", editMail, 0, "Mail", "SMTP", "SNTP",
       MySystemDialog::ApplyEnd::NoAnswer,
       [&](const fake::FakeRecorder& f) { return head(f) == "longsender@exam"; },
       [&](const fake::FakeRecorder& f) {
         return Text(f.Section("SNTP"), sect::SntpSection::kOffServer, 28) == "ple.org";
       }},
      {"Mail on a K40R, SYSTEM refused", "K40R", "1010", editMail, 500, "Mail", "SMTP", "SYSTEM",
       MySystemDialog::ApplyEnd::Refused,
       [&](const fake::FakeRecorder& f) { return head(f) == "longsender@exam"; },
       [&](const fake::FakeRecorder& f) {
         return Text(f.Section("SYSTEM"), sect::SystemSection::kOffMailFromMore, 16) == "ple.org";
       }},
      {"General on a K40R, the channel name refused", "K40R", "1010",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(Show(sheet, sheet.m_GeneralPage));
         Type(sheet.m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Gate");
         Type(sheet.m_GeneralPage, ToolBoxPropertyPage::IDC_CH1_NAME, "Dr");
       },
       500, "General", "SYSTEM", "RS485", MySystemDialog::ApplyEnd::Refused,
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("SYSTEM"), sect::SystemSection::kOffDeviceName, 8) == "Gate";
       },
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("RS485"), sect::Rs485Section::kOffChannelName1,
                     sect::Rs485Section::kChannelNameWidth) == "Dr";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_.SetPlausibleSections();
    ConnectTo(row.model, row.firmware);
    app_->strDeviceName.Set("Yard");
    auto sheet = OpenSheet();
    row.edit(*sheet);
    if (HasFatalFailure()) return;
    fake_.FailNth("/SetSysCfg.cgi", 2, row.status);
    fake_.ClearRequests();
    std::string kept;
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(Sent(row.takenOption).size(), 1u);
      ASSERT_EQ(Sent(row.keptOption).size(), 1u);
      kept = Sent(row.keptOption)[0];
      EXPECT_TRUE(row.partTaken(fake_));
      EXPECT_FALSE(row.whole(fake_));
      const std::string reply = row.status != 0 ? RefusedNote(row.status, false)
                                                : OutcomeNote(SendOutcome::Unanswered,
                                                              RecorderAnswer::Confirmed, 0, false);
      const std::string last =
          row.status != 0
              ? "What the recorder refused stays on its page for the next APPLY."
              : "Nothing more was sent: the settings stay on the pages for the next APPLY.";
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{failed + "\n" + row.title + ": " + reply +
                                                        partly + "\n" + last});
      EXPECT_EQ(sheet->LastApplyEnd(), row.end);
      EXPECT_TRUE(sheet->IsSheetOpen());
    }
    // The title the recorder took is shown.
    if (std::string(row.title) == "General") {
      EXPECT_EQ(app_->strDeviceName.Get(), "Gate");
    }
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(Sent(row.takenOption).empty()) << "taken already";
    ASSERT_EQ(Sent(row.keptOption).size(), 1u);
    EXPECT_EQ(Sent(row.keptOption)[0], kept);
    EXPECT_TRUE(row.whole(fake_));
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    sheet.reset();
  }
}

// While the sheet stays open across APPLYs (another page refused at every APPLY), each page
// compares with what the recorder holds: an edit the recorder took and then set back to the
// value the sheet opened with goes at the next APPLY, and what the recorder took goes no more.
TEST_F(ApplyAgainTest, AnEditSetBackAfterTheRecorderTookItIsSent) {
  enum class Keeper { RecordSetting, Ftp };  // the page refused at every APPLY
  struct Row {
    const char* name;
    const char* model;
    const char* firmware;
    Keeper keeper;
    std::function<ui::PropertyPage&(MySystemDialog&)> page;
    int control;         // an edit typed into, or the radio button clicked
    int backControl;     // the radio button back (0: the edit takes its opening text again)
    const char* edited;  // the field as the recorder holds it once it took the edit
    const char* option;  // the section sent (nullptr: not a section)
    std::function<std::string(const fake::FakeRecorder&)> field;
  };
  const auto alarmMethod = [](const fake::FakeRecorder& f) {
    const std::string s = f.Section("ALARM");
    sect::AlarmSection alarm;
    sect::AlarmSection::Decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(),
                               pagemodel::ConnectedDevice(), alarm);
    return std::to_string(alarm.alarmMethod);
  };
  const auto ftpPort = [](const fake::FakeRecorder& f) {
    const std::string s = f.Section("FTP");
    sect::FtpSection ftp;
    sect::FtpSection::Decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), ftp);
    return std::to_string(ftp.port);
  };
  const auto periId = [](const fake::FakeRecorder& f) {
    const std::string s = f.Section("PERI");
    sect::PeriSection peri;
    sect::PeriSection::Decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), peri);
    return std::to_string(peri.id[0]);
  };
  const Row rows[] = {
      {"Alarm: the trigger", "K41R", "1058", Keeper::RecordSetting,
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_AlarmPage; },
       AlarmPropertyPage::IDC_ENABLE, AlarmPropertyPage::IDC_DISABLE, "1", "ALARM", alarmMethod},
      {"FTP: the port", "K41R", "1058", Keeper::RecordSetting,
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_FtpPage; }, IDC_FTP_PORT, 0, "2130",
       "FTP", ftpPort},
      {"General: the title", "K41R", "1058", Keeper::RecordSetting,
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_GeneralPage; },
       ToolBoxPropertyPage::IDC_TITLE, 0, "Gate", "SYSTEM",
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("SYSTEM"), sect::SystemSection::kOffDeviceName, 8);
       }},
      {"Record Setting: timer recording", "K41R", "1058", Keeper::Ftp,
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_RecordSettingPage; },
       IDC_REC_TIMER_YES, IDC_REC_TIMER_NO, "1", nullptr,
       [](const fake::FakeRecorder& f) { return std::to_string(f.RecordSettingValue("TIMER")); }},
      {"Mail: the server", "K40R", "1010", Keeper::Ftp,
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_MailPage; }, IDC_MAIL_SERVER, 0,
       "smtp.example.org", "SMTP",
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("SMTP"), sect::SmtpSection::kOffServer, 64);
       }},
      {"Peripheral: the first id", "K40R", "1010", Keeper::Ftp,
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_PeripheralPage; },
       CPeripheralPage::IDC_ID1, 0, "7", "PERI", periId},
      {"General on a K40R: a channel name", "K40R", "1010", Keeper::Ftp,
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_GeneralPage; },
       ToolBoxPropertyPage::IDC_CH1_NAME, 0, "Dr", "RS485",
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("RS485"), sect::Rs485Section::kOffChannelName1,
                     sect::Rs485Section::kChannelNameWidth);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_.SetPlausibleSections();
    fake_.SetRecordSettingValues("TIMER=0");
    Patch("ALARM", {{sect::AlarmSection::kOffMethod, 0}});  // Disable
    Patch("FTP", {{sect::FtpSection::kOffPort, 21}, {sect::FtpSection::kOffPort + 1, 0}});
    ConnectTo(row.model, row.firmware);
    auto sheet = OpenSheet();
    // The page refused at every APPLY, which keeps the sheet open.
    if (row.keeper == Keeper::RecordSetting) {
      ASSERT_TRUE(Show(*sheet, sheet->m_RecordSettingPage));
      ASSERT_TRUE(sheet->m_RecordSettingPage.m_bFilled);
      fake_.FailCommand("/SetRecordSetting.cgi", true);
    } else {
      ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
      TypeOver(sheet->m_FtpPage, IDC_FTP_PORT, "2121");
      fake_.FailSetSysCfg("FTP", true);
    }
    ui::PropertyPage& page = row.page(*sheet);
    ASSERT_TRUE(Show(*sheet, page));
    const std::string opening = row.field(fake_);
    ASSERT_NE(opening, row.edited);
    QString openingText;
    if (row.backControl != 0) {
      page.Item<QAbstractButton>(row.control)->click();
    } else {
      openingText = page.Item<QLineEdit>(row.control)->text();
      TypeOver(page, row.control, QString::fromLatin1(row.edited));
    }
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(row.field(fake_), row.edited) << "taken";
      EXPECT_EQ(boxes.Texts().size(), 1u);
      ASSERT_TRUE(sheet->IsSheetOpen());
    }
    // Set back to the value the sheet opened with.
    if (row.backControl != 0)
      page.Item<QAbstractButton>(row.backControl)->click();
    else
      TypeOver(page, row.control, openingText);
    fake_.ClearRequests();
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      if (row.option) {
        EXPECT_EQ(Sent(row.option).size(), 1u);
      }
      EXPECT_EQ(row.field(fake_), opening) << "set back";
      EXPECT_EQ(boxes.Texts().size(), 1u);
      ASSERT_TRUE(sheet->IsSheetOpen());
    }
    // What the recorder holds goes no more; Record Setting's request names no change.
    fake_.ClearRequests();
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      if (row.option) {
        EXPECT_TRUE(Sent(row.option).empty());
      } else {
        for (const fake::RecordedRequest& r : fake_.Requests()) {
          if (r.path == "/SetRecordSetting.cgi") {
            EXPECT_EQ(r.query.at("CHTIMERREC"), "0");
          }
        }
      }
      EXPECT_EQ(row.field(fake_), opening);
    }
    fake_.FailCommand("/SetRecordSetting.cgi", false);
    fake_.FailSetSysCfg("FTP", false);
    sheet.reset();
  }
}

// The recorder carries a page's section out and its answer is lost: what it holds is unknown,
// so the value typed back to the one the sheet opened with goes at the next APPLY, and the
// recorder ends with it.
TEST_F(ApplyAgainTest, AValueSetBackAfterAnUnansweredSendIsSent) {
  struct Row {
    const char* name;
    const char* model;
    const char* firmware;
    std::function<ui::PropertyPage&(MySystemDialog&)> page;
    int control;         // the edit typed into
    const char* edited;  // the field as the recorder holds it once it carried the edit out
    const char* option;  // the section sent
    std::function<std::string(const fake::FakeRecorder&)> field;
  };
  const Row rows[] = {
      {"FTP: the port", "K41R", "1058",
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_FtpPage; }, IDC_FTP_PORT, "2121",
       "FTP",
       [](const fake::FakeRecorder& f) {
         const std::string s = f.Section("FTP");
         sect::FtpSection ftp;
         sect::FtpSection::Decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), ftp);
         return std::to_string(ftp.port);
       }},
      {"General: the title", "K41R", "1058",
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_GeneralPage; },
       ToolBoxPropertyPage::IDC_TITLE, "Gate", "SYSTEM",
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("SYSTEM"), sect::SystemSection::kOffDeviceName, 8);
       }},
      {"Peripheral: the first id", "K40R", "1010",
       [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_PeripheralPage; },
       CPeripheralPage::IDC_ID1, "7", "PERI",
       [](const fake::FakeRecorder& f) {
         const std::string s = f.Section("PERI");
         sect::PeriSection peri;
         sect::PeriSection::Decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), peri);
         return std::to_string(peri.id[0]);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_.SetPlausibleSections();
    Patch("FTP", {{sect::FtpSection::kOffPort, 21}, {sect::FtpSection::kOffPort + 1, 0}});
    ConnectTo(row.model, row.firmware);
    auto sheet = OpenSheet();
    ui::PropertyPage& page = row.page(*sheet);
    ASSERT_TRUE(Show(*sheet, page));
    const std::string opening = row.field(fake_);
    ASSERT_NE(opening, row.edited);
    const QString openingText = page.Item<QLineEdit>(row.control)->text();
    TypeOver(page, row.control, QString::fromLatin1(row.edited));
    fake_.LoseReply(std::string("/SetSysCfg.cgi?Option=") + row.option, 1);
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_GT(fake_.LostReplies(), 0);
      EXPECT_EQ(row.field(fake_), row.edited) << "carried out";
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
      EXPECT_EQ(boxes.Texts().size(), 1u);
      ASSERT_TRUE(sheet->IsSheetOpen());
    }
    TypeOver(page, row.control, openingText);
    fake_.ClearRequests();
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(Sent(row.option).size(), 1u);
      EXPECT_EQ(row.field(fake_), opening) << "set back";
      EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    }
    fake_.LoseReply(std::string("/SetSysCfg.cgi?Option=") + row.option, 0);
    sheet.reset();
  }
}

// The Date and Record Setting pages' requests likewise: carried out with their answer lost,
// then set back to what the sheet opened with, the next APPLY sends the value set back and the
// recorder ends with it.
TEST_F(ApplyAgainTest, ADateOrRecordSettingSetBackAfterAnUnansweredSendIsSent) {
  struct Row {
    const char* name;
    const char* path;  // the page's request
    std::function<void(MySystemDialog&)> edit, back;
    std::function<int(const fake::FakeRecorder&)> field;
    int opening, edited;
  };
  const auto date = [](MySystemDialog& s) -> DVRDatePage& {
    EXPECT_TRUE(Show(s, s.m_DatePage));
    EXPECT_TRUE(s.m_DatePage.m_bFilled);
    return s.m_DatePage;
  };
  const auto record = [](MySystemDialog& s) -> DVRRecordPage& {
    EXPECT_TRUE(Show(s, s.m_RecordSettingPage));
    EXPECT_TRUE(s.m_RecordSettingPage.m_bFilled);
    return s.m_RecordSettingPage;
  };
  const auto dateValue = [](const char* key) {
    return [key](const fake::FakeRecorder& f) { return f.DvrDateValue(key); };
  };
  const auto recordValue = [](const char* key) {
    return [key](const fake::FakeRecorder& f) { return f.RecordSettingValue(key); };
  };
  const Row rows[] = {
      {"Date: the format", "/SetDvrDate.cgi",
       [&](MySystemDialog& s) { date(s).Item<ui::DropList>(IDC_DATE_FORMAT)->SetCurSel(0); },
       [&](MySystemDialog& s) { date(s).Item<ui::DropList>(IDC_DATE_FORMAT)->SetCurSel(2); },
       dateValue("FORMAT"), 2, 0},
      {"Date: daylight saving", "/SetDvrDate.cgi",
       [&](MySystemDialog& s) { date(s).Item<QAbstractButton>(IDC_DATE_DST_OFF)->click(); },
       [&](MySystemDialog& s) { date(s).Item<QAbstractButton>(IDC_DATE_DST_ON)->click(); },
       dateValue("DAYLIGHTSAVING"), 1, 0},
      {"Date: the ADJUST time", "/SetDvrDate.cgi",
       [&](MySystemDialog& s) { date(s).Picker(IDC_DATE_ADJUST)->setTime(QTime(2, 0)); },
       [&](MySystemDialog& s) { date(s).Picker(IDC_DATE_ADJUST)->setTime(QTime(1, 0)); },
       dateValue("ADJUSTHOUR"), 1, 2},
      {"Date: the clock's date", "/SetDvrDate.cgi",
       [&](MySystemDialog& s) { date(s).Picker(IDC_DATE_DATE)->setDate(QDate(2007, 2, 3)); },
       [&](MySystemDialog& s) { date(s).Picker(IDC_DATE_DATE)->setDate(QDate(2006, 1, 31)); },
       dateValue("YEAR"), 2006, 2007},
      {"Record Setting: timer recording", "/SetRecordSetting.cgi",
       [&](MySystemDialog& s) { record(s).Item<QAbstractButton>(IDC_REC_TIMER_YES)->click(); },
       [&](MySystemDialog& s) { record(s).Item<QAbstractButton>(IDC_REC_TIMER_NO)->click(); },
       recordValue("TIMER"), 0, 1},
      {"Record Setting: overwrite", "/SetRecordSetting.cgi",
       [&](MySystemDialog& s) { record(s).Item<QAbstractButton>(IDC_REC_OVERWRITE_NO)->click(); },
       [&](MySystemDialog& s) { record(s).Item<QAbstractButton>(IDC_REC_OVERWRITE_YES)->click(); },
       recordValue("OVERWRITE"), 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_.SetPlausibleSections();
    fake_.SetDvrDateValues("YEAR=2006;MONTH=1;DAY=31;FORMAT=2;DAYLIGHTSAVING=1;ADJUSTHOUR=1");
    fake_.SetRecordSettingValues("TIMER=0;OVERWRITE=1");
    ConnectTo("K41R", "1058");
    auto sheet = OpenSheet();
    ASSERT_EQ(row.field(fake_), row.opening);
    row.edit(*sheet);
    const int lostBefore = fake_.LostReplies();
    fake_.LoseReply(row.path, 1);
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(fake_.LostReplies(), lostBefore + 1);
      EXPECT_EQ(row.field(fake_), row.edited) << "carried out";
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
      EXPECT_EQ(boxes.Texts().size(), 1u);
      ASSERT_TRUE(sheet->IsSheetOpen());
    }
    row.back(*sheet);
    fake_.ClearRequests();
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(Count(row.path), 1u);
      EXPECT_EQ(row.field(fake_), row.opening) << "set back";
      EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    }
    fake_.LoseReply(row.path, 0);
    sheet.reset();
  }
}

// A section left unknown by one page goes again with another page that writes it, opened and
// not edited: the box credits only the pages the operator edited, not the one that merely sent
// the section again.
TEST_F(ApplyAgainTest, TheBoxCreditsNoPageThatWasNotEdited) {
  std::unique_ptr<MySystemDialog> sheet;
  ASSERT_NO_FATAL_FAILURE(OpenSheetWithTheDdnsPagesSmtpUnknown(sheet));
  ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
  TypeOver(sheet->m_FtpPage, IDC_FTP_PORT, "2121");
  // The Mail page's step sends SMTP again (taken), the DDNS page's send of it is refused.
  fake_.FailNth("/SetSysCfg.cgi?Option=SMTP", 2, 500);
  fake_.ClearRequests();
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_EQ(Sent("SMTP").size(), 2u);
  EXPECT_EQ(Sent("FTP").size(), 1u);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            failtest::ApplyRefused(
                failtest::RefusedPage(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED), "DDNS") +
                "\nThe recorder took everything this APPLY sent of: FTP."));
  fake_.FailNth("/SetSysCfg.cgi?Option=SMTP", 0, 0);
  fake_.LoseReply("/SetSysCfg.cgi?Option=SMTP", 0);
}

// The DDNS page's SMTP left unknown (its reply lost), then at the next APPLY the Mail page's
// re-send of it refused (500) and the DDNS page's own send of it taken: the recorder holds the
// DDNS page's edit, so nothing is told as refused and the sheet closes (a page edited besides,
// FTP, refused, keeps it open, and the box names DDNS as taken).
TEST_F(ApplyAgainTest, ARefusedReSendThatThePagesOwnSendAnswersIsNotToldRefused) {
  for (const bool ftpRefused : {false, true}) {
    SCOPED_TRACE(ftpRefused ? "FTP refused besides" : "DDNS alone");
    fake_.SetPlausibleSections();
    std::unique_ptr<MySystemDialog> sheet;
    ASSERT_NO_FATAL_FAILURE(OpenSheetWithTheDdnsPagesSmtpUnknown(sheet));
    fake_.LoseReply("/SetSysCfg.cgi?Option=SMTP", 0);
    if (ftpRefused) {
      ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
      TypeOver(sheet->m_FtpPage, IDC_FTP_PORT, "2121");
      fake_.FailSetSysCfg("FTP", true);
    }
    fake_.FailNth("/SetSysCfg.cgi?Option=SMTP", 1, 500);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    fake_.FailSetSysCfg("FTP", false);
    EXPECT_EQ(Sent("SMTP").size(), 2u);
    EXPECT_EQ(Text(fake_.Section("SMTP"), sect::SmtpSection::kOffDdnsUser, 4), "gate");
    if (ftpRefused) {
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
      EXPECT_EQ(boxes.Texts(),
                std::vector<std::string>{failtest::ApplyRefused(
                    failtest::RefusedPage(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED), "FTP") +
                    "\nThe recorder took everything this APPLY sent of: DDNS.")});
      EXPECT_EQ(sheet->WhatACloseDrops(),
                "Not applied: the edits the recorder did not take at the last APPLY, on the page "
                "FTP.");
    } else {
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
      EXPECT_TRUE(boxes.Texts().empty());
      EXPECT_FALSE(sheet->IsSheetOpen());
    }
    fake_.FailNth("/SetSysCfg.cgi?Option=SMTP", 0, 0);
    sheet.reset();
  }
}

// A section one page's edit left unknown (its send's reply lost) goes again at the next APPLY
// with a page that writes it too, opened and never edited (Mail's step sends the DDNS page's SMTP,
// the Alarm page's the Detection page's ALARM). What becomes of that send, refused, answered busy
// or taken with the edit set back, is told under the page whose edit it carried; the page that
// only sent it is named nowhere, in the APPLY's box nor in what a close drops.
TEST_F(ApplyAgainTest, ASectionSentAgainForAnotherPageIsToldUnderThatPage) {
  const std::string failure = LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED);
  const auto ddns = [](MySystemDialog& s) -> CDNSPage& {
    EXPECT_TRUE(Show(s, s.m_MailPage));
    EXPECT_TRUE(Show(s, s.m_DnsPage));
    return s.m_DnsPage;
  };
  std::string ddnsUser;
  const auto editDdns = [&](MySystemDialog& s) {
    ddnsUser = ddns(s).Item<QLineEdit>(IDC_DNS_USER)->text().toStdString();
    TypeOver(s.m_DnsPage, IDC_DNS_USER, "gate");
  };
  const auto editDetection = [](MySystemDialog& s) {
    ASSERT_TRUE(Show(s, s.m_AlarmPage));
    ASSERT_TRUE(Show(s, s.m_DetectionPage));
    s.m_DetectionPage.List()->SelectRow(3);
    s.m_DetectionPage.runEditor = [](CDetectionEditDlg& dlg) {
      dlg.m_nAlarm = (dlg.m_nAlarm + 1) % 3;
      return int(plat::IDOK);
    };
    s.m_DetectionPage.OnDblclkDetectionList();
    ASSERT_EQ(s.m_DetectionPage.m_bAlarmChanged, 1);
  };
  struct Case {
    const char* name;
    const char* model;
    const char* firmware;
    std::function<void(MySystemDialog&)> edit;
    const char* option;  // the section whose reply is lost, then sent again
    std::function<void(MySystemDialog&)> before;  // before the second APPLY
    std::function<void(bool)> answer;             // how the recorder answers it (false: undo)
    std::string box;
    std::string drops;
  };
  const std::string ddnsLeft =
      "Not applied: the edits the recorder did not take at the last APPLY, on the page DDNS.";
  const Case cases[] = {
      {"Mail sends DDNS's SMTP, refused", "K40R", "1010", editDdns, "SMTP", [](MySystemDialog&) {},
       [this](bool on) { fake_.FailSetSysCfg("SMTP", on); },
       failtest::ApplyRefused(failtest::RefusedPage(failure, "DDNS")), ddnsLeft},
      {"Alarm sends Detection's ALARM, refused", "K41R", "1058", editDetection, "ALARM",
       [](MySystemDialog&) {}, [this](bool on) { fake_.FailSetSysCfg("ALARM", on); },
       // Its DVRLIVE the recorder took at the first APPLY.
       failtest::ApplyRefused(failtest::RefusedPage(failure, "Detection") +
                              " The recorder took the page's other requests, so it holds part "
                              "of the page's settings until an APPLY sends the rest."),
       "Not applied: the edits the recorder did not take at the last APPLY, on the page "
       "Detection.\nThe recorder holds only part of the settings of the page Detection: of what "
       "an APPLY sent, it took some of the requests and not the rest."},
      {"Mail sends DDNS's SMTP, answered busy", "K40R", "1010", editDdns, "SMTP",
       [](MySystemDialog&) {},
       [this](bool on) { fake_.FailNth("/SetSysCfg.cgi?Option=SMTP", on ? 1 : 0, 202); },
       failtest::ApplyStopped(failure + "\nDDNS: " + BusyNote(202)), ddnsLeft},
      {"Mail sends DDNS's SMTP set back, taken", "K40R", "1010", editDdns, "SMTP",
       [&](MySystemDialog& s) {
         TypeOver(s.m_DnsPage, IDC_DNS_USER, QString::fromStdString(ddnsUser));
         ASSERT_TRUE(Show(s, s.m_FtpPage));
         TypeOver(s.m_FtpPage, IDC_FTP_PORT, "2121");
       },
       [this](bool on) { fake_.FailSetSysCfg("FTP", on); },
       failtest::ApplyRefused(failtest::RefusedPage(failure, "FTP") +
                              "\nThe recorder took everything this APPLY sent of: DDNS."),
       "Not applied: the edits the recorder did not take at the last APPLY, on the page FTP."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    Patch("SMTP", {{sect::SmtpSection::kOffDdnsEnable, 1}});
    app_->by_MultiChannel = 1;
    ConnectTo(c.model, c.firmware);
    auto sheet = OpenSheet();
    c.edit(*sheet);
    if (HasFatalFailure()) return;
    const std::string lost = std::string("/SetSysCfg.cgi?Option=") + c.option;
    fake_.LoseReply(lost, 1);
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      ASSERT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
      ASSERT_TRUE(sheet->IsSheetOpen());
    }
    fake_.LoseReply(lost, 0);
    c.before(*sheet);
    if (HasFatalFailure()) return;
    c.answer(true);
    fake_.ClearRequests();
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_FALSE(Sent(c.option).empty()) << "sent again";
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_EQ(boxes.Texts()[0], c.box);
    }
    c.answer(false);
    EXPECT_EQ(sheet->WhatACloseDrops(), c.drops);
    sheet.reset();
  }
}

// A page half taken (the sender's first 15 characters in SMTP taken, the rest refused), then its
// sender emptied or typed back to the one the sheet opened with: the next APPLY sends it, and
// the recorder keeps no part of the long sender.
TEST_F(ApplyAgainTest, AHalfTakenSenderSetBackIsSent) {
  const std::string longSender = "longsender@example.org";
  // The sender the sheet opens with, emptied again or typed back.
  for (const std::string back : {"", "old@x.org"}) {
    SCOPED_TRACE(back.empty() ? "emptied" : "typed back");
    fake_.SetPlausibleSections();
    std::string smtp = fake_.Section("SMTP");
    smtp.replace(sect::SmtpSection::kOffMailFrom, 16, std::string(16, '\0'));
    smtp.replace(sect::SmtpSection::kOffMailFrom, back.size(), back);
    fake_.SetSection("SMTP", smtp);
    ConnectTo("K41R", "1046");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_MailPage));
    ASSERT_EQ(sheet->m_MailPage.Item<QLineEdit>(IDC_MAIL_FROM)->text().toStdString(), back);
    TypeOver(sheet->m_MailPage, IDC_MAIL_FROM, QString::fromStdString(longSender));
    fake_.FailNth("/SetSysCfg.cgi", 2, 500);
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(Text(fake_.Section("SMTP"), sect::SmtpSection::kOffMailFrom, 16),
                "longsender@exam");
      EXPECT_EQ(boxes.Texts().size(), 1u);
      ASSERT_TRUE(sheet->IsSheetOpen());
    }
    TypeOver(sheet->m_MailPage, IDC_MAIL_FROM, QString::fromStdString(back));
    fake_.FailNth("/SetSysCfg.cgi", 2, 500);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    ASSERT_FALSE(Sent("SMTP").empty()) << "the sender goes";
    const std::string held = fake_.Section("SMTP");
    EXPECT_EQ(held.find("longsender"), std::string::npos);
    EXPECT_EQ(Text(held, sect::SmtpSection::kOffMailFrom, 16), back);
    // The continuation's section is refused again: the box says so and the sheet stays.
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(sheet->IsSheetOpen());
    fake_.FailNth("/SetSysCfg.cgi", 0, 0);
    sheet.reset();
  }
}

// A sheet that a close let go of (it deletes itself when idle) is gone once this returns.
void Dispose(QPointer<MySystemDialog>& sheet) {
  if (!sheet.isNull()) sheet->DeleteWhenIdle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProcessEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (!sheet.isNull()) delete sheet.data();
}

// A close of the sheet that the operator did not ask of the sheet itself names what it drops:
// DISCONNECT (the sheet's close answers it for the main window's box) and another recorder
// answering (its message) name the page the recorder refused at the last APPLY, the page it took
// only part of ("Mail from" longer than 15 characters: SMTP taken, SNTP refused); the page the
// sheet opened on (Network), only looked at, is not named.
TEST_F(ApplyAgainTest, AClosedSheetNamesThePagesItDropsAndThoseTakenInPart) {
  const std::string dropped =
      "Not applied: the edits the recorder did not take at the last APPLY, on the pages Mail, "
      "FTP.\nThe recorder holds only part of the settings of the page Mail: of what an APPLY "
      "sent, it took some of the requests and not the rest.";
  struct Case {
    const char* name;
    std::function<std::string(MySystemDialog&)> close;  // answers what was told
  };
  const Case cases[] = {
      {"DISCONNECT",
       [this](MySystemDialog& sheet) {
         app_->lp_SystemDialog = &sheet;
         app_->f_SystemDialogOpen = 1;
         return CloseSystemSheet();
       }},
      {"another recorder",
       [this](MySystemDialog& sheet) {
         MessageBoxRecorder boxes;
         AnswerAs("K41R", "1046", "00AA00BB00CC");
         sheet.RecorderAnswered();
         return boxes.Texts().size() == 1 ? boxes.Texts()[0] : std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    ConnectTo("K41R", "1046");
    QPointer<MySystemDialog> sheet = OpenSheet().release();
    ASSERT_TRUE(Show(*sheet, sheet->m_MailPage));
    Type(sheet->m_MailPage, IDC_MAIL_FROM, "longsender@example.org");
    ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
    Type(sheet->m_FtpPage, IDC_FTP_PORT, "2130");
    fake_.FailNth("/SetSysCfg.cgi", 2, 500);
    fake_.FailSetSysCfg("FTP", true);
    fake_.ClearRequests();
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    fake_.FailSetSysCfg("FTP", false);
    ASSERT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
    ASSERT_TRUE(sheet->IsSheetOpen());
    const std::string told = c.close(*sheet);
    EXPECT_NE(told.find(dropped), std::string::npos) << told;
    EXPECT_EQ(told.find("Network"), std::string::npos) << told;
    EXPECT_FALSE(sheet->IsSheetOpen());
    Dispose(sheet);
  }
}

// DISCONNECT with the sheet open names only the pages that hold an edit the recorder does not
// have: pages only looked at (the one the sheet opens on, one filled only by its first read at
// the recorder's return) and an edit typed back are no edits, and a close that drops nothing
// says nothing (no box). An edit typed on a page, one made in an editor window (kept in the
// page's members), and one made after an APPLY the recorder took the page with are named.
TEST_F(ApplyAgainTest, ADisconnectNamesOnlyThePagesThatHoldAnEdit) {
  struct Case {
    const char* name;
    std::function<void(MySystemDialog&)> act;
    const char* told;  // what the close drops ("": nothing, no box)
  };
  const Case cases[] = {
      {"every page only looked at",
       [](MySystemDialog& sheet) {
         for (int i = 0; i < sheet.GetPageCount(); ++i) ASSERT_TRUE(sheet.SetActivePage(i));
         ASSERT_TRUE(sheet.m_RecordSettingPage.m_bFilled);
       },
       ""},
      {"a page filled by its first read at the recorder's return",
       [this](MySystemDialog& sheet) {
         RecorderIdentityStore(*app_).Cut("the stream lost");
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_RecordSettingPage));
         ASSERT_FALSE(sheet.m_RecordSettingPage.m_bFilled) << "withheld by the cut";
         AnswerAs("K41R", "1058", fake_.GetIdentity().mac.c_str());
         sheet.RecorderAnswered();
         sheet.StreamReleased();
         ASSERT_TRUE(sheet.m_RecordSettingPage.m_bFilled);
       },
       ""},
      {"an edit typed back",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(Show(sheet, sheet.m_FtpPage));
         const QString user = sheet.m_FtpPage.Item<QLineEdit>(IDC_FTP_USER)->text();
         Type(sheet.m_FtpPage, IDC_FTP_USER, "someone");
         ASSERT_NE(sheet.WhatACloseDrops(), "");
         auto* edit = sheet.m_FtpPage.Item<QLineEdit>(IDC_FTP_USER);
         edit->selectAll();
         QTest::keyClick(edit, Qt::Key_Delete);
         QTest::keyClicks(edit, user);
         ASSERT_EQ(edit->text(), user);
       },
       ""},
      {"an edit typed",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(Show(sheet, sheet.m_FtpPage));
         Type(sheet.m_FtpPage, IDC_FTP_PORT, "2130");
       },
       "Not applied: the edits on the page FTP."},
      {"a page the recorder took whole, edited after the APPLY",
       [this](MySystemDialog& sheet) {
         ASSERT_TRUE(Show(sheet, sheet.m_FtpPage));
         Type(sheet.m_FtpPage, IDC_FTP_PORT, "2130");
         ASSERT_TRUE(Show(sheet, sheet.m_GeneralPage));
         Type(sheet.m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Gate");
         fake_.FailSetSysCfg("FTP", true);
         {
           MessageBoxRecorder boxes;
           sheet.SheetButton(IDC_SHEET_APPLY)->click();
         }
         fake_.FailSetSysCfg("FTP", false);
         ASSERT_EQ(sheet.LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
         ASSERT_EQ(sheet.WhatACloseDrops(),
                   "Not applied: the edits the recorder did not take at the last APPLY, on the "
                   "page FTP.")
             << "the recorder took the title";
         Type(sheet.m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Yard");
       },
       "Not applied: the edits the recorder did not take at the last APPLY, on the page FTP.\n"
       "Nor the edits on the page General."},
      {"the camera editor",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(Show(sheet, sheet.m_CameraPage));
         sheet.m_CameraPage.List()->SelectRow(0);
         OnNextModal([](ui::Window* w) {
           w->Item<QLineEdit>(1434)->setText(QStringLiteral("17"));
           w->Item<QPushButton>(plat::IDOK)->click();
         });
         sheet.m_CameraPage.OnButtonEdit();
         ASSERT_EQ(sheet.m_CameraPage.m_byBrightness[0], 17);
       },
       "Not applied: the edits on the page DVR."},
      {"the detection editor",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(Show(sheet, sheet.m_DetectionPage));
         sheet.m_DetectionPage.List()->SelectRow(3);
         sheet.m_DetectionPage.runEditor = [](CDetectionEditDlg& dlg) {
           dlg.m_byAreaMask[0] ^= 1;
           return int(plat::IDOK);
         };
         sheet.m_DetectionPage.OnDblclkDetectionList();
       },
       "Not applied: the edits on the page Detection."},
      {"the device editor",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(Show(sheet, sheet.m_DevicePage));
         sheet.m_DevicePage.List()->SelectRow(1);
         sheet.m_DevicePage.runEditor = [](CDeviceEditDlg& dlg) {
           dlg.m_nID = dlg.m_nID == 5 ? 6 : 5;
           return int(plat::IDOK);
         };
         sheet.m_DevicePage.OnDblclkDeviceList();
         ASSERT_EQ(sheet.m_DevicePage.m_bModified, 1);
       },
       "Not applied: the edits on the page Device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    app_->by_MultiChannel = 1;
    ConnectTo("K41R", "1058");
    QPointer<MySystemDialog> sheet = OpenSheet().release();
    c.act(*sheet);
    if (HasFatalFailure()) return;
    app_->lp_SystemDialog = sheet.data();
    app_->f_SystemDialogOpen = 1;
    EXPECT_EQ(CloseSystemSheet(), c.told);
    EXPECT_FALSE(sheet->IsSheetOpen());
    Dispose(sheet);
  }
}

// EXIT, and a window manager's close, name in a box what they drop, as DISCONNECT does: the
// DDNS page's edit whose SMTP section another page sent again (its reply lost at the APPLY
// before) and the recorder then refused (500) or answered busy (202), and an edit never applied;
// a sheet that drops nothing closes without a box.
TEST_F(ApplyAgainTest, AnExitNamesTheEditsItDrops) {
  const std::string closed =
      "EXIT closed the configuration sheet: nothing more was sent to the recorder.\n";
  const std::string ddnsLeft =
      "Not applied: the edits the recorder did not take at the last APPLY, on the page DDNS.";
  struct Case {
    const char* name;
    int status;  // how the re-send of SMTP is answered (0: no DDNS edit)
    bool typed;  // an FTP edit typed, never applied
    bool windowClose;
    std::string told;  // "": no box
  };
  const Case cases[] = {
      {"the DDNS edit refused at its re-send, EXIT", 500, false, false, closed + ddnsLeft},
      {"the DDNS edit answered busy at its re-send, EXIT", 202, false, false, closed + ddnsLeft},
      {"the DDNS edit refused at its re-send, the window's close", 500, false, true,
       closed + ddnsLeft},
      {"an edit typed, EXIT", 0, true, false, closed + "Not applied: the edits on the page FTP."},
      {"nothing edited, EXIT", 0, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    Patch("SMTP", {{sect::SmtpSection::kOffDdnsEnable, 1}});
    ConnectTo("K40R", "1010");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_MailPage));
    ASSERT_TRUE(Show(*sheet, sheet->m_DnsPage));
    ASSERT_TRUE(Show(*sheet, sheet->m_FtpPage));
    if (c.status != 0) {
      TypeOver(sheet->m_DnsPage, IDC_DNS_USER, "gate");
      fake_.LoseReply("/SetSysCfg.cgi?Option=SMTP", 1);
      {
        MessageBoxRecorder boxes;
        sheet->SheetButton(IDC_SHEET_APPLY)->click();
        ASSERT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
      }
      fake_.LoseReply("/SetSysCfg.cgi?Option=SMTP", 0);
      // Every send of SMTP refused, or the first answered busy (nothing is sent after it).
      if (c.status == 500)
        fake_.FailSetSysCfg("SMTP", true);
      else
        fake_.FailNth("/SetSysCfg.cgi?Option=SMTP", 1, c.status);
      {
        MessageBoxRecorder boxes;
        sheet->SheetButton(IDC_SHEET_APPLY)->click();
        EXPECT_EQ(boxes.Texts().size(), 1u);
        ASSERT_TRUE(sheet->IsSheetOpen());
      }
      fake_.FailSetSysCfg("SMTP", false);
      fake_.FailNth("/SetSysCfg.cgi?Option=SMTP", 0, 0);
    }
    if (c.typed) TypeOver(sheet->m_FtpPage, IDC_FTP_PORT, "2121");
    MessageBoxRecorder boxes;
    if (c.windowClose)
      sheet->close();
    else
      sheet->SheetButton(IDC_SHEET_EXIT)->click();
    EXPECT_FALSE(sheet->IsSheetOpen());
    EXPECT_EQ(boxes.Texts(),
              c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
    sheet.reset();
  }
}

}  // namespace

// The clock sent with its reply lost and then set back: the recorder's clock, whatever it took,
// goes back to the one read, run on by the time since the read, not to the stale moment the
// pickers show.
TEST_F(ApplyAgainTest, AClockSetBackAfterAnUnansweredSendIsTheReadClockRunOn) {
  plat::SetManualClock(true);
  struct ClockBack {
    ~ClockBack() { plat::SetManualClock(false); }
  } clockBack;
  fake_.SetPlausibleSections();
  fake_.SetDvrDateValues("YEAR=2006;MONTH=1;DAY=31;HOUR=23;MINUTE=59;SECOND=0");
  ConnectTo("K41R", "1058");
  auto sheet = OpenSheet();
  ASSERT_TRUE(Show(*sheet, sheet->m_DatePage));
  DVRDatePage& page = sheet->m_DatePage;
  page.Picker(IDC_DATE_TIME)->setTime(QTime(10, 0, 0));
  fake_.LoseReply("/SetDvrDate.cgi", 1);
  {
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    EXPECT_EQ(fake_.DvrDateValue("HOUR"), 10) << "carried out";
  }
  fake_.LoseReply("/SetDvrDate.cgi", 0);
  page.Picker(IDC_DATE_TIME)->setTime(QTime(23, 59, 0));
  plat::Advance(90000);
  MessageBoxRecorder boxes;
  sheet->SheetButton(IDC_SHEET_APPLY)->click();
  EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
  const std::vector<int> clock = {fake_.DvrDateValue("YEAR"),   fake_.DvrDateValue("MONTH"),
                                  fake_.DvrDateValue("DAY"),    fake_.DvrDateValue("HOUR"),
                                  fake_.DvrDateValue("MINUTE"), fake_.DvrDateValue("SECOND")};
  EXPECT_EQ(clock, (std::vector<int>{2006, 2, 1, 0, 0, 30}));
  sheet.reset();
}

// The clock set back after a lost reply is the recorder's clock as read run on in the recorder's
// own calendar, to the millisecond, whatever this PC's time zone does that night: a spring
// forward or a fall back in the client's zone moves it by no hour, a clock read inside the
// client's skipped hour goes as read, and the milliseconds since the read count (sent as the
// nearest second). A clock read that is no date is never sent: the box says why.
TEST_F(ApplyAgainTest, AClockSetBackRunsOnInTheRecordersCalendarToTheMillisecond) {
  plat::SetManualClock(true);
  struct Restore {
    std::string tz;
    bool had = false;
    ~Restore() {
      if (had)
        setenv("TZ", tz.c_str(), 1);
      else
        unsetenv("TZ");
      tzset();
      plat::SetManualClock(false);
    }
  } restore;
  if (const char* tz = std::getenv("TZ")) {
    restore.tz = tz;
    restore.had = true;
  }
  struct Case {
    const char* name;
    const char* zone;
    const char* read;       // the clock the recorder answers
    std::uint64_t ms;       // the time between the read and the set-back
    std::vector<int> sent;  // YEAR, MONTH, DAY, HOUR, MINUTE, SECOND; empty: nothing sent
  };
  const Case cases[] = {
      {"across the client's spring forward",
       "Europe/Berlin",
       "YEAR=2026;MONTH=3;DAY=29;HOUR=1;MINUTE=59;SECOND=0",
       120000,
       {2026, 3, 29, 2, 1, 0}},
      {"read in the client's skipped hour",
       "Europe/Berlin",
       "YEAR=2026;MONTH=3;DAY=29;HOUR=2;MINUTE=30;SECOND=0",
       90000,
       {2026, 3, 29, 2, 31, 30}},
      {"across the client's fall back",
       "Europe/Berlin",
       "YEAR=2026;MONTH=10;DAY=25;HOUR=2;MINUTE=59;SECOND=0",
       120000,
       {2026, 10, 25, 3, 1, 0}},
      {"the milliseconds since the read",
       "UTC",
       "YEAR=2006;MONTH=1;DAY=31;HOUR=10;MINUTE=0;SECOND=0",
       1700,
       {2006, 1, 31, 10, 0, 2}},
      {"a clock read that is no date",
       "UTC",
       "YEAR=2026;MONTH=2;DAY=30;HOUR=10;MINUTE=0;SECOND=0",
       1000,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("TZ", c.zone, 1);
    tzset();
    fake_.SetPlausibleSections();
    fake_.SetDvrDateValues(c.read);
    ConnectTo("K41R", "1058");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_DatePage));
    DVRDatePage& page = sheet->m_DatePage;
    ASSERT_TRUE(page.m_bFilled);
    const QDateTime shown = page.Picker(IDC_DATE_TIME)->GetTime();
    const QDateTime shownDate = page.Picker(IDC_DATE_DATE)->GetTime();
    if (!c.sent.empty()) {
      // The pickers show the clock as read, in no zone of this PC's.
      EXPECT_EQ(page.Picker(IDC_DATE_DATE)->GetTime().date(),
                QDate(fake_.DvrDateValue("YEAR"), fake_.DvrDateValue("MONTH"),
                      fake_.DvrDateValue("DAY")));
      EXPECT_EQ(shown.time(), QTime(fake_.DvrDateValue("HOUR"), fake_.DvrDateValue("MINUTE"),
                                    fake_.DvrDateValue("SECOND")));
    }
    page.Picker(IDC_DATE_TIME)->setTime(QTime(12, 0, 0));
    // A clock read that is no date goes only once the operator has set the date and the time.
    if (c.sent.empty()) page.Picker(IDC_DATE_DATE)->setDate(QDate(2026, 3, 1));
    fake_.LoseReply("/SetDvrDate.cgi", 1);
    {
      MessageBoxRecorder boxes;
      sheet->SheetButton(IDC_SHEET_APPLY)->click();
      ASSERT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
    }
    fake_.LoseReply("/SetDvrDate.cgi", 0);
    // Set back: the pickers show again what they showed when read.
    page.Picker(IDC_DATE_TIME)->setDateTime(shown);
    page.Picker(IDC_DATE_DATE)->setDateTime(shownDate);
    fake_.SetDvrDateValues("YEAR=2001;MONTH=1;DAY=1;HOUR=0;MINUTE=0;SECOND=0");
    plat::Advance(c.ms);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    if (c.sent.empty()) {
      EXPECT_EQ(Count("/SetDvrDate.cgi"), 0u);
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_NE(boxes.Texts()[0].find("not sent: the recorder's clock as read (2026-02-30 "
                                      "10:00:00) is not a date"),
                std::string::npos)
          << boxes.Texts()[0];
      EXPECT_EQ(fake_.DvrDateValue("YEAR"), 2001);
    } else {
      EXPECT_EQ(Count("/SetDvrDate.cgi"), 1u);
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
      const std::vector<int> clock = {fake_.DvrDateValue("YEAR"),   fake_.DvrDateValue("MONTH"),
                                      fake_.DvrDateValue("DAY"),    fake_.DvrDateValue("HOUR"),
                                      fake_.DvrDateValue("MINUTE"), fake_.DvrDateValue("SECOND")};
      EXPECT_EQ(clock, c.sent);
    }
    sheet.reset();
  }
}

// A clock read that is no date (a 30 February) is shown as unread, never as the PC's clock: the
// date and time pickers show no time and a line under them says the clock could not be read as
// a date. Until the operator has set both the date and the time, an APPLY sends nothing of the
// page (no edit of another field with the invalid clock, no minute edit on some other date), and
// its box names the page as not sent and why; once both are set the clock goes as set.
TEST_F(ApplyAgainTest, AClockReadThatIsNoDateIsShownUnreadAndGoesOnlyOnceTheOperatorSetsIt) {
  struct Case {
    const char* name;
    std::function<void(DVRDatePage&)> edit;
    std::vector<int> sent;  // YEAR, MONTH, DAY, HOUR, MINUTE, SECOND; empty: nothing sent
  };
  const Case cases[] = {
      {"another field (the format)",
       [](DVRDatePage& p) { p.Item<ui::DropList>(IDC_DATE_FORMAT)->setCurrentIndex(2); },
       {}},
      {"a minute", [](DVRDatePage& p) { p.Picker(IDC_DATE_TIME)->setTime(QTime(10, 5, 0)); }, {}},
      {"the date alone",
       [](DVRDatePage& p) { p.Picker(IDC_DATE_DATE)->setDate(QDate(2026, 3, 1)); },
       {}},
      {"the date and the time",
       [](DVRDatePage& p) {
         p.Picker(IDC_DATE_DATE)->setDate(QDate(2026, 3, 1));
         p.Picker(IDC_DATE_TIME)->setTime(QTime(10, 5, 0));
       },
       {2026, 3, 1, 10, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetPlausibleSections();
    fake_.SetDvrDateValues("YEAR=2026;MONTH=2;DAY=30;HOUR=10;MINUTE=0;SECOND=0;FORMAT=0");
    ConnectTo("K41R", "1058");
    auto sheet = OpenSheet();
    ASSERT_TRUE(Show(*sheet, sheet->m_DatePage));
    DVRDatePage& page = sheet->m_DatePage;
    ASSERT_TRUE(page.m_bFilled);
    EXPECT_EQ(page.Picker(IDC_DATE_DATE)->text(), "not read");
    EXPECT_EQ(page.Picker(IDC_DATE_TIME)->text(), "not read");
    auto* line = page.Item<QLabel>(IDC_DATE_CLOCK_UNREAD);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->text().toStdString(),
              "The recorder's clock (2026-02-30 10:00:00) could not be read as a date: set the "
              "date and the time.");
    c.edit(page);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    sheet->SheetButton(IDC_SHEET_APPLY)->click();
    const std::vector<int> clock = {fake_.DvrDateValue("YEAR"),   fake_.DvrDateValue("MONTH"),
                                    fake_.DvrDateValue("DAY"),    fake_.DvrDateValue("HOUR"),
                                    fake_.DvrDateValue("MINUTE"), fake_.DvrDateValue("SECOND")};
    if (c.sent.empty()) {
      EXPECT_EQ(Count("/SetDvrDate.cgi"), 0u);
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Held);
      EXPECT_TRUE(sheet->IsSheetOpen());
      EXPECT_EQ(boxes.Texts(),
                std::vector<std::string>{
                    "Date: not sent: the recorder's clock as read (2026-02-30 10:00:00) is not a "
                    "date, so nothing of the page is sent until the date and the time are set on "
                    "the page\nWhat was not sent stays on its page for the next APPLY."});
      EXPECT_EQ(clock, (std::vector<int>{2026, 2, 30, 10, 0, 0}));
      EXPECT_EQ(fake_.DvrDateValue("FORMAT"), 0);
    } else {
      ASSERT_EQ(Count("/SetDvrDate.cgi"), 1u);
      EXPECT_TRUE(boxes.Texts().empty());
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
      EXPECT_EQ(clock, c.sent);
    }
    sheet.reset();
  }
}
