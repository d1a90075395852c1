/*
 * Shows and collects the recorder's timer-record slots: a day choice and a start and end time for
 * each slot. OnInitDialog builds the rows. For a K41-family recorder that passes the firmware
 * check, it reads the slots from the SYSCFG_DVRREC section and fills the controls; otherwise every
 * row is disabled. CollectSlots reads the controls back into the slot arrays, changing a time only
 * where its picker now shows something different from what it last showed.
 */
#include "config/TimerRecordPage.h"

#include <QLabel>
#include <cstring>

#include "config/PageModel.h"
#include "core/Model.h"
#include "session/SectionWriters.h"
#include "ui/Controls.h"

namespace {

// Indexed by the stored day byte: the list's selected row is the value written back.
const char* const kDayNames[11] = {"OFF", "SUN", "MON",     "TUE",     "WED",  "THU",
                                   "FRI", "SAT", "MON-FRI", "SAT-SUN", "DAILY"};

QDateTime MomentOfWord(std::uint16_t word) {
  const int hour = sect::TimerWordHour(word), minute = sect::TimerWordMinute(word);
  return QDateTime(QDate(2006, 1, 1), QTime(hour, minute));  // invalid above 23:59
}

std::uint16_t WordOfPicker(const ui::DateTimePicker* p) {
  const QTime t = p->GetTime().time();
  return sect::TimerWord(t.hour(), t.minute());
}

}  // namespace

TimerRecordPage::TimerRecordPage(QWidget* parent)
    : ui::PropertyPage(QStringLiteral("Timer Record"), parent) {
  // -1 means no row is chosen; CollectSlots keeps the slot's day byte for such a slot.
  for (int& d : m_nDay) d = -1;
}

ui::DateTimePicker* TimerRecordPage::Picker(int id) const { return Item<ui::DateTimePicker>(id); }

bool TimerRecordPage::OnInitDialog() {
  const char* heads[] = {"DATE", "START", "END"};
  for (int c = 0; c < 3; ++c)
    (new QLabel(QString::fromLatin1(heads[c]), this))->setGeometry(40 + c * 110, 4, 100, 18);
  for (int n = 1; n <= kSlots; ++n) {
    // Each row sits 26 pixels below the previous one, so the first is at y 30, under the header
    // row at y 4.
    const int y = 4 + n * 26;
    (new QLabel(QStringLiteral("%1.").arg(n), this))->setGeometry(10, y, 24, 22);
    auto* list = new ui::DropList(this);
    for (const char* name : kDayNames) list->AddString(QString::fromLatin1(name));
    list->setGeometry(40, y, 100, 22);
    AddControl(DayId(n), list);
    for (int id : {StartId(n), EndId(n)}) {
      auto* p = new ui::DateTimePicker(this);
      p->setGeometry(id == StartId(n) ? 150 : 260, y, 100, 22);
      AddControl(id, p);
    }
  }
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  const bool open = recorder && IsModelFamilyK41(recorder->Device().productId) &&
                    CompareVersionString(fwgate::kNewPagesDVR, recorder->Device().firmware) != 2;
  // A page that is not open skips the base OnInitDialog and leaves m_bFilled false.
  if (!open) {
    for (int n = 1; n <= kSlots; ++n) {
      for (int id : {DayId(n), StartId(n), EndId(n)}) EnableDlgItem(id, false);
    }
    return true;
  }
  recorder->WithSections([&](const pagemodel::Sections& sections) {
    const sect::TimerSlots timer = sect::ReadTimerSlots(sections.Data(SYSCFG_DVRREC));
    for (int i = 0; i < kSlots; ++i) {
      m_byDay[i] = timer.day[i];
      m_wStartTime[i] = timer.start[i];
      m_wEndTime[i] = timer.end[i];
    }
  });
  for (int i = 0; i < kSlots; ++i) {
    const int n = i + 1;
    Picker(StartId(n))->SetFormat(QStringLiteral("HH : mm"));
    Picker(EndId(n))->SetFormat(QStringLiteral("HH : mm"));
    Picker(StartId(n))->SetTime(MomentOfWord(m_wStartTime[i]));
    Picker(EndId(n))->SetTime(MomentOfWord(m_wEndTime[i]));
    // This is what the picker shows after SetTime, which can differ from the stored word when that
    // word holds no valid time.
    m_wShownStart[i] = WordOfPicker(Picker(StartId(n)));
    m_wShownEnd[i] = WordOfPicker(Picker(EndId(n)));
    m_nDay[i] = m_byDay[i];
  }
  m_bFilled = true;
  return ui::PropertyPage::OnInitDialog();
}

void TimerRecordPage::DoDataExchange(ui::DataExchange& dx) {
  for (int i = 0; i < kSlots; ++i) dx.ListIndex(DayId(i + 1), m_nDay[i]);
}

void TimerRecordPage::CollectSlots() {
  // Reads the day lists into m_nDay before the slots are built from them.
  UpdateData(true);
  for (int i = 0; i < kSlots; ++i) {
    const int n = i + 1;
    if (m_nDay[i] >= 0) m_byDay[i] = static_cast<std::uint8_t>(m_nDay[i]);
    const std::uint16_t start = WordOfPicker(Picker(StartId(n)));
    const std::uint16_t end = WordOfPicker(Picker(EndId(n)));
    // A picker left as it was filled goes back as the word read (also one it could not show).
    if (start != m_wShownStart[i]) m_wStartTime[i] = start;
    if (end != m_wShownEnd[i]) m_wEndTime[i] = end;
    // The shown words move to the current picker values, so a later call compares against this
    // one.
    m_wShownStart[i] = start;
    m_wShownEnd[i] = end;
  }
}
