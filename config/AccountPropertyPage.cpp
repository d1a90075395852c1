/*
 * Shows the recorder's user accounts in a list and lets the operator add, edit and delete them in
 * the client's account table. OnInitDialog decodes the secure section from the recorder's sections
 * and copies each named account into the client's slots, packed from slot 0, adding one list row
 * per slot so that row index and slot index stay equal. ADD and EDIT open the edit group and set
 * m_byMode (0 add, 1 edit); OK validates the typed fields and writes one slot and its row. DELETE
 * shifts the later slots down to keep them packed. EditState folds the flags, the maximum and
 * every slot into the page's state string.
 */
#include "config/AccountPropertyPage.h"

#include <QLineEdit>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "config/DigitEdit.h"
#include "config/MySystemDialog.h"
#include "config/NetPageControls.h"
#include "config/PageModel.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "platform/messages.h"
#include "session/Sections.h"
#include "ui/TextCodec.h"

namespace {

// Minutes for each lifetime choice, in the order of the lifetime list; -1 stands for INFINITY. OK
// stores kLifeMinutes[choice], and EDIT maps a slot's minutes back to a choice.
constexpr std::int32_t kLifeMinutes[6] = {1, 5, 10, 60, 1440, -1};
// Level code for each level choice, in the order of the level list: choice 0 (SUPERVISOR) stores
// 30 and choice 3 (GUEST) stores 0.
constexpr std::uint16_t kLevelCodes[4] = {30, 20, 10, 0};

// The labels, fields and OK/EXIT buttons that ShowEditGroup shows or hides, and enables or
// disables, together.
const int kEditGroup[] = {IDC_ACC_USER_LABEL,  IDC_ACC_PASSWORD_LABEL, IDC_ACC_LIFETIME_LABEL,
                          IDC_ACC_LEVEL_LABEL, IDC_ACC_USER,           IDC_ACC_PASSWORD,
                          IDC_ACC_LIFETIME,    IDC_ACC_LEVEL,          IDC_ACC_OK,
                          IDC_ACC_EXIT};

// The sizes are compared first because three-argument std::equal reads a.size() elements of b.
// Each char goes through unsigned char so that tolower gets a value in its allowed range.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The name the client logged in with: the settings keep the bytes the login sent, in the
// recorder's code page, as the account slots hold them.
std::string LoggedInUser() {
  pagemodel::IClient* client = pagemodel::Client();
  return client ? client->Settings().m_strUsername.Get() : std::string();
}

// An account text of the slots (recorder bytes) for the list.
QString Shown(const std::string& bytes) { return ui::text::Decode(bytes); }

}  // namespace

// Any code other than 0, 10 or 20 shows the supervisor text, so both 30 and an unexpected code
// read SUPERVISOR.
std::string AccountPropertyPage::LevelText(int code) {
  switch (code) {
    case 0:
      return LoadStr(IDS_LEVEL_GUEST);
    case 10:
      return LoadStr(IDS_LEVEL_NORMAL_USER);
    case 20:
      return LoadStr(IDS_LEVEL_HIGH_USER);
    default:
      return LoadStr(IDS_LEVEL_SUPERVISOR);
  }
}

// For example, 5 gives "5 " followed by the minute text. Values other than -1, 60 and 1440 are
// printed as unsigned numbers.
std::string AccountPropertyPage::LifeTimeTextOfMinutes(std::int32_t minutes) {
  if (minutes == -1) return LoadStr(IDS_LIFE_INFINITY);
  if (minutes == 1440) return LoadStr(IDS_LIFE_1_DAY);
  if (minutes == 60) return LoadStr(IDS_LIFE_1_HOUR);
  return std::to_string(static_cast<std::uint32_t>(minutes)) + " " + LoadStr(IDS_LIFE_MIN);
}

bool AccountPropertyPage::OnInitDialog() {
  using namespace netpage;
  const float scale = static_cast<float>(pagemodel::Scale());
  auto* list = new ui::ReportList(this);
  Place(*this, IDC_ACC_LIST, list, 10, 10, 420, 130);
  Label(*this, -1, "Max User(s) :", 20, 150, 100);
  DigitEdit(*this, IDC_ACC_MAXUSER, 120, 148, 50);
  Button(*this, IDC_ACC_ADD, "ADD", 190, 148);
  Button(*this, IDC_ACC_DELETE, "DELETE", 275, 148);
  Button(*this, IDC_ACC_EDIT, "EDIT", 360, 148, 70);
  Label(*this, IDC_ACC_USER_LABEL, "Username :", 20, 190, 90);
  Edit(*this, IDC_ACC_USER, 120, 188, 150);
  Label(*this, IDC_ACC_PASSWORD_LABEL, "Password :", 20, 220, 90);
  Edit(*this, IDC_ACC_PASSWORD, 120, 218, 150, true);
  Label(*this, IDC_ACC_LIFETIME_LABEL, "Life time :", 20, 250, 90);
  List(*this, IDC_ACC_LIFETIME,
       {"1    Min", "5    Min", "10  Min", "1    Hour", "1    Day", "INFINITY"}, 120, 248, 150);
  Label(*this, IDC_ACC_LEVEL_LABEL, "User level :", 20, 280, 90);
  List(*this, IDC_ACC_LEVEL, {"SUPERVISOR", "HIGH         USER", "NORMAL   USER", "GUEST"}, 120,
       278, 150);
  Button(*this, IDC_ACC_OK, "OK", 290, 218);
  Button(*this, IDC_ACC_EXIT, "EXIT", 290, 248);

  OnCommand(IDC_ACC_ADD, [this] { OnButtonAdd(); });
  OnCommand(IDC_ACC_DELETE, [this] { OnButtonDelete(); });
  OnCommand(IDC_ACC_EDIT, [this] { OnButtonEdit(); });
  OnCommand(IDC_ACC_OK, [this] { OnButtonOK(); });
  OnCommand(IDC_ACC_EXIT, [this] { OnButtonExit(); });
  OnChange(IDC_ACC_MAXUSER, [this] { OnChangeMaxUser(); });
  OnChange(IDC_ACC_USER, [this] { OnChangeUsername(); });
  OnChange(IDC_ACC_PASSWORD, [this] { OnChangePassword(); });

  // 1. The edit group stays hidden until ADD or EDIT.
  ShowEditGroup(false);
  // With no recorder, the section is never decoded and keeps its defaults, so the maximum comes
  // from them and the list stays empty.
  sect::SecureSection secure;
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (recorder) {
    recorder->WithSections([&](const pagemodel::Sections& sections) {
      sect::SecureSection::Decode(sections.Data(SYSCFG_SECURE), sections[SYSCFG_SECURE].size(),
                                  secure);
    });
  }
  m_nMaxUsers = secure.maxUsers;
  list->InsertColumn(0, QString::fromLatin1(LoadStr(IDS_COL_USER_NAME)),
                     static_cast<int>(80 * scale));
  list->InsertColumn(1, QString::fromLatin1(LoadStr(IDS_COL_USER_LEVEL)),
                     static_cast<int>(130 * scale));
  list->InsertColumn(2, QString::fromLatin1(LoadStr(IDS_COL_LIFE_TIME)),
                     static_cast<int>(130 * scale));
  // The count also works as the index of the next free slot while the table is filled below.
  m_wAccountCount = 0;
  const std::string min = LoadStr(IDS_LIFE_MIN);
  // These texts are indexed like kLifeMinutes, and the level texts below like kLevelCodes, so OK
  // can fill a row from the same choice it stores.
  m_strLifeTimeText[0] = "1  " + min;
  m_strLifeTimeText[1] = "5  " + min;
  m_strLifeTimeText[2] = "10 " + min;
  m_strLifeTimeText[3] = LoadStr(IDS_LIFE_1_HOUR);
  m_strLifeTimeText[4] = LoadStr(IDS_LIFE_1_DAY);
  m_strLifeTimeText[5] = LoadStr(IDS_LIFE_INFINITY);
  m_strLevelText[0] = LoadStr(IDS_LEVEL_SUPERVISOR);
  m_strLevelText[1] = LoadStr(IDS_LEVEL_HIGH_USER);
  m_strLevelText[2] = LoadStr(IDS_LEVEL_NORMAL_USER);
  m_strLevelText[3] = LoadStr(IDS_LEVEL_GUEST);
  if (pagemodel::IClient* client = pagemodel::Client()) {
    // Every in-use flag is cleared first so that no slot from an earlier table stays live. Section
    // entries with an empty name are skipped, and the rest pack down: names at section entries 0
    // and 2 land in slots 0 and 1.
    for (AccountSlot& slot : client->Accounts()) slot.f_InUse = 0;
    for (std::size_t i = 0; i < sect::SecureSection::kSlots; ++i) {
      if (secure.userName[i].empty()) continue;
      AccountSlot& slot = client->Accounts()[m_wAccountCount];
      slot.strUser = secure.userName[i];
      slot.strPassword = secure.password[i];
      slot.w_Level = secure.level[i];
      slot.dw_LifeTime = secure.lifeTime[i];
      slot.f_InUse = 1;
      const int row = list->InsertItem(m_wAccountCount, Shown(slot.strUser));
      list->SetItemText(row, 1, QString::fromStdString(LevelText(slot.w_Level)));
      list->SetItemText(row, 2, QString::fromStdString(LifeTimeTextOfMinutes(slot.dw_LifeTime)));
      ++m_wAccountCount;
    }
  }
  m_bEditingOwnAccount = 0;
  m_bOwnAccountEdited = 0;
  // Pushes the members into the controls; its result becomes the page's init result.
  return UpdateData(false);
}

void AccountPropertyPage::DoDataExchange(ui::DataExchange& dx) {
  dx.ListIndex(IDC_ACC_LIFETIME, m_nLifeTimeChoice);
  dx.Text(IDC_ACC_PASSWORD, m_strAccountPassword, kTextLimit);
  dx.ListIndex(IDC_ACC_LEVEL, m_nLevelChoice);
  dx.Text(IDC_ACC_USER, m_strAccountUser, kTextLimit);
  auto* max = Item<QLineEdit>(IDC_ACC_MAXUSER);
  if (!max) return;
  if (!dx.Saving()) {
    max->setText(QString::number(m_nMaxUsers));
    return;
  }
  const std::string text = max->text().toStdString();
  // An emptied edit keeps the last maximum (leaving the page asks for one).
  if (text.empty()) return;
  // The edit takes digits only; the recorder keeps the maximum in one byte.
  m_nMaxUsers = text.size() > 3 ? 255u : std::min(255u, static_cast<unsigned>(std::stoul(text)));
}

void AccountPropertyPage::ShowEditGroup(bool show) {
  for (int id : kEditGroup) {
    ShowDlgItem(id, show);
    EnableDlgItem(id, show);
  }
}

// Does nothing when the sheet is not a MySystemDialog. The add and edit paths disable the buttons
// until OK or EXIT closes the edit group.
void AccountPropertyPage::EnableSheetButtons(bool enable) {
  if (auto* sheet = dynamic_cast<MySystemDialog*>(Sheet())) {
    if (enable) {
      sheet->EnableSheetButtons();
    } else {
      sheet->DisableSheetButtons();
    }
  }
}

void AccountPropertyPage::OnButtonAdd() {
  // The recorder has five account slots, whatever maximum it reports.
  if (m_wAccountCount >= kSlots) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_ACCOUNT_MEMORY_NOT_ENOUGH));
    return;
  }
  // Refuses once the count has reached the maximum; with a maximum of 3 and 3 accounts, 2 < 3
  // refuses.
  if (m_nMaxUsers - 1 < m_wAccountCount) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_ADD_ACCOUNT_FAILED));
    return;
  }
  ShowEditGroup(true);
  for (int id : {IDC_ACC_ADD, IDC_ACC_DELETE, IDC_ACC_EDIT}) EnableDlgItem(id, false);
  // A choice of -1 means nothing is picked, and OK counts it as a missing field.
  m_nLifeTimeChoice = -1;
  m_nLevelChoice = -1;
  m_strAccountUser.clear();
  m_strAccountPassword.clear();
  UpdateData(false);
  // OK reads this mode to choose between appending a slot (0) and rewriting the selected one (1).
  m_byMode = 0;
  EnableSheetButtons(false);
}

std::string AccountPropertyPage::OwnUser() const {
  // Once the operator's own account has been edited here, its new name is used, so EDIT and DELETE
  // still recognise it before the settings change.
  return m_bOwnAccountEdited ? m_strOwnUser : LoggedInUser();
}

void AccountPropertyPage::OnButtonEdit() {
  auto* list = Item<ui::ReportList>(IDC_ACC_LIST);
  pagemodel::IClient* client = pagemodel::Client();
  if (!list || !client) return;
  // After the message it goes on to the selection check, which reports that no row is selected.
  if (list->GetItemCount() == 0) plat::MessageBox(Hwnd(), LoadStr(IDS_NO_ITEM_TO_EDIT));
  const int row = list->GetSelectedRow();
  if (row < 0 || row >= kSlots) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_SELECT_ACCOUNT_TO_EDIT));
    return;
  }
  const AccountSlot& slot = client->Accounts()[static_cast<std::size_t>(row)];
  // Marks the edit as the logged-in account's, so OK leaves that slot's level alone.
  m_bEditingOwnAccount = SameIgnoringCase(slot.strUser, OwnUser()) ? 1 : 0;
  ShowEditGroup(true);
  for (int id : {IDC_ACC_ADD, IDC_ACC_DELETE, IDC_ACC_EDIT}) EnableDlgItem(id, false);
  switch (slot.w_Level) {
    case 30:
      m_nLevelChoice = 0;
      break;
    case 20:
      m_nLevelChoice = 1;
      break;
    case 10:
      m_nLevelChoice = 2;
      break;
    default:
      m_nLevelChoice = 3;
      break;
  }
  // INFINITY is the fallback; a slot of 60 minutes matches kLifeMinutes[3] and picks choice 3.
  m_nLifeTimeChoice = 5;
  for (int i = 0; i < 5; ++i) {
    if (slot.dw_LifeTime == kLifeMinutes[i]) m_nLifeTimeChoice = i;
  }
  m_strAccountUser = slot.strUser;
  m_strAccountPassword = slot.strPassword;
  UpdateData(false);
  m_byMode = 1;
  // Disabling the list keeps the selection fixed until OK, which writes to the selected row.
  list->setEnabled(false);
  EnableSheetButtons(false);
}

void AccountPropertyPage::OnButtonDelete() {
  auto* list = Item<ui::ReportList>(IDC_ACC_LIST);
  pagemodel::IClient* client = pagemodel::Client();
  if (!list || !client) return;
  if (list->GetItemCount() == 0) plat::MessageBox(Hwnd(), LoadStr(IDS_NO_ITEM_TO_DELETE));
  const int row = list->GetSelectedRow();
  if (row < 0 || row >= kSlots) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_SELECT_ACCOUNT_TO_DELETE));
    return;
  }
  AccountSlot* accounts = client->Accounts().data();
  if (SameIgnoringCase(accounts[row].strUser, OwnUser())) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_CANNOT_DELETE_OWN_ACCOUNT));
    return;
  }
  list->DeleteItem(row);
  // Moves each later slot down one place: with slots 0 to 3 in use, deleting row 1 copies slot 2
  // to 1 and slot 3 to 2, then clears slots 3 and 4.
  for (int i = row; i < kSlots; ++i) {
    if (i < kSlots - 1 && accounts[i + 1].f_InUse) {
      accounts[i].w_Level = accounts[i + 1].w_Level;
      accounts[i].dw_LifeTime = accounts[i + 1].dw_LifeTime;
      accounts[i].strUser = accounts[i + 1].strUser;
      accounts[i].strPassword = accounts[i + 1].strPassword;
      accounts[i].f_InUse = 1;
    } else {
      accounts[i].f_InUse = 0;
    }
  }
  if (m_wAccountCount > 0) --m_wAccountCount;
  m_bModified = 1;
}

void AccountPropertyPage::OnButtonOK() {
  // A name or password the recorder cannot store has been refused with a message: the edit
  // group stays open with what the operator typed.
  if (!UpdateData(true)) return;
  ShowEditGroup(false);
  for (int id : {IDC_ACC_ADD, IDC_ACC_DELETE, IDC_ACC_EDIT}) EnableDlgItem(id, true);
  auto* list = Item<ui::ReportList>(IDC_ACC_LIST);
  pagemodel::IClient* client = pagemodel::Client();
  if (!list || !client) return;
  AccountSlot* accounts = client->Accounts().data();
  // Any empty field or unpicked choice refuses the add or edit.
  const bool missing = m_strAccountPassword.empty() || m_strAccountUser.empty() ||
                       m_nLifeTimeChoice < 0 || m_nLevelChoice < 0;
  // Compares names exactly, with case. The except slot is skipped so that an edited account may
  // keep its own name.
  auto nameTaken = [&](int except) {
    for (int i = 0; i < kSlots; ++i) {
      if (i != except && accounts[i].f_InUse && accounts[i].strUser == m_strAccountUser)
        return true;
    }
    return false;
  };
  // Keeps the indexes into kLifeMinutes and m_strLifeTimeText within their six entries.
  const int lifeChoice = m_nLifeTimeChoice >= 0 && m_nLifeTimeChoice < 6 ? m_nLifeTimeChoice : 0;
  if (m_byMode == 1) {
    const int row = list->GetSelectedRow();
    // The list and sheet buttons are enabled again before any refusal below, since the edit group
    // was already closed above.
    list->setEnabled(true);
    EnableSheetButtons(true);
    if (missing) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_EDIT_ACCOUNT_FAILED));
      return;
    }
    if (row < 0 || row >= kSlots) return;
    if (nameTaken(row)) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_USERNAME_EXISTS));
      return;
    }
    AccountSlot& slot = accounts[row];
    if (m_bEditingOwnAccount) {
      // The logged-in account keeps its level on the recorder.
      m_nLevelChoice = 0;
    } else {
      slot.w_Level = m_nLevelChoice >= 0 && m_nLevelChoice < 4 ? kLevelCodes[m_nLevelChoice] : 0;
    }
    slot.dw_LifeTime = kLifeMinutes[lifeChoice];
    if (m_bEditingOwnAccount) {
      // The settings take these bytes (the next login and every re-login sends them) only
      // once the recorder has accepted the section that carries them (the sheet's APPLY).
      m_bOwnAccountEdited = 1;
      m_strOwnUser = m_strAccountUser;
      m_strOwnPassword = m_strAccountPassword;
    }
    slot.strUser = m_strAccountUser;
    slot.strPassword = m_strAccountPassword;
    list->SetItemText(row, 0, Shown(m_strAccountUser));
    list->SetItemText(
        row, 1, QString::fromStdString(m_strLevelText[m_nLevelChoice < 4 ? m_nLevelChoice : 3]));
    list->SetItemText(row, 2, QString::fromStdString(m_strLifeTimeText[lifeChoice]));
    m_bModified = 1;
    // Clears the flag so that the next edit starts without it.
    m_bEditingOwnAccount = 0;
  } else if (m_byMode == 0) {
    EnableSheetButtons(true);
    if (missing) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_ADD_ACCOUNT_FAILED));
      return;
    }
    if (nameTaken(-1)) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_USERNAME_EXISTS));
      return;
    }
    // The slot limits are checked again before the slot is written, as in ADD.
    if (m_wAccountCount >= kSlots) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_ACCOUNT_MEMORY_NOT_ENOUGH));
      return;
    }
    if (m_nMaxUsers - 1 < m_wAccountCount) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_ADD_ACCOUNT_FAILED));
      return;
    }
    // The row goes in at index m_wAccountCount, the same index as the slot filled below, which
    // keeps rows and slots paired.
    const int row = list->InsertItem(m_wAccountCount, Shown(m_strAccountUser));
    list->SetItemText(
        row, 1, QString::fromStdString(m_strLevelText[m_nLevelChoice < 4 ? m_nLevelChoice : 3]));
    list->SetItemText(row, 2, QString::fromStdString(m_strLifeTimeText[lifeChoice]));
    AccountSlot& slot = accounts[m_wAccountCount];
    slot.w_Level = m_nLevelChoice < 4 ? kLevelCodes[m_nLevelChoice] : 0;
    slot.dw_LifeTime = kLifeMinutes[lifeChoice];
    slot.strUser = m_strAccountUser;
    slot.strPassword = m_strAccountPassword;
    slot.f_InUse = 1;
    ++m_wAccountCount;
    m_bModified = 1;
  }
}

// Drops whatever was typed and closes the edit group; OnKillActive also calls this on leaving the
// page.
void AccountPropertyPage::OnButtonExit() {
  ShowEditGroup(false);
  for (int id : {IDC_ACC_ADD, IDC_ACC_DELETE, IDC_ACC_EDIT}) EnableDlgItem(id, true);
  m_nLifeTimeChoice = -1;
  m_nLevelChoice = -1;
  m_strAccountUser.clear();
  m_strAccountPassword.clear();
  UpdateData(false);
  if (auto* list = Item<ui::ReportList>(IDC_ACC_LIST)) list->setEnabled(true);
  EnableSheetButtons(true);
}

// A typed maximum is kept to its digits and to 1..5. Only this edit is rewritten.
void AccountPropertyPage::OnChangeMaxUser() {
  auto* edit = Item<QLineEdit>(IDC_ACC_MAXUSER);
  std::string text;
  if (!digitedit::Typed(edit, text)) return;
  if (text.empty()) {
    netpage::RewriteEdit(edit, text);
    return;
  }
  // Out-of-range values are replaced with a message: 9 becomes 5 and 0 becomes 3. An emptied edit
  // stays empty and the maximum is left as it was.
  unsigned value = static_cast<unsigned>(digitedit::Value(text, 3, 999u));
  if (value > 5) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_MAX_USER_RANGE));
    value = 5;
  } else if (value == 0) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_MAX_USER_RANGE));
    value = 3;
  }
  m_nMaxUsers = value;
  netpage::RewriteEdit(edit, std::to_string(value));
}

// Names and passwords take no blanks: they are removed as they are typed. The member follows
// at the next data exchange, which checks the text against its field.
void AccountPropertyPage::CleanEdit(int id) {
  auto* edit = Item<QLineEdit>(id);
  if (!edit) return;
  QString text = edit->text();
  if (text.isEmpty()) return;
  text.remove(QLatin1Char(' '));
  // The text is rewritten only when a blank was removed, and the cursor is put at the end of the
  // text.
  if (text != edit->text()) edit->setText(text);
  edit->setCursorPosition(static_cast<int>(edit->text().size()));
}

void AccountPropertyPage::OnChangeUsername() { CleanEdit(IDC_ACC_USER); }
void AccountPropertyPage::OnChangePassword() { CleanEdit(IDC_ACC_PASSWORD); }

// An empty maximum keeps the page open. Otherwise an unfinished add or edit is dropped before the
// fields are saved.
bool AccountPropertyPage::OnKillActive() {
  if (netpage::EditText(*this, IDC_ACC_MAXUSER).empty()) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_MAX_USER_EMPTY));
    return false;
  }
  OnButtonExit();
  return UpdateData(true);
}

std::optional<std::string> AccountPropertyPage::EditState() const {
  // The accounts added, changed or deleted live in the client's table, which APPLY sends.
  pagemodel::IClient* client = pagemodel::Client();
  if (!client) return std::nullopt;
  std::optional<std::string> state = ui::PropertyPage::EditState();
  if (!state) return state;
  // Adding the flags, the maximum and each slot's values means that any change to the account
  // table also changes the returned state.
  ui::AddToState(*state, std::to_string(m_bModified));
  ui::AddToState(*state, std::to_string(m_bOwnAccountEdited));
  ui::AddToState(*state, std::to_string(m_nMaxUsers));
  for (const AccountSlot& slot : client->Accounts()) {
    ui::AddToState(*state, std::to_string(slot.f_InUse) + "/" + std::to_string(slot.w_Level) + "/" +
                               std::to_string(slot.dw_LifeTime));
    ui::AddToState(*state, slot.strUser);
    ui::AddToState(*state, slot.strPassword);
  }
  return state;
}
