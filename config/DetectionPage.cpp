/*
 * Shows one list row per recorder channel with its detection on/off, four levels and alarm input
 * type, read from the DVRLIVE and ALARM sections when the page is set up. The Edit button or a
 * double-click opens the detection editor on the selected row. Before the editor opens, the live
 * picture moves to that channel, either through a device command to the sheet's recorder or
 * through the channel bar. A confirmed edit updates the row's members, marks DVRLIVE (and ALARM
 * once an alarm type changed) and sets the row's bit in the matching row masks. RowValues hands a
 * row back in the section's shape, and EditState snapshots every member.
 */
#include "config/DetectionPage.h"

#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "config/CDetectionEditDlg.h"
#include "config/PageModel.h"
#include "config/SheetRecorder.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "core/UiInterfaces.h"
#include "platform/messages.h"
#include "session/Rs485.h"
#include "session/SectionWriters.h"
#include "ui/Controls.h"

// The page's rows and area masks are those of the DVRLIVE layout.
static_assert(DetectionPage::kChannels == static_cast<int>(sect::DvrLiveSection::kChannels) &&
              DetectionPage::kAreaBytes == static_cast<int>(sect::DvrLiveSection::kAreaBytes));

// Looks the list up by its control id, so it is null before OnInitDialog has added it;
// WriteDetectRow and Edit check for that.
ui::ReportList* DetectionPage::List() const { return Item<ui::ReportList>(IDC_DETECTION_LIST); }

// Types 0 and 1 read as contact names (N.O./N.C.) when CAP_OEM_VARIANT_1 is present and as levels
// (LOW/HIGH) otherwise; 2 and every larger value read as "OFF".
const char* DetectionPage::AlarmTypeText(std::uint8_t type) {
  const bool variant = HasCapability(CAP_OEM_VARIANT_1) != 0;
  switch (type) {
    case 0:
      return variant ? "N.O." : "LOW";
    case 1:
      return variant ? "N.C." : "HIGH";
    default:
      return "OFF";
  }
}

bool DetectionPage::OnInitDialog() {
  auto* list = new ui::ReportList(this);
  list->setGeometry(10, 10, 320, 300);
  AddControl(IDC_DETECTION_LIST, list);
  list->InsertColumn(0, QStringLiteral("NO."), 35);
  list->InsertColumn(1, QString::fromLatin1(LoadStr(IDS_COL_DETECT)), 60);
  list->InsertColumn(2, QString::fromLatin1(LoadStr(IDS_COL_LS)), 30);
  list->InsertColumn(3, QString::fromLatin1(LoadStr(IDS_COL_SS)), 30);
  list->InsertColumn(4, QString::fromLatin1(LoadStr(IDS_COL_TS)), 30);
  list->InsertColumn(5, QString::fromLatin1(LoadStr(IDS_COL_RE)), 30);
  list->InsertColumn(6, QString::fromLatin1(LoadStr(IDS_COL_ALARM)), 60);
  list->onDoubleClick = [this](int) { OnDblclkDetectionList(); };

  auto* edit = new QPushButton(QStringLiteral("Edit"), this);
  edit->setGeometry(340, 10, 60, 26);
  AddControl(IDC_DETECTION_EDIT, edit);
  OnCommand(IDC_DETECTION_EDIT, [this] { OnButtonEdit(); });

  // Rows and stored values cover the model's channel count only, and entries above it keep their
  // zero start values. Without a recorder every row shows zero levels, "OFF" detection and type 0.
  const int count = pagemodel::DvrChannelCount();
  std::uint8_t storedType[kChannels] = {};
  if (pagemodel::IRecorder* recorder = pagemodel::Recorder()) {
    recorder->WithSections([&](const pagemodel::Sections& sections) {
      const std::uint8_t* live = sections.Data(SYSCFG_DVRLIVE);
      const std::uint8_t* alarm = sections.Data(SYSCFG_ALARM);
      for (int c = 0; c < count; ++c) {
        const sect::DetectionChannelValues v = sect::ReadDetectionChannel(live, alarm, c);
        m_byDetect[c] = v.detect;
        m_byLS[c] = v.ls;
        m_bySS[c] = v.ss;
        m_byTS[c] = v.ts;
        m_byRE[c] = v.re;
        std::copy(v.area.begin(), v.area.end(), m_byArea[c]);
        // A type outside 0..2 shows "OFF" with the member 0; the section keeps it until this
        // channel's edit is confirmed.
        storedType[c] = v.alarmInputType;
        // Example: a stored 5 shows "OFF" and opens the editor on choice 0. Confirming without
        // touching the alarm list compares 0 with 0, so m_bAlarmChanged stays clear and the 5
        // survives.
        m_byAlarmType[c] = storedType[c] <= 2 ? storedType[c] : 0;
      }
    });
  }
  for (int c = 0; c < count; ++c) {
    char no[16];
    // %2d pads to two characters, so channel 1 reads " 1" and lines up with 10..16.
    std::snprintf(no, sizeof no, "%2d", c + 1);
    list->InsertItem(c, QString::fromLatin1(no));
    WriteDetectRow(c);
    // Uses the raw stored type, not the member, so out-of-range types read "OFF".
    list->SetItemText(c, 6, QString::fromLatin1(AlarmTypeText(storedType[c])));
  }
  return ui::PropertyPage::OnInitDialog();
}

void DetectionPage::WriteDetectRow(int row) {
  ui::ReportList* list = List();
  if (!list) return;
  // Only 1 reads ON; 0 and any other value read OFF.
  list->SetItemText(row, 1, m_byDetect[row] == 1 ? QStringLiteral("ON") : QStringLiteral("OFF"));
  list->SetItemText(row, 2, QString::number(m_byLS[row]));
  list->SetItemText(row, 3, QString::number(m_bySS[row]));
  list->SetItemText(row, 4, QString::number(m_byTS[row]));
  list->SetItemText(row, 5, QString::number(m_byRE[row]));
}

void DetectionPage::OnButtonEdit() { Edit(true); }
void DetectionPage::OnDblclkDetectionList() { Edit(false); }

// Does nothing unless a client exists, its current device is video and the model has channels.
void DetectionPage::SwitchLiveChannel(int row) {
  pagemodel::IClient* client = pagemodel::Client();
  if (!client || !client->Devices().IsCurrentVideo() || pagemodel::DvrChannelCount() == 0) return;
  pagemodel::ILive* live = pagemodel::Live();
  IChannelBar* bar = live ? live->ChannelBar() : nullptr;
  // The recorder's own picture (channel 0) or a single-channel stream: the channel key of the
  // panel; otherwise the channel bar asks for the channel.
  if (!IsMultiChannel() || !bar || bar->GetCurrentChannel() == 0) {
    // Only to the sheet's recorder, confirmed.
    if (const std::optional<RecorderSession> session =
            SessionFor(SheetRecorderOf(*this, CurrentRecorder())))
      DoDeviceCommand(*session, 0, static_cast<std::uint16_t>(row));
  } else {
    // The bar numbers channels from 1, channel 0 being the recorder's own picture, so list row 0
    // becomes 1; the device command above gets the row index itself.
    bar->SwitchChannel(static_cast<plat::BYTE>(row + 1));
  }
}

void DetectionPage::Edit(bool fromButton) {
  ui::ReportList* list = List();
  // No selection gives -1: a double-click then returns quietly, while the button warns.
  const int row = list ? list->GetSelectedRow() : -1;
  if (row < 0 || row >= kChannels) {
    if (fromButton) plat::MessageBox(Hwnd(), LoadStr(IDS_NO_ITEM_TO_EDIT));
    return;
  }
  CDetectionEditDlg dlg(this);
  // The live picture moves to the channel before the editor opens, whatever the editor's outcome.
  SwitchLiveChannel(row);
  char no[16];
  std::snprintf(no, sizeof no, "%2d", row + 1);
  dlg.m_strNo = no;
  dlg.m_nAlarm = m_byAlarmType[row];
  dlg.m_nDetect = m_byDetect[row];
  dlg.m_nLS = m_byLS[row];
  dlg.m_nSS = m_bySS[row];
  dlg.m_nTS = m_byTS[row];
  dlg.m_nRE = m_byRE[row];
  std::memcpy(dlg.m_byAreaMask, m_byArea[row], kAreaBytes);
  // runEditor, when set, replaces the modal run; any end code but IDOK leaves every member
  // untouched.
  const int result = runEditor ? runEditor(dlg) : dlg.DoModal();
  if (result != plat::IDOK) return;

  // A list left without a choice keeps the stored value.
  if (dlg.m_nAlarm >= 0 && dlg.m_nAlarm != m_byAlarmType[row]) {
    m_byAlarmType[row] = static_cast<std::uint8_t>(dlg.m_nAlarm);
    m_bAlarmChanged = 1;
  }
  // A negative value (no choice) or one above 255 keeps the stored byte.
  auto take = [](std::uint8_t& stored, int value) {
    if (value >= 0 && value <= 255 && value != stored) stored = static_cast<std::uint8_t>(value);
  };
  take(m_byDetect[row], dlg.m_nDetect);
  take(m_byLS[row], dlg.m_nLS);
  take(m_bySS[row], dlg.m_nSS);
  take(m_byTS[row], dlg.m_nTS);
  take(m_byRE[row], dlg.m_nRE);
  // A confirmed edit always sends the channel's detection settings, the area included.
  std::memcpy(m_byArea[row], dlg.m_byAreaMask, kAreaBytes);
  // The area is copied without comparing, and DVRLIVE is marked on every confirmed edit, even when
  // nothing changed.
  m_bLiveChanged = 1;

  // Only the sections the page marked take the row, at APPLY.
  m_liveRows |= 1u << row;
  // m_bAlarmChanged is never cleared here, so after one alarm change every later confirmed row
  // also joins m_alarmRows. Rows stay below 16, so the bits fit in 32: row 3 sets 0x8.
  if (m_bAlarmChanged) m_alarmRows |= 1u << row;
  WriteDetectRow(row);
  // The alarm column is rewritten only while ALARM is marked; otherwise it keeps the text from
  // setup.
  if (m_bAlarmChanged)
    list->SetItemText(row, 6, QString::fromLatin1(AlarmTypeText(m_byAlarmType[row])));
}

// An out-of-range row gives default-constructed values. Otherwise the row's members come back,
// with the member alarm type (0 for an out-of-range stored one).
sect::DetectionChannelValues DetectionPage::RowValues(int row) const {
  sect::DetectionChannelValues v;
  if (row < 0 || row >= kChannels) return v;
  v.detect = m_byDetect[row];
  v.ls = m_byLS[row];
  v.ss = m_bySS[row];
  v.ts = m_byTS[row];
  v.re = m_byRE[row];
  std::copy(m_byArea[row], m_byArea[row] + kAreaBytes, v.area.begin());
  v.alarmInputType = m_byAlarmType[row];
  return v;
}

std::optional<std::string> DetectionPage::EditState() const {
  // The editor's values (the areas among them) live in the rows' members, which APPLY sends.
  std::optional<std::string> state = ui::PropertyPage::EditState();
  // An empty state from the base passes through without the page's bytes.
  if (!state) return state;
  // The raw member bytes are 16 for each of six arrays plus 16 x 24 area bytes, 480 in all,
  // followed by the two marks and the two row masks as text.
  state->append(reinterpret_cast<const char*>(m_byDetect), sizeof m_byDetect);
  state->append(reinterpret_cast<const char*>(m_byLS), sizeof m_byLS);
  state->append(reinterpret_cast<const char*>(m_bySS), sizeof m_bySS);
  state->append(reinterpret_cast<const char*>(m_byTS), sizeof m_byTS);
  state->append(reinterpret_cast<const char*>(m_byRE), sizeof m_byRE);
  state->append(reinterpret_cast<const char*>(m_byAlarmType), sizeof m_byAlarmType);
  state->append(reinterpret_cast<const char*>(m_byArea), sizeof m_byArea);
  ui::AddToState(*state, std::to_string(m_bLiveChanged));
  ui::AddToState(*state, std::to_string(m_bAlarmChanged));
  ui::AddToState(*state, std::to_string(m_liveRows));
  ui::AddToState(*state, std::to_string(m_alarmRows));
  return state;
}
