// An APPLY the recorder did not take, and the next one: whatever page was edited, a section or
// request answered busy, refused (500, or 401 while the session stands), left without an
// answer, sent into a session the recorder forgot, or never sent because an earlier one was
// answered busy goes again at the next APPLY with the page's edit, and until the recorder took
// it the record (and the main window's title) keep what the recorder has.
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "config/CDetectionEditDlg.h"
#include "config/PageModel.h"
#include "core/Strings.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/Sections.h"
#include "tests/config/next_modal.h"
#include "tests/config/pages_fixture.h"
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
  std::size_t Count(const std::string& path) const {
    std::size_t n = 0;
    for (const std::string& p : Paths()) n += p == path ? 1 : 0;
    return n;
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
      {"Account: an account added", "K41R", "1046",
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
      {"Account: a password edited", "K42R", "1100",
       [&](MySystemDialog& sheet) {
         AccountPropertyPage& page = account(sheet);
         page.Item<ui::ReportList>(IDC_ACC_LIST)->SelectRow(0);
         page.Item<QPushButton>(IDC_ACC_EDIT)->click();
         Type(page, IDC_ACC_PASSWORD, "new");
         page.Item<QPushButton>(IDC_ACC_OK)->click();
       },
       "/SetSysCfg.cgi", SYSCFG_SECURE, true,
       [&](const fake::FakeRecorder& f) { return password(f, 0) == "new"; }},
      {"Account: Max users", "K40R", "1010",
       [&](MySystemDialog& sheet) { Type(account(sheet), IDC_ACC_MAXUSER, "3"); }, "/SetSysCfg.cgi",
       SYSCFG_SECURE, true,
       [](const fake::FakeRecorder& f) { return f.Section("SECURE")[2] == 3; }},
      {"Mail: a recipient edited", "K41R", "1046",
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
      {"Mail: a recipient deleted", "K47R", "1010",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_MailPage));
         sheet.m_MailPage.Item<ui::ReportList>(IDC_MAIL_LIST)->SelectRow(0);
         sheet.m_MailPage.Item<QPushButton>(IDC_MAIL_DELETE)->click();
       },
       "/SetSysCfg.cgi", SYSCFG_SMTP, false,
       [](const fake::FakeRecorder& f) { return Recipient(f).empty(); }},
      {"Server Time Config: from the time server, GMT zone", "K40R", "1010",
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
      {"General: the title", "K41R", "1046",
       [](MySystemDialog& sheet) {
         ASSERT_TRUE(sheet.SetActivePage(&sheet.m_GeneralPage));
         Type(sheet.m_GeneralPage, ToolBoxPropertyPage::IDC_TITLE, "Gate");
       },
       "/SetSysCfg.cgi", SYSCFG_SYSTEM, false,
       [](const fake::FakeRecorder& f) {
         return Text(f.Section("SYSTEM"), sect::SystemSection::kOffDeviceName, 8) == "Gate";
       }},
      {"Camera: a channel's brightness", "K42R", "1100",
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
      {"Detection: a channel's detection", "K43R", "1100",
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
      {"Date: the ADJUST time", "K42R", "1100",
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
      {"Date: the clock's date", "K42R", "1100",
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
        // The box says what the reply said, and that the edits wait for the next APPLY.
        const std::string box = boxes.Texts()[0];
        EXPECT_NE(box.find("\n" + ReplyLine(failure) + "\n"), std::string::npos) << box;
        EXPECT_EQ(box.substr(box.rfind('\n') + 1),
                  failure == Failure::Cut
                      ? "The settings stay on the pages: APPLY sends them once the recorder "
                        "answers again."
                      : "Nothing more was sent: the settings stay on the pages for the next APPLY.")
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

// The box of an APPLY stopped by a busy reply, a refusal, no answer or a cut names what the
// recorder took before it, by the pages' titles in the sheet's tree, each once (the DVR page's
// two sections among them): its "not carried out" is the stopped request's alone.
TEST_F(ApplyAgainTest, TheStoppedApplysBoxNamesThePagesTheRecorderTookBeforeIt) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&)> fail;
    const char* kept;  // the box's last line
    const char* port;  // the FTP port typed
  } cases[] = {
      {"answered busy", [](fake::FakeRecorder& f) { f.BusyFirst("/SetDvrDate.cgi", 1); },
       "Nothing more was sent: the settings stay on the pages for the next APPLY.", "2121"},
      {"answered 500", [](fake::FakeRecorder& f) { f.FailNth("/SetDvrDate.cgi", 1, 500); },
       "Nothing more was sent: the settings stay on the pages for the next APPLY.", "2123"},
      {"not answered", [](fake::FakeRecorder& f) { f.FailNth("/SetDvrDate.cgi", 1, 0); },
       "Nothing more was sent: the settings stay on the pages for the next APPLY.", "2124"},
      {"a cut", [](fake::FakeRecorder& f) { f.DropSessionAt("/SetDvrDate.cgi"); },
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
    const std::string text = boxes.Texts()[0];
    EXPECT_NE(text.find("\nThe recorder took what this APPLY sent before it: Account, FTP, DVR.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.kept) << text;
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
    page.Item<QRadioButton>(IDC_SNTP_FROM_SERVER)->click();
    page.Item<ui::DropList>(IDC_SNTP_ZONE)->SetCurSel(7);
    page.Item<QRadioButton>(IDC_SNTP_CUSTOM)->click();
    Type(page, IDC_SNTP_SERVER, "ntp.example");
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

}  // namespace
