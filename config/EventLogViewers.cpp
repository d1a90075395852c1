/*
 * Shows a downloaded event log as a centred report list beside a column of filter check boxes, for
 * the DVR or the server family. The constructor builds the list and one box per filter from
 * EventLogFilters, and OnInitDialog adds the columns and makes the first fill. A click on a box
 * runs OnFilterCheck, which flips that filter's bit in the mask and calls FillList again. FillList
 * walks the records in the page's buffer and lists only those whose id passes the mask, then
 * PushChecks makes each box show its state from m_checks. The two dialog classes add their buttons
 * to the side column and then call HoldSideColumn.
 */
#include "config/EventLogViewers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>

#include "core/Strings.h"

namespace {

// Every cell centred, without an alignment stored per cell (a refill of 2048 rows stays cheap).
class CentredDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Centring is applied here, as each cell is drawn, so the items themselves carry no alignment
  // and a refill only has to make the texts.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = Qt::AlignCenter;
  }
};
}  // namespace

// Both tables are built once, on the first call, and the references stay valid for the program's
// run. Hidden entries still get a box, a command and an entry in m_checks.
const std::vector<EventLogFilter>& EventLogFilters(EventLogFamily family) {
  static const std::vector<EventLogFilter> dvr = {
      {1442, "POWER ON", 0x1, true},        {1443, "VIDEO LOSS", 0x2, true},
      {1444, "REMOTE LOGIN", 0x100, true},  {1445, "HDD FULL", 0x4, true},
      {1446, "KEY LOCK", 0x20, true},       {1447, "KEY UNLOCK", 0x40, true},
      {1448, "RESET DEFAULT", 0x80, true},  {1449, "EMAIL FAILED", 0x8, true},
      {1450, "FTP FAILED", 0x10, true},     {1451, "HDD ERROR", 0x200, true},
      {1452, "HDD DMA ERROR", 0x400, true}, {1453, "DDNS", 0x4000, true},
      {1454, "PPPOE", 0x8000, true},        {1455, "DHCP", 0x10000, true},
  };
  static const std::vector<EventLogFilter> server = {
      {1442, "POWER ON", 0x1, true},
      {1448, "RESET DEFAULT", 0x2, true},
      {1462, "ALARM", 0x4, true},
      {1444, "REMOTE LOGIN", 0x10, true},
      {1445, "REMOTE LOGOUT", 0x20, true},
      {1451, "PPPOE SUCCESS", 0x1000, true},
      {1452, "PPPOE FAILED", 0x100000, true},
      {1449, "MAIL FAILED", 0x10000, true},
      {1450, "FTP FAILED", 0x20000, true},
      {1446, "MAIL SUCCESS", 0x100, false},
      {1447, "FTP_SUCCESS", 0x200, false},
  };
  // Any family other than Dvr gets the server table.
  return family == EventLogFamily::Dvr ? dvr : server;
}

CEventLogViewer::CEventLogViewer(EventLogFamily family, QWidget* parent)
    : ui::Window(parent),
      m_dwEventMask(EventLogInitialMask(family)),
      m_family(family),
      m_recorder(*this, "Server Log", [this] {
        // The page's viewer deletes itself on its close: it goes once nothing of it runs.
        if (testAttribute(Qt::WA_DeleteOnClose)) {
          // A viewer that deletes itself on close is freed only once nothing of it is running, so
          // a close that comes from inside one of its own handlers leaves that handler a live
          // object.
          DeleteWhenIdle();
        } else {
          EndDialog(plat::IDCANCEL);
        }
      }) {
  setWindowTitle(QStringLiteral("Server Log"));
  // The list is item 0 of this horizontal layout and the side column is item 1; the dialog classes
  // rely on that index to find the column when they add their buttons.
  auto* layout = new QHBoxLayout(this);
  m_lstLog = new ui::ReportList(this);
  m_lstLog->setItemDelegate(new CentredDelegate(m_lstLog));
  AddControl(IDC_LOG_LIST, m_lstLog);
  layout->addWidget(m_lstLog, 1);
  auto* side = new QVBoxLayout;
  layout->addLayout(side);
  for (const EventLogFilter& f : EventLogFilters(family)) {
    auto* box = new QCheckBox(QString::fromLatin1(f.text), this);
    box->setVisible(f.visible);
    if (f.visible) side->addWidget(box);
    AddControl(f.id, box);
    // Every box starts checked, whether it is shown or not.
    m_checks[f.id] = true;
    const int id = f.id;
    // The id is copied into the lambda so that each box toggles its own filter.
    OnCommand(id, [this, id] { OnFilterCheck(id); });
  }
  side->addStretch(1);
  // The starting size depends on the family; HoldSideColumn can still enlarge it afterwards.
  resize(family == EventLogFamily::Dvr ? 624 : 692, family == EventLogFamily::Dvr ? 364 : 392);
}

void CEventLogViewer::HoldSideColumn() {
  // The check boxes and buttons of the side column may need more height than the list in the
  // font in use: the window asks for what its layout gives it.
  resize(size().expandedTo(minimumSizeHint()));
}

bool CEventLogViewer::OnInitDialog() {
  m_lstLog->InsertColumn(0, QStringLiteral("NO."), 40);
  m_lstLog->InsertColumn(1, QString::fromLatin1(LoadStr(IDS_COL_EVENT)), 210);
  m_lstLog->InsertColumn(2, QString::fromLatin1(LoadStr(IDS_COL_TIME)), 150);
  // Only the DVR family has a channel column, so its rows have four cells and server rows have
  // three.
  if (m_family == EventLogFamily::Dvr)
    m_lstLog->InsertColumn(3, QString::fromLatin1(LoadStr(IDS_COL_CH)), 40);
  for (int c = 0; c < m_lstLog->columnCount(); ++c)
    m_lstLog->headerItem()->setTextAlignment(c, Qt::AlignCenter);
  FillList();
  return true;
}

void CEventLogViewer::FillList() {
  // The same texts as ListEventLog, made straight into the list's strings: fixed event names
  // and channels come from small caches, numbers and times are written digit by digit.
  const bool dvr = m_family == EventLogFamily::Dvr;
  // Names by the bytes they are made from (session/EventLog.h: EventNameKey).
  // A key of the code alone fits a string's own buffer: the common records allocate nothing.
  std::unordered_map<std::string, QString> names;
  // Each channel's text is made the first time that channel appears and is then reused for the
  // rest of the fill.
  QString channels[256];
  auto two = [](QChar* out, unsigned v) {
    out[0] = QChar(u'0' + (v / 10) % 10);
    out[1] = QChar(u'0' + v % 10);
  };
  QList<QTreeWidgetItem*> items;
  // With no buffer, nothing is listed; otherwise at most kEventLogMaxRecords records are read,
  // however many are reported.
  const std::uint32_t count =
      m_pLogRecords ? std::min<std::uint32_t>(m_nRecordCount, kEventLogMaxRecords) : 0;
  int row = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = m_pLogRecords + i * kEventLogRecordSize;
    const EventLogFields f = ReadEventLogFields(r);
    const std::uint32_t id = f.id;
    if (!IsEventListed(id, m_dwEventMask)) continue;
    // Row numbers count only the records that pass the mask, so they run 1, 2, 3 … with no gaps in
    // the filtered list.
    ++row;
    QStringList cells;
    cells.reserve(dvr ? 4 : 3);
    // "%2d" of the running number.
    if (m_numbers.size() < static_cast<std::size_t>(row)) {
      // Numbers below 10 get a leading space, as "%2d" would give: row 7 becomes " 7", while row
      // 12 is written as "12".
      if (row < 10) {
        QString number(2, QChar(u' '));
        number[1] = QChar(u'0' + row);
        m_numbers.push_back(number);
      } else {
        m_numbers.push_back(QString::number(row));
      }
    }
    cells << m_numbers[static_cast<std::size_t>(row) - 1];
    std::string key = EventNameKey(m_family, r);
    auto it = names.find(key);
    // Records with the same name key share a single formatted name; the key is moved into the map
    // only when it is not there yet.
    if (it == names.end()) {
      it = names.emplace(std::move(key), QString::fromLatin1(FormatEventName(m_family, r).c_str()))
               .first;
    }
    cells << it->second;
    // A server record whose id has its lowest bit set shows an empty time cell.
    if (!dvr && (id & 0x1) != 0) {
      cells << QString();
    } else if (std::all_of(std::begin(f.time), std::end(f.time),
                           [](std::uint8_t v) { return v < 100; })) {
      // "%.2d-%.2d-%.2d %.2d:%.2d:%.2d": each value's two digits three characters apart.
      QString time = QStringLiteral("  -  -     :  :  ");
      QChar* out = time.data();
      for (std::size_t k = 0; k < std::size(f.time); ++k) two(out + 3 * k, f.time[k]);
      cells << time;
    } else {
      cells << QString::fromLatin1(FormatEventTime(m_family, r).c_str());
    }
    if (dvr) {
      QString& ch = channels[f.channel];
      if (ch.isNull()) ch = QString::fromLatin1(FormatEventChannel(r).c_str());
      cells << ch;
    }
    items.append(new QTreeWidgetItem(cells));
  }
  // All the rows are made before the list is touched, and repainting is off while it is emptied
  // and filled, so the list is redrawn once.
  m_lstLog->setUpdatesEnabled(false);
  m_lstLog->clear();
  m_lstLog->addTopLevelItems(items);
  m_lstLog->setUpdatesEnabled(true);
  // The boxes are set only after the fill, from m_checks.
  PushChecks();
}

void CEventLogViewer::OnFilterCheck(int id) {
  for (const EventLogFilter& f : EventLogFilters(m_family)) {
    if (f.id != id) continue;
    // The box's previous state decides the direction: a checked box's bit is removed from the
    // mask, and an unchecked box's bit is added.
    bool& checked = m_checks[id];
    if (checked) {
      m_dwEventMask &= ~f.bit;
    } else {
      m_dwEventMask |= f.bit;
    }
    checked = !checked;
  }
  // The list is refilled on every call.
  FillList();
}

bool CEventLogViewer::IsChecked(int id) const {
  // An id that has no filter answers false.
  auto it = m_checks.find(id);
  return it != m_checks.end() && it->second;
}

void CEventLogViewer::PushChecks() {
  for (const auto& [id, checked] : m_checks) {
    // Ids that have no check-box control are skipped.
    if (auto* box = Item<QCheckBox>(id)) box->setChecked(checked);
  }
}

CDvrLogDlg::CDvrLogDlg(QWidget* parent) : CEventLogViewer(EventLogFamily::Dvr, parent) {
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  AddControl(plat::IDOK, ok);
  OnCommand(plat::IDOK, [this] { EndDialog(plat::IDOK); });
  // The OK button goes into the side column, below the filter boxes.
  if (auto* side = qobject_cast<QBoxLayout*>(layout()->itemAt(1)->layout())) side->addWidget(ok);
  // This runs after the buttons are added, so the window's height also covers them.
  HoldSideColumn();
}

CServerLogDlg::CServerLogDlg(QWidget* parent) : CEventLogViewer(EventLogFamily::Server, parent) {
  auto* clear = new QPushButton(QStringLiteral("CLEAR SERVER LOG"), this);
  auto* exitButton = new QPushButton(QStringLiteral("EXIT"), this);
  AddControl(IDC_LOG_CLEAR, clear);
  AddControl(IDC_LOG_EXIT, exitButton);
  OnCommand(IDC_LOG_CLEAR, [this] { OnClearServerLog(); });
  OnCommand(IDC_LOG_EXIT, [this] { OnExit(); });
  if (auto* side = qobject_cast<QBoxLayout*>(layout()->itemAt(1)->layout())) {
    side->addWidget(clear);
    side->addWidget(exitButton);
  }
  HoldSideColumn();
}

void CServerLogDlg::OnClearServerLog() {
  // Nothing is sent unless the user answers Yes.
  if (plat::MessageBox(Hwnd(), LoadStr(IDS_CLEAR_SERVER_LOG), "",
                       plat::MB_YESNO | plat::MB_ICONERROR) != plat::IDYES)
    return;
  const std::optional<RecorderSession> session =
      Recorder().SessionForCommand("CLEAR SERVER LOG", "Clear server log is failed");
  // With no session for this command, nothing is sent to the recorder.
  if (!session) return;
  if (SendClearLog(*session)) {
    // On success the viewer closes; on failure it stays open and shows a message.
    EndDialog(0);
    return;
  }
  plat::MessageBox(Hwnd(), "Clear server log is failed");
}
