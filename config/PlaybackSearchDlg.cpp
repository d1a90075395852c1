/*
 * Builds and runs the Playback Search dialog, which sends a search by time or by event to the
 * recorder the dialog was opened for. The constructor lays out the controls scaled by the display
 * factor. OnInitDialog binds them, fills the disk list from the recorder and the channel list from
 * the model's product id, and closes the dialog with a box when the disk read fails. OnOK packs
 * date, time, channel, disk and event into one search and sends it; RunPlaybackSearch turns a
 * failed opening into a cancel.
 */
#include "config/PlaybackSearchDlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include "config/PageModel.h"
#include "core/Strings.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/SearchList.h"
#include "ui/Controls.h"

namespace {

using pagemodel::Scale;

// Any other product id, including the empty one given without a record, yields 0, which makes the
// dialog time-only.
int ChannelCountOf(const std::string& productId) {
  if (productId == "K43R") return 4;
  if (productId == "K42R") return 8;
  if (productId == "K41R") return 16;
  return 0;
}

}  // namespace

CPlaybackSearchDlg::CPlaybackSearchDlg(QWidget* parent) : ui::Window(parent) {
  setWindowTitle(QStringLiteral("Playback Search"));
  const double s = Scale();
  // Each position and size is a base value times the scale: at 1.5, 330 becomes 495, and the
  // truncating cast turns 22.5 into 22.
  auto px = [s](double v) { return static_cast<int>(v * s); };
  resize(px(330), px(260));
  auto row = [&](const char* text, int id, int y) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setGeometry(px(15), px(y), px(110), px(20));
    auto* combo = new QComboBox(this);
    // Each box is editable, yet NoInsert keeps typed text out of its item list; OnOK reads the
    // text as typed, so the disk box's text must name a disk or be ALL.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(px(130), px(y), px(170), px(22));
    AddControl(id, combo);
    return combo;
  };
  row("Search Type :", IDC_PS_TYPE, 15);
  row("HDD Num :", IDC_PS_HDD, 45);
  row("Channel Num :", IDC_PS_CHANNEL, 75);
  row("Event Type :", IDC_PS_EVENT, 105);
  // The doubled ampersand shows as one; a single one would mark a shortcut letter.
  auto* group = new QGroupBox(QStringLiteral("Date && Time"), this);
  group->setGeometry(px(10), px(135), px(310), px(60));
  auto* date = new QDateEdit(this);
  date->setDisplayFormat(QStringLiteral("dddd, MMMM dd, yyyy"));
  date->setDate(QDate::currentDate());
  date->setGeometry(px(20), px(160), px(180), px(22));
  AddControl(IDC_PS_DATE, date);
  auto* time = new QTimeEdit(this);
  time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  time->setTime(QTime::currentTime());
  time->setGeometry(px(210), px(160), px(100), px(22));
  AddControl(IDC_PS_TIME, time);
  ui::SelectFieldOnClick(date);
  ui::SelectFieldOnClick(time);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(px(130), px(215), px(85), px(26));
  AddControl(IDC_PS_OK, ok);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(px(225), px(215), px(85), px(26));
  AddControl(IDC_PS_CANCEL, cancel);
  OnCommand(IDC_PS_OK, [this] { OnOK(); });
  OnCommand(IDC_PS_CANCEL, [this] { OnCancel(); });
}

bool CPlaybackSearchDlg::OnInitDialog() {
  // The controls are bound before anything can fail, so OK and the search type box never act
  // on nothing.
  m_pSearchTypeCombo = Item<QComboBox>(IDC_PS_TYPE);
  m_pHddCombo = Item<QComboBox>(IDC_PS_HDD);
  m_pChannelCombo = Item<QComboBox>(IDC_PS_CHANNEL);
  m_pEventTypeCombo = Item<QComboBox>(IDC_PS_EVENT);
  m_pDateCtrl = Item<QDateEdit>(IDC_PS_DATE);
  m_pTimeCtrl = Item<QTimeEdit>(IDC_PS_TIME);
  QObject::connect(m_pSearchTypeCombo, &QComboBox::activated, this,
                   [this] { OnSelchangeSearchType(); });
  // The send count taken before the read lets OutcomeSince judge only the requests this read made.
  const std::uint64_t sends = SendCount();
  if (!LoadHddList()) {
    // The box says what the reply said: refused by the recorder, refused for its session,
    // unanswered, or nothing sent (after a cut nothing is asked until the recorder is
    // confirmed again).
    plat::MessageBox(Hwnd(), WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_FAILED), OutcomeSince(sends),
                                             WhoAnswers(m_recorder.OpenedFor()),
                                             LastRefusedStatus(), LastSessionCheckTaken()));
    // Set before returning false so that RunPlaybackSearch can tell this closing apart and the
    // main window adds no second box.
    m_bFailureShown = true;
    return false;  // the dialog closes at once
  }
  // Sorted entries, as the boxes sort them.
  m_pSearchTypeCombo->addItems({QStringLiteral("EVENT SEARCH"), QStringLiteral("TIME SEARCH")});
  m_pEventTypeCombo->addItems({QStringLiteral("ALARM"), QStringLiteral("MOTION")});
  m_pSearchTypeCombo->setCurrentIndex(0);
  m_pHddCombo->setCurrentIndex(0);
  m_pEventTypeCombo->setCurrentIndex(0);
  // With 0 channels the event search is forced off; the handler is called directly because
  // setCurrentIndex does not emit activated.
  if (LoadChannelList() == 0) {
    // A model without channels can only search by time.
    m_pSearchTypeCombo->setCurrentIndex(1);
    m_pSearchTypeCombo->setEnabled(false);
    OnSelchangeSearchType();
  } else {
    m_pChannelCombo->setCurrentIndex(0);
  }
  return true;
}

bool CPlaybackSearchDlg::LoadHddList() {
  const std::optional<RecorderSession> session = SessionFor(m_recorder.OpenedFor());
  // A missing session and an unanswered disk mask request both fail the opening; the mask is kept
  // in m_byHddMask.
  if (!session || !nb::RequestDiskMask(*session, m_byHddMask)) return false;
  QStringList names;
  for (unsigned b : nb::ListDisks(m_byHddMask)) names << QString::fromStdString(nb::DiskName(b));
  names << QStringLiteral("ALL");
  // ALL is sorted in among the disk names, so it need not come first; with no disk in the mask the
  // list is ALL alone.
  names.sort();
  m_pHddCombo->clear();
  m_pHddCombo->addItems(names);
  return true;
}

int CPlaybackSearchDlg::LoadChannelList() {
  const int n = ChannelCountOf(pagemodel::ProductId());
  m_pChannelCombo->clear();
  // Items are one-based labels while the channel sent is the zero-based index: item "1" is channel
  // 0.
  for (int i = 0; i < n; ++i) m_pChannelCombo->insertItem(i, QString::number(i + 1));
  return n;
}

void CPlaybackSearchDlg::OnSelchangeSearchType() {
  const bool time = m_pSearchTypeCombo->currentText() == QStringLiteral("TIME SEARCH");
  m_pEventTypeCombo->setEnabled(!time);
  m_pChannelCombo->setEnabled(!time);
}

void CPlaybackSearchDlg::OnOK() {
  // Null only when OnInitDialog never bound the controls.
  if (!m_pSearchTypeCombo) return;
  sl::PlaybackSearch search;
  const QDate date = m_pDateCtrl->date();
  const QTime time = m_pTimeCtrl->time();
  search.year = date.year();
  search.month = date.month();
  search.day = date.day();
  search.hour = time.hour();
  search.minute = time.minute();
  search.second = time.second();
  // An unselected box (index -1) searches channel 0.
  search.channel = m_pChannelCombo->currentIndex() < 0 ? 0 : m_pChannelCombo->currentIndex();
  const std::string disk = m_pHddCombo->currentText().toStdString();
  if (disk == "ALL") {
    search.hddNum = "ALL";
  } else {
    // A disk name maps back to its number here; a negative number leaves the dialog open with
    // nothing sent.
    const int number = nb::DiskNumberOfName(disk);
    if (number < 0) return;  // a typed text that names no disk
    search.hddNum = std::to_string(number);
  }
  search.alarm = m_pEventTypeCombo->currentText() == QStringLiteral("ALARM");
  // Any text other than EVENT SEARCH, typed text included, counts as a time search.
  search.timeSearch = m_pSearchTypeCombo->currentText() != QStringLiteral("EVENT SEARCH");
  const std::optional<RecorderSession> session =
      m_recorder.SessionForCommand("The playback search");
  // Without a session for the dialog's recorder nothing is sent and the dialog stays open.
  if (!session) return;
  // Only a sent event search closes the dialog; after a time search it stays open for another one.
  if (sl::SendPlaybackSearch(search, *session) && !search.timeSearch) EndDialog(plat::IDOK);
}

int ModalToolDialogs::RunPlaybackSearch(QWidget*) {
  CPlaybackSearchDlg dialog(nullptr);
  const int result = dialog.DoModal();
  // A -1 end after a shown failure becomes IDCANCEL; any other result passes through unchanged.
  return result == -1 && dialog.m_bFailureShown ? plat::IDCANCEL : result;
}
