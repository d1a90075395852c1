// The account page against the fake recorder: deleting, adding and editing accounts, the own
// account's name and password reaching the settings, and the page's limits.
#include <gtest/gtest.h>

#include "tests/config/network_pages_fixture.h"

namespace {

// Builds the 196-byte SECURE image the fake recorder serves and the page sends back. Byte 2 holds
// the maximum. Each account n takes a 16-byte name at 8+16n, a 16-byte password at 88+16n, a level
// byte at 168+n and a four-byte lifetime at 176+4n. Five slots fit exactly: for n=4 the lifetime
// ends at byte 195.
std::string SecureWith(const std::vector<std::tuple<std::string, std::string, int, int>>& accounts,
                       int max) {
  // Starts all zero, so every slot past accounts.size() reads as empty. The comparisons against
  // Sent() depend on those zero bytes too.
  std::string secure(196, '\0');
  secure[2] = static_cast<char>(max);
  for (std::size_t n = 0; n < accounts.size(); ++n) {
    const auto& [user, password, level, life] = accounts[n];
    Put(secure, 8 + 16 * n, user);
    Put(secure, 88 + 16 * n, password);
    secure[168 + n] = static_cast<char>(level);
    // Lifetime is stored little-endian: 60 becomes 0x3C,0,0,0, and -1 becomes four 0xFF bytes.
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
  // Row 2 is carol, whose lifetime of 30 is listed as "30 MIN".
  EXPECT_EQ(list->GetItemText(2, 2), "30 MIN");
  // The logged-in account, whatever its case, is not deleted.
  app_->CSettingINI.m_strUsername.Set("ADMIN");
  list->SelectRow(1);
  page.Item<QPushButton>(IDC_ACC_DELETE)->click();
  // Only the refused delete produces a box; the delete of row 0 below passes silently.
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "This account is that you login right now.It couldn't be delete");
  list->SelectRow(0);
  page.Item<QPushButton>(IDC_ACC_DELETE)->click();
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "SECURE");
  // After alice goes, the others move up one slot. The emptied third slot has its name, password
  // and level zeroed but keeps the lifetime 30 that sat there before.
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
  page.Item<QPushButton>(IDC_ACC_ADD)->click();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Account memory is not enough");
  // A refused ADD never opens the edit group.
  EXPECT_FALSE(page.Item<QWidget>(IDC_ACC_USER)->isVisible());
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
  EXPECT_FALSE(sheet_->SheetButton(IDC_SHEET_APPLY)->isEnabled());
  // Row 3 is u3, lifetime 10, which the drop list shows as entry 2.
  EXPECT_EQ(page.Item<ui::DropList>(IDC_ACC_LIFETIME)->GetCurSel(), 2);
  Type(page, IDC_ACC_USER, "a b c");
  EXPECT_EQ(Text(page, IDC_ACC_USER), "abc");
  Type(page, IDC_ACC_USER, "u4");  // another account's name
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  // A name already held by another row is refused on OK. That ends the edit: Apply comes back and
  // row 3 keeps its old name.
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
  // While an add is open, EXIT is held disabled.
  EXPECT_FALSE(sheet_->SheetButton(IDC_SHEET_EXIT)->isEnabled());
  // A missing field refuses the commit and ends the add.
  Type(page, IDC_ACC_USER, "dave");
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  // A name without a password fails the commit, and the add ends, re-enabling EXIT.
  EXPECT_EQ(boxes.Texts().back(), "Add the account is failed");
  EXPECT_TRUE(sheet_->SheetButton(IDC_SHEET_EXIT)->isEnabled());
  page.Item<QPushButton>(IDC_ACC_ADD)->click();
  Type(page, IDC_ACC_USER, "dave");
  Type(page, IDC_ACC_PASSWORD, "pw");
  // Level entry 2 and lifetime entry 4 come back as level 10 and lifetime 1440 in the sent image,
  // listed as "NORMAL USER" and "1 DAY".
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
  // The new account goes into slot 1, right after admin; the rest stay zero.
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
  // Level 20 maps to drop entry 1.
  EXPECT_EQ(page.Item<ui::DropList>(IDC_ACC_LEVEL)->GetCurSel(), 1);
  Type(page, IDC_ACC_USER, "root");
  Type(page, IDC_ACC_PASSWORD, "newpw");
  // The level is changed to entry 3 here. Yet the row and the sent image keep level 20, because
  // the own account's level is not changed by an edit.
  page.Item<ui::DropList>(IDC_ACC_LEVEL)->SetCurSel(3);
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  EXPECT_EQ(list->GetItemText(1, 1), "SUPERVISOR");
  EXPECT_EQ(list->GetItemText(1, 2), "1 HOUR");
  Apply();
  // Only after Apply do the settings take the new name and password.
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
  // selectAll plus insert replaces each field's text the way a paste would, bypassing Type.
  for (const auto& [id, text] : {std::pair{IDC_ACC_USER, "J\xc3\xb6rg"},
                                 std::pair{IDC_ACC_PASSWORD, "p\xc3\xa4\xe2\x82\xac"}}) {
    auto* edit = page.Item<QLineEdit>(id);
    edit->selectAll();
    edit->insert(QString::fromUtf8(text));  // as pasted
  }
  page.Item<QPushButton>(IDC_ACC_OK)->click();
  EXPECT_EQ(list->GetItemText(1, 1), "SUPERVISOR");  // recognised as the own account
  Apply();
  // The settings and the record expect the single-byte forms, not the UTF-8 text inserted above.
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
  // Three ways the sheet can end: closed with EXIT, applied with the recorder refusing SECURE, or
  // applied and accepted.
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
    // Only the Refused case makes the fake reject SECURE.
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
    ASSERT_EQ(list->GetItemCount(), 2);
    // The new password has not reached the settings yet.
    EXPECT_EQ(app_->CSettingINI.m_strPassword.Get(), "pa");
    if (c.end == End::Exit) {
      sheet_->SheetButton(IDC_SHEET_EXIT)->click();
    } else {
      Apply();
      // A refused SECURE is still sent exactly once.
      EXPECT_EQ(Sent().size(), 1u);
    }
    // Only an accepted SECURE moves the settings to the new name and password. EXIT and refusal
    // both keep the old ones.
    const bool taken = c.end == End::Accepted;
    EXPECT_EQ(app_->CSettingINI.m_strUsername.Get(), taken ? "root" : "admin");
    EXPECT_EQ(app_->CSettingINI.m_strPassword.Get(), taken ? "newpw" : "pa");
    // The sheet is dropped so the next case opens a fresh one.
    sheet_.reset();
  }
  // Clears the refusal so the fake accepts SECURE again.
  fake_.FailSetSysCfg("SECURE", false);
}

TEST_F(NetworkPagesTest, AccountButtonsWithoutRowsOrRoom) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  fake_.SetSection("SECURE", SecureWith({}, 5));
  OpenSheet();
  auto& page = Open<AccountPropertyPage>("Account");
  page.Item<QPushButton>(IDC_ACC_DELETE)->click();
  page.Item<QPushButton>(IDC_ACC_EDIT)->click();
  // With no rows, DELETE and EDIT each give two boxes, in this order.
  const std::vector<std::string> expected = {
      "No item could be deleted", "You should select a account before press delete button",
      "No item could be edited", "You should select a account before press edit button"};
  EXPECT_EQ(boxes.Texts(), expected);
  // The first sheet is released before a second one opens on the new section.
  sheet_.reset();
  // A maximum of two with two accounts: ADD says so at once.
  fake_.SetSection("SECURE", SecureWith({{"admin", "a", 30, -1}, {"b", "b", 0, 1}}, 2));
  OpenSheet();
  auto& second = Open<AccountPropertyPage>("Account");
  second.Item<QPushButton>(IDC_ACC_ADD)->click();
  // With two accounts and a maximum of two, ADD fails at once and the edit group stays hidden.
  EXPECT_EQ(boxes.Texts().back(), "Add the account is failed");
  EXPECT_FALSE(second.Item<QWidget>(IDC_ACC_USER)->isVisible());
}

}  // namespace
