/*
 * Edits the IP address book file in a window of four side-by-side lists (user, address, comment,
 * port) moved by one separate scroll bar, with edit boxes that replace the buttons during an add
 * or edit. OnInitDialog loads the file into m_entries, which keeps the raw bytes, and into decoded
 * text arrays that stay index-parallel with the list rows. The file is rewritten at most once per
 * opening and only when the rows differ from what was loaded: TakeEdits claims that save for done,
 * the destructor, the armed end-of-program step, or a deferred end step during a shut-down signal.
 * SELECT ends the window with kAddressBookSelected, leaving the chosen row in the m_str members.
 */
#include "connect/AddressBookDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "connect/ConnectModel.h"
#include "core/SettingINI.h"
#include "core/Strings.h"
#include "core/TraceLog.h"
#include "platform/files.h"
#include "ui/SignalShutdown.h"
#include "ui/TextCodec.h"

namespace {
constexpr int kScrollThreshold = 10;  // the scroll bar works only with more entries than this
// The index order here, user, address, comment, port, is the same in kListTitles, m_lists and
// every i passed to OnSelchange or List(i).
const int kListIds[4] = {book_id::kUserList, book_id::kIpAddressList, book_id::kCommentList,
                         book_id::kMajorPortList};
const char* const kListTitles[4] = {"User", "IP Address", "Comment", "Port"};

// Every row of every list is as high as one line of text in the list's font, whatever it holds
// (an empty text included), so rows stand side by side in the four lists.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the default width but takes the height from a sample item holding "Ag", so an empty row
  // is exactly as tall as a filled one.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize own = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem line = option;
    line.features |= QStyleOptionViewItem::HasDisplay;
    line.text = QStringLiteral("Ag");
    const QWidget* view = option.widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    return QSize(own.width(),
                 style->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), view).height());
  }
};
}  // namespace

// The connect model's program path is preferred; without a model the platform's program folder is
// used, and the joined path goes through MapPath.
std::string CAddressBookDialog::RecordFilePath() {
  const connectmodel::IModel* model = connectmodel::Current();
  const std::string folder = model ? model->ProgramPath() : plat::ProgramFolder();
  return plat::MapPath(WithTrailingSeparator(folder) + kIPRecordFileName);
}

CAddressBookDialog::CAddressBookDialog(QWidget* parent) : ui::Window(parent) {
  setWindowTitle("IP Address Book");
  auto* top = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout();
  auto* rows = new RowDelegate(this);
  for (int i = 0; i < 4; ++i) {
    auto* column = new QVBoxLayout();
    column->addWidget(new QLabel(kListTitles[i], this));
    m_lists[i] = new QListWidget(this);
    // The dialog's one scroll bar moves the rows; a list of its own would change how many rows
    // it shows.
    m_lists[i]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lists[i]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-item scrolling makes each list's scroll value a row index, the same unit as m_scroll's,
    // which AlignLists relies on.
    m_lists[i]->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_lists[i]->setItemDelegate(rows);
    // A wheel or a keyboard move in one list moves the other three with it.
    connect(m_lists[i]->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { AlignLists(value); });
    column->addWidget(m_lists[i]);
    // The comment column gets stretch 2, the others 1.
    lists->addLayout(column, i == 2 ? 2 : 1);
    AddControl(kListIds[i], m_lists[i]);
    connect(m_lists[i], &QListWidget::currentRowChanged, this,
            [this, i](int row) { OnSelchange(i, row); });
  }
  m_scroll = new QScrollBar(Qt::Vertical, this);
  lists->addWidget(m_scroll);
  AddControl(book_id::kScrollBar, m_scroll);
  // actionTriggered comes before the slider applies its own step, so OnVScroll can set the
  // position first.
  connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) { OnVScroll(action); });
  top->addLayout(lists);

  auto* entry = new QGridLayout();
  struct Field {
    int id;
    const char* label;
    int maxLength;
  };
  const Field fields[4] = {{book_id::kUserEdit, "User", kUserLimit},
                           {book_id::kIpAddressEdit, "IP Address", kTextLimit},
                           {book_id::kCommentEdit, "Comment", kTextLimit},
                           {book_id::kMajorPortEdit, "Port", 0}};
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(this);
    // A limit of 0 (the port) leaves the edit unlimited.
    if (fields[i].maxLength) edit->setMaxLength(fields[i].maxLength);
    entry->addWidget(edit, 0, i);
    AddControl(fields[i].id, edit);
  }
  top->addLayout(entry);

  auto* buttons = new QHBoxLayout();
  struct Button {
    int id;
    const char* caption;
  };
  const Button defs[6] = {{book_id::kAdd, "ADD"},       {book_id::kDelete, "DELETE"},
                          {book_id::kSelect, "SELECT"}, {book_id::kEdit, "EDIT"},
                          {book_id::kCancel, "CANCEL"}, {book_id::kEntryOK, "OK"}};
  for (const auto& b : defs) {
    auto* button = new QPushButton(b.caption, this);
    // No button becomes the default on focus, so Enter in an edit presses nothing.
    button->setAutoDefault(false);
    buttons->addWidget(button);
    AddControl(b.id, button);
  }
  top->addLayout(buttons);

  OnCommand(book_id::kAdd, [this] { OnAdd(); });
  OnCommand(book_id::kDelete, [this] { OnDelete(); });
  OnCommand(book_id::kSelect, [this] { OnSelect(); });
  OnCommand(book_id::kEdit, [this] { OnEditButton(); });
  // CANCEL ends with the same code 1 as OnOK; done still saves any changed rows.
  OnCommand(book_id::kCancel, [this] { OnOK(); });
  OnCommand(book_id::kEntryOK, [this] { OnEntryOK(); });
}

// A window destroyed without ending (never shown modally) still rewrites the file; there is no
// window left then to tell the operator from, so a failure is only traced.
CAddressBookDialog::~CAddressBookDialog() { SaveFile(false); }

void CAddressBookDialog::done(int code) {
  // Closed by a shut-down signal, the book is saved by the end, within its bound and after
  // Setting.ini, and a failure is traced: that end waits for nobody.
  if (ui::SignalShutdown::Underway()) {
    LeaveTheSaveToTheEnd();
  } else {
    // A save here claims the edits, so the destructor's later SaveFile finds nothing to write.
    SaveFile(true);
  }
  ui::Window::done(code);
}

bool CAddressBookDialog::TakeEdits(std::vector<IPRecordEntry>& entries) {
  // Every opening that read the file and changed a row rewrites it once, however the window
  // ended; one that changed nothing, or could not read it, leaves it exactly as it was.
  if (!m_bFileOpen) return false;
  // Clearing the flag and disarming the end step first makes every later caller return false, so
  // only one save ever runs.
  m_bFileOpen = false;
  m_exitSave.Disarm();
  entries = m_entries;
  for (int i = 0; i < m_iUserNumber; ++i)
    entries[static_cast<std::size_t>(i)].port = m_arrMajorPort[i].toInt();
  return entries != m_loaded;
}

void CAddressBookDialog::LeaveTheSaveToTheEnd() {
  std::vector<IPRecordEntry> entries;
  if (!TakeEdits(entries)) return;
  // The step captures copies of the path, rows and rest, so it needs nothing from the window when
  // it runs.
  AddEndStep(EndStep::SaveSettings, "the address book", kSaveAtTheEndBoundMs,
             [path = m_path, entries = std::move(entries), rest = m_rest] {
               TraceLog_Append(SaveIPRecordFile(path, entries, rest)
                                   ? "The program ends: the address book saved"
                                   : "address book: " + path +
                                         " could not be rewritten: " + plat::LastWriteFailure());
             });
}

// Answers true both when there was nothing to write and when the write succeeded; false only after
// tracing the failure.
bool CAddressBookDialog::SaveFile(bool tell) {
  std::vector<IPRecordEntry> entries;
  if (!TakeEdits(entries)) return true;
  if (SaveIPRecordFile(m_path, entries, m_rest)) return true;
  const std::string why = plat::LastWriteFailure();
  TraceLog_Append("address book: " + m_path + " could not be rewritten: " + why);
  if (tell)
    plat::MessageBox(Hwnd(), AddressBookNotSavedText(m_path, why), "",
                     plat::MB_OK | plat::MB_ICONWARNING);
  return false;
}

bool CAddressBookDialog::OnInitDialog() {
  ShowEntryMode(false);
  m_scroll->setEnabled(false);
  m_path = RecordFilePath();
  std::vector<IPRecordEntry> entries;
  std::string why;
  const IPRecordLoad load = LoadIPRecordFile(m_path, entries, &m_rest, &why);
  // On any load failure m_bFileOpen stays false, so this opening never writes the file.
  if (load != IPRecordLoad::Ok) {
    plat::MessageBox(Hwnd(),
                     load == IPRecordLoad::Corrupt ? AddressBookDamagedText(m_path)
                                                   : AddressBookNotOpenedText(m_path, why),
                     "", plat::MB_OK | plat::MB_ICONWARNING);
    EndDialog(-1);
    return false;
  }
  // m_loaded is the snapshot TakeEdits compares against; m_rest, filled by the load, is passed
  // unchanged to every save.
  m_bFileOpen = true;
  m_loaded = entries;
  // An end of the program while the book is open (the display's loss) saves it as the
  // window's close would.
  m_exitSave.Arm(EndStep::SaveSettings, "the address book", kSaveAtTheEndBoundMs, [this] {
    if (SaveFile(false)) TraceLog_Append("The program ends with the address book open: saved");
  });
  for (const auto& e : entries) AppendRow(e);
  // Selects and scrolls to the last row.
  AfterCountChanged();
  return true;
}

// Placeholders go into every array and list first so all indexes stay parallel; SetRowTexts then
// fills row m_iUserNumber - 1.
void CAddressBookDialog::AppendRow(const IPRecordEntry& entry) {
  m_entries.push_back(entry);
  m_arrUser << QString();
  m_arrIPAddress << QString();
  m_arrComment << QString();
  m_arrMajorPort << QString();
  for (QListWidget* list : m_lists) list->addItem(QString());
  ++m_iUserNumber;
  SetRowTexts(m_iUserNumber - 1);
}

void CAddressBookDialog::SetRowTexts(int row) {
  const IPRecordEntry& e = m_entries[static_cast<std::size_t>(row)];
  // Texts are decoded from the stored bytes each time a row is set, and the same texts go into the
  // tooltips.
  m_arrUser[row] = ui::text::Decode(e.user);
  m_arrIPAddress[row] = ui::text::Decode(e.ip);
  m_arrComment[row] = ui::text::Decode(e.comment);
  m_arrMajorPort[row] = QString::number(e.port);
  const QString* texts[4] = {&m_arrUser[row], &m_arrIPAddress[row], &m_arrComment[row],
                             &m_arrMajorPort[row]};
  for (int i = 0; i < 4; ++i) {
    QListWidgetItem* item = List(i)->item(row);
    item->setText(*texts[i]);
    item->setToolTip(ui::PlainToolTip(*texts[i]));
  }
}

void CAddressBookDialog::AlignLists(int value) {
  // A bar whose value is already equal emits nothing, so the echo from the other lists stops after
  // one round.
  for (QListWidget* list : m_lists) list->verticalScrollBar()->setValue(value);
}

void CAddressBookDialog::AfterCountChanged() {
  if (m_iUserNumber <= 0) {
    // With no rows the range collapses to 0..0 and the bar is disabled.
    m_scroll->setRange(0, 0);
    m_scroll->setEnabled(false);
    return;
  }
  // With 12 rows the range is 0..11, the bar sits at 11 and is enabled because 12 exceeds 10; with
  // 10 rows it stays disabled.
  m_scroll->setRange(0, m_iUserNumber - 1);
  m_scroll->setValue(m_iUserNumber - 1);
  m_scroll->setEnabled(m_iUserNumber > kScrollThreshold);
  SelectRowEverywhere(m_iUserNumber - 1);
}

void CAddressBookDialog::SelectRowEverywhere(int row) {
  for (QListWidget* list : m_lists) {
    // Blocking signals keeps setCurrentRow from re-entering OnSelchange for every list.
    const QSignalBlocker quiet(list);
    list->setCurrentRow(row);
  }
  m_nCurSel = row;
}

void CAddressBookDialog::OnSelchange(int, int row) {
  m_nCurSel = row;
  // A cleared selection (-1) is only recorded; nothing else moves.
  if (row != -1 && row < m_iUserNumber) {
    SelectRowEverywhere(row);
    m_scroll->setValue(row);
    m_scroll->setEnabled(m_iUserNumber > kScrollThreshold);
  }
}

void CAddressBookDialog::OnVScroll(int action) {
  int pos = m_scroll->value();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      pos -= 1;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      pos += 1;
      break;
    case QAbstractSlider::SliderPageStepSub:
      pos -= 5;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      pos += 5;
      break;
    case QAbstractSlider::SliderMove:
      pos = m_scroll->sliderPosition();
      break;
    default:
      break;
  }
  // Clamps into 0..count-1: with 12 rows, position 9 plus a page of 5 gives 14, cut to 11. With no
  // rows the upper clamp gives -1 and the lower one 0.
  if (pos > m_iUserNumber - 1) pos = m_iUserNumber - 1;
  if (pos < 0) pos = 0;
  // The slider's own step is replaced by ours.
  m_scroll->setSliderPosition(pos);
  if (m_iUserNumber > 0) SelectRowEverywhere(pos);
}

// Entry mode shows the four edits and the entry OK and hides the five buttons; leaving it does the
// reverse.
void CAddressBookDialog::ShowEntryMode(bool entry) {
  for (int id : {book_id::kUserEdit, book_id::kIpAddressEdit, book_id::kCommentEdit,
                 book_id::kMajorPortEdit, book_id::kEntryOK}) {
    ShowDlgItem(id, entry);
  }
  for (int id :
       {book_id::kAdd, book_id::kDelete, book_id::kSelect, book_id::kEdit, book_id::kCancel}) {
    ShowDlgItem(id, !entry);
  }
}

bool CAddressBookDialog::TakeText(int id, const std::string* read, int limit, std::string& out) {
  const QString text = GetDlgItemText(id);
  // An unchanged text keeps the exact bytes that were read, so decoding and re-encoding cannot
  // alter them.
  if (read && text == ui::text::Decode(*read)) {
    out = *read;  // untouched: the bytes as they were read
    return true;
  }
  const ui::text::Fit fit = ui::text::Check(text, limit);
  // A text that does not fit its limit shows the fit message and puts focus back on its edit, and
  // the caller stops.
  if (fit != ui::text::Fit::Ok) {
    plat::MessageBox(Hwnd(), ui::text::FitMessage(fit, limit));
    if (QWidget* edit = GetDlgItem(id)) edit->setFocus();
    return false;
  }
  out = *ui::text::Encode(text);
  return true;
}

bool CAddressBookDialog::ReadEntryTexts(const IPRecordEntry* row) {
  // A new entry has nothing read to keep: its texts always go through the check.
  return TakeText(book_id::kUserEdit, row ? &row->user : nullptr, kUserLimit, m_strUser) &&
         TakeText(book_id::kIpAddressEdit, row ? &row->ip : nullptr, kTextLimit, m_strIPAddress) &&
         TakeText(book_id::kCommentEdit, row ? &row->comment : nullptr, kTextLimit, m_strComment);
}

bool CAddressBookDialog::ReadEntryPort(bool& portIsNumber) {
  // The port is trimmed before parsing; when it is not a number m_iMajorPort keeps its previous
  // value.
  m_strMajorPort = GetDlgItemText(book_id::kMajorPortEdit).trimmed().toStdString();
  const int value = QString::fromStdString(m_strMajorPort).toInt(&portIsNumber);
  if (portIsNumber) m_iMajorPort = value;
  return portIsNumber;
}

void CAddressBookDialog::OnAdd() {
  m_fAddMode = 1;
  ShowEntryMode(true);
  m_fEntryMode = 1;
}

void CAddressBookDialog::OnEditButton() {
  // List 0's current row stands for all four, since SelectRowEverywhere keeps them on the same
  // row.
  const int row = List(0)->currentRow();
  if (row < 0 || row >= m_iUserNumber) {
    MessageBoxById(Hwnd(), IDS_PLEASE_SELECT_SETTING);
    return;
  }
  // m_fAddMode 2 marks an edit of row m_nCurSel, 1 an add; OnEntryOK branches on it.
  m_fAddMode = 2;
  m_nCurSel = row;
  // A stored text longer than its edit's limit is shown whole (setText would cut it); it is
  // refused only if the operator changes it and keeps it too long.
  const auto load = [this](int id, const QString& text, int limit) {
    if (auto* edit = Item<QLineEdit>(id))
      edit->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
    SetDlgItemText(id, text);
  };
  load(book_id::kUserEdit, m_arrUser[row], kUserLimit);
  load(book_id::kIpAddressEdit, m_arrIPAddress[row], kTextLimit);
  load(book_id::kCommentEdit, m_arrComment[row], kTextLimit);
  SetDlgItemText(book_id::kMajorPortEdit, m_arrMajorPort[row]);
  m_iMajorPort = m_arrMajorPort[row].toInt();
  ShowEntryMode(true);
  // The lists are disabled so the selection cannot leave m_nCurSel during the edit; OnEntryOK
  // enables them again.
  for (QListWidget* list : m_lists) list->setEnabled(false);
}

void CAddressBookDialog::OnEntryOK() {
  // The add checks in order: texts fit, port is a number, user and address are non-empty, port is
  // within 1..9999, so 10000 or 0 is refused.
  if (m_fAddMode == 1 && m_fEntryMode == 1) {
    if (!ReadEntryTexts(nullptr)) return;  // the entry stays open with the text to mend
    ShowEntryMode(false);
    m_fEntryMode = 0;
    bool portIsNumber = false;
    ReadEntryPort(portIsNumber);
    if (!portIsNumber) {
      plat::MessageBox(Hwnd(), "Please enter an integer.");
      return;
    }
    if (m_strUser.empty() || m_strIPAddress.empty()) {
      MessageBoxById(Hwnd(), IDS_USER_AND_IP_EMPTY);
      return;
    }
    if (m_iMajorPort < 1 || m_iMajorPort > 9999) {
      MessageBoxById(Hwnd(), IDS_PORT_OUT_OF_RANGE);
      return;
    }
    AppendRow({m_strUser, m_strIPAddress, m_strComment, m_iMajorPort});
    AfterCountChanged();
  } else if (m_fAddMode == 2) {
    const int row = m_nCurSel;
    // The edited row is the one OnEditButton stored, not the current selection.
    const bool valid = row >= 0 && row < m_iUserNumber;
    // Stays in entry mode with the row unchanged when a text cannot be stored or the port is
    // not a number.
    if (!ReadEntryTexts(valid ? &m_entries[static_cast<std::size_t>(row)] : nullptr)) return;
    bool portIsNumber = false;
    ReadEntryPort(portIsNumber);
    if (!portIsNumber) {
      plat::MessageBox(Hwnd(), "Please enter an integer.");
      return;
    }
    if (valid) {
      IPRecordEntry& e = m_entries[static_cast<std::size_t>(row)];
      e.user = m_strUser;
      e.ip = m_strIPAddress;
      e.comment = m_strComment;
      e.port = m_iMajorPort;
      SetRowTexts(row);
    }
    ShowEntryMode(false);
    for (QListWidget* list : m_lists) list->setEnabled(true);
    if (row >= 0 && row < m_iUserNumber) SelectRowEverywhere(row);
    m_fAddMode = 0;
  }
}

void CAddressBookDialog::OnDelete() {
  const int row = List(0)->currentRow();
  if (row < 0 || row >= m_iUserNumber) {
    MessageBoxById(Hwnd(), IDS_PLEASE_SELECT_SETTING);
    return;
  }
  // The row goes out of m_entries, all four text arrays and all four lists together, with list
  // signals blocked; AfterCountChanged then selects the new last row.
  m_entries.erase(m_entries.begin() + row);
  m_arrUser.removeAt(row);
  m_arrIPAddress.removeAt(row);
  m_arrComment.removeAt(row);
  m_arrMajorPort.removeAt(row);
  for (QListWidget* list : m_lists) {
    const QSignalBlocker quiet(list);
    delete list->takeItem(row);
  }
  --m_iUserNumber;
  m_nCurSel = -1;
  AfterCountChanged();
}

void CAddressBookDialog::OnSelect() {
  const int row = List(0)->currentRow();
  if (row < 0 || row >= m_iUserNumber) {
    MessageBoxById(Hwnd(), IDS_PLEASE_SELECT_ITEM);
    return;
  }
  if (m_iUserNumber <= 0) {
    MessageBoxById(Hwnd(), IDS_CANNOT_SELECT_ANY_DATA);
    EndDialog(-1);
    return;
  }
  // The raw stored bytes, not the decoded texts, go into the members the caller reads after
  // kAddressBookSelected.
  const IPRecordEntry& e = m_entries[static_cast<std::size_t>(row)];
  m_strUser = e.user;
  m_strComment = e.comment;
  m_strIPAddress = e.ip;
  m_strMajorPort = m_arrMajorPort[row].toStdString();
  m_iMajorPort = m_arrMajorPort[row].toInt();
  EndDialog(kAddressBookSelected);
}

// Ends with code 1; done saves changed rows on this path as on every other.
void CAddressBookDialog::OnOK() { EndDialog(1); }
