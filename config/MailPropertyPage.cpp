/*
 * Builds the Mail page and its recipient editor. OnInitDialog copies the SMTP section out under
 * the recorder's lock. It turns each non-empty entry into a row of m_recipients, holding the bare
 * address, the stored bytes, the entry index and an edited flag, next to a matching list row. ADD,
 * DELETE and EDIT change m_recipients and the list together, row for row, and set
 * m_bRecipientsChanged. Recipients, StoredRecipients and EditState read the rows back in list
 * order.
 */
#include "config/MailPropertyPage.h"
#include "config/PageModel.h"

#include <QLineEdit>

#include "config/NetPageControls.h"
#include "core/Strings.h"
#include "platform/messages.h"
#include "session/Sections.h"
#include "ui/TextCodec.h"

// ---- the recipient editor ------------------------------------------------------------------

CMailAccountEditDlg::CMailAccountEditDlg(QWidget* parent) : ui::Window(parent) {
  setWindowTitle(QStringLiteral("Mail Account Edit"));
}

bool CMailAccountEditDlg::OnInitDialog() {
  resize(360, 110);
  // m_strLabel and m_strAddress must be set before DoModal, as RunEditor does, because they are
  // read only here.
  auto* label = new QLabel(QString::fromStdString(m_strLabel), this);
  label->setGeometry(15, 20, 60, 22);
  AddControl(IDC_EDIT_LABEL, label);
  auto* edit = new QLineEdit(this);
  edit->setGeometry(80, 18, 260, 22);
  edit->setMaxLength(63);
  edit->setText(ui::text::Decode(m_strAddress));
  AddControl(IDC_EDIT_ADDRESS, edit);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(80, 65, 90, 26);
  ok->setDefault(true);
  AddControl(plat::IDOK, ok);
  auto* cancel = new QPushButton(QStringLiteral("CANCEL"), this);
  cancel->setGeometry(200, 65, 90, 26);
  AddControl(plat::IDCANCEL, cancel);
  OnCommand(plat::IDOK, [this] { OnOK(); });
  OnCommand(plat::IDCANCEL, [this] { OnCancel(); });
  return true;
}

void CMailAccountEditDlg::OnOK() {
  const QString text = GetDlgItemText(IDC_EDIT_ADDRESS);
  // An address left as it was shown keeps its bytes.
  if (text == ui::text::Decode(m_strAddress)) {
    EndDialog(plat::IDOK);
    return;
  }
  // A text that cannot be encoded in the recorder's code page shows a message and leaves the
  // editor open.
  if (ui::text::Check(text, 0) != ui::text::Fit::Ok) {
    plat::MessageBox(Hwnd(), ui::text::FitMessage(ui::text::Fit::NotInCodePage, 0));
    return;
  }
  const std::string address = *ui::text::Encode(text);
  std::string stored = address;
  MailPropertyPage::ConvertMailAddress(stored, 0);
  if (stored.size() > kMailToStoredLimit) {
    plat::MessageBox(
        Hwnd(), "This address is too long for the recorder: with its name it may have at most " +
                    std::to_string(kMailToStoredLimit) + " characters.");
    return;
  }
  // m_strAddress changes only when OK passes every check, so a cancelled or rejected edit leaves
  // the caller's address as it was.
  m_strAddress = address;
  EndDialog(plat::IDOK);
}

// ---- the page ------------------------------------------------------------------------------

int MailPropertyPage::MailFromLimit() {
  switch (sect::MailFromMoreOf(pagemodel::ConnectedDevice())) {
    case sect::MailFromMore::Sntp:
    case sect::MailFromMore::System:
      return 42;
    case sect::MailFromMore::SystemK40R:
      return 31;
    case sect::MailFromMore::None:
      break;
  }
  // None, and any value not listed in the switch, fall through to 15.
  return 15;
}

bool MailPropertyPage::OnInitDialog() {
  using namespace netpage;
  Label(*this, -1, "Server :", 20, 20, 90);
  Edit(*this, IDC_MAIL_SERVER, 120, 18, 300);
  Label(*this, -1, "Mail from :", 20, 50, 90);
  Edit(*this, IDC_MAIL_FROM, 120, 48, 300);
  Group(*this, -1, "Verify Password", 10, 80, 420, 100);
  Label(*this, -1, "Verify :", 20, 100, 90);
  Radio(*this, IDC_MAIL_VERIFY_YES, "Yes", 120, 100, 60);
  Radio(*this, IDC_MAIL_VERIFY_NO, "No", 190, 100, 60);
  Label(*this, -1, "User :", 20, 125, 90);
  Edit(*this, IDC_MAIL_USER, 120, 123, 250);
  Label(*this, -1, "Password :", 20, 152, 90);
  Edit(*this, IDC_MAIL_PASSWORD, 120, 150, 250, true);
  Group(*this, -1, "Modify alarm email address ", 10, 190, 420, 160);
  Button(*this, IDC_MAIL_ADD, "ADD", 20, 210);
  Button(*this, IDC_MAIL_DELETE, "DELETE", 110, 210);
  Button(*this, IDC_MAIL_EDIT, "EDIT", 200, 210);
  auto* list = new ui::ReportList(this);
  Place(*this, IDC_MAIL_LIST, list, 20, 240, 400, 100);
  list->InsertColumn(0, QString::fromLatin1(LoadStr(IDS_MAIL_ACCOUNT)), 300);
  // The MAIL INFO button is created for its identifier and then hidden.
  Button(*this, IDC_MAIL_INFO, "MAIL INFO", 300, 210)->hide();

  OnCommand(IDC_MAIL_ADD, [this] { OnButtonAdd(); });
  OnCommand(IDC_MAIL_DELETE, [this] { OnButtonDelete(); });
  OnCommand(IDC_MAIL_EDIT, [this] { OnButtonEdit(); });
  OnCommand(IDC_MAIL_VERIFY_YES, [this] { OnClickVerifyYes(); });
  OnCommand(IDC_MAIL_VERIFY_NO, [this] { OnClickVerifyNo(); });
  OnCommand(IDC_MAIL_INFO, [] {});
  OnChange(IDC_MAIL_FROM, [this] { OnChangeMailFrom(); });

  const sect::Device d = pagemodel::ConnectedDevice();
  sect::SmtpSection smtp;
  // Without a recorder, smtp stays default-constructed: the list stays empty and the fields below
  // take its defaults.
  if (pagemodel::IRecorder* recorder = pagemodel::Recorder()) {
    // The addresses are copied out under the configuration lock; the list is filled after it.
    recorder->WithSections([&](const pagemodel::Sections& sections) {
      sect::SmtpSection::Decode(sections.Data(SYSCFG_SMTP), sections[SYSCFG_SMTP].size(), smtp);
      // The sender comes from the SMTP, SYSTEM and SNTP sections, read for the connected device.
      m_strMailFrom = sect::ReadMailFrom(d, sections.Data(SYSCFG_SMTP),
                                         sections.Data(SYSCFG_SYSTEM), sections.Data(SYSCFG_SNTP));
    });
    m_recipients.clear();
    for (std::size_t i = 0; i < sect::SmtpSection::kRecipients; ++i) {
      const std::string& stored = smtp.mailTo[i];
      // Empty entries are skipped, so rows are packed together while slot keeps each one's index
      // in the section.
      if (stored.empty()) continue;
      std::string address = stored;
      ConvertMailAddress(address, 1);
      // Each row starts unedited and keeps the recorder's stored bytes, so an untouched entry can
      // go back unchanged.
      m_recipients.push_back({address, stored, static_cast<int>(i), false});
    }
    // The count restarts and follows the rows actually inserted.
    m_byRecipientCount = 0;
    for (const Recipient& r : m_recipients)
      list->InsertItem(m_byRecipientCount++, ui::text::Decode(r.address));
  }
  m_strSmtpServer = smtp.smtpServer;
  m_strSmtpPassword = smtp.smtpPassword;
  m_strSmtpUser = smtp.smtpUser;
  m_bySmtpVerify = smtp.smtpVerify;
  // Verify 2 checks Yes and 0 checks No. Any other value checks neither, yet still enables user
  // and password because the test below is != 0.
  SetCheck(*this, IDC_MAIL_VERIFY_YES, m_bySmtpVerify == 2);
  SetCheck(*this, IDC_MAIL_VERIFY_NO, m_bySmtpVerify == 0);
  EnableDlgItem(IDC_MAIL_USER, m_bySmtpVerify != 0);
  EnableDlgItem(IDC_MAIL_PASSWORD, m_bySmtpVerify != 0);
  // Fills the edit controls from the members, using the limits in DoDataExchange.
  return UpdateData(false);
}

void MailPropertyPage::DoDataExchange(ui::DataExchange& dx) {
  // The sender's limit depends on the connected firmware, the same limit OnChangeMailFrom enforces
  // as the operator types.
  dx.Text(IDC_MAIL_FROM, m_strMailFrom, MailFromLimit());
  dx.Text(IDC_MAIL_SERVER, m_strSmtpServer, 63);
  dx.Text(IDC_MAIL_PASSWORD, m_strSmtpPassword, 31);
  dx.Text(IDC_MAIL_USER, m_strSmtpUser, 31);
}

std::vector<std::string> MailPropertyPage::Recipients() const {
  std::vector<std::string> out;
  for (const Recipient& r : m_recipients) out.push_back(r.address);
  return out;
}

std::vector<sect::MailRecipient> MailPropertyPage::StoredRecipients() const {
  std::vector<sect::MailRecipient> out;
  // An untouched row carries the recorder's bytes and its slot; an added row carries slot -1 and
  // edited set.
  for (const Recipient& r : m_recipients) out.push_back({r.slot, r.edited, r.stored});
  return out;
}

bool MailPropertyPage::RunEditor(unsigned labelId, std::string& address) {
  CMailAccountEditDlg editor(this);
  editor.m_strLabel = LoadStr(labelId);
  editor.m_strAddress = address;
  // On cancel the caller's address is left untouched.
  if (editor.DoModal() != plat::IDOK) return false;
  address = editor.m_strAddress;
  return true;
}

void MailPropertyPage::OnButtonAdd() {
  auto* list = Item<ui::ReportList>(IDC_MAIL_LIST);
  if (!list) return;
  // At most four recipients; both the counter and the list's row count are checked.
  if (m_byRecipientCount >= 4 || list->GetItemCount() >= 4) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_MAX_EMAIL_ACCOUNTS));
    return;
  }
  std::string address;
  // A cancelled editor, or one confirmed with an empty address, adds nothing.
  if (!RunEditor(8329, address) || address.empty()) return;
  std::string stored = address;
  ConvertMailAddress(stored, 0);
  // A new row has no section entry (slot -1), and its stored form is converted here.
  m_recipients.push_back({address, stored, -1, true});
  list->InsertItem(list->GetItemCount(), ui::text::Decode(address));
  ++m_byRecipientCount;
  m_bRecipientsChanged = 1;
}

void MailPropertyPage::OnButtonDelete() {
  auto* list = Item<ui::ReportList>(IDC_MAIL_LIST);
  // A missing list counts as no selection, so the message shows and nothing is removed.
  const int row = list ? list->GetSelectedRow() : -1;
  if (row < 0) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_SELECT_EMAIL_TO_DELETE));
    return;
  }
  // The count is unsigned and is kept from wrapping below zero.
  if (m_byRecipientCount > 0) --m_byRecipientCount;
  list->DeleteItem(row);
  // The row is erased from m_recipients only if it exists there, keeping the vector in step with
  // the list.
  if (static_cast<std::size_t>(row) < m_recipients.size())
    m_recipients.erase(m_recipients.begin() + row);
  m_bRecipientsChanged = 1;
}

void MailPropertyPage::OnButtonEdit() {
  auto* list = Item<ui::ReportList>(IDC_MAIL_LIST);
  const int row = list ? list->GetSelectedRow() : -1;
  if (row < 0) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_SELECT_EMAIL_TO_EDIT));
    return;
  }
  // A selected row beyond m_recipients is ignored.
  if (static_cast<std::size_t>(row) >= m_recipients.size()) return;
  Recipient& r = m_recipients[static_cast<std::size_t>(row)];
  std::string address = r.address;
  // An address confirmed as it was leaves the entry as the recorder sent it.
  if (!RunEditor(8330, address) || address == r.address) return;
  r.address = address;
  // The stored form is rebuilt from the new address, dropping the recorder's bytes.
  r.stored = address;
  r.edited = true;
  ConvertMailAddress(r.stored, 0);
  list->SetItemText(row, 0, ui::text::Decode(address));
  m_bRecipientsChanged = 1;
}

void MailPropertyPage::OnClickVerifyYes() {
  // 2 is the value that means the server needs a user and password, as read in OnInitDialog.
  m_bySmtpVerify = 2;
  netpage::SetCheck(*this, IDC_MAIL_VERIFY_YES, true);
  netpage::SetCheck(*this, IDC_MAIL_VERIFY_NO, false);
  EnableDlgItem(IDC_MAIL_USER, true);
  EnableDlgItem(IDC_MAIL_PASSWORD, true);
}

void MailPropertyPage::OnClickVerifyNo() {
  m_bySmtpVerify = 0;
  netpage::SetCheck(*this, IDC_MAIL_VERIFY_YES, false);
  netpage::SetCheck(*this, IDC_MAIL_VERIFY_NO, true);
  EnableDlgItem(IDC_MAIL_USER, false);
  EnableDlgItem(IDC_MAIL_PASSWORD, false);
}

void MailPropertyPage::OnChangeMailFrom() {
  auto* edit = Item<QLineEdit>(IDC_MAIL_FROM);
  if (!edit) return;
  const int limit = MailFromLimit();
  // Cuts the text to the firmware's limit as it is typed. Example: with a limit of 15, a 16th
  // character is dropped.
  if (edit->text().size() > limit)
    netpage::RewriteEdit(edit, edit->text().left(limit).toStdString());
}

std::optional<std::string> MailPropertyPage::EditState() const {
  // The recipients the editor added or changed live in the page's rows, which APPLY sends.
  std::optional<std::string> state = ui::PropertyPage::EditState();
  if (!state) return state;
  // The change flag, the verify choice and every row go into the state, so recipient and verify
  // changes count as edits even though no edit control holds them.
  ui::AddToState(*state, std::to_string(m_bRecipientsChanged));
  ui::AddToState(*state, std::to_string(m_bySmtpVerify));
  for (const Recipient& r : m_recipients) {
    ui::AddToState(*state, r.address);
    ui::AddToState(*state, r.stored);
    // Slot plus a marker: an edited entry from slot 2 gives "2e", an untouched one "2-", and an
    // added one "-1e".
    ui::AddToState(*state, std::to_string(r.slot) + (r.edited ? "e" : "-"));
  }
  return state;
}
