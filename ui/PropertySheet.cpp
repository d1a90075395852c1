/*
 * Moves values between a page's controls and the caller's variables, records what the controls
 * show so later edits can be detected, and hosts property pages in a sheet. UpdateData runs the
 * page's DoDataExchange with a DataExchange that either loads or saves; a save stops at the first
 * invalid field. A page is made only when SetActivePage first shows it: CreatePage reparents it
 * into the sheet's host, runs OnInitDialog and the init steps, and wires the change handlers. A
 * snapshot of the controls is then taken, and EditsSinceSnapshot compares it with the current
 * state. The sheet keeps pointers to pages it does not own and releases them from its widget tree
 * when it forgets them.
 */
#include "ui/PropertySheet.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <algorithm>

#include <limits>

#include "core/Strings.h"
#include "platform/messages.h"
#include "ui/Controls.h"
#include "ui/Lifetime.h"
#include "ui/TextCodec.h"

namespace ui {

// ---- data exchange ------------------------------------------------------------------------------

void DataExchange::Fail(int id, const std::string& message) {
  // Only the first failure of a pass shows a message and records its id; every exchange method
  // returns early once failed_ is set, so the rest of the pass is skipped.
  if (failed_) return;  // one message per pass
  failed_ = true;
  failedId_ = id;
  plat::MessageBox(page_.Hwnd(), message, "", plat::MB_OK | plat::MB_ICONWARNING);
  // The operator lands on the bad field; in a line edit its whole text is selected so it can be
  // retyped at once.
  if (QWidget* w = page_.GetDlgItem(id)) {
    w->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
  }
}

void DataExchange::Text(int id, std::string& value, int maxChars) {
  auto* edit = page_.Item<QLineEdit>(id);
  if (!edit || failed_) return;
  const QString stored = text::Decode(value);
  if (!save_) {
    // A stored text longer than the limit is shown whole (setText would cut it to the edit's
    // length); it is refused only if the operator keeps it while editing the field.
    if (maxChars > 0) edit->setMaxLength(std::max<int>(maxChars, static_cast<int>(stored.size())));
    edit->setText(stored);
    return;
  }
  const QString now = edit->text();
  if (now == stored) return;  // untouched: the bytes stay as they were read
  // Any result other than Ok keeps the old value and fails with a message built from that result
  // and the limit.
  const text::Fit fit = text::Check(now, maxChars);
  if (fit != text::Fit::Ok) {
    Fail(id, text::FitMessage(fit, maxChars));
    return;
  }
  value = *text::Encode(now);
}

// Unlike Text, the value goes through QString::fromStdString/toStdString with no decoding or
// length check, and it is written back only when the text differs.
void DataExchange::ProgramText(int id, std::string& value) {
  auto* edit = page_.Item<QLineEdit>(id);
  if (!edit || failed_) return;
  if (!save_) {
    edit->setText(QString::fromStdString(value));
    return;
  }
  const QString now = edit->text();
  if (now != QString::fromStdString(value)) value = now.toStdString();
}

void DataExchange::Number(int id, int& value, int min, int max) {
  auto* edit = page_.Item<QLineEdit>(id);
  if (!edit || failed_) return;
  if (!save_) {
    edit->setText(QString::number(value));
    return;
  }
  bool ok = false;
  // Parsing as long long lets numbers beyond int reach the range check. For example, "3000000000"
  // with max INT_MAX gets the "between" message, not the integer one. Empty or non-numeric text
  // fails toLongLong and asks for an integer.
  const long long n = edit->text().trimmed().toLongLong(&ok);
  if (!ok) {
    Fail(id, LoadStr(IDS_ENTER_INTEGER));
    return;
  }
  if (n < min || n > max) {
    // "Please enter an integer between %1 and %2."
    QString text = QString::fromLatin1(LoadStr(IDS_ENTER_INTEGER_BETWEEN));
    // %1 takes min and %2 takes max; for example, min 1 and max 10 read "between 1 and 10".
    text = text.arg(min).arg(max);
    Fail(id, text.toStdString());
    return;
  }
  value = static_cast<int>(n);
}

// The full int range: only text that is not a number, or one outside int, fails.
void DataExchange::Integer(int id, int& value) {
  Number(id, value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// Any nonzero value loads as checked; a save stores exactly 1 or 0.
void DataExchange::Check(int id, int& value) {
  auto* box = page_.Item<QAbstractButton>(id);
  if (!box || failed_) return;
  if (!save_) {
    box->setChecked(value != 0);
  } else {
    value = box->isChecked() ? 1 : 0;
  }
}

// The buttons are ids firstId to firstId+count-1, and value is the position of the checked one;
// missing ids are skipped.
void DataExchange::Radio(int firstId, int count, int& value) {
  if (failed_) return;
  if (!save_) {
    for (int i = 0; i < count; ++i) {
      if (auto* b = page_.Item<QAbstractButton>(firstId + i)) {
        const bool autoExclusive = b->autoExclusive();
        b->setAutoExclusive(false);  // lets "none checked" be shown
        b->setChecked(i == value);
        // The button's own exclusivity is restored after each change.
        b->setAutoExclusive(autoExclusive);
      }
    }
    return;
  }
  // With none checked the value is -1; otherwise it is the first checked button in id order.
  value = -1;
  for (int i = 0; i < count; ++i) {
    auto* b = page_.Item<QAbstractButton>(firstId + i);
    if (b && b->isChecked()) {
      value = i;
      return;
    }
  }
}

void DataExchange::ListIndex(int id, int& value) {
  auto* list = page_.Item<QComboBox>(id);
  if (!list || failed_) return;
  if (!save_) {
    // A value outside the list loads as no selection; saving gives currentIndex, which is -1 when
    // nothing is chosen.
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
  } else {
    value = list->currentIndex();
  }
}

void DataExchange::Address(int id, std::uint32_t& value) {
  auto* edit = page_.Item<IpAddressEdit>(id);
  if (!edit || failed_) return;
  if (!save_) {
    edit->SetAddress(value);
    return;
  }
  std::uint32_t address = 0;
  // Both must succeed: GetAddress must answer 4 and the text must parse; otherwise value is
  // untouched.
  if (edit->GetAddress(address) != 4 || !ParseIpv4(edit->text(), address)) {
    Fail(id, "Enter an address of four numbers from 0 to 255.");
    return;
  }
  value = address;
}

// ---- edit state ---------------------------------------------------------------------------------

namespace {

// The length is counted in UTF-8 bytes, so text containing ':' or ';' cannot shift the fields; for
// example, "a;b" becomes "3:a;b;".
void Put(std::string& out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  out += std::to_string(bytes.size());
  out += ':';
  out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  out += ';';
}

void Put(std::string& out, long long number) {
  out += std::to_string(number);
  out += ';';
}

// Writes the row and column counts, then each cell's display text and check state (-1 when it has
// none). After each row it recurses into the children of column 0. For example, one cell "x"
// without a check state gives "1;1;1:x;-1;".
void PutModel(std::string& out, const QAbstractItemModel& model, const QModelIndex& parent) {
  const int rows = model.rowCount(parent);
  const int columns = model.columnCount(parent);
  Put(out, rows);
  Put(out, columns);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const QModelIndex cell = model.index(r, c, parent);
      Put(out, model.data(cell, Qt::DisplayRole).toString());
      const QVariant check = model.data(cell, Qt::CheckStateRole);
      Put(out, check.isValid() ? check.toInt() : -1);
    }
    const QModelIndex first = model.index(r, 0, parent);
    if (model.hasChildren(first)) PutModel(out, model, first);
  }
}

// One control's values; answers whether its own children are part of it (a list's viewport, a
// combo's or spin box's inner edit are not walked).
bool PutControl(std::string& out, const QWidget& w) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(&w)) {
    out += "E";
    Put(out, edit->text());
    return true;
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
    out += "B";
    // Encodes both flags: 0 not checkable, 2 checkable unchecked, 3 checkable checked.
    Put(out, (button->isCheckable() ? 2 : 0) + (button->isChecked() ? 1 : 0));
    return true;
  }
  // Index, text and count together, so changing the chosen entry, typed text or the list's size
  // all change the state.
  if (const auto* combo = qobject_cast<const QComboBox*>(&w)) {
    out += "C";
    Put(out, combo->currentIndex());
    Put(out, combo->currentText());
    Put(out, combo->count());
    return false;
  }
  // A spin box's text is made only when it is first shown: its value stands for it.
  if (const auto* spin = qobject_cast<const QSpinBox*>(&w)) {
    out += "S";
    Put(out, spin->value());
    return false;
  }
  if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(&w)) {
    out += "D";
    // 17 significant digits so values differing only in their last bits still give different
    // states.
    Put(out, QString::number(spin->value(), 'g', 17));
    return false;
  }
  if (const auto* moment = qobject_cast<const QDateTimeEdit*>(&w)) {
    out += "M";
    Put(out, moment->dateTime().toString(Qt::ISODateWithMs));
    return false;
  }
  // QSpinBox, QDoubleSpinBox and QDateTimeEdit derive from QAbstractSpinBox, so they must be
  // tested before this generic case.
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&w)) {
    out += "A";
    Put(out, spin->text());
    return false;
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&w)) {
    out += "P";
    Put(out, plain->toPlainText());
    return false;
  }
  if (const auto* rich = qobject_cast<const QTextEdit*>(&w)) {
    out += "T";
    Put(out, rich->toPlainText());
    return false;
  }
  if (const auto* slider = qobject_cast<const QAbstractSlider*>(&w)) {
    out += "R";
    Put(out, slider->value());
    return false;
  }
  if (const auto* view = qobject_cast<const QAbstractItemView*>(&w)) {
    out += "V";
    if (const QAbstractItemModel* model = view->model()) PutModel(out, *model, view->rootIndex());
    return false;
  }
  // Any other widget adds nothing itself, and its children are walked.
  return true;
}

// Children are taken in children() order; separate windows, such as a dialog parented to the page,
// are left out.
void PutTree(std::string& out, const QWidget& parent) {
  for (const QObject* child : parent.children()) {
    const auto* w = qobject_cast<const QWidget*>(child);
    if (!w || w->isWindow()) continue;
    if (PutControl(out, *w)) PutTree(out, *w);
  }
}

}  // namespace

// Uses the same length prefix as Put, so raw bytes appended to a state stay unambiguous.
void AddToState(std::string& state, std::string_view bytes) {
  state += std::to_string(bytes.size());
  state += ':';
  state += bytes;
  state += ';';
}

std::string ControlsState(const QWidget& root) {
  std::string out;
  PutTree(out, root);
  return out;
}

// ---- page
// -----------------------------------------------------------------------------------------

std::optional<std::string> PropertyPage::EditState() const { return ControlsState(*this); }

// Before the page is made nothing is recorded and any earlier snapshot stays.
void PropertyPage::TakeEditSnapshot() {
  if (created_) editSnapshot_ = EditState();
}

// A page never made reports None, a made page without a snapshot reports Unknown, and otherwise
// the two states are compared whole.
PropertyPage::Edits PropertyPage::EditsSinceSnapshot() const {
  if (!created_) return Edits::None;
  if (!editSnapshot_) return Edits::Unknown;
  const std::optional<std::string> now = EditState();
  if (!now) return Edits::Unknown;
  return *now == *editSnapshot_ ? Edits::None : Edits::Some;
}

// The page starts as a hidden plain child widget; its controls come later from CreatePage.
PropertyPage::PropertyPage(QString caption, QWidget* parent)
    : Window(parent), caption_(std::move(caption)) {
  setWindowFlags(Qt::Widget);
  hide();
}

PropertyPage::~PropertyPage() = default;

// Repeated calls return true without running OnInitDialog again. The page is moved into the host
// first, so the controls OnInitDialog makes live inside it.
bool PropertyPage::CreatePage(QWidget* host) {
  if (created_) return true;
  setParent(host, Qt::Widget);
  created_ = true;
  {
    FillScope fill(*this);
    OnInitDialog();
    for (const auto& step : initSteps_) step();
  }
  // Change handlers registered before the controls existed.
  for (const auto& entry : changes_) Connect(entry.first);
  // Always true.
  return true;
}

// Loading runs inside a FillScope, so change notifications caused by filling the controls reach no
// handler (RunChange checks IsFilling). Returns false when any field failed.
bool PropertyPage::UpdateData(bool saveAndValidate) {
  DataExchange dx(*this, saveAndValidate);
  if (!saveAndValidate) {
    FillScope fill(*this);
    DoDataExchange(dx);
  } else {
    DoDataExchange(dx);
  }
  return !dx.Failed();
}

// Runs the first nonempty handler for id. The HandlerScope puts the page on the Lifetime stack, so
// a deletion of the page requested inside the handler waits until it returns.
void PropertyPage::RunChange(int id) {
  if (IsFilling()) return;
  for (auto& [cid, handler] : changes_) {
    if (cid == id && handler) {
      // What the handler writes back into its control is no edit: the controls report the
      // operator's edits only.
      HandlerScope scope(this);
      handler();
      return;
    }
  }
}

// Registering the same id again replaces its handler. If the control does not exist yet, Connect
// does nothing and CreatePage wires it later.
void PropertyPage::OnChange(int id, std::function<void()> handler) {
  auto it =
      std::find_if(changes_.begin(), changes_.end(), [id](const auto& p) { return p.first == id; });
  if (it != changes_.end()) {
    it->second = std::move(handler);
  } else {
    changes_.emplace_back(id, std::move(handler));
  }
  Connect(id);
}

void PropertyPage::Connect(int id) {
  QWidget* w = GetDlgItem(id);
  // connected_ keeps each control wired once, so re-registering a handler never doubles its calls.
  if (!w || std::find(connected_.begin(), connected_.end(), id) != connected_.end()) return;
  connected_.push_back(id);
  // IpAddressEdit and DropList are tried before QLineEdit and QComboBox, so they get their own
  // callbacks. textEdited and activated report only the operator's edits and choices.
  if (auto* ip = qobject_cast<IpAddressEdit*>(w)) {
    ip->onChanged = [this, id] { RunChange(id); };
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    connect(edit, &QLineEdit::textEdited, this, [this, id] { RunChange(id); });
  } else if (auto* list = qobject_cast<DropList*>(w)) {
    list->onSelChange = [this, id](int) { RunChange(id); };
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    connect(combo, &QComboBox::activated, this, [this, id] { RunChange(id); });
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { RunChange(id); });
  }
}

// ---- sheet
// ----------------------------------------------------------------------------------------

PropertySheet::PropertySheet(QString caption, QWidget* parent) : Window(parent) {
  setWindowTitle(caption);
  // Pages are placed at (0,0) inside this host, which itself covers pageArea_.
  host_ = new QWidget(this);
  host_->setObjectName(QStringLiteral("PageArea"));
  host_->setGeometry(pageArea_);
}

PropertySheet::~PropertySheet() { ForgetPages(); }

void PropertySheet::ForgetPages() {
  // The pages belong to their owner: out of our widget tree, so Qt does not delete them.
  for (PropertyPage* page : pages_) {
    if (page->parentWidget() == host_) page->setParent(nullptr);
    // Clears the back pointer so a surviving page does not refer to this sheet.
    page->sheet_ = nullptr;
  }
  pages_.clear();
  active_ = -1;
}

void PropertySheet::AddPage(PropertyPage* page) {
  if (!page) return;
  page->sheet_ = this;
  pages_.push_back(page);
  OnPagesChanged();
}

void PropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  PropertyPage* page = pages_[static_cast<size_t>(index)];
  // Keeps active_ on the same page. For example, with active 2, removing page 0 leaves active 1.
  // Removing the active page hides it and leaves none active.
  if (index == active_) {
    page->hide();
    active_ = -1;
  } else if (index < active_) {
    --active_;
  }
  if (page->parentWidget() == host_) page->setParent(nullptr);
  page->sheet_ = nullptr;
  pages_.erase(pages_.begin() + index);
  OnPagesChanged();
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (pages_[static_cast<size_t>(i)] == page) return i;
  }
  return -1;
}

// True only for an active page that has been made and is shown.
bool PropertySheet::IsPageVisible() const {
  PropertyPage* page = GetActivePage();
  return page && page->HasWindow() && !page->isHidden();
}

// Having nothing shown to leave counts as success; when OnKillActive refuses, the page stays shown
// and the answer is false.
bool PropertySheet::LeaveActivePage() {
  PropertyPage* page = GetActivePage();
  if (!page || !page->HasWindow() || page->isHidden()) return true;
  if (!page->OnKillActive()) return false;
  page->hide();
  return true;
}

// Answers false for a bad index or when the current page refuses to leave. Asking again for the
// page already shown returns true without calling OnSetActive.
bool PropertySheet::SetActivePage(int index) {
  PropertyPage* next = GetPage(index);
  if (!next) return false;
  PropertyPage* current = GetActivePage();
  if (current == next && IsPageVisible()) return true;
  if (current && current != next && current->HasWindow() && !current->isHidden()) {
    if (!current->OnKillActive()) return false;
    current->hide();
  }
  // Only the activation that makes the page takes a snapshot, so revisiting a page keeps its first
  // one.
  const bool made = !next->HasWindow();
  if (made) {
    next->CreatePage(host_);
    next->setGeometry(QRect(QPoint(0, 0), pageArea_.size()));
  }
  active_ = index;
  next->OnSetActive();
  next->show();
  // Made and filled: what it shows now is what the operator found.
  if (made) next->TakeEditSnapshot();
  OnActivePageChanged();
  return true;
}

// Pages already made are resized here; pages not yet made get this size when SetActivePage creates
// them.
void PropertySheet::SetPageArea(const QRect& rect) {
  pageArea_ = rect;
  host_->setGeometry(rect);
  for (PropertyPage* page : pages_) {
    if (page->HasWindow()) page->setGeometry(QRect(QPoint(0, 0), rect.size()));
  }
}

bool PropertySheet::OnInitDialog() {
  // Shows the first page only if no page is active yet.
  if (GetPageCount() > 0 && active_ < 0) SetActivePage(0);
  return true;
}

bool PropertySheet::Create() {
  const bool ok = OnInitDialog();
  show();
  return ok;
}

}  // namespace ui
