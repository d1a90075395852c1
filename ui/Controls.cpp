/*
 * Small input and list widgets that report changes through std::function hooks: an IPv4 edit built
 * on ParseIpv4 and FormatIpv4, a combo box, two digit-only edits, a report-style list, a tree
 * whose current-item moves can be refused, and a date-time picker. IpAddressEdit and DropList
 * forward only operator actions, because textEdited and activated are not emitted for programmatic
 * changes. DateTimePicker mutes its own programmatic sets with a counter. SelectTree swaps in its
 * own selection model, which asks Allow, and through it onSelChanging, before the current item
 * moves. It then reports the move through onSelChanged.
 */
#include "ui/Controls.h"

#include <QEvent>
#include <QSignalBlocker>

#include <QHeaderView>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QStyle>
#include <algorithm>

namespace ui {

bool ParseIpv4(const QString& text, std::uint32_t& address) {
  // Only the whole string is trimmed. Spaces inside a part fail the digit check below.
  const QStringList parts = text.trimmed().split('.');
  if (parts.size() != 4) return false;
  std::uint32_t value = 0;
  for (const QString& part : parts) {
    if (part.isEmpty() || part.size() > 3) return false;
    for (QChar c : part) {
      if (c < '0' || c > '9') return false;
    }
    const int octet = part.toInt();
    if (octet > 255) return false;
    // Shifts earlier octets up, so the first part ends in the top byte.
    value = (value << 8) | static_cast<std::uint32_t>(octet);
  }
  address = value;
  return true;
}

// Prints the top byte first, the reverse of ParseIpv4, so the two round-trip.
QString FormatIpv4(std::uint32_t a) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(a >> 24)
      .arg((a >> 16) & 0xFF)
      .arg((a >> 8) & 0xFF)
      .arg(a & 0xFF);
}

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent) {
  // Each of up to four parts is optional, so half-typed input such as "192.168." passes while
  // typing. Any value above 255 in a part is refused at the keystroke.
  static const QRegularExpression kDotted(
      QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?\\.){0,3}"
                     "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?$"));
  setValidator(new QRegularExpressionValidator(kDotted, this));
  setMaxLength(15);
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (onChanged) onChanged();
  });
}

// Returns the number of non-empty parts, capped at 4. The address is filled only when the whole
// text parses, otherwise it stays 0. For example, "192.168." gives 2 with address 0.
int IpAddressEdit::GetAddress(std::uint32_t& address) const {
  address = 0;
  const QStringList parts = text().split('.');
  int fields = 0;
  for (const QString& p : parts) {
    if (!p.trimmed().isEmpty()) ++fields;
  }
  if (fields > 4) fields = 4;
  std::uint32_t value = 0;
  if (ParseIpv4(text(), value)) address = value;
  return fields;
}

void IpAddressEdit::SetAddress(std::uint32_t address) { setText(FormatIpv4(address)); }

void IpAddressEdit::SetAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  // Packs a into the top byte, the same order ParseIpv4 produces.
  SetAddress((std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | d);
}

DropList::DropList(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  // `activated` comes from the operator only; filling and SetCurSel stay silent.
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (onSelChange) onSelChange(index);
  });
}

int DropList::AddString(const QString& text) {
  // QComboBox makes the first item current when it is added to an empty list, so the previous
  // index is remembered to undo that.
  const int keep = currentIndex();
  addItem(text);
  // A list keeps "no selection" when items are added to it.
  if (keep < 0) setCurrentIndex(-1);
  // Items are always appended, so the new one is the last.
  return count() - 1;
}

int DropList::SetCurSel(int index) {
  // Any index outside 0..count()-1 clears the selection. The caller gets back the index actually
  // in effect.
  setCurrentIndex(index >= 0 && index < count() ? index : -1);
  return currentIndex();
}

DigitsEdit::DigitsEdit(QWidget* parent) : QLineEdit(parent) {
  // Connected before any handler of the page, so the page sees the reduced text.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    QString digits;
    int caret = cursorPosition();
    for (int i = 0; i < text.size(); ++i) {
      if (text[i].isDigit() && text[i].unicode() < 128) {
        digits += text[i];
      } else if (i < cursorPosition()) {
        --caret;
      }
    }
    if (digits != text) {
      // Blocks signals so that rewriting the text does not notify the page a second time.
      const QSignalBlocker block(this);
      setText(digits);
      setCursorPosition(caret < 0 ? 0 : caret);
    }
  });
}

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  // Starts with no columns; InsertColumn adds them one at a time.
  setColumnCount(0);
  header()->setStretchLastSection(false);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (onDoubleClick) onDoubleClick(indexOfTopLevelItem(item));
  });
}

// An out-of-range column appends at the end. Header labels from `column` onward move one place
// right to open the slot. Returns the column actually used.
int ReportList::InsertColumn(int column, const QString& heading, int width) {
  QTreeWidgetItem* head = headerItem();
  const int n = columnCount();
  if (column < 0 || column > n) column = n;
  setColumnCount(n + 1);
  for (int c = n; c > column; --c) head->setText(c, head->text(c - 1));
  head->setText(column, heading);
  // The given width is a minimum: the column is at least as wide as its heading.
  setColumnWidth(column, std::max(width, header()->sectionSizeHint(column)));
  return column;
}

void ReportList::FitColumn(int column, const QString& text) {
  if (text.isEmpty()) return;
  // Leaves room for the focus frame on both sides plus one pixel each side.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  const int need = fontMetrics().horizontalAdvance(text) + margin;
  // Only widens a column, never narrows it, so a column keeps the width of its longest text so
  // far.
  if (columnWidth(column) < need) setColumnWidth(column, need);
}

int ReportList::InsertItem(int row, const QString& text) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, text);
  // The label of a new row goes into column 0. The column is widened only if one exists.
  if (columnCount() > 0) FitColumn(0, text);
  const int n = topLevelItemCount();
  // Out-of-range rows are appended; the row actually used is returned.
  if (row < 0 || row > n) row = n;
  insertTopLevelItem(row, item);
  return row;
}

bool ReportList::SetItemText(int row, int column, const QString& text) {
  QTreeWidgetItem* item = topLevelItem(row);
  // Out-of-range rows and columns are refused, not clamped.
  if (!item || column < 0 || column >= columnCount()) return false;
  item->setText(column, text);
  FitColumn(column, text);
  return true;
}

QString ReportList::GetItemText(int row, int column) const {
  QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(column) : QString();
}

bool ReportList::DeleteItem(int row) {
  if (row < 0 || row >= topLevelItemCount()) return false;
  delete takeTopLevelItem(row);
  return true;
}

int ReportList::GetSelectedRow() const {
  const QList<QTreeWidgetItem*> items = selectedItems();
  // Single-selection mode means the first selected item is the only one; -1 when nothing is
  // selected.
  return items.isEmpty() ? -1 : indexOfTopLevelItem(items.first());
}

void ReportList::SelectRow(int row) {
  QTreeWidgetItem* item = topLevelItem(row);
  // An invalid row clears the selection instead of keeping the old one.
  if (!item) {
    clearSelection();
    return;
  }
  setCurrentItem(item);
  item->setSelected(true);
}

// The selection model asks the tree before the current item moves; a refused move leaves
// current item and selection as they were (the view's follow-up select of the clicked item
// is dropped, since only the current item may be selected).
class SelectTree::VetoModel : public QItemSelectionModel {
 public:
  VetoModel(QAbstractItemModel* model, SelectTree* tree)
      : QItemSelectionModel(model, tree), tree_(tree) {}

  void setCurrentIndex(const QModelIndex& index,
                       QItemSelectionModel::SelectionFlags command) override {
    const QModelIndex from = currentIndex();
    const QModelIndex to = index.sibling(index.row(), 0);
    // Only the row counts: both indexes are compared at column 0, so moving between columns of one
    // row never asks the tree.
    if (to != from.sibling(from.row(), 0) && !tree_->Allow(from, to)) return;
    // Lets the select calls made inside the base setCurrentIndex through unfiltered.
    inMove_ = true;
    QItemSelectionModel::setCurrentIndex(index, command);
    inMove_ = false;
  }
  void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    select(QItemSelection(index, index), command);
  }
  void select(const QItemSelection& selection,
              QItemSelectionModel::SelectionFlags command) override {
    if (inMove_) {
      QItemSelectionModel::select(selection, command);
      return;
    }
    const QModelIndex current = currentIndex();
    // Outside a move, any selection touching a row other than the current one is dropped whole. An
    // empty selection passes, so clearing still works.
    for (const QModelIndex& i : selection.indexes()) {
      if (i.row() != current.row() || i.parent() != current.parent()) return;
    }
    QItemSelectionModel::select(selection, command);
  }

 private:
  SelectTree* tree_;
  bool inMove_ = false;
};

SelectTree::SelectTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The default model is deleted only after the view has taken the replacement.
  QItemSelectionModel* old = selectionModel();
  auto* veto = new VetoModel(model(), this);
  setSelectionModel(veto);
  delete old;
  // The tree widget tied its item signals to the model it made itself; tie them to ours.
  connect(veto, SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
          SLOT(_q_emitCurrentItemChanged(QModelIndex, QModelIndex)));
  connect(veto, SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this,
          SLOT(_q_selectionChanged(QItemSelection, QItemSelection)));
  connect(veto, &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            // `now` may be invalid, so the hook can receive a null item.
            if (onSelChanged) onSelChanged(itemFromIndex(now));
          });
}

bool SelectTree::Allow(const QModelIndex& from, const QModelIndex& to) {
  // Without a handler every move is allowed.
  if (!onSelChanging) return true;
  return onSelChanging(itemFromIndex(from), itemFromIndex(to));
}

bool SelectTree::SelectItem(QTreeWidgetItem* item) {
  if (!item) return false;
  if (currentItem() == item) return true;
  setCurrentItem(item);
  // The veto may have refused the move, so success is read back rather than assumed.
  return currentItem() == item;
}

}  // namespace ui

namespace ui {

namespace {

class FieldOnClick : public QObject {
 public:
  // Parented to the date edit, so the filter is destroyed with it.
  explicit FieldOnClick(QDateTimeEdit* edit) : QObject(edit), edit_(edit) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // After the click has placed the caret; a drag that selected text keeps its selection.
    if (event->type() == QEvent::MouseButtonRelease) {
      QLineEdit* line = edit_->findChild<QLineEdit*>();
      if (line && !line->hasSelectedText() && edit_->currentSection() != QDateTimeEdit::NoSection) {
        // Selects the whole date or time field under the caret, so typing replaces it.
        edit_->setSelectedSection(edit_->currentSection());
      }
    }
    // Never consumes the event; the edit still handles the release itself.
    return false;
  }

 private:
  QDateTimeEdit* edit_;
};

}  // namespace

void SelectFieldOnClick(QDateTimeEdit* edit) {
  // Does nothing when the edit is null or has no inner line edit.
  if (QLineEdit* line = edit ? edit->findChild<QLineEdit*>() : nullptr)
    line->installEventFilter(new FieldOnClick(edit));
}

DateTimePicker::DateTimePicker(QWidget* parent) : QDateTimeEdit(parent) {
  SelectFieldOnClick(this);
  // The C locale keeps month and day names independent of the system language.
  setLocale(QLocale::c());
  setMinimumDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
  // The counter mutes onChanged for this initial set. The handler only fires while it is zero.
  ++setting_;
  setDateTime(QDateTime::currentDateTime());
  --setting_;
  connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
    if (setting_ == 0 && onChanged) onChanged();
  });
}

void DateTimePicker::SetFormat(const QString& format) {
  // Changing the format can alter the shown value, so the previous value is put back.
  const QDateTime keep = dateTime();
  ++setting_;
  setDisplayFormat(format);
  setDateTime(keep);
  --setting_;
}

void DateTimePicker::SetTime(const QDateTime& moment) {
  ++setting_;
  // An invalid moment falls back to the current time.
  setDateTime(moment.isValid() ? moment : QDateTime::currentDateTime());
  --setting_;
}

DigitEdit::DigitEdit(QWidget* parent) : QLineEdit(parent) {
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]*$"));
  // The empty string matches, so the field may be cleared.
  setValidator(new QRegularExpressionValidator(kDigits, this));
}

}  // namespace ui
