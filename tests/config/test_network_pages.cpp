// The network, DDNS, mail, FTP and account pages against the fake recorder: what the
// operator types, what the pages refuse, and the exact bytes APPLY sends.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "config/MySystemDialog.h"
#include "engine/AppRecord.h"
#include "mainwnd/SystemSheet.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "session/Command.h"
#include "session/SysCfg.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

// Overwrites bytes of the block at offset with text and adds no terminator. The callers keep text
// inside the block, so its length stays the same.
void Put(std::string& block, std::size_t offset, const std::string& text) {
  block.replace(offset, text.size(), text);
}

// Answers the next recipient editor with `address` and OK.
void AnswerMailEditor(const QString& address) {
  // This is fired from the modal loop of the editor that the next click opens, so call it before
  // that click. The ASSERT only leaves the lambda.
  QTimer::singleShot(0, [address] {
    auto* editor = qobject_cast<CMailAccountEditDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    editor->Item<QLineEdit>(CMailAccountEditDlg::IDC_EDIT_ADDRESS)->setText(address);
    editor->Command(plat::IDOK);
  });
}

class NetworkPagesTest : public ::testing::Test {
 protected:
  // The order matters. The manual clock and its ticker exist before anything can wait, and the
  // fake is started before the settings take its port. g_lpApp points at the record before its
  // values are set. The session id is the fake's, so requests carry the cookie it expects.
  // Sections fetched and network changes left pending by an earlier test are forgotten.
  void SetUp() override {
    plat::SetLocalIPv4Override("127.0.0.1");
    // The test clock: the recorder's network restart wait (and any other timed wait) passes
    // as soon as something waits on it; socket time-outs stay real.
    plat::SetManualClock(true);
    // Every millisecond the ticker moves the manual clock 100 ms forward, but only while something
    // waits on it, so a test that waits on nothing sees the clock stand still.
    ticker_ = std::thread([this] {
      while (!stopTicker_) {
        if (plat::TimedWaitCount() > 0) plat::Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ASSERT_TRUE(fake_.Start());
    fake_.SetPlausibleSections();
    app_ = std::make_unique<AppRecord>();
    g_lpApp = app_.get();
    app_->ApplyStartValues();
    app_->fl_DpiScale = 1.0f;
    app_->SetServerName("127.0.0.1");
    app_->CSettingINI.m_wWebPort.store(fake_.Port());
    app_->CSettingINI.m_strUsername.Set("admin");
    SetSessionId(fake_.GetIdentity().sessionId);
    ForgetFetchedSysCfgSections();
    ClearPendingNetworkChange();
  }
  // The ticker is stopped and joined before the manual clock is switched off and the IPv4 override
  // is cleared.
  void TearDown() override {
    sheet_.reset();
    g_lpApp = nullptr;
    fake_.Stop();
    stopTicker_ = true;
    ticker_.join();
    plat::SetManualClock(false);
    plat::SetLocalIPv4Override("");
    ClearPendingNetworkChange();
  }
  // The fake reports and the app holds the same model and firmware, so both sides agree on what
  // decides which fields the pages show and send.
  void Model(const char* model, const char* firmware) {
    fake::Identity id = fake_.GetIdentity();
    id.productId = model;
    id.firmware = firmware;
    fake_.SetIdentity(id);
    app_->SetProductID(model);
    app_->SetFWVersion(firmware);
  }
  // Reads the sections as the configuration command does and opens the sheet.
  MySystemDialog& OpenSheet() {
    // LoadDeviceConfig must return 1. The requests it made are then cleared, so Sent() and
    // RequestCount() count only what the sheet does afterward. Any previous sheet is replaced.
    EXPECT_EQ(LoadDeviceConfig(), 1);
    fake_.ClearRequests();
    sheet_ = std::make_unique<MySystemDialog>();
    sheet_->CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
    return *sheet_;
  }
  template <class Page>
  Page& Open(const char* caption) {
    // Finds the page by its caption and selects it; the cast trusts the caller's type. A missing
    // page records a failure and returns page 0, so the test can run on.
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
      if (sheet_->GetPage(i)->Caption() == QLatin1String(caption)) {
        EXPECT_TRUE(sheet_->SelectPageItem(i)) << caption;
        return *static_cast<Page*>(sheet_->GetPage(i));
      }
    }
    ADD_FAILURE() << "no page " << caption;
    return *static_cast<Page*>(sheet_->GetPage(0));
  }
  static void Type(ui::Window& page, int id, const QString& text) {
    auto* edit = page.Item<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    // Typing goes through key events, so the edit's checks and handlers see it as an operator's
    // typing. The selection makes the typing replace the old text, and empty text deletes it with
    // one Backspace.
    edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(edit, text);
    }
  }
  static QString Text(ui::Window& page, int id) { return page.Item<QLineEdit>(id)->text(); }
  void Apply() { sheet_->SheetButton(IDC_SHEET_APPLY)->click(); }
  // The sections APPLY sent, in order: option and body.
  std::vector<std::pair<std::string, std::string>> Sent() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const fake::RecordedRequest& r : fake_.Requests()) {
      if (r.path != "/SetSysCfg.cgi") continue;
      auto it = r.query.find("Option");
      out.emplace_back(it == r.query.end() ? std::string() : it->second, r.body);
    }
    return out;
  }
  fake::FakeRecorder fake_;
  std::unique_ptr<AppRecord> app_;
  std::unique_ptr<MySystemDialog> sheet_;
  std::thread ticker_;
  // This is atomic because the ticker thread reads it while the test thread sets it.
  std::atomic<bool> stopTicker_{false};
};

// ---- FTP ----

TEST_F(NetworkPagesTest, FtpPortChangesOnlyItsTwoBytes) {
  Model("K40R", "1010");
  // The FTP block has 104 bytes, with marker bytes at both ends. The port is little-endian at byte
  // 100: 2121 = 0x0849 gives 0x49 then 0x08. Every other byte goes back as it came.
  std::string ftp(104, '\0');
  ftp[0] = '\xA5';
  ftp[103] = '\x5A';
  Put(ftp, 4, "ftp.example.com");
  Put(ftp, 36, "bob");
  Put(ftp, 52, "secret");
  Put(ftp, 68, "/alarm");
  ftp[100] = 21;
  fake_.SetSection("FTP", ftp);
  OpenSheet();
  auto& page = Open<FTPPropertyPage>("FTP");
  EXPECT_EQ(Text(page, IDC_FTP_SERVER), "ftp.example.com");
  Type(page, IDC_FTP_PORT, "2121");
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  std::string expected = ftp;
  expected[100] = 0x49;
  expected[101] = 0x08;
  EXPECT_EQ(sent[0].first, "FTP");
  EXPECT_EQ(sent[0].second, expected);
}

TEST_F(NetworkPagesTest, FtpPortTypingAndLeaving) {
  MessageBoxRecorder boxes;
  Model("K47R", "1010");
  OpenSheet();
  auto& page = Open<FTPPropertyPage>("FTP");
  // Typing 0 or 70000 is refused with one box, after which the field shows 21. 8080 and the
  // maximum, 65535, are kept with no box.
  struct Case {
    const char* typed;
    const char* shown;
    bool refused;
  } cases[] = {
      {"0", "21", true}, {"70000", "21", true}, {"8080", "8080", false}, {"65535", "65535", false}};
  for (const Case& c : cases) {
    const std::size_t before = boxes.Texts().size();
    Type(page, IDC_FTP_PORT, c.typed);
    EXPECT_EQ(Text(page, IDC_FTP_PORT).toStdString(), c.shown) << c.typed;
    EXPECT_EQ(boxes.Texts().size() - before, c.refused ? 1u : 0u) << c.typed;
    if (c.refused) {
      EXPECT_EQ(boxes.Texts().back(), "Port number is wrong");
    }
  }
  // An emptied port keeps the operator on the page.
  Type(page, IDC_FTP_PORT, "");
  // With the port empty, selecting another page fails, the active page stays and a box asks for
  // the port.
  const int here = sheet_->GetActiveIndex();
  EXPECT_FALSE(sheet_->SelectPageItem(0));
  EXPECT_EQ(sheet_->GetActiveIndex(), here);
  EXPECT_EQ(boxes.Texts().back(), "You should type the port number");
}

// ---- DDNS ----

TEST_F(NetworkPagesTest, DnsServerIsSentWithRefreshFalse) {
  Model("K41R", "1100");
  // The DNS block has 12 bytes. The server address is in bytes 4 to 7, and the bytes at 0 and 11
  // go back unchanged.
  std::string dns(12, '\0');
  dns[0] = 7;
  dns[11] = 9;
  dns[4] = 8, dns[5] = 8, dns[6] = 4, dns[7] = 4;
  fake_.SetSection("DNS", dns);
  OpenSheet();
  auto& page = Open<CDNSPage>("DDNS");
  Type(page, IDC_DNS_SERVER, "10.0.0.1");
  Apply();
  const auto requests = fake_.Requests();
  // This checks Requests(), not Sent(), because the single request must also carry Refresh=False
  // in its target.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target(),
            "/SetSysCfg.cgi?Option=DNS&Refresh=False&Cookie=" + app_->GetSessionId());
  std::string expected = dns;
  expected[4] = 10, expected[5] = 0, expected[6] = 0, expected[7] = 1;
  EXPECT_EQ(requests[0].body, expected);
}

TEST_F(NetworkPagesTest, AFailedDnsSendStopsBeforeSmtp) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  // With DNS refused, APPLY stops. The changed DDNS user never reaches SMTP, one box reports the
  // failure, and the sheet still closes.
  fake_.FailSetSysCfg("DNS", true);
  OpenSheet();
  auto& page = Open<CDNSPage>("DDNS");
  Type(page, IDC_DNS_SERVER, "10.0.0.1");
  page.Item<QAbstractButton>(IDC_DNS_ENABLE)->click();
  Type(page, IDC_DNS_USER, "someone");
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "DNS");
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Change System Config is failed");
  EXPECT_FALSE(sheet_->IsSheetOpen());
}

TEST_F(NetworkPagesTest, DdnsAccountAndProviderReachSmtp) {
  Model("K47R", "1010");
  std::string smtp(440, '\0');
  smtp[0] = '\x33';
  Put(smtp, 88, "none");  // a provider the list does not hold
  fake_.SetSection("SMTP", smtp);
  OpenSheet();
  auto& page = Open<CDNSPage>("DDNS");
  // The user field is enabled only once the DDNS box is ticked.
  EXPECT_FALSE(page.Item<QWidget>(IDC_DNS_USER)->isEnabled());
  page.Item<QAbstractButton>(IDC_DNS_ENABLE)->click();
  EXPECT_TRUE(page.Item<QWidget>(IDC_DNS_USER)->isEnabled());
  Type(page, IDC_DNS_USER, "ddnsuser");
  Type(page, IDC_DNS_DOMAIN, "cam.example.net");
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // APPLY sets SMTP byte 5 for the ticked box, writes the user at 104 and the domain at 328, and
  // leaves every other byte as stored.
  std::string expected = smtp;
  expected[5] = 1;
  Put(expected, 104, "ddnsuser");
  Put(expected, 328, "cam.example.net");
  // The unknown provider stays: the operator never picked one.
  EXPECT_EQ(sent[0].first, "SMTP");
  EXPECT_EQ(sent[0].second, expected);
}

TEST_F(NetworkPagesTest, AutoBoxFollowsTheAddressTypeOnTheDvrFamily) {
  // IP byte 22 holds the address type, and DNS byte 3 holds the AUTO flag; the DHCP button writes
  // type 2 and PPPoE type 1 in the tests below. On K41R with type 2, AUTO is shown and, when set,
  // disables the server field. Type 0 hides AUTO, and K40R never shows it.
  struct Case {
    const char* model;
    int ipType, autoByte;
    bool autoShown, dnsEnabled;
  } cases[] = {{"K41R", 2, 1, true, false},
               {"K41R", 2, 0, true, true},
               {"K41R", 0, 1, false, true},
               {"K40R", 2, 1, false, true}};
  for (const Case& c : cases) {
    Model(c.model, "1100");
    fake_.SetPlausibleSections();
    std::string ip = fake_.Section("IP");
    ip[22] = static_cast<char>(c.ipType);
    fake_.SetSection("IP", ip);
    std::string dns(12, '\0');
    dns[3] = static_cast<char>(c.autoByte);
    fake_.SetSection("DNS", dns);
    std::string smtp(440, '\0');
    smtp[5] = 1;
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& page = Open<CDNSPage>("DDNS");
    EXPECT_EQ(page.Item<QWidget>(IDC_DNS_AUTO)->isVisible(), c.autoShown)
        << c.model << c.ipType << c.autoByte;
    EXPECT_EQ(page.Item<QWidget>(IDC_DNS_SERVER)->isEnabled(), c.dnsEnabled)
        << c.model << c.ipType << c.autoByte;
    if (c.autoShown && c.autoByte) {
      // Unchecking AUTO gives the address back; static IP on the network page hides AUTO.
      page.Item<QAbstractButton>(IDC_DNS_AUTO)->click();
      EXPECT_TRUE(page.Item<QWidget>(IDC_DNS_SERVER)->isEnabled());
      page.Item<QAbstractButton>(IDC_DNS_AUTO)->click();
      auto& network = Open<NetworkConfigPage>("Network");
      network.Item<QAbstractButton>(IDC_NET_STATIC)->click();
      Open<CDNSPage>("DDNS");
      EXPECT_FALSE(page.Item<QWidget>(IDC_DNS_AUTO)->isVisible());
      EXPECT_TRUE(page.Item<QWidget>(IDC_DNS_SERVER)->isEnabled());
    }
    // The sheet goes away before the next case sets new sections and opens another.
    sheet_.reset();
  }
}

// The feature flags decide the provider control. With 0, the list shows and selects the stored
// provider: statdns at index 2, and the unknown none at 0. With 0x80 set, the list is hidden, a
// label names the provider, and APPLY writes that provider's field in place of the stored one,
// even when the stored field is empty.
TEST_F(NetworkPagesTest, ProvidersAndCustomerVariants) {
  struct Case {
    std::uint32_t flags;
    const char* stored;
    bool boxShown;
    int shown;
    const char* label;
    const char* written;  // the provider field APPLY sends after a user name change
  } cases[] = {{0, "statdns", true, 2, nullptr, "statdns"},
               {0, "none", true, 0, nullptr, "none"},
               {0x80, "none", false, 0, "QUEMBRITE", "quembrite"},
               {0x280, "", false, 0, "TAVRO", "corbelmanifold"}};
  for (const Case& c : cases) {
    Model("K47R", "1010");
    app_->dw_FeatureFlags = c.flags;
    fake_.SetPlausibleSections();
    std::string smtp(440, '\0');
    smtp[5] = 1;
    Put(smtp, 88, c.stored);
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& page = Open<CDNSPage>("DDNS");
    EXPECT_EQ(page.Item<QWidget>(IDC_DNS_PROVIDER)->isVisible(), c.boxShown) << c.flags;
    EXPECT_EQ(page.Item<ui::DropList>(IDC_DNS_PROVIDER)->GetCurSel(), c.shown) << c.flags;
    auto* label = page.Item<QLabel>(IDC_DNS_PROVIDER_LABEL);
    EXPECT_EQ(label->isVisible(), c.label != nullptr);
    if (c.label) {
      EXPECT_EQ(label->text().toStdString(), c.label);
    }
    Type(page, IDC_DNS_USER, "user");
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.flags;
    // The provider field is 16 bytes at 88, padded with zeros.
    EXPECT_EQ(sent[0].second.substr(88, 16),
              std::string(c.written) + std::string(16 - std::strlen(c.written), '\0'))
        << c.flags;
    sheet_.reset();
  }
}

// ---- Mail ----

TEST(MailAddressForm, BothDirections) {
  // The stored form is "name <address>", where the name is what precedes '@'. Direction 1 takes
  // the text between the first '<' and the last '>' after it, so "a <b> c>" gives "b> c". Text
  // without such a pair stays as it is, and so does any text under direction 2. Every call returns
  // 1.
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
  // There are four 48-byte slots from byte 136. Empty slots are skipped, and a full slot is read
  // to its end without a terminator.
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
  // Deleting the only recipient zeroes all four slots, bytes 136 to 327, and leaves the rest of
  // the block alone.
  std::fill(expected.begin() + 136, expected.begin() + 328, '\0');
  EXPECT_EQ(sent[0].second, expected);
}

TEST_F(NetworkPagesTest, RecipientsTheOperatorLeftGoBackByteForByteInTheirSlots) {
  // Entry 0 fills its 48 bytes, entry 1 holds bytes behind its terminator, entry 2 is free.
  const std::string full = "x <" + std::string(32, 'a') + "@example.org>";
  ASSERT_EQ(full.size(), 48u);
  std::string smtp(440, '\0');
  Put(smtp, 8, "smtp.example.com");
  Put(smtp, 136, full);
  Put(smtp, 184, std::string("bob <bob@x.org>") + '\0' + "\x7Fkept");
  Put(smtp, 280, "c <c@x.org>");
  // Pads text with zeros to a whole 48-byte slot.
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
         // Deleting empties slot 0 where it stands; later recipients keep their slots.
         list->SelectRow(0);
         page.Item<QPushButton>(IDC_MAIL_DELETE)->click();
       },
       0, slot("")},
      {"add one",
       [](MailPropertyPage& page, ui::ReportList*) {
         // The added recipient takes the first free slot, slot 2 at byte 232.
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
    EXPECT_EQ(list->GetItemText(0, 0).toStdString(), full.substr(3, 44));
    c.act(page, list);
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Only the slot that was acted on may differ, so the stray bytes behind slot 1's terminator
    // must come back too.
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
    Type(page, IDC_MAIL_FROM, QString::fromStdString(sender + "x"));  // one too many is cut
    EXPECT_EQ(Text(page, IDC_MAIL_FROM).toStdString(), sender);
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u) << c.model;
    EXPECT_EQ(sent[0].first, "SMTP");
    // SMTP bytes 72 to 87 hold 15 characters and a terminator; the remaining 27 characters and a
    // terminator go into 28 bytes of the second section.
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
    // 31 characters fit on K40R 1003, and the last 16 fill SYSTEM bytes 4 to 19 without a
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
  // As "name <address>" this needs 63 bytes and cannot fit a 48-byte slot.
  const QString tooLong =
      QStringLiteral("someone.with.a.long.name@example.org");  // 36 + name 24 + 3
  const QString fits = QStringLiteral("bob@x.org");
  int rounds = 0;
  // The ADD click blocks in the editor's modal loop, so drive polls every 5 ms until the editor is
  // up. The editor's first OK is refused and it stays open; its second OK is accepted and closes
  // it.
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
  ASSERT_EQ(rounds, 2);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  auto* list = page.Item<ui::ReportList>(IDC_MAIL_LIST);
  ASSERT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetItemText(0, 0), fits);
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // The 15 bytes of the stored form are followed by zeros.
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
  // Verify byte 1 checks neither radio and leaves the user field enabled.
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
  // The emptied address is stored as "<>", and the old text's remaining 13 bytes are zeroed.
  expected.replace(136, 15, std::string("<>") + std::string(13, '\0'));
  EXPECT_EQ(sent[0].second, expected);  // the verify byte goes back as it came
}

// ---- Account ----

std::string SecureWith(const std::vector<std::tuple<std::string, std::string, int, int>>& accounts,
                       int max) {
  std::string secure(196, '\0');
  secure[2] = static_cast<char>(max);
  for (std::size_t n = 0; n < accounts.size(); ++n) {
    const auto& [user, password, level, life] = accounts[n];
    Put(secure, 8 + 16 * n, user);
    Put(secure, 88 + 16 * n, password);
    secure[168 + n] = static_cast<char>(level);
    for (int b = 0; b < 4; ++b)
      secure[176 + 4 * n + b] = static_cast<char>((static_cast<unsigned>(life) >> (8 * b)) & 0xFF);
  }
  return secure;
}

TEST_F(NetworkPagesTest, DeletingTheFirstOfThreeAccounts) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  const std::string secure =
      SecureWith({{"alice", "pa", 20, 60}, {"admin", "pb", 30, -1}, {"carol", "pc", 0, 30}}, 5);
  fake_.SetSection("SECURE", secure);
  OpenSheet();
  auto& page = Open<AccountPropertyPage>("Account");
  auto* list = page.Item<ui::ReportList>(IDC_ACC_LIST);
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetItemText(2, 2), "30 MIN");
  // The logged-in account, whatever its case, is not deleted.
  app_->CSettingINI.m_strUsername.Set("ADMIN");
  list->SelectRow(1);
  page.Item<QPushButton>(IDC_ACC_DELETE)->click();
  // Row 1 is admin, which matches ADMIN, so its delete is refused with one box.
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "This account is that you login right now.It couldn't be delete");
  list->SelectRow(0);
  page.Item<QPushButton>(IDC_ACC_DELETE)->click();
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "SECURE");
  // The later accounts move up one slot. The freed last slot gets an empty name and password,
  // level 0 and lifetime 30, and the maximum stays 5.
  std::string expected =
      SecureWith({{"admin", "pb", 30, -1}, {"carol", "pc", 0, 30}, {"", "", 0, 30}}, 5);
  EXPECT_EQ(sent[0].second, expected);
}

TEST_F(NetworkPagesTest, AccountLimitsAndTyping) {
  MessageBoxRecorder boxes;
  Model("K41R", "1100");
  // Five accounts and a maximum above five as the recorder may report it.
  fake_.SetSection("SECURE", SecureWith({{"admin", "a", 30, -1},
                                         {"u1", "a", 10, 1},
                                         {"u2", "a", 10, 5},
                                         {"u3", "a", 10, 10},
                                         {"u4", "a", 0, 1440}},
                                        9));
  OpenSheet();
  auto& page = Open<AccountPropertyPage>("Account");
  // Five accounts are listed, so ADD is refused with a box even though the block reports a maximum
  // of 9, and the edit fields stay hidden.
  page.Item<QPushButton>(IDC_ACC_ADD)->click();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Account memory is not enough");
  EXPECT_FALSE(page.Item<QWidget>(IDC_ACC_USER)->isVisible());
  // 0 and 9 are outside 1 to 5, so each is refused with a box and replaced, 0 by 3 and 9 by 5; 4
  // is kept.
  struct Case {
    const char* typed;
    const char* shown;
    bool refused;
  } cases[] = {{"0", "3", true}, {"9", "5", true}, {"4", "4", false}};
  for (const Case& c : cases) {
    const std::size_t before = boxes.Texts().size();
    Type(page, IDC_ACC_MAXUSER, c.typed);
    EXPECT_EQ(Text(page, IDC_ACC_MAXUSER).toStdString(), c.shown) << c.typed;
    EXPECT_EQ(boxes.Texts().size() - before, c.refused ? 1u : 0u) << c.typed;
  }
  EXPECT_EQ(boxes.Texts().back(), "Max user should be 1 ~ 5");
  // EDIT opens the group and holds the sheet's buttons; names lose their blanks as typed.
  auto* list = page.Item<ui::ReportList>(IDC_ACC_LIST);
  list->SelectRow(3);
  page.Item<QPushButton>(IDC_ACC_EDIT)->click();
  // EDIT disables APPLY until the edit ends. Row 3 has lifetime 10, which selects index 2.
  EXPECT_FALSE(sheet_->SheetButton(IDC_SHEET_APPLY)->isEnabled());
  EXPECT_EQ(page.Item<ui::DropList>(IDC_ACC_LIFETIME)->GetCurSel(), 2);
  Type(page, IDC_ACC_USER, "a b c");
  EXPECT_EQ(Text(page, IDC_ACC_USER), "abc");
  Type(page, IDC_ACC_USER, "u4");  // another account's name
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  // A name that another account already has is refused with a box; the edit ends, APPLY comes back
  // and the row keeps the name u3.
  EXPECT_EQ(boxes.Texts().back(), "Username is existed.");
  EXPECT_TRUE(sheet_->SheetButton(IDC_SHEET_APPLY)->isEnabled());
  EXPECT_EQ(list->GetItemText(3, 0), "u3");
}

TEST_F(NetworkPagesTest, AnAddedAccountLandsInTheNextSlot) {
  MessageBoxRecorder boxes;
  Model("K45R", "1010");
  const std::string secure = SecureWith({{"admin", "pa", 30, -1}}, 3);
  fake_.SetSection("SECURE", secure);
  OpenSheet();
  auto& page = Open<AccountPropertyPage>("Account");
  page.Item<QPushButton>(IDC_ACC_ADD)->click();
  // ADD disables EXIT while the new account is open.
  EXPECT_FALSE(sheet_->SheetButton(IDC_SHEET_EXIT)->isEnabled());
  // A missing field refuses the commit and ends the add.
  Type(page, IDC_ACC_USER, "dave");
  // Without a password, OK refuses the account with a box and ends the add, so EXIT comes back.
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  EXPECT_EQ(boxes.Texts().back(), "Add the account is failed");
  EXPECT_TRUE(sheet_->SheetButton(IDC_SHEET_EXIT)->isEnabled());
  page.Item<QPushButton>(IDC_ACC_ADD)->click();
  Type(page, IDC_ACC_USER, "dave");
  Type(page, IDC_ACC_PASSWORD, "pw");
  // Level index 2 is stored as 10 and shows NORMAL USER; lifetime index 4 is 1440 and shows 1 DAY.
  // The account takes slot 1, behind admin.
  page.Item<ui::DropList>(IDC_ACC_LEVEL)->SetCurSel(2);
  page.Item<ui::DropList>(IDC_ACC_LIFETIME)->SetCurSel(4);
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  auto* list = page.Item<ui::ReportList>(IDC_ACC_LIST);
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(1, 1), "NORMAL USER");
  EXPECT_EQ(list->GetItemText(1, 2), "1 DAY");
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, SecureWith({{"admin", "pa", 30, -1}, {"dave", "pw", 10, 1440}}, 3));
}

TEST_F(NetworkPagesTest, EditingTheOwnAccountKeepsItsLevelAndFollowsTheNewName) {
  Model("K40R", "1010");
  fake_.SetSection("SECURE", SecureWith({{"bob", "pb", 10, 5}, {"admin", "pa", 20, 60}}, 5));
  OpenSheet();
  auto& page = Open<AccountPropertyPage>("Account");
  auto* list = page.Item<ui::ReportList>(IDC_ACC_LIST);
  list->SelectRow(1);
  page.Item<QPushButton>(IDC_ACC_EDIT)->click();
  // Row 1 is the logged-in admin, whose level 20 shows at index 1.
  EXPECT_EQ(page.Item<ui::DropList>(IDC_ACC_LEVEL)->GetCurSel(), 1);
  Type(page, IDC_ACC_USER, "root");
  Type(page, IDC_ACC_PASSWORD, "newpw");
  // The level chosen for the own account is ignored: the row stays SUPERVISOR and level 20 is
  // sent. The new name and password are taken, and lifetime 60, shown as 1 HOUR, is kept.
  page.Item<ui::DropList>(IDC_ACC_LEVEL)->SetCurSel(3);
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  EXPECT_EQ(list->GetItemText(1, 1), "SUPERVISOR");
  EXPECT_EQ(list->GetItemText(1, 2), "1 HOUR");
  Apply();
  // After APPLY, the settings hold the new name and password for the next login.
  EXPECT_EQ(app_->CSettingINI.m_strUsername.Get(), "root");
  EXPECT_EQ(app_->CSettingINI.m_strPassword.Get(), "newpw");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, SecureWith({{"bob", "pb", 10, 5}, {"root", "newpw", 20, 60}}, 5));
}

// The settings keep the logged-in account as the bytes the login sent (the re-login sends them
// again): an edit of the own account keeps them so, whatever its letters.
TEST_F(NetworkPagesTest, EditingTheOwnAccountKeepsItsBytesForTheNextLogin) {
  Model("K40R", "1010");
  app_->CSettingINI.m_strUsername.Set("j\xf6rg");
  fake_.SetSection("SECURE", SecureWith({{"bob", "pb", 10, 5}, {"j\xf6rg", "pa", 20, 60}}, 5));
  OpenSheet();
  auto& page = Open<AccountPropertyPage>("Account");
  auto* list = page.Item<ui::ReportList>(IDC_ACC_LIST);
  list->SelectRow(1);
  page.Item<QPushButton>(IDC_ACC_EDIT)->click();
  // The pasted text is UTF-8, and each character reaches the settings and the SECURE block as one
  // byte. A character of two or three UTF-8 bytes becomes the single byte the expectations list.
  for (const auto& [id, text] : {std::pair{IDC_ACC_USER, "J\xc3\xb6rg"},
                                 std::pair{IDC_ACC_PASSWORD, "p\xc3\xa4\xe2\x82\xac"}}) {
    auto* edit = page.Item<QLineEdit>(id);
    edit->selectAll();
    edit->insert(QString::fromUtf8(text));  // as pasted
  }
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  EXPECT_EQ(list->GetItemText(1, 1), "SUPERVISOR");  // recognised as the own account
  Apply();
  EXPECT_EQ(app_->CSettingINI.m_strUsername.Get(), "J\xf6rg");
  EXPECT_EQ(app_->CSettingINI.m_strPassword.Get(), "p\xe4\x80");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second,
            SecureWith({{"bob", "pb", 10, 5}, {"J\xf6rg", "p\xe4\x80", 20, 60}}, 5));
}

// The settings keep the name and password the login sent until the recorder has accepted the
// own account's new ones: every re-login before that must still get in.
TEST_F(NetworkPagesTest, TheOwnAccountsNewPasswordReachesTheSettingsOnlyWithTheRecorder) {
  // Three endings for the same edit of the own account: EXIT, an APPLY the recorder refuses, and
  // one it accepts. Only the last moves the new name and password into the settings.
  enum class End { Exit, Refused, Accepted };
  struct Case {
    const char* name;
    End end;
  } cases[] = {
      {"EXIT", End::Exit}, {"SECURE refused", End::Refused}, {"SECURE accepted", End::Accepted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxRecorder boxes;
    Model("K41R", "1100");
    app_->CSettingINI.m_strUsername.Set("admin");
    app_->CSettingINI.m_strPassword.Set("pa");
    fake_.SetSection("SECURE", SecureWith({{"bob", "pb", 10, 5}, {"admin", "pa", 30, -1}}, 5));
    fake_.FailSetSysCfg("SECURE", c.end == End::Refused);
    OpenSheet();
    auto& page = Open<AccountPropertyPage>("Account");
    auto* list = page.Item<ui::ReportList>(IDC_ACC_LIST);
    list->SelectRow(1);
    page.Item<QPushButton>(IDC_ACC_EDIT)->click();
    Type(page, IDC_ACC_USER, "root");
    Type(page, IDC_ACC_PASSWORD, "newpw");
    page.Item<QPushButton>(IDC_ACC_OK)->click();
    // Renamed but not yet applied, it is still the account this client is logged in with.
    page.Item<QPushButton>(IDC_ACC_DELETE)->click();
    // The refused delete leaves both rows, and the settings still hold pa.
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(app_->CSettingINI.m_strPassword.Get(), "pa");
    if (c.end == End::Exit) {
      sheet_->SheetButton(IDC_SHEET_EXIT)->click();
    } else {
      Apply();
      // Whether refused or accepted, APPLY sends exactly one SECURE request.
      EXPECT_EQ(Sent().size(), 1u);
    }
    const bool taken = c.end == End::Accepted;
    EXPECT_EQ(app_->CSettingINI.m_strUsername.Get(), taken ? "root" : "admin");
    EXPECT_EQ(app_->CSettingINI.m_strPassword.Get(), taken ? "newpw" : "pa");
    sheet_.reset();
  }
  fake_.FailSetSysCfg("SECURE", false);
}

TEST_F(NetworkPagesTest, AccountButtonsWithoutRowsOrRoom) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  fake_.SetSection("SECURE", SecureWith({}, 5));
  OpenSheet();
  auto& page = Open<AccountPropertyPage>("Account");
  // With no accounts, DELETE and EDIT each raise two boxes, in the order listed below.
  page.Item<QPushButton>(IDC_ACC_DELETE)->click();
  page.Item<QPushButton>(IDC_ACC_EDIT)->click();
  const std::vector<std::string> expected = {
      "No item could be deleted", "You should select a account before press delete button",
      "No item could be edited", "You should select a account before press edit button"};
  EXPECT_EQ(boxes.Texts(), expected);
  sheet_.reset();
  // A maximum of two with two accounts: ADD says so at once.
  fake_.SetSection("SECURE", SecureWith({{"admin", "a", 30, -1}, {"b", "b", 0, 1}}, 2));
  OpenSheet();
  auto& second = Open<AccountPropertyPage>("Account");
  // With two accounts and a maximum of two, ADD is refused with a box before the edit fields open.
  second.Item<QPushButton>(IDC_ACC_ADD)->click();
  EXPECT_EQ(boxes.Texts().back(), "Add the account is failed");
  EXPECT_FALSE(second.Item<QWidget>(IDC_ACC_USER)->isVisible());
}

// ---- Network ----

TEST_F(NetworkPagesTest, PortEditClampsAndKeepsOtherTyping) {
  Model("K40R", "1010");
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  // PPPoE is chosen and its user typed first, so the test can see that the port clamping below
  // leaves them alone.
  page.Item<QAbstractButton>(IDC_NET_PPPOE)->click();
  Type(page, IDC_NET_PPPOE_USER, "newuser");
  // The port is held to 1 to 9999 as it is typed: 12345 becomes 9999 and 0 becomes 1.
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"12345", "9999"}, {"0", "1"}, {"8080", "8080"}};
  for (const Case& c : cases) {
    Type(page, IDC_NET_WEBPORT, c.typed);
    EXPECT_EQ(Text(page, IDC_NET_WEBPORT).toStdString(), c.shown) << c.typed;
  }
  EXPECT_EQ(Text(page, IDC_NET_PPPOE_USER), "newuser");
  // Clicking PPPoE sets the global address type to 1, the same value the PPPoE test below finds in
  // IP byte 22.
  EXPECT_EQ(g_byNetworkIpType, 1);
}

TEST_F(NetworkPagesTest, ChangedAddressesAreCheckedReportedOnesAreKept) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  struct Case {
    int control;
    const char* typed;
    bool refused;
  } cases[] = {{IDC_NET_IP, "0.0.0.0", true},
               {IDC_NET_IP, "224.0.0.1", true},
               {IDC_NET_MASK, "255.0.255.0", true},
               {IDC_NET_MASK, "255.255.0.0", false}};
  for (const Case& c : cases) {
    fake_.SetPlausibleSections();
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    const std::size_t before = boxes.Texts().size();
    Type(page, c.control, c.typed);
    Apply();
    EXPECT_EQ(sheet_->IsSheetOpen(), c.refused) << c.typed;
    if (c.refused) {
      EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::CheckFailed);
      EXPECT_EQ(sheet_->GetActivePage(), &page);
      EXPECT_EQ(boxes.Texts().size(), before + 1);
      EXPECT_EQ(fake_.RequestCount(), 0u);
    } else {
      ASSERT_EQ(Sent().size(), 1u);
      EXPECT_EQ(Sent()[0].second.substr(8, 4), std::string("\xFF\xFF\x00\x00", 4));
    }
    // Each case reopens from fresh sections and resets the pending change and the server name,
    // which an accepted send may have moved.
    sheet_.reset();
    ClearPendingNetworkChange();
    app_->SetServerName("127.0.0.1");
  }
  // An address 0.0.0.0 and a port 0 as the recorder reports them trap no one.
  std::string ip(24, '\0');
  // An all-zero IP block shows port 0 and lets the operator leave the page; with nothing changed,
  // APPLY sends nothing and closes the sheet.
  fake_.SetSection("IP", ip);
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  EXPECT_EQ(Text(page, IDC_NET_WEBPORT), "0");
  EXPECT_TRUE(sheet_->SelectPageItem(1));
  Apply();
  EXPECT_FALSE(sheet_->IsSheetOpen());
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(NetworkPagesTest, ANewWebPortIsFollowedToTheRecorderThere) {
  Model("K40R", "1010");
  fake::FakeRecorder second;
  std::uint16_t port = 0;
  // The second fake takes the first free port from 9321 in steps of 7, below 9999, the highest
  // value the port edit keeps.
  for (std::uint16_t p = 9321; p < 9999 && port == 0; p += 7) {
    if (second.Start(p)) port = p;
  }
  ASSERT_NE(port, 0);
  second.SetIdentity(fake_.GetIdentity());
  second.SetPlausibleSections();
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  Type(page, IDC_NET_WEBPORT, QString::number(port));
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "IP");
  // The new port is little-endian in IP bytes 16 and 17.
  EXPECT_EQ(static_cast<std::uint8_t>(sent[0].second[16]) |
                (static_cast<std::uint8_t>(sent[0].second[17]) << 8),
            port);
  // The settings take the new port, and no network change is left pending.
  EXPECT_EQ(app_->CSettingINI.m_wWebPort.load(), port);
  EXPECT_FALSE(HasPendingNetworkChange());
  // The next request, with the same session, goes to the recorder at the new port.
  std::uint8_t inf[kSysCfgSizeINF];
  EXPECT_EQ(GetSysCfgSection(SYSCFG_INF, inf, sizeof inf), 1);
  ASSERT_EQ(second.RequestCount(), 1u);
  EXPECT_EQ(second.Requests()[0].query.at("Cookie"), app_->GetSessionId());
  second.Stop();
}

TEST_F(NetworkPagesTest, PppoeGoesByTheDomainAndAnEmptyDomainKeepsTheServer) {
  for (const char* domain : {"localhost", ""}) {
    Model("K47R", "1010");
    fake_.SetPlausibleSections();
    std::string smtp(440, '\0');
    smtp[5] = 1;  // DDNS on: PPPoE may be applied
    Put(smtp, 328, domain);
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    page.Item<QAbstractButton>(IDC_NET_PPPOE)->click();
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << domain;
    EXPECT_EQ(sent[0].first, "IP");
    EXPECT_EQ(sent[0].second[22], 1);
    // With a domain, the client takes it as its server name; an empty domain keeps 127.0.0.1.
    EXPECT_EQ(app_->GetServerName(), *domain ? domain : "127.0.0.1");
    EXPECT_FALSE(HasPendingNetworkChange());
    // The client still reaches the recorder by that name.
    std::uint8_t inf[kSysCfgSizeINF];
    EXPECT_EQ(GetSysCfgSection(SYSCFG_INF, inf, sizeof inf), 1) << domain;
    sheet_.reset();
    app_->SetServerName("127.0.0.1");
  }
}

TEST_F(NetworkPagesTest, TheClientFollowsANewAddressButNotAMissingDomain) {
  Model("K40R", "1010");
  {
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    // A new static address is sent in IP bytes 4 to 7 and becomes the client's server name.
    Type(page, IDC_NET_IP, "127.0.0.2");
    Apply();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].second.substr(4, 4), std::string("\x7F\x00\x00\x02", 4));
    EXPECT_EQ(app_->GetServerName(), "127.0.0.2");
    sheet_.reset();
  }
  app_->SetServerName("127.0.0.1");
  fake_.SetPlausibleSections();
  {
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    // DHCP writes 2 to byte 22; with no address known, the server name stays as it was.
    page.Item<QAbstractButton>(IDC_NET_DHCP)->click();
    Apply();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].second[22], 2);
    EXPECT_EQ(app_->GetServerName(), "127.0.0.1");
    EXPECT_FALSE(HasPendingNetworkChange());
  }
}

TEST_F(NetworkPagesTest, AFailedIpSendLeavesTheClientWhereItWas) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  fake_.FailSetSysCfg("IP", true);
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  Type(page, IDC_NET_IP, "127.0.0.2");
  Type(page, IDC_NET_WEBPORT, "8080");
  // Nothing changed on the recorder: APPLY does not wait for its network to restart (the
  // test clock moves only while something waits on it).
  const std::uint64_t before = plat::GetTickCount64();
  Apply();
  EXPECT_LT(plat::GetTickCount64() - before, 3000u);
  ASSERT_EQ(Sent().size(), 1u);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Change System Config is failed");
  // The failed IP send leaves the server name and the web port as they were.
  EXPECT_EQ(app_->GetServerName(), "127.0.0.1");
  EXPECT_EQ(app_->CSettingINI.m_wWebPort.load(), fake_.Port());
  EXPECT_FALSE(HasPendingNetworkChange());
}

TEST_F(NetworkPagesTest, K44FamilyShowsAndSendsNothing) {
  Model("K44R", "1010");
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  // On K44R the network controls are hidden; leaving the page and pressing APPLY send nothing and
  // close the sheet.
  for (int id :
       {IDC_NET_IP, IDC_NET_WEBPORT, IDC_NET_STATIC, IDC_NET_PPPOE_USER, IDC_NET_BITRATE}) {
    EXPECT_FALSE(page.Item<QWidget>(id)->isVisible()) << id;
  }
  EXPECT_TRUE(sheet_->SelectPageItem(1));
  Apply();
  EXPECT_FALSE(sheet_->IsSheetOpen());
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(NetworkPagesTest, BothPppoeLayouts) {
  const std::string typed(40, 'u');
  // There are two PPPoE layouts: the user at byte 36 in 16 bytes, or at byte 4 in 32 bytes, with
  // the password in the field right after it. The cases list which model and firmware use which
  // layout.
  struct Case {
    const char* model;
    const char* firmware;
    std::size_t offset, width;
  } cases[] = {{"K40R", "1006", 36, 16},
               {"K40R", "1007", 4, 32},
               {"K41R", "1051", 36, 16},
               {"K42R", "1052", 4, 32}};
  for (const Case& c : cases) {
    Model(c.model, c.firmware);
    fake_.SetPlausibleSections();
    std::string pppoe(68, '\0');
    pppoe[0] = '\x42';
    Put(pppoe, c.offset, "olduser");
    Put(pppoe, c.offset + c.width, "oldpass");
    fake_.SetSection("PPPOE", pppoe);
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    EXPECT_EQ(Text(page, IDC_NET_PPPOE_USER), "olduser") << c.model << c.firmware;
    Type(page, IDC_NET_PPPOE_USER, QString::fromStdString(typed));
    // After 40 characters are typed, the field keeps one less than its width, leaving room for the
    // terminator.
    EXPECT_EQ(Text(page, IDC_NET_PPPOE_USER).size(), static_cast<int>(c.width - 1));
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.model << c.firmware;
    std::string expected = pppoe;
    // Only the user field changes: the kept characters and a zero fill its width, and byte 0 and
    // the password go back as they came.
    expected.replace(c.offset, c.width, typed.substr(0, c.width - 1) + std::string(1, '\0'));
    EXPECT_EQ(sent[0].first, "PPPOE");
    EXPECT_EQ(sent[0].second, expected) << c.model << c.firmware;
    sheet_.reset();
  }
}

}  // namespace
