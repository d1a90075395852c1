// The mail page against the fake recorder: the address forms, the recipients (kept, edited,
// added, deleted, refused), the long senders and what APPLY sends.
#include <gtest/gtest.h>

#include "tests/config/network_pages_fixture.h"

namespace {

// Answers the next recipient editor with `address` and OK.
void AnswerMailEditor(const QString& address) {
  // The zero-delay timer runs inside the modal loop that the following click starts, so this must
  // be called before the button is clicked; by then the editor is the active modal widget. The
  // ASSERT only leaves the lambda.
  QTimer::singleShot(0, [address] {
    auto* editor = qobject_cast<CMailAccountEditDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    editor->Item<QLineEdit>(CMailAccountEditDlg::IDC_EDIT_ADDRESS)->setText(address);
    editor->Command(plat::IDOK);
  });
}

// Direction 0 builds the stored form and names the address by what precedes '@', leaving the name
// empty when nothing does. Direction 1 keeps what lies between the first '<' and the last '>'
// after it, so "a <b> c>" gives "b> c" and ">a<" stays as it is. Direction 2 changes nothing, and
// every case returns 1.
TEST(MailAddressForm, BothDirections) {
  struct Case {
    const char* in;
    int direction;
    const char* out;
  } cases[] = {
      {"bob@x.org", 0, "bob <bob@x.org>"},
      {"plain", 0, "<plain>"},
      {"@x.org", 0, "<@x.org>"},
      {"", 0, "<>"},
      {"bob <bob@x.org>", 1, "bob@x.org"},
      {"<abc>", 1, "abc"},
      {"plain", 1, "plain"},
      {">a<", 1, ">a<"},
      {"a <b> c>", 1, "b> c"},
      {"x", 2, "x"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(MailPropertyPage::ConvertMailAddress(text, c.direction), 1);
    EXPECT_EQ(text, c.out) << c.in << " " << c.direction;
  }
}

TEST(MailAddressForm, StoredRecipientsInListOrder) {
  // Recipients sit in 48-byte slots from byte 136. The slot at 184 is empty and is skipped. The
  // slot at 280 is read to its end: "c <" plus 44 letters plus ">" makes 48 bytes.
  std::string smtp(440, '\0');
  Put(smtp, 136, "bob <bob@x.org>");
  Put(smtp, 232, "plain text");                        // entry 2, behind an empty entry
  Put(smtp, 280, "c <" + std::string(44, 'c') + ">");  // 48 bytes, no terminator
  const std::vector<std::string> expected = {"bob@x.org", "plain text", std::string(44, 'c')};
  EXPECT_EQ(ReadMailRecipients(reinterpret_cast<const std::uint8_t*>(smtp.data())), expected);
}

TEST_F(NetworkPagesTest, DeletingTheOnlyRecipientZeroesTheRecipientBlock) {
  Model("K40R", "1010");
  std::string smtp(440, '\0');
  smtp[0] = '\x11';
  Put(smtp, 8, "smtp.example.com");
  Put(smtp, 136, "bob <bob@x.org>");
  fake_.SetSection("SMTP", smtp);
  OpenSheet();
  auto& page = Open<MailPropertyPage>("Mail");
  auto* list = page.Item<ui::ReportList>(IDC_MAIL_LIST);
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetItemText(0, 0), "bob@x.org");
  list->SelectRow(0);
  page.Item<QPushButton>(IDC_MAIL_DELETE)->click();
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  std::string expected = smtp;
  // Bytes 136 to 327 are the four 48-byte recipient slots; byte 0 and the server name go back
  // unchanged.
  std::fill(expected.begin() + 136, expected.begin() + 328, '\0');
  EXPECT_EQ(sent[0].second, expected);
}

TEST_F(NetworkPagesTest, RecipientsTheOperatorLeftGoBackByteForByteInTheirSlots) {
  // Entry 0 fills its 48 bytes, entry 1 holds bytes behind its terminator, entry 2 is free.
  const std::string full = "x <" + std::string(32, 'a') + "@example.org>";
  // 3 + 32 + 13 = 48 bytes, so entry 0 has no terminator inside its slot.
  ASSERT_EQ(full.size(), 48u);
  std::string smtp(440, '\0');
  Put(smtp, 8, "smtp.example.com");
  Put(smtp, 136, full);
  Put(smtp, 184, std::string("bob <bob@x.org>") + '\0' + "\x7Fkept");
  Put(smtp, 280, "c <c@x.org>");
  auto slot = [](const std::string& text) { return text + std::string(48 - text.size(), '\0'); };
  struct Case {
    const char* name;
    std::function<void(MailPropertyPage&, ui::ReportList*)> act;
    int changedSlot;
    std::string slotBytes;
  };
  const std::vector<Case> cases = {
      {"edit the second",
       [](MailPropertyPage& page, ui::ReportList* list) {
         list->SelectRow(1);
         AnswerMailEditor("carol@x.org");
         page.Item<QPushButton>(IDC_MAIL_EDIT)->click();
       },
       1, slot("carol <carol@x.org>")},
      {"delete the first",
       [](MailPropertyPage& page, ui::ReportList* list) {
         // Deleting clears slot 0 where it stands; the later recipients do not move up.
         list->SelectRow(0);
         page.Item<QPushButton>(IDC_MAIL_DELETE)->click();
       },
       0, slot("")},
      {"add one",
       [](MailPropertyPage& page, ui::ReportList*) {
         // The new recipient takes slot 2, the first free one, and slot 3 stays untouched.
         AnswerMailEditor("dan@x.org");
         page.Item<QPushButton>(IDC_MAIL_ADD)->click();
       },
       2, slot("dan <dan@x.org>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model("K41R", "1100");
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& page = Open<MailPropertyPage>("Mail");
    auto* list = page.Item<ui::ReportList>(IDC_MAIL_LIST);
    ASSERT_EQ(list->GetItemCount(), 3);
    // The list shows the 44 characters between the angle brackets of the 48-byte entry.
    EXPECT_EQ(list->GetItemText(0, 0).toStdString(), full.substr(3, 44));
    c.act(page, list);
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Each case starts from the same block and only the changed slot may differ, so slot 1's bytes
    // behind its terminator must come back untouched.
    std::string expected = smtp;
    expected.replace(136 + 48 * static_cast<std::size_t>(c.changedSlot), 48, c.slotBytes);
    EXPECT_EQ(sent[0].second, expected);
    sheet_.reset();
  }
}

TEST_F(NetworkPagesTest, LongSendersAreSplitWhereTheFirmwareKeepsThem) {
  const std::string sender = "a.very.long.sender.name@alarms.example.org";  // 42 characters
  ASSERT_EQ(sender.size(), 42u);
  struct Case {
    const char* model;
    const char* firmware;
    const char* moreOption;
    std::size_t moreOffset;
  } cases[] = {{"K41R", "1027", "SNTP", 8}, {"K47R", "1003", "SYSTEM", 4}};
  for (const Case& c : cases) {
    Model(c.model, c.firmware);
    fake_.SetPlausibleSections();
    OpenSheet();
    auto& page = Open<MailPropertyPage>("Mail");
    // Typing 43 characters leaves 42 in the field.
    Type(page, IDC_MAIL_FROM, QString::fromStdString(sender + "x"));  // one too many is cut
    EXPECT_EQ(Text(page, IDC_MAIL_FROM).toStdString(), sender);
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u) << c.model;
    EXPECT_EQ(sent[0].first, "SMTP");
    // The SMTP block keeps the first 15 characters and a terminator in bytes 72 to 87. The other
    // 27 characters and a terminator fill 28 bytes of the second section: SNTP at 8 on K41R 1027,
    // or SYSTEM at 4 on K47R 1003.
    EXPECT_EQ(sent[0].second.substr(72, 16), sender.substr(0, 15) + std::string(1, '\0'));
    EXPECT_EQ(sent[1].first, c.moreOption);
    EXPECT_EQ(sent[1].second.substr(c.moreOffset, 28), sender.substr(15) + std::string(1, '\0'))
        << c.model;
    sheet_.reset();
  }
  // K40R keeps 16 more characters in SYSTEM +4, beside its title.
  Model("K40R", "1003");
  fake_.SetPlausibleSections();
  {
    OpenSheet();
    auto& page = Open<MailPropertyPage>("Mail");
    Type(page, IDC_MAIL_FROM, QString::fromStdString(sender));
    // K40R 1003 takes 31 characters: 15 go into SMTP and 16 fill SYSTEM bytes 4 to 19, with no
    // terminator.
    EXPECT_EQ(Text(page, IDC_MAIL_FROM).toStdString(), sender.substr(0, 31));
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first, "SYSTEM");
    EXPECT_EQ(sent[1].second.substr(4, 16), sender.substr(15, 16));
    sheet_.reset();
  }
  // Below the gate the sender has 15 characters.
  Model("K41R", "1026");
  OpenSheet();
  auto& page = Open<MailPropertyPage>("Mail");
  Type(page, IDC_MAIL_FROM, QString::fromStdString(sender));
  EXPECT_EQ(Text(page, IDC_MAIL_FROM).toStdString(), sender.substr(0, 15));
}

TEST_F(NetworkPagesTest, RecipientEditorRefusesWhatDoesNotFitAndStaysOpen) {
  MessageBoxRecorder boxes;
  Model("K41R", "1100");
  OpenSheet();
  auto& page = Open<MailPropertyPage>("Mail");
  // In its stored form this address takes 63 bytes, which cannot fit a 48-byte slot.
  const QString tooLong =
      QStringLiteral("someone.with.a.long.name@example.org");  // 36 + name 24 + 3
  const QString fits = QStringLiteral("bob@x.org");
  int rounds = 0;
  // The ADD click below blocks until the editor closes, so drive polls every 5 ms until the editor
  // is the active modal widget. The first OK is refused with one box and the editor stays open.
  // The second OK is accepted and closes it, and no further timer is set.
  std::function<void()> drive = [&] {
    auto* editor = qobject_cast<CMailAccountEditDlg*>(QApplication::activeModalWidget());
    if (!editor) {
      QTimer::singleShot(5, drive);
      return;
    }
    EXPECT_EQ(editor->GetDlgItemText(CMailAccountEditDlg::IDC_EDIT_LABEL), "Add : ");
    editor->Item<QLineEdit>(CMailAccountEditDlg::IDC_EDIT_ADDRESS)
        ->setText(rounds == 0 ? tooLong : fits);
    ++rounds;
    editor->Command(plat::IDOK);
    if (rounds == 1) {
      EXPECT_TRUE(editor->isVisible());  // refused: still open
      QTimer::singleShot(0, drive);
    }
  };
  QTimer::singleShot(0, drive);
  page.Item<QPushButton>(IDC_MAIL_ADD)->click();
  // Both rounds ran before the click returned.
  ASSERT_EQ(rounds, 2);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  auto* list = page.Item<ui::ReportList>(IDC_MAIL_LIST);
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetItemText(0, 0), fits);
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second.substr(136, 17), std::string("bob <bob@x.org>") + std::string(2, '\0'));
}

TEST_F(NetworkPagesTest, VerifyAsStoredAndAnEmptiedRecipient) {
  Model("K47R", "1010");
  std::string smtp(440, '\0');
  smtp[4] = 1;  // neither "Yes" nor "No"
  Put(smtp, 136, "bob <bob@x.org>");
  fake_.SetSection("SMTP", smtp);
  OpenSheet();
  auto& page = Open<MailPropertyPage>("Mail");
  // With the verify byte at neither value, no radio is checked and the user field stays enabled.
  EXPECT_FALSE(page.Item<QAbstractButton>(IDC_MAIL_VERIFY_YES)->isChecked());
  EXPECT_FALSE(page.Item<QAbstractButton>(IDC_MAIL_VERIFY_NO)->isChecked());
  EXPECT_TRUE(page.Item<QWidget>(IDC_MAIL_USER)->isEnabled());
  auto* list = page.Item<ui::ReportList>(IDC_MAIL_LIST);
  list->SelectRow(0);
  QTimer::singleShot(0, [] {
    auto* editor = qobject_cast<CMailAccountEditDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Item<QLineEdit>(CMailAccountEditDlg::IDC_EDIT_ADDRESS)->text(), "bob@x.org");
    editor->Item<QLineEdit>(CMailAccountEditDlg::IDC_EDIT_ADDRESS)->clear();
    editor->Command(plat::IDOK);
  });
  page.Item<QPushButton>(IDC_MAIL_EDIT)->click();
  ASSERT_EQ(list->GetItemCount(), 1);
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  std::string expected = smtp;
  // An emptied address is stored as "<>", and the remaining 13 bytes of the old text become zeros.
  expected.replace(136, 15, std::string("<>") + std::string(13, '\0'));
  EXPECT_EQ(sent[0].second, expected);  // the verify byte goes back as it came
}

}  // namespace
