// Recorder texts on the configuration sheet against the fake recorder: a text nobody edited
// goes back byte for byte (so an APPLY after only looking sends nothing), and an edit holds
// no more than its field, in the recorder's code page, or is refused with a message.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/AccountPropertyPage.h"
#include "config/CDNSPage.h"
#include "config/COnlineUserPage.h"
#include "config/CSNTPPage.h"
#include "config/CameraPage.h"
#include "config/FTPPropertyPage.h"
#include "config/MailPropertyPage.h"
#include "config/NetworkConfigPage.h"
#include "config/ToolBoxPropertyPage.h"
#include "core/Model.h"
#include "tests/config/next_modal.h"
#include "tests/config/pages_fixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "ui/Controls.h"
#include "ui/TextCodec.h"

namespace {

// Bytes of every value but zero, most of them no UTF-8: a text field of such a section is full,
// without a terminator.
std::string Unterminated(std::size_t size, unsigned seed) {
  std::string b(size, '\0');
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(1 + (i * 37 + seed) % 255);
  return b;
}

// A text field of a section.
struct Field {
  const char* option;
  std::size_t offset, width;
};

// Where the sheet shows and edits recorder texts, by section.
const Field kTextFields[] = {
    {"SMTP", 8, 64},     {"SMTP", 72, 16},    {"SMTP", 88, 16},    {"SMTP", 104, 16},
    {"SMTP", 120, 16},   {"SMTP", 136, 48},   {"SMTP", 184, 48},   {"SMTP", 328, 48},
    {"SMTP", 376, 32},   {"SMTP", 408, 32},   {"FTP", 4, 32},      {"FTP", 36, 16},
    {"FTP", 52, 16},     {"FTP", 68, 32},     {"PPPOE", 4, 32},    {"PPPOE", 36, 32},
    {"SYSTEM", 4, 16},   {"SYSTEM", 20, 16},  {"SNTP", 8, 28},     {"RS485", 44, 8},
    {"RS485", 52, 8},    {"SECURE", 8, 16},   {"SECURE", 24, 16},  {"SECURE", 88, 16},
    {"SECURE", 104, 16}, {"DVRLIVE", 116, 6}, {"DVRLIVE", 122, 6}, {"ONLINE", 0, 16},
};

// The sections' non-text bytes as a plausible recorder has them; the text fields either full of
// bytes that are no UTF-8 or a Western text that is none either ("café€" and a letter, one
// byte a character), its terminator and bytes behind it.
enum class Texts { Full, Terminated };

class RecorderTextsTest : public PagesTest {
 protected:
  void ServeTexts(Texts texts) {
    unsigned seed = 0;
    char tag = 'A';  // each field's text its own (no two accounts of one name)
    for (const Field& f : kTextFields) {
      std::string section = fake_.Section(f.option);
      std::string field = Unterminated(f.width, seed += 11);
      if (texts == Texts::Terminated)
        field.replace(0, 7, std::string("caf\xE9\x80") + tag++ + '\0');
      section.replace(f.offset, f.width, field);
      fake_.SetSection(f.option, section);
    }
    Patch("SMTP", {{4, 2}, {5, 1}});  // verify on, DDNS on: every text edit is enabled
  }
  // Replaces the edit's text as a paste does (the edit's limit and change handlers apply).
  static void Paste(ui::Window& page, int id, const QString& text) {
    auto* edit = page.Item<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
  }
  static QString EditText(ui::Window& page, int id) { return page.Item<QLineEdit>(id)->text(); }
  // The last body sent for `option`, or nothing.
  std::optional<std::string> LastSent(const char* option) const {
    const std::vector<std::string> sent = Sent(option);
    if (sent.empty()) return std::nullopt;
    return sent.back();
  }
  int SetRequests() const {
    int n = 0;
    for (const std::string& path : Paths()) n += path == "/SetSysCfg.cgi" ? 1 : 0;
    return n;
  }
};

// OK in an editor that shows what it was given: it must end.
void ConfirmAsShown(ui::Window* editor) {
  editor->Command(plat::IDOK);
  if (editor->isVisible()) {
    ADD_FAILURE() << "the editor refused the text it was given";
    editor->EndDialog(plat::IDCANCEL);
  }
}

// What a field holds after `text` (recorder bytes) was stored in it.
std::string Stored(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), '\0');
}

TEST_F(RecorderTextsTest, PagesLookedAtSendNothingAndShowTheRecordersBytesAsOneCharacterEach) {
  struct Case {
    const char* model;
    const char* firmware;
    Texts texts;
  } cases[] = {{"K41R", "1100", Texts::Full},
               {"K41R", "1100", Texts::Terminated},
               {"K40R", "1010", Texts::Full},
               {"K40R", "1010", Texts::Terminated},
               {"K47R", "1003", Texts::Terminated}};
  for (const Case& c : cases) {
    const std::string at = std::string(c.model) + " " + c.firmware +
                           (c.texts == Texts::Full ? " full" : " terminated");
    SCOPED_TRACE(at);
    MessageBoxRecorder boxes;
    fake_.SetPlausibleSections();
    ServeTexts(c.texts);
    // A zone and a time mode the time-server page has no choice for stay as they are too.
    if (c.texts == Texts::Full) Patch("SNTP", {{5, 200}, {6, 5}});
    Connect(c.model, c.firmware);
    if (HasFatalFailure()) return;
    auto sheet = OpenSheet();
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      ASSERT_TRUE(sheet->SetActivePage(i)) << sheet->GetPage(i)->Caption().toStdString();
      QApplication::processEvents();
    }
    // The account, the recipient and the camera title confirmed as they are shown.
    AccountPropertyPage& account = sheet->m_AccountPage;
    if (account.HasWindow()) {
      ASSERT_TRUE(sheet->SetActivePage(&account));
      account.Item<ui::ReportList>(IDC_ACC_LIST)->SelectRow(0);
      account.Item<QPushButton>(IDC_ACC_EDIT)->click();
      account.Item<QPushButton>(IDC_ACC_OK)->click();
    }
    MailPropertyPage& mail = sheet->m_MailPage;
    ASSERT_TRUE(sheet->SetActivePage(&mail));
    auto* recipients = mail.Item<ui::ReportList>(IDC_MAIL_LIST);
    ASSERT_GT(recipients->GetItemCount(), 0);
    recipients->SelectRow(0);
    OnNextModal(ConfirmAsShown);
    mail.Item<QPushButton>(IDC_MAIL_EDIT)->click();
    if (IsModelFamilyK41(c.model)) {
      CameraPage& camera = sheet->m_CameraPage;
      ASSERT_TRUE(sheet->SetActivePage(&camera));
      camera.List()->SelectRow(0);
      OnNextModal(ConfirmAsShown);
      camera.Item<QPushButton>(1068)->click();
      const std::string live = fake_.Section("DVRLIVE");
      EXPECT_EQ(camera.List()->GetItemText(0, 1),
                ui::text::Decode(live.substr(116, live.find('\0', 116) - 116).substr(0, 6)));
    }
    // Each byte is one character, wherever the sheet shows a recorder text.
    const std::string smtp = fake_.Section("SMTP");
    const std::string ftp = fake_.Section("FTP");
    auto text = [](const std::string& section, std::size_t offset, std::size_t width) {
      const std::string field = section.substr(offset, width);
      return ui::text::Decode(field.substr(0, field.find('\0')));
    };
    EXPECT_EQ(EditText(mail, IDC_MAIL_SERVER), text(smtp, 8, 64));
    EXPECT_EQ(EditText(sheet->m_FtpPage, IDC_FTP_USER),
              c.texts == Texts::Full ? QString() : text(ftp, 36, 16));  // a full field is not shown
    EXPECT_EQ(EditText(sheet->m_DnsPage, IDC_DNS_DOMAIN), text(smtp, 328, 48));
    if (c.texts == Texts::Terminated &&
        !IsModelFamilyK41(c.model)) {  // the fake's DVR lists no one
      ASSERT_TRUE(sheet->SetActivePage(&sheet->m_OnlineUserPage));
      auto* online = sheet->m_OnlineUserPage.Item<ui::ReportList>(IDC_ONLINE_LIST);
      ASSERT_GT(online->GetItemCount(), 0);
      const std::string name = fake_.Section("ONLINE").substr(0, 7);
      EXPECT_EQ(online->GetItemText(0, 0),
                QString::fromUtf8("caf\xC3\xA9\xE2\x82\xAC") + QLatin1Char(name[5]));
    }
    sheet->OnClickApply();
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    EXPECT_EQ(SetRequests(), 0) << "APPLY after only looking sent a section";
    for (const char* option :
         {"SMTP", "FTP", "SYSTEM", "SNTP", "PPPOE", "RS485", "SECURE", "DVRLIVE"}) {
      EXPECT_FALSE(LastSent(option).has_value()) << option;
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>());
  }
}

// One text edit of a page and the field it is stored in.
struct EditedField {
  const char* name;
  const char* model;
  const char* firmware;
  std::function<ui::PropertyPage&(MySystemDialog&)> page;
  int id;
  const char* option;
  std::size_t offset, width;
  int limit;   // characters, the terminator not counted
  bool ascii;  // the page takes letters, digits and a few signs only
  std::function<void(ui::PropertyPage&)> prepare;  // what makes the edit count, if anything
};

std::vector<EditedField> EditedFields() {
  auto mail = [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_MailPage; };
  auto dns = [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_DnsPage; };
  auto ftp = [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_FtpPage; };
  auto net = [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_NetworkPage; };
  auto general = [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_GeneralPage; };
  auto sntp = [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_SntpPage; };
  // The time from a server given by name.
  auto serverByName = [](ui::PropertyPage& page) {
    page.Item<QAbstractButton>(IDC_SNTP_FROM_SERVER)->click();
    page.Item<QAbstractButton>(IDC_SNTP_CUSTOM)->click();
  };
  return {
      {"mail server", "K41R", "1100", mail, IDC_MAIL_SERVER, "SMTP", 8, 64, 63, false, nullptr},
      {"mail sender", "K41R", "1026", mail, IDC_MAIL_FROM, "SMTP", 72, 16, 15, false, nullptr},
      {"mail user", "K41R", "1100", mail, IDC_MAIL_USER, "SMTP", 376, 32, 31, false, nullptr},
      {"mail password", "K41R", "1100", mail, IDC_MAIL_PASSWORD, "SMTP", 408, 32, 31, false,
       nullptr},
      {"DDNS user", "K41R", "1100", dns, IDC_DNS_USER, "SMTP", 104, 16, 15, false, nullptr},
      {"DDNS password", "K41R", "1100", dns, IDC_DNS_PASSWORD, "SMTP", 120, 16, 15, false, nullptr},
      {"DDNS domain", "K41R", "1100", dns, IDC_DNS_DOMAIN, "SMTP", 328, 48, 47, false, nullptr},
      {"FTP server", "K41R", "1100", ftp, IDC_FTP_SERVER, "FTP", 4, 32, 31, false, nullptr},
      {"FTP user", "K41R", "1100", ftp, IDC_FTP_USER, "FTP", 36, 16, 15, false, nullptr},
      {"FTP password", "K41R", "1100", ftp, IDC_FTP_PASSWORD, "FTP", 52, 16, 15, false, nullptr},
      {"FTP directory", "K41R", "1100", ftp, IDC_FTP_DIRECTORY, "FTP", 68, 32, 31, false, nullptr},
      {"PPPoE user", "K41R", "1100", net, IDC_NET_PPPOE_USER, "PPPOE", 4, 32, 31, false, nullptr},
      {"PPPoE password", "K41R", "1100", net, IDC_NET_PPPOE_PASSWORD, "PPPOE", 36, 32, 31, false,
       nullptr},
      {"PPPoE user, older layout", "K41R", "1051", net, IDC_NET_PPPOE_USER, "PPPOE", 36, 16, 15,
       false, nullptr},
      {"title", "K41R", "1100", general, ToolBoxPropertyPage::IDC_TITLE, "SYSTEM", 20, 16, 8, false,
       nullptr},
      {"channel name 1", "K40R", "1010", general, ToolBoxPropertyPage::IDC_CH1_NAME, "RS485", 44, 8,
       3, false, nullptr},
      {"channel name 2", "K40R", "1010", general, ToolBoxPropertyPage::IDC_CH2_NAME, "RS485", 52, 8,
       3, false, nullptr},
      {"time server", "K40R", "1010", sntp, IDC_SNTP_SERVER, "SNTP", 8, 28, 27, true, serverByName},
  };
}

TEST_F(RecorderTextsTest, AnEditHoldsWhatItsFieldHoldsOrIsRefusedWithAMessage) {
  const QString e = QString(QChar(0xE9));       // é: byte E9
  const QString euro = QString(QChar(0x20AC));  // €: byte 80
  // Pasted characters a single-line field cannot store: a CJK character (no byte), a line
  // break, a tab, a NUL (which would end the text there) and DEL.
  const QString refused[] = {
      QStringLiteral("a") + QChar(0x65E5), QStringLiteral("a\r\nb"), QStringLiteral("a\tb"),
      QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a") + QChar(0x7F)};
  for (const EditedField& f : EditedFields()) {
    SCOPED_TRACE(f.name);
    MessageBoxRecorder boxes;
    fake_.SetPlausibleSections();
    Connect(f.model, f.firmware);
    if (HasFatalFailure()) return;
    const QString one = f.ascii ? QStringLiteral("x") : e;
    const char oneByte = f.ascii ? 'x' : '\xE9';
    {
      auto sheet = OpenSheet();
      ui::PropertyPage& page = f.page(*sheet);
      ASSERT_TRUE(sheet->SetActivePage(&page));
      if (f.prepare) f.prepare(page);
      // A character the recorder cannot store: refused with a message, the sheet stays.
      for (const QString& pasted : refused) {
        if (f.ascii) break;  // the page's own rule refuses it
        SCOPED_TRACE(pasted.toStdString());
        const std::size_t before = boxes.Texts().size();
        Paste(page, f.id, pasted.left(f.limit));
        sheet->OnClickApply();
        EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::CheckFailed);
        EXPECT_TRUE(sheet->IsSheetOpen());
        ASSERT_EQ(boxes.Texts().size(), before + 1);
        EXPECT_EQ(boxes.Texts().back(),
                  ui::text::FitMessage(ui::text::Fit::NotInCodePage, f.limit));
        EXPECT_EQ(SetRequests(), 0);
      }
      // One character more than the field holds: the edit takes no more than it holds, and
      // the longest text that fits is stored whole, a byte a character.
      Paste(page, f.id, QString(f.limit + 1, one[0]));
      EXPECT_EQ(EditText(page, f.id), QString(f.limit, one[0]));
      sheet->OnClickApply();
      EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
      const std::optional<std::string> sent = LastSent(f.option);
      ASSERT_TRUE(sent.has_value());
      EXPECT_EQ(sent->substr(f.offset, f.width),
                Stored(std::string(std::size_t(f.limit), oneByte), f.width));
    }
    if (f.ascii) continue;
    // A character of several UTF-8 bytes at the field's end is one byte there.
    fake_.ClearRequests();
    auto sheet = OpenSheet();
    ui::PropertyPage& page = f.page(*sheet);
    ASSERT_TRUE(sheet->SetActivePage(&page));
    Paste(page, f.id, QString(f.limit - 1, QLatin1Char('a')) + euro);
    sheet->OnClickApply();
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    const std::optional<std::string> sent = LastSent(f.option);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->substr(f.offset, f.width),
              Stored(std::string(std::size_t(f.limit - 1), 'a') + '\x80', f.width));
  }
}

// A stored text that fills its field without a terminator is shown whole; edited, it must come
// down to what the field holds with one.
TEST_F(RecorderTextsTest, AnEditedTextLongerThanItsFieldAllowsIsRefused) {
  struct Case {
    const char* name;
    std::function<ui::PropertyPage&(MySystemDialog&)> page;
    int id;
    std::size_t offset, width;
  } cases[] = {
      {"mail server", [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_MailPage; },
       IDC_MAIL_SERVER, 8, 64},
      {"DDNS user", [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_DnsPage; },
       IDC_DNS_USER, 104, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxRecorder boxes;
    fake_.SetPlausibleSections();
    std::string smtp = fake_.Section("SMTP");
    smtp.replace(c.offset, c.width, std::string(c.width, '\xE9'));
    smtp[5] = 1;  // DDNS on
    fake_.SetSection("SMTP", smtp);
    Connect("K41R", "1100");
    if (HasFatalFailure()) return;
    auto sheet = OpenSheet();
    ui::PropertyPage& page = c.page(*sheet);
    ASSERT_TRUE(sheet->SetActivePage(&page));
    const QString stored(static_cast<qsizetype>(c.width), QChar(0xE9));
    EXPECT_EQ(EditText(page, c.id), stored);
    Paste(page, c.id, QString(static_cast<qsizetype>(c.width), QLatin1Char('b')));
    sheet->OnClickApply();
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::CheckFailed);
    EXPECT_TRUE(sheet->IsSheetOpen());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              ui::text::FitMessage(ui::text::Fit::TooLong, static_cast<int>(c.width) - 1));
    EXPECT_EQ(SetRequests(), 0);
    // Brought down to its size, it is stored.
    Paste(page, c.id, QString(static_cast<qsizetype>(c.width) - 1, QLatin1Char('b')));
    sheet->OnClickApply();
    EXPECT_EQ(sheet->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    const std::optional<std::string> sent = LastSent("SMTP");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->substr(c.offset, c.width), Stored(std::string(c.width - 1, 'b'), c.width));
  }
}

// Editing one text of a section leaves the others as they came, whatever their bytes.
TEST_F(RecorderTextsTest, AnEditedTextLeavesTheOtherTextsOfItsSectionByteForByte) {
  struct Case {
    const char* name;
    std::function<ui::PropertyPage&(MySystemDialog&)> page;
    int id;
    std::size_t offset, width;
  } cases[] = {
      {"DDNS domain", [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_DnsPage; },
       IDC_DNS_DOMAIN, 328, 48},
      {"mail user", [](MySystemDialog& s) -> ui::PropertyPage& { return s.m_MailPage; },
       IDC_MAIL_USER, 376, 32},
  };
  for (const Texts texts : {Texts::Full, Texts::Terminated}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (texts == Texts::Full ? " full" : " terminated"));
      MessageBoxRecorder boxes;
      fake_.SetPlausibleSections();
      ServeTexts(texts);
      Connect("K41R", "1100");
      if (HasFatalFailure()) return;
      const std::string served = fake_.Section("SMTP");
      auto sheet = OpenSheet();
      ui::PropertyPage& page = c.page(*sheet);
      ASSERT_TRUE(sheet->SetActivePage(&page));
      Paste(page, c.id, QStringLiteral("new"));
      sheet->OnClickApply();
      const std::optional<std::string> sent = LastSent("SMTP");
      ASSERT_TRUE(sent.has_value());
      std::string expected = served;
      expected.replace(c.offset, c.width, Stored("new", c.width));
      EXPECT_EQ(*sent, expected);
      EXPECT_EQ(SetRequests(), 1);
    }
  }
}

// Account names and passwords: 16-byte fields with their terminator.
TEST_F(RecorderTextsTest, AccountTextsFitTheirFieldsWithTheirTerminator) {
  MessageBoxRecorder boxes;
  Connect("K41R", "1100");
  auto sheet = OpenSheet();
  AccountPropertyPage& page = sheet->m_AccountPage;
  ASSERT_TRUE(sheet->SetActivePage(&page));
  auto* list = page.Item<ui::ReportList>(IDC_ACC_LIST);
  ASSERT_EQ(list->GetItemCount(), 1);
  page.Item<QPushButton>(IDC_ACC_ADD)->click();
  page.Item<ui::DropList>(IDC_ACC_LIFETIME)->SetCurSel(5);
  page.Item<ui::DropList>(IDC_ACC_LEVEL)->SetCurSel(3);
  // Refused with a message: the group stays open with what was typed.
  Paste(page, IDC_ACC_USER, QStringLiteral("a") + QChar(0x65E5));
  Paste(page, IDC_ACC_PASSWORD, QStringLiteral("pw"));
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            ui::text::FitMessage(ui::text::Fit::NotInCodePage, AccountPropertyPage::kTextLimit));
  EXPECT_TRUE(page.Item<QWidget>(IDC_ACC_USER)->isVisible());
  EXPECT_EQ(list->GetItemCount(), 1);
  // Sixteen characters typed: the edit keeps fifteen, and they are stored with their zero.
  const QString name(16, QChar(0xE9));
  Paste(page, IDC_ACC_USER, name);
  EXPECT_EQ(EditText(page, IDC_ACC_USER), name.left(15));
  Paste(page, IDC_ACC_PASSWORD, QString(14, QLatin1Char('p')) + QChar(0x20AC));
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  EXPECT_EQ(boxes.Texts().size(), 1u);
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(1, 0), name.left(15));
  sheet->OnClickApply();
  const std::optional<std::string> sent = LastSent("SECURE");
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->substr(24, 16), Stored(std::string(15, '\xE9'), 16));
  EXPECT_EQ(sent->substr(104, 16), Stored(std::string(14, 'p') + '\x80', 16));
}

}  // namespace
